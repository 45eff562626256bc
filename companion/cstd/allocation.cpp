/*
 * Wraps malloc, realloc and free behind a per-thread countdown that can make one chosen request
 * return nullptr; allocation and reallocation share the count, release leaves it alone.
 */
#include "companion/cstd/allocation.hpp"

#include <cstdlib>

#include "cfit_cstd.h"

namespace cfit {
namespace {

// Per-thread countdown of the allocation-failure hook; 0 means off.
thread_local int64_t failureCountdown = 0;

// With a countdown of 3, two requests pass, the third reaches 0 and fails, and later ones pass
// again.
bool injectedFailure() noexcept {
    if (failureCountdown <= 0) return false;
    return --failureCountdown == 0;
}

}  // namespace

void* allocate(std::size_t bytes) noexcept {
    if (injectedFailure()) return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* reallocate(void* block, std::size_t bytes) noexcept {
    if (injectedFailure()) return nullptr;
    // When realloc fails, the old block stays valid and still belongs to the caller.
    return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void release(void* block) noexcept { std::free(block); }

}  // namespace cfit

extern "C" CFIT_API int32_t csys_testing_failAllocation(int64_t nth) {
    cfit::failureCountdown = nth > 0 ? nth : 0;
    return 0;
}
