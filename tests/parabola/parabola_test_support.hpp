// Shared pieces of the parabola fit tests: records and vectors that release
// themselves, fit calls, point sets on known parabolas, and an independent
// reference fit at a given axis angle (Eigen least squares) with a
// brute-force scan of the angle.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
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

// The best parabola with its frame's x axis at angle theta, fitted
// independently: points centred on their (weighted) centroid, rotated by
// -theta, a weighted least-squares quadratic by Householder QR, the vertex,
// and the RMS residual along the axis.
struct Reference {
    cmath_vect vertex;  // in the input frame
    double angle;
    double a;
    double error;
};

inline Reference referenceAt(const std::vector<cmath_vect>& pts, double theta,
                             const std::vector<double>& weights = {}) {
    const auto n = static_cast<Eigen::Index>(pts.size());
    const auto weightOf = [&](Eigen::Index i) {
        return weights.empty() ? 1.0 : weights[static_cast<std::size_t>(i)];
    };
    double total = 0, cx = 0, cy = 0;
    for (Eigen::Index i = 0; i < n; ++i) {
        total += weightOf(i);
        cx += weightOf(i) * pts[static_cast<std::size_t>(i)].x;
        cy += weightOf(i) * pts[static_cast<std::size_t>(i)].y;
    }
    cx /= total;
    cy /= total;
    const double c = std::cos(theta), s = std::sin(theta);
    Eigen::VectorXd x(n), y(n);
    Eigen::MatrixXd design(n, 3);
    Eigen::VectorXd rhs(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double px = pts[static_cast<std::size_t>(i)].x - cx;
        const double py = pts[static_cast<std::size_t>(i)].y - cy;
        x(i) = c * px + s * py;
        y(i) = -s * px + c * py;
        const double root = std::sqrt(weightOf(i));
        design.row(i) << root * x(i) * x(i), root * x(i), root;
        rhs(i) = root * y(i);
    }
    const Eigen::Vector3d q = design.householderQr().solve(rhs);
    const double xv = -q(1) / (2 * q(0));
    const double yv = (q(0) * xv + q(1)) * xv + q(2);
    double sum = 0;
    for (Eigen::Index i = 0; i < n; ++i) {
        const double r = (y(i) - yv) - q(0) * (x(i) - xv) * (x(i) - xv);
        sum += weightOf(i) * r * r;
    }
    return Reference{cmath_vect{cx + c * xv - s * yv, cy + s * xv + c * yv}, theta, q(0),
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
    const Reference coarse = scan(0.0, kPi, 3000, Reference{{0, 0}, 0, 0, kInf});
    const double width = kPi / 3000;
    return scan(coarse.angle - width, coarse.angle + width, 2000, coarse);
}

inline Shape shapeOf(const Reference& r) {
    const cmath_xformRigid pose{r.angle, std::cos(r.angle), std::sin(r.angle), r.vertex};
    return shapeOf(pose, r.a);
}

}  // namespace parabola_test
