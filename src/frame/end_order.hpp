// Ordering only the ends of a record range: the exclusion searches keep a
// window of consecutive records, so they need exactly the records a
// stable sort would put first and last, not the order between them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "cfit.h"
#include "companion/cstd/status.hpp"

namespace cfit::frame {

// Up to this many records at each end, scanning for the extremes beats a
// selection over the whole range.
inline constexpr std::size_t kScanEnds = 8;

// Moves the records precedes would put first, in order, to [0, ends) and
// those it would put last, in order, to [n - ends, n), by a selection over
// the range. precedes is a strict total order (a stable sort's: key, then
// index); needs 2 * ends < records.size(). The records between end up in
// an order of std::nth_element's.
template <class Record, class Precedes>
void selectEnds(std::span<Record> records, std::size_t ends, Precedes precedes) {
    const auto top = records.begin() + static_cast<std::ptrdiff_t>(ends);
    const auto bottom = records.end() - static_cast<std::ptrdiff_t>(ends);
    std::nth_element(records.begin(), top, records.end(), precedes);
    std::sort(records.begin(), top, precedes);
    std::nth_element(top, bottom, records.end(), precedes);
    std::sort(bottom, records.end(), precedes);
}

// The same ends, one scan per pair of extremes (for ends up to kScanEnds);
// the records between are left in another order than selectEnds leaves
// them.
template <class Record, class Precedes>
void selectEndsByScan(std::span<Record> records, std::size_t ends, Precedes precedes) {
    std::size_t lo = 0, hi = records.size() - 1;
    for (std::size_t e = 0; e < ends; ++e, ++lo, --hi) {
        std::size_t first = lo, last = lo;
        for (std::size_t r = lo + 1; r <= hi; ++r) {
            if (precedes(records[r], records[first])) first = r;
            if (precedes(records[last], records[r])) last = r;
        }
        std::swap(records[lo], records[first]);
        if (last == lo) last = first;  // the last one was just moved out of lo
        std::swap(records[hi], records[last]);
    }
}

// Writes the input indices of the records outside the window [first, first
// + kept) into out: those before the window, then those after it, each in
// record order.
template <class Record>
int32_t writeOutsideWindow(std::span<const Record> records, std::size_t first, std::size_t kept,
                           cstd_vector32* out) {
    CFIT_FORWARD_IF_ERROR(cstd_vector32_resize(out, static_cast<int64_t>(records.size() - kept)));
    int32_t* slots = out->data;
    for (std::size_t r = 0; r < first; ++r) *slots++ = records[r].index;
    for (std::size_t r = first + kept; r < records.size(); ++r) *slots++ = records[r].index;
    return cmath_ok;
}

}  // namespace cfit::frame
