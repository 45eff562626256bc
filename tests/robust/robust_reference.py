"""Independent M-estimates for the robust fit tests.

Reads from the file named on the command line: a header line
"shape loss f_scale" (shape line|circle|ellipse, loss
linear|huber|cauchy|tukey), a line with the start parameters, then one
"x y" line per point. Prints the fitted parameters, one per line:
line (angle, d) of cos(angle)*y - sin(angle)*x = d; circle (cx, cy, r);
ellipse (cx, cy, a, b, angle). The geometric distances are measured
independently: the point-to-ellipse distance by a dense parametric search
polished by Newton's method on the derivative of the squared distance.
"""
import sys

import numpy as np
from scipy.optimize import least_squares


def ellipse_distance(points, cx, cy, a, b, angle):
    c, s = np.cos(angle), np.sin(angle)
    dx, dy = points[:, 0] - cx, points[:, 1] - cy
    u, v = c * dx + s * dy, -s * dx + c * dy
    grid = np.linspace(0.0, 2.0 * np.pi, 4096, endpoint=False)
    d2 = (u[:, None] - a * np.cos(grid)) ** 2 + (v[:, None] - b * np.sin(grid)) ** 2
    t = grid[np.argmin(d2, axis=1)]
    for _ in range(40):
        first = (b * b - a * a) * np.sin(t) * np.cos(t) + a * u * np.sin(t) - b * v * np.cos(t)
        second = (b * b - a * a) * np.cos(2 * t) + a * u * np.cos(t) + b * v * np.sin(t)
        t = t - first / np.where(second == 0, 1.0, second)
    dist = np.hypot(a * np.cos(t) - u, b * np.sin(t) - v)
    inside = (u / a) ** 2 + (v / b) ** 2 < 1.0
    return np.where(inside, -dist, dist)


def residuals(shape, points):
    if shape == "line":
        return lambda p: np.cos(p[0]) * points[:, 1] - np.sin(p[0]) * points[:, 0] - p[1]
    if shape == "circle":
        return lambda p: np.hypot(points[:, 0] - p[0], points[:, 1] - p[1]) - p[2]
    return lambda p: ellipse_distance(points, *p)


def tukey(z):
    """Tukey's biweight as a loss of z = (r / f_scale)^2 for least_squares:
    rho(z) = (1 - (1 - z)^3) / 3 up to z = 1, then 1/3; rho' is the
    biweight (1 - u^2)^2."""
    inside = z < 1.0
    w = np.where(inside, 1.0 - z, 0.0)
    return np.vstack([np.where(inside, (1.0 - w ** 3) / 3.0, 1.0 / 3.0), w * w, -2.0 * w])


def main():
    with open(sys.argv[1]) as f:
        shape, loss, f_scale = f.readline().split()
        start = np.array([float(x) for x in f.readline().split()])
        points = np.array([[float(x) for x in line.split()] for line in f if line.strip()])
    f_scale = float(f_scale)
    fun = residuals(shape, points)
    x = least_squares(fun, start, loss=tukey if loss == "tukey" else loss, f_scale=f_scale, method="trf",
                      xtol=1e-15, ftol=1e-15, gtol=1e-15, x_scale="jac").x
    for value in x:
        print(repr(float(value)))


if __name__ == "__main__":
    main()
