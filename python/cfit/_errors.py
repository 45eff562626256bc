"""The exception of a failed fit."""
from __future__ import annotations

from . import _cfit


class FitError(Exception):
    """A fit failed: the library returned a negative result code.

    Attributes:
        code: the signed 32-bit result code, as the C library returns it
            (for example -2147482238, 0x80000582).
        name: the code's name, such as ``"cmath_err_degenerate"``.
        message: the code's one-line meaning.
    """

    def __init__(self, code: int, message: str | None = None) -> None:
        self.code = int(code)
        self.name = _cfit.result_name(self.code)
        self.message = _cfit.result_message(self.code) if message is None else message
        super().__init__(self.code, self.message)

    def __str__(self) -> str:
        return f"{self.name} (0x{self.code & 0xFFFFFFFF:08X}): {self.message}"
