#!/usr/bin/env python3
"""End-to-end tests of what the --svg pictures show, read back from the SVG:
the legend names every stroke drawn, the strip's dashed levels stay clear
of its frame and of its zero line, the roundness pictures keep their zone
and criterion circles visible, titles name the figure the fit reports, a
mark off view is said to be, the strip runs the way the plot does, tick
labels stay short and still place the points, and the registration
pictures link their pairs in one colour scheme.

    CFIT=path/to/cfit CFIT_EXAMPLES=examples/ cli_pictures_test.py
"""
import itertools
import math
import os
import re
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import cli_support
from cli_support import run_json, sample

NS = "{http://www.w3.org/2000/svg}"
KEPT_COLOUR = "#1f77b4"
SUPERSCRIPTS = str.maketrans("\u2070\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079\u207b", "0123456789-")

# The pictures of scripts/demo.sh: sample and subcommand with its options.
DEMO = [
    ("edge_burrs.csv", ["line", "--ignore", "3"]),
    ("profile_spikes.txt", ["line", "--min-zone", "--ignore", "4"]),
    ("bore_chips.csv", ["circle", "--ignore", "3"]),
    ("arc_large_radius.txt", ["circle", "--refine"]),
    ("shaft_lobes.csv", ["circle"]),
    ("shaft_lobes.csv", ["circle", "--criterion", "minimum-zone"]),
    ("shaft_lobes.csv", ["circle", "--criterion", "circumscribed"]),
    ("shaft_lobes.csv", ["circle", "--criterion", "inscribed"]),
    ("reflector_profile.csv", ["parabola", "--iterations", "50"]),
    ("board_fiducials.txt", ["register", "--dof", "similarity"]),
    ("part_edges.txt", ["register", "--to-lines"]),
    ("tilted_hole.csv", ["ellipse", "--ignore", "2"]),
    ("elliptic_arc.txt", ["ellipse"]),
]


def text_of(element):
    """The text of an element, its wrapped rows joined by spaces."""
    return " ".join(part.strip() for part in element.itertext() if part.strip())


def group(root, name):
    """The group of the picture with this class, or None."""
    return next((g for g in root.iter(NS + "g") if g.get("class") == name), None)


def strokes(element):
    """The (colour, dashes) of every line and path under element that sets its own stroke."""
    return {(e.get("stroke"), e.get("stroke-dasharray"))
            for tag in ("line", "path") for e in element.iter(NS + tag) if e.get("stroke")}


def dots(container):
    """Centres of the kept points' dots under container, in drawing order."""
    found = []
    for g in container.iter(NS + "g"):
        if g.get("fill") == KEPT_COLOUR:
            found += [(float(c.get("cx")), float(c.get("cy"))) for c in g.iter(NS + "circle")]
    return found


def frame(root, clip):
    """(left, top, right, bottom) of a panel, from its clip path."""
    rect = next(c for c in root.iter(NS + "clipPath") if c.get("id") == clip).find(NS + "rect")
    x, y, w, h = (float(rect.get(k)) for k in ("x", "y", "width", "height"))
    return x, y, x + w, y + h


def path_vertices(path):
    numbers = [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?", path.get("d"))]
    return list(zip(numbers[0::2], numbers[1::2]))


def ranks(values):
    order = sorted(range(len(values)), key=values.__getitem__)
    out = [0] * len(values)
    for rank, i in enumerate(order):
        out[i] = rank
    return out


def rank_correlation(a, b):
    ra, rb = ranks(a), ranks(b)
    n = len(a)
    ma, mb = (n - 1) / 2, (n - 1) / 2
    cov = sum((x - ma) * (y - mb) for x, y in zip(ra, rb))
    return cov / math.sqrt(sum((x - ma) ** 2 for x in ra) * sum((y - mb) ** 2 for y in rb))


class Axis:
    """An axis of the main plot as its ticks and title write it: maps a data
    value to its pixel, through what the labels say (origin and power of ten
    read from the title)."""

    def __init__(self, root, kind):
        ticks = group(root, "ticks")
        title = next(t for t in root.iter(NS + "text") if t.get("class") == kind + "-title")
        self.title = text_of(title)
        self.labels = [text_of(t) for t in ticks.iter(NS + "text") if t.get("class") == kind]
        pixels = [float(t.get(kind)) - (4 if kind == "y" else 0)
                  for t in ticks.iter(NS + "text") if t.get("class") == kind]
        match = re.search(r"(?: (\u2212|\+) ([0-9.]+))?(?: \(\u00d710([\u207b\u2070-\u2079\u00b9\u00b2\u00b3]+)\))?$",
                          self.title)
        origin = float(match.group(2)) * (1 if match.group(1) == "\u2212" else -1) if match.group(2) else 0.0
        power = 10.0 ** int(match.group(3).translate(SUPERSCRIPTS)) if match.group(3) else 1.0
        values = [float(label) * power + origin for label in self.labels]
        (v0, p0), (v1, p1) = (values[0], pixels[0]), (values[-1], pixels[-1])
        self.scale = (p1 - p0) / (v1 - v0)
        self.offset = p0 - self.scale * v0

    def pixel(self, value):
        return self.offset + self.scale * value


class Pictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.drawn = itertools.count()

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def draw(self, args, points=None, stdin=None):
        """The JSON record and the parsed picture of a run."""
        svg = os.path.join(self.work.name, f"picture{next(self.drawn)}.svg")
        fit = run_json([*args, "--svg", svg] + ([points] if points else ["-"]), stdin)
        cli_support.svg_texts(self, svg)  # renders, where rsvg-convert is at hand
        return fit, ElementTree.parse(svg).getroot()

    def legend_texts(self, root):
        return [text_of(t) for name in ("legend", "strip-legend") if group(root, name) is not None
                for t in group(root, name).iter(NS + "text")]


class LegendTest(Pictures):
    def test_the_legend_names_every_stroke_drawn(self):
        for name, args in DEMO:
            with self.subTest(sample=name, args=args):
                _, root = self.draw(args, sample(name))
                drawn = strokes(group(root, "plot"))
                strip = group(root, "strip")
                if strip is not None:
                    drawn |= strokes(strip)
                named = strokes(group(root, "legend"))
                if group(root, "strip-legend") is not None:
                    named |= strokes(group(root, "strip-legend"))
                self.assertLessEqual(drawn, named)

    def test_a_mark_off_view_is_said_to_be(self):
        # The large arc's centre lies far below its points; the bore's in the middle.
        for name, args, off in [("arc_large_radius.txt", ["circle", "--refine"], True),
                                ("bore_chips.csv", ["circle", "--ignore", "3"], False),
                                ("elliptic_arc.txt", ["ellipse"], False)]:
            with self.subTest(sample=name):
                fit, root = self.draw(args, sample(name))
                centre = fit["circle"]["center"] if "circle" in fit else fit["ellipse"]["center"]
                left, top, right, bottom = frame(root, "main")
                x, y = Axis(root, "x").pixel(centre[0]), Axis(root, "y").pixel(centre[1])
                self.assertEqual(not (left <= x <= right and top <= y <= bottom), off)
                entry = next(t for t in self.legend_texts(root) if t.startswith("centre ("))
                self.assertEqual("off view" in entry, off, entry)


class StripTest(Pictures):
    def test_dashed_levels_stay_clear_of_the_frame_and_the_zero_line(self):
        cases = [(["circle", "--criterion", c], "shaft_lobes.csv") for c in
                 ("minimum-zone", "circumscribed", "inscribed")]
        cases.append((["line", "--min-zone", "--ignore", "4"], "profile_spikes.txt"))
        for args, name in cases:
            with self.subTest(args=args):
                _, root = self.draw(args, sample(name))
                _, top, _, bottom = frame(root, "strip")
                strip = group(root, "strip")
                zero = float(next(e for e in strip.iter(NS + "line") if e.get("class") == "zero").get("y1"))
                levels = [float(e.get("y1")) for e in strip.iter(NS + "line") if e.get("class") == "level"]
                self.assertTrue(levels)
                for y in levels:
                    self.assertGreater(y - top, 10)
                    self.assertGreater(bottom - y, 10)
                    self.assertGreater(abs(y - zero), 3)
                # Both the zero line and the dashed levels have their legend entry.
                legend = group(root, "strip-legend")
                self.assertEqual(strokes(legend), {(e.get("stroke"), e.get("stroke-dasharray"))
                                                   for e in strip.iter(NS + "line")})

    def test_the_strip_runs_the_way_the_plot_does(self):
        # Points whose angle grows leftwards (an arc over its centre) and
        # rightwards (under it), and along a line.
        arc = [(100 * math.cos(a), 100 * math.sin(a) + 0.01 * math.sin(7 * a))
               for a in (math.radians(50 + i) for i in range(0, 80, 2))]
        over = "".join(f"{x:.6f} {y:.6f}\n" for x, y in arc)
        under = "".join(f"{x:.6f} {-y:.6f}\n" for x, y in arc)
        cases = [("arc over its centre", ["circle"], None, over),
                 ("arc under its centre", ["circle"], None, under),
                 ("large arc sample", ["circle", "--refine"], sample("arc_large_radius.txt"), None),
                 ("line", ["line"], sample("edge_burrs.csv"), None)]
        for name, args, path, stdin in cases:
            with self.subTest(case=name):
                fit, root = self.draw(args, path, stdin)
                plot, strip = dots(group(root, "plot")), dots(group(root, "strip"))
                self.assertEqual(len(plot), len(strip))
                self.assertGreater(rank_correlation([p[0] for p in plot], [s[0] for s in strip]), 0.9)


class RoundnessTest(Pictures):
    """The zone's circles and the criterion's circle stay visible beside the
    points: the deviations are magnified, and the points lie between the
    zone's circles."""

    def test_zone_and_criterion_circles_are_not_hidden(self):
        for criterion in ("minimum-zone", "circumscribed", "inscribed"):
            with self.subTest(criterion=criterion):
                fit, root = self.draw(["circle", "--criterion", criterion], sample("shaft_lobes.csv"))
                plot = group(root, "plot")
                circles = []
                for path in plot.iter(NS + "path"):
                    if path.get("stroke") and path.get("fill") == "none":
                        vertices = path_vertices(path)
                        cx = sum(v[0] for v in vertices) / len(vertices)
                        cy = sum(v[1] for v in vertices) / len(vertices)
                        circles.append((sum(math.dist(v, (cx, cy)) for v in vertices) / len(vertices), cx, cy))
                self.assertEqual(len(circles), 2)  # the zone's two edges
                (inner, cx, cy), (outer, _, _) = sorted(circles)
                self.assertGreater(outer - inner, 20)
                radii = [math.dist(d, (cx, cy)) for d in dots(plot)]
                self.assertEqual(len(radii), fit["points"])
                for r in radii:
                    self.assertGreater(r, inner - 1.5)
                    self.assertLess(r, outer + 1.5)
                # Most points stand clear of each circle: neither is covered.
                for edge in (inner, outer):
                    clear = sum(1 for r in radii if abs(r - edge) > 4)
                    self.assertGreater(clear, 0.8 * len(radii))
                self.assertTrue(any("\u00d7" in t for t in self.legend_texts(root)))

    def test_excluded_points_are_listed_where_they_are(self):
        # A magnified profile moves the points it draws, not the coordinates it lists.
        points = [(75 + 10 * math.cos(a), -40 + 10 * math.sin(a) + 0.002 * math.cos(3 * a))
                  for a in (2 * math.pi * i / 90 for i in range(90))]
        points[17] = (points[17][0] + 0.4, points[17][1])
        stdin = "".join(f"{x:.6f} {y:.6f}\n" for x, y in points)
        fit, root = self.draw(["circle", "--criterion", "minimum-zone", "--ignore", "1"], stdin=stdin)
        self.assertEqual(fit["ignoredIndices"], [17])
        listed = next(t for t in self.legend_texts(root) if t.startswith("#17:"))
        x, y = (float(v) for v in listed[len("#17:"):].split(","))
        self.assertAlmostEqual(x, points[17][0], places=4)
        self.assertAlmostEqual(y, points[17][1], places=4)


class TitleTest(Pictures):
    def test_titles_name_the_figure_the_fit_reports(self):
        cases = [
            (["line", "--min-zone", "--ignore", "4"], "profile_spikes.txt", "zoneWidth", "zone width"),
            (["line", "--ignore", "3"], "edge_burrs.csv", "rmsError", "rmsError"),
            (["circle", "--criterion", "minimum-zone"], "shaft_lobes.csv", "roundness", "roundness"),
            (["circle", "--criterion", "inscribed"], "shaft_lobes.csv", "roundness", "roundness"),
            (["circle"], "shaft_lobes.csv", "rmsError", "rmsError"),
        ]
        for args, name, key, words in cases:
            with self.subTest(args=args):
                fit, root = self.draw(args, sample(name))
                title = root.find(NS + "title").text
                self.assertIn(f"{words} {fit[key]!r}", title)
                if key != "rmsError":
                    self.assertNotIn("rmsError", title)

    def test_the_ellipse_gives_radii_in_title_and_legend(self):
        fit, root = self.draw(["ellipse", "--ignore", "2"], sample("tilted_hole.csv"))
        e = fit["ellipse"]
        subtitle = [text_of(t) for t in root.iter(NS + "text")][1]
        # Each radius with its uncertainty, the value rounded to u's digits.
        radii = re.search(r"radii (\S+) \u00b1 (\S+) and (\S+) \u00b1 (\S+),", subtitle)
        self.assertIsNotNone(radii, subtitle)
        for shown, name in ((radii.group(1), "radiusX"), (radii.group(3), "radiusY")):
            self.assertAlmostEqual(float(shown), e[name], delta=fit["uncertainty"]["std"][name])
        axes = next(t for t in self.legend_texts(root) if t.startswith("axes"))
        self.assertIn("radii", axes)
        numbers = [float(v) for v in re.findall(r"\d+\.\d+", axes)]
        self.assertEqual(len(numbers), 2)
        for shown, radius in zip(numbers, (e["radiusX"], e["radiusY"])):
            self.assertAlmostEqual(shown, radius, delta=1e-4 * radius)


class TickTest(Pictures):
    """Tick labels stay short on large coordinates, and what they say (with
    the origin or power the axis title states) still places the points."""

    def assert_ticks_read(self, root, points):
        for kind in ("x", "y"):
            axis = Axis(root, kind)
            self.assertGreaterEqual(len(axis.labels), 3, axis.title)
            for label in axis.labels:
                self.assertLessEqual(sum(ch.isdigit() for ch in label), 5, (axis.title, label))
        x, y = Axis(root, "x"), Axis(root, "y")
        for (px, py), (dx, dy) in points:
            self.assertAlmostEqual(x.pixel(dx), px, delta=0.6)
            self.assertAlmostEqual(y.pixel(dy), py, delta=0.6)

    def test_fiducial_targets_on_seven_digit_coordinates(self):
        path = sample("board_fiducials.txt")
        _, root = self.draw(["register", "--dof", "similarity"], path)
        targets = next(g for g in group(root, "plot").iter(NS + "g") if g.get("stroke") and g.find(NS + "rect") is not None)
        centres = [(float(r.get("x")) + float(r.get("width")) / 2, float(r.get("y")) + float(r.get("height")) / 2)
                   for r in targets.iter(NS + "rect")]
        rows = [row[2:4] for row in cli_support.points_of(path)]
        self.assertEqual(len(centres), len(rows))
        self.assert_ticks_read(root, list(zip(centres, rows)))

    def test_fine_steps_far_from_the_origin(self):
        cases = {
            "micrometre steps at a metre": [(1250031.0 + 0.001 * i, -2083470.0 + 0.0004 * i + 0.00002 * (i % 3))
                                            for i in range(40)],
            "tiny values": [(1e-6 * i, 3e-7 * i + 1e-8 * (i % 2)) for i in range(30)],
            "large values": [(2.5e8 + 1e6 * i, 1e6 * i * 0.7 + 2e4 * (i % 2)) for i in range(30)],
        }
        for name, points in cases.items():
            with self.subTest(case=name):
                stdin = "".join(f"{x!r} {y!r}\n" for x, y in points)
                _, root = self.draw(["line"], stdin=stdin)
                self.assert_ticks_read(root, list(zip(dots(group(root, "plot")), points)))


class RegistrationTest(Pictures):
    """Every registration picture draws sources, targets and mapped points
    in the same colours, and ties each source to its target."""

    def legend_colours(self, root):
        colours = {}
        legend = list(group(root, "legend"))
        for sample_element, text in zip(legend, legend[1:]):
            if sample_element.tag == NS + "g" and text.tag == NS + "text" and sample_element.get("stroke"):
                colours[text_of(text).split(" (")[0]] = sample_element.get("stroke")
        return colours

    @staticmethod
    def pairs_in_view(count):
        rows = []
        for i in range(count):
            sx, sy = 10 * (i % 5), 7 * (i // 5)
            rows.append((sx, sy, 40 + 0.98 * sx - 0.2 * sy + 0.01 * (i % 3), 5 + 0.2 * sx + 0.98 * sy))
        return "".join(" ".join(str(v) for v in row) + "\n" for row in rows), rows

    def test_one_colour_scheme_for_every_registration_picture(self):
        stdin, _ = self.pairs_in_view(10)
        pictures = [self.draw(["register", "--dof", "similarity"], sample("board_fiducials.txt"))[1],
                    self.draw(["register", "--to-lines"], sample("part_edges.txt"))[1],
                    self.draw(["register", "--dof", "rigid"], stdin=stdin)[1]]
        role = {"source points": "source", "points": "source", "target points": "target",
                "mapped points": "mapped"}
        seen = {}
        for root in pictures:
            for label, colour in self.legend_colours(root).items():
                if label.split(",")[0] in role:
                    seen.setdefault(role[label.split(",")[0]], set()).add(colour)
        self.assertEqual(set(seen), {"source", "target", "mapped"})
        for part, colours in seen.items():
            self.assertEqual(len(colours), 1, (part, colours))
        self.assertEqual(len(set().union(*seen.values())), 3)

    def test_each_source_is_linked_to_its_target(self):
        stdin, rows = self.pairs_in_view(10)
        _, root = self.draw(["register", "--dof", "rigid"], stdin=stdin)
        links = [((float(e.get("x1")), float(e.get("y1"))), (float(e.get("x2")), float(e.get("y2"))))
                 for e in group(root, "links").iter(NS + "line")]
        self.assertEqual(len(links), len(rows))
        x, y = Axis(root, "x"), Axis(root, "y")
        for (start, end), (sx, sy, tx, ty) in zip(links, rows):
            self.assertAlmostEqual(math.dist(start, (x.pixel(sx), y.pixel(sy))), 0, delta=0.6)
            self.assertAlmostEqual(math.dist(end, (x.pixel(tx), y.pixel(ty))), 0, delta=0.6)
        self.assertTrue(any(t.startswith("source to its target") for t in self.legend_texts(root)))

    def test_pairs_with_their_sources_off_view_are_numbered(self):
        fit, root = self.draw(["register", "--dof", "similarity"], sample("board_fiducials.txt"))
        numbers = [text_of(t) for t in group(root, "numbers").iter(NS + "text")]
        self.assertEqual(numbers, [str(i) for i in range(len(numbers))])
        self.assertEqual(len(numbers), len(cli_support.points_of(sample("board_fiducials.txt"))))
        self.assertTrue(any("numbered by input row" in t for t in self.legend_texts(root)))


if __name__ == "__main__":
    cli_support.main()
