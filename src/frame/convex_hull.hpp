// The convex hull of a point set, and the sort of all points it starts
// from, with stop points along the way: at millions of points each is a
// long pass, and a stop must be seen within a fraction of it.
//
// Both take stop(work, fractionDone), called every few thousand elements
// with the work done since the last call and the share of the whole step
// done so far; it returns true once the step is to end. A step that ends
// early leaves a partial value, which the caller discards.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "src/frame/geometry.hpp"
#include "src/frame/stop_check.hpp"
#include "src/frame/vector.hpp"

namespace cfit::frame {

// Up to this many elements a sort runs in one piece (a millisecond or two).
inline constexpr std::size_t kSortBlock = std::size_t{1} << 15;
// Elements of a pass between two stop points.
inline constexpr std::size_t kPassStride = std::size_t{1} << 16;
// Merged elements between two stop points, each counted as this much work:
// late merges compare elements scattered over all the points, a cache
// miss or two each.
inline constexpr std::size_t kScatteredMergeStride = std::size_t{1} << 13;
inline constexpr std::uint64_t kScatteredMergeWork = 32;

// Sorts values by less, a strict total order (so the result is that of any
// sort). With a stop token installed it sorts in blocks that are then
// merged, with a stop point after every block and every
// kScatteredMergeStride merged elements; false when a stop point ended it
// (the order is then partial).
template <class T, class Less, class Stop>
bool sortWithStops(Vector<T>& values, Less less, Stop&& stop) {
    const std::size_t n = values.size();
    // With no token to watch, one sort as fast as the library has.
    if (!stopTokenInstalled()) {
        std::sort(values.begin(), values.end(), less);
        return true;
    }
    if (n <= kSortBlock) {
        std::sort(values.begin(), values.end(), less);
        return !stop(16 * n, 1.0);
    }
    std::size_t passes = 1;
    for (std::size_t width = kSortBlock; width < n; width *= 2) ++passes;
    const double elements = static_cast<double>(n) * static_cast<double>(passes);
    for (std::size_t lo = 0; lo < n; lo += kSortBlock) {
        const std::size_t hi = std::min(n, lo + kSortBlock);
        std::sort(values.begin() + static_cast<std::ptrdiff_t>(lo),
                  values.begin() + static_cast<std::ptrdiff_t>(hi), less);
        if (stop(16 * (hi - lo), static_cast<double>(hi) / elements)) return false;
    }
    // Filled by appending, so that no pass initialises it first.
    Vector<T> merged;
    merged.reserve(n);
    std::size_t pass = 1;
    for (std::size_t width = kSortBlock; width < n; width *= 2, ++pass) {
        merged.clear();
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
            std::size_t a = lo, b = mid;
            while (a < mid || b < hi) {
                // Equal elements take the left run first, as a stable merge does.
                const bool left = b == hi || (a < mid && !less(values[b], values[a]));
                merged.push_back(left ? values[a++] : values[b++]);
                if (merged.size() % kScatteredMergeStride == 0 &&
                    stop(kScatteredMergeWork * kScatteredMergeStride,
                         (static_cast<double>(pass * n) + static_cast<double>(merged.size())) / elements))
                    return false;
            }
        }
        values.swap(merged);
    }
    return true;
}

// Orders point indices by x, then y, then index: a strict total order, so
// of equal points the lowest index comes first.
inline auto byXThenY(std::span<const cmath_vect> q) {
    return [q](int32_t a, int32_t b) {
        const cmath_vect &pa = q[static_cast<std::size_t>(a)], &pb = q[static_cast<std::size_t>(b)];
        return pa.x != pb.x ? pa.x < pb.x : pa.y != pb.y ? pa.y < pb.y : a < b;
    };
}

// Indices of the convex hull's vertices of q, counter-clockwise from the
// lowest x (then y), collinear points left out; exactly equal points give
// one vertex, the lowest index. Rounding may drop a vertex that lies within
// rounding of the others' hull. Andrew's monotone chain over the indices
// sorted by byXThenY.
template <class Stop>
Vector<int32_t> convexHull(std::span<const cmath_vect> q, Stop&& stop) {
    // Appended in runs with a stop point after each, so that no long pass
    // fills the vector first.
    Vector<int32_t> order;
    order.reserve(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) {
        order.push_back(static_cast<int32_t>(i));
        if ((i + 1) % kPassStride == 0 && stop(kPassStride, 0.0)) return {};
    }
    // The sort is most of the work: it reports as the first 0.9 of it.
    constexpr double kSortShare = 0.9;
    if (!sortWithStops(order, byXThenY(q),
                       [&](std::uint64_t work, double done) { return stop(work, kSortShare * done); }))
        return {};
    if (stop(order.size(), kSortShare)) return {};
    // Equal points are one vertex: the first of each run of equal ones
    // stays, as std::unique keeps it.
    std::size_t kept = 0;
    for (std::size_t r = 0; r < order.size(); ++r) {
        const cmath_vect& p = q[static_cast<std::size_t>(order[r])];
        const bool repeat = kept > 0 && samePoint(q[static_cast<std::size_t>(order[kept - 1])], p);
        if (!repeat) order[kept++] = order[r];
        if ((r + 1) % kPassStride == 0 && stop(2 * kPassStride, kSortShare)) return {};
    }
    order.resize(kept);
    // Room for both chains, reserved rather than filled: at millions of
    // points filling it would be a long step between stop points.
    Vector<int32_t> hull;
    hull.reserve(2 * order.size() + 1);
    std::size_t size = 0;
    auto at = [&](int32_t i) -> const cmath_vect& { return q[static_cast<std::size_t>(i)]; };
    auto push = [&](int32_t i, std::size_t floor) {
        while (size >= floor + 2 && cross(at(hull[size - 2]), at(hull[size - 1]), at(i)) <= 0.0)
            --size;
        if (size == hull.size()) hull.push_back(i); else hull[size] = i;
        ++size;
    };
    for (std::size_t r = 0; r < order.size(); ++r) {
        push(order[r], 0);
        if ((r + 1) % kPassStride == 0 && stop(4 * kPassStride, kSortShare)) return {};
    }
    const std::size_t lower = size;
    for (std::size_t r = order.size(); r-- > 1;) {
        push(order[r - 1], lower - 1);
        if (r % kPassStride == 0 && stop(4 * kPassStride, kSortShare)) return {};
    }
    if (size > 1) --size;  // the first point closes the chain
    hull.resize(size);
    return hull;
}

}  // namespace cfit::frame
