// The one container for the temporaries of every fit: std::vector over the
// library's allocator, so the allocation-failure hook of the tests reaches
// every family. A failed allocation throws std::bad_alloc, which the
// exception barrier of each exported function (cfit::guarded) turns into
// csys_err_outOfMemory.
//
// The companion's C vectors and the cleanup list stay for the C records the
// interface defines (result records, matrices, solvers, the index vectors a
// caller reads).
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "companion/cstd/allocation.hpp"

namespace cfit {

template <class T>
struct LibraryAllocator {
    using value_type = T;

    LibraryAllocator() noexcept = default;
    template <class U>
    LibraryAllocator(const LibraryAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        void* block = cfit::allocate(count * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { cfit::release(block); }

    template <class U>
    bool operator==(const LibraryAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using Vector = std::vector<T, LibraryAllocator<T>>;

}  // namespace cfit
