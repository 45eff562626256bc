// The candidate frame shared by the band-exclusion searches: every line
// through two distinct input points gives a direction, the points are
// ordered by their offset along its normal, and a kept band is a run of
// consecutive records in that order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/end_order.hpp"
#include "src/frame/safe_sort.hpp"
#include "src/frame/stop_check.hpp"

namespace cfit::line {

// Direction p_j - p_i of a candidate pair and its normal (-d.y, d.x).
struct PairDirection {
    cmath_vect direction;
    cmath_vect normal;
};

// No direction for two equal points.
inline std::optional<PairDirection> pairDirection(const cmath_vect& pi, const cmath_vect& pj) {
    const cmath_vect d{pj.x - pi.x, pj.y - pi.y};
    const cmath_vect normal{-d.y, d.x};
    if (normal.x == 0.0 && normal.y == 0.0) return std::nullopt;
    return PairDirection{d, normal};
}

// The share of the pairs i < j of n points that come before (i, j) in
// pair order, and (i, j) itself.
inline double pairFraction(std::size_t i, std::size_t j, std::size_t n) {
    const double before = static_cast<double>(i) * static_cast<double>(n) -
                          0.5 * static_cast<double>(i) * static_cast<double>(i + 1);
    const double all = 0.5 * static_cast<double>(n) * static_cast<double>(n - 1);
    return (before + static_cast<double>(j - i)) / all;
}

// Calls visit(direction) for the pair direction of every two distinct
// points i < j, polling the attention check once per first point i (also
// for the last, which pairs with nothing), and the stop check after every
// pair, each of which costs about pairWork point operations. A negative
// code from any of them ends the loop and is returned.
template <class Visit>
int32_t forEachCandidatePair(std::span<const cmath_vect> points, std::uint64_t pairWork,
                             Visit&& visit) {
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        CFIT_FORWARD_IF_ERROR(csys_attention_check());
        for (std::size_t j = i + 1; j < n; ++j) {
            const auto pair = pairDirection(points[i], points[j]);
            if (pair) CFIT_FORWARD_IF_ERROR(visit(*pair));
            CFIT_FORWARD_IF_ERROR(frame::stopCheck(pairWork, [&] { return pairFraction(i, j, n); }));
        }
    }
    frame::reportProgress(1.0);
    return cmath_ok;
}

// Offsets are measured from the parallel through origin, a point near the
// data, so that they keep their digits when the points are far from (0, 0).
inline double offsetAlong(const cmath_vect& p, const cmath_vect& origin, const cmath_vect& normal) {
    return (p.x - origin.x) * normal.x + (p.y - origin.y) * normal.y;
}

// The order a stable sort by offset, largest first, gives to records
// without NaN offsets: larger offset first, then input order.
inline bool precedes(const cmath_pointDotIndex& a, const cmath_pointDotIndex& b) {
    if (a.dot != b.dot) return a.dot > b.dot;
    return a.index < b.index;
}

// Fills one record per input point (in input order) and orders them by
// offset, largest first, as far as the bands need: records [0, ends) and
// [n - ends, n) end up exactly where a stable sort would put them (so
// records of equal offset keep their input order), the records between
// them in some order. A NaN offset compares equal to every other, which no
// strict order can express, so such a set goes through the merge sort,
// which stays in bounds whatever the comparator says. scratch holds as many
// records as records.
inline void orderAlong(std::span<const cmath_vect> points, const cmath_vect& origin,
                       const cmath_vect& normal, std::span<cmath_pointDotIndex> records,
                       std::span<cmath_pointDotIndex> scratch, std::size_t ends) {
    bool anyNaN = false;
    for (std::size_t q = 0; q < points.size(); ++q) {
        const double dot = offsetAlong(points[q], origin, normal);
        anyNaN = anyNaN || std::isnan(dot);
        records[q] = cmath_pointDotIndex{points[q], dot, static_cast<int32_t>(q)};
    }
    const std::size_t n = records.size();
    if (anyNaN || 2 * ends >= n) {
        mergeSort(records, scratch, [](const cmath_pointDotIndex& a, const cmath_pointDotIndex& b) {
            return cmath_pointDotIndex_compareDescending(&a, &b);
        });
        return;
    }
    // Which of the two leaves the records between the ends in which order
    // decides the order the kept band is summed in: each size keeps its own.
    if (ends <= frame::kScanEnds)
        frame::selectEndsByScan(records, ends, precedes);
    else
        frame::selectEnds(records, ends, precedes);
}

// Writes the input indices outside the band of records [first, first +
// kept) into ignored: those above the band, then those below it, each run
// from the largest offset to the smallest.
inline int32_t writeExcluded(std::span<const cmath_pointDotIndex> records, std::size_t first,
                             std::size_t kept, cstd_vector32* ignored) {
    return frame::writeOutsideWindow(records, first, kept, ignored);
}

}  // namespace cfit::line
