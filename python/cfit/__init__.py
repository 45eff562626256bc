"""Geometric fits of 2-D points, over the cfit C library.

Each fit takes its points as an (N, 2) array-like of real numbers and
returns a small immutable result; a failure of the library raises FitError.
The GIL is released while a fit runs; long searches stop on Ctrl-C and take
a ``timeout=`` in seconds.

    import numpy as np, cfit
    points = np.array([[0, 0.1], [1, 1.0], [2, 2.1], [3, 2.9], [4, 9.0]])
    fit = cfit.fit_line(points, ignore=1)
    print(fit.direction, fit.distance, fit.rms_error, fit.ignored)

Families: line (fit_line), circle (fit_circle), the roundness criteria
(fit_roundness), ellipse (fit_ellipse, fit_ellipse_fixed_point), parabola
(fit_parabola), registration (fit_point_to_point, fit_point_to_line). fit_many fits many inputs of one
kind in a call. A result's residuals() gives the library's signed residuals
of points from it, and uncertainty() how well the fit's points determine it
(an Uncertainty: covariance, standard uncertainties by name, sigma, dof).
fit_line, fit_circle and fit_ellipse with robust="huber", "tukey" or "cauchy" are
M-estimates that weigh outliers down (RobustLineFit, RobustCircleFit, RobustEllipseFit).
"""
from . import _cfit
from ._batch import fit_many, kinds
from ._errors import FitError
from ._circle import CircleFit, fit_circle
from ._ellipse import EllipseFit, fit_ellipse, fit_ellipse_fixed_point
from ._line import LineFit, fit_line
from ._parabola import ParabolaFit, fit_parabola
from ._registration import PointToLineFit, PointToPointFit, TransformFit, fit_point_to_line, fit_point_to_point
from ._roundness import RoundnessFit, fit_roundness
from ._result import FitResult
from ._uncertainty import Uncertainty
from ._robust import RobustCircleFit, RobustEllipseFit, RobustLineFit

__version__: str = _cfit.version()

__all__ = ["FitError", "FitResult", "Uncertainty", "LineFit", "fit_line", "fit_many", "kinds", "__version__",
           "CircleFit", "fit_circle",
           "RoundnessFit", "fit_roundness",
           "EllipseFit", "fit_ellipse", "fit_ellipse_fixed_point",
           "ParabolaFit", "fit_parabola",
           "TransformFit", "PointToPointFit", "PointToLineFit", "fit_point_to_point", "fit_point_to_line",
           "RobustLineFit", "RobustCircleFit", "RobustEllipseFit"]
