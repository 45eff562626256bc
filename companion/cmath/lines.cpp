// Infinite lines in direction/distance form: cosine*y - sine*x = d.
#include <cmath>

#include "cfit_cmath.h"
#include "companion/cmath/angles.hpp"
#include "companion/cstd/status.hpp"

namespace {

// Sets the fields that depend on the direction together, so that angle and normal cannot drift
// from cosine and sine. The normal is the direction turned by +90 degrees; distance is left to the
// caller.
void storeDirection(cmath_shapeFLine* line, double cosine, double sine) {
    line->cosine = cosine;
    line->sine = sine;
    line->angle = cfit::cmath::directionAngle(cosine, sine);
    line->normalX = -sine;
    line->normalY = cosine;
}

}  // namespace

extern "C" {

int32_t cmath_shapeFLine_init(cmath_shapeFLine* out) {
    CFIT_RETURN_ERROR_IF(out == nullptr, csys_err_nullPointer);
    out->distance = 0.0;
    storeDirection(out, 1.0, 0.0);
    return cmath_ok;
}

// The pair is stored as given, without normalising; distanceFrom yields a length only if it is a
// unit vector. (0, 0) has no direction and is refused.
int32_t cmath_shapeFLine_initCosSinDistance(cmath_shapeFLine* out, double cosine, double sine,
                                            double d) {
    CFIT_RETURN_ERROR_IF(out == nullptr, csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(cosine == 0.0 && sine == 0.0, csys_err_badArgument);
    out->distance = d;
    storeDirection(out, cosine, sine);
    return cmath_ok;
}

// Keeps distance, so the line turns about the origin, not about a point of its own. The stored
// angle is recomputed from cosine and sine: 3pi/2 reads back as about -pi/2.
int32_t cmath_shapeFLine_setAngle(cmath_shapeFLine* line, const double* angle) {
    CFIT_RETURN_ERROR_IF(line == nullptr || angle == nullptr, csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(!std::isfinite(*angle), csys_err_badArgument);
    storeDirection(line, std::cos(*angle), std::sin(*angle));
    return cmath_ok;
}

int32_t cmath_shapeFLine_getAngle(const cmath_shapeFLine* line, double* angle) {
    CFIT_RETURN_ERROR_IF(line == nullptr || angle == nullptr, csys_err_nullPointer);
    *angle = line->angle;
    return cmath_ok;
}

int32_t cmath_shapeFLine_getCosine(const cmath_shapeFLine* line, double* c) {
    CFIT_RETURN_ERROR_IF(line == nullptr || c == nullptr, csys_err_nullPointer);
    *c = line->cosine;
    return cmath_ok;
}

int32_t cmath_shapeFLine_getSine(const cmath_shapeFLine* line, double* s) {
    CFIT_RETURN_ERROR_IF(line == nullptr || s == nullptr, csys_err_nullPointer);
    *s = line->sine;
    return cmath_ok;
}

// Signed: positive on the side opposite the normal. For angle 0 and distance 2, the line y = 2,
// the point (5, 3) gives 0 - 3 + 2 = -1.
int32_t cmath_shapeFLine_distanceFrom(const cmath_shapeFLine* line, const cmath_vect* p,
                                      double* f) {
    CFIT_RETURN_ERROR_IF(line == nullptr || p == nullptr || f == nullptr, csys_err_nullPointer);
    *f = line->sine * p->x - line->cosine * p->y + line->distance;
    return cmath_ok;
}

}  // extern "C"
