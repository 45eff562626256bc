// Steps every fit entry point shares: acceptance and the array-to-vector
// delegation.
#pragma once

#include <cstdint>
#include <cstring>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/cleanup_list.hpp"

namespace cfit {

// A fit is accepted unless its error is at or above the limit, so a NaN
// error or a NaN limit counts as accepted and +infinity never does.
inline uint32_t acceptance(double rmsError, double rmsLimit) {
    return (rmsError >= rmsLimit) ? 0u : 1u;
}

// Copies count points into a temporary vector and calls fitVector on it;
// the vector is released on every exit.
template <class FitVector>
int32_t fitArrayThroughVector(const cmath_vect* points, int32_t count, FitVector&& fitVector) {
    // NULL points are refused before the copy is made: a large count would
    // otherwise fail to allocate first.
    if (count > 0 && points == nullptr) return csys_err_nullPointer;
    cstd_vector_cmath_vect copy;
    return withCleanup<1>([&](auto& cleanup) -> int32_t {
        CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_construct(&copy, count));
        cleanup.template always<cstd_vector_cmath_vect_destruct>(&copy);
        if (count > 0) std::memcpy(copy.data, points, static_cast<std::size_t>(count) * sizeof(cmath_vect));
        return fitVector(static_cast<const cstd_vector_cmath_vect*>(&copy));
    });
}

}  // namespace cfit
