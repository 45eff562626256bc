// The order of the points by squared distance from a candidate centre, as
// far as a robust circle search needs it: only the points its windows
// leave out, at the two ends, are put where a stable sort would put them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "cfit.h"
#include "src/circle/candidate_centres.hpp"
#include "src/frame/end_order.hpp"
#include "src/frame/safe_sort.hpp"

namespace cfit::circle {

// Up to this many records at each end, one pass that keeps the nearest and
// the farthest beats a selection over the whole range.
using frame::kScanEnds;
// Searches that leave out more points than this refit every window: their
// sets cost more to compare than most fits.
inline constexpr std::size_t kMaxRememberedExcluded = 32;

// The order of a stable sort by squared distance: nearer first, then input
// order (equal distances keep input order, as cfit.h states for the circle
// search; pinned by CircleRobustFit.EqualDistancesKeepInputOrder).
inline bool nearerFirst(double squaredA, int32_t indexA, double squaredB, int32_t indexB) {
    if (squaredA != squaredB) return squaredA < squaredB;
    return indexA < indexB;
}

inline bool precedes(const cmath_pointDiffDotIndex& a, const cmath_pointDiffDotIndex& b) {
    return nearerFirst(a.diffDot, a.index, b.diffDot, b.index);
}

// A squared distance and its point's index.
struct Ranked {
    double squared;
    int32_t index;
};

inline bool ranksBefore(const Ranked& a, const Ranked& b) {
    return nearerFirst(a.squared, a.index, b.squared, b.index);
}

// Inserts record into the ends-long run best, kept in the order first(a,
// b) ("a before b"), when it belongs there; count is the run's length so far.
template <class Record, class First>
void keepIfAmongFirst(const Record& record, Record* best, std::size_t& count, std::size_t ends,
                      First first) {
    std::size_t pos = 0;
    if (count < ends) {
        pos = count++;
    } else if (first(record, best[ends - 1])) {
        pos = ends - 1;
    } else {
        return;
    }
    while (pos > 0 && first(record, best[pos - 1])) {
        best[pos] = best[pos - 1];
        --pos;
    }
    best[pos] = record;
}

// The nearest and the farthest records of the last ordering, by index: a
// bound on where the next candidate's ends lie, since nearby candidates
// order the points alike.
struct EndHint {
    std::size_t count = 0;  // 0 until an ordering was made
    int32_t nearest[kScanEnds];
    int32_t farthest[kScanEnds];
};

// The left-out points of one candidate's windows: the count nearest and
// the count farthest, by index, each run from its end (nearest[0] the
// nearest, farthest[0] the farthest), in the order of a stable sort by
// squared distance. Window t leaves out nearest[0, t) and farthest[0,
// count - t).
struct LeftOut {
    std::size_t count = 0;
    int32_t nearest[kMaxRememberedExcluded];
    int32_t farthest[kMaxRememberedExcluded];
};

// selectEnds on bare squared distances (none NaN, 2 * ends < size, ends at
// most kScanEnds): the indices of the ends nearest and farthest into out.
inline void selectEndsOfDistances(std::span<const double> squared, std::size_t ends,
                                  EndHint& hint, LeftOut& out) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    Ranked nearest[kScanEnds], farthest[kScanEnds];
    std::size_t nearCount = 0, farCount = 0;
    const auto farther = [](const Ranked& a, const Ranked& b) { return ranksBefore(b, a); };
    double nearLimit = kInfinity, farLimit = -kInfinity;
    if (hint.count == ends) {
        nearLimit = -kInfinity;
        farLimit = kInfinity;
        for (std::size_t e = 0; e < ends; ++e) {
            nearLimit = std::max(nearLimit, squared[static_cast<std::size_t>(hint.nearest[e])]);
            farLimit = std::min(farLimit, squared[static_cast<std::size_t>(hint.farthest[e])]);
        }
    }
    // Each run sees only the values within its own limit, which tightens
    // to the run's last value once the run is full.
    for (std::size_t q = 0; q < squared.size(); ++q) {
        const double value = squared[q];
        if (value <= nearLimit) {
            keepIfAmongFirst(Ranked{value, static_cast<int32_t>(q)}, nearest, nearCount, ends,
                             ranksBefore);
            if (nearCount == ends) nearLimit = std::min(nearLimit, nearest[ends - 1].squared);
        }
        if (value >= farLimit) {
            keepIfAmongFirst(Ranked{value, static_cast<int32_t>(q)}, farthest, farCount, ends,
                             farther);
            if (farCount == ends) farLimit = std::max(farLimit, farthest[ends - 1].squared);
        }
    }
    out.count = ends;
    for (std::size_t e = 0; e < ends; ++e) {
        out.nearest[e] = hint.nearest[e] = nearest[e].index;
        out.farthest[e] = hint.farthest[e] = farthest[e].index;
    }
    hint.count = ends;
}

// Fills one record per point (in input order) with its squared distance
// from centre and orders them as far as the windows need: records [0, ends)
// and [n - ends, n) where a stable sort would put them, the records between
// in some order. A set with a NaN distance goes through the merge sort,
// which stays in bounds although a NaN compares equal to everything;
// scratch is its buffer. Returns records.
inline std::span<const cmath_pointDiffDotIndex> orderByDistance(
    std::span<const cmath_vect> points, const cmath_vect& centre,
    std::span<cmath_pointDiffDotIndex> records, std::span<cmath_pointDiffDotIndex> scratch,
    std::size_t ends) {
    bool anyNaN = false;
    for (std::size_t q = 0; q < points.size(); ++q) {
        const cmath_vect d = minus(points[q], centre);
        const double squared = dot(d, d);
        anyNaN = anyNaN || std::isnan(squared);
        records[q] = cmath_pointDiffDotIndex{points[q], squared, static_cast<int32_t>(q)};
    }
    if (ends == 0) return records;
    const std::size_t n = records.size();
    if (anyNaN || 2 * ends >= n) {
        mergeSort(records, scratch,
                  [](const cmath_pointDiffDotIndex& a, const cmath_pointDiffDotIndex& b) {
                      return cmath_pointDiffDotIndex_compareAscending(&a, &b);
                  });
        return records;
    }
    frame::selectEnds(records, ends, precedes);
    return records;
}

}  // namespace cfit::circle
