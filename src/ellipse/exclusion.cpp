// The ellipse fit with exhaustive exclusion: every set of m points is left
// out in turn, the rest fitted directly and measured, and the set with the
// smallest RMS wins.
//
// One working copy of the points serves every set: the excluded points are
// swapped to its end, the first n - m points are fitted where they lie, and
// the swaps are undone in reverse order afterwards, so each set's kept
// points come in the same order as from a fresh copy of the input. The RMS
// pass of a set stops once its sum of squares shows that the set cannot
// win. Point sets that the direct fit leaves to its plain arithmetic are
// measured point by point as well.
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "companion/cstd/status.hpp"
#include "src/ellipse/conic.hpp"
#include "src/ellipse/ellipse_fits.hpp"
#include "src/frame/fit_frame.hpp"
#include "src/frame/stop_check.hpp"
#include "src/frame/vector.hpp"

namespace cfit::ellipse {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A set's RMS pass stops once its sum of squares exceeds that of the best
// RMS so far by this fraction: far above the rounding in which two passes
// over the same points can differ, so a set that stops could not have tied
// the best, let alone beaten it.
constexpr double kStopMargin = 1e-9;

// Early stopping skips the points after the stop. The point-by-point RMS
// fails on a point whose |u| overflows, so the pass may stop only where no
// kept point can come near that: |u| <= |p - m| / (smaller radius), every
// kept point p lies within s = (sqrt(Sx4) + sqrt(Sy4))^(1/2) of the centroid
// c, and s^4 <= 2 (Sx4 + Sy4). The pass stops early only when s and |c - m|
// are each below kSafeReach / 2 times the smaller radius, compared in
// fourth and second powers; |u| then stays below kSafeReach.
constexpr double kSafeReach = 0x1p+200;

// The work of one subset besides its passes over the points (the swaps and
// the fixed-size solve), in the units of the stop check: about a
// microsecond.
constexpr std::size_t kWorkPerSubset = 1000;

// C(n, m) as a double: the number of subsets, for the fraction done.
double subsetCount(int32_t n, int32_t m) {
    double count = 1.0;
    for (int32_t k = 0; k < m; ++k) count = count * static_cast<double>(n - k) / static_cast<double>(k + 1);
    return count;
}

// Failures of one subset's fit that pass the subset over: its kept points
// determine no ellipse.
bool isPassedOver(int32_t rc) {
    return rc == cmath_err_degenerate || rc == cmath_err_notConverged || rc == cmath_err_notEllipse;
}

// The next subset in lexicographic order of the ascending sets, held
// largest index first; false after the last.
bool advance(std::span<int32_t> subset, int32_t n) {
    const int32_t m = static_cast<int32_t>(subset.size());
    for (int32_t k = 0; k < m; ++k) {
        const auto at = static_cast<std::size_t>(k);
        if (++subset[at] < n - k) {
            for (std::size_t p = at; p >= 1; --p) subset[p - 1] = subset[p] + 1;
            return true;
        }
    }
    return false;
}

// Swaps the point at n - 1 - j with the one at subset[j] for j = 0, 1, ...:
// the excluded points end up last.
void swapOut(cmath_vect* work, int32_t n, std::span<const int32_t> subset) {
    for (std::size_t j = 0; j < subset.size(); ++j)
        std::swap(work[n - 1 - static_cast<int32_t>(j)], work[subset[j]]);
}

// The same swaps in reverse order: the copy is the input again.
void swapBack(cmath_vect* work, int32_t n, std::span<const int32_t> subset) {
    for (std::size_t j = subset.size(); j-- > 0;)
        std::swap(work[n - 1 - static_cast<int32_t>(j)], work[subset[j]]);
}

// Whether every kept point's |u| is provably below kSafeReach.
bool mayStopEarly(const DirectFitSums& used, const RadialFrame& frame) {
    const double half = 0.5 * kSafeReach;
    const double half2 = half * half;
    const double smaller2 = frame.centerTerm;  // the smaller radius squared
    const double dx = used.centroid.x - frame.center.x, dy = used.centroid.y - frame.center.y;
    const bool spreadBounded = 2.0 * (used.sums.Sx4 + used.sums.Sy4) < half2 * half2 * smaller2 * smaller2;
    const bool offsetBounded = dx * dx + dy * dy < half2 * smaller2;
    return spreadBounded && offsetBounded;
}

}  // namespace

int32_t fitExcluding(std::span<const cmath_vect> points, int32_t numIgnore, SearchOutputs out) {
    double bestRms = kInfinity;
    cmath_shapeEllipse bestEllipse{};
    cmath_shapeEllipse scratch{};
    const auto n = static_cast<int32_t>(points.size());
    const auto m = numIgnore;
    Vector<int32_t> subsetStorage(static_cast<std::size_t>(m));
    Vector<cmath_vect> working(points.begin(), points.end());
    cmath_vect* const work = working.data();
    const std::span<int32_t> subset(subsetStorage);
    for (int32_t k = 0; k < m; ++k) subset[static_cast<std::size_t>(k)] = m - 1 - k;

    const auto keptCount = static_cast<std::size_t>(n - m);
    const std::span<const cmath_vect> kept(work, keptCount);
    // With a stop token installed, the passes of every subset look at it
    // leaf by leaf, so that a stop is seen within a fraction of one
    // subset's fit however many points there are.
    PassWatch watch;
    PassWatch* const watching = cfit::frame::stopTokenInstalled() ? &watch : nullptr;
    const double subsets = subsetCount(n, m);
    double subsetsDone = 0.0;
    do {
        CFIT_FORWARD_IF_ERROR(csys_attention_check());
        if (watching != nullptr) {
            watch.fractionDone = subsetsDone / subsets;
            watch.tick(kWorkPerSubset);
            CFIT_FORWARD_IF_ERROR(watch.code);
        }
        subsetsDone += 1.0;
        swapOut(work, n, subset);
        DirectFitSums used;
        const int32_t fitted = fitDirect(kept, &scratch, &used, watching);
        if (fitted < 0 && !isPassedOver(fitted)) return fitted;
        if (fitted >= 0) {
            bool stopped = false;
            if (used.plain || used.scaled) {
                CFIT_FORWARD_IF_ERROR(measureFit(used, scratch, kept, out.rmsError));
            } else {
                RadialFrame frame;
                CFIT_FORWARD_IF_ERROR(radialFrame(scratch, frame));
                // A NaN best (or +infinity) stops nothing.
                const double stopAbove = bestRms * bestRms * static_cast<double>(keptCount) *
                                         (1.0 + kStopMargin);
                const bool early = stopAbove < kInfinity && mayStopEarly(used, frame);
                const double stopAt = early ? stopAbove : kInfinity;
                CFIT_FORWARD_IF_ERROR(watching != nullptr
                                          ? radialRms(scratch, frame, kept, out.rmsError, stopAt, &stopped, watch)
                                          : radialRms(scratch, frame, kept, out.rmsError, stopAt, &stopped));
            }
            // Ties keep the earlier set. An error that is not finite
            // (it overflowed) is no candidate: it would otherwise
            // displace a finite best.
            if (!stopped && std::isfinite(*out.rmsError) && *out.rmsError < bestRms) {
                bestRms = *out.rmsError;
                bestEllipse = scratch;
                CFIT_FORWARD_IF_ERROR(writeIndices(out.ignoredIndices, subset));
            }
        }
        swapBack(work, n, subset);
    } while (advance(subset, n));

    cfit::frame::reportProgress(1.0);
    CFIT_RETURN_ERROR_IF(!(bestRms < kInfinity), cmath_err_degenerate);
    *out.rmsError = bestRms;
    *out.ellipse = bestEllipse;
    return cmath_ok;
}

}  // namespace cfit::ellipse
