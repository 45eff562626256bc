// The point-to-ellipse distance of the robust ellipse fit against a dense
// parametric minimisation in extended precision, and its exact cases: the
// ends of the axes, points on the axes, circles.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "src/ellipse/point_distance.hpp"

namespace {

using cfit::ellipse::nearestOnEllipse;

// The shortest distance by a dense search over the parameter t of
// (a cos t, b sin t), polished by Newton's method on the derivative of the
// squared distance, in long double.
long double denseDistance(long double a, long double b, long double u, long double v) {
    constexpr int kGrid = 20000;
    long double bestT = 0, best = INFINITY;
    for (int k = 0; k < kGrid; ++k) {
        const long double t = 2 * std::numbers::pi_v<long double> * k / kGrid;
        const long double d = std::hypot(a * std::cos(t) - u, b * std::sin(t) - v);
        if (d < best) best = d, bestT = t;
    }
    long double t = bestT;
    for (int i = 0; i < 60; ++i) {
        const long double s = std::sin(t), c = std::cos(t);
        const long double first = (b * b - a * a) * s * c + a * u * s - b * v * c;
        const long double second = (b * b - a * a) * (c * c - s * s) + a * u * c + b * v * s;
        if (second <= 0) break;  // not a minimum's neighbourhood: keep the grid's
        t -= first / second;
    }
    const long double polished = std::hypot(a * std::cos(t) - u, b * std::sin(t) - v);
    return std::min(best, polished);
}

struct DistanceCase {
    const char* name;
    double a, b, u, v;
};

class EllipseDistance : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(EllipseDistance, MatchesDenseMinimisation) {
    const DistanceCase& c = GetParam();
    const auto n = nearestOnEllipse(c.a, c.b, c.u, c.v);
    const long double reference = denseDistance(c.a, c.b, c.u, c.v);
    const double size = std::max({c.a, c.b, std::hypot(c.u, c.v)});
    EXPECT_NEAR(std::fabs(n.distance), static_cast<double>(reference), 4e-15 * size);
    const bool inside = (c.u / c.a) * (c.u / c.a) + (c.v / c.b) * (c.v / c.b) < 1.0;
    if (n.distance != 0.0) {
        EXPECT_EQ(n.distance < 0.0, inside);
    }
    // The nearest point lies on the ellipse, at the distance reported.
    EXPECT_NEAR(std::hypot(n.x0 / c.a, n.x1 / c.b), 1.0, 1e-14);
    EXPECT_NEAR(std::hypot(c.u - n.x0, c.v - n.x1), std::fabs(n.distance), 4e-15 * size);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EllipseDistance,
    ::testing::Values(DistanceCase{"outside", 3.0, 1.0, 2.5, 1.7}, DistanceCase{"inside", 3.0, 1.0, 1.2, 0.3},
                      DistanceCase{"insideNearMajorAxis", 3.0, 1.0, 2.0, 1e-7},
                      DistanceCase{"otherQuadrant", 3.0, 1.0, -2.2, -0.9},
                      DistanceCase{"tallEllipse", 1.0, 4.0, 0.7, -2.9},
                      DistanceCase{"nearCentre", 3.0, 1.0, 1e-9, 2e-9},
                      DistanceCase{"farAway", 3.0, 1.0, 4e7, -3e7},
                      DistanceCase{"farAwayOnDiagonal", 3.0, 1.0, 1e9, 1e9},
                      DistanceCase{"nearTheEndOfTheRange", 0.9375, 0.375, 1.66e298, -4.1e298},
                      DistanceCase{"nearTheEndOfTheRangeTall", 0.375, 0.9375, 1.66e298, -4.1e298},
                      DistanceCase{"elongated", 1000.0, 1.0, 700.0, 0.9},
                      DistanceCase{"elongatedOutside", 1000.0, 1.0, 999.0, 5.0},
                      DistanceCase{"nearlyCircle", 1.0 + 1e-12, 1.0, 0.6, 0.7},
                      DistanceCase{"onTheEllipse", 3.0, 1.0, 3.0 * std::cos(0.4), std::sin(0.4)},
                      DistanceCase{"tinyEllipse", 3e-6, 1e-6, 2e-6, 1e-6}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExactCase {
    const char* name;
    double a, b, u, v, distance;
};

class EllipseDistanceExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(EllipseDistanceExact, IsExact) {
    const ExactCase& c = GetParam();
    EXPECT_EQ(nearestOnEllipse(c.a, c.b, c.u, c.v).distance, c.distance);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EllipseDistanceExact,
    ::testing::Values(ExactCase{"beyondMajorEnd", 3.0, 1.0, 3.5, 0.0, 0.5},
                      ExactCase{"insideMajorEnd", 3.0, 1.0, -2.75, 0.0, -0.25},
                      ExactCase{"atMajorEnd", 3.0, 1.0, 3.0, 0.0, 0.0},
                      ExactCase{"beyondMinorEnd", 3.0, 1.0, 0.0, -1.5, 0.5},
                      ExactCase{"onMinorAxisInside", 3.0, 1.0, 0.0, 0.25, -0.75},
                      ExactCase{"centre", 3.0, 1.0, 0.0, 0.0, -1.0},
                      ExactCase{"tallBeyondMajorEnd", 1.0, 3.0, 0.0, 3.5, 0.5},
                      ExactCase{"circleOutside", 2.0, 2.0, 3.0, 4.0, 3.0},
                      ExactCase{"circleInside", 5.0, 5.0, -0.6, 0.8, -4.0},
                      ExactCase{"circleFar", 1.0, 1.0, 3e8, 4e8, 5e8 - 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// A sweep of directions and distances, from just off the centre to far
// away, on an elongated ellipse.
TEST(EllipseDistanceSweep, MatchesDenseMinimisationEverywhere) {
    const double a = 5.0, b = 0.5;
    for (double factor : {1e-8, 0.1, 0.5, 0.9, 0.999, 1.001, 2.0, 1e3, 1e8}) {
        for (int k = 0; k < 24; ++k) {
            const double t = 0.1 + 2.0 * std::numbers::pi * k / 24.0;
            const double u = factor * a * std::cos(t), v = factor * b * std::sin(t);
            const auto n = nearestOnEllipse(a, b, u, v);
            const double size = std::max(a, std::hypot(u, v));
            EXPECT_NEAR(std::fabs(n.distance), static_cast<double>(denseDistance(a, b, u, v)), 4e-15 * size)
                << factor << " " << t;
            EXPECT_NEAR(std::hypot(n.x0 / a, n.x1 / b), 1.0, 1e-14) << factor << " " << t;
        }
    }
}

// On the major axis inside the evolute the nearest point leaves the axis;
// the closed form matches the dense search.
TEST(EllipseDistanceAxis, InsideEvoluteLeavesTheAxis) {
    for (double u : {0.0, 0.5, 1.0, 2.0, 2.6}) {
        const auto n = nearestOnEllipse(3.0, 1.0, u, 0.0);
        EXPECT_NEAR(std::fabs(n.distance), static_cast<double>(denseDistance(3.0, 1.0, u, 0.0)), 1e-15) << u;
    }
}

}  // namespace
