#!/usr/bin/env python3
"""End-to-end tests of `cfit circle`: the two samples against the truth they
were generated from, the methods by name, a fixed radius, weights, the
refused combinations, the progress plan's timeout and the picture.

    CFIT=path/to/cfit CFIT_EXAMPLES=examples/ cli_circle_test.py
"""
import math
import json
import os
import random
import tempfile
import unittest

import cli_support
from cli_support import EXIT_BAD_INPUT, EXIT_FIT_FAILED, sample, svg_texts, truth_of

BORE = sample("bore_chips.csv")
ARC = sample("arc_large_radius.txt")

run, run_json = cli_support.subcommand("circle")


def centre_error(fit, truth):
    cx, cy = fit["circle"]["center"]
    return math.hypot(cx - float(truth["cx"]), cy - float(truth["cy"]))


def noisy_circle(count, seed, cx=3.0, cy=-2.0, r=5.0, sigma=0.01, span=2 * math.pi):
    rng = random.Random(seed)
    rows = []
    for i in range(count):
        a = span * (i + 0.5) / count
        d = r + rng.gauss(0.0, sigma)
        rows.append((cx + d * math.cos(a), cy + d * math.sin(a)))
    return rows


def as_text(rows):
    return "".join(" ".join(repr(v) for v in row) + "\n" for row in rows)


class SamplesTest(unittest.TestCase):
    def test_bore_excludes_the_burrs_and_the_chip(self):
        truth = truth_of(BORE)
        sigma = float(truth["sigma"])
        fit = run_json(["--ignore", "3", BORE])
        self.assertEqual(sorted(fit["ignoredIndices"]), truth["outliers"])
        # Burrs (inside) come before the chip (outside), nearest the centre first.
        self.assertEqual(fit["ignoredIndices"], [9, 51, 33])
        self.assertLess(centre_error(fit, truth), 3 * sigma)
        self.assertLess(abs(fit["circle"]["radius"] - float(truth["radius"])), 3 * sigma)
        self.assertLess(fit["rmsError"], 1.5 * sigma)
        self.assertTrue(fit["accepted"])
        self.assertEqual(fit["options"]["method"], "kasa")
        deviation = fit["radialDeviation"]
        self.assertAlmostEqual(deviation["range"], deviation["max"] - deviation["min"])
        self.assertLess(deviation["range"], 8 * sigma)

    def test_bore_without_exclusion_is_pulled_by_the_defects(self):
        truth = truth_of(BORE)
        fit = run_json([BORE])
        self.assertEqual(fit["ignoredIndices"], [])
        self.assertGreater(fit["rmsError"], 5 * float(truth["sigma"]))

    def test_bore_with_its_nominal_radius_fixed(self):
        truth = truth_of(BORE)
        fit = run_json(["--ignore", "3", "--radius", truth["radius"], BORE])
        self.assertEqual(fit["circle"]["radius"], float(truth["radius"]))
        self.assertEqual(sorted(fit["ignoredIndices"]), truth["outliers"])
        self.assertLess(centre_error(fit, truth), 3 * float(truth["sigma"]))
        self.assertEqual(fit["options"]["radiusMode"], 1)

    def test_short_arc_kasa_is_biased_refine_and_better_methods_recover(self):
        truth = truth_of(ARC)
        radius = float(truth["radius"])
        kasa = run_json([ARC])["circle"]["radius"]
        self.assertLess(kasa, radius - 8.0)  # Kasa's radius comes out short
        for args in (["--refine"], ["--method", "taubin"], ["--method", "pratt"],
                     ["--method", "corrected", "--refine"]):
            with self.subTest(args=args):
                fit = run_json(args + [ARC])
                self.assertLess(abs(fit["circle"]["radius"] - radius), 4.0)
                self.assertLess(abs(fit["circle"]["radius"] - radius), abs(kasa - radius) / 3)
                self.assertLess(fit["rmsError"], 1.2 * float(truth["sigma"]))


class MethodsTest(unittest.TestCase):
    def test_every_method_by_name_fits_a_full_circle(self):
        points = as_text(noisy_circle(40, 1))
        for method, code in (("kasa", 0), ("pratt", 1), ("taubin", 2), ("augmented-taubin", 3),
                             ("corrected", 4)):
            with self.subTest(method=method):
                fit = run_json(["--method", method, "-"], points)
                self.assertEqual(fit["options"]["methodCode"], code)
                cx, cy = fit["circle"]["center"]
                self.assertLess(math.hypot(cx - 3.0, cy + 2.0), 0.01)
                self.assertLess(abs(fit["circle"]["radius"] - 5.0), 0.01)

    def test_weights_take_a_point_out(self):
        rows = [(x, y, 1.0) for x, y in noisy_circle(20, 2, sigma=0.0)]
        rows[4] = (40.0, 40.0, 0.0)  # far away, but of weight 0
        for method in ("kasa", "taubin"):
            with self.subTest(method=method):
                fit = run_json(["--weights", "--method", method, "-"], as_text(rows))
                self.assertAlmostEqual(fit["circle"]["radius"], 5.0, places=6)
                self.assertLess(fit["rmsError"], 1e-6)
                self.assertTrue(fit["options"]["weights"])
        unweighted = run(["-"], as_text(rows))
        self.assertEqual(unweighted.returncode, EXIT_BAD_INPUT)  # a third column needs --weights

    def test_weighted_fit_with_a_fixed_radius_keeps_it(self):
        rows = [(x, y, 2.0) for x, y in noisy_circle(20, 3, sigma=0.05)]
        fit = run_json(["--weights", "--radius", "4.9", "-"], as_text(rows))
        self.assertEqual(fit["circle"]["radius"], 4.9)
        self.assertTrue(fit["options"]["refine"] is False)

    def test_weights_option_without_a_weight_column_fails(self):
        done = run(["--weights", "-"], as_text(noisy_circle(10, 4)))
        self.assertEqual(done.returncode, EXIT_BAD_INPUT)
        self.assertIn("<stdin>:1: missing column: 2 field(s), expected x y weight", done.stderr)

    def test_text_format(self):
        rows = noisy_circle(12, 6)
        rows[7] = (20.0, 20.0)
        done = run(["--format", "text", "--ignore", "1", "-"], as_text(rows))
        self.assertEqual(done.returncode, 0, done.stderr)
        table = dict(line.split(None, 1) for line in done.stdout.splitlines())
        self.assertEqual(table["excluded"], "7")
        self.assertEqual(table["accepted"], "yes")
        self.assertLess(abs(float(table["radius"].split(" \u00b1 ")[0]) - 5.0), 0.05)

    def test_rms_limit_decides_acceptance(self):
        sigma = float(truth_of(ARC)["sigma"])  # the error is close to sigma
        self.assertFalse(run_json(["--rms-limit", str(0.5 * sigma), ARC])["accepted"])
        self.assertTrue(run_json(["--rms-limit", str(2 * sigma), ARC])["accepted"])


class RefusalsTest(unittest.TestCase):
    def test_refused_combinations_name_the_option_to_drop(self):
        cases = {
            "ignore with pratt": (["--ignore", "2", "--method", "pratt"], "drop --ignore"),
            "radius with taubin, unrefined": (["--radius", "3", "--method", "taubin"], "drop --radius"),
            "ignore with weights": (["--ignore", "1", "--weights"], "drop --ignore or --weights"),
        }
        for name, (args, words) in cases.items():
            with self.subTest(case=name):
                done = run(args + [BORE])
                self.assertEqual(done.returncode, EXIT_BAD_INPUT, done.stderr)
                self.assertIn(words, done.stderr)
                self.assertEqual(done.stdout, "")

    def test_unknown_method_is_a_usage_error(self):
        done = run(["--method", "hyper", BORE])
        self.assertEqual(done.returncode, EXIT_BAD_INPUT)
        self.assertIn("augmented-taubin", done.stderr)

    def test_collinear_points_fail(self):
        done = run(["-"], "0 0\n1 1\n2 2\n3 3\n")
        self.assertEqual(done.returncode, EXIT_FIT_FAILED)
        self.assertIn("cmath_err_degenerate", done.stderr)

    def test_timeout_stops_a_long_search(self):
        # About a second of search; the poll comes once per first point of a
        # triple, so each outer iteration stays short even under sanitizers.
        points = as_text(noisy_circle(120, 5))
        done = run(["--ignore", "6", "--timeout", "0.2", "-"], points)
        self.assertEqual(done.returncode, EXIT_FIT_FAILED, done.stderr)
        self.assertIn("cfit_err_deadlinePassed (0x8000F00A)", done.stderr)
        # The best run so far, with its circle fitted to the points it keeps.
        best = json.loads(done.stdout)
        self.assertEqual(best["stopped"], "timeout")
        self.assertEqual(best["result"]["name"], "cfit_err_deadlinePassed")
        self.assertEqual(len(best["ignoredIndices"]), 6)
        self.assertAlmostEqual(best["circle"]["radius"], 5, delta=0.5)


class PictureTest(unittest.TestCase):
    def draw(self, args):
        with tempfile.TemporaryDirectory() as work:
            svg = os.path.join(work, "circle.svg")
            fit = run_json(args + ["--svg", svg])
            return fit, svg_texts(self, svg)

    def test_bore_picture_lists_the_excluded_points_and_the_strip(self):
        fit, texts = self.draw(["--ignore", "3", BORE])
        for words in ("fitted circle", "centre", "excluded", "#9", "#33", "#51",
                      "radial deviation against the angle", "angle (deg)"):
            self.assertIn(words, texts)

    def test_refined_arc_picture_compares_with_kasa(self):
        fit, texts = self.draw(["--refine", ARC])
        self.assertIn("Kasa circle", texts)
        self.assertIn("refined", texts)


if __name__ == "__main__":
    cli_support.main()
