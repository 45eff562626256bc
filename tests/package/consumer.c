/* A C11 program built against the installed package: fits a line and uses
 * the containers, as an outside caller would. */
#include <math.h>
#include <stdio.h>

#include <cfit.h>

/* Exit status 0 means every check held; the first failed check ends the run with 1. */
int main(void) {
    const cmath_vect points[] = {{0.0, 1.0}, {1.0, 1.0}, {2.0, 1.0}, {3.0, 9.0}};
    cmath_lineFitParams params;
    cmath_lineFitResult result;
    cstd_vector32 indices;
    const int32_t seven = 7;
    int32_t size = 0;
    int32_t rc;

    printf("cfit %s\n", cfit_version());
    /* The || chain stops at the first failure, so each call runs only on a vector that the calls
       before it left usable. */
    if (cstd_vector32_construct(&indices, 0) < 0 || cstd_vector32_pushBack(&indices, &seven) < 0 ||
        cstd_vector32_getSize(&indices, &size) < 0 || size != 1) {
        fprintf(stderr, "vector calls failed\n");
        return 1;
    }
    cstd_vector32_destruct(&indices);

    cmath_lineFitParams_init(&params);
    params.numIgnore = 1;
    if (cmath_lineFitResult_construct(&result) < 0) return 1;
    rc = cmath_lineFit(points, 4, &params, &result);
    printf("%s: d=%g rms=%g accepted=%u\n", cfit_resultName(rc), result.line.distance,
           result.rmsError, (unsigned)result.accepted);
    /* Ignoring one point drops (3, 9), index 3, and leaves three points on y = 1, hence distance
       1; the tolerance only absorbs rounding. */
    if (rc < 0 || fabs(result.line.distance - 1.0) > 1e-12 || result.accepted != 1 ||
        result.ignoredIndices.size != 1 || result.ignoredIndices.data[0] != 3) {
        cmath_lineFitResult_destruct(&result);
        return 1;
    }
    cmath_lineFitResult_destruct(&result);
    return 0;
}
