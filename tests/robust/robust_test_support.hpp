// Data and records shared by the robust fit tests: shapes sampled with
// Gaussian noise and gross or structured outliers, scoped result records,
// and a run of each fit through one signature.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.h"
#include "test_support.hpp"

namespace cfit_test {

using RobustLineResult =
    Scoped<cfit_robustLineFitResult, cfit_robustLineFitResult_construct, cfit_robustLineFitResult_destruct>;
using RobustCircleResult =
    Scoped<cfit_robustCircleFitResult, cfit_robustCircleFitResult_construct, cfit_robustCircleFitResult_destruct>;
using RobustEllipseResult = Scoped<cfit_robustEllipseFitResult, cfit_robustEllipseFitResult_construct,
                                   cfit_robustEllipseFitResult_destruct>;

inline cfit_robustParams robustParams(uint32_t loss, uint32_t start = cfit_robustStart_plain) {
    cfit_robustParams p;
    cfit_robustParams_init(&p);
    p.loss = loss;
    p.start = start;
    return p;
}

// An ellipse by centre, radii and angle (a >= b).
struct EllipseTruth {
    double cx, cy, a, b, angle;
};

// A generator of test data: noise sigma along the normal, a share of the
// points replaced by outliers uniform in a box around the shape.
class RobustData {
public:
    explicit RobustData(uint64_t seed) : random_(seed) {}

    double normal(double sigma) { return std::normal_distribution<double>(0.0, sigma)(random_); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }

    // Points of the line through (px, py) at angle, spread over length.
    std::vector<cmath_vect> line(int n, double px, double py, double angle, double length, double sigma) {
        std::vector<cmath_vect> out;
        const double c = std::cos(angle), s = std::sin(angle);
        for (int i = 0; i < n; ++i) {
            const double t = uniform(-0.5 * length, 0.5 * length), e = normal(sigma);
            out.push_back({px + t * c - e * s, py + t * s + e * c});
        }
        return out;
    }

    // Points of an arc of the circle from angle 0 to span.
    std::vector<cmath_vect> circle(int n, double cx, double cy, double r, double sigma,
                                   double span = 2.0 * std::numbers::pi) {
        std::vector<cmath_vect> out;
        for (int i = 0; i < n; ++i) {
            const double t = uniform(0.0, span), rr = r + normal(sigma);
            out.push_back({cx + rr * std::cos(t), cy + rr * std::sin(t)});
        }
        return out;
    }

    // Points of the ellipse, the noise along the normal.
    std::vector<cmath_vect> ellipse(int n, const EllipseTruth& e, double sigma) {
        std::vector<cmath_vect> out;
        const double c = std::cos(e.angle), s = std::sin(e.angle);
        for (int i = 0; i < n; ++i) {
            const double t = uniform(0.0, 2.0 * std::numbers::pi);
            double u = e.a * std::cos(t), v = e.b * std::sin(t);
            double nu = std::cos(t) / e.a, nv = std::sin(t) / e.b;
            const double len = std::hypot(nu, nv), d = normal(sigma);
            u += d * nu / len;
            v += d * nv / len;
            out.push_back({e.cx + c * u - s * v, e.cy + s * u + c * v});
        }
        return out;
    }

    // Replaces share of the points (the first ones of a shuffled order) by
    // points uniform in the box [lo, hi]^2; returns the replaced indices.
    std::vector<int> contaminate(std::vector<cmath_vect>& points, double share, double lo, double hi) {
        std::vector<int> order(points.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::shuffle(order.begin(), order.end(), random_);
        order.resize(static_cast<std::size_t>(std::lround(share * static_cast<double>(points.size()))));
        for (int i : order) points[static_cast<std::size_t>(i)] = {uniform(lo, hi), uniform(lo, hi)};
        return order;
    }

private:
    std::mt19937_64 random_;
};

}  // namespace cfit_test
