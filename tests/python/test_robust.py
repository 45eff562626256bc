"""The robust fits of fit_line, fit_circle and fit_ellipse (robust=).

References: scipy's least_squares with the same loss (Huber, Cauchy) and a
threshold of tuning times the fit's fixed scale; a Tukey IRLS written out in
numpy; least-squares fits of the true inliers alone.
"""
import json
import math
import pickle

import numpy as np
import pytest
from scipy.optimize import least_squares

import cfit
from conftest import assert_same_report, needs_program, program_json

NOISE = 0.01


def line_with_second_edge(seed, count=200, share=0.3):
    """Points near y = 0.4 x + 1 for x in [-5, 5], the last share of them
    on a parallel edge 0.8 above it. Returns points and the inliers' count."""
    rng = np.random.default_rng(seed)
    x = rng.uniform(-5.0, 5.0, count)
    y = 0.4 * x + 1.0 + rng.normal(0.0, NOISE, count)
    inliers = count - int(share * count)
    y[inliers:] += 0.8
    return np.stack([x, y], axis=1), inliers


def circle_with_burr(seed, count=200, share=0.3):
    """Points near the circle (3, -2), 5; the last share of them a burr
    0.4 outside it over a quarter of the turn."""
    rng = np.random.default_rng(seed)
    inliers = count - int(share * count)
    t = np.concatenate([rng.uniform(0.0, 2 * math.pi, inliers), rng.uniform(0.3, 0.3 + math.pi / 2, count - inliers)])
    r = np.concatenate([np.full(inliers, 5.0), np.full(count - inliers, 5.4)]) + rng.normal(0.0, NOISE, count)
    return np.stack([3.0 + r * np.cos(t), -2.0 + r * np.sin(t)], axis=1), inliers


ELLIPSE = (1.0, 2.0, 4.0, 2.0, 0.3)  # centre, radii, angle


def ellipse_points(t, center_x, center_y, radius_x, radius_y, angle):
    c, s = math.cos(angle), math.sin(angle)
    u, v = radius_x * np.cos(t), radius_y * np.sin(t)
    return np.stack([center_x + c * u - s * v, center_y + s * u + c * v], axis=1)


def ellipse_with_reflection(seed, count=200, share=0.3):
    """Points near ELLIPSE; the last share of them a reflection: an arc of
    the ellipse grown by 12 % over a third of the turn."""
    rng = np.random.default_rng(seed)
    inliers = count - int(share * count)
    points = ellipse_points(rng.uniform(0.0, 2 * math.pi, inliers), *ELLIPSE)
    x, y, a, b, angle = ELLIPSE
    reflection = ellipse_points(rng.uniform(1.0, 1.0 + 2 * math.pi / 3, count - inliers), x, y, 1.12 * a, 1.12 * b,
                                angle)
    return np.concatenate([points, reflection]) + rng.normal(0.0, NOISE, (count, 2)), inliers


# Geometric distances, each written from its definition.
def line_distances(params, points):
    theta, d = params
    return math.cos(theta) * points[:, 1] - math.sin(theta) * points[:, 0] - d


def circle_distances(params, points):
    x, y, r = params
    return np.hypot(points[:, 0] - x, points[:, 1] - y) - r


def ellipse_distances(params, points):
    """Shortest distances from the ellipse: the nearest of 2048 parameters
    of the ellipse, then Newton steps on the parameter."""
    x, y, a, b, angle = params
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = points[:, 0] - x, points[:, 1] - y
    u, v = c * dx + s * dy, -s * dx + c * dy
    grid = np.linspace(0.0, 2 * math.pi, 2048, endpoint=False)
    t = grid[np.argmin((u[:, None] - a * np.cos(grid)) ** 2 + (v[:, None] - b * np.sin(grid)) ** 2, axis=1)]
    for _ in range(8):
        # d/dt of half the squared distance, and its derivative.
        g = (a * a - b * b) * np.sin(t) * np.cos(t) - u * a * np.sin(t) + v * b * np.cos(t)
        h = (a * a - b * b) * np.cos(2 * t) - u * a * np.cos(t) - v * b * np.sin(t)
        t = t - g / np.where(np.abs(h) > 1e-300, h, 1e-300)
    return np.hypot(u - a * np.cos(t), v - b * np.sin(t))


def shape_of(fit):
    """The fit's parameters in the order the distance functions take them."""
    if isinstance(fit, cfit.RobustLineFit):
        return np.array([fit.angle, fit.distance])
    if isinstance(fit, cfit.RobustCircleFit):
        return np.array([*fit.center, fit.radius])
    return np.array([*fit.center, *fit.radii, fit.angle])


def same_line(params, truth):
    """Line parameters (angle, d) brought to the side of truth's direction."""
    theta, d = params
    if math.cos(theta - truth[0]) < 0:
        theta, d = theta + math.pi, -d
    return np.array([math.remainder(theta, 2 * math.pi), d])


# shape, data, distances, the true shape, and what fits the shape
SHAPES = {
    "line": (line_with_second_edge, line_distances, np.array([math.atan(0.4), 1.0 / math.hypot(1.0, 0.4)]),
             cfit.fit_line),
    "circle": (circle_with_burr, circle_distances, np.array([3.0, -2.0, 5.0]), cfit.fit_circle),
    "ellipse": (ellipse_with_reflection, ellipse_distances, np.array(ELLIPSE), cfit.fit_ellipse),
}


def comparable(shape, params, truth):
    return same_line(params, truth) if shape == "line" else np.asarray(params, dtype=float)


@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("loss, tuning", [("huber", None), ("cauchy", 3.0)])
def test_matches_scipy_least_squares_with_the_same_loss(shape, loss, tuning):
    make, distances, truth, fit_shape = SHAPES[shape]
    points, _ = make(seed=11)
    # Cauchy's loss is not convex: from a start pulled off by the outliers
    # it can settle in another minimum than scipy's from the truth, so it
    # takes the consensus start.
    fit = fit_shape(points, robust=loss, tuning=tuning, scale=NOISE, sample=loss == "cauchy")
    assert fit.scale == NOISE and fit.converged
    assert fit.tuning == (tuning or 1.345)
    # scipy's threshold f_scale is where the library's u = r / (tuning * scale) is 1.
    reference = least_squares(distances, truth, args=(points,), loss=loss, f_scale=fit.tuning * fit.scale,
                              xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=10000)
    assert reference.success
    np.testing.assert_allclose(comparable(shape, shape_of(fit), truth), comparable(shape, reference.x, truth),
                               rtol=0, atol=1e-7)
    u = np.abs(distances(reference.x, points)) / (fit.tuning * fit.scale)
    expected = np.minimum(1.0, 1.0 / u) if loss == "huber" else 1.0 / (1.0 + u * u)
    np.testing.assert_allclose(fit.weights, expected, rtol=0, atol=1e-5)


def tukey_irls(shape, points, start, scale, tuning=4.685, iterations=200):
    """Tukey's biweight by iteratively reweighted least squares: the line's
    weighted total least squares, else weighted Gauss-Newton steps."""
    _, distances, _, _ = SHAPES[shape]
    params = np.asarray(start, dtype=float)
    for _ in range(iterations):
        u = distances(params, points) / (tuning * scale)
        w = np.where(np.abs(u) < 1.0, (1.0 - u * u) ** 2, 0.0)
        if shape == "line":
            center = (w[:, None] * points).sum(axis=0) / w.sum()
            offsets = points - center
            values, vectors = np.linalg.eigh((w[:, None] * offsets).T @ offsets)
            direction = vectors[:, 1]
            theta = math.atan2(direction[1], direction[0])
            new = np.array([theta, math.cos(theta) * center[1] - math.sin(theta) * center[0]])
        else:
            r = distances(params, points)
            step = 1e-7 * np.maximum(1.0, np.abs(params))
            jacobian = np.stack([(distances(params + e, points) - r) / e.sum() for e in np.diag(step)], axis=1)
            sw = np.sqrt(w)
            new = params - np.linalg.lstsq(sw[:, None] * jacobian, sw * r, rcond=None)[0]
        if np.max(np.abs(new - params)) < 1e-13:
            return new, w
        params = new
    return params, w


@pytest.mark.parametrize("shape", ["line", "circle"])
def test_tukey_matches_a_plain_irls(shape):
    make, distances, truth, fit_shape = SHAPES[shape]
    points, _ = make(seed=12)
    fit = fit_shape(points, robust="tukey", scale=NOISE, sample=True, seed=4)
    assert fit.converged
    params, weights = tukey_irls(shape, points, truth, NOISE)
    np.testing.assert_allclose(comparable(shape, shape_of(fit), truth), comparable(shape, params, truth),
                               rtol=0, atol=1e-9)
    np.testing.assert_allclose(fit.weights, weights, rtol=0, atol=1e-6)


def inlier_fit(shape, points):
    """The least-squares fit of the true inliers alone (scipy)."""
    _, distances, truth, _ = SHAPES[shape]
    return least_squares(distances, truth, args=(points,), xtol=1e-15, ftol=1e-15, gtol=1e-15).x


# The plain start withstands the second edge; the burr and the reflection
# pull the plain fit so far that its scale takes them in, so those need the
# consensus start (see the breakdown test below).
@pytest.mark.parametrize("shape, sample", [("line", False), ("line", True), ("circle", True), ("ellipse", True)])
def test_structured_outliers_pull_the_plain_fit_but_not_the_robust_one(shape, sample):
    make, distances, truth, fit_shape = SHAPES[shape]
    points, inliers = make(seed=13)
    reference = comparable(shape, inlier_fit(shape, points[:inliers]), truth)
    # Three standard errors of a parameter of the inliers' fit, generously.
    within_noise = 3 * NOISE * math.sqrt(2.0 / inliers) * 3
    robust = fit_shape(points, robust="tukey", sample=sample)
    plain = fit_shape(points)
    plain_params = {"line": lambda f: np.array([f.angle, f.distance]),
                    "circle": lambda f: np.array([*f.center, f.radius]),
                    "ellipse": lambda f: np.array([*f.center, *f.radii, f.angle])}[shape](plain)
    assert np.max(np.abs(comparable(shape, plain_params, truth) - reference)) > 5 * within_noise
    assert np.max(np.abs(comparable(shape, shape_of(robust), truth) - reference)) < within_noise
    assert robust.inliers == inliers
    assert robust.ignored.tolist() == list(range(inliers, len(points)))
    assert np.all(robust.weights[inliers:] == 0.0)
    assert robust.rms_error == pytest.approx(np.sqrt(np.mean(distances(shape_of(robust), points[:inliers]) ** 2)),
                                             rel=1e-6)
    assert (robust.samples > 0) == sample


@pytest.mark.parametrize("shape", ["circle", "ellipse"])
def test_from_the_plain_start_a_burr_is_taken_in(shape):
    # The documented limit of the plain start: pulled off by structured
    # outliers, its estimated scale grows to hold them, and the fit keeps
    # every point near where the plain fit was.
    make, _, truth, fit_shape = SHAPES[shape]
    points, inliers = make(seed=13)
    fit = fit_shape(points, robust="tukey")
    assert fit.inliers > inliers and fit.scale > 5 * NOISE
    assert np.max(np.abs(shape_of(fit) - truth)) > 0.03


@pytest.mark.parametrize("shape", SHAPES)
def test_a_seed_gives_the_same_bits(shape):
    make, _, _, fit_shape = SHAPES[shape]
    points, _ = make(seed=14)
    runs = [fit_shape(points, robust="cauchy", sample=True, seed=99) for _ in range(2)]
    runs += cfit.fit_many(shape, [points, points.copy()], robust="cauchy", sample=True, seed=99)
    first = runs[0]
    for other in runs[1:]:
        assert shape_of(other).tobytes() == shape_of(first).tobytes()
        assert other.weights.tobytes() == first.weights.tobytes()
        assert (other.scale, other.iterations, other.samples) == (first.scale, first.iterations, first.samples)


def test_to_dict_holds_the_robust_block_and_the_weights_after_the_shape():
    points, _ = circle_with_burr(seed=15)
    fit = cfit.fit_circle(points, robust="huber", sample=True, seed=3)
    data = fit.to_dict()
    assert list(data) == ["family", "points", "options", "circle", "robust", "weights", "rmsError",
                          "ignoredIndices", "result", "seconds"]
    assert data["robust"] == {"loss": "huber", "tuning": 1.345, "scale": fit.scale, "scaleMode": "estimated",
                              "start": "sampled", "seed": 3, "inliers": fit.inliers,
                              "iterations": fit.iterations, "converged": fit.converged, "samples": fit.samples}
    assert data["weights"] == fit.weights.tolist() and len(data["weights"]) == len(points)
    assert data["circle"] == {"center": fit.center.tolist(), "radius": fit.radius}
    json.dumps(data)
    fixed = cfit.fit_line(line_with_second_edge(seed=15)[0], robust="tukey", tuning=3.0, scale=0.3).to_dict()
    assert (fixed["robust"]["scaleMode"], fixed["robust"]["scale"], fixed["robust"]["tuning"]) == ("fixed", 0.3, 3.0)
    assert fixed["robust"]["start"] == "plain" and fixed["robust"]["samples"] == 0


@needs_program
@pytest.mark.parametrize("shape, options, arguments", [
    ("line", {"robust": "tukey"}, ["--robust", "tukey"]),
    ("line", {"robust": "huber", "tuning": 2.0, "scale": 0.02}, ["--robust", "huber", "--tuning", "2", "--scale", "0.02"]),
    ("circle", {"robust": "tukey", "sample": True, "seed": 5}, ["--robust", "tukey", "--sample", "--seed", "5"]),
    ("circle", {"robust": "cauchy"}, ["--robust", "cauchy"]),
    ("ellipse", {"robust": "tukey", "sample": True}, ["--robust", "tukey", "--sample"]),
])
def test_to_dict_matches_the_program(tmp_path, shape, options, arguments):
    points = {"line": lambda: line_with_second_edge(seed=21)[0], "circle": lambda: circle_with_burr(seed=21)[0],
              "ellipse": lambda: ellipse_with_reflection(seed=21)[0]}[shape]()
    fit = getattr(cfit, f"fit_{shape}")(points, **options)
    assert_same_report(fit.to_dict(), program_json(tmp_path, [shape, *arguments], points))


def test_results_are_immutable_and_pickle():
    points, _ = ellipse_with_reflection(seed=16)
    fit = cfit.fit_ellipse(points, robust="tukey", sample=True)
    with pytest.raises(AttributeError):
        fit.scale = 1.0
    with pytest.raises(ValueError):
        fit.weights[0] = 2.0
    copy = pickle.loads(pickle.dumps(fit))
    assert type(copy) is cfit.RobustEllipseFit
    assert copy.to_dict() == fit.to_dict()


def test_without_robust_the_plain_fits_answer():
    points, _ = line_with_second_edge(seed=17)
    assert type(cfit.fit_line(points)) is cfit.LineFit
    assert type(cfit.fit_circle(circle_with_burr(seed=17)[0], robust=None)) is cfit.CircleFit
    assert type(cfit.fit_many("ellipse", [ellipse_with_reflection(seed=17)[0]])[0]) is cfit.EllipseFit


POINTS = line_with_second_edge(seed=18)[0]


@pytest.mark.parametrize("call, error, text", [
    (lambda: cfit.fit_line(POINTS, ignore=2, robust="huber"), TypeError, "ignore does not apply"),
    (lambda: cfit.fit_line(POINTS, min_zone=True, robust="huber"), TypeError, "min_zone does not apply"),
    (lambda: cfit.fit_line(POINTS, rms_limit=1.0, robust="huber"), TypeError, "rms_limit does not apply"),
    (lambda: cfit.fit_circle(POINTS, np.ones(len(POINTS)), robust="huber"), TypeError, "weights does not apply"),
    (lambda: cfit.fit_circle(POINTS, method="pratt", robust="tukey"), TypeError, "method does not apply"),
    (lambda: cfit.fit_circle(POINTS, refine=True, robust="tukey"), TypeError, "refine does not apply"),
    (lambda: cfit.fit_ellipse(POINTS, ignore=1, robust="cauchy"), TypeError, "ignore does not apply"),
    (lambda: cfit.fit_many("line", [POINTS], ignore=1, robust="cauchy"), TypeError, "ignore does not apply"),
    (lambda: cfit.fit_many("circle", [(POINTS, np.ones(len(POINTS)))], robust="huber"), TypeError,
     "input 0: weights do not apply to a robust fit"),
    (lambda: cfit.fit_line(POINTS, tuning=2.0), TypeError, "tuning applies only to a robust fit"),
    (lambda: cfit.fit_circle(POINTS, seed=3), TypeError, "seed applies only"),
    (lambda: cfit.fit_many("ellipse", [POINTS], sample=True), TypeError, "sample applies only"),
    (lambda: cfit.fit_line(POINTS, robust="welsch"), ValueError, "robust must be one of"),
    (lambda: cfit.fit_line(POINTS, robust=2), TypeError, "robust must be None or a loss name"),
    (lambda: cfit.fit_line(POINTS, robust="huber", scale=0.0), ValueError, "scale must be a finite number above 0"),
    (lambda: cfit.fit_line(POINTS, robust="huber", scale=math.inf), ValueError, "scale must be"),
    (lambda: cfit.fit_line(POINTS, robust="huber", tuning=-1.0), ValueError, "tuning must be"),
    (lambda: cfit.fit_line(POINTS, robust="huber", tuning="1"), TypeError, "tuning must be a real number"),
    (lambda: cfit.fit_line(POINTS, robust="huber", seed=-1), ValueError, "seed must be in"),
    (lambda: cfit.fit_line(POINTS, robust="huber", seed=True), TypeError, "seed must be an integer"),
    (lambda: cfit.fit_line(POINTS, robust="huber", sample=1), TypeError, "sample must be True or False"),
])
def test_options_that_do_not_apply_or_are_out_of_range_are_refused(call, error, text):
    with pytest.raises(error, match=text):
        call()


@pytest.mark.parametrize("call, name", [
    (lambda: cfit.fit_ellipse(POINTS[:4], robust="huber"), "cmath_err_tooFewPoints"),
    (lambda: cfit.fit_line(POINTS[:1], robust="huber"), "cmath_err_tooFewPoints"),
    (lambda: cfit.fit_line(np.ones((10, 2)), robust="tukey"), "cmath_err_degenerate"),
    (lambda: cfit.fit_circle(np.ones((10, 2)), robust="cauchy", sample=True), "cmath_err_degenerate"),
    (lambda: cfit.fit_circle(POINTS[:3] * [1.0, 0.0], robust="huber"), "cmath_err_degenerate"),
])
def test_library_failures_raise_fit_error(call, name):
    with pytest.raises(cfit.FitError) as raised:
        call()
    assert raised.value.name == name


def test_a_robust_fit_stops_at_its_timeout():
    rng = np.random.default_rng(19)
    t = rng.uniform(0.0, 2 * math.pi, 1_000_000)
    points = ellipse_points(t, *ELLIPSE) + rng.normal(0.0, NOISE, (len(t), 2))
    with pytest.raises(TimeoutError, match="robust_ellipse fit stopped by its timeout"):
        cfit.fit_ellipse(points, robust="tukey", sample=True, timeout=0.01)
    with pytest.raises(TimeoutError) as raised:
        cfit.fit_many("ellipse", [points[:1000], points], robust="tukey", timeout=0.05)
    assert isinstance(raised.value.results[0], cfit.RobustEllipseFit) and raised.value.results[1] is None
