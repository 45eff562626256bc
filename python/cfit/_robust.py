"""The robust fits of lines, circles and ellipses: their options and their
results, RobustLineFit, RobustCircleFit and RobustEllipseFit.

fit_line, fit_circle and fit_ellipse run them when given ``robust=``; a
robust fit is an M-estimate (iteratively reweighted fits of the geometric
distances) and returns its own result class, since the plain fits' fields
(accepted against rms_limit, the exclusion search's ignored set, the
method) do not describe it.
"""
from __future__ import annotations

import math
import operator
from typing import Any, NamedTuple

import numpy as np

from . import _batch, _cfit, _options
from ._result import FitResult, _restore, frozen

# The losses by name, with the library's code and customary tuning constant
# (in units of the scale; the library's defaults for a tuning of 0).
LOSSES: dict[str, tuple[int, float]] = {"huber": (1, 1.345), "tukey": (2, 4.685), "cauchy": (3, 2.3849)}

_UINT64_MAX = 2**64 - 1
_DEGREES_PER_RADIAN = 180.0 / math.pi


class _RobustOptions(NamedTuple):
    """The options a robust fit ran with, as robust_params keeps them."""
    loss: str
    tuning: float  # the constant used: the given one or the loss's customary one
    fixed_scale: float | None
    sample: bool
    seed: int


class _Summary(NamedTuple):
    """What every robust fit reports beside its shape."""
    scale: float
    inliers: int
    rms_error: float
    iterations: int
    samples: int
    converged: bool
    ignored: np.ndarray
    weights: np.ndarray
    count: int  # points given


def _loss_code(robust: object) -> int:
    if not isinstance(robust, str):
        raise TypeError(f"robust must be None or a loss name ({', '.join(LOSSES)}), not {type(robust).__name__}")
    if robust not in LOSSES:
        raise ValueError(f"robust must be one of {', '.join(LOSSES)} or None, not {robust!r}")
    return LOSSES[robust][0]


def _seed(value: object) -> int:
    if isinstance(value, bool):
        raise TypeError("seed must be an integer, not bool")
    try:
        seed = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"seed must be an integer, not {type(value).__name__}") from None
    if not 0 <= seed <= _UINT64_MAX:
        raise ValueError(f"seed must be in [0, 2**64 - 1], not {seed}")
    return seed


def differs(value: object, default: object) -> bool:
    """Whether an option was set: it is not its default (of the same type)."""
    if default is None:
        return value is not None
    return not (type(value) is type(default) and value == default)


def refuse_plain_options(robust: object, **given: bool) -> None:
    """Raises TypeError for an option of the plain fit given with robust;
    given maps each such option's name to whether the caller set it."""
    for name, is_set in given.items():
        if is_set:
            raise TypeError(f"{name} does not apply to a robust fit (robust={robust!r}): "
                            "it weighs outliers down instead of excluding them")


def refuse_robust_options(tuning: object, scale: object, sample: object, seed: object) -> None:
    """Raises TypeError for a robust option given without robust."""
    for name, is_set in (("tuning", differs(tuning, None)), ("scale", differs(scale, None)),
                         ("sample", differs(sample, False)), ("seed", differs(seed, 0))):
        if is_set:
            raise TypeError(f"{name} applies only to a robust fit: pass robust='huber', 'tukey' or 'cauchy'")


def robust_params(robust: str, tuning: float | None = None, scale: float | None = None, sample: bool = False,
                  seed: int = 0) -> tuple[Any, tuple]:
    """The library's RobustParams and the options kept with each result."""
    loss = _loss_code(robust)
    constant = LOSSES[robust][1]
    if tuning is not None:
        constant = _options.real("tuning", tuning)
        if not (constant > 0.0 and math.isfinite(constant)):
            raise ValueError(f"tuning must be a finite number above 0, not {constant}")
    fixed = None
    if scale is not None:
        fixed = _options.real("scale", scale)
        if not (fixed > 0.0 and math.isfinite(fixed)):
            raise ValueError(f"scale must be a finite number above 0 (None: estimated), not {fixed}")
    sampling = _options.flag("sample", sample)
    seed = _seed(seed)
    params = _cfit.RobustParams(loss, constant, fixed is not None, 1.0 if fixed is None else fixed, sampling, seed)
    return params, _RobustOptions(robust, constant, fixed, sampling, seed)


class _RobustResult(FitResult):
    """What the three robust result classes share: _value is (shape, summary)."""

    __slots__ = ()
    _family = ""

    @classmethod
    def _prepare(cls, value: tuple) -> tuple:
        shape, summary = value
        s = _Summary(*summary)
        s = s._replace(inliers=int(s.inliers), iterations=int(s.iterations), samples=int(s.samples),
                       converged=bool(s.converged), ignored=frozen(s.ignored, np.intp),
                       weights=frozen(s.weights, np.float64), count=int(s.count))
        return (cls._prepare_shape(tuple(shape)), s)

    @classmethod
    def _prepare_shape(cls, shape: tuple) -> tuple:
        return shape

    @classmethod
    def _prepare_options(cls, options: tuple) -> _RobustOptions:
        return _RobustOptions(*options)

    def __reduce__(self) -> tuple:
        shape, summary = self._value
        plain = (tuple(shape), tuple(v.tolist() if isinstance(v, np.ndarray) else v for v in summary))
        return (_restore, (type(self), plain, tuple(self._options), self._code, self._interval))

    @property
    def _summary(self) -> _Summary:
        return self._value[1]

    @property
    def _shape(self) -> Any:
        return self._value[0]

    @property
    def loss(self) -> str:
        return self._options.loss

    @property
    def tuning(self) -> float:
        return self._options.tuning

    @property
    def scale(self) -> float:
        return self._summary.scale

    @property
    def fixed_scale(self) -> bool:
        return self._options.fixed_scale is not None

    @property
    def sample(self) -> bool:
        return self._options.sample

    @property
    def seed(self) -> int:
        return self._options.seed

    @property
    def inliers(self) -> int:
        return self._summary.inliers

    @property
    def rms_error(self) -> float:
        return self._summary.rms_error

    @property
    def iterations(self) -> int:
        return self._summary.iterations

    @property
    def samples(self) -> int:
        return self._summary.samples

    @property
    def converged(self) -> bool:
        return self._summary.converged

    @property
    def ignored(self) -> np.ndarray:
        return self._summary.ignored

    @property
    def weights(self) -> np.ndarray:
        return self._summary.weights

    def _shape_dict(self) -> tuple[str, dict[str, Any]]:
        raise NotImplementedError

    def to_dict(self) -> dict[str, Any]:
        """The fit as the ``cfit <shape> --robust`` program reports it in
        JSON (without its input file name): plain Python values, ready for
        json.dumps.
        """
        s, o = self._summary, self._options
        key, shape = self._shape_dict()
        fit_name = f"robust {o.loss}" + (", sampled start" if o.sample else "")
        result: dict[str, Any] = {"family": self._family, "points": s.count, "options": {"fit": fit_name},
                                  key: shape,
                                  "robust": {"loss": o.loss, "tuning": o.tuning, "scale": s.scale,
                                             "scaleMode": "estimated" if o.fixed_scale is None else "fixed",
                                             "start": "sampled" if o.sample else "plain", "seed": o.seed,
                                             "inliers": s.inliers, "iterations": s.iterations,
                                             "converged": s.converged, "samples": s.samples},
                                  "weights": s.weights.tolist(),
                                  "rmsError": s.rms_error if math.isfinite(s.rms_error) else None,
                                  "ignoredIndices": s.ignored.tolist()}
        result.update(self._outcome_dict())
        return result

    def _repr_tail(self) -> str:
        s = self._summary
        return (f"loss={self.loss!r}, scale={s.scale:.6g}, inliers={s.inliers} of {s.count}, "
                f"rms_error={s.rms_error:.6g}, iterations={s.iterations}, converged={s.converged}")


class _LineShape(NamedTuple):
    cosine: float
    sine: float
    distance: float
    point: tuple[float, float]  # the point of the line nearest the inliers' centroid


class RobustLineFit(_RobustResult):
    """A line fitted robustly to 2-D points (fit_line with robust=).

    The line holds the points p with ``direction[0] * p[1] - direction[1] *
    p[0] == distance``, as LineFit's. Results are immutable.

    Attributes:
        direction, normal, distance, angle: the line, as LineFit has them.
        point: the point of the line nearest the centroid of the inliers.
        loss: "huber", "tukey" or "cauchy"; tuning: its constant, in scales.
        scale: the final scale of the distances (estimated, or the fixed one).
        fixed_scale: whether the scale was given; sample: whether the
            consensus-sampling start ran, seed its generator's seed.
        inliers: the number of points of final weight 0.5 or more.
        rms_error: the RMS distance of the inliers.
        iterations: the weighted fits done; converged: the tolerance was met.
        samples: the minimal samples the consensus start scored (0 without).
        weights: each point's final weight, a read-only float64 array.
        ignored: the points of weight below 0.5, ascending (int array).
    """

    __slots__ = ()
    _family = "line"

    @classmethod
    def _prepare_shape(cls, shape: tuple) -> _LineShape:
        line = _LineShape(*shape)
        return line._replace(point=tuple(line.point))

    @property
    def direction(self) -> np.ndarray:
        return frozen((self._shape.cosine, self._shape.sine), np.float64)

    @property
    def normal(self) -> np.ndarray:
        return frozen((-self._shape.sine, self._shape.cosine), np.float64)

    @property
    def distance(self) -> float:
        return self._shape.distance

    @property
    def angle(self) -> float:
        return math.atan2(self._shape.sine, self._shape.cosine)

    @property
    def point(self) -> np.ndarray:
        return frozen(self._shape.point, np.float64)

    def _shape_dict(self) -> tuple[str, dict[str, Any]]:
        v = self._shape
        return "line", {"direction": [v.cosine, v.sine], "normal": [-v.sine, v.cosine],
                        "angleDegrees": math.degrees(self.angle), "angleRadians": self.angle,
                        "distance": v.distance, "point": list(v.point)}

    def __repr__(self) -> str:
        v = self._shape
        return f"RobustLineFit(direction=({v.cosine:.6g}, {v.sine:.6g}), distance={v.distance:.6g}, {self._repr_tail()})"


class _CircleShape(NamedTuple):
    x: float
    y: float
    radius: float


class RobustCircleFit(_RobustResult):
    """A circle fitted robustly to 2-D points (fit_circle with robust=).

    Attributes:
        center: the centre, a read-only float64 array (x, y); radius.
        The robust fields as RobustLineFit has them: loss, tuning, scale,
        fixed_scale, sample, seed, inliers, rms_error (RMS of |p - c| - r
        over the inliers), iterations, converged, samples, weights, ignored.
    """

    __slots__ = ()
    _family = "circle"

    @classmethod
    def _prepare_shape(cls, shape: tuple) -> _CircleShape:
        return _CircleShape(*shape)

    @property
    def center(self) -> np.ndarray:
        return frozen((self._shape.x, self._shape.y), np.float64)

    @property
    def radius(self) -> float:
        return self._shape.radius

    def _shape_dict(self) -> tuple[str, dict[str, Any]]:
        v = self._shape
        return "circle", {"center": [v.x, v.y], "radius": v.radius}

    def __repr__(self) -> str:
        v = self._shape
        return f"RobustCircleFit(center=({v.x:.6g}, {v.y:.6g}), radius={v.radius:.6g}, {self._repr_tail()})"


class _EllipseShape(NamedTuple):
    x: float
    y: float
    radius_x: float
    radius_y: float
    angle: float
    conic: tuple[float, float, float, float, float, float]


class RobustEllipseFit(_RobustResult):
    """An ellipse fitted robustly to 2-D points (fit_ellipse with robust=).

    Attributes:
        center, radii, angle, conic: the ellipse, as EllipseFit has them.
        The robust fields as RobustLineFit has them: loss, tuning, scale,
        fixed_scale, sample, seed, inliers, rms_error (RMS shortest distance
        of the inliers from the ellipse), iterations, converged, samples,
        weights, ignored.
    """

    __slots__ = ()
    _family = "ellipse"

    @classmethod
    def _prepare_shape(cls, shape: tuple) -> _EllipseShape:
        ellipse = _EllipseShape(*shape)
        return ellipse._replace(conic=tuple(ellipse.conic))

    @property
    def center(self) -> np.ndarray:
        return frozen((self._shape.x, self._shape.y), np.float64)

    @property
    def radii(self) -> np.ndarray:
        return frozen((self._shape.radius_x, self._shape.radius_y), np.float64)

    @property
    def angle(self) -> float:
        return self._shape.angle

    @property
    def conic(self) -> np.ndarray:
        return frozen(self._shape.conic, np.float64)

    def _shape_dict(self) -> tuple[str, dict[str, Any]]:
        v = self._shape
        return "ellipse", {"center": [v.x, v.y], "radiusX": v.radius_x, "radiusY": v.radius_y,
                           "angleDegrees": v.angle * _DEGREES_PER_RADIAN, "angleRadians": v.angle,
                           "conic": dict(zip("abcdef", v.conic))}

    def __repr__(self) -> str:
        v = self._shape
        return (f"RobustEllipseFit(center=({v.x:.6g}, {v.y:.6g}), radii=({v.radius_x:.6g}, {v.radius_y:.6g}), "
                f"angle={v.angle:.6g}, {self._repr_tail()})")


# The compiled fits and the result class of each shape.
_SHAPES: dict[str, tuple[Any, Any, type]] = {
    "line": (_cfit.fit_robust_line, _cfit.fit_many_robust_line, RobustLineFit),
    "circle": (_cfit.fit_robust_circle, _cfit.fit_many_robust_circle, RobustCircleFit),
    "ellipse": (_cfit.fit_robust_ellipse, _cfit.fit_many_robust_ellipse, RobustEllipseFit),
}


def fit(shape: str, points: Any, params: Any, kept: tuple, timeout: float | None) -> Any:
    """One robust fit of the shape; raises its FitError."""
    fit_one, _, cls = _SHAPES[shape]
    result = _batch.outcome(fit_one(points, params, _options.timeout(timeout)), cls._from_outcome, kept)
    if isinstance(result, BaseException):
        raise result
    return result


def is_robust(params: Any) -> bool:
    return isinstance(params, _cfit.RobustParams)


def batch_family(shape: str, plain_fit_many: Any, plain_wrap: Any) -> tuple[Any, Any]:
    """fit_many's fit_many and wrap for a family whose params may be robust:
    each dispatches on the params or the kept options it is given."""
    _, robust_fit_many, cls = _SHAPES[shape]

    def fit_many(inputs: Any, params: Any, timeout: float | None, stop_on_error: bool) -> Any:
        return (robust_fit_many if is_robust(params) else plain_fit_many)(inputs, params, timeout, stop_on_error)

    def wrap(value: tuple, options: tuple, code: int, interval: tuple[float, float]) -> Any:
        if isinstance(options, _RobustOptions):
            return cls._from_outcome(value, options, code, interval)
        return plain_wrap(value, options, code, interval)

    return fit_many, wrap
