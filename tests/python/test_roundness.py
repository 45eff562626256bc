"""fit_roundness against brute forces of the three criteria (every centre a
criterion can have, from the pairs and triples of points), scipy's SLSQP on
the minimum zone, and the program's JSON; its errors and its stops."""
import itertools
import json
import math
import pickle
import time

import numpy as np
import pytest
from scipy.optimize import minimize
from scipy.spatial import ConvexHull

import cfit
from conftest import (STOP_LATENCY_LIMIT, SigintTimer, assert_same_report, needs_program, program_json,
                      without_seconds)

CRITERIA = ["minimum-zone", "circumscribed", "inscribed"]


def lobed_profile(count, seed, center=(0.0, 0.0), radius=1.0, lobes=3, lobe=0.01, noise=0.002):
    """Points at random angles around a lobed circle, with radial noise."""
    rng = np.random.default_rng(seed)
    angles = rng.uniform(0.0, 2 * math.pi, count)
    radii = radius + lobe * np.cos(lobes * angles) + rng.normal(0.0, noise, count)
    return np.asarray(center) + radii[:, None] * np.stack([np.cos(angles), np.sin(angles)], axis=1)


def with_outliers(points, outward, inward, seed):
    """A copy with some points moved well outside the profile and some well inside."""
    rng = np.random.default_rng(seed)
    moved = points.copy()
    middle = points.mean(axis=0)
    for i in outward:
        moved[i] = middle + (points[i] - middle) * rng.uniform(1.3, 1.6)
    for i in inward:
        moved[i] = middle + (points[i] - middle) * rng.uniform(0.4, 0.7)
    return moved


# The brute forces. Each criterion's centre is fixed by a few points: the
# circumcentre of three (on one circle), the crossing of the bisectors of
# two pairs (two on each zone circle), the midpoint of a pair (a
# circumscribed circle through two), or for the inscribed circle, whose
# centre stays in the hull, a bisector crossing a hull edge or a hull vertex.
# The best of every such candidate is the optimum.

def circumcentres(points):
    a, b, c = (points[list(t)] for t in zip(*itertools.combinations(range(len(points)), 3)))
    d = 2 * (a[:, 0] * (b[:, 1] - c[:, 1]) + b[:, 0] * (c[:, 1] - a[:, 1]) + c[:, 0] * (a[:, 1] - b[:, 1]))
    sa, sb, sc = (np.sum(p * p, axis=1) for p in (a, b, c))
    x = (sa * (b[:, 1] - c[:, 1]) + sb * (c[:, 1] - a[:, 1]) + sc * (a[:, 1] - b[:, 1])) / d
    y = (sa * (c[:, 0] - b[:, 0]) + sb * (a[:, 0] - c[:, 0]) + sc * (b[:, 0] - a[:, 0])) / d
    centres = np.stack([x, y], axis=1)
    return centres[np.all(np.isfinite(centres), axis=1)]


def bisectors(points):
    """Each pair's bisector as rows (n, c) of the points x with n @ x == c."""
    i, j = np.array(list(itertools.combinations(range(len(points)), 2))).T
    normals = 2 * (points[j] - points[i])
    return normals, np.sum(points[j] ** 2, axis=1) - np.sum(points[i] ** 2, axis=1)


def bisector_crossings(points):
    normals, offsets = bisectors(points)
    a, b = np.array(list(itertools.combinations(range(len(normals)), 2))).T
    det = normals[a, 0] * normals[b, 1] - normals[a, 1] * normals[b, 0]
    keep = np.abs(det) > 1e-12
    a, b, det = a[keep], b[keep], det[keep]
    x = (offsets[a] * normals[b, 1] - offsets[b] * normals[a, 1]) / det
    y = (normals[a, 0] * offsets[b] - normals[b, 0] * offsets[a]) / det
    return np.stack([x, y], axis=1)


def sorted_distances(centres, points):
    return np.sort(np.hypot(centres[:, None, 0] - points[None, :, 0], centres[:, None, 1] - points[None, :, 1]),
                   axis=1)


def excluded_at(center, points, keep_from, keep_to):
    """The indices outside the kept run [keep_from, keep_to] of the distances from center, ascending."""
    order = np.argsort(np.hypot(*(points - center).T), kind="stable")
    return sorted(order[:keep_from].tolist() + order[keep_to + 1:].tolist())


def brute_minimum_zone(points, ignore):
    """(width, centre, excluded): at each candidate centre the zone drops j of
    the largest distances and ignore - j of the smallest, the narrowest way."""
    centres = np.concatenate([circumcentres(points), bisector_crossings(points)])
    d = sorted_distances(centres, points)
    n = len(points)
    widths = np.stack([d[:, n - 1 - j] - d[:, ignore - j] for j in range(ignore + 1)], axis=1)
    best, j = np.unravel_index(np.argmin(widths), widths.shape)
    return widths[best, j], centres[best], excluded_at(centres[best], points, ignore - j, n - 1 - j)


def brute_circumscribed(points, ignore):
    """(radius, centre, excluded): the candidate centre whose farthest point,
    ignore of them dropped, is nearest."""
    i, j = np.array(list(itertools.combinations(range(len(points)), 2))).T
    centres = np.concatenate([circumcentres(points), (points[i] + points[j]) / 2])
    radii = sorted_distances(centres, points)[:, len(points) - ignore - 1]
    best = np.argmin(radii)
    return radii[best], centres[best], excluded_at(centres[best], points, 0, len(points) - ignore - 1)


def brute_inscribed(points, ignore):
    """(radius, centre, excluded): the candidate centre in the hull of all the
    points whose (ignore + 1)-th nearest point is farthest."""
    hull = ConvexHull(points)
    corners = points[hull.vertices]
    normals, offsets = bisectors(points)
    crossings = []
    for start, end in zip(corners, np.roll(corners, -1, axis=0)):
        along = end - start
        denominators = normals @ along
        ok = np.abs(denominators) > 1e-15
        t = (offsets[ok] - normals[ok] @ start) / denominators[ok]
        crossings.append(start + t[(t >= 0) & (t <= 1), None] * along)
    centres = np.concatenate([circumcentres(points), corners, *crossings])
    inside = np.all(hull.equations[:, :2] @ centres.T + hull.equations[:, 2:] <= 1e-12, axis=0)
    centres = centres[inside]
    radii = sorted_distances(centres, points)[:, ignore]
    best = np.argmax(radii)
    return radii[best], centres[best], excluded_at(centres[best], points, ignore, len(points) - 1)


BRUTE_FORCE = {"minimum-zone": brute_minimum_zone, "circumscribed": brute_circumscribed,
               "inscribed": brute_inscribed}

# Small sets, a few with outliers the exclusion should find.
SMALL_SETS = {
    "plain": (lobed_profile(10, seed=1, lobe=0.05, noise=0.02), 0),
    "one outlier": (with_outliers(lobed_profile(11, seed=2, lobe=0.05, noise=0.02), [3], [], seed=3), 1),
    "two outliers": (with_outliers(lobed_profile(12, seed=4, lobe=0.05, noise=0.02), [5], [8], seed=5), 2),
    "three, far from the origin": (lobed_profile(11, seed=6, center=(75.0, -40.0), radius=10.0, lobe=0.4,
                                                 noise=0.1), 3),
}


@pytest.mark.parametrize("criterion", CRITERIA)
@pytest.mark.parametrize("name", SMALL_SETS)
def test_each_criterion_is_the_brute_force_optimum(criterion, name):
    points, ignore = SMALL_SETS[name]
    size, center, excluded = BRUTE_FORCE[criterion](points, ignore)
    fit = cfit.fit_roundness(points, criterion, ignore=ignore)
    scale = np.ptp(points, axis=0).max()
    measured = {"minimum-zone": fit.roundness, "circumscribed": fit.outer_radius, "inscribed": fit.inner_radius}
    assert measured[criterion] == pytest.approx(size, rel=0, abs=1e-12 * scale)
    assert fit.center == pytest.approx(center, rel=0, abs=1e-9 * scale)
    assert fit.ignored.tolist() == excluded
    # The record's radii are the nearest and farthest kept points.
    kept = np.delete(fit.distances(points), fit.ignored)
    assert (fit.inner_radius, fit.outer_radius) == pytest.approx((kept.min(), kept.max()), rel=0, abs=1e-12 * scale)
    assert fit.roundness == fit.outer_radius - fit.inner_radius
    assert fit.criterion == criterion


def slsqp_minimum_zone(points):
    """scipy SLSQP on (centre, inner radius, outer radius): the least
    outer - inner with every point between the two, from the centroid."""
    def distance(v):
        return np.hypot(points[:, 0] - v[0], points[:, 1] - v[1])

    start = points.mean(axis=0)
    d = distance(start)
    found = minimize(lambda v: v[3] - v[2], [*start, d.min(), d.max()], method="SLSQP",
                     constraints=[{"type": "ineq", "fun": lambda v: distance(v) - v[2]},
                                  {"type": "ineq", "fun": lambda v: v[3] - distance(v)}],
                     options={"ftol": 1e-15, "maxiter": 500})
    d = distance(found.x)
    return d.max() - d.min()


@pytest.mark.parametrize("lobes", [2, 3, 5])
def test_minimum_zone_of_a_profile_is_scipys_optimum(lobes):
    points = lobed_profile(500, seed=10 + lobes, center=(3.0, -2.0), radius=5.0, lobes=lobes, lobe=0.02,
                           noise=0.003)
    reference = slsqp_minimum_zone(points)
    assert cfit.fit_roundness(points).roundness == pytest.approx(reference, rel=1e-9)


def test_exclusion_drops_the_outliers_each_criterion_is_sensitive_to():
    # Outliers outside the profile spoil the zone and the circumscribed
    # circle, those inside the zone and the inscribed circle.
    profile = lobed_profile(200, seed=20)
    outward, inward = [17, 90], [33, 150]
    points = with_outliers(profile, outward, inward, seed=21)
    kept = np.delete(points, outward + inward, axis=0)
    assert cfit.fit_roundness(points, ignore=4).ignored.tolist() == sorted(outward + inward)
    assert cfit.fit_roundness(points, ignore=4).roundness == pytest.approx(slsqp_minimum_zone(kept), rel=1e-9)
    assert cfit.fit_roundness(points, "circumscribed", ignore=2).ignored.tolist() == outward
    assert cfit.fit_roundness(points, "inscribed", ignore=2).ignored.tolist() == inward
    # Without exclusion the outliers decide the circles.
    assert cfit.fit_roundness(points, "circumscribed").outer_radius > 1.25
    assert cfit.fit_roundness(points, "inscribed").inner_radius < 0.75


@needs_program
@pytest.mark.parametrize("criterion", CRITERIA)
@pytest.mark.parametrize("points, ignore", [
    (lobed_profile(80, seed=30, center=(75.0, -40.0), radius=10.0), 0),
    (with_outliers(lobed_profile(80, seed=31, center=(75.0, -40.0), radius=10.0), [4, 60], [22], seed=32), 3),
    (lobed_profile(50, seed=33, center=(1.25e6, -2.08e6), radius=0.5, lobe=1e-5, noise=6e-7), 1),
], ids=["plain", "outliers", "far from the origin"])
def test_to_dict_matches_the_program(tmp_path, criterion, points, ignore):
    fit = cfit.fit_roundness(points, criterion, ignore=ignore)
    arguments = ["circle", "--criterion", criterion, "--ignore", str(ignore)]
    assert_same_report(fit.to_dict(), program_json(tmp_path, arguments, points))


SQUARE = [[0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [0.0, 1.0]]
COLLINEAR = [[0.0, 0.0], [1.0, 1.0], [2.0, 2.0], [3.0, 3.0], [5.0, 5.0]]
COINCIDENT = [[2.0, 1.0]] * 5


@pytest.mark.parametrize("criterion, points, ignore, name", [
    ("minimum-zone", COLLINEAR, 0, "cmath_err_degenerate"),
    ("inscribed", COLLINEAR, 0, "cmath_err_degenerate"),
    ("circumscribed", COINCIDENT, 1, "cmath_err_degenerate"),
    ("minimum-zone", SQUARE[:2], 0, "cmath_err_tooFewPoints"),
    ("inscribed", SQUARE, 2, "cmath_err_tooFewPoints"),
    ("circumscribed", SQUARE[:1], 0, "cmath_err_tooFewPoints"),
    ("circumscribed", SQUARE[:3], 2, "cmath_err_tooFewPoints"),
    ("minimum-zone", np.empty((0, 2)), 0, "cmath_err_tooFewPoints"),
    ("minimum-zone", SQUARE, -1, "cmath_err_badNumIgnore"),
    ("inscribed", SQUARE, -1, "cmath_err_badNumIgnore"),
    ("circumscribed", SQUARE, -1, "cmath_err_badNumIgnore"),
    ("circumscribed", lobed_profile(20, seed=40), 9, "cmath_err_badNumIgnore"),
])
def test_library_failures_raise_fit_error(criterion, points, ignore, name):
    with pytest.raises(cfit.FitError) as raised:
        cfit.fit_roundness(points, criterion, ignore=ignore)
    assert raised.value.name == name
    assert raised.value.index is None


def test_the_limit_of_eight_holds_for_the_circumscribed_circle_only():
    points = lobed_profile(20, seed=40)
    assert len(cfit.fit_roundness(points, "circumscribed", ignore=8).ignored) == 8
    assert len(cfit.fit_roundness(points, "minimum-zone", ignore=9).ignored) == 9


@pytest.mark.parametrize("call, error, text", [
    (lambda: cfit.fit_roundness(SQUARE, "minimum_zone"), ValueError,
     "criterion must be one of minimum-zone, circumscribed, inscribed, not 'minimum_zone'"),
    (lambda: cfit.fit_roundness(SQUARE, None), TypeError, "criterion must be a name"),
    (lambda: cfit.fit_roundness(SQUARE, ignore=1.0), TypeError, "ignore must be an integer, not float"),
    (lambda: cfit.fit_roundness(SQUARE, ignore=True), TypeError, "ignore must be an integer, not bool"),
    (lambda: cfit.fit_roundness(SQUARE, ignore=2**40), ValueError, "ignore must fit in 32 bits"),
    (lambda: cfit.fit_roundness([[0, 0], [1, math.nan], [2, 0]]), ValueError, "points must be finite; row 1"),
    (lambda: cfit.fit_roundness(np.zeros((5, 3))), ValueError, "points must have shape (N, 2), not (5, 3)"),
    (lambda: cfit.fit_roundness(np.zeros((5, 2), complex)), TypeError, "points must hold real numbers"),
    (lambda: cfit.fit_roundness(SQUARE, timeout=-1.0), ValueError, "timeout must be 0 or more seconds"),
    (lambda: cfit.fit_many("roundness", [SQUARE, np.zeros(4)]), ValueError, "input 1: points must have shape"),
    (lambda: cfit.fit_many("roundness", [SQUARE], criterion="bore"), ValueError, "criterion must be one of"),
])
def test_bad_calls_raise_before_the_fit(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert text in str(raised.value)


def test_fit_many_gives_what_a_loop_gives_with_failures_in_place():
    sets = [lobed_profile(30 + i, seed=50 + i) for i in range(3)]
    sets.insert(2, COINCIDENT)  # degenerate for every criterion
    for criterion in CRITERIA:
        results = cfit.fit_many("roundness", sets, criterion=criterion, ignore=1)
        assert isinstance(results[2], cfit.FitError) and results[2].index == 2
        assert [without_seconds(r) for i, r in enumerate(results) if i != 2] == [
            without_seconds(cfit.fit_roundness(s, criterion, ignore=1)) for i, s in enumerate(sets) if i != 2]


def test_result_is_immutable_and_pickles():
    fit = cfit.fit_roundness(SMALL_SETS["two outliers"][0], "inscribed", ignore=2)
    with pytest.raises(AttributeError):
        fit.roundness = 0.0
    for array in (fit.center, fit.ignored):
        with pytest.raises(ValueError):
            array[0] = 1
    assert pickle.loads(pickle.dumps(fit)).to_dict() == fit.to_dict()
    assert repr(fit).startswith("RoundnessFit(criterion='inscribed', center=(")
    json.dumps(fit.to_dict())


# Searches of seconds, one per criterion: the zone and the inscribed circle
# of a million points, the circumscribed circle excluding eight of ten
# thousand (3^8 branches).
@pytest.fixture(scope="module")
def long_searches():
    million = lobed_profile(1_000_000, seed=60)
    return {"minimum-zone": (million, 0), "inscribed": (million, 0),
            "circumscribed": (lobed_profile(10_000, seed=61), 8)}


@pytest.mark.parametrize("criterion", CRITERIA)
def test_timeout_stops_a_search_of_seconds(long_searches, criterion):
    points, ignore = long_searches[criterion]
    start = time.monotonic()
    with pytest.raises(TimeoutError, match="roundness fit stopped by its timeout of 0.25 s"):
        cfit.fit_roundness(points, criterion, ignore=ignore, timeout=0.25)
    assert 0.25 <= time.monotonic() - start < 0.25 + STOP_LATENCY_LIMIT


@pytest.mark.parametrize("criterion", CRITERIA)
def test_ctrl_c_stops_a_search_of_seconds(long_searches, criterion):
    points, ignore = long_searches[criterion]
    timer = SigintTimer(0.2)
    with pytest.raises(KeyboardInterrupt):
        cfit.fit_roundness(points, criterion, ignore=ignore)
    returned = time.monotonic()
    timer.join()
    assert returned - timer.sent < STOP_LATENCY_LIMIT


def test_a_stop_mid_batch_keeps_the_finished_fits(long_searches):
    quick = [lobed_profile(40, seed=70 + i) for i in range(3)]
    points, ignore = long_searches["circumscribed"]
    with pytest.raises(TimeoutError, match="after 2 of 4 inputs") as caught:
        cfit.fit_many("roundness", quick[:2] + [points] + quick[2:], criterion="circumscribed", ignore=ignore,
                      timeout=0.3)
    results = caught.value.results
    assert [without_seconds(r) for r in results[:2]] == [
        without_seconds(cfit.fit_roundness(p, "circumscribed", ignore=ignore)) for p in quick[:2]]
    assert results[2:] == [None, None]
