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
// maxIterations (at least 1) bounds each search. With weights (one per
// point, positive finite sum, checked by the caller) the centroid and the
// errors are weighted. The line fit's failure (cmath_err_degenerate for
// fewer than 2 points, equal points or an isotropic set) leaves the outputs
// untouched; a failing evaluation leaves rmsError +infinity, or the first
// search's candidate when the second search fails.
int32_t fitParabola(std::span<const cmath_vect> points,
                    std::optional<std::span<const double>> weights, int32_t maxIterations,
                    FitOutputs out);

}  // namespace cfit::parabola
