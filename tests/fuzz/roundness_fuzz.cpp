// Fuzz target of the roundness criteria: the three criteria in array and
// vector form and the record functions, on decoded points (their count may
// be a lie) and numIgnore. The attention handler stops a search after a few
// polls. What is checked: every call answers with a code, and a success for
// finite points is a finite circle of its own kept points (radii the
// nearest and the farthest kept distance, ascending in-range exclusions).
#include <algorithm>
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

using ArrayEntry = int32_t (*)(const cmath_vect*, int32_t, const cfit_roundnessParams*, cfit_roundnessResult*);
using VectorEntry = int32_t (*)(const cstd_vector_cmath_vect*, const cfit_roundnessParams*, cfit_roundnessResult*);

// Distances measured at half scale, so that points near the double range
// do not overflow the check itself.
double halfDistance(const cmath_vect& a, const cmath_vect& b) {
    return std::hypot(a.x * 0.5 - b.x * 0.5, a.y * 0.5 - b.y * 0.5);
}

void checkCircle(int32_t code, const cfit_roundnessResult& r, const std::vector<cmath_vect>& points,
                 int32_t numIgnore) {
    if (code < 0) return;
    require(code == 0);
    require(cfit_fuzz::finite(r.center) && std::isfinite(r.innerRadius) && std::isfinite(r.outerRadius) &&
            std::isfinite(r.roundness));
    require(r.ignoredIndices.size == numIgnore);
    std::vector<int32_t> ignored(r.ignoredIndices.data, r.ignoredIndices.data + r.ignoredIndices.size);
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        require(ignored[i] >= 0 && ignored[i] < static_cast<int32_t>(points.size()));
        require(i == 0 || ignored[i - 1] < ignored[i]);
    }
    double lo = INFINITY, hi = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (std::binary_search(ignored.begin(), ignored.end(), static_cast<int32_t>(i))) continue;
        const double d = halfDistance(points[i], r.center);
        lo = std::min(lo, d), hi = std::max(hi, d);
    }
    const double tolerance = 1e-9 * hi + 1e-300;
    require(std::fabs(r.innerRadius * 0.5 - lo) <= tolerance && std::fabs(r.outerRadius * 0.5 - hi) <= tolerance);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    cfit_roundnessParams params;
    cfit_roundnessParams_init(&params);
    params.numIgnore = in.integer(-1, 4);
    const std::vector<cmath_vect> points = in.points(kMostPoints);
    const int32_t count = in.count(points.size());
    const bool checked = count == static_cast<int32_t>(points.size()) && cfit_fuzz::allFinite(points);
    cfit_fuzz::PollBudget budget(kPollBudget);

    const ArrayEntry arrays[] = {cfit_minimumZoneCircle, cfit_minimumCircumscribedCircle,
                                 cfit_maximumInscribedCircle};
    const VectorEntry vectors[] = {cfit_minimumZoneCircleVector, cfit_minimumCircumscribedCircleVector,
                                   cfit_maximumInscribedCircleVector};
    cfit_roundnessResult result, copy;
    if (cfit_roundnessResult_construct(&result) < 0) return 0;
    cfit_fuzz::PointVector vector(points);
    for (int k = 0; k < 3; ++k) {
        const int32_t code = arrays[k](points.data(), count, &params, &result);
        if (checked) checkCircle(code, result, points, params.numIgnore);
        const int32_t vectorCode = vectors[k](&vector.v, &params, &result);
        if (cfit_fuzz::allFinite(points)) checkCircle(vectorCode, result, points, params.numIgnore);
    }
    if (cfit_roundnessResult_constructCopy(&copy, &result) >= 0) {
        cfit_roundnessResult_assign(&copy, &result);
        cfit_roundnessResult_reset(&copy);
        cfit_roundnessResult_destruct(&copy);
    }
    cfit_roundnessResult_destruct(&result);
    return 0;
}
