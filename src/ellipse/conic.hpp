// Pieces of the ellipse fits that work on a solved conic or a fitted
// ellipse: the conversion of a conic into an ellipse with its degeneracy
// tests, the cross-product null vector of a 3x3 matrix, and the RMS of
// radial distances. Inline so that the tests can reach them; they call only
// exported services.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/ellipse/point_passes.hpp"

namespace cfit::ellipse {

// The six coefficients of a x^2 + b xy + c y^2 + d x + e y + f = 0.
struct Conic {
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

// Relative size below which a ratio of quadratic coefficients counts as 0.
inline constexpr double kRatioTolerance = 1e-10;
// Length below which a 3-vector counts as zero in the null-vector search.
inline constexpr double kNullLength = 1e-32;

// Whether the quadratic part is, within kRatioTolerance, a multiple of x^2
// alone or of y^2 alone: such a conic is a pair of lines, not an ellipse.
// The second ratio of each pair is tested only when the first is 0.
inline bool isSingleSquare(double a, double b, double c) {
    const double overA = 1.0 / a;
    if (cmath_double_epsilonEqual(overA * c, 0.0, kRatioTolerance) &&
        cmath_double_epsilonEqual(overA * b, 0.0, kRatioTolerance))
        return true;
    const double overC = 1.0 / c;
    return cmath_double_epsilonEqual(overC * b, 0.0, kRatioTolerance) &&
           cmath_double_epsilonEqual(overC * a, 0.0, kRatioTolerance);
}

// The ellipse of a solved conic; ellipse is left as it was on failure.
inline int32_t conicToEllipse(const Conic& k, cmath_shapeEllipse* ellipse) {
    CFIT_RETURN_ERROR_IF(isSingleSquare(k.a, k.b, k.c), cmath_err_degenerate);
    return cmath_shapeEllipse_initAlgebraic(ellipse, k.a, k.b, k.c, k.d, k.e, k.f);
}

// A unit vector normal to the rows r0, r1, r2 of a matrix of rank 2 (the
// longest cross product of two unit rows, ties to the earlier pair), or the
// zero vector when no two rows span a plane. Rows shorter than kNullLength
// take no part.
inline int32_t crossProductNullVector(const cmath_vect3 (&rows)[3], cmath_vect3* out) {
    cmath_vect3 unit[3];
    for (int k = 0; k < 3; ++k) {
        double length = 0;
        CFIT_FORWARD_IF_ERROR(cmath_vect3_getLength(&rows[k], &length));
        if (length > kNullLength) {
            CFIT_FORWARD_IF_ERROR(cmath_vect3_getUnit(&rows[k], &unit[k]));
        } else {
            CFIT_FORWARD_IF_ERROR(cmath_vect3_initClear(&unit[k]));
        }
    }
    cmath_vect3 c01, c02, c12;
    double l01 = 0, l02 = 0, l12 = 0;
    CFIT_FORWARD_IF_ERROR(cmath_vect3_cross(&unit[0], &unit[1], &c01));
    CFIT_FORWARD_IF_ERROR(cmath_vect3_cross(&unit[0], &unit[2], &c02));
    CFIT_FORWARD_IF_ERROR(cmath_vect3_cross(&unit[1], &unit[2], &c12));
    CFIT_FORWARD_IF_ERROR(cmath_vect3_getLength(&c01, &l01));
    CFIT_FORWARD_IF_ERROR(cmath_vect3_getLength(&c02, &l02));
    CFIT_FORWARD_IF_ERROR(cmath_vect3_getLength(&c12, &l12));
    if (l01 >= l02 && l01 >= l12 && l01 > kNullLength) return cmath_vect3_getUnit(&c01, out);
    if (l02 >= l01 && l02 >= l12 && l02 > kNullLength) return cmath_vect3_getUnit(&c02, out);
    if (l12 > kNullLength) return cmath_vect3_getUnit(&c12, out);
    return cmath_vect3_initClear(out);
}

// RMS of the radial distances of count points from ellipse: the distance
// from each point to where the ray from the centre through it meets the
// ellipse. A point at the centre counts the smaller radius. pointAt(i)
// gives the i-th point; *rms holds the running sum until the end.
template <class PointAt>
int32_t radialRms(const cmath_shapeEllipse& ellipse, int32_t count, PointAt&& pointAt, double* rms) {
    *rms = 0.0;
    cmath_xformLinear toEllipse, toUnitCircle;
    cmath_vect center, radii;
    CFIT_FORWARD_IF_ERROR(cmath_shapeEllipse_getXform(&ellipse, &toEllipse));
    CFIT_FORWARD_IF_ERROR(cmath_xformLinear_getInverse(&toEllipse, &toUnitCircle));
    CFIT_FORWARD_IF_ERROR(cmath_shapeEllipse_getCenter(&ellipse, &center));
    CFIT_FORWARD_IF_ERROR(cmath_shapeEllipse_getRadii(&ellipse, &radii));
    const double smallerRadius = radii.x < radii.y ? radii.x : radii.y;
    for (int32_t i = 0; i < count; ++i) {
        const cmath_vect p = pointAt(i);
        cmath_vect offset, u;
        CFIT_FORWARD_IF_ERROR(cmath_vect_initSubtract(&offset, &p, &center));
        CFIT_FORWARD_IF_ERROR(cmath_matrix_mapPoint(&toUnitCircle.m, &offset, &u));
        if (u.x == 0.0 && u.y == 0.0) {
            *rms += smallerRadius * smallerRadius;
            continue;
        }
        // u - u/|u| is the offset from the unit circle along the ray; the
        // ellipse's matrix carries it back to the point's own scale.
        cmath_vect w, beyond, g;
        CFIT_FORWARD_IF_ERROR(cmath_vect_getUnit(&u, &w));
        CFIT_FORWARD_IF_ERROR(cmath_vect_initSubtract(&beyond, &u, &w));
        CFIT_FORWARD_IF_ERROR(cmath_matrix_mapPoint(&toEllipse.m, &beyond, &g));
        *rms += g.y * g.y + g.x * g.x;
    }
    *rms = std::sqrt(*rms / count);
    return cmath_ok;
}

// The point-by-point form on a span.
inline int32_t radialRmsPlain(const cmath_shapeEllipse& ellipse, std::span<const cmath_vect> points,
                              double* rms) {
    return radialRms(ellipse, static_cast<int32_t>(points.size()),
                     [&](int32_t i) { return points[static_cast<std::size_t>(i)]; }, rms);
}

// The centre, both matrices and the centre term of ellipse's radial
// distances.
//
// The inverse of the matrix is its adjugate over its determinant where the
// entries lie well inside the range of doubles (the companion's inverse,
// which scales the matrix first, within rounding); elsewhere the companion
// forms it, and reports a matrix it cannot invert.
inline int32_t radialFrame(const cmath_shapeEllipse& ellipse, RadialFrame& f) {
    constexpr double kLow = 0x1p-500, kHigh = 0x1p+500;
    cmath_xformLinear toEllipse, toUnitCircle;
    cmath_vect radii;
    CFIT_FORWARD_IF_ERROR(cmath_shapeEllipse_getXform(&ellipse, &toEllipse));
    const cmath_matrix& x = toEllipse.m;
    const double largest = std::fmax(std::fmax(std::fabs(x.m00), std::fabs(x.m01)),
                                     std::fmax(std::fabs(x.m10), std::fabs(x.m11)));
    const double det = x.m00 * x.m11 - x.m01 * x.m10;
    if (largest >= kLow && largest <= kHigh && std::fabs(det) >= kLow * largest) {
        const double inverse = 1.0 / det;
        toUnitCircle.m = cmath_matrix{x.m11 * inverse, -x.m01 * inverse, -x.m10 * inverse,
                                      x.m00 * inverse};
    } else {
        CFIT_FORWARD_IF_ERROR(cmath_xformLinear_getInverse(&toEllipse, &toUnitCircle));
    }
    CFIT_FORWARD_IF_ERROR(cmath_shapeEllipse_getCenter(&ellipse, &f.center));
    CFIT_FORWARD_IF_ERROR(cmath_shapeEllipse_getRadii(&ellipse, &radii));
    const double smallerRadius = radii.x < radii.y ? radii.x : radii.y;
    f.toEllipse = toEllipse.m;
    f.toUnitCircle = toUnitCircle.m;
    f.centerTerm = smallerRadius * smallerRadius;
    return cmath_ok;
}

// The RMS of radial distances of points from f in one vectorised pass,
// the same values as the point-by-point form within rounding. When a
// point's |u| lies outside the range where a square root of the sum of
// squares is exact to the ulp, the point-by-point form measures all points
// instead (and reports what it reports). With stopAbove finite, the pass
// ends once the sum of squares exceeds it: *rms is then that partial
// sum's RMS and *stopped is set.
// watch looks at the stop token after each leaf; a stop ends the pass with
// its code.
template <class Watch = NoWatch>
int32_t radialRms(const cmath_shapeEllipse& ellipse, const RadialFrame& f, std::span<const cmath_vect> points,
                  double* rms, double stopAbove = HUGE_VAL, bool* stopped = nullptr, Watch&& watch = Watch{}) {
    const RadialSum s = radialSquares(f, points, stopAbove, watch);
    if (stopped != nullptr) *stopped = false;
    if (watch.stopped()) return watch.stopCode();
    if (s.needsCompanion) return radialRmsPlain(ellipse, points, rms);
    if (stopped != nullptr) *stopped = s.stopped;
    *rms = std::sqrt(s.sum / static_cast<double>(points.size()));
    return cmath_ok;
}

inline int32_t radialRms(const cmath_shapeEllipse& ellipse, std::span<const cmath_vect> points,
                         double* rms) {
    RadialFrame f;
    CFIT_FORWARD_IF_ERROR(radialFrame(ellipse, f));
    return radialRms(ellipse, f, points, rms);
}

}  // namespace cfit::ellipse
