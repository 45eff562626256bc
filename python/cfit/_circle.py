"""The circle family: fit_circle and its result, CircleFit."""
from __future__ import annotations

import math
from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt

from . import _batch, _cfit, _options, _robust, _uncertainty
from ._result import FitResult, frozen
from ._uncertainty import Uncertainty

# The fits by the names of cfit circle --method, and the library's code of each.
METHODS: dict[str, int] = {"kasa": 0, "pratt": 1, "taubin": 2, "augmented-taubin": 3, "corrected": 4}


def _finite_or_none(value: float) -> float | None:
    return value if math.isfinite(value) else None


class _CircleValue(NamedTuple):
    """What the compiled circle fit returns, field by field."""
    x: float  # the centre
    y: float
    radius: float
    rms_error: float
    accepted: bool
    ignored: np.ndarray
    least_deviation: float  # of the kept points: |p - c| - r
    largest_deviation: float
    count: int  # points given
    weighted: bool


class _CircleOptions(NamedTuple):
    """The options the circle fit ran with, as _params keeps them."""
    num_ignore: int
    rms_limit: float
    method: str
    fixed_radius: float | None
    refine: bool


class CircleFit(FitResult):
    """A circle fitted to 2-D points.

    Attributes:
        center: the centre, a read-only float64 array (x, y).
        radius: the radius (the fixed one when the fit was given a radius).
        rms_error: RMS distance of the kept points from the circle (weighted
            RMS for a weighted fit).
        accepted: rms_error is below rms_limit.
        ignored: input indices of the excluded points (int array).
        method: how the circle was found, by name ("kasa", "pratt", ...).
        fixed_radius: the radius given to the fit, or None when it was fitted.
        refine: whether the geometric refinement ran.
        weighted: whether the fit had weights.
        deviation_range: (least, largest) radial deviation |p - c| - r of the
            kept points; their difference is the roundness of the profile.
    """

    __slots__ = ()

    @classmethod
    def _prepare(cls, value: tuple) -> _CircleValue:
        v = _CircleValue(*value)
        return v._replace(accepted=bool(v.accepted), ignored=frozen(v.ignored, np.intp), count=int(v.count),
                          weighted=bool(v.weighted))

    @classmethod
    def _prepare_options(cls, options: tuple) -> _CircleOptions:
        return _CircleOptions(*options)

    @property
    def center(self) -> np.ndarray:
        return frozen((self._value.x, self._value.y), np.float64)

    @property
    def radius(self) -> float:
        return self._value.radius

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
    def deviation_range(self) -> tuple[float, float]:
        return (self._value.least_deviation, self._value.largest_deviation)

    @property
    def weighted(self) -> bool:
        return self._value.weighted

    @property
    def method(self) -> str:
        return self._options.method

    @property
    def fixed_radius(self) -> float | None:
        return self._options.fixed_radius

    @property
    def refine(self) -> bool:
        return self._options.refine

    def residuals(self, points: npt.ArrayLike) -> np.ndarray:
        """Signed distances |p - center| - radius of points from the circle,
        positive outside.

        points: an (N, 2) array-like, as fit_circle takes it. Returns N float64.
        """
        v = self._value
        return _uncertainty.residuals(_cfit.circle_residuals(points, v.x, v.y, v.radius))

    def uncertainty(self, points: npt.ArrayLike, weights: npt.ArrayLike | None = None) -> Uncertainty:
        """How well the points determine the circle: the covariance and
        standard uncertainties of center_x, center_y and radius, with sigma
        and dof (docs/UNCERTAINTY.md). For an algebraic fit they are those
        of the geometric fit near it.

        points: the points given to fit_circle; those it excluded are left
        out. weights: the fit's weights, needed when it had them.
        Raises ValueError for a fit with a fixed radius (not covered) or a
        weighted fit without its weights, and FitError
        ("cmath_err_tooFewPoints" for fewer than 4 kept points).
        """
        v = self._value
        if self.fixed_radius is not None:
            raise ValueError("the uncertainty of a circle with a fixed radius is not covered: "
                             "it describes the centre and the radius fitted together")
        _uncertainty.require_weights(v.weighted, weights)
        kept = _uncertainty.kept_points(points, v.ignored, v.count)
        return _uncertainty.uncertainty(_cfit.circle_uncertainty(kept, weights, v.x, v.y, v.radius),
                                        _uncertainty.PARAMETERS["circle"])

    def _fit_name(self) -> str:
        name = self.method
        if self.fixed_radius is not None:
            name += ", radius fixed"
        if self.refine:
            name += ", refined"
        if self.weighted:
            name += ", weighted"
        return name

    def to_dict(self) -> dict[str, Any]:
        """The fit as the ``cfit circle --format json`` program reports it
        (without its input file name): plain Python values, ready for json.dumps.
        """
        v = self._value
        num_ignore, rms_limit, method, fixed_radius = (self._options.num_ignore, self._options.rms_limit,
                                                       self._options.method, self._options.fixed_radius)
        result: dict[str, Any] = {
            "family": "circle",
            "points": v.count,
            "options": {"numIgnore": num_ignore, "rmsLimit": _finite_or_none(rms_limit), "method": method,
                        "methodCode": METHODS[method], "radiusMode": int(fixed_radius is not None),
                        "radius": None if fixed_radius is None else _finite_or_none(fixed_radius),
                        "refine": self.refine, "weights": v.weighted, "fit": self._fit_name()},
            "circle": {"center": [v.x, v.y], "radius": v.radius},
            "rmsError": _finite_or_none(v.rms_error),
            "radialDeviation": {"min": v.least_deviation, "max": v.largest_deviation,
                                "range": v.largest_deviation - v.least_deviation},
            "accepted": v.accepted,
            "ignoredIndices": v.ignored.tolist(),
        }
        result.update(self._outcome_dict())
        return result

    def __repr__(self) -> str:
        v = self._value
        return (f"CircleFit(center=({v.x:.6g}, {v.y:.6g}), radius={v.radius:.6g}, rms_error={v.rms_error:.6g}, "
                f"accepted={v.accepted}, ignored={v.ignored.tolist()}, method={self._fit_name()!r})")


def _params(ignore: int = 0, method: str = "kasa", radius: float | None = None, refine: bool = False,
            rms_limit: float = math.inf, robust: str | None = None, tuning: float | None = None,
            scale: float | None = None, sample: bool = False, seed: int = 0) -> tuple[Any, tuple]:
    if robust is not None:
        _robust.refuse_plain_options(robust, ignore=_robust.differs(ignore, 0),
                                     method=_robust.differs(method, "kasa"),
                                     radius=_robust.differs(radius, None),
                                     refine=_robust.differs(refine, False),
                                     rms_limit=_robust.differs(rms_limit, math.inf))
        return _robust.robust_params(robust, tuning, scale, sample, seed)
    _robust.refuse_robust_options(tuning, scale, sample, seed)
    num_ignore = _options.count("ignore", ignore)
    if not isinstance(method, str):
        raise TypeError(f"method must be a name ({', '.join(METHODS)}), not {type(method).__name__}")
    if method not in METHODS:
        raise ValueError(f"method must be one of {', '.join(METHODS)}, not {method!r}")
    fixed = None if radius is None else _options.real("radius", radius)
    refined = _options.flag("refine", refine)
    limit = _options.real("rms_limit", rms_limit)
    params = _cfit.CircleParams(num_ignore, limit, fixed is not None, 1.0 if fixed is None else fixed,
                                METHODS[method], refined)
    return params, (num_ignore, limit, method, fixed, refined)


def fit_circle(points: npt.ArrayLike, weights: npt.ArrayLike | None = None, ignore: int = 0,
               method: str = "kasa", radius: float | None = None, refine: bool = False,
               rms_limit: float = math.inf, *, robust: str | None = None, tuning: float | None = None,
               scale: float | None = None, sample: bool = False, seed: int = 0,
               timeout: float | None = None) -> CircleFit | _robust.RobustCircleFit:
    """Fits a circle to 2-D points.

    Args:
        points: (N, 2) array-like of real numbers; a C-contiguous float64
            array is read in place, anything else is converted first.
        weights: None, or one weight per point (a 1-D array-like of N finite
            numbers, none negative). Weighted fits exclude no points, and
            the Kasa fit with weights neither fixes the radius nor refines.
        ignore: points to exclude as outliers (Kasa without weights only):
            the fit tries every triple of points as a centre candidate.
        method: "kasa" (the closed-form moment-sum fit), or one of the
            algebraic fits "pratt", "taubin", "augmented-taubin" and
            "corrected" (less biased on short arcs).
        radius: None to fit the radius, or the radius to keep while only the
            centre is fitted (the algebraic methods need refine for it).
        refine: finish with the geometric fit of the distances
            (Levenberg-Marquardt).
        rms_limit: the fit is accepted only when its error is below this.
        robust: None for the fits above, or "huber", "tukey" or "cauchy"
            for a robust fit (an M-estimate of the distances |p - c| - r, see "Robust
            fits" in the docs); it takes none of weights, ignore, method,
            radius, refine and rms_limit.
        tuning: the loss's constant in units of the scale (None: 1.345 for
            Huber, 4.685 for Tukey, 2.3849 for Cauchy).
        scale: None to estimate the scale of the distances robustly, or the
            scale to keep.
        sample: start from consensus sampling instead of the plain fit (for
            heavy contamination); seed seeds its generator: the same seed
            and points give the same bits.
        timeout: seconds the search may run (None: no limit).

    Returns:
        CircleFit; RobustCircleFit for a robust fit.

    Raises:
        FitError: the library failed, for example "cmath_err_degenerate" for
            collinear points, "cmath_err_tooFewPoints" for fewer than ignore
            + 3 points, "cmath_err_paramConflict" for ignore with an
            algebraic method or a fixed radius without refine,
            "cmath_err_ignoreWithWeights", "cmath_err_badRadius" for a
            negative radius.
        TypeError, ValueError: points or weights of the wrong type or shape,
            a value that is not finite, a negative weight, an unknown method
            or an option of the wrong type.
            TypeError for an option that does not apply (weights, ignore, method, radius, refine or
            rms_limit with
            robust; tuning, scale, sample or seed without); ValueError for
            an unknown loss, a tuning or scale not above 0.
        TimeoutError: the search ran longer than timeout.
        KeyboardInterrupt: Ctrl-C stopped the search.

    The GIL is released while the circle is fitted.
    """
    if robust is not None:
        _robust.refuse_plain_options(robust, weights=_robust.differs(weights, None))
    params, kept = _params(ignore, method, radius, refine, rms_limit, robust, tuning, scale, sample, seed)
    if robust is not None:
        return _robust.fit("circle", points, params, kept, timeout)
    if weights is not None:
        # Points as one (N, 2) array: a pair of them is then (points, weights).
        points = _cfit.as_points(points)
    raw = _cfit.fit_circle((points, weights), params, _options.timeout(timeout))
    result = _batch.outcome(raw, CircleFit._from_outcome, kept)
    if isinstance(result, BaseException):
        raise result
    return result


# fit_many("circle", ..., robust=...) runs the robust fit: the batch function
# and the wrap dispatch on what _params returned.
_fit_many, _wrap = _robust.batch_family("circle", _cfit.fit_many_circle, CircleFit._from_outcome)
_batch.register_family("circle", _batch.Family(params=_params, fit_many=_fit_many, wrap=_wrap))
