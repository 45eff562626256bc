"""Shared data makers and independent numpy references for the package tests.

The tests import the package from the build tree (ctest sets PYTHONPATH);
CFIT_SOURCE_DIR is the checkout and CFIT the cfit program, when built.
"""
import itertools
import math
import os
import signal
import threading
import time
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


def program_json(tmp_path, arguments, rows):
    """What `cfit ARGUMENTS --format json FILE` reports for a file of these
    rows (repr keeps every double exact), without its input file name."""
    import json
    import subprocess

    path = tmp_path / "input.txt"
    path.write_text("".join(" ".join(repr(float(v)) for v in row) + "\n" for row in np.asarray(rows).tolist()))
    done = subprocess.run([os.environ["CFIT"], *arguments, "--format", "json", str(path)],
                          capture_output=True, text=True, check=True)
    data = json.loads(done.stdout)
    data.pop("input")
    return data


# Keys of the program's report that to_dict() does not write yet. The
# program reports "uncertainty" for its least-squares fits; it is compared
# here once to_dict() writes it too (then this set is emptied).
NOT_YET_IN_TO_DICT = {"uncertainty"}


def assert_same_report(ours, program):
    """to_dict() against the program's report, apart from the timing: the
    same keys in the same order at every level, and the same values, floats
    to the bit (the program's JSON keeps every double exact)."""
    program = {k: v for k, v in program.items() if k not in NOT_YET_IN_TO_DICT or k in ours}
    assert list(ours) == list(program)
    assert_identical({k: v for k, v in ours.items() if k != "seconds"},
                     {k: v for k, v in program.items() if k != "seconds"})


def assert_identical(a, b, where="result"):
    """Nested equality with dict keys in order, and floats equal to the bit
    (float.hex tells -0.0 from 0.0 and compares NaN) and of the same type."""
    assert type(a) is type(b), f"{where}: {type(a).__name__} against {type(b).__name__}"
    if isinstance(a, dict):
        assert list(a) == list(b), where
        for key in a:
            assert_identical(a[key], b[key], f"{where}.{key}")
    elif isinstance(a, list):
        assert len(a) == len(b), where
        for i, (x, y) in enumerate(zip(a, b)):
            assert_identical(x, y, f"{where}[{i}]")
    elif isinstance(a, float):
        assert a.hex() == b.hex(), f"{where}: {a!r} against {b!r}"
    else:
        assert a == b, where


needs_program = pytest.mark.skipif(not os.environ.get("CFIT"), reason="the cfit program is not built")


# How long a search may take to return once asked to stop (by Ctrl-C or its
# deadline). The searches look at their stop token every few milliseconds;
# the promise is 100 ms, which also absorbs a busy machine's scheduling.
STOP_LATENCY_LIMIT = 0.1


def noisy_ellipse(count, seed, radii=(3.0, 1.0), noise=0.01):
    """Points at random angles on an axis-aligned ellipse, with Gaussian noise."""
    rng = np.random.default_rng(seed)
    t = rng.uniform(0.0, 2 * math.pi, count)
    return np.stack([radii[0] * np.cos(t), radii[1] * np.sin(t)], axis=1) + rng.normal(0.0, noise, (count, 2))


# Excluding 2 of 1600 points, the ellipse search fits the rest for every
# pair: some ten seconds, so only a stop ends it within the tests' bounds.
SECONDS_LONG_ELLIPSE = noisy_ellipse(1600, seed=5)
SECONDS_LONG_SEARCH = dict(ignore=2)


class SigintTimer:
    """Sends SIGINT to this process from a timer thread after delay seconds;
    `sent` is the time.monotonic() of the signal."""

    def __init__(self, delay):
        self.sent = None

        def send():
            self.sent = time.monotonic()
            os.kill(os.getpid(), signal.SIGINT)

        self._timer = threading.Timer(delay, send)
        self._timer.start()

    def join(self):
        self._timer.join()
