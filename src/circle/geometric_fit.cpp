// The geometric circle refinement: Levenberg-Marquardt on the square system
// grad F = 0, F(c, r) = 1/2 sum w_i (d_i - r)^2 with d_i = |p_i - c|. The
// residual handed to the solver is the gradient of F and its Jacobian the
// exact Hessian, so the solver's Gauss-Newton step is Newton's step on F.
#include "src/circle/geometric_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/circle/circle_moments.hpp"
#include "src/circle/range_scale.hpp"
#include "src/frame/cleanup_list.hpp"
#include "src/frame/stop_check.hpp"

namespace cfit::circle {
namespace {

constexpr uint32_t kFixedRadius = 1;
// A point this close to the centre (squared distance) has no direction from
// it and is left out of the gradient and Hessian.
constexpr double kMinSquaredDistance = 1e-14;
// Points per block of a pass, between two looks at the stop token.
constexpr int32_t kStopBlock = 1 << 16;

// The solver's unknowns hold the centre relative to origin (the start
// centre): its step tolerance is relative to the size of the unknowns, which
// far from the origin would otherwise end the solve before its first step.
struct RefinementContext {
    const cmath_vect* points;
    const double* weights;  // null: every weight 1
    int32_t count;
    uint32_t fixedRadius;
    double radius;
    cmath_vect origin;

    double weight(int32_t i) const { return weights != nullptr ? weights[i] : 1.0; }
    // The radius at x: its third unknown, or the fixed radius.
    double radiusAt(const cmath_nmmatrix& x) const {
        return fixedRadius == kFixedRadius ? radius : x.rows[0][2];
    }
};

// The sums of the gradient and Hessian at a centre and radius.
struct CostDerivatives {
    double g0 = 0, g1 = 0, g2 = 0;
    double h00 = 0, h11 = 0, h01 = 0, h02 = 0, h12 = 0, h22 = 0;
};

// One pass over the points, at the centre origin + (cx, cy); the Hessian
// sums only when asked for. The pass looks at the stop token between blocks
// of points (a solve over millions of points takes seconds); its code ends
// the pass, and the solver returns it.
int32_t derivatives(const RefinementContext& ctx, double cx, double cy, double r,
                    bool withHessian, CostDerivatives& s) {
    s = CostDerivatives{};
    for (int32_t begin = 0; begin < ctx.count; begin += std::min(kStopBlock, ctx.count - begin)) {
        const int32_t end = begin + std::min(kStopBlock, ctx.count - begin);
        for (int32_t i = begin; i < end; ++i) {
            const double dx = (ctx.points[i].x - ctx.origin.x) - cx;
            const double dy = (ctx.points[i].y - ctx.origin.y) - cy;
            const double d2 = dx * dx + dy * dy;
            if (d2 < kMinSquaredDistance) continue;
            const double w = ctx.weight(i);
            const double d = std::sqrt(d2);
            const double invD = 1.0 / d;
            s.g0 += w * (r - d) * dx * invD;
            s.g1 += w * (r - d) * dy * invD;
            s.g2 += w * (r - d);
            if (!withHessian) continue;
            const double rInvD3 = r * invD * invD * invD;
            s.h00 += w * (1.0 - rInvD3 * dy * dy);
            s.h11 += w * (1.0 - rInvD3 * dx * dx);
            s.h01 += w * rInvD3 * dx * dy;
            s.h02 += w * dx * invD;
            s.h12 += w * dy * invD;
            s.h22 += w;
        }
        CFIT_FORWARD_IF_ERROR(frame::stopCheck(static_cast<std::uint64_t>(end - begin)));
    }
    return cmath_ok;
}

int32_t gradientCallback(void*, const cmath_nmmatrix* x, cmath_nmmatrix* out, void* context) {
    const auto& ctx = *static_cast<const RefinementContext*>(context);
    CostDerivatives s;
    CFIT_FORWARD_IF_ERROR(
        derivatives(ctx, x->rows[0][0], x->rows[0][1], ctx.radiusAt(*x), false, s));
    out->rows[0][0] = s.g0;
    out->rows[0][1] = s.g1;
    if (ctx.fixedRadius != kFixedRadius) out->rows[0][2] = s.g2;
    return cmath_ok;
}

// J = H, Jtg = H g and JtJ = H H (H is symmetric), for n = 2 or 3 unknowns.
int32_t hessianCallback(void*, const cmath_nmmatrix* x, const cmath_nmmatrix* g,
                        cmath_nmmatrix* J, cmath_nmmatrix* Jtg, cmath_nmmatrix* JtJ,
                        void* context) {
    const auto& ctx = *static_cast<const RefinementContext*>(context);
    CostDerivatives s;
    CFIT_FORWARD_IF_ERROR(
        derivatives(ctx, x->rows[0][0], x->rows[0][1], ctx.radiusAt(*x), true, s));
    const int n = ctx.fixedRadius == kFixedRadius ? 2 : 3;
    const double h[3][3] = {{s.h00, s.h01, s.h02}, {s.h01, s.h11, s.h12}, {s.h02, s.h12, s.h22}};
    for (int i = 0; i < n; ++i) {
        double hg = 0.0;
        for (int j = 0; j < n; ++j) {
            J->rows[i][j] = h[i][j];
            hg += h[i][j] * g->rows[0][j];
            double hh = 0.0;
            for (int k = 0; k < n; ++k) hh += h[i][k] * h[k][j];
            JtJ->rows[i][j] = hh;
        }
        Jtg->rows[0][i] = hg;
    }
    return cmath_ok;
}

// The points (and weights) left after removing the listed indices, in input
// order. A listed index outside [0, count) or listed twice is refused.
int32_t excludeListed(const cmath_vect* points, const double* weights, int32_t count,
                      std::span<const int32_t> listed, Vector<cmath_vect>& keptPoints,
                      Vector<double>& keptWeights, int32_t& keptCount) {
    Vector<int32_t> list(listed.begin(), listed.end());
    // Unsigned order puts a negative index after every valid one.
    std::sort(list.begin(), list.end(),
              [](int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); });
    for (std::size_t j = 0; j < list.size(); ++j) {
        if (static_cast<uint32_t>(list[j]) >= static_cast<uint32_t>(count))
            return csys_err_indexOutOfRange;
        if (j > 0 && list[j] == list[j - 1]) return csys_err_indexOutOfRange;
    }
    keptCount = count - static_cast<int32_t>(list.size());
    keptPoints.resize(static_cast<std::size_t>(keptCount));
    if (weights != nullptr) keptWeights.resize(static_cast<std::size_t>(keptCount));
    std::size_t next = 0, written = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (next < list.size() && list[next] == i) {
            ++next;
            continue;
        }
        keptPoints[written] = points[i];
        if (weights != nullptr) keptWeights[written] = weights[i];
        ++written;
    }
    return cmath_ok;
}

// sum w (d - r)^2 over the points in use.
double weightedCost(const RefinementContext& ctx, const cmath_circle& c) {
    double sum = 0.0;
    for (int32_t i = 0; i < ctx.count; ++i) {
        const double dx = ctx.points[i].x - c.center.x, dy = ctx.points[i].y - c.center.y;
        const double e = std::sqrt(dx * dx + dy * dy) - c.radius;
        sum += ctx.weight(i) * e * e;
    }
    return sum;
}

int32_t solve(const RefinementContext& ctx, const cmath_circle& start, uint32_t radiusMode,
              double fixedRadius, cmath_circleFitResult& out) {
    cmath_levmarqsolve solver;
    cmath_nmmatrix x0;
    return withCleanup<2>([&](auto& cleanup) -> int32_t {
        out.accepted = 0;
        CFIT_FORWARD_IF_ERROR(cmath_levmarqsolve_construct(&solver));
        cleanup.template always<cmath_levmarqsolve_destruct>(&solver);
        const int32_t n = radiusMode == kFixedRadius ? 2 : 3;
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_constructRowsCols(&x0, 1, n));
        cleanup.template always<cmath_nmmatrix_destruct>(&x0);
        x0.rows[0][0] = 0.0;  // the start centre is the context's origin
        x0.rows[0][1] = 0.0;
        if (n == 3) x0.rows[0][2] = start.radius;
        CFIT_FORWARD_IF_ERROR(cmath_levmarqsolve_setSys(&solver, gradientCallback, hessianCallback,
                                                        n, n, &x0, CMATH_LEVMARQ_MARQUARDT,
                                                        const_cast<RefinementContext*>(&ctx)));
        CFIT_FORWARD_IF_ERROR(cmath_levmarqsolve_minimize(&solver, nullptr));
        const double* solution = solver.x.rows[0];
        cmath_circle refined{{ctx.origin.x + solution[0], ctx.origin.y + solution[1]},
                             n == 3 ? solution[2] : fixedRadius};
        // Driving the gradient to zero finds any stationary point, and from a
        // poor start the solver may settle where F is merely flat (towards
        // ever larger circles). A refinement must not worsen the fit, so the
        // start is kept then.
        const cmath_circle startAsSolved{start.center, n == 3 ? start.radius : fixedRadius};
        if (!finiteCircle(refined) ||
            !(weightedCost(ctx, refined) <= weightedCost(ctx, startAsSolved)))
            refined = startAsSolved;
        const double rms = weightedCircleRms(
            refined, std::span<const cmath_vect>(ctx.points, static_cast<std::size_t>(ctx.count)),
            ctx.weights);
        // A circle or an error that is not finite (input or weights near the
        // overflow limit) is no fit to report.
        if (!finiteCircle(refined) || !std::isfinite(rms)) return cmath_err_degenerate;
        out.circle = refined;
        out.accepted = 1;
        out.rmsError = rms;
        return cmath_ok;
    });
}

// The solve on copies of the points and weights rescaled by powers of two
// (points or weights outside the safe range, whose sums would overflow or
// fall into subnormals), with the circle and error scaled back.
int32_t solveRescaled(const RefinementContext& ctx, const cmath_circle& start,
                      const cmath_circleFitParams& params, double scale, double weightScale,
                      cmath_circleFitResult& out) {
    const auto count = static_cast<std::size_t>(ctx.count);
    const auto points = scaledPoints(std::span<const cmath_vect>(ctx.points, count), scale);
    const auto weights = ctx.weights != nullptr ? scaledWeights(ctx.weights, count, weightScale)
                                                : Vector<double>();
    const RefinementContext scaled{points.data(),
                                   ctx.weights != nullptr ? weights.data() : nullptr,
                                   ctx.count,
                                   ctx.fixedRadius,
                                   ctx.radius * scale,
                                   {start.center.x * scale, start.center.y * scale}};
    cmath_circleFitResult solved{};
    solved.circle = out.circle;
    out.accepted = 0;
    CFIT_FORWARD_IF_ERROR(solve(scaled, scaledCircle(start, scale), params.radiusMode,
                                params.radius * scale, solved));
    const cmath_circle back = scaledCircle(solved.circle, 1.0 / scale);
    const double rms = solved.rmsError / scale;
    if (!finiteCircle(back) || !std::isfinite(rms)) return cmath_err_degenerate;
    out.circle = back;
    out.rmsError = rms;
    out.accepted = 1;
    return cmath_ok;
}

}  // namespace

int32_t refineGeometric(const cmath_vect* points, const double* weights, int32_t count,
                        const cmath_circleFitParams& params, const cmath_circleFitResult* start,
                        cmath_circleFitResult* out) {
    if (start == nullptr || out == nullptr) return csys_err_nullPointer;
    if (count < 0) return csys_err_badArgument;
    if (count > 0 && points == nullptr) return csys_err_nullPointer;
    RefinementContext ctx{points, weights, count, params.radiusMode, params.radius,
                          start->circle.center};
    Vector<cmath_vect> keptPoints;
    Vector<double> keptWeights;
    if (params.numIgnore > 0) {
        const std::span<const int32_t> listed(start->ignoredIndices.data,
                                              static_cast<std::size_t>(start->ignoredIndices.size));
        CFIT_FORWARD_IF_ERROR(
            excludeListed(points, weights, count, listed, keptPoints, keptWeights, ctx.count));
        ctx.points = keptPoints.data();
        ctx.weights = weights != nullptr ? keptWeights.data() : nullptr;
    }
    if (ctx.count < 1) return cmath_err_tooFewPoints;
    double weightSum = 0.0;
    for (int32_t i = 0; i < ctx.count; ++i) weightSum += ctx.weight(i);
    if (!(weightSum > 0.0)) return cmath_err_tooFewPoints;
    const cmath_circle startCircle = start->circle;
    const std::span<const cmath_vect> used(ctx.points, static_cast<std::size_t>(ctx.count));
    double largestWeight = 0.0;
    for (int32_t i = 0; i < ctx.count; ++i) largestWeight = std::max(largestWeight, ctx.weight(i));
    const double scale = rangeScale(largestOffset(used, startCircle.center));
    const double weightScale = rangeScale(largestWeight);
    if (scale == 1.0 && weightScale == 1.0)
        return solve(ctx, startCircle, params.radiusMode, params.radius, *out);
    return solveRescaled(ctx, startCircle, params, scale, weightScale, *out);
}

}  // namespace cfit::circle
