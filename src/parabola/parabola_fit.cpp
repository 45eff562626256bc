// Parabola fit interface: parameter and result records, and the two vector
// entry points, which clear valid, fit and set valid on success.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/cleanup_list.hpp"
#include "src/frame/geometry.hpp"
#include "src/parabola/parabola_fits.hpp"

namespace {

using cfit::viewOf;

// One iteration does not refine the angle: the fit reports the better of the two start angles,
// along the principal axis and across it.
constexpr int32_t kDefaultMaxIterations = 1;
// The first iteration limit of a fit searched until stable: enough halvings
// of an axis search's first step to end it.
constexpr int32_t kFirstStableLimit = 32;

// Shared by the validate entry point and fitInto, so both accept the same limits: 1 and up, with
// no upper bound.
int32_t checkParams(const cmath_parabolaFitParams& params) {
    if (params.maxIterations < 1) return cmath_err_badMaxIterations;
    return cmath_ok;
}

// The result holds no vector: construct and reset write the defaults,
// destruct has nothing to release.
int32_t clearFields(cmath_parabolaFitResult* r) {
    if (r == nullptr) return csys_err_nullPointer;
    // Cleared before the parabola is initialised, so that a failure there still leaves the record
    // marked as not valid.
    r->valid = 0;
    CFIT_FORWARD_IF_ERROR(cmath_shapeParabola_init(&r->parabola));
    r->rmsError = 0.0;
    return cmath_ok;
}

// Callers check both pointers first. Copying goes field by field, so a field added to the record
// needs a line here and in clearFields.
void copyFields(cmath_parabolaFitResult* dst, const cmath_parabolaFitResult* src) {
    dst->valid = src->valid;
    dst->parabola = src->parabola;
    dst->rmsError = src->rmsError;
}

// A NaN or an infinity in any one field is enough to reject the parabola.
bool isFinite(const cmath_shapeParabola& p) {
    return std::isfinite(p.coefficient) && std::isfinite(p.pose.angle) && std::isfinite(p.pose.cosine) &&
           std::isfinite(p.pose.sine) && std::isfinite(p.pose.t.x) && std::isfinite(p.pose.t.y);
}

// The common path of all the fits. The fit writes straight into result, so after a failure the
// pose, coefficient and error may hold leftovers; only valid tells whether they count.
int32_t fitInto(std::span<const cmath_vect> points, std::optional<std::span<const double>> weights,
                const cmath_parabolaFitParams& params, cmath_parabolaFitResult& result) {
    // Comes before the parameter check, so that refused parameters also leave the result not
    // valid.
    result.valid = 0;
    const cfit::parabola::FitOutputs out{&result.parabola.pose, &result.parabola.coefficient,
                                         &result.rmsError};
    CFIT_FORWARD_IF_ERROR(checkParams(params));
    CFIT_FORWARD_IF_ERROR(cfit::parabola::fitParabola(points, weights, params.maxIterations, out));
    // A success reports a finite parabola and error; one that is not finite
    // (an error that overflowed, a vertex beyond the range of doubles) is
    // no parabola to report.
    if (!isFinite(result.parabola) || !std::isfinite(result.rmsError)) return cmath_err_degenerate;
    result.valid = 1;
    return cmath_ok;
}

// Compares exactly, without a tolerance: a search that ended by its own small step repeats the
// same arithmetic under a larger limit and gives the same numbers. Only successful fits get here,
// so no NaN can spoil the comparison. The valid flags are not compared.
bool sameFit(const cmath_parabolaFitResult& a, const cmath_parabolaFitResult& b) {
    const cmath_shapeParabola &p = a.parabola, &q = b.parabola;
    return p.coefficient == q.coefficient && p.pose.angle == q.pose.angle &&
           p.pose.cosine == q.pose.cosine && p.pose.sine == q.pose.sine && p.pose.t.x == q.pose.t.x &&
           p.pose.t.y == q.pose.t.y && a.rmsError == b.rmsError;
}

// Tells a fit that was interrupted from one that failed on its data or arguments; only after an
// interruption does fitUntilStable fall back on the earlier fit.
bool isTokenStop(int32_t rc) { return rc == csys_err_stopped || rc == cfit_err_deadlinePassed; }

// Fits with doubling limits until two in a row agree (see cfit.h).
int32_t fitUntilStable(std::span<const cmath_vect> points, std::optional<std::span<const double>> weights,
                       int32_t mostIterations, cmath_parabolaFitResult& result,
                       cfit_parabolaSearch& search) {
    if (mostIterations < 1) {
        // No fit runs on this path, so valid has to be cleared here instead of by fitInto. The
        // search record is left untouched.
        result.valid = 0;
        return cmath_err_badMaxIterations;
    }
    cmath_parabolaFitResult last = result;
    // Zero means that no fit has finished yet; until that changes, last is just a copy of the
    // caller's record and must not be reported.
    int32_t lastLimit = 0;
    // The limit is 64 bits wide because doubling can pass the largest int32_t before it is cut to
    // mostIterations. With mostIterations = 100 the limits are 32, 64 and 100; with 20 there is a
    // single fit at 20.
    for (int64_t limit = std::min(kFirstStableLimit, mostIterations);; limit *= 2) {
        const auto bounded = static_cast<int32_t>(std::min<int64_t>(limit, mostIterations));
        const cmath_parabolaFitParams params{bounded};
        const int32_t rc = fitInto(points, weights, params, result);
        if (rc < 0) {
            // The interrupted fit has already overwritten result, so the last finished one is put
            // back, valid flag included, while the stop code is still returned. If the first fit
            // is interrupted, or a fit fails otherwise, result stays not valid and search is not
            // written.
            if (lastLimit > 0 && isTokenStop(rc)) {
                result = last;
                search = cfit_parabolaSearch{lastLimit, 0};
            }
            return rc;
        }
        if (lastLimit > 0 && sameFit(result, last)) {
            // The smaller limit is the one reported, so its own record goes with it: if 32 and 64
            // agree, search gets 32 and 1. The two records can differ at most in the sign of a
            // zero, which == ignores.
            result = last;
            search = cfit_parabolaSearch{lastLimit, 1};
            return cmath_ok;
        }
        // Tested after the comparison, so a fit at the cap can still confirm the one before it.
        // With a cap of 100, equal fits at 64 and 100 report 64 and 1, unequal ones 100 and 0.
        // Running out of iterations still counts as success.
        if (bounded == mostIterations) {
            search = cfit_parabolaSearch{bounded, 0};
            return cmath_ok;
        }
        last = result;
        lastLimit = bounded;
    }
}

}  // namespace

extern "C" {

CFIT_API int32_t cmath_parabolaFitParams_init(cmath_parabolaFitParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    params->maxIterations = kDefaultMaxIterations;
    return cmath_ok;
}

CFIT_API int32_t cmath_parabolaFitParams_validate(const cmath_parabolaFitParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    return checkParams(*params);
}

CFIT_API int32_t cmath_parabolaFitResult_construct(cmath_parabolaFitResult* result) {
    return cfit::guarded([&] { return clearFields(result); });
}

CFIT_API int32_t cmath_parabolaFitResult_reset(cmath_parabolaFitResult* result) {
    return cfit::guarded([&] { return clearFields(result); });
}

// The argument is not looked at, so a null pointer also succeeds.
CFIT_API int32_t cmath_parabolaFitResult_destruct(cmath_parabolaFitResult* /*result*/) {
    return cmath_ok;
}

// The valid flag is copied with the rest, so assigning a result that is not valid makes dst not
// valid too.
CFIT_API int32_t cmath_parabolaFitResult_assign(cmath_parabolaFitResult* dst,
                                                const cmath_parabolaFitResult* src) {
    if (dst == nullptr || src == nullptr) return csys_err_nullPointer;
    if (dst != src) copyFields(dst, src);
    return cmath_ok;
}

// Registered for release on failure like every copied destination, although
// the copy itself cannot fail. A record copied onto itself is left as it is
// instead of being cleared by the construction.
CFIT_API int32_t cmath_parabolaFitResult_constructCopy(cmath_parabolaFitResult* dst,
                                                       const cmath_parabolaFitResult* src) {
    return cfit::guarded([&]() -> int32_t {
        if (dst == nullptr || src == nullptr) return csys_err_nullPointer;
        if (dst == src) return cmath_ok;
        CFIT_FORWARD_IF_ERROR(clearFields(dst));
        return cfit::withCleanup<1>([&](auto& cleanup) -> int32_t {
            cleanup.template onFailure<cmath_parabolaFitResult_destruct>(dst);
            copyFields(dst, src);
            return cmath_ok;
        });
    });
}

CFIT_API int32_t cmath_parabolaFitVector(const cstd_vector_cmath_vect* points,
                                         const cmath_parabolaFitParams* params,
                                         cmath_parabolaFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (points == nullptr || params == nullptr || result == nullptr)
            return csys_err_nullPointer;
        std::span<const cmath_vect> view;
        // fitInto is what clears valid, so a return before it leaves the result as the caller
        // passed it.
        CFIT_FORWARD_IF_ERROR(viewOf(*points, view));
        // No weights means that each point counts with weight 1.
        return fitInto(view, std::nullopt, *params, *result);
    });
}

CFIT_API int32_t cmath_parabolaFitWeightedVector(const cstd_vector_cmath_vect* points,
                                                 const cstd_vectord* weights,
                                                 const cmath_parabolaFitParams* params,
                                                 cmath_parabolaFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (points == nullptr || weights == nullptr || params == nullptr || result == nullptr)
            return csys_err_nullPointer;
        std::span<const cmath_vect> pointView;
        std::span<const double> weightView;
        CFIT_FORWARD_IF_ERROR(viewOf(*points, pointView));
        CFIT_FORWARD_IF_ERROR(viewOf(*weights, weightView));
        // The two lengths are not compared here: fitParabola returns cmath_err_sizeMismatch when
        // they differ, by which time valid is already cleared.
        return fitInto(pointView, weightView, *params, *result);
    });
}

CFIT_API int32_t cfit_parabolaFitUntilStable(const cmath_vect* points, const double* weights,
                                             int32_t count, int32_t mostIterations,
                                             cmath_parabolaFitResult* result,
                                             cfit_parabolaSearch* search) {
    return cfit::guarded([&]() -> int32_t {
        // A null points pointer is accepted when count is 0, since there is nothing to read.
        if (result == nullptr || search == nullptr || (count > 0 && points == nullptr))
            return csys_err_nullPointer;
        // Has to come before the views are built, which take count as their length.
        if (count < 0) return csys_err_badArgument;
        const std::span<const cmath_vect> view = viewOf(points, count);
        // Null weights select the unweighted fit. Otherwise the array must hold count values; it
        // has no length of its own that could be checked.
        const std::optional<std::span<const double>> weightView =
            weights != nullptr ? std::optional(viewOf(weights, count)) : std::nullopt;
        return fitUntilStable(view, weightView, mostIterations, *result, *search);
    });
}

}  // extern "C"
