// Ellipses in canonical pose: centre, semi-axes and axis angle, built from a
// transform of the unit circle or from the six coefficients of a conic.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "cfit_cmath.h"
#include "companion/cmath/angles.hpp"
#include "companion/cstd/status.hpp"

namespace {

using cfit::cmath::kPi;

// A discriminant 4ac - b^2 at or below this fraction of (|a| + |b| + |c|)^2
// is zero up to rounding: the conic is a parabola, not a long ellipse (the
// bound still admits axis ratios up to about 2e7).
constexpr double kDiscriminantTolerance = 1e-14;
// The constant term at the centre, relative to the terms it is formed from,
// below which the conic is a single point.
constexpr double kPointTolerance = 1e-14;

// angle reduced to (-pi/2, pi/2]: an axis direction.
double wrapAxisAngle(double angle) {
    const double a = std::remainder(angle, kPi);
    return a <= -kPi / 2 ? a + kPi : a;
}

bool allFinite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// The binary exponent of the largest magnitude among values (0 when all are
// zero). Dividing by its power of two is exact and brings the largest to
// [1, 2), so that squares and products of the values neither overflow nor
// underflow.
int scaleExponent(std::initializer_list<double> values) {
    double largest = 0.0;
    for (double v : values) largest = std::max(largest, std::fabs(v));
    return largest > 0.0 ? std::ilogb(largest) : 0;
}

// Fills e from its centre, semi-axes (radiusX along angle) and angle.
int32_t storeCanonical(cmath_shapeEllipse* e, cmath_vect center, double radiusX, double radiusY,
                       double angle) {
    CFIT_RETURN_ERROR_IF(!allFinite({center.x, center.y, radiusX, radiusY, angle}),
                         cmath_err_notEllipse);
    CFIT_RETURN_ERROR_IF(!(radiusY > 0.0) || !(radiusX >= radiusY), cmath_err_notEllipse);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    e->xform.t = center;
    e->xform.m = cmath_matrix{c * radiusX, -s * radiusY, s * radiusX, c * radiusY};
    e->radiusX = radiusX;
    e->radiusY = radiusY;
    e->angle = angle;
    e->cosine = c;
    e->sine = s;
    e->inverseRadiusX = 1.0 / radiusX;
    e->inverseRadiusY = 1.0 / radiusY;
    return cmath_ok;
}

}  // namespace

extern "C" {

int32_t cmath_shapeEllipse_initFromXform(cmath_shapeEllipse* out, const cmath_xformLinear* xf) {
    CFIT_RETURN_ERROR_IF(out == nullptr || xf == nullptr, csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(!allFinite({xf->m.m00, xf->m.m01, xf->m.m10, xf->m.m11}),
                         cmath_err_notEllipse);
    // The radii scale with M and the angle does not: work on M / 2^k.
    const int k = scaleExponent({xf->m.m00, xf->m.m01, xf->m.m10, xf->m.m11});
    const cmath_matrix m{std::ldexp(xf->m.m00, -k), std::ldexp(xf->m.m01, -k),
                         std::ldexp(xf->m.m10, -k), std::ldexp(xf->m.m11, -k)};
    // The image of the unit circle is {x : (x - t)^T (M M^T)^-1 (x - t) = 1}:
    // its semi-axes are the eigenvectors of M M^T, its radii the square
    // roots of the eigenvalues (the singular values of M).
    const double p = m.m00 * m.m00 + m.m01 * m.m01;
    const double q = m.m00 * m.m10 + m.m01 * m.m11;
    const double s = m.m10 * m.m10 + m.m11 * m.m11;
    const double half = std::hypot(0.5 * (p - s), q);
    const double radiusX = std::sqrt(0.5 * (p + s) + half);
    const double det = std::fabs(m.m00 * m.m11 - m.m01 * m.m10);
    CFIT_RETURN_ERROR_IF(!(det > 0.0), cmath_err_notEllipse);
    const double radiusY = std::min(det / radiusX, radiusX);
    const double angle = half == 0.0 ? 0.0 : wrapAxisAngle(0.5 * std::atan2(2.0 * q, p - s));
    return storeCanonical(out, xf->t, std::ldexp(radiusX, k), std::ldexp(radiusY, k), angle);
}

int32_t cmath_shapeEllipse_initAlgebraic(cmath_shapeEllipse* out, double a, double b, double c,
                                         double d, double e, double f) {
    CFIT_RETURN_ERROR_IF(out == nullptr, csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(!allFinite({a, b, c, d, e, f}), cmath_err_notEllipse);
    // The conic does not change with the scale of its coefficients: bring
    // the largest to [1, 2) so that the products below stay in range.
    const int k = scaleExponent({a, b, c, d, e, f});
    // A product with a power of two is rounded as ldexp rounds it, and
    // costs less; the power itself must be a normal number.
    constexpr int kNormalExponent = 1000;
    if (k >= -kNormalExponent && k <= kNormalExponent) {
        const double down = std::ldexp(1.0, -k);
        a *= down, b *= down, c *= down, d *= down, e *= down, f *= down;
    } else {
        a = std::ldexp(a, -k), b = std::ldexp(b, -k), c = std::ldexp(c, -k);
        d = std::ldexp(d, -k), e = std::ldexp(e, -k), f = std::ldexp(f, -k);
    }
    // Work with the quadratic part positive definite.
    if (a + c < 0.0) {
        a = -a, b = -b, c = -c, d = -d, e = -e, f = -f;
    }
    const double disc = 4.0 * a * c - b * b;
    const double scale = std::fabs(a) + std::fabs(b) + std::fabs(c);
    CFIT_RETURN_ERROR_IF(!(disc > kDiscriminantTolerance * scale * scale), cmath_err_notEllipse);
    // Centre: the gradient of the conic vanishes.
    const cmath_vect center{(b * e - 2.0 * c * d) / disc, (b * d - 2.0 * a * e) / disc};
    // The conic is (p - m)^T Q (p - m) + fc = 0 with Q = [[a, b/2], [b/2, c]].
    const double dTerm = 0.5 * d * center.x;
    const double eTerm = 0.5 * e * center.y;
    const double fc = f + dTerm + eTerm;
    const double fScale = std::fabs(f) + std::fabs(dTerm) + std::fabs(eTerm);
    CFIT_RETURN_ERROR_IF(!(fc < -kPointTolerance * fScale), cmath_err_notEllipse);
    // Eigenvalues of Q; the smaller is formed from the determinant to avoid
    // cancellation. Its eigenvector, normal to that of the larger, is the
    // major axis.
    const double half = std::hypot(0.5 * (a - c), 0.5 * b);
    const double lambdaMax = 0.5 * (a + c) + half;
    const double lambdaMin = disc / (4.0 * lambdaMax);
    const double radiusX = std::sqrt(-fc / lambdaMin);
    const double radiusY = std::min(std::sqrt(-fc / lambdaMax), radiusX);
    const double angle = half == 0.0 ? 0.0 : wrapAxisAngle(0.5 * std::atan2(b, a - c) + kPi / 2);
    return storeCanonical(out, center, radiusX, radiusY, angle);
}

int32_t cmath_shapeEllipse_getCenter(const cmath_shapeEllipse* e, cmath_vect* center) {
    CFIT_RETURN_ERROR_IF(e == nullptr || center == nullptr, csys_err_nullPointer);
    *center = e->xform.t;
    return cmath_ok;
}

int32_t cmath_shapeEllipse_setCenter(cmath_shapeEllipse* e, const cmath_vect* center) {
    CFIT_RETURN_ERROR_IF(e == nullptr || center == nullptr, csys_err_nullPointer);
    e->xform.t = *center;
    return cmath_ok;
}

int32_t cmath_shapeEllipse_getXform(const cmath_shapeEllipse* e, cmath_xformLinear* xf) {
    CFIT_RETURN_ERROR_IF(e == nullptr || xf == nullptr, csys_err_nullPointer);
    *xf = e->xform;
    return cmath_ok;
}

int32_t cmath_shapeEllipse_getRadii(const cmath_shapeEllipse* e, cmath_vect* radii) {
    CFIT_RETURN_ERROR_IF(e == nullptr || radii == nullptr, csys_err_nullPointer);
    *radii = cmath_vect{e->radiusX, e->radiusY};
    return cmath_ok;
}

int32_t cmath_shapeEllipse_getAngle(const cmath_shapeEllipse* e, double* angle) {
    CFIT_RETURN_ERROR_IF(e == nullptr || angle == nullptr, csys_err_nullPointer);
    *angle = e->angle;
    return cmath_ok;
}

}  // extern "C"
