"""fit_point_to_point against numpy Procrustes, lstsq and a scipy least-squares
fit; fit_point_to_line against lstsq; and their result objects."""
import json
import math
import pickle

import numpy as np
import pytest
from scipy.optimize import least_squares

import cfit
from conftest import assert_same_report, needs_program, program_json


def rotation(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s], [s, c]])


def composed(angle, scale_x, scale_y, shear=0.0, mirrored=False):
    """R(angle) @ [[scale_x, shear], [0, +-scale_y]]."""
    return rotation(angle) @ np.array([[scale_x, shear], [0.0, -scale_y if mirrored else scale_y]])


def noisy_pairs(matrix, translation, count, noise, seed, centre=(0.0, 0.0), spread=10.0):
    """Sources spread about centre, and targets = matrix @ source +
    translation with Gaussian noise."""
    rng = np.random.default_rng(seed)
    sources = np.asarray(centre) + rng.uniform(-spread, spread, (count, 2))
    targets = sources @ np.asarray(matrix).T + translation + rng.normal(0.0, noise, (count, 2))
    return sources, targets


def weighted_rms(residuals, weights):
    squares = np.sum(np.reshape(residuals, (len(weights), -1)) ** 2, axis=1)
    return math.sqrt(np.sum(weights * squares) / np.sum(weights))


# References: (matrix, translation) minimising sum w |target - M source - t|^2.

def procrustes(sources, targets, weights, scaled, mirror):
    """Weighted Procrustes by SVD of the cross-covariance: the rotation (or,
    with mirror, the rotation after a mirror) and, when scaled, one scale."""
    w = weights / weights.sum()
    source_mean, target_mean = w @ sources, w @ targets
    s, t = sources - source_mean, targets - target_mean
    u, _, vt = np.linalg.svd((t * w[:, None]).T @ s)
    sign = np.linalg.det(u @ vt) * (-1.0 if mirror else 1.0)
    r = u @ np.diag([1.0, sign]) @ vt
    scale = np.trace(r.T @ (t * w[:, None]).T @ s) / np.sum(w * np.sum(s * s, axis=1)) if scaled else 1.0
    matrix = scale * r
    return matrix, target_mean - matrix @ source_mean


def rigid(sources, targets, weights):
    """The better of the proper rotation and the mirrored one (the proper on a tie)."""
    candidates = [procrustes(sources, targets, weights, False, mirror) for mirror in (False, True)]
    errors = [weighted_rms(targets - sources @ m.T - t, weights) for m, t in candidates]
    return candidates[int(errors[1] < errors[0])]


def affine(sources, targets, weights):
    design = np.column_stack([sources, np.ones(len(sources))]) * np.sqrt(weights)[:, None]
    solution = np.linalg.lstsq(design, targets * np.sqrt(weights)[:, None], rcond=None)[0]
    return solution[:2].T, solution[2]


def two_scales(sources, targets, weights):
    """scipy least squares over (angle, scale x, scale y, t), from each of a
    few starting angles; the best minimum."""
    root = np.sqrt(weights)[:, None]

    def residuals(p):
        m = rotation(p[0]) @ np.diag(p[1:3])
        return ((targets - sources @ m.T - p[3:5]) * root).ravel()

    starts = [np.array([angle, 1.0, 1.0, 0.0, 0.0]) for angle in np.linspace(-math.pi, math.pi, 8, endpoint=False)]
    best = min((least_squares(residuals, start, xtol=1e-15, ftol=1e-15, gtol=1e-15) for start in starts),
               key=lambda found: found.cost)
    return rotation(best.x[0]) @ np.diag(best.x[1:3]), best.x[3:5]


REFERENCES = {
    "rigid": rigid,
    "similarity": lambda s, t, w: procrustes(s, t, w, True, False),
    "two-scales": two_scales,
    "affine": affine,
}

TRUTHS = {
    "rigid": composed(0.7, 1.0, 1.0),
    "rigid mirrored": composed(-2.0, 1.0, 1.0, mirrored=True),
    "similarity": composed(2.9, 1.7, 1.7),
    "two-scales": composed(-0.4, 0.8, 1.3),
    "affine": composed(1.1, 1.2, 0.6, shear=0.3),
    "affine mirrored": composed(0.2, 0.9, 1.1, shear=-0.2, mirrored=True),
}


@pytest.mark.parametrize("dof", REFERENCES)
@pytest.mark.parametrize("truth", TRUTHS)
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
def test_point_to_point_matches_the_references(dof, truth, weighted):
    sources, targets = noisy_pairs(TRUTHS[truth], (3.0, -4.0), 30, 0.05, seed=len(truth))
    weights = np.random.default_rng(2).uniform(0.2, 2.0, 30) if weighted else np.ones(30)
    fit = cfit.fit_point_to_point(sources, targets, weights if weighted else None, dof=dof)
    matrix, translation = REFERENCES[dof](sources, targets, weights)
    residuals = targets - sources @ matrix.T - translation
    assert fit.rms_error == pytest.approx(weighted_rms(residuals, weights), rel=1e-8)
    assert fit.matrix == pytest.approx(matrix, abs=1e-7)
    assert fit.translation == pytest.approx(translation, abs=1e-6)
    assert fit.residuals() == pytest.approx(targets - fit.map(sources), abs=1e-12)
    assert fit.residuals() == pytest.approx(residuals, abs=1e-6)
    assert fit.accepted and fit.dof == dof and fit.weighted is weighted


def test_coordinates_far_from_the_origin_keep_their_precision():
    # Stage coordinates in micrometres: a board about 1e6 from the origin.
    truth = composed(0.0024, 1.00018, 1.00018)
    sources, targets = noisy_pairs(truth, (1250314.25, -2083466.5), 9, 0.6, seed=3, centre=(2e6, 3e6),
                                   spread=1e5)
    weights = np.ones(9)
    for dof in ("rigid", "similarity", "affine"):
        fit = cfit.fit_point_to_point(sources, targets, dof=dof)
        matrix, translation = REFERENCES[dof](sources, targets, weights)
        assert fit.matrix == pytest.approx(matrix, abs=1e-12), dof
        assert fit.rms_error == pytest.approx(weighted_rms(targets - sources @ matrix.T - translation, weights),
                                              rel=1e-6), dof


@pytest.mark.parametrize("angle, scale_x, scale_y, shear, mirrored", [
    (0.0, 1.0, 1.0, 0.0, False),
    (0.5, 2.0, 0.5, 0.0, False),
    (-2.5, 1.5, 0.7, 0.4, False),
    (3.0, 0.8, 1.2, -0.3, True),
    (-1.0, 1.0, 1.0, 0.0, True),
])
def test_the_matrix_decomposes_into_the_parts_it_was_made_of(angle, scale_x, scale_y, shear, mirrored):
    truth = composed(angle, scale_x, scale_y, shear, mirrored)
    sources, targets = noisy_pairs(truth, (-7.0, 2.0), 6, 0.0, seed=4)
    fit = cfit.fit_point_to_point(sources, targets)
    assert fit.matrix == pytest.approx(truth, abs=1e-12)
    assert fit.angle == pytest.approx(angle, abs=1e-12)
    assert fit.scales == pytest.approx([scale_x, scale_y], abs=1e-12)
    assert fit.shear == pytest.approx(shear, abs=1e-12)
    assert fit.mirrored is mirrored
    assert fit.rms_error == pytest.approx(0.0, abs=1e-12)


def test_residuals_of_other_pairs():
    sources, targets = noisy_pairs(TRUTHS["affine"], (1.0, 2.0), 20, 0.1, seed=5)
    fit = cfit.fit_point_to_point(sources[:10], targets[:10])
    expected = targets[10:] - (sources[10:] @ fit.matrix.T + fit.translation)
    assert fit.residuals(sources[10:], targets[10:]) == pytest.approx(expected, abs=1e-12)
    with pytest.raises(TypeError, match="both"):
        fit.residuals(sources[10:])


def pairs_with_a_dropped_outlier():
    sources, targets = noisy_pairs(TRUTHS["similarity"], (0.0, 0.0), 12, 0.1, seed=6)
    moved = targets.copy()
    moved[4] += 50.0
    weights = np.ones(12)
    weights[4] = 0.0
    return sources, targets, moved, weights


@pytest.mark.parametrize("dof", REFERENCES)
def test_a_zero_weight_drops_its_pair(dof):
    sources, targets, moved, weights = pairs_with_a_dropped_outlier()
    fit = cfit.fit_point_to_point(sources, moved, weights, dof=dof)
    kept = cfit.fit_point_to_point(np.delete(sources, 4, axis=0), np.delete(targets, 4, axis=0), dof=dof)
    assert fit.matrix == pytest.approx(kept.matrix, abs=1e-10)
    assert fit.rms_error == pytest.approx(kept.rms_error, rel=1e-9)


# Point to line: lines as rows (nx, ny, d) of the lines n.p = d.

def line_pairs(matrix, translation, count, noise, seed, scales=None):
    """Points, and lines through their images under the transform (moved by
    noise along the normal), of several directions."""
    rng = np.random.default_rng(seed)
    points = rng.uniform(-10.0, 10.0, (count, 2))
    images = points @ np.asarray(matrix).T + translation
    angles = rng.choice([0.0, 1.0, 2.2], count) + rng.normal(0.0, 0.05, count)
    normals = np.stack([np.cos(angles), np.sin(angles)], axis=1)
    offsets = np.sum(normals * images, axis=1) + rng.normal(0.0, noise, count)
    lines = np.column_stack([normals, offsets])
    if scales is not None:
        lines *= np.asarray(scales)[:, None]
    return points, lines


def point_to_line_lstsq(points, lines, weights):
    """The six parameters (m00, m01, m10, m11, tx, ty) by lstsq on the
    residuals a (M p + t)_x + b (M p + t)_y - d of unit normals (a, b)."""
    length = np.hypot(lines[:, 0], lines[:, 1])
    a, b, d = lines[:, 0] / length, lines[:, 1] / length, lines[:, 2] / length
    x, y = points[:, 0], points[:, 1]
    design = np.column_stack([a * x, a * y, b * x, b * y, a, b])
    root = np.sqrt(weights)
    p = np.linalg.lstsq(design * root[:, None], d * root, rcond=None)[0]
    return p[:4].reshape(2, 2), p[4:], design @ p - d


@pytest.mark.parametrize("truth", ["rigid", "affine", "affine mirrored"])
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
def test_point_to_line_matches_lstsq(truth, weighted):
    points, lines = line_pairs(TRUTHS[truth], (5.0, -1.0), 40, 0.02, seed=7)
    weights = np.random.default_rng(8).uniform(0.2, 2.0, 40) if weighted else np.ones(40)
    fit = cfit.fit_point_to_line(points, lines, weights if weighted else None)
    matrix, translation, residuals = point_to_line_lstsq(points, lines, weights)
    assert fit.matrix == pytest.approx(matrix, abs=1e-8)
    assert fit.translation == pytest.approx(translation, abs=1e-8)
    assert fit.rms_error == pytest.approx(weighted_rms(residuals, weights), rel=1e-8)
    assert fit.residuals() == pytest.approx(residuals, abs=1e-8)
    assert fit.residuals(points, lines) == pytest.approx(fit.residuals(), abs=1e-12)
    assert fit.accepted and fit.weighted is weighted


def test_line_normals_need_not_be_unit_vectors():
    points, lines = line_pairs(TRUTHS["affine"], (0.0, 3.0), 20, 0.05, seed=9)
    scaled = lines * np.random.default_rng(10).choice([-3.0, 0.5, 7.0], 20)[:, None]
    unit, fit = cfit.fit_point_to_line(points, lines), cfit.fit_point_to_line(points, scaled)
    assert fit.matrix == pytest.approx(unit.matrix, abs=1e-10)
    assert fit.rms_error == pytest.approx(unit.rms_error, rel=1e-9)
    # Signed along n / |n| of each row: a negative factor turns the sign.
    signs = np.sign(scaled[:, 0] / lines[:, 0])
    assert fit.residuals() == pytest.approx(signs * unit.residuals(), abs=1e-10)


def test_points_on_their_lines_give_the_identity():
    points = np.array([[0.0, 0.0], [1.0, 2.0], [3.0, -1.0], [0.0, 1.0], [2.0, 2.0], [-1.0, 4.0]])
    normals = np.array([[1.0, 0.0]] * 3 + [[0.0, 2.0]] * 3)
    lines = np.column_stack([normals, np.sum(normals * points, axis=1)])
    fit = cfit.fit_point_to_line(points, lines)
    assert fit.matrix == pytest.approx(np.eye(2), abs=1e-12)
    assert fit.translation == pytest.approx([0.0, 0.0], abs=1e-12)
    assert fit.rms_error == pytest.approx(0.0, abs=1e-12)


@pytest.mark.parametrize("limit, accepted", [(math.inf, True), ("just above", True), ("equal", False),
                                             (0.0, False), (math.nan, True)])
@pytest.mark.parametrize("fit", [
    lambda **o: cfit.fit_point_to_point(*noisy_pairs(TRUTHS["affine"], (0.0, 0.0), 10, 0.1, seed=11), **o),
    lambda **o: cfit.fit_point_to_line(*line_pairs(TRUTHS["affine"], (0.0, 0.0), 10, 0.1, seed=12), **o),
], ids=["point to point", "point to line"])
def test_acceptance_against_rms_limit(fit, limit, accepted):
    error = fit().rms_error
    limit = {"just above": math.nextafter(error, math.inf), "equal": error}.get(limit, limit)
    assert fit(rms_limit=limit).accepted is accepted


SIX = np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0], [2.0, 1.0], [1.0, 3.0], [4.0, 2.0]])
COLLINEAR = np.array([[0.0, 0.0], [1.0, 1.0], [2.0, 2.0], [3.0, 3.0]])


@pytest.mark.parametrize("call, name", [
    (lambda: cfit.fit_point_to_point(SIX[:2], SIX[:2], dof="rigid"), "cmath_err_underdetermined"),
    (lambda: cfit.fit_point_to_point(SIX[:1], SIX[:1], dof="similarity"), "cmath_err_underdetermined"),
    (lambda: cfit.fit_point_to_point(SIX[:2], SIX[:2], dof="two-scales"), "cmath_err_underdetermined"),
    (lambda: cfit.fit_point_to_point(SIX[:2], SIX[:2]), "cmath_err_underdetermined"),
    (lambda: cfit.fit_point_to_point(np.zeros((0, 2)), np.zeros((0, 2))), "cmath_err_underdetermined"),
    (lambda: cfit.fit_point_to_point(COLLINEAR, SIX[:4]), "cmath_err_underdetermined"),
    (lambda: cfit.fit_point_to_point(COLLINEAR, SIX[:4], dof="two-scales"), "cmath_err_underdetermined"),
    (lambda: cfit.fit_point_to_point([[2.0, 3.0]] * 4, SIX[:4], dof="similarity"), "cmath_err_underdetermined"),
    (lambda: cfit.fit_point_to_point(SIX, SIX, np.zeros(6)), "cmath_err_underdetermined"),
    (lambda: cfit.fit_point_to_point(SIX, SIX, rms_limit=-1.0), "cmath_err_badRmsLimit"),
    (lambda: cfit.fit_point_to_line(SIX, np.tile([1.0, 0.0, 2.0], (6, 1))), "csys_err_singular"),
    (lambda: cfit.fit_point_to_line(SIX[:5], np.tile([1.0, 0.0, 2.0], (5, 1))), "csys_err_singular"),
    (lambda: cfit.fit_point_to_line(np.zeros((0, 2)), np.zeros((0, 3))), "csys_err_singular"),
    (lambda: cfit.fit_point_to_line(SIX, np.tile([1.0, 1.0, 0.0], (6, 1)), rms_limit=-1.0),
     "cmath_err_badRmsLimit"),
])
def test_library_failures_raise_fit_error(call, name):
    with pytest.raises(cfit.FitError) as raised:
        call()
    assert raised.value.name == name


LINES = np.column_stack([np.ones((6, 2)), np.arange(6.0)])


@pytest.mark.parametrize("call, error, text", [
    (lambda: cfit.fit_point_to_point(SIX, SIX[:5]), ValueError, "targets must have one row per row of sources (6)"),
    (lambda: cfit.fit_point_to_point(SIX, SIX[:, :1]), ValueError, "targets must have shape (N, 2)"),
    (lambda: cfit.fit_point_to_point(SIX, SIX, [1.0] * 5), ValueError, "weights must have shape (6,)"),
    (lambda: cfit.fit_point_to_point(SIX, SIX, [-1.0] + [1.0] * 5), ValueError, "weights must not be negative"),
    (lambda: cfit.fit_point_to_point(SIX, SIX + np.nan), ValueError, "targets must be finite; row 0"),
    (lambda: cfit.fit_point_to_point(SIX, SIX, dof="scaled"), ValueError, "dof must be one of rigid, similarity"),
    (lambda: cfit.fit_point_to_point(SIX, SIX, dof=6), TypeError, "dof must be a name"),
    (lambda: cfit.fit_point_to_point(SIX, SIX, rms_limit="1"), TypeError, "rms_limit"),
    (lambda: cfit.fit_point_to_line(SIX, LINES[:, :2]), ValueError, "lines must have shape (N, 3), not (6, 2)"),
    (lambda: cfit.fit_point_to_line(SIX, LINES[:4]), ValueError, "lines must have one row per row of points (6)"),
    (lambda: cfit.fit_point_to_line(SIX, np.vstack([LINES[:3], [0.0, 0.0, 1.0], LINES[4:]])), ValueError,
     "the normal of row 3 has no direction"),
    (lambda: cfit.fit_point_to_line(SIX, LINES + [0.0, 0.0, np.inf]), ValueError, "lines must be finite; row 0"),
    (lambda: cfit.fit_point_to_line(SIX, LINES, np.ones(7)), ValueError, "weights must have shape (6,)"),
])
def test_bad_inputs_and_options(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert text in str(raised.value)


def test_results_are_immutable_and_pickle():
    sources, targets = noisy_pairs(TRUTHS["rigid mirrored"], (1.0, 1.0), 8, 0.01, seed=13)
    points, lines = line_pairs(TRUTHS["affine"], (0.0, 0.0), 12, 0.01, seed=14)
    for fit in (cfit.fit_point_to_point(sources, targets, dof="rigid"), cfit.fit_point_to_line(points, lines)):
        with pytest.raises(AttributeError):
            fit.rms_error = 0.0
        for array in (fit.matrix, fit.translation, fit.scales, fit.residuals()):
            with pytest.raises(ValueError):
                array.flat[0] = 1.0
        assert pickle.loads(pickle.dumps(fit)).to_dict() == fit.to_dict()
        json.dumps(fit.to_dict())
    text = repr(cfit.fit_point_to_point(sources, targets, dof="rigid"))
    assert text.startswith("PointToPointFit(dof='rigid', matrix=((") and "mirrored=True" in text


@needs_program
@pytest.mark.parametrize("options, arguments", [
    ({}, []),
    ({"dof": "rigid"}, ["--dof", "rigid"]),
    ({"dof": "similarity", "rms_limit": 0.05}, ["--dof", "similarity", "--rms-limit", "0.05"]),
    ({"dof": "two-scales", "weighted": True}, ["--dof", "two-scales", "--weights"]),
    ({"weighted": True}, ["--weights"]),
])
def test_point_to_point_to_dict_matches_the_program(tmp_path, options, arguments):
    sources, targets = noisy_pairs(TRUTHS["rigid mirrored"], (250.0, -80.0), 15, 0.05, seed=15)
    weights = np.random.default_rng(16).uniform(0.5, 2.0, 15)
    weighted = options.pop("weighted", False)
    rows = np.column_stack([sources, targets] + ([weights] if weighted else []))
    fit = cfit.fit_point_to_point(sources, targets, weights if weighted else None, **options)
    assert_same_report(fit.to_dict(), program_json(tmp_path, ["register", *arguments], rows))


@needs_program
@pytest.mark.parametrize("options, arguments", [
    ({}, []),
    ({"rms_limit": 0.01, "weighted": True}, ["--rms-limit", "0.01", "--weights"]),
])
def test_point_to_line_to_dict_matches_the_program(tmp_path, options, arguments):
    points, lines = line_pairs(TRUTHS["affine"], (3.0, 4.0), 18, 0.05, seed=17,
                               scales=np.random.default_rng(18).uniform(0.5, 3.0, 18))
    weights = np.random.default_rng(19).uniform(0.5, 2.0, 18)
    weighted = options.pop("weighted", False)
    rows = np.column_stack([points, lines] + ([weights] if weighted else []))
    fit = cfit.fit_point_to_line(points, lines, weights if weighted else None, **options)
    assert_same_report(fit.to_dict(), program_json(tmp_path, ["register", "--to-lines", *arguments], rows))
