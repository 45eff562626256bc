// Residuals and uncertainty of a fitted line (cfit_lineResiduals,
// cfit_lineUncertainty): the free parameters are the angle and the line's
// offset at the points' weighted centroid, where the two are uncorrelated
// and the sums keep their digits far from the origin.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/uncertainty/normal_equations.hpp"

namespace {

using namespace cfit::uncertainty;

// The line's unit direction u and normal n, and d; false when the record
// is not finite or has no direction.
struct UnitLine {
    double c, s, d;
    bool valid;
};

UnitLine unitLine(const cmath_shapeFLine& line) {
    const Direction u = unitDirection(line.cosine, line.sine);
    if (!u.valid || !std::isfinite(line.distance) || !std::isfinite(line.angle)) return {0.0, 0.0, 0.0, false};
    return {u.x, u.y, line.distance, true};
}

// Signed distance n . p - d, n = (-s, c).
double signedDistance(const UnitLine& l, const cmath_vect& p) { return l.c * p.y - l.s * p.x - l.d; }

}  // namespace

extern "C" {

CFIT_API int32_t cfit_lineResiduals(const cmath_vect* points, int32_t count, const cmath_shapeFLine* line,
                                    double* residuals) {
    return cfit::guarded([&]() -> int32_t {
        if (line == nullptr || (count > 0 && (points == nullptr || residuals == nullptr)))
            return csys_err_nullPointer;
        if (count < 0) return csys_err_badArgument;
        const UnitLine l = unitLine(*line);
        if (!l.valid) return csys_err_badArgument;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(points, n));
        for (std::size_t i = 0; i < n; ++i) residuals[i] = signedDistance(l, points[i]);
        return 0;
    });
}

CFIT_API int32_t cfit_lineUncertainty(const cmath_vect* points, const double* weights, int32_t count,
                                      const cmath_shapeFLine* line, cfit_uncertainty* uncertainty) {
    return cfit::guarded([&]() -> int32_t {
        constexpr int kFree = 2;  // angle, offset at the centroid
        if (line == nullptr || uncertainty == nullptr || (count > 0 && points == nullptr))
            return csys_err_nullPointer;
        if (count < 0) return csys_err_badArgument;
        const UnitLine l = unitLine(*line);
        if (!l.valid) return csys_err_badArgument;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(points, n));
        CFIT_FORWARD_IF_ERROR(checkWeights(weights, n));
        if (positiveWeights(weights, n) < kFree + 1) return cmath_err_tooFewPoints;

        const Centroid g = weightedCentroid(points, weights, n);
        // Offset h of the line at g: r = n . (p - g) - h with h = d - n . g.
        const double h = l.d - (l.c * g.point.y - l.s * g.point.x);
        const Units units = unitsFor(std::max(largestOffset(points, n, g.point), std::abs(h)));
        const double hUnits = h * units.inverse;
        const auto sums = accumulate<kFree>(
            n, [&](std::size_t i) { return weightOf(weights, i); },
            [&](std::size_t i, const auto& emit) {
                const double qx = (points[i].x - g.point.x) * units.inverse;
                const double qy = (points[i].y - g.point.y) * units.inverse;
                const double along = l.c * qx + l.s * qy;
                const double across = l.c * qy - l.s * qx;
                // d r / d angle = -u . q (the normal turns towards -u), d r / d h = -1.
                emit(std::array<double, kFree>{-along, -1.0}, across - hUnits);
            });
        if (!sums.allFinite()) return csys_err_overflow;
        const FreeCovariance lineCov = solveCovariance(sums);

        // The located point also moves along the line with the centroid:
        // a third, independent coordinate of variance sigma^2 / sum w.
        FreeCovariance withPoint = lineCov;
        withPoint.size = 3;
        withPoint.covariance[2][2] = lineCov.singular ? INFINITY : lineCov.sigma * lineCov.sigma / g.totalWeight;

        // Reported: angle, d = h + n . g, point f = g + h n + a u.
        Square derivative{};
        derivative[cfit_lineParameter_angle][0] = 1.0;
        derivative[cfit_lineParameter_distance][0] = -(l.c * g.point.x + l.s * g.point.y);
        derivative[cfit_lineParameter_distance][1] = 1.0;
        derivative[cfit_lineParameter_pointX][0] = -h * l.c;
        derivative[cfit_lineParameter_pointX][1] = -l.s;
        derivative[cfit_lineParameter_pointX][2] = l.c;
        derivative[cfit_lineParameter_pointY][0] = -h * l.s;
        derivative[cfit_lineParameter_pointY][1] = l.c;
        derivative[cfit_lineParameter_pointY][2] = l.s;
        return report(withPoint, {0, 1, 1}, units, 4, derivative, {0, 1, 1, 1}, kFree, uncertainty);
    });
}

}  // extern "C"
