// The four point-to-point families against independent references: the
// SVD closed forms of Kabsch and Umeyama, linear least squares for the
// affine fit and a brute-force search for the two-scale fit; the sets that
// determine no transform; weights; and sets far from the origin.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "registration_test_support.hpp"

namespace {

using namespace registration_test;
using cfit_test::points;

constexpr double kPi = 3.14159265358979323846;
constexpr double kNoise = 0.05;

struct Noisy {
    const char* name;
    Affine truth;
    unsigned seed;
};

Affine mirrored(double angle, double tx, double ty) {
    Affine a = rotationScales(angle, 1.0, -1.0, tx, ty);
    return a;
}

const Noisy kNoisySets[] = {
    {"small rotation", rotationScales(0.05, 1.0, 1.0, 3, -1), 1},
    {"large rotation", rotationScales(2.7, 1.0, 1.0, -20, 40), 2},
    {"scaled", rotationScales(-1.1, 1.7, 1.7, 0.5, 0.25), 3},
    {"two scales", rotationScales(0.6, 2.0, 0.4, 5, 5), 4},
    {"sheared", Affine{(Eigen::Matrix2d() << 1.2, 0.5, -0.3, 0.8).finished(), Eigen::Vector2d(1, 2)}, 5},
    {"mirrored", mirrored(0.9, -3, 7), 6},
};

// The rigid fit is the best orthogonal matrix, a mirror when that fits
// better: Procrustes by SVD, det(M) = det(U V^T).
TEST(PointToPointRigid, MatchesProcrustes) {
    for (const Noisy& c : kNoisySets) {
        for (const bool weighted : {false, true}) {
            const PairSet s = noisyPairs(c.truth, 25, kNoise, c.seed);
            PointResult r;
            ASSERT_EQ(fitPoints(s, kRigid, r.get(), weighted), 0) << c.name;
            const Affine want = procrustes(s, weighted, false, false);
            expectSameTransform(r->xform, want, 1e-9, c.name);
            EXPECT_NEAR(r->rmsError, pairRms(s, want, weighted), 1e-9) << c.name;
        }
    }
    // A mirrored target is fitted by a mirror, close to exactly.
    PointResult r;
    ASSERT_EQ(fitPoints(noisyPairs(mirrored(0.9, -3, 7), 10, 0.0, 9), kRigid, r.get()), 0);
    EXPECT_NEAR(affineOf(r->xform).m.determinant(), -1.0, cfit_test::kExact);
    EXPECT_NEAR(r->rmsError, 0.0, 1e-12);
}

// The similarity fit is Umeyama's: the best rotation with one scale.
TEST(PointToPointSimilarity, MatchesUmeyama) {
    for (const Noisy& c : kNoisySets) {
        for (const bool weighted : {false, true}) {
            const PairSet s = noisyPairs(c.truth, 25, kNoise, c.seed);
            PointResult r;
            ASSERT_EQ(fitPoints(s, kSimilarity, r.get(), weighted), 0) << c.name;
            const Affine want = procrustes(s, weighted, true, true);
            expectSameTransform(r->xform, want, 1e-9, c.name);
            EXPECT_NEAR(r->rmsError, pairRms(s, want, weighted), 1e-9) << c.name;
        }
    }
}

TEST(PointToPointAffine, MatchesLinearLeastSquares) {
    for (const Noisy& c : kNoisySets) {
        for (const bool weighted : {false, true}) {
            const PairSet s = noisyPairs(c.truth, 25, kNoise, c.seed);
            PointResult r;
            ASSERT_EQ(fitPoints(s, kAffine, r.get(), weighted), 0) << c.name;
            const Affine want = affineLeastSquares(s, weighted);
            expectSameTransform(r->xform, want, 1e-9, c.name);
            EXPECT_NEAR(r->rmsError, pairRms(s, want, weighted), 1e-9) << c.name;
        }
    }
}

// Given the angle, the best scales and translation follow in closed form:
// t carries the centroid, and with R^T applied to the centred targets each
// scale is a one-dimensional least-squares ratio. A scan over the angle,
// refined by golden sections, so minimises over all five parameters.
struct TwoScaleMinimum {
    Affine transform;
    double cost;
};

// The scales at an angle and the weighted RMS they leave, in plain
// arithmetic on the centred pairs.
struct AtAngle {
    double sx, sy, cost;
};

struct Centred2 {
    std::vector<double> ax, ay, bx, by, w;
    double W = 0;
};

AtAngle bestAtAngle(const Centred2& p, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    double nx = 0, ny = 0, dx = 0, dy = 0;
    for (std::size_t i = 0; i < p.w.size(); ++i) {
        const double u = c * p.ax[i] + s * p.ay[i], v = -s * p.ax[i] + c * p.ay[i];  // R^T a
        nx += p.w[i] * u * p.bx[i];
        ny += p.w[i] * v * p.by[i];
        dx += p.w[i] * p.bx[i] * p.bx[i];
        dy += p.w[i] * p.by[i] * p.by[i];
    }
    const double sx = nx / dx, sy = ny / dy;
    double sum = 0;
    for (std::size_t i = 0; i < p.w.size(); ++i) {
        const double ex = p.ax[i] - (c * sx * p.bx[i] - s * sy * p.by[i]);
        const double ey = p.ay[i] - (s * sx * p.bx[i] + c * sy * p.by[i]);
        sum += p.w[i] * (ex * ex + ey * ey);
    }
    return {sx, sy, std::sqrt(sum / p.W)};
}

TwoScaleMinimum bruteForceTwoScales(const PairSet& s, bool weighted) {
    const CentredSets c = centredSets(s, weighted);
    Centred2 p;
    for (std::size_t i = 0; i < s.source.size(); ++i) {
        p.ax.push_back(s.target[i].x - c.aBar.x());
        p.ay.push_back(s.target[i].y - c.aBar.y());
        p.bx.push_back(s.source[i].x - c.bBar.x());
        p.by.push_back(s.source[i].y - c.bBar.y());
        p.w.push_back(weighted ? s.weights[i] : 1.0);
        p.W += p.w.back();
    }
    constexpr int kSteps = 1440;
    double bestAngle = -kPi, bestCost = bestAtAngle(p, -kPi).cost;
    for (int i = 1; i < kSteps; ++i) {
        const double angle = -kPi + 2 * kPi * i / kSteps;
        if (const double value = bestAtAngle(p, angle).cost; value < bestCost) bestCost = value, bestAngle = angle;
    }
    const double step = 2 * kPi / kSteps, golden = (std::sqrt(5.0) - 1) / 2;
    double lo = bestAngle - step, hi = bestAngle + step;
    for (int i = 0; i < 80; ++i) {
        const double x1 = hi - golden * (hi - lo), x2 = lo + golden * (hi - lo);
        if (bestAtAngle(p, x1).cost < bestAtAngle(p, x2).cost)
            hi = x2;
        else
            lo = x1;
    }
    const double angle = (lo + hi) / 2;
    const AtAngle best = bestAtAngle(p, angle);
    Affine out = rotationScales(angle, best.sx, best.sy, 0, 0);
    out.t = c.aBar - out.m * c.bBar;
    return {out, best.cost};
}

TEST(PointToPointTwoScales, MatchesBruteForce) {
    for (const Noisy& c : kNoisySets) {
        for (const bool weighted : {false, true}) {
            const PairSet s = noisyPairs(c.truth, 15, kNoise, c.seed);
            PointResult r;
            ASSERT_EQ(fitPoints(s, kTwoScales, r.get(), weighted), 0) << c.name;
            const Affine got = affineOf(r->xform);
            EXPECT_NEAR(got.m.col(0).dot(got.m.col(1)), 0.0, 1e-12) << c.name << ": columns orthogonal";
            const TwoScaleMinimum want = bruteForceTwoScales(s, weighted);
            EXPECT_NEAR(r->rmsError, want.cost, 1e-9) << c.name;
            EXPECT_LE(r->rmsError, want.cost + 1e-12) << c.name;
            // A mirror may sit in either column's scale: compare the maps.
            for (const cmath_vect& b : s.source) {
                const cmath_vect p = got.map(b), q = want.transform.map(b);
                EXPECT_NEAR(p.x, q.x, 1e-6) << c.name;
                EXPECT_NEAR(p.y, q.y, 1e-6) << c.name;
            }
        }
    }
}

// Pairs of small size (a stage in metres, a part in kilometres) fit as the
// same pairs at size 1 do: the orthogonality root is the quadratic's, not
// its linear approximation, which every P below 4e-11 used to take.
TEST(PointToPointTwoScales, SmallPairsMatchBruteForce) {
    for (const Noisy& c : kNoisySets) {
        for (double size : {1e-4, 1e-6}) {
            PairSet s = noisyPairs(c.truth, 15, kNoise, c.seed);
            for (auto& p : s.target) p = {p.x * size, p.y * size};
            for (auto& p : s.source) p = {p.x * size, p.y * size};
            PointResult r;
            ASSERT_EQ(fitPoints(s, kTwoScales, r.get(), false), 0) << c.name;
            const Affine got = affineOf(r->xform);
            EXPECT_NEAR(got.m.col(0).dot(got.m.col(1)), 0.0, 1e-12) << c.name << ": columns orthogonal";
            const TwoScaleMinimum want = bruteForceTwoScales(s, false);
            EXPECT_NEAR(r->rmsError / size, want.cost / size, 1e-9) << c.name << " at " << size;
            for (const cmath_vect& b : s.source) {
                const cmath_vect p = got.map(b), q = want.transform.map(b);
                EXPECT_NEAR(p.x / size, q.x / size, 1e-6) << c.name;
                EXPECT_NEAR(p.y / size, q.y / size, 1e-6) << c.name;
            }
        }
    }
}

// Identical sets give the identity in every family; the mirrored rigid
// candidate loses.
TEST(PointToPointFamilies, IdenticalSetsGiveTheIdentity) {
    const auto pts = points({{0, 0}, {4, 1}, {1, 3}, {-2, 5}});
    for (uint32_t dof : {kRigid, kSimilarity, kTwoScales, kAffine}) {
        PointResult r;
        const cmath_pointToPointFitParams p = pointParams(dof);
        ASSERT_EQ(cmath_pointToPointFit(&p, pts.data(), pts.data(), 4, r.get()), 0) << dof;
        expectSameTransform(r->xform, Affine{}, cfit_test::kExact);
        EXPECT_NEAR(r->rmsError, 0.0, cfit_test::kExact);
        EXPECT_EQ(r->accepted, 1u);
    }
}

// Collinear sources along the x axis are their own mirror image: both rigid
// candidates fit equally well, and the proper rotation is kept.
TEST(PointToPointRigid, TieKeepsTheProperRotation) {
    const auto source = points({{0, 0}, {1, 0}, {3, 0}, {7, 0}});
    const Affine turn = rotationScales(0.5, 1, 1, 2, 1);
    std::vector<cmath_vect> target;
    for (const auto& b : source) target.push_back(turn.map(b));
    PointResult r;
    const cmath_pointToPointFitParams p = pointParams(kRigid);
    ASSERT_EQ(cmath_pointToPointFit(&p, target.data(), source.data(), 4, r.get()), 0);
    expectSameTransform(r->xform, turn, cfit_test::kTight);
}

// What each family needs: pairs, total weight, a spread of source points.
TEST(PointToPointFamilies, UnderdeterminedSets) {
    const auto triangle = points({{0, 0}, {4, 0}, {1, 3}});
    const auto twoPairs = points({{0, 0}, {4, 1}});
    const auto shiftedPairs = points({{1, 2}, {5, 3}});
    const auto onXAxis = points({{0, 0}, {1, 0}, {3, 0}, {7, 0}});
    const auto onDiagonal = points({{0, 0}, {1, 1}, {2, 2}, {5, 5}});
    const auto fourSame = points({{3, 4}, {3, 4}, {3, 4}, {3, 4}});
    const auto fourTarget = points({{1, 0}, {2, 5}, {-1, 3}, {4, 4}});
    struct Case {
        const char* name;
        std::vector<cmath_vect> target, source;
        std::vector<double> weights;  // empty: unit weights
        uint32_t dof;
        int32_t expected;
    };
    const Case cases[] = {
        {"similarity from two pairs", shiftedPairs, twoPairs, {}, kSimilarity, 0},
        {"rigid from two pairs", shiftedPairs, twoPairs, {}, kRigid, cmath_err_underdetermined},
        {"two scales from two pairs", shiftedPairs, twoPairs, {}, kTwoScales, cmath_err_underdetermined},
        {"affine from two pairs", shiftedPairs, twoPairs, {}, kAffine, cmath_err_underdetermined},
        {"similarity from one pair", {{1, 1}}, {{0, 0}}, {}, kSimilarity, cmath_err_underdetermined},
        {"rigid, one source point", fourTarget, fourSame, {}, kRigid, cmath_err_underdetermined},
        {"similarity, one source point", fourTarget, fourSame, {}, kSimilarity, cmath_err_underdetermined},
        {"two scales, one source point", fourTarget, fourSame, {}, kTwoScales, cmath_err_underdetermined},
        {"affine, one source point", fourTarget, fourSame, {}, kAffine, cmath_err_underdetermined},
        {"affine, sources on the x axis", fourTarget, onXAxis, {}, kAffine, cmath_err_underdetermined},
        {"affine, sources on a diagonal", fourTarget, onDiagonal, {}, kAffine, cmath_err_underdetermined},
        {"two scales, sources on the x axis", fourTarget, onXAxis, {}, kTwoScales, cmath_err_underdetermined},
        {"rigid, sources on the x axis", fourTarget, onXAxis, {}, kRigid, 0},
        {"similarity, sources on the x axis", fourTarget, onXAxis, {}, kSimilarity, 0},
        {"all weights 0", triangle, triangle, {0, 0, 0}, kAffine, cmath_err_underdetermined},
        {"all weights 0, rigid", triangle, triangle, {0, 0, 0}, kRigid, cmath_err_underdetermined},
        {"weights summing to 0", triangle, triangle, {1, -2, 1}, kSimilarity, cmath_err_underdetermined},
        {"negative total weight", triangle, triangle, {-1, -1, -1}, kAffine, cmath_err_underdetermined},
        {"NaN weight", triangle, triangle, {1, kNaN, 1}, kAffine, cmath_err_underdetermined},
    };
    for (const Case& c : cases) {
        PointResult r;
        const cmath_pointToPointFitParams p = pointParams(c.dof);
        EXPECT_EQ(cmath_pointToPointFitWeighted(&p, c.target.data(), c.source.data(),
                                                c.weights.empty() ? nullptr : c.weights.data(),
                                                static_cast<int32_t>(c.source.size()), r.get()),
                  c.expected)
            << c.name;
    }
}

// A zero weight drops its pair; scaling every weight changes nothing.
TEST(PointToPointWeights, ZeroDropsAPairAndScaleDoesNotMatter) {
    for (uint32_t dof : {kRigid, kSimilarity, kTwoScales, kAffine}) {
        PairSet s = noisyPairs(rotationScales(0.4, 1.3, 0.8, 2, 3), 12, kNoise, 21);
        PairSet kept = s;
        // Two wild pairs with weight 0.
        s.source.push_back({10, 10});
        s.target.push_back({-500, 900});
        s.weights.push_back(0.0);
        s.source.insert(s.source.begin(), {-30, 5});
        s.target.insert(s.target.begin(), {700, 700});
        s.weights.insert(s.weights.begin(), 0.0);
        PointResult dropped, reference;
        ASSERT_EQ(fitPoints(s, dof, dropped.get(), true), 0) << dof;
        ASSERT_EQ(fitPoints(kept, dof, reference.get(), true), 0) << dof;
        expectSameTransform(dropped->xform, affineOf(reference->xform), 1e-10, "zero weights");
        EXPECT_NEAR(dropped->rmsError, reference->rmsError, 1e-10);

        PairSet scaled = kept;
        for (double& w : scaled.weights) w *= 1e3;
        PointResult bigger;
        ASSERT_EQ(fitPoints(scaled, dof, bigger.get(), true), 0) << dof;
        expectSameTransform(bigger->xform, affineOf(reference->xform), 1e-10, "scaled weights");
        EXPECT_NEAR(bigger->rmsError, reference->rmsError, 1e-10);
    }
}

// Nine fiducials of a board, near the origin and in stage coordinates
// around (1e6, -2e6): the same configuration must give the same matrix and
// RMS, and the translation moved by the shift. Raw coordinate moments lose
// about eight digits here.
TEST(PointToPointFarFromOrigin, SameFitAsNearTheOrigin) {
    const Affine truth = rotationScales(0.0035, 1.0002, 0.9997, 12.5, -7.25);
    std::vector<cmath_vect> nearSource, nearTarget;
    std::mt19937 rng(5);
    std::normal_distribution<double> jitter(0.0, 0.002);
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            const cmath_vect b{40.0 * i + 0.5 * j, 40.0 * j};
            const cmath_vect a = truth.map(b);
            nearSource.push_back(b);
            nearTarget.push_back({a.x + jitter(rng), a.y + jitter(rng)});
        }
    const Eigen::Vector2d sourceShift(1.0e6, -2.0e6), targetShift(1.00002e6, -2.00001e6);
    std::vector<cmath_vect> farSource, farTarget;
    for (std::size_t i = 0; i < nearSource.size(); ++i) {
        farSource.push_back({nearSource[i].x + sourceShift.x(), nearSource[i].y + sourceShift.y()});
        farTarget.push_back({nearTarget[i].x + targetShift.x(), nearTarget[i].y + targetShift.y()});
    }
    for (uint32_t dof : {kRigid, kSimilarity, kTwoScales, kAffine}) {
        const cmath_pointToPointFitParams p = pointParams(dof);
        PointResult nearFit, farFit;
        ASSERT_EQ(cmath_pointToPointFit(&p, nearTarget.data(), nearSource.data(), 9, nearFit.get()), 0);
        ASSERT_EQ(cmath_pointToPointFit(&p, farTarget.data(), farSource.data(), 9, farFit.get()), 0);
        const Affine nearT = affineOf(nearFit->xform), farT = affineOf(farFit->xform);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) EXPECT_NEAR(farT.m(r, c), nearT.m(r, c), 1e-11) << dof;
        const Eigen::Vector2d movedT = nearT.t + targetShift - nearT.m * sourceShift;
        EXPECT_NEAR(farT.t.x(), movedT.x(), 1e-5) << dof;
        EXPECT_NEAR(farT.t.y(), movedT.y(), 1e-5) << dof;
        EXPECT_NEAR(farFit->rmsError, nearFit->rmsError, 1e-7) << dof;
        EXPECT_GT(nearFit->rmsError, 1e-4);  // the noise is there to be measured
    }
}

}  // namespace
