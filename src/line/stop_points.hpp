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

// Up to this many elements a sort runs in one piece (a millisecond or two).
inline constexpr std::size_t kSortBlock = std::size_t{1} << 15;
// Elements of a pass between two stop points.
inline constexpr std::size_t kMergeStride = std::size_t{1} << 16;
// Merged elements between two stop points, each counted as this much work:
// late merges compare elements scattered over all the points, a cache
// miss or two each.
inline constexpr std::size_t kScatteredMergeStride = std::size_t{1} << 13;
inline constexpr std::uint64_t kScatteredMergeWork = 32;

// Sorts values by less, a strict total order (so the result is that of any
// sort), in blocks that are then merged, with a stop point after every block
// and every kMergeStride merged elements. After a stop the order is partial.
template <class T, class Less>
void checkedSort(cfit::Vector<T>& values, Less less) {
    const std::size_t n = values.size();
    // With no token to watch, one sort as fast as the library has.
    if (!frame::stopTokenInstalled()) {
        std::sort(values.begin(), values.end(), less);
        return;
    }
    if (n <= kSortBlock) {
        std::sort(values.begin(), values.end(), less);
        stopPoint(16 * n);
        return;
    }
    for (std::size_t lo = 0; lo < n; lo += kSortBlock) {
        const std::size_t hi = std::min(n, lo + kSortBlock);
        std::sort(values.begin() + static_cast<std::ptrdiff_t>(lo),
                  values.begin() + static_cast<std::ptrdiff_t>(hi), less);
        if (stopPoint(16 * (hi - lo))) return;
    }
    // Filled by appending, so that no pass initialises it first.
    cfit::Vector<T> merged;
    merged.reserve(n);
    for (std::size_t width = kSortBlock; width < n; width *= 2) {
        merged.clear();
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
            std::size_t a = lo, b = mid;
            while (a < mid || b < hi) {
                // Equal elements take the left run first, as a stable merge does.
                const bool left = b == hi || (a < mid && !less(values[b], values[a]));
                merged.push_back(left ? values[a++] : values[b++]);
                if (merged.size() % kScatteredMergeStride == 0 &&
                    stopPoint(kScatteredMergeWork * kScatteredMergeStride))
                    return;
            }
        }
        values.swap(merged);
    }
}

}  // namespace cfit::line
