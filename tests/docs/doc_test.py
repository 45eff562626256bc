"""Runs a doc as written and checks how it renders.

    doc_test.py DOC.md

Blocks are marked by an HTML comment on the line before their fence, which
GitHub and every CommonMark renderer show as nothing:

    <!-- doc-test -->                 run the block as written
    <!-- doc-test: needs MODULE -->   the same, skipped (with the reason) when
                                      Python cannot import MODULE
    <!-- doc-test: file NAME -->      write the block to NAME (a C source that
                                      a following sh block builds)
    <!-- doc-test: output -->         what the run block before it prints
    <!-- doc-test: output of COMMAND -->  what the sh command COMMAND prints
                                      (for an output shown without its command)

A doc's blocks run in order in one scratch folder that holds a link to the
repository's examples/: sh blocks with bash -e -o pipefail, the build's cfit
first on PATH and PKG_CONFIG_PATH at an install of the build into a scratch
prefix; python blocks as a file of their own, run by the build's
interpreter with the build's package on PYTHONPATH. An output block is
compared with the output exactly, except a json one: there every number
stands for the printed one rounded to the digits shown, a "..." line leaves
out keys and a "..." item the rest of a list, and "seconds" is not compared.

Every doc, marked or not, is rendered as CommonMark: every fence line of the
source must open or close a rendered fence (none swallowed, none left open),
the rendered headings must be the source's, and a JSON block of the
program's output must sit in the section of its subcommand.
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

try:
    from markdown_it import MarkdownIt
except ImportError:
    sys.exit("the doc test renders with markdown-it (Debian: python3-markdown-it, which "
             "scripts/lib/packages.sh installs)")

MARKER = re.compile(r"^<!--\s*doc-test(?::\s*(?P<kind>\w+)\s*(?P<arg>.*?))?\s*-->\s*$")
FENCE_LINE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
# Looser than CommonMark's, so that a heading it would not render (indented
# into a code block, no blank after the hashes) still counts as meant.
MEANT_HEADING = re.compile(r"^[ \t]*(#{1,6})(?!#)[ \t]*(.*?)(?:[ \t]+#+)?[ \t]*$")
BLOCK_SECONDS = 60


class DocError(Exception):
    pass


def render(text):
    return MarkdownIt("commonmark").parse(text)


def fences_of(tokens):
    return [t for t in tokens if t.type == "fence"]


def check_fences(lines, tokens):
    """Every fence line of the source is the first or the last line of a
    rendered fence, and every rendered fence ends on a closing fence line."""
    problems = []
    edges = set()
    for fence in fences_of(tokens):
        first, end = fence.map
        last = end - 1
        closing = lines[last].strip() if last > first and last < len(lines) else ""
        if not (closing.startswith(fence.markup) and set(closing) == {fence.markup[0]}):
            problems.append(f"line {first + 1}: the fence opened here is not closed before the end")
        edges.update({first, last})
    for number, line in enumerate(lines):
        if FENCE_LINE.match(line) and number not in edges:
            problems.append(f"line {number + 1}: a fence line inside another fence ({line.strip()})")
    return problems


def source_headings(lines):
    """The ATX headings as the author wrote them: outside fences, where
    every fence line opens or closes one."""
    headings, inside = [], False
    for number, line in enumerate(lines):
        if FENCE_LINE.match(line):
            inside = not inside
        elif not inside and (match := MEANT_HEADING.match(line)):
            headings.append((number + 1, len(match.group(1)), match.group(2)))
    return headings


def rendered_headings(tokens):
    return [(t.map[0] + 1, int(t.tag[1]), tokens[i + 1].content)
            for i, t in enumerate(tokens) if t.type == "heading_open"]


def check_headings(lines, tokens, fences_pair_up):
    """The rendered headings are the source's. Where the fences do not pair
    up the source's structure is lost, and the section headings swallowed
    by a code block are what can still be named."""
    if not fences_pair_up:
        return [f"line {fence.map[0] + 2 + n}: the heading {line} is inside a code block"
                for fence in fences_of(tokens) for n, line in enumerate(fence.content.splitlines())
                if re.match(r"#{2,6} \S", line)]
    want, got = source_headings(lines), rendered_headings(tokens)
    if want == got:
        return []
    missing = [h for h in want if h not in got]
    extra = [h for h in got if h not in want]
    return [f"line {n}: heading {'#' * level} {text} is not rendered" for n, level, text in missing] + \
           [f"line {n}: {'#' * level} {text} renders as a heading the source does not mean" for n, level, text in extra]


def check_json_sections(tokens):
    """In a doc of the program's subcommands (sections ## `cfit FAMILY`), a
    JSON block of the program's output stands in its subcommand's section."""
    sections = [tokens[i + 1].content for i, t in enumerate(tokens) if t.type == "heading_open" and t.tag == "h2"]
    if not any(re.fullmatch(r"`cfit \w+`", s) for s in sections):
        return []
    problems, section = [], None
    for i, token in enumerate(tokens):
        if token.type == "heading_open" and token.tag == "h2":
            section = tokens[i + 1].content
        elif token.type == "fence" and token.info.strip() == "json":
            family = re.search(r'^\s*"family":\s*"(\w+)"', token.content, flags=re.M)
            if family and section != f"`cfit {family.group(1)}`":
                problems.append(f"line {token.map[0] + 1}: the {family.group(1)} output stands under "
                                f"the heading {section!r}")
    return problems


def marked_blocks(lines, tokens):
    """(marker kind, marker argument, fence token) for each marked fence."""
    blocks = []
    for fence in fences_of(tokens):
        above = fence.map[0] - 1
        while above >= 0 and not lines[above].strip():
            above -= 1
        match = MARKER.match(lines[above]) if above >= 0 else None
        if match:
            blocks.append((match.group("kind") or "run", match.group("arg") or "", fence))
    return blocks


# --- the comparison of a shown JSON output with the printed one ------------

class Shown:
    """A number as the doc shows it: its text fixes the digits compared."""

    def __init__(self, text):
        self.text = text

    def matches(self, value):
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            return False
        if re.fullmatch(r"-?\d+", self.text):
            return value == int(self.text)
        digits = len(re.sub(r"^0+", "", re.sub(r"[-.]|e.*", "", self.text.lower()))) or 1
        return float(f"{value:.{digits - 1}e}") == float(self.text)


def parse_shown_json(text):
    """The doc's JSON, a "..." line or item standing for what is left out."""
    text = re.sub(r"^\s*\.\.\.\s*$", '"...": null', text, flags=re.M)
    text = re.sub(r",\s*\.\.\.\s*\]", ', "..."]', text)

    def hook(pairs):
        return {key: value for key, value in pairs if key != "..."}
    return json.loads(text, object_pairs_hook=hook, parse_float=Shown, parse_int=Shown)


def compare_json(shown, printed, path="$"):
    if isinstance(shown, Shown):
        return [] if shown.matches(printed) else [f"{path}: shown {shown.text}, printed {printed!r}"]
    if isinstance(shown, dict):
        if not isinstance(printed, dict):
            return [f"{path}: shown an object, printed {printed!r}"]
        problems, keys = [], list(printed)
        order = [keys.index(k) for k in shown if k in printed]
        if order != sorted(order):
            problems.append(f"{path}: keys in another order than printed ({', '.join(printed)})")
        for key, value in shown.items():
            if key not in printed:
                problems.append(f"{path}.{key}: shown but not printed")
            elif key != "seconds":
                problems += compare_json(value, printed[key], f"{path}.{key}")
        return problems
    if isinstance(shown, list):
        if not isinstance(printed, list):
            return [f"{path}: shown a list, printed {printed!r}"]
        elided = bool(shown) and shown[-1] == "..."
        items = shown[:-1] if elided else shown
        if len(printed) < len(items) or (not elided and len(printed) != len(items)):
            return [f"{path}: shown {len(items)} items, printed {len(printed)}"]
        return [p for i, item in enumerate(items) for p in compare_json(item, printed[i], f"{path}[{i}]")]
    return [] if shown == printed else [f"{path}: shown {json.dumps(shown)}, printed {json.dumps(printed)}"]


def compare_output(fence, printed):
    if fence.info.strip() == "json":
        try:
            printed_value = json.loads(printed)
        except ValueError:
            return [f"the output is not JSON:\n{printed}"]
        return compare_json(parse_shown_json(fence.content), printed_value)
    if printed != fence.content:
        return [f"shown:\n{fence.content}printed:\n{printed}"]
    return []


# --- running ---------------------------------------------------------------

class Runner:
    def __init__(self, scratch):
        self.scratch = scratch
        (scratch / "examples").symlink_to(Path(os.environ["CFIT_SOURCE_DIR"]) / "examples")
        self.python = os.environ.get("CFIT_PYTHON") or sys.executable
        self.env = dict(os.environ)
        self.env["PATH"] = os.environ["CFIT_PROGRAM_DIR"] + os.pathsep + os.environ["PATH"]
        self.env["PYTHONDONTWRITEBYTECODE"] = "1"
        self.count = 0
        self.prefix = None

    def install(self):
        """The build installed into a scratch prefix, for pkg-config."""
        if self.prefix is None:
            self.prefix = self.scratch.parent / "prefix"
            subprocess.run(["cmake", "--install", os.environ["CFIT_BUILD_DIR"], "--prefix", str(self.prefix)],
                           check=True, capture_output=True)
            pc = next(self.prefix.rglob("cfit.pc"))
            self.env["PKG_CONFIG_PATH"] = str(pc.parent)
        return self.prefix

    def run_command(self, text, fence):
        """The output of a command the marker gives for a shown output."""
        return self.execute(["bash", "-e", "-o", "pipefail", "-c", text], text + "\n", fence)

    def run(self, fence):
        language = fence.info.strip().split()[0] if fence.info.strip() else ""
        self.count += 1
        if language in ("sh", "bash", "shell"):
            if "pkg-config" in fence.content:
                self.install()
            command = ["bash", "-e", "-o", "pipefail", "-c", fence.content]
        elif language == "python":
            if not os.environ.get("CFIT_PYTHON_PATH"):
                raise Skip("the build has no Python package (CFIT_BUILD_PYTHON is off)")
            script = self.scratch / f"block_{self.count}.py"
            script.write_text(fence.content, encoding="utf-8")
            self.env["PYTHONPATH"] = os.environ["CFIT_PYTHON_PATH"]
            command = [self.python, script.name]
        else:
            raise DocError(f"line {fence.map[0] + 1}: no way to run a {language or 'plain'} block")
        return self.execute(command, fence.content, fence)

    def execute(self, command, shown, fence):
        # A session of its own, so that a block that hangs goes with every
        # process it started (a cluster's workers).
        with subprocess.Popen(command, cwd=self.scratch, env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, start_new_session=True) as block:
            try:
                stdout, stderr = block.communicate(timeout=BLOCK_SECONDS)
            except subprocess.TimeoutExpired:
                os.killpg(block.pid, signal.SIGKILL)
                block.communicate()
                raise DocError(f"line {fence.map[0] + 1}: the block still runs after {BLOCK_SECONDS} s\n{shown}")
        if block.returncode != 0:
            raise DocError(f"line {fence.map[0] + 1}: the block exits {block.returncode}\n"
                           f"{shown}--- stdout:\n{stdout}--- stderr:\n{stderr}")
        return stdout

    def write(self, fence, name):
        (self.scratch / name).write_text(fence.content, encoding="utf-8")


class Skip(Exception):
    pass


def python_can_import(python, module):
    return subprocess.run([python, "-c", f"import {module}"], capture_output=True).returncode == 0


def run_blocks(blocks, runner):
    """Runs the marked blocks in order; returns the problems, the number of
    blocks run and the skips with their reasons."""
    problems, ran, skipped = [], 0, []
    printed = None  # what the last run block printed; None after a skip or a failure
    follows_run = False
    for kind, arg, fence in blocks:
        where = f"line {fence.map[0] + 1}"
        if kind == "output":
            if arg.startswith("of "):
                try:
                    problems += [f"{where}: {p}" for p in compare_output(fence, runner.run_command(arg[3:], fence))]
                    ran += 1
                except DocError as error:
                    problems.append(str(error))
            elif not follows_run:
                problems.append(f"{where}: an output block with no run block before it")
            elif printed is not None:
                problems += [f"{where}: {p}" for p in compare_output(fence, printed)]
            printed, follows_run = None, False
            continue
        printed, follows_run = None, kind in ("run", "needs")
        if kind == "file":
            runner.write(fence, arg)
        elif not follows_run:
            problems.append(f"{where}: unknown marker doc-test: {kind}")
        elif kind == "needs" and not python_can_import(runner.python, arg):
            skipped.append(f"{where}: skipped, Python cannot import {arg} (Debian: python3-{arg})")
        else:
            try:
                printed = runner.run(fence)
                ran += 1
            except Skip as reason:
                skipped.append(f"{where}: skipped, {reason}")
            except DocError as error:
                problems.append(str(error))
    return problems, ran, skipped


def main(doc):
    path = Path(doc)
    text = path.read_text(encoding="utf-8")
    lines = text.splitlines()
    tokens = render(text)
    problems = check_fences(lines, tokens)
    problems += check_headings(lines, tokens, not problems) + check_json_sections(tokens)
    blocks = marked_blocks(lines, tokens)
    with tempfile.TemporaryDirectory(prefix="cfit-doc-") as work:
        scratch = Path(work) / "run"
        scratch.mkdir()
        run_problems, ran, skipped = run_blocks(blocks, Runner(scratch))
    problems += run_problems
    for line in skipped:
        print(f"{path.name}: {line}")
    for problem in problems:
        print(f"{path.name}: {problem}", file=sys.stderr)
    print(f"{path.name}: {len(rendered_headings(tokens))} headings, {len(fences_of(tokens))} fences, "
          f"{ran} blocks run, {len(skipped)} skipped, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
