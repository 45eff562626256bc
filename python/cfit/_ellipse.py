"""The ellipse family: fit_ellipse, fit_ellipse_fixed_point and their result,
EllipseFit."""
from __future__ import annotations

import math
from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt

from . import _batch, _cfit, _options, _robust, _uncertainty
from ._result import FitResult, frozen
from ._uncertainty import Uncertainty

_DEGREES_PER_RADIAN = 180.0 / math.pi
_FIXED_POINT_UNIT = 1.0 / 256.0


def _finite_or_none(value: float) -> float | None:
    return value if math.isfinite(value) else None


def _is_fixed_point_array(points: Any) -> bool:
    return isinstance(points, np.ndarray) and points.dtype.kind == "i" and points.dtype.itemsize == 4


class _EllipseValue(NamedTuple):
    """What the compiled ellipse fits return, field by field."""
    x: float  # the centre
    y: float
    radius_x: float
    radius_y: float
    angle: float
    conic: tuple[float, float, float, float, float, float]
    rms_error: float
    accepted: bool
    ignored: np.ndarray
    count: int  # points given


class _EllipseOptions(NamedTuple):
    """The options the ellipse fit ran with, as _params keeps them."""
    num_ignore: int
    rms_limit: float
    fixed_point: bool


class EllipseFit(FitResult):
    """An ellipse fitted to 2-D points.

    Attributes:
        center: the centre, a read-only float64 array (x, y).
        radii: the semi-axes (radius x, radius y), radius x along angle and
            the larger of the two.
        angle: direction of the radius-x axis, radians in (-pi/2, pi/2].
        conic: (a, b, c, d, e, f) of a x^2 + b xy + c y^2 + d x + e y + f = 0,
            scaled so that it is -1 at the centre.
        rms_error: RMS radial distance of the kept points: from each point to
            where the ray from the centre through it meets the ellipse.
        accepted: rms_error is below rms_limit.
        ignored: input indices of the excluded points (int array), largest first.
        fixed_point: whether the points were fitted in fixed point (rounded
            to 1/256).
    """

    __slots__ = ()

    @classmethod
    def _prepare(cls, value: tuple) -> _EllipseValue:
        v = _EllipseValue(*value)
        return v._replace(conic=tuple(v.conic), accepted=bool(v.accepted), ignored=frozen(v.ignored, np.intp),
                          count=int(v.count))

    @classmethod
    def _prepare_options(cls, options: tuple) -> _EllipseOptions:
        return _EllipseOptions(*options)

    @property
    def center(self) -> np.ndarray:
        return frozen((self._value.x, self._value.y), np.float64)

    @property
    def radii(self) -> np.ndarray:
        return frozen((self._value.radius_x, self._value.radius_y), np.float64)

    @property
    def angle(self) -> float:
        return self._value.angle

    @property
    def conic(self) -> np.ndarray:
        return frozen(self._value.conic, np.float64)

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
    def fixed_point(self) -> bool:
        return self._options.fixed_point

    def _as_fitted(self, points: npt.ArrayLike) -> Any:
        """points as the fit read them: an int32 array in 1/256 units for a
        fixed-point fit."""
        if self.fixed_point and _is_fixed_point_array(points):
            return np.asarray(points, dtype=np.float64) * _FIXED_POINT_UNIT
        return points

    def residuals(self, points: npt.ArrayLike) -> np.ndarray:
        """Signed shortest (orthogonal) distances of points from the
        ellipse, positive outside, by the library (a point at the centre is
        the smaller radius inside). They are at most the radial distances
        rms_error measures, and equal to them on the axes.

        points: an (N, 2) array-like, as fit_ellipse takes it (for a
            fixed-point fit an int32 array is in 1/256 units). Returns N float64.
        """
        v = self._value
        return _uncertainty.residuals(_cfit.ellipse_residuals(self._as_fitted(points), v.x, v.y, v.radius_x,
                                                              v.radius_y, v.angle))

    def uncertainty(self, points: npt.ArrayLike, weights: npt.ArrayLike | None = None) -> Uncertainty:
        """How well the points determine the ellipse: the covariance and
        standard uncertainties of center_x, center_y, radius_x, radius_y and
        angle (radians), with sigma and dof, from the orthogonal distances
        (docs/UNCERTAINTY.md). They are those of the geometric least-squares
        ellipse near the direct fit's; on an arc under about 50 degrees
        undetermined is set.

        points: the points given to the fit (for a fixed-point fit an int32
        array is in 1/256 units); those it excluded are left out. weights:
        optional inverse variances of the kept points, one per kept point.
        Raises FitError ("cmath_err_tooFewPoints" for fewer than 6 kept
        points).
        """
        v = self._value
        kept = _uncertainty.kept_points(self._as_fitted(points), v.ignored, v.count)
        return _uncertainty.uncertainty(
            _cfit.ellipse_uncertainty(kept, weights, v.x, v.y, v.radius_x, v.radius_y, v.angle),
            _uncertainty.PARAMETERS["ellipse"])

    def to_dict(self) -> dict[str, Any]:
        """The fit as the ``cfit ellipse --format json`` program reports it
        (``--fixed-point`` for a fixed-point fit; without its input file
        name): plain Python values, ready for json.dumps.
        """
        v = self._value
        num_ignore, rms_limit, fixed_point = self._options.num_ignore, self._options.rms_limit, self.fixed_point
        result: dict[str, Any] = {
            "family": "ellipse",
            "points": v.count,
            "options": {"numIgnore": num_ignore, "rmsLimit": _finite_or_none(rms_limit), "fixedPoint": fixed_point,
                        "fit": "fixed point, points rounded to 1/256" if fixed_point else "direct least squares"},
            "ellipse": {"center": [v.x, v.y], "radiusX": v.radius_x, "radiusY": v.radius_y,
                        "angleDegrees": v.angle * _DEGREES_PER_RADIAN, "angleRadians": v.angle,
                        "conic": dict(zip("abcdef", v.conic))},
            "rmsError": _finite_or_none(v.rms_error),
            "accepted": v.accepted,
            "ignoredIndices": v.ignored.tolist(),
        }
        result.update(self._outcome_dict())
        return result

    def __repr__(self) -> str:
        v = self._value
        fixed = ", fixed_point=True" if self.fixed_point else ""
        return (f"EllipseFit(center=({v.x:.6g}, {v.y:.6g}), radii=({v.radius_x:.6g}, {v.radius_y:.6g}), "
                f"angle={v.angle:.6g}, "
                f"rms_error={self.rms_error:.6g}, accepted={self.accepted}, ignored={self.ignored.tolist()}{fixed})")


def _params(ignore: int = 0, rms_limit: float = math.inf, robust: str | None = None, tuning: float | None = None,
            scale: float | None = None, sample: bool = False, seed: int = 0) -> tuple[Any, tuple]:
    if robust is not None:
        _robust.refuse_plain_options(robust, ignore=_robust.differs(ignore, 0),
                                     rms_limit=_robust.differs(rms_limit, math.inf))
        return _robust.robust_params(robust, tuning, scale, sample, seed)
    _robust.refuse_robust_options(tuning, scale, sample, seed)
    num_ignore = _options.count("ignore", ignore)
    limit = _options.real("rms_limit", rms_limit)
    return _cfit.EllipseParams(num_ignore, limit), (num_ignore, limit, False)


def _fixed_point_params(rms_limit: float = math.inf) -> tuple[Any, tuple]:
    limit = _options.real("rms_limit", rms_limit)
    return _cfit.EllipseParams(0, limit), (0, limit, True)


def _raise_or_return(raw: tuple, kept: tuple) -> EllipseFit:
    result = _batch.outcome(raw, EllipseFit._from_outcome, kept)
    if isinstance(result, BaseException):
        raise result
    return result


def fit_ellipse(points: npt.ArrayLike, ignore: int = 0, rms_limit: float = math.inf, *,
                robust: str | None = None, tuning: float | None = None, scale: float | None = None,
                sample: bool = False, seed: int = 0,
                timeout: float | None = None) -> EllipseFit | _robust.RobustEllipseFit:
    """Fits an ellipse to 2-D points by the direct least-squares fit of the
    conic, optionally excluding outliers.

    Args:
        points: (N, 2) array-like of real numbers, at least ignore + 5; a
            C-contiguous float64 array is read in place.
        ignore: points to exclude as outliers: the fit tries every set of
            that many points (C(N, ignore) fits) and keeps the best.
        rms_limit: the fit is accepted only when its error is below this.
        robust: None for the fits above, or "huber", "tukey" or "cauchy"
            for a robust fit (an M-estimate of the shortest distances from
            the ellipse, see "Robust
            fits" in the docs); it takes none of ignore and rms_limit.
        tuning: the loss's constant in units of the scale (None: 1.345 for
            Huber, 4.685 for Tukey, 2.3849 for Cauchy).
        scale: None to estimate the scale of the distances robustly, or the
            scale to keep.
        sample: start from consensus sampling instead of the plain fit (for
            heavy contamination); seed seeds its generator: the same seed
            and points give the same bits.
        timeout: seconds the search may run (None: no limit).

    Returns:
        EllipseFit; RobustEllipseFit for a robust fit.

    Raises:
        FitError: the library failed, for example "cmath_err_degenerate" for
            fewer than ignore + 5 points or points that determine no
            ellipse, "cmath_err_badNumIgnore" for a negative ignore.
        TypeError, ValueError: points of the wrong type or shape, a value
            that is not finite, or an option of the wrong type.
            TypeError for an option that does not apply (ignore or rms_limit with
            robust; tuning, scale, sample or seed without); ValueError for
            an unknown loss, a tuning or scale not above 0.
        TimeoutError: the search ran longer than timeout.
        KeyboardInterrupt: Ctrl-C stopped the search.

    The GIL is released while the ellipse is fitted.
    """
    params, kept = _params(ignore, rms_limit, robust, tuning, scale, sample, seed)
    if robust is not None:
        return _robust.fit("ellipse", points, params, kept, timeout)
    return _raise_or_return(_cfit.fit_ellipse(points, params, _options.timeout(timeout)), kept)


def fit_ellipse_fixed_point(points: npt.ArrayLike, rms_limit: float = math.inf) -> EllipseFit:
    """Fits an ellipse to points of 8 fraction bits in exact integer
    arithmetic: the same bits on every machine.

    Args:
        points: an int32 numpy array of shape (N, 2) in 1/256 units (read in
            place when C-contiguous), or any (N, 2) array-like of real
            coordinates, rounded to the nearest 1/256 (halves away from
            zero). Coordinates must stay below 8388608 in magnitude.
        rms_limit: the fit is accepted only when its error is below this.

    Returns:
        EllipseFit with fixed_point set; its centre, radii and rms_error are
        in coordinate units (the rounded points measured in doubles).

    Raises:
        FitError: "cmath_err_degenerate" when the points determine no
            ellipse, "csys_err_overflow" for points outside the range the
            integer fit holds (too many, too far from their centroid).
        TypeError, ValueError: points of the wrong type or shape, a
            coordinate that is not finite or outside the fixed-point range.

    The GIL is released while the ellipse is fitted.
    """
    params, kept = _fixed_point_params(rms_limit)
    return _raise_or_return(_cfit.fit_ellipse_fixed_point(points, params, None), kept)


# fit_many("ellipse", ..., robust=...) runs the robust fit: the batch function
# and the wrap dispatch on what _params returned.
_fit_many, _wrap = _robust.batch_family("ellipse", _cfit.fit_many_ellipse, EllipseFit._from_outcome)
_batch.register_family("ellipse", _batch.Family(params=_params, fit_many=_fit_many, wrap=_wrap))
_batch.register_family("ellipse_fixed_point", _batch.Family(params=_fixed_point_params,
                                                            fit_many=_cfit.fit_many_ellipse_fixed_point,
                                                            wrap=EllipseFit._from_outcome))
