// Steps every fit entry point shares: acceptance and writing the excluded
// indices into a result record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"

namespace cfit {

// A fit is accepted unless its error is at or above the limit, so a NaN
// error or a NaN limit counts as accepted and +infinity never does.
inline uint32_t acceptance(double rmsError, double rmsLimit) {
    return (rmsError >= rmsLimit) ? 0u : 1u;
}

// Makes the record's index vector hold indices; on failure it is left as
// it was.
inline int32_t writeIndices(cstd_vector32* out, std::span<const int32_t> indices) {
    CFIT_FORWARD_IF_ERROR(cstd_vector32_resize(out, static_cast<int64_t>(indices.size())));
    std::copy(indices.begin(), indices.end(), out->data);
    return cmath_ok;
}

}  // namespace cfit
