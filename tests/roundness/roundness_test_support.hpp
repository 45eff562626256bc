// Helpers shared by the roundness tests.
#pragma once

#include "cfit.h"
#include "test_support.hpp"

namespace roundness_test {

// A constructed roundness result, destructed on scope exit.
using ScopedRoundness =
    cfit_test::Scoped<cfit_roundnessResult, cfit_roundnessResult_construct, cfit_roundnessResult_destruct>;

}  // namespace roundness_test
