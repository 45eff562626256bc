#!/usr/bin/env python3
"""End-to-end tests of the uncertainty the cfit program reports: the JSON
object of every least-squares fit against a numpy computation of the
covariance from the geometric residuals at the reported shape (the
ellipse's orthogonal distances by a nearest-point search), the
value ± u form of the text output and the picture, an undetermined arc,
and fits whose uncertainty cannot be computed.

    CFIT=path/to/cfit CFIT_RSVG_CONVERT=rsvg-convert cli_uncertainty_test.py
"""
import json
import math
import os
import random
import re
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

try:
    import numpy
except ImportError:
    # The interpreter first on PATH may lack it; Debian's has it.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

import cli_support

SVG = "{http://www.w3.org/2000/svg}"
PLUS_MINUS = " \u00b1 "


def rows_text(rows):
    return "".join(" ".join(repr(v) for v in row) + "\n" for row in rows)


def text_rows(stdout):
    """The label -> value rows of --format text (labels of one word)."""
    return dict(line.split(None, 1) if "  " in line else (line, "") for line in stdout.splitlines())


# ---------------------------------------------------------------------------
# Points

def noisy_circle(count, seed, centre=(3.0, -2.0), radius=5.0, sigma=0.01, arc=2 * math.pi, start=0.3):
    rng = random.Random(seed)
    return [(centre[0] + (radius + rng.gauss(0, sigma)) * math.cos(start + arc * i / count),
             centre[1] + (radius + rng.gauss(0, sigma)) * math.sin(start + arc * i / count))
            for i in range(count)]


def noisy_ellipse(count, seed, centre=(3.0, -2.0), radii=(9.0, 4.0), angle=0.6, sigma=0.01, arc=2 * math.pi,
                  start=-0.3):
    rng = random.Random(seed)
    c, s = math.cos(angle), math.sin(angle)
    points = []
    for i in range(count):
        t = start + arc * i / count
        u, v = radii[0] * math.cos(t), radii[1] * math.sin(t)
        points.append((centre[0] + c * u - s * v + rng.gauss(0, sigma),
                       centre[1] + s * u + c * v + rng.gauss(0, sigma)))
    return points


def noisy_line(count, seed, sigma=0.01, outliers=()):
    rng = random.Random(seed)
    points = [[x, 0.3 * x - 4 + rng.gauss(0, sigma)] for x in (rng.uniform(-20, 30) for _ in range(count))]
    for i in outliers:
        points[i][1] += 5.0
    return points


def noisy_parabola(count, seed, vertex=(4.0, -1.0), angle=0.6, a=0.4, sigma=0.01):
    rng = random.Random(seed)
    c, s = math.cos(angle), math.sin(angle)
    points = []
    for i in range(count):
        x = -3 + 6 * i / (count - 1)
        y = a * x * x + rng.gauss(0, sigma)
        points.append((vertex[0] + c * x - s * y, vertex[1] + s * x + c * y))
    return points


def noisy_pairs(count, seed, m=((1.02, -0.21), (0.19, 0.97)), t=(500.0, -300.0), sigma=0.01):
    rng = random.Random(seed)
    rows = []
    for _ in range(count):
        sx, sy = rng.uniform(-50, 50), rng.uniform(-50, 50)
        rows.append((sx, sy, m[0][0] * sx + m[0][1] * sy + t[0] + rng.gauss(0, sigma),
                     m[1][0] * sx + m[1][1] * sy + t[1] + rng.gauss(0, sigma)))
    return rows


def noisy_point_lines(count, seed, sigma=0.003):
    """Points on lines of six directions, as px py nx ny d rows (unit normals)."""
    rng = random.Random(seed)
    m, t = ((1.01, 0.03), (-0.03, 0.99)), (12.0, -7.0)
    rows = []
    for i in range(count):
        x, y = rng.uniform(-10, 10), rng.uniform(-10, 10)
        phi = math.pi * (i % 6) / 6
        nx, ny = math.cos(phi), math.sin(phi)
        qx, qy = m[0][0] * x + m[0][1] * y + t[0], m[1][0] * x + m[1][1] * y + t[1]
        rows.append((x, y, nx, ny, nx * qx + ny * qy + rng.gauss(0, sigma)))
    return rows


def with_weights(rows, seed):
    rng = random.Random(seed)
    return [(*row, rng.uniform(0.2, 3.0)) for row in rows]


# ---------------------------------------------------------------------------
# The reference: cov = s^2 (J^T W J)^-1 at the reported shape

def jacobian(residuals, beta):
    """Central differences of the residual vector in each parameter."""
    beta = numpy.asarray(beta, dtype=float)
    columns = []
    for j in range(len(beta)):
        h = 1e-6 * max(1.0, abs(beta[j]))
        up, down = beta.copy(), beta.copy()
        up[j] += h
        down[j] -= h
        columns.append((residuals(up) - residuals(down)) / (2 * h))
    return numpy.column_stack(columns)


def least_squares_covariance(residuals, beta, weights):
    """The covariance of beta and s, from the residuals (one weight per
    residual equation)."""
    r = residuals(numpy.asarray(beta, dtype=float))
    w = numpy.asarray(weights, dtype=float)
    j = jacobian(residuals, beta)
    dof = numpy.count_nonzero(w > 0) - len(beta)
    s2 = float(w @ (r * r)) / dof
    return s2 * numpy.linalg.inv(j.T @ (w[:, None] * j)), math.sqrt(s2), dof


def rotation(angle):
    c, s = math.cos(angle), math.sin(angle)
    return numpy.array([[c, -s], [s, c]])


def line_reference(fit, points):
    """angle, distance and the point of the line nearest the centroid; the
    point also moves along the line with the centroid (s^2 / n)."""
    p = numpy.asarray(points)
    angle, distance = fit["line"]["angleRadians"], fit["line"]["distance"]

    def normal(theta):
        return numpy.array([-math.sin(theta), math.cos(theta)])

    cov, s, dof = least_squares_covariance(lambda b: p @ normal(b[0]) - b[1], [angle, distance],
                                           numpy.ones(len(p)))
    g = p.mean(axis=0)

    def foot(b):
        n = normal(b[0])
        return g - (n @ g - b[1]) * n
    derived = numpy.vstack([numpy.eye(2), jacobian(foot, [angle, distance])])
    full = derived @ cov @ derived.T
    along = numpy.array([math.cos(angle), math.sin(angle)])
    full[2:, 2:] += s * s / len(p) * numpy.outer(along, along)
    return full, s, dof


def circle_reference(fit, points, weights=None):
    p = numpy.asarray(points)
    beta = [*fit["circle"]["center"], fit["circle"]["radius"]]
    return least_squares_covariance(lambda b: numpy.hypot(p[:, 0] - b[0], p[:, 1] - b[1]) - b[2], beta,
                                    numpy.ones(len(p)) if weights is None else weights)


def parabola_reference(fit, points, weights=None):
    p = numpy.asarray(points)
    shape = fit["parabola"]
    beta = [*shape["vertex"], shape["axisAngleRadians"], shape["coefficient"]]

    def residuals(b):
        local = (p - b[:2]) @ rotation(b[2])  # rows R^T (p - v)
        return local[:, 1] - b[3] * local[:, 0] ** 2
    return least_squares_covariance(residuals, beta, numpy.ones(len(p)) if weights is None else weights)


def ellipse_distances(points, b, samples=4096):
    """Signed shortest distances of points from the ellipse b = (centre x,
    centre y, radius x, radius y, angle): the nearest of a dense set of
    samples of the parameter t, then Newton steps on the derivative of the
    squared distance in t."""
    c, s = math.cos(b[4]), math.sin(b[4])
    d = points - b[:2]
    u, v = c * d[:, 0] + s * d[:, 1], c * d[:, 1] - s * d[:, 0]
    grid = numpy.linspace(0.0, 2 * math.pi, samples, endpoint=False)
    t = grid[numpy.argmin((u[:, None] - b[2] * numpy.cos(grid)) ** 2 + (v[:, None] - b[3] * numpy.sin(grid)) ** 2,
                          axis=1)]
    for _ in range(30):
        du, dv = u - b[2] * numpy.cos(t), v - b[3] * numpy.sin(t)
        slope = du * b[2] * numpy.sin(t) - dv * b[3] * numpy.cos(t)
        curvature = ((b[2] * numpy.sin(t)) ** 2 + (b[3] * numpy.cos(t)) ** 2 + du * b[2] * numpy.cos(t)
                     + dv * b[3] * numpy.sin(t))
        t = t - slope / curvature
    distance = numpy.hypot(u - b[2] * numpy.cos(t), v - b[3] * numpy.sin(t))
    return numpy.where((u / b[2]) ** 2 + (v / b[3]) ** 2 > 1.0, distance, -distance)


def ellipse_reference(fit, points):
    """About the reported centre, so that the differencing steps suit the
    ellipse's size."""
    shape = fit["ellipse"]
    centre = numpy.asarray(shape["center"])
    local = numpy.asarray(points) - centre
    return least_squares_covariance(lambda b: ellipse_distances(local, b),
                                    [0.0, 0.0, shape["radiusX"], shape["radiusY"], shape["angleRadians"]],
                                    numpy.ones(len(local)))


def rounded(points):
    """Points rounded to 1/256, halves away from zero, as --fixed-point does."""
    return [tuple(math.copysign(math.floor(abs(v) * 256 + 0.5), v) / 256 for v in p) for p in points]


# The free parameters of each point-to-point family and the matrix they give.
REGISTRATION_FAMILIES = {
    "rigid": (lambda t: [t["angleRadians"]], lambda b: rotation(b[0])),
    "similarity": (lambda t: [t["angleRadians"], t["scaleX"]], lambda b: b[1] * rotation(b[0])),
    "two-scales": (lambda t: [t["angleRadians"], t["scaleX"], t["scaleY"]],
                   lambda b: rotation(b[0]) @ numpy.diag([b[1], b[2]])),
    "affine": (lambda t: [v for row in t["matrix"] for v in row], lambda b: numpy.reshape(b[:4], (2, 2))),
}


def register_reference(fit, rows, dof, weights=None):
    """Two residual equations per pair, target - (M s + t), x then y."""
    r = numpy.asarray(rows)
    sources, targets = r[:, 0:2], r[:, 2:4]
    transform = fit["transform"]
    free, matrix = REGISTRATION_FAMILIES[dof]
    linear = free(transform)
    beta = [*linear, *transform["translation"]]
    k = len(linear)

    def residuals(b):
        return (targets - sources @ matrix(b[:k]).T - b[k:]).ravel()
    w = numpy.ones(len(r)) if weights is None else numpy.asarray(weights)
    return least_squares_covariance(residuals, beta, numpy.repeat(w, 2))


def point_to_line_reference(fit, rows, weights=None):
    r = numpy.asarray(rows)
    points, normals, d = r[:, 0:2], r[:, 2:4], r[:, 4]
    transform = fit["transform"]
    beta = [v for row in transform["matrix"] for v in row] + transform["translation"]

    def residuals(b):
        mapped = points @ numpy.reshape(b[:4], (2, 2)).T + b[4:]
        return numpy.sum(normals * mapped, axis=1) - d
    return least_squares_covariance(residuals, beta, numpy.ones(len(r)) if weights is None else weights)


class UncertaintyObjectTest(unittest.TestCase):
    """The JSON object of each family and fit against the reference at the
    reported shape, from the points the fit kept, with its weights."""

    def assert_matches(self, u, reference, names):
        cov, s, dof = reference
        self.assertEqual(list(u), ["parameters", "std", "covariance", "sigma", "dof", "undetermined"])
        self.assertEqual(u["parameters"], names)
        self.assertEqual(list(u["std"]), names)
        self.assertFalse(u["undetermined"])
        self.assertEqual(u["dof"], dof)
        self.assertAlmostEqual(u["sigma"] / s, 1.0, delta=1e-9)
        got = numpy.array(u["covariance"])
        self.assertEqual(got.shape, cov.shape)
        scale = numpy.sqrt(numpy.outer(numpy.diag(cov), numpy.diag(cov)))
        self.assertLess(numpy.max(numpy.abs(got - cov) / scale), 1e-6, (got, cov))
        for i, name in enumerate(names):
            self.assertAlmostEqual(u["std"][name] / math.sqrt(cov[i, i]), 1.0, delta=1e-6, msg=name)

    def test_line_from_its_kept_points(self):
        outliers = (3, 17)
        points = noisy_line(60, 1, outliers=outliers)
        kept = [p for i, p in enumerate(points) if i not in outliers]
        names = ["angle", "distance", "pointX", "pointY"]
        for args in (["--ignore", "2"], ["--ignore", "2", "--min-zone"]):
            with self.subTest(args=args):
                fit = cli_support.run_json(["line", *args], rows_text(points))
                self.assertEqual(sorted(fit["ignoredIndices"]), list(outliers))
                self.assertEqual(list(fit)[list(fit).index("line") + 1], "uncertainty")
                self.assert_matches(fit["uncertainty"], line_reference(fit, kept), names)

    def test_circle_by_every_method(self):
        names = ["centerX", "centerY", "radius"]
        arc = noisy_circle(50, 2, arc=2.0)
        ring = noisy_circle(40, 3)
        ring[11] = (30.0, 30.0)
        kept = ring[:11] + ring[12:]
        weighted = with_weights(arc, 4)
        weights = [row[2] for row in weighted]
        cases = [
            (["--method", "kasa"], arc, arc, None),
            (["--method", "pratt"], arc, arc, None),
            (["--method", "corrected", "--refine"], arc, arc, None),
            (["--ignore", "1"], ring, kept, None),
            (["--weights", "--method", "taubin"], weighted, arc, weights),
            (["--weights", "--refine"], weighted, arc, weights),
        ]
        for args, rows, used, w in cases:
            with self.subTest(args=args):
                fit = cli_support.run_json(["circle", *args], rows_text(rows))
                self.assertEqual(list(fit)[list(fit).index("circle") + 1], "uncertainty")
                self.assert_matches(fit["uncertainty"], circle_reference(fit, used, w), names)

    def test_ellipse_from_its_kept_points(self):
        names = ["centerX", "centerY", "radiusX", "radiusY", "angle"]
        arc = noisy_ellipse(50, 21, arc=math.radians(220))
        ring = noisy_ellipse(30, 22, sigma=0.02)
        ring[7] = (ring[7][0] + 3.0, ring[7][1] + 2.0)
        small = noisy_ellipse(40, 23, centre=(1.0, 2.0), radii=(6.0, 3.0), sigma=0.05)
        cases = [
            ([], arc, arc),
            (["--ignore", "1"], ring, ring[:7] + ring[8:]),
            (["--fixed-point"], small, rounded(small)),
        ]
        for args, rows, used in cases:
            with self.subTest(args=args):
                fit = cli_support.run_json(["ellipse", *args], rows_text(rows))
                self.assertEqual(list(fit)[list(fit).index("ellipse") + 1], "uncertainty")
                self.assert_matches(fit["uncertainty"], ellipse_reference(fit, used), names)

    def test_parabola_plain_and_weighted(self):
        names = ["vertexX", "vertexY", "angle", "coefficient"]
        points = noisy_parabola(80, 5)
        weighted = with_weights(points, 6)
        for args, rows, w in ((["--iterations", "50"], points, None), ([], points, None),
                              (["--weights"], weighted, [row[2] for row in weighted])):
            with self.subTest(args=args):
                fit = cli_support.run_json(["parabola", *args], rows_text(rows))
                self.assert_matches(fit["uncertainty"], parabola_reference(fit, points, w), names)

    def test_registration_of_every_family(self):
        names = {"rigid": ["angle", "tx", "ty"], "similarity": ["angle", "scale", "tx", "ty"],
                 "two-scales": ["angle", "scaleX", "scaleY", "tx", "ty"],
                 "affine": ["m00", "m01", "m10", "m11", "tx", "ty"]}
        truths = {"rigid": ((0.98, -0.199), (0.199, 0.98)), "similarity": ((1.2, -0.3), (0.3, 1.2)),
                  "two-scales": ((1.1, -0.16), (0.22, 0.8)), "affine": ((1.02, -0.21), (0.19, 0.97))}
        for dof, m in truths.items():
            pairs = noisy_pairs(30, 7, m=m)
            weighted = with_weights(pairs, 8)
            for weights in (None, [row[4] for row in weighted]):
                with self.subTest(dof=dof, weighted=weights is not None):
                    args = ["register", "--dof", dof] + (["--weights"] if weights else [])
                    fit = cli_support.run_json(args, rows_text(weighted if weights else pairs))
                    self.assertEqual(list(fit)[list(fit).index("transform") + 1], "uncertainty")
                    self.assert_matches(fit["uncertainty"], register_reference(fit, pairs, dof, weights),
                                        names[dof])

    def test_registration_to_lines(self):
        rows = noisy_point_lines(60, 9)
        weighted = with_weights(rows, 10)
        for weights in (None, [row[5] for row in weighted]):
            with self.subTest(weighted=weights is not None):
                args = ["register", "--to-lines"] + (["--weights"] if weights else [])
                fit = cli_support.run_json(args, rows_text(weighted if weights else rows))
                self.assert_matches(fit["uncertainty"], point_to_line_reference(fit, rows, weights),
                                    ["m00", "m01", "m10", "m11", "tx", "ty"])

    def test_fits_without_an_uncertainty_have_no_key(self):
        ring = rows_text(noisy_circle(40, 11))
        cases = [
            (["circle", "--radius", "5"], ring),
            (["circle", "--criterion", "minimum-zone"], ring),
            (["circle", "--criterion", "inscribed"], ring),
        ]
        for args, stdin in cases:
            with self.subTest(args=args):
                done = cli_support.run(args, stdin)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertNotIn("uncertainty", done.stdout)
                self.assertNotIn("uncertainty", done.stderr)


# ---------------------------------------------------------------------------
# value ± u

def parse_measured(text):
    """(value, u, decimals of u) of "v ± u" or "(v ± u)eN", the power of ten applied."""
    m = re.fullmatch(r"\((\S+) \u00b1 (\S+)\)e(-?\d+)", text)
    value, u, power = (m.group(1), m.group(2), int(m.group(3))) if m else (*text.split(PLUS_MINUS), 0)
    decimals = len(u.split(".")[1]) if "." in u else 0
    return value, u, decimals, power


class TextFormatTest(unittest.TestCase):
    """Each parameter with an uncertainty is written as value ± u: u to 2
    significant digits, the value rounded to the same decimal place."""

    def assert_measured(self, text, value, u):
        shown_value, shown_u, decimals, power = parse_measured(text)
        self.assertEqual(len(shown_value.split(".")[1]) if "." in shown_value else 0, decimals, text)
        digits = shown_u.replace(".", "").lstrip("0")
        self.assertEqual(len(digits), 2, text)  # two significant digits, the zeros after them shown
        unit = 10.0 ** (power - decimals)
        self.assertLessEqual(abs(float(shown_u) * 10.0 ** power - u), 0.5 * unit * (1 + 1e-9), text)
        self.assertLessEqual(abs(float(shown_value) * 10.0 ** power - value), 0.5 * unit * (1 + 1e-9), text)

    def test_rows_of_each_family(self):
        circle = rows_text(noisy_circle(60, 12))
        line = rows_text(noisy_line(40, 13))
        parabola = rows_text(noisy_parabola(60, 14))
        pairs = rows_text(noisy_pairs(20, 15, m=((1.2, -0.3), (0.3, 1.2))))
        ellipse = rows_text(noisy_ellipse(50, 24))
        degrees = 180 / math.pi
        cases = [  # row, its parts, and the JSON values and uncertainty of each
            (["circle"], circle, "radius", lambda f: [(f["circle"]["radius"], "radius", 1)]),
            (["circle"], circle, "center", lambda f: [(f["circle"]["center"][0], "centerX", 1),
                                                      (f["circle"]["center"][1], "centerY", 1)]),
            (["line"], line, "angle", lambda f: [(f["line"]["angleDegrees"], "angle", degrees),
                                                 (f["line"]["angleRadians"], "angle", 1)]),
            (["line"], line, "distance", lambda f: [(f["line"]["distance"], "distance", 1)]),
            (["line"], line, "point", lambda f: [(f["line"]["point"][0], "pointX", 1),
                                                 (f["line"]["point"][1], "pointY", 1)]),
            (["parabola"], parabola, "coefficient", lambda f: [(f["parabola"]["coefficient"], "coefficient", 1)]),
            (["ellipse"], ellipse, "center", lambda f: [(f["ellipse"]["center"][0], "centerX", 1),
                                                        (f["ellipse"]["center"][1], "centerY", 1)]),
            (["ellipse"], ellipse, "radii", lambda f: [(f["ellipse"]["radiusX"], "radiusX", 1),
                                                       (f["ellipse"]["radiusY"], "radiusY", 1)]),
            (["ellipse"], ellipse, "angle", lambda f: [(f["ellipse"]["angleDegrees"], "angle", degrees),
                                                       (f["ellipse"]["angleRadians"], "angle", 1)]),
            (["register", "--dof", "similarity"], pairs, "translation",
             lambda f: [(f["transform"]["translation"][0], "tx", 1), (f["transform"]["translation"][1], "ty", 1)]),
            (["register", "--dof", "similarity"], pairs, "scales",
             lambda f: [(f["transform"]["scaleX"], "scale", 1), (f["transform"]["scaleY"], "scale", 1)]),
        ]
        for args, stdin, row, parts in cases:
            with self.subTest(args=args, row=row):
                fit = cli_support.run_json(args, stdin)
                done = cli_support.run([*args, "--format", "text"], stdin)
                self.assertEqual(done.returncode, 0, done.stderr)
                text = text_rows(done.stdout)[row]
                found = re.findall(r"\(-?[\d.]+ \u00b1 [\d.]+\)e-?\d+|-?[\d.]+ \u00b1 [\d.]+", text)
                expected = parts(fit)
                self.assertEqual(len(found), len(expected), text)
                for shown, (value, name, scale) in zip(found, expected):
                    self.assert_measured(shown, value, fit["uncertainty"]["std"][name] * scale)

    def test_large_and_tiny_figures(self):
        cases = [  # an uncertainty above 10 (digits before the point only), and one of 1e-23
            ("large", noisy_circle(40, 16, centre=(1e5, 2e5), radius=3e4, sigma=200.0), r"^\d+ \u00b1 \d+$"),
            ("tiny", noisy_circle(40, 17, centre=(3e-20, 1e-20), radius=2e-20, sigma=1e-22),
             r"^\(\S+ \u00b1 \S+\)e-\d+$"),
        ]
        for name, points, form in cases:
            with self.subTest(name):
                stdin = rows_text(points)
                fit = cli_support.run_json(["circle"], stdin)
                text = text_rows(cli_support.run(["circle", "--format", "text"], stdin).stdout)["radius"]
                self.assertRegex(text, form)
                self.assert_measured(text, fit["circle"]["radius"], fit["uncertainty"]["std"]["radius"])

    def test_picture_title_and_subtitle(self):
        circle = rows_text(noisy_circle(60, 18))
        line = rows_text(noisy_line(40, 19))
        with tempfile.TemporaryDirectory() as work:
            for args, stdin, rows, where in ((["circle"], circle, ["radius"], 0),
                                             (["circle"], circle, ["center"], 1),
                                             (["line"], line, ["distance"], 1)):
                with self.subTest(args=args, rows=rows):
                    svg = os.path.join(work, "p.svg")
                    cli_support.run_json([*args, "--svg", svg], stdin)
                    texts = ["".join(t.itertext()) for t in ElementTree.parse(svg).getroot().iter(SVG + "text")]
                    heading = texts[0] if where == 0 else " ".join(texts[1:3])  # title; subtitle's rows
                    table = text_rows(cli_support.run([*args, "--format", "text"], stdin).stdout)
                    for row in rows:
                        self.assertIn(PLUS_MINUS, table[row])
                        self.assertIn(table[row], heading)


    def test_ellipse_subtitle(self):
        stdin = rows_text(noisy_ellipse(50, 25))
        table = text_rows(cli_support.run(["ellipse", "--format", "text"], stdin).stdout)
        with tempfile.TemporaryDirectory() as work:
            svg = os.path.join(work, "e.svg")
            cli_support.run_json(["ellipse", "--svg", svg], stdin)
            texts = list(ElementTree.parse(svg).getroot().iter(SVG + "text"))
            heading = " ".join("".join(t.itertext()) for t in texts[1:3])
        # The centre as the text row writes it; each radius and the angle in
        # degrees with their uncertainties.
        self.assertIn(table["center"], heading)
        for part in table["radii"].split(", ") + [table["angle"].split(" deg")[0] + " deg"]:
            self.assertIn(PLUS_MINUS, part)
            self.assertIn(part, heading)


class UndeterminedTest(unittest.TestCase):
    def test_five_degree_arc(self):
        stdin = rows_text(noisy_circle(60, 20, radius=100.0, sigma=0.001, arc=math.radians(5)))
        fit = cli_support.run_json(["circle"], stdin)
        self.assertTrue(fit["uncertainty"]["undetermined"])
        done = cli_support.run(["circle", "--format", "text"], stdin)
        self.assertEqual(done.returncode, 0, done.stderr)
        radius = text_rows(done.stdout)["radius"]
        self.assertNotIn(PLUS_MINUS, radius)
        self.assertEqual(radius, repr(fit["circle"]["radius"]) + " (undetermined)")
        with tempfile.TemporaryDirectory() as work:
            svg = os.path.join(work, "arc.svg")
            cli_support.run_json(["circle", "--svg", svg], stdin)
            root = ElementTree.parse(svg).getroot()
            heading = " ".join("".join(t.itertext()) for t in list(root.iter(SVG + "text"))[:3])
        self.assertIn("(undetermined)", heading)
        self.assertNotIn(PLUS_MINUS, heading)


    def test_short_elliptic_arc(self):
        # The ellipse's condition ratio falls as the arc's angle to the
        # eighth power: 30 degrees sets the flag.
        stdin = rows_text(noisy_ellipse(60, 26, sigma=1e-5, arc=math.radians(30)))
        fit = cli_support.run_json(["ellipse"], stdin)
        self.assertTrue(fit["uncertainty"]["undetermined"])
        done = cli_support.run(["ellipse", "--format", "text"], stdin)
        self.assertEqual(done.returncode, 0, done.stderr)
        table = text_rows(done.stdout)
        for row in ("center", "radii", "angle"):
            self.assertNotIn(PLUS_MINUS, table[row])
            self.assertIn("(undetermined)", table[row])
        self.assertEqual(table["radii"], f'{fit["ellipse"]["radiusX"]!r} (undetermined), '
                                         f'{fit["ellipse"]["radiusY"]!r} (undetermined)')


class FailedUncertaintyTest(unittest.TestCase):
    """Too few points for the degrees of freedom: the fit is reported as
    ever, the uncertainty is null and a note says why."""

    def test_too_few_points(self):
        cases = [
            (["line"], [(0.0, 1.0), (2.0, 3.0)], "angle"),
            (["circle"], [(1.0, 0.0), (0.0, 1.0), (-1.0, 0.0)], "radius"),
            (["ellipse"], noisy_ellipse(5, 27), "radii"),
            (["register", "--dof", "similarity"], [(0.0, 0.0, 1.0, 1.0), (1.0, 0.0, 1.0, 2.0)], "translation"),
        ]
        for args, rows, row in cases:
            with self.subTest(args=args):
                done = cli_support.run(args, rows_text(rows))
                self.assertEqual(done.returncode, 0, done.stderr)
                fit = json.loads(done.stdout)
                self.assertIn("uncertainty", fit)
                self.assertIsNone(fit["uncertainty"])
                self.assertEqual(fit["result"]["name"], "cmath_ok")
                self.assertIn(f"cfit {args[0]}: no uncertainty: cmath_err_tooFewPoints", done.stderr)
                text = cli_support.run([*args, "--format", "text"], rows_text(rows))
                self.assertEqual(text.returncode, 0, text.stderr)
                table = text_rows(text.stdout)
                self.assertTrue(table["uncertainty"].startswith("none (cmath_err_tooFewPoints"), table)
                self.assertNotIn(PLUS_MINUS, table[row])
                self.assertNotIn("undetermined", table[row])


if __name__ == "__main__":
    unittest.main()
