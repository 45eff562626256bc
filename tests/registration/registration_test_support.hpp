// Shared pieces of the registration tests: scoped result records, fit calls,
// seeded point sets and the independent references (Procrustes and Umeyama
// by SVD, linear least squares) written with Eigen.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace registration_test {

// Supplies the registration tests with inputs, calls and expected answers. Seeded generators draw
// pairs from a known transform, thin wrappers pass them to the C fit functions, and the references
// solve the same problem separately with Eigen. Both sides meet in Affine, where
// expectSameTransform compares them. Throughout, a transform carries source points b onto target
// points a, and weighted = false means unit weights even though a PairSet always carries drawn
// ones.
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Each code equals the number of free parameters: two for translation and one for rotation make 3,
// a common scale makes 4, separate scales for the two axes make 5, and a full matrix with
// translation makes 6.
inline constexpr uint32_t kRigid = 3, kSimilarity = 4, kTwoScales = 5, kAffine = 6;

using PointResult = cfit_test::Scoped<cmath_pointToPointFitResult, cmath_pointToPointFitResult_construct,
                                      cmath_pointToPointFitResult_destruct>;
using LineResult = cfit_test::Scoped<cmath_pointToLineFitResult, cmath_pointToLineFitResult_construct,
                                     cmath_pointToLineFitResult_destruct>;

// Init runs first so that the record starts from the library's defaults, then both arguments
// replace them. The values are not validated here, so a bad dof is only reported by the fit
// itself.
inline cmath_pointToPointFitParams pointParams(uint32_t dof, double rmsLimit = kInf) {
    cmath_pointToPointFitParams p;
    cmath_pointToPointFitParams_init(&p);
    p.dof = dof;
    p.rmsLimit = rmsLimit;
    return p;
}

inline cmath_pointToLineFitParams lineParams(double rmsLimit = kInf) {
    cmath_pointToLineFitParams p;
    cmath_pointToLineFitParams_init(&p);
    p.rmsLimit = rmsLimit;
    return p;
}

// A transform in plain numbers: T(b) = M b + t.
struct Affine {
    // A default Affine is the identity, which tests use directly as the expected result for
    // identical sets.
    Eigen::Matrix2d m = Eigen::Matrix2d::Identity();
    Eigen::Vector2d t = Eigen::Vector2d::Zero();
    cmath_vect map(cmath_vect p) const {
        const Eigen::Vector2d q = m * Eigen::Vector2d(p.x, p.y) + t;
        return {q.x(), q.y()};
    }
};

inline Affine affineOf(const cmath_xformLinear& xf) {
    Affine a;
    // Eigen's comma initialiser fills row by row, so m01 lands in row 0, column 1.
    a.m << xf.m.m00, xf.m.m01, xf.m.m10, xf.m.m11;
    a.t << xf.t.x, xf.t.y;
    return a;
}

// Builds M = R * diag(sx, sy), so the scales act along the source axes before the rotation. With a
// quarter turn and scales 2 and 1, (1, 0) becomes (2, 0) and then (0, 2). The columns stay
// orthogonal, and scales of opposite sign give a mirror, since det M = sx * sy.
inline Affine rotationScales(double angle, double sx, double sy, double tx, double ty) {
    Affine a;
    a.m << std::cos(angle), -std::sin(angle), std::sin(angle), std::cos(angle);
    a.m = a.m * Eigen::Vector2d(sx, sy).asDiagonal();
    a.t << tx, ty;
    return a;
}

inline void expectSameTransform(const cmath_xformLinear& got, const Affine& want, double tol,
                                const char* what = "") {
    const Affine g = affineOf(got);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(g.m(r, c), want.m(r, c), tol) << what << " m" << r << c;
    // The translation tolerance grows with its size, while matrix elements are compared
    // absolutely. For tol = 1e-9 and a translation of 40 the allowance is 4.1e-8.
    EXPECT_NEAR(g.t.x(), want.t.x(), tol * (1.0 + std::abs(want.t.x()))) << what << " tx";
    EXPECT_NEAR(g.t.y(), want.t.y(), tol * (1.0 + std::abs(want.t.y()))) << what << " ty";
}

// Source points spread over a box, and their images under a transform with
// Gaussian noise.
struct PairSet {
    std::vector<cmath_vect> target, source;
    std::vector<double> weights;
};

// One generator supplies position, noise and weight for each pair in turn, so adding or reordering
// a draw changes all later pairs for the same seed. Weights are drawn even if the caller ignores
// them, so weighted and unweighted fits see the same points.
inline PairSet noisyPairs(const Affine& truth, int count, double noise, unsigned seed,
                          cmath_vect centre = {0, 0}, double halfWidth = 50.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> spread(-halfWidth, halfWidth), weight(0.2, 3.0);
    std::normal_distribution<double> jitter(0.0, noise);
    PairSet set;
    for (int i = 0; i < count; ++i) {
        const cmath_vect b{centre.x + spread(rng), centre.y + spread(rng)};
        const cmath_vect a = truth.map(b);
        set.source.push_back(b);
        set.target.push_back({a.x + jitter(rng), a.y + jitter(rng)});
        set.weights.push_back(weight(rng));
    }
    return set;
}

inline int32_t fitPoints(const PairSet& s, uint32_t dof, cmath_pointToPointFitResult* r, bool weighted = false) {
    const cmath_pointToPointFitParams p = pointParams(dof);
    // The target comes before the source in the C call. Swapping them would fit the inverse
    // mapping.
    return cmath_pointToPointFitWeighted(&p, s.target.data(), s.source.data(),
                                         weighted ? s.weights.data() : nullptr,
                                         static_cast<int32_t>(s.source.size()), r);
}

// Weighted centroids and the cross-covariance H = sum w (a - abar)(b - bbar)^T.
struct CentredSets {
    Eigen::Vector2d aBar, bBar;
    Eigen::Matrix2d H;
    double sourceSpread;  // sum w |b - bbar|^2
    double W;
};

// Works in two passes, because the moments are taken about centroids that must be complete first.
// The total weight must not be zero, as both centroids are divided by it.
inline CentredSets centredSets(const PairSet& s, bool weighted) {
    CentredSets c{Eigen::Vector2d::Zero(), Eigen::Vector2d::Zero(), Eigen::Matrix2d::Zero(), 0.0, 0.0};
    for (std::size_t i = 0; i < s.source.size(); ++i) {
        const double w = weighted ? s.weights[i] : 1.0;
        c.aBar += w * Eigen::Vector2d(s.target[i].x, s.target[i].y);
        c.bBar += w * Eigen::Vector2d(s.source[i].x, s.source[i].y);
        c.W += w;
    }
    c.aBar /= c.W;
    c.bBar /= c.W;
    for (std::size_t i = 0; i < s.source.size(); ++i) {
        const double w = weighted ? s.weights[i] : 1.0;
        const Eigen::Vector2d a = Eigen::Vector2d(s.target[i].x, s.target[i].y) - c.aBar;
        const Eigen::Vector2d b = Eigen::Vector2d(s.source[i].x, s.source[i].y) - c.bBar;
        // The target stands on the left, which makes U * V^T map source to target. The opposite
        // order would give the transpose, a rotation the other way.
        c.H += w * a * b.transpose();
        c.sourceSpread += w * b.squaredNorm();
    }
    return c;
}

// Orthogonal Procrustes (Kabsch) by SVD. properOnly restricts it to
// rotations; otherwise the best orthogonal matrix, mirror or not.
// scaled adds Umeyama's uniform scale.
inline Affine procrustes(const PairSet& s, bool weighted, bool properOnly, bool scaled) {
    const CentredSets c = centredSets(s, weighted);
    const Eigen::JacobiSVD<Eigen::Matrix2d> svd(c.H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix2d d = Eigen::Matrix2d::Identity();
    // JacobiSVD sorts singular values in decreasing order, so flipping the second direction gives
    // up the least. For H = diag(3, -1) the free optimum is the mirror diag(1, -1) with trace 4;
    // the flip turns it into the identity, with trace 3 - 1 = 2.
    if (properOnly && (svd.matrixU() * svd.matrixV().transpose()).determinant() < 0) d(1, 1) = -1.0;
    Affine out;
    out.m = svd.matrixU() * d * svd.matrixV().transpose();
    // The scale is the trace achieved by the chosen rotation over the source spread, so a flipped
    // singular value counts negatively: singular values 3 and 1 with a spread of 4 give (3 - 1) /
    // 4 = 0.5. It needs sources that do not all coincide.
    if (scaled) out.m *= (svd.singularValues().asDiagonal() * d).trace() / c.sourceSpread;
    out.t = c.aBar - out.m * c.bBar;
    return out;
}

// The affine fit as linear least squares: rows sqrt(w) [bx by 1] against
// sqrt(w) ax and sqrt(w) ay.
inline Affine affineLeastSquares(const PairSet& s, bool weighted) {
    const auto n = static_cast<Eigen::Index>(s.source.size());
    Eigen::MatrixXd A(n, 3);
    Eigen::MatrixXd B(n, 2);
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // The residual gets squared, so each row carries the square root of its weight. This
        // requires weights that are not negative.
        const double r = std::sqrt(weighted ? s.weights[k] : 1.0);
        A.row(i) << r * s.source[k].x, r * s.source[k].y, r;
        B.row(i) << r * s.target[k].x, r * s.target[k].y;
    }
    // QR works on A itself. Forming the normal equations instead would square its condition number
    // and cost the reference accuracy.
    const Eigen::MatrixXd x = A.colPivHouseholderQr().solve(B);
    Affine out;
    // The solution has one column per target coordinate, with rows for bx, by and the constant, so
    // it is transposed into M: x(1, 0) is the effect of by on ax and becomes m01.
    out.m << x(0, 0), x(1, 0), x(0, 1), x(1, 1);
    out.t << x(2, 0), x(2, 1);
    return out;
}

// sqrt(sum w |a - T(b)|^2 / sum w).
inline double pairRms(const PairSet& s, const Affine& T, bool weighted) {
    double sum = 0.0, W = 0.0;
    for (std::size_t i = 0; i < s.source.size(); ++i) {
        const double w = weighted ? s.weights[i] : 1.0;
        const cmath_vect q = T.map(s.source[i]);
        sum += w * (std::pow(q.x - s.target[i].x, 2) + std::pow(q.y - s.target[i].y, 2));
        W += w;
    }
    // Dividing by the total weight leaves the result unchanged when all weights are scaled alike.
    return std::sqrt(sum / W);
}

// A constructed cstd_vector_cmath_vect holding the given points.
struct PointVector {
    cstd_vector_cmath_vect v{};
    explicit PointVector(const std::vector<cmath_vect>& pts) {
        EXPECT_EQ(cstd_vector_cmath_vect_construct(&v, static_cast<int64_t>(pts.size())), 0);
        for (std::size_t i = 0; i < pts.size(); ++i) v.data[i] = pts[i];
    }
    // The destructor releases v, so a copy sharing the same storage would release it twice.
    PointVector(const PointVector&) = delete;
    PointVector& operator=(const PointVector&) = delete;
    ~PointVector() { cstd_vector_cmath_vect_destruct(&v); }
};

// Owns its vector in the same way as PointVector: constructed to the size of the input, filled
// element by element, released on scope exit and not copyable.
struct LineVector {
    cstd_vector_cmath_shapeFLine v{};
    explicit LineVector(const std::vector<cmath_shapeFLine>& lines) {
        EXPECT_EQ(cstd_vector_cmath_shapeFLine_construct(&v, static_cast<int64_t>(lines.size())), 0);
        for (std::size_t i = 0; i < lines.size(); ++i) v.data[i] = lines[i];
    }
    LineVector(const LineVector&) = delete;
    LineVector& operator=(const LineVector&) = delete;
    ~LineVector() { cstd_vector_cmath_shapeFLine_destruct(&v); }
};

// The line through p with direction angle theta (radians).
inline cmath_shapeFLine lineThrough(cmath_vect p, double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    cmath_shapeFLine line;
    // The last argument is the signed offset of p along the normal (-s, c), which is the same for
    // every point of the line. For theta = 0 and p = (0, 2) it is 2; for a quarter turn and p =
    // (3, 0) it is -3.
    EXPECT_EQ(cmath_shapeFLine_initCosSinDistance(&line, c, s, c * p.y - s * p.x), 0);
    return line;
}

// Points paired with lines, and a weight per pair.
struct LinePairs {
    std::vector<cmath_vect> points;
    std::vector<cmath_shapeFLine> lines;
    std::vector<double> weights;
};

// Points p whose images T(p) lie within noise of lines through nominal
// points q in several directions: p = T^-1(q + offset along the line).
inline LinePairs noisyLinePairs(const Affine& truth, int count, double noise, unsigned seed,
                                cmath_vect centre = {0, 0}, double halfWidth = 50.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> spread(-halfWidth, halfWidth), weight(0.2, 3.0);
    // Half a turn covers every undirected line direction. The directions have to vary, because
    // parallel lines alone would leave movement along them undetermined.
    std::uniform_real_distribution<double> direction(0.0, 3.14159265358979323846);
    std::normal_distribution<double> jitter(0.0, noise);
    // The points are found by going backwards through the transform, so truth.m must be
    // invertible.
    const Eigen::Matrix2d inverse = truth.m.inverse();
    LinePairs set;
    for (int i = 0; i < count; ++i) {
        // Here centre and halfWidth place the points on the image side, where the lines lie,
        // whereas noisyPairs uses them for the sources.
        const cmath_vect q{centre.x + spread(rng), centre.y + spread(rng)};
        const double theta = direction(rng);
        const cmath_vect nominal{q.x - std::sin(theta) * jitter(rng), q.y + std::cos(theta) * jitter(rng)};
        // Undoes the transform in reverse order, translation first and then the matrix, so that
        // T(p) gives back the nominal point.
        const Eigen::Vector2d p = inverse * (Eigen::Vector2d(nominal.x, nominal.y) - truth.t);
        set.points.push_back({p.x(), p.y()});
        // The line goes through q and not through the shifted nominal point, so the noise remains
        // as a distance between T(p) and its line.
        set.lines.push_back(lineThrough(q, theta));
        set.weights.push_back(weight(rng));
    }
    return set;
}

}  // namespace registration_test
