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
