"""The base of the result classes of every family."""
from __future__ import annotations

from typing import Any

import numpy as np


def frozen(values: Any, dtype: Any) -> np.ndarray:
    """A read-only array of values."""
    array = np.array(values, dtype=dtype)
    array.flags.writeable = False
    return array


def _restore(cls: type, value: tuple, options: tuple, code: int, interval: tuple[float, float]) -> Any:
    return cls._from_outcome(value, options, code, interval)


class FitResult:
    """An immutable fit result.

    It holds the value the compiled fit returned as the family's named tuple
    of fields (made by _prepare), the options the fit ran with, its result
    code and the steady-clock seconds it started and finished at, taken
    inside the call with the GIL released.
    A family's class reads its fields from _value by name.
    """

    __slots__ = ("_value", "_options", "_code", "_interval")

    @classmethod
    def _prepare(cls, value: tuple) -> tuple:
        """The value tuple as the class keeps it: the family's named tuple,
        arrays made read-only."""
        return value

    @classmethod
    def _prepare_options(cls, options: tuple) -> tuple:
        """The options tuple as the class keeps it: the family's named tuple."""
        return tuple(options)

    @classmethod
    def _from_outcome(cls, value: tuple, options: tuple, code: int, interval: tuple[float, float]) -> Any:
        result = object.__new__(cls)
        object.__setattr__(result, "_value", cls._prepare(tuple(value)))
        object.__setattr__(result, "_options", cls._prepare_options(options))
        object.__setattr__(result, "_code", int(code))
        object.__setattr__(result, "_interval", tuple(interval))
        return result

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable")

    def __reduce__(self) -> tuple:
        # Arrays travel as lists: a result of plain values pickles in one
        # piece, which keeps batches of them fast to send between processes.
        plain = tuple(v.tolist() if isinstance(v, np.ndarray) else v for v in self._value)
        return (_restore, (type(self), plain, tuple(self._options), self._code, self._interval))

    def _outcome_dict(self) -> dict[str, Any]:
        """The keys the cfit program's JSON ends with."""
        from . import _cfit

        started, finished = self._interval
        return {"result": {"code": self._code, "name": _cfit.result_name(self._code)},
                "seconds": finished - started}
