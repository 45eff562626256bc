// 2x2 matrices, affine and rigid plane transforms, and the tolerance
// comparisons of scalars and angles.
#include <algorithm>
#include <cmath>

#include "cfit_cmath.h"
#include "companion/cmath/angles.hpp"
#include "companion/cstd/status.hpp"

namespace {

// Rotates p counterclockwise by the angle whose cosine and sine are given. Passing -sine applies
// the transpose, which is the inverse rotation; cmath_xformRigid_getInverse relies on this.
cmath_vect rotate(double cosine, double sine, const cmath_vect& p) {
    return cmath_vect{cosine * p.x - sine * p.y, sine * p.x + cosine * p.y};
}

// The cosine and sine are computed from the wrapped angle that is stored, so the three fields
// agree and rounding in the rotation does not build up over repeated compositions.
cmath_xformRigid rigid(double angle, double tx, double ty) {
    const double a = cfit::cmath::wrapAngle(angle);
    return cmath_xformRigid{a, std::cos(a), std::sin(a), cmath_vect{tx, ty}};
}

}  // namespace

extern "C" {

// The a == b test comes first because inf - inf is NaN, which would make two equal infinities
// compare unequal. A NaN operand gives 0.
int32_t cmath_double_epsilonEqual(double a, double b, double eps) {
    return (a == b || std::fabs(a - b) <= eps) ? 1 : 0;
}

int32_t cmath_double_equal(double a, double b) { return a == b ? 1 : 0; }

// Compares directions, so whole turns are ignored: std::remainder brings the difference into [-pi,
// pi]. For 3.1 and -3.1 the difference 6.2 becomes about -0.083, equal for eps = 0.1. A null
// argument yields 0, "not equal", and not an error code.
int32_t cmath_radian_epsilonEqual(const double* a, const double* b, const double* eps) {
    if (a == nullptr || b == nullptr || eps == nullptr) return 0;
    if (*a == *b) return 1;
    return std::fabs(std::remainder(*a - *b, cfit::cmath::kTwoPi)) <= *eps ? 1 : 0;
}

int32_t cmath_matrix_init(cmath_matrix* m, double m00, double m01, double m10, double m11) {
    CFIT_RETURN_ERROR_IF(m == nullptr, csys_err_nullPointer);
    *m = cmath_matrix{m00, m01, m10, m11};
    return cmath_ok;
}

int32_t cmath_matrix_mapPoint(const cmath_matrix* m, const cmath_vect* p, cmath_vect* out) {
    CFIT_RETURN_ERROR_IF(m == nullptr || p == nullptr || out == nullptr, csys_err_nullPointer);
    *out = cmath_vect{m->m00 * p->x + m->m01 * p->y, m->m10 * p->x + m->m11 * p->y};
    return cmath_ok;
}

int32_t cmath_xformLinear_initIdentity(cmath_xformLinear* out) {
    CFIT_RETURN_ERROR_IF(out == nullptr, csys_err_nullPointer);
    *out = cmath_xformLinear{cmath_vect{0.0, 0.0}, cmath_matrix{1.0, 0.0, 0.0, 1.0}};
    return cmath_ok;
}

// Inverts p = M*q + t. The results are built in locals and out is written last, so out may be xf
// itself and is left unchanged on failure.
int32_t cmath_xformLinear_getInverse(const cmath_xformLinear* xf, cmath_xformLinear* out) {
    CFIT_RETURN_ERROR_IF(xf == nullptr || out == nullptr, csys_err_nullPointer);
    // The determinant is formed from M / 2^k, with the largest entry in
    // [1, 2), so that it neither overflows nor underflows; M^-1 is then
    // (M / 2^k)^-1 / 2^k.
    const cmath_matrix& x = xf->m;
    const double largest = std::max({std::fabs(x.m00), std::fabs(x.m01), std::fabs(x.m10),
                                     std::fabs(x.m11)});
    // This must precede std::ilogb, which has no usable exponent for zero or infinity. A NaN entry
    // that std::max passes over makes det NaN and is rejected below.
    CFIT_RETURN_ERROR_IF(!(largest > 0.0) || !std::isfinite(largest), csys_err_singular);
    // For the diagonal matrix (8, 2), k = 3 and m is diagonal (1, 0.25) with det = 0.25; the
    // inverse entries 1 and 4 scaled by 2^-3 give 0.125 and 0.5.
    const int k = std::ilogb(largest);
    const cmath_matrix m{std::ldexp(x.m00, -k), std::ldexp(x.m01, -k), std::ldexp(x.m10, -k),
                         std::ldexp(x.m11, -k)};
    const double det = m.m00 * m.m11 - m.m01 * m.m10;
    // The zero test is exact, with no tolerance: a nearly singular matrix passes and gets a large
    // inverse.
    CFIT_RETURN_ERROR_IF(det == 0.0 || !std::isfinite(det), csys_err_singular);
    const cmath_matrix inv{std::ldexp(m.m11 / det, -k), std::ldexp(-m.m01 / det, -k),
                           std::ldexp(-m.m10 / det, -k), std::ldexp(m.m00 / det, -k)};
    // Scaling back can overflow although det is fine: entries near 1e-310 have inverses near
    // 1e310.
    CFIT_RETURN_ERROR_IF(!std::isfinite(inv.m00) || !std::isfinite(inv.m01) ||
                             !std::isfinite(inv.m10) || !std::isfinite(inv.m11),
                         csys_err_singular);
    // q = M^-1*p - M^-1*t, so the new translation is -M^-1*t.
    const cmath_vect t{-(inv.m00 * xf->t.x + inv.m01 * xf->t.y),
                       -(inv.m10 * xf->t.x + inv.m11 * xf->t.y)};
    *out = cmath_xformLinear{t, inv};
    return cmath_ok;
}

int32_t cmath_xformLinear_mapPoint(const cmath_xformLinear* xf, const cmath_vect* p,
                                   cmath_vect* out) {
    CFIT_RETURN_ERROR_IF(xf == nullptr || p == nullptr || out == nullptr, csys_err_nullPointer);
    const cmath_matrix& m = xf->m;
    *out = cmath_vect{m.m00 * p->x + m.m01 * p->y + xf->t.x, m.m10 * p->x + m.m11 * p->y + xf->t.y};
    return cmath_ok;
}

int32_t cmath_xformRigid_initAngleTrans(cmath_xformRigid* out, const double* angle,
                                        const cmath_vect* t) {
    CFIT_RETURN_ERROR_IF(out == nullptr || angle == nullptr || t == nullptr, csys_err_nullPointer);
    *out = rigid(*angle, t->x, t->y);
    return cmath_ok;
}

int32_t cmath_xformRigid_initAngleTransElements(cmath_xformRigid* out, const double* angle,
                                                double tx, double ty) {
    CFIT_RETURN_ERROR_IF(out == nullptr || angle == nullptr, csys_err_nullPointer);
    *out = rigid(*angle, tx, ty);
    return cmath_ok;
}

// b acts first, then a. With a a quarter turn plus (1, 0) and b a shift by (2, 0), moved is (0, 2)
// and the translation (1, 2). out may be a or b, since both are read before it is written.
int32_t cmath_xformRigid_initCompose(cmath_xformRigid* out, const cmath_xformRigid* a,
                                     const cmath_xformRigid* b) {
    CFIT_RETURN_ERROR_IF(out == nullptr || a == nullptr || b == nullptr, csys_err_nullPointer);
    // a(b(p)) = Ra*Rb*p + Ra*tb + ta.
    const cmath_vect moved = rotate(a->cosine, a->sine, b->t);
    const double tx = moved.x + a->t.x;
    const double ty = moved.y + a->t.y;
    *out = rigid(a->angle + b->angle, tx, ty);
    return cmath_ok;
}

// No division is needed, so only null pointers fail. For a quarter turn with t = (1, 0), back is
// (0, -1) and the inverse translation (0, 1).
int32_t cmath_xformRigid_getInverse(const cmath_xformRigid* xf, cmath_xformRigid* out) {
    CFIT_RETURN_ERROR_IF(xf == nullptr || out == nullptr, csys_err_nullPointer);
    // p = R*q + t  <=>  q = R^T*p - R^T*t.
    const cmath_vect back = rotate(xf->cosine, -xf->sine, xf->t);
    *out = rigid(-xf->angle, -back.x, -back.y);
    return cmath_ok;
}

// Uses the stored cosine and sine and never reads angle, so a pose filled in by hand must keep all
// three consistent.
int32_t cmath_xformRigid_mapPoint(const cmath_xformRigid* xf, const cmath_vect* p,
                                  cmath_vect* out) {
    CFIT_RETURN_ERROR_IF(xf == nullptr || p == nullptr || out == nullptr, csys_err_nullPointer);
    const cmath_vect r = rotate(xf->cosine, xf->sine, *p);
    *out = cmath_vect{r.x + xf->t.x, r.y + xf->t.y};
    return cmath_ok;
}

}  // extern "C"
