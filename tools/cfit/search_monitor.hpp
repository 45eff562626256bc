// Watches a long search through the attention handler's polls: stops it at
// a deadline and draws a progress bar on a terminal's stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace cfit_cli {

// What the search will do: its number of outer iterations (one poll each)
// and the share of the work done once a number of them have completed.
// 64 bits: a search over subsets can poll more than 2^31 times, and long
// has 32 bits on Windows.
struct SearchPlan {
    int64_t outerIterations = 0;
    std::function<double(int64_t completed)> fractionDone;
};

class SearchMonitor {
public:
    using Clock = std::chrono::steady_clock;

    SearchMonitor(SearchPlan plan, std::optional<double> timeoutSeconds, bool showProgress);
    ~SearchMonitor();
    SearchMonitor(const SearchMonitor&) = delete;
    SearchMonitor& operator=(const SearchMonitor&) = delete;

    // The attention handler's answer: csys_err_stopped past the deadline.
    int32_t poll();
    bool timedOut() const { return timedOut_; }
    int64_t polls() const { return polls_; }
    // Removes the progress bar from the terminal, if it was drawn.
    void finish();

private:
    void drawProgress(Clock::time_point now);

    SearchPlan plan_;
    Clock::time_point start_;
    std::optional<Clock::time_point> deadline_;
    bool showProgress_;
    bool timedOut_ = false;
    bool barDrawn_ = false;
    int barLength_ = 0;  // characters of the longest bar drawn
    int64_t polls_ = 0;
    Clock::time_point lastDraw_;
};

// Whether stderr is a terminal (a progress bar makes sense there only).
bool stderrIsTerminal();

}  // namespace cfit_cli
