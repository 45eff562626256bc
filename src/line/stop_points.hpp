// Stop checks inside the geometric steps of the fast line searches (hulls,
// layers, sorts of all points), which return values rather than codes. A
// search opens a StopScope; a step calls stopPoint(work) as it goes, and
// once that has seen a stop it reports true at every later call, so the
// step can leave early with a partial value; the search then reads the
// code from its scope after the step and returns it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/frame/convex_hull.hpp"
#include "src/frame/stop_check.hpp"
#include "src/frame/vector.hpp"

namespace cfit::line {

inline thread_local int32_t tStopSeen = 0;

// The stop code seen during the steps of one search; the code of an
// enclosing search on the same thread (a fit inside an attention handler)
// is kept and given back at the end of the scope.
class StopScope {
public:
    StopScope() : outer_(tStopSeen) { tStopSeen = 0; }
    ~StopScope() { tStopSeen = outer_; }
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

    int32_t code() const { return tStopSeen; }

private:
    int32_t outer_;
};

// The stop code seen so far in the current scope, 0 for none.
inline int32_t stopSeen() { return tStopSeen; }

// Counts work done in a step; true once a stop has been seen.
inline bool stopPoint(std::uint64_t work) {
    if (tStopSeen == 0) tStopSeen = frame::stopCheck(work);
    return tStopSeen != 0;
}

// Elements of a pass between two stop points.
inline constexpr std::size_t kMergeStride = frame::kPassStride;

// Sorts values by less, a strict total order, with stop points (see
// frame::sortWithStops). After a stop the order is partial.
template <class T, class Less>
void checkedSort(cfit::Vector<T>& values, Less less) {
    frame::sortWithStops(values, less, [](std::uint64_t work, double) { return stopPoint(work); });
}

// The convex hull of q (see frame::convexHull), with stop points; partial
// after a stop.
inline cfit::Vector<int32_t> convexHull(std::span<const cmath_vect> q) {
    return frame::convexHull(q, [](std::uint64_t work, double) { return stopPoint(work); });
}

}  // namespace cfit::line
