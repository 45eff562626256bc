// Fuzz target of the ellipse family: the double fits (array and vector),
// the fixed-point fit and the record functions, on decoded parameters and
// points. A search is stopped after a few polls, so every input returns
// quickly. What is checked is that each call answers with a code, stays in
// bounds, and that every success reports a finite ellipse and error and
// in-range excluded indices, whatever the points.
#include <cmath>
#include <cstdint>
#include <vector>

#include "cfit.h"
#include "fuzz_input.hpp"

namespace {

using cfit_fuzz::FuzzInput;
using cfit_fuzz::require;

constexpr int32_t kMostPoints = 24;
constexpr int32_t kPollBudget = 64;

bool finiteEllipse(const cmath_shapeEllipse& e) {
    return cfit_fuzz::finite(e.xform.t) && std::isfinite(e.radiusX) && std::isfinite(e.radiusY) &&
           std::isfinite(e.angle) && std::isfinite(e.cosine) && std::isfinite(e.sine);
}

void checkFit(int32_t code, const cmath_ellipseFitResult& r, std::size_t count) {
    if (code < 0) {
        require(r.accepted == 0u || r.accepted == 1u);
        return;
    }
    for (int32_t i = 0; i < r.ignoredIndices.size; ++i) {
        const int32_t index = r.ignoredIndices.data[i];
        require(index >= 0 && index < static_cast<int32_t>(count));
    }
    require(finiteEllipse(r.ellipse) && std::isfinite(r.rmsError) && r.rmsError >= 0.0);
    require(r.accepted == 0u || r.accepted == 1u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    cmath_ellipseFitParams params;
    cmath_ellipseFitParams_init(&params);
    params.numIgnore = in.integer(-1, 3);
    if (in.byte() % 4 == 0) params.rmsLimit = in.number();
    cmath_ellipseFitParams_validate(&params);
    const std::vector<cmath_vect> points = in.points(kMostPoints);
    const int32_t count = in.count(points.size());
    const bool trueCount = count == static_cast<int32_t>(points.size());
    std::vector<cmath_vect32_8> fixed;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int32_t range = in.byte() % 4 == 0 ? 0x7fffffff : 4096;
        fixed.push_back({in.integer(-range, range), in.integer(-range, range)});
    }
    cfit_fuzz::PollBudget budget(kPollBudget);

    cmath_ellipseFitResult result;
    if (cmath_ellipseFitResult_construct(&result) < 0) return 0;
    int32_t code = cmath_ellipseFit(points.data(), count, &params, &result);
    if (trueCount) checkFit(code, result, points.size());
    cfit_fuzz::PointVector vector(points);
    code = cmath_ellipseFitVector(&vector.v, &params, &result);
    checkFit(code, result, points.size());
    code = cmath_ellipseFit32_8(fixed.data(), count, &params, &result);
    if (trueCount) checkFit(code, result, points.size());

    cmath_ellipseFitResult copy;
    if (cmath_ellipseFitResult_constructCopy(&copy, &result) >= 0) {
        cmath_ellipseFitResult_assign(&copy, &result);
        cmath_ellipseFitResult_assign(&copy, &copy);
        cmath_ellipseFitResult_reset(&copy);
        cmath_ellipseFitResult_destruct(&copy);
    }
    require(cmath_ellipseFit(points.data(), count, nullptr, &result) < 0);
    require(cmath_ellipseFitVector(nullptr, &params, &result) < 0);
    require(cmath_ellipseFit32_8(fixed.data(), count, &params, nullptr) < 0);
    cmath_ellipseFitResult_destruct(&result);
    return 0;
}
