// Shared pieces of the ellipse tests: a scoped result record, fit calls,
// sampled ellipses, an independent reference fit on the full 6x6 system
// with Eigen, the radial distance by its own formula, and an attention
// handler that stops a search at a given poll.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace ellipse_test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kPi = std::numbers::pi;

using ScopedResult = cfit_test::Scoped<cmath_ellipseFitResult, cmath_ellipseFitResult_construct,
                                       cmath_ellipseFitResult_destruct>;

inline cmath_ellipseFitParams params(int32_t numIgnore = 0, double rmsLimit = kInf) {
    cmath_ellipseFitParams p;
    cmath_ellipseFitParams_init(&p);
    p.numIgnore = numIgnore;
    p.rmsLimit = rmsLimit;
    return p;
}

inline int32_t fit(const std::vector<cmath_vect>& pts, const cmath_ellipseFitParams& p,
                   cmath_ellipseFitResult* result) {
    return cmath_ellipseFit(pts.data(), static_cast<int32_t>(pts.size()), &p, result);
}

inline std::vector<int32_t> ignored(const cmath_ellipseFitResult& r) {
    return std::vector<int32_t>(r.ignoredIndices.data,
                                r.ignoredIndices.data + r.ignoredIndices.size);
}

// An ellipse by its geometry: centre, semi-axis `major` along `angle`, and
// `minor` across it.
struct Geometry {
    double cx = 0, cy = 0, major = 1, minor = 1, angle = 0;
};

inline Geometry geometryOf(const cmath_shapeEllipse& e) {
    return Geometry{e.xform.t.x, e.xform.t.y, e.radiusX, e.radiusY, e.angle};
}

inline cmath_vect pointAt(const Geometry& g, double t) {
    const double u = g.major * std::cos(t), v = g.minor * std::sin(t);
    const double c = std::cos(g.angle), s = std::sin(g.angle);
    return {g.cx + c * u - s * v, g.cy + s * u + c * v};
}

// count points at parameters spread over [start, start + arc), each moved
// by Gaussian noise of the given sigma in x and y.
struct Sampling {
    Geometry shape;
    int count = 20;
    double noise = 0.0;
    double start = 0.3;
    double arc = 2 * kPi;
    unsigned seed = 1;
};

inline std::vector<cmath_vect> sample(const Sampling& s) {
    std::mt19937 rng(s.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < s.count; ++i) {
        cmath_vect p = pointAt(s.shape, s.start + s.arc * i / s.count);
        if (s.noise > 0) {
            p.x += s.noise * noise(rng);
            p.y += s.noise * noise(rng);
        }
        pts.push_back(p);
    }
    return pts;
}

// Angles of two axes, equal modulo pi.
inline double axisAngleDifference(double a, double b) {
    const double d = std::remainder(a - b, kPi);
    return std::fabs(d);
}

inline void expectSameEllipse(const Geometry& got, const Geometry& want, double tolerance,
                              double angleTolerance) {
    EXPECT_NEAR(got.cx, want.cx, tolerance);
    EXPECT_NEAR(got.cy, want.cy, tolerance);
    EXPECT_NEAR(got.major, want.major, tolerance);
    EXPECT_NEAR(got.minor, want.minor, tolerance);
    // The axis direction means nothing for a circle.
    if (want.major - want.minor > 1e-3 * want.major) {
        EXPECT_LT(axisAngleDifference(got.angle, want.angle), angleTolerance)
            << got.angle << " vs " << want.angle;
    }
}

// The direct least-squares ellipse fit on the full system: minimise
// v^T S v subject to v^T C v = 1 with S the 6x6 scatter of the design rows
// (x^2, xy, y^2, x, y, 1) and C the constraint 4ac - b^2, solved with
// Eigen. Compiled once, in ellipse_test_support.cpp.
Geometry referenceFit(std::span<const cmath_vect> pts);

// Distance from p to where the ray from the centre through p meets the
// ellipse, from the point's coordinates in the ellipse's axes.
inline double radialDistance(const Geometry& g, cmath_vect p) {
    const double c = std::cos(g.angle), s = std::sin(g.angle);
    const double dx = p.x - g.cx, dy = p.y - g.cy;
    const double u = c * dx + s * dy, v = -s * dx + c * dy;
    const double length = std::hypot(u, v);
    if (length == 0) return std::min(g.major, g.minor);
    const double reach = 1.0 / std::hypot(u / g.major, v / g.minor);  // ray parameter at the ellipse
    return length * std::fabs(1.0 - reach);
}

inline double radialRms(const Geometry& g, std::span<const cmath_vect> pts) {
    double sum = 0;
    for (const cmath_vect& p : pts) sum += radialDistance(g, p) * radialDistance(g, p);
    return std::sqrt(sum / static_cast<double>(pts.size()));
}

inline bool isUnitCircle(const cmath_shapeEllipse& e) {
    return e.xform.t.x == 0 && e.xform.t.y == 0 && e.radiusX == 1 && e.radiusY == 1 &&
           e.xform.m.m00 == 1 && e.xform.m.m11 == 1 && e.xform.m.m01 == 0 && e.xform.m.m10 == 0;
}

// An ellipse record no fit would produce, to see whether a fit wrote one.
inline cmath_shapeEllipse sentinelEllipse() {
    cmath_shapeEllipse e{};
    cmath_shapeEllipse_initAlgebraic(&e, 1, 0.3, 2, -1, 0.5, -7);
    return e;
}

inline void makeStale(cmath_ellipseFitResult* r, uint32_t accepted, std::vector<int32_t> indices) {
    r->accepted = accepted;
    r->ellipse = sentinelEllipse();
    r->rmsError = -42.0;
    cstd_vector32_resize(&r->ignoredIndices, 0);
    for (int32_t i : indices) cstd_vector32_pushBack(&r->ignoredIndices, &i);
}

inline void expectStale(const cmath_ellipseFitResult& r, uint32_t accepted,
                        const std::vector<int32_t>& indices) {
    EXPECT_EQ(r.accepted, accepted);
    EXPECT_EQ(r.ellipse.xform.t.x, sentinelEllipse().xform.t.x);
    EXPECT_EQ(r.ellipse.radiusX, sentinelEllipse().radiusX);
    EXPECT_EQ(r.rmsError, -42.0);
    EXPECT_EQ(ignored(r), indices);
}

using cfit_test::AttentionFixture;
using cfit_test::AttentionStop;

}  // namespace ellipse_test
