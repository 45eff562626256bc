// The iteratively reweighted fit shared by the robust line, circle and
// ellipse fits, with its two starts: the plain least-squares fit, or the
// best of minimal samples drawn by the seeded generator.
//
// A Model supplies, over its points (in coordinates relative to its
// reference point):
//   Shape; kMinimalPoints; size(); spread() (RMS distance of the points
//   from the reference: the unit of the relative tests);
//   residualAt(shape, i) (signed geometric distance) and kResidualWork;
//   residuals(shape, term, watch, sums) (the pass of every residual:
//   term(i, r, sums), sums of one term, by sumTerms);
//   plainFit(watch, shape); weightedStartFit(weights, watch, shape);
//   minimalFit(indices, shape); step(weights, watch, from, to) (the
//   weighted fit of one iteration); between(a, b, t); change(a, b)
//   (relative); finite(shape).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/frame/stop_check.hpp"
#include "src/frame/vector.hpp"
#include "src/robust/passes.hpp"
#include "src/robust/robust_core.hpp"

namespace cfit::robust {

// Points of the consensus start's scoring subset: the cost of a sample is
// independent of the point count beyond this.
inline constexpr std::size_t kScoringPoints = 2048;
// Draws per sample wanted before the start gives up on degenerate samples.
inline constexpr int32_t kAttemptsPerSample = 10;
// The truncation of the start's score, in scales.
inline constexpr double kTruncation = 3.0;
// The estimated scale is kept at least this share of the points' spread, so
// that data fitted exactly by most of it divides by no zero.
inline constexpr double kScaleFloor = 1e-14;
// A weighted step that raises the weighted cost by more than this share is
// halved, at most kMaxHalvings times.
inline constexpr double kCostSlack = 1e-12;
inline constexpr int kMaxHalvings = 30;
// Beyond this many points the median distance of the scale is taken over
// this many points spread evenly over the input order (point i * n / m):
// selection over all points would cost more than the rest of an iteration.
inline constexpr std::size_t kScalePoints = std::size_t{1} << 16;
// The estimated scale is kept once an iteration changes it by less than
// this share of itself: the median distance can otherwise alternate between
// two points from one iteration to the next and never settle.
inline constexpr double kScaleSettles = 1e-6;
// Share of the progress the consensus start takes.
inline constexpr double kSamplingProgress = 0.25;

template <class Shape>
struct Outcome {
    Shape shape{};
    bool haveShape = false;  // shape, scale, residuals and weights describe one iterate
    double scale = 0.0;
    int32_t iterations = 0;
    bool converged = false;
    int32_t samples = 0;
};

template <class Model>
class RobustFit {
public:
    using Shape = typename Model::Shape;

    // The fit's progress runs from progressBegin to progressEnd of the
    // whole (a fit of a spread of the points first takes a share of it).
    RobustFit(const Model& model, const Settings& settings, double progressBegin = 0.0, double progressEnd = 1.0)
        : model_(model), settings_(settings), residuals_(model.size()), work_(model.size()),
          weights_(model.size(), 1.0), progressBegin_(progressBegin), progressEnd_(progressEnd) {}

    std::span<const double> residuals() const { return residuals_; }
    std::span<const double> weights() const { return weights_; }

    // Runs the fit, from start when given (the start phase then is
    // skipped), with an estimated scale held at settledScale when given;
    // out holds the last complete iterate also after a stop.
    int32_t run(Outcome<Shape>& out, const Shape* start = nullptr, const double* settledScale = nullptr) {
        Shape shape{};
        if (settledScale != nullptr && !settings_.fixedScale) {
            scale_ = *settledScale;
            scaleSettled_ = true;
        }
        const bool sampling = settings_.sampling && start == nullptr;
        sampling_ = sampling;
        if (start != nullptr) {
            shape = *start;
        } else if (sampling) {
            CFIT_FORWARD_IF_ERROR(consensusStart(shape, out.samples));
            CFIT_FORWARD_IF_ERROR(measure(shape));
            CFIT_FORWARD_IF_ERROR(model_.weightedStartFit(std::span<const double>(weights_), watch_, shape));
        } else {
            CFIT_FORWARD_IF_ERROR(model_.plainFit(watch_, shape));
        }
        setProgress(progressBase());
        if (!model_.finite(shape)) return cmath_err_degenerate;
        CFIT_FORWARD_IF_ERROR(measure(shape));
        double scale = scale_;
        double cost = cost_;
        publish(out, shape);

        for (int32_t iteration = 1; iteration <= settings_.maxIterations; ++iteration) {
            Shape next{};
            CFIT_FORWARD_IF_ERROR(model_.step(std::span<const double>(weights_), watch_, shape, next));
            // A step past the shapes (a radius through 0) is halved back.
            for (int h = 0; h < kMaxHalvings && !model_.finite(next); ++h) next = model_.between(shape, next, 0.5);
            if (!model_.finite(next)) return cmath_err_degenerate;
            double nextCost = 0.0;
            CFIT_FORWARD_IF_ERROR(fillResiduals(next, nextCost));
            for (int h = 0; h < kMaxHalvings && !(nextCost <= cost * (1.0 + kCostSlack)); ++h) {
                next = model_.between(shape, next, 0.5);
                CFIT_FORWARD_IF_ERROR(fillResiduals(next, nextCost));
            }
            if (!(nextCost <= cost * (1.0 + kCostSlack))) {
                // No step lowers the cost: the shape is a minimum to rounding.
                next = shape;
                CFIT_FORWARD_IF_ERROR(fillResiduals(next, nextCost));
            }
            const double change = model_.change(shape, next);
            shape = next;
            CFIT_FORWARD_IF_ERROR(weigh());
            const double scaleChange = std::fabs(scale_ - scale);
            if (scaleChange <= kScaleSettles * scale_) scaleSettled_ = true;
            scale = scale_;
            cost = cost_;
            out.iterations = iteration;
            publish(out, shape);
            setProgress(progressBase() + (1.0 - progressBase()) * iteration / settings_.maxIterations);
            CFIT_FORWARD_IF_ERROR(watch_.check(0));
            if (change <= settings_.tolerance && scaleChange <= settings_.tolerance * scale) {
                out.converged = true;
                break;
            }
        }
        setProgress(1.0);
        frame::reportProgress(watch_.fraction);
        return cmath_ok;
    }

private:
    double progressBase() const { return sampling_ ? kSamplingProgress : 0.0; }
    // Publishes a fraction of this fit's own progress.
    void setProgress(double local) { watch_.fraction = progressBegin_ + (progressEnd_ - progressBegin_) * local; }

    void publish(Outcome<Shape>& out, const Shape& shape) const {
        out.shape = shape;
        out.scale = scale_;
        out.haveShape = true;
    }

    // The residuals of shape, and the weighted cost they give with the
    // current weights.
    int32_t fillResiduals(const Shape& shape, double& cost) {
        std::array<double, 1> sum{};
        CFIT_FORWARD_IF_ERROR(model_.residuals(shape, [&](std::size_t i, double r, std::array<double, 1>& s) {
            residuals_[i] = r;
            s[0] += weights_[i] * r * r;
        }, watch_, sum));
        cost = sum[0];
        return cmath_ok;
    }

    // Residuals, scale and weights of shape.
    int32_t measure(const Shape& shape) {
        double unused = 0.0;
        CFIT_FORWARD_IF_ERROR(fillResiduals(shape, unused));
        return weigh();
    }

    // The scale, the weights of the current residuals and their weighted
    // cost.
    int32_t weigh() {
        if (settings_.fixedScale) {
            scale_ = settings_.scale;
        } else if (!scaleSettled_) {
            scale_ = std::max(estimatedScale(), kScaleFloor * model_.spread());
        }
        if (!std::isfinite(scale_)) return cmath_err_degenerate;
        const double inverse = 1.0 / (settings_.tuning * scale_);
        std::array<double, 2> sums{};
        withWeight(settings_.loss, [&](auto weight) {
            using Weight = decltype(weight);
            sumTerms<2>(residuals_.size(), [&](std::size_t i, std::array<double, 2>& s) {
                const double r = residuals_[i];
                const double w = Weight::of(r * inverse);
                weights_[i] = w;
                s[0] += w;
                s[1] += w * r * r;
            }, nullptr, 0, sums);
        });
        cost_ = sums[1];
        return sums[0] > 0.0 ? cmath_ok : cmath_err_degenerate;
    }

    // 1.4826 times the median distance, over all points or an even spread
    // of kScalePoints of them.
    double estimatedScale() {
        const std::size_t n = residuals_.size();
        if (n <= kScalePoints) return madScale(residuals_, work_);
        for (std::size_t k = 0; k < kScalePoints; ++k)
            work_[k] = std::fabs(residuals_[static_cast<std::size_t>((static_cast<std::uint64_t>(k) * n) / kScalePoints)]);
        return kMadConsistency * medianInPlace(std::span<double>(work_).first(kScalePoints));
    }

    // Draws minimal samples, keeps the one whose truncated squared
    // residuals over the scoring subset sum least. The truncation is
    // kTruncation scales: the caller's, or else the least median residual
    // of the samples (with its small-sample correction) made a scale.
    int32_t consensusStart(Shape& best, int32_t& drawn) {
        Generator generator(settings_.seed);
        const std::size_t n = model_.size();
        constexpr int32_t k = Model::kMinimalPoints;
        const int32_t wanted = sampleCount(settings_.confidence, k, settings_.maxSamples);
        Vector<std::size_t> subset;
        if (n <= kScoringPoints) {
            subset.resize(n);
            for (std::size_t i = 0; i < n; ++i) subset[i] = i;
        } else {
            subset.resize(kScoringPoints);
            for (std::size_t& i : subset) i = static_cast<std::size_t>(generator.below(n));
        }
        const std::size_t m = subset.size();
        Vector<Shape> shapes;
        Vector<double> medians;
        shapes.reserve(static_cast<std::size_t>(wanted));
        medians.reserve(static_cast<std::size_t>(wanted));
        Vector<double> scratch(m);
        drawn = 0;
        for (int64_t attempt = 0; drawn < wanted && attempt < int64_t{kAttemptsPerSample} * wanted; ++attempt) {
            std::array<std::size_t, k> sample{};
            for (int32_t j = 0; j < k; ++j) {
                std::size_t index = 0;
                do {
                    index = static_cast<std::size_t>(generator.below(n));
                } while (std::find(sample.begin(), sample.begin() + j, index) != sample.begin() + j);
                sample[static_cast<std::size_t>(j)] = index;
            }
            Shape shape{};
            if (!model_.minimalFit(sample, shape) || !model_.finite(shape)) continue;
            for (std::size_t j = 0; j < m; ++j) scratch[j] = std::fabs(model_.residualAt(shape, subset[j]));
            const double median = medianInPlace(scratch);
            if (!std::isfinite(median)) continue;
            shapes.push_back(shape);
            medians.push_back(median);
            ++drawn;
            setProgress(kSamplingProgress * 0.5 * drawn / wanted);
            CFIT_FORWARD_IF_ERROR(watch_.check(m * Model::kResidualWork));
        }
        if (drawn == 0) return cmath_err_degenerate;
        double truncation = 0.0;
        if (settings_.fixedScale) {
            truncation = kTruncation * settings_.scale;
        } else {
            const double least = *std::min_element(medians.begin(), medians.end());
            const double correction = 1.0 + 5.0 / std::max(1.0, static_cast<double>(m) - k);
            truncation = kTruncation * kMadConsistency * correction * least;
        }
        truncation = std::max(truncation, kScaleFloor * model_.spread());
        const double cap = truncation * truncation;
        double bestScore = std::numeric_limits<double>::infinity();
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            double score = 0.0;
            for (std::size_t j = 0; j < m; ++j) {
                const double r = model_.residualAt(shapes[s], subset[j]);
                score += std::min(r * r, cap);
            }
            if (score < bestScore) {
                bestScore = score;
                best = shapes[s];
            }
            setProgress(kSamplingProgress * (0.5 + 0.5 * static_cast<double>(s + 1) / shapes.size()));
            CFIT_FORWARD_IF_ERROR(watch_.check(m * Model::kResidualWork));
        }
        return cmath_ok;
    }

    const Model& model_;
    const Settings& settings_;
    Vector<double> residuals_, work_, weights_;
    double scale_ = 0.0;
    double cost_ = 0.0;  // sum w r^2 of the current weights and residuals
    double progressBegin_, progressEnd_;
    bool sampling_ = false;
    bool scaleSettled_ = false;
    Watch watch_;
};

}  // namespace cfit::robust
