"""fit_many, and the registry of fit families it dispatches to."""
from __future__ import annotations

import inspect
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


def outcome(raw: tuple, wrap: Callable[..., Any], options: Any, index: int | None = None) -> Any:
    """The result of one (code, value, started, finished) tuple, or its
    FitError (naming the input's position in a batch when index is given)."""
    code, value, started, finished = raw
    if code < 0:
        return FitError(code, index=index)
    return wrap(value, options, code, (started, finished))


def fit_many(kind: str, inputs: Iterable[Any], *, raise_on_error: bool = False,
             timeout: float | None = None, **options: Any) -> list[Any]:
    """Fits many inputs of one kind in a single call, with the GIL released.

    Args:
        kind: the fit, by name: "line", "circle", "ellipse",
            "ellipse_fixed_point", "parabola", "point_to_point",
            "point_to_line" (cfit.kinds() lists them all).
        inputs: the inputs, each as the kind's fit function takes its data:
            points for "line", "ellipse" and "ellipse_fixed_point"; points
            or (points, weights) for "circle" and "parabola";
            (sources, targets[, weights]) for "point_to_point";
            (points, lines[, weights]) for "point_to_line".
        raise_on_error: stop at the first failed fit and raise its FitError
            instead of returning it in its place.
        timeout: seconds the whole batch may run (None: no limit); checked
            between fits and inside each search.
        **options: the keyword options of the kind's fit function, the same
            for every input (for "line": ignore, rms_limit, min_zone, or
            robust with tuning, scale, sample and seed, as for "circle"
            and "ellipse"); weights belong to the inputs.

    Returns:
        One result per input, in order; a failed fit gives its FitError in
        its place (its index the input's position) unless raise_on_error
        is set.

    Raises:
        ValueError: an unknown kind, or an input of the wrong shape or with a
            coordinate that is not finite (the message names its position).
        TypeError: an unknown option, or an input that holds no numbers.
        FitError: with raise_on_error, the first failed fit; its index
            names the input.
        TimeoutError: the timeout passed.
        KeyboardInterrupt: Ctrl-C (on the main thread), or whatever the
            SIGINT handler raised.

    An exception that ends the batch after its fits began (the FitError,
    TimeoutError, KeyboardInterrupt) carries the attribute ``results``: one
    entry per input, the result of each input fitted before the stop (a
    FitError in place of a failed one) and None for those not fitted.
    """
    family = _FAMILIES.get(kind)
    if family is None:
        raise ValueError(f"unknown kind {kind!r}; known: {', '.join(kinds())}")
    parameters = inspect.signature(family.params).parameters.values()
    known = [p.name for p in parameters if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)]
    takes_any = any(p.kind == p.VAR_KEYWORD for p in parameters)
    unknown = [name for name in options if name not in known]
    if unknown and not takes_any:
        listed = ", ".join(known) if known else "none"
        raise TypeError(f"fit_many({kind!r}): unknown option {unknown[0]!r}; the options of {kind!r} are {listed}")
    params, kept = family.params(**options)
    try:
        inputs = iter(inputs)
    except TypeError:
        raise TypeError(f"inputs must be an iterable of inputs, not {type(inputs).__name__}") from None
    raw_results, stop = family.fit_many(inputs, params, _options.timeout(timeout), bool(raise_on_error))
    results = [None if raw is None else outcome(raw, family.wrap, kept, index)
               for index, raw in enumerate(raw_results)]
    if stop is None and raise_on_error:
        stop = next((result for result in results if isinstance(result, FitError)), None)
    if stop is not None:
        stop.results = results
        raise stop
    return results
