"""Plots the standard uncertainty of a fitted circle's radius against the
angle of the arc the points cover, as docs/UNCERTAINTY.md shows it.

    PYTHONPATH=out/release/python /usr/bin/python3 scripts/uncertainty_plot.py [docs/uncertainty_radius.svg]

For each arc from 360 down to 20 degrees: 50 points evenly spread over the
arc of a circle of radius 1, each moved along its radius by Gaussian noise
of sigma 0.01, fitted by the geometric (refined) circle fit. The line is the
standard uncertainty of the radius the library reports for one such set
(the median over the trials); the dots are the standard deviation of the
fitted radius over the trials, the spread the uncertainty predicts. Seeded:
every run writes the same file. The SVG is written by hand (no plotting
library needed).
"""
import math
import sys

import numpy as np

import cfit

COUNT = 50
NOISE = 0.01
RADIUS = 1.0
TRIALS = 400
SEED = 20270102
ARCS = [360, 330, 300, 270, 240, 210, 180, 160, 140, 120, 105, 90, 80, 70, 60, 50, 45, 40, 35, 30, 25, 20]


def arc_points(arc_degrees, rng):
    """COUNT points spread evenly over the arc (the closed circle without
    repeating its first point), with radial noise."""
    arc = math.radians(arc_degrees)
    steps = COUNT if arc_degrees == 360 else COUNT - 1
    t = np.arange(COUNT) * (arc / steps)
    r = RADIUS + rng.normal(0.0, NOISE, COUNT)
    return np.stack([r * np.cos(t), r * np.sin(t)], axis=1)


def figures(arc_degrees, rng):
    """(median reported std of the radius, std of the fitted radius) over the trials."""
    reported, fitted = [], []
    for _ in range(TRIALS):
        points = arc_points(arc_degrees, rng)
        fit = cfit.fit_circle(points, refine=True)
        reported.append(fit.uncertainty(points).std["radius"])
        fitted.append(fit.radius)
    return float(np.median(reported)), float(np.std(fitted, ddof=1))


# The plot: x the arc in degrees (linear, 0 to 360), y the uncertainty in
# units of the noise sigma (logarithmic).
WIDTH, HEIGHT = 640, 400
LEFT, RIGHT, TOP, BOTTOM = 78, 30, 48, 58
Y_DECADES = (-1, 2)  # 0.1 to 100 sigma


def px(arc):
    return LEFT + (WIDTH - LEFT - RIGHT) * arc / 360.0


def py(value):
    low, high = Y_DECADES
    fraction = (math.log10(value) - low) / (high - low)
    return HEIGHT - BOTTOM - (HEIGHT - TOP - BOTTOM) * fraction


def svg(rows):
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
           f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif" font-size="13">',
           f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
           f'<text x="{WIDTH / 2}" y="24" text-anchor="middle" font-size="15">'
           f'Standard uncertainty of a circle\'s radius against the arc</text>']
    x0, x1, y0, y1 = LEFT, WIDTH - RIGHT, TOP, HEIGHT - BOTTOM
    # Grid and ticks.
    for arc in range(0, 361, 45):
        x = px(arc)
        out.append(f'<line x1="{x:.1f}" y1="{y0}" x2="{x:.1f}" y2="{y1}" stroke="#e4e4e4"/>')
        out.append(f'<text x="{x:.1f}" y="{y1 + 18}" text-anchor="middle">{arc}°</text>')
    low, high = Y_DECADES
    for decade in range(low, high + 1):
        for step in range(1, 10):
            value = step * 10.0 ** decade
            if decade == high and step > 1:
                break
            y = py(value)
            major = step == 1
            out.append(f'<line x1="{x0}" y1="{y:.1f}" x2="{x1}" y2="{y:.1f}" '
                       f'stroke="{"#d0d0d0" if major else "#f0f0f0"}"/>')
            if major:
                label = {-1: "0.1", 0: "1", 1: "10", 2: "100", 3: "1000"}[decade]
                out.append(f'<text x="{x0 - 8}" y="{y + 4:.1f}" text-anchor="end">{label}</text>')
    out.append(f'<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" fill="none" stroke="#555"/>')
    out.append(f'<text x="{(x0 + x1) / 2}" y="{HEIGHT - 16}" text-anchor="middle">'
               f'angle of the arc the {COUNT} points cover</text>')
    out.append(f'<text transform="translate(22 {(y0 + y1) / 2}) rotate(-90)" text-anchor="middle">'
               f'u(radius) / σ of the noise</text>')
    # The reference level sigma / sqrt(n) of a full circle.
    full = 1.0 / math.sqrt(COUNT)
    out.append(f'<line x1="{x0}" y1="{py(full):.1f}" x2="{x1}" y2="{py(full):.1f}" stroke="#999" '
               f'stroke-dasharray="5 4"/>')
    out.append(f'<text x="{px(90):.1f}" y="{py(full) - 7:.1f}" fill="#777">σ / √n: the full circle</text>')
    # Reported (line) and observed (dots).
    path = " ".join(f'{"M" if i == 0 else "L"}{px(a):.1f},{py(r / NOISE):.1f}' for i, (a, r, _) in enumerate(rows))
    out.append(f'<path d="{path}" fill="none" stroke="#1f6fb4" stroke-width="2.2"/>')
    for a, _, s in rows:
        out.append(f'<circle cx="{px(a):.1f}" cy="{py(s / NOISE):.1f}" r="4" fill="none" stroke="#d1495b" '
                   f'stroke-width="1.8"/>')
    # Legend.
    lx, ly = px(205), TOP + 22
    out.append(f'<rect x="{lx - 10}" y="{ly - 16}" width="{x1 - lx}" height="50" fill="white" stroke="#ccc"/>')
    out.append(f'<line x1="{lx}" y1="{ly - 4}" x2="{lx + 24}" y2="{ly - 4}" stroke="#1f6fb4" stroke-width="2.2"/>')
    out.append(f'<text x="{lx + 32}" y="{ly}">reported by uncertainty()</text>')
    out.append(f'<circle cx="{lx + 12}" cy="{ly + 18}" r="4" fill="none" stroke="#d1495b" stroke-width="1.8"/>')
    out.append(f'<text x="{lx + 32}" y="{ly + 22}">spread over {TRIALS} noisy trials</text>')
    out.append(f'<text x="{px(14):.1f}" y="{py(0.5):.1f}" fill="#555" font-size="12">'
               f'{COUNT} points, radial noise</text>')
    out.append(f'<text x="{px(14):.1f}" y="{py(0.5) + 16:.1f}" fill="#555" font-size="12">'
               f'σ = {NOISE} × radius, geometric fit</text>')
    # Where the first-order figure falls short: the noise nears the depth
    # (sagitta) of the arc, and the fitted radius grows long tails.
    shortest = rows[0]
    out.append(f'<text x="{px(shortest[0]) + 10:.1f}" y="{py(shortest[2] / NOISE) + 4:.1f}" fill="#d1495b" '
               f'font-size="12">noise near the arc\'s depth: long tails</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "docs/uncertainty_radius.svg"
    rng = np.random.default_rng(SEED)
    rows = []
    for arc in ARCS:
        reported, spread = figures(arc, rng)
        rows.append((arc, reported, spread))
        print(f"{arc:4d} degrees: reported {reported / NOISE:9.3f} sigma, spread {spread / NOISE:9.3f} sigma")
    with open(target, "w", encoding="utf-8") as f:
        f.write(svg(sorted(rows)))
    print("plot: " + target)


if __name__ == "__main__":
    main()
