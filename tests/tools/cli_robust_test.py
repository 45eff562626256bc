#!/usr/bin/env python3
"""End-to-end tests of the robust fits of `cfit line`, `cfit circle` and
`cfit ellipse` (--robust): the samples with 30 % structured outliers and
data made here against their truth, the reported weights against the
losses' weights computed here from the reported shape and scale with
distances of our own (numpy; the ellipse's by a dense parametric search),
the picture's classes against the weights, and a stop by --timeout.

    CFIT=path/to/cfit CFIT_EXAMPLES=examples/ cli_robust_test.py
"""
import json
import math
import os
import re
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

try:
    import numpy as np
except ImportError:
    # The interpreter first on PATH may lack it; Debian's has it.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

from cli_support import EXIT_FIT_FAILED, SVG_NS, main, run, run_json, sample, svg_texts, truth_of

WELD = sample("weld_seam_line.csv")
LENS = sample("lens_rim_circle.csv")
GASKET = sample("gasket_ellipse.csv")

TUNING = {"huber": 1.345, "tukey": 4.685, "cauchy": 2.3849}
SVG = "{%s}" % SVG_NS["svg"]
KEPT_COLOUR = "#1f77b4"
EXCLUDED_COLOUR = "#d62728"
MOST_DRAWN = 20000  # of each collection of a picture


def points_array(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line and not line[0].isalpha():
                rows.append([float(v) for v in line.replace(",", " ").split()])
    return np.array(rows)


def write_points(folder, name, points):
    path = os.path.join(folder, name)
    np.savetxt(path, points, fmt="%.9g")
    return path


# --- distances and weights of our own --------------------------------------

def line_distances(fit):
    cosine, sine = fit["line"]["direction"]
    return lambda p: np.abs(cosine * p[:, 1] - sine * p[:, 0] - fit["line"]["distance"])


def circle_distances(fit):
    (cx, cy), r = fit["circle"]["center"], fit["circle"]["radius"]
    return lambda p: np.abs(np.hypot(p[:, 0] - cx, p[:, 1] - cy) - r)


def ellipse_point_distances(points, cx, cy, a, b, angle, grid=2048, refinements=60):
    """Shortest distances from the ellipse by a dense search over its
    parameter, refined by golden sections around the best grid point."""
    c, s = math.cos(angle), math.sin(angle)
    u = c * (points[:, 0] - cx) + s * (points[:, 1] - cy)
    v = -s * (points[:, 0] - cx) + c * (points[:, 1] - cy)

    step = 2 * math.pi / grid
    best = np.empty(len(points))
    for start in range(0, len(points), 256):
        part = slice(start, start + 256)
        ts = np.arange(grid) * step
        d = (u[part, None] - a * np.cos(ts)) ** 2 + (v[part, None] - b * np.sin(ts)) ** 2
        best[part] = ts[np.argmin(d, axis=1)]
    lo, hi = best - step, best + step
    golden = (math.sqrt(5) - 1) / 2
    for _ in range(refinements):
        t1, t2 = hi - golden * (hi - lo), lo + golden * (hi - lo)
        d1 = (u - a * np.cos(t1)) ** 2 + (v - b * np.sin(t1)) ** 2
        d2 = (u - a * np.cos(t2)) ** 2 + (v - b * np.sin(t2)) ** 2
        closer = d1 < d2
        hi = np.where(closer, t2, hi)
        lo = np.where(closer, lo, t1)
    t = (lo + hi) / 2
    return np.hypot(u - a * np.cos(t), v - b * np.sin(t))


def ellipse_distances(fit):
    e = fit["ellipse"]
    return lambda p: ellipse_point_distances(p, e["center"][0], e["center"][1], e["radiusX"], e["radiusY"],
                                             e["angleRadians"])


DISTANCES = {"line": line_distances, "circle": circle_distances, "ellipse": ellipse_distances}


def loss_weights(loss, u):
    u = np.abs(u)
    if loss == "huber":
        return np.where(u <= 1, 1.0, 1.0 / np.maximum(u, 1e-300))
    if loss == "tukey":
        return np.where(u < 1, (1 - u ** 2) ** 2, 0.0)
    return 1.0 / (1.0 + u ** 2)


# --- the shapes against their truth ----------------------------------------

def line_errors(fit, truth, inliers):
    """(angle error in rad, offset of the fitted line at the inliers'
    centroid from the true line) and their standard errors."""
    cosine, sine = fit["line"]["direction"]
    tc, ts = float(truth["cosine"]), float(truth["sine"])
    angle = abs(math.atan2(cosine * ts - sine * tc, cosine * tc + sine * ts))
    angle = min(angle, math.pi - angle)
    centroid = inliers.mean(axis=0)
    offset_fit = cosine * centroid[1] - sine * centroid[0] - fit["line"]["distance"]
    offset_true = tc * centroid[1] - ts * centroid[0] - float(truth["distance"])
    sigma = float(truth["sigma"])
    along = (inliers - centroid) @ np.array([tc, ts])
    return [(angle, sigma / math.sqrt(np.sum(along ** 2))), (abs(offset_fit - offset_true), sigma / math.sqrt(len(inliers)))]


def circle_errors(fit, truth, inliers):
    sigma, n = float(truth["sigma"]), len(inliers)
    (cx, cy), r = fit["circle"]["center"], fit["circle"]["radius"]
    return [(abs(cx - float(truth["cx"])), sigma * math.sqrt(2 / n)),
            (abs(cy - float(truth["cy"])), sigma * math.sqrt(2 / n)),
            (abs(r - float(truth["radius"])), sigma / math.sqrt(n))]


def ellipse_errors(fit, truth, inliers):
    sigma, n = float(truth["sigma"]), len(inliers)
    e = fit["ellipse"]
    angle = abs(math.remainder(e["angleRadians"] - math.radians(float(truth["angle_deg"])), math.pi))
    ra, rb = float(truth["radius_x"]), float(truth["radius_y"])
    return [(abs(e["center"][0] - float(truth["cx"])), sigma * math.sqrt(2 / n)),
            (abs(e["center"][1] - float(truth["cy"])), sigma * math.sqrt(2 / n)),
            (abs(e["radiusX"] - ra), sigma * math.sqrt(2 / n)),
            (abs(e["radiusY"] - rb), sigma * math.sqrt(2 / n)),
            (angle, sigma * math.sqrt(2 / n) / (ra - rb))]


ERRORS = {"line": line_errors, "circle": circle_errors, "ellipse": ellipse_errors}

# The samples as scripts/demo.sh fits them.
SAMPLES = [
    ("line", WELD, ["--robust", "tukey"]),
    ("circle", LENS, ["--robust", "tukey", "--sample"]),
    ("ellipse", GASKET, ["--robust", "tukey", "--sample"]),
]

# Standard errors the fitted shape may be off the truth: the estimates'
# spread is of the order of those above (a factor of about 1.5 for the
# ellipse's radii, whose errors the parameter count shares).
WITHIN = 5
# Standard errors the plain fit of all points is at least off in one figure.
PLAIN_OFF = 30


class SampleTest(unittest.TestCase):
    """The robust fit of each sample lies within the noise of the truth,
    where the plain fit of all points is far off; the outliers the header
    lists are the points the fit weighs below 0.5."""

    def test_robust_fit_within_noise_where_the_plain_fit_is_off(self):
        for family, path, options in SAMPLES:
            with self.subTest(sample=os.path.basename(path)):
                truth = truth_of(path)
                points = points_array(path)
                outlying = np.zeros(len(points), bool)
                outlying[truth["outliers"]] = True
                self.assertAlmostEqual(outlying.mean(), 0.3, delta=0.01)
                inliers = points[~outlying]
                fit = run_json([family, *options, path])
                for error, standard in ERRORS[family](fit, truth, inliers):
                    self.assertLess(error, WITHIN * standard)
                plain = run_json([family, path])
                self.assertTrue(any(error > PLAIN_OFF * standard
                                    for error, standard in ERRORS[family](plain, truth, inliers)))
                # Tukey gives the structured outliers weight 0 (or little):
                # the inliers found are the true ones, up to a few at the edge.
                found = set(range(len(points))) - set(fit["ignoredIndices"])
                true_inliers = set(np.flatnonzero(~outlying).tolist())
                self.assertGreater(len(found & true_inliers), 0.99 * len(true_inliers))
                self.assertLess(len(found - true_inliers), 0.02 * len(true_inliers))


def gross_circle(n=800, share=0.4, seed=5, centre=(-3.0e4, 1.2e4)):
    """A circle of radius 50 with 0.05 noise, far from the origin, and a
    share of points spread uniformly over a square off to one side."""
    rng = np.random.default_rng(seed)
    a = rng.uniform(0, 2 * math.pi, n)
    r = 50 + rng.normal(0, 0.05, n)
    points = np.c_[centre[0] + r * np.cos(a), centre[1] + r * np.sin(a)]
    bad = rng.random(n) < share
    points[bad] = np.c_[rng.uniform(-20, 100, bad.sum()), rng.uniform(-60, 60, bad.sum())] + centre
    return points, bad


def tilted_line(n=600, share=0.25, seed=7):
    """A line at 30 degrees, noise 0.02, with a share of gross outliers
    0.5 to 5 off it on one side."""
    rng = np.random.default_rng(seed)
    t = rng.uniform(-40, 40, n)
    off = rng.normal(0, 0.02, n)
    bad = rng.random(n) < share
    off[bad] += rng.uniform(0.5, 5, bad.sum())
    c, s = math.cos(math.radians(30)), math.sin(math.radians(30))
    return np.c_[10 + t * c - off * s, -4 + t * s + off * c], bad


def gross_ellipse(n=900, share=0.3, seed=11):
    rng = np.random.default_rng(seed)
    t = rng.uniform(0, 2 * math.pi, n)
    c, s = math.cos(0.7), math.sin(0.7)
    u, v = 40 * np.cos(t), 15 * np.sin(t)
    points = np.c_[5 + c * u - s * v, 2 + s * u + c * v] + rng.normal(0, 0.02, (n, 2))
    bad = rng.random(n) < share
    points[bad] += rng.normal(0, 6, (bad.sum(), 2))
    return points, bad


class OwnDataTest(unittest.TestCase):
    """Data made here: gross outliers, 40 % of a circle far from the origin."""

    def test_circle_with_gross_outliers_far_out(self):
        points, bad = gross_circle()
        with tempfile.TemporaryDirectory() as work:
            path = write_points(work, "circle.txt", points)
            fit = run_json(["circle", "--robust", "tukey", "--sample", "--seed", "3", path])
            plain = run_json(["circle", path])
        good = points[~bad]
        sigma = 0.05
        cx, cy = fit["circle"]["center"]
        self.assertLess(math.hypot(cx + 3.0e4, cy - 1.2e4), 5 * sigma * math.sqrt(2 / len(good)))
        self.assertLess(abs(fit["circle"]["radius"] - 50), 5 * sigma / math.sqrt(len(good)))
        pcx, pcy = plain["circle"]["center"]
        self.assertGreater(math.hypot(pcx + 3.0e4, pcy - 1.2e4), 5.0)
        self.assertEqual(fit["robust"]["start"], "sampled")
        self.assertEqual(fit["robust"]["seed"], 3)
        self.assertGreater(fit["robust"]["samples"], 0)

    def test_same_seed_same_bits(self):
        points, _ = gross_ellipse()
        with tempfile.TemporaryDirectory() as work:
            path = write_points(work, "ellipse.txt", points)
            args = ["ellipse", "--robust", "tukey", "--sample", "--seed", "9", path]
            first, second = run_json(args), run_json(args)
        for record in (first, second):
            record.pop("seconds")
        self.assertEqual(first, second)


class WeightsTest(unittest.TestCase):
    """The reported weights are the loss's weights of the reported shape's
    distances in units of tuning times the reported scale; the inlier
    count, the listed points and rmsError follow from them."""

    CASES = [
        ("line", "weld", ["--robust", "tukey"]),
        ("line", "own line", ["--robust", "huber"]),
        ("line", "own line", ["--robust", "cauchy", "--tuning", "3"]),
        ("line", "own line", ["--robust", "tukey", "--scale", "0.03"]),
        ("circle", "lens", ["--robust", "tukey", "--sample"]),
        ("circle", "own circle", ["--robust", "huber", "--sample"]),
        ("circle", "own circle", ["--robust", "cauchy", "--sample", "--seed", "4"]),
        ("ellipse", "gasket", ["--robust", "tukey", "--sample"]),
        ("ellipse", "own ellipse", ["--robust", "huber", "--sample"]),
        ("ellipse", "own ellipse", ["--robust", "tukey", "--sample", "--scale", "0.05"]),
    ]

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.inputs = {
            "weld": WELD, "lens": LENS, "gasket": GASKET,
            "own line": write_points(cls.work.name, "line.txt", tilted_line()[0]),
            "own circle": write_points(cls.work.name, "circle.txt", gross_circle()[0]),
            "own ellipse": write_points(cls.work.name, "ellipse.txt", gross_ellipse()[0]),
        }

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_weights_are_the_loss_of_the_distances(self):
        for family, data, options in self.CASES:
            with self.subTest(family=family, data=data, options=" ".join(options)):
                path = self.inputs[data]
                done = run([family, *options, path])
                self.assertEqual(done.returncode, 0, done.stderr)
                fit = json.loads(done.stdout)
                points = points_array(path)
                robust = fit["robust"]
                loss = options[1]
                tuning = float(options[options.index("--tuning") + 1]) if "--tuning" in options else TUNING[loss]
                self.assertEqual(robust["loss"], loss)
                self.assertEqual(robust["tuning"], tuning)
                if "--scale" in options:
                    self.assertEqual(robust["scaleMode"], "fixed")
                    self.assertEqual(robust["scale"], float(options[options.index("--scale") + 1]))
                else:
                    self.assertEqual(robust["scaleMode"], "estimated")
                self.assertTrue(robust["converged"])
                distances = DISTANCES[family](fit)(points)
                expected = loss_weights(loss, distances / (tuning * robust["scale"]))
                weights = np.array(fit["weights"])
                self.assertEqual(len(weights), len(points))
                np.testing.assert_allclose(weights, expected, rtol=0, atol=1e-6)
                inlier = weights >= 0.5
                self.assertEqual(robust["inliers"], int(inlier.sum()))
                self.assertEqual(fit["ignoredIndices"], np.flatnonzero(~inlier).tolist())
                self.assertAlmostEqual(fit["rmsError"], math.sqrt(np.mean(distances[inlier] ** 2)),
                                       delta=1e-6 * fit["rmsError"])
                # Each weight as the shortest text that reads back as it.
                block = re.search(r'"weights": \[(.*?)\]', done.stdout, re.S).group(1)
                for text in block.replace(",", " ").split()[:200]:
                    self.assertEqual(float(repr(float(text))), float(text))
                    self.assertLessEqual(len(repr(float(text)).replace("e-0", "e-")), len(text.replace("e-0", "e-")))

    def test_text_output(self):
        done = run(["circle", "--robust", "tukey", "--sample", "--format", "text", LENS])
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = dict(re.split(r"\s{2,}", line.strip(), maxsplit=1) for line in done.stdout.splitlines())
        fit = run_json(["circle", "--robust", "tukey", "--sample", LENS])
        self.assertEqual(rows["loss"], "tukey, tuning 4.685")
        self.assertEqual(rows["scale"], f"{fit['robust']['scale']!r} (estimated)")
        self.assertEqual(rows["inliers"], f"{fit['robust']['inliers']} of 1500")
        self.assertEqual(rows["converged"], "yes")
        self.assertTrue(rows["iterations"].startswith(f"{fit['robust']['iterations']}, "))


def element_counts(svg):
    """The points drawn in the plot and in the strip, by class: inliers
    (filled dots), down-weighted (rings), rejected (crosses)."""
    root = ElementTree.parse(svg).getroot()
    counts = {}
    for area in ("plot", "strip"):
        group = next(g for g in root.iter(SVG + "g") if g.get("class") == area)
        counts[area] = {
            "inliers": sum(len(g.findall(SVG + "circle")) for g in group.iter(SVG + "g") if g.get("fill") == KEPT_COLOUR),
            "down-weighted": sum(len(g.findall(SVG + "circle")) for g in group.iter(SVG + "g")
                                 if g.get("class") == "down-weighted"),
            "rejected": sum(len(g.findall(SVG + "path")) for g in group.iter(SVG + "g")
                            if g.get("stroke") == EXCLUDED_COLOUR),
        }
    return counts


def legend_counts(test, svg):
    texts = svg_texts(test, svg)
    found = {}
    for name, pattern in (("inliers", r"inliers, weight ≥ 0\.5 \((\d+)\)"),
                          ("down-weighted", r"down-weighted, weight below 0\.5 \((\d+)\)"),
                          ("rejected", r"rejected, weight 0 \((\d+)\)")):
        match = re.search(pattern, texts)
        found[name] = int(match.group(1)) if match else 0
    return found, texts


def weight_classes(weights):
    w = np.array(weights)
    return {"inliers": int((w >= 0.5).sum()), "down-weighted": int(((w > 0) & (w < 0.5)).sum()),
            "rejected": int((w == 0).sum())}


class PictureTest(unittest.TestCase):
    """The picture colours each point by its weight, and its legend counts
    the classes as the weights do; large sets are thinned per class."""

    def test_classes_match_the_weights(self):
        with tempfile.TemporaryDirectory() as work:
            for family, path, options in SAMPLES + [("circle", LENS, ["--robust", "huber", "--sample"])]:
                with self.subTest(sample=os.path.basename(path), options=" ".join(options)):
                    svg = os.path.join(work, family + ".svg")
                    fit = run_json([family, *options, "--svg", svg, path])
                    classes = weight_classes(fit["weights"])
                    legend, texts = legend_counts(self, svg)
                    self.assertEqual(legend, classes)
                    self.assertIn(f"{fit['robust']['inliers']} of {fit['points']} inliers", texts)
                    drawn = element_counts(svg)
                    self.assertEqual(drawn["plot"]["inliers"], classes["inliers"])
                    self.assertEqual(drawn["plot"]["down-weighted"], classes["down-weighted"])
                    # Rejected points more than a few extents away are left out of the view.
                    self.assertLessEqual(drawn["plot"]["rejected"], classes["rejected"])
                    self.assertEqual(sum(drawn["strip"].values()), fit["points"])
                    self.assertEqual(drawn["strip"]["inliers"], classes["inliers"])
            # Huber rejects nothing; Tukey rejects the far outliers outright.
            self.assertEqual(weight_classes(run_json(["circle", "--robust", "huber", "--sample", LENS])["weights"])
                             ["rejected"], 0)

    def test_large_sets_are_thinned_per_class(self):
        points, _ = tilted_line(n=120000, share=0.35, seed=3)
        with tempfile.TemporaryDirectory() as work:
            path = write_points(work, "line.txt", points)
            svg = os.path.join(work, "line.svg")
            fit = run_json(["line", "--robust", "huber", "--svg", svg, path])
            classes = weight_classes(fit["weights"])
            self.assertGreater(classes["inliers"], MOST_DRAWN)
            self.assertGreater(classes["down-weighted"], MOST_DRAWN)
            legend, texts = legend_counts(self, svg)
            self.assertEqual(legend, classes)
            self.assertIn("drawn", texts)
            drawn = element_counts(svg)
            for area in ("plot", "strip"):
                self.assertLessEqual(drawn[area]["inliers"], MOST_DRAWN)
                self.assertGreater(drawn[area]["inliers"], MOST_DRAWN // 2)
                self.assertGreater(drawn[area]["down-weighted"], 0)
            self.assertLessEqual(drawn["plot"]["down-weighted"], MOST_DRAWN)


class StopTest(unittest.TestCase):
    """--timeout stops a robust fit of many points: exit 1 with the deadline's
    code, and the last complete iteration when the fit had one."""

    def test_timeout(self):
        rng = np.random.default_rng(2)
        n = 1_000_000
        t = rng.uniform(0, 2 * math.pi, n)
        r = 1 + rng.normal(0, 0.002, n)
        bad = rng.random(n) < 0.3
        r[bad] += rng.uniform(-0.3, 0.3, bad.sum())
        points = np.c_[150 * r * np.cos(t), 95 * r * np.sin(t)]
        with tempfile.TemporaryDirectory() as work:
            path = write_points(work, "ellipse.txt", points)
            for timeout in ("0.02", "0.3"):
                with self.subTest(timeout=timeout):
                    done = run(["ellipse", "--robust", "tukey", "--sample", "--timeout", timeout, path])
                    self.assertEqual(done.returncode, EXIT_FIT_FAILED, done.stderr)
                    self.assertIn("cfit_err_deadlinePassed", done.stderr)
                    if not done.stdout:
                        self.assertIn("no result is printed", done.stderr)
                        continue
                    best = json.loads(done.stdout)
                    self.assertEqual(best["stopped"], "timeout")
                    self.assertFalse(best["robust"]["converged"])
                    self.assertEqual(len(best["weights"]), n)
                    self.assertAlmostEqual(best["ellipse"]["radiusX"], 150, delta=1)


if __name__ == "__main__":
    main()
