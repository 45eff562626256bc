// The candidate frame shared by the band-exclusion searches: every line
// through two distinct input points gives a direction, the points are
// ordered by their offset along its normal, and a kept band is a run of
// consecutive records in that order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/safe_sort.hpp"

namespace cfit::line {

// The records of a record vector made for cmath_pointDotIndex.
inline int32_t recordsOf(cstd_vector& v, std::span<cmath_pointDotIndex>& out) {
    void* begin = nullptr;
    CFIT_FORWARD_IF_ERROR(cstd_vector__getBegin(&v, &begin));
    out = {static_cast<cmath_pointDotIndex*>(begin), static_cast<std::size_t>(v.size)};
    return cmath_ok;
}

// Creates a record vector of n records and registers it for release on
// every exit.
template <class Cleanup>
int32_t createRecords(Cleanup& cleanup, cstd_vector& v, std::size_t n,
                      std::span<cmath_pointDotIndex>& out) {
    CFIT_FORWARD_IF_ERROR(cstd_vector__constructWithVtable(&v, static_cast<int64_t>(n),
                                                           sizeof(cmath_pointDotIndex), nullptr));
    cleanup.template always<cstd_vector_cmath_pointDotIndexShareable_release>(&v);
    return recordsOf(v, out);
}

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

// Offsets are measured from the parallel through origin, a point near the
// data, so that they keep their digits when the points are far from (0, 0).
inline double offsetAlong(const cmath_vect& p, const cmath_vect& origin, const cmath_vect& normal) {
    return (p.x - origin.x) * normal.x + (p.y - origin.y) * normal.y;
}

// Fills one record per input point (in input order) and sorts them by
// offset, largest first. The sort is stable, so records of equal offset
// keep their input order. scratch holds as many records as records.
inline void orderAlong(std::span<const cmath_vect> points, const cmath_vect& origin,
                       const cmath_vect& normal, std::span<cmath_pointDotIndex> records,
                       std::span<cmath_pointDotIndex> scratch) {
    for (std::size_t q = 0; q < points.size(); ++q) {
        records[q] = cmath_pointDotIndex{points[q], offsetAlong(points[q], origin, normal),
                                         static_cast<int32_t>(q)};
    }
    mergeSort(records, scratch, [](const cmath_pointDotIndex& a, const cmath_pointDotIndex& b) {
        return cmath_pointDotIndex_compareDescending(&a, &b);
    });
}

// Writes the input indices outside the band of records [first, first +
// kept) into ignored: those above the band, then those below it, each run
// from the largest offset to the smallest.
inline int32_t writeExcluded(std::span<const cmath_pointDotIndex> records, std::size_t first,
                             std::size_t kept, cstd_vector32* ignored) {
    const std::size_t excludedCount = records.size() - kept;
    CFIT_FORWARD_IF_ERROR(cstd_vector32_resize(ignored, static_cast<int64_t>(excludedCount)));
    int32_t* out = nullptr;
    CFIT_FORWARD_IF_ERROR(cstd_vector32_getBegin(ignored, &out));
    std::size_t slot = 0;
    for (std::size_t r = 0; r < first; ++r) out[slot++] = records[r].index;
    for (std::size_t r = first + kept; r < records.size(); ++r) out[slot++] = records[r].index;
    return cmath_ok;
}

}  // namespace cfit::line
