// The parameters of the robust fits: defaults and checks.
#include <cmath>
#include <cstdint>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/robust/robust_core.hpp"

namespace cfit::robust {
namespace {

// Turns the caller's parameter struct into the internal Settings, running every check before the
// first write so that a rejected struct leaves the output untouched. Callers start from the
// defaults, change what they need, and can check the result through the same conversion.
bool finiteNonNegative(double x) { return std::isfinite(x) && x >= 0.0; }

}  // namespace

int32_t settingsOf(const cfit_robustParams& p, Settings& out) {
    CFIT_RETURN_ERROR_IF(p.loss > cfit_robustLoss_cauchy, cmath_err_badMode);
    CFIT_RETURN_ERROR_IF(p.scaleMode > cfit_robustScale_fixed, cmath_err_badMode);
    CFIT_RETURN_ERROR_IF(p.start > cfit_robustStart_sampling, cmath_err_badMode);
    CFIT_RETURN_ERROR_IF(!finiteNonNegative(p.tuning), csys_err_badArgument);
    const bool fixedScale = p.scaleMode == cfit_robustScale_fixed;
    // The scale matters only in fixed mode; otherwise even a NaN passes here and is copied on.
    CFIT_RETURN_ERROR_IF(fixedScale && !(std::isfinite(p.scale) && p.scale > 0.0), csys_err_badArgument);
    // Negating the range test also rejects NaN, which fails both comparisons.
    CFIT_RETURN_ERROR_IF(!(p.confidence > 0.0 && p.confidence < 1.0), csys_err_badArgument);
    CFIT_RETURN_ERROR_IF(p.maxSamples < 1 || p.maxIterations < 1, csys_err_badArgument);
    CFIT_RETURN_ERROR_IF(!(p.tolerance >= 0.0), csys_err_badArgument);
    out.loss = static_cast<Loss>(p.loss);
    // Needs out.loss set first: a tuning of 0 takes that loss's default, while 1.5 stays 1.5.
    out.tuning = p.tuning > 0.0 ? p.tuning : defaultTuning(out.loss);
    out.fixedScale = fixedScale;
    out.scale = p.scale;
    out.sampling = p.start == cfit_robustStart_sampling;
    out.seed = p.seed;
    out.confidence = p.confidence;
    out.maxSamples = p.maxSamples;
    out.maxIterations = p.maxIterations;
    out.tolerance = p.tolerance;
    return cmath_ok;
}

}  // namespace cfit::robust

extern "C" {

CFIT_API int32_t cfit_robustParams_init(cfit_robustParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    *params = cfit_robustParams{};
    params->loss = cfit_robustLoss_huber;
    // Zero defers the choice to settingsOf, so the tuning still suits a loss changed after this
    // call.
    params->tuning = 0.0;
    params->scaleMode = cfit_robustScale_estimated;
    params->scale = 1.0;
    params->start = cfit_robustStart_plain;
    params->seed = 0;
    params->confidence = 0.99;
    params->maxSamples = 500;
    params->maxIterations = 100;
    params->tolerance = 1e-10;
    return cmath_ok;
}

CFIT_API int32_t cfit_robustParams_validate(const cfit_robustParams* params) {
    return cfit::guarded([&]() -> int32_t {
        if (params == nullptr) return csys_err_nullPointer;
        // Filled only to get the return code, then dropped.
        cfit::robust::Settings unused;
        return cfit::robust::settingsOf(*params, unused);
    });
}

}  // extern "C"
