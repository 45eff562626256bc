// The robust fits of cfit.hpp: options and their C defaults reaching the C
// fits, the weights returned with the value, the record and value forms
// agreeing, and failures as Status.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.hpp"

namespace {

// Checks robust line, circle and ellipse fits on synthetic contours whose true shape is known, so
// the expected values follow from how the points were built. The line and circle generators put
// the good points first and the outliers after them, and the tests use that order to tell which
// weights must vanish. A test fills a RobustOptions, calls a fit and reads either the fitted value
// or the Status it carries. No random generator is involved, so two fits of one point set can be
// compared bit for bit.
constexpr double kPi = 3.14159265358979323846;

// A small deterministic jitter in [-amplitude, amplitude].
double jitter(int i, double amplitude) {
    // The offset depends on i and the amplitude alone, so repeated calls agree exactly; index 0
    // gets no offset.
    return amplitude * std::sin(12.9898 * i + 78.233 * i * i);
}

// 40 points near y = 0.5 x + 1 (indices 0..39), then 10 on y = 0.5 x + 6,
// a parallel edge (indices 40..49).
std::vector<cmath_vect> lineWithSecondEdge() {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 40; ++i) pts.push_back({0.25 * i, 0.5 * 0.25 * i + 1.0 + jitter(i, 0.01)});
    // These points carry no jitter. The vertical gap of 5 is a perpendicular gap of about 4.47,
    // hundreds of times the 0.01 jitter.
    for (int i = 0; i < 10; ++i) pts.push_back({double(i), 0.5 * i + 6.0});
    return pts;
}

// 36 points near the circle (2, -1), 5 and 12 of a burr at radius 6.5.
std::vector<std::pair<double, double>> circleWithBurr() {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 36; ++i) {
        const double a = 2.0 * kPi * i / 36.0, r = 5.0 + jitter(i, 0.01);
        pts.emplace_back(2.0 + r * std::cos(a), -1.0 + r * std::sin(a));
    }
    for (int i = 0; i < 12; ++i) {
        // The burr spans 0 to 0.55 rad, about 32 degrees, so it pulls from one side and would
        // shift the centre as well as the radius.
        const double a = 0.05 * i;
        pts.emplace_back(2.0 + 6.5 * std::cos(a), -1.0 + 6.5 * std::sin(a));
    }
    return pts;
}

TEST(CfitHppRobust, DefaultsAreThoseOfTheCInit) {
    cfit_robustParams c;
    ASSERT_EQ(cfit_robustParams_init(&c), 0);
    const cfit_robustParams p = cfit::toParams(cfit::RobustOptions{});
    EXPECT_EQ(p.loss, c.loss);
    EXPECT_EQ(p.tuning, c.tuning);
    EXPECT_EQ(p.scaleMode, c.scaleMode);
    EXPECT_EQ(p.scale, c.scale);
    EXPECT_EQ(p.start, c.start);
    EXPECT_EQ(p.seed, c.seed);
    EXPECT_EQ(p.confidence, c.confidence);
    EXPECT_EQ(p.maxSamples, c.maxSamples);
    EXPECT_EQ(p.maxIterations, c.maxIterations);
    EXPECT_EQ(p.tolerance, c.tolerance);
    EXPECT_TRUE(cfit::validate(cfit::RobustOptions{}).ok());
}

TEST(CfitHppRobust, LineIgnoresTheSecondEdgeAndReturnsWeights) {
    const auto pts = lineWithSecondEdge();
    cfit::RobustOptions options;
    // Tukey weights are exactly zero beyond a cutoff, which is what allows the equality with 0.0
    // below.
    options.loss = cfit::RobustLoss::tukey;
    options.start = cfit::RobustStart::sampling;
    options.seed = 7;
    const auto fit = cfit::fitLineRobust(pts, options);
    ASSERT_TRUE(fit) << fit.status().name();
    // y = 0.5 x + 1: direction along (2, 1), distance 2 / sqrt(5).
    EXPECT_NEAR(fit->line.sine / fit->line.cosine, 0.5, 1e-3);
    // With distance = cosine * y - sine * x, the point (0, 1) gives 2 / sqrt(5), about 0.894. The
    // slope test would also pass for the reversed direction; this one would not, because the sign
    // of the distance would flip.
    EXPECT_NEAR(fit->line.distance, 2.0 / std::sqrt(5.0), 1e-2);
    ASSERT_EQ(fit->weights.size(), pts.size());
    for (std::size_t i = 40; i < pts.size(); ++i) EXPECT_EQ(fit->weights[i], 0.0) << i;
    EXPECT_EQ(fit->inlierCount, 40);
    EXPECT_EQ(fit->ignoredIndices.size(), 10u);
    EXPECT_GT(fit->samples, 0);

    // The record form with a caller array gives the same bits.
    cfit::RobustLineFitRecord record;
    // The -1.0 filling makes an entry the fit leaves unwritten show up in the comparison of
    // weights below.
    std::vector<double> weights(pts.size(), -1.0);
    ASSERT_TRUE(cfit::fitLineRobust(cfit::PointSpan(pts), options, record, weights.data()).ok());
    const cfit::RobustLineFit value = record.value();
    EXPECT_EQ(value.line.cosine, fit->line.cosine);
    EXPECT_EQ(value.line.distance, fit->line.distance);
    EXPECT_EQ(value.scale, fit->scale);
    EXPECT_EQ(weights, fit->weights);
    EXPECT_TRUE(value.weights.empty());
}

TEST(CfitHppRobust, CircleOptionsReachTheFit) {
    const auto pts = circleWithBurr();  // pairs: copied once into cmath_vect
    cfit::RobustOptions options;
    options.loss = cfit::RobustLoss::cauchy;
    options.scaleMode = cfit::RobustScaleMode::fixed;
    // The burr lies 1.5 outside the circle, or 75 of these scales. Cauchy weights shrink with
    // distance without reaching zero, so the tolerances must leave room for a small remaining
    // pull.
    options.scale = 0.02;
    options.maxIterations = 200;
    const auto fit = cfit::fitCircleRobust(pts, options);
    ASSERT_TRUE(fit) << fit.status().name();
    EXPECT_EQ(fit->scale, 0.02);  // the fixed scale is reported as given
    EXPECT_EQ(fit->samples, 0);   // the plain start draws no samples
    EXPECT_NEAR(fit->circle.center.x, 2.0, 0.01);
    EXPECT_NEAR(fit->circle.center.y, -1.0, 0.01);
    EXPECT_NEAR(fit->circle.radius, 5.0, 0.01);
    EXPECT_EQ(fit->weights.size(), pts.size());

    // Running out of iterations still yields a value; the converged flag is what tells the caller.
    options.maxIterations = 1;
    const auto once = cfit::fitCircleRobust(pts, options);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->iterations, 1);
    EXPECT_FALSE(once->converged);
}

TEST(CfitHppRobust, EllipseWithLossNoneIsTheLeastSquaresOfTheDistances) {
    std::vector<cmath_vect> pts;
    const cfit::Ellipse truth{{1.0, 2.0}, 4.0, 2.0, 0.4};
    for (int i = 0; i < 60; ++i) {
        const cmath_vect p = truth.pointAt(2.0 * kPi * i / 60.0);
        // The index shifted by 100 gives y a different jitter from x.
        pts.push_back({p.x + jitter(i, 0.01), p.y + jitter(i + 100, 0.01)});
    }
    cfit::RobustOptions options;
    options.loss = cfit::RobustLoss::none;
    const auto fit = cfit::fitEllipseRobust(pts, options);
    ASSERT_TRUE(fit) << fit.status().name();
    EXPECT_NEAR(fit->ellipse.center.x, 1.0, 0.01);
    EXPECT_NEAR(fit->ellipse.radiusX, 4.0, 0.01);
    EXPECT_NEAR(fit->ellipse.angle, 0.4, 0.01);
    EXPECT_EQ(fit->inlierCount, 60);
    for (double w : fit->weights) EXPECT_EQ(w, 1.0);
}

TEST(CfitHppRobust, FailuresAreStatuses) {
    cfit::RobustOptions zeroScale;
    zeroScale.scaleMode = cfit::RobustScaleMode::fixed;
    zeroScale.scale = 0.0;
    EXPECT_EQ(cfit::validate(zeroScale).code(), csys_err_badArgument);
    const std::vector<cmath_vect> four{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    EXPECT_EQ(cfit::fitLineRobust(four, zeroScale).status().code(), csys_err_badArgument);
    // An ellipse has five parameters, so four points cannot fix it.
    EXPECT_EQ(cfit::fitEllipseRobust(four).status().code(), cmath_err_tooFewPoints);
    // Ten points are enough by count; it is their coincidence that leaves the circle undefined.
    const std::vector<cmath_vect> same(10, cmath_vect{3.0, 3.0});
    EXPECT_EQ(cfit::fitCircleRobust(same).status().code(), cmath_err_degenerate);
    cfit::RobustOptions badLoss;
    badLoss.loss = static_cast<cfit::RobustLoss>(9);
    EXPECT_EQ(cfit::fitCircleRobust(four, badLoss).status().code(), cmath_err_badMode);
}

}  // namespace
