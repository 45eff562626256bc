// The circle family of cfit.hpp: options and their C defaults, the method
// and radius enums reaching the C fit, the weighted overloads, the Circle
// helpers and failures as Status.
#include <cmath>
#include <list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.hpp"

namespace {

// Checks the C++ circle interface against known geometry and the C library's own codes and
// defaults. Most fits run on one shared point set, eight exact circle points plus an outlier, so
// centre (1, -2) and radius 3 are known in advance and the outlier must be ignored or weighted out
// to recover them. Results are asserted ok before their value is read, and failures are compared
// by status code. The remaining tests cover option conversion and the Circle helpers without
// fitting.
constexpr double kTight = 1e-9;
constexpr double kPi = 3.14159265358979323846;

// Eight points on the circle (1, -2), 3, then one far outside (index 8).
std::vector<cmath_vect> circleWithOutlier() {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 8; ++i) {
        // Steps of 45 degrees cover the full turn once; the 0.3 offset keeps the points off the
        // axes through the centre.
        const double a = 0.3 + i * kPi / 4.0;
        pts.push_back({1.0 + 3.0 * std::cos(a), -2.0 + 3.0 * std::sin(a)});
    }
    // Lies sqrt(11^2 + 7^2), about 13.04, from the centre, so roughly 10 outside the circle.
    pts.push_back({12.0, 5.0});
    return pts;
}

TEST(CfitHppCircle, DefaultsAreThoseOfTheCInit) {
    cmath_circleFitParams c;
    // Must succeed before the comparisons, since c holds indeterminate values until init fills it.
    ASSERT_EQ(cmath_circleFitParams_init(&c), 0);
    const cmath_circleFitParams o = cfit::toParams(cfit::CircleFitOptions{});
    EXPECT_EQ(o.numIgnore, c.numIgnore);
    EXPECT_EQ(o.rmsLimit, c.rmsLimit);
    EXPECT_EQ(o.radiusMode, c.radiusMode);
    EXPECT_EQ(o.radius, c.radius);
    EXPECT_EQ(o.method, c.method);
    EXPECT_EQ(o.refine, c.refine);
}

TEST(CfitHppCircle, OptionsReachTheCRecord) {
    cfit::CircleFitOptions o;
    o.radiusMode = cfit::CircleRadiusMode::fixed;
    o.radius = 2.5;
    o.method = cfit::CircleFitMethod::correctedAugmentedTaubin;
    o.refine = true;
    const cmath_circleFitParams p = cfit::toParams(o);
    EXPECT_EQ(p.radiusMode, 1u);
    EXPECT_EQ(p.radius, 2.5);
    EXPECT_EQ(p.method, 4u);
    EXPECT_EQ(p.refine, 1u);
    EXPECT_EQ(static_cast<uint32_t>(cfit::CircleFitMethod::pratt), 1u);
    EXPECT_EQ(static_cast<uint32_t>(cfit::CircleFitMethod::taubin), 2u);
    EXPECT_EQ(static_cast<uint32_t>(cfit::CircleFitMethod::augmentedTaubin), 3u);

    // With both fields negative, the code expected back is the one for numIgnore.
    o.numIgnore = -1;
    o.rmsLimit = -1.0;
    EXPECT_EQ(cfit::validate(o).code(), cmath_err_badNumIgnore);
    EXPECT_TRUE(cfit::validate(cfit::CircleFitOptions{}).ok());
}

TEST(CfitHppCircle, RobustFitOfPairs) {
    std::vector<std::pair<double, double>> pairs;
    for (const cmath_vect& p : circleWithOutlier()) pairs.emplace_back(p.x, p.y);
    cfit::CircleFitOptions o;
    o.numIgnore = 1;
    const auto fit = cfit::fitCircle(pairs, o);
    ASSERT_TRUE(fit.ok()) << fit.status().name();
    EXPECT_NEAR(fit->circle.center.x, 1.0, kTight);
    EXPECT_NEAR(fit->circle.center.y, -2.0, kTight);
    EXPECT_NEAR(fit->circle.radius, 3.0, kTight);
    EXPECT_NEAR(fit->rmsError, 0.0, kTight);
    EXPECT_TRUE(fit->accepted);
    // The index refers to the caller's order, where the outlier was appended last.
    EXPECT_EQ(fit->ignoredIndices, std::vector<int>{8});
}

// A weight of 0 takes the outlier out; weights in a list are copied, a
// vector is viewed; one weight per point or cmath_err_weightCountMismatch.
TEST(CfitHppCircle, WeightedOverloads) {
    const auto pts = circleWithOutlier();
    std::vector<double> w(pts.size(), 1.0);
    w[8] = 0.0;
    const std::list<double> listed(w.begin(), w.end());
    cfit::CircleFitOptions o;
    o.method = cfit::CircleFitMethod::taubin;
    for (const auto& fit : {cfit::fitCircle(pts, w, o), cfit::fitCircle(pts, listed, o)}) {
        ASSERT_TRUE(fit.ok()) << fit.status().name();
        EXPECT_NEAR(fit->circle.radius, 3.0, kTight);
        EXPECT_NEAR(fit->rmsError, 0.0, kTight);
        // A point dropped by zero weight is not reported as ignored; that list belongs to the
        // exclusion search.
        EXPECT_TRUE(fit->ignoredIndices.empty());
    }
    // Leaves 8 weights for 9 points.
    w.pop_back();
    EXPECT_EQ(cfit::fitCircle(pts, w, o).status().code(), cmath_err_weightCountMismatch);

    cfit::CircleFitRecord record;
    // Restores the ninth weight as 0, so the outlier stays out of the fit whose value is read from
    // the caller's record.
    w.push_back(0.0);
    EXPECT_TRUE(cfit::fitCircle(pts, w, cfit::CircleFitOptions{}, record).ok());
    EXPECT_NEAR(record.value().circle.center.y, -2.0, kTight);
}

TEST(CfitHppCircle, FailuresCarryTheirCode) {
    const std::vector<cmath_vect> line{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    EXPECT_EQ(cfit::fitCircle(line).status().code(), cmath_err_degenerate);
    cfit::CircleFitOptions o;
    o.radiusMode = cfit::CircleRadiusMode::fixed;
    o.method = cfit::CircleFitMethod::pratt;  // a fixed radius needs refine here
    EXPECT_EQ(cfit::fitCircle(circleWithOutlier(), o).status().code(), cmath_err_paramConflict);
    o.refine = true;
    o.radius = 3.0;
    const auto fixed = cfit::fitCircle(circleWithOutlier(), o);
    ASSERT_TRUE(fixed.ok()) << fixed.status().name();
    // Compared exactly: a fixed radius comes back as given, not as a fitted estimate.
    EXPECT_EQ(fixed->circle.radius, 3.0);
}

TEST(CfitHppCircle, CircleHelpers) {
    const cfit::Circle c{{1.0, -2.0}, 3.0};
    // Positive outside, negative inside: the distances from the centre are 4 and 1, giving 4 - 3 =
    // 1 and 1 - 3 = -2.
    EXPECT_NEAR(c.radialDeviation({5.0, -2.0}), 1.0, kTight);
    EXPECT_NEAR(c.radialDeviation({1.0, -1.0}), -2.0, kTight);
    // The point is straight above the centre, hence a quarter turn from the x direction.
    EXPECT_NEAR(c.angleOf({1.0, 0.0}), kPi / 2.0, kTight);
    const cmath_vect p = c.pointAt(kPi);
    EXPECT_NEAR(p.x, -2.0, kTight);
    EXPECT_NEAR(p.y, -2.0, kTight);
}

}  // namespace
