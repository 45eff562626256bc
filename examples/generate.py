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
    header = (
        "# A bore probed at 70 points with two burrs and a chip (mm).\n"
        "# Written by examples/generate.py; run it again instead of editing.\n"
        + truth_line({
            "family": "circle",
            "cx": repr(centre[0]),
            "cy": repr(centre[1]),
            "radius": repr(radius),
            "sigma": repr(sigma),
            "outliers": ",".join(str(i) for i in sorted(defects)),
        })
        + "# Try: cfit circle --ignore 3 bore_chips.csv\n"
        "x,y\n"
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
    header = (
        "# Edge points of a large disc over a 60 degree arc, noisy (mm).\n"
        "# Written by examples/generate.py; run it again instead of editing.\n"
        + truth_line({
            "family": "circle",
            "cx": repr(centre[0]),
            "cy": repr(centre[1]),
            "radius": repr(radius),
            "sigma": repr(sigma),
            "arc_deg": "60",
            "outliers": "",
        })
        + "# Try: cfit circle --refine arc_large_radius.txt, against plain cfit circle\n"
        "x y\n"
    )
    return header + "".join(f"{x:.4f} {y:.4f}\n" for x, y in rows)


# Each sample has a seed of its own, so adding a sample changes no other.
SAMPLES = {
    "edge_burrs.csv": (edge_with_burrs, SEED + 0),
    "profile_spikes.txt": (profile_with_spikes, SEED + 1),
    "bore_chips.csv": (bore_with_chips, SEED + 100),
    "arc_large_radius.txt": (arc_of_large_radius, SEED + 101),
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
