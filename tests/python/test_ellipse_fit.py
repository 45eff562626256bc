"""fit_ellipse and fit_ellipse_fixed_point against the direct least-squares
ellipse as a scipy generalised eigenproblem, and their result object."""
import itertools
import json
import math
import pickle

import numpy as np
import pytest
import scipy.linalg

import cfit
from conftest import assert_same_report, needs_program, program_json


def noisy_ellipse(count, center, radii, angle, noise, seed, arc=(0.0, 2 * math.pi)):
    rng = np.random.default_rng(seed)
    t = rng.uniform(*arc, count)
    local = np.stack([radii[0] * np.cos(t), radii[1] * np.sin(t)], axis=1)
    local += rng.normal(0.0, noise, local.shape)
    c, s = math.cos(angle), math.sin(angle)
    return np.asarray(center) + local @ np.array([[c, -s], [s, c]]).T


def direct_ellipse(points):
    """The conic a x^2 + b xy + c y^2 + d x + e y + f = 0 minimising the
    algebraic error under 4ac - b^2 = 1: the generalised eigenvector of
    (D^T D, C) with 4ac - b^2 > 0, in coordinates centred on the mean. Gives
    (centre, (radius x >= radius y), angle in (-pi/2, pi/2])."""
    mean = points.mean(axis=0)
    x, y = (points - mean).T
    design = np.column_stack([x * x, x * y, y * y, x, y, np.ones(len(x))])
    constraint = np.zeros((6, 6))
    constraint[0, 2] = constraint[2, 0] = 2.0
    constraint[1, 1] = -1.0
    values, vectors = scipy.linalg.eig(design.T @ design, constraint)
    candidates = [np.real(v) for value, v in zip(values, vectors.T)
                  if np.isfinite(value) and 4 * v[0].real * v[2].real - v[1].real ** 2 > 0]
    a, b, c, d, e, f = candidates[0]
    x0, y0 = np.linalg.solve([[2 * a, b], [b, 2 * c]], [-d, -e])
    at_centre = a * x0 * x0 + b * x0 * y0 + c * y0 * y0 + d * x0 + e * y0 + f
    eigenvalues, axes = np.linalg.eigh([[a, b / 2], [b / 2, c]])
    radii = np.sqrt(-at_centre / eigenvalues)
    major = int(np.argmax(radii))
    angle = math.atan2(axes[1, major], axes[0, major])
    angle = math.remainder(angle, math.pi)  # the axis, not its direction
    if angle <= -math.pi / 2:
        angle += math.pi
    return np.array([x0, y0]) + mean, np.sort(radii)[::-1], angle


def radial_distances(points, center, radii, angle):
    """From each point to where the ray from the centre through it crosses
    the ellipse: t on the ray (u, v) / |(u, v)| solves (t u / rx)^2 + (t v / ry)^2 = 1."""
    c, s = math.cos(angle), math.sin(angle)
    d = points - center
    u, v = c * d[:, 0] + s * d[:, 1], -s * d[:, 0] + c * d[:, 1]
    length = np.hypot(u, v)
    reach = 1.0 / np.sqrt((u / (length * radii[0])) ** 2 + (v / (length * radii[1])) ** 2)
    return length - reach


def rms(values):
    return math.sqrt(np.mean(np.square(values)))


def assert_ellipse(fit, center, radii, angle, scale, tolerance):
    assert fit.center == pytest.approx(center, abs=tolerance * scale)
    assert fit.radii == pytest.approx(radii, abs=tolerance * scale)
    assert abs(math.remainder(fit.angle - angle, math.pi)) < tolerance * 10


CASES = {
    "tilted": dict(count=40, center=(3.0, -2.0), radii=(5.0, 2.0), angle=0.6, noise=0.02),
    "nearly round, on an arc": dict(count=60, center=(-1.0, 4.0), radii=(3.0, 2.6), angle=-1.2, noise=0.01,
                                    arc=(0.0, 4.0)),
    "far from the origin": dict(count=50, center=(5000.0, 3000.0), radii=(40.0, 10.0), angle=1.4, noise=0.1),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_direct_fit_matches_the_generalised_eigenproblem(case):
    points = noisy_ellipse(seed=case["count"], **case)
    fit = cfit.fit_ellipse(points)
    center, radii, angle = direct_ellipse(points)
    assert_ellipse(fit, center, radii, angle, scale=max(case["radii"]), tolerance=1e-7)
    assert fit.rms_error == pytest.approx(rms(radial_distances(points, center, radii, angle)), rel=1e-6)
    assert fit.radii[0] >= fit.radii[1] and -math.pi / 2 < fit.angle <= math.pi / 2
    assert fit.accepted and fit.ignored.size == 0 and not fit.fixed_point


@pytest.mark.parametrize("ignore", [1, 2])
def test_exclusion_matches_brute_force(ignore):
    points = noisy_ellipse(seed=5, count=11, center=(1.0, 1.0), radii=(4.0, 2.5), angle=0.3, noise=0.02)
    points[[2, 7]] *= 1.3
    best = (math.inf, None)
    for excluded in itertools.combinations(range(len(points)), ignore):
        kept = np.delete(points, excluded, axis=0)
        error = rms(radial_distances(kept, *direct_ellipse(kept)))
        if error < best[0]:
            best = (error, excluded)
    fit = cfit.fit_ellipse(points, ignore=ignore)
    assert fit.ignored.tolist() == sorted(best[1], reverse=True)
    assert fit.rms_error == pytest.approx(best[0], rel=1e-6)
    kept = np.delete(points, best[1], axis=0)
    assert_ellipse(fit, *direct_ellipse(kept), scale=4.0, tolerance=1e-7)


def test_residuals_are_shortest_distances_within_the_radial_ones():
    fit = cfit.fit_ellipse(noisy_ellipse(seed=6, **CASES["tilted"]))
    rng = np.random.default_rng(7)
    t, factors = rng.uniform(0.0, 2 * math.pi, 20), rng.uniform(0.5, 1.5, 20)
    c, s = math.cos(fit.angle), math.sin(fit.angle)
    on_ellipse = np.stack([fit.radii[0] * np.cos(t), fit.radii[1] * np.sin(t)], axis=1) @ np.array([[c, -s], [s, c]]).T
    points = fit.center + factors[:, None] * on_ellipse
    # Scaled from the centre by a factor f: the radial distance is (f - 1)
    # times the reach; the shortest one has its sign and is no longer.
    radial = (factors - 1.0) * np.linalg.norm(on_ellipse, axis=1)
    residuals = fit.residuals(points)
    assert np.all(np.sign(residuals) == np.sign(radial))
    assert np.all(np.abs(residuals) <= np.abs(radial) + 1e-12)
    assert fit.residuals(fit.center + on_ellipse) == pytest.approx(0.0, abs=1e-9)
    assert fit.residuals([fit.center])[0] == pytest.approx(-fit.radii[1])
    a, b, cc, d, e, f = fit.conic
    on = fit.center + on_ellipse
    assert a * on[:, 0] ** 2 + b * on[:, 0] * on[:, 1] + cc * on[:, 1] ** 2 + d * on[:, 0] + e * on[:, 1] + f == \
        pytest.approx(0.0, abs=1e-9)


def rounded(points):
    """Points in 1/256 units, halves away from zero."""
    scaled = np.asarray(points) * 256.0
    return (np.sign(scaled) * np.floor(np.abs(scaled) + 0.5)).astype(np.int32)


@pytest.mark.parametrize("case", ["tilted", "nearly round, on an arc"])
def test_fixed_point_fit_is_close_to_the_direct_fit_of_the_rounded_points(case):
    points = noisy_ellipse(seed=8, **CASES[case])
    fit = cfit.fit_ellipse_fixed_point(points)
    as_fitted = rounded(points) / 256.0
    center, radii, angle = direct_ellipse(as_fitted)
    # The integer solve keeps 12 fraction bits of the conic: about 1e-3 of
    # the size, more on a nearly round ellipse.
    assert_ellipse(fit, center, radii, angle, scale=max(CASES[case]["radii"]), tolerance=1e-2)
    assert fit.rms_error == pytest.approx(rms(radial_distances(as_fitted, fit.center, fit.radii, fit.angle)),
                                          rel=1e-9)
    assert fit.fixed_point and fit.accepted


@pytest.mark.parametrize("make", [
    lambda p: p,
    lambda p: p.tolist(),
    lambda p: p.astype(np.float32),                       # the same values as float32
    lambda p: rounded(p),                                 # 1/256 units
    lambda p: np.asfortranarray(rounded(p)),
    lambda p: rounded(p).astype(">i4"),
], ids=["float64", "list", "float32", "int32 units", "int32 fortran", "int32 big-endian"])
def test_fixed_point_input_is_rounded_or_taken_in_units(make):
    points = noisy_ellipse(seed=9, **CASES["tilted"]).astype(np.float32).astype(np.float64)
    fit = cfit.fit_ellipse_fixed_point(make(points))
    reference = cfit.fit_ellipse_fixed_point(rounded(points) / 256.0)
    assert fit.to_dict()["ellipse"] == reference.to_dict()["ellipse"]
    assert fit.residuals(rounded(points)) == pytest.approx(fit.residuals(rounded(points) / 256.0), abs=0)


def test_fixed_point_rounds_halves_away_from_zero():
    points = noisy_ellipse(seed=10, **CASES["tilted"])
    units = rounded(points)
    halves = (units + np.where(units > 0, -0.5, 0.5)) / 256.0   # exactly half a unit towards zero
    assert cfit.fit_ellipse_fixed_point(halves).to_dict()["ellipse"] == \
        cfit.fit_ellipse_fixed_point(units).to_dict()["ellipse"]


@pytest.mark.parametrize("call, name", [
    (lambda: cfit.fit_ellipse(np.zeros((4, 2)) + np.arange(4.0)[:, None]), "cmath_err_degenerate"),
    (lambda: cfit.fit_ellipse(noisy_ellipse(6, (0, 0), (2, 1), 0, 0.0, 1), ignore=2), "cmath_err_degenerate"),
    (lambda: cfit.fit_ellipse(np.column_stack([np.arange(6.0), np.zeros(6)])), "cmath_err_degenerate"),
    (lambda: cfit.fit_ellipse(noisy_ellipse(6, (0, 0), (2, 1), 0, 0.0, 1), ignore=-1), "cmath_err_badNumIgnore"),
    (lambda: cfit.fit_ellipse(noisy_ellipse(6, (0, 0), (2, 1), 0, 0.0, 1), rms_limit=-1.0),
     "cmath_err_badRmsLimit"),
    (lambda: cfit.fit_ellipse_fixed_point(np.column_stack([np.arange(5.0), np.zeros(5)])), "cmath_err_degenerate"),
    (lambda: cfit.fit_ellipse_fixed_point(noisy_ellipse(6, (0, 0), (2, 1), 0, 0.0, 1), rms_limit=-1.0),
     "cmath_err_badRmsLimit"),
    (lambda: cfit.fit_ellipse_fixed_point(noisy_ellipse(400, (0, 0), (6e5, 3e5), 0, 0.0, 1)), "csys_err_overflow"),
])
def test_library_failures_raise_fit_error(call, name):
    with pytest.raises(cfit.FitError) as raised:
        call()
    assert raised.value.name == name


@pytest.mark.parametrize("points, error, text", [
    ([[0.0, 0.0]] * 4 + [[9e6, 0.0]], ValueError, "points: row 4 (9e+06, 0) is outside the fixed-point range"),
    ([[0.0, np.nan]] * 5, ValueError, "points must be finite; row 0"),
    (np.zeros((5, 3), dtype=np.int32), ValueError, "points must have shape (N, 2), not (5, 3)"),
    (np.zeros(10, dtype=np.int32), ValueError, "not (10,)"),
    ([["a", "b"]] * 5, TypeError, "real numbers"),
])
def test_bad_fixed_point_input(points, error, text):
    with pytest.raises(error) as raised:
        cfit.fit_ellipse_fixed_point(points)
    assert text in str(raised.value)


def test_a_search_stops_at_its_timeout():
    points = noisy_ellipse(seed=11, count=200, center=(0.0, 0.0), radii=(3.0, 1.0), angle=0.0, noise=0.01)
    with pytest.raises(TimeoutError):
        cfit.fit_ellipse(points, ignore=3, timeout=0.05)


def test_result_is_immutable_and_pickles():
    fit = cfit.fit_ellipse(noisy_ellipse(seed=12, **CASES["tilted"]), ignore=1)
    with pytest.raises(AttributeError):
        fit.angle = 0.0
    for array in (fit.center, fit.radii, fit.conic, fit.ignored):
        with pytest.raises(ValueError):
            array[0] = 1
    assert pickle.loads(pickle.dumps(fit)).to_dict() == fit.to_dict()
    assert repr(fit).startswith("EllipseFit(center=(")
    assert "fixed_point=True" in repr(cfit.fit_ellipse_fixed_point(noisy_ellipse(seed=13, **CASES["tilted"])))
    json.dumps(fit.to_dict())


@needs_program
@pytest.mark.parametrize("fit, arguments", [
    (lambda p: cfit.fit_ellipse(p), []),
    (lambda p: cfit.fit_ellipse(p, ignore=2, rms_limit=0.05), ["--ignore", "2", "--rms-limit", "0.05"]),
    (lambda p: cfit.fit_ellipse_fixed_point(p), ["--fixed-point"]),
    (lambda p: cfit.fit_ellipse_fixed_point(p, rms_limit=0.001), ["--fixed-point", "--rms-limit", "0.001"]),
])
def test_to_dict_matches_the_program(tmp_path, fit, arguments):
    points = noisy_ellipse(seed=14, count=14, center=(2.0, -3.0), radii=(6.0, 3.5), angle=0.9, noise=0.03)
    points[[1, 8]] *= 1.2
    assert_same_report(fit(points).to_dict(), program_json(tmp_path, ["ellipse", *arguments], points))
