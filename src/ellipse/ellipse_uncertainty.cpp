// Residuals and uncertainty of a fitted ellipse (cfit_ellipseResiduals,
// cfit_ellipseUncertainty): the shortest distance from each point to the
// ellipse, by the nearest-point solver the robust ellipse fit uses, and
// its derivatives by the ellipse's parameters at the nearest point. Each
// point is taken relative to the centre, in the ellipse's own axes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/ellipse/point_distance.hpp"
#include "src/uncertainty/normal_equations.hpp"

namespace {

using namespace cfit::uncertainty;
using cfit::ellipse::NearestPoint;
using cfit::ellipse::nearestOnEllipse;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The ellipse as the functions read it: centre, radii along the unit
// direction (c, s) and its normal.
struct Axes {
    cmath_vect centre;
    double a, b, c, s;
    bool valid;
};

Axes axesOf(const cmath_shapeEllipse& e) {
    const double length = planeLength(e.cosine, e.sine);
    const bool valid = finite(e.xform.t) && std::isfinite(e.radiusX) && std::isfinite(e.radiusY) &&
                       e.radiusX > 0.0 && e.radiusY > 0.0 && length > 0.0 && std::isfinite(length);
    if (!valid) return {{0.0, 0.0}, 1.0, 1.0, 1.0, 0.0, false};
    return {e.xform.t, e.radiusX, e.radiusY, e.cosine / length, e.sine / length, true};
}

// The nearest point of p, offsets from the centre scaled by inverse.
NearestPoint nearestOf(const Axes& e, const cmath_vect& p, double inverse, double a, double b) {
    const double dx = (p.x - e.centre.x) * inverse, dy = (p.y - e.centre.y) * inverse;
    return nearestOnEllipse(a, b, e.c * dx + e.s * dy, e.c * dy - e.s * dx);
}

// The derivatives of the signed distance by centre x, centre y, radiusX,
// radiusY and angle, at the nearest point (xi, eta) in the axes. The
// distance is n . (p - q) for the unit outward normal n at q; moving q
// along the ellipse changes it only to second order, so each derivative is
// -n . dq/dparameter at a fixed place on the ellipse: -n for the centre,
// -n_u xi / a and -n_v eta / b for the radii, n_u eta - n_v xi for the
// angle. The last is formed as xi eta (b^2 - a^2) / (a^2 b^2 |g|), g the
// unnormalised normal, so that it keeps its digits near a circle and is 0
// on one.
std::array<double, 5> distanceDerivatives(const Axes& e, const NearestPoint& q, double a, double b) {
    const double gx = q.x0 / (a * a), gy = q.x1 / (b * b);
    const double length = planeLength(gx, gy);
    const double nu = gx / length, nv = gy / length;
    const double turn = q.x0 * q.x1 * ((b - a) * (b + a)) / (a * a * (b * b) * length);
    return {-(e.c * nu - e.s * nv), -(e.s * nu + e.c * nv), -nu * q.x0 / a, -nv * q.x1 / b, turn};
}

}  // namespace

extern "C" {

CFIT_API int32_t cfit_ellipseResiduals(const cmath_vect* points, int32_t count, const cmath_shapeEllipse* ellipse,
                                       double* residuals) {
    return cfit::guarded([&]() -> int32_t {
        if (ellipse == nullptr || (count > 0 && (points == nullptr || residuals == nullptr)))
            return csys_err_nullPointer;
        const Axes e = axesOf(*ellipse);
        if (count < 0 || !e.valid) return csys_err_badArgument;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(points, n));
        for (std::size_t i = 0; i < n; ++i) residuals[i] = nearestOf(e, points[i], 1.0, e.a, e.b).distance;
        return 0;
    });
}

CFIT_API int32_t cfit_ellipseUncertainty(const cmath_vect* points, const double* weights, int32_t count,
                                         const cmath_shapeEllipse* ellipse, cfit_uncertainty* uncertainty) {
    return cfit::guarded([&]() -> int32_t {
        constexpr int kFree = 5;  // centre x, centre y, radiusX, radiusY, angle
        if (ellipse == nullptr || uncertainty == nullptr || (count > 0 && points == nullptr))
            return csys_err_nullPointer;
        const Axes e = axesOf(*ellipse);
        if (count < 0 || !e.valid) return csys_err_badArgument;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(points, n));
        CFIT_FORWARD_IF_ERROR(checkWeights(weights, n));
        if (positiveWeights(weights, n) < kFree + 1) return cmath_err_tooFewPoints;

        const Units units = unitsFor(std::max({largestOffset(points, n, e.centre), e.a, e.b}));
        const double a = e.a * units.inverse, b = e.b * units.inverse;
        const auto weight = [&](std::size_t i) { return weightOf(weights, i); };
        const Powers powers{1, 1, 1, 1, 0};

        if (e.a != e.b) {
            const auto sums = accumulate<kFree>(n, weight, [&](std::size_t i, const auto& emit) {
                const NearestPoint q = nearestOf(e, points[i], units.inverse, a, b);
                emit(distanceDerivatives(e, q, a, b), q.distance);
            });
            if (!sums.allFinite()) return csys_err_overflow;
            report(solveCovariance(sums), powers, units, uncertainty);
            return 0;
        }

        // A circle has no direction: the angle's column is 0. The centre
        // and radii are solved alone, the angle still counted among the
        // free parameters (the degrees of freedom are m - 5), and its
        // entries are +inf.
        constexpr int kShape = kFree - 1;
        const auto sums = accumulate<kShape>(n, weight, [&](std::size_t i, const auto& emit) {
            const NearestPoint q = nearestOf(e, points[i], units.inverse, a, b);
            const auto row = distanceDerivatives(e, q, a, b);
            emit(std::array<double, kShape>{row[0], row[1], row[2], row[3]}, q.distance);
        });
        if (!sums.allFinite()) return csys_err_overflow;
        const FreeCovariance shape =
            solveCovariance(kShape, sums.values.data(), sums.weightedSquares(), sums.equations() - 1.0);
        Square derivative{};
        for (int k = 0; k < kShape; ++k) derivative[k][k] = 1.0;
        cfit_uncertainty u;
        report(shape, powers, units, kFree, derivative, powers, kFree, &u);
        constexpr int kAngle = cfit_ellipseParameter_angle;
        for (int k = 0; k < kFree; ++k) u.covariance[kAngle][k] = u.covariance[k][kAngle] = kInfinity;
        u.standardUncertainty[kAngle] = kInfinity;
        u.conditionRatio = 0.0;
        u.undetermined = 1u;
        *uncertainty = u;
        return 0;
    });
}

}  // extern "C"
