// Ellipse fit interface: parameter and result records, and the entry points
// that check the parameters and the point count, reset the result, fit
// (directly or with exclusion) and decide acceptance.
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/ellipse/conic.hpp"
#include "src/ellipse/ellipse_fits.hpp"
#include "src/frame/fit_frame.hpp"
#include "src/frame/result_record.hpp"
#include "src/frame/geometry.hpp"

namespace {

// The direct fit needs five points; each excluded point needs one more.
constexpr int64_t kFewestPoints = 5;
constexpr double kRawUnit = 0.00390625;  // 2^-8: one unit of a fixed-point coordinate

// The unit circle at the origin, the ellipse of a fresh result.
int32_t unitCircle(cmath_shapeEllipse* ellipse) {
    cmath_xformLinear identity;
    CFIT_FORWARD_IF_ERROR(cmath_xformLinear_initIdentity(&identity));
    return cmath_shapeEllipse_initFromXform(ellipse, &identity);
}

struct EllipseResultTraits {
    using Result = cmath_ellipseFitResult;

    static int32_t clearFields(Result* r) {
        r->accepted = 0;
        CFIT_FORWARD_IF_ERROR(unitCircle(&r->ellipse));
        r->rmsError = 0.0;
        return cmath_ok;
    }

    static void copyFields(Result* dst, const Result* src) {
        dst->accepted = src->accepted;
        dst->ellipse = src->ellipse;
        dst->rmsError = src->rmsError;
    }

    static constexpr int32_t (*destructExport)(Result*) = cmath_ellipseFitResult_destruct;
};

using Lifecycle = cfit::ResultLifecycle<EllipseResultTraits>;

// The parameter checks, in the order of their precedence. NaN passes.
int32_t checkParams(const cmath_ellipseFitParams& params) {
    if (params.numIgnore < 0) return cmath_err_badNumIgnore;
    if (0.0 > params.rmsLimit) return cmath_err_badRmsLimit;
    return cmath_ok;
}

// The fit of points that passed the parameter checks: the count check,
// the reset, the fit and acceptance.
int32_t fitPoints(std::span<const cmath_vect> view, const cmath_ellipseFitParams& params,
                  cmath_ellipseFitResult& result) {
    CFIT_RETURN_ERROR_IF(static_cast<int64_t>(view.size()) < params.numIgnore + kFewestPoints,
                         cmath_err_degenerate);
    CFIT_FORWARD_IF_ERROR(Lifecycle::reset(&result));

    int32_t rc = cmath_ok;
    if (params.numIgnore == 0) {
        cfit::ellipse::DirectFitSums used;
        CFIT_FORWARD_IF_ERROR(cfit::ellipse::fitDirect(view, &result.ellipse, &used));
        CFIT_FORWARD_IF_ERROR(cfit::ellipse::measureFit(used, result.ellipse, view, &result.rmsError));
        rc = cstd_vector32_resize(&result.ignoredIndices, 0);
    } else {
        rc = cfit::ellipse::fitExcluding(
            view, params.numIgnore,
            cfit::ellipse::SearchOutputs{&result.rmsError, &result.ellipse, &result.ignoredIndices});
    }
    CFIT_FORWARD_IF_ERROR(rc);
    // A success reports a finite ellipse and error; an error that overflows
    // (points near the end of the range of doubles) leaves no fit to report.
    if (!std::isfinite(result.rmsError) || !cfit::ellipse::isFinite(result.ellipse)) {
        CFIT_FORWARD_IF_ERROR(Lifecycle::reset(&result));
        return cmath_err_degenerate;
    }
    result.accepted = cfit::acceptance(result.rmsError, params.rmsLimit);
    return rc;
}

using cfit::viewOf;

int32_t fitVector(const cstd_vector_cmath_vect* points, const cmath_ellipseFitParams& params,
                  cmath_ellipseFitResult& result) {
    CFIT_FORWARD_IF_ERROR(checkParams(params));
    int32_t count = 0;
    const cmath_vect* begin = nullptr;
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getSize(points, &count));
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBeginConst(points, &begin));
    return fitPoints(viewOf(begin, count), params, result);
}

int32_t fitFixedPointPoints(const cmath_vect32_8* points, int32_t count,
                            const cmath_ellipseFitParams& params, cmath_ellipseFitResult& result) {
    CFIT_FORWARD_IF_ERROR(checkParams(params));
    CFIT_RETURN_ERROR_IF(count > 0 && points == nullptr, csys_err_nullPointer);
    CFIT_FORWARD_IF_ERROR(Lifecycle::reset(&result));
    const std::span<const cmath_vect32_8> view =
        count > 0 ? std::span<const cmath_vect32_8>(points, static_cast<std::size_t>(count))
                  : std::span<const cmath_vect32_8>();
    const int32_t fitted = cfit::ellipse::fitFixedPoint(view, &result.ellipse);
    // Points that determine no ellipse are not an error here: the result
    // stays as reset, not accepted.
    if (fitted == cmath_err_degenerate) return cmath_ok;
    CFIT_FORWARD_IF_ERROR(fitted);
    // Each point is converted to real coordinates as it is measured.
    const int32_t rc = cfit::ellipse::radialRms(
        result.ellipse, count,
        [&](int32_t i) {
            const cmath_vect32_8 p = view[static_cast<std::size_t>(i)];
            return cmath_vect{p.x * kRawUnit, p.y * kRawUnit};
        },
        &result.rmsError);
    CFIT_FORWARD_IF_ERROR(rc);
    // An ellipse or error that is not finite is no fit: as for points that
    // determine no ellipse, the result stays as reset, not accepted.
    if (!std::isfinite(result.rmsError) || !cfit::ellipse::isFinite(result.ellipse)) return Lifecycle::reset(&result);
    result.accepted = cfit::acceptance(result.rmsError, params.rmsLimit);
    return rc;
}

}  // namespace

extern "C" {

CFIT_API int32_t cmath_ellipseFitParams_init(cmath_ellipseFitParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    params->numIgnore = 0;
    params->rmsLimit = std::numeric_limits<double>::infinity();
    return cmath_ok;
}

CFIT_API int32_t cmath_ellipseFitParams_validate(const cmath_ellipseFitParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    return checkParams(*params);
}

CFIT_API int32_t cmath_ellipseFitResult_construct(cmath_ellipseFitResult* result) {
    return cfit::guarded([&] { return Lifecycle::construct(result); });
}

CFIT_API int32_t cmath_ellipseFitResult_constructCopy(cmath_ellipseFitResult* dst,
                                                      const cmath_ellipseFitResult* src) {
    return cfit::guarded([&] { return Lifecycle::constructCopy(dst, src); });
}

CFIT_API int32_t cmath_ellipseFitResult_assign(cmath_ellipseFitResult* dst,
                                               const cmath_ellipseFitResult* src) {
    return cfit::guarded([&] { return Lifecycle::assign(dst, src); });
}

CFIT_API int32_t cmath_ellipseFitResult_reset(cmath_ellipseFitResult* result) {
    return cfit::guarded([&] { return Lifecycle::reset(result); });
}

CFIT_API int32_t cmath_ellipseFitResult_destruct(cmath_ellipseFitResult* result) {
    return cfit::guarded([&] { return Lifecycle::destruct(result); });
}

CFIT_API int32_t cmath_ellipseFitVector(const cstd_vector_cmath_vect* points,
                                        const cmath_ellipseFitParams* params,
                                        cmath_ellipseFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (points == nullptr || params == nullptr || result == nullptr)
            return csys_err_nullPointer;
        return fitVector(points, *params, *result);
    });
}

CFIT_API int32_t cmath_ellipseFit(const cmath_vect* points, int32_t count,
                                  const cmath_ellipseFitParams* params,
                                  cmath_ellipseFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (params == nullptr || result == nullptr) return csys_err_nullPointer;
        // The fits only read the points, so they work on a view of the
        // caller's array; the checks are those a copy into a vector makes,
        // in its order.
        if (count > 0 && points == nullptr) return csys_err_nullPointer;
        if (count < 0) return csys_err_badArgument;
        CFIT_FORWARD_IF_ERROR(checkParams(*params));
        return fitPoints(viewOf(points, count), *params, *result);
    });
}

CFIT_API int32_t cmath_ellipseFit32_8(const cmath_vect32_8* points, int32_t count,
                                      const cmath_ellipseFitParams* params,
                                      cmath_ellipseFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (params == nullptr || result == nullptr) return csys_err_nullPointer;
        return fitFixedPointPoints(points, count, *params, *result);
    });
}

}  // extern "C"
