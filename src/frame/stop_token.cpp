// cfit_stopToken: a stop flag, a deadline and a progress figure that the
// searches of the calling thread read through stopCheck.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <new>

#include "cfit.h"
#include "src/frame/stop_check.hpp"

namespace cfit::frame {

using Clock = std::chrono::steady_clock;

struct StopState {
    std::atomic<bool> stopRequested{false};
    // Nanoseconds of the steady clock; kNoDeadline when none is set.
    std::atomic<int64_t> deadline{kNoDeadline};
    // The fraction done, as the bits of a double (atomic<double> is not
    // lock-free everywhere we build).
    std::atomic<uint64_t> progressBits{0};

    static constexpr int64_t kNoDeadline = INT64_MAX;
};

namespace {

thread_local StopThread currentThread;

int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

uint64_t bitsOf(double value) { return std::bit_cast<uint64_t>(value); }

double doubleOf(uint64_t bits) { return std::bit_cast<double>(bits); }

// Progress only grows within one search: a later, smaller figure (a search
// that counts its work in coarser steps) does not move the bar back.
void recordProgress(StopState& token, double fractionDone) {
    if (!(fractionDone >= 0.0)) return;
    const double clamped = std::min(fractionDone, 1.0);
    uint64_t seen = token.progressBits.load(std::memory_order_relaxed);
    while (doubleOf(seen) < clamped &&
           !token.progressBits.compare_exchange_weak(seen, bitsOf(clamped), std::memory_order_relaxed)) {
    }
}

}  // namespace

StopThread& stopThread() { return currentThread; }

int32_t stopCheckNow(StopState& token, double fractionDone) {
    recordProgress(token, fractionDone);
    if (token.stopRequested.load(std::memory_order_acquire)) return csys_err_stopped;
    const int64_t deadline = token.deadline.load(std::memory_order_relaxed);
    if (deadline != StopState::kNoDeadline && nowNanoseconds() >= deadline) return cfit_err_deadlinePassed;
    return 0;
}

void reportProgress(double fractionDone) {
    if (StopState* token = currentThread.token) recordProgress(*token, fractionDone);
}

}  // namespace cfit::frame

using cfit::frame::StopState;

struct cfit_stopToken {
    StopState state;
};

namespace {

// Timeouts at or beyond this are no deadline at all (about 292 years of
// nanoseconds fit in 63 bits; this keeps clear of the overflow).
constexpr double kLongestTimeoutSeconds = 1e9;

}  // namespace

extern "C" {

CFIT_API int32_t cfit_stopToken_create(cfit_stopToken** token) {
    if (token == nullptr) return csys_err_nullPointer;
    *token = new (std::nothrow) cfit_stopToken;
    return *token != nullptr ? 0 : csys_err_outOfMemory;
}

CFIT_API int32_t cfit_stopToken_destroy(cfit_stopToken* token) {
    if (token == nullptr) return 0;
    cfit::frame::StopThread& thread = cfit::frame::stopThread();
    if (thread.token == &token->state) thread.token = nullptr;
    delete token;
    return 0;
}

CFIT_API int32_t cfit_stopToken_install(cfit_stopToken* token) {
    cfit::frame::StopThread& thread = cfit::frame::stopThread();
    thread.token = token != nullptr ? &token->state : nullptr;
    thread.pendingWork = 0;
    return 0;
}

CFIT_API int32_t cfit_stopToken_requestStop(cfit_stopToken* token) {
    if (token == nullptr) return csys_err_nullPointer;
    token->state.stopRequested.store(true, std::memory_order_release);
    return 0;
}

CFIT_API int32_t cfit_stopToken_setTimeout(cfit_stopToken* token, double seconds) {
    if (token == nullptr) return csys_err_nullPointer;
    if (!(seconds >= 0.0)) return csys_err_badArgument;
    int64_t deadline = StopState::kNoDeadline;
    if (seconds < kLongestTimeoutSeconds)
        deadline = cfit::frame::nowNanoseconds() + static_cast<int64_t>(std::ceil(seconds * 1e9));
    token->state.deadline.store(deadline, std::memory_order_relaxed);
    return 0;
}

CFIT_API int32_t cfit_stopToken_clear(cfit_stopToken* token) {
    if (token == nullptr) return csys_err_nullPointer;
    token->state.stopRequested.store(false, std::memory_order_relaxed);
    token->state.deadline.store(StopState::kNoDeadline, std::memory_order_relaxed);
    token->state.progressBits.store(0, std::memory_order_relaxed);
    return 0;
}

CFIT_API int32_t cfit_stopToken_getProgress(const cfit_stopToken* token, double* fractionDone) {
    if (token == nullptr || fractionDone == nullptr) return csys_err_nullPointer;
    *fractionDone = cfit::frame::doubleOf(token->state.progressBits.load(std::memory_order_relaxed));
    return 0;
}

CFIT_API int32_t cfit_stopToken_check(cfit_stopToken* token) {
    if (token == nullptr) return csys_err_nullPointer;
    return cfit::frame::stopCheckNow(token->state, -1.0);
}

}  // extern "C"
