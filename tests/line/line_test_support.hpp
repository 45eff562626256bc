// Shared pieces of the line fit tests: a scoped result record, fit calls,
// independent references computed with Eigen, and an attention handler that
// stops a search after a given number of polls.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace line_test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr int32_t kLeastSquares = 0;
inline constexpr int32_t kMinimumZone = 1;

using ScopedResult = cfit_test::Scoped<cmath_lineFitResult, cmath_lineFitResult_construct,
                                       cmath_lineFitResult_destruct>;

inline cmath_lineFitParams params(int32_t numIgnore, int32_t fitMode = kLeastSquares,
                                  double rmsLimit = kInf) {
    cmath_lineFitParams p;
    cmath_lineFitParams_init(&p);
    p.numIgnore = numIgnore;
    p.fitMode = fitMode;
    p.rmsLimit = rmsLimit;
    return p;
}

inline int32_t fit(const std::vector<cmath_vect>& pts, const cmath_lineFitParams& p,
                   cmath_lineFitResult* result) {
    return cmath_lineFit(pts.data(), static_cast<int32_t>(pts.size()), &p, result);
}

inline std::vector<int32_t> ignored(const cmath_lineFitResult& r) {
    return std::vector<int32_t>(r.ignoredIndices.data,
                                r.ignoredIndices.data + r.ignoredIndices.size);
}

// c*y - s*x - d of the line convention.
inline double signedDistance(const cmath_shapeFLine& line, const cmath_vect& p) {
    return line.cosine * p.y - line.sine * p.x - line.distance;
}

// A line record no fit would produce, to see whether a fit wrote one.
inline cmath_shapeFLine sentinelLine() {
    return cmath_shapeFLine{-7.0, 0.6, 0.8, std::atan2(0.8, 0.6), -0.8, 0.6};
}

inline void expectSameLine(const cmath_shapeFLine& a, const cmath_shapeFLine& b) {
    EXPECT_EQ(a.distance, b.distance);
    EXPECT_EQ(a.cosine, b.cosine);
    EXPECT_EQ(a.sine, b.sine);
}

// Fills a result record with recognisable stale content.
inline void makeStale(cmath_lineFitResult* r, uint32_t accepted, std::vector<int32_t> indices) {
    r->accepted = accepted;
    r->line = sentinelLine();
    r->rmsError = -42.0;
    cstd_vector32_resize(&r->ignoredIndices, 0);
    for (int32_t i : indices) cstd_vector32_pushBack(&r->ignoredIndices, &i);
}

// Total-least-squares reference from an SVD of the centred points. The
// points are first taken relative to the first one, so that points far from
// the origin keep their digits.
struct ReferenceLine {
    Eigen::Vector2d centroid;   // relative to origin
    Eigen::Vector2d origin;     // the first point
    Eigen::Vector2d direction;  // unit principal axis
    double rms = 0.0;           // RMS perpendicular distance
    double secondSingular = 0.0;
    double firstSingular = 0.0;
};

// Compiled once, in line_test_support.cpp: the SVD is costly to build.
ReferenceLine referenceLine(std::span<const cmath_vect> pts);

inline std::vector<bool> keptMask(std::size_t n, const std::vector<int32_t>& excluded) {
    std::vector<bool> keep(n, true);
    for (int32_t i : excluded) keep[static_cast<std::size_t>(i)] = false;
    return keep;
}

// Signed distances of the points from a line, taken relative to the first
// point so that points far from the origin keep their digits.
inline std::vector<double> distancesFrom(std::span<const cmath_vect> pts,
                                         const cmath_shapeFLine& line) {
    std::vector<double> out;
    if (pts.empty()) return out;
    const cmath_vect o = pts[0];
    const double localD = line.distance - (line.cosine * o.y - line.sine * o.x);
    for (const cmath_vect& p : pts)
        out.push_back(line.cosine * (p.y - o.y) - line.sine * (p.x - o.x) - localD);
    return out;
}

inline double rmsOf(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return std::sqrt(sum / static_cast<double>(v.size()));
}

inline std::vector<cmath_vect> subset(std::span<const cmath_vect> pts,
                                      const std::vector<bool>& keep) {
    std::vector<cmath_vect> out;
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (keep[i]) out.push_back(pts[i]);
    return out;
}

struct SubsetFit {
    std::vector<int32_t> excluded;
    double rms = kInf;
};

// Calls visit(tuple) for every set of k of the indices 0 to n - 1, as
// increasing tuples in lexicographic order.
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

// Every excluded set of k points in lexicographic order, each fitted by
// SVD; a set replaces the best only with a strictly smaller error.
inline SubsetFit bruteForceExclusion(std::span<const cmath_vect> pts, int k) {
    SubsetFit best;
    forEachExcludedSet(pts.size(), k, [&](const std::vector<int32_t>& tuple) {
        const double rms = referenceLine(subset(pts, keptMask(pts.size(), tuple))).rms;
        if (rms < best.rms) best = {tuple, rms};
    });
    return best;
}

// Points along a line through base with direction angle, at parameters
// spread over [0, length), each moved off the line by up to noise; the
// listed indices are then moved by outlier along the normal instead.
struct LineSet {
    double baseX = 0.0, baseY = 0.0, angle = 0.3, length = 10.0, noise = 0.01;
    int count = 12;
    std::vector<int> outliers{};
    double outlier = 5.0;
    unsigned seed = 1;
};

inline std::vector<cmath_vect> makeLineSet(const LineSet& s) {
    std::mt19937 rng(s.seed);
    std::uniform_real_distribution<double> along(0.0, s.length), off(-s.noise, s.noise),
        sign(-1, 1);
    const double c = std::cos(s.angle), sn = std::sin(s.angle);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < s.count; ++i) {
        const double t = along(rng);
        double o = off(rng);
        for (int k : s.outliers)
            if (k == i) o = (sign(rng) < 0 ? -1.0 : 1.0) * s.outlier * (1.0 + 0.1 * i);
        pts.push_back({s.baseX + t * c - o * sn, s.baseY + t * sn + o * c});
    }
    return pts;
}

using cfit_test::AttentionFixture;
using cfit_test::AttentionStop;

}  // namespace line_test
