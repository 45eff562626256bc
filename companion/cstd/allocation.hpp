// Raw storage for the companion containers. All container memory goes
// through these two functions, so tests can make the k-th allocation fail.
#pragma once

#include <cstddef>

namespace cfit {

// Storage for bytes bytes, or nullptr when it cannot be had (or when the
// allocation-failure hook says so).
void* allocate(std::size_t bytes) noexcept;
void* reallocate(void* block, std::size_t bytes) noexcept;
void release(void* block) noexcept;

}  // namespace cfit
