// The parabola of best fit for one fixed axis angle.
#include "src/parabola/angle_evaluation.hpp"

#include <cmath>

#include "companion/cstd/status.hpp"
#include "src/frame/stop_check.hpp"

namespace cfit::parabola {
namespace {

// The condition limit of the 3 x 3 solve.
constexpr double kConditionLimit = 1e16;

// Calls visit(x, y, w) for every centred point rotated by rotation, with its
// weight (1 for an unweighted fit), in input order, block by block with a
// look at the stop token after each block; 0, or the stop code.
template <class Visit>
int32_t forEachRotated(std::span<const cmath_vect> centred,
                       const std::optional<std::span<const double>>& weights,
                       const cmath_xformRigid& rotation, const PassWatch& watch, Visit&& visit) {
    const double c = rotation.cosine;
    const double s = rotation.sine;
    const std::size_t n = centred.size();
    for (std::size_t begin = 0; begin < n; begin += kPointsPerBlock) {
        // Testing n - begin, which is positive here, avoids the sum begin + kPointsPerBlock
        // wrapping. With n = 10000 the blocks are [0, 8192) and [8192, 10000).
        const std::size_t end = n - begin < kPointsPerBlock ? n : begin + kPointsPerBlock;
        // The choice is made once per block to keep it out of the inner loops. Indexing w by i
        // needs as many weights as points, which fitParabola checks before any pass.
        if (weights) {
            const std::span<const double> w = *weights;
            for (std::size_t i = begin; i < end; ++i) {
                const cmath_vect& p = centred[i];
                visit(c * p.x - s * p.y, s * p.x + c * p.y, w[i]);
            }
        } else {
            for (std::size_t i = begin; i < end; ++i) {
                const cmath_vect& p = centred[i];
                visit(c * p.x - s * p.y, s * p.x + c * p.y, 1.0);
            }
        }
        // A stop leaves the visitor's sums half built, so callers must return the code before they
        // use them.
        CFIT_FORWARD_IF_ERROR(watch.block(end - begin, end, n));
    }
    return cmath_ok;
}

}  // namespace

// The token is looked for once, here, so one installed later on the thread goes unnoticed by this
// watch.
PassWatch::PassWatch() : active_(cfit::frame::stopTokenInstalled()) {}

int32_t rmsSpread(std::span<const cmath_vect> centred, const PassWatch& watch, double& spread) {
    double sum = 0.0;
    const std::size_t n = centred.size();
    for (std::size_t begin = 0; begin < n; begin += kPointsPerBlock) {
        const std::size_t end = n - begin < kPointsPerBlock ? n : begin + kPointsPerBlock;
        for (std::size_t i = begin; i < end; ++i) sum += centred[i].x * centred[i].x + centred[i].y * centred[i].y;
        CFIT_FORWARD_IF_ERROR(watch.block(end - begin, end, n));
    }
    // Reached only when no block was stopped; until then spread keeps its old value. No points
    // give 0 / 0, a NaN, which spreadExponent turns into 0.
    spread = std::sqrt(sum / static_cast<double>(n));
    return cmath_ok;
}

// ilogb rounds the binary logarithm down, so a spread of 5 gives 2, for a scale of 4. Zero,
// infinity and NaN are kept from it because its special return values would be useless as
// exponents.
int spreadExponent(double spread) { return (spread > 0.0 && std::isfinite(spread)) ? std::ilogb(spread) : 0; }

int32_t PassWatch::block(std::size_t work, std::size_t done, std::size_t total) const {
    if (!active_) return cmath_ok;
    return cfit::frame::stopCheck(work, [&] {
        // With start_ 0.25, span_ 0.25 and 8192 of 16384 points done, this gives 0.375. The passes
        // call block() only from inside their loops, so total is not 0.
        return start_ + span_ * (static_cast<double>(done) / static_cast<double>(total));
    });
}

AngleEvaluator::AngleEvaluator(std::span<const cmath_vect> centred,
                               std::optional<std::span<const double>> weights, Matrices matrices,
                               PassWatch& watch, int scaleExponent)
    : centred_(centred),
      weights_(weights),
      matrices_(matrices),
      watch_(watch),
      scaleExponent_(scaleExponent) {}

int32_t AngleEvaluator::evaluate(double theta, Candidate& out, double start, double span) const {
    cmath_xformRigid rotation;
    const double back = -theta;
    CFIT_FORWARD_IF_ERROR(cmath_xformRigid_initAngleTransElements(&rotation, &back, 0.0, 0.0));
    Quadratic q{};
    // Each pass needs its range set first, since block() reads it. With start 0 and span 0.5 the
    // solve takes [0, 0.25) and the error pass [0.25, 0.5).
    watch_.beginPass(start, 0.5 * span);
    CFIT_FORWARD_IF_ERROR(solveQuadratic(rotation, q));

    // The vertex lies at x = -b / (2a): a = 2, b = -8, c = 11 give xv = 2 and yv = (2 * 2 - 8) * 2
    // + 11 = 3. With a = 0 there is nothing to divide by, so xv is 0 and yv is c.
    const double xv = q.a != 0.0 ? (-0.5 / q.a) * q.b : 0.0;
    const double yv = (q.a * xv + q.b) * xv + q.c;
    const double noRotation = 0.0;
    cmath_xformRigid vertex;
    CFIT_FORWARD_IF_ERROR(cmath_xformRigid_initAngleTransElements(&vertex, &noRotation, xv, yv));
    cmath_xformRigid unrotate;
    CFIT_FORWARD_IF_ERROR(cmath_xformRigid_getInverse(&rotation, &unrotate));
    // The vertex shift applies first, within the rotated frame, and the turn back to the centred
    // frame second; swapped, the shift would run along the wrong axes.
    CFIT_FORWARD_IF_ERROR(cmath_xformRigid_initCompose(&out.pose, &unrotate, &vertex));
    out.coefficient = q.a;
    watch_.beginPass(start + 0.5 * span, 0.5 * span);
    return axialError(rotation, q.a, cmath_vect{xv, yv}, out.error);
}

// Least squares of y = a*x^2 + b*x + c through the normal equations, solved
// in u = x / 2^k and scaled back exactly.
int32_t AngleEvaluator::solveQuadratic(const cmath_xformRigid& rotation, Quadratic& q) const {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
    const int k = scaleExponent_;
    const double scale = std::ldexp(1.0, -k);
    CFIT_FORWARD_IF_ERROR(forEachRotated(centred_, weights_, rotation, watch_, [&](double x, double y, double w) {
        const double u = x * scale;
        const double wu = w * u;
        const double wu2 = wu * u;
        s0 += w;
        s1 += wu;
        s2 += wu2;
        s3 += wu2 * u;
        s4 += wu2 * u * u;
        t0 += w * y;
        t1 += wu * y;
        t2 += wu2 * y;
    }));

    // The matrices belong to the caller and are overwritten by each solve, so although evaluate is
    // const, two evaluations sharing them must not overlap.
    cmath_nmmatrix& m = *matrices_.normal;
    cmath_nmmatrix& rhs = *matrices_.rhs;
    CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_resize(&m, 3, 3));
    CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_resize(&rhs, 3, 1));
    // The unknowns are ordered a, b, c, and row 0 is the equation for u^2. The right-hand side
    // below and the reading of the solution depend on this same order.
    const double rows[3][3] = {{s4, s3, s2}, {s3, s2, s1}, {s2, s1, s0}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m.rows[r][c] = rows[r][c];
    }
    rhs.rows[0][0] = t2;
    rhs.rows[1][0] = t1;
    rhs.rows[2][0] = t0;

    double condition = 0.0;
    cmath_nmmatrix& x = *matrices_.solution;
    CFIT_FORWARD_IF_ERROR(
        cmath_nmmatrix_solve(&m, &rhs, &x, CMATH_SOLVE_LU, &condition, kConditionLimit));
    // Since u = x / 2^k, the u^2 term carries 2^(-2k) and the u term 2^(-k). With k = 2, a solved
    // 8 becomes a = 0.5 and a solved 8 for b becomes 2; c has no factor.
    q.a = std::ldexp(x.rows[0][0], -2 * k);
    q.b = std::ldexp(x.rows[1][0], -k);
    q.c = x.rows[2][0];
    return cmath_ok;
}

// RMS of y - a*x^2 over the points in the parabola's own frame (the rotated
// points less the vertex), weighted by w / sum(w).
int32_t AngleEvaluator::axialError(const cmath_xformRigid& rotation, double a, cmath_vect vertex,
                                   double& error) const {
    double sum = 0.0;
    double weightSum = 0.0;
    CFIT_FORWARD_IF_ERROR(forEachRotated(centred_, weights_, rotation, watch_, [&](double xr, double yr, double w) {
        const double x = xr - vertex.x;
        // Taking off the vertex removes the linear and constant terms, so a alone describes the
        // curve here.
        const double r = (yr - vertex.y) - a * x * x;
        sum += w * r * r;
        weightSum += w;
    }));
    // Unweighted, weightSum is the number of points. A sum that overflows makes the error
    // infinite, and fitParabola does not take such a candidate.
    error = std::sqrt(sum / weightSum);
    return cmath_ok;
}

}  // namespace cfit::parabola
