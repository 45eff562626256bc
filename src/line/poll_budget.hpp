// The attention polls of a fast search. The pair and tuple searches poll
// once per outer iteration, so a caller that counts polls to show progress
// expects that many; a fast path that does the same work in other steps
// spends the same number of polls across them, at least one per kPollWork
// units of work, and makes the rest when it is done.
// cfit.h promises callers one poll per outer iteration; test FastPathAttention pins it.
#pragma once

#include <cstdint>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/stop_check.hpp"

namespace cfit::line {

// About 50 microseconds of work between polls, so that a stop request is
// seen promptly whatever the size of the search.
inline constexpr int64_t kPollWork = 1 << 16;

class PollBudget {
public:
    explicit PollBudget(int64_t polls) : left_(polls) {}

    // Polls now, while polls are left.
    int32_t poll() {
        if (left_ <= 0) return cmath_ok;
        --left_;
        work_ = 0;
        return csys_attention_check();
    }

    // The fraction of the search done, published at the next stop check.
    void setProgress(double fractionDone) { progress_ = fractionDone; }

    // Work that the stop check sees but the attention polls do not. The
    // units gather here first, so that the thread's token is looked up
    // once per kStopBatch units rather than at every call.
    int32_t stopCheck(int64_t units) {
        pendingStop_ += units;
        if (pendingStop_ < kStopBatch) return cmath_ok;
        const int32_t rc =
            frame::stopCheck(static_cast<std::uint64_t>(pendingStop_), [&] { return progress_; });
        pendingStop_ = 0;
        tokenStopped_ = tokenStopped_ || rc != 0;
        return rc;
    }

    // Whether the stop token (not the attention handler) ended the search.
    bool tokenStopped() const { return tokenStopped_; }

    // Counts work done: the stop check sees every unit, and the attention
    // check is polled once kPollWork units have gathered. The last poll is
    // kept for finish, which always makes it.
    int32_t work(int64_t units) {
        CFIT_FORWARD_IF_ERROR(stopCheck(units));
        work_ += units;
        if (work_ < kPollWork || left_ <= 1) return cmath_ok;
        return poll();
    }

    // Makes the polls not yet made.
    int32_t finish() {
        while (left_ > 0) CFIT_FORWARD_IF_ERROR(poll());
        frame::reportProgress(1.0);
        return cmath_ok;
    }

private:
    int64_t left_;
    int64_t work_ = 0;
    // About 16 microseconds of work.
    static constexpr int64_t kStopBatch = int64_t{1} << 14;

    double progress_ = 0.0;
    int64_t pendingStop_ = 0;
    bool tokenStopped_ = false;
};

}  // namespace cfit::line
