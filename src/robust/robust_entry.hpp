// The entry points of the robust fits, shared by the three families: the
// checks, the run and the filling of the result record and the weights.
//
// A Family supplies Result (a record with converged, scale, inlierCount,
// rmsError, iterations, samples and ignoredIndices), Model (see irls.hpp,
// built from the points) and store(model, shape, result) (writes the
// shape in the caller's coordinates; cmath_err_degenerate when it is not
// finite there).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/geometry.hpp"
#include "src/frame/vector.hpp"
#include "src/robust/irls.hpp"
#include "src/robust/local_frame.hpp"
#include "src/robust/robust_core.hpp"

namespace cfit::robust {

inline bool finiteCoordinates(std::span<const cmath_vect> points) {
    for (const cmath_vect& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// The RMS of the inliers' residuals taken relative to the largest of
// them, for when their squares overflow (a far inlier of loss none).
inline double scaledInlierRms(std::span<const double> residuals, std::span<const double> weights, int64_t inliers) {
    double largest = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i)
        if (weights[i] >= kInlierWeight) largest = std::max(largest, std::abs(residuals[i]));
    if (!(largest > 0.0)) return 0.0;
    double squares = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (weights[i] < kInlierWeight) continue;
        const double r = residuals[i] / largest;
        squares += r * r;
    }
    return largest * std::sqrt(squares / static_cast<double>(inliers));
}

// The result fields and weights of one iterate. The index list is written
// first, so that a failed allocation leaves the record as it was.
template <class Family, class Shape>
int32_t writeOutcome(const typename Family::Model& model, const Outcome<Shape>& outcome,
                     std::span<const double> residuals, std::span<const double> weights,
                     typename Family::Result* result, double* weightsOut) {
    typename Family::Result staged = *result;
    CFIT_FORWARD_IF_ERROR(Family::store(model, outcome.shape, &staged));
    // Without branches on the weights, which inliers and outliers at random
    // would mispredict; a masked finite residual squares to 0.
    int64_t outliers = 0;
    double squares = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const bool inlier = weights[i] >= kInlierWeight;
        const double kept = residuals[i] * static_cast<double>(inlier);
        squares += kept * kept;
        outliers += static_cast<int64_t>(!inlier);
    }
    const int64_t inliers = static_cast<int64_t>(weights.size()) - outliers;
    const double unit = model.frame().unit;
    double rms = inliers > 0 ? std::sqrt(squares / static_cast<double>(inliers)) : 0.0;
    if (!std::isfinite(rms)) rms = scaledInlierRms(residuals, weights, inliers);
    // Distances that cannot be measured (an ellipse of aspect ratio near
    // 1e80 squares its ratio out of range) or an RMS beyond the range of
    // double: no finite figures, so no result.
    CFIT_RETURN_ERROR_IF(!std::isfinite(rms * unit), cmath_err_degenerate);
    CFIT_FORWARD_IF_ERROR(cstd_vector32_resize(&result->ignoredIndices, outliers));
    // Each index is written at the next free place, which only an outlier
    // takes; the loop ends with the last outlier.
    int32_t* out = result->ignoredIndices.data;
    int64_t k = 0;
    for (std::size_t i = 0; k < outliers; ++i) {
        out[k] = static_cast<int32_t>(i);
        k += static_cast<int64_t>(weights[i] < kInlierWeight);
    }
    staged.ignoredIndices = result->ignoredIndices;
    staged.converged = outcome.converged ? 1u : 0u;
    staged.scale = outcome.scale * unit;
    staged.inlierCount = static_cast<int32_t>(inliers);
    staged.rmsError = rms * unit;
    staged.iterations = outcome.iterations;
    staged.samples = outcome.samples;
    *result = staged;
    if (weightsOut != nullptr)
        for (std::size_t i = 0; i < weights.size(); ++i) weightsOut[i] = weights[i];
    return cmath_ok;
}

// Points beyond which a fit of kCoarsePoints of them, spread evenly over
// the input order, starts the fit of all; it takes this share of the
// progress.
inline constexpr std::size_t kCoarseThreshold = std::size_t{1} << 18;
inline constexpr std::size_t kCoarsePoints = std::size_t{1} << 16;
inline constexpr double kCoarseProgress = 0.5;
inline constexpr double kCoarseTolerance = 1e-6;
inline constexpr int32_t kCoarseIterations = 50;

template <class Family, class Fit, class Outcome>
int32_t finish(const typename Family::Model& model, const Fit& fit, const Outcome& outcome, int32_t code,
               typename Family::Result* result, double* weightsOut, bool* wrote);

// The settings with a fixed scale in the units of frame.
inline Settings inUnits(Settings settings, const LocalFrame& frame) {
    settings.scale *= frame.inverse;
    return settings;
}

// The fit of a view of the caller's points.
template <class Family>
int32_t robustFit(std::span<const cmath_vect> points, const cfit_robustParams* params,
                  typename Family::Result* result, double* weightsOut, bool pointsChecked = false,
                  bool* wrote = nullptr) {
    if (params == nullptr || result == nullptr) return csys_err_nullPointer;
    Settings given;
    CFIT_FORWARD_IF_ERROR(settingsOf(*params, given));
    if (!pointsChecked) {
        CFIT_RETURN_ERROR_IF(points.size() < static_cast<std::size_t>(Family::Model::kMinimalPoints),
                             cmath_err_tooFewPoints);
        CFIT_RETURN_ERROR_IF(!finiteCoordinates(points), csys_err_badArgument);
    }
    using Model = typename Family::Model;
    const Model model(points);
    const Settings settings = inUnits(given, model.frame());
    Outcome<typename Model::Shape> outcome;
    int32_t code = 0;
    if (points.size() > kCoarseThreshold) {
        // Many points: the fit of an even spread of them starts the fit of
        // all, which then needs a few iterations only.
        Vector<cmath_vect> spread(kCoarsePoints);
        for (std::size_t k = 0; k < kCoarsePoints; ++k)
            spread[k] = points[static_cast<std::size_t>((static_cast<std::uint64_t>(k) * points.size()) / kCoarsePoints)];
        const Model coarseModel(spread);
        // The fit of the spread only brings the start near: it ends at a
        // looser tolerance, and after a bounded number of iterations.
        Settings coarseSettings = inUnits(given, coarseModel.frame());
        coarseSettings.tolerance = std::max(settings.tolerance, kCoarseTolerance);
        coarseSettings.maxIterations = std::min(settings.maxIterations, kCoarseIterations);
        RobustFit<Model> coarse(coarseModel, coarseSettings, 0.0, kCoarseProgress);
        Outcome<typename Model::Shape> first;
        code = coarse.run(first);
        if (code == csys_err_stopped || code == cfit_err_deadlinePassed) return code;
        if (code >= 0) {
            const typename Model::Shape start = model.shapeFrom(coarseModel, first.shape);
            RobustFit<Model> fit(model, settings, kCoarseProgress, 1.0);
            outcome.samples = first.samples;
            // The scale's median is taken over the same spread of points:
            // the spread's settled scale holds for all of them.
            const double scale = first.scale * coarseModel.frame().unit * model.frame().inverse;
            code = fit.run(outcome, &start, &scale);
            return finish<Family>(model, fit, outcome, code, result, weightsOut, wrote);
        }
    }
    RobustFit<Model> fit(model, settings);
    code = fit.run(outcome);
    return finish<Family>(model, fit, outcome, code, result, weightsOut, wrote);
}

// The record and weights after a run: written on success and after a stop
// with an iterate.
template <class Family, class Fit, class Outcome>
int32_t finish(const typename Family::Model& model, const Fit& fit, const Outcome& outcome, int32_t code,
               typename Family::Result* result, double* weightsOut, bool* wrote) {
    const bool stopped = code == csys_err_stopped || code == cfit_err_deadlinePassed;
    if (code < 0 && !(stopped && outcome.haveShape)) return code;
    CFIT_FORWARD_IF_ERROR(writeOutcome<Family>(model, outcome, fit.residuals(), fit.weights(), result, weightsOut));
    if (wrote != nullptr) *wrote = true;
    return code;
}

template <class Family>
int32_t robustFitArray(const cmath_vect* points, int32_t count, const cfit_robustParams* params,
                       typename Family::Result* result, double* weightsOut) {
    if (params == nullptr || result == nullptr) return csys_err_nullPointer;
    if (points == nullptr && count > 0) return csys_err_nullPointer;
    if (count < 0) return csys_err_badArgument;
    return robustFit<Family>(viewOf(points, count), params, result, weightsOut);
}

template <class Family>
int32_t robustFitVector(const cstd_vector_cmath_vect* points, const cfit_robustParams* params,
                        typename Family::Result* result, cstd_vectord* weights) {
    if (points == nullptr || params == nullptr || result == nullptr) return csys_err_nullPointer;
    if (points->data == nullptr && points->size > 0) return csys_err_nullPointer;
    CFIT_RETURN_ERROR_IF(points->size > INT32_MAX, csys_err_indexOutOfRange);
    const auto view = viewOf(points->data, static_cast<int32_t>(points->size));
    Settings settings;
    CFIT_FORWARD_IF_ERROR(settingsOf(*params, settings));
    CFIT_RETURN_ERROR_IF(view.size() < static_cast<std::size_t>(Family::Model::kMinimalPoints),
                         cmath_err_tooFewPoints);
    CFIT_RETURN_ERROR_IF(!finiteCoordinates(view), csys_err_badArgument);
    if (weights == nullptr) return robustFit<Family>(view, params, result, nullptr, true);
    // A weight vector is sized before the fit, so a failed allocation leaves
    // the record as it was; it keeps its old values unless the fit writes.
    // Released also when a failed allocation of the fit unwinds past it.
    struct StagedWeights {
        cstd_vectord v{};
        ~StagedWeights() { cstd_vectord_destruct(&v); }
    } staged;
    CFIT_FORWARD_IF_ERROR(cstd_vectord_construct(&staged.v, static_cast<int64_t>(view.size())));
    bool wrote = false;
    const int32_t code = robustFit<Family>(view, params, result, staged.v.data, true, &wrote);
    // The staged storage moves in; the caller's old storage goes with staged.
    if (wrote) std::swap(*weights, staged.v);
    return code;
}

// The lifecycle traits of a robust result record: the shape at its
// default, every count and figure 0.
template <class Result, class DefaultShape>
struct RobustResultTraits {
    static int32_t clear(Result* r, DefaultShape defaultShape) {
        r->converged = 0;
        CFIT_FORWARD_IF_ERROR(defaultShape(r));
        r->scale = 0.0;
        r->inlierCount = 0;
        r->rmsError = 0.0;
        r->iterations = 0;
        r->samples = 0;
        return cmath_ok;
    }
    static void copy(Result* dst, const Result* src) {
        const cstd_vector32 keep = dst->ignoredIndices;
        *dst = *src;
        dst->ignoredIndices = keep;
    }
};

}  // namespace cfit::robust
