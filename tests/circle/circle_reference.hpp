// Shared by the algebraic, geometric and centre-refinement tests: seeded
// noisy arcs, a result record that is destructed on scope exit, and a
// brute-force minimiser of a cost over a circle centre.
#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.h"
#include "test_support.hpp"

namespace circle_ref {

// A result record with recognisable stale values, destructed on scope exit.
struct ScopedResult {
    cmath_circleFitResult value{};
    ScopedResult() {
        EXPECT_EQ(cmath_circleFitResult_construct(&value), 0);
        value.accepted = 7;
        value.circle = cmath_circle{{-11.0, -12.0}, 13.0};
        value.rmsError = -14.0;
    }
    ScopedResult(const ScopedResult&) = delete;
    ScopedResult& operator=(const ScopedResult&) = delete;
    ~ScopedResult() { cmath_circleFitResult_destruct(&value); }
    cmath_circleFitResult* get() { return &value; }
    cmath_circleFitResult* operator->() { return &value; }
    bool circleIsStale() const {
        return value.circle.center.x == -11.0 && value.circle.center.y == -12.0 &&
               value.circle.radius == 13.0 && value.rmsError == -14.0;
    }
};

// n points on the arc of the circle from angle `from` to `to` (radians),
// evenly spaced, moved radially by normal noise of the given deviation.
inline std::vector<cmath_vect> noisyArc(cmath_circle c, double from, double to, int n,
                                        double noise, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> radial(0.0, noise);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < n; ++i) {
        const double t = from + (to - from) * i / std::max(1, n - 1);
        const double r = c.radius + (noise > 0 ? radial(rng) : 0.0);
        pts.push_back({c.center.x + r * std::cos(t), c.center.y + r * std::sin(t)});
    }
    return pts;
}

inline std::vector<double> randomWeights(std::size_t n, double low, double high, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> w(low, high);
    std::vector<double> out(n);
    for (double& x : out) x = w(rng);
    return out;
}

// A similarity map p -> k R(angle) p + t, applied to points and circles.
struct Similarity {
    double angle = 0, scale = 1;
    cmath_vect shift{0, 0};

    cmath_vect map(cmath_vect p) const {
        const double c = std::cos(angle), s = std::sin(angle);
        return {scale * (c * p.x - s * p.y) + shift.x, scale * (s * p.x + c * p.y) + shift.y};
    }
    std::vector<cmath_vect> map(const std::vector<cmath_vect>& pts) const {
        std::vector<cmath_vect> out;
        for (const cmath_vect& p : pts) out.push_back(map(p));
        return out;
    }
    cmath_circle map(cmath_circle c) const { return {map(c.center), scale * c.radius}; }
};

inline void expectSameCircle(const cmath_circle& got, const cmath_circle& want, double tolerance,
                             const std::string& what = "") {
    EXPECT_NEAR(got.center.x, want.center.x, tolerance) << what;
    EXPECT_NEAR(got.center.y, want.center.y, tolerance) << what;
    EXPECT_NEAR(got.radius, want.radius, tolerance) << what;
}

// Minimises cost(centre) by a grid of 21 x 21 centres around the best so
// far, shrinking the grid fourfold each round: no derivatives, no solver.
inline Eigen::Vector2d gridMinimise(const std::function<double(const Eigen::Vector2d&)>& cost,
                                    Eigen::Vector2d centre, double halfWidth, int rounds = 20) {
    constexpr int kSteps = 10;
    double best = cost(centre);
    for (int round = 0; round < rounds; ++round) {
        const Eigen::Vector2d around = centre;
        for (int i = -kSteps; i <= kSteps; ++i)
            for (int j = -kSteps; j <= kSteps; ++j) {
                const Eigen::Vector2d c = around + halfWidth / kSteps * Eigen::Vector2d(i, j);
                const double f = cost(c);
                if (f < best) best = f, centre = c;
            }
        halfWidth /= 4.0;
    }
    return centre;
}

}  // namespace circle_ref
