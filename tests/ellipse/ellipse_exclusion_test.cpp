// The exclusion search: against a brute-force enumeration of the excluded
// sets (each fitted alone, its points in input order), its order and ties,
// the attention poll per set, and what a stop or a search without any
// ellipse leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ellipse_test_support.hpp"

namespace {

using namespace ellipse_test;

// Every k-set of 0..n-1 as an ascending tuple, in lexicographic order.
std::vector<std::vector<int32_t>> excludedSets(int n, int k) {
    std::vector<std::vector<int32_t>> sets;
    std::vector<int32_t> tuple(static_cast<std::size_t>(k));
    auto enumerate = [&](auto&& self, int depth, int first) -> void {
        if (depth == k) {
            sets.push_back(tuple);
            return;
        }
        for (int i = first; i < n; ++i) {
            tuple[static_cast<std::size_t>(depth)] = i;
            self(self, depth + 1, i + 1);
        }
    };
    enumerate(enumerate, 0, 0);
    return sets;
}

struct BruteForce {
    std::vector<int32_t> excluded;  // largest index first, as the fit lists them
    double rms = kInf;
};

// The first `limit` sets in order, each kept set fitted on its own; a set
// replaces the best only with a strictly smaller error.
BruteForce bruteForce(const std::vector<cmath_vect>& pts, int k, std::size_t limit = SIZE_MAX) {
    BruteForce best;
    const auto sets = excludedSets(static_cast<int>(pts.size()), k);
    for (std::size_t s = 0; s < sets.size() && s < limit; ++s) {
        std::vector<cmath_vect> kept;
        for (std::size_t i = 0; i < pts.size(); ++i)
            if (std::find(sets[s].begin(), sets[s].end(), static_cast<int32_t>(i)) == sets[s].end())
                kept.push_back(pts[i]);
        ScopedResult r;
        if (fit(kept, params(), r.get()) < 0) continue;
        if (r->rmsError < best.rms) best = {std::vector<int32_t>(sets[s].rbegin(), sets[s].rend()), r->rmsError};
    }
    return best;
}

// An ellipse of `count` noisy points with the listed indices pushed off it
// radially by `push` times the radius (negative: inwards).
std::vector<cmath_vect> withOutliers(int count, std::vector<std::pair<int, double>> outliers,
                                     unsigned seed, double noise = 0.02) {
    const Geometry g{2, -1, 5, 3, 0.7};
    auto pts = sample({.shape = g, .count = count, .noise = noise, .seed = seed});
    for (auto [i, push] : outliers) {
        cmath_vect& p = pts[static_cast<std::size_t>(i)];
        p.x = g.cx + (1 + push) * (p.x - g.cx);
        p.y = g.cy + (1 + push) * (p.y - g.cy);
    }
    return pts;
}

TEST(EllipseExclusion, MatchesTheBruteForce) {
    struct Case {
        const char* name;
        std::vector<cmath_vect> pts;
        int k;
    };
    const Case cases[] = {
        {"one outlier", withOutliers(9, {{4, 0.4}}, 1), 1},
        {"one outlier, noise only", withOutliers(9, {}, 2, 0.1), 1},
        {"two outliers", withOutliers(9, {{1, 0.3}, {6, -0.25}}, 3), 2},
        {"two of three outliers", withOutliers(9, {{0, 0.5}, {3, 0.2}, {8, -0.3}}, 4), 2},
        {"two, noise only", withOutliers(9, {}, 5, 0.1), 2},
        {"three of ten", withOutliers(10, {{2, 0.3}, {5, 0.2}, {7, -0.2}}, 6), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BruteForce want = bruteForce(c.pts, c.k);
        ScopedResult r;
        ASSERT_EQ(fit(c.pts, params(c.k), r.get()), 0);
        EXPECT_EQ(ignored(r.value), want.excluded);
        EXPECT_NEAR(r->rmsError, want.rms, 1e-12 * want.rms);
        // The ellipse is that of the kept points alone.
        std::vector<cmath_vect> kept;
        for (std::size_t i = 0; i < c.pts.size(); ++i)
            if (std::find(want.excluded.begin(), want.excluded.end(), static_cast<int32_t>(i)) == want.excluded.end())
                kept.push_back(c.pts[i]);
        expectSameEllipse(geometryOf(r->ellipse), referenceFit(kept), 1e-8, 1e-8);
        EXPECT_EQ(r->accepted, 1u);
    }
}

// Far outliers on exact points: the kept points' ellipse exactly, and the
// indices largest first.
TEST(EllipseExclusion, FarOutliersOnExactPoints) {
    const Geometry g{-3, 4, 6, 2, -0.4};
    auto pts = sample({.shape = g, .count = 10});
    pts[2] = {40, -30};
    pts[5] = {-25, 60};
    ScopedResult r;
    ASSERT_EQ(fit(pts, params(2), r.get()), 0);
    EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{5, 2}));
    EXPECT_LT(r->rmsError, 1e-10);
    expectSameEllipse(geometryOf(r->ellipse), g, 1e-9, 1e-9);

    auto one = sample({.shape = g, .count = 8});
    one[7] = {100, 100};
    ASSERT_EQ(fit(one, params(1), r.get()), 0);
    EXPECT_EQ(ignored(r.value), std::vector<int32_t>{7});
    expectSameEllipse(geometryOf(r->ellipse), g, 1e-9, 1e-9);
}

// Sets whose kept points are the same points give equal errors: the first
// set in lexicographic order wins. The copies sit where the kept sequences
// come out identical, so the errors are equal to the bit.
TEST(EllipseExclusion, TiesGoToTheFirstSet) {
    const Geometry g{0, 0, 4, 2, 0.3};
    const cmath_vect near = pointAt(g, 2.0);
    const cmath_vect outlier{near.x * 1.4, near.y * 1.4};
    // Two copies of an outlier at the end: excluding either leaves the
    // same points.
    auto ones = sample({.shape = g, .count = 12, .noise = 0.02, .seed = 8});
    ones.push_back(outlier);
    ones.push_back(outlier);
    ScopedResult r;
    ASSERT_EQ(fit(ones, params(1), r.get()), 0);
    EXPECT_EQ(ignored(r.value), std::vector<int32_t>{12});
    EXPECT_EQ(bruteForce(ones, 1).excluded, std::vector<int32_t>{12});

    // A far outlier at 10 and two copies of the centre at 11 and 12: every
    // set keeps one of them at least, and {10,11} and {10,12}, which keep
    // one copy of the centre, leave the same points and beat every other.
    auto pairs = sample({.shape = g, .count = 10, .noise = 0.02, .seed = 9});
    pairs.push_back({near.x * 8, near.y * 8});
    pairs.push_back({g.cx, g.cy});
    pairs.push_back(pairs.back());
    ASSERT_EQ(fit(pairs, params(2), r.get()), 0);
    EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{11, 10}));
    EXPECT_EQ(bruteForce(pairs, 2).excluded, (std::vector<int32_t>{11, 10}));
}

// A kept set on one line determines no ellipse and is passed over; when
// every set is, the search fails with the ellipse and indices as reset.
TEST(EllipseExclusion, DegenerateSetsArePassedOver) {
    const auto line = cfit_test::points({{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 10}, {6, 12}});
    ScopedResult r;
    makeStale(r.get(), 1, {3});
    EXPECT_EQ(fit(line, params(1), r.get()), cmath_err_degenerate);
    EXPECT_EQ(r->accepted, 0u);
    EXPECT_TRUE(isUnitCircle(r->ellipse));
    EXPECT_TRUE(ignored(r.value).empty());
    EXPECT_EQ(r->rmsError, 0.0);  // no set was measured

    // Five points on the x axis and two off it: the set that excludes the
    // two leaves a line and is passed over, and the search goes on.
    auto mixed = cfit_test::points({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    mixed.push_back({1, 2});
    mixed.push_back({3, -1.5});
    ASSERT_EQ(fit(mixed, params(2), r.get()), 0);
    const BruteForce want = bruteForce(mixed, 2);
    EXPECT_EQ(ignored(r.value), want.excluded);
    EXPECT_NEAR(r->rmsError, want.rms, 1e-12 * want.rms);
}

// ---------------------------------------------------------------------------
// Attention check
// ---------------------------------------------------------------------------

class EllipseExclusionAttention : public AttentionFixture {};

TEST_F(EllipseExclusionAttention, PolledOncePerSet) {
    struct Case {
        int n, k, polls;
    };
    for (const Case c : {Case{6, 1, 6}, Case{9, 2, 36}, Case{8, 3, 56}, Case{7, 0, 0}}) {
        stop.calls = 0;
        ScopedResult r;
        const auto pts = withOutliers(c.n, {}, 3, 0.05);
        ASSERT_EQ(fit(pts, params(c.k), r.get()), 0);
        EXPECT_EQ(stop.calls, c.polls) << c.n << " " << c.k;
    }
}

// A stop at the s-th poll leaves the best of the first s - 1 sets in
// ignoredIndices, so the order of the search shows: it is that of the
// brute force. The ellipse is not written and acceptance is not decided.
TEST_F(EllipseExclusionAttention, StopKeepsTheBestSetSoFar) {
    const auto pts = withOutliers(9, {{2, 0.3}, {6, -0.2}}, 7, 0.05);
    for (int32_t stopAt = 1; stopAt <= 36; stopAt += 5) {
        ScopedResult r;
        makeStale(r.get(), 1, {99});
        stop.calls = 0;
        stop.stopAt = stopAt;
        EXPECT_EQ(fit(pts, params(2), r.get()), AttentionStop::kStopCode);
        stop.stopAt = 0;
        EXPECT_EQ(stop.calls, stopAt);
        EXPECT_EQ(r->accepted, 0u);
        EXPECT_TRUE(isUnitCircle(r->ellipse));
        EXPECT_EQ(ignored(r.value), bruteForce(pts, 2, static_cast<std::size_t>(stopAt - 1)).excluded)
            << stopAt;
        if (stopAt == 1) {
            EXPECT_EQ(r->rmsError, 0.0);
        }
    }
}

}  // namespace
