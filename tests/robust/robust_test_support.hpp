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

namespace cfit_test {

// A similarity p -> scale * R(angle) p + shift, applied to points and
// shapes alike.
struct Similarity {
    double scale = 1.0, angle = 0.0, dx = 0.0, dy = 0.0;

    cmath_vect apply(const cmath_vect& p) const {
        const double c = std::cos(angle), s = std::sin(angle);
        return {scale * (c * p.x - s * p.y) + dx, scale * (s * p.x + c * p.y) + dy};
    }
    std::vector<cmath_vect> apply(const std::vector<cmath_vect>& points) const {
        std::vector<cmath_vect> out;
        for (const cmath_vect& p : points) out.push_back(apply(p));
        return out;
    }
};

// The angle difference of two axes (directions up to a half turn), in
// (-pi/2, pi/2].
inline double axisDifference(double a, double b) {
    double d = std::remainder(a - b, std::numbers::pi);
    if (d <= -0.5 * std::numbers::pi) d += std::numbers::pi;
    return d;
}

// Each family through one face: its fit, its data, and how far a fitted
// shape lies from another (in units of the shape's size) after a
// similarity.
struct LineFamily {
    using Result = RobustLineResult;
    static constexpr auto fit = cfit_robustLineFit;
    static constexpr auto fitVector = cfit_robustLineFitVector;
    static constexpr int kMinimal = 2;
    static constexpr double kSize = 40.0;  // the data's length

    static std::vector<cmath_vect> clean(RobustData& d, int n, double sigma) {
        return d.line(n, 3.0, -2.0, 0.35, kSize, sigma);
    }
    static std::vector<cmath_vect> degenerate() { return std::vector<cmath_vect>(6, cmath_vect{1.5, -2.0}); }
    // A point on the line, and its direction.
    static std::pair<cmath_vect, double> pose(const cfit_robustLineFitResult& r) {
        return {{-r.line.sine * r.line.distance, r.line.cosine * r.line.distance}, r.line.angle};
    }
    // The larger of the offset of a's point (moved by t) from b, and the turn
    // between them across the data's length.
    static double gap(const cfit_robustLineFitResult& a, const Similarity& t, const cfit_robustLineFitResult& b) {
        const auto [p, angle] = pose(a);
        const cmath_vect q = t.apply(p);
        const double offset = b.line.cosine * q.y - b.line.sine * q.x - b.line.distance;
        const double turn = axisDifference(angle + t.angle, b.line.angle);
        return std::max(std::fabs(offset) / (t.scale * kSize), std::fabs(turn));
    }
    // How far the fit is from the truth, in units of sigma / sqrt(n).
    static double truthGap(const cfit_robustLineFitResult& r, double sigma, int inliers) {
        const double se = sigma / std::sqrt(static_cast<double>(inliers));
        const double offset = r.line.cosine * -2.0 - r.line.sine * 3.0 - r.line.distance;
        const double turn = axisDifference(r.line.angle, 0.35);
        // The angle's standard error is sqrt(12) se / length.
        return std::max(std::fabs(offset) / se, std::fabs(turn) * kSize / (std::sqrt(12.0) * se));
    }
};

struct CircleFamily {
    using Result = RobustCircleResult;
    static constexpr auto fit = cfit_robustCircleFit;
    static constexpr auto fitVector = cfit_robustCircleFitVector;
    static constexpr int kMinimal = 3;
    static constexpr double kSize = 20.0;

    static std::vector<cmath_vect> clean(RobustData& d, int n, double sigma) {
        return d.circle(n, 3.0, -2.0, kSize, sigma);
    }
    static std::vector<cmath_vect> degenerate() {
        std::vector<cmath_vect> out;
        for (int i = 0; i < 8; ++i) out.push_back({1.0 + i, 2.0 + 0.5 * i});
        return out;
    }
    static double gap(const cfit_robustCircleFitResult& a, const Similarity& t, const cfit_robustCircleFitResult& b) {
        const cmath_vect c = t.apply(a.circle.center);
        const double size = t.scale * a.circle.radius;
        return std::max({std::fabs(c.x - b.circle.center.x), std::fabs(c.y - b.circle.center.y),
                         std::fabs(size - b.circle.radius)}) /
               size;
    }
    static double truthGap(const cfit_robustCircleFitResult& r, double sigma, int inliers) {
        const double se = sigma * std::sqrt(2.0 / inliers);
        return std::max({std::fabs(r.circle.center.x - 3.0), std::fabs(r.circle.center.y + 2.0),
                         std::fabs(r.circle.radius - kSize) / std::sqrt(0.5)}) /
               se;
    }
};

struct EllipseFamily {
    using Result = RobustEllipseResult;
    static constexpr auto fit = cfit_robustEllipseFit;
    static constexpr auto fitVector = cfit_robustEllipseFitVector;
    static constexpr int kMinimal = 5;
    static constexpr double kSize = 30.0;
    static constexpr EllipseTruth kTruth{3.0, -2.0, kSize, 12.0, 0.4};

    static std::vector<cmath_vect> clean(RobustData& d, int n, double sigma) { return d.ellipse(n, kTruth, sigma); }
    static std::vector<cmath_vect> degenerate() {
        std::vector<cmath_vect> out;
        for (int i = 0; i < 8; ++i) out.push_back({1.0 + i, 2.0 - 0.5 * i});
        return out;
    }
    static double gap(const cfit_robustEllipseFitResult& a, const Similarity& t,
                      const cfit_robustEllipseFitResult& b) {
        const cmath_vect c = t.apply(a.ellipse.xform.t);
        const double size = t.scale * a.ellipse.radiusX;
        return std::max({std::fabs(c.x - b.ellipse.xform.t.x) / size, std::fabs(c.y - b.ellipse.xform.t.y) / size,
                         std::fabs(size - b.ellipse.radiusX) / size,
                         std::fabs(t.scale * a.ellipse.radiusY - b.ellipse.radiusY) / size,
                         std::fabs(axisDifference(a.ellipse.angle + t.angle, b.ellipse.angle))});
    }
    // Standard errors of about sigma / sqrt(n) for the centre and radii,
    // and (sigma / sqrt(n)) / (a - b) for the angle, each within a factor
    // of two of the least-squares fit's.
    static double truthGap(const cfit_robustEllipseFitResult& r, double sigma, int inliers) {
        const double se = 2.0 * sigma / std::sqrt(static_cast<double>(inliers));
        return std::max({std::fabs(r.ellipse.xform.t.x - kTruth.cx), std::fabs(r.ellipse.xform.t.y - kTruth.cy),
                         std::fabs(r.ellipse.radiusX - kTruth.a), std::fabs(r.ellipse.radiusY - kTruth.b),
                         std::fabs(axisDifference(r.ellipse.angle, kTruth.angle)) * (kTruth.a - kTruth.b)}) /
               se;
    }
};

}  // namespace cfit_test
