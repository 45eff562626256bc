"""fit_many against a loop of single fits."""
import numpy as np
import pytest

import cfit
from conftest import noisy_line, with_outliers, without_seconds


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


def test_raise_on_error_raises_the_first_failure():
    sets = point_sets()
    with pytest.raises(cfit.FitError) as raised:
        cfit.fit_many("line", sets, raise_on_error=True, ignore=-1)
    assert raised.value.name == "cmath_err_badNumIgnore"
    with pytest.raises(cfit.FitError, match="cmath_err_degenerate"):
        cfit.fit_many("line", sets, raise_on_error=True)


@pytest.mark.parametrize("inputs", [
    lambda sets: (points for points in sets),                 # any iterable
    lambda sets: np.stack([np.asarray(s) for s in sets]),    # one (M, N, 2) array
], ids=["generator", "stacked array"])
def test_inputs_of_any_iterable(inputs):
    sets = [noisy_line(12, 10.0 * i, 1.0, 0.1, seed=i) for i in range(5)]
    assert [without_seconds(r) for r in cfit.fit_many("line", inputs(sets), ignore=1)] == [
        without_seconds(cfit.fit_line(points, ignore=1)) for points in sets]


def test_empty_batch():
    assert cfit.fit_many("line", []) == []


@pytest.mark.parametrize("call, error, text", [
    (lambda: cfit.fit_many("circle-ish", []), ValueError, "unknown kind 'circle-ish'; known: line"),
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
    assert cfit.kinds() == ["line"]
