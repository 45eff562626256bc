// The three line fits behind cmath_lineFitVector. Each writes only the
// result fields it is handed, and leaves acceptance to the entry point.
#pragma once

#include <cstdint>
#include <span>

#include "cfit.h"

namespace cfit::line {

// Where a fit writes: fields of the caller's result record.
struct FitOutputs {
    cmath_shapeFLine* line;
    double* rmsError;
    cstd_vector32* ignoredIndices;
};

// Total-least-squares line, trying every set of numIgnore (0 to 3) excluded
// points in lexicographic order; the first of equal errors wins.
// ignoredIndices lists the excluded indices in increasing order. A kept set
// that determines no line fails the whole fit with cmath_err_degenerate,
// leaving the best candidate so far in line and rmsError.
int32_t fitExhaustive(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out);

// Total-least-squares line of the best band of n - numIgnore points
// parallel to a line through two input points. ignoredIndices runs from the
// largest offset along the winning pair's normal to the smallest.
// cmath_err_degenerate, without writing line, when no band yields a line.
int32_t fitBandExclusion(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out);

// Minimum-zone line: the mid-line of the narrowest band of n - numIgnore
// points parallel to a line through two input points; rmsError is the
// band's half width. cmath_err_degenerate, without writing line, when there
// is no pair of distinct points or no point is kept.
int32_t fitMinimumZone(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out);

}  // namespace cfit::line
