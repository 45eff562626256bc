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
    header = (
        "# Edge points of a straight machined edge with burrs (mm).\n"
        "# Written by examples/generate.py; run it again instead of editing.\n"
        + truth_line({
            "family": "line",
            "angle_deg": "11.5",
            "cosine": repr(c),
            "sine": repr(s),
            "distance": repr(distance),
            "sigma": repr(sigma),
            "outliers": ",".join(str(i) for i in sorted(burrs)),
        })
        + "# Try: cfit line --ignore 3 edge_burrs.csv\n"
        "x,y\n"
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
    header = (
        "# Straightness profile of a ground guideway with spikes (mm): x along it, z height.\n"
        "# Written by examples/generate.py; run it again instead of editing.\n"
        + truth_line({
            "family": "line",
            "angle_deg": repr(math.degrees(angle)),
            "cosine": repr(c),
            "sine": repr(s),
            "distance": repr(z0 * c),
            "zone_half_width": repr(half_height * c),
            "outliers": ",".join(str(i) for i in sorted(spikes)),
        })
        + "# Try: cfit line --min-zone --ignore 4 profile_spikes.txt\n"
        "x z\n"
    )
    return header + "".join(f"{x:.3f} {z:.9f}\n" for x, z in rows)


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
    header = (
        "# Edge points of a circular hole of radius 40 px seen at a 35 degree tilt (pixels),\n"
        "# with two spurious edge points.\n"
        "# Written by examples/generate.py; run it again instead of editing.\n"
        + truth_line({
            "family": "ellipse",
            "cx": repr(center[0]),
            "cy": repr(center[1]),
            "radius_x": repr(rx),
            "radius_y": repr(ry),
            "angle_deg": "22.0",
            "sigma": repr(sigma),
            "outliers": ",".join(str(i) for i in sorted(spurious)),
        })
        + "# Try: cfit ellipse --ignore 2 tilted_hole.csv\n"
        "u,v\n"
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
    header = (
        "# A 120 degree arc around the end of the major axis of an elongated ellipse (mm).\n"
        "# Written by examples/generate.py; run it again instead of editing.\n"
        + truth_line({
            "family": "ellipse",
            "cx": repr(center[0]),
            "cy": repr(center[1]),
            "radius_x": repr(rx),
            "radius_y": repr(ry),
            "angle_deg": "-15.0",
            "sigma": repr(sigma),
            "outliers": "",
        })
        + "# Try: cfit ellipse elliptic_arc.txt\n"
        "x y\n"
    )
    return header + "".join(f"{x:.5f} {y:.5f}\n" for x, y in rows)


# Each sample has a seed of its own, so adding a sample changes no other.
SAMPLES = {
    "edge_burrs.csv": (edge_with_burrs, SEED + 0),
    "profile_spikes.txt": (profile_with_spikes, SEED + 1),
    "tilted_hole.csv": (tilted_hole, SEED + 200),
    "elliptic_arc.txt": (elliptic_arc, SEED + 201),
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
