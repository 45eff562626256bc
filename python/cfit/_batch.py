"""fit_many, and the registry of fit families it dispatches to."""
from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Callable, Iterable

from . import _options
from ._errors import FitError


@dataclass(frozen=True)
class Family:
    """What fit_many needs of a fit family.

    params: takes the family's keyword options, returns (library params,
        options kept with each result).
    fit_many: the compiled batch function, _cfit.fit_many_<kind>.
    wrap: builds the result object from (value, options, code, interval).
    """

    params: Callable[..., tuple[Any, Any]]
    fit_many: Callable[..., list]
    wrap: Callable[..., Any]


_FAMILIES: dict[str, Family] = {}


def register_family(kind: str, family: Family) -> None:
    _FAMILIES[kind] = family


def kinds() -> list[str]:
    """The kinds fit_many accepts."""
    return sorted(_FAMILIES)


def outcome(raw: tuple, wrap: Callable[..., Any], options: Any) -> Any:
    """The result of one (code, value, started, finished) tuple, or its FitError."""
    code, value, started, finished = raw
    if code < 0:
        return FitError(code)
    return wrap(value, options, code, (started, finished))


def fit_many(kind: str, inputs: Iterable[Any], *, raise_on_error: bool = False,
             timeout: float | None = None, **options: Any) -> list[Any]:
    """Fits many inputs of one kind in a single call, with the GIL released.

    Args:
        kind: the fit, by name: "line" (cfit.kinds() lists them all).
        inputs: point sets, each as the kind's fit function takes it (an
            (N, 2) array-like for "line").
        raise_on_error: raise the first FitError instead of returning it.
        timeout: seconds the whole batch may run (None: no limit); checked
            between fits and inside each search.
        **options: the keyword options of the kind's fit function, the same
            for every input (for "line": ignore, rms_limit, min_zone).

    Returns:
        One result per input, in order; a failed fit gives its FitError in
        its place unless raise_on_error is set.

    Raises:
        ValueError: an unknown kind, or an input of the wrong shape or with a
            coordinate that is not finite (the message names its position).
        TypeError: an unknown option, or an input that holds no numbers.
        FitError: with raise_on_error, the first failed fit.
        TimeoutError: the timeout passed.
        KeyboardInterrupt: Ctrl-C (on the main thread).
    """
    family = _FAMILIES.get(kind)
    if family is None:
        raise ValueError(f"unknown kind {kind!r}; known: {', '.join(kinds())}")
    params, kept = family.params(**options)
    try:
        inputs = iter(inputs)
    except TypeError:
        raise TypeError(f"inputs must be an iterable of inputs, not {type(inputs).__name__}") from None
    raws = family.fit_many(inputs, params, _options.timeout(timeout))
    results = []
    for raw in raws:
        result = outcome(raw, family.wrap, kept)
        if raise_on_error and isinstance(result, FitError):
            raise result
        results.append(result)
    return results
