// Fuzz target of the circle family: the robust, weighted and algebraic
// entry points, the fixed-radius refinement and the record functions, on
// decoded parameters, points and weights (their count may differ from the
// points'). A search is stopped after a few polls, so every input returns
// quickly. What is checked is that each call answers with a code, stays in
// bounds, and that every success reports a finite circle, a finite error
// and in-range excluded indices, whatever the input.
#include <cmath>
#include <cstdint>
#include <vector>

#include "cfit.h"
#include "fuzz_input.hpp"

namespace {

using cfit_fuzz::FuzzInput;
using cfit_fuzz::require;

// Decodes one set of circle-fit arguments and sends it through the array, weighted and vector
// entry points in turn. They all write to one result record, which is constructed once, reused by
// each call and destructed at the end. After a call with a truthful count, checkFit traps if a
// success breaks its promises. The order of the reads decides which byte feeds which argument, so
// moving or adding a read changes the meaning of every stored input.
constexpr int32_t kMostPoints = 24;
constexpr int32_t kPollBudget = 64;

// A success, whatever the input, comes only with a finite circle and error.
void checkFit(int32_t code, const cmath_circleFitResult& r, const std::vector<cmath_vect>& points) {
    if (code < 0) return;
    for (int32_t i = 0; i < r.ignoredIndices.size; ++i) {
        const int32_t index = r.ignoredIndices.data[i];
        require(index >= 0 && index < static_cast<int32_t>(points.size()));
    }
    require(cfit_fuzz::finite(r.circle.center) && std::isfinite(r.circle.radius));
    require(std::isfinite(r.rmsError));
}

// The algebraic fit succeeds without writing a circle (accepted 0) only for
// no points; every other success is checked as above.
void checkAlgebraic(int32_t code, const cmath_circleFitResult& r, const std::vector<cmath_vect>& points,
                    int32_t count) {
    if (code >= 0 && r.accepted == 0) {
        require(count < 1);
        return;
    }
    checkFit(code, r, points);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    cmath_circleFitParams params;
    cmath_circleFitParams_init(&params);
    params.numIgnore = in.integer(-1, 4);
    params.radiusMode = static_cast<uint32_t>(in.integer(0, 2));
    params.radius = in.byte() % 2 ? in.number() : 1.0 + in.byte() % 8;
    params.method = static_cast<uint32_t>(in.integer(0, 5));
    params.refine = static_cast<uint32_t>(in.byte() % 2);
    if (in.byte() % 4 == 0) params.rmsLimit = in.number();
    cmath_circleFitParams_validate(&params);
    const std::vector<cmath_vect> points = in.points(kMostPoints);
    const int32_t weightCount = in.byte() % 8 == 0 ? in.integer(0, kMostPoints) : static_cast<int32_t>(points.size());
    std::vector<double> weights;
    for (int32_t i = 0; i < weightCount; ++i) weights.push_back(in.byte() % 4 == 0 ? in.number() : 1.0 + in.byte() % 3);
    const int32_t count = in.count(points.size());
    cfit_fuzz::PollBudget budget(kPollBudget);

    cmath_circleFitResult result;
    if (cmath_circleFitResult_construct(&result) < 0) return 0;
    const bool trueCount = count == static_cast<int32_t>(points.size());
    int32_t code = cmath_circleFit(points.data(), count, &params, &result);
    if (trueCount) checkFit(code, result, points);
    const bool weightsFit = weights.size() >= points.size();
    if (weightsFit) {
        code = cmath_circleFitWeighted(points.data(), count, weights.data(), &params, &result);
        if (trueCount) checkFit(code, result, points);
        code = cf_algebraicCircleFitWeighted(points.data(), count, weights.data(), params.method, &result);
        if (trueCount) checkAlgebraic(code, result, points, count);
    }

    cfit_fuzz::PointVector pointVector(points);
    cfit_fuzz::DoubleVector weightVector(weights);
    code = cmath_circleFitVector(&pointVector.v, &params, &result);
    checkFit(code, result, points);
    code = cmath_circleFitWeightedVector(&pointVector.v, &weightVector.v, &params, &result);
    checkFit(code, result, points);
    code = cf_algebraicCircleFitWeightedVector(&pointVector.v, &weightVector.v, params.method, &result);
    checkAlgebraic(code, result, points, static_cast<int32_t>(points.size()));

    const cmath_vect start = in.point();
    cmath_vect centre = start;
    code = cmath_refineCircleFixedRadiusCenterPosition(points.data(), trueCount ? count : 0, &start, params.radius,
                                                       &centre);
    if (code >= 0) require(cfit_fuzz::finite(centre));

    cmath_circleFitResult copy;
    if (cmath_circleFitResult_constructCopy(&copy, &result) >= 0) {
        cmath_circleFitResult_assign(&copy, &result);
        cmath_circleFitResult_assign(&copy, &copy);
        cmath_circleFitResult_reset(&copy);
        cmath_circleFitResult_destruct(&copy);
    }
    require(cmath_circleFit(points.data(), count, nullptr, &result) < 0);
    require(cmath_circleFitVector(nullptr, &params, &result) < 0);
    require(cmath_circleFitWeightedVector(&pointVector.v, nullptr, &params, &result) < 0);
    require(cf_algebraicCircleFitWeighted(points.data(), count, weights.data(), 0, nullptr) < 0 || count < 1);
    cmath_circleFitResult_destruct(&result);
    return 0;
}
