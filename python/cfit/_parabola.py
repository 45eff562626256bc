"""The parabola family: fit_parabola and its result, ParabolaFit."""
from __future__ import annotations

import math
from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt

from . import _batch, _cfit, _options, _uncertainty
from ._result import FitResult, frozen
from ._uncertainty import Uncertainty

_DEGREES_PER_RADIAN = 180.0 / math.pi


class _ParabolaValue(NamedTuple):
    """What the compiled parabola fit returns, field by field."""
    x: float  # the vertex
    y: float
    angle: float
    coefficient: float
    rms_error: float
    count: int  # points given
    weighted: bool
    iterations: int  # the iteration limit behind the fit
    converged: bool | None  # None for an explicit max_iterations


class _ParabolaOptions(NamedTuple):
    """The options the parabola fit ran with, as _params keeps them."""
    max_iterations: int | None  # None: searched until stable


class ParabolaFit(FitResult):
    """A parabola of any orientation fitted to 2-D points.

    In its own frame, whose origin is the vertex and whose x axis has the
    direction ``angle``, the parabola is ``y = coefficient * x**2``; its axis
    of symmetry is that frame's y axis. The coefficient is never negative:
    the parabola opens along ``axis``. Results are immutable.

    Attributes:
        vertex: the vertex, float64 array (x, y).
        angle: direction of the tangent at the vertex, radians in (-pi, pi].
        coefficient: a of y = a * x**2, 0 or more.
        tangent: unit tangent at the vertex (cos, sin) of angle.
        axis: unit direction of the axis of symmetry (-sin, cos), the side
            the parabola opens to.
        focal_length: distance of the focus from the vertex, 1 / (4 a);
            infinite for a straight line (coefficient 0).
        focus: the focus, vertex + focal_length * axis (None when the focal
            length is infinite).
        rms_error: RMS of the residuals along the axis (weighted RMS for a
            weighted fit).
        weighted: whether the fit had weights.
        max_iterations: the max_iterations the fit was given (None for the
            search until stable).
        iterations: the iteration limit of each axis search behind the fit:
            max_iterations when given, else the limit the search settled on.
        converged: for the search until stable, True when twice iterations
            gave the same fit and False when the cap of 1024 came first;
            None for an explicit max_iterations.
    """

    __slots__ = ()

    @classmethod
    def _prepare(cls, value: tuple) -> _ParabolaValue:
        v = _ParabolaValue(*value)
        return v._replace(count=int(v.count), weighted=bool(v.weighted), iterations=int(v.iterations),
                          converged=None if v.converged is None else bool(v.converged))

    @classmethod
    def _prepare_options(cls, options: tuple) -> _ParabolaOptions:
        return _ParabolaOptions(*options)

    @property
    def vertex(self) -> np.ndarray:
        return frozen((self._value.x, self._value.y), np.float64)

    @property
    def angle(self) -> float:
        return self._value.angle

    @property
    def coefficient(self) -> float:
        return self._value.coefficient

    @property
    def tangent(self) -> np.ndarray:
        return frozen((math.cos(self.angle), math.sin(self.angle)), np.float64)

    @property
    def axis(self) -> np.ndarray:
        return frozen((-math.sin(self.angle), math.cos(self.angle)), np.float64)

    @property
    def focal_length(self) -> float:
        return math.inf if self.coefficient == 0.0 else abs(1.0 / (4.0 * self.coefficient))

    @property
    def focus(self) -> np.ndarray | None:
        focus = self._focus()
        return None if focus is None else frozen(focus, np.float64)

    @property
    def rms_error(self) -> float:
        return self._value.rms_error

    @property
    def weighted(self) -> bool:
        return self._value.weighted

    @property
    def max_iterations(self) -> int | None:
        return self._options.max_iterations

    @property
    def iterations(self) -> int:
        return self._value.iterations

    @property
    def converged(self) -> bool | None:
        return self._value.converged

    def _focus(self) -> tuple[float, float] | None:
        x, y, angle, coefficient = self._value.x, self._value.y, self._value.angle, self._value.coefficient
        if coefficient == 0.0:
            return None
        along = 1.0 / (4.0 * coefficient)
        return (x + along * -math.sin(angle), y + along * math.cos(angle))

    def residuals(self, points: npt.ArrayLike) -> np.ndarray:
        """The residuals the fit minimises: for each point (x, y) of the
        parabola's own frame, y - coefficient * x**2, measured along the axis
        and positive on the side the parabola opens to.

        points: an (N, 2) array-like, as fit_parabola takes it. Returns N float64.
        """
        v = self._value
        return _uncertainty.residuals(_cfit.parabola_residuals(points, v.x, v.y, v.angle, v.coefficient))

    def uncertainty(self, points: npt.ArrayLike, weights: npt.ArrayLike | None = None) -> Uncertainty:
        """How well the points determine the parabola: the covariance and
        standard uncertainties of vertex_x, vertex_y, angle and coefficient,
        with sigma and dof, for noise along the axis (docs/UNCERTAINTY.md).

        points: the points given to fit_parabola. weights: the fit's
        weights, needed when it had them. Raises ValueError for a weighted
        fit without its weights, and FitError ("cmath_err_tooFewPoints" for
        fewer than 5 points).
        """
        v = self._value
        _uncertainty.require_weights(v.weighted, weights)
        return _uncertainty.uncertainty(_cfit.parabola_uncertainty(points, weights, v.x, v.y, v.angle, v.coefficient),
                                        _uncertainty.PARAMETERS["parabola"])

    def to_dict(self) -> dict[str, Any]:
        """The fit as the ``cfit parabola --format json`` program reports it
        (without its input file name): plain Python values, ready for json.dumps.
        """
        v = self._value
        x, y, angle = v.x, v.y, v.angle
        focus = self._focus()
        focal_length = self.focal_length
        result: dict[str, Any] = {
            "family": "parabola",
            "points": v.count,
            "options": {"maxIterations": self.max_iterations, "weighted": v.weighted},
        }
        if self.max_iterations is None:
            result["search"] = {"iterations": v.iterations, "converged": v.converged}
        result.update({
            "parabola": {"vertex": [x, y],
                         "axisAngleDegrees": angle * _DEGREES_PER_RADIAN,
                         "axisAngleRadians": angle,
                         "coefficient": v.coefficient,
                         "tangent": [math.cos(angle), math.sin(angle)],
                         "axisDirection": [-math.sin(angle), math.cos(angle)],
                         "focalLength": focal_length if math.isfinite(focal_length) else None,
                         "focus": None if focus is None else list(focus)},
            "rmsError": v.rms_error if math.isfinite(v.rms_error) else None,
            "valid": True,
        })
        result.update(self._outcome_dict())
        return result

    def __repr__(self) -> str:
        v = self._value
        weighted = ", weighted=True" if self.weighted else ""
        return (f"ParabolaFit(vertex=({v.x:.6g}, {v.y:.6g}), angle={v.angle:.6g}, coefficient={v.coefficient:.6g}, "
                f"rms_error={v.rms_error:.6g}{weighted})")


def _params(max_iterations: int | None = None) -> tuple[Any, tuple]:
    iterations = None if max_iterations is None else _options.count("max_iterations", max_iterations)
    return _cfit.ParabolaParams(iterations), (iterations,)


def fit_parabola(points: npt.ArrayLike, weights: npt.ArrayLike | None = None, *,
                 max_iterations: int | None = None) -> ParabolaFit:
    """Fits a parabola of any position and orientation to 2-D points.

    For a given axis direction the best parabola is a linear least-squares
    quadratic; the fit searches the direction, starting from the points'
    principal axis and from across it, and keeps the better of the two.

    Args:
        points: (N, 2) array-like of real numbers; a C-contiguous float64
            array is read in place, anything else is converted first.
        weights: None, or one weight per point (a 1-D array-like of N finite
            numbers, none negative); the centroid and the error are weighted.
        max_iterations: None (the default) searches until the fit stops
            changing: limits of 32, 64, ... up to 1024 iterations of each
            axis-angle search until two in a row give the same parabola to
            the bit, as the cfit program does without --iterations. An
            integer, 1 or more, runs that many iterations once: with 1 the
            tangent at the vertex lies exactly along or across the principal
            axis of the points, which misfits an arc from one side of its
            vertex.

    Returns:
        ParabolaFit (with the coefficient 0 or more), with the iteration
        limit behind it in ``iterations`` and, for the default search,
        whether it settled in ``converged``.

    Raises:
        FitError: the library failed, for example "cmath_err_degenerate"
            when the points have no principal axis (fewer than 2, all equal,
            or the same scatter in every direction), "csys_err_singular" when
            the quadratic cannot be solved (collinear points),
            "cmath_err_badMaxIterations" for max_iterations below 1, or
            "cmath_err_underdetermined" when the weights sum to 0.
        TypeError, ValueError: points or weights of the wrong type or shape,
            or with a value that is not finite (or a negative weight), or an
            option of the wrong type.

    The GIL is released while the parabola is fitted.
    """
    params, kept = _params(max_iterations)
    if weights is not None:
        # Points as one (N, 2) array: a pair of them is then (points, weights).
        points = _cfit.as_points(points)
    raw = _cfit.fit_parabola((points, weights), params, None)
    result = _batch.outcome(raw, ParabolaFit._from_outcome, kept)
    if isinstance(result, BaseException):
        raise result
    return result


_batch.register_family("parabola", _batch.Family(params=_params, fit_many=_cfit.fit_many_parabola,
                                                 wrap=ParabolaFit._from_outcome))
