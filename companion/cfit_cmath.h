/*
 * cfit_cmath.h - geometry and numerics services: 2-D and 3-D vectors,
 * lines, ellipses, parabolas, linear and rigid transforms, dense matrices,
 * polynomial roots and a Levenberg-Marquardt solver.
 *
 * Records here are plain C structs whose layout is part of the ABI. Every
 * function returns an int32_t result code (negative: failure) unless it is
 * documented as a boolean, which returns 1 or 0.
 */
#ifndef CFIT_CMATH_H
#define CFIT_CMATH_H

#include <stdint.h>

#include "cfit_base.h"
#include "cfit_cstd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* 2-D vectors                                                              */
/* ------------------------------------------------------------------------ */

/* A point or a vector of the plane. */
typedef struct cmath_vect {
    double x;
    double y;
} cmath_vect;

/* out = (x, y). */
CFIT_API int32_t cmath_vect_init(cmath_vect* out, double x, double y);
/* out = a + b; out may alias a or b. */
CFIT_API int32_t cmath_vect_initAdd(cmath_vect* out, const cmath_vect* a, const cmath_vect* b);
/* out = a - b; out may alias a or b. */
CFIT_API int32_t cmath_vect_initSubtract(cmath_vect* out, const cmath_vect* a, const cmath_vect* b);
/* out = v * s; out may alias v. */
CFIT_API int32_t cmath_vect_initMultiply(cmath_vect* out, const cmath_vect* v, double s);
/* *f = a . b */
CFIT_API int32_t cmath_vect_dot(const cmath_vect* a, const cmath_vect* b, double* f);
/* out = v / |v|. @return csys_err_badArgument when v is (0, 0). */
CFIT_API int32_t cmath_vect_getUnit(const cmath_vect* v, cmath_vect* out);
/* *angle = atan2(v.y, v.x) in (-pi, pi]. */
CFIT_API int32_t cmath_vect_getDirection(const cmath_vect* v, double* angle);

/* Vector of cmath_vect (point lists); see CSTD_DECLARE_VECTOR. */
CSTD_DECLARE_VECTOR(cstd_vector_cmath_vect, cmath_vect);

/* ------------------------------------------------------------------------ */
/* Lines                                                                    */
/* ------------------------------------------------------------------------ */

/*
 * An infinite line with unit direction (cosine, sine) and signed distance d:
 * the points p with cosine*p.y - sine*p.x = d. The distance is the first
 * field and may be read and written in place; the other fields depend only
 * on the direction.
 */
typedef struct cmath_shapeFLine {
    double distance; /* d */
    double cosine;   /* direction x */
    double sine;     /* direction y */
    double angle;    /* atan2(sine, cosine) */
    double normalX;  /* unit normal (-sine, cosine) */
    double normalY;
} cmath_shapeFLine;

/* The default line: direction (1, 0) through the origin (the x axis). */
CFIT_API int32_t cmath_shapeFLine_init(cmath_shapeFLine* out);
/* Stores (cosine, sine, d) as given (the direction is expected to be a unit
 * vector). @return csys_err_badArgument when (cosine, sine) is (0, 0). */
CFIT_API int32_t cmath_shapeFLine_initCosSinDistance(cmath_shapeFLine* out, double cosine,
                                                     double sine, double d);
/* Sets the direction to angle (radians), keeping the distance. */
CFIT_API int32_t cmath_shapeFLine_setAngle(cmath_shapeFLine* line, const double* angle);
/* *angle = direction angle in (-pi, pi]. */
CFIT_API int32_t cmath_shapeFLine_getAngle(const cmath_shapeFLine* line, double* angle);
/* *c = cosine of the direction. */
CFIT_API int32_t cmath_shapeFLine_getCosine(const cmath_shapeFLine* line, double* c);
/* *s = sine of the direction. */
CFIT_API int32_t cmath_shapeFLine_getSine(const cmath_shapeFLine* line, double* s);
/* *f = sine*p.x - cosine*p.y + d: zero on the line, affine in p with
 * gradient (sine, -cosine). */
CFIT_API int32_t cmath_shapeFLine_distanceFrom(const cmath_shapeFLine* line, const cmath_vect* p,
                                               double* f);

/* Vector of lines; see CSTD_DECLARE_VECTOR. */
CSTD_DECLARE_VECTOR(cstd_vector_cmath_shapeFLine, cmath_shapeFLine);

/* ==== The remaining geometry and numerics services follow here. ==== */

#ifdef __cplusplus
}
#endif

#endif /* CFIT_CMATH_H */
