// The algebraic circle fit behind cf_algebraicCircleFitWeighted, for the
// circle fit entry points after their own checks.
#pragma once

#include <cstdint>
#include <span>

#include "cfit.h"

namespace cfit::circle {

// The fit of cf_algebraicCircleFitWeighted on at least one point with a
// method of 0 to 4, weights null meaning every weight 1 (no weight vector
// is made for them). Writes accepted (0 first), circle and rmsError as
// that function does.
int32_t fitAlgebraicCircle(std::span<const cmath_vect> points, const double* weights,
                           uint32_t method, cmath_circleFitResult& result);

}  // namespace cfit::circle
