// The program's stop token and the progress bar drawn from it: a small
// thread of the program's own reads the token's fraction done and redraws
// the bar on a terminal's stderr while the fit runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cfit.h"

namespace cfit_cli {

// A cfit_stopToken owned by the program.
class StopToken {
public:
    StopToken();
    ~StopToken() { cfit_stopToken_destroy(token_); }
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    cfit_stopToken* get() const { return token_; }
    double progress() const;

private:
    cfit_stopToken* token_ = nullptr;
};

// The time left from the fraction done and the time spent, smoothed over
// about a second; nothing until both say enough (a search that has done
// 0.01 % in a second may well be minutes from its end, or not).
class RemainingEstimate {
public:
    using Seconds = std::chrono::duration<double>;

    // Takes one reading; returns the time left, once there is one.
    std::optional<Seconds> update(double fraction, Seconds elapsed);

private:
    std::optional<double> totalSeconds_;
};

class SearchMonitor {
public:
    using Clock = std::chrono::steady_clock;

    // Draws nothing unless showProgress.
    SearchMonitor(const StopToken& token, bool showProgress);
    ~SearchMonitor() { finish(); }
    SearchMonitor(const SearchMonitor&) = delete;
    SearchMonitor& operator=(const SearchMonitor&) = delete;

    // Stops the thread and removes the bar from the terminal, if drawn.
    void finish();

private:
    void watch();
    void draw(Clock::duration elapsed, int tick);

    const StopToken& token_;
    Clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    bool barDrawn_ = false;
    int barLength_ = 0;  // characters of the longest bar drawn
    RemainingEstimate remaining_;
    std::thread thread_;
};

// The bar's line for a fraction done (0: not known yet, a spinner), the
// time spent and, when known, the time left. Without the leading \r.
std::string progressLine(double fraction, std::chrono::duration<double> elapsed,
                         std::optional<std::chrono::duration<double>> left, int tick);

// Whether stderr is a terminal (a progress bar makes sense there only).
bool stderrIsTerminal();

}  // namespace cfit_cli
