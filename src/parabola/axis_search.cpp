// Parabola fit by a search over the axis angle: for a fixed angle the fit is
// linear (AngleEvaluator), so two one-dimensional searches, one from the
// points' principal axis (an open arc) and one from across it (a narrow
// arc), find the angle, and the better of the two wins.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/frame/cleanup_list.hpp"
#include "src/frame/stop_check.hpp"
#include "src/parabola/angle_evaluation.hpp"
#include "src/parabola/parabola_fits.hpp"

namespace cfit::parabola {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kHalfPi = 1.5707963267948966;
constexpr int kStartAngles = 2;  // along the principal axis, then across it

// The angle step: it starts at its largest value, grows after a move to a
// better neighbour and shrinks after each vertex step, until it is too small
// to matter.
constexpr double kLargestStep = 0.1;
constexpr double kGrowth = 1.5;
constexpr double kShrinkAfterVertex = 0.1;
constexpr double kShrinkAfterMiss = 0.5;
constexpr double kSmallestStep = 1e-7;
// Below this curvature relative to the slope the error is treated as flat.
constexpr double kFlatCurvature = 1e-12;

// The fraction done of a search counts its iterations up to this many (a
// search that runs longer holds its figure until it ends), and four
// evaluations in each: the current angle, its two neighbours and the vertex.
constexpr int32_t kProgressIterations = 100;
constexpr int kEvaluationsPerIteration = 4;

// The RMS distance of the centred points from their centroid inside which
// they are fitted as they are: there the squares and products of the line
// fit and of the errors stay in range. Outside, the centred points are
// scaled by a power of two first and the parabola scaled back (exact).
constexpr double kLeastSpread = 0x1p-200;
constexpr double kGreatestSpread = 0x1p+200;

// A weight sum that is not positive or not finite leaves no weighted
// centroid or error to speak of.
constexpr int32_t kBadWeightSum = cmath_err_underdetermined;

// One search from a start angle. Each iteration evaluates the current angle
// (unless it was evaluated last time) and its two neighbours at the step;
// it moves to a better neighbour, or else tries the vertex of the parabola
// through the three errors. The outputs hold the evaluation at the angle of
// the last iteration's start, so a move made in the last iteration is not
// reflected in them: with one iteration they are the start angle's.
// The search covers [progressStart, progressStart + progressSpan) of the
// fit's fraction done.
class AxisSearch {
public:
    AxisSearch(const AngleEvaluator& evaluator, int32_t maxIterations, double progressStart, double progressSpan)
        : evaluator_(evaluator),
          maxIterations_(maxIterations),
          progressStart_(progressStart),
          progressSpan_(progressSpan),
          progressIterations_(maxIterations < kProgressIterations ? maxIterations : kProgressIterations) {}

    int32_t run(double& theta, Candidate& out) {
        double step = kLargestStep;
        double lastEvaluated = theta + 1.0;
        for (int32_t iteration = 0; iteration < maxIterations_; ++iteration) {
            iteration_ = iteration;
            double current = out.error;
            if (theta != lastEvaluated) {
                CFIT_FORWARD_IF_ERROR(evaluateMovedTo(theta, out));
                current = out.error;
            }
            lastEvaluated = theta;
            movedTo_.reset();

            const double below = theta - step;
            const double above = theta + step;
            Candidate minus;
            Candidate plus;
            CFIT_FORWARD_IF_ERROR(evaluate(below, minus, 1));
            CFIT_FORWARD_IF_ERROR(evaluate(above, plus, 2));
            if (plus.error < current && plus.error < minus.error) {
                moveTo(theta, above, plus, step);
                continue;
            }
            if (minus.error < current && minus.error < plus.error) {
                moveTo(theta, below, minus, step);
                continue;
            }
            CFIT_FORWARD_IF_ERROR(vertexStep(theta, current, minus.error, plus.error, step));
            if (step < kSmallestStep) break;
        }
        return cmath_ok;
    }

private:
    struct Evaluated {
        double theta;
        Candidate candidate;
    };

    // The evaluation at theta as the slot-th of the current iteration's
    // evaluations, for the fraction done.
    int32_t evaluate(double theta, Candidate& out, int slot) const {
        const double perIteration = progressSpan_ / progressIterations_;
        if (iteration_ >= progressIterations_) {
            return evaluator_.evaluate(theta, out, progressStart_ + progressSpan_, 0.0);
        }
        const double perEvaluation = perIteration / kEvaluationsPerIteration;
        return evaluator_.evaluate(theta, out, progressStart_ + perIteration * iteration_ + perEvaluation * slot,
                                   perEvaluation);
    }

    // The angle moved to was evaluated as a neighbour or a vertex already;
    // evaluating it again would give the same candidate.
    int32_t evaluateMovedTo(double theta, Candidate& out) const {
        if (movedTo_ && movedTo_->theta == theta) {
            out = movedTo_->candidate;
            return cmath_ok;
        }
        return evaluate(theta, out, 0);
    }

    void moveTo(double& theta, double target, const Candidate& there, double& step) {
        theta = target;
        movedTo_ = Evaluated{target, there};
        if (kGrowth * step < kLargestStep) step *= kGrowth;
    }

    // The current angle is no worse than both neighbours: step to the vertex
    // of the parabola through the three errors when it lies within the step
    // and is better, shrinking the step either way.
    int32_t vertexStep(double& theta, double current, double below, double above, double& step) {
        const double slopeAbove = (above - current) / (step / 2);
        const double slopeBelow = (current - below) / (step / 2);
        const double curvature = (slopeAbove - slopeBelow) / step;
        const double slopeSum = slopeAbove + slopeBelow;
        const double offset =
            std::fabs(curvature) > kFlatCurvature * std::fabs(slopeSum) ? (slopeSum * 0.5) / curvature
                                                                        : 0.0;
        const double target = theta - offset;
        Candidate atVertex;
        atVertex.error = kInfinity;
        if (cmath_radian_epsilonEqual(&target, &theta, &step)) {
            CFIT_FORWARD_IF_ERROR(evaluate(target, atVertex, 3));
        }
        if (atVertex.error < current) {
            theta = target;
            movedTo_ = Evaluated{target, atVertex};
            step *= kShrinkAfterVertex;
        } else {
            step *= kShrinkAfterMiss;
        }
        return cmath_ok;
    }

    const AngleEvaluator& evaluator_;
    int32_t maxIterations_;
    double progressStart_;
    double progressSpan_;
    int32_t progressIterations_;
    int32_t iteration_ = 0;
    std::optional<Evaluated> movedTo_;
};

struct Centroid {
    cmath_vect point;
    bool weightsUsable;
};

// Calls pass(begin, end) for the blocks of [0, n) in order, with a look at
// the stop token after each; 0, or the first negative code.
template <class Pass>
int32_t inBlocks(std::size_t n, const PassWatch& watch, Pass&& pass) {
    for (std::size_t begin = 0; begin < n; begin += kPointsPerBlock) {
        const std::size_t end = n - begin < kPointsPerBlock ? n : begin + kPointsPerBlock;
        CFIT_FORWARD_IF_ERROR(pass(begin, end));
        CFIT_FORWARD_IF_ERROR(watch.block(end - begin, end, n));
    }
    return cmath_ok;
}

int32_t centroidOf(std::span<const cmath_vect> points, const std::optional<std::span<const double>>& weights,
                   const PassWatch& watch, Centroid& out) {
    double sx = 0.0;
    double sy = 0.0;
    if (!weights) {
        CFIT_FORWARD_IF_ERROR(inBlocks(points.size(), watch, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                sx += points[i].x;
                sy += points[i].y;
            }
            return cmath_ok;
        }));
        const double inverse = 1.0 / static_cast<double>(points.size());
        out = Centroid{cmath_vect{sx * inverse, sy * inverse}, true};
        return cmath_ok;
    }
    double total = 0.0;
    CFIT_FORWARD_IF_ERROR(inBlocks(points.size(), watch, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const double w = (*weights)[i];
            total += w;
            sx += w * points[i].x;
            sy += w * points[i].y;
        }
        return cmath_ok;
    }));
    const double inverse = 1.0 / total;
    out = Centroid{cmath_vect{sx * inverse, sy * inverse}, total > 0.0 && std::isfinite(total)};
    return cmath_ok;
}

// The exponent k of the power of two that brings the largest coordinate of
// the centred points near 1, when their spread lies outside the window and
// they are finite and not all 0; else 0.
int outOfWindowExponent(std::span<const cmath_vect> centred, double spread) {
    if (centred.empty() || (spread >= kLeastSpread && spread <= kGreatestSpread)) return 0;
    double largest = 0.0;
    for (const cmath_vect& p : centred) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return 0;
        largest = std::fmax(largest, std::fmax(std::fabs(p.x), std::fabs(p.y)));
    }
    return largest > 0.0 ? std::ilogb(largest) : 0;
}

int32_t principalAngle(const cstd_vector_cmath_vect& centred, cmath_lineFitResult& line,
                       double& angle) {
    cmath_lineFitParams params;
    CFIT_FORWARD_IF_ERROR(cmath_lineFitParams_init(&params));
    CFIT_FORWARD_IF_ERROR(cmath_lineFitVector(&centred, &params, &line));
    return cmath_shapeFLine_getAngle(&line.line, &angle);
}

}  // namespace

int32_t fitParabola(std::span<const cmath_vect> points,
                    std::optional<std::span<const double>> weights, int32_t maxIterations,
                    FitOutputs out) {
    if (maxIterations < 1) return cmath_err_badMaxIterations;
    if (weights && weights->size() != points.size()) return cmath_err_sizeMismatch;
    PassWatch watch;
    Centroid centroid{};
    CFIT_FORWARD_IF_ERROR(centroidOf(points, weights, watch, centroid));
    if (!centroid.weightsUsable) return kBadWeightSum;

    // The centred points are a companion vector because the principal axis
    // comes from the line fit's vector form; the rest are companion records.
    cstd_vector_cmath_vect centred;
    cmath_lineFitResult line;
    cmath_nmmatrix normal;
    cmath_nmmatrix rhs;
    cmath_nmmatrix solution;
    return withCleanup<5>([&](auto& cleanup) -> int32_t {
        CFIT_FORWARD_IF_ERROR(
            cstd_vector_cmath_vect_construct(&centred, static_cast<int64_t>(points.size())));
        cleanup.template always<cstd_vector_cmath_vect_destruct>(&centred);
        CFIT_FORWARD_IF_ERROR(inBlocks(points.size(), watch, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                CFIT_FORWARD_IF_ERROR(cmath_vect_initSubtract(&centred.data[i], &points[i], &centroid.point));
            }
            return cmath_ok;
        }));
        const std::span<cmath_vect> centredView(centred.data, points.size());
        double spread = 0.0;
        CFIT_FORWARD_IF_ERROR(rmsSpread(centredView, watch, spread));
        const int scaleShift = outOfWindowExponent(centredView, spread);
        if (scaleShift != 0) {
            for (cmath_vect& p : centredView) p = cmath_vect{std::ldexp(p.x, -scaleShift), std::ldexp(p.y, -scaleShift)};
            CFIT_FORWARD_IF_ERROR(rmsSpread(centredView, watch, spread));
        }
        CFIT_FORWARD_IF_ERROR(cmath_lineFitResult_construct(&line));
        cleanup.template always<cmath_lineFitResult_destruct>(&line);
        double axisAngle = 0.0;
        CFIT_FORWARD_IF_ERROR(principalAngle(centred, line, axisAngle));

        for (cmath_nmmatrix* m : {&normal, &rhs, &solution}) {
            CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_construct(m));
            cleanup.template always<cmath_nmmatrix_destruct>(m);
        }
        const AngleEvaluator evaluator(
            std::span<const cmath_vect>(centred.data, points.size()), weights,
            AngleEvaluator::Matrices{&normal, &rhs, &solution}, watch, spreadExponent(spread));

        *out.rmsError = kInfinity;
        bool found = false;
        for (int k = 0; k < kStartAngles; ++k) {
            double theta = axisAngle + k * kHalfPi;
            Candidate candidate;
            const double share = 1.0 / kStartAngles;
            CFIT_FORWARD_IF_ERROR(AxisSearch(evaluator, maxIterations, k * share, share).run(theta, candidate));
            // Back from the scaled frame (nothing changes when scaleShift is 0).
            const double error = std::ldexp(candidate.error, scaleShift);
            if (error >= *out.rmsError) continue;  // ties keep the first search's
            *out.pose = candidate.pose;
            out.pose->t = cmath_vect{std::ldexp(candidate.pose.t.x, scaleShift), std::ldexp(candidate.pose.t.y, scaleShift)};
            *out.coefficient = std::ldexp(candidate.coefficient, -scaleShift);
            *out.rmsError = error;
            found = true;
        }
        // Errors that overflowed to +infinity at both angles leave no parabola
        // to report.
        cfit::frame::reportProgress(1.0);
        if (!found) return cmath_err_degenerate;

        const double noRotation = 0.0;
        cmath_xformRigid shift;
        CFIT_FORWARD_IF_ERROR(
            cmath_xformRigid_initAngleTrans(&shift, &noRotation, &centroid.point));
        return cmath_xformRigid_initCompose(out.pose, &shift, out.pose);
    });
}

}  // namespace cfit::parabola
