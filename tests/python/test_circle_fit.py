"""fit_circle against numpy lstsq (Kasa), scipy generalised eigenproblems (the
algebraic fits) and scipy least squares (the geometric refinement), and its
result object."""
import json
import math
import pickle

import numpy as np
import pytest
import scipy.linalg
from scipy.optimize import least_squares

import cfit
from conftest import assert_same_report, needs_program, program_json


def noisy_circle(count, center, radius, noise, seed, arc=(0.0, 2 * math.pi)):
    rng = np.random.default_rng(seed)
    angles = rng.uniform(*arc, count)
    radii = radius + rng.normal(0.0, noise, count)
    return np.asarray(center) + radii[:, None] * np.stack([np.cos(angles), np.sin(angles)], axis=1)


def radial_rms(points, center, radius, weights=None):
    weights = np.ones(len(points)) if weights is None else weights
    d = np.hypot(points[:, 0] - center[0], points[:, 1] - center[1]) - radius
    return math.sqrt(np.sum(weights * d * d) / np.sum(weights))


def kasa(points, weights=None):
    """lstsq of x^2 + y^2 + D x + E y + F = 0, rows weighted by sqrt(w)."""
    root = np.sqrt(np.ones(len(points)) if weights is None else weights)
    design = np.column_stack([points, np.ones(len(points))]) * root[:, None]
    d, e, f = np.linalg.lstsq(design, -np.sum(points**2, axis=1) * root, rcond=None)[0]
    center = np.array([-d / 2, -e / 2])
    return center, math.sqrt(center @ center - f)


def algebraic(points, method, weights=None):
    """The circle A z + B u + C v + D = 0 of the generalised eigenvector of
    (M, N) whose eigenvalue has the smallest magnitude, in centred and scaled
    coordinates (u, v), z = u^2 + v^2; N is the constraint of the method."""
    w = np.ones(len(points)) if weights is None else np.asarray(weights, dtype=float)
    mean = w @ points / w.sum()
    scale = 1.0 / math.sqrt(np.sum(w * np.sum((points - mean) ** 2, axis=1)) / w.sum())
    u, v = ((points - mean) * scale).T
    xi = np.stack([u * u + v * v, u, v, np.ones(len(u))])
    m = (xi * w) @ xi.T / w.sum()
    mz, mu, mv = m[0, 3], m[1, 3], m[2, 3]
    if method == "pratt":
        n = np.array([[0, 0, 0, -2], [0, 1, 0, 0], [0, 0, 1, 0], [-2, 0, 0, 0]], dtype=float)
    else:
        n = np.array([[4 * mz, 2 * mu, 2 * mv, 0], [2 * mu, 1, 0, 0], [2 * mv, 0, 1, 0], [0, 0, 0, 0]])
        if method == "augmented-taubin":
            c = np.array([mz, mu, mv, 1.0])
            n = n + 2 * (c[:, None] + c[None, :])
    values, vectors = scipy.linalg.eig(m, n)
    finite = np.isfinite(values)
    best = np.argmin(np.where(finite, np.abs(values), np.inf))
    a, b, c, d = np.real(vectors[:, best])
    center = np.array([-b / (2 * a), -c / (2 * a)]) / scale + mean
    return center, math.sqrt((b * b + c * c - 4 * a * d) / (4 * a * a)) / scale


def geometric(points, start, radius=None):
    """scipy least squares of |p - c| - r over c and r (or c alone, with the
    radius given)."""
    def residuals(p):
        r = p[2] if radius is None else radius
        return np.hypot(points[:, 0] - p[0], points[:, 1] - p[1]) - r

    found = least_squares(residuals, start if radius is None else start[:2], xtol=1e-15, ftol=1e-15, gtol=1e-15)
    return found.x[:2], found.x[2] if radius is None else radius


def fixed_radius_algebraic(points, start, radius):
    """scipy least squares of |p - c|^2 - R^2 over c: the centre refinement
    of the Kasa fit with a fixed radius."""
    found = least_squares(lambda c: (points[:, 0] - c[0]) ** 2 + (points[:, 1] - c[1]) ** 2 - radius**2,
                          start[:2], xtol=1e-15, ftol=1e-15, gtol=1e-15)
    return found.x, radius


def assert_circle(fit, center, radius, scale=1.0, tolerance=1e-9):
    assert fit.center == pytest.approx(center, abs=tolerance * scale)
    assert fit.radius == pytest.approx(radius, abs=tolerance * scale)


CASES = {
    "full circle": dict(count=50, center=(2.0, -1.0), radius=3.0, noise=0.02),
    "short arc": dict(count=40, center=(-4.0, 6.0), radius=10.0, noise=0.05, arc=(0.3, 1.2)),
    "far from the origin": dict(count=60, center=(12000.0, -8000.0), radius=25.0, noise=0.01),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
def test_kasa_matches_lstsq(case, weighted):
    points = noisy_circle(seed=case["count"], **case)
    weights = np.random.default_rng(3).uniform(0.2, 2.0, len(points)) if weighted else None
    fit = cfit.fit_circle(points, weights)
    center, radius = kasa(points - case["center"], weights)  # lstsq loses digits far from the origin
    assert_circle(fit, center + case["center"], radius, scale=case["radius"])
    assert fit.rms_error == pytest.approx(radial_rms(points, fit.center, fit.radius, weights), rel=1e-9)
    assert fit.accepted and fit.ignored.size == 0 and fit.weighted is weighted


@pytest.mark.parametrize("method", ["pratt", "taubin", "augmented-taubin"])
@pytest.mark.parametrize("case", ["short arc", "far from the origin"])
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
def test_algebraic_fits_match_the_generalised_eigenproblem(method, case, weighted):
    points = noisy_circle(seed=7, **CASES[case])
    weights = np.random.default_rng(8).uniform(0.2, 2.0, len(points)) if weighted else None
    fit = cfit.fit_circle(points, weights, method=method)
    center, radius = algebraic(points, method, weights)
    assert_circle(fit, center, radius, scale=CASES[case]["radius"], tolerance=1e-7)
    assert fit.rms_error == pytest.approx(radial_rms(points, center, radius, weights), rel=1e-6)
    assert fit.method == method


def test_the_algebraic_fits_are_less_biased_on_a_short_arc():
    # Kasa's radius comes out short on an arc; the algebraic fits are closer
    # to the geometric circle.
    points = noisy_circle(seed=9, count=200, center=(0.0, 0.0), radius=10.0, noise=0.3, arc=(0.0, 1.0))
    center, radius = geometric(points, np.array([0.0, 0.0, 10.0]))
    kasa_error = abs(cfit.fit_circle(points).radius - radius)
    for method in ("pratt", "taubin", "augmented-taubin", "corrected"):
        assert abs(cfit.fit_circle(points, method=method).radius - radius) < kasa_error, method


@pytest.mark.parametrize("method", ["kasa", "pratt", "taubin", "augmented-taubin", "corrected"])
def test_points_on_a_circle_give_that_circle(method):
    points = noisy_circle(12, (2.0, -1.0), 3.0, 0.0, seed=10, arc=(0.0, 2.0))
    fit = cfit.fit_circle(points, method=method)
    assert_circle(fit, (2.0, -1.0), 3.0, tolerance=1e-8)
    assert fit.rms_error == pytest.approx(0.0, abs=1e-8)


@pytest.mark.parametrize("method", ["kasa", "taubin", "corrected"])
def test_refinement_matches_scipy_least_squares(method):
    points = noisy_circle(seed=11, **CASES["short arc"])
    fit = cfit.fit_circle(points, method=method, refine=True)
    center, radius = geometric(points, np.array([-4.0, 6.0, 10.0]))
    assert_circle(fit, center, radius, scale=10.0, tolerance=1e-6)
    assert fit.rms_error == pytest.approx(radial_rms(points, center, radius), rel=1e-8)
    assert fit.refine


@pytest.mark.parametrize("options, reference", [
    ({"method": "pratt", "refine": True}, geometric),
    ({"refine": True}, geometric),
    ({}, fixed_radius_algebraic),   # Kasa alone refines |p - c|^2 - R^2
], ids=["pratt refined", "kasa refined", "kasa"])
def test_fixed_radius_fits_the_centre(options, reference):
    points = noisy_circle(seed=12, **CASES["full circle"])
    fit = cfit.fit_circle(points, radius=2.9, **options)
    center, _ = reference(points, np.array([2.0, -1.0, 2.9]), radius=2.9)
    assert_circle(fit, center, 2.9, scale=3.0, tolerance=1e-6)
    assert fit.fixed_radius == 2.9


OUTLIERS = [3, 11, 20]


def with_outliers(points):
    moved = points.copy()
    moved[OUTLIERS] += [[1.5, 0.4], [-0.8, -1.2], [0.0, 2.0]]
    return moved


@pytest.mark.parametrize("radius", [None, 3.0])
def test_robust_fit_drops_the_outliers(radius):
    clean = noisy_circle(seed=13, **CASES["full circle"])
    points = with_outliers(clean)
    fit = cfit.fit_circle(points, ignore=3, radius=radius)
    assert sorted(fit.ignored.tolist()) == OUTLIERS
    inliers = np.delete(points, OUTLIERS, axis=0)
    if radius is None:
        center, expected_radius = kasa(inliers)
        assert_circle(fit, center, expected_radius, scale=3.0, tolerance=1e-6)
    else:
        center, _ = fixed_radius_algebraic(inliers, np.array([2.0, -1.0, 3.0]), radius=3.0)
        assert_circle(fit, center, 3.0, scale=3.0, tolerance=1e-6)
    assert fit.rms_error == pytest.approx(radial_rms(inliers, fit.center, fit.radius), rel=1e-9)
    deviations = fit.residuals(inliers)
    assert fit.deviation_range == pytest.approx((deviations.min(), deviations.max()), abs=1e-12)


def test_refinement_after_exclusion_leaves_out_the_excluded_points():
    points = with_outliers(noisy_circle(seed=14, **CASES["full circle"]))
    fit = cfit.fit_circle(points, ignore=3, refine=True)
    inliers = np.delete(points, OUTLIERS, axis=0)
    center, radius = geometric(inliers, np.array([2.0, -1.0, 3.0]))
    assert sorted(fit.ignored.tolist()) == OUTLIERS
    assert_circle(fit, center, radius, scale=3.0, tolerance=1e-6)


def test_residuals_are_signed_radial_distances():
    fit = cfit.fit_circle(noisy_circle(seed=15, **CASES["full circle"]))
    rng = np.random.default_rng(16)
    angles, offsets = rng.uniform(0, 2 * math.pi, 20), rng.normal(0.0, 0.5, 20)
    points = fit.center + (fit.radius + offsets)[:, None] * np.stack([np.cos(angles), np.sin(angles)], axis=1)
    assert fit.residuals(points) == pytest.approx(offsets, abs=1e-12)


TRIANGLE = [[0.0, 0.0], [1.0, 0.0], [0.0, 1.0], [1.0, 1.0]]


@pytest.mark.parametrize("points, options, name", [
    ([[0.0, 0.0], [1.0, 1.0], [2.0, 2.0], [3.0, 3.0]], {}, "cmath_err_degenerate"),
    ([[0.0, 0.0], [1.0, 1.0]], {}, "cmath_err_tooFewPoints"),
    (TRIANGLE, {"ignore": 2}, "cmath_err_tooFewPoints"),
    (TRIANGLE, {"ignore": 1, "method": "taubin"}, "cmath_err_paramConflict"),
    (TRIANGLE, {"radius": 1.0, "method": "pratt"}, "cmath_err_paramConflict"),
    (TRIANGLE, {"ignore": 1, "weights": [1.0] * 4}, "cmath_err_ignoreWithWeights"),
    (TRIANGLE, {"weights": [0.0] * 4}, "cmath_err_degenerate"),
    (TRIANGLE, {"radius": -1.0}, "cmath_err_badRadius"),
    (TRIANGLE, {"ignore": -1}, "cmath_err_badNumIgnore"),
    (TRIANGLE, {"rms_limit": -1.0}, "cmath_err_badRmsLimit"),
])
def test_library_failures_raise_fit_error(points, options, name):
    with pytest.raises(cfit.FitError) as raised:
        cfit.fit_circle(points, **options)
    assert raised.value.name == name


@pytest.mark.parametrize("options, error, text", [
    ({"method": "geometric"}, ValueError, "method must be one of kasa, pratt, taubin, augmented-taubin, corrected"),
    ({"method": 1}, TypeError, "method must be a name"),
    ({"radius": "1"}, TypeError, "radius must be a real number"),
    ({"refine": 1}, TypeError, "refine must be True or False"),
    ({"weights": [1.0] * 3}, ValueError, "weights must have shape (4,)"),
    ({"weights": [1.0, 1.0, -1e-300, 1.0]}, ValueError, "weights must not be negative; element 2"),
])
def test_bad_options(options, error, text):
    with pytest.raises(error) as raised:
        cfit.fit_circle(TRIANGLE, **options)
    assert text in str(raised.value)


def test_a_search_stops_at_its_timeout():
    points = noisy_circle(seed=17, count=400, center=(0.0, 0.0), radius=1.0, noise=0.01)
    with pytest.raises(TimeoutError):
        cfit.fit_circle(points, ignore=2, timeout=0.05)


def test_result_is_immutable_and_pickles():
    fit = cfit.fit_circle(with_outliers(noisy_circle(seed=18, **CASES["full circle"])), ignore=3, radius=3.0)
    with pytest.raises(AttributeError):
        fit.radius = 1.0
    for array in (fit.center, fit.ignored):
        with pytest.raises(ValueError):
            array[0] = 1
    assert pickle.loads(pickle.dumps(fit)).to_dict() == fit.to_dict()
    text = repr(fit)
    assert text.startswith("CircleFit(center=(") and "'kasa, radius fixed'" in text
    json.dumps(fit.to_dict())


@needs_program
@pytest.mark.parametrize("options, arguments", [
    ({}, []),
    ({"ignore": 3, "rms_limit": 0.05}, ["--ignore", "3", "--rms-limit", "0.05"]),
    ({"ignore": 3, "radius": 3.0, "refine": True}, ["--ignore", "3", "--radius", "3", "--refine"]),
    ({"method": "pratt"}, ["--method", "pratt"]),
    ({"method": "taubin", "radius": 3.0, "refine": True}, ["--method", "taubin", "--radius", "3", "--refine"]),
    ({"method": "augmented-taubin", "refine": True}, ["--method", "augmented-taubin", "--refine"]),
    ({"method": "corrected", "weighted": True}, ["--method", "corrected", "--weights"]),
    ({"weighted": True}, ["--weights"]),
])
def test_to_dict_matches_the_program(tmp_path, options, arguments):
    points = with_outliers(noisy_circle(seed=19, **CASES["full circle"]))
    weights = np.random.default_rng(20).uniform(0.5, 2.0, len(points))
    weighted = options.pop("weighted", False)
    rows = np.column_stack([points, weights]) if weighted else points
    fit = cfit.fit_circle(points, weights if weighted else None, **options)
    assert_same_report(fit.to_dict(), program_json(tmp_path, ["circle", *arguments], rows))
