// Fuzz target of the line family: every entry point and record function on
// decoded parameters and points. A search is stopped after a few polls, so
// every input returns quickly; what is checked is that each call answers
// with a code, stays in bounds, and reports success only with a finite
// unit-direction line, a finite error, exactly numIgnore excluded indices
// and an acceptance that follows the error (the one success without a
// line: fewer points than the exhaustive search is to exclude).
#include <cmath>
#include <cstdint>
#include <vector>

#include "cfit.h"
#include "fuzz_input.hpp"

namespace {

using cfit_fuzz::FuzzInput;
using cfit_fuzz::require;

constexpr int32_t kMostPoints = 40;
constexpr int32_t kPollBudget = 64;

void checkFit(int32_t code, const cmath_lineFitResult& result, std::size_t count,
              const cmath_lineFitParams& params) {
    if (code < 0) return;
    const bool exhaustive = params.fitMode == 0 && params.numIgnore < 4;
    if (exhaustive && params.numIgnore > 0 && count < static_cast<std::size_t>(params.numIgnore)) {
        require(std::isinf(result.rmsError) && result.rmsError > 0);
        require(result.ignoredIndices.size == 0);
        require(result.accepted == (std::isnan(params.rmsLimit) ? 1u : 0u));
        return;
    }
    require(std::isfinite(result.rmsError) && result.rmsError >= 0);
    const cmath_shapeFLine& l = result.line;
    require(std::isfinite(l.cosine) && std::isfinite(l.sine) && std::isfinite(l.distance));
    require(std::abs(l.cosine * l.cosine + l.sine * l.sine - 1.0) < 1e-9);
    require(result.ignoredIndices.size == params.numIgnore);
    std::vector<bool> seen(count, false);
    for (int32_t i = 0; i < result.ignoredIndices.size; ++i) {
        const int32_t index = result.ignoredIndices.data[i];
        require(index >= 0 && index < static_cast<int32_t>(count));
        require(!seen[static_cast<std::size_t>(index)]);
        seen[static_cast<std::size_t>(index)] = true;
    }
    require(result.accepted == (result.rmsError >= params.rmsLimit ? 0u : 1u));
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
    if (count == static_cast<int32_t>(points.size())) checkFit(code, result, points.size(), params);

    cfit_fuzz::PointVector vector(points);
    code = cmath_lineFitVector(&vector.v, &params, &result);
    checkFit(code, result, points.size(), params);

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
