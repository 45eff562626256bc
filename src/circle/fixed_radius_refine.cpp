// Refinement of the centre of a circle of known radius R: a Levenberg-
// Marquardt descent of F = sum e_i^2 with e_i = |q_i - c|^2 - 1 for the
// points q_i scaled by 1/R and centred on their mean. F is a quartic in the
// centre, so its gradient and Hessian come from nine power sums gathered
// once, and no solver iteration loops over the points.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/cleanup_list.hpp"
#include "src/frame/stop_check.hpp"

namespace {

constexpr int32_t kMinPoints = 3;
constexpr int32_t kUnknowns = 2;
constexpr double kTolerance = 1e-8;
constexpr int32_t kMaxIterations = 100;
// Points per block of a pass, between two looks at the stop token.
constexpr std::size_t kStopBlock = std::size_t{1} << 16;

// The power sums of the scaled, centred points, and the solver that reads
// them through its callbacks.
struct CentreSums {
    double n = 0, sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0, sxxy = 0, sxyy = 0, sxxx = 0,
           syyy = 0;
    cmath_levmarqsolve solver;

    void add(const cmath_vect& q) {
        n += 1.0;
        sx += q.x;
        sy += q.y;
        sxy += q.x * q.y;
        sxx += q.x * q.x;
        syy += q.y * q.y;
        sxxy += q.x * q.x * q.y;
        sxyy += q.x * q.y * q.y;
        sxxx += q.x * q.x * q.x;
        syyy += q.y * q.y * q.y;
    }
};

int32_t releaseCentreSums(CentreSums* sums) { return cmath_levmarqsolve_destruct(&sums->solver); }

// g = grad F at (a, b) = -4 sum e_i (x_i - a, y_i - b), expanded in the sums.
void gradient(const CentreSums& s, double a, double b, double g[2]) {
    g[0] = 4 * a * a * a * s.n - 12 * a * a * s.sx + 12 * a * s.sxx - 4 * s.sxxx +
           4 * a * b * b * s.n - 4 * b * b * s.sx - 8 * a * b * s.sy + 8 * b * s.sxy +
           4 * a * s.syy - 4 * s.sxyy - 4 * a * s.n + 4 * s.sx;
    g[1] = 4 * b * b * b * s.n - 12 * b * b * s.sy + 12 * b * s.syy - 4 * s.syyy +
           4 * a * a * b * s.n - 4 * a * a * s.sy - 8 * a * b * s.sx + 8 * a * s.sxy +
           4 * b * s.sxx - 4 * s.sxxy - 4 * b * s.n + 4 * s.sy;
}

struct Hessian {
    double h00, h01, h11;
};

// H = 8 sum (q_i - c)(q_i - c)^T + 4 sum e_i I, expanded in the sums.
Hessian hessian(const CentreSums& s, double a, double b) {
    return Hessian{
        12 * a * a * s.n - 24 * a * s.sx + 12 * s.sxx + 4 * b * b * s.n - 8 * b * s.sy +
            4 * s.syy - 4 * s.n,
        8 * a * b * s.n - 8 * b * s.sx - 8 * a * s.sy + 8 * s.sxy,
        12 * b * b * s.n - 24 * b * s.sy + 12 * s.syy + 4 * a * a * s.n - 8 * a * s.sx +
            4 * s.sxx - 4 * s.n};
}

int32_t gradientCallback(void*, const cmath_nmmatrix* x, cmath_nmmatrix* out, void* context) {
    const auto& sums = *static_cast<const CentreSums*>(context);
    gradient(sums, x->rows[0][0], x->rows[0][1], out->rows[0]);
    return cmath_ok;
}

// The solver drives the gradient to zero, so the Jacobian of its residual
// is the Hessian; H is symmetric, so J^T J = H H.
int32_t hessianCallback(void*, const cmath_nmmatrix* x, const cmath_nmmatrix* g,
                        cmath_nmmatrix* J, cmath_nmmatrix* Jtg, cmath_nmmatrix* JtJ,
                        void* context) {
    const auto& sums = *static_cast<const CentreSums*>(context);
    const Hessian h = hessian(sums, x->rows[0][0], x->rows[0][1]);
    const double g0 = g->rows[0][0], g1 = g->rows[0][1];
    J->rows[0][0] = h.h00;
    J->rows[0][1] = J->rows[1][0] = h.h01;
    J->rows[1][1] = h.h11;
    Jtg->rows[0][0] = h.h00 * g0 + h.h01 * g1;
    Jtg->rows[0][1] = h.h01 * g0 + h.h11 * g1;
    JtJ->rows[0][0] = h.h00 * h.h00 + h.h01 * h.h01;
    JtJ->rows[0][1] = JtJ->rows[1][0] = (h.h00 + h.h11) * h.h01;
    JtJ->rows[1][1] = h.h11 * h.h11 + h.h01 * h.h01;
    return cmath_ok;
}

// Calls f(i) for i = 0 to n - 1 in order, looking at the stop token after
// every block of points; its code ends the pass.
template <class F>
int32_t inBlocks(std::size_t n, F&& f) {
    for (std::size_t begin = 0; begin < n; begin += kStopBlock) {
        const std::size_t end = std::min(n, begin + kStopBlock);
        for (std::size_t i = begin; i < end; ++i) f(i);
        CFIT_FORWARD_IF_ERROR(cfit::frame::stopCheck(end - begin));
    }
    return cmath_ok;
}

// The points are read twice, scaled by 1/R on the fly: once for their
// mean, once for the power sums of the scaled points less the mean. No copy
// of them is made, so the refinement takes constant memory at any count.
int32_t refineCentre(const cmath_vect* points, int32_t count, const cmath_vect& startCenter,
                     double radius, cmath_vect* outCenter) {
    cmath_nmmatrix start;
    CentreSums sums;
    return cfit::withCleanup<2>([&](auto& cleanup) -> int32_t {
        const double s = 1.0 / radius;
        const auto n = static_cast<std::size_t>(count);
        const auto scaled = [&](std::size_t i) {
            return cmath_vect{s * points[i].x, s * points[i].y};
        };
        cmath_vect total{0.0, 0.0};
        CFIT_FORWARD_IF_ERROR(inBlocks(n, [&](std::size_t i) {
            const cmath_vect sp = scaled(i);
            total.x += sp.x;
            total.y += sp.y;
        }));
        const double inverseCount = 1.0 / static_cast<double>(count);
        const cmath_vect mean{total.x * inverseCount, total.y * inverseCount};

        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_construct(&start));
        cleanup.template always<cmath_nmmatrix_destruct>(&start);
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_resize(&start, 1, kUnknowns));
        start.rows[0][0] = s * startCenter.x - mean.x;
        start.rows[0][1] = s * startCenter.y - mean.y;

        CFIT_FORWARD_IF_ERROR(cmath_levmarqsolve_construct(&sums.solver));
        cleanup.template always<releaseCentreSums>(&sums);
        CFIT_FORWARD_IF_ERROR(cmath_levmarqsolve_setSys(&sums.solver, gradientCallback,
                                                        hessianCallback, kUnknowns, kUnknowns,
                                                        &start, CMATH_LEVMARQ_MARQUARDT, &sums));
        sums.solver.gradientTolerance = kTolerance;
        sums.solver.stepTolerance = kTolerance;
        sums.solver.maxIterations = kMaxIterations;
        CFIT_FORWARD_IF_ERROR(inBlocks(n, [&](std::size_t i) {
            const cmath_vect sp = scaled(i);
            sums.add(cmath_vect{sp.x - mean.x, sp.y - mean.y});
        }));

        CFIT_FORWARD_IF_ERROR(cmath_levmarqsolve_minimize(&sums.solver, nullptr));
        const cmath_vect solution{sums.solver.x.rows[0][0], sums.solver.x.rows[0][1]};
        cmath_vect shifted;
        CFIT_FORWARD_IF_ERROR(cmath_vect_initAdd(&shifted, &solution, &mean));
        cmath_vect refined;
        const int32_t rc = cmath_vect_initMultiply(&refined, &shifted, radius);
        CFIT_FORWARD_IF_ERROR(rc);
        // Sums that overflowed (points far out against the radius) can end
        // the solver at a centre that is not finite: no refinement.
        if (!std::isfinite(refined.x) || !std::isfinite(refined.y)) return csys_err_singular;
        *outCenter = refined;
        return rc;
    });
}

}  // namespace

extern "C" {

CFIT_API int32_t cmath_refineCircleFixedRadiusCenterPosition(const cmath_vect* points,
                                                             int32_t count,
                                                             const cmath_vect* startCenter,
                                                             double radius,
                                                             cmath_vect* outCenter) {
    return cfit::guarded([&]() -> int32_t {
        if (startCenter == nullptr || outCenter == nullptr) return csys_err_nullPointer;
        if (count < kMinPoints) return cmath_err_failure;
        if (points == nullptr) return csys_err_nullPointer;
        // The cost is scaled by 1/R: a zero, negative or non-finite radius
        // has no meaning there.
        if (!(radius > 0.0) || !std::isfinite(radius)) return cmath_err_badRadius;
        return refineCentre(points, count, *startCenter, radius, outCenter);
    });
}

}  // extern "C"
