"""Point-set registration: fit_point_to_point, fit_point_to_line and their
results, PointToPointFit and PointToLineFit."""
from __future__ import annotations

import math
from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt

from . import _batch, _cfit, _options, _uncertainty
from ._result import FitResult, frozen
from ._uncertainty import Uncertainty

_DEGREES_PER_RADIAN = 180.0 / math.pi

# The transform families by the names of cfit register --dof, and the
# library's degrees of freedom of each.
DOF_NAMES: dict[str, int] = {"rigid": 3, "similarity": 4, "two-scales": 5, "affine": 6}


def _finite_or_none(value: float) -> float | None:
    return value if math.isfinite(value) else None


class _TransformValue(NamedTuple):
    """What the compiled registration fits return, field by field."""
    matrix: tuple[float, float, float, float]  # m00, m01, m10, m11
    translation: tuple[float, float]
    angle: float
    scale_x: float
    scale_y: float
    shear: float
    mirrored: bool
    rms_error: float
    accepted: bool
    residuals: np.ndarray  # of the fitted pairs
    count: int  # pairs given
    weighted: bool


class _PointToPointOptions(NamedTuple):
    """The options the point-to-point fit ran with, as _point_params keeps them."""
    rms_limit: float
    dof: str


class _PointToLineOptions(NamedTuple):
    """The options the point-to-line fit ran with, as _line_params keeps them."""
    rms_limit: float


class TransformFit(FitResult):
    """A plane transform T(p) = matrix @ p + translation fitted to pairs.

    The matrix reads as matrix = R(angle) @ [[scales[0], shear], [0, +-scales[1]]]:
    angle is the direction of its first column, scales[0] that column's
    length, scales[1] = |det| / scales[0], shear the first column's component
    of the second (0 for rigid, similarity and two-scale fits), and mirrored
    says that det < 0. Results are immutable.

    Attributes:
        matrix: the 2x2 linear part, a read-only float64 array.
        translation: t, a read-only float64 array.
        angle: rotation in radians, in [-pi, pi].
        scales: (scale x, scale y), a read-only float64 array.
        shear: see above.
        mirrored: the matrix has a negative determinant.
        rms_error: RMS residual over the pairs (weighted where weights were
            given).
        accepted: rms_error is below rms_limit.
        weighted: whether the fit had weights.
    """

    __slots__ = ()

    @classmethod
    def _prepare(cls, value: tuple) -> _TransformValue:
        v = _TransformValue(*value)
        return v._replace(matrix=tuple(v.matrix), translation=tuple(v.translation), mirrored=bool(v.mirrored),
                          accepted=bool(v.accepted), residuals=frozen(v.residuals, np.float64), count=int(v.count),
                          weighted=bool(v.weighted))

    @property
    def matrix(self) -> np.ndarray:
        return frozen(np.reshape(self._value.matrix, (2, 2)), np.float64)

    @property
    def translation(self) -> np.ndarray:
        return frozen(self._value.translation, np.float64)

    @property
    def angle(self) -> float:
        return self._value.angle

    @property
    def scales(self) -> np.ndarray:
        return frozen((self._value.scale_x, self._value.scale_y), np.float64)

    @property
    def shear(self) -> float:
        return self._value.shear

    @property
    def mirrored(self) -> bool:
        return self._value.mirrored

    @property
    def rms_error(self) -> float:
        return self._value.rms_error

    @property
    def accepted(self) -> bool:
        return self._value.accepted

    @property
    def weighted(self) -> bool:
        return self._value.weighted

    def _transform(self) -> tuple[float, ...]:
        """(m00, m01, m10, m11, tx, ty), as the library's functions take it."""
        return (*self._value.matrix, *self._value.translation)

    def map(self, points: npt.ArrayLike) -> np.ndarray:
        """T(p) for each of points (an (N, 2) array-like): an (N, 2) float64 array."""
        m00, m01, m10, m11 = self._value.matrix
        tx, ty = self._value.translation
        array = _cfit.as_points(points)
        x, y = array[:, 0], array[:, 1]
        return np.stack([m00 * x + m01 * y + tx, m10 * x + m11 * y + ty], axis=1)

    def _transform_dict(self) -> dict[str, Any]:
        v = self._value
        m00, m01, m10, m11 = v.matrix
        return {"matrix": [[m00, m01], [m10, m11]], "translation": list(v.translation),
                "angleDegrees": v.angle * _DEGREES_PER_RADIAN, "angleRadians": v.angle,
                "scaleX": v.scale_x, "scaleY": v.scale_y, "shear": v.shear, "mirrored": v.mirrored}

    def _to_dict(self, fit: str, dof: str, rms_limit: float) -> dict[str, Any]:
        result: dict[str, Any] = {
            "family": "register",
            "points": self._value.count,
            "options": {"fit": fit, "dof": dof, "weighted": self.weighted, "rmsLimit": _finite_or_none(rms_limit)},
            "transform": self._transform_dict(),
            "rmsError": _finite_or_none(self.rms_error),
            "accepted": self.accepted,
            "residuals": self._value.residuals.tolist(),
        }
        result.update(self._outcome_dict())
        return result

    def _repr(self, extra: str) -> str:
        v = self._value
        (m00, m01, m10, m11), (tx, ty), angle, scale_x, scale_y = v.matrix, v.translation, v.angle, v.scale_x, v.scale_y
        mirrored = ", mirrored=True" if self.mirrored else ""
        return (f"{type(self).__name__}({extra}matrix=(({m00:.6g}, {m01:.6g}), ({m10:.6g}, {m11:.6g})), "
                f"translation=({tx:.6g}, {ty:.6g}), angle={angle:.6g}, scales=({scale_x:.6g}, {scale_y:.6g})"
                f"{mirrored}, rms_error={self.rms_error:.6g}, accepted={self.accepted})")


class PointToPointFit(TransformFit):
    """The transform that maps source points onto their target points.

    Besides the fields of every transform fit (matrix, translation, angle,
    scales, shear, mirrored, rms_error, accepted, weighted):

    Attributes:
        dof: the transform family, by name ("rigid", "similarity",
            "two-scales" or "affine").

    ``residuals()`` gives target - T(source) of the fitted pairs, and
    ``uncertainty(sources, targets)`` how well they determine the transform.
    """

    __slots__ = ()

    @classmethod
    def _prepare_options(cls, options: tuple) -> _PointToPointOptions:
        return _PointToPointOptions(*options)

    @property
    def dof(self) -> str:
        return self._options.dof

    def residuals(self, sources: npt.ArrayLike | None = None, targets: npt.ArrayLike | None = None) -> np.ndarray:
        """target - T(source) per pair, an (N, 2) float64 array: of the fitted
        pairs when called without arguments, else of the given ones."""
        if sources is None and targets is None:
            return self._value.residuals
        if sources is None or targets is None:
            raise TypeError("residuals takes both sources and targets, or neither")
        return _uncertainty.residuals(_cfit.point_to_point_residuals(sources, targets, self._transform()))

    def uncertainty(self, sources: npt.ArrayLike, targets: npt.ArrayLike,
                    weights: npt.ArrayLike | None = None) -> Uncertainty:
        """How well the pairs determine the transform, for noise on the
        targets (the sources exact): the covariance and standard
        uncertainties of the family's parameters, with sigma (per
        coordinate) and dof (docs/UNCERTAINTY.md). The parameters by dof:
        rigid angle, tx, ty; similarity angle, scale, tx, ty; two-scales
        angle, scale_x, scale_y, tx, ty; affine m00, m01, m10, m11, tx, ty.

        sources, targets (and weights, needed when the fit had them): the
        pairs given to fit_point_to_point. Raises ValueError for a weighted
        fit without its weights, and FitError ("cmath_err_tooFewPoints"
        when the pairs leave no degree of freedom).
        """
        _uncertainty.require_weights(self.weighted, weights)
        dof = self._options.dof
        return _uncertainty.uncertainty(
            _cfit.point_to_point_uncertainty(sources, targets, weights, DOF_NAMES[dof], self._transform()),
            _uncertainty.PARAMETERS[dof])

    def to_dict(self) -> dict[str, Any]:
        """The fit as the ``cfit register --format json`` program reports it
        (without its input file name): plain Python values, ready for json.dumps.
        """
        return self._to_dict("point to point", self._options.dof, self._options.rms_limit)

    def __repr__(self) -> str:
        return self._repr(f"dof={self.dof!r}, ")


class PointToLineFit(TransformFit):
    """The affine transform that brings points onto their paired lines.

    It has the fields of every transform fit (matrix, translation, angle,
    scales, shear, mirrored, rms_error, accepted, weighted); ``residuals()``
    gives the signed distance of each mapped point from its line, along the
    line's normal, and ``uncertainty(points, lines)`` how well the pairs
    determine the transform.
    """

    __slots__ = ()

    @classmethod
    def _prepare_options(cls, options: tuple) -> _PointToLineOptions:
        return _PointToLineOptions(*options)

    def residuals(self, points: npt.ArrayLike | None = None, lines: npt.ArrayLike | None = None) -> np.ndarray:
        """Signed distance n.T(p) - d of each mapped point from its line, along
        the unit normal n / |n| of the line's row (nx, ny, d): of the fitted
        pairs when called without arguments, else of the given ones."""
        if points is None and lines is None:
            return self._value.residuals
        if points is None or lines is None:
            raise TypeError("residuals takes both points and lines, or neither")
        return _uncertainty.residuals(_cfit.point_to_line_residuals(points, lines, self._transform()))

    def uncertainty(self, points: npt.ArrayLike, lines: npt.ArrayLike,
                    weights: npt.ArrayLike | None = None) -> Uncertainty:
        """How well the pairs determine the transform, for noise along each
        line's normal: the covariance and standard uncertainties of m00,
        m01, m10, m11, tx and ty, with sigma and dof (docs/UNCERTAINTY.md).

        points, lines (and weights, needed when the fit had them): the pairs
        given to fit_point_to_line. Raises ValueError for a weighted fit
        without its weights, and FitError ("cmath_err_tooFewPoints" for
        fewer than 7 pairs).
        """
        _uncertainty.require_weights(self.weighted, weights)
        return _uncertainty.uncertainty(_cfit.point_to_line_uncertainty(points, lines, weights, self._transform()),
                                        _uncertainty.PARAMETERS["affine"])

    def to_dict(self) -> dict[str, Any]:
        """The fit as the ``cfit register --to-lines --format json`` program
        reports it (without its input file name): plain Python values, ready
        for json.dumps.
        """
        return self._to_dict("point to line", "affine", self._options.rms_limit)

    def __repr__(self) -> str:
        return self._repr("")


def _point_params(dof: str = "affine", rms_limit: float = math.inf) -> tuple[Any, tuple]:
    if not isinstance(dof, str):
        raise TypeError(f"dof must be a name ({', '.join(DOF_NAMES)}), not {type(dof).__name__}")
    if dof not in DOF_NAMES:
        raise ValueError(f"dof must be one of {', '.join(DOF_NAMES)}, not {dof!r}")
    limit = _options.real("rms_limit", rms_limit)
    return _cfit.PointToPointParams(limit, DOF_NAMES[dof]), (limit, dof)


def _line_params(rms_limit: float = math.inf) -> tuple[Any, tuple]:
    limit = _options.real("rms_limit", rms_limit)
    return _cfit.PointToLineParams(limit), (limit,)


def _raise_or_return(raw: tuple, wrap: Any, kept: tuple) -> Any:
    result = _batch.outcome(raw, wrap, kept)
    if isinstance(result, BaseException):
        raise result
    return result


def fit_point_to_point(sources: npt.ArrayLike, targets: npt.ArrayLike, weights: npt.ArrayLike | None = None,
                       dof: str = "affine", rms_limit: float = math.inf) -> PointToPointFit:
    """Fits the transform T(s) = M s + t that maps sources[i] onto targets[i].

    It minimises sum w[i] * |targets[i] - T(sources[i])|**2 in closed form.

    Args:
        sources: (N, 2) array-like of the points the transform moves.
        targets: (N, 2) array-like of the points they should land on.
        weights: None, or one weight per pair (a 1-D array-like of N finite
            numbers, none negative; a zero weight drops its pair).
        dof: the transform family: "rigid" (a rotation, or a rotation after
            a mirror when that fits better; 3+ pairs), "similarity" (rotation
            and one scale; 2+ pairs), "two-scales" (rotation with a scale
            along each source axis; 3+ pairs) or "affine" (any linear map;
            3+ pairs).
        rms_limit: the fit is accepted only when its error is below this.

    Returns:
        PointToPointFit.

    Raises:
        FitError: the library failed, for example "cmath_err_underdetermined"
            for too few pairs, sources that do not determine the transform
            (all equal, or collinear for "affine" and "two-scales") or
            weights that sum to 0, and "cmath_err_badRmsLimit" for a negative
            rms_limit.
        TypeError, ValueError: arrays of the wrong type or shape, or unequal
            in length, a value that is not finite, a negative weight, an
            unknown dof or an option of the wrong type.

    The GIL is released while the transform is fitted.
    """
    params, kept = _point_params(dof, rms_limit)
    raw = _cfit.fit_point_to_point((sources, targets, weights), params, None)
    return _raise_or_return(raw, PointToPointFit._from_outcome, kept)


def fit_point_to_line(points: npt.ArrayLike, lines: npt.ArrayLike, weights: npt.ArrayLike | None = None,
                      rms_limit: float = math.inf) -> PointToLineFit:
    """Fits the affine transform T(p) = M p + t that brings points[i] onto lines[i].

    It minimises sum w[i] * d[i]**2, d[i] the signed distance of T(points[i])
    from lines[i], by solving the normal equations of the six parameters.
    Six independent constraints are needed: for instance three
    non-collinear points on lines of one direction and three on lines of
    another.

    Args:
        points: (N, 2) array-like of the points the transform moves.
        lines: (N, 3) array-like of rows (nx, ny, d), the line of the points
            p with nx * p[0] + ny * p[1] == d (as ``cfit register --to-lines``
            reads them); the normal (nx, ny) need not be a unit vector.
        weights: None, or one weight per pair (a 1-D array-like of N finite
            numbers, none negative).
        rms_limit: the fit is accepted only when its error is below this.

    Returns:
        PointToLineFit.

    Raises:
        FitError: the library failed, for example "csys_err_singular" when
            the pairs do not determine the six parameters,
            "cmath_err_underdetermined" for no pairs or weights that sum to
            0, and "cmath_err_badRmsLimit" for a negative rms_limit.
        TypeError, ValueError: arrays of the wrong type or shape, or unequal
            in length, a value that is not finite, a line normal (0, 0), a
            negative weight or an option of the wrong type.

    The GIL is released while the transform is fitted.
    """
    params, kept = _line_params(rms_limit)
    raw = _cfit.fit_point_to_line((points, lines, weights), params, None)
    return _raise_or_return(raw, PointToLineFit._from_outcome, kept)


_batch.register_family("point_to_point", _batch.Family(params=_point_params, fit_many=_cfit.fit_many_point_to_point,
                                                       wrap=PointToPointFit._from_outcome))
_batch.register_family("point_to_line", _batch.Family(params=_line_params, fit_many=_cfit.fit_many_point_to_line,
                                                      wrap=PointToLineFit._from_outcome))
