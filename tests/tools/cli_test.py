#!/usr/bin/env python3
"""End-to-end tests of the cfit program.

    CFIT=path/to/cfit CFIT_EXAMPLES=examples/ cli_test.py GROUP

GROUP is one of the keys of GROUPS below. The sample files carry the true
shape they were generated from in a `# truth:` comment, which is what the
sample tests compare against.
"""
import filecmp
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from cli_support import CFIT, EXAMPLES, EXIT_BAD_INPUT, EXIT_FIT_FAILED, SVG_NS, run, run_json, sample, truth_of

# The system the program was built for (CMake's name); "Windows" when a
# cross-built cfit.exe runs under Wine.
ON_WINDOWS = os.environ.get("CFIT_TARGET_SYSTEM") == "Windows"


def angle_between(direction, cosine, sine):
    """Angle between two undirected lines, in radians."""
    c, s = direction
    return math.asin(min(1.0, abs(c * sine - s * cosine)))


def true_distance(point, truth):
    """Signed distance of a point from the true line."""
    c, s, d = float(truth["cosine"]), float(truth["sine"]), float(truth["distance"])
    return c * point[1] - s * point[0] - d


def noisy_line(count, seed):
    rng = random.Random(seed)
    return "".join(f"{i * 0.01:.4f} {0.5 * i * 0.01 + rng.gauss(0, 0.01):.6f}\n" for i in range(count))


class SamplesTest(unittest.TestCase):
    """Fits of the bundled samples against the shapes they were made from."""

    edge = sample("edge_burrs.csv")
    profile = sample("profile_spikes.txt")

    def assert_near_true_line(self, fit, truth, angle_tolerance, offset_tolerance):
        self.assertLess(angle_between(fit["line"]["direction"], float(truth["cosine"]), float(truth["sine"])),
                        angle_tolerance)
        self.assertLess(abs(true_distance(fit["line"]["point"], truth)), offset_tolerance)

    def test_edge_least_squares_excludes_the_burrs(self):
        truth = truth_of(self.edge)
        sigma = float(truth["sigma"])
        # Exhaustive exclusion (3 points) and band exclusion (5 points).
        for ignore in (3, 5):
            with self.subTest(ignore=ignore):
                fit = run_json(["line", "--ignore", str(ignore), self.edge])
                self.assertEqual(fit["result"], {"code": 0, "name": "cmath_ok"})
                self.assertEqual(len(fit["ignoredIndices"]), ignore)
                self.assertTrue(set(truth["outliers"]) <= set(fit["ignoredIndices"]))
                # The noise allows about 3e-5 rad and 1e-3 at the centre.
                self.assert_near_true_line(fit, truth, 2e-4, 2e-3)
                self.assertGreater(fit["rmsError"], 0.7 * sigma)
                self.assertLess(fit["rmsError"], 1.2 * sigma)
                self.assertTrue(fit["accepted"])
                line = fit["line"]
                self.assertAlmostEqual(math.hypot(*line["direction"]), 1.0, places=12)
                self.assertAlmostEqual(math.degrees(line["angleRadians"]), line["angleDegrees"], places=9)
                self.assertAlmostEqual(math.atan2(line["direction"][1], line["direction"][0]),
                                       line["angleRadians"], places=12)
                c, s = line["direction"]
                x, y = line["point"]
                self.assertAlmostEqual(c * y - s * x, line["distance"], places=9)

    def test_edge_without_exclusion_is_pulled_by_the_burrs(self):
        truth = truth_of(self.edge)
        fit = run_json(["line", self.edge])
        self.assertEqual(fit["ignoredIndices"], [])
        self.assertGreater(fit["rmsError"], 5 * float(truth["sigma"]))

    def test_rms_limit_decides_acceptance(self):
        for limit, accepted in (("0.003", False), ("0.01", True)):
            with self.subTest(limit=limit):
                fit = run_json(["line", "--ignore", "3", "--rms-limit", limit, self.edge])
                self.assertEqual(fit["accepted"], accepted)
                self.assertEqual(fit["options"]["rmsLimit"], float(limit))

    def test_profile_minimum_zone_matches_the_generated_zone(self):
        truth = truth_of(self.profile)
        fit = run_json(["line", "--min-zone", "--ignore", "4", self.profile])
        self.assertEqual(sorted(fit["ignoredIndices"]), truth["outliers"])
        half_width = float(truth["zone_half_width"])
        # The data is written to 1e-9, so the zone is known to about that.
        self.assertAlmostEqual(fit["rmsError"], half_width, delta=2e-9)
        self.assertAlmostEqual(fit["zoneWidth"], 2 * fit["rmsError"], delta=1e-15)
        self.assert_near_true_line(fit, truth, 1e-9, 2e-9)
        self.assertEqual(fit["options"]["fitMode"], 1)

    def test_profile_minimum_zone_without_exclusion_holds_the_spikes(self):
        truth = truth_of(self.profile)
        fit = run_json(["line", "--min-zone", self.profile])
        c, s = fit["line"]["direction"]
        d = fit["line"]["distance"]
        with open(self.profile, encoding="utf-8") as f:
            points = [tuple(map(float, line.split())) for line in f if line[0].isdigit()]
        self.assertEqual(len(points), fit["points"])
        farthest = max(abs(c * y - s * x - d) for x, y in points)
        self.assertAlmostEqual(farthest, fit["rmsError"], delta=1e-12)
        self.assertGreater(fit["rmsError"], 5 * float(truth["zone_half_width"]))

    def test_text_format_and_stdin(self):
        with open(self.edge, encoding="utf-8") as f:
            content = f.read()
        from_stdin = run_json(["line", "--ignore", "3"], stdin=content)
        from_file = run_json(["line", "--ignore", "3", self.edge])
        self.assertEqual(from_stdin["input"], "<stdin>")
        self.assertEqual(from_stdin["line"], from_file["line"])
        done = run(["line", "--ignore", "3", "--format", "text", self.edge])
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = dict(line.split(None, 1) for line in done.stdout.splitlines())
        self.assertEqual(rows["excluded"].split(), [str(i) for i in from_file["ignoredIndices"]])
        self.assertEqual(rows["accepted"], "yes")
        self.assertAlmostEqual(float(rows["rmsError"]), from_file["rmsError"], delta=1e-6 * from_file["rmsError"])


class InputTest(unittest.TestCase):
    """Reading points: the accepted forms and the malformed-input table."""

    reference = [(0.0, 0.0), (1.0, 0.5), (2.0, 1.0), (3.0, 1.5)]

    def test_accepted_forms_give_the_same_points(self):
        forms = {
            "whitespace": "0 0\n1 0.5\n2 1\n3 1.5\n",
            "tabs and blanks": "  0\t0\n1 \t 0.5\n\n2    1\n3 1.5   \n",
            "csv with header": "x,y\n0,0\n1,0.5\n2,1\n3,1.5\n",
            "csv padded": "x , y\n0 , 0\n 1,0.5\n2, 1\n3 ,1.5\n",
            "comments": "# profile\n0 0 # first\n# middle\n1 0.5\n2 1\n3 1.5 # last\n",
            "crlf": "x y\r\n0 0\r\n1 0.5\r\n2 1\r\n3 1.5\r\n",
            "number forms": "+0 -0\n1e0 5E-1\n2.0 1.\n3 +1.5e+0\n",
            "no final newline": "0 0\n1 0.5\n2 1\n3 1.5",
            "byte order mark before a header": "\ufeffx,y\n0,0\n1,0.5\n2,1\n3,1.5\n",
            "byte order mark before data": "\ufeff0 0\n1 0.5\n2 1\n3 1.5\n",
        }
        expected = run_json(["line"], stdin="".join(f"{x} {y}\n" for x, y in self.reference))
        self.assertAlmostEqual(expected["line"]["angleRadians"], math.atan(0.5), places=12)
        for name, content in forms.items():
            with self.subTest(form=name):
                fit = run_json(["line"], stdin=content)
                self.assertEqual(fit["points"], len(self.reference))
                self.assertEqual(fit["line"], expected["line"])

    MALFORMED = [
        # name, input, line reported, words of the message
        ("non-numeric field", "x,y\n1,2\n3,abc\n", 3, "not a number"),
        ("number with trailing text", "1 2\n3 4mm\n", 2, "not a number"),
        ("two signs", "1 2\n+-3 4\n", 2, "not a number"),
        ("missing column", "1 2\n3\n", 2, "missing column"),
        ("semicolon separated", "1;2\n", 1, "missing column"),
        ("weight column where the family takes none", "1 2\n3 4 1\n", 2, "too many columns"),
        ("empty csv field", "1,2\n,4\n", 2, "empty"),
        ("trailing comma", "1,2\n3,4,\n", 2, "too many columns"),
        ("not finite", "1 2\nnan 3\n", 2, "not finite"),
        ("infinite", "1 2\n3 inf\n", 2, "not finite"),
        ("header after data", "1 2\nx y\n", 2, "not a number"),
        ("empty input", "", 1, "no data points"),
        ("only comments and a header", "# nothing here\nx,y\n", 2, "no data points"),
        # A text-mode read on Windows would end the input at the Ctrl-Z.
        ("control-Z byte", "0 0\n1 0.5\n\x1a\n2 1\n", 3, "missing column"),
    ]

    def test_malformed_input_is_reported_with_its_line(self):
        with tempfile.TemporaryDirectory() as work:
            svg = os.path.join(work, "out.svg")
            for name, content, line, words in self.MALFORMED:
                with self.subTest(case=name):
                    done = run(["line", "--svg", svg], stdin=content)
                    self.assertEqual(done.returncode, EXIT_BAD_INPUT, done.stderr)
                    self.assertIn(f"<stdin>:{line}:", done.stderr)
                    self.assertIn(words, done.stderr)
                    self.assertEqual(done.stdout, "")
                    self.assertFalse(os.path.exists(svg))

    @unittest.skipIf(ON_WINDOWS, "Windows file names are UTF-16: every name has a UTF-8 spelling")
    def test_file_name_that_is_not_utf8(self):
        # The name goes into the JSON output, which must stay valid UTF-8.
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(os.fsencode(work), b"caf\xe9.csv")
            with open(path, "wb") as f:
                f.write(b"0 0\n1 0.5\n2 1\n")
            done = subprocess.run([CFIT, "line", path], capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            fit = json.loads(done.stdout.decode("utf-8"))
            self.assertTrue(fit["input"].endswith("caf\ufffd.csv"), fit["input"])

    def test_file_names_beyond_ascii(self):
        # Characters outside every ANSI code page of Windows, in the input
        # and the picture's name, and a name starting with '/' on Windows.
        with tempfile.TemporaryDirectory() as work:
            points = os.path.join(work, "caf\u00e9 \u03a9 \u70b9.csv")
            svg = os.path.join(work, "\u56f3 \u03a9.svg")
            with open(points, "w", encoding="utf-8") as f:
                f.write("0 0\n1 0.5\n2 1\n")
            fit = run_json(["line", "--svg", svg, points])
            self.assertEqual(fit["input"], points)
            self.assertEqual(fit["points"], 3)
            self.assertTrue(os.path.isfile(svg))

    def test_missing_file(self):
        done = run(["line", os.path.join(EXAMPLES, "no-such-file.csv")])
        self.assertEqual(done.returncode, EXIT_BAD_INPUT)
        self.assertIn("cannot open", done.stderr)


class UsageTest(unittest.TestCase):
    """Help, option errors, parameter errors and failed fits."""

    points = "0 0\n1 0.5\n2 1\n3 1.5\n"

    def test_help_on_the_program_and_the_subcommand(self):
        done = run(["--help"])
        self.assertEqual(done.returncode, 0)
        self.assertIn("line", done.stdout)
        done = run(["line", "--help"])
        self.assertEqual(done.returncode, 0)
        for text in ("--ignore INT=0", "--rms-limit FLOAT=inf", "--min-zone", "--timeout", "--svg", "--format"):
            self.assertIn(text, done.stdout)

    def test_version(self):
        done = run(["--version"])
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout.strip(), r"^\d+\.\d+\.\d+$")

    def test_usage_errors_exit_2(self):
        for args in ([], ["circus"], ["line", "--ignore", "two"], ["line", "--no-such-option"],
                     ["line", "--format", "xml"], ["line", "--timeout", "0"]):
            with self.subTest(args=args):
                done = run(args, stdin=self.points)
                self.assertEqual(done.returncode, EXIT_BAD_INPUT, done.stderr)
                self.assertEqual(done.stdout, "")

    def test_failed_fit_exits_1_with_name_and_message(self):
        square = "0 0\n1 0\n1 1\n0 1\n"
        done = run(["line"], stdin=square)
        self.assertEqual(done.returncode, EXIT_FIT_FAILED)
        self.assertIn("cmath_err_degenerate (0x80000582)", done.stderr)
        self.assertRegex(done.stderr, r"0x80000582\): \S")  # followed by the message
        self.assertEqual(done.stdout, "")


class TimeoutTest(unittest.TestCase):
    """--timeout stops a search through the attention handler."""

    def test_timeout_stops_a_long_exhaustive_search(self):
        # 3 of 2500 points spread evenly over a square: about 2.6e9 candidate
        # sets, minutes of work, since no line stands out to prune them.
        rng = random.Random(1)
        points = "".join(f"{i % 50 + rng.uniform(0, 0.01):.4f} {i // 50 + rng.uniform(0, 0.01):.4f}\n"
                         for i in range(2500))
        start = time.monotonic()
        done = run(["line", "--ignore", "3", "--timeout", "0.3"], stdin=points)
        elapsed = time.monotonic() - start
        self.assertEqual(done.returncode, EXIT_FIT_FAILED, done.stderr)
        self.assertIn("cfit_err_deadlinePassed (0x8000F00A)", done.stderr)
        self.assertIn("--timeout", done.stderr)
        # The best line so far; the subset search does not leave its set.
        best = json.loads(done.stdout)
        self.assertEqual(best["stopped"], "timeout")
        self.assertIsNotNone(best["rmsError"])
        self.assertLess(elapsed, 20)

    def test_timeout_leaves_a_quick_fit_alone(self):
        fit = run_json(["line", "--ignore", "2", "--timeout", "30"], stdin=noisy_line(50, seed=2))
        self.assertTrue(fit["accepted"])


class SvgTest(unittest.TestCase):
    """--svg writes well-formed SVG that renders and shows the fit."""

    @classmethod
    def setUpClass(cls):
        cls.xmllint = os.environ.get("CFIT_XMLLINT", "xmllint")
        cls.rsvg = os.environ.get("CFIT_RSVG_CONVERT", "rsvg-convert")
        for tool, package in ((cls.xmllint, "libxml2-utils"), (cls.rsvg, "librsvg2-bin")):
            if tool.endswith("NOTFOUND") or not os.path.exists(tool) and not any(
                    os.path.exists(os.path.join(p, tool)) for p in os.environ["PATH"].split(os.pathsep)):
                raise AssertionError(f"{tool} is missing: install the Debian package {package}")
        cls.work = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def draw(self, name, args, stdin=None):
        svg = os.path.join(self.work.name, name + ".svg")
        fit = run_json(["line", "--svg", svg, *args], stdin)
        subprocess.run([self.xmllint, "--noout", svg], check=True, capture_output=True)
        png = svg[:-4] + ".png"
        subprocess.run([self.rsvg, svg, "-o", png], check=True, capture_output=True)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        return fit, ElementTree.parse(svg).getroot()

    @staticmethod
    def texts(root):
        return ["".join(t.itertext()) for t in root.iter("{http://www.w3.org/2000/svg}text")]

    def test_least_squares_picture(self):
        fit, root = self.draw("edge", ["--ignore", "3", sample("edge_burrs.csv")])
        texts = self.texts(root)
        title = texts[0]
        self.assertIn("line", title)
        self.assertIn(f"rmsError {fit['rmsError']!r}", title)
        self.assertIn("accepted", title)
        kept = fit["points"] - len(fit["ignoredIndices"])
        self.assertIn(f"kept points ({kept})", texts)
        self.assertIn("excluded points (3)", texts)
        for index in fit["ignoredIndices"]:
            self.assertTrue(any(t.startswith(f"#{index}:") for t in texts), index)
        self.assertIn("fitted line", texts)
        self.assertTrue(any(t.startswith("residuals") for t in texts))
        # One dot per kept point in the plot, one more per point in the strip.
        circles = root.findall(".//svg:circle", SVG_NS)
        self.assertEqual(len(circles), 1 + kept + kept)
        # Ticks are labelled on both axes of both panels.
        self.assertGreater(sum(1 for t in texts if t.replace(".", "").lstrip("-").isdigit()), 12)

    def test_minimum_zone_picture_has_the_zone_edges(self):
        fit, root = self.draw("profile", ["--min-zone", "--ignore", "4", sample("profile_spikes.txt")])
        texts = self.texts(root)
        self.assertIn("minimum zone", texts[0])
        self.assertTrue(any(t.startswith("zone edges") for t in texts))
        dashed = [e for e in root.iter("{http://www.w3.org/2000/svg}line") if e.get("stroke-dasharray")]
        # Two edges in the plot, two levels in the strip, a legend sample for each.
        self.assertEqual(len(dashed), 6)
        self.assertIn("z", texts)  # the header's column name labels the axis

    def test_header_text_is_made_safe_for_xml(self):
        # Markup, a control character and a byte that is not UTF-8 in the
        # column names: the picture must still be well-formed.
        path = os.path.join(self.work.name, "awkward_header.csv")
        with open(path, "wb") as f:
            f.write(b"<x>&\x01\"t\",y\xff\n0,0\n1,0.5\n2,1.1\n")
        _, root = self.draw("awkward_header", [path])
        texts = self.texts(root)
        self.assertIn('<x>&"t"', texts)
        self.assertIn("y\ufffd", texts)

    def test_awkward_point_sets_still_render(self):
        cases = {
            "three points, one excluded": (["--ignore", "1"], "1 2\n3 4.1\n5 6\n"),
            "vertical row": ([], "5 0\n5 1\n5 2\n5 3.5\n"),
            "horizontal row": ([], "0 7\n1 7\n2 7\n"),
            "large offsets": ([], "1e6 1e6\n1000001 1000000.5\n1000002 1000001\n1000003 1000001.6\n"),
            "tiny extent": ([], "0 0\n1e-9 2e-9\n2e-9 4.1e-9\n"),
        }
        for name, (args, points) in cases.items():
            with self.subTest(case=name):
                self.draw(name.replace(" ", "_").replace(",", ""), args, points)


class GeneratorTest(unittest.TestCase):
    """The committed samples are exactly what the generator writes."""

    def test_samples_are_reproducible(self):
        with tempfile.TemporaryDirectory() as work:
            subprocess.run([sys.executable, os.path.join(EXAMPLES, "generate.py"), "--out", work], check=True)
            names = sorted(n for n in os.listdir(work))
            self.assertGreaterEqual(len(names), 2)
            for name in names:
                with self.subTest(sample=name):
                    self.assertTrue(filecmp.cmp(os.path.join(work, name), os.path.join(EXAMPLES, name),
                                                shallow=False))


GROUPS = {
    "samples": SamplesTest,
    "input": InputTest,
    "usage": UsageTest,
    "timeout": TimeoutTest,
    "svg": SvgTest,
    "generator": GeneratorTest,
}

if __name__ == "__main__":
    groups = sys.argv[1:] or list(GROUPS)
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(GROUPS[g]) for g in groups)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
