// The geometric circle refinement: a Levenberg-Marquardt solve of grad F = 0
// for F(c, r) = 1/2 sum w_i (|p_i - c| - r)^2, used by the circle fit entry
// points after their first fit.
#pragma once

#include <cstdint>

#include "cfit.h"

namespace cfit::circle {

// Refines start->circle on the points (weights may be null: all 1).
// When params.numIgnore > 0 the points listed in start->ignoredIndices are
// left out; when params.radiusMode is 1 the radius stays at params.radius
// and only the centre moves. start and out may be the same record.
// Writes out->accepted (0 first, 1 on success), out->circle and
// out->rmsError (weighted RMS over the points used); never ignoredIndices.
// The refinement never worsens the fit: when the solver ends at a circle of
// higher cost than the start (from a poor start it can drift where the cost
// is flat, towards ever larger circles), the start circle is kept.
// @return 0, or csys_err_indexOutOfRange (an ignored index outside the
//         points or listed twice; out untouched), cmath_err_tooFewPoints (no
//         point left, or a weight sum that is not positive; out untouched),
//         csys_err_nullPointer or csys_err_badArgument (negative count),
//         cmath_err_degenerate (no finite circle and error; out->accepted
//         0, circle as it was), the stop token's code (checked by blocks of
//         points; out->accepted 0, circle as it was), or a companion code
//         (out->accepted 0, circle as it was). Points or weights outside
//         the safe range are refined on copies rescaled exactly.
int32_t refineGeometric(const cmath_vect* points, const double* weights, int32_t count,
                        const cmath_circleFitParams& params, const cmath_circleFitResult* start,
                        cmath_circleFitResult* out);

}  // namespace cfit::circle
