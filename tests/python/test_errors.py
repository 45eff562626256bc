"""Failures of the library as FitError with their codes, and wrong options."""
import math
import pickle

import numpy as np
import pytest

import cfit

ON_A_LINE = [[0.0, 1.0], [1.0, 1.0], [2.0, 1.0]]


def signed(code):
    """A result code as the C library's int32_t holds it."""
    return code - 2**32 if code >= 2**31 else code


@pytest.mark.parametrize("points, options, name, code", [
    (np.zeros((0, 2)), {}, "cmath_err_degenerate", 0x80000582),
    ([[0.0, 0.0]], {}, "cmath_err_degenerate", 0x80000582),
    ([[1.0, 1.0]] * 5, {}, "cmath_err_degenerate", 0x80000582),
    ([[0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [0.0, 1.0]], {}, "cmath_err_degenerate", 0x80000582),  # isotropic
    ([[0.0, 0.0], [0.0, 0.0], [5.0, 5.0]], {"ignore": 1}, "cmath_err_degenerate", 0x80000582),
    ([[1.0, 1.0]] * 6, {"ignore": 4}, "cmath_err_degenerate", 0x80000582),
    ([[1.0, 1.0]] * 3, {"min_zone": True}, "cmath_err_degenerate", 0x80000582),
    (ON_A_LINE, {"ignore": -1}, "cmath_err_badNumIgnore", 0x80000B22),
    (ON_A_LINE, {"rms_limit": -0.5}, "cmath_err_badRmsLimit", 0x80000B21),
    (ON_A_LINE, {"rms_limit": -1.0, "ignore": -1}, "cmath_err_badRmsLimit", 0x80000B21),
])
def test_library_failures_raise_fit_error(points, options, name, code):
    with pytest.raises(cfit.FitError) as raised:
        cfit.fit_line(points, **options)
    error = raised.value
    assert (error.code, error.name) == (signed(code), name)
    assert error.message and error.message in str(error)
    assert f"{name} (0x{code:08X})" in str(error)
    copy = pickle.loads(pickle.dumps(error))
    assert (copy.code, copy.name, copy.message, str(copy)) == (error.code, error.name, error.message, str(error))


@pytest.mark.parametrize("options, error", [
    ({"ignore": 1.5}, TypeError),
    ({"ignore": True}, TypeError),
    ({"ignore": "2"}, TypeError),
    ({"ignore": 2**31}, ValueError),
    ({"rms_limit": "1"}, TypeError),
    ({"rms_limit": None}, TypeError),
    ({"min_zone": 1}, TypeError),
    ({"timeout": -1.0}, ValueError),
    ({"timeout": math.nan}, ValueError),
    ({"timeout": "1"}, TypeError),
])
def test_options_of_the_wrong_type_or_range(options, error):
    with pytest.raises(error):
        cfit.fit_line(ON_A_LINE, **options)


def test_numpy_scalars_are_options():
    fit = cfit.fit_line(ON_A_LINE, ignore=np.int64(0), rms_limit=np.float32(0.5), min_zone=np.bool_(False))
    assert fit.accepted and fit.distance == 1.0


@pytest.mark.parametrize("fit, words", [
    (lambda: cfit.fit_line(ON_A_LINE, ignore=-1), "ignore is out of its range: 0 or more"),
    (lambda: cfit.fit_ellipse(ON_A_LINE * 3, rms_limit=-1.0), "rms_limit is out of its range: 0 or more"),
    (lambda: cfit.fit_circle([[1.0, 0.0], [0.0, 1.0], [-1.0, 0.0]], radius=0.0), "a finite number above 0"),
    (lambda: cfit.fit_circle([[1.0, 0.0], [0.0, 1.0], [-1.0, 0.0]], radius=math.inf), "a finite number above 0"),
    (lambda: cfit.fit_parabola([[0.0, 0.0], [1.0, 1.0], [2.0, 4.0]], max_iterations=0), "max_iterations"),
])
def test_rejected_options_are_named_with_their_limits(fit, words):
    with pytest.raises(cfit.FitError) as raised:
        fit()
    assert words in raised.value.message
    assert words in str(raised.value)


def test_an_unknown_option_of_fit_many_names_fit_many_and_the_kind():
    with pytest.raises(TypeError) as raised:
        cfit.fit_many("line", [ON_A_LINE], foo=1)
    message = str(raised.value)
    assert message.startswith("fit_many('line'): unknown option 'foo'")
    assert "ignore, rms_limit, min_zone" in message
    assert "_params" not in message
