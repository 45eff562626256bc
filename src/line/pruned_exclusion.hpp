// The exhaustive exclusion of two or three points, pruned by a lower bound
// on the error every excluded set can reach, with the result of trying
// every set.
#pragma once

#include <cstdint>
#include <span>

#include "cfit.h"
#include "src/line/line_fits.hpp"

namespace cfit::line {

// Whether the pruned search serves these points: enough of them for the
// pruning to pay, and a scatter so far from the same in every direction
// that no kept set can determine no line (so that trying every set could
// not fail either).
bool prunedExclusionServes(std::span<const cmath_vect> points, int32_t numIgnore);

// The fit of fitExhaustive for sets prunedExclusionServes accepts.
int32_t fitPrunedExclusion(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out);

}  // namespace cfit::line
