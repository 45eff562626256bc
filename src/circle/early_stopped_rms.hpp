// The RMS distance of a window's points from its circle, as the robust
// circle search measures it: a pass that gives up once the window clearly
// cannot win, and counts its work for the stop token by blocks of points.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"

namespace cfit::circle {

// Relative margin above the best error's squared sum at which a window's
// RMS pass stops early.
inline constexpr double kEarlyStopMargin = 1e-9;
// Points per block of a long pass, between two counts of its work.
inline constexpr std::size_t kPassBlock = std::size_t{1} << 16;

inline double squaredResidual(const cmath_circle& circle, const cmath_vect& q) {
    const double dx = q.x - circle.center.x, dy = q.y - circle.center.y;
    const double d = std::sqrt(dx * dx + dy * dy) - circle.radius;
    return d * d;
}

// The RMS distance from circle of the used points among points, those for
// which skip(q) is false, in their order: the value weightedCircleRms gives
// over them. skip is asked once per index, in ascending order. The pass
// stops early, with +infinity, once the squared distances add up to clearly
// more than the best error allows: such a window cannot win, and the margin
// keeps every window that might tie or win on the full pass. worked(count)
// is told the indices passed over (skipped ones too) after every block and
// at an early stop, so that a stop is seen within a window of millions of
// points; its code ends the pass.
template <class Skip, class Worked>
int32_t earlyStoppedRms(const cmath_circle& circle, std::span<const cmath_vect> points,
                        std::size_t used, double best, Skip&& skip, Worked&& worked,
                        double& rms) {
    const double count = static_cast<double>(used);
    const double limit = best * best * count * (1.0 + kEarlyStopMargin);
    double sum = 0.0;
    const std::size_t n = points.size();
    for (std::size_t begin = 0; begin < n; begin += kPassBlock) {
        const std::size_t end = std::min(n, begin + kPassBlock);
        for (std::size_t q = begin; q < end; ++q) {
            if (skip(q)) continue;
            sum += squaredResidual(circle, points[q]);
            if (sum > limit) {
                rms = std::numeric_limits<double>::infinity();
                return worked(q + 1 - begin);
            }
        }
        CFIT_FORWARD_IF_ERROR(worked(end - begin));
    }
    rms = std::sqrt(sum / count);
    return cmath_ok;
}

}  // namespace cfit::circle
