// The parabola fit behind the two entry points of cmath_parabolaFit*.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cfit.h"

namespace cfit::parabola {

// Where the fit writes: fields of the caller's result record.
struct FitOutputs {
    cmath_xformRigid* pose;
    double* coefficient;
    double* rmsError;
};

// Fits y = a*x^2 in a frame of free position and orientation by searching
// the axis angle from the principal axis of the points and from across it;
// maxIterations bounds each search. With weights (one per point) the
// centroid and the errors are weighted.
// Before anything is evaluated, with the outputs untouched:
// cmath_err_badMaxIterations for maxIterations < 1, cmath_err_sizeMismatch
// for a weight count other than the point count, cmath_err_underdetermined
// for a weight sum that is not positive or not finite. The line fit's
// failure (cmath_err_degenerate for fewer than 2 points, equal points or an
// isotropic set) leaves the outputs untouched too; a failing evaluation
// leaves rmsError +infinity, or the first search's candidate when the
// second search fails; so does a stop through the thread's stop token
// (csys_err_stopped, cfit_err_deadlinePassed), which every pass looks at
// block by block. Centred points spread too little or too far are fitted
// scaled by a power of two and the parabola scaled back.
int32_t fitParabola(std::span<const cmath_vect> points,
                    std::optional<std::span<const double>> weights, int32_t maxIterations,
                    FitOutputs out);

}  // namespace cfit::parabola
