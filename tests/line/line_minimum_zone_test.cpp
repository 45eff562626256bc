// Minimum-zone line with band exclusion (fitMode 1), against the narrowest
// band found by brute force over point pairs and excluded sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "line_test_support.hpp"

namespace {

using namespace line_test;
using cfit_test::points;

// Half the width of the narrowest band holding all points: the optimum lies
// along a line through two of them.
double bruteForceHalfWidth(std::span<const cmath_vect> pts) {
    double best = kInf;
    const cmath_vect o = pts[0];
    for (std::size_t i = 0; i < pts.size(); ++i) {
        for (std::size_t j = i + 1; j < pts.size(); ++j) {
            const double dx = pts[j].x - pts[i].x, dy = pts[j].y - pts[i].y;
            const double length = std::hypot(dx, dy);
            if (length == 0.0) continue;
            double lo = kInf, hi = -kInf;
            for (const cmath_vect& p : pts) {
                const double offset = ((p.y - o.y) * dx - (p.x - o.x) * dy) / length;
                lo = std::min(lo, offset);
                hi = std::max(hi, offset);
            }
            best = std::min(best, 0.5 * (hi - lo));
        }
    }
    if (best == kInf) best = 0.0;  // all kept points equal
    return best;
}

// The narrowest band over every set of k excluded points.
double bruteForceHalfWidth(std::span<const cmath_vect> pts, int k) {
    double best = kInf;
    forEachExcludedSet(pts.size(), k, [&](const std::vector<int32_t>& tuple) {
        best = std::min(best, bruteForceHalfWidth(subset(pts, keptMask(pts.size(), tuple))));
    });
    return best;
}

// For every pair of distinct points, the offsets along its unit normal
// sorted, and the narrowest run of n - k consecutive offsets.
double bruteForceBandHalfWidth(std::span<const cmath_vect> pts, int k) {
    double best = kInf;
    const std::size_t kept = pts.size() - static_cast<std::size_t>(k);
    const cmath_vect o = pts[0];
    for (std::size_t i = 0; i < pts.size(); ++i) {
        for (std::size_t j = i + 1; j < pts.size(); ++j) {
            const double dx = pts[j].x - pts[i].x, dy = pts[j].y - pts[i].y;
            const double length = std::hypot(dx, dy);
            if (length == 0.0) continue;
            std::vector<double> offsets;
            for (const cmath_vect& p : pts)
                offsets.push_back(((p.y - o.y) * dx - (p.x - o.x) * dy) / length);
            std::sort(offsets.begin(), offsets.end());
            for (std::size_t t = 0; t + kept <= offsets.size(); ++t)
                best = std::min(best, 0.5 * (offsets[t + kept - 1] - offsets[t]));
        }
    }
    return best;
}

// The kept points lie within rmsError of the line, touching both edges of
// the band.
void expectTightBand(std::span<const cmath_vect> pts, const cmath_lineFitResult& r,
                     double tolerance) {
    const auto kept = subset(pts, keptMask(pts.size(), ignored(r)));
    const auto distances = distancesFrom(kept, r.line);
    const auto [lo, hi] = std::minmax_element(distances.begin(), distances.end());
    EXPECT_NEAR(*hi, r.rmsError, tolerance);
    EXPECT_NEAR(*lo, -r.rmsError, tolerance);
}

TEST(MinimumZone, LineThroughAPairAndItsParallel) {
    ScopedResult r;
    ASSERT_EQ(fit(points({{0, 0}, {1, 0}, {2, 0}, {3, 1}}), params(0, kMinimumZone), r.get()), 0);
    const double root10 = std::sqrt(10.0);
    EXPECT_NEAR(r->line.cosine, 3.0 / root10, cfit_test::kExact);
    EXPECT_NEAR(r->line.sine, 1.0 / root10, cfit_test::kExact);
    EXPECT_NEAR(r->line.distance, -1.0 / root10, cfit_test::kExact);  // not made positive
    EXPECT_NEAR(r->rmsError, 1.0 / root10, cfit_test::kExact);
    EXPECT_EQ(r->accepted, 1u);

    ASSERT_EQ(fit(points({{0, 0}, {1, 0}, {2, 0}}), params(0, kMinimumZone), r.get()), 0);
    EXPECT_NEAR(r->line.cosine, 1.0, cfit_test::kExact);
    EXPECT_NEAR(r->line.sine, 0.0, cfit_test::kExact);
    EXPECT_NEAR(r->line.distance, 0.0, cfit_test::kExact);
    EXPECT_EQ(r->rmsError, 0.0);
}

TEST(MinimumZone, WidthMatchesBruteForceOverPairs) {
    struct Case {
        const char* name;
        LineSet set;
    };
    const double pi = std::acos(-1.0);
    const Case cases[] = {
        {"noisy", {.angle = 0.8, .noise = 0.4, .count = 30, .seed = 31}},
        {"outliers kept",
         {.angle = 2.5, .noise = 0.1, .count = 25, .outliers = {3, 20}, .seed = 32}},
        {"far from origin",
         {.baseX = 1e4, .baseY = -3e4, .angle = -0.3, .noise = 0.2, .count = 25, .seed = 33}},
        {"vertical", {.baseX = -2, .angle = pi / 2, .noise = 0.05, .count = 20, .seed = 34}},
        {"horizontal, negative distance",
         {.baseX = 1, .baseY = -5, .angle = 0.0, .noise = 0.05, .count = 20, .seed = 35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pts = makeLineSet(c.set);
        ScopedResult r;
        ASSERT_EQ(fit(pts, params(0, kMinimumZone), r.get()), 0);
        EXPECT_NEAR(r->rmsError, bruteForceHalfWidth(pts), cfit_test::kTight);
        EXPECT_TRUE(ignored(r.value).empty());
        expectTightBand(pts, r.value, cfit_test::kTight);
    }
}

TEST(MinimumZone, ExclusionMatchesBruteForceOverExcludedSets) {
    for (int k = 1; k <= 3; ++k) {
        for (unsigned seed = 41; seed <= 43; ++seed) {
            SCOPED_TRACE(testing::Message() << "k " << k << " seed " << seed);
            LineSet set{.angle = 0.9 * seed,
                        .noise = 0.3,
                        .count = 9,
                        .outliers = {static_cast<int>(seed % 9)},
                        .outlier = 2.0,
                        .seed = seed};
            if (seed == 43) set.baseX = 1e4, set.baseY = -3e4;
            const auto pts = makeLineSet(set);
            ScopedResult r;
            ASSERT_EQ(fit(pts, params(k, kMinimumZone), r.get()), 0);
            EXPECT_NEAR(r->rmsError, bruteForceHalfWidth(pts, k), cfit_test::kTight);
            auto excluded = ignored(r.value);
            EXPECT_EQ(excluded.size(), static_cast<std::size_t>(k));
            std::sort(excluded.begin(), excluded.end());
            EXPECT_EQ(std::adjacent_find(excluded.begin(), excluded.end()), excluded.end());
            expectTightBand(pts, r.value, cfit_test::kTight);
        }
    }
}

TEST(MinimumZone, ManyExcludedMatchesBandsBruteForce) {
    for (const int k : {5, 9, 12}) {
        const auto pts = makeLineSet({.angle = -2.0,
                                      .noise = 0.2,
                                      .count = 26,
                                      .outliers = {2, 9, 14, 21},
                                      .seed = static_cast<unsigned>(50 + k)});
        ScopedResult r;
        ASSERT_EQ(fit(pts, params(k, kMinimumZone), r.get()), 0);
        EXPECT_NEAR(r->rmsError, bruteForceBandHalfWidth(pts, k), cfit_test::kTight) << k;
        EXPECT_EQ(ignored(r.value).size(), static_cast<std::size_t>(k));
        expectTightBand(pts, r.value, cfit_test::kTight);
    }
}

// Excluded points run from the largest offset along the winning pair's
// normal to the smallest: the first pair goes along +x in one set and
// along -x in the other, which reverses the order.
TEST(MinimumZone, ExcludedOrderFollowsThePairNormal) {
    ScopedResult r;
    const auto rightward = points({{0, 0}, {1, 0}, {2, 3}, {2, 0}, {3, -2}, {3, 0}, {4, 0}});
    ASSERT_EQ(fit(rightward, params(2, kMinimumZone), r.get()), 0);
    EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(r->rmsError, 0.0);
    const auto leftward = points({{4, 0}, {3, 0}, {2, 3}, {2, 0}, {3, -2}, {1, 0}, {0, 0}});
    ASSERT_EQ(fit(leftward, params(2, kMinimumZone), r.get()), 0);
    EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{4, 2}));
    EXPECT_NEAR(r->line.cosine, -1.0, cfit_test::kExact);
}

// A band of one point has width 0 everywhere: the first distinct pair and
// its first band win, a line through that band's point. Equal offsets keep
// their input order, so that point is the first of the pair.
TEST(MinimumZone, SinglePointBand) {
    ScopedResult r;
    ASSERT_EQ(fit(points({{1, 1}, {3, 2}, {6, -2}}), params(2, kMinimumZone), r.get()), 0);
    EXPECT_EQ(r->rmsError, 0.0);
    EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{1, 2}));
    EXPECT_NEAR(r->line.cosine, 2.0 / std::sqrt(5.0), cfit_test::kExact);
    EXPECT_NEAR(r->line.sine, 1.0 / std::sqrt(5.0), cfit_test::kExact);
    EXPECT_NEAR(signedDistance(r->line, {1, 1}), 0.0, cfit_test::kExact);
}

// Offsets are measured near the data: a band 2e-7 wide around (1e6, 3e6)
// keeps its width to many digits.
TEST(MinimumZone, NarrowBandFarFromOrigin) {
    const double c = 0.6, s = 0.8;
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 15; ++i) {
        const double t = 0.03 * i;
        const double o = 1e-7 * std::sin(2.1 * i + 0.5);
        pts.push_back({1e6 + t * c - o * s, 3e6 + t * s + o * c});
    }
    ScopedResult r;
    ASSERT_EQ(fit(pts, params(0, kMinimumZone), r.get()), 0);
    const double reference = bruteForceHalfWidth(pts);
    ASSERT_GT(reference, 5e-8);
    EXPECT_NEAR(r->rmsError / reference, 1.0, 1e-6);
}

}  // namespace
