// A merge sort that stays inside its buffers whatever the comparator
// answers. The point-index comparators are inconsistent for NaN keys, which
// makes std::sort undefined and has made some qsort builds read out of
// bounds; every index here is bounded by the run lengths instead.
#pragma once

#include <cstddef>
#include <span>

namespace cfit {

// Sorts items with cmp(a, b) > 0 meaning "a goes after b" (the qsort
// convention). scratch must hold at least items.size() elements. The order
// of items that compare equal is stable.
template <class T, class Compare>
void mergeSort(std::span<T> items, std::span<T> scratch, Compare cmp) {
    const std::size_t n = items.size();
    if (n < 2 || scratch.size() < n) return;
    T* from = items.data();
    T* to = scratch.data();
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = lo + width < n ? lo + width : n;
            const std::size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            std::size_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi) to[out++] = cmp(from[a], from[b]) > 0 ? from[b++] : from[a++];
            while (a < mid) to[out++] = from[a++];
            while (b < hi) to[out++] = from[b++];
        }
        T* swap = from;
        from = to;
        to = swap;
    }
    if (from != items.data()) {
        for (std::size_t i = 0; i < n; ++i) items[i] = from[i];
    }
}

}  // namespace cfit
