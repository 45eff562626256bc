#!/usr/bin/env python3
"""Writes the sample point sets of examples/ (python3 standard library only).

Every sample is seeded, so running this again reproduces the committed files
byte for byte. Each file starts with comment lines that give the true shape
the points were made from (`# truth: key=value ...`); cfit skips comments.

    python3 examples/generate.py [--out DIR]
"""
import argparse
import math
import os
import random

SEED = 20240611


def gaussian(rng, sigma):
    """Box-Muller from rng.random(), identical on every Python version."""
    u1 = 1.0 - rng.random()
    u2 = rng.random()
    return sigma * math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)


def truth_line(fields):
    return "# truth: " + " ".join(f"{k}={v}" for k, v in fields.items()) + "\n"


def index_list(indices):
    """Indices as a truth line lists them: ascending, comma-separated."""
    return ",".join(str(i) for i in sorted(indices))


def comment_lines(lines):
    """A comment line of a string, or one of each string of a list."""
    return "".join(f"# {line}\n" for line in ([lines] if isinstance(lines, str) else lines))


def sample_header(about, truth, try_it, columns, notes=()):
    """The lines a sample starts with: what it is, that this script wrote
    it, the truth fields, any notes, a command to try it with and the
    column names."""
    return (comment_lines(about)
            + "# Written by examples/generate.py; run it again instead of editing.\n"
            + truth_line(truth)
            + comment_lines(notes)
            + f"# Try: {try_it}\n"
            + columns + "\n")


def edge_with_burrs(rng):
    """Edge points of a straight machined edge, as a vision system measures
    them (mm), with a few burrs standing off the edge on the material side."""
    angle = math.radians(11.5)
    centre = (25.0, 14.0)
    half_length = 20.0
    count = 121
    sigma = 0.004  # edge detection noise, perpendicular to the edge
    burrs = {17: 0.31, 58: 0.12, 93: 0.47}  # index: height off the edge
    c, s = math.cos(angle), math.sin(angle)
    normal = (-s, c)
    rows = []
    for i in range(count):
        t = -half_length + 2.0 * half_length * i / (count - 1) + gaussian(rng, 0.01)
        offset = gaussian(rng, sigma) + burrs.get(i, 0.0)
        rows.append((centre[0] + t * c + offset * normal[0], centre[1] + t * s + offset * normal[1]))
    distance = c * centre[1] - s * centre[0]
    header = sample_header(
        "Edge points of a straight machined edge with burrs (mm).",
        {
            "family": "line",
            "angle_deg": "11.5",
            "cosine": repr(c),
            "sine": repr(s),
            "distance": repr(distance),
            "sigma": repr(sigma),
            "outliers": index_list(burrs),
        },
        try_it="cfit line --ignore 3 edge_burrs.csv",
        columns="x,y",
    )
    return header + "".join(f"{x:.6f},{y:.6f}\n" for x, y in rows)


def profile_with_spikes(rng):
    """A straightness profile of a ground guideway (x along it, z height, mm),
    tilted on the table, with waviness and roughness inside a zone of known
    half-height, and a few spikes from dust and scratches.

    Two points touch the top of the zone and one between them touches the
    bottom, every other point lies strictly inside, so the minimum zone of
    the points without the spikes is this zone exactly."""
    count = 201
    step = 0.4
    slope = 0.0008
    z0 = 0.012
    half_height = 0.002  # vertical half-height of the zone
    upper_a, lower, upper_b = 31, 104, 172
    spikes = {12: 0.031, 66: -0.022, 139: 0.018, 188: -0.035}
    inner = 0.9 * half_height
    rows = []
    for i in range(count):
        x = i * step
        form = 0.55 * inner * math.sin(2 * math.pi * x / 23.0) + 0.25 * inner * math.sin(2 * math.pi * x / 7.3 + 1.0)
        form += gaussian(rng, 0.1 * inner)
        form = max(-inner, min(inner, form))
        if i in (upper_a, upper_b):
            form = half_height
        elif i == lower:
            form = -half_height
        rows.append((x, z0 + slope * x + form + spikes.get(i, 0.0)))
    angle = math.atan(slope)
    c, s = math.cos(angle), math.sin(angle)
    header = sample_header(
        "Straightness profile of a ground guideway with spikes (mm): x along it, z height.",
        {
            "family": "line",
            "angle_deg": repr(math.degrees(angle)),
            "cosine": repr(c),
            "sine": repr(s),
            "distance": repr(z0 * c),
            "zone_half_width": repr(half_height * c),
            "outliers": index_list(spikes),
        },
        try_it="cfit line --min-zone --ignore 4 profile_spikes.txt",
        columns="x z",
    )
    return header + "".join(f"{x:.3f} {z:.9f}\n" for x, z in rows)


def reflector_profile(rng):
    """A cross-section of a parabolic reflector measured by a profilometer
    (mm), mounted tilted, scanned further on one side of the vertex than on
    the other. The lopsided scan turns the points' principal axis away from
    the reflector's own, so a single iteration of the axis search (which
    keeps the principal axis) misfits it and many iterations find it."""
    vertex = (42.0, 18.0)
    angle = math.radians(14.0)  # of the tangent at the vertex
    focal_length = 25.0
    a = 1.0 / (4.0 * focal_length)
    x_from, x_to = -14.0, 46.0
    count = 151
    sigma = 0.015  # probe noise along the reflector's axis
    c, s = math.cos(angle), math.sin(angle)
    rows = []
    for i in range(count):
        x = x_from + (x_to - x_from) * i / (count - 1) + gaussian(rng, 0.02)
        y = a * x * x + gaussian(rng, sigma)
        rows.append((vertex[0] + c * x - s * y, vertex[1] + s * x + c * y))
    header = sample_header(
        "Cross-section of a tilted parabolic reflector, scanned lopsidedly (mm).",
        {
            "family": "parabola",
            "vertex_x": repr(vertex[0]),
            "vertex_y": repr(vertex[1]),
            "axis_angle_deg": "14.0",
            "axis_angle_rad": repr(angle),
            "coefficient": repr(a),
            "focal_length": repr(focal_length),
            "sigma": repr(sigma),
        },
        notes=[
            "The axis angle is that of the tangent at the vertex; the reflector opens",
            "towards (-sin, cos) of it.",
        ],
        try_it="cfit parabola --iterations 50 reflector_profile.csv",
        columns="x,y",
    )
    return header + "".join(f"{x:.5f},{y:.5f}\n" for x, y in rows)


def board_fiducials(rng):
    """Nine fiducials of a circuit board: their nominal board coordinates
    (µm, from the drawing) and where the stage camera measured them, in stage
    coordinates far from the origin. The board lies on the stage at a small
    rotation, stretched by a small uniform scale (thermal expansion)."""
    angle = math.radians(0.137)
    scale = 1.000183
    offset = (1250314.25, -2083466.5)  # the board origin on the stage
    sigma = 0.6  # measurement noise per coordinate
    c, s = scale * math.cos(angle), scale * math.sin(angle)
    rows = []
    for j in range(3):
        for i in range(3):
            bx = 4000.0 + 76000.0 * i + rng.uniform(-300.0, 300.0)
            by = 3500.0 + 56500.0 * j + rng.uniform(-300.0, 300.0)
            tx = c * bx - s * by + offset[0] + gaussian(rng, sigma)
            ty = s * bx + c * by + offset[1] + gaussian(rng, sigma)
            rows.append((round(bx, 1), round(by, 1), tx, ty))
    header = sample_header(
        [
            "Board fiducials: nominal board coordinates (sx sy, µm) and their positions",
            "measured on the stage (tx ty, µm). Target = M * source + t.",
        ],
        {
            "family": "register",
            "dof": "similarity",
            "angle_deg": "0.137",
            "scale": repr(scale),
            "m00": repr(c), "m01": repr(-s), "m10": repr(s), "m11": repr(c),
            "tx": repr(offset[0]), "ty": repr(offset[1]),
            "sigma": repr(sigma),
        },
        try_it="cfit register --dof similarity board_fiducials.txt",
        columns="sx sy tx ty",
    )
    return header + "".join(f"{bx:.1f} {by:.1f} {tx:.3f} {ty:.3f}\n" for bx, by, tx, ty in rows)


def part_edges(rng):
    """Edge points of a rectangular part measured by a camera (px, py in the
    camera frame, mm), each paired with the nominal edge of the drawing it
    belongs to (the line n.p = d, unit outward normal n). The transform that
    brings the points onto their edges is the camera-to-drawing calibration:
    a small rotation, a slightly different scale along each camera axis and
    an offset."""
    angle = math.radians(-1.8)
    scales = (1.0021, 0.9987)
    offset = (112.35, 47.8)
    width, height = 60.0, 40.0
    corner = (100.0, 50.0)  # the part's lower left corner in the drawing
    sigma = 0.003  # edge detection noise, along the edge normal
    per_edge = 12
    c, s = math.cos(angle), math.sin(angle)
    m = ((c * scales[0], -s * scales[1]), (s * scales[0], c * scales[1]))
    det = m[0][0] * m[1][1] - m[0][1] * m[1][0]
    inverse = ((m[1][1] / det, -m[0][1] / det), (-m[1][0] / det, m[0][0] / det))
    x0, y0 = corner
    x1, y1 = x0 + width, y0 + height
    # Each edge: a point along it for u in (0, 1), its outward normal and d.
    edges = [
        (lambda u: (x0 + u * width, y0), (0.0, -1.0), -y0),
        (lambda u: (x1, y0 + u * height), (1.0, 0.0), x1),
        (lambda u: (x1 - u * width, y1), (0.0, 1.0), y1),
        (lambda u: (x0, y1 - u * height), (-1.0, 0.0), -x0),
    ]
    rows = []
    for along, (nx, ny), d in edges:
        for k in range(per_edge):
            u = (k + 0.5) / per_edge + rng.uniform(-0.02, 0.02)
            qx, qy = along(u)
            e = gaussian(rng, sigma)
            qx, qy = qx + e * nx, qy + e * ny
            rx, ry = qx - offset[0], qy - offset[1]
            px = inverse[0][0] * rx + inverse[0][1] * ry
            py = inverse[1][0] * rx + inverse[1][1] * ry
            rows.append((px, py, nx, ny, d))
    header = sample_header(
        [
            "Edge points of a rectangular part in the camera frame (px py, mm), each with",
            "the nominal edge it lies on in the drawing: the line nx*x + ny*y = d.",
            "T(p) = M * p + t brings the points onto their edges.",
        ],
        {
            "family": "register",
            "dof": "affine",
            "angle_deg": "-1.8",
            "m00": repr(m[0][0]), "m01": repr(m[0][1]), "m10": repr(m[1][0]), "m11": repr(m[1][1]),
            "tx": repr(offset[0]), "ty": repr(offset[1]),
            "sigma": repr(sigma),
        },
        try_it="cfit register --to-lines part_edges.txt",
        columns="px py nx ny d",
    )
    return header + "".join(f"{px:.4f} {py:.4f} {nx:g} {ny:g} {d:g}\n" for px, py, nx, ny, d in rows)


def bore_with_chips(rng):
    """A bore probed at evenly spaced angles on a coordinate measuring
    machine (mm), with two burrs standing into the bore and one chip broken
    out of its wall."""
    centre = (42.5, 31.2)
    radius = 12.5
    count = 70
    sigma = 0.002  # probing noise and form error, radial
    defects = {9: -0.085, 33: 0.14, 51: -0.06}  # index: radial offset (burrs in, chip out)
    rows = []
    for i in range(count):
        a = 2.0 * math.pi * i / count + gaussian(rng, 0.002)
        r = radius + gaussian(rng, sigma) + defects.get(i, 0.0)
        rows.append((centre[0] + r * math.cos(a), centre[1] + r * math.sin(a)))
    header = sample_header(
        "A bore probed at 70 points with two burrs and a chip (mm).",
        {
            "family": "circle",
            "cx": repr(centre[0]),
            "cy": repr(centre[1]),
            "radius": repr(radius),
            "sigma": repr(sigma),
            "outliers": index_list(defects),
        },
        try_it="cfit circle --ignore 3 bore_chips.csv",
        columns="x,y",
    )
    return header + "".join(f"{x:.5f},{y:.5f}\n" for x, y in rows)


def arc_of_large_radius(rng):
    """Edge points of a large disc seen by a camera over a 60 degree arc
    (mm), with noise of a few tenths of a percent of the radius: the Kasa
    fit's radius comes out visibly short, the geometric refinement and the
    better algebraic methods recover it."""
    centre = (130.0, -210.0)
    radius = 250.0
    first, span = math.radians(55.0), math.radians(60.0)
    count = 400
    sigma = 2.0  # edge noise, radial
    rows = []
    for i in range(count):
        a = first + span * (i + 0.5) / count
        r = radius + gaussian(rng, sigma)
        rows.append((centre[0] + r * math.cos(a), centre[1] + r * math.sin(a)))
    header = sample_header(
        "Edge points of a large disc over a 60 degree arc, noisy (mm).",
        {
            "family": "circle",
            "cx": repr(centre[0]),
            "cy": repr(centre[1]),
            "radius": repr(radius),
            "sigma": repr(sigma),
            "arc_deg": "60",
            "outliers": "",
        },
        try_it="cfit circle --refine arc_large_radius.txt, against plain cfit circle",
        columns="x y",
    )
    return header + "".join(f"{x:.4f} {y:.4f}\n" for x, y in rows)


def tilted_hole(rng):
    """Edge points of a circular hole seen by a camera at a tilt (pixels): an
    ellipse whose minor radius is the hole's radius times the cosine of the
    tilt, with sub-pixel edge noise along the radius and two spurious edge
    points from a burr and a reflection."""
    center = (320.4, 241.7)
    radius = 40.0
    tilt = math.radians(35.0)
    angle = math.radians(22.0)  # direction of the major axis in the image
    count = 38
    sigma = 0.15  # edge detection noise, pixels
    spurious = {9: 4.5, 27: -3.8}  # index: radial offset in pixels
    rx, ry = radius, radius * math.cos(tilt)
    c, s = math.cos(angle), math.sin(angle)
    rows = []
    for i in range(count):
        t = 2.0 * math.pi * i / count + gaussian(rng, 0.01)
        u, v = rx * math.cos(t), ry * math.sin(t)
        x, y = center[0] + c * u - s * v, center[1] + s * u + c * v
        # Move the point along the ray from the centre.
        dx, dy = x - center[0], y - center[1]
        length = math.hypot(dx, dy)
        offset = gaussian(rng, sigma) + spurious.get(i, 0.0)
        rows.append((x + offset * dx / length, y + offset * dy / length))
    header = sample_header(
        [
            "Edge points of a circular hole of radius 40 px seen at a 35 degree tilt (pixels),",
            "with two spurious edge points.",
        ],
        {
            "family": "ellipse",
            "cx": repr(center[0]),
            "cy": repr(center[1]),
            "radius_x": repr(rx),
            "radius_y": repr(ry),
            "angle_deg": "22.0",
            "sigma": repr(sigma),
            "outliers": index_list(spurious),
        },
        try_it="cfit ellipse --ignore 2 tilted_hole.csv",
        columns="u,v",
    )
    return header + "".join(f"{x:.3f},{y:.3f}\n" for x, y in rows)


def elliptic_arc(rng):
    """A partial arc, about 120 degrees around the end of the major axis, of
    an elongated ellipse (mm): a cam flank measured on a coordinate
    measuring machine, with probing noise."""
    center = (12.5, -4.0)
    rx, ry = 60.0, 20.0
    angle = math.radians(-15.0)
    count = 41
    sigma = 0.002
    c, s = math.cos(angle), math.sin(angle)
    rows = []
    for i in range(count):
        t = math.radians(-60.0 + 120.0 * i / (count - 1))
        u, v = rx * math.cos(t), ry * math.sin(t)
        rows.append((center[0] + c * u - s * v + gaussian(rng, sigma),
                     center[1] + s * u + c * v + gaussian(rng, sigma)))
    header = sample_header(
        "A 120 degree arc around the end of the major axis of an elongated ellipse (mm).",
        {
            "family": "ellipse",
            "cx": repr(center[0]),
            "cy": repr(center[1]),
            "radius_x": repr(rx),
            "radius_y": repr(ry),
            "angle_deg": "-15.0",
            "sigma": repr(sigma),
            "outliers": "",
        },
        try_it="cfit ellipse elliptic_arc.txt",
        columns="x y",
    )
    return header + "".join(f"{x:.5f} {y:.5f}\n" for x, y in rows)


def shaft_with_lobes(rng):
    """A turned shaft measured on a roundness instrument at 360 angles (mm):
    centreless grinding or a three-jaw chuck leaves a three-lobed form,
    whose peak-to-valley about the true centre is the form error, plus
    probing noise of a few tenths of a micrometre."""
    centre = (75.0, -40.0)
    radius = 10.0
    lobes = 3
    amplitude = 0.004  # of the lobes, radial: form error 2 * amplitude
    phase = 0.4
    sigma = 0.0003  # probing noise, radial
    count = 360
    rows = []
    for i in range(count):
        a = 2.0 * math.pi * i / count
        r = radius + amplitude * math.cos(lobes * a + phase) + gaussian(rng, sigma)
        rows.append((centre[0] + r * math.cos(a), centre[1] + r * math.sin(a)))
    header = sample_header(
        "A turned shaft with three-lobed form error, 360 points (mm).",
        {
            "family": "circle",
            "cx": repr(centre[0]),
            "cy": repr(centre[1]),
            "radius": repr(radius),
            "lobes": str(lobes),
            "form_error": repr(2 * amplitude),
            "sigma": repr(sigma),
            "outliers": "",
        },
        try_it="cfit circle --criterion minimum-zone shaft_lobes.csv",
        columns="x,y",
    )
    return header + "".join(f"{x:.6f},{y:.6f}\n" for x, y in rows)


def ordered_rows(tagged):
    """Points tagged (position, x, y, outlier) in the order of their position
    along the shape, as an edge detector lists them, and the indices of the
    outliers in that order."""
    tagged.sort(key=lambda row: row[0])
    rows = [(x, y) for _, x, y, _ in tagged]
    outliers = [i for i, row in enumerate(tagged) if row[3]]
    return rows, outliers


def weld_seam(rng):
    """Edge points of a weld seam's edge found by a line-scan camera (mm):
    70 % on the edge itself, 20 % on the parallel edge of the seam's bead
    0.6 mm beside it over part of the length, 10 % on a burr standing off
    the edge over a short stretch."""
    angle = math.radians(-7.0)
    centre = (60.0, 35.0)
    half_length = 30.0
    sigma = 0.01
    edge, bead, burr = 840, 240, 120
    c, s = math.cos(angle), math.sin(angle)
    normal = (-s, c)

    def point(t, offset):
        return (t, centre[0] + t * c + offset * normal[0], centre[1] + t * s + offset * normal[1])

    tagged = []
    for _ in range(edge):
        tagged.append(point(rng.uniform(-half_length, half_length), gaussian(rng, sigma)) + (False,))
    for _ in range(bead):
        tagged.append(point(rng.uniform(-half_length, 0.4 * half_length), 0.6 + gaussian(rng, sigma)) + (True,))
    for _ in range(burr):
        t = rng.uniform(0.5 * half_length, 0.75 * half_length)
        tagged.append(point(t, rng.uniform(0.05, 0.9)) + (True,))
    rows, outliers = ordered_rows(tagged)
    header = sample_header(
        ["Edge points of a weld seam (mm), 1200 points: 30 % outliers from the bead's parallel",
         "edge 0.6 mm beside it and from a burr."],
        {
            "family": "line",
            "angle_deg": "-7.0",
            "cosine": repr(c),
            "sine": repr(s),
            "distance": repr(c * centre[1] - s * centre[0]),
            "sigma": repr(sigma),
            "outliers": index_list(outliers),
        },
        try_it="cfit line --robust tukey weld_seam_line.csv",
        columns="x,y",
    )
    return header + "".join(f"{x:.5f},{y:.5f}\n" for x, y in rows)


def lens_rim(rng):
    """Edge points of a lens rim seen from above (pixels): 70 % on the rim,
    20 % on the chamfer's arc 6 px inside it over a third of the turn, 10 %
    on reflections scattered between the rim and the chamfer and beyond."""
    centre = (512.3, 384.8)
    radius = 180.0
    sigma = 0.25
    rim, chamfer, glints = 1050, 300, 150
    tagged = []
    for _ in range(rim):
        a = rng.uniform(-math.pi, math.pi)
        r = radius + gaussian(rng, sigma)
        tagged.append((a, centre[0] + r * math.cos(a), centre[1] + r * math.sin(a), False))
    for _ in range(chamfer):
        a = rng.uniform(0.2, 0.2 + 2.0 * math.pi / 3.0)
        r = radius - 6.0 + gaussian(rng, sigma)
        tagged.append((a, centre[0] + r * math.cos(a), centre[1] + r * math.sin(a), True))
    for _ in range(glints):
        a = rng.uniform(-2.6, -1.4)
        r = radius + rng.uniform(-14.0, 10.0)
        tagged.append((a, centre[0] + r * math.cos(a), centre[1] + r * math.sin(a), True))
    rows, outliers = ordered_rows(tagged)
    header = sample_header(
        ["Edge points of a lens rim (pixels), 1500 points: 30 % outliers from the chamfer's arc",
         "6 px inside the rim and from reflections."],
        {
            "family": "circle",
            "cx": repr(centre[0]),
            "cy": repr(centre[1]),
            "radius": repr(radius),
            "sigma": repr(sigma),
            "outliers": index_list(outliers),
        },
        try_it="cfit circle --robust tukey --sample lens_rim_circle.csv",
        columns="x,y",
    )
    return header + "".join(f"{x:.3f},{y:.3f}\n" for x, y in rows)


def gasket(rng):
    """Edge points of a gasket's outer edge seen at a tilt (pixels): 70 % on
    the ellipse of the edge, 30 % on the neighbouring edge of the gasket's
    inner lip, an ellipse 5 px smaller over half the turn."""
    center = (400.0, 300.0)
    rx, ry = 150.0, 95.0
    angle = math.radians(28.0)
    sigma = 0.3
    outer, lip = 700, 300
    c, s = math.cos(angle), math.sin(angle)

    def point(t, shrink, offset):
        u, v = (rx - shrink) * math.cos(t), (ry - shrink) * math.sin(t)
        # Noise along the ellipse's normal at t.
        nu, nv = (ry - shrink) * math.cos(t), (rx - shrink) * math.sin(t)
        length = math.hypot(nu, nv)
        u, v = u + offset * nu / length, v + offset * nv / length
        return (t, center[0] + c * u - s * v, center[1] + s * u + c * v)

    tagged = []
    for _ in range(outer):
        tagged.append(point(rng.uniform(-math.pi, math.pi), 0.0, gaussian(rng, sigma)) + (False,))
    for _ in range(lip):
        tagged.append(point(rng.uniform(-0.3, math.pi - 0.3), 5.0, gaussian(rng, sigma)) + (True,))
    rows, outliers = ordered_rows(tagged)
    header = sample_header(
        ["Edge points of a gasket seen at a tilt (pixels), 1000 points: 30 % outliers from the",
         "inner lip's edge, 5 px inside over half the turn."],
        {
            "family": "ellipse",
            "cx": repr(center[0]),
            "cy": repr(center[1]),
            "radius_x": repr(rx),
            "radius_y": repr(ry),
            "angle_deg": "28.0",
            "sigma": repr(sigma),
            "outliers": index_list(outliers),
        },
        try_it="cfit ellipse --robust tukey --sample gasket_ellipse.csv",
        columns="x,y",
    )
    return header + "".join(f"{x:.3f},{y:.3f}\n" for x, y in rows)


# Each sample has a seed of its own, so adding a sample changes no other.
SAMPLES = {
    "edge_burrs.csv": (edge_with_burrs, SEED + 0),
    "profile_spikes.txt": (profile_with_spikes, SEED + 1),
    "bore_chips.csv": (bore_with_chips, SEED + 100),
    "arc_large_radius.txt": (arc_of_large_radius, SEED + 101),
    "shaft_lobes.csv": (shaft_with_lobes, SEED + 500),
    "reflector_profile.csv": (reflector_profile, SEED + 300),
    "board_fiducials.txt": (board_fiducials, SEED + 400),
    "part_edges.txt": (part_edges, SEED + 401),
    "tilted_hole.csv": (tilted_hole, SEED + 200),
    "elliptic_arc.txt": (elliptic_arc, SEED + 201),
    "weld_seam_line.csv": (weld_seam, SEED + 600),
    "lens_rim_circle.csv": (lens_rim, SEED + 601),
    "gasket_ellipse.csv": (gasket, SEED + 602),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)),
                        help="directory to write the samples into")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, (make, seed) in SAMPLES.items():
        text = make(random.Random(seed))
        with open(os.path.join(args.out, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
