// Stop-latency checks shared by the families' tests: run a long search with
// a cfit_stopToken installed, ask it to stop from another thread (or let
// its deadline pass), and measure how long it takes to return.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "cfit.h"

namespace cfit_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CFIT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CFIT_TEST_SANITIZED 1
#endif
#endif

// How long a search may take to return once asked to stop. The promise is
// 100 ms; the sanitizer builds run the same work several times slower.
#ifdef CFIT_TEST_SANITIZED
inline constexpr std::chrono::milliseconds kStopLatencyLimit{400};
#else
inline constexpr std::chrono::milliseconds kStopLatencyLimit{100};
#endif

// When the request is made: late enough that the search is deep in its work.
inline constexpr std::chrono::milliseconds kStopRequestDelay{300};

struct StopOutcome {
    int32_t code = 0;
    std::chrono::duration<double, std::milli> latency{0};  // request to return
    double progressAtStop = 0;                            // the token's figure then
};

// A token that is installed on the calling thread for the scope.
class InstalledStopToken {
public:
    InstalledStopToken() {
        EXPECT_EQ(cfit_stopToken_create(&token_), 0);
        cfit_stopToken_install(token_);
    }
    ~InstalledStopToken() {
        cfit_stopToken_install(nullptr);
        cfit_stopToken_destroy(token_);
    }
    InstalledStopToken(const InstalledStopToken&) = delete;
    InstalledStopToken& operator=(const InstalledStopToken&) = delete;
    cfit_stopToken* get() const { return token_; }

private:
    cfit_stopToken* token_ = nullptr;
};

// Runs fit (which returns its code) on this thread and requests a stop
// from another thread after delay.
inline StopOutcome stopFromAnotherThread(const std::function<int32_t()>& fit,
                                         std::chrono::milliseconds delay = kStopRequestDelay) {
    using Clock = std::chrono::steady_clock;
    InstalledStopToken token;
    Clock::time_point requested{};
    double progress = 0;
    std::thread stopper([&] {
        std::this_thread::sleep_for(delay);
        cfit_stopToken_getProgress(token.get(), &progress);
        requested = Clock::now();
        cfit_stopToken_requestStop(token.get());
    });
    StopOutcome outcome;
    outcome.code = fit();
    const Clock::time_point returned = Clock::now();
    stopper.join();
    outcome.latency = returned - requested;
    outcome.progressAtStop = progress;
    return outcome;
}

// Runs fit with a deadline delay from now on the thread's token; the
// latency is measured from the deadline.
inline StopOutcome stopAtDeadline(const std::function<int32_t()>& fit,
                                  std::chrono::milliseconds delay = kStopRequestDelay) {
    using Clock = std::chrono::steady_clock;
    InstalledStopToken token;
    const Clock::time_point deadline = Clock::now() + delay;
    cfit_stopToken_setTimeout(token.get(), std::chrono::duration<double>(delay).count());
    StopOutcome outcome;
    outcome.code = fit();
    outcome.latency = Clock::now() - deadline;
    cfit_stopToken_getProgress(token.get(), &outcome.progressAtStop);
    return outcome;
}

// The search was stopped (not finished first) and returned promptly.
inline void expectStoppedPromptly(const StopOutcome& outcome, int32_t expectedCode = csys_err_stopped) {
    EXPECT_EQ(outcome.code, expectedCode)
        << "the search should still have been running when asked to stop";
    EXPECT_LE(outcome.latency.count(), (std::chrono::duration<double, std::milli>(kStopLatencyLimit).count()))
        << "milliseconds from the request to the return";
}

}  // namespace cfit_test
