// The typed vectors of the companion services, all on one template.
#include "cfit_cmath.h"
#include "cfit_cstd.h"
#include "companion/cstd/typed_vector.hpp"

CFIT_DEFINE_VECTOR(cstd_vector32, int32_t)
CFIT_DEFINE_VECTOR(cstd_vectord, double)
CFIT_DEFINE_VECTOR(cstd_vector_cmath_vect, cmath_vect)
CFIT_DEFINE_VECTOR(cstd_vector_cmath_shapeFLine, cmath_shapeFLine)
