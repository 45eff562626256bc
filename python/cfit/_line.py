"""The line family: fit_line and its result, LineFit."""
from __future__ import annotations

import math
from typing import Any

import numpy as np
import numpy.typing as npt

from . import _batch, _cfit, _options


def _frozen(values: Any, dtype: type) -> np.ndarray:
    array = np.array(values, dtype=dtype)
    array.flags.writeable = False
    return array


def _finite_or_none(value: float) -> float | None:
    return value if math.isfinite(value) else None


class LineFit:
    """An infinite line fitted to 2-D points.

    The line holds the points p with ``direction[0] * p[1] - direction[1] *
    p[0] == distance``; the signed distance of any point from it is measured
    along ``normal``. Results are immutable.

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

    __slots__ = ("_cosine", "_sine", "_distance", "_rms_error", "_accepted", "_ignored", "_point",
                 "_count", "_options", "_code", "_interval")

    @classmethod
    def _from_outcome(cls, value: tuple, options: tuple, code: int,
                      interval: tuple[float, float]) -> LineFit:
        cosine, sine, distance, rms_error, accepted, ignored, point, count = value
        fit = object.__new__(cls)
        for name, item in (("_cosine", cosine), ("_sine", sine), ("_distance", distance),
                           ("_rms_error", rms_error), ("_accepted", bool(accepted)),
                           ("_ignored", _frozen(ignored, np.intp)), ("_point", tuple(point)),
                           ("_count", int(count)), ("_options", tuple(options)), ("_code", int(code)),
                           ("_interval", tuple(interval))):
            object.__setattr__(fit, name, item)
        return fit

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable")

    def __reduce__(self) -> tuple:
        # Plain Python values only: they pickle in one piece, fast.
        value = (self._cosine, self._sine, self._distance, self._rms_error, self._accepted,
                 self._ignored.tolist(), self._point, self._count)
        return (_restore, (value, self._options, self._code, self._interval))

    @property
    def direction(self) -> np.ndarray:
        return _frozen((self._cosine, self._sine), np.float64)

    @property
    def normal(self) -> np.ndarray:
        return _frozen((-self._sine, self._cosine), np.float64)

    @property
    def distance(self) -> float:
        return self._distance

    @property
    def angle(self) -> float:
        return math.atan2(self._sine, self._cosine)

    @property
    def point(self) -> np.ndarray:
        return _frozen(self._point, np.float64)

    @property
    def rms_error(self) -> float:
        return self._rms_error

    @property
    def accepted(self) -> bool:
        return self._accepted

    @property
    def ignored(self) -> np.ndarray:
        return self._ignored

    @property
    def min_zone(self) -> bool:
        return self._options[2]

    def residuals(self, points: npt.ArrayLike) -> np.ndarray:
        """Signed distances of points from the line, positive on the side of normal.

        points: an (N, 2) array-like, as fit_line takes it. Returns N float64.
        """
        array = _cfit.as_points(points)
        return self._cosine * array[:, 1] - self._sine * array[:, 0] - self._distance

    def to_dict(self) -> dict[str, Any]:
        """The fit as the ``cfit line --format json`` program reports it
        (without its input file name): plain Python values, ready for json.dumps.
        """
        num_ignore, rms_limit, min_zone = self._options
        started, finished = self._interval
        result: dict[str, Any] = {
            "family": "line",
            "points": self._count,
            "options": {"numIgnore": num_ignore, "rmsLimit": _finite_or_none(rms_limit),
                        "fitMode": int(min_zone), "fit": "minimum zone" if min_zone else "least squares"},
            "line": {"direction": [self._cosine, self._sine], "normal": [-self._sine, self._cosine],
                     "angleDegrees": math.degrees(self.angle), "angleRadians": self.angle,
                     "distance": self._distance, "point": list(self._point)},
            "rmsError": _finite_or_none(self._rms_error),
        }
        if min_zone:
            result["zoneWidth"] = _finite_or_none(2 * self._rms_error)
        result["accepted"] = self._accepted
        result["ignoredIndices"] = [int(i) for i in self._ignored]
        result["result"] = {"code": self._code, "name": _cfit.result_name(self._code)}
        result["seconds"] = finished - started
        return result

    def __repr__(self) -> str:
        zone = ", min_zone=True" if self.min_zone else ""
        return (f"LineFit(direction=({self._cosine:.6g}, {self._sine:.6g}), distance={self._distance:.6g}, "
                f"rms_error={self._rms_error:.6g}, accepted={self._accepted}, "
                f"ignored={self._ignored.tolist()}{zone})")


def _restore(value: tuple, options: tuple, code: int, interval: tuple[float, float]) -> LineFit:
    return LineFit._from_outcome(value, options, code, interval)


def _params(ignore: int = 0, rms_limit: float = math.inf, min_zone: bool = False) -> tuple[Any, tuple]:
    num_ignore = _options.count("ignore", ignore)
    limit = _options.real("rms_limit", rms_limit)
    minimum_zone = _options.flag("min_zone", min_zone)
    return _cfit.LineParams(num_ignore, limit, minimum_zone), (num_ignore, limit, minimum_zone)


def fit_line(points: npt.ArrayLike, ignore: int = 0, rms_limit: float = math.inf, min_zone: bool = False,
             *, timeout: float | None = None) -> LineFit:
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
        timeout: seconds the search may run (None: no limit).

    Returns:
        LineFit.

    Raises:
        FitError: the library failed, for example "cmath_err_degenerate"
            when the points do not determine a line, "cmath_err_badNumIgnore"
            for a negative ignore or "cmath_err_badRmsLimit" for a negative
            rms_limit.
        TypeError, ValueError: points of the wrong type or shape, with a
            coordinate that is not finite, or an option of the wrong type.
        TimeoutError: the search ran longer than timeout.
        KeyboardInterrupt: Ctrl-C stopped the search.

    The GIL is released while the line is fitted, so fits in several Python
    threads run in parallel.
    """
    params, kept = _params(ignore, rms_limit, min_zone)
    raw = _cfit.fit_line(points, params, _options.timeout(timeout))
    result = _batch.outcome(raw, LineFit._from_outcome, kept)
    if isinstance(result, BaseException):
        raise result
    return result


_batch.register_family("line", _batch.Family(params=_params, fit_many=_cfit.fit_many_line,
                                             wrap=LineFit._from_outcome))
