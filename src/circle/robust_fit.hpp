// The robust circle fits behind the unweighted entry points: a closed-form
// fit of the n - numIgnore points that fit best, with the radius free or
// fixed. Each writes only the result fields it is handed and leaves
// acceptance to the entry point.
#pragma once

#include <cstdint>
#include <span>

#include "cfit.h"

namespace cfit::circle {

// Where a fit writes: fields of the caller's result record.
struct FitOutputs {
    cmath_circle* circle;
    double* rmsError;
    cstd_vector32* ignoredIndices;
};

// Kasa circle of the best n - numIgnore points. Candidate centres are the
// circumcentres of all point triples i < j < k; for each, the points are
// ordered by squared distance from it (equal distances in input order) and
// every run of n - numIgnore consecutive points is fitted. The smallest RMS
// wins, the first found of equal ones. ignoredIndices lists the points
// inside the winning run's annulus, then those outside it, each in that
// order. numIgnore 0 fits all points in two passes (the second about the
// first pass's centre) and leaves ignoredIndices alone.
// rmsError is +infinity on entry and holds the best error found so far.
// A run whose circle or error is not finite never counts; points whose
// spread lies outside the safe range are searched rescaled exactly.
// @return 0; cmath_err_tooFewPoints (fewer than numIgnore + 3 points);
//         cmath_err_degenerate (no usable triple or every run degenerate:
//         circle untouched); the attention handler's or a companion code;
//         the stop token's code, with circle the best run's when one was
//         found.
int32_t fitRobustFreeRadius(std::span<const cmath_vect> points, int32_t numIgnore,
                            FitOutputs out);

// The same search with the radius fixed at radius: candidate centres are
// the intersections of the perpendicular bisectors of P[i]P[j] and
// P[i]P[k], each run gets the centre of its Kasa fit with that radius, and
// the winner's centre is polished by the fixed-radius centre refinement
// when that lowers the RMS. Degenerate runs are skipped.
// @return as the free-radius fit, and cmath_err_badRadius (nothing
//         written) for a radius that is not finite and positive.
int32_t fitRobustFixedRadius(std::span<const cmath_vect> points, double radius,
                             int32_t numIgnore, FitOutputs out);

}  // namespace cfit::circle
