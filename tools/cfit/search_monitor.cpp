/*
 * Shows how far a running search is, as one line on stderr that a background thread keeps
 * overwriting. Once the start delay has passed, watch() calls draw() at each interval; draw()
 * reads the token's fraction, passes it through RemainingEstimate and prints what progressLine()
 * makes of it. finished_ is shared under the mutex, and finish() sets it, joins the thread and
 * only then wipes the line. The token is held by reference and must outlive the monitor.
 */
#include "search_monitor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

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
constexpr char kSpinner[] = "<=>";
// Must equal the length of kSpinner, or the bar would change its width as the block moves.
constexpr int kSpinnerWidth = 3;
// The estimate of the time left waits for this much of the search and
// time, and follows its raw value with this weight per redraw (about a
// second to settle at ten redraws a second).
constexpr double kLeastFractionForEstimate = 0.02;
constexpr Seconds kLeastTimeForEstimate{1.0};
constexpr double kEstimateSmoothing = 0.2;

std::string formatDuration(Seconds duration) {
    // Fractions of a second are cut off and negative durations become 0: 59.9 gives "0:59", 3725
    // gives "1:02:05".
    const long long total = static_cast<long long>(std::max(0.0, duration.count()));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

}  // namespace

bool stderrIsTerminal() { return CFIT_ISATTY(CFIT_FILENO(stderr)) != 0; }

StopToken::StopToken() {
    if (cfit_stopToken_create(&token_) < 0) throw std::bad_alloc();
}

double StopToken::progress() const {
    // Starts at 0, which progressLine() shows as not known yet.
    double fraction = 0.0;
    cfit_stopToken_getProgress(token_, &fraction);
    return fraction;
}

std::optional<RemainingEstimate::Seconds> RemainingEstimate::update(double fraction, Seconds elapsed) {
    // Written as a negation so that a NaN fraction yields no estimate either.
    if (!(fraction >= kLeastFractionForEstimate) || elapsed < kLeastTimeForEstimate) return std::nullopt;
    const double total = elapsed.count() / std::min(fraction, 1.0);
    // Smooths the total rather than the time left, which shrinks by itself. At 10 s and 0.25 done
    // the total is 40; at 11 s and still 0.25 the raw total is 44, the smoothed one 40.8, and 29.8
    // s are left.
    totalSeconds_ = totalSeconds_ ? *totalSeconds_ + kEstimateSmoothing * (total - *totalSeconds_) : total;
    return Seconds(std::max(0.0, *totalSeconds_ - elapsed.count()));
}

std::string progressLine(double fraction, Seconds elapsed, std::optional<Seconds> left, int tick) {
    std::string bar;
    std::string figure;
    if (fraction > 0.0) {
        const double shown = std::min(fraction, 1.0);
        bar.assign(static_cast<std::size_t>(shown * kBarWidth), '#');
        bar.resize(kBarWidth, '.');
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(shown * 100.0));
        figure = percent;
    } else {
        // Not known yet: a block going to and fro.
        constexpr int kTrack = kBarWidth - kSpinnerWidth;
        // The track has 27 steps, so the block goes right for ticks 0 to 27 and back until 54:
        // tick 30 puts it at 54 - 30 = 24. tick must not be negative, or the position would be
        // too.
        const int step = tick % (2 * kTrack);
        const int at = step <= kTrack ? step : 2 * kTrack - step;
        bar.assign(kBarWidth, ' ');
        bar.replace(static_cast<std::size_t>(at), kSpinnerWidth, kSpinner);
        figure = "working";
    }
    std::string line = "[" + bar + "] " + figure + "  " + formatDuration(elapsed);
    if (left) line += "  left ~" + formatDuration(*left);
    return line;
}

SearchMonitor::SearchMonitor(const StopToken& token, bool showProgress) : token_(token), start_(Clock::now()) {
    // Started in the body, when all the members the thread uses are constructed.
    if (showProgress) thread_ = std::thread([this] { watch(); });
}

void SearchMonitor::watch() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting as well, so a finish() that came first is not missed.
    // A search that ends within the delay draws nothing.
    if (wake_.wait_for(lock, kProgressDelay, [this] { return finished_; })) return;
    for (int tick = 0;; ++tick) {
        draw(Clock::now() - start_, tick);
        if (wake_.wait_for(lock, kRedrawInterval, [this] { return finished_; })) return;
    }
}

void SearchMonitor::draw(Clock::duration elapsed, int tick) {
    const double fraction = token_.progress();
    const Seconds spent = elapsed;
    const std::optional<Seconds> left = remaining_.update(fraction, spent);
    const std::string line = progressLine(fraction, spent, left, tick);
    const int length = static_cast<int>(line.size());
    // Padded to the longest line drawn, so no tail of an earlier one stays.
    std::fprintf(stderr, "\r%s%*s", line.c_str(), std::max(0, barLength_ - length), "");
    std::fflush(stderr);
    // Never shrinks, so finish() can blank the longest line drawn.
    barLength_ = std::max(barLength_, length);
    barDrawn_ = true;
}

void SearchMonitor::finish() {
    {
        // Taking the mutex keeps the flag from changing between the thread's test of it and its
        // wait, where the notification would be lost.
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    wake_.notify_all();
    // After the join nothing else touches the bar's fields, so they are read without the lock. A
    // second call, as from the destructor, finds no thread and no bar and does nothing more.
    if (thread_.joinable()) thread_.join();
    if (!barDrawn_) return;
    // Blank the bar's line and return to its start.
    std::fprintf(stderr, "\r%*s\r", barLength_, "");
    std::fflush(stderr);
    barDrawn_ = false;
}

}  // namespace cfit_cli
