// Fuzz target of the parabola family: both entry points and every record
// function on decoded parameters, points and weights (their count may differ
// from the points'). What is checked is that each call answers with a code,
// stays in bounds, writes valid exactly on success, and never reports a
// non-finite parabola or error as a success, whatever the points and weights.
#include <cmath>
#include <cstdint>
#include <vector>

#include "cfit.h"
#include "fuzz_input.hpp"

namespace {

using cfit_fuzz::FuzzInput;
using cfit_fuzz::require;

constexpr int32_t kMostPoints = 40;
constexpr int32_t kMostIterations = 60;

void checkFit(int32_t code, const cmath_parabolaFitResult& result) {
    require(result.valid == (code >= 0 ? 1u : 0u));
    if (code < 0) return;
    const cmath_shapeParabola& p = result.parabola;
    require(std::isfinite(p.coefficient) && std::isfinite(p.pose.angle) && std::isfinite(p.pose.cosine) &&
            std::isfinite(p.pose.sine) && cfit_fuzz::finite(p.pose.t));
    require(std::isfinite(result.rmsError) && result.rmsError >= 0.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    cmath_parabolaFitParams params;
    cmath_parabolaFitParams_init(&params);
    params.maxIterations = in.integer(-2, kMostIterations);
    const bool paramsValid = cmath_parabolaFitParams_validate(&params) == 0;
    const std::vector<cmath_vect> points = in.points(kMostPoints);
    const int32_t weightCount = in.byte() % 8 == 0 ? in.integer(0, kMostPoints) : static_cast<int32_t>(points.size());
    std::vector<double> weights;
    for (int32_t i = 0; i < weightCount; ++i) weights.push_back(in.byte() % 4 == 0 ? in.number() : 1.0 + in.byte() % 4);

    cmath_parabolaFitResult result;
    if (cmath_parabolaFitResult_construct(&result) < 0) return 0;
    cfit_fuzz::PointVector pointVector(points);
    cfit_fuzz::DoubleVector weightVector(weights);
    int32_t code = cmath_parabolaFitVector(&pointVector.v, &params, &result);
    if (!paramsValid) require(code == cmath_err_badMaxIterations);
    checkFit(code, result);
    code = cmath_parabolaFitWeightedVector(&pointVector.v, &weightVector.v, &params, &result);
    if (paramsValid && weights.size() != points.size()) require(code == cmath_err_sizeMismatch);
    checkFit(code, result);

    cmath_parabolaFitResult copy;
    if (cmath_parabolaFitResult_constructCopy(&copy, &result) >= 0) {
        cmath_parabolaFitResult_assign(&copy, &result);
        cmath_parabolaFitResult_assign(&copy, &copy);
        cmath_parabolaFitResult_reset(&copy);
        cmath_parabolaFitResult_destruct(&copy);
    }
    // Null pointers answer with a code.
    require(cmath_parabolaFitVector(nullptr, &params, &result) == csys_err_nullPointer);
    require(cmath_parabolaFitVector(&pointVector.v, nullptr, &result) == csys_err_nullPointer);
    require(cmath_parabolaFitWeightedVector(&pointVector.v, nullptr, &params, &result) == csys_err_nullPointer);
    cmath_parabolaFitResult_destruct(&result);
    return 0;
}
