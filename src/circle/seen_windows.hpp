// The windows a robust circle search has already fitted, by the set of
// points they leave out.
//
// Many candidate centres order the points alike and give windows of the
// same points. A window's circle depends on its points alone (the sums'
// reference point changes only the rounding), so a window whose set was
// fitted before, from a reference near its circle, cannot give a result
// other than that earlier one up to rounding: the search skips it when its
// own reference is as near. Windows seen from a far reference are fitted
// again, as the literal search would, however much rounding they suffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"

namespace cfit::circle {

// A 64-bit mix of a point index (splitmix64): the set hash is the XOR of its
// members' keys, so it slides as points enter and leave the set.
inline uint64_t indexKey(int32_t index) {
    uint64_t z = static_cast<uint64_t>(static_cast<uint32_t>(index)) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A direct-mapped table of left-out sets of one size, each stored whole and
// sorted, so that a hash collision never counts as a match. A newer set
// takes the slot of an older one; forgetting only costs a refit.
class SeenWindows {
public:
    SeenWindows() = default;
    // hashes.size() must be a power of two, circles as long; sets holds
    // hashes.size() * setSize indices.
    SeenWindows(std::span<uint64_t> hashes, std::span<cmath_circle> circles,
                std::span<int32_t> sets, std::size_t setSize)
        : hashes_(hashes), circles_(circles), sets_(sets), setSize_(setSize) {
        for (std::size_t slot = 0; slot < hashes_.size(); ++slot) sets_[slot * setSize_] = kEmpty;
    }

    bool enabled() const { return !hashes_.empty(); }

    // False when no set of this hash is stored: the cheap test first.
    bool mayContain(uint64_t hash) const {
        const std::size_t slot = slotOf(hash);
        return sets_[slot * setSize_] != kEmpty && hashes_[slot] == hash;
    }

    // The circle fitted to the set, or null when the set is not stored.
    const cmath_circle* find(uint64_t hash, std::span<const int32_t> sortedSet) const {
        const std::size_t slot = slotOf(hash);
        const std::span<const int32_t> stored = sets_.subspan(slot * setSize_, setSize_);
        const bool found = stored[0] != kEmpty && hashes_[slot] == hash &&
                           std::equal(stored.begin(), stored.end(), sortedSet.begin());
        return found ? &circles_[slot] : nullptr;
    }

    void record(uint64_t hash, std::span<const int32_t> sortedSet, const cmath_circle& circle) {
        const std::size_t slot = slotOf(hash);
        hashes_[slot] = hash;
        circles_[slot] = circle;
        std::copy(sortedSet.begin(), sortedSet.end(), sets_.begin() + slot * setSize_);
    }

private:
    static constexpr int32_t kEmpty = -1;  // point indices are never negative

    std::size_t slotOf(uint64_t hash) const {
        return static_cast<std::size_t>(hash) & (hashes_.size() - 1);
    }

    std::span<uint64_t> hashes_;
    std::span<cmath_circle> circles_;
    std::span<int32_t> sets_;
    std::size_t setSize_ = 0;
};

}  // namespace cfit::circle
