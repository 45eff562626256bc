"""The program at the edges: output that cannot be written, pictures that
cannot be written or are interrupted, hostile input lines and numbers,
--timeout values, Ctrl-C during a long search and the progress bar on a
terminal."""
import json
import math
import os
import random
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import cli_support
from cli_support import CFIT, EXIT_BAD_INPUT, EXIT_FIT_FAILED, run, run_json, sample

EXIT_PICTURE_FAILED = 3
EXIT_OUTPUT_FAILED = 4
POSIX = os.name == "posix" and os.environ.get("CFIT_TARGET_SYSTEM", "") != "Windows"


def grid_points(count=2500, seed=1):
    """Points spread evenly over a square: no line stands out, so a search
    for 3 excluded points runs for minutes and polls every few ms."""
    rng = random.Random(seed)
    return "".join(f"{i % 50 + rng.uniform(0, 0.01):.4f} {i // 50 + rng.uniform(0, 0.01):.4f}\n"
                   for i in range(count))


def circle_points(count, seed=3):
    rng = random.Random(seed)
    return "".join(f"{5 * math.cos(t) + rng.gauss(0, 0.01):.6f} {5 * math.sin(t) + rng.gauss(0, 0.01):.6f}\n"
                   for t in (2 * math.pi * i / count for i in range(count)))


def start(args, **kwargs):
    return subprocess.Popen([CFIT, *args], **kwargs)


@unittest.skipUnless(POSIX, "needs /dev/full, descriptors and signals of a POSIX system")
class OutputErrorTest(unittest.TestCase):
    """A result that cannot be written is an error, never exit 0."""

    def run_with_stdout(self, stdout, preexec=None, args=("line", sample("edge_burrs.csv"))):
        return subprocess.run([CFIT, *args], stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=60,
                              preexec_fn=preexec)

    def assert_output_failed(self, done, reason):
        self.assertEqual(done.returncode, EXIT_OUTPUT_FAILED, done.stderr)
        self.assertIn("cannot write the result to standard output", done.stderr)
        self.assertIn(reason, done.stderr)

    def test_full_disk(self):
        with open("/dev/full", "w") as full:
            for args in (("line", sample("edge_burrs.csv")), ("line", "--format", "text", sample("edge_burrs.csv"))):
                with self.subTest(args=args):
                    self.assert_output_failed(self.run_with_stdout(full, args=args), "No space left")

    def test_closed_stdout(self):
        self.assert_output_failed(self.run_with_stdout(None, preexec=lambda: os.close(1)), "Bad file descriptor")

    def test_pipe_without_reader_and_sigpipe_ignored(self):
        read, write = os.pipe()
        os.close(read)
        try:
            done = self.run_with_stdout(write, preexec=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
        finally:
            os.close(write)
        self.assert_output_failed(done, "Broken pipe")

    def test_help_to_a_full_disk(self):
        with open("/dev/full", "w") as full:
            done = self.run_with_stdout(full, args=("line", "--help"))
        self.assertEqual(done.returncode, EXIT_OUTPUT_FAILED, done.stderr)


class PictureFileTest(unittest.TestCase):
    """The picture goes to a temporary file renamed into place."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def test_replaces_an_existing_file_and_leaves_no_temporary(self):
        svg = os.path.join(self.work.name, "fit.svg")
        with open(svg, "w") as f:
            f.write("old")
        run_json(["line", "--svg", svg, sample("edge_burrs.csv")])
        with open(svg, encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("<?xml"))
        self.assertEqual(os.listdir(self.work.name), ["fit.svg"])

    def test_unwritable_picture_still_prints_the_result(self):
        cases = [
            ("folder missing", os.path.join(self.work.name, "no-such-folder", "fit.svg")),
            # A directory at the path cannot be replaced by the picture: it stays.
            ("a directory in the way", self.work.name),
        ]
        for name, svg in cases:
            with self.subTest(case=name):
                done = run(["line", "--svg", svg, sample("edge_burrs.csv")])
                self.assertEqual(done.returncode, EXIT_PICTURE_FAILED, done.stderr)
                self.assertIn("was not written", done.stderr)
                self.assertEqual(json.loads(done.stdout)["result"]["code"], 0)
        self.assertEqual(os.listdir(self.work.name), [])

    @unittest.skipUnless(POSIX, "sends SIGINT")
    def test_interrupted_picture_keeps_the_old_file(self):
        # A picture of 4e5 points takes a while to write; Ctrl-C while its
        # temporary file grows leaves the old picture and no temporary.
        points = os.path.join(self.work.name, "points.txt")
        rng = random.Random(5)
        with open(points, "w") as f:
            f.writelines(f"{i * 1e-3:.4f} {2e-3 * i + rng.gauss(0, 0.01):.5f}\n" for i in range(400000))
        pictures = os.path.join(self.work.name, "pictures")
        os.mkdir(pictures)
        svg = os.path.join(pictures, "fit.svg")
        with open(svg, "w") as f:
            f.write("old")
        process = start(["line", "--svg", svg, points], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            if any(".tmp-" in name for name in os.listdir(pictures)):
                process.send_signal(signal.SIGINT)
                break
            time.sleep(0.002)
        out, err = process.communicate(timeout=60)
        if process.returncode == 0:
            self.skipTest("the picture was written before the interrupt arrived")
        self.assertEqual(process.returncode, EXIT_PICTURE_FAILED, err)
        self.assertIn("interrupted", err)
        self.assertEqual(json.loads(out)["points"], 400000)
        self.assertEqual(os.listdir(pictures), ["fit.svg"])
        with open(svg) as f:
            self.assertEqual(f.read(), "old")

    def test_no_coordinate_that_is_not_finite(self):
        # Extreme inputs either fail, or draw a picture whose every number is
        # finite; a picture refused for a coordinate exits 3 and says why.
        cases = [
            ("line", "0 0\n1 1\n2 2.5\n1e155 0\n"),
            ("line", "-1.7e308 0\n1.7e308 1\n0 0.5\n"),
            ("circle", "1e307 0\n0 1e307\n-1e307 0\n0 -1.1e307\n"),
            ("parabola", "-1.7e308 1\n0 0\n1.7e308 1\n1e308 0.5\n"),
        ]
        for family, content in cases:
            with self.subTest(family=family, content=content):
                svg = os.path.join(self.work.name, "extreme.svg")
                done = run([family, "--svg", svg, "-"], stdin=content)
                self.assertIn(done.returncode, (0, EXIT_FIT_FAILED, EXIT_PICTURE_FAILED), done.stderr)
                if done.returncode == EXIT_PICTURE_FAILED:
                    self.assertIn("not finite", done.stderr)
                if os.path.exists(svg):
                    with open(svg, encoding="utf-8") as f:
                        text = f.read().lower()
                    attributes = " ".join(re.findall(r'="([^"]*)"', text))
                    self.assertNotRegex(attributes, r"(?<![a-z])-?(nan|inf)(?![a-z])")
                    os.remove(svg)


class ReaderTest(unittest.TestCase):
    """Bounded lines, short quotes of bad fields, numbers as strtod reads them."""

    def test_huge_line_is_refused_without_quoting_it(self):
        cases = [
            ("a line of many fields", "1 " * 500000 + "\n", "line too long"),
            ("one huge number", "1" * 1000000 + "x 2\n", "line too long"),
            ("a long bad field", "0 0\n1 " + "7" * 5000 + "x\n", "is not a number"),
        ]
        for name, content, words in cases:
            with self.subTest(case=name):
                done = run(["line"], stdin=content)
                self.assertEqual(done.returncode, EXIT_BAD_INPUT, done.stderr[:300])
                self.assertIn(words, done.stderr)
                self.assertLess(len(done.stderr), 300)

    def test_long_comments_are_fine(self):
        fit = run_json(["line"], stdin="# " + "c" * 1000000 + "\n0 1\n1 3 # " + "d" * 200000 + "\n2 5\n")
        self.assertEqual(fit["points"], 3)
        self.assertAlmostEqual(fit["line"]["angleDegrees"], math.degrees(math.atan2(2, 1)), places=9)

    def test_numbers_as_strtod_reads_them(self):
        tiny = "0." + "0" * 398 + "1"
        for field, value in (("1e-330", 1e-330), (tiny, 0.0), ("-4.9e-324", -5e-324), ("+2.5e-310", 2.5e-310)):
            with self.subTest(field=field[:20]):
                fit = run_json(["line", "--format", "json"], stdin=f"0 {field}\n1 1\n2 2\n3 3\n")
                self.assertEqual(fit["points"], 4)
                self.assertEqual(float(field), value)  # Python's reading, as strtod's

    def test_overflow_is_not_finite(self):
        for field in ("1e309", "-1e400", "inf", "nan"):
            with self.subTest(field=field):
                done = run(["line"], stdin=f"0 0\n1 {field}\n2 2\n")
                self.assertEqual(done.returncode, EXIT_BAD_INPUT)
                self.assertIn(f'field 2 "{field}" is not finite', done.stderr)


class TimeoutValueTest(unittest.TestCase):
    """--timeout: NaN and negative refused, huge values no limit."""

    points = "".join(f"{i} {2 * i + (0.01 if i % 3 else -0.01)}\n" for i in range(60))

    def test_refused_values(self):
        for value in ("nan", "-1", "0", "-inf", "soon"):
            with self.subTest(value=value):
                done = run(["line", "--ignore", "2", "--timeout", value], stdin=self.points)
                self.assertEqual(done.returncode, EXIT_BAD_INPUT, done.stderr)
                self.assertIn("--timeout", done.stderr)
                self.assertEqual(done.stdout, "")

    def test_huge_values_are_no_limit(self):
        for value in ("1e10", "1e300", "inf"):
            with self.subTest(value=value):
                fit = run_json(["line", "--ignore", "2", "--timeout", value], stdin=self.points)
                self.assertEqual(fit["result"]["code"], 0)
                self.assertEqual(len(fit["ignoredIndices"]), 2)


@unittest.skipUnless(POSIX, "sends SIGINT")
class InterruptTest(unittest.TestCase):
    """Ctrl-C stops the search through the stop token."""

    def test_sigint_stops_a_long_search_with_the_best_so_far(self):
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        svg = os.path.join(work.name, "best.svg")
        with tempfile.TemporaryFile("w+") as source:
            source.write(grid_points())
            source.seek(0)
            process = start(["line", "--ignore", "3", "--svg", svg, "-"], stdin=source, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
        time.sleep(1.0)
        self.assertIsNone(process.poll(), "the search ended before the interrupt")
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        self.assertLess(time.monotonic() - sent, 2.0)
        self.assertEqual(process.returncode, EXIT_FIT_FAILED, err)
        self.assertIn("interrupted (Ctrl-C)", err)
        self.assertIn("csys_err_stopped", err)
        best = json.loads(out)
        self.assertEqual(best["stopped"], "interrupt")
        self.assertEqual(best["result"]["name"], "csys_err_stopped")
        # The Ctrl-C was spent on the search: the picture of the best so far follows.
        with open(svg, encoding="utf-8") as f:
            self.assertIn("(stopped: best so far)", f.read())


@unittest.skipUnless(POSIX, "needs a pseudo-terminal")
class ProgressBarTest(unittest.TestCase):
    """On a terminal the bar appears within a second or so of a long search."""

    def bar_delay(self, args, stdin_text):
        import pty
        master, slave = pty.openpty()
        with tempfile.TemporaryFile("w+") as source:
            source.write(stdin_text)
            source.seek(0)
            begun = time.monotonic()
            process = start(args, stdin=source, stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        seen, appeared = b"", None
        try:
            while time.monotonic() - begun < 4 and appeared is None:
                ready, _, _ = select.select([master], [], [], 0.05)
                if ready:
                    try:
                        seen += os.read(master, 4096)
                    except OSError:
                        break
                    if b"\r[" in seen:
                        appeared = time.monotonic() - begun
        finally:
            process.kill()
            process.wait()
            os.close(master)
        return appeared, seen

    def test_bar_appears_for_searches_without_a_plan(self):
        # The robust circle search on 5000 points spends seconds in its first
        # outer iteration; the minimum-zone line search polls often. Both
        # show the bar (a spinner while the library gives no figure).
        cases = [
            ("circle", ["circle", "--ignore", "1", "-"], circle_points(5000)),
            ("line", ["line", "--ignore", "3", "-"], grid_points()),
        ]
        for name, args, content in cases:
            with self.subTest(case=name):
                appeared, seen = self.bar_delay(args, content)
                self.assertIsNotNone(appeared, seen[-200:])
                self.assertLess(appeared, 2.0)
                self.assertRegex(seen.decode("utf-8", "replace"), r"\[[ <=>#.]{30}\] +(working|\d+%) +0:0\d")


if __name__ == "__main__":
    cli_support.main()
