// Least-squares line with band exclusion (numIgnore 4 or more), against a
// band search written here with SVD fits and against the best excluded set
// found by brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "line_test_support.hpp"

namespace {

using namespace line_test;
using cfit_test::points;

// For every pair of distinct points, the points ordered by offset along the
// pair's normal, and every run of n - k consecutive points fitted by SVD.
SubsetFit bruteForceBands(std::span<const cmath_vect> pts, int k) {
    SubsetFit best;
    const std::size_t n = pts.size(), kept = n - static_cast<std::size_t>(k);
    const cmath_vect o = pts[0];
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double nx = -(pts[j].y - pts[i].y), ny = pts[j].x - pts[i].x;
            if (nx == 0.0 && ny == 0.0) continue;
            std::vector<int32_t> order(n);
            std::iota(order.begin(), order.end(), 0);
            auto offset = [&](int32_t q) {
                const cmath_vect& p = pts[static_cast<std::size_t>(q)];
                return (p.x - o.x) * nx + (p.y - o.y) * ny;
            };
            std::stable_sort(order.begin(), order.end(),
                             [&](int32_t a, int32_t b) { return offset(a) > offset(b); });
            for (std::size_t t = 0; t + kept <= n; ++t) {
                std::vector<int32_t> excluded(order.begin(),
                                              order.begin() + static_cast<std::ptrdiff_t>(t));
                excluded.insert(excluded.end(),
                                order.begin() + static_cast<std::ptrdiff_t>(t + kept), order.end());
                const double rms = referenceLine(subset(pts, keptMask(n, excluded))).rms;
                if (rms < best.rms) best = {excluded, rms};
            }
        }
    }
    return best;
}

std::vector<int32_t> sorted(std::vector<int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(BandExclusion, MatchesBandSearchWrittenWithSvd) {
    struct Case {
        const char* name;
        LineSet set;
        int32_t numIgnore;
    };
    const Case cases[] = {
        {"plain noise", {.noise = 0.5, .count = 12, .seed = 11}, 4},
        {"outliers",
         {.angle = 1.2, .noise = 0.1, .count = 14, .outliers = {0, 5, 6, 13}, .seed = 12},
         5},
        {"far from origin",
         {.baseX = 1e4,
          .baseY = -3e4,
          .angle = -0.6,
          .noise = 0.1,
          .count = 13,
          .outliers = {2, 9, 10},
          .seed = 13},
         6},
        {"vertical",
         {.baseX = 4,
          .angle = std::acos(0.0),
          .noise = 0.1,
          .count = 12,
          .outliers = {1, 7},
          .seed = 14},
         4},
        {"many excluded",
         {.angle = 2.8, .noise = 0.3, .count = 24, .outliers = {0, 3, 11, 17, 20}, .seed = 15},
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pts = makeLineSet(c.set);
        ScopedResult r;
        ASSERT_EQ(fit(pts, params(c.numIgnore), r.get()), 0);
        const SubsetFit ref = bruteForceBands(pts, c.numIgnore);
        const auto excluded = ignored(r.value);
        EXPECT_EQ(excluded.size(), static_cast<std::size_t>(c.numIgnore));
        EXPECT_EQ(sorted(excluded), sorted(ref.excluded));
        EXPECT_NEAR(r->rmsError, ref.rms, cfit_test::kTight * (1.0 + ref.rms));
        // The reported error is measured on the kept points and the line.
        const auto kept = subset(pts, keptMask(pts.size(), excluded));
        EXPECT_NEAR(r->rmsError, rmsOf(distancesFrom(kept, r->line)), cfit_test::kTight);
        EXPECT_GE(r->line.distance, 0.0);
    }
}

// With clear outliers the best band is the best excluded set overall.
TEST(BandExclusion, FindsTheOutliersBruteForceFinds) {
    for (unsigned seed = 21; seed <= 23; ++seed) {
        const auto pts = makeLineSet({.angle = 0.4 * seed,
                                      .noise = 0.05,
                                      .count = 12,
                                      .outliers = {1, 4, 8, 11},
                                      .outlier = 4.0,
                                      .seed = seed});
        ScopedResult r;
        ASSERT_EQ(fit(pts, params(4), r.get()), 0);
        const SubsetFit best = bruteForceExclusion(pts, 4);
        EXPECT_EQ(sorted(ignored(r.value)), best.excluded) << seed;
        EXPECT_NEAR(r->rmsError, best.rms, cfit_test::kTight) << seed;
    }
}

// Excluded points are listed from the largest offset along the winning
// pair's normal to the smallest: here the first pair runs along +x, so the
// normal points up.
TEST(BandExclusion, AxisWithOutliersAboveAndBelow) {
    const auto pts = points({{0, 0},
                             {1, 0},
                             {2.5, 7},
                             {2, 0},
                             {3, 0},
                             {6.5, -4},
                             {4, 0},
                             {5, 0},
                             {4.5, 3},
                             {6, 0},
                             {7, 0},
                             {1.5, -9},
                             {8, 0},
                             {9, 0}});
    ScopedResult r;
    ASSERT_EQ(fit(pts, params(4), r.get()), 0);
    EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{2, 8, 5, 11}));
    EXPECT_NEAR(r->rmsError, 0.0, cfit_test::kExact);
    EXPECT_NEAR(r->line.distance, 0.0, cfit_test::kExact);
    EXPECT_NEAR(std::fabs(r->line.cosine), 1.0, cfit_test::kExact);
    EXPECT_NEAR(r->line.sine, 0.0, cfit_test::kExact);
}

// A tiny residual far from the origin keeps its digits in the window sums,
// so the outliers are ranked on the data rather than on rounding noise.
TEST(BandExclusion, TinyResidualFarFromOrigin) {
    const double c = 0.6, s = 0.8;
    std::vector<cmath_vect> pts;
    const std::vector<int> outliers = {3, 8, 12, 15};
    for (int i = 0; i < 18; ++i) {
        const double t = 0.02 * i;
        double o = 1e-7 * std::sin(1.7 * i + 0.2);
        if (std::find(outliers.begin(), outliers.end(), i) != outliers.end())
            o = (i % 2 ? 1e-5 : -1e-5) * i;
        pts.push_back({1e6 + t * c - o * s, 3e6 + t * s + o * c});
    }
    ScopedResult r;
    ASSERT_EQ(fit(pts, params(4), r.get()), 0);
    EXPECT_EQ(sorted(ignored(r.value)), (std::vector<int32_t>{3, 8, 12, 15}));
    const auto kept = subset(pts, keptMask(pts.size(), ignored(r.value)));
    const ReferenceLine ref = referenceLine(kept);
    EXPECT_NEAR(r->rmsError / ref.rms, 1.0, 1e-3);
}

}  // namespace
