// Residuals and uncertainty of a fitted parabola (cfit_parabolaResiduals,
// cfit_parabolaUncertainty): the residual along the axis that the fit
// minimises, each point taken relative to the vertex in the parabola's own
// frame.
#include <cmath>
#include <cstddef>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/uncertainty/normal_equations.hpp"

namespace {

using namespace cfit::uncertainty;

// The parabola's frame: vertex v, unit x axis u = (c, s), axis n = (-s, c).
struct Frame {
    cmath_vect v;
    double c, s, a;
    bool valid;
};

Frame frameOf(const cmath_shapeParabola& p) {
    const cmath_xformRigid& pose = p.pose;
    const Direction u = unitDirection(pose.cosine, pose.sine);
    const bool valid = finite(pose.t) && std::isfinite(pose.angle) && std::isfinite(p.coefficient) && u.valid;
    if (!valid) return {{0.0, 0.0}, 1.0, 0.0, 0.0, false};
    return {pose.t, u.x, u.y, p.coefficient, true};
}

// The point in the frame: (x, y) = (u . q, n . q), q = p - v.
void ownCoordinates(const Frame& f, const cmath_vect& p, double& x, double& y) {
    const double qx = p.x - f.v.x, qy = p.y - f.v.y;
    x = f.c * qx + f.s * qy;
    y = f.c * qy - f.s * qx;
}

}  // namespace

extern "C" {

CFIT_API int32_t cfit_parabolaResiduals(const cmath_vect* points, int32_t count,
                                        const cmath_shapeParabola* parabola, double* residuals) {
    return cfit::guarded([&]() -> int32_t {
        if (parabola == nullptr || (count > 0 && (points == nullptr || residuals == nullptr)))
            return csys_err_nullPointer;
        if (count < 0) return csys_err_badArgument;
        const Frame f = frameOf(*parabola);
        if (!f.valid) return csys_err_badArgument;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(points, n));
        for (std::size_t i = 0; i < n; ++i) {
            double x, y;
            ownCoordinates(f, points[i], x, y);
            residuals[i] = y - f.a * x * x;
        }
        return 0;
    });
}

CFIT_API int32_t cfit_parabolaUncertainty(const cmath_vect* points, const double* weights, int32_t count,
                                          const cmath_shapeParabola* parabola, cfit_uncertainty* uncertainty) {
    return cfit::guarded([&]() -> int32_t {
        constexpr int kFree = 4;  // vertex x, vertex y, angle, coefficient
        if (parabola == nullptr || uncertainty == nullptr || (count > 0 && points == nullptr))
            return csys_err_nullPointer;
        if (count < 0) return csys_err_badArgument;
        const Frame f = frameOf(*parabola);
        if (!f.valid) return csys_err_badArgument;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(points, n));
        CFIT_FORWARD_IF_ERROR(checkWeights(weights, n));
        if (positiveWeights(weights, n) < kFree + 1) return cmath_err_tooFewPoints;

        const Units units = unitsFor(largestOffset(points, n, f.v));
        const double a = f.a / units.inverse;  // a curvature: 1 / length
        const auto sums = accumulate<kFree>(
            n, [&](std::size_t i) { return weightOf(weights, i); },
            [&](std::size_t i, const auto& emit) {
                double x, y;
                ownCoordinates(f, points[i], x, y);
                x *= units.inverse;
                y *= units.inverse;
                // r = y - a x^2 with x = u . q, y = n . q; du/dangle = n,
                // dn/dangle = -u, dq/dv = -I.
                const double slope = 2.0 * a * x;
                emit(std::array<double, kFree>{f.s + slope * f.c, -f.c + slope * f.s, -x - slope * y, -x * x},
                     y - a * x * x);
            });
        if (!sums.allFinite()) return csys_err_overflow;
        return report(solveCovariance(sums), {1, 1, 0, -1}, units, uncertainty);
    });
}

}  // extern "C"
