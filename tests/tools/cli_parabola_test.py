#!/usr/bin/env python3
"""End-to-end tests of `cfit parabola` on the reflector sample, against the
parabola the generator made it from, and on small inputs of its own.

    CFIT=path/to/cfit CFIT_EXAMPLES=examples/ cli_parabola_test.py
"""
import json
import math
import os
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import cli_support
from cli_support import EXIT_BAD_INPUT, EXIT_FIT_FAILED, points_of, sample, truth_of

REFLECTOR = sample("reflector_profile.csv")
SVG = "{http://www.w3.org/2000/svg}"

run, run_json = cli_support.subcommand("parabola")


def angle_off(a, b):
    """Difference of two angles in radians, in [0, pi]."""
    return abs(math.remainder(a - b, 2 * math.pi))


def on_parabola(vertex, angle, a, x, offset=0.0):
    c, s = math.cos(angle), math.sin(angle)
    y = a * x * x + offset
    return vertex[0] + c * x - s * y, vertex[1] + s * x + c * y


class ReflectorSampleTest(unittest.TestCase):
    """The lopsided reflector scan: many iterations find the generator's
    parabola, a single one (--iterations 1) visibly does not."""

    @classmethod
    def setUpClass(cls):
        cls.truth = truth_of(REFLECTOR)
        cls.many = run_json(["--iterations", "50", REFLECTOR])
        cls.one = run_json(["--iterations", "1", REFLECTOR])

    def test_many_iterations_recover_the_truth(self):
        p = self.many["parabola"]
        t = self.truth
        self.assertEqual(t["family"], "parabola")
        self.assertLess(math.dist(p["vertex"], (float(t["vertex_x"]), float(t["vertex_y"]))), 0.15)
        self.assertLess(math.degrees(angle_off(p["axisAngleRadians"], float(t["axis_angle_rad"]))), 0.3)
        self.assertAlmostEqual(p["coefficient"], float(t["coefficient"]), delta=0.01 * float(t["coefficient"]))
        self.assertAlmostEqual(p["focalLength"], float(t["focal_length"]), delta=0.3)
        sigma = float(t["sigma"])
        self.assertGreater(self.many["rmsError"], 0.7 * sigma)
        self.assertLess(self.many["rmsError"], 1.3 * sigma)
        self.assertTrue(self.many["valid"])
        self.assertEqual(self.many["options"], {"maxIterations": 50, "weighted": False})
        self.assertEqual(self.many["points"], 151)

    def test_one_iteration_keeps_the_principal_axis(self):
        self.assertEqual(self.one["options"]["maxIterations"], 1)
        self.assertGreater(self.one["rmsError"], 5 * self.many["rmsError"])
        off = angle_off(self.one["parabola"]["axisAngleRadians"], float(self.truth["axis_angle_rad"]))
        self.assertGreater(math.degrees(off), 5)

    def test_reported_numbers_agree_with_each_other(self):
        for fit in (self.one, self.many):
            p = fit["parabola"]
            a = p["axisAngleRadians"]
            self.assertGreaterEqual(p["coefficient"], 0)
            self.assertAlmostEqual(p["axisAngleDegrees"], math.degrees(a), places=9)
            self.assertAlmostEqual(p["tangent"][0], math.cos(a), places=12)
            self.assertAlmostEqual(p["tangent"][1], math.sin(a), places=12)
            self.assertAlmostEqual(p["axisDirection"][0], -math.sin(a), places=12)
            self.assertAlmostEqual(p["axisDirection"][1], math.cos(a), places=12)
            self.assertAlmostEqual(p["focalLength"], 1 / (4 * p["coefficient"]), places=9)
            for k in range(2):
                self.assertAlmostEqual(p["focus"][k], p["vertex"][k] + p["focalLength"] * p["axisDirection"][k],
                                       places=9)

    def test_rms_error_is_that_of_the_reported_parabola(self):
        # The residuals along the axis of the reported parabola, computed
        # here from the sample rows.
        p = self.many["parabola"]
        a, c, s = p["coefficient"], p["tangent"][0], p["tangent"][1]
        total = 0.0
        rows = points_of(REFLECTOR)
        for x, y in rows:
            dx, dy = x - p["vertex"][0], y - p["vertex"][1]
            u, v = c * dx + s * dy, -s * dx + c * dy
            total += (v - a * u * u) ** 2
        self.assertAlmostEqual(self.many["rmsError"], math.sqrt(total / len(rows)), delta=1e-6)

    def test_text_format(self):
        done = run(["--iterations", "50", "--format", "text", REFLECTOR])
        self.assertEqual(done.returncode, 0, done.stderr)
        labels = [line.split("  ")[0] for line in done.stdout.splitlines()]
        for label in ("vertex", "axis angle", "coefficient", "focal length", "rmsError", "valid"):
            self.assertIn(label, labels)


class InputsTest(unittest.TestCase):
    """Weights, rejected options and inputs without a parabola."""

    exact = "".join("%.12g %.12g\n" % on_parabola((3.0, -1.0), 2.2, 0.4, -2 + 0.25 * i) for i in range(21))

    def test_exact_points_in_any_orientation(self):
        fit = run_json(["--iterations", "100"], self.exact)
        p = fit["parabola"]
        self.assertLess(math.dist(p["vertex"], (3.0, -1.0)), 1e-5)
        self.assertAlmostEqual(p["coefficient"], 0.4, delta=1e-6)
        self.assertLess(angle_off(p["axisAngleRadians"], 2.2), 1e-5)
        self.assertLess(fit["rmsError"], 1e-6)

    def test_unit_weights_give_the_unweighted_fit(self):
        weighted = "".join(line + " 1\n" for line in self.exact.splitlines())
        plain = run_json(["--iterations", "20"], self.exact)
        with_weights = run_json(["--iterations", "20", "--weights"], weighted)
        self.assertTrue(with_weights["options"]["weighted"])
        for key in ("vertex", "coefficient", "axisAngleRadians"):
            self.assertEqual(json.dumps(plain["parabola"][key]), json.dumps(with_weights["parabola"][key]))

    def test_zero_weight_leaves_an_outlier_out(self):
        rows = self.exact.splitlines()
        rows[5] = "40 40"
        text = "".join(row + (" 0\n" if i == 5 else " 1\n") for i, row in enumerate(rows))
        fit = run_json(["--iterations", "100", "--weights"], text)
        self.assertLess(fit["rmsError"], 1e-6)
        self.assertLess(math.dist(fit["parabola"]["vertex"], (3.0, -1.0)), 1e-4)

    def test_failures(self):
        collinear = "".join(f"{i} {2 * i + 1}\n" for i in range(6))
        cases = [
            (["--iterations", "0"], self.exact, EXIT_BAD_INPUT, "--iterations 0: "),
            (["--weights"], "0 0 0\n1 1 0\n2 4 0\n", EXIT_FIT_FAILED, "cmath_err_underdetermined"),
            (["--weights"], "0 0\n1 1\n2 4\n", EXIT_BAD_INPUT, "expected x y weight"),
            ([], "0 0 1\n1 1 1\n2 4 1\n", EXIT_BAD_INPUT, "expected x y"),
            ([], "5 5\n", EXIT_FIT_FAILED, "cmath_err_degenerate"),
            ([], "1 1\n-1 1\n-1 -1\n1 -1\n", EXIT_FIT_FAILED, "cmath_err_degenerate"),
            ([], collinear, EXIT_FIT_FAILED, "csys_err_singular"),
        ]
        for args, stdin, status, message in cases:
            with self.subTest(args=args, stdin=stdin):
                done = run(args, stdin)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")


class PictureTest(unittest.TestCase):
    """--svg draws the points, the parabola, its axis, vertex and focus, and
    the strip of the axial error."""

    def test_reflector_picture(self):
        xmllint = os.environ.get("CFIT_XMLLINT", "xmllint")
        rsvg = os.environ.get("CFIT_RSVG_CONVERT", "rsvg-convert")
        with tempfile.TemporaryDirectory() as work:
            svg = os.path.join(work, "reflector.svg")
            fit = run_json(["--iterations", "50", "--svg", svg, REFLECTOR])
            subprocess.run([xmllint, "--noout", svg], check=True, capture_output=True)
            png = os.path.join(work, "reflector.png")
            subprocess.run([rsvg, svg, "-o", png], check=True, capture_output=True)
            with open(png, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            root = ElementTree.parse(svg).getroot()
        texts = ["".join(t.itertext()) for t in root.iter(SVG + "text")]
        self.assertIn("parabola", texts[0])
        self.assertIn(f"rmsError {fit['rmsError']!r},", texts[0])
        for label in ("points (151)", "fitted parabola", "axis"):
            self.assertIn(label, texts)
        self.assertTrue(any(t.startswith("vertex") for t in texts))
        self.assertTrue(any(t.startswith("focus") for t in texts))
        self.assertIn("error along the axis against the position across it", texts)
        # One dot per point in the plot and one in the strip, beside the
        # legend's.
        self.assertGreaterEqual(len(root.findall(f".//{SVG}circle")), 2 * 151)


if __name__ == "__main__":
    cli_support.main()
