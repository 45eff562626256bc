"""The exception of a failed fit."""
from __future__ import annotations

from typing import Any

from . import _cfit

# The library's codes for a rejected option, told in the keyword options'
# names and with their limits; the code and its name stay the library's.
_OPTION_MESSAGES = {
    "cmath_err_badNumIgnore": "ignore is out of its range: 0 or more points (at most 8 for the circumscribed circle)",
    "cmath_err_badRmsLimit": "rms_limit is out of its range: 0 or more (NaN accepts every fit)",
    "cmath_err_badRadius": "radius is out of its range: a fixed radius is a finite number above 0",
    "cmath_err_badMaxIterations": "max_iterations is out of its range: 1 or more",
}


class FitError(Exception):
    """A fit failed: the library returned a negative result code.

    Attributes:
        code: the signed 32-bit result code, as the C library returns it
            (for example -2147482238, 0x80000582).
        name: the code's name, such as ``"cmath_err_degenerate"``.
        message: the code's one-line meaning; for a rejected option, the
            keyword option by name and its limits.
        index: the position of the failed input in a fit_many batch; None
            for a single fit.
        results: set when fit_many raises the error (raise_on_error): one
            entry per input, the result of each input fitted (this error in
            its own place) and None for the inputs not fitted.
    """

    results: list[Any] | None

    def __init__(self, code: int, message: str | None = None, index: int | None = None) -> None:
        self.code = int(code)
        self.name = _cfit.result_name(self.code)
        if message is None:
            message = _OPTION_MESSAGES.get(self.name) or _cfit.result_message(self.code)
        self.message = message
        self.index = index
        self.results = None
        super().__init__(self.code, self.message)

    def __str__(self) -> str:
        where = "" if self.index is None else f"input {self.index}: "
        return f"{where}{self.name} (0x{self.code & 0xFFFFFFFF:08X}): {self.message}"
