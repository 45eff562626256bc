"""The GIL is released during fits; Ctrl-C and timeouts stop long searches.

The stop tests run searches of seconds and assert how soon they return
once the signal is sent or the deadline has passed.

Each fit reports the steady-clock interval it ran in, taken inside the call
with the GIL released; two fits that held the GIL could never overlap.
"""
import ctypes
import functools
import signal
import sys
import threading
import time

import numpy as np
import pytest

import cfit
from conftest import (SECONDS_LONG_ELLIPSE, SECONDS_LONG_SEARCH, STOP_LATENCY_LIMIT, SigintTimer, noisy_ellipse,
                      without_seconds)

# Minimum-zone searches that exclude an eighth of the points or more try
# every pair of points, so over this many points they take hours: long
# enough that only a stop can end them within the tests' bounds.
ENDLESS = np.random.default_rng(1).normal(size=(3000, 2))
ENDLESS_ZONE = dict(min_zone=True, ignore=400)
# Excluding 3 points from a square grid leaves no direction to prune, so the
# search tries every triple.
GRID = np.array([(i, j) for i in range(55) for j in range(55)], dtype=float)
# Long enough (a fraction of a second) for two threads to overlap.
LONG = np.random.default_rng(2).normal(size=(450, 2))
LONG_ZONE = dict(min_zone=True, ignore=60)


def zone_ignore(count):
    """Exclusions that keep a minimum-zone search on every pair of count points."""
    return count // 8 + 1


STOP_WITHIN = 10.0  # seconds: a bound for the searches that look at the stop less often


@functools.lru_cache(maxsize=1)
def robust_long_ellipse():
    """3 * 10^6 points of an ellipse, a third of them 1.3 times out: a robust
    fit of a second or two, made on first use."""
    points = noisy_ellipse(3_000_000, seed=9)
    points[::3] *= 1.3
    return points


def run_in_threads(*calls):
    """Runs the calls in threads started together; their results in order."""
    barrier = threading.Barrier(len(calls))
    results = [None] * len(calls)

    def run(i, call):
        barrier.wait()
        results[i] = call()

    threads = [threading.Thread(target=run, args=(i, call)) for i, call in enumerate(calls)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def overlap(*intervals):
    return max(start for start, _ in intervals) < min(end for _, end in intervals)


def test_fits_in_two_threads_overlap():
    fits = run_in_threads(lambda: cfit.fit_line(LONG, **LONG_ZONE), lambda: cfit.fit_line(LONG, ignore=3))
    assert overlap(*(fit._interval for fit in fits))


def test_batches_in_two_threads_overlap():
    sets = [LONG[:300], LONG[150:], LONG[::2]]
    batches = run_in_threads(lambda: cfit.fit_many("line", sets, **LONG_ZONE),
                             lambda: cfit.fit_many("line", sets, ignore=3))
    assert overlap(*((batch[0]._interval[0], batch[-1]._interval[1]) for batch in batches))


class Stop(Exception):
    pass


def raise_stop(signum, frame):
    raise Stop


def c_sigint_handler():
    """The address of the C-level SIGINT handler of the process, by sigaction."""
    libc = ctypes.CDLL(None, use_errno=True)
    action = ctypes.create_string_buffer(256)  # larger than any struct sigaction; the handler comes first
    assert libc.sigaction(signal.SIGINT, None, action) == 0
    return ctypes.c_void_p.from_buffer(action).value


needs_sigaction = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads sigaction by ctypes")


# The searches and how soon each must stop after a signal or its deadline.
# The ellipse search looks at the stop between every two of its subsets;
# the line searches' bound is a generous one.
SEARCHES = {
    "ellipse": (lambda **kw: cfit.fit_ellipse(SECONDS_LONG_ELLIPSE, **SECONDS_LONG_SEARCH, **kw),
                STOP_LATENCY_LIMIT),
    "ellipse fit_many": (lambda **kw: cfit.fit_many("ellipse", [SECONDS_LONG_ELLIPSE[:50], SECONDS_LONG_ELLIPSE],
                                                    **SECONDS_LONG_SEARCH, **kw), STOP_LATENCY_LIMIT),
    "robust ellipse": (lambda **kw: cfit.fit_ellipse(robust_long_ellipse(), robust="tukey", sample=True, **kw),
                       STOP_LATENCY_LIMIT),
    "line zone": (lambda **kw: cfit.fit_line(ENDLESS, **ENDLESS_ZONE, **kw), STOP_WITHIN),
    "line zone fit_many": (lambda **kw: cfit.fit_many("line", [ENDLESS[:50], ENDLESS], **ENDLESS_ZONE, **kw),
                           STOP_WITHIN),
}


@needs_sigaction
@pytest.mark.parametrize("handler, raised", [(signal.default_int_handler, KeyboardInterrupt),
                                             (raise_stop, Stop)], ids=["default", "own handler"])
@pytest.mark.parametrize("search", SEARCHES)
def test_ctrl_c_stops_a_search_with_the_handlers_exception(handler, raised, search):
    call, limit = SEARCHES[search]
    previous = signal.signal(signal.SIGINT, handler)
    try:
        python_handler = c_sigint_handler()
        timer = SigintTimer(0.3)
        with pytest.raises(raised):
            call(timeout=60)
        returned = time.monotonic()
        timer.join()
        # The fit's own handler is gone with the call.
        assert c_sigint_handler() == python_handler
    finally:
        signal.signal(signal.SIGINT, previous)
    assert returned - timer.sent < limit
    # Nothing of the stop is left over: a new search runs to its end, and
    # one with a timeout until its deadline.
    assert cfit.fit_line(ENDLESS[:40], min_zone=True).accepted
    start = time.monotonic()
    with pytest.raises(TimeoutError):
        SEARCHES["ellipse"][0](timeout=0.2)
    assert 0.2 <= time.monotonic() - start < 0.2 + STOP_LATENCY_LIMIT


@pytest.mark.parametrize("search", SEARCHES)
@pytest.mark.parametrize("thread", ["main", "other"])
def test_timeout_stops_a_search_of_seconds(search, thread):
    call, limit = SEARCHES[search]

    def timed():
        start = time.monotonic()
        with pytest.raises(TimeoutError, match="timeout of 0.25 s"):
            call(timeout=0.25)
        return time.monotonic() - start

    seconds = timed() if thread == "main" else run_in_threads(timed)[0]
    assert 0.25 <= seconds < 0.25 + limit


@pytest.mark.parametrize("handler, calls_expected", [
    (lambda calls: (lambda signum, frame: calls.append(signum)), [signal.SIGINT]),
    (lambda calls: signal.SIG_IGN, []),
], ids=["handler returns", "ignored"])
def test_a_ctrl_c_that_raises_nothing_lets_the_fit_end_with_its_result(handler, calls_expected):
    points = noisy_ellipse(400, seed=8)  # a search of a fifth of a second
    expected = without_seconds(cfit.fit_ellipse(points, ignore=2))
    calls = []
    previous = signal.signal(signal.SIGINT, handler(calls))
    try:
        timer = SigintTimer(0.05)
        fit = cfit.fit_ellipse(points, ignore=2)
        timer.join()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert calls == calls_expected
    assert without_seconds(fit) == expected


@pytest.mark.parametrize("call", [lambda: cfit.fit_line(GRID, ignore=3, timeout=0.2),
                                  lambda: cfit.fit_many("line", [LONG] * 1000, **LONG_ZONE, timeout=0.2)],
                         ids=["exhaustive", "fit_many"])
def test_timeout_stops_a_search(call):
    start = time.monotonic()
    with pytest.raises(TimeoutError, match="timeout of 0.2 s"):
        call()
    assert 0.2 <= time.monotonic() - start < STOP_WITHIN


def test_a_batch_stops_between_fits_at_its_timeout():
    with pytest.raises(TimeoutError):
        cfit.fit_many("line", [LONG[:3]] * 10, timeout=0.0)
    # A single closed-form fit polls nothing: it ends with its result.
    assert cfit.fit_line(LONG, timeout=0.0).accepted


def test_a_fit_inside_a_signal_handler_leaves_the_outer_timeout_in_place():
    inner = []
    previous = signal.signal(signal.SIGINT, lambda signum, frame: inner.append(cfit.fit_line(LONG[:30], ignore=1)))
    try:
        SigintTimer(0.05)
        # Seconds of search: the timeout must still end it after the
        # handler's own fit has come and gone.
        start = time.monotonic()
        with pytest.raises(TimeoutError):
            cfit.fit_ellipse(SECONDS_LONG_ELLIPSE, **SECONDS_LONG_SEARCH, timeout=0.4)
        assert 0.4 <= time.monotonic() - start < 0.4 + STOP_LATENCY_LIMIT
    finally:
        signal.signal(signal.SIGINT, previous)
    assert len(inner) == 1 and inner[0].accepted


def test_each_thread_stops_at_its_own_timeout():
    # Sixteen threads at once: half run seconds-long searches with timeouts
    # of their own, half fit to the end; no stop may reach another thread.
    short = [noisy_ellipse(120, seed=i) for i in range(8)]
    expected = [without_seconds(cfit.fit_ellipse(points, ignore=2)) for points in short]

    def timed_out(seconds):
        start = time.monotonic()
        with pytest.raises(TimeoutError):
            cfit.fit_ellipse(SECONDS_LONG_ELLIPSE, **SECONDS_LONG_SEARCH, timeout=seconds)
        return time.monotonic() - start - seconds

    timeouts = [0.1 + 0.05 * i for i in range(8)]
    outcomes = run_in_threads(*[lambda s=s: timed_out(s) for s in timeouts],
                              *[lambda p=p: without_seconds(cfit.fit_ellipse(p, ignore=2, timeout=60)) for p in short])
    assert all(0.0 <= late < STOP_WITHIN for late in outcomes[:8])
    assert outcomes[8:] == expected
