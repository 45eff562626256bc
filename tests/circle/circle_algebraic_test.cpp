// The algebraic circle fit against references written here: each method
// against an Eigen solution of its generalised eigenproblem M a = eta N a
// (matrices built as sums of per-point outer products), the Kasa method
// against a weighted linear least-squares solve; invariances, points far
// from the origin, and the inputs that determine no circle.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "circle_reference.hpp"

namespace {

using circle_ref::expectSameCircle;
using circle_ref::noisyArc;
using circle_ref::randomWeights;
using circle_ref::ScopedResult;
using circle_ref::Similarity;
using Eigen::Matrix4d;
using Eigen::Vector4d;

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint32_t kMethods = 5;
const char* const kMethodNames[kMethods] = {"Kasa", "Pratt", "Taubin", "augmented Taubin",
                                            "corrected augmented Taubin"};

int32_t fit(const std::vector<cmath_vect>& pts, const std::vector<double>& w, uint32_t method,
            cmath_circleFitResult* result) {
    return cf_algebraicCircleFitWeighted(pts.data(), static_cast<int32_t>(pts.size()), w.data(),
                                         method, result);
}

std::vector<double> ones(std::size_t n) { return std::vector<double>(n, 1.0); }

// ---------------------------------------------------------------------------
// Reference: the generalised eigenproblem in normalised coordinates
// ---------------------------------------------------------------------------

struct NormalisedPoints {
    std::vector<Vector4d> xi;  // (z, u, v, 1) per point
    Eigen::Vector2d mean;
    double scale;
};

// Centred on the weighted mean (two passes), scaled to unit weighted RMS
// distance from it.
NormalisedPoints normalise(const std::vector<cmath_vect>& pts, const std::vector<double>& w) {
    double total = 0;
    Eigen::Vector2d mean(0, 0);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        total += w[i];
        mean += w[i] * Eigen::Vector2d(pts[i].x, pts[i].y);
    }
    mean /= total;
    double spread = 0;
    for (std::size_t i = 0; i < pts.size(); ++i)
        spread += w[i] * (Eigen::Vector2d(pts[i].x, pts[i].y) - mean).squaredNorm();
    NormalisedPoints out{{}, mean, 1.0 / std::sqrt(spread / total)};
    for (const cmath_vect& p : pts) {
        const double u = (p.x - mean.x()) * out.scale, v = (p.y - mean.y()) * out.scale;
        out.xi.emplace_back(u * u + v * v, u, v, 1.0);
    }
    return out;
}

// The weighted mean of xi xi^T.
Matrix4d momentMatrix(const NormalisedPoints& np, const std::vector<double>& w) {
    Matrix4d m = Matrix4d::Zero();
    double total = 0;
    for (std::size_t i = 0; i < np.xi.size(); ++i) {
        m += w[i] * np.xi[i] * np.xi[i].transpose();
        total += w[i];
    }
    return m / total;
}

// Taubin: the weighted mean of G G^T, G the gradient of xi with respect to
// (u, v), so that a^T N a is the mean squared gradient of the conic.
Matrix4d taubinMatrix(const NormalisedPoints& np, const std::vector<double>& w) {
    Matrix4d n = Matrix4d::Zero();
    double total = 0;
    for (std::size_t i = 0; i < np.xi.size(); ++i) {
        Eigen::Matrix<double, 4, 2> g;
        g << 2 * np.xi[i](1), 2 * np.xi[i](2), 1, 0, 0, 1, 0, 0;
        n += w[i] * g * g.transpose();
        total += w[i];
    }
    return n / total;
}

Matrix4d constraintMatrix(uint32_t method, const NormalisedPoints& np, const std::vector<double>& w,
                          const Matrix4d& m) {
    Matrix4d n = Matrix4d::Zero();
    if (method == 0) {
        n(0, 0) = 1;
        return n;
    }
    if (method == 1) {
        n(1, 1) = n(2, 2) = 1;
        n(0, 3) = n(3, 0) = -2;
        return n;
    }
    n = taubinMatrix(np, w);
    if (method == 2) return n;
    // c = (Mz, Mu, Mv, 1) is the last column of M.
    const Vector4d c = m.col(3);
    n += 2 * (c * Vector4d::Ones().transpose() + Vector4d::Ones() * c.transpose());
    if (method == 3) return n;
    const Matrix4d pinv = m.completeOrthogonalDecomposition().pseudoInverse();
    const double q = 1.0 / (double(np.xi.size()) * double(np.xi.size()));
    for (const Vector4d& xi : np.xi) {
        Matrix4d v = Matrix4d::Zero();
        v(0, 0) = 4 * xi(0);
        v(0, 1) = v(1, 0) = xi(1);
        v(0, 2) = v(2, 0) = xi(2);
        v(1, 1) = v(2, 2) = 1;
        const Matrix4d p = v * pinv * xi * xi.transpose();
        n -= q * (p + p.transpose());
        n -= q * (pinv * v).trace() * xi * xi.transpose();
        n -= q * (xi.transpose() * pinv * xi).value() * v;
    }
    return n;
}

// The eigenvector of the real eigenvalue of smallest magnitude, from the
// eigenvalues mu = 1/eta of M^-1 N, as a circle in the input coordinates.
cmath_circle referenceCircle(const std::vector<cmath_vect>& pts, const std::vector<double>& w,
                             uint32_t method) {
    const NormalisedPoints np = normalise(pts, w);
    const Matrix4d m = momentMatrix(np, w);
    const Matrix4d n = constraintMatrix(method, np, w, m);
    const Eigen::EigenSolver<Matrix4d> es(m.inverse() * n);
    int best = -1;
    for (int k = 0; k < 4; ++k) {
        const std::complex<double> mu = es.eigenvalues()(k);
        if (std::fabs(mu.imag()) > 1e-9 * std::abs(mu)) continue;
        if (best < 0 || std::fabs(mu.real()) > std::fabs(es.eigenvalues()(best).real())) best = k;
    }
    EXPECT_GE(best, 0);
    const Vector4d a = es.eigenvectors().col(best).real();
    const double s = np.scale;
    return cmath_circle{{-a(1) / (2 * a(0)) / s + np.mean.x(), -a(2) / (2 * a(0)) / s + np.mean.y()},
                        std::sqrt(a(1) * a(1) + a(2) * a(2) - 4 * a(0) * a(3)) /
                            (2 * std::fabs(a(0))) / s};
}

double rms(const cmath_circle& c, const std::vector<cmath_vect>& pts, const std::vector<double>& w) {
    double sum = 0, total = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const double d = std::hypot(pts[i].x - c.center.x, pts[i].y - c.center.y) - c.radius;
        sum += w[i] * d * d;
        total += w[i];
    }
    return std::sqrt(sum / total);
}

struct DataSet {
    std::string name;
    std::vector<cmath_vect> pts;
    std::vector<double> w;
};

std::vector<DataSet> dataSets() {
    std::vector<DataSet> sets;
    auto full = noisyArc({{2, -1}, 3}, 0, 2 * kPi * 39 / 40, 40, 0.05, 1);
    sets.push_back({"full circle, unit weights", full, ones(full.size())});
    auto half = noisyArc({{-5, 4}, 10}, 0.3, 0.3 + kPi, 30, 0.2, 2);
    sets.push_back({"half arc, random weights", half, randomWeights(half.size(), 0.5, 2.0, 3)});
    // A quarter arc with a zero-weight point off it: it changes nothing but
    // the plain point count that the method-4 correction uses.
    auto quarter = noisyArc({{100, 50}, 20}, -0.4, -0.4 + kPi / 2, 25, 0.3, 4);
    auto qw = randomWeights(quarter.size(), 1.0, 3.0, 5);
    quarter.push_back({130, 75});
    qw.push_back(0.0);
    sets.push_back({"quarter arc, a zero-weight point", quarter, qw});
    auto shortArc = noisyArc({{-300, 200}, 150}, 1.0, 1.0 + kPi / 6, 20, 0.5, 6);
    sets.push_back({"30-degree arc", shortArc, ones(shortArc.size())});
    return sets;
}

// ---------------------------------------------------------------------------
// Against the references
// ---------------------------------------------------------------------------

TEST(AlgebraicCircle, EveryMethodMatchesItsGeneralisedEigenproblem) {
    for (const DataSet& set : dataSets()) {
        for (uint32_t method = 0; method < kMethods; ++method) {
            const std::string what = set.name + ", " + kMethodNames[method];
            ScopedResult r;
            ASSERT_EQ(fit(set.pts, set.w, method, r.get()), 0) << what;
            const cmath_circle want = referenceCircle(set.pts, set.w, method);
            expectSameCircle(r->circle, want, 1e-8 * want.radius, what);
            EXPECT_NEAR(r->rmsError, rms(r->circle, set.pts, set.w), cfit_test::kTight) << what;
            EXPECT_EQ(r->accepted, 1u) << what;
            EXPECT_EQ(r->ignoredIndices.size, 0) << what;
        }
    }
}

// min sum w (x^2 + y^2 + D x + E y + F)^2 as weighted linear least squares.
TEST(AlgebraicCircle, KasaIsTheLinearLeastSquaresCircle) {
    for (const DataSet& set : dataSets()) {
        const auto n = static_cast<Eigen::Index>(set.pts.size());
        Eigen::MatrixXd a(n, 3);
        Eigen::VectorXd b(n);
        for (Eigen::Index i = 0; i < n; ++i) {
            const cmath_vect p = set.pts[static_cast<std::size_t>(i)];
            const double sw = std::sqrt(set.w[static_cast<std::size_t>(i)]);
            a.row(i) << sw * p.x, sw * p.y, sw;
            b(i) = -sw * (p.x * p.x + p.y * p.y);
        }
        const Eigen::Vector3d def = a.colPivHouseholderQr().solve(b);
        const cmath_circle want{{-def(0) / 2, -def(1) / 2},
                                std::sqrt(def(0) * def(0) / 4 + def(1) * def(1) / 4 - def(2))};
        ScopedResult r;
        ASSERT_EQ(fit(set.pts, set.w, 0, r.get()), 0) << set.name;
        expectSameCircle(r->circle, want, 1e-8 * want.radius, set.name);
    }
}

// Exact points: every constraint gives the same circle, with eta = 0.
TEST(AlgebraicCircle, PointsOnACircleGiveThatCircleForEveryMethod) {
    const cmath_circle truth{{2, -1}, 3};
    const auto pts = noisyArc(truth, 0.2, 2.0, 7, 0.0, 0);
    for (uint32_t method = 0; method < kMethods; ++method) {
        ScopedResult r;
        ASSERT_EQ(fit(pts, ones(pts.size()), method, r.get()), 0) << kMethodNames[method];
        expectSameCircle(r->circle, truth, cfit_test::kTight, kMethodNames[method]);
        EXPECT_NEAR(r->rmsError, 0.0, cfit_test::kTight) << kMethodNames[method];
    }
}

// For methods 0 to 3 a weight of 2 is the point given twice; the method-4
// correction counts points, not weights, so it tells the two apart.
TEST(AlgebraicCircle, IntegerWeightsActAsRepeatedPointsExceptForTheCorrection) {
    const auto pts = noisyArc({{1, 1}, 5}, 0, 3, 12, 0.3, 7);
    std::vector<double> w = ones(pts.size());
    w[3] = 2;
    w[8] = 3;
    std::vector<cmath_vect> repeated = pts;
    repeated.push_back(pts[3]);
    repeated.push_back(pts[8]);
    repeated.push_back(pts[8]);
    for (uint32_t method = 0; method < kMethods; ++method) {
        ScopedResult weighted, plain;
        ASSERT_EQ(fit(pts, w, method, weighted.get()), 0);
        ASSERT_EQ(fit(repeated, ones(repeated.size()), method, plain.get()), 0);
        const double gap = std::fabs(weighted->circle.radius - plain->circle.radius);
        if (method < 4) {
            expectSameCircle(weighted->circle, plain->circle, cfit_test::kTight, kMethodNames[method]);
        } else {
            EXPECT_GT(gap, 1e-9) << "the correction must use the plain point count";
        }
    }
}

// ---------------------------------------------------------------------------
// Invariance and points far from the origin
// ---------------------------------------------------------------------------

// Shifting and scaling the points moves the circle alike for every method;
// rotating does for the rotation-invariant constraints 0 to 2 (methods 3
// and 4 add terms in u and v separately).
TEST(AlgebraicCircle, SimilarityMovesTheCircleAlike) {
    const auto pts = noisyArc({{3, -2}, 4}, 0.5, 3.5, 30, 0.15, 8);
    const auto w = randomWeights(pts.size(), 0.5, 1.5, 9);
    const struct {
        const char* name;
        Similarity map;
        uint32_t methods;  // methods 0 .. methods-1 are covariant
    } cases[] = {
        {"shift", {0.0, 1.0, {250.0, -75.0}}, kMethods},
        {"scale", {0.0, 40.0, {0.0, 0.0}}, kMethods},
        {"shrink and shift", {0.0, 1e-3, {-7.0, 2.0}}, kMethods},
        {"rotate", {1.1, 1.0, {0.0, 0.0}}, 3},
        {"rotate, scale, shift", {-2.3, 7.0, {-40.0, 90.0}}, 3},
    };
    for (const auto& c : cases) {
        for (uint32_t method = 0; method < c.methods; ++method) {
            const std::string what = std::string(c.name) + ", " + kMethodNames[method];
            ScopedResult base, moved;
            ASSERT_EQ(fit(pts, w, method, base.get()), 0) << what;
            ASSERT_EQ(fit(c.map.map(pts), w, method, moved.get()), 0) << what;
            const cmath_circle want = c.map.map(base->circle);
            expectSameCircle(moved->circle, want, 1e-9 * want.radius, what);
            EXPECT_NEAR(moved->rmsError, c.map.scale * base->rmsError, 1e-9 * want.radius) << what;
        }
    }
}

// A small circle at (1e7, -3e7) fits like the same circle at the origin:
// the spread is taken about the mean, not from raw power sums, which at this
// offset cancel to nothing (or below zero).
TEST(AlgebraicCircle, SmallCircleFarFromTheOriginFitsLikeNearIt) {
    const cmath_circle nearTruth{{0.25, -0.5}, 2.0};
    const auto nearPts = noisyArc(nearTruth, 0.0, 5.0, 50, 0.01, 10);
    const Similarity far{0.0, 1.0, {1e7, -3e7}};
    const auto farPts = far.map(nearPts);
    for (uint32_t method = 0; method < kMethods; ++method) {
        ScopedResult nearFit, farFit;
        ASSERT_EQ(fit(nearPts, ones(nearPts.size()), method, nearFit.get()), 0);
        ASSERT_EQ(fit(farPts, ones(farPts.size()), method, farFit.get()), 0) << kMethodNames[method];
        // The far points carry rounding of about 4e-9 in each coordinate.
        expectSameCircle(farFit->circle, far.map(nearFit->circle), 1e-6, kMethodNames[method]);
        EXPECT_NEAR(farFit->rmsError, nearFit->rmsError, 1e-6) << kMethodNames[method];
    }
}

// ---------------------------------------------------------------------------
// Inputs that determine no circle, and argument checks
// ---------------------------------------------------------------------------

TEST(AlgebraicCircle, InputsThatDetermineNoCircleAreDegenerate) {
    std::vector<cmath_vect> rotatedLine;
    for (int i = 0; i < 40; ++i) rotatedLine.push_back({1e5 + 0.37 * i, -2e5 + 0.91 * i});
    const struct {
        const char* name;
        std::vector<cmath_vect> pts;
    } cases[] = {
        {"one point", cfit_test::points({{3, 4}})},
        {"coinciding points", cfit_test::points({{3, 4}, {3, 4}, {3, 4}, {3, 4}})},
        {"two distinct points", cfit_test::points({{0, 0}, {1, 2}, {0, 0}, {1, 2}, {1, 2}})},
        {"three collinear points", cfit_test::points({{0, 0}, {1, 1}, {3, 3}})},
        {"horizontal line", cfit_test::points({{-2, 5}, {0, 5}, {1, 5}, {4, 5}, {9, 5}})},
        {"oblique line far from the origin", rotatedLine},
        {"a NaN coordinate", cfit_test::points({{0, 0}, {1, kNaN}, {0, 1}, {1, 1}})},
        {"an infinite coordinate", cfit_test::points({{0, 0}, {kInf, 1}, {0, 1}, {1, 1}})},
    };
    for (const auto& c : cases) {
        for (uint32_t method = 0; method < kMethods; ++method) {
            const std::string what = std::string(c.name) + ", " + kMethodNames[method];
            ScopedResult r;
            EXPECT_EQ(fit(c.pts, ones(c.pts.size()), method, r.get()), cmath_err_degenerate) << what;
            EXPECT_EQ(r->accepted, 0u) << what;
            EXPECT_TRUE(r.circleIsStale()) << what;
        }
    }
}

TEST(AlgebraicCircle, WeightsThatSumToNothingAreTooFewPoints) {
    const auto pts = noisyArc({{0, 0}, 1}, 0, 3, 5, 0.0, 0);
    const std::vector<double> cases[] = {
        {0, 0, 0, 0, 0}, {1e-13, 0, 0, 0, 0}, {1, -1, 0, 0, 0}, {kNaN, 1, 1, 1, 1}};
    for (const auto& w : cases) {
        for (uint32_t method = 0; method < kMethods; ++method) {
            ScopedResult r;
            EXPECT_EQ(fit(pts, w, method, r.get()), cmath_err_tooFewPoints) << w[0];
            EXPECT_EQ(r->accepted, 0u);
            EXPECT_TRUE(r.circleIsStale());
        }
    }
}

TEST(AlgebraicCircle, ArgumentChecksAndTheirOrder) {
    const auto pts = noisyArc({{0, 0}, 1}, 0, 3, 5, 0.0, 0);
    const auto w = ones(pts.size());
    ScopedResult r;
    // The method is checked before the count.
    EXPECT_EQ(cf_algebraicCircleFitWeighted(pts.data(), 0, w.data(), 5, r.get()), cmath_err_badMode);
    EXPECT_EQ(r->accepted, 0u);
    EXPECT_EQ(fit(pts, w, 5, r.get()), cmath_err_badMode);
    // No points: success with nothing written.
    r->accepted = 1;
    EXPECT_EQ(cf_algebraicCircleFitWeighted(nullptr, 0, nullptr, 2, r.get()), 0);
    EXPECT_EQ(r->accepted, 0u);
    EXPECT_EQ(cf_algebraicCircleFitWeighted(pts.data(), -3, w.data(), 2, r.get()), 0);
    EXPECT_TRUE(r.circleIsStale());
    EXPECT_EQ(cf_algebraicCircleFitWeighted(nullptr, 5, w.data(), 2, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cf_algebraicCircleFitWeighted(pts.data(), 5, nullptr, 2, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cf_algebraicCircleFitWeighted(pts.data(), 5, w.data(), 2, nullptr), csys_err_nullPointer);
    EXPECT_TRUE(r.circleIsStale());
}

// ---------------------------------------------------------------------------
// The vector form
// ---------------------------------------------------------------------------

struct PointVector {
    cstd_vector_cmath_vect v{};
    explicit PointVector(const std::vector<cmath_vect>& pts) {
        EXPECT_EQ(cstd_vector_cmath_vect_construct(&v, static_cast<int64_t>(pts.size())), 0);
        std::copy(pts.begin(), pts.end(), v.data);
    }
    PointVector(const PointVector&) = delete;
    PointVector& operator=(const PointVector&) = delete;
    ~PointVector() { cstd_vector_cmath_vect_destruct(&v); }
};

TEST(AlgebraicCircleVector, FitsLikeTheArrayFormWithAtLeastAsManyWeights) {
    const auto pts = noisyArc({{4, 4}, 2}, 0, 4, 15, 0.05, 11);
    auto w = randomWeights(pts.size(), 0.5, 2, 12);
    ScopedResult arrayFit;
    ASSERT_EQ(fit(pts, w, 3, arrayFit.get()), 0);
    PointVector points(pts);
    w.push_back(100.0);  // extra weights are not read
    cfit_test::DoubleVector weights(w);
    ScopedResult vectorFit;
    ASSERT_EQ(cf_algebraicCircleFitWeightedVector(&points.v, &weights.v, 3, vectorFit.get()), 0);
    expectSameCircle(vectorFit->circle, arrayFit->circle, 0.0);
    EXPECT_EQ(vectorFit->rmsError, arrayFit->rmsError);
    EXPECT_EQ(vectorFit->accepted, 1u);
}

TEST(AlgebraicCircleVector, ChecksAndTheirOrder) {
    const auto pts = noisyArc({{4, 4}, 2}, 0, 4, 5, 0.05, 11);
    PointVector points(pts), none({});
    cfit_test::DoubleVector four({1, 1, 1, 1}), five({1, 1, 1, 1, 1});
    ScopedResult r;
    EXPECT_EQ(cf_algebraicCircleFitWeightedVector(&points.v, &four.v, 1, r.get()),
              cmath_err_weightCountMismatch);
    EXPECT_EQ(r->accepted, 0u);
    // An empty point vector returns before the method is checked.
    EXPECT_EQ(cf_algebraicCircleFitWeightedVector(&none.v, &four.v, 5, r.get()), 0);
    EXPECT_EQ(cf_algebraicCircleFitWeightedVector(&points.v, &five.v, 5, r.get()), cmath_err_badMode);
    EXPECT_TRUE(r.circleIsStale());
    EXPECT_EQ(cf_algebraicCircleFitWeightedVector(nullptr, &five.v, 1, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cf_algebraicCircleFitWeightedVector(&points.v, nullptr, 1, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cf_algebraicCircleFitWeightedVector(&points.v, &five.v, 1, nullptr), csys_err_nullPointer);
}

// Every allocation of the fit (the root finder's vectors, method 4's
// matrices) may fail; the code comes back and nothing leaks.
TEST(AlgebraicCircle, AnAllocationFailureIsReturned) {
    const auto pts = noisyArc({{4, 4}, 2}, 0, 4, 9, 0.05, 13);
    const auto w = ones(pts.size());
    for (uint32_t method : {0u, 4u}) {
        bool failedOnce = false;
        for (int64_t nth = 1; nth < 40; ++nth) {
            ScopedResult r;
            csys_testing_failAllocation(nth);
            const int32_t rc = fit(pts, w, method, r.get());
            csys_testing_failAllocation(0);
            if (rc == 0) break;
            failedOnce = true;
            EXPECT_EQ(rc, csys_err_outOfMemory) << nth;
            EXPECT_EQ(r->accepted, 0u);
            EXPECT_TRUE(r.circleIsStale());
        }
        EXPECT_TRUE(failedOnce);
    }
}

}  // namespace
