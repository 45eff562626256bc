"""Point input: the array-likes fit_line takes, and those it refuses."""
import numpy as np
import pytest

import cfit
from cfit import _cfit
from conftest import noisy_line, with_outliers, without_seconds

POINTS = with_outliers(noisy_line(40, 33.0, -1.0, 0.05, seed=31), [5, 22], 2.0, seed=32)


def unaligned(points):
    """A float64 view at an odd byte offset of a buffer."""
    buffer = bytearray(points.nbytes + 1)
    view = np.frombuffer(buffer, dtype=np.float64, offset=1, count=points.size).reshape(points.shape)
    view[...] = points
    return view


def read_only(points):
    copy = points.copy()
    copy.flags.writeable = False
    return copy


@pytest.mark.parametrize("make", [
    lambda p: p.tolist(),
    lambda p: tuple(map(tuple, p.tolist())),
    lambda p: p.astype(np.float32),
    lambda p: np.round(p * 100).astype(np.int32),
    lambda p: np.asfortranarray(p),
    lambda p: np.repeat(p, 2, axis=0)[::2],          # every other row
    lambda p: np.hstack([p, p])[:, ::2],             # every other column
    lambda p: p.astype(">f8"),                       # big-endian
    unaligned,
    read_only,
], ids=["list", "tuple", "float32", "int32", "fortran", "row-strided", "column-strided", "big-endian",
        "unaligned", "read-only"])
@pytest.mark.parametrize("options", [{"ignore": 2}, {"ignore": 4, "min_zone": True}])
def test_any_layout_fits_as_its_float64_copy(make, options):
    given = make(POINTS)
    reference = np.array(given, dtype=np.float64, order="C")
    assert without_seconds(cfit.fit_line(given, **options)) == without_seconds(
        cfit.fit_line(reference, **options))


def test_float64_c_arrays_are_read_in_place():
    points = POINTS.copy()
    assert _cfit.as_points(points) is points
    assert not np.shares_memory(_cfit.as_points(points.astype(np.float32)), points)
    assert not np.shares_memory(_cfit.as_points(np.asfortranarray(points)), points)
    cfit.fit_line(points, ignore=4)
    assert np.array_equal(points, POINTS)  # the fit does not write into its input


@pytest.mark.parametrize("points, error, text", [
    (np.zeros(4), ValueError, "shape (N, 2), not (4,)"),
    (np.zeros((4, 3)), ValueError, "shape (N, 2), not (4, 3)"),
    (np.zeros((4, 2, 1)), ValueError, "not (4, 2, 1)"),
    (3.0, ValueError, "not ()"),
    ([[0.0, 1.0], [2.0]], ValueError, "(N, 2) array of numbers"),
    (np.zeros((4, 2), dtype=complex), TypeError, "real numbers"),
    ([["a", "b"]], TypeError, "real numbers"),
    ([[None, 1.0]], TypeError, "real numbers"),
    (None, TypeError, "real numbers"),
])
def test_wrong_shapes_and_types(points, error, text):
    with pytest.raises(error) as raised:
        cfit.fit_line(points)
    assert text in str(raised.value)


@pytest.mark.parametrize("value", [np.nan, np.inf, -np.inf])
@pytest.mark.parametrize("row, column", [(0, 0), (17, 1), (39, 0)])
def test_coordinates_must_be_finite(value, row, column):
    points = POINTS.copy()
    points[row, column] = value
    with pytest.raises(ValueError) as raised:
        cfit.fit_line(points)
    assert f"row {row} holds {value}" in str(raised.value)


WEIGHTS = np.random.default_rng(33).uniform(0.5, 2.0, len(POINTS))
LINES = np.column_stack([np.cos(np.arange(40.0)), np.sin(np.arange(40.0)), np.linspace(-3.0, 3.0, 40)])


def unaligned_1d(values):
    buffer = bytearray(values.nbytes + 1)
    view = np.frombuffer(buffer, dtype=np.float64, offset=1, count=values.size)
    view[...] = values
    return view


@pytest.mark.parametrize("make", [
    lambda w: w.tolist(),
    lambda w: w.astype(np.float32),
    lambda w: np.round(w * 10).astype(np.int16),
    lambda w: np.repeat(w, 2)[::2],
    lambda w: w.astype(">f8"),
    unaligned_1d,
], ids=["list", "float32", "int16", "strided", "big-endian", "unaligned"])
@pytest.mark.parametrize("fit", [
    lambda weights: cfit.fit_parabola(POINTS, weights, max_iterations=5),
    lambda weights: cfit.fit_point_to_point(POINTS, POINTS[::-1], weights, dof="similarity"),
    lambda weights: cfit.fit_point_to_line(POINTS, LINES, weights),
], ids=["parabola", "point to point", "point to line"])
def test_weights_of_any_layout_fit_as_their_float64_copy(make, fit):
    given = make(WEIGHTS)
    assert without_seconds(fit(given)) == without_seconds(fit(np.array(given, dtype=np.float64)))


@pytest.mark.parametrize("make", [lambda l: l.tolist(), np.asfortranarray, lambda l: l.astype(np.float32),
                                  lambda l: np.hstack([l, l])[:, ::2]],
                         ids=["list", "fortran", "float32", "column-strided"])
def test_lines_of_any_layout_fit_as_their_float64_copy(make):
    given = make(LINES)
    reference = np.array(given, dtype=np.float64, order="C")
    assert without_seconds(cfit.fit_point_to_line(POINTS, given)) == without_seconds(
        cfit.fit_point_to_line(POINTS, reference))
