"""Shared data makers and independent numpy references for the package tests.

The tests import the package from the build tree (ctest sets PYTHONPATH);
CFIT_SOURCE_DIR is the checkout and CFIT the cfit program, when built.
"""
import itertools
import math
import os
from pathlib import Path

import numpy as np
import pytest

SOURCE_DIR = Path(os.environ.get("CFIT_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def noisy_line(count, angle_degrees, offset, noise, seed, spread=10.0):
    """Points along the line of direction angle at signed distance offset
    from the origin, with Gaussian noise across it."""
    rng = np.random.default_rng(seed)
    angle = math.radians(angle_degrees)
    direction = np.array([math.cos(angle), math.sin(angle)])
    normal = np.array([-direction[1], direction[0]])
    along = rng.uniform(-spread, spread, count)
    across = offset + rng.normal(0.0, noise, count)
    return along[:, None] * direction + across[:, None] * normal


def with_outliers(points, indices, size, seed):
    """A copy of points with the given rows moved far off the line."""
    rng = np.random.default_rng(seed)
    moved = points.copy()
    for i in indices:
        moved[i] += rng.choice([-1.0, 1.0], 2) * rng.uniform(size, 2 * size, 2)
    return moved


def tls_line(points):
    """Total-least-squares line by SVD: (unit direction, centroid, rms distance)."""
    centroid = points.mean(axis=0)
    _, singular, vt = np.linalg.svd(points - centroid)
    rms = singular[1] / math.sqrt(len(points)) if len(singular) > 1 else 0.0
    return vt[0], centroid, rms


def best_exclusion(points, count):
    """Brute force: the excluded index set (the first in lexicographic order
    among equals) whose removal gives the smallest TLS rms, and that rms."""
    best = (None, math.inf)
    everything = np.arange(len(points))
    for excluded in itertools.combinations(range(len(points)), count):
        rms = tls_line(points[np.setdiff1d(everything, excluded)])[2]
        if rms < best[1]:
            best = (excluded, rms)
    return best


def half_zone_width(points):
    """Minimum over directions of half the width of the band holding points:
    a scan of angles, zoomed in around the best one a few times."""
    def half_widths(angles):
        offsets = points @ np.stack([-np.sin(angles), np.cos(angles)])
        return 0.5 * (offsets.max(axis=0) - offsets.min(axis=0))

    angles = np.linspace(0.0, math.pi, 20001)
    for _ in range(4):
        widths = half_widths(angles)
        best = angles[np.argmin(widths)]
        step = angles[1] - angles[0]
        angles = np.linspace(best - step, best + step, 2001)
    return half_widths(angles).min()


def distances(points, direction, through):
    """Perpendicular distances of points from the line through `through`
    along `direction` (unit), by the 2-D cross product."""
    d = points - through
    return np.abs(d[:, 0] * direction[1] - d[:, 1] * direction[0])


def without_seconds(result):
    """to_dict() of a result without its timing, for exact comparisons."""
    data = result.to_dict()
    data.pop("seconds")
    return data


@pytest.fixture
def line_points():
    return noisy_line(60, 25.0, 3.0, 0.05, seed=7)
