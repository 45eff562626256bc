"""The roundness criteria: fit_roundness and its result, RoundnessFit."""
from __future__ import annotations

from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt

from . import _batch, _cfit, _options, _uncertainty
from ._result import FitResult, frozen
from ._uncertainty import Uncertainty

# The criteria by the names of cfit circle --criterion, and the binding's code of each.
CRITERIA: dict[str, int] = {"minimum-zone": 0, "circumscribed": 1, "inscribed": 2}


class _RoundnessValue(NamedTuple):
    """What the compiled roundness criterion returns, field by field."""
    x: float  # the centre
    y: float
    inner_radius: float  # smallest distance of a kept point from the centre
    outer_radius: float  # largest distance of a kept point from the centre
    roundness: float  # outer_radius - inner_radius
    ignored: np.ndarray
    count: int  # points given


class _RoundnessOptions(NamedTuple):
    """The options the criterion ran with, as _params keeps them."""
    num_ignore: int
    criterion: str


class RoundnessFit(FitResult):
    """A roundness criterion of 2-D points: a centre and the smallest and
    largest distance of a kept point from it.

    Attributes:
        center: the centre, a read-only float64 array (x, y).
        inner_radius: the smallest distance of a kept point from center
            (the inner zone circle; the inscribed circle's radius).
        outer_radius: the largest distance of a kept point from center
            (the outer zone circle; the circumscribed circle's radius).
        roundness: outer_radius - inner_radius (the zone's width for the
            minimum zone).
        mean_radius: (inner_radius + outer_radius) / 2, the radius about
            which residuals() measures.
        ignored: input indices of the excluded points, ascending (int array).
        criterion: "minimum-zone", "circumscribed" or "inscribed".
    """

    __slots__ = ()

    @classmethod
    def _prepare(cls, value: tuple) -> _RoundnessValue:
        v = _RoundnessValue(*value)
        return v._replace(ignored=frozen(v.ignored, np.intp), count=int(v.count))

    @classmethod
    def _prepare_options(cls, options: tuple) -> _RoundnessOptions:
        return _RoundnessOptions(*options)

    @property
    def center(self) -> np.ndarray:
        return frozen((self._value.x, self._value.y), np.float64)

    @property
    def inner_radius(self) -> float:
        return self._value.inner_radius

    @property
    def outer_radius(self) -> float:
        return self._value.outer_radius

    @property
    def roundness(self) -> float:
        return self._value.roundness

    @property
    def ignored(self) -> np.ndarray:
        return self._value.ignored

    @property
    def criterion(self) -> str:
        return self._options.criterion

    def distances(self, points: npt.ArrayLike) -> np.ndarray:
        """Distances |p - center| of points from the centre: those of the
        kept points lie from inner_radius to outer_radius.

        points: an (N, 2) array-like, as fit_roundness takes it. Returns N float64.
        """
        v = self._value
        array = _cfit.as_points(points)
        return np.hypot(array[:, 0] - v.x, array[:, 1] - v.y)

    @property
    def mean_radius(self) -> float:
        """(inner_radius + outer_radius) / 2: the radius of the circle midway
        between the two, about which residuals() measures."""
        return 0.5 * (self._value.inner_radius + self._value.outer_radius)

    def residuals(self, points: npt.ArrayLike) -> np.ndarray:
        """Signed distances |p - center| - mean_radius of points from the
        circle midway between the inner and the outer one, positive outside:
        those of the kept points lie within +-roundness / 2.

        points: an (N, 2) array-like, as fit_roundness takes it. Returns N float64.
        """
        v = self._value
        return _uncertainty.residuals(_cfit.circle_residuals(points, v.x, v.y, self.mean_radius))

    def uncertainty(self, points: npt.ArrayLike) -> Uncertainty:
        """The uncertainty of the circle (center, mean_radius) as a
        least-squares circle of the kept points: the covariance and standard
        uncertainties of center_x, center_y and radius, with sigma and dof
        (docs/UNCERTAINTY.md). The criterion's own centre follows the
        extreme points rather than all of them, so read these as the order
        of how well the points fix a circle, not as the spread of this
        centre.

        points: the points given to fit_roundness; those it excluded are
        left out. Raises FitError ("cmath_err_tooFewPoints" for fewer than 4
        kept points).
        """
        v = self._value
        kept = _uncertainty.kept_points(points, v.ignored, v.count)
        return _uncertainty.uncertainty(_cfit.circle_uncertainty(kept, None, v.x, v.y, self.mean_radius),
                                        _uncertainty.PARAMETERS["circle"])

    def to_dict(self) -> dict[str, Any]:
        """The criterion as ``cfit circle --criterion NAME --format json``
        reports it (without its input file name): plain Python values,
        ready for json.dumps.
        """
        v = self._value
        o = self._options
        result: dict[str, Any] = {
            "family": "circle",
            "points": v.count,
            "options": {"numIgnore": o.num_ignore, "criterion": o.criterion},
            "criterion": o.criterion,
            "center": [v.x, v.y],
            "innerRadius": v.inner_radius,
            "outerRadius": v.outer_radius,
            "roundness": v.roundness,
            "ignoredIndices": v.ignored.tolist(),
        }
        result.update(self._outcome_dict())
        return result

    def __repr__(self) -> str:
        v = self._value
        return (f"RoundnessFit(criterion={self.criterion!r}, center=({v.x:.6g}, {v.y:.6g}), "
                f"inner_radius={v.inner_radius:.6g}, outer_radius={v.outer_radius:.6g}, "
                f"roundness={v.roundness:.6g}, ignored={v.ignored.tolist()})")


def _params(criterion: str = "minimum-zone", ignore: int = 0) -> tuple[Any, tuple]:
    if not isinstance(criterion, str):
        raise TypeError(f"criterion must be a name ({', '.join(CRITERIA)}), not {type(criterion).__name__}")
    if criterion not in CRITERIA:
        raise ValueError(f"criterion must be one of {', '.join(CRITERIA)}, not {criterion!r}")
    num_ignore = _options.count("ignore", ignore)
    return _cfit.RoundnessParams(num_ignore, CRITERIA[criterion]), (num_ignore, criterion)


def fit_roundness(points: npt.ArrayLike, criterion: str = "minimum-zone", ignore: int = 0, *,
                  timeout: float | None = None) -> RoundnessFit:
    """Finds a roundness criterion of 2-D points, optionally excluding outliers.

    Args:
        points: (N, 2) array-like of real numbers; a C-contiguous float64
            array is read in place, anything else is converted first.
        criterion: as ``cfit circle --criterion`` names them:
            "minimum-zone": the two concentric circles of least radial
            separation holding the kept points (roundness is their
            difference); "circumscribed": the smallest circle holding them
            (the mating size of a shaft); "inscribed": the largest circle
            centred inside the points' hull with no kept point inside it
            (the mating size of a bore).
        ignore: points to exclude as outliers (at most 8 for
            "circumscribed").
        timeout: seconds the search may run (None: no limit).

    Returns:
        RoundnessFit.

    Raises:
        FitError: the library failed, for example "cmath_err_degenerate" for
            collinear or coincident points (for "circumscribed": coincident
            kept points), "cmath_err_tooFewPoints" for fewer than ignore + 3
            points (ignore + 2 for "circumscribed"),
            "cmath_err_badNumIgnore" for a negative ignore or one above 8
            for "circumscribed".
        TypeError, ValueError: points of the wrong type or shape, with a
            coordinate that is not finite, an unknown criterion or an option
            of the wrong type.
        TimeoutError: the search ran longer than timeout.
        KeyboardInterrupt: Ctrl-C stopped the search.

    The GIL is released while the criterion is searched.
    """
    params, kept = _params(criterion, ignore)
    raw = _cfit.fit_roundness(points, params, _options.timeout(timeout))
    result = _batch.outcome(raw, RoundnessFit._from_outcome, kept)
    if isinstance(result, BaseException):
        raise result
    return result


_batch.register_family("roundness", _batch.Family(params=_params, fit_many=_cfit.fit_many_roundness,
                                                  wrap=RoundnessFit._from_outcome))
