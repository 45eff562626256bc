/* Prints the size of every record the C# binding mirrors and the offset of
 * each of its fields, one per line ("NAME size N", "NAME.FIELD N"), for the
 * binding's layout test to compare with its structs. */
#include <stddef.h>
#include <stdio.h>

#include "cfit.h"

/* The # operator turns the argument into text as spelled, so SIZE(cmath_vect) prints "cmath_vect
   size N". %zu is the conversion for the size_t that sizeof yields. */
#define SIZE(T) printf(#T " size %zu\n", sizeof(T))
/* Adjacent string literals join into one format: FIELD(cmath_vect, x) becomes "cmath_vect.x
   %zu\n". offsetof counts bytes from the start of T and cannot be applied to a bit-field. */
#define FIELD(T, F) printf(#T "." #F " %zu\n", offsetof(T, F))

/* A type or field name that cfit.h does not declare stops the build here, but a field added there
   prints nothing until it is listed. The size line may not reveal it either, since a small field
   can fit into existing padding. */
int main(void) {
    SIZE(cmath_vect); FIELD(cmath_vect, x); FIELD(cmath_vect, y);
    SIZE(cmath_vect32_8); FIELD(cmath_vect32_8, x); FIELD(cmath_vect32_8, y);
    SIZE(cmath_shapeFLine); FIELD(cmath_shapeFLine, distance); FIELD(cmath_shapeFLine, cosine);
    FIELD(cmath_shapeFLine, sine); FIELD(cmath_shapeFLine, angle); FIELD(cmath_shapeFLine, normalX);
    FIELD(cmath_shapeFLine, normalY);
    SIZE(cmath_matrix); FIELD(cmath_matrix, m00); FIELD(cmath_matrix, m01); FIELD(cmath_matrix, m10);
    FIELD(cmath_matrix, m11);
    /* For a member that is itself a record, only its starting offset is printed, not the offsets
       inside it. */
    SIZE(cmath_xformLinear); FIELD(cmath_xformLinear, t); FIELD(cmath_xformLinear, m);
    SIZE(cmath_xformRigid); FIELD(cmath_xformRigid, angle); FIELD(cmath_xformRigid, cosine);
    FIELD(cmath_xformRigid, sine); FIELD(cmath_xformRigid, t);
    SIZE(cmath_shapeEllipse); FIELD(cmath_shapeEllipse, xform); FIELD(cmath_shapeEllipse, radiusX);
    FIELD(cmath_shapeEllipse, radiusY); FIELD(cmath_shapeEllipse, angle); FIELD(cmath_shapeEllipse, cosine);
    FIELD(cmath_shapeEllipse, sine); FIELD(cmath_shapeEllipse, inverseRadiusX);
    FIELD(cmath_shapeEllipse, inverseRadiusY);
    SIZE(cmath_shapeParabola); FIELD(cmath_shapeParabola, pose); FIELD(cmath_shapeParabola, coefficient);
    SIZE(cmath_circle); FIELD(cmath_circle, center); FIELD(cmath_circle, radius);
    SIZE(cstd_vector32); FIELD(cstd_vector32, data); FIELD(cstd_vector32, size); FIELD(cstd_vector32, capacity);
    SIZE(cstd_vectord); FIELD(cstd_vectord, data); FIELD(cstd_vectord, size); FIELD(cstd_vectord, capacity);
    /* sizeof covers the vector record alone, not the elements reached through data. Pointer width
       enters these numbers, so they hold only for the ABI this program is built for. */
    SIZE(cstd_vector_cmath_vect); FIELD(cstd_vector_cmath_vect, data); FIELD(cstd_vector_cmath_vect, size);
    FIELD(cstd_vector_cmath_vect, capacity);
    SIZE(cmath_lineFitParams); FIELD(cmath_lineFitParams, numIgnore); FIELD(cmath_lineFitParams, rmsLimit);
    FIELD(cmath_lineFitParams, fitMode);
    /* Padding shows up as a jump in the next offset: a 4-byte flag followed by a member aligned to
       8 bytes puts that member at 8, not 4. */
    SIZE(cmath_lineFitResult); FIELD(cmath_lineFitResult, accepted); FIELD(cmath_lineFitResult, line);
    FIELD(cmath_lineFitResult, rmsError); FIELD(cmath_lineFitResult, ignoredIndices);
    SIZE(cmath_circleFitParams); FIELD(cmath_circleFitParams, numIgnore); FIELD(cmath_circleFitParams, rmsLimit);
    FIELD(cmath_circleFitParams, radiusMode); FIELD(cmath_circleFitParams, radius);
    FIELD(cmath_circleFitParams, method); FIELD(cmath_circleFitParams, refine);
    SIZE(cmath_circleFitResult); FIELD(cmath_circleFitResult, accepted); FIELD(cmath_circleFitResult, circle);
    FIELD(cmath_circleFitResult, rmsError); FIELD(cmath_circleFitResult, ignoredIndices);
    SIZE(cfit_roundnessParams); FIELD(cfit_roundnessParams, numIgnore);
    SIZE(cfit_roundnessResult); FIELD(cfit_roundnessResult, center); FIELD(cfit_roundnessResult, innerRadius);
    FIELD(cfit_roundnessResult, outerRadius); FIELD(cfit_roundnessResult, roundness);
    FIELD(cfit_roundnessResult, ignoredIndices);
    SIZE(cmath_ellipseFitParams); FIELD(cmath_ellipseFitParams, numIgnore); FIELD(cmath_ellipseFitParams, rmsLimit);
    SIZE(cmath_ellipseFitResult); FIELD(cmath_ellipseFitResult, accepted); FIELD(cmath_ellipseFitResult, ellipse);
    FIELD(cmath_ellipseFitResult, rmsError); FIELD(cmath_ellipseFitResult, ignoredIndices);
    SIZE(cmath_parabolaFitParams); FIELD(cmath_parabolaFitParams, maxIterations);
    SIZE(cmath_parabolaFitResult); FIELD(cmath_parabolaFitResult, valid); FIELD(cmath_parabolaFitResult, parabola);
    FIELD(cmath_parabolaFitResult, rmsError);
    /* Swapping two members of equal size leaves the record size unchanged, so only the offset
       lines can show a changed order. */
    SIZE(cmath_pointToPointFitParams); FIELD(cmath_pointToPointFitParams, rmsLimit);
    FIELD(cmath_pointToPointFitParams, dof);
    SIZE(cmath_pointToPointFitResult); FIELD(cmath_pointToPointFitResult, accepted);
    FIELD(cmath_pointToPointFitResult, xform); FIELD(cmath_pointToPointFitResult, rmsError);
    SIZE(cmath_pointToLineFitParams); FIELD(cmath_pointToLineFitParams, rmsLimit);
    FIELD(cmath_pointToLineFitParams, dof);
    SIZE(cmath_pointToLineFitResult); FIELD(cmath_pointToLineFitResult, accepted);
    FIELD(cmath_pointToLineFitResult, xform); FIELD(cmath_pointToLineFitResult, rmsError);
    /* Nothing is compared here, so exit status 0 does not mean that the layouts agree; that is for
       whoever reads the output. */
    return 0;
}
