"""The refusals of the cfit program, as docs/CLI.md lists them: each row of
the table in its section "## Refusals" is run as written, in the
repository's root, and must end with the exit status and the first line of
stderr that the row states, writing nothing to standard output. The table
is read from the doc, so the doc and the program cannot drift apart.
"""
import os
import re
import subprocess
import unittest

from cli_support import CFIT, EXAMPLES

ROOT = os.path.dirname(os.path.abspath(EXAMPLES))
DOC = os.path.join(ROOT, "docs", "CLI.md")
SUBCOMMANDS = ("circle", "ellipse", "line", "parabola", "register")


def cells(row):
    """The cells of a Markdown table row; a \\| inside a cell is a pipe."""
    parts = re.split(r"(?<!\\)\|", row.strip())[1:-1]
    return [part.strip().replace("\\|", "|") for part in parts]


def code(cell):
    """The text of a cell that is one code span."""
    if not (cell.startswith("`") and cell.endswith("`")):
        raise AssertionError(f"not a code span: {cell!r}")
    return cell[1:-1]


def refusal_table(path=DOC):
    """(refusal, command, exit status, message) of every row, a row with an
    empty first cell continuing the refusal above it."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Refusals\n", 1)
    if len(section) != 2:
        raise AssertionError(f"{path} has no section ## Refusals")
    body = section[1].split("\n## ", 1)[0]
    rows = [line for line in body.splitlines() if line.startswith("|")]
    if len(rows) < 3 or cells(rows[0]) != ["Refusal", "Command", "Exit", "Message"]:
        raise AssertionError("the Refusals section has no table of Refusal, Command, Exit, Message")
    table = []
    refusal = None
    for row in rows[2:]:
        name, command, status, message = cells(row)
        refusal = name or refusal
        table.append((refusal, code(command), int(status), code(message)))
    return table


def run_as_written(command):
    """The command run by bash, with `cfit` standing for the program under test."""
    script = 'cfit() { "$CFIT" "$@"; }\n' + command
    return subprocess.run(["bash", "-c", script], cwd=ROOT, env={**os.environ, "CFIT": CFIT},
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)


class RefusalTableTest(unittest.TestCase):
    table = refusal_table()

    def test_every_refusal_exits_and_says_as_documented(self):
        for refusal, command, status, message in self.table:
            with self.subTest(refusal=refusal, command=command):
                done = run_as_written(command)
                lines = done.stderr.splitlines()
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(lines[0] if lines else "", message)
                self.assertEqual(done.stdout, "")
                # A refusal of the command line points to the options; one of
                # the input (it names the input) or a failed fit says no more.
                subcommand, rest = re.match(r"^cfit(?: (\w+))?: (.*)$", message).groups()
                of_input = rest.startswith(("<stdin>", "examples")) or rest.startswith("fit failed")
                if status == 2 and not of_input:
                    hint = (f'Run "cfit {subcommand} --help" for the options.' if subcommand
                            else 'Run "cfit --help" for the subcommands.')
                    self.assertEqual(lines[1:], [hint])
                else:
                    self.assertEqual(len(lines), 1, done.stderr)

    def test_the_same_mistake_reads_the_same_in_every_subcommand(self):
        # The messages of one refusal differ only by what was given (the
        # option's value, the input, its columns): their reasons, the last
        # clause or the note in parentheses, are the same.
        def shape(message):
            note = re.search(r"\(([^)]*)\)$", message)
            return note.group(1) if note else message.rsplit(": ", 1)[-1]

        by_refusal = {}
        for refusal, _, status, message in self.table:
            by_refusal.setdefault(refusal, set()).add((status, shape(message)))
        for refusal in ("a negative `--ignore`", "a negative `--rms-limit`",
                        "a weight column without `--weights`", "`--weights` without a weight column"):
            with self.subTest(refusal=refusal):
                self.assertEqual(len(by_refusal[refusal]), 1, by_refusal[refusal])

    def test_the_table_covers_every_subcommand(self):
        named = {word for _, command, _, _ in self.table for word in command.split() if word in SUBCOMMANDS}
        self.assertEqual(named, set(SUBCOMMANDS))


if __name__ == "__main__":
    unittest.main()
