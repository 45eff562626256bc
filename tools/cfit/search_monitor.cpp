/*
 * Counts the polls of a running search and, at each one, checks the deadline before it considers
 * the progress bar. The clock reading taken at construction is the origin for the deadline, the
 * display delay and the elapsed time. Drawing records that a bar is on screen and how long it has
 * been, and finish needs both to blank it. The destructor calls finish too, so a bar still shown
 * goes away with the monitor.
 */
#include "search_monitor.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cfit.h"

#if defined(_WIN32)
#include <io.h>
#define CFIT_ISATTY _isatty
#define CFIT_FILENO _fileno
#else
#include <unistd.h>
#define CFIT_ISATTY isatty
#define CFIT_FILENO fileno
#endif

namespace cfit_cli {
namespace {

using Seconds = std::chrono::duration<double>;

// The bar appears only for searches that run longer than this.
constexpr Seconds kProgressDelay{1.0};
constexpr Seconds kRedrawInterval{0.1};
constexpr int kBarWidth = 30;

// Fractions of a second are dropped and minutes are not split into hours: 3725.9 s gives 62:05.
std::string formatElapsed(Seconds elapsed) {
    const long long total = static_cast<long long>(elapsed.count());
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

}  // namespace

bool stderrIsTerminal() { return CFIT_ISATTY(CFIT_FILENO(stderr)) != 0; }

SearchMonitor::SearchMonitor(SearchPlan plan, std::optional<double> timeoutSeconds, bool showProgress)
    : plan_(std::move(plan)), start_(Clock::now()), showProgress_(showProgress), lastDraw_(start_) {
    if (timeoutSeconds)
        deadline_ = start_ + std::chrono::duration_cast<Clock::duration>(Seconds(*timeoutSeconds));
}

SearchMonitor::~SearchMonitor() { finish(); }

int32_t SearchMonitor::poll() {
    ++polls_;
    const auto now = Clock::now();
    if (deadline_ && now >= *deadline_) {
        timedOut_ = true;
        return csys_err_stopped;
    }
    // The test for a positive iteration count also keeps drawProgress from dividing by zero when
    // the plan has no fractionDone.
    if (showProgress_ && plan_.outerIterations > 0 && now - start_ >= kProgressDelay &&
        (!barDrawn_ || now - lastDraw_ >= kRedrawInterval))
        drawProgress(now);
    return 0;
}

void SearchMonitor::drawProgress(Clock::time_point now) {
    // The poll opens an iteration, so the ones before it are complete.
    const int64_t completed = std::min(polls_ - 1, plan_.outerIterations);
    const double fraction =
        std::clamp(plan_.fractionDone ? plan_.fractionDone(completed)
                                      : double(completed) / double(plan_.outerIterations),
                   0.0, 1.0);
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    const Seconds elapsed = now - start_;
    // Assumes the rest runs at the average pace so far: a quarter done after 10 s gives 10 * 0.75
    // / 0.25 = 30 s, shown as 0:30. At fraction 0 there is no pace to go by.
    const std::string remaining =
        fraction > 0 ? "  left ~" + formatElapsed(elapsed * ((1.0 - fraction) / fraction)) : std::string();
    const int length = std::fprintf(stderr, "\r[%s] %3d%%  iteration %lld/%lld  %s%s ", bar.c_str(),
                                    static_cast<int>(fraction * 100.0), static_cast<long long>(completed),
                                    static_cast<long long>(plan_.outerIterations),
                                    formatElapsed(elapsed).c_str(), remaining.c_str());
    std::fflush(stderr);
    barLength_ = std::max(barLength_, length);
    barDrawn_ = true;
    lastDraw_ = now;
}

void SearchMonitor::finish() {
    if (!barDrawn_) return;
    // Blank the bar's line and return to its start.
    std::fprintf(stderr, "\r%*s\r", barLength_, "");
    std::fflush(stderr);
    barDrawn_ = false;
}

}  // namespace cfit_cli
