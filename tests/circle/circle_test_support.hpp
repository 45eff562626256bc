// Shared pieces of the circle fit tests: a scoped result record, fit calls,
// point sets on circles, and independent references (a least-squares Kasa
// solve with Eigen, the RMS distance, a brute force over excluded sets).
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace circle_test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using ScopedResult = cfit_test::Scoped<cmath_circleFitResult, cmath_circleFitResult_construct,
                                       cmath_circleFitResult_destruct>;

struct Params {
    int32_t numIgnore = 0;
    double rmsLimit = kInf;
    uint32_t radiusMode = 0;
    double radius = 1.0;
    uint32_t method = 0;
    uint32_t refine = 0;

    cmath_circleFitParams get() const {
        return {numIgnore, rmsLimit, radiusMode, radius, method, refine};
    }
};

inline int32_t fit(const std::vector<cmath_vect>& pts, const cmath_circleFitParams& p,
                   cmath_circleFitResult* r) {
    return cmath_circleFit(pts.data(), static_cast<int32_t>(pts.size()), &p, r);
}

inline int32_t fitWeighted(const std::vector<cmath_vect>& pts, const std::vector<double>& w,
                           const cmath_circleFitParams& p, cmath_circleFitResult* r) {
    return cmath_circleFitWeighted(pts.data(), static_cast<int32_t>(pts.size()), w.data(), &p, r);
}

// A constructed point vector holding pts, released on scope exit.
struct PointVector {
    cstd_vector_cmath_vect v{};
    explicit PointVector(const std::vector<cmath_vect>& pts) {
        EXPECT_EQ(cstd_vector_cmath_vect_construct(&v, static_cast<int64_t>(pts.size())), 0);
        for (std::size_t i = 0; i < pts.size(); ++i) v.data[i] = pts[i];
    }
    PointVector(const PointVector&) = delete;
    PointVector& operator=(const PointVector&) = delete;
    ~PointVector() { cstd_vector_cmath_vect_destruct(&v); }
};

inline std::vector<int32_t> ignored(const cmath_circleFitResult& r) {
    return std::vector<int32_t>(r.ignoredIndices.data,
                                r.ignoredIndices.data + r.ignoredIndices.size);
}

// A circle no fit would produce, to see whether a fit wrote one.
inline cmath_circle sentinelCircle() { return cmath_circle{{-7.0, 3.0}, 0.5}; }

inline void expectSameCircle(const cmath_circle& a, const cmath_circle& b) {
    EXPECT_EQ(a.center.x, b.center.x);
    EXPECT_EQ(a.center.y, b.center.y);
    EXPECT_EQ(a.radius, b.radius);
}

inline void expectNearCircle(const cmath_circle& a, const cmath_circle& b, double tol) {
    EXPECT_NEAR(a.center.x, b.center.x, tol);
    EXPECT_NEAR(a.center.y, b.center.y, tol);
    EXPECT_NEAR(a.radius, b.radius, tol);
}

// Fills a result record with recognisable stale content.
inline void makeStale(cmath_circleFitResult* r, uint32_t accepted, std::vector<int32_t> indices) {
    r->accepted = accepted;
    r->circle = sentinelCircle();
    r->rmsError = -42.0;
    cstd_vector32_resize(&r->ignoredIndices, 0);
    for (int32_t i : indices) cstd_vector32_pushBack(&r->ignoredIndices, &i);
}

// Points on the circle of centre (cx, cy) and radius r at angles spread
// over [start, start + span), each moved radially by up to noise.
struct CircleSet {
    double cx = 0.0, cy = 0.0, r = 1.0;
    double start = 0.0, span = 2.0 * std::numbers::pi;
    double noise = 0.0;
    int count = 10;
    unsigned seed = 1;
};

inline std::vector<cmath_vect> makeCircleSet(const CircleSet& s) {
    std::mt19937 rng(s.seed);
    std::uniform_real_distribution<double> jitter(-s.noise, s.noise);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < s.count; ++i) {
        const double a = s.start + s.span * (i + 0.37) / s.count;
        const double rr = s.r + (s.noise > 0.0 ? jitter(rng) : 0.0);
        pts.push_back({s.cx + rr * std::cos(a), s.cy + rr * std::sin(a)});
    }
    return pts;
}

// Weighted Kasa circle by an independent least-squares solve: minimise
// sum w (x^2 + y^2 + D x + E y + F)^2 through a QR factorisation of the
// rows scaled by sqrt(w), in coordinates relative to the first point.
inline cmath_circle referenceKasa(std::span<const cmath_vect> pts,
                                  const std::vector<double>& weights = {}) {
    const auto n = static_cast<Eigen::Index>(pts.size());
    const cmath_vect o = pts[0];
    Eigen::MatrixX3d a(n, 3);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double w = weights.empty() ? 1.0 : std::sqrt(weights[k]);
        const double x = pts[k].x - o.x, y = pts[k].y - o.y;
        a.row(i) << w * x, w * y, w;
        b(i) = -w * (x * x + y * y);
    }
    const Eigen::Vector3d def = a.colPivHouseholderQr().solve(b);
    return cmath_circle{{o.x - 0.5 * def(0), o.y - 0.5 * def(1)},
                        std::sqrt(0.25 * (def(0) * def(0) + def(1) * def(1)) - def(2))};
}

// RMS distance of the points from the circle, in long double.
inline double rmsDistance(const cmath_circle& c, std::span<const cmath_vect> pts,
                          const std::vector<double>& weights = {}) {
    long double sum = 0.0L, wsum = 0.0L;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const long double w = weights.empty() ? 1.0L : weights[i];
        const long double d = std::hypot(static_cast<long double>(pts[i].x) - c.center.x,
                                         static_cast<long double>(pts[i].y) - c.center.y) -
                              c.radius;
        sum += w * d * d;
        wsum += w;
    }
    return static_cast<double>(std::sqrt(sum / wsum));
}

inline std::vector<cmath_vect> without(std::span<const cmath_vect> pts,
                                       const std::vector<int32_t>& excluded) {
    std::vector<bool> keep(pts.size(), true);
    for (int32_t i : excluded) keep[static_cast<std::size_t>(i)] = false;
    std::vector<cmath_vect> out;
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (keep[i]) out.push_back(pts[i]);
    return out;
}

// Calls visit(tuple) for every increasing tuple of k indices below n.
template <class Visit>
void forEachExcludedSet(std::size_t n, int k, Visit&& visit) {
    std::vector<int32_t> tuple(static_cast<std::size_t>(k));
    auto enumerate = [&](auto&& self, int depth, int first) -> void {
        if (depth == k) {
            visit(static_cast<const std::vector<int32_t>&>(tuple));
            return;
        }
        for (int i = first; i < static_cast<int>(n); ++i) {
            tuple[static_cast<std::size_t>(depth)] = i;
            self(self, depth + 1, i + 1);
        }
    };
    enumerate(enumerate, 0, 0);
}

struct SubsetFit {
    std::vector<int32_t> excluded;
    cmath_circle circle{};
    double rms = kInf;
};

// Over every set of k excluded points, the kept points' Kasa circle (with
// its radius replaced by fixedRadius when that is positive) of smallest
// RMS distance. A circle whose centre lies beyond maxOffset is skipped: its
// residuals round away (a circle of radius 5e77 through a far point and a
// small cluster measures an RMS of 0 even in long double).
inline SubsetFit bruteForceExclusion(std::span<const cmath_vect> pts, int k,
                                     double fixedRadius = 0.0, double maxOffset = kInf) {
    SubsetFit best;
    forEachExcludedSet(pts.size(), k, [&](const std::vector<int32_t>& tuple) {
        const auto kept = without(pts, tuple);
        cmath_circle c = referenceKasa(kept);
        if (!(std::hypot(c.center.x, c.center.y) <= maxOffset)) return;
        if (fixedRadius > 0.0) c.radius = fixedRadius;
        const double rms = rmsDistance(c, kept);
        if (rms < best.rms) best = {tuple, c, rms};
    });
    return best;
}

using cfit_test::AttentionFixture;
using cfit_test::AttentionStop;

}  // namespace circle_test
