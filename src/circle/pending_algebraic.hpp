// Declarations of exports built on another branch; removed once merged.
#pragma once
#include "cfit.h"
extern "C" {
// C linkage encodes no parameter types, so a mismatch with the definition still links and
// misbehaves only at run time.
CFIT_API int32_t cf_algebraicCircleFitWeighted(const cmath_vect* points, int32_t count,
                                               const double* weights, uint32_t method,
                                               cmath_circleFitResult* result);
// fitRobustFixedRadius passes at least three points and a finite positive radius, and keeps its
// searched circle when the refined centre's RMS is no lower.
CFIT_API int32_t cmath_refineCircleFixedRadiusCenterPosition(const cmath_vect* points,
                                                             int32_t count,
                                                             const cmath_vect* startCenter,
                                                             double radius, cmath_vect* outCenter);
}
