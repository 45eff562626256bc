"""The line family: fit_line and its result, LineFit."""
from __future__ import annotations

import math
from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt

from . import _batch, _cfit, _options, _robust, _uncertainty
from ._result import FitResult, frozen
from ._uncertainty import Uncertainty


def _finite_or_none(value: float) -> float | None:
    return value if math.isfinite(value) else None


class _LineValue(NamedTuple):
    """What the compiled line fit returns, field by field."""
    cosine: float
    sine: float
    distance: float
    rms_error: float
    accepted: bool
    ignored: np.ndarray
    point: tuple[float, float]  # the point of the line nearest the kept points' centroid
    count: int  # points given


class _LineOptions(NamedTuple):
    """The options the line fit ran with, as _params keeps them."""
    num_ignore: int
    rms_limit: float
    min_zone: bool


class LineFit(FitResult):
    """An infinite line fitted to 2-D points.

    The line holds the points p with ``direction[0] * p[1] - direction[1] *
    p[0] == distance``; the signed distance of any point from it is measured
    along ``normal``. Results are immutable.

    ``residuals(points)`` gives signed distances from the line and
    ``uncertainty(points)`` how well the points determine it.

    Attributes:
        direction: unit direction (cos, sin) of the line, float64 array.
        normal: unit normal (-sin, cos), along which distances are measured.
        distance: signed distance of the line from the origin along normal.
        angle: direction angle in radians, in [-pi, pi].
        point: the point of the line nearest the centroid of the kept points.
        rms_error: least squares: RMS distance of the kept points; minimum
            zone: largest distance of a kept point (half the zone width).
            Infinite when no line was evaluated.
        accepted: the fit succeeded and rms_error is below rms_limit.
        ignored: input indices of the excluded points (int array), in the
            order the fit reports them.
        min_zone: whether this is the minimum-zone line.
    """

    __slots__ = ()

    @classmethod
    def _prepare(cls, value: tuple) -> _LineValue:
        v = _LineValue(*value)
        return v._replace(accepted=bool(v.accepted), ignored=frozen(v.ignored, np.intp), point=tuple(v.point),
                          count=int(v.count))

    @classmethod
    def _prepare_options(cls, options: tuple) -> _LineOptions:
        return _LineOptions(*options)

    @property
    def direction(self) -> np.ndarray:
        return frozen((self._value.cosine, self._value.sine), np.float64)

    @property
    def normal(self) -> np.ndarray:
        return frozen((-self._value.sine, self._value.cosine), np.float64)

    @property
    def distance(self) -> float:
        return self._value.distance

    @property
    def angle(self) -> float:
        return math.atan2(self._value.sine, self._value.cosine)

    @property
    def point(self) -> np.ndarray:
        return frozen(self._value.point, np.float64)

    @property
    def rms_error(self) -> float:
        return self._value.rms_error

    @property
    def accepted(self) -> bool:
        return self._value.accepted

    @property
    def ignored(self) -> np.ndarray:
        return self._value.ignored

    @property
    def min_zone(self) -> bool:
        return self._options.min_zone

    def residuals(self, points: npt.ArrayLike) -> np.ndarray:
        """Signed distances of points from the line, positive on the side of normal.

        points: an (N, 2) array-like, as fit_line takes it. Returns N float64.
        """
        v = self._value
        return _uncertainty.residuals(_cfit.line_residuals(points, v.cosine, v.sine, v.distance))

    def uncertainty(self, points: npt.ArrayLike) -> Uncertainty:
        """How well the points determine the line: the covariance and
        standard uncertainties of angle, distance and the point (point_x,
        point_y), with sigma and dof (docs/UNCERTAINTY.md). For a
        minimum-zone line they are those of the least-squares line near it.

        points: the points given to fit_line; those it excluded are left
        out. Raises FitError ("cmath_err_tooFewPoints" for fewer than 3
        kept points).
        """
        v = self._value
        kept = _uncertainty.kept_points(points, v.ignored, v.count)
        return _uncertainty.uncertainty(_cfit.line_uncertainty(kept, None, v.cosine, v.sine, v.distance),
                                        _uncertainty.PARAMETERS["line"])

    def to_dict(self) -> dict[str, Any]:
        """The fit as the ``cfit line --format json`` program reports it
        (without its input file name): plain Python values, ready for json.dumps.
        """
        v = self._value
        o = self._options
        result: dict[str, Any] = {
            "family": "line",
            "points": v.count,
            "options": {"numIgnore": o.num_ignore, "rmsLimit": _finite_or_none(o.rms_limit),
                        "fitMode": int(o.min_zone), "fit": "minimum zone" if o.min_zone else "least squares"},
            "line": {"direction": [v.cosine, v.sine], "normal": [-v.sine, v.cosine],
                     "angleDegrees": math.degrees(self.angle), "angleRadians": self.angle,
                     "distance": v.distance, "point": list(v.point)},
            "rmsError": _finite_or_none(v.rms_error),
        }
        if o.min_zone:
            result["zoneWidth"] = _finite_or_none(2 * v.rms_error)
        result["accepted"] = v.accepted
        result["ignoredIndices"] = v.ignored.tolist()
        result.update(self._outcome_dict())
        return result

    def __repr__(self) -> str:
        v = self._value
        zone = ", min_zone=True" if self.min_zone else ""
        return (f"LineFit(direction=({v.cosine:.6g}, {v.sine:.6g}), distance={v.distance:.6g}, "
                f"rms_error={v.rms_error:.6g}, accepted={v.accepted}, ignored={v.ignored.tolist()}{zone})")


def _params(ignore: int = 0, rms_limit: float = math.inf, min_zone: bool = False, robust: str | None = None,
            tuning: float | None = None, scale: float | None = None, sample: bool = False,
            seed: int = 0) -> tuple[Any, tuple]:
    if robust is not None:
        _robust.refuse_plain_options(robust, ignore=_robust.differs(ignore, 0),
                                     rms_limit=_robust.differs(rms_limit, math.inf),
                                     min_zone=_robust.differs(min_zone, False))
        return _robust.robust_params(robust, tuning, scale, sample, seed)
    _robust.refuse_robust_options(tuning, scale, sample, seed)
    num_ignore = _options.count("ignore", ignore)
    limit = _options.real("rms_limit", rms_limit)
    minimum_zone = _options.flag("min_zone", min_zone)
    return _cfit.LineParams(num_ignore, limit, minimum_zone), (num_ignore, limit, minimum_zone)


def fit_line(points: npt.ArrayLike, ignore: int = 0, rms_limit: float = math.inf, min_zone: bool = False,
             *, robust: str | None = None, tuning: float | None = None, scale: float | None = None,
             sample: bool = False, seed: int = 0, timeout: float | None = None) -> LineFit | _robust.RobustLineFit:
    """Fits an infinite line to 2-D points, optionally excluding outliers.

    Args:
        points: (N, 2) array-like of real numbers; a C-contiguous float64
            array is read in place, anything else is converted first.
        ignore: number of points to exclude as outliers. Least squares tries
            every subset of up to 3 points, and for more keeps the best band
            of points parallel to a line through two of them.
        rms_limit: the fit is accepted only when its error is below this.
        min_zone: fit the minimum-zone line (the centre of the narrowest band
            holding the kept points; rms_error is then the largest distance)
            instead of the total-least-squares line.
        robust: None for the fits above, or "huber", "tukey" or "cauchy"
            for a robust fit (an M-estimate of the orthogonal distances, see
            "Robust fits" in the docs); it takes none of ignore, rms_limit
            and min_zone.
        tuning: the loss's constant in units of the scale (None: 1.345 for
            Huber, 4.685 for Tukey, 2.3849 for Cauchy).
        scale: None to estimate the scale of the distances robustly, or the
            scale to keep.
        sample: start from consensus sampling instead of the plain fit (for
            heavy contamination); seed seeds its generator: the same seed
            and points give the same bits.
        timeout: seconds the search may run (None: no limit).

    Returns:
        LineFit; RobustLineFit for a robust fit.

    Raises:
        FitError: the library failed, for example "cmath_err_degenerate"
            when the points do not determine a line, "cmath_err_badNumIgnore"
            for a negative ignore or "cmath_err_badRmsLimit" for a negative
            rms_limit.
        TypeError, ValueError: points of the wrong type or shape, with a
            coordinate that is not finite, or an option of the wrong type.
            TypeError for an option that does not apply (ignore, rms_limit
            or min_zone with robust; tuning, scale, sample or seed without);
            ValueError for an unknown loss, a tuning or scale not above 0.
        TimeoutError: the search ran longer than timeout.
        KeyboardInterrupt: Ctrl-C stopped the search.

    The GIL is released while the line is fitted, so fits in several Python
    threads run in parallel.
    """
    params, kept = _params(ignore, rms_limit, min_zone, robust, tuning, scale, sample, seed)
    if robust is not None:
        return _robust.fit("line", points, params, kept, timeout)
    raw = _cfit.fit_line(points, params, _options.timeout(timeout))
    result = _batch.outcome(raw, LineFit._from_outcome, kept)
    if isinstance(result, BaseException):
        raise result
    return result


# fit_many("line", ..., robust=...) runs the robust fit: the batch function
# and the wrap dispatch on what _params returned.
_fit_many, _wrap = _robust.batch_family("line", _cfit.fit_many_line, LineFit._from_outcome)
_batch.register_family("line", _batch.Family(params=_params, fit_many=_fit_many, wrap=_wrap))
