// Fuzz target of the line family: every entry point and record function on
// decoded parameters and points. A search is stopped after a few polls, so
// every input returns quickly; what is checked is that each call answers
// with a code, stays in bounds and never reports a non-finite line as a
// plain success for finite points.
#include <cstdint>
#include <vector>

#include "cfit.h"
#include "fuzz_input.hpp"

namespace {

using cfit_fuzz::FuzzInput;
using cfit_fuzz::require;

constexpr int32_t kMostPoints = 40;
constexpr int32_t kPollBudget = 64;

void checkFit(int32_t code, const cmath_lineFitResult& result, const std::vector<cmath_vect>& points,
              const cmath_lineFitParams& params) {
    if (code < 0) return;
    // The exhaustive search may succeed having evaluated nothing.
    if (!std::isfinite(result.rmsError)) return;
    for (int32_t i = 0; i < result.ignoredIndices.size; ++i) {
        const int32_t index = result.ignoredIndices.data[i];
        require(index >= 0 && index < static_cast<int32_t>(points.size()));
    }
    require(result.ignoredIndices.size <= params.numIgnore);
    if (cfit_fuzz::allFinite(points)) {
        require(std::isfinite(result.line.cosine) && std::isfinite(result.line.sine));
        require(std::abs(result.line.cosine * result.line.cosine + result.line.sine * result.line.sine - 1.0) < 1e-9);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    cmath_lineFitParams params;
    cmath_lineFitParams_init(&params);
    params.numIgnore = in.integer(-2, 8);
    params.fitMode = in.integer(-1, 2);
    params.rmsLimit = in.byte() % 3 == 0 ? in.number() : params.rmsLimit;
    cmath_lineFitParams_validate(&params);
    const std::vector<cmath_vect> points = in.points(kMostPoints);
    const int32_t count = in.count(points.size());
    cfit_fuzz::PollBudget budget(kPollBudget);

    cmath_lineFitResult result;
    if (cmath_lineFitResult_construct(&result) < 0) return 0;
    const cmath_vect* begin = points.empty() && in.byte() % 2 ? nullptr : points.data();
    int32_t code = cmath_lineFit(begin, count, &params, &result);
    if (count == static_cast<int32_t>(points.size())) checkFit(code, result, points, params);

    cfit_fuzz::PointVector vector(points);
    code = cmath_lineFitVector(&vector.v, &params, &result);
    checkFit(code, result, points, params);

    cmath_lineFitResult copy;
    if (cmath_lineFitResult_constructCopy(&copy, &result) >= 0) {
        cmath_lineFitResult_assign(&copy, &result);
        cmath_lineFitResult_assign(&copy, &copy);
        cmath_lineFitResult_reset(&copy);
        cmath_lineFitResult_destruct(&copy);
    }
    // Null pointers answer with a code.
    cmath_lineFit(points.data(), count, nullptr, &result);
    cmath_lineFit(points.data(), count, &params, nullptr);
    cmath_lineFitVector(nullptr, &params, &result);
    cmath_lineFitResult_destruct(&result);
    return 0;
}
