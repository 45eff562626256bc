// The exported roundness criteria: the result record's lifecycle, the
// checks every entry point makes, and the move to and from the reference
// point.
#include <cmath>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/circle/roundness.hpp"
#include "src/frame/cleanup_list.hpp"
#include "src/frame/fit_frame.hpp"
#include "src/frame/result_record.hpp"

namespace {

// Kept points each criterion needs: two for a circumscribed circle, three
// for a zone or an inscribed circle.
constexpr int32_t kCircumscribedMinPoints = 2;
constexpr int32_t kAreaMinPoints = 3;

// Supplies the record-specific steps that cfit::ResultLifecycle is instantiated with. Both field
// functions cover the centre and the three doubles but not ignoredIndices, so a new plain field in
// the record has to be added to clearFields and copyFields alike.
struct RoundnessResultTraits {
    using Result = cfit_roundnessResult;

    static int32_t clearFields(Result* r) {
        r->center = cmath_vect{0.0, 0.0};
        r->innerRadius = 0.0;
        r->outerRadius = 0.0;
        r->roundness = 0.0;
        return cmath_ok;
    }

    // Plain member assignments, which cannot fail and stay harmless when dst and src are the same
    // record.
    static void copyFields(Result* dst, const Result* src) {
        dst->center = src->center;
        dst->innerRadius = src->innerRadius;
        dst->outerRadius = src->outerRadius;
        dst->roundness = src->roundness;
    }

    static constexpr int32_t (*destructExport)(Result*) = cfit_roundnessResult_destruct;
};

using Lifecycle = cfit::ResultLifecycle<RoundnessResultTraits>;

using Solver = int32_t (*)(const cfit::circle::LocalPoints&, int32_t, cfit::circle::RoundnessOutputs&);

// One NaN or infinite coordinate is enough to refuse the whole set; an empty set passes, so the
// count has to be tested separately.
bool allFinite(std::span<const cmath_vect> points) {
    for (const cmath_vect& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// numIgnore + minPoints points at least; widened, so no count overflows.
bool tooFew(int32_t numIgnore, int32_t count, int32_t minPoints) {
    // With 5 points and minPoints 3, numIgnore 2 passes (2 > 2 is false) and 3 is refused. A zero
    // or negative count makes the right side negative, so it is refused for every numIgnore that
    // passed the range check.
    return static_cast<int64_t>(numIgnore) > static_cast<int64_t>(count) - minPoints;
}

// Turns a solver's output into the caller's record. The calls that can fail come first and the
// centre and radii are assigned after them, so an error leaves those fields as they were.
int32_t writeResult(const cfit::circle::LocalPoints& local, const cfit::circle::RoundnessOutputs& out,
                    cfit_roundnessResult& result) {
    CFIT_FORWARD_IF_ERROR(cstd_vector32_resize(&result.ignoredIndices, static_cast<int64_t>(out.ignored.size())));
    int32_t* begin = nullptr;
    // Fetched only after the resize, since resizing may move the storage.
    CFIT_FORWARD_IF_ERROR(cstd_vector32_getBegin(&result.ignoredIndices, &begin));
    for (std::size_t i = 0; i < out.ignored.size(); ++i) begin[i] = out.ignored[i];
    // Undoes the shift made by toLocal: origin (10, 20) and a local centre (0.5, -1) give (10.5,
    // 19). The radii need no such step, because a translation leaves distances unchanged.
    result.center = {local.origin.x + out.center.x, local.origin.y + out.center.y};
    result.innerRadius = out.innerRadius;
    result.outerRadius = out.outerRadius;
    result.roundness = out.outerRadius - out.innerRadius;
    return cmath_ok;
}

// The shared steps of the vector entry points; the result is written only
// on success.
int32_t solveVector(const cstd_vector_cmath_vect* points, const cfit_roundnessParams* params,
                    cfit_roundnessResult* result, int32_t minPoints, int32_t maxIgnore, Solver solve) {
    if (points == nullptr || params == nullptr || result == nullptr) return csys_err_nullPointer;
    // Tested before the points are looked at, so an out-of-range numIgnore is reported ahead of
    // too few points.
    if (params->numIgnore < 0 || params->numIgnore > maxIgnore) return cmath_err_badNumIgnore;
    const cmath_vect* begin = nullptr;
    int32_t count = 0;
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBeginSizeConst(points, &begin, &count));
    // Guarantees the solver at least minPoints points after numIgnore of them are left out.
    if (tooFew(params->numIgnore, count, minPoints)) return cmath_err_tooFewPoints;
    const std::span<const cmath_vect> view(begin, static_cast<std::size_t>(count));
    // Has to precede toLocal: a single NaN or infinity would spoil the centroid and, through it,
    // every shifted point.
    if (!allFinite(view)) return csys_err_badArgument;
    const cfit::circle::LocalPoints local = cfit::circle::toLocal(view);
    // The solver fills this local object rather than the caller's record, so a failed solve leaves
    // the earlier result intact.
    cfit::circle::RoundnessOutputs out;
    CFIT_FORWARD_IF_ERROR(solve(local, params->numIgnore, out));
    return writeResult(local, out, *result);
}

// Array form of solveVector: it makes the cheap checks, then runs solveVector on a vector built
// from the array. points is not tested here, so a null array with too small a count reports too
// few points.
int32_t solveArray(const cmath_vect* points, int32_t count, const cfit_roundnessParams* params,
                   cfit_roundnessResult* result, int32_t minPoints, int32_t maxIgnore, Solver solve) {
    if (params == nullptr || result == nullptr) return csys_err_nullPointer;
    if (params->numIgnore < 0 || params->numIgnore > maxIgnore) return cmath_err_badNumIgnore;
    // Refuses a short or negative count before any points are copied. solveVector repeats the test
    // on the copy.
    if (tooFew(params->numIgnore, count, minPoints)) return cmath_err_tooFewPoints;
    return cfit::fitArrayThroughVector(points, count, [&](const cstd_vector_cmath_vect* copy) {
        return solveVector(copy, params, result, minPoints, maxIgnore, solve);
    });
}

// No int32_t exceeds this value, so the upper limit on numIgnore never triggers and tooFew alone
// bounds it by the number of points.
constexpr int32_t kAnyIgnore = INT32_MAX;

}  // namespace

extern "C" {

// Zero keeps every point in the fit, which leaves the point count as the only limit a caller has
// to meet.
CFIT_API int32_t cfit_roundnessParams_init(cfit_roundnessParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    params->numIgnore = 0;
    return cmath_ok;
}

CFIT_API int32_t cfit_roundnessResult_construct(cfit_roundnessResult* result) {
    return cfit::guarded([&] { return Lifecycle::construct(result); });
}

CFIT_API int32_t cfit_roundnessResult_constructCopy(cfit_roundnessResult* dst, const cfit_roundnessResult* src) {
    return cfit::guarded([&] { return Lifecycle::constructCopy(dst, src); });
}

CFIT_API int32_t cfit_roundnessResult_assign(cfit_roundnessResult* dst, const cfit_roundnessResult* src) {
    return cfit::guarded([&] { return Lifecycle::assign(dst, src); });
}

CFIT_API int32_t cfit_roundnessResult_reset(cfit_roundnessResult* result) {
    return cfit::guarded([&] { return Lifecycle::reset(result); });
}

CFIT_API int32_t cfit_roundnessResult_destruct(cfit_roundnessResult* result) {
    return cfit::guarded([&] { return Lifecycle::destruct(result); });
}

// Needs numIgnore + 3 points: with 10 points, numIgnore may go up to 7, and 8 returns
// cmath_err_tooFewPoints.
CFIT_API int32_t cfit_minimumZoneCircle(const cmath_vect* points, int32_t count, const cfit_roundnessParams* params,
                                        cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveArray(points, count, params, result, kAreaMinPoints, kAnyIgnore, cfit::circle::minimumZone);
    });
}

// Unlike the array form, tests points for null itself, before numIgnore and the count.
CFIT_API int32_t cfit_minimumZoneCircleVector(const cstd_vector_cmath_vect* points,
                                              const cfit_roundnessParams* params, cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveVector(points, params, result, kAreaMinPoints, kAnyIgnore, cfit::circle::minimumZone);
    });
}

// Two limits apply to numIgnore here. 9 returns cmath_err_badNumIgnore however many points there
// are, while 8 is accepted from 10 points on.
CFIT_API int32_t cfit_minimumCircumscribedCircle(const cmath_vect* points, int32_t count,
                                                 const cfit_roundnessParams* params, cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveArray(points, count, params, result, kCircumscribedMinPoints,
                          cfit::circle::kMaxCircumscribedIgnore, cfit::circle::minimumCircumscribed);
    });
}

// Two points with numIgnore 0 are enough here, where the zone and inscribed fits return
// cmath_err_tooFewPoints.
CFIT_API int32_t cfit_minimumCircumscribedCircleVector(const cstd_vector_cmath_vect* points,
                                                       const cfit_roundnessParams* params,
                                                       cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveVector(points, params, result, kCircumscribedMinPoints, cfit::circle::kMaxCircumscribedIgnore,
                           cfit::circle::minimumCircumscribed);
    });
}

// Shares the zone fit's limits, three kept points and no fixed cap on numIgnore; only the solver
// passed on differs.
CFIT_API int32_t cfit_maximumInscribedCircle(const cmath_vect* points, int32_t count,
                                             const cfit_roundnessParams* params, cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveArray(points, count, params, result, kAreaMinPoints, kAnyIgnore, cfit::circle::maximumInscribed);
    });
}

CFIT_API int32_t cfit_maximumInscribedCircleVector(const cstd_vector_cmath_vect* points,
                                                   const cfit_roundnessParams* params, cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveVector(points, params, result, kAreaMinPoints, kAnyIgnore, cfit::circle::maximumInscribed);
    });
}

}  // extern "C"
