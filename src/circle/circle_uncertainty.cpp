// Residuals and uncertainty of a fitted circle (cfit_circleResiduals,
// cfit_circleUncertainty). The Jacobian rows are unit directions from the
// centre, so the sums need no reference point of their own: each point is
// taken relative to the centre.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/uncertainty/normal_equations.hpp"

namespace {

using namespace cfit::uncertainty;

bool finiteCircle(const cmath_circle& c) { return finite(c.center) && std::isfinite(c.radius); }

}  // namespace

extern "C" {

CFIT_API int32_t cfit_circleResiduals(const cmath_vect* points, int32_t count, const cmath_circle* circle,
                                      double* residuals) {
    return cfit::guarded([&]() -> int32_t {
        if (circle == nullptr || (count > 0 && (points == nullptr || residuals == nullptr)))
            return csys_err_nullPointer;
        if (count < 0 || !finiteCircle(*circle)) return csys_err_badArgument;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(points, n));
        for (std::size_t i = 0; i < n; ++i)
            residuals[i] = planeLength(points[i].x - circle->center.x, points[i].y - circle->center.y) - circle->radius;
        return 0;
    });
}

CFIT_API int32_t cfit_circleUncertainty(const cmath_vect* points, const double* weights, int32_t count,
                                        const cmath_circle* circle, cfit_uncertainty* uncertainty) {
    return cfit::guarded([&]() -> int32_t {
        constexpr int kFree = 3;  // centre x, centre y, radius
        if (circle == nullptr || uncertainty == nullptr || (count > 0 && points == nullptr))
            return csys_err_nullPointer;
        if (count < 0 || !finiteCircle(*circle)) return csys_err_badArgument;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(points, n));
        CFIT_FORWARD_IF_ERROR(checkWeights(weights, n));
        if (positiveWeights(weights, n) < kFree + 1) return cmath_err_tooFewPoints;

        const cmath_vect c = circle->center;
        const Units units = unitsFor(std::max(largestOffset(points, n, c), std::abs(circle->radius)));
        const double r = circle->radius * units.inverse;
        const auto sums = accumulate<kFree>(
            n, [&](std::size_t i) { return weightOf(weights, i); },
            [&](std::size_t i, const auto& emit) {
                const double qx = (points[i].x - c.x) * units.inverse, qy = (points[i].y - c.y) * units.inverse;
                const double distance = planeLength(qx, qy);
                // d r / d centre = -(unit direction from the centre); a point
                // at the centre has none.
                const double ux = distance > 0.0 ? qx / distance : 0.0;
                const double uy = distance > 0.0 ? qy / distance : 0.0;
                emit(std::array<double, kFree>{-ux, -uy, -1.0}, distance - r);
            });
        if (!sums.allFinite()) return csys_err_overflow;
        return report(solveCovariance(sums), {1, 1, 1}, units, uncertainty);
    });
}

}  // extern "C"
