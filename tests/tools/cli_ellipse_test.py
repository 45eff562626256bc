#!/usr/bin/env python3
"""End-to-end tests of `cfit ellipse`.

    CFIT=path/to/cfit CFIT_EXAMPLES=examples/ cli_ellipse_test.py

The samples carry the ellipse they were generated from in a `# truth:`
comment, which the sample tests compare against.
"""
import functools
import math
import json
import os
import random
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

import cli_support
from cli_support import EXIT_BAD_INPUT, EXIT_FIT_FAILED, sample, truth_of

SVG = "{http://www.w3.org/2000/svg}"

run, run_json = cli_support.subcommand("ellipse")


@functools.lru_cache(maxsize=None)
def hole_fit():
    """The hole sample with its two exclusions (703 fits), run once."""
    return run_json(["--ignore", "2", sample("tilted_hole.csv")])


def points_of(path):
    with open(path, encoding="utf-8") as f:
        rows = [line.replace(",", " ").split() for line in f if line[0] in "0123456789-"]
    return [(float(x), float(y)) for x, y in rows]


def axis_difference(a, b):
    """Angle between two axis directions (radians, modulo pi)."""
    d = math.remainder(a - b, math.pi)
    return abs(d)


def radial_distance(ellipse, p):
    """Distance from p to where the ray from the centre through p meets the
    ellipse, from the point's coordinates in the ellipse's axes."""
    (cx, cy), rx, ry, angle = ellipse["center"], ellipse["radiusX"], ellipse["radiusY"], ellipse["angleRadians"]
    c, s = math.cos(angle), math.sin(angle)
    u = c * (p[0] - cx) + s * (p[1] - cy)
    v = -s * (p[0] - cx) + c * (p[1] - cy)
    length = math.hypot(u, v)
    return length * abs(1 - 1 / math.hypot(u / rx, v / ry))


def points_text(points):
    return "".join(f"{x!r} {y!r}\n" for x, y in points)


def ellipse_points(cx, cy, rx, ry, angle, count, sigma=0.0, seed=1):
    rng = random.Random(seed)
    c, s = math.cos(angle), math.sin(angle)
    out = []
    for i in range(count):
        t = 2 * math.pi * i / count + 0.1
        u, v = rx * math.cos(t), ry * math.sin(t)
        out.append((cx + c * u - s * v + rng.gauss(0, sigma), cy + s * u + c * v + rng.gauss(0, sigma)))
    return out


class SamplesTest(unittest.TestCase):
    """Both samples against the ellipse they were made from."""

    def assert_near_truth(self, fit, truth, centre, radius, angle_degrees):
        e = fit["ellipse"]
        self.assertLess(math.dist(e["center"], (float(truth["cx"]), float(truth["cy"]))), centre)
        self.assertAlmostEqual(e["radiusX"], float(truth["radius_x"]), delta=radius)
        self.assertAlmostEqual(e["radiusY"], float(truth["radius_y"]), delta=radius)
        self.assertLess(math.degrees(axis_difference(e["angleRadians"], math.radians(float(truth["angle_deg"])))),
                        angle_degrees)

    def test_tilted_hole_excludes_the_spurious_points(self):
        path = sample("tilted_hole.csv")
        truth = truth_of(path)
        sigma = float(truth["sigma"])
        fit = hole_fit()
        self.assertEqual(fit["result"], {"code": 0, "name": "cmath_ok"})
        self.assertEqual(fit["ignoredIndices"], sorted(truth["outliers"], reverse=True))
        # 36 points with 0.15 px noise fix the centre and radii to a few
        # hundredths of a pixel, and the axis of this 1.22:1 ellipse to
        # about half a degree.
        self.assert_near_truth(fit, truth, centre=0.15, radius=0.15, angle_degrees=1.5)
        self.assertGreater(fit["rmsError"], 0.6 * sigma)
        self.assertLess(fit["rmsError"], 1.4 * sigma)
        self.assertTrue(fit["accepted"])
        self.assertEqual(fit["options"], {"numIgnore": 2, "rmsLimit": None, "fixedPoint": False,
                                          "fit": "direct least squares"})

    def test_tilted_hole_without_exclusion_is_pulled(self):
        path = sample("tilted_hole.csv")
        fit = run_json([path])
        self.assertEqual(fit["ignoredIndices"], [])
        self.assertGreater(fit["rmsError"], 5 * float(truth_of(path)["sigma"]))

    def test_partial_arc_gives_the_whole_ellipse(self):
        path = sample("elliptic_arc.txt")
        truth = truth_of(path)
        fit = run_json([path])
        # 2 um of noise on a 120 degree arc of a 60 x 20 mm ellipse: the
        # far side is extrapolated, a few hundredths of a mm.
        self.assert_near_truth(fit, truth, centre=0.15, radius=0.15, angle_degrees=0.05)
        sigma = float(truth["sigma"])
        self.assertGreater(fit["rmsError"], 0.5 * sigma)
        self.assertLess(fit["rmsError"], 3 * sigma)

    def test_json_fields_are_consistent(self):
        path = sample("tilted_hole.csv")
        fit = hole_fit()
        e = fit["ellipse"]
        self.assertAlmostEqual(math.degrees(e["angleRadians"]), e["angleDegrees"], places=9)
        self.assertGreaterEqual(e["radiusX"], e["radiusY"])
        self.assertTrue(-math.pi / 2 < e["angleRadians"] <= math.pi / 2)
        k = e["conic"]
        value = lambda x, y: k["a"] * x * x + k["b"] * x * y + k["c"] * y * y + k["d"] * x + k["e"] * y + k["f"]
        self.assertAlmostEqual(value(*e["center"]), -1.0, places=6)
        c, s = math.cos(e["angleRadians"]), math.sin(e["angleRadians"])
        on_major = (e["center"][0] + e["radiusX"] * c, e["center"][1] + e["radiusX"] * s)
        self.assertAlmostEqual(value(*on_major), 0.0, places=6)
        # rmsError is the RMS radial distance of the kept points.
        kept = [p for i, p in enumerate(points_of(path)) if i not in fit["ignoredIndices"]]
        rms = math.sqrt(sum(radial_distance(e, p) ** 2 for p in kept) / len(kept))
        self.assertAlmostEqual(fit["rmsError"], rms, delta=1e-9)

    def test_rms_limit_and_text_format(self):
        path = sample("elliptic_arc.txt")
        for limit, accepted in (("0.003", False), ("0.004", True)):
            with self.subTest(limit=limit):
                fit = run_json(["--rms-limit", limit, path])
                self.assertEqual(fit["accepted"], accepted)
                self.assertEqual(fit["options"]["rmsLimit"], float(limit))
        done = run(["--format", "text", path])
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = dict(line.split(None, 1) for line in done.stdout.splitlines())
        self.assertEqual(rows["excluded"], "none")
        # The radius with its uncertainty: the value rounded to u's digits.
        shown = rows["radii"].split(", ")[0].split(" \u00b1 ")[0]
        self.assertAlmostEqual(float(shown), fit["ellipse"]["radiusX"], delta=fit["uncertainty"]["std"]["radiusX"])
        self.assertIn("deg", rows["angle"])


class FixedPointTest(unittest.TestCase):
    """--fixed-point: the integer fit of the points rounded to 1/256."""

    small = ellipse_points(1.5, -0.75, 4, 2.5, 0.6, 16, sigma=0.005, seed=3)

    def test_fits_small_sets_like_the_double_fit(self):
        fixed = run_json(["--fixed-point"], points_text(self.small))
        self.assertTrue(fixed["options"]["fixedPoint"])
        self.assertIn("1/256", fixed["options"]["fit"])
        # The double fit of the same points rounded to 1/256.
        rounded = [(round(x * 256) / 256, round(y * 256) / 256) for x, y in self.small]
        real = run_json([], points_text(rounded))
        a, b = fixed["ellipse"], real["ellipse"]
        self.assertLess(math.dist(a["center"], b["center"]), 0.02)
        self.assertAlmostEqual(a["radiusX"], b["radiusX"], delta=0.02)
        self.assertAlmostEqual(a["radiusY"], b["radiusY"], delta=0.02)
        self.assertLess(axis_difference(a["angleRadians"], b["angleRadians"]), 0.01)
        self.assertTrue(fixed["accepted"])
        self.assertEqual(fixed["ignoredIndices"], [])

    def test_out_of_range_is_a_clear_error(self):
        cases = {
            "a coordinate beyond the format": (self.small + [(9e6, 0.0)], "outside the fixed-point range"),
            "points too spread for the sums": (ellipse_points(0, 0, 100, 60, 0, 200), "outside the range"),
        }
        for name, (points, words) in cases.items():
            with self.subTest(case=name):
                done = run(["--fixed-point"], points_text(points))
                self.assertEqual(done.returncode, EXIT_FIT_FAILED, done.stderr)
                self.assertIn(words, done.stderr)
                self.assertIn("csys_err_overflow (0x8000F005)", done.stderr)
                self.assertEqual(done.stdout, "")

    def test_no_ellipse_fails_as_in_the_double_fit(self):
        line = points_text([(i, 2 * i) for i in range(6)])
        for args in (["--fixed-point"], []):
            with self.subTest(args=args):
                done = run(args, line)
                self.assertEqual(done.returncode, EXIT_FIT_FAILED)
                self.assertIn("cmath_err_degenerate (0x80000582)", done.stderr)

    def test_fixed_point_excludes_ignore(self):
        done = run(["--fixed-point", "--ignore", "1"], points_text(self.small))
        self.assertEqual(done.returncode, EXIT_BAD_INPUT)
        self.assertEqual(done.stdout, "")


class UsageTest(unittest.TestCase):
    """Parameter errors, too few points and the timeout."""

    five = points_text(ellipse_points(0, 0, 3, 2, 0.3, 5))

    def test_help_lists_the_options(self):
        done = run(["--help"])
        self.assertEqual(done.returncode, 0)
        for text in ("--ignore INT=0", "--rms-limit FLOAT=inf", "--fixed-point", "--timeout", "--svg"):
            self.assertIn(text, done.stdout)

    def test_rejected_parameters_and_too_few_points(self):
        cases = (
            (["--ignore", "-1", "--rms-limit", "-1"], "--ignore -1: "),
            (["--rms-limit", "-1"], "--rms-limit -1: "),
            (["--ignore", "1"], "an ellipse keeps at least 5"),  # one exclusion needs 6 points
        )
        for args, name in cases:
            with self.subTest(args=args):
                done = run(args, self.five)
                self.assertEqual(done.returncode, EXIT_BAD_INPUT)
                self.assertIn(name, done.stderr)
                self.assertEqual(done.stdout, "")
        self.assertTrue(run_json([], self.five)["accepted"])

    def test_timeout_stops_a_long_search(self):
        # 3 of 400 points: about 1.1e7 fits.
        points = points_text(ellipse_points(0, 0, 5, 3, 0.2, 400, sigma=0.01))
        start = time.monotonic()
        done = run(["--ignore", "3", "--timeout", "0.3"], points)
        self.assertEqual(done.returncode, EXIT_FIT_FAILED, done.stderr)
        self.assertIn("cfit_err_deadlinePassed (0x8000F00A)", done.stderr)
        self.assertIn("--timeout", done.stderr)
        best = json.loads(done.stdout)
        self.assertEqual(best["stopped"], "timeout")
        self.assertEqual(len(best["ignoredIndices"]), 3)
        self.assertAlmostEqual(best["ellipse"]["radiusX"], 5, delta=0.5)
        self.assertLess(time.monotonic() - start, 20)


class SvgTest(unittest.TestCase):
    """--svg writes a well-formed picture that renders and shows the fit."""

    @classmethod
    def setUpClass(cls):
        cls.xmllint = os.environ.get("CFIT_XMLLINT", "xmllint")
        cls.rsvg = os.environ.get("CFIT_RSVG_CONVERT", "rsvg-convert")
        cls.work = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def draw(self, name, args, stdin=None):
        svg = os.path.join(self.work.name, name + ".svg")
        fit = run_json(["--svg", svg, *args], stdin)
        subprocess.run([self.xmllint, "--noout", svg], check=True, capture_output=True)
        png = svg[:-4] + ".png"
        subprocess.run([self.rsvg, svg, "-o", png], check=True, capture_output=True)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        root = ElementTree.parse(svg).getroot()
        return fit, ["".join(t.itertext()) for t in root.iter(SVG + "text")], root

    def test_hole_picture(self):
        fit, texts, root = self.draw("hole", ["--ignore", "2", sample("tilted_hole.csv")])
        self.assertIn("ellipse", texts[0])
        self.assertIn(f"rmsError {fit['rmsError']!r}", texts[0])
        self.assertIn("excluded points (2)", texts)
        for index in fit["ignoredIndices"]:
            self.assertTrue(any(t.startswith(f"#{index}:") for t in texts), index)
        self.assertIn("radial deviation against the angle around the centre", texts)
        self.assertIn("u", texts)  # the header's column names label the axes
        # One dot per kept point in the plot and one per point in the strip
        # (the excluded ones are crosses there too), and one in the legend.
        kept = fit["points"] - 2
        self.assertEqual(len(root.findall(f".//{SVG}circle")), 1 + kept + kept)

    def test_arc_and_awkward_sets_render(self):
        self.draw("arc", [sample("elliptic_arc.txt")])
        self.draw("fixed", ["--fixed-point"], points_text(FixedPointTest.small))
        far = points_text(ellipse_points(1e5, -2e5, 7, 3, 0.35, 30, sigma=0.01))
        fit, _, _ = self.draw("far", [], far)
        self.assertLess(math.dist(fit["ellipse"]["center"], (1e5, -2e5)), 0.05)
        tiny = points_text(ellipse_points(0, 0, 3e-6, 1e-6, 1.0, 12))
        self.draw("tiny", [], tiny)


if __name__ == "__main__":
    unittest.main(verbosity=2)
