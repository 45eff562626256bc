// What a robust circle search remembers of the windows it fitted, and how
// it chooses between windows of equal error.
//
// A window is named by the set of points it leaves out. A window fitted
// from a well-placed candidate and reference is remembered, and a later
// window of the same set is skipped when it is as well placed (see
// seen_windows.hpp for why that cannot change the result beyond rounding).
// Of equal errors the earlier window stays best, except that of windows of
// the same points tied within rounding the one whose candidate lies
// nearest their circle's centre wins, so that the left-out points are
// listed as the circle sees them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "src/circle/candidate_centres.hpp"
#include "src/circle/distance_order.hpp"
#include "src/circle/seen_windows.hpp"

namespace cfit::circle {

// Errors of two windows of the same points agree within this bound, relative
// to the error and to the radius: they differ by the rounding of their sums.
inline constexpr double kTieRelative = 1e-12;
inline constexpr double kTieAbsolute = 1e-15;

class WindowMemo {
public:
    WindowMemo() = default;
    // excludedSet and bestExcludedSet hold one left-out set each.
    WindowMemo(SeenWindows seen, std::span<int32_t> excludedSet,
               std::span<int32_t> bestExcludedSet)
        : seen_(seen), excludedSet_(excludedSet), bestExcludedSet_(bestExcludedSet) {}

    // False when windows are not remembered: the search then fits every
    // window and keeps the first of equal errors.
    bool enabled() const { return seen_.enabled(); }

    // The hash of window 0's left-out set: the farthest points.
    static uint64_t excludedHash(const LeftOut& leftOut) {
        uint64_t hash = 0;
        for (std::size_t e = 0; e < leftOut.count; ++e) hash ^= indexKey(leftOut.farthest[e]);
        return hash;
    }

    // From window t - 1 to window t, the nearest point t - 1 joins the
    // left-out set and the farthest point count - t leaves it.
    static uint64_t slideHash(uint64_t hash, const LeftOut& leftOut, std::size_t t) {
        return hash ^ indexKey(leftOut.nearest[t - 1]) ^
               indexKey(leftOut.farthest[leftOut.count - t]);
    }

    // The left-out indices of window t in ascending order, in the workspace.
    std::span<const int32_t> sortedExcluded(const LeftOut& leftOut, std::size_t t) {
        const std::size_t far = leftOut.count - t;
        std::copy(leftOut.nearest, leftOut.nearest + t, excludedSet_.begin());
        std::copy(leftOut.farthest, leftOut.farthest + far, excludedSet_.begin() + t);
        std::sort(excludedSet_.begin(), excludedSet_.end());
        return excludedSet_;
    }

    // Whether some window of the candidate, its sums about reference, is
    // not skipped by seen().
    bool anyWindowUnseen(const LeftOut& leftOut, const cmath_vect& centre,
                         const cmath_vect& reference) {
        uint64_t hash = excludedHash(leftOut);
        for (std::size_t t = 0; t <= leftOut.count; ++t) {
            if (t > 0) hash = slideHash(hash, leftOut, t);
            if (!seen(leftOut, t, hash, centre, reference)) return true;
        }
        return false;
    }

    // Window t was fitted before, from a candidate and a reference within
    // its circle, and this candidate and reference are within it too.
    // While the best window is one that was not remembered, every window is
    // fitted: a later window of the same points may list them as a
    // well-placed candidate does, and win on rounding.
    bool seen(const LeftOut& leftOut, std::size_t t, uint64_t hash, const cmath_vect& candidate,
              const cmath_vect& reference) {
        if (!bestRemembered_ || !seen_.mayContain(hash)) return false;
        const cmath_circle* fitted = seen_.find(hash, sortedExcluded(leftOut, t));
        return fitted != nullptr && withinCircle(candidate, *fitted) &&
               withinCircle(reference, *fitted);
    }

    // A window is remembered when its candidate centre and the sums'
    // reference both lie within its circle, so that no offset exceeds the
    // circle and the fit is as good as any well-placed reference gives,
    // and when its left-out list, near ones then far ones, is also in
    // order of distance from the circle's own centre: a later window of
    // the same points from as good a candidate then lists them alike.
    static bool remembers(std::span<const cmath_vect> points, const LeftOut& leftOut,
                          std::size_t t, const cmath_vect& candidate,
                          const cmath_vect& reference, const cmath_circle& circle) {
        if (!withinCircle(candidate, circle) || !withinCircle(reference, circle)) return false;
        const auto squared = [&](int32_t q) {
            const cmath_vect d = minus(points[static_cast<std::size_t>(q)], circle.center);
            return dot(d, d);
        };
        for (std::size_t e = 1; e < t; ++e)
            if (squared(leftOut.nearest[e - 1]) > squared(leftOut.nearest[e])) return false;
        // The far ones are listed from the nearest of them, farthest[far - 1].
        for (std::size_t e = 1; e < leftOut.count - t; ++e)
            if (squared(leftOut.farthest[e]) > squared(leftOut.farthest[e - 1])) return false;
        return true;
    }

    void record(uint64_t hash, std::span<const int32_t> sortedSet, const cmath_circle& circle) {
        seen_.record(hash, sortedSet, circle);
    }

    // Whether a window of error rms (finite) displaces the best one, of
    // error bestRms and circle bestCircle: a lower error, or, when windows
    // are remembered (leftOut given), a tie within rounding of the same
    // points seen from a candidate nearer their circle.
    bool displacesBest(const LeftOut* leftOut, std::size_t t, const cmath_vect& centre,
                       const cmath_circle& circle, double rms, double bestRms,
                       const cmath_circle& bestCircle) {
        // cfit.h: equal errors keep the first found (CircleRobustFit.TiesKeepTheFirstRunFound).
        if (!(rms >= bestRms)) return true;
        // cfit.h: same-point ties as nearest candidate (CircleRobustFit.OrderOfManyExcludedPoints).
        return leftOut != nullptr &&
               betterPlacedTie(*leftOut, t, centre, circle, rms, bestRms, bestCircle);
    }

    // Window t of the candidate centre became the best window.
    void adopt(const LeftOut& leftOut, std::size_t t, const cmath_vect& centre, bool remembered) {
        bestRemembered_ = remembered;
        bestCandidate_ = centre;
        const std::span<const int32_t> set = sortedExcluded(leftOut, t);
        std::copy(set.begin(), set.end(), bestExcludedSet_.begin());
    }

    static bool withinCircle(const cmath_vect& p, const cmath_circle& circle) {
        const cmath_vect d = minus(p, circle.center);
        return dot(d, d) <= circle.radius * circle.radius;
    }

private:
    // Window t leaves out the points the best window leaves out, its error
    // agrees with the best one within rounding, and its candidate centre
    // lies nearer its circle's centre than the best window's did. Windows of
    // the same points differ only by rounding, so the choice among them is
    // made by rounding alone, and with it the order in which the left-out
    // points are listed, which is their order of distance from the
    // candidate: the best-placed candidate lists them as the circle sees
    // them.
    bool betterPlacedTie(const LeftOut& leftOut, std::size_t t, const cmath_vect& centre,
                         const cmath_circle& circle, double rms, double best,
                         const cmath_circle& bestCircle) {
        if (!(rms <= best + kTieRelative * best + kTieAbsolute * circle.radius)) return false;
        const std::span<const int32_t> set = sortedExcluded(leftOut, t);
        if (!std::equal(set.begin(), set.end(), bestExcludedSet_.begin())) return false;
        const cmath_vect offset = minus(centre, circle.center);
        const cmath_vect bestOffset = minus(bestCandidate_, bestCircle.center);
        return dot(offset, offset) < dot(bestOffset, bestOffset);
    }

    SeenWindows seen_;
    std::span<int32_t> excludedSet_;      // one window's left-out indices, sorted
    std::span<int32_t> bestExcludedSet_;  // the best window's, sorted
    bool bestRemembered_ = true;          // no best window yet, or a remembered one
    cmath_vect bestCandidate_{};          // the candidate centre of the best window
};

}  // namespace cfit::circle
