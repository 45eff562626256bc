"""fit_line against independent numpy references, and its result object."""
import itertools
import json
import math
import pickle

import numpy as np
import pytest

import cfit
from conftest import (assert_same_report, best_exclusion, distances, half_zone_width, needs_program, noisy_line,
                      program_json, tls_line, with_outliers)


def cross(a, b):
    return a[0] * b[1] - a[1] * b[0]


@pytest.mark.parametrize("angle, offset, count, noise", [
    (0.0, 1.0, 50, 0.01),
    (30.0, -2.0, 100, 0.05),
    (90.0, 3.0, 40, 0.02),
    (135.0, 0.0, 200, 0.1),
    (-60.0, 1000.0, 60, 0.5),   # far from the origin
])
def test_least_squares_matches_svd(angle, offset, count, noise):
    points = noisy_line(count, angle, offset, noise, seed=count)
    fit = cfit.fit_line(points)
    direction, centroid, rms = tls_line(points)
    assert abs(cross(fit.direction, direction)) < 1e-9
    assert np.linalg.norm(fit.direction) == pytest.approx(1.0, abs=1e-15)
    assert fit.residuals(centroid[None, :])[0] == pytest.approx(0.0, abs=1e-9 * max(1.0, abs(offset)))
    assert fit.rms_error == pytest.approx(rms, rel=1e-8)
    assert fit.distance >= 0.0
    assert fit.accepted and fit.ignored.size == 0
    assert fit.point == pytest.approx(centroid, abs=1e-9 * max(1.0, abs(offset)))


@pytest.mark.parametrize("ignore", [1, 2, 3])
def test_exclusion_matches_brute_force(ignore):
    points = with_outliers(noisy_line(14, 40.0, -1.5, 0.05, seed=3), [2, 9], size=2.0, seed=4)
    excluded, rms = best_exclusion(points, ignore)
    fit = cfit.fit_line(points, ignore=ignore)
    assert sorted(fit.ignored.tolist()) == list(excluded)
    assert fit.rms_error == pytest.approx(rms, rel=1e-8)
    kept = np.delete(points, excluded, axis=0)
    assert abs(cross(fit.direction, tls_line(kept)[0])) < 1e-9


def test_band_exclusion_drops_the_outliers():
    outliers = [0, 7, 13, 21, 29]
    points = with_outliers(noisy_line(30, -20.0, 4.0, 0.02, seed=11), outliers, size=5.0, seed=12)
    fit = cfit.fit_line(points, ignore=5)
    assert sorted(fit.ignored.tolist()) == outliers
    inliers = np.delete(points, outliers, axis=0)
    direction, centroid, rms = tls_line(inliers)
    assert abs(cross(fit.direction, direction)) < 1e-9
    assert fit.rms_error == pytest.approx(rms, rel=1e-8)
    assert fit.residuals(centroid[None, :])[0] == pytest.approx(0.0, abs=1e-9)


@pytest.mark.parametrize("ignore", [0, 2])
def test_minimum_zone_matches_a_scan_of_directions(ignore):
    rng = np.random.default_rng(5)
    points = noisy_line(20, 70.0, 2.0, 0.0, seed=5) + rng.uniform(-0.3, 0.3, (20, 2))
    fit = cfit.fit_line(points, ignore=ignore, min_zone=True)
    if ignore == 0:
        reference = half_zone_width(points)
    else:
        everything = np.arange(len(points))
        reference = min(half_zone_width(points[np.setdiff1d(everything, pair)])
                        for pair in itertools.combinations(range(len(points)), ignore))
    assert fit.rms_error == pytest.approx(reference, rel=1e-10)
    kept = np.delete(points, fit.ignored, axis=0)
    assert np.abs(fit.residuals(kept)).max() == pytest.approx(fit.rms_error, rel=1e-9)
    assert fit.min_zone and len(fit.ignored) == ignore


def test_residuals_are_signed_distances(line_points):
    fit = cfit.fit_line(line_points)
    residuals = fit.residuals(line_points)
    assert np.abs(residuals) == pytest.approx(distances(line_points, fit.direction, fit.point), abs=1e-12)
    # Positive on the side the normal points to.
    assert fit.residuals([fit.point + 2.5 * fit.normal])[0] == pytest.approx(2.5)
    assert fit.residuals(line_points.tolist()) == pytest.approx(residuals, abs=0)


@pytest.mark.parametrize("limit, accepted", [
    (math.inf, True),
    ("just above", True),
    ("equal", False),
    (0.0, False),
    (math.nan, True),
])
def test_acceptance_against_rms_limit(line_points, limit, accepted):
    error = cfit.fit_line(line_points).rms_error
    limit = {"just above": math.nextafter(error, math.inf), "equal": error}.get(limit, limit)
    assert cfit.fit_line(line_points, rms_limit=limit).accepted is accepted


def test_more_exclusions_than_points_fit_nothing():
    fit = cfit.fit_line([[0.0, 0.0]], ignore=3)
    assert math.isinf(fit.rms_error) and not fit.accepted and fit.ignored.size == 0
    assert fit.to_dict()["rmsError"] is None


def test_result_is_immutable_and_pickles(line_points):
    fit = cfit.fit_line(with_outliers(line_points, [4], 3.0, seed=1), ignore=1)
    with pytest.raises(AttributeError):
        fit.distance = 0.0
    for array in (fit.ignored, fit.direction, fit.normal, fit.point):
        with pytest.raises(ValueError):
            array[0] = 1
    assert fit.ignored.dtype.kind == "i"
    copy = pickle.loads(pickle.dumps(fit))
    assert copy.to_dict() == fit.to_dict()
    text = repr(fit)
    assert text.startswith("LineFit(") and "ignored=[4]" in text and "accepted=True" in text
    json.dumps(fit.to_dict())  # plain Python values only


@needs_program
@pytest.mark.parametrize("options, arguments", [
    ({}, []),
    ({"ignore": 2, "rms_limit": 0.05}, ["--ignore", "2", "--rms-limit", "0.05"]),
    ({"ignore": 5}, ["--ignore", "5"]),
    ({"min_zone": True, "ignore": 1}, ["--min-zone", "--ignore", "1"]),
])
def test_to_dict_matches_the_program(tmp_path, options, arguments):
    points = with_outliers(noisy_line(25, 15.0, -2.0, 0.05, seed=21), [3, 17], 2.0, seed=22)
    assert_same_report(cfit.fit_line(points, **options).to_dict(), program_json(tmp_path, ["line", *arguments], points))

