"""The uncertainty of a fitted shape: Uncertainty, and what the results'
residuals() and uncertainty() methods share."""
from __future__ import annotations

import types
from typing import Any, Mapping

import numpy as np
import numpy.typing as npt

from . import _cfit
from ._errors import FitError
from ._result import frozen

# The parameters each family's uncertainty describes, in the library's
# order (cfit.h, the cfit_<family>Parameter enums). The registration
# families go by their dof names.
PARAMETERS: dict[str, tuple[str, ...]] = {
    "line": ("angle", "distance", "point_x", "point_y"),
    "circle": ("center_x", "center_y", "radius"),
    "ellipse": ("center_x", "center_y", "radius_x", "radius_y", "angle"),
    "parabola": ("vertex_x", "vertex_y", "angle", "coefficient"),
    "rigid": ("angle", "tx", "ty"),
    "similarity": ("angle", "scale", "tx", "ty"),
    "two-scales": ("angle", "scale_x", "scale_y", "tx", "ty"),
    "affine": ("m00", "m01", "m10", "m11", "tx", "ty"),
}


def _restore(names: tuple, covariance: list, std: list, sigma: float, dof: int, undetermined: bool,
             condition_ratio: float, free_parameters: int) -> Uncertainty:
    return Uncertainty._make(names, covariance, std, sigma, dof, undetermined, condition_ratio, free_parameters)


class Uncertainty:
    """How well a fit knows its parameters, from the geometric Jacobian of
    the residuals at the fitted shape (docs/UNCERTAINTY.md gives the
    formulas and their assumptions). Immutable.

    Attributes:
        names: the parameters described, in order (a tuple of str).
        covariance: their covariance matrix, a read-only float64 array of
            shape (len(names), len(names)) in that order.
        std: the standard uncertainty of each parameter by name (a
            read-only mapping, e.g. ``u.std["radius"]``): the square roots
            of the covariance's diagonal.
        sigma: the residual scale of unit weight, sqrt(sum w r**2 / dof).
        dof: degrees of freedom: residual equations of weight above 0 less
            the free parameters.
        undetermined: the points do not pin the parameters down (a short
            arc, collinear sources, lines of one direction): the figures are
            then at best an order of magnitude, infinite where the normal
            matrix is singular.
        condition_ratio: smallest over largest eigenvalue of the scaled
            normal matrix; undetermined is condition_ratio < 1e-7.
        free_parameters: of the parameters, those the fit determines (the
            rest follow from them).
    """

    __slots__ = ("_names", "_covariance", "_std", "_sigma", "_dof", "_undetermined", "_condition_ratio",
                 "_free_parameters")

    @classmethod
    def _make(cls, names: tuple, covariance: Any, std: Any, sigma: float, dof: int, undetermined: bool,
              condition_ratio: float, free_parameters: int) -> Uncertainty:
        u = object.__new__(cls)
        set_ = object.__setattr__
        set_(u, "_names", tuple(names))
        set_(u, "_covariance", frozen(covariance, np.float64))
        set_(u, "_std", types.MappingProxyType(dict(zip(names, (float(s) for s in std)))))
        set_(u, "_sigma", float(sigma))
        set_(u, "_dof", int(dof))
        set_(u, "_undetermined", bool(undetermined))
        set_(u, "_condition_ratio", float(condition_ratio))
        set_(u, "_free_parameters", int(free_parameters))
        return u

    @property
    def names(self) -> tuple[str, ...]:
        return self._names

    @property
    def covariance(self) -> np.ndarray:
        return self._covariance

    @property
    def std(self) -> Mapping[str, float]:
        return self._std

    @property
    def sigma(self) -> float:
        return self._sigma

    @property
    def dof(self) -> int:
        return self._dof

    @property
    def undetermined(self) -> bool:
        return self._undetermined

    @property
    def condition_ratio(self) -> float:
        return self._condition_ratio

    @property
    def free_parameters(self) -> int:
        return self._free_parameters

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError("Uncertainty is immutable")

    def __delattr__(self, name: str) -> None:
        raise AttributeError("Uncertainty is immutable")

    def __reduce__(self) -> tuple:
        return (_restore, (self._names, self._covariance.tolist(), list(self._std.values()), self._sigma, self._dof,
                           self._undetermined, self._condition_ratio, self._free_parameters))

    def __repr__(self) -> str:
        stds = ", ".join(f"{name}={value:.6g}" for name, value in self._std.items())
        flag = ", undetermined=True" if self._undetermined else ""
        return f"Uncertainty({stds}, sigma={self._sigma:.6g}, dof={self._dof}{flag})"


def _checked(raw: tuple) -> Any:
    code, value = raw
    if code < 0:
        raise FitError(code)
    return value


def residuals(raw: tuple) -> np.ndarray:
    """The residuals of a _cfit.<kind>_residuals call, or its FitError."""
    return _checked(raw)


def uncertainty(raw: tuple, names: tuple[str, ...]) -> Uncertainty:
    """The Uncertainty of a _cfit.<kind>_uncertainty call, or its FitError."""
    count, free, dof, undetermined, sigma, ratio, std, covariance = _checked(raw)
    assert count == len(names)
    return Uncertainty._make(names, covariance, std, sigma, dof, undetermined, ratio, free)


def kept_points(points: npt.ArrayLike, ignored: np.ndarray, count: int) -> np.ndarray:
    """The points a fit kept: the fit's points without those it excluded.
    Raises ValueError when points is not the fit's count of points while
    some were excluded (their indices would not name them)."""
    array = _cfit.as_points(points)
    if len(ignored) == 0:
        return array
    if len(array) != count:
        raise ValueError(f"points must be the {count} points given to the fit (it excluded some by index), "
                         f"not {len(array)}")
    return np.delete(array, ignored, axis=0)


def require_weights(weighted: bool, weights: npt.ArrayLike | None) -> None:
    """A weighted fit's uncertainty needs its weights."""
    if weighted and weights is None:
        raise ValueError("the fit was weighted: pass its weights to uncertainty()")
