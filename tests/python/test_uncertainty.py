"""residuals() and uncertainty() of every result: the uncertainty against
sigma^2 (J^T W J)^-1 of a numpy Jacobian of the geometric residuals at the
fitted shape and against the Jacobian scipy.optimize.least_squares reports
at its own solution (the ellipse's against its orthogonal distances by a
nearest-point search in numpy); the residuals against numpy; the undetermined flag;
the excluded points left out; the errors; and the Uncertainty object."""
import math
import pickle

import numpy as np
import pytest
from scipy.optimize import least_squares

import cfit


def rotation(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s], [s, c]])


def jacobian(residuals, beta):
    """Central differences of residuals(beta), one column per parameter."""
    beta = np.asarray(beta, dtype=float)
    columns = []
    for k in range(len(beta)):
        h = 1e-6 * max(1.0, abs(beta[k]))
        up, down = beta.copy(), beta.copy()
        up[k] += h
        down[k] -= h
        columns.append((residuals(up) - residuals(down)) / (2 * h))
    return np.stack(columns, axis=1)


def gauss_newton_covariance(jac, r, weights):
    """sigma^2 (J^T W J)^-1, sigma^2 = sum w r^2 / (m - p)."""
    m, p = jac.shape
    normal = jac.T @ (weights[:, None] * jac)
    return np.sum(weights * r * r) / (m - p) * np.linalg.inv(normal)


def numpy_covariance(residuals, beta, weights=None):
    r = residuals(np.asarray(beta, dtype=float))
    w = np.ones_like(r) if weights is None else weights
    return gauss_newton_covariance(jacobian(residuals, beta), r, w)


def scipy_solution(residuals, start, weights=None):
    """least_squares' own solution from start and sigma^2 (J^T W J)^-1 of
    the Jacobian it reports there."""
    sqrt_w = 1.0 if weights is None else np.sqrt(weights)
    solved = least_squares(lambda b: sqrt_w * residuals(b), start, jac="3-point", xtol=1e-15, ftol=1e-15,
                           gtol=1e-15)
    m, p = solved.jac.shape
    covariance = 2 * solved.cost / (m - p) * np.linalg.inv(solved.jac.T @ solved.jac)
    return solved.x, covariance


# Residuals of each family in the parameters the library reports, from the
# data; the weights are per residual equation.

def line_residuals(points):
    return lambda b: math.cos(b[0]) * points[:, 1] - math.sin(b[0]) * points[:, 0] - b[1]


def circle_residuals(points):
    return lambda b: np.hypot(points[:, 0] - b[0], points[:, 1] - b[1]) - b[2]


def parabola_residuals(points):
    def residuals(b):
        local = (points - b[:2]) @ rotation(b[2])  # rows: (along the tangent, along the axis)
        return local[:, 1] - b[3] * local[:, 0] ** 2
    return residuals


def transform_of(dof, b):
    if dof == "affine":
        return np.array([[b[0], b[1]], [b[2], b[3]]]), b[4:6]
    scales = {"rigid": (1.0, 1.0), "similarity": (b[1], b[1]), "two-scales": (b[1], b[2])}[dof]
    return rotation(b[0]) @ np.diag(scales), b[-2:]


def point_to_point_residuals(sources, targets, dof):
    def residuals(b):
        matrix, translation = transform_of(dof, b)
        return (targets - sources @ matrix.T - translation).ravel()
    return residuals


def point_to_line_residuals(points, lines):
    normals = lines[:, :2] / np.hypot(lines[:, 0], lines[:, 1])[:, None]
    offsets = lines[:, 2] / np.hypot(lines[:, 0], lines[:, 1])

    def residuals(b):
        matrix, translation = transform_of("affine", b)
        return np.sum(normals * (points @ matrix.T + translation), axis=1) - offsets
    return residuals


def fitted_parameters(fit, dof=None):
    """The fit's parameters in the library's order."""
    if isinstance(fit, cfit.LineFit):
        return [fit.angle, fit.distance]
    if isinstance(fit, cfit.CircleFit):
        return [*fit.center, fit.radius]
    if isinstance(fit, cfit.ParabolaFit):
        return [*fit.vertex, fit.angle, fit.coefficient]
    m, t = fit.matrix, fit.translation
    angle = math.atan2(m[1, 0], m[0, 0])
    scale_x = math.hypot(m[0, 0], m[1, 0])
    return {"rigid": [angle, *t], "similarity": [angle, scale_x, *t],
            "two-scales": [angle, scale_x, m[1, 1] * math.cos(angle) - m[0, 1] * math.sin(angle), *t],
            "affine": [*m.ravel(), *t]}[dof]


def parameter_names(fit, dof=None):
    """The names of the fit's parameters, in the order of fitted_parameters
    (the line adds its point after them)."""
    if isinstance(fit, cfit.LineFit):
        return ("angle", "distance", "point_x", "point_y")
    if isinstance(fit, cfit.CircleFit):
        return ("center_x", "center_y", "radius")
    if isinstance(fit, cfit.ParabolaFit):
        return ("vertex_x", "vertex_y", "angle", "coefficient")
    return {"rigid": ("angle", "tx", "ty"), "similarity": ("angle", "scale", "tx", "ty"),
            "two-scales": ("angle", "scale_x", "scale_y", "tx", "ty"),
            "affine": ("m00", "m01", "m10", "m11", "tx", "ty")}[dof]


def noisy_circle(count, arc_degrees, noise, seed, center=(3.0, -1.0), radius=5.0):
    rng = np.random.default_rng(seed)
    t = 0.4 + np.linspace(0.0, math.radians(arc_degrees), count)
    r = radius + rng.normal(0.0, noise, count)
    return np.stack([center[0] + r * np.cos(t), center[1] + r * np.sin(t)], axis=1)


def noisy_line_points(seed, count=40):
    rng = np.random.default_rng(seed)
    along = rng.uniform(-4.0, 4.0, count)
    across = 1.5 + rng.normal(0.0, 0.05, count)
    angle = 0.6
    return (along[:, None] * np.array([math.cos(angle), math.sin(angle)])
            + across[:, None] * np.array([-math.sin(angle), math.cos(angle)]) + [20.0, 7.0])


def noisy_parabola(seed, count=40):
    rng = np.random.default_rng(seed)
    x = np.linspace(-3.0, 3.0, count)
    local = np.stack([x, 0.4 * x * x + rng.normal(0.0, 0.03, count)], axis=1)
    return local @ rotation(0.5).T + [2.0, -1.0]


def noisy_pairs(dof, seed, count=20):
    rng = np.random.default_rng(seed)
    beta = {"rigid": [0.4, 2.0, -1.0], "similarity": [0.4, 1.3, 2.0, -1.0],
            "two-scales": [0.4, 1.3, 0.8, 2.0, -1.0], "affine": [1.1, -0.3, 0.2, 0.9, 2.0, -1.0]}[dof]
    matrix, translation = transform_of(dof, np.array(beta))
    sources = rng.uniform(-5.0, 5.0, (count, 2)) + [30.0, 10.0]
    targets = sources @ matrix.T + translation + rng.normal(0.0, 0.02, (count, 2))
    return sources, targets


def point_line_pairs(seed, count=30):
    rng = np.random.default_rng(seed)
    matrix, translation = np.array([[1.05, 0.1], [-0.05, 0.95]]), np.array([0.5, 0.25])
    points = rng.uniform(-3.0, 3.0, (count, 2))
    angles = rng.uniform(0.0, math.pi, count)
    lengths = rng.uniform(0.5, 2.0, count)  # normals need not be unit vectors
    normals = lengths[:, None] * np.stack([np.cos(angles), np.sin(angles)], axis=1)
    mapped = points @ matrix.T + translation
    offsets = np.sum(normals * mapped, axis=1) + lengths * rng.normal(0.0, 0.01, count)
    return points, np.column_stack([normals, offsets])


WEIGHTS = np.random.default_rng(11).uniform(0.5, 3.0, 40)


# Each case: the fit, its uncertainty, the reference residuals in the
# library's parameters, the weights per residual equation (None: unit).
def case_line():
    points = noisy_line_points(1)
    fit = cfit.fit_line(points)
    return fit, fit.uncertainty(points), line_residuals(points), None, None


def case_circle(weighted, arc=150.0):
    points = noisy_circle(40, arc, 0.05, 2)
    weights = WEIGHTS if weighted else None
    fit = cfit.fit_circle(points, weights, refine=True)
    return fit, fit.uncertainty(points, weights), circle_residuals(points), weights, None


def case_parabola(weighted):
    points = noisy_parabola(3)
    weights = WEIGHTS if weighted else None
    fit = cfit.fit_parabola(points, weights, max_iterations=200)
    return fit, fit.uncertainty(points, weights), parabola_residuals(points), weights, None


def case_point_to_point(dof, weighted):
    sources, targets = noisy_pairs(dof, 4)
    weights = WEIGHTS[:20] if weighted else None
    fit = cfit.fit_point_to_point(sources, targets, weights, dof=dof)
    per_equation = None if weights is None else np.repeat(weights, 2)
    return fit, fit.uncertainty(sources, targets, weights), point_to_point_residuals(sources, targets, dof), \
        per_equation, dof


def case_point_to_line(weighted):
    points, lines = point_line_pairs(5)
    weights = WEIGHTS[:30] if weighted else None
    fit = cfit.fit_point_to_line(points, lines, weights)
    return fit, fit.uncertainty(points, lines, weights), point_to_line_residuals(points, lines), weights, "affine"


CASES = {
    "line": case_line,
    "circle": lambda: case_circle(False),
    "circle weighted": lambda: case_circle(True),
    "circle 30 degrees": lambda: case_circle(False, arc=30.0),
    "parabola": lambda: case_parabola(False),
    "parabola weighted": lambda: case_parabola(True),
    **{f"{dof}": (lambda dof=dof: case_point_to_point(dof, False)) for dof in cfit._registration.DOF_NAMES},
    "similarity weighted": lambda: case_point_to_point("similarity", True),
    "affine weighted": lambda: case_point_to_point("affine", True),
    "point to line": lambda: case_point_to_line(False),
    "point to line weighted": lambda: case_point_to_line(True),
}


@pytest.mark.parametrize("make", CASES.values(), ids=CASES.keys())
def test_uncertainty_is_the_gauss_newton_covariance_of_the_geometric_residuals(make):
    fit, u, residuals, weights, dof = make()
    beta = np.array(fitted_parameters(fit, dof))
    free = len(beta)
    reference = numpy_covariance(residuals, beta, weights)
    assert u.covariance[:free, :free] == pytest.approx(reference, rel=1e-5, abs=1e-9 * np.abs(reference).max())
    names = parameter_names(fit, dof)
    assert u.names == names
    for k, name in enumerate(names[:free]):
        assert u.std[name] == pytest.approx(math.sqrt(reference[k, k]), rel=1e-5), name

    r = residuals(beta)
    w = np.ones_like(r) if weights is None else weights
    assert u.dof == len(r) - free
    assert u.sigma == pytest.approx(math.sqrt(np.sum(w * r * r) / u.dof), rel=1e-9)
    assert not u.undetermined

    # scipy's own fit from a start away from ours lands on our shape, with the
    # same covariance from the Jacobian it reports there.
    solution, covariance = scipy_solution(residuals, beta * 1.001 + 1e-3, weights)
    assert solution == pytest.approx(beta, rel=1e-7, abs=1e-7)
    assert u.covariance[:free, :free] == pytest.approx(covariance, rel=1e-4, abs=1e-7 * np.abs(covariance).max())


def test_the_lines_point_is_the_projected_centroid_moving_along_the_line():
    points = noisy_line_points(6)
    fit = cfit.fit_line(points)
    u = fit.uncertainty(points)
    beta = np.array([fit.angle, fit.distance])
    centroid = points.mean(axis=0)

    def projected(b):
        normal = np.array([-math.sin(b[0]), math.cos(b[0])])
        return centroid - (normal @ centroid - b[1]) * normal

    g = jacobian(projected, beta)
    direction = fit.direction
    reference = g @ numpy_covariance(line_residuals(points), beta) @ g.T
    reference += u.sigma ** 2 / len(points) * np.outer(direction, direction)
    assert u.names == ("angle", "distance", "point_x", "point_y")
    assert u.covariance[2:, 2:] == pytest.approx(reference, rel=1e-5)
    assert fit.point == pytest.approx(projected(beta), abs=1e-9)


def test_excluded_points_are_left_out():
    points = noisy_line_points(7, count=30)
    points[4] += [0.0, 9.0]
    fit = cfit.fit_line(points, ignore=1)
    assert fit.ignored.tolist() == [4]
    kept = np.delete(points, 4, axis=0)
    u = fit.uncertainty(points)
    reference = numpy_covariance(line_residuals(kept), [fit.angle, fit.distance])
    assert u.dof == len(kept) - 2
    assert u.std["angle"] == pytest.approx(math.sqrt(reference[0, 0]), rel=1e-5)

    with pytest.raises(ValueError, match="the 30 points given to the fit"):
        fit.uncertainty(kept)

    circle_points = noisy_circle(30, 300.0, 0.01, 8)
    circle_points[7] *= 1.5
    circle = cfit.fit_circle(circle_points, ignore=1)
    assert circle.ignored.tolist() == [7]
    reference = numpy_covariance(circle_residuals(np.delete(circle_points, 7, axis=0)),
                                 [*circle.center, circle.radius])
    assert circle.uncertainty(circle_points).std["radius"] == pytest.approx(math.sqrt(reference[2, 2]), rel=1e-5)


@pytest.mark.parametrize("criterion, moved", [("minimum-zone", 1.2), ("circumscribed", 1.2), ("inscribed", 0.8)])
def test_roundness_measures_about_the_mean_circle(criterion, moved):
    points = noisy_circle(60, 360.0, 0.02, 9)[:-1]
    center = np.array([3.0, -1.0])
    points[10] = center + moved * (points[10] - center)  # the point the criterion excludes
    fit = cfit.fit_roundness(points, criterion, ignore=1)
    assert fit.ignored.tolist() == [10]
    kept = np.delete(points, 10, axis=0)
    assert fit.mean_radius == pytest.approx((fit.inner_radius + fit.outer_radius) / 2)
    direct = np.hypot(*(points - fit.center).T) - fit.mean_radius
    assert fit.residuals(points) == pytest.approx(direct, abs=1e-12)
    kept_residuals = fit.residuals(kept)
    assert kept_residuals.max() - kept_residuals.min() == pytest.approx(fit.roundness, abs=1e-12)
    assert kept_residuals.max() == pytest.approx(fit.roundness / 2, abs=1e-12)
    # distances() keeps its meaning: from the centre.
    assert fit.distances(points) == pytest.approx(direct + fit.mean_radius, abs=1e-12)

    u = fit.uncertainty(points)
    reference = numpy_covariance(circle_residuals(kept), [*fit.center, fit.mean_radius])
    assert u.names == ("center_x", "center_y", "radius")
    assert u.covariance == pytest.approx(reference, rel=1e-5, abs=1e-9 * np.abs(reference).max())


def test_residuals_are_the_direct_computation():
    rng = np.random.default_rng(10)
    points = rng.uniform(-5.0, 5.0, (25, 2))

    line = cfit.fit_line(noisy_line_points(11))
    assert line.residuals(points) == pytest.approx(points @ line.normal - line.distance, abs=1e-12)

    circle = cfit.fit_circle(noisy_circle(20, 200.0, 0.05, 12))
    assert circle.residuals(points) == pytest.approx(np.hypot(*(points - circle.center).T) - circle.radius,
                                                     abs=1e-12)

    parabola = cfit.fit_parabola(noisy_parabola(13), max_iterations=50)
    local = np.stack([(points - parabola.vertex) @ parabola.tangent, (points - parabola.vertex) @ parabola.axis],
                     axis=1)
    assert parabola.residuals(points) == pytest.approx(local[:, 1] - parabola.coefficient * local[:, 0] ** 2,
                                                       abs=1e-12)

    sources, targets = noisy_pairs("affine", 14)
    pair_fit = cfit.fit_point_to_point(sources, targets)
    direct = targets - sources @ pair_fit.matrix.T - pair_fit.translation
    assert pair_fit.residuals() == pytest.approx(direct, abs=1e-12)
    assert pair_fit.residuals(sources[:5], targets[:5]) == pytest.approx(direct[:5], abs=1e-12)

    line_points, lines = point_line_pairs(15)
    line_fit = cfit.fit_point_to_line(line_points, lines)
    mapped = line_points @ line_fit.matrix.T + line_fit.translation
    direct = (np.sum(lines[:, :2] * mapped, axis=1) - lines[:, 2]) / np.hypot(lines[:, 0], lines[:, 1])
    assert line_fit.residuals(line_points, lines) == pytest.approx(direct, abs=1e-12)
    assert line_fit.residuals() == pytest.approx(direct, abs=1e-12)


# ---------------------------------------------------------------- ellipse

def ellipse_distances(points, b, samples=4096):
    """Signed shortest distances of points from the ellipse b = (centre x,
    centre y, radius x, radius y, angle): the nearest of a dense set of
    samples of the parameter t, then Newton steps on the derivative of the
    squared distance in t."""
    cx, cy, a, bb, angle = b
    c, s = math.cos(angle), math.sin(angle)
    d = points - [cx, cy]
    u, v = c * d[:, 0] + s * d[:, 1], c * d[:, 1] - s * d[:, 0]
    grid = np.linspace(0.0, 2 * math.pi, samples, endpoint=False)
    t = grid[np.argmin((u[:, None] - a * np.cos(grid)) ** 2 + (v[:, None] - bb * np.sin(grid)) ** 2, axis=1)]
    for _ in range(30):
        du, dv = u - a * np.cos(t), v - bb * np.sin(t)
        slope = du * a * np.sin(t) - dv * bb * np.cos(t)
        curvature = (a * np.sin(t)) ** 2 + (bb * np.cos(t)) ** 2 + du * a * np.cos(t) + dv * bb * np.sin(t)
        t = t - slope / curvature
    distance = np.hypot(u - a * np.cos(t), v - bb * np.sin(t))
    return np.where((u / a) ** 2 + (v / bb) ** 2 > 1.0, distance, -distance)


def noisy_ellipse(count, arc_degrees, noise, seed, center=(4.0, -2.0), radii=(9.0, 4.0), angle=0.6):
    rng = np.random.default_rng(seed)
    t = -0.3 + np.linspace(0.0, math.radians(arc_degrees), count, endpoint=arc_degrees < 360.0)
    local = np.stack([radii[0] * np.cos(t), radii[1] * np.sin(t)], axis=1)
    return np.asarray(center) + local @ rotation(angle).T + rng.normal(0.0, noise, (count, 2))


def ellipse_parameters(fit):
    return np.array([*fit.center, *fit.radii, fit.angle])


def ellipse_case(name):
    """The fit, its uncertainty, the points it kept as fitted and the
    weights passed."""
    if name == "220 degrees":
        points = noisy_ellipse(60, 220.0, 0.03, 30)
        fit = cfit.fit_ellipse(points)
        return fit, fit.uncertainty(points), points, None
    if name == "weighted":
        points = noisy_ellipse(40, 220.0, 0.03, 31)
        fit = cfit.fit_ellipse(points)
        return fit, fit.uncertainty(points, WEIGHTS), points, WEIGHTS
    if name == "closed, far from the origin":
        points = noisy_ellipse(50, 360.0, 0.05, 32, center=(8e4, -3e4), radii=(30.0, 12.0), angle=-1.4)
        fit = cfit.fit_ellipse(points)
        return fit, fit.uncertainty(points), points, None
    if name == "excluding a point":
        points = noisy_ellipse(30, 300.0, 0.02, 33)
        points[12] += [2.0, 1.5]
        fit = cfit.fit_ellipse(points, ignore=1)
        assert fit.ignored.tolist() == [12]
        return fit, fit.uncertainty(points), np.delete(points, 12, axis=0), None
    # The fixed-point fit: an int32 array in 1/256 units.
    units = np.round(noisy_ellipse(40, 360.0, 0.05, 34, center=(1.0, 2.0), radii=(6.0, 3.0)) * 256).astype(np.int32)
    fit = cfit.fit_ellipse_fixed_point(units)
    return fit, fit.uncertainty(units), units / 256.0, None


@pytest.mark.parametrize("name", ["220 degrees", "weighted", "closed, far from the origin", "excluding a point",
                                  "fixed point"])
def test_ellipse_uncertainty_is_the_gauss_newton_covariance_of_the_orthogonal_distances(name):
    fit, u, kept, weights = ellipse_case(name)
    # About the fitted centre, so that the differencing steps suit the
    # ellipse's size however far it lies from the origin.
    beta = ellipse_parameters(fit) - [*fit.center, 0.0, 0.0, 0.0]
    residuals = lambda b: ellipse_distances(kept - fit.center, b)  # noqa: E731
    reference = numpy_covariance(residuals, beta, weights)
    assert u.names == ("center_x", "center_y", "radius_x", "radius_y", "angle")
    scale = np.sqrt(np.outer(np.diag(reference), np.diag(reference)))
    assert np.max(np.abs(u.covariance - reference) / scale) < 1e-5
    for k, name in enumerate(u.names):
        assert u.std[name] == pytest.approx(math.sqrt(reference[k, k]), rel=1e-5), name
    r = residuals(beta)
    w = np.ones_like(r) if weights is None else weights
    assert u.dof == len(kept) - 5 and u.free_parameters == 5
    assert u.sigma == pytest.approx(math.sqrt(np.sum(w * r * r) / u.dof), rel=1e-9)
    assert not u.undetermined


def test_ellipse_residuals_are_the_nearest_point_distances():
    fit = cfit.fit_ellipse(noisy_ellipse(40, 360.0, 0.05, 35))
    rng = np.random.default_rng(36)
    # Inside and outside, near the centre (where the nearest point leaves
    # the axes) and far out.
    points = np.vstack([rng.uniform(-15.0, 15.0, (40, 2)) + fit.center, noisy_ellipse(20, 360.0, 0.8, 37),
                        fit.center + [0.2, 0.1]])
    expected = ellipse_distances(points, ellipse_parameters(fit))
    assert fit.residuals(points) == pytest.approx(expected, abs=1e-9)
    assert fit.residuals(points.tolist()) == pytest.approx(expected, abs=1e-9)

    units = np.round(noisy_ellipse(30, 360.0, 0.05, 38) * 256).astype(np.int32)
    fixed = cfit.fit_ellipse_fixed_point(units)
    assert fixed.residuals(units) == pytest.approx(ellipse_distances(units / 256.0, ellipse_parameters(fixed)),
                                                   abs=1e-9)


def test_a_short_elliptic_arc_is_undetermined():
    # The condition ratio falls as the arc's angle to the eighth power: the
    # flag is set under about 50 degrees.
    short = noisy_ellipse(60, 30.0, 1e-5, 39)
    u = cfit.fit_ellipse(short).uncertainty(short)
    assert u.undetermined and u.condition_ratio < 1e-7
    wide = noisy_ellipse(60, 120.0, 1e-5, 39)
    assert not cfit.fit_ellipse(wide).uncertainty(wide).undetermined


def test_a_short_arc_leaves_the_circle_undetermined():
    short = noisy_circle(50, 5.0, 1e-3, 16)
    fit = cfit.fit_circle(short, refine=True)
    u = fit.uncertainty(short)
    assert u.undetermined
    assert u.condition_ratio < 1e-7
    # The radius is then known far worse than the noise would suggest.
    assert u.std["radius"] > 100 * u.sigma

    wide = noisy_circle(50, 90.0, 1e-3, 16)
    assert not cfit.fit_circle(wide, refine=True).uncertainty(wide).undetermined


def test_collinear_sources_leave_the_affine_transform_undetermined():
    sources = np.stack([np.linspace(0.0, 9.0, 10), np.linspace(1.0, 4.0, 10)], axis=1)
    targets = sources @ np.array([[1.0, 0.2], [0.1, 1.0]]).T + np.random.default_rng(17).normal(0, 0.01, (10, 2))
    similarity = cfit.fit_point_to_point(sources, targets, dof="similarity")
    assert not similarity.uncertainty(sources, targets).undetermined
    # The affine fit refuses collinear sources: fitted with one pair more,
    # its uncertainty over the collinear ones alone says they do not pin it.
    affine = cfit.fit_point_to_point(np.vstack([sources, [[0.0, 5.0]]]), np.vstack([targets, [[1.0, 5.0]]]))
    u = affine.uncertainty(sources, targets)
    assert u.undetermined
    assert u.names == ("m00", "m01", "m10", "m11", "tx", "ty")


@pytest.mark.parametrize("call, error, text", [
    (lambda: cfit.fit_circle(noisy_circle(10, 90.0, 0.01, 18)).uncertainty(noisy_circle(3, 90.0, 0.01, 18)),
     cfit.FitError, "cmath_err_tooFewPoints"),
    (lambda: cfit.fit_line(noisy_line_points(19)).uncertainty([[0.0, 0.0], [1.0, 1.0]]),
     cfit.FitError, "cmath_err_tooFewPoints"),
    (lambda: cfit.fit_circle(noisy_circle(10, 90.0, 0.01, 20), WEIGHTS[:10]).uncertainty(
        noisy_circle(10, 90.0, 0.01, 20)), ValueError, "pass its weights"),
    (lambda: cfit.fit_point_to_point(*noisy_pairs("rigid", 21), WEIGHTS[:20], dof="rigid").uncertainty(
        *noisy_pairs("rigid", 21)), ValueError, "pass its weights"),
    (lambda: cfit.fit_circle(noisy_circle(10, 90.0, 0.01, 22), radius=5.0, refine=True).uncertainty(
        noisy_circle(10, 90.0, 0.01, 22)), ValueError, "fixed radius"),
    (lambda: cfit.fit_circle(noisy_circle(10, 90.0, 0.01, 23)).uncertainty(noisy_circle(10, 90.0, 0.01, 23),
                                                                          WEIGHTS[:9]),
     ValueError, r"weights must have shape \(10,\)"),
    (lambda: cfit.fit_parabola(noisy_parabola(24)).uncertainty(noisy_parabola(24), -WEIGHTS),
     ValueError, "weights must not be negative"),
    (lambda: cfit.fit_ellipse(noisy_ellipse(10, 360.0, 0.01, 40)).uncertainty(noisy_ellipse(5, 360.0, 0.01, 40)),
     cfit.FitError, "cmath_err_tooFewPoints"),
    (lambda: cfit.fit_ellipse(noisy_ellipse(10, 360.0, 0.01, 41)).uncertainty(noisy_ellipse(10, 360.0, 0.01, 41),
                                                                             WEIGHTS[:9]),
     ValueError, r"weights must have shape \(10,\)"),
    (lambda: cfit.fit_line(noisy_line_points(25)).residuals([[0.0, math.nan]]), ValueError, "must be finite"),
    (lambda: cfit.fit_point_to_point(*noisy_pairs("affine", 26)).residuals(np.zeros((3, 2)), np.zeros((4, 2))),
     ValueError, "one row per row of sources"),
    (lambda: cfit.fit_point_to_line(*point_line_pairs(27)).residuals(np.zeros((1, 2)), [[0.0, 0.0, 1.0]]),
     ValueError, "has no direction"),
])
def test_errors(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_uncertainty_is_immutable_and_pickles():
    points = noisy_circle(30, 200.0, 0.05, 28)
    u = cfit.fit_circle(points).uncertainty(points)
    assert isinstance(u, cfit.Uncertainty)
    with pytest.raises(AttributeError):
        u.sigma = 1.0
    with pytest.raises(TypeError):
        u.std["radius"] = 1.0
    with pytest.raises(ValueError):
        u.covariance[0, 0] = 1.0
    assert list(u.std) == ["center_x", "center_y", "radius"]
    assert u.std["radius"] == math.sqrt(u.covariance[2, 2])
    copy = pickle.loads(pickle.dumps(u))
    assert copy.names == u.names and dict(copy.std) == dict(u.std)
    assert copy.covariance.tobytes() == u.covariance.tobytes()
    assert (copy.sigma, copy.dof, copy.undetermined, copy.condition_ratio, copy.free_parameters) == \
        (u.sigma, u.dof, u.undetermined, u.condition_ratio, u.free_parameters)
    assert "radius=" in repr(u) and "dof=27" in repr(u)
