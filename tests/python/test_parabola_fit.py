"""fit_parabola against numpy polyfit in the turned frame, with scipy
searching the axis angle, its default search until stable on lopsided arcs,
and its result object."""
import json
import math
import pickle

import numpy as np
import pytest
from scipy.optimize import minimize_scalar

import cfit
from conftest import assert_identical, assert_same_report, needs_program, program_json

ITERATIONS = 200  # enough for the search to settle on the best angle


def noisy_parabola(count, vertex, angle, coefficient, noise, seed, span=(-3.0, 3.0)):
    """Points of y = coefficient * x**2 in the frame at vertex turned by
    angle, with Gaussian noise along the axis."""
    rng = np.random.default_rng(seed)
    x = rng.uniform(*span, count)
    y = coefficient * x * x + rng.normal(0.0, noise, count)
    return frame_to_points(vertex, angle, x, y)


def frame_to_points(vertex, angle, x, y):
    tangent = np.array([math.cos(angle), math.sin(angle)])
    axis = np.array([-math.sin(angle), math.cos(angle)])
    return np.asarray(vertex) + x[:, None] * tangent + y[:, None] * axis


def frame_fit(points, angle, weights=None):
    """The weighted polyfit of the ordinate on the abscissa in the frame
    turned by angle: (a, b, c) of y = a x^2 + b x + c, and the RMS residual."""
    weights = np.ones(len(points)) if weights is None else np.asarray(weights, dtype=float)
    cosine, sine = math.cos(angle), math.sin(angle)
    x = cosine * points[:, 0] + sine * points[:, 1]
    y = -sine * points[:, 0] + cosine * points[:, 1]
    coefficients = np.polyfit(x, y, 2, w=np.sqrt(weights))
    residuals = y - np.polyval(coefficients, x)
    return coefficients, math.sqrt(np.sum(weights * residuals**2) / np.sum(weights))


def parabola_at(points, angle, weights=None):
    """(vertex, angle, coefficient, rms) of the best parabola whose tangent
    at the vertex has this angle, with the coefficient made positive."""
    (a, b, c), rms = frame_fit(points, angle, weights)
    x0, y0 = -b / (2 * a), c - b * b / (4 * a)
    vertex = frame_to_points((0.0, 0.0), angle, np.array([x0]), np.array([y0]))[0]
    if a < 0:
        angle, a = angle + math.pi, -a
    return vertex, math.remainder(angle, 2 * math.pi), a, rms


def best_parabola(points, start, weights=None, reach=0.3):
    """scipy's search of the axis angle near start for the smallest RMS."""
    found = minimize_scalar(lambda angle: frame_fit(points, angle, weights)[1],
                            bounds=(start - reach, start + reach), method="bounded", options={"xatol": 1e-12})
    return parabola_at(points, found.x, weights)


def globally_best_parabola(points, weights=None, steps=1800):
    """The best parabola of every axis direction: a scan of a half turn of
    angles (a turn by pi gives the same fit), then scipy's search around the
    best of them."""
    angles = np.linspace(-math.pi / 2, math.pi / 2, steps, endpoint=False)
    start = min(angles, key=lambda angle: frame_fit(points, angle, weights)[1])
    return best_parabola(points, start, weights, reach=2 * math.pi / steps)


def assert_parabola(fit, vertex, angle, coefficient, rms, scale):
    assert fit.rms_error == pytest.approx(rms, rel=1e-7)
    assert abs(math.remainder(fit.angle - angle, 2 * math.pi)) < 1e-5
    assert fit.coefficient == pytest.approx(coefficient, rel=1e-4)
    assert fit.vertex == pytest.approx(vertex, abs=1e-4 * scale)


CASES = {
    "upright": dict(count=60, vertex=(0.0, 0.0), angle=0.0, coefficient=0.5, noise=0.01, span=(-3.0, 3.0)),
    "tilted and lopsided": dict(count=151, vertex=(42.0, 18.0), angle=0.244, coefficient=0.01, noise=0.015,
                                span=(-40.0, 80.0)),
    "narrow arc": dict(count=40, vertex=(-5.0, 7.0), angle=2.5, coefficient=2.0, noise=0.02, span=(-1.0, 1.0)),
    "far from the origin": dict(count=100, vertex=(1000.0, -2000.0), angle=-1.2, coefficient=0.1, noise=0.05,
                                span=(-10.0, 10.0)),
    "opening downwards": dict(count=80, vertex=(3.0, 1.0), angle=1.0, coefficient=-0.3, noise=0.02,
                              span=(-4.0, 2.0)),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_the_search_finds_scipys_best_angle(case):
    points = noisy_parabola(seed=case["count"], **case)
    fit = cfit.fit_parabola(points, max_iterations=ITERATIONS)
    reference = best_parabola(points, case["angle"])
    assert_parabola(fit, *reference, scale=max(1.0, np.abs(case["vertex"]).max()))
    assert fit.coefficient >= 0.0
    assert fit.axis == pytest.approx([-math.sin(fit.angle), math.cos(fit.angle)])
    assert not fit.weighted


def principal_angle(points):
    centred = points - points.mean(axis=0)
    direction = np.linalg.svd(centred)[2][0]
    return math.atan2(direction[1], direction[0])


@pytest.mark.parametrize("case", ["tilted and lopsided", "narrow arc"])
@pytest.mark.parametrize("weighted", [False, True])
def test_one_iteration_keeps_the_tangent_along_or_across_the_principal_axis(case, weighted):
    points = noisy_parabola(seed=5, **CASES[case])
    weights = np.random.default_rng(6).uniform(0.5, 2.0, len(points)) if weighted else None
    along = principal_angle(points)  # of the unweighted points, for either fit
    candidates = [parabola_at(points, along + turn, weights) for turn in (0.0, math.pi / 2)]
    best = min(candidates, key=lambda candidate: candidate[3])
    fit = cfit.fit_parabola(points, weights, max_iterations=1)
    assert fit.rms_error == pytest.approx(best[3], rel=1e-9)
    assert abs(math.remainder(fit.angle - best[1], 2 * math.pi)) < 1e-9
    assert fit.coefficient == pytest.approx(best[2], rel=1e-8)
    assert fit.vertex == pytest.approx(best[0], abs=1e-7 * max(1.0, np.abs(best[0]).max()))
    # The best angle lies between: more iterations can only lower the error.
    assert cfit.fit_parabola(points, weights, max_iterations=ITERATIONS).rms_error < fit.rms_error


# Arcs from one side of the vertex only: their principal axis is far from
# the parabola's, so one iteration, whose tangent lies along or across it,
# misfits them.
LOPSIDED = {
    **{f"lopsided, turned {angle}": dict(count=80, vertex=(3.0, -2.0), angle=angle, coefficient=0.25, noise=0.01,
                                         span=(0.5, 6.0))
       for angle in (0.0, 0.7, 1.9, 3.0, -2.2)},
    "narrow, lopsided, far away": dict(count=50, vertex=(500.0, 1200.0), angle=2.5, coefficient=2.0, noise=0.002,
                                       span=(0.1, 1.2)),
}
STABLE_LIMITS = [32 * 2**k for k in range(6)]  # 32, 64, ... 1024


@pytest.mark.parametrize("weighted", [False, True])
@pytest.mark.parametrize("case", LOPSIDED.values(), ids=LOPSIDED.keys())
def test_the_default_search_finds_scipys_best_parabola_of_a_lopsided_arc(case, weighted):
    points = noisy_parabola(seed=21, **case)
    weights = np.random.default_rng(22).uniform(0.5, 2.0, len(points)) if weighted else None
    reference = globally_best_parabola(points, weights)
    fit = cfit.fit_parabola(points, weights)
    assert_parabola(fit, *reference, scale=max(1.0, np.abs(case["vertex"]).max()))
    assert fit.max_iterations is None
    assert fit.converged is True
    assert fit.iterations in STABLE_LIMITS
    once = cfit.fit_parabola(points, weights, max_iterations=1)
    assert once.rms_error > 3.0 * reference[3]
    assert np.linalg.norm(once.vertex - reference[0]) > 0.1


@pytest.mark.parametrize("case", ["lopsided, turned 1.9", "tilted and lopsided", "narrow arc"])
def test_the_reported_iterations_give_the_default_fit_to_the_bit(case):
    points = noisy_parabola(seed=23, **{**CASES, **LOPSIDED}[case])
    fit = cfit.fit_parabola(points)
    # converged: twice the reported limit gives the same fit, as the limit does.
    for limit in (fit.iterations, 2 * fit.iterations):
        again = cfit.fit_parabola(points, max_iterations=limit)
        assert_identical(again.to_dict()["parabola"], fit.to_dict()["parabola"])
        assert again.rms_error.hex() == fit.rms_error.hex()


@pytest.mark.parametrize("max_iterations", [1, 7, 60])
def test_an_explicit_max_iterations_runs_that_many_once(max_iterations):
    points = noisy_parabola(seed=24, **LOPSIDED["lopsided, turned 0.7"])
    fit = cfit.fit_parabola(points, max_iterations=max_iterations)
    assert (fit.max_iterations, fit.iterations, fit.converged) == (max_iterations, max_iterations, None)
    report = fit.to_dict()
    assert report["options"] == {"maxIterations": max_iterations, "weighted": False}
    assert "search" not in report


def test_the_default_search_reports_itself_in_to_dict():
    points = noisy_parabola(seed=25, **LOPSIDED["lopsided, turned 3.0"])
    fit = cfit.fit_parabola(points)
    report = fit.to_dict()
    assert list(report) == ["family", "points", "options", "search", "parabola", "rmsError", "valid", "result",
                            "seconds"]
    assert report["options"] == {"maxIterations": None, "weighted": False}
    assert report["search"] == {"iterations": fit.iterations, "converged": True}
    assert json.loads(json.dumps(report))["options"]["maxIterations"] is None


@pytest.mark.parametrize("weights", [
    lambda rng, n: rng.uniform(0.2, 3.0, n),
    lambda rng, n: np.where(np.arange(n) % 7 == 3, 0.0, 1.0),   # the outliers dropped
], ids=["random", "zero on the outliers"])
def test_weighted_fit_matches_weighted_polyfit(weights):
    case = CASES["tilted and lopsided"]
    points = noisy_parabola(seed=9, **case)
    points[3::7] += [4.0, -6.0]   # outliers, weighted 0 in the second case
    w = weights(np.random.default_rng(10), len(points))
    fit = cfit.fit_parabola(points, w, max_iterations=ITERATIONS)
    assert_parabola(fit, *best_parabola(points, case["angle"], w), scale=50.0)
    assert fit.weighted


def test_residuals_are_offsets_along_the_axis():
    fit = cfit.fit_parabola(noisy_parabola(seed=12, **CASES["narrow arc"]), max_iterations=ITERATIONS)
    rng = np.random.default_rng(13)
    x, offsets = rng.uniform(-2.0, 2.0, 30), rng.normal(0.0, 0.5, 30)
    points = frame_to_points(fit.vertex, fit.angle, x, fit.coefficient * x * x + offsets)
    assert fit.residuals(points) == pytest.approx(offsets, abs=1e-9)
    # Positive on the side the parabola opens to: its focus.
    assert fit.residuals([fit.focus])[0] == pytest.approx(fit.focal_length)


@pytest.mark.parametrize("weighted", [False, True])
def test_rms_error_is_the_rms_of_the_residuals(weighted):
    points = noisy_parabola(seed=14, **CASES["far from the origin"])
    weights = np.random.default_rng(15).uniform(0.1, 1.0, len(points)) if weighted else np.ones(len(points))
    fit = cfit.fit_parabola(points, weights if weighted else None, max_iterations=ITERATIONS)
    residuals = fit.residuals(points)
    assert fit.rms_error == pytest.approx(math.sqrt(np.sum(weights * residuals**2) / np.sum(weights)), rel=1e-6)


def test_focus_of_a_reflector():
    # y = x^2 / 100 in its frame: focal length 25 along the axis.
    x = np.linspace(-30.0, 50.0, 41)
    points = frame_to_points((42.0, 18.0), 0.3, x, x * x / 100.0)
    fit = cfit.fit_parabola(points, max_iterations=ITERATIONS)
    assert fit.focal_length == pytest.approx(25.0, rel=1e-7)
    assert fit.focus == pytest.approx(np.array([42.0, 18.0]) + 25.0 * np.array([-math.sin(0.3), math.cos(0.3)]),
                                      abs=1e-5)


POINTS = [[0.0, 0.0], [1.0, 1.0], [2.0, 4.0], [3.0, 9.0]]


@pytest.mark.parametrize("points, options, name", [
    ([[0.0, 0.0]], {}, "cmath_err_degenerate"),
    ([[1.0, 2.0]] * 5, {}, "cmath_err_degenerate"),
    ([[0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [0.0, 1.0]], {}, "cmath_err_degenerate"),  # no principal axis
    ([[0.0, 0.0], [1.0, 1.0], [2.0, 2.0], [3.0, 3.0]], {}, "csys_err_singular"),     # collinear
    (POINTS, {"max_iterations": 0}, "cmath_err_badMaxIterations"),
    (POINTS, {"weights": [0.0] * 4}, "cmath_err_underdetermined"),
])
def test_library_failures_raise_fit_error(points, options, name):
    with pytest.raises(cfit.FitError) as raised:
        cfit.fit_parabola(points, **options)
    assert raised.value.name == name


@pytest.mark.parametrize("options, error, text", [
    ({"weights": [1.0, 1.0, 1.0]}, ValueError, "weights must have shape (4,), one per point, not (3,)"),
    ({"weights": [[1.0] * 4]}, ValueError, "not (1, 4)"),
    ({"weights": 1.0}, ValueError, "not ()"),
    ({"weights": [1.0, np.nan, 1.0, 1.0]}, ValueError, "weights must be finite; element 1 holds nan"),
    ({"weights": [1.0, 1.0, 1.0, np.inf]}, ValueError, "element 3 holds inf"),
    ({"weights": [1.0, 1.0, -0.5, 1.0]}, ValueError, "weights must not be negative; element 2 holds -0.5"),
    ({"weights": ["a"] * 4}, TypeError, "weights must hold real numbers"),
    ({"weights": [1.0, [1.0], 1.0, 1.0]}, ValueError, "weights must be an (4,) array of numbers"),
    ({"max_iterations": 2.0}, TypeError, "max_iterations must be an integer"),
])
def test_bad_weights_and_options(options, error, text):
    with pytest.raises(error) as raised:
        cfit.fit_parabola(POINTS, **options)
    assert text in str(raised.value)


def test_bad_points_are_named_with_weights_given():
    with pytest.raises(ValueError, match=r"points must have shape \(N, 2\), not \(3,\)"):
        cfit.fit_parabola([1.0, 2.0, 3.0], [1.0, 1.0, 1.0])


@pytest.mark.parametrize("options", [{"max_iterations": 20}, {}])
def test_result_is_immutable_and_pickles(options):
    fit = cfit.fit_parabola(noisy_parabola(seed=16, **CASES["upright"]), np.ones(60), **options)
    with pytest.raises(AttributeError):
        fit.coefficient = 1.0
    for array in (fit.vertex, fit.tangent, fit.axis, fit.focus):
        with pytest.raises(ValueError):
            array[0] = 1.0
    copy = pickle.loads(pickle.dumps(fit))
    assert copy.to_dict() == fit.to_dict()
    assert (copy.iterations, copy.converged, copy.max_iterations) == (fit.iterations, fit.converged,
                                                                      fit.max_iterations)
    text = repr(fit)
    assert text.startswith("ParabolaFit(vertex=(") and "weighted=True" in text
    json.dumps(fit.to_dict())


# The defaults of both search until stable; --iterations 1 is the plain
# fit's single iteration.
@needs_program
@pytest.mark.parametrize("case, options, arguments", [
    ("tilted and lopsided", {}, []),
    ("lopsided, turned 1.9", {}, []),
    ("tilted and lopsided", {"max_iterations": 1}, ["--iterations", "1"]),
    ("tilted and lopsided", {"max_iterations": 60}, ["--iterations", "60"]),
    ("opening downwards", {"max_iterations": 60}, ["--iterations", "60"]),
    ("narrow arc", {"weighted": True}, ["--weights"]),
    ("narrow arc", {"weighted": True, "max_iterations": 1}, ["--weights", "--iterations", "1"]),
    ("far from the origin", {"weighted": True, "max_iterations": 80}, ["--weights", "--iterations", "80"]),
])
def test_to_dict_matches_the_program(tmp_path, case, options, arguments):
    points = noisy_parabola(seed=17, **{**CASES, **LOPSIDED}[case])
    weights = np.random.default_rng(18).uniform(0.5, 2.0, len(points))
    weighted = options.pop("weighted", False)
    rows = np.column_stack([points, weights]) if weighted else points
    fit = cfit.fit_parabola(points, weights if weighted else None, **options)
    assert_same_report(fit.to_dict(), program_json(tmp_path, ["parabola", *arguments], rows))
