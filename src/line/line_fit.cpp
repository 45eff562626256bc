// Line fit interface: parameter and result records, and the entry points
// that check the parameters, choose a fit and decide acceptance.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/fit_frame.hpp"
#include "src/frame/geometry.hpp"
#include "src/frame/result_record.hpp"
#include "src/line/line_fits.hpp"

namespace {

// Exposes the line fit through C entry points that set up and check parameters, manage result
// records and run a fit. Both fitting entry points turn their input into a read-only view and pass
// it to one shared routine, which checks the parameters, picks one of three algorithms and then
// sets the acceptance flag. The algorithms write straight into the caller's record, so a failed
// fit can leave some of its fields changed. Record management goes through a lifecycle template,
// to which this code supplies only the steps specific to line results.
constexpr int32_t kLeastSquares = 0;
constexpr int32_t kMinimumZone = 1;
// From this many excluded points on, least squares uses band exclusion.
constexpr int32_t kBandExclusionFrom = 4;

struct LineResultTraits {
    using Result = cmath_lineFitResult;

    // If initialising the line fails, accepted is already 0 but rmsError keeps its former value.
    static int32_t clearFields(Result* r) {
        r->accepted = 0;
        CFIT_FORWARD_IF_ERROR(cmath_shapeFLine_init(&r->line));
        r->rmsError = 0.0;
        return cmath_ok;
    }

    // Covers the plain fields only; ignoredIndices is not touched here or in clearFields. A new
    // plain field has to be added to both functions.
    static void copyFields(Result* dst, const Result* src) {
        dst->accepted = src->accepted;
        dst->line = src->line;
        dst->rmsError = src->rmsError;
    }

    static constexpr int32_t (*destructExport)(Result*) = cmath_lineFitResult_destruct;
};

using Lifecycle = cfit::ResultLifecycle<LineResultTraits>;

// The parameter checks, in the order of their precedence. NaN passes.
int32_t checkParams(const cmath_lineFitParams& params) {
    // With rmsLimit = -1 and numIgnore = -1 the caller gets cmath_err_badRmsLimit, because the
    // first failing check wins. NaN passes because NaN < 0.0 is false.
    if (params.rmsLimit < 0.0) return cmath_err_badRmsLimit;
    if (params.numIgnore < 0) return cmath_err_badNumIgnore;
    if (params.fitMode != kLeastSquares && params.fitMode != kMinimumZone) return cmath_err_badMode;
    return cmath_ok;
}

enum class LineFit { exhaustive, bandExclusion, minimumZone };

// Relies on checkParams having run, since any mode other than kMinimumZone is treated as least
// squares. In that mode numIgnore = 3 still gives the exhaustive fit and 4 gives band exclusion;
// minimum zone is chosen whatever numIgnore is.
LineFit chooseFit(const cmath_lineFitParams& params) {
    if (params.fitMode == kMinimumZone) return LineFit::minimumZone;
    if (params.numIgnore >= kBandExclusionFrom) return LineFit::bandExclusion;
    return LineFit::exhaustive;
}

bool isFiniteLine(const cmath_shapeFLine& l) {
    return std::isfinite(l.distance) && std::isfinite(l.cosine) && std::isfinite(l.sine) &&
           std::isfinite(l.angle) && std::isfinite(l.normalX) && std::isfinite(l.normalY);
}

// The one success without a line: the exhaustive search with fewer points
// than it is to exclude tries no set and reports +infinity.
bool triedNoSet(std::span<const cmath_vect> points, const cmath_lineFitParams& params, LineFit fit) {
    return fit == LineFit::exhaustive && params.numIgnore > 0 &&
           points.size() < static_cast<std::size_t>(params.numIgnore);
}

// A fit that ends with a line or an error that is not finite (points that
// are not finite, or sums that overflow) is refused: the line the record
// held before, rmsError +infinity, no excluded indices, not accepted.
int32_t refuseNonFinite(cmath_lineFitResult& result, const cmath_shapeFLine& lineBefore) {
    result.line = lineBefore;
    result.rmsError = std::numeric_limits<double>::infinity();
    result.accepted = 0;
    CFIT_FORWARD_IF_ERROR(cstd_vector32_resize(&result.ignoredIndices, 0));
    return cmath_err_degenerate;
}

int32_t fitPoints(std::span<const cmath_vect> points, const cmath_lineFitParams& params,
                  cmath_lineFitResult& result) {
    CFIT_FORWARD_IF_ERROR(checkParams(params));
    const cfit::line::FitOutputs out{&result.line, &result.rmsError, &result.ignoredIndices};
    const LineFit fit = chooseFit(params);
    const cmath_shapeFLine lineBefore = result.line;
    int32_t rc = cmath_ok;
    switch (fit) {
        case LineFit::exhaustive:
            rc = cfit::line::fitExhaustive(points, params.numIgnore, out);
            break;
        case LineFit::bandExclusion:
            rc = cfit::line::fitBandExclusion(points, params.numIgnore, out);
            break;
        case LineFit::minimumZone:
            rc = cfit::line::fitMinimumZone(points, params.numIgnore, out);
            break;
    }
    if (rc >= 0 && !triedNoSet(points, params, fit) &&
        !(isFiniteLine(result.line) && std::isfinite(result.rmsError)))
        return refuseNonFinite(result, lineBefore);
    if (rc >= 0) {
        result.accepted = cfit::acceptance(result.rmsError, params.rmsLimit);
    } else if (rc == cmath_err_degenerate && fit != LineFit::exhaustive) {
        // The band searches found no band to fit at all: an acceptance left
        // over from an earlier fit into this record must not survive.
        result.accepted = 0;
    }
    return rc;
}

}  // namespace

extern "C" {

CFIT_API int32_t cmath_lineFitParams_init(cmath_lineFitParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    params->numIgnore = 0;
    // An infinite limit passes checkParams, which rejects only negative values.
    params->rmsLimit = std::numeric_limits<double>::infinity();
    params->fitMode = kLeastSquares;
    return cmath_ok;
}

// Shares checkParams with the fits, so it reports the same code a fit would return for these
// parameters.
CFIT_API int32_t cmath_lineFitParams_validate(const cmath_lineFitParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    return checkParams(*params);
}

CFIT_API int32_t cmath_lineFitResult_construct(cmath_lineFitResult* result) {
    return cfit::guarded([&] { return Lifecycle::construct(result); });
}

CFIT_API int32_t cmath_lineFitResult_constructCopy(cmath_lineFitResult* dst,
                                                   const cmath_lineFitResult* src) {
    return cfit::guarded([&] { return Lifecycle::constructCopy(dst, src); });
}

CFIT_API int32_t cmath_lineFitResult_assign(cmath_lineFitResult* dst,
                                            const cmath_lineFitResult* src) {
    return cfit::guarded([&] { return Lifecycle::assign(dst, src); });
}

CFIT_API int32_t cmath_lineFitResult_reset(cmath_lineFitResult* result) {
    return cfit::guarded([&] { return Lifecycle::reset(result); });
}

CFIT_API int32_t cmath_lineFitResult_destruct(cmath_lineFitResult* result) {
    return cfit::guarded([&] { return Lifecycle::destruct(result); });
}

CFIT_API int32_t cmath_lineFitVector(const cstd_vector_cmath_vect* points,
                                     const cmath_lineFitParams* params,
                                     cmath_lineFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (points == nullptr || params == nullptr || result == nullptr)
            return csys_err_nullPointer;
        std::span<const cmath_vect> view;
        CFIT_FORWARD_IF_ERROR(cfit::viewOf(*points, view));
        return fitPoints(view, *params, *result);
    });
}

CFIT_API int32_t cmath_lineFit(const cmath_vect* points, int32_t count,
                               const cmath_lineFitParams* params, cmath_lineFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (params == nullptr || result == nullptr) return csys_err_nullPointer;
        // The fits only read the points, so they work on a view of the
        // caller's array; the checks are those a copy into a vector makes.
        if (count < 0) return csys_err_badArgument;
        // A null array is accepted when count is 0, and is then fitted as an empty set.
        if (count > 0 && points == nullptr) return csys_err_nullPointer;
        const std::span<const cmath_vect> view =
            count > 0 ? std::span<const cmath_vect>(points, static_cast<std::size_t>(count))
                      : std::span<const cmath_vect>();
        return fitPoints(view, *params, *result);
    });
}

}  // extern "C"
