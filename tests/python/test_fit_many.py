"""fit_many against a loop of single fits."""
import functools
import pickle
import time

import numpy as np
import pytest

import cfit
from conftest import (SECONDS_LONG_ELLIPSE, SECONDS_LONG_SEARCH, STOP_LATENCY_LIMIT, SigintTimer, noisy_ellipse,
                      noisy_line, with_outliers, without_seconds)


def point_sets():
    sets = [with_outliers(noisy_line(n, 7.0 * n, 0.1 * n - 2.0, 0.05, seed=n), [1, n // 2], 1.5, seed=n + 1)
            for n in range(8, 30)]
    # Sets the library cannot fit, among the others.
    sets.insert(3, np.ones((6, 2)))
    sets.insert(10, [[0.0, 0.0]])
    sets.append(np.zeros((0, 2)))
    return sets


def described(result):
    if isinstance(result, cfit.FitError):
        return ("FitError", result.code)
    return without_seconds(result)


@pytest.mark.parametrize("options", [{}, {"ignore": 2}, {"ignore": 5}, {"ignore": 1, "min_zone": True},
                                     {"rms_limit": 0.05}])
def test_fit_many_gives_what_a_loop_gives(options):
    sets = point_sets()
    expected = []
    for points in sets:
        try:
            expected.append(described(cfit.fit_line(points, **options)))
        except cfit.FitError as error:
            expected.append(described(error))
    results = cfit.fit_many("line", sets, **options)
    assert [described(result) for result in results] == expected
    assert any(isinstance(result, cfit.FitError) for result in results)


def test_a_failure_names_its_input():
    sets = point_sets()
    results = cfit.fit_many("line", sets)
    failed = [i for i, result in enumerate(results) if isinstance(result, cfit.FitError)]
    assert failed == [3, 10, len(sets) - 1]
    assert [results[i].index for i in failed] == failed
    assert str(results[10]).startswith("input 10: cmath_err_degenerate (0x80000582): ")
    copy = pickle.loads(pickle.dumps(results[10]))
    assert (copy.index, str(copy)) == (10, str(results[10]))


@pytest.mark.parametrize("options, index, name", [
    ({"ignore": -1}, 0, "cmath_err_badNumIgnore"),
    ({}, 3, "cmath_err_degenerate"),
    ({"ignore": 2}, 3, "cmath_err_degenerate"),
])
def test_raise_on_error_stops_at_the_first_failure_and_keeps_the_results(options, index, name):
    sets = point_sets()
    with pytest.raises(cfit.FitError) as raised:
        cfit.fit_many("line", sets, raise_on_error=True, **options)
    error = raised.value
    assert (error.index, error.name) == (index, name)
    assert str(error).startswith(f"input {index}: {name} ")
    assert len(error.results) == len(sets)
    assert error.results[index] is error
    assert [described(result) for result in error.results[:index]] == [
        described(cfit.fit_line(points, **options)) for points in sets[:index]]
    assert error.results[index + 1:] == [None] * (len(sets) - index - 1)


def interrupt_at(delay):
    SigintTimer(delay)
    return {}


@pytest.mark.parametrize("stop, raised, text", [
    (lambda: {"timeout": 0.3}, TimeoutError, "ellipse fit stopped by its timeout of 0.3 s after 3 of 6 inputs"),
    (lambda: interrupt_at(0.3), KeyboardInterrupt, ""),
], ids=["timeout", "ctrl-c"])
def test_a_stop_mid_batch_keeps_the_finished_fits(stop, raised, text):
    # Three quick fits, a search of seconds, two more quick ones.
    quick = [noisy_ellipse(12, seed=i) for i in range(5)]
    inputs = quick[:3] + [SECONDS_LONG_ELLIPSE] + quick[3:]
    started = time.monotonic()
    with pytest.raises(raised) as caught:
        cfit.fit_many("ellipse", inputs, **SECONDS_LONG_SEARCH, **stop())
    assert time.monotonic() - started < 0.3 + STOP_LATENCY_LIMIT
    assert str(caught.value) == text
    results = caught.value.results
    assert [without_seconds(result) for result in results[:3]] == [
        without_seconds(cfit.fit_ellipse(points, **SECONDS_LONG_SEARCH)) for points in quick[:3]]
    assert results[3:] == [None, None, None]
    # The batch is over with its call: the same inputs fit to the end.
    assert all(isinstance(result, cfit.EllipseFit) for result in cfit.fit_many("ellipse", quick, ignore=1))


@pytest.mark.parametrize("inputs", [
    lambda sets: (points for points in sets),                 # any iterable
    lambda sets: np.stack([np.asarray(s) for s in sets]),    # one (M, N, 2) array
], ids=["generator", "stacked array"])
def test_inputs_of_any_iterable(inputs):
    sets = [noisy_line(12, 10.0 * i, 1.0, 0.1, seed=i) for i in range(5)]
    assert [without_seconds(r) for r in cfit.fit_many("line", inputs(sets), ignore=1)] == [
        without_seconds(cfit.fit_line(points, ignore=1)) for points in sets]


def parabola_inputs(rng):
    """Point sets, every other one with weights, and two the library refuses."""
    inputs = []
    for i in range(8):
        x = rng.uniform(-3.0, 3.0, 20)
        points = np.stack([x, 0.1 * (i + 1) * x * x + rng.normal(0.0, 0.05, 20)], axis=1)
        inputs.append((points, rng.uniform(0.5, 2.0, 20)) if i % 2 else points)
    inputs.insert(3, [[1.0, 1.0]] * 4)
    inputs.append((inputs[0], np.zeros(20)))
    return inputs


def circle_inputs(rng):
    """Arcs, every other one with weights, and two the library refuses."""
    inputs = []
    for i in range(8):
        angles = rng.uniform(0.0, 2.0 + 0.5 * i, 15)
        points = (1.0 + i) * np.stack([np.cos(angles), np.sin(angles)], axis=1) + rng.normal(0.0, 0.02, (15, 2))
        points[4] += 0.5
        inputs.append((points, rng.uniform(0.5, 2.0, 15)) if i % 2 else points)
    inputs.insert(4, [[0.0, 0.0], [1.0, 1.0], [2.0, 2.0]])
    inputs.append([[0.0, 0.0], [1.0, 1.0]])
    return inputs


def ellipse_inputs(rng):
    """Noisy ellipses, one as int32 units of 1/256, and two the library refuses."""
    inputs = []
    for i in range(8):
        t = rng.uniform(0.0, 2 * np.pi, 9)
        points = np.stack([(2.0 + i) * np.cos(t), 1.5 * np.sin(t)], axis=1) + rng.normal(0.0, 0.02, (9, 2))
        points[2] *= 1.3
        inputs.append(points)
    inputs.append(np.round(inputs[0] * 256).astype(np.int32))
    inputs.insert(3, np.column_stack([np.arange(8.0), np.zeros(8)]))
    inputs.append(inputs[1][:4])
    return inputs


def point_pair_inputs(rng):
    inputs = []
    for i in range(8):
        sources = rng.uniform(-5.0, 5.0, (10, 2))
        targets = sources @ rng.normal(size=(2, 2)).T + rng.normal(0.0, 0.05, (10, 2))
        inputs.append((sources, targets, rng.uniform(0.5, 2.0, 10)) if i % 2 else (sources, targets))
    inputs.insert(2, ([[0.0, 0.0], [1.0, 1.0], [2.0, 2.0]], [[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]]))
    inputs.append((np.zeros((2, 2)), np.zeros((2, 2)), None))
    return inputs


def point_line_inputs(rng):
    inputs = []
    for i in range(8):
        points = rng.uniform(-5.0, 5.0, (12, 2))
        angles = np.repeat([0.3, 1.9], 6)
        lines = np.column_stack([np.cos(angles), np.sin(angles), rng.normal(0.0, 1.0, 12)])
        inputs.append((points, lines, rng.uniform(0.5, 2.0, 12)) if i % 2 else (points, lines))
    inputs.insert(5, (inputs[0][0], np.tile([1.0, 0.0, 1.0], (12, 1))))  # one direction: singular
    return inputs


def fit_one(fit, item):
    return fit(*item) if isinstance(item, tuple) else fit(item)


@pytest.mark.parametrize("kind, make, fit, options", [
    ("circle", circle_inputs, cfit.fit_circle, {}),
    ("circle", circle_inputs, cfit.fit_circle, {"method": "taubin", "refine": True, "rms_limit": 0.05}),
    ("circle", lambda rng: [p for p in circle_inputs(rng) if not isinstance(p, tuple)], cfit.fit_circle,
     {"ignore": 1, "radius": 2.0}),
    ("ellipse", ellipse_inputs, cfit.fit_ellipse, {}),
    ("ellipse", ellipse_inputs, cfit.fit_ellipse, {"ignore": 1, "rms_limit": 0.05}),
    ("ellipse_fixed_point", ellipse_inputs, cfit.fit_ellipse_fixed_point, {"rms_limit": 0.05}),
    ("parabola", parabola_inputs, cfit.fit_parabola, {}),
    ("parabola", parabola_inputs, cfit.fit_parabola, {"max_iterations": 30}),
    ("point_to_point", point_pair_inputs, cfit.fit_point_to_point, {}),
    ("point_to_point", point_pair_inputs, cfit.fit_point_to_point, {"dof": "rigid", "rms_limit": 0.5}),
    ("point_to_point", point_pair_inputs, cfit.fit_point_to_point, {"dof": "two-scales"}),
    ("point_to_line", point_line_inputs, cfit.fit_point_to_line, {"rms_limit": 0.8}),
], ids=lambda value: value if isinstance(value, str) else None)
def test_other_kinds_give_what_a_loop_gives(kind, make, fit, options):
    inputs = make(np.random.default_rng(41))
    expected = []
    for item in inputs:
        try:
            expected.append(described(fit_one(functools.partial(fit, **options), item)))
        except cfit.FitError as error:
            expected.append(described(error))
    results = cfit.fit_many(kind, inputs, **options)
    assert [described(result) for result in results] == expected
    assert any(isinstance(result, cfit.FitError) for result in results)


@pytest.mark.parametrize("kind, inputs, error, text", [
    ("parabola", [np.zeros((3, 2)), (np.zeros((3, 2)), np.ones(2))], ValueError, "input 1: weights must have"),
    ("point_to_point", [np.zeros((3, 2))], ValueError, "input 0: sources must have shape (N, 2)"),
    ("point_to_point", [(np.zeros((3, 2)),)], ValueError, "input 0: an input must be (sources, targets)"),
    ("point_to_point", [5], TypeError, "input 0: an input must be (sources, targets)"),
    ("point_to_point", [(np.zeros((3, 2)), np.zeros((4, 2)))], ValueError, "input 0: targets must have one row"),
    ("point_to_line", [(np.zeros((3, 2)), np.zeros((3, 2)))], ValueError, "input 0: lines must have shape (N, 3)"),
])
def test_bad_inputs_of_other_kinds(kind, inputs, error, text):
    with pytest.raises(error) as raised:
        cfit.fit_many(kind, inputs)
    assert text in str(raised.value)


def test_empty_batch():
    assert cfit.fit_many("line", []) == []


@pytest.mark.parametrize("call, error, text", [
    (lambda: cfit.fit_many("circle-ish", []), ValueError,
     "unknown kind 'circle-ish'; known: circle, ellipse, ellipse_fixed_point, line, parabola, point_to_line, "
     "point_to_point"),
    (lambda: cfit.fit_many("line", [], method="kasa"), TypeError, "method"),
    (lambda: cfit.fit_many("line", [np.zeros((3, 2)), np.zeros((3, 3))]), ValueError, "input 1: points must"),
    (lambda: cfit.fit_many("line", [np.zeros((3, 2)), [["x", "y"]]]), TypeError, "input 1: points must"),
    (lambda: cfit.fit_many("line", [[[0.0, np.nan]]]), ValueError, "input 0: points must be finite"),
    (lambda: cfit.fit_many("line", 5), TypeError, "iterable"),
])
def test_bad_calls(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert text in str(raised.value)


def test_kinds():
    assert cfit.kinds() == ["circle", "ellipse", "ellipse_fixed_point", "line", "parabola", "point_to_line",
                            "point_to_point", "roundness"]
