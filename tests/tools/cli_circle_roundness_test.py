#!/usr/bin/env python3
"""End-to-end tests of `cfit circle --criterion`: the roundness criteria on
the lobed shaft sample against its truth and against scipy's local
optimisers started from the least-squares centre, exclusion of a burr, the
refused options and the picture.

    CFIT=path/to/cfit CFIT_EXAMPLES=examples/ cli_circle_roundness_test.py
"""
import math
import os
import tempfile
import unittest

import cli_support
from cli_support import EXIT_BAD_INPUT, EXIT_FIT_FAILED, points_of, sample, svg_texts, truth_of

SHAFT = sample("shaft_lobes.csv")

try:
    import numpy
    from scipy.optimize import minimize
except ImportError:  # the interpreter first on PATH may lack them
    numpy = None

run, run_json = cli_support.subcommand("circle")


def distances(points, centre):
    return [math.hypot(x - centre[0], y - centre[1]) for x, y in points]


class ShaftTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.points = points_of(SHAFT)
        cls.truth = truth_of(SHAFT)
        cls.fits = {c: run_json(["--criterion", c, SHAFT])
                    for c in ("minimum-zone", "circumscribed", "inscribed")}

    def test_records_describe_their_centre(self):
        for criterion, fit in self.fits.items():
            with self.subTest(criterion):
                self.assertEqual(fit["criterion"], criterion)
                d = distances(self.points, fit["center"])
                self.assertAlmostEqual(fit["innerRadius"], min(d), delta=1e-9)
                self.assertAlmostEqual(fit["outerRadius"], max(d), delta=1e-9)
                self.assertAlmostEqual(fit["roundness"], fit["outerRadius"] - fit["innerRadius"], delta=1e-12)
                self.assertEqual(fit["ignoredIndices"], [])

    def test_zone_finds_the_form_error(self):
        # Three lobes of 8 um peak to valley, with 0.3 um noise on top.
        form = float(self.truth["form_error"])
        sigma = float(self.truth["sigma"])
        zone = self.fits["minimum-zone"]
        self.assertGreater(zone["roundness"], form - 2 * sigma)
        self.assertLess(zone["roundness"], form + 8 * sigma)
        self.assertAlmostEqual(zone["center"][0], float(self.truth["cx"]), delta=5 * sigma)
        self.assertAlmostEqual(zone["center"][1], float(self.truth["cy"]), delta=5 * sigma)

    def test_orders_between_the_criteria(self):
        zone, mcc, mic = (self.fits[c] for c in ("minimum-zone", "circumscribed", "inscribed"))
        self.assertGreaterEqual(zone["outerRadius"], mcc["outerRadius"] - 1e-12)
        self.assertGreaterEqual(mic["innerRadius"], zone["innerRadius"] - 1e-12)
        self.assertLessEqual(zone["roundness"], min(mcc["roundness"], mic["roundness"]) + 1e-12)

    @unittest.skipIf(numpy is None, "needs numpy and scipy")
    def test_no_local_optimiser_beats_the_criteria(self):
        pts = numpy.array(self.points)
        start = pts.mean(axis=0)

        def d(c):
            return numpy.hypot(pts[:, 0] - c[0], pts[:, 1] - c[1])

        objectives = {
            "minimum-zone": (lambda c: d(c).max() - d(c).min(), "roundness", 1),
            "circumscribed": (lambda c: d(c).max(), "outerRadius", 1),
            "inscribed": (lambda c: -d(c).min(), "innerRadius", -1),
        }
        for criterion, (objective, key, sign) in objectives.items():
            with self.subTest(criterion):
                best = minimize(objective, start, method="Nelder-Mead",
                                options={"xatol": 1e-12, "fatol": 1e-14, "maxiter": 20000})
                ours = sign * self.fits[criterion][key]
                self.assertLessEqual(ours, best.fun + 1e-10)
                self.assertGreater(ours, best.fun - 2e-6)  # and the optimiser gets close


class ExclusionAndFailureTest(unittest.TestCase):
    def test_a_burr_is_excluded_by_each_criterion(self):
        points = points_of(SHAFT)[::4]  # 90 points keep the sanitizer build quick
        cx, cy = 75.0, -40.0
        x, y = points[25]
        points[25] = (cx + 1.01 * (x - cx), cy + 1.01 * (y - cy))  # 0.1 mm out
        text = "x,y\n" + "".join(f"{x!r},{y!r}\n" for x, y in points)
        for criterion in ("minimum-zone", "circumscribed"):
            with self.subTest(criterion):
                plain = run_json(["--criterion", criterion, "-"], stdin=text)
                fit = run_json(["--criterion", criterion, "--ignore", "1", "-"], stdin=text)
                self.assertEqual(fit["ignoredIndices"], [25])
                self.assertGreater(plain["outerRadius"], fit["outerRadius"] + 0.03)
                self.assertLess(fit["roundness"], 0.011)

    def test_least_squares_options_are_refused(self):
        for extra in (["--method", "pratt"], ["--refine"], ["--radius", "10"]):
            with self.subTest(extra):
                done = run(["--criterion", "minimum-zone", *extra, SHAFT])
                self.assertEqual(done.returncode, EXIT_BAD_INPUT)
                self.assertIn("drop " + extra[0], done.stderr)

    def test_collinear_points_fail_with_the_code(self):
        done = run(["--criterion", "inscribed", "-"], stdin="0 0\n1 1\n2 2\n3 3\n")
        self.assertEqual(done.returncode, EXIT_FIT_FAILED)
        self.assertIn("cmath_err_degenerate", done.stdout + done.stderr)

    def test_unknown_criterion_is_a_usage_error(self):
        self.assertEqual(run(["--criterion", "roundest", SHAFT]).returncode, EXIT_BAD_INPUT)


class PictureTest(unittest.TestCase):
    def test_zone_picture_draws_both_circles_and_the_strip(self):
        with tempfile.TemporaryDirectory() as work:
            svg = os.path.join(work, "zone.svg")
            run_json(["--criterion", "minimum-zone", "--svg", svg, SHAFT])
            texts = svg_texts(self, svg)
            for words in ("minimum-zone", "zone circles", "radial deviation from the mean radius", "centre"):
                self.assertIn(words, texts)


if __name__ == "__main__":
    cli_support.main()
