#!/usr/bin/env python3
"""End-to-end tests of what the cfit program writes: the parabola's default
search against a scipy least-squares fit of a rotated parabola, pictures of
more points than they draw, and numbers that keep their digits in the text
output and the pictures.

    CFIT=path/to/cfit CFIT_RSVG_CONVERT=rsvg-convert cli_output_test.py
"""
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

try:
    import numpy
    from scipy.optimize import least_squares
except ImportError:
    # The interpreter first on PATH may lack them; Debian's has both.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    numpy = None

import cli_support
from cli_support import sample

SVG = "{http://www.w3.org/2000/svg}"
KEPT_COLOUR = "#1f77b4"
EXCLUDED_COLOUR = "#d62728"
MOST_DRAWN = 20000


def rows_text(points):
    return "".join(" ".join(repr(v) for v in row) + "\n" for row in points)


def text_rows(stdout):
    """The label -> value rows of --format text."""
    return dict(line.split(None, 1) if "  " in line else (line, "") for line in stdout.splitlines())


def numbers_in(text):
    return [float(m) for m in re.findall(r"-?\d+(?:\.\d+)?(?:e[-+]?\d+)?", text)]


# ---------------------------------------------------------------------------
# The parabola's default search

def on_parabola(vertex, angle, a, x, along=0.0):
    c, s = math.cos(angle), math.sin(angle)
    y = a * x * x + along
    return vertex[0] + c * x - s * y, vertex[1] + s * x + c * y


def reference_parabola(points, start):
    """The least-squares parabola by scipy: the axial residuals v - a u^2 of
    the points in the frame (vertex, angle), from a start near the truth."""
    xy = numpy.asarray(points)

    def residuals(q):
        vx, vy, angle, a = q
        c, s = math.cos(angle), math.sin(angle)
        dx, dy = xy[:, 0] - vx, xy[:, 1] - vy
        u, v = c * dx + s * dy, -s * dx + c * dy
        return v - a * u * u

    fit = least_squares(residuals, start, xtol=1e-15, ftol=1e-15, gtol=1e-15, method="lm")
    vx, vy, angle, a = fit.x
    if a < 0:  # the same curve with the frame turned by pi, as cfit reports it
        angle, a = angle + math.pi, -a
    rms = math.sqrt(numpy.mean(residuals(fit.x) ** 2))
    return (vx, vy), math.remainder(angle, 2 * math.pi), a, rms


def noisy_parabola(seed, vertex, angle, a, x0, x1, sigma=0.005, count=300):
    rng = random.Random(seed)
    return [on_parabola(vertex, angle, a, rng.uniform(x0, x1), rng.gauss(0, sigma)) for _ in range(count)]


run_parabola, run_parabola_json = cli_support.subcommand("parabola")


@unittest.skipIf(numpy is None, "needs numpy and scipy")
class ParabolaDefaultTest(unittest.TestCase):
    """Without --iterations the axis search runs until the parabola stops
    changing: it finds scipy's least-squares parabola in any orientation,
    where one iteration (the library's default) misses it."""

    # shape: x range of the points across the axis and the coefficient
    shapes = {"open": (-3.0, 3.0, 0.4), "lopsided": (0.5, 4.0, 0.3), "deep": (-1.0, 1.0, 10.0)}
    orientations = (0, 40, 95, 150, 230, 310)

    def check_against_reference(self, points, start, label):
        fit = run_parabola_json([], rows_text(points))
        vertex, angle, a, rms = reference_parabola(points, start)
        p = fit["parabola"]
        with self.subTest(label):
            self.assertIsNone(fit["options"]["maxIterations"])
            self.assertTrue(fit["search"]["converged"])
            self.assertLess(abs(math.remainder(p["axisAngleRadians"] - angle, 2 * math.pi)), 1e-6)
            self.assertLess(math.dist(p["vertex"], vertex), 1e-5 * (1 + math.hypot(*vertex)))
            self.assertAlmostEqual(p["coefficient"], a, delta=1e-6 * a)
            self.assertAlmostEqual(fit["rmsError"], rms, delta=1e-9 * rms)
            # The limit it reports gives the same parabola when asked for.
            again = run_parabola_json(["--iterations", str(fit["search"]["iterations"])], rows_text(points))
            self.assertEqual(again["parabola"], p)
            self.assertNotIn("search", again)
        return fit, rms

    def test_rotated_parabolas_match_the_reference(self):
        seed = 0
        for name, (x0, x1, a) in self.shapes.items():
            for degrees in self.orientations:
                seed += 1
                angle = math.radians(degrees)
                points = noisy_parabola(seed, (2.0, 3.0), angle, a, x0, x1)
                fit, rms = self.check_against_reference(points, (2.0, 3.0, angle, a), f"{name} {degrees} deg")
                if name == "lopsided":
                    one = run_parabola_json(["--iterations", "1"], rows_text(points))
                    self.assertGreater(one["rmsError"], 3 * rms, f"{degrees} deg")

    def test_reflector_sample(self):
        points = cli_support.points_of(sample("reflector_profile.csv"))
        t = cli_support.truth_of(sample("reflector_profile.csv"))
        start = (float(t["vertex_x"]), float(t["vertex_y"]), float(t["axis_angle_rad"]), float(t["coefficient"]))
        self.check_against_reference(points, start, "reflector")

    def test_text_and_picture_say_how_many_iterations(self):
        path = sample("reflector_profile.csv")
        fit = run_parabola_json([path])
        done = run_parabola(["--format", "text", path])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(text_rows(done.stdout)["fit"],
                         f"{fit['search']['iterations']} iterations per axis search, converged")
        fixed = run_parabola(["--format", "text", "--iterations", "7", path])
        self.assertEqual(text_rows(fixed.stdout)["fit"], "7 iterations per axis search (--iterations)")
        with tempfile.TemporaryDirectory() as work:
            svg = os.path.join(work, "p.svg")
            run_parabola_json(["--svg", svg, path])
            title = "".join(next(ElementTree.parse(svg).getroot().iter(SVG + "text")).itertext())
        self.assertIn(f"{fit['search']['iterations']} iterations, converged", title)


# ---------------------------------------------------------------------------
# Pictures of many points

def picture(args, stdin, work, name="p"):
    """The JSON record and the parsed picture of a run; the picture must
    render with rsvg-convert where it is at hand."""
    svg = os.path.join(work, name + ".svg")
    fit = cli_support.run_json([*args, "--svg", svg], stdin)
    if cli_support.RSVG_CONVERT:
        subprocess.run([cli_support.RSVG_CONVERT, svg, "-o", os.path.join(work, name + ".png")], check=True,
                       capture_output=True)
    with open(svg, "rb") as f:
        data = f.read()
    return fit, ElementTree.fromstring(data), data


def texts(root):
    return ["".join(t.itertext()) for t in root.iter(SVG + "text")]


def clip_rect(root, name):
    for clip in root.iter(SVG + "clipPath"):
        if clip.get("id") == name:
            r = clip.find(SVG + "rect")
            return float(r.get("y")), float(r.get("y")) + float(r.get("height"))
    raise AssertionError(f"no clip path {name}")


def groups(root, attribute, value):
    return [g for g in root.iter(SVG + "g") if g.get(attribute) == value]


def strip_value_of(root):
    """Data y of a pixel row of the strip, from two of its y tick labels."""
    top, bottom = clip_rect(root, "strip")
    ticks = [(float(t.get("y")) - 4, float("".join(t.itertext()))) for t in root.iter(SVG + "text")
             if t.get("text-anchor") == "end" and top - 1 <= float(t.get("y")) - 4 <= bottom + 1]
    (p0, v0), (p1, v1) = ticks[0], ticks[-1]
    return lambda py: v0 + (py - p0) * (v1 - v0) / (p1 - p0)


def strip_values(root, chosen):
    """The values of the strip's kept dots that chosen picks, rounded to
    0.1, in order."""
    value = strip_value_of(root)
    dots = [value(float(c.get("cy"))) for c in groups(root, "fill", KEPT_COLOUR)[1].findall(SVG + "circle")]
    return sorted(round(v, 1) + 0.0 for v in dots if chosen(v))


def line_points(count, seed, outliers=()):
    """Points near y = 0.2 x + 1 for x in [0, 100], in a fixed random order,
    the outliers (index, offset) moved off the line by offset."""
    rng = random.Random(seed)
    points = [[x, 0.2 * x + 1 + rng.gauss(0, 0.001)] for x in (rng.uniform(0, 100) for _ in range(count))]
    for i, offset in outliers:
        points[i][1] += offset
    return points


class ThinnedPictureTest(unittest.TestCase):
    """A picture of more points than it draws shows a fixed sample, with its
    extreme and excluded points, and says so."""

    count = 50000

    def test_sample_is_bounded_fixed_and_said(self):
        stdin = rows_text(line_points(self.count, 1))
        with tempfile.TemporaryDirectory() as work:
            fit, root, first = picture(["line"], stdin, work, "a")
            _, _, second = picture(["line"], stdin, work, "b")
        self.assertEqual(first, second)
        main_dots, strip_dots = [g.findall(SVG + "circle") for g in groups(root, "fill", KEPT_COLOUR)]
        self.assertEqual(len(main_dots), MOST_DRAWN)
        self.assertEqual(len(strip_dots), MOST_DRAWN)
        residuals = [g for g in root.iter(SVG + "g") if g.find(SVG + "line") is not None
                     and g.find(SVG + "line").get("stroke") == "#9467bd"]
        self.assertEqual(len(residuals[0].findall(SVG + "line")), MOST_DRAWN)
        self.assertEqual(texts(root).count("20 000 of 50 000 points drawn"), 2)
        self.assertIn("kept points (50000)", texts(root))

    def test_extreme_and_excluded_points_are_drawn(self):
        # Three points far above and three far below the line stay in the
        # fit (no exclusion): the strip's extremes. Four farther ones are
        # excluded by --ignore 4.
        kept_out = [(100 + i, 0.5 if i < 3 else -0.5) for i in range(6)]
        excluded = [(30000 + i, 40.0 if i % 2 else -40.0) for i in range(4)]
        stdin = rows_text(line_points(self.count, 2, kept_out + excluded))
        with tempfile.TemporaryDirectory() as work:
            fit, root, _ = picture(["line", "--ignore", "4"], stdin, work)
        self.assertEqual(sorted(fit["ignoredIndices"]), [i for i, _ in excluded])
        self.assertEqual(strip_values(root, lambda v: abs(v) > 0.3), [-0.5] * 3 + [0.5] * 3)
        crosses = [g.findall(SVG + "path") for g in groups(root, "stroke", EXCLUDED_COLOUR)]
        self.assertEqual([len(c) for c in crosses[:2]], [4, 4])
        self.assertIn("20 000 of 49 996 points drawn", texts(root))

    def test_criterion_contact_points_are_drawn(self):
        # A roundness picture has no residuals: the three points 0.5 out
        # that the circumscribed circle rests on are the strip's extremes.
        rng = random.Random(5)
        points = [(math.cos(t) * (10 + rng.gauss(0, 1e-3)), math.sin(t) * (10 + rng.gauss(0, 1e-3)))
                  for t in (2 * math.pi * i / self.count for i in range(self.count))]
        for i in (7, 20000, 40000):
            points[i] = (points[i][0] * 1.05, points[i][1] * 1.05)
        with tempfile.TemporaryDirectory() as work:
            _, root, _ = picture(["circle", "--criterion", "circumscribed"], rows_text(points), work)
        self.assertEqual(strip_values(root, lambda v: v > -0.25), [0.0] * 3)

    def test_every_subcommand_draws_a_bounded_picture(self):
        count = 30000
        rng = random.Random(3)
        angles = [rng.uniform(0, 2 * math.pi) for _ in range(count)]
        circle = [(5 + 2 * math.cos(t) + rng.gauss(0, 1e-3), -3 + 2 * math.sin(t) + rng.gauss(0, 1e-3))
                  for t in angles]
        ellipse = [(5 + 3 * math.cos(t) + rng.gauss(0, 1e-3), -3 + 1.5 * math.sin(t) + rng.gauss(0, 1e-3))
                   for t in angles]
        parabola = [on_parabola((1, 2), 0.3, 0.5, rng.uniform(-2, 2), rng.gauss(0, 1e-3)) for _ in range(count)]
        pairs = []
        for _ in range(count):
            x, y = rng.uniform(0, 10), rng.uniform(0, 10)
            pairs.append((x, y, x + 0.5 + rng.gauss(0, 1e-3), y - 0.25 + rng.gauss(0, 1e-3)))
        to_lines = []
        for t in angles:  # every row its own line
            x, y = rng.uniform(0, 10), rng.uniform(0, 10)
            c, s = math.cos(t), math.sin(t)
            to_lines.append((x, y, c, s, c * (x + 0.5) + s * (y - 0.25)))
        cases = [
            (["line"], line_points(count, 4), ["points"]),
            (["circle"], circle, ["points"]),
            (["circle", "--criterion", "circumscribed"], circle, ["points"]),
            (["ellipse"], ellipse, ["points"]),
            (["parabola"], parabola, ["points"]),
            (["register"], pairs, ["points"]),
            (["register", "--to-lines"], to_lines, ["points", "500 of 30 000 lines"]),
        ]
        for args, points, said in cases:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as work:
                _, root, data = picture(args, rows_text(points), work)
                self.assertLess(sum(1 for _ in root.iter()), 6 * MOST_DRAWN)
                note = [t for t in texts(root) if t.endswith(" drawn")][0]
                self.assertTrue(note.startswith("20 000 of 30 000 points"), note)
                for part in said:
                    self.assertIn(part, note)


# ---------------------------------------------------------------------------
# Numbers with their digits

class NumbersTest(unittest.TestCase):
    """Text output and the values a picture reports read back as the JSON
    record's doubles; tick labels keep the digits of their step."""

    centre = (1250312.34567, -2083470.12345)

    def circle_points(self, radius, count=400, sigma=6e-7, seed=5):
        rng = random.Random(seed)
        return [(self.centre[0] + (radius + rng.gauss(0, sigma)) * math.cos(2 * math.pi * i / count),
                 self.centre[1] + (radius + rng.gauss(0, sigma)) * math.sin(2 * math.pi * i / count))
                for i in range(count)]

    # The parameters with an uncertainty are written as value ± u, the value
    # to u's last digit (tests/tools/cli_uncertainty_test.py checks that
    # form); the other values keep every digit.
    def assert_rounded_from(self, written, exact):
        """written holds value, u pairs: each value exact rounded to the last
        digit of its u."""
        self.assertEqual(len(written), 2 * len(exact))
        for (value, u), want in zip(zip(written[::2], written[1::2]), exact):
            self.assertLessEqual(abs(value - want), u / 10, (written, exact))

    def test_text_rows_read_back_exactly(self):
        stdin = rows_text(self.circle_points(12.5))
        fit = cli_support.run_json(["circle"], stdin)
        done = cli_support.run(["circle", "--format", "text"], stdin)
        rows = text_rows(done.stdout)
        self.assert_rounded_from(numbers_in(rows["center"]), fit["circle"]["center"])
        self.assert_rounded_from(numbers_in(rows["radius"]), [fit["circle"]["radius"]])
        self.assertEqual(numbers_in(rows["rmsError"]), [fit["rmsError"]])
        stdin = rows_text(noisy_parabola(6, self.centre, 0.7, 0.4, -3, 3))
        fit = cli_support.run_json(["parabola"], stdin)
        rows = text_rows(cli_support.run(["parabola", "--format", "text"], stdin).stdout)
        self.assert_rounded_from(numbers_in(rows["vertex"]), fit["parabola"]["vertex"])
        self.assert_rounded_from(numbers_in(rows["coefficient"]), [fit["parabola"]["coefficient"]])
        self.assertEqual(numbers_in(rows["rmsError"]), [fit["rmsError"]])

    def test_picture_reports_values_exactly(self):
        with tempfile.TemporaryDirectory() as work:
            fit, root, _ = picture(["circle"], rows_text(self.circle_points(12.5)), work)
        title, subtitle = texts(root)[0], " ".join(texts(root)[1:3])  # the subtitle may take two lines
        self.assertIn(fit["rmsError"], numbers_in(title))
        radius = re.search(r"radius (\S+ \u00b1 \S+),", title).group(1)
        self.assert_rounded_from(numbers_in(radius), [fit["circle"]["radius"]])
        centre = re.search(r"centre (\(.*?\))", subtitle).group(1)
        self.assert_rounded_from(numbers_in(centre), fit["circle"]["center"])
        self.assertIn(fit["radialDeviation"]["range"], numbers_in(subtitle))

    def test_tick_labels_keep_their_steps_digits(self):
        # A 4 um circle 10^6 from the origin, and one of 1e-13 near it: every
        # tick label differs from the next by the step.
        cases = [("offset", self.circle_points(2e-6, sigma=1e-9)),
                 ("tiny", [(3e-13 * math.cos(t), 2e-13 + 3e-13 * math.sin(t))
                           for t in (2 * math.pi * i / 40 for i in range(40))])]
        for name, points in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                _, root, _ = picture(["circle"], rows_text(points), work)
                top, bottom = clip_rect(root, "main")
                for anchor, position in (("middle", "x"), ("end", "y")):
                    labels = [(float(t.get(position)), "".join(t.itertext())) for t in root.iter(SVG + "text")
                              if t.get("text-anchor") == anchor and t.get("font-size") is None
                              and (anchor == "end" and top <= float(t.get("y")) - 4 <= bottom
                                   or anchor == "middle" and bottom < float(t.get("y")) < bottom + 25)
                              and re.fullmatch(r"-?[\d.e+-]+", "".join(t.itertext()))]
                    labels.sort()
                    self.assertGreaterEqual(len(labels), 3, labels)
                    values = [float(v) for _, v in labels]
                    steps = {round(abs(b - a) / abs(values[1] - values[0]), 6) for a, b in zip(values, values[1:])}
                    self.assertEqual(steps, {1.0}, labels)


if __name__ == "__main__":
    unittest.main()
