"""The exception of a failed fit."""
from __future__ import annotations

from typing import Any

from . import _cfit


class FitError(Exception):
    """A fit failed: the library returned a negative result code.

    Attributes:
        code: the signed 32-bit result code, as the C library returns it
            (for example -2147482238, 0x80000582).
        name: the code's name, such as ``"cmath_err_degenerate"``.
        message: the code's one-line meaning.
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
        self.message = _cfit.result_message(self.code) if message is None else message
        self.index = index
        self.results = None
        super().__init__(self.code, self.message)

    def __str__(self) -> str:
        where = "" if self.index is None else f"input {self.index}: "
        return f"{where}{self.name} (0x{self.code & 0xFFFFFFFF:08X}): {self.message}"
