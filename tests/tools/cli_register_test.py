#!/usr/bin/env python3
"""End-to-end tests of `cfit register`: the two samples against the
transforms they were generated from, the options, the input rows and the
picture.

    CFIT=path/to/cfit CFIT_EXAMPLES=examples/ cli_register_test.py
"""
import math
import os
import random
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import cli_support
from cli_support import EXIT_BAD_INPUT, EXIT_FIT_FAILED, sample, truth_of

XMLLINT = os.environ.get("CFIT_XMLLINT") or shutil.which("xmllint")
RSVG_CONVERT = os.environ.get("CFIT_RSVG_CONVERT") or shutil.which("rsvg-convert")

FIDUCIALS = sample("board_fiducials.txt")
EDGES = sample("part_edges.txt")

run, run_json = cli_support.subcommand("register")


def rows_of(path):
    with open(path, encoding="utf-8") as f:
        return [list(map(float, line.split())) for line in f if line.strip() and line.lstrip()[0] in "-+.0123456789"]


def mapper(matrix, translation):
    (a, b), (c, d) = matrix
    tx, ty = translation
    return lambda x, y: (a * x + b * y + tx, c * x + d * y + ty)


def true_mapper(truth):
    m = [[float(truth["m00"]), float(truth["m01"])], [float(truth["m10"]), float(truth["m11"])]]
    return mapper(m, (float(truth["tx"]), float(truth["ty"])))


def fitted_mapper(fit):
    return mapper(fit["transform"]["matrix"], fit["transform"]["translation"])


def pair_rows(truth_map, count, seed, noise=0.0):
    rng = random.Random(seed)
    rows = []
    for _ in range(count):
        x, y = rng.uniform(-50, 50), rng.uniform(-50, 50)
        tx, ty = truth_map(x, y)
        rows.append((x, y, tx + rng.gauss(0, noise), ty + rng.gauss(0, noise)))
    return rows


def text_of(rows):
    return "".join(" ".join(repr(v) for v in row) + "\n" for row in rows)


class SamplesTest(unittest.TestCase):
    def test_fiducials_similarity_against_the_truth(self):
        truth = truth_of(FIDUCIALS)
        sigma = float(truth["sigma"])
        fit = run_json(["--dof", "similarity", FIDUCIALS])
        self.assertEqual(fit["result"], {"code": 0, "name": "cmath_ok"})
        self.assertEqual(fit["points"], 9)
        self.assertEqual(fit["options"]["dof"], "similarity")
        t = fit["transform"]
        self.assertAlmostEqual(t["angleDegrees"], float(truth["angle_deg"]), delta=0.001)
        self.assertAlmostEqual(t["scaleX"], float(truth["scale"]), delta=1e-5)
        self.assertAlmostEqual(t["scaleX"], t["scaleY"], delta=1e-12)
        self.assertAlmostEqual(t["shear"], 0.0, delta=1e-12)
        self.assertFalse(t["mirrored"])
        # Each fiducial maps to within a few noise levels of its true image.
        fitted, true = fitted_mapper(fit), true_mapper(truth)
        for sx, sy, _, _ in rows_of(FIDUCIALS):
            (fx, fy), (gx, gy) = fitted(sx, sy), true(sx, sy)
            self.assertLess(math.hypot(fx - gx, fy - gy), 3 * sigma)
        # 9 pairs, 4 parameters: the RMS of 2-D residuals is about
        # sigma * sqrt(2 * (9 - 2) / 9).
        self.assertGreater(fit["rmsError"], 0.5 * sigma)
        self.assertLess(fit["rmsError"], 2.0 * sigma)
        residuals = fit["residuals"]
        self.assertEqual(len(residuals), 9)
        rms = math.sqrt(sum(dx * dx + dy * dy for dx, dy in residuals) / 9)
        self.assertAlmostEqual(rms, fit["rmsError"], delta=1e-9)
        for row, (dx, dy) in zip(rows_of(FIDUCIALS), residuals):
            fx, fy = fitted(row[0], row[1])
            self.assertAlmostEqual(dx, row[2] - fx, delta=1e-6)
            self.assertAlmostEqual(dy, row[3] - fy, delta=1e-6)

    def test_fiducials_every_family(self):
        truth = truth_of(FIDUCIALS)
        true = true_mapper(truth)
        rms = {}
        for dof in ("rigid", "similarity", "two-scales", "affine"):
            with self.subTest(dof=dof):
                fit = run_json(["--dof", dof, FIDUCIALS])
                rms[dof] = fit["rmsError"]
                self.assertEqual(fit["options"]["dof"], dof)
                self.assertAlmostEqual(fit["transform"]["angleDegrees"], float(truth["angle_deg"]), delta=0.002)
                if dof == "rigid":
                    self.assertAlmostEqual(fit["transform"]["scaleX"], 1.0, delta=1e-12)
                    continue
                fitted = fitted_mapper(fit)
                for sx, sy, _, _ in rows_of(FIDUCIALS):
                    (fx, fy), (gx, gy) = fitted(sx, sy), true(sx, sy)
                    self.assertLess(math.hypot(fx - gx, fy - gy), 5 * float(truth["sigma"]))
        # More freedom never fits worse; the rigid fit misses the scale.
        self.assertLessEqual(rms["affine"], rms["two-scales"] + 1e-9)
        self.assertLessEqual(rms["two-scales"], rms["similarity"] + 1e-9)
        self.assertGreater(rms["rigid"], 10 * rms["similarity"])
        # The default is affine.
        self.assertEqual(run_json([FIDUCIALS])["options"]["dof"], "affine")

    def test_edges_against_the_truth(self):
        truth = truth_of(EDGES)
        sigma = float(truth["sigma"])
        fit = run_json(["--to-lines", EDGES])
        self.assertEqual(fit["options"]["fit"], "point to line")
        self.assertEqual(fit["points"], 48)
        fitted, true = fitted_mapper(fit), true_mapper(truth)
        for px, py, *_ in rows_of(EDGES):
            (fx, fy), (gx, gy) = fitted(px, py), true(px, py)
            self.assertLess(math.hypot(fx - gx, fy - gy), 4 * sigma)
        self.assertAlmostEqual(fit["transform"]["angleDegrees"], float(truth["angle_deg"]), delta=0.01)
        self.assertGreater(fit["rmsError"], 0.5 * sigma)
        self.assertLess(fit["rmsError"], 1.5 * sigma)
        # Each residual is the signed distance of the mapped point along the
        # row's normal.
        for row, d in zip(rows_of(EDGES), fit["residuals"]):
            px, py, nx, ny, dist = row
            fx, fy = fitted(px, py)
            self.assertAlmostEqual(d, nx * fx + ny * fy - dist, delta=1e-9)
        rms = math.sqrt(sum(d * d for d in fit["residuals"]) / len(fit["residuals"]))
        self.assertAlmostEqual(rms, fit["rmsError"], delta=1e-12)


class OptionsTest(unittest.TestCase):
    def test_weights_column(self):
        rows = pair_rows(mapper([[1.1, -0.2], [0.3, 0.9]], (4, -3)), 12, 1, noise=0.05)
        # A wild pair with weight 0 is dropped by --weights; without it the
        # weight column is refused rather than read and left unused.
        weighted = [(*r, 1.0) for r in rows] + [(10.0, 10.0, -400.0, 900.0, 0.0)]
        plain = run_json([], stdin=text_of(rows))
        with_weights = run_json(["--weights"], stdin=text_of(weighted))
        without_weights = run([], stdin=text_of(weighted))
        self.assertTrue(with_weights["options"]["weighted"])
        for a, b in zip(sum(plain["transform"]["matrix"], []), sum(with_weights["transform"]["matrix"], [])):
            self.assertAlmostEqual(a, b, delta=1e-12)
        self.assertAlmostEqual(plain["rmsError"], with_weights["rmsError"], delta=1e-12)
        self.assertEqual(without_weights.returncode, EXIT_BAD_INPUT)
        self.assertIn("(a weight column needs --weights)", without_weights.stderr)

    def test_mirrored_target_with_rigid(self):
        rows = pair_rows(mapper([[0.0, 1.0], [1.0, 0.0]], (2, 5)), 8, 2)
        fit = run_json(["--dof", "rigid"], stdin=text_of(rows))
        self.assertTrue(fit["transform"]["mirrored"])
        self.assertLess(fit["rmsError"], 1e-9)

    def test_rms_limit(self):
        for limit, accepted in (("0.1", False), ("5", True)):
            with self.subTest(limit=limit):
                fit = run_json(["--dof", "similarity", "--rms-limit", limit, FIDUCIALS])
                self.assertEqual(fit["accepted"], accepted)

    def test_text_format(self):
        done = run(["--to-lines", "--format", "text", EDGES])
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = dict(line.split(None, 1) for line in done.stdout.splitlines())
        self.assertEqual(rows["fit"], "point to line, affine")
        self.assertEqual(rows["mirrored"], "no")
        self.assertEqual(rows["accepted"], "yes")


class FailureTest(unittest.TestCase):
    CASES = [
        # name, options, input, exit code, words of the message
        ("another dof for lines", ["--to-lines", "--dof", "rigid"], "0 0 0 1 0\n", EXIT_BAD_INPUT, "drop --dof rigid"),
        ("negative rms limit", ["--rms-limit", "-1"], "0 0 1 1\n", EXIT_BAD_INPUT, "--rms-limit -1: "),
        ("pairs without targets", [], "0 0\n1 1\n", EXIT_BAD_INPUT, "missing column"),
        ("too many columns", [], "0 0 1 1 1 1\n", EXIT_BAD_INPUT, "too many columns"),
        ("weights asked for but missing", ["--weights"], "0 0 1 1\n", EXIT_BAD_INPUT, "sx sy tx ty w"),
        ("line rows without d", ["--to-lines"], "0 0 0 1\n", EXIT_BAD_INPUT, "px py nx ny d"),
        ("two pairs for affine", [], "0 0 1 1\n1 0 2 1\n", EXIT_FIT_FAILED, "cmath_err_underdetermined"),
        ("all sources equal", ["--dof", "similarity"], "1 1 0 0\n1 1 2 3\n1 1 5 5\n", EXIT_FIT_FAILED,
         "cmath_err_underdetermined"),
        ("a normal of zero", ["--to-lines"], "0 0 0 1 0\n1 0 0 0 2\n", EXIT_BAD_INPUT,
         "<stdin>:2: the normal (0, 0) has no direction"),
        ("lines of one direction", ["--to-lines"], "".join(f"{i} {i * i} 0 1 {i}\n" for i in range(8)),
         EXIT_FIT_FAILED, "csys_err_singular"),
    ]

    def test_failures(self):
        for name, options, content, code, words in self.CASES:
            with self.subTest(case=name):
                done = run(options, stdin=content)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(words, done.stderr)
                self.assertEqual(done.stdout, "")


class SvgTest(unittest.TestCase):
    def draw(self, args):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "fit.svg")
            done = run([*args, "--svg", path])
            self.assertEqual(done.returncode, 0, done.stderr)
            if XMLLINT:
                subprocess.run([XMLLINT, "--noout", path], check=True)
            if RSVG_CONVERT:
                subprocess.run([RSVG_CONVERT, path, "-o", os.path.join(work, "fit.png")], check=True)
            with open(path, encoding="utf-8") as f:
                return f.read()

    def test_pictures_of_both_samples(self):
        fiducials = self.draw(["--dof", "similarity", FIDUCIALS])
        ElementTree.fromstring(fiducials)
        self.assertIn("target points (9)", fiducials)
        self.assertIn("mapped points (9)", fiducials)
        self.assertIn("residuals, drawn \u00d7", fiducials)
        # Board and stage coordinates are far apart: the sources stay out.
        self.assertNotIn("source points", fiducials)
        self.assertNotIn("kept points", fiducials)
        edges = self.draw(["--to-lines", EDGES])
        self.assertIn("points (48)", edges)
        self.assertIn("target lines", edges)
        self.assertIn("mapped points (48)", edges)

    def test_sources_near_their_targets_are_drawn(self):
        rows = pair_rows(mapper([[1.0, -0.1], [0.1, 1.0]], (3, 1)), 6, 3, noise=0.01)
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "fit.svg")
            done = run(["--svg", path], stdin=text_of(rows))
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(path, encoding="utf-8") as f:
                self.assertIn("source points (6)", f.read())


if __name__ == "__main__":
    unittest.main(verbosity=2)
