// Circle fit interface: parameter and result records, and the entry points
// that check their input, choose a fit, optionally refine it and decide
// acceptance.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/circle/algebraic_fit.hpp"
#include "src/circle/circle_moments.hpp"
#include "src/circle/geometric_fit.hpp"
#include "src/circle/range_scale.hpp"
#include "src/circle/robust_fit.hpp"
#include "src/frame/cleanup_list.hpp"
#include "src/frame/fit_frame.hpp"
#include "src/frame/result_record.hpp"
#include "src/frame/geometry.hpp"

namespace {

// Radius modes and methods run without gaps from 0, and checkParams compares them as unsigned
// values, so one upper bound rejects everything out of range. A new method must raise kLastMethod
// or it is refused as cmath_err_badMethod.
constexpr uint32_t kRadiusFree = 0;
constexpr uint32_t kRadiusFixed = 1;
constexpr uint32_t kMethodKasa = 0;
constexpr uint32_t kLastMethod = 4;  // corrected augmented Taubin
constexpr int32_t kMinPoints = 3;
constexpr double kDefaultRadius = 1.0;

// Hooks through which ResultLifecycle handles this record. The two field functions touch only the
// plain fields and leave ignoredIndices alone.
struct CircleResultTraits {
    using Result = cmath_circleFitResult;

    // accepted is cleared to 0 along with the error, so the zero RMS of an empty result cannot be
    // mistaken for a perfect fit.
    static int32_t clearFields(Result* r) {
        r->accepted = 0;
        r->circle = cmath_circle{{0.0, 0.0}, kDefaultRadius};
        r->rmsError = 0.0;
        return cmath_ok;
    }

    // Copies field by field because assigning the whole struct would also overwrite dst's
    // ignoredIndices.
    static void copyFields(Result* dst, const Result* src) {
        dst->accepted = src->accepted;
        dst->circle = src->circle;
        dst->rmsError = src->rmsError;
    }

    // The exported destructor itself forwards to Lifecycle::destruct, so that function must not
    // call back through this pointer or it would recurse without end.
    static constexpr int32_t (*destructExport)(Result*) = cmath_circleFitResult_destruct;
};

using Lifecycle = cfit::ResultLifecycle<CircleResultTraits>;

using cfit::viewOf;

// The checks every entry point makes first. NaN passes.
int32_t checkParams(const cmath_circleFitParams& p) {
    // The order of the tests decides which error is reported when several fields are bad. The
    // limit and radius tests ask for "below zero", which is false for NaN.
    if (p.numIgnore < 0) return cmath_err_badNumIgnore;
    if (p.rmsLimit < 0.0) return cmath_err_badRmsLimit;
    // Tested in free mode too, so a negative radius is an error even when no fit would use it.
    // Zero gets through here and is refused later only if the radius is fixed.
    if (p.radius < 0.0) return cmath_err_badRadius;
    if (p.radiusMode > kRadiusFixed) return cmath_err_badMode;
    if (p.method > kLastMethod) return cmath_err_badMethod;
    return cmath_ok;
}

// A fixed radius with an algebraic method needs the refinement to fix it.
bool fixedRadiusUnrefined(const cmath_circleFitParams& p) {
    // Kasa is exempt because both of its paths can fix the radius without the flag: fitUnweighted
    // has a robust fixed-radius fit, and fitWeighted runs the refinement by itself.
    return p.radiusMode == kRadiusFixed && p.method != kMethodKasa && p.refine == 0;
}

// The algebraic methods exclude no points.
bool conflicting(const cmath_circleFitParams& p) {
    // Used by the unweighted entry points only. The weighted path has its own error for a nonzero
    // numIgnore and calls fixedRadiusUnrefined directly.
    return (p.method != kMethodKasa && p.numIgnore != 0) || fixedRadiusUnrefined(p);
}

// A fixed radius of 0 is a point and an infinite one a line: neither is a
// circle to fit, whichever fit would fix it.
bool unusableFixedRadius(const cmath_circleFitParams& p) {
    // Written as a negated "greater than zero" so that NaN, which checkParams lets through, is
    // caught here as well.
    return p.radiusMode == kRadiusFixed && !(p.radius > 0.0 && std::isfinite(p.radius));
}

// Must run last, once rmsError describes the final circle. It passes rc through unchanged, so a
// status that is not an error still reaches the caller.
int32_t accept(cmath_circleFitResult& result, const cmath_circleFitParams& params, int32_t rc) {
    result.accepted = cfit::acceptance(result.rmsError, params.rmsLimit);
    return rc;
}

// An algebraic method on the points, then its RMS measured by this family's
// own weighted RMS.
int32_t fitAlgebraic(std::span<const cmath_vect> points, const double* weights,
                     const cmath_circleFitParams& params, cmath_circleFitResult& result) {
    const int32_t rc = cfit::circle::fitAlgebraicCircle(points, weights, params.method, result);
    CFIT_FORWARD_IF_ERROR(rc);
    const double rms = cfit::circle::finiteCircleRms(result.circle, points, weights);
    // An error that cannot be measured is no fit to report.
    if (!std::isfinite(rms)) {
        result.accepted = 0;
        return cmath_err_degenerate;
    }
    result.rmsError = rms;
    return rc;
}

// The Kasa fit of weighted points, with sums about the first point, at the
// points' own scale; inRange tells whether the sums stayed within the safe
// range.
int32_t weightedKasaAtScale(std::span<const cmath_vect> points, const double* weights,
                            cmath_circle& circle, double& rms, bool& inRange) {
    cfit::circle::CircleMoments sums;
    CFIT_FORWARD_IF_ERROR(sums.init());
    sums.reference = points.front();
    for (std::size_t i = 0; i < points.size(); ++i) sums.addWeighted(points[i], weights[i]);
    CFIT_FORWARD_IF_ERROR(sums.solve(circle));
    rms = cfit::circle::weightedCircleRms(circle, points, weights);
    // Sums or an error that overflow (weights near the limit) fit nothing.
    if (!std::isfinite(rms)) return cmath_err_degenerate;
    inRange = cfit::circle::inSafeRange(sums.s) &&
              cfit::circle::inSafeRange(std::sqrt((sums.sxx + sums.syy) / sums.s));
    return cmath_ok;
}

// The weighted Kasa fit; points or weights outside the safe range (or a fit
// that fails there) are fitted again exactly rescaled. Nothing is written
// on failure.
int32_t fitWeightedKasa(std::span<const cmath_vect> points, const double* weights,
                        cmath_circleFitResult& result) {
    namespace circle = cfit::circle;
    cmath_circle fitted;
    double rms = 0.0;
    bool inRange = false;
    int32_t rc = weightedKasaAtScale(points, weights, fitted, rms, inRange);
    if (rc < 0 || !inRange) {
        double largestWeight = 0.0;
        for (std::size_t i = 0; i < points.size(); ++i)
            largestWeight = std::max(largestWeight, weights[i]);
        const double scale = circle::rangeScale(circle::largestOffset(points, points.front()));
        const double weightScale = circle::rangeScale(largestWeight);
        if (scale == 1.0 && weightScale == 1.0) {
            CFIT_FORWARD_IF_ERROR(rc);
        } else {
            const auto scaledPoints = circle::scaledPoints(points, scale);
            const auto scaledWeights = circle::scaledWeights(weights, points.size(), weightScale);
            bool unused = false;
            CFIT_FORWARD_IF_ERROR(weightedKasaAtScale(scaledPoints, scaledWeights.data(), fitted,
                                                      rms, unused));
            fitted = circle::scaledCircle(fitted, 1.0 / scale);
            rms /= scale;
            if (!circle::finiteCircle(fitted) || !std::isfinite(rms)) return cmath_err_degenerate;
        }
    }
    result.circle = fitted;
    result.rmsError = rms;
    return cmath_ok;
}

// The geometric refinement in place, from the circle just fitted.
int32_t refine(std::span<const cmath_vect> points, const double* weights,
               const cmath_circleFitParams& params, cmath_circleFitResult& result) {
    // The same record is both start and output, so a fit must have filled it first. weights may be
    // null: fitUnweighted passes nullptr.
    return cfit::circle::refineGeometric(points.data(), weights,
                                         static_cast<int32_t>(points.size()), params, &result,
                                         &result);
}

// The unweighted fit after its checks: robust or algebraic, then the
// refinement when asked for.
int32_t fitUnweighted(std::span<const cmath_vect> points, const cmath_circleFitParams& params,
                      cmath_circleFitResult& result) {
    if (unusableFixedRadius(params)) return cmath_err_badRadius;
    const cfit::circle::FitOutputs out{&result.circle, &result.rmsError, &result.ignoredIndices};
    int32_t rc = cmath_ok;
    if (params.method == kMethodKasa && params.radiusMode == kRadiusFree) {
        rc = cfit::circle::fitRobustFreeRadius(points, params.numIgnore, out);
    } else if (params.method == kMethodKasa) {
        rc = cfit::circle::fitRobustFixedRadius(points, params.radius, params.numIgnore, out);
    } else {
        // Unit weights, without a vector of them.
        rc = fitAlgebraic(points, nullptr, params, result);
    }
    CFIT_FORWARD_IF_ERROR(rc);
    if (params.refine != 0) {
        rc = refine(points, nullptr, params, result);
        CFIT_FORWARD_IF_ERROR(rc);
    }
    return accept(result, params, rc);
}

// The weighted fit after its checks: no point is excluded; a fixed radius
// or a refinement asked for runs the geometric refinement with the
// caller's weights.
int32_t fitWeighted(std::span<const cmath_vect> points, const double* weights,
                    const cmath_circleFitParams& params, cmath_circleFitResult& result) {
    if (unusableFixedRadius(params)) return cmath_err_badRadius;
    // Neither first fit receives params.radius; both only supply a starting circle. With Kasa,
    // radius 5 fixed and refine 0, the free fit runs first and the refinement below is what
    // applies the 5.
    int32_t rc = params.method == kMethodKasa ? fitWeightedKasa(points, weights, result)
                                              : fitAlgebraic(points, weights, params, result);
    CFIT_FORWARD_IF_ERROR(rc);
    if (params.refine != 0 || params.radiusMode == kRadiusFixed) {
        rc = refine(points, weights, params, result);
        CFIT_FORWARD_IF_ERROR(rc);
    }
    return accept(result, params, rc);
}

}  // namespace

extern "C" {

// These defaults pass checkParams, and no finite RMS exceeds the infinite limit. The radius of 1
// is idle in free mode but usable if the caller switches only radiusMode to fixed.
CFIT_API int32_t cmath_circleFitParams_init(cmath_circleFitParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    params->numIgnore = 0;
    params->rmsLimit = std::numeric_limits<double>::infinity();
    params->radiusMode = kRadiusFree;
    params->radius = kDefaultRadius;
    params->method = kMethodKasa;
    params->refine = 0;
    return cmath_ok;
}

// Covers single fields only. Conflicting combinations, and a fixed radius of 0, infinity or NaN,
// pass here and are refused by the fit calls.
CFIT_API int32_t cmath_circleFitParams_validate(const cmath_circleFitParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    return checkParams(*params);
}

// A result has to be constructed before it is given to a fit, because the fits resize
// ignoredIndices rather than create it.
CFIT_API int32_t cmath_circleFitResult_construct(cmath_circleFitResult* result) {
    return cfit::guarded([&] { return Lifecycle::construct(result); });
}

CFIT_API int32_t cmath_circleFitResult_constructCopy(cmath_circleFitResult* dst,
                                                     const cmath_circleFitResult* src) {
    return cfit::guarded([&] { return Lifecycle::constructCopy(dst, src); });
}

CFIT_API int32_t cmath_circleFitResult_assign(cmath_circleFitResult* dst,
                                              const cmath_circleFitResult* src) {
    return cfit::guarded([&] { return Lifecycle::assign(dst, src); });
}

CFIT_API int32_t cmath_circleFitResult_reset(cmath_circleFitResult* result) {
    return cfit::guarded([&] { return Lifecycle::reset(result); });
}

CFIT_API int32_t cmath_circleFitResult_destruct(cmath_circleFitResult* result) {
    return cfit::guarded([&] { return Lifecycle::destruct(result); });
}

CFIT_API int32_t cmath_circleFitVector(const cstd_vector_cmath_vect* points,
                                       const cmath_circleFitParams* params,
                                       cmath_circleFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (points == nullptr || params == nullptr || result == nullptr)
            return csys_err_nullPointer;
        CFIT_FORWARD_IF_ERROR(checkParams(*params));
        if (conflicting(*params)) return cmath_err_paramConflict;
        const cmath_vect* begin = nullptr;
        int32_t count = 0;
        CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBeginSizeConst(points, &begin, &count));
        // The robust fits count their own points; the algebraic ones need three.
        if (params->method != kMethodKasa && count < kMinPoints) return cmath_err_tooFewPoints;
        // Emptied only after the checks above, so a call refused by them keeps the earlier
        // indices. The algebraic methods exclude nothing, so old entries would otherwise outlive a
        // new fit.
        CFIT_FORWARD_IF_ERROR(cstd_vector32_resize(&result->ignoredIndices, 0));
        return fitUnweighted(viewOf(begin, count), *params, *result);
    });
}

CFIT_API int32_t cmath_circleFit(const cmath_vect* points, int32_t count,
                                 const cmath_circleFitParams* params,
                                 cmath_circleFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (params == nullptr || result == nullptr) return csys_err_nullPointer;
        CFIT_FORWARD_IF_ERROR(checkParams(*params));
        if (cfit::tooFewPoints(params->numIgnore, count, kMinPoints)) return cmath_err_tooFewPoints;
        if (conflicting(*params)) return cmath_err_paramConflict;
        // The fits only read the points, so they work on a view of the
        // caller's array; the checks are those the vector entry point makes
        // after a copy (the count was checked above).
        if (points == nullptr) return csys_err_nullPointer;
        CFIT_FORWARD_IF_ERROR(cstd_vector32_resize(&result->ignoredIndices, 0));
        return fitUnweighted(viewOf(points, count), *params, *result);
    });
}

CFIT_API int32_t cmath_circleFitWeighted(const cmath_vect* points, int32_t count,
                                         const double* weights,
                                         const cmath_circleFitParams* params,
                                         cmath_circleFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (params == nullptr || result == nullptr) return csys_err_nullPointer;
        // Null arrays are tolerated when count is zero or negative; such a call ends in
        // cmath_err_tooFewPoints below.
        if (count > 0 && (points == nullptr || weights == nullptr)) return csys_err_nullPointer;
        // Done before the parameter checks, so every failure after this line leaves the list
        // empty.
        CFIT_FORWARD_IF_ERROR(cstd_vector32_resize(&result->ignoredIndices, 0));
        CFIT_FORWARD_IF_ERROR(checkParams(*params));
        if (count < kMinPoints) return cmath_err_tooFewPoints;
        if (params->numIgnore != 0) return cmath_err_ignoreWithWeights;
        if (fixedRadiusUnrefined(*params)) return cmath_err_paramConflict;
        for (int32_t i = 0; i < count; ++i) {
            // Zero weights are allowed, and a NaN compares false and passes too.
            if (weights[i] < 0.0) return cmath_err_negativeWeight;
        }
        return fitWeighted(viewOf(points, count), weights, *params, *result);
    });
}

CFIT_API int32_t cmath_circleFitWeightedVector(const cstd_vector_cmath_vect* points,
                                               const cstd_vectord* weights,
                                               const cmath_circleFitParams* params,
                                               cmath_circleFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (points == nullptr || weights == nullptr || params == nullptr || result == nullptr)
            return csys_err_nullPointer;
        CFIT_FORWARD_IF_ERROR(checkParams(*params));
        int32_t count = 0;
        CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getSize(points, &count));
        if (cfit::tooFewPoints(params->numIgnore, count, kMinPoints)) return cmath_err_tooFewPoints;
        int32_t weightCount = 0;
        CFIT_FORWARD_IF_ERROR(cstd_vectord_getSize(weights, &weightCount));
        if (fixedRadiusUnrefined(*params)) return cmath_err_paramConflict;
        if (count != weightCount) return cmath_err_weightCountMismatch;
        const cmath_vect* pointBegin = nullptr;
        const double* weightBegin = nullptr;
        CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBeginConst(points, &pointBegin));
        CFIT_FORWARD_IF_ERROR(cstd_vectord_getBeginConst(weights, &weightBegin));
        return cmath_circleFitWeighted(pointBegin, count, weightBegin, params, result);
    });
}

}  // extern "C"
