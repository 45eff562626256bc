// The algebraic circle fit: the circle A (x^2 + y^2) + B x + C y + D = 0
// whose parameter vector a solves M a = eta N a with the smallest |eta|,
// where M is the weighted moment matrix of the points and N the method's
// constraint matrix. The fit works on coordinates centred on the weighted
// mean and scaled to unit RMS spread, so that M and N are of order one
// wherever the points lie.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/circle/algebraic_fit.hpp"
#include "src/circle/circle_moments.hpp"
#include "src/circle/range_scale.hpp"
#include "src/frame/cleanup_list.hpp"

namespace {

constexpr uint32_t kKasa = 0;
constexpr uint32_t kPratt = 1;
constexpr uint32_t kTaubin = 2;
constexpr uint32_t kAugmentedTaubin = 3;
constexpr uint32_t kCorrectedAugmentedTaubin = 4;

// Below this total weight there is nothing to fit.
constexpr double kMinTotalWeight = 1e-12;
// Singular values of M below its largest over this ratio count as zero in
// the pseudo-inverse of the method-4 correction.
constexpr double kPseudoInverseRatio = 1e10;
// A root of the characteristic polynomial is an eigenvalue only when the
// polynomial's value there is below this (the coefficients are of order one).
constexpr double kRootResidualLimit = 1e-12;
// A of the cofactor vector, against the largest value its rounding allows
// (the product of the norms of the rows it is formed from), below which the
// points determine no circle: collinear points give A = 0, fewer than three
// distinct points give a vector of rounding noise.
constexpr double kCofactorTolerance = 1e-12;

constexpr int kN = 4;
// A 4 x 4 matrix in row-major order; rows and columns are z, u, v, 1.
using Matrix4 = std::array<double, kN * kN>;

constexpr double& at(Matrix4& m, int r, int c) { return m[static_cast<std::size_t>(r * kN + c)]; }
constexpr double at(const Matrix4& m, int r, int c) {
    return m[static_cast<std::size_t>(r * kN + c)];
}

struct Permutation {
    std::array<int, kN> column;
    double sign;
};

// The 24 permutations of the four column indices in lexicographic order,
// each with its parity sign.
constexpr std::array<Permutation, 24> makePermutations() {
    std::array<Permutation, 24> table{};
    std::size_t k = 0;
    for (int a = 0; a < kN; ++a)
        for (int b = 0; b < kN; ++b)
            for (int c = 0; c < kN; ++c)
                for (int d = 0; d < kN; ++d) {
                    if (a == b || a == c || a == d || b == c || b == d || c == d) continue;
                    const std::array<int, kN> p{a, b, c, d};
                    int inversions = 0;
                    for (int i = 0; i < kN; ++i)
                        for (int j = i + 1; j < kN; ++j)
                            if (p[static_cast<std::size_t>(i)] > p[static_cast<std::size_t>(j)])
                                ++inversions;
                    table[k++] = Permutation{p, inversions % 2 == 0 ? 1.0 : -1.0};
                }
    return table;
}
constexpr std::array<Permutation, 24> kPermutations = makePermutations();

// Centre and scale of the normalised coordinates u = (x - mean.x) s,
// v = (y - mean.y) s.
struct Normalisation {
    cmath_vect mean;
    double scale;
    double totalWeight;

    void map(const cmath_vect& p, double& u, double& v) const {
        u = (p.x - mean.x) * scale;
        v = (p.y - mean.y) * scale;
    }
};

// The weighted means of the monomials in the normalised coordinates.
struct Moments {
    double u = 0, v = 0, z = 0, uv = 0, zu = 0, zv = 0, uu = 0, vv = 0, zz = 0;
};

struct Input {
    std::span<const cmath_vect> points;
    const double* weights;  // null: every weight 1

    double weight(std::size_t i) const { return weights != nullptr ? weights[i] : 1.0; }
};

// The weighted mean and 1 / RMS distance from it. The sums are taken
// relative to the first point of positive weight, so that far from the
// origin the variance does not cancel away: with non-negative weights the
// reference point's own term bounds the cancellation by the total weight
// over that point's weight. cmath_err_degenerate when the points do not
// spread (coinciding points, or non-finite input).
int32_t normalisation(const Input& in, Normalisation& out) {
    cmath_vect reference = in.points[0];
    for (std::size_t i = 0; i < in.points.size(); ++i) {
        if (in.weight(i) > 0.0) {
            reference = in.points[i];
            break;
        }
    }
    double w = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < in.points.size(); ++i) {
        const double wi = in.weight(i);
        const double dx = in.points[i].x - reference.x, dy = in.points[i].y - reference.y;
        w += wi;
        sx += wi * dx;
        sy += wi * dy;
        sxx += wi * dx * dx;
        syy += wi * dy * dy;
    }
    if (!(w > kMinTotalWeight)) return cmath_err_tooFewPoints;
    const double mx = sx / w, my = sy / w;
    const double spread = (sxx / w - mx * mx) + (syy / w - my * my);
    const double scale = 1.0 / std::sqrt(spread);
    if (!(spread > 0.0) || !std::isfinite(scale) || !std::isfinite(mx) || !std::isfinite(my))
        return cmath_err_degenerate;
    out.mean = cmath_vect{reference.x + mx, reference.y + my};
    out.scale = scale;
    out.totalWeight = w;
    return cmath_ok;
}

Moments normalisedMoments(const Input& in, const Normalisation& norm) {
    double w = 0;
    Moments s;
    for (std::size_t i = 0; i < in.points.size(); ++i) {
        const double wi = in.weight(i);
        double u = 0, v = 0;
        norm.map(in.points[i], u, v);
        const double z = u * u + v * v;
        w += wi;
        s.u += wi * u;
        s.v += wi * v;
        s.z += wi * z;
        s.uv += wi * u * v;
        s.zu += wi * z * u;
        s.zv += wi * z * v;
        s.uu += wi * u * u;
        s.vv += wi * v * v;
        s.zz += wi * z * z;
    }
    for (double* m : {&s.u, &s.v, &s.z, &s.uv, &s.zu, &s.zv, &s.uu, &s.vv, &s.zz}) *m /= w;
    return s;
}

Matrix4 momentMatrix(const Moments& m) {
    return Matrix4{m.zz, m.zu, m.zv, m.z,   //
                   m.zu, m.uu, m.uv, m.u,   //
                   m.zv, m.uv, m.vv, m.v,   //
                   m.z,  m.u,  m.v,  1.0};
}

Matrix4 taubinConstraint(const Moments& m) {
    Matrix4 n{};
    at(n, 0, 0) = 4.0 * m.z;
    at(n, 0, 1) = at(n, 1, 0) = 2.0 * m.u;
    at(n, 0, 2) = at(n, 2, 0) = 2.0 * m.v;
    at(n, 1, 1) = at(n, 2, 2) = 1.0;
    return n;
}

// The Taubin matrix plus 2 (c_i + c_j) with c = (Mz, Mu, Mv, 1).
Matrix4 augmentedTaubinConstraint(const Moments& m) {
    Matrix4 n = taubinConstraint(m);
    const double c[kN] = {m.z, m.u, m.v, 1.0};
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) at(n, i, j) += 2.0 * (c[i] + c[j]);
    return n;
}

// Copies a 4 x 4 working matrix back; any other shape is refused.
int32_t copyOut(const cmath_nmmatrix& m, Matrix4& out) {
    if (m.numRows != kN || m.numCols != kN) return cmath_err_badMatrixSize;
    for (int r = 0; r < kN; ++r)
        for (int c = 0; c < kN; ++c) at(out, r, c) = m.rows[r][c];
    return cmath_ok;
}

int32_t copyIn(const Matrix4& m, cmath_nmmatrix& out) {
    if (out.numRows != kN || out.numCols != kN) return cmath_err_badMatrixSize;
    for (int r = 0; r < kN; ++r)
        for (int c = 0; c < kN; ++c) out.rows[r][c] = at(m, r, c);
    return cmath_ok;
}

// The sum over the points (weights play no part) of the three correction
// terms of each point i, with xi = (z, u, v, 1), V its point matrix (4z at
// (0,0), u at (0,1) and (1,0), v at (0,2) and (2,0), 1 at (1,1) and (2,2))
// and P = V M+ xi xi^T:
//   P + P^T,   trace(M+ V) xi xi^T,   (xi^T M+ xi) V.
// The products are written out on the 4 x 4 entries so that the pass over
// the points allocates nothing.
Matrix4 correctionSum(const Input& in, const Normalisation& norm, const cmath_nmmatrix& pinv) {
    double const* const* p = pinv.rows;
    Matrix4 sum{};
    for (const cmath_vect& point : in.points) {
        double u = 0, v = 0;
        norm.map(point, u, v);
        const double z = u * u + v * v;
        const double xi[kN] = {z, u, v, 1.0};
        double y[kN];  // M+ xi
        for (int r = 0; r < kN; ++r)
            y[r] = p[r][0] * z + p[r][1] * u + p[r][2] * v + p[r][3];
        const double t[kN] = {4.0 * z * y[0] + u * y[1] + v * y[2], u * y[0] + y[1],
                              v * y[0] + y[2], 0.0};  // V M+ xi
        const double trace = 4.0 * z * p[0][0] + u * (p[0][1] + p[1][0]) +
                             v * (p[0][2] + p[2][0]) + p[1][1] + p[2][2];
        const double kappa = xi[0] * y[0] + xi[1] * y[1] + xi[2] * y[2] + xi[3] * y[3];
        for (int r = 0; r < kN; ++r)
            for (int c = 0; c < kN; ++c)
                at(sum, r, c) += t[r] * xi[c] + t[c] * xi[r] + trace * xi[r] * xi[c];
        at(sum, 0, 0) += kappa * 4.0 * z;
        at(sum, 0, 1) += kappa * u;
        at(sum, 1, 0) += kappa * u;
        at(sum, 0, 2) += kappa * v;
        at(sum, 2, 0) += kappa * v;
        at(sum, 1, 1) += kappa;
        at(sum, 2, 2) += kappa;
    }
    return sum;
}

// Method 4: N -= (1/n^2) times the correction sum, on companion matrices.
int32_t correctConstraint(const Input& in, const Normalisation& norm, const Matrix4& m,
                          Matrix4& n) {
    cmath_nmmatrix moments, pinv, constraint, correction;
    return cfit::withCleanup<4>([&](auto& cleanup) -> int32_t {
        for (cmath_nmmatrix* matrix : {&moments, &pinv, &constraint, &correction}) {
            CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_constructRowsColsVal(matrix, kN, kN, 0.0));
            cleanup.template always<cmath_nmmatrix_destruct>(matrix);
        }
        CFIT_FORWARD_IF_ERROR(copyIn(m, moments));
        CFIT_FORWARD_IF_ERROR(copyIn(n, constraint));
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_pseudoInverse(&moments, kPseudoInverseRatio, &pinv));
        if (pinv.numRows != kN || pinv.numCols != kN) return cmath_err_badMatrixSize;
        CFIT_FORWARD_IF_ERROR(copyIn(correctionSum(in, norm, pinv), correction));
        const double count = static_cast<double>(in.points.size());
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_scale(&correction, 1.0 / (count * count)));
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_submat(&constraint, &correction));
        return copyOut(constraint, n);
    });
}

int32_t constraintMatrix(uint32_t method, const Input& in, const Normalisation& norm,
                         const Moments& mo, const Matrix4& m, Matrix4& n) {
    n = Matrix4{};
    switch (method) {
        case kKasa:
            at(n, 0, 0) = 1.0;
            return cmath_ok;
        case kPratt:
            at(n, 1, 1) = at(n, 2, 2) = 1.0;
            at(n, 0, 3) = at(n, 3, 0) = -2.0;
            return cmath_ok;
        case kTaubin:
            n = taubinConstraint(mo);
            return cmath_ok;
        case kAugmentedTaubin:
            n = augmentedTaubinConstraint(mo);
            return cmath_ok;
        case kCorrectedAugmentedTaubin:
            n = augmentedTaubinConstraint(mo);
            return correctConstraint(in, norm, m, n);
        default:
            return cmath_err_badMode;
    }
}

using Quartic = std::array<double, 5>;  // ascending powers of eta

// det(M - eta N) by the Leibniz formula: each permutation's product of four
// linear factors M[r][p_r] - eta N[r][p_r] expanded into powers of eta.
Quartic characteristicPolynomial(const Matrix4& m, const Matrix4& n) {
    Quartic c{};
    for (const Permutation& p : kPermutations) {
        Quartic product{1.0, 0, 0, 0, 0};
        for (int r = 0; r < kN; ++r) {
            const double a = at(m, r, p.column[static_cast<std::size_t>(r)]);
            const double b = -at(n, r, p.column[static_cast<std::size_t>(r)]);
            for (int k = r + 1; k > 0; --k)
                product[static_cast<std::size_t>(k)] =
                    product[static_cast<std::size_t>(k)] * a + product[static_cast<std::size_t>(k - 1)] * b;
            product[0] *= a;
        }
        for (std::size_t k = 0; k < c.size(); ++k) c[k] += p.sign * product[k];
    }
    return c;
}

double evaluate(const Quartic& c, double x) {
    return (((c[4] * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
}

// Of the real roots whose residual is below the limit, the one of smallest
// magnitude (the first returned among equal magnitudes). cmath_err_degenerate
// when the determinant vanishes for every eta or no root passes.
int32_t smallestEigenvalue(const Quartic& c, double& eta) {
    bool nonzero = false;
    for (const double ck : c) {
        if (!std::isfinite(ck)) return cmath_err_degenerate;
        nonzero = nonzero || ck != 0.0;
    }
    if (!nonzero) return cmath_err_degenerate;
    cstd_vectord coefficients, roots;
    return cfit::withCleanup<2>([&](auto& cleanup) -> int32_t {
        CFIT_FORWARD_IF_ERROR(cstd_vectord_construct(&coefficients, static_cast<int64_t>(c.size())));
        cleanup.template always<cstd_vectord_destruct>(&coefficients);
        CFIT_FORWARD_IF_ERROR(cstd_vectord_construct(&roots, 0));
        cleanup.template always<cstd_vectord_destruct>(&roots);
        double* begin = nullptr;
        CFIT_FORWARD_IF_ERROR(cstd_vectord_getBegin(&coefficients, &begin));
        for (std::size_t k = 0; k < c.size(); ++k) begin[k] = c[k];
        CFIT_FORWARD_IF_ERROR(cmath_solvePolynomialNumerically(&coefficients, &roots));
        int32_t count = 0;
        CFIT_FORWARD_IF_ERROR(cstd_vectord_getSize(&roots, &count));
        CFIT_FORWARD_IF_ERROR(cstd_vectord_getBegin(&roots, &begin));
        double best = std::numeric_limits<double>::infinity();
        bool found = false;
        for (int32_t i = 0; i < count; ++i) {
            const double r = begin[i];
            if (std::fabs(r) < best && std::fabs(evaluate(c, r)) < kRootResidualLimit) {
                best = std::fabs(r);
                eta = r;
                found = true;
            }
        }
        return found ? cmath_ok : cmath_err_degenerate;
    });
}

// The circle of the eigenvector of eta, in the caller's coordinates. The
// eigenvector is the vector of cofactors of the first row of M - eta N.
int32_t circleOfEigenvalue(const Matrix4& m, const Matrix4& n, double eta,
                           const Normalisation& norm, cmath_circle& out) {
    Matrix4 shifted{};
    for (std::size_t k = 0; k < shifted.size(); ++k) shifted[k] = m[k] - eta * n[k];
    std::array<double, kN> a{};
    for (const Permutation& p : kPermutations) {
        a[static_cast<std::size_t>(p.column[0])] += p.sign * at(shifted, 1, p.column[1]) *
                                                    at(shifted, 2, p.column[2]) *
                                                    at(shifted, 3, p.column[3]);
    }
    double bound = 1.0;
    for (int r = 1; r < kN; ++r) {
        double squares = 0.0;
        for (int c = 0; c < kN; ++c) squares += at(shifted, r, c) * at(shifted, r, c);
        bound *= std::sqrt(squares);
    }
    const double A = a[0], B = a[1], C = a[2], D = a[3];
    if (!(std::fabs(A) > kCofactorTolerance * bound)) return cmath_err_degenerate;
    const double inverseScale = 1.0 / norm.scale;
    const cmath_vect center{((-0.5 * B) * (1.0 / A)) * inverseScale + norm.mean.x,
                            ((-0.5 * C) * (1.0 / A)) * inverseScale + norm.mean.y};
    const double radius = std::sqrt((B * B + C * C - 4.0 * A * D) / (4.0 * A * A)) * inverseScale;
    if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(radius))
        return cmath_err_degenerate;
    out = cmath_circle{center, radius};
    return cmath_ok;
}

// The weighted RMS distance of the points from the circle; 0 when the
// weights do not sum to a positive value.
double rmsError(const cmath_circle& circle, const Input& in, double totalWeight) {
    if (!(totalWeight > 0.0)) return 0.0;
    return cfit::circle::weightedCircleRms(circle, in.points, in.weights);
}

// Whether the points take at least three distinct positions. With fewer the
// eigenvector is rounding noise, which some methods' tolerance test lets
// through as a circle.
bool threeDistinctPositions(std::span<const cmath_vect> points) {
    const cmath_vect* first = nullptr;
    const cmath_vect* second = nullptr;
    const auto same = [](const cmath_vect& a, const cmath_vect& b) { return a.x == b.x && a.y == b.y; };
    for (const cmath_vect& p : points) {
        if (first == nullptr) {
            first = &p;
        } else if (same(p, *first)) {
            continue;
        } else if (second == nullptr) {
            second = &p;
        } else if (!same(p, *second)) {
            return true;
        }
    }
    return false;
}

int32_t fitAlgebraic(const Input& in, uint32_t method, cmath_circleFitResult& result) {
    if (!threeDistinctPositions(in.points)) return cmath_err_degenerate;
    Normalisation norm{};
    CFIT_FORWARD_IF_ERROR(normalisation(in, norm));
    const Moments moments = normalisedMoments(in, norm);
    const Matrix4 m = momentMatrix(moments);
    Matrix4 n{};
    const int32_t constraintCode = constraintMatrix(method, in, norm, moments, m, n);
    CFIT_FORWARD_IF_ERROR(constraintCode);
    double eta = 0.0;
    CFIT_FORWARD_IF_ERROR(smallestEigenvalue(characteristicPolynomial(m, n), eta));
    cmath_circle circle{};
    CFIT_FORWARD_IF_ERROR(circleOfEigenvalue(m, n, eta, norm, circle));
    const double rms = rmsError(circle, in, norm.totalWeight);
    // Residuals or weights that overflow leave no error to report.
    if (!std::isfinite(rms)) return cmath_err_degenerate;
    result.circle = circle;
    result.rmsError = rms;
    result.accepted = 1;
    return constraintCode;
}

// The fit on copies rescaled by powers of two when the points' offsets lie
// outside the safe range or the weights above it (their power sums would
// overflow or fall into subnormals), with the circle and error scaled back.
// Small weights are not scaled up: a total weight below the limit stays too
// few points.
int32_t fitAlgebraicAtSafeScale(const Input& in, uint32_t method, cmath_circleFitResult& result) {
    namespace circle = cfit::circle;
    double largestWeight = 0.0;
    for (std::size_t i = 0; i < in.points.size(); ++i)
        largestWeight = std::max(largestWeight, in.weight(i));
    const double scale = circle::rangeScale(circle::largestOffset(in.points, in.points.front()));
    const double weightScale = largestWeight > 1.0 ? circle::rangeScale(largestWeight) : 1.0;
    if (scale == 1.0 && weightScale == 1.0) return fitAlgebraic(in, method, result);
    const auto points = circle::scaledPoints(in.points, scale);
    const auto weights = in.weights != nullptr
                             ? circle::scaledWeights(in.weights, in.points.size(), weightScale)
                             : cfit::Vector<double>();
    cmath_circleFitResult solved{};
    const int32_t rc = fitAlgebraic(
        Input{points, in.weights != nullptr ? weights.data() : nullptr}, method, solved);
    CFIT_FORWARD_IF_ERROR(rc);
    const cmath_circle back = circle::scaledCircle(solved.circle, 1.0 / scale);
    const double rms = solved.rmsError / scale;
    if (!circle::finiteCircle(back) || !std::isfinite(rms)) return cmath_err_degenerate;
    result.circle = back;
    result.rmsError = rms;
    result.accepted = 1;
    return rc;
}

}  // namespace

namespace cfit::circle {

int32_t fitAlgebraicCircle(std::span<const cmath_vect> points, const double* weights,
                           uint32_t method, cmath_circleFitResult& result) {
    result.accepted = 0;
    return fitAlgebraicAtSafeScale(Input{points, weights}, method, result);
}

}  // namespace cfit::circle

extern "C" {

CFIT_API int32_t cf_algebraicCircleFitWeighted(const cmath_vect* points, int32_t count,
                                               const double* weights, uint32_t method,
                                               cmath_circleFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (result == nullptr) return csys_err_nullPointer;
        result->accepted = 0;
        if (method > kCorrectedAugmentedTaubin) return cmath_err_badMode;
        if (count < 1) return cmath_ok;
        if (points == nullptr || weights == nullptr) return csys_err_nullPointer;
        const Input in{std::span<const cmath_vect>(points, static_cast<std::size_t>(count)),
                       weights};
        return fitAlgebraicAtSafeScale(in, method, *result);
    });
}

CFIT_API int32_t cf_algebraicCircleFitWeightedVector(const cstd_vector_cmath_vect* points,
                                                     const cstd_vectord* weights, uint32_t method,
                                                     cmath_circleFitResult* result) {
    return cfit::guarded([&]() -> int32_t {
        if (result == nullptr || points == nullptr || weights == nullptr)
            return csys_err_nullPointer;
        result->accepted = 0;
        const cmath_vect* pointBegin = nullptr;
        int32_t count = 0;
        const int32_t sizeCode = cstd_vector_cmath_vect_getBeginSizeConst(points, &pointBegin, &count);
        CFIT_FORWARD_IF_ERROR(sizeCode);
        if (count < 1) return sizeCode;
        const double* weightBegin = nullptr;
        int32_t weightCount = 0;
        CFIT_FORWARD_IF_ERROR(cstd_vectord_getBeginSizeConst(weights, &weightBegin, &weightCount));
        if (weightCount < count) return cmath_err_weightCountMismatch;
        return cf_algebraicCircleFitWeighted(pointBegin, count, weightBegin, method, result);
    });
}

}  // extern "C"
