// Plane vectors: construction, arithmetic, dot product, unit vector and
// direction angle.
#include <cmath>

#include "cfit_cmath.h"
#include "companion/cmath/angles.hpp"
#include "companion/cstd/status.hpp"

extern "C" {

int32_t cmath_vect_init(cmath_vect* out, double x, double y) {
    CFIT_RETURN_ERROR_IF(out == nullptr, csys_err_nullPointer);
    *out = cmath_vect{x, y};
    return cmath_ok;
}

// The sum is complete before out is assigned, so out may be a or b; the same holds for the
// subtraction and scaling below.
int32_t cmath_vect_initAdd(cmath_vect* out, const cmath_vect* a, const cmath_vect* b) {
    CFIT_RETURN_ERROR_IF(out == nullptr || a == nullptr || b == nullptr, csys_err_nullPointer);
    *out = cmath_vect{a->x + b->x, a->y + b->y};
    return cmath_ok;
}

int32_t cmath_vect_initSubtract(cmath_vect* out, const cmath_vect* a, const cmath_vect* b) {
    CFIT_RETURN_ERROR_IF(out == nullptr || a == nullptr || b == nullptr, csys_err_nullPointer);
    *out = cmath_vect{a->x - b->x, a->y - b->y};
    return cmath_ok;
}

int32_t cmath_vect_initMultiply(cmath_vect* out, const cmath_vect* v, double s) {
    CFIT_RETURN_ERROR_IF(out == nullptr || v == nullptr, csys_err_nullPointer);
    *out = cmath_vect{v->x * s, v->y * s};
    return cmath_ok;
}

int32_t cmath_vect_dot(const cmath_vect* a, const cmath_vect* b, double* f) {
    CFIT_RETURN_ERROR_IF(a == nullptr || b == nullptr || f == nullptr, csys_err_nullPointer);
    *f = a->x * b->x + a->y * b->y;
    return cmath_ok;
}

// Fails for a vector without a usable direction and then leaves out unchanged.
int32_t cmath_vect_getUnit(const cmath_vect* v, cmath_vect* out) {
    CFIT_RETURN_ERROR_IF(v == nullptr || out == nullptr, csys_err_nullPointer);
    // std::hypot avoids overflow in the squares: (3e200, 4e200) has length 5e200 and gives (0.6,
    // 0.8).
    const double length = std::hypot(v->x, v->y);
    // The negated comparison rejects NaN as well as zero; the second test rejects infinite
    // components and lengths too large for a double.
    CFIT_RETURN_ERROR_IF(!(length > 0.0) || !std::isfinite(length), csys_err_badArgument);
    *out = cmath_vect{v->x / length, v->y / length};
    return cmath_ok;
}

// Unlike cmath_vect_getUnit, this does not check the length: a zero vector is passed on to
// directionAngle and the call still returns cmath_ok.
int32_t cmath_vect_getDirection(const cmath_vect* v, double* angle) {
    CFIT_RETURN_ERROR_IF(v == nullptr || angle == nullptr, csys_err_nullPointer);
    *angle = cfit::cmath::directionAngle(v->x, v->y);
    return cmath_ok;
}

}  // extern "C"

// Space vectors.
extern "C" {

int32_t cmath_vect3_initClear(cmath_vect3* out) {
    CFIT_RETURN_ERROR_IF(out == nullptr, csys_err_nullPointer);
    *out = cmath_vect3{0.0, 0.0, 0.0};
    return cmath_ok;
}

// Right-handed: x cross y is z, and swapping a and b flips the sign. Parallel vectors give zero
// without an error. All components are computed before the assignment, so out may be a or b.
int32_t cmath_vect3_cross(const cmath_vect3* a, const cmath_vect3* b, cmath_vect3* out) {
    CFIT_RETURN_ERROR_IF(a == nullptr || b == nullptr || out == nullptr, csys_err_nullPointer);
    *out = cmath_vect3{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                       a->x * b->y - a->y * b->x};
    return cmath_ok;
}

// A zero vector has length 0 and is not an error here; a non-finite length is also returned as it
// is.
int32_t cmath_vect3_getLength(const cmath_vect3* v, double* f) {
    CFIT_RETURN_ERROR_IF(v == nullptr || f == nullptr, csys_err_nullPointer);
    *f = std::hypot(v->x, v->y, v->z);
    return cmath_ok;
}

int32_t cmath_vect3_getUnit(const cmath_vect3* v, cmath_vect3* out) {
    CFIT_RETURN_ERROR_IF(v == nullptr || out == nullptr, csys_err_nullPointer);
    const double length = std::hypot(v->x, v->y, v->z);
    // Same rule as in the plane: zero, NaN and infinite lengths are refused before the division,
    // with out untouched.
    CFIT_RETURN_ERROR_IF(!(length > 0.0) || !std::isfinite(length), csys_err_badArgument);
    *out = cmath_vect3{v->x / length, v->y / length, v->z / length};
    return cmath_ok;
}

}  // extern "C"
