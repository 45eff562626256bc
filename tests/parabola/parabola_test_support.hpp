// Shared pieces of the parabola fit tests: records and vectors that release
// themselves, fit calls, point sets on known parabolas, and an independent
// reference fit at a given axis angle (its own normal equations) with a
// brute-force scan of the angle.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace parabola_test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kPi = std::numbers::pi;

using ScopedResult = cfit_test::Scoped<cmath_parabolaFitResult, cmath_parabolaFitResult_construct,
                                       cmath_parabolaFitResult_destruct>;

// A constructed point vector holding a copy of points.
struct PointVector {
    cstd_vector_cmath_vect v{};
    explicit PointVector(const std::vector<cmath_vect>& points) {
        EXPECT_EQ(cstd_vector_cmath_vect_construct(&v, static_cast<int64_t>(points.size())), 0);
        std::copy(points.begin(), points.end(), v.data);
    }
    PointVector(const PointVector&) = delete;
    PointVector& operator=(const PointVector&) = delete;
    ~PointVector() { cstd_vector_cmath_vect_destruct(&v); }
};

inline cmath_parabolaFitParams params(int32_t maxIterations = 1) {
    cmath_parabolaFitParams p;
    cmath_parabolaFitParams_init(&p);
    p.maxIterations = maxIterations;
    return p;
}

inline int32_t fit(const std::vector<cmath_vect>& pts, int32_t maxIterations,
                   cmath_parabolaFitResult* result) {
    const PointVector v(pts);
    const cmath_parabolaFitParams p = params(maxIterations);
    return cmath_parabolaFitVector(&v.v, &p, result);
}

inline int32_t fitWeighted(const std::vector<cmath_vect>& pts, const std::vector<double>& weights,
                           int32_t maxIterations, cmath_parabolaFitResult* result) {
    const PointVector v(pts);
    const cfit_test::DoubleVector w(weights);
    const cmath_parabolaFitParams p = params(maxIterations);
    return cmath_parabolaFitWeightedVector(&v.v, &w.v, &p, result);
}

// A parabola by its vertex, the angle of its frame's x axis and its
// coefficient: the points vertex + R(angle) * (x, a*x^2).
struct Truth {
    cmath_vect vertex;
    double angle;
    double a;
};

inline cmath_vect onParabola(const Truth& t, double x, double offsetAlongAxis = 0.0) {
    const double c = std::cos(t.angle);
    const double s = std::sin(t.angle);
    const double y = t.a * x * x + offsetAlongAxis;
    return cmath_vect{t.vertex.x + c * x - s * y, t.vertex.y + s * x + c * y};
}

// count points at x evenly from x0 to x1, each moved along the axis by a
// fixed pseudo-random offset of at most noise.
inline std::vector<cmath_vect> sampleParabola(const Truth& t, double x0, double x1, int count,
                                              double noise = 0.0) {
    std::vector<cmath_vect> out;
    for (int i = 0; i < count; ++i) {
        const double x = x0 + (x1 - x0) * i / (count - 1);
        out.push_back(onParabola(t, x, noise * std::sin(12.9898 * i + 78.233)));
    }
    return out;
}

// The same curve whatever the frame's orientation: (angle, a) and
// (angle + pi, -a) describe one parabola. Opening is the direction the
// parabola opens towards, curvature |a|.
struct Shape {
    cmath_vect vertex;
    double opening;
    double curvature;
};

inline Shape shapeOf(const cmath_xformRigid& pose, double a) {
    const double up = a >= 0 ? pose.angle + kPi / 2 : pose.angle - kPi / 2;
    return Shape{pose.t, std::atan2(std::sin(up), std::cos(up)), std::fabs(a)};
}

inline Shape shapeOf(const Truth& t) {
    const cmath_xformRigid pose{t.angle, std::cos(t.angle), std::sin(t.angle), t.vertex};
    return shapeOf(pose, t.a);
}

inline double angleBetween(double a, double b) { return std::fabs(std::remainder(a - b, 2 * kPi)); }

inline void expectSameShape(const Shape& got, const Shape& want, double tolerance) {
    EXPECT_NEAR(got.vertex.x, want.vertex.x, tolerance);
    EXPECT_NEAR(got.vertex.y, want.vertex.y, tolerance);
    EXPECT_NEAR(angleBetween(got.opening, want.opening), 0.0, tolerance);
    EXPECT_NEAR(got.curvature, want.curvature, tolerance * std::max(1.0, want.curvature));
}

// Solves the 3 x 3 system m * k = r by Gaussian elimination with partial
// pivoting (plain code: Eigen at -O0 under the sanitizers is too slow for
// the thousands of solves of a scan).
inline std::array<double, 3> solve3(std::array<std::array<double, 4>, 3> m) {
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 3; ++row)
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
        std::swap(m[col], m[pivot]);
        for (int row = col + 1; row < 3; ++row) {
            const double f = m[row][col] / m[col][col];
            for (int k = col; k < 4; ++k) m[row][k] -= f * m[col][k];
        }
    }
    std::array<double, 3> k{};
    for (int row = 2; row >= 0; --row) {
        double v = m[row][3];
        for (int c = row + 1; c < 3; ++c) v -= m[row][c] * k[c];
        k[row] = v / m[row][row];
    }
    return k;
}

// The best parabola with its frame's x axis at angle theta, fitted
// independently: points centred on their (weighted) centroid, rotated by
// -theta, the weighted least-squares quadratic from its normal equations,
// the vertex, and the RMS residual along the axis.
struct Reference {
    cmath_vect vertex;  // in the input frame
    double angle;
    double a;
    double error;
};

inline Reference referenceAt(const std::vector<cmath_vect>& pts, double theta,
                             const std::vector<double>& weights = {}) {
    const auto weightOf = [&](std::size_t i) { return weights.empty() ? 1.0 : weights[i]; };
    double total = 0, cx = 0, cy = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        total += weightOf(i);
        cx += weightOf(i) * pts[i].x;
        cy += weightOf(i) * pts[i].y;
    }
    cx /= total;
    cy /= total;
    const double c = std::cos(theta), s = std::sin(theta);
    const auto rotated = [&](std::size_t i) {
        const double px = pts[i].x - cx, py = pts[i].y - cy;
        return cmath_vect{c * px + s * py, -s * px + c * py};
    };
    // Rows (x^2, x, 1 | y), weighted, summed into the normal equations.
    std::array<std::array<double, 4>, 3> normal{};
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const cmath_vect q = rotated(i);
        const double row[4] = {q.x * q.x, q.x, 1.0, q.y};
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 4; ++col) normal[r][col] += weightOf(i) * row[r] * row[col];
    }
    const std::array<double, 3> k = solve3(normal);
    const double xv = -k[1] / (2 * k[0]);
    const double yv = (k[0] * xv + k[1]) * xv + k[2];
    double sum = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const cmath_vect q = rotated(i);
        const double r = (q.y - yv) - k[0] * (q.x - xv) * (q.x - xv);
        sum += weightOf(i) * r * r;
    }
    return Reference{cmath_vect{cx + c * xv - s * yv, cy + s * xv + c * yv}, theta, k[0],
                     std::sqrt(sum / total)};
}

// The smallest reference error over axis angles: a scan of [0, pi) (an angle
// and its opposite give the same parabola), then a fine scan around the best.
inline Reference bruteForceBest(const std::vector<cmath_vect>& pts,
                                const std::vector<double>& weights = {}) {
    const auto scan = [&](double from, double to, int steps, Reference best) {
        for (int i = 0; i <= steps; ++i) {
            const Reference r = referenceAt(pts, from + (to - from) * i / steps, weights);
            if (r.error < best.error) best = r;
        }
        return best;
    };
    constexpr int kCoarseSteps = 1000;
    const Reference coarse = scan(0.0, kPi, kCoarseSteps, Reference{{0, 0}, 0, 0, kInf});
    const double width = kPi / kCoarseSteps;
    return scan(coarse.angle - width, coarse.angle + width, 1000, coarse);
}

inline Shape shapeOf(const Reference& r) {
    const cmath_xformRigid pose{r.angle, std::cos(r.angle), std::sin(r.angle), r.vertex};
    return shapeOf(pose, r.a);
}

}  // namespace parabola_test
