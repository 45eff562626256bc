"""Checks of the options the fit functions take, shared by every family."""
from __future__ import annotations

import math
import numbers
import operator

_INT32_MAX = 2**31 - 1


def count(name: str, value: object) -> int:
    """An integer option that the library takes as a 32-bit count.

    Negative values are passed on: the library rejects them with its own
    result code.
    """
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not -_INT32_MAX - 1 <= number <= _INT32_MAX:
        raise ValueError(f"{name} must fit in 32 bits, not {number}")
    return number


def real(name: str, value: object) -> float:
    """A real-valued option (NaN and infinities included)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    return float(value)


def flag(name: str, value: object) -> bool:
    """A yes-or-no option: a bool (numpy's included)."""
    if not isinstance(value, bool) and type(value).__name__ != "bool_":
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return bool(value)


def timeout(value: object) -> float | None:
    """Seconds a search may run, or None for no limit."""
    if value is None:
        return None
    seconds = real("timeout", value)
    if not seconds >= 0.0:
        raise ValueError(f"timeout must be 0 or more seconds, not {seconds}")
    return None if math.isinf(seconds) else seconds
