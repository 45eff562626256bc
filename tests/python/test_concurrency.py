"""The GIL is released during fits; Ctrl-C and timeouts stop long searches.

Each fit reports the steady-clock interval it ran in, taken inside the call
with the GIL released; two fits that held the GIL could never overlap.
"""
import os
import signal
import threading
import time

import numpy as np
import pytest

import cfit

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
STOP_WITHIN = 10.0  # seconds; the stop itself comes within milliseconds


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


def send_sigint_after(seconds):
    timer = threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


class Stop(Exception):
    pass


def raise_stop(signum, frame):
    raise Stop


@pytest.mark.parametrize("handler, raised", [(signal.default_int_handler, KeyboardInterrupt),
                                             (raise_stop, Stop)])
@pytest.mark.parametrize("call", [lambda: cfit.fit_line(ENDLESS, **ENDLESS_ZONE, timeout=60),
                                  lambda: cfit.fit_many("line", [ENDLESS[:50], ENDLESS], **ENDLESS_ZONE, timeout=60)],
                         ids=["fit_line", "fit_many"])
def test_ctrl_c_stops_a_search_with_the_handlers_exception(handler, raised, call):
    previous = signal.signal(signal.SIGINT, handler)
    try:
        start = time.monotonic()
        with pytest.raises(raised):
            send_sigint_after(0.3)
            call()
        assert time.monotonic() - start < STOP_WITHIN
    finally:
        signal.signal(signal.SIGINT, previous)
    # The watch is gone with the call: a new search runs to its end.
    assert cfit.fit_line(ENDLESS[:40], min_zone=True).accepted


def test_a_signal_handler_that_returns_lets_the_search_go_on():
    calls = []
    previous = signal.signal(signal.SIGINT, lambda signum, frame: calls.append(signum))
    try:
        timer = send_sigint_after(0.05)
        fit = cfit.fit_line(ENDLESS[:500], min_zone=True, ignore=zone_ignore(500))  # a second or more
        timer.join()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert calls == [signal.SIGINT]
    assert fit.accepted


@pytest.mark.parametrize("call", [lambda: cfit.fit_line(ENDLESS, **ENDLESS_ZONE, timeout=0.2),
                                  lambda: cfit.fit_line(GRID, ignore=3, timeout=0.2),
                                  lambda: cfit.fit_many("line", [LONG] * 1000, **LONG_ZONE, timeout=0.2)],
                         ids=["minimum zone", "exhaustive", "fit_many"])
def test_timeout_stops_a_search(call):
    start = time.monotonic()
    with pytest.raises(TimeoutError, match="timeout of 0.2 s"):
        call()
    assert 0.2 <= time.monotonic() - start < STOP_WITHIN


def test_timeout_on_another_thread():
    outcome = run_in_threads(lambda: pytest.raises(TimeoutError, cfit.fit_line, ENDLESS, **ENDLESS_ZONE,
                                                   timeout=0.1))
    assert outcome[0].type is TimeoutError


def test_a_batch_stops_between_fits_at_its_timeout():
    with pytest.raises(TimeoutError):
        cfit.fit_many("line", [LONG[:3]] * 10, timeout=0.0)
    # A single closed-form fit polls nothing: it ends with its result.
    assert cfit.fit_line(LONG, timeout=0.0).accepted


def test_a_fit_inside_a_signal_handler_leaves_the_outer_watch_in_place():
    inner = []
    previous = signal.signal(signal.SIGINT, lambda signum, frame: inner.append(cfit.fit_line(LONG[:30], ignore=1)))
    try:
        send_sigint_after(0.05)
        # Some seconds of search: the timeout must still end it after the
        # handler's own fit has come and gone.
        with pytest.raises(TimeoutError):
            cfit.fit_line(ENDLESS[:800], min_zone=True, ignore=zone_ignore(800), timeout=0.4)
    finally:
        signal.signal(signal.SIGINT, previous)
    assert len(inner) == 1 and inner[0].accepted
