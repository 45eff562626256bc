// Parabolas y = a*x^2 placed by a rigid pose.
#include "cfit_cmath.h"
#include "companion/cstd/status.hpp"

extern "C" {

int32_t cmath_shapeParabola_init(cmath_shapeParabola* out) {
    CFIT_RETURN_ERROR_IF(out == nullptr, csys_err_nullPointer);
    out->pose = cmath_xformRigid{0.0, 1.0, 0.0, cmath_vect{0.0, 0.0}};
    out->coefficient = 1.0;
    return cmath_ok;
}

}  // extern "C"
