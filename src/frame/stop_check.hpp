// The library's own stop and progress check, finer than the attention polls.
//
// A caller installs a cfit_stopToken on its thread; the searches then call
// stopCheck(work) between their attention polls with the work done since
// the last call (in point operations, roughly a nanosecond each). The
// check costs a thread-local add and compare: only when enough work has
// gathered does it read the stop flag and the clock, and only then does it
// ask the search for its fraction done. With no token installed it never
// stops anything, so a caller of the attention handler alone sees the
// polls it always saw.
#pragma once

#include <cstdint>

namespace cfit::frame {

struct StopState;

// Work between two looks at the flag and the clock: about a quarter of a
// millisecond of point operations, so a stop is seen well within 10 ms.
inline constexpr std::uint64_t kWorkPerStopCheck = std::uint64_t{1} << 18;

struct StopThread {
    StopState* token = nullptr;
    std::uint64_t pendingWork = 0;
};

StopThread& stopThread();

// The flag and the deadline of the installed token: 0, csys_err_stopped
// after a request, cfit_err_deadlinePassed past the deadline. Records the
// progress when the search gives one (a value in [0, 1]; negative: none).
int32_t stopCheckNow(StopState& token, double fractionDone);

// The cheap check for the hot loops. fractionDone is called only when the
// flag and clock are read, so it may cost a division or two.
template <class FractionDone>
inline int32_t stopCheck(std::uint64_t work, FractionDone&& fractionDone) {
    StopThread& thread = stopThread();
    if (thread.token == nullptr) return 0;
    thread.pendingWork += work;
    if (thread.pendingWork < kWorkPerStopCheck) return 0;
    thread.pendingWork = 0;
    return stopCheckNow(*thread.token, static_cast<double>(fractionDone()));
}

inline int32_t stopCheck(std::uint64_t work) {
    return stopCheck(work, [] { return -1.0; });
}

// Publishes the fraction done of the current search without checking for a
// stop (for the searches' coarse steps); ignored with no token installed.
void reportProgress(double fractionDone);

// Whether a token is installed on this thread (a search may then choose
// to check more often).
inline bool stopTokenInstalled() { return stopThread().token != nullptr; }

}  // namespace cfit::frame
