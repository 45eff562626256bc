// Robust circle fits (method 0 of the unweighted entry points): the
// free-radius and fixed-radius searches against a brute force over every
// excluded set, exact circles with far outliers, the order of the excluded
// indices, invariance under moving the points, degenerate and duplicate
// points, the attention poll and failures part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "circle_test_support.hpp"

namespace {

using namespace circle_test;
using cfit_test::points;

std::vector<int32_t> sorted(std::vector<int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A noisy circle whose listed points are pushed radially by the given
// offsets (negative: inwards).
std::vector<cmath_vect> withOutliers(const CircleSet& s, const std::vector<int>& at,
                                     const std::vector<double>& offsets) {
    auto pts = makeCircleSet(s);
    for (std::size_t k = 0; k < at.size(); ++k) {
        cmath_vect& p = pts[static_cast<std::size_t>(at[k])];
        const double dx = p.x - s.cx, dy = p.y - s.cy, d = std::hypot(dx, dy);
        p = {s.cx + dx * (d + offsets[k]) / d, s.cy + dy * (d + offsets[k]) / d};
    }
    return pts;
}

// ---------------------------------------------------------------------------
// Against a brute force over every excluded set
// ---------------------------------------------------------------------------

struct BruteCase {
    int numIgnore;
    std::vector<int> at;
    std::vector<double> offsets;
    unsigned seed;
};

const BruteCase kBruteCases[] = {
    {1, {4}, {0.8}, 1},
    {1, {0}, {-0.6}, 2},
    {2, {2, 7}, {0.5, -0.7}, 3},
    {2, {1, 9}, {1.5, 0.9}, 4},
    {3, {0, 5, 6}, {-0.5, 0.9, 0.6}, 5},
    {3, {3, 4, 8}, {1.2, -0.8, 2.0}, 6},
};

// The search finds the excluded set whose Kasa circle has the smallest RMS
// distance of all sets, and that circle.
TEST(CircleRobustFit, FreeRadiusMatchesBruteForce) {
    for (const BruteCase& c : kBruteCases) {
        const CircleSet set{.cx = 1.5, .cy = -0.5, .r = 2.0, .noise = 0.03, .count = 10,
                            .seed = c.seed};
        const auto pts = withOutliers(set, c.at, c.offsets);
        const SubsetFit brute = bruteForceExclusion(pts, c.numIgnore);
        ScopedResult r;
        ASSERT_EQ(fit(pts, Params{.numIgnore = c.numIgnore}.get(), r.get()), 0) << c.seed;
        EXPECT_EQ(sorted(ignored(r.value)), brute.excluded) << c.seed;
        expectNearCircle(r->circle, brute.circle, cfit_test::kTight);
        EXPECT_NEAR(r->rmsError, brute.rms, cfit_test::kTight);
        EXPECT_EQ(r->accepted, 1u);
    }
}

// With a fixed radius the winning set is the one whose Kasa centre with
// that radius fits best; the final polish of the centre can only lower the
// error, and the radius stays as given.
TEST(CircleRobustFit, FixedRadiusMatchesBruteForce) {
    for (const BruteCase& c : kBruteCases) {
        const CircleSet set{.cx = 1.5, .cy = -0.5, .r = 2.0, .noise = 0.03, .count = 10,
                            .seed = c.seed};
        const auto pts = withOutliers(set, c.at, c.offsets);
        const double radius = 2.02;
        const SubsetFit brute = bruteForceExclusion(pts, c.numIgnore, radius);
        ScopedResult r;
        const auto p = Params{.numIgnore = c.numIgnore, .radiusMode = 1, .radius = radius}.get();
        ASSERT_EQ(fit(pts, p, r.get()), 0) << c.seed;
        EXPECT_EQ(sorted(ignored(r.value)), brute.excluded) << c.seed;
        EXPECT_EQ(r->circle.radius, radius);
        EXPECT_LE(r->rmsError, brute.rms + cfit_test::kTight);
        EXPECT_NEAR(r->rmsError, rmsDistance(r->circle, without(pts, brute.excluded)),
                    cfit_test::kTight);
        EXPECT_NEAR(r->circle.center.x, brute.circle.center.x, 0.05);
        EXPECT_NEAR(r->circle.center.y, brute.circle.center.y, 0.05);
    }
}

// ---------------------------------------------------------------------------
// Exact circles with far outliers, and the order of ignoredIndices
// ---------------------------------------------------------------------------

// The outliers nearer the centre than the circle come first, then those
// outside, each by ascending distance from the centre.
TEST(CircleRobustFit, ExactCirclePlusFarOutliers) {
    const CircleSet set{.cx = -3.0, .cy = 2.0, .r = 4.0, .count = 12};
    const auto pts = withOutliers(set, {1, 4, 6, 9, 10}, {30.0, -3.5, 10.0, -2.5, 50.0});
    const std::vector<int32_t> expected{4, 9, 6, 1, 10};
    const cmath_circle truth{{-3.0, 2.0}, 4.0};
    for (const uint32_t mode : {0u, 1u}) {
        ScopedResult r;
        ASSERT_EQ(fit(pts, Params{.numIgnore = 5, .radiusMode = mode, .radius = 4.0}.get(),
                      r.get()),
                  0);
        EXPECT_EQ(ignored(r.value), expected) << "radiusMode " << mode;
        expectNearCircle(r->circle, truth, 1e-10);
        EXPECT_NEAR(r->rmsError, 0.0, 1e-12);
    }
}

// One point far out, from 1e8 to 1e300: exclusion leaves it out and the
// rest fit as they do alone, as the brute force over every excluded set
// finds (of its sets holding the far point, those whose circle is not
// lost to rounding fit worse). Sums that hold the far point overflow or
// lose every digit of the others, so no window may take one in and out
// again, and no overflowed window may count as a fit.
TEST(CircleRobustFit, FarOutlierIsExcluded) {
    const CircleSet set{.cx = 3.0, .cy = -1.0, .r = 2.0, .start = 0.1, .count = 12};
    const cmath_circle truth{{3.0, -1.0}, 2.0};
    constexpr double kMaxOffset = 1e6;
    const auto noisy = withOutliers({.cx = 3.0, .cy = -1.0, .r = 2.0, .noise = 0.01, .count = 11},
                                    {4}, {0.7});
    for (const double far : {1e8, 1e10, 1e20, 1e78, 1e154, 1e300}) {
        for (const uint32_t mode : {0u, 1u}) {
            SCOPED_TRACE("far point at " + std::to_string(far) + ", radiusMode " +
                         std::to_string(mode));
            auto exact = makeCircleSet(set);
            exact.push_back({far, 0.5});
            const auto p = Params{.numIgnore = 1, .radiusMode = mode, .radius = 2.0}.get();
            ScopedResult r;
            ASSERT_EQ(fit(exact, p, r.get()), 0);
            EXPECT_EQ(ignored(r.value), std::vector<int32_t>{12});
            EXPECT_EQ(bruteForceExclusion(exact, 1, mode == 1 ? 2.0 : 0.0, kMaxOffset).excluded,
                      std::vector<int32_t>{12});
            expectNearCircle(r->circle, truth, 1e-12);
            EXPECT_LT(r->rmsError, 1e-12);

            // With noise and a second, ordinary outlier: both are left out
            // and the circle is the brute force's.
            auto pts = noisy;
            pts.insert(pts.begin() + 7, cmath_vect{-0.5 * far, far});
            const SubsetFit brute = bruteForceExclusion(pts, 2, mode == 1 ? 2.0 : 0.0, kMaxOffset);
            ASSERT_EQ(fit(pts, Params{.numIgnore = 2, .radiusMode = mode, .radius = 2.0}.get(),
                          r.get()),
                      0);
            EXPECT_EQ(sorted(ignored(r.value)), brute.excluded);
            if (mode == 0) {
                expectNearCircle(r->circle, brute.circle, 1e-9);
                EXPECT_NEAR(r->rmsError, brute.rms, 1e-9 * brute.rms);
            } else {  // the fit polishes the brute force's Kasa centre
                EXPECT_LE(r->rmsError, brute.rms * (1.0 + 1e-9));
            }
        }
    }
}

// The order holds however many points are left out: few, more than fit a
// short scan at each end, and more than half of the points.
TEST(CircleRobustFit, OrderOfManyExcludedPoints) {
    struct Case {
        int count;
        std::vector<int> at;
        std::vector<double> offsets;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {30,
         {0, 3, 5, 8, 11, 14, 17, 20, 23, 26},
         {-3.0, 9.0, -2.0, 7.0, -1.5, 30.0, 5.0, -3.5, 12.0, 6.0},
         {20, 0, 5, 11, 17, 26, 8, 3, 23, 14}},
        {9, {1, 2, 4, 6, 7}, {-3.0, 8.0, 20.0, -2.0, 5.0}, {1, 6, 7, 2, 4}},
    };
    for (const Case& c : cases) {
        const CircleSet set{.cx = 1.0, .cy = 2.0, .r = 4.0, .count = c.count};
        const auto pts = withOutliers(set, c.at, c.offsets);
        for (const uint32_t mode : {0u, 1u}) {
            ScopedResult r;
            const auto p = Params{.numIgnore = static_cast<int>(c.at.size()), .radiusMode = mode,
                                  .radius = 4.0};
            ASSERT_EQ(fit(pts, p.get(), r.get()), 0) << c.count;
            EXPECT_EQ(ignored(r.value), c.expected) << c.count << " " << mode;
            expectNearCircle(r->circle, cmath_circle{{1.0, 2.0}, 4.0}, 1e-9);
        }
    }
}

// Points at the same squared distance keep their input order: here two
// pairs of coinciding outliers, one pair inside the circle and one outside.
TEST(CircleRobustFit, EqualDistancesKeepInputOrder) {
    auto pts = makeCircleSet({.r = 3.0, .count = 9});
    pts[7] = pts[2] = cmath_vect{9.0, 1.0};
    pts[5] = pts[0] = cmath_vect{0.5, -0.2};
    for (const uint32_t mode : {0u, 1u}) {
        ScopedResult r;
        ASSERT_EQ(fit(pts, Params{.numIgnore = 4, .radiusMode = mode, .radius = 3.0}.get(),
                      r.get()),
                  0);
        EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{0, 5, 2, 7})) << mode;
        expectNearCircle(r->circle, cmath_circle{{0.0, 0.0}, 3.0}, 1e-10);
    }
}

// Of equal errors the first found wins: the earliest triple, then its run
// nearest the centre. Ten lattice points on the circle of radius 5 about
// the origin and two inside it: every run that leaves out both inner points
// fits exactly. The first triple (0, 1, 2) has the origin as its centre;
// its first exact run leaves out the inner points 10 and 11 and the two
// last of the circle points, all at distance 5 (equal distances in input
// order), 8 and 9.
TEST(CircleRobustFit, TiesKeepTheFirstRunFound) {
    const std::vector<cmath_vect> pts = {{5, 0},  {0, 5},  {-5, 0}, {0, -5}, {3, 4},  {4, 3},
                                         {-3, 4}, {-4, 3}, {3, -4}, {-4, -3}, {0, 0}, {1, 0}};
    for (const uint32_t mode : {0u, 1u}) {
        ScopedResult r;
        ASSERT_EQ(fit(pts, Params{.numIgnore = 4, .radiusMode = mode, .radius = 5.0}.get(),
                      r.get()),
                  0);
        EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{10, 11, 8, 9})) << mode;
        EXPECT_EQ(r->rmsError, 0.0) << mode;
    }
}

// ---------------------------------------------------------------------------
// Invariance under moving the points
// ---------------------------------------------------------------------------

// Shifting, scaling and rotating the points moves the circle with them and
// keeps the excluded set, also at small and large scales and far from the
// origin, for both searches and the fit of all points.
TEST(CircleRobustFit, InvariantUnderShiftScaleAndRotation) {
    const CircleSet set{.cx = 0.7, .cy = -0.4, .r = 1.0, .noise = 0.02, .count = 11};
    const auto base = withOutliers(set, {2, 8}, {0.6, -0.5});
    struct Move {
        const char* name;
        double scale, angle, dx, dy;
    };
    const Move moves[] = {
        {"shift", 1.0, 0.0, 25.0, -40.0}, {"rotate", 1.0, 2.1, 0.0, 0.0},
        {"small", 1e-3, 0.4, 0.0, 0.0},   {"large", 1e3, -0.9, 0.0, 0.0},
        {"far", 1.0, 0.0, 1e6, -3e6},
    };
    for (const int numIgnore : {0, 2}) {
        for (const uint32_t mode : {0u, 1u}) {
            const auto p = Params{.numIgnore = numIgnore, .radiusMode = mode, .radius = 1.01};
            ScopedResult ref;
            ASSERT_EQ(fit(base, p.get(), ref.get()), 0);
            for (const Move& m : moves) {
                const double c = std::cos(m.angle), s = std::sin(m.angle);
                auto map = [&](const cmath_vect& q) {
                    return cmath_vect{m.scale * (c * q.x - s * q.y) + m.dx,
                                      m.scale * (s * q.x + c * q.y) + m.dy};
                };
                std::vector<cmath_vect> moved;
                for (const cmath_vect& q : base) moved.push_back(map(q));
                auto pm = p;
                pm.radius *= m.scale;
                ScopedResult r;
                ASSERT_EQ(fit(moved, pm.get(), r.get()), 0) << m.name;
                EXPECT_EQ(ignored(r.value), ignored(ref.value)) << m.name;
                const cmath_vect centre = map(ref->circle.center);
                const double tol = 1e-7 * m.scale;
                EXPECT_NEAR(r->circle.center.x, centre.x, tol) << m.name << " " << numIgnore;
                EXPECT_NEAR(r->circle.center.y, centre.y, tol) << m.name << " " << numIgnore;
                EXPECT_NEAR(r->circle.radius, ref->circle.radius * m.scale, tol) << m.name;
                EXPECT_NEAR(r->rmsError, ref->rmsError * m.scale, tol) << m.name;
            }
        }
    }
}

// A small circle far out: the fit of all points against the same circle
// near the origin.
TEST(CircleRobustFit, SmallCircleFarFromTheOrigin) {
    const auto near = makeCircleSet({.cx = 0.0, .cy = 0.0, .r = 0.5, .noise = 0.01, .count = 20});
    std::vector<cmath_vect> far;
    for (const cmath_vect& q : near) far.push_back({q.x + 1e7, q.y - 3e7});
    ScopedResult a, b;
    ASSERT_EQ(fit(near, Params{}.get(), a.get()), 0);
    ASSERT_EQ(fit(far, Params{}.get(), b.get()), 0);
    EXPECT_NEAR(b->circle.center.x - 1e7, a->circle.center.x, 1e-6);
    EXPECT_NEAR(b->circle.center.y + 3e7, a->circle.center.y, 1e-6);
    EXPECT_NEAR(b->circle.radius, a->circle.radius, 1e-6);
    EXPECT_NEAR(b->rmsError, a->rmsError, 1e-6);
}

// ---------------------------------------------------------------------------
// Degenerate, duplicate and bad input
// ---------------------------------------------------------------------------

// Collinear or coinciding points determine no circle: rmsError +infinity,
// the circle untouched.
TEST(CircleRobustFit, CollinearAndCoincidentPoints) {
    const auto line = points({{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 10}});
    const auto same = points({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
    for (const auto* pts : {&line, &same}) {
        for (const int numIgnore : {0, 1, 2}) {
            for (const uint32_t mode : {0u, 1u}) {
                ScopedResult r;
                makeStale(r.get(), 1, {9});
                const auto p = Params{.numIgnore = numIgnore, .radiusMode = mode, .radius = 2.0};
                EXPECT_EQ(fit(*pts, p.get(), r.get()), cmath_err_degenerate)
                    << numIgnore << " " << mode;
                EXPECT_EQ(r->rmsError, kInf);
                expectSameCircle(r->circle, sentinelCircle());
                EXPECT_EQ(r->accepted, 1u);
            }
        }
    }
}

// Coinciding points are skipped as candidate pairs and triples but still
// count in every window.
TEST(CircleRobustFit, DuplicatePointsStillCount) {
    auto pts = makeCircleSet({.cx = 1.0, .cy = 1.0, .r = 2.0, .count = 6});
    pts.push_back(pts[0]);
    pts.push_back(pts[3]);
    pts.push_back({1.0, 9.0});  // far outside
    ScopedResult r;
    ASSERT_EQ(fit(pts, Params{.numIgnore = 1}.get(), r.get()), 0);
    EXPECT_EQ(ignored(r.value), std::vector<int32_t>{8});
    expectNearCircle(r->circle, cmath_circle{{1.0, 1.0}, 2.0}, 1e-10);
    EXPECT_NEAR(r->rmsError, 0.0, 1e-12);
}

// n = numIgnore + 3: every window holds three points, and the circle
// through them fits exactly.
TEST(CircleRobustFit, ThreePointsKept) {
    const auto pts = points({{0, 0}, {4, 0}, {0, 3}, {7, 7}, {-2, 5}});
    for (const uint32_t mode : {0u, 1u}) {
        ScopedResult r;
        ASSERT_EQ(fit(pts, Params{.numIgnore = 2, .radiusMode = mode, .radius = 2.5}.get(),
                      r.get()),
                  0);
        EXPECT_EQ(ignored(r.value).size(), 2u);
        const auto kept = without(pts, ignored(r.value));
        EXPECT_NEAR(rmsDistance(r->circle, kept), r->rmsError, cfit_test::kTight);
        if (mode == 0) {
            EXPECT_NEAR(r->rmsError, 0.0, 1e-12);
        }
    }
}

// A fixed radius of 0, infinity or NaN has no circle to fit, whichever fit
// would fix it: the check follows the emptying of ignoredIndices, nothing
// else is written.
TEST(CircleRobustFit, FixedRadiusMustBeFiniteAndPositive) {
    const auto pts = makeCircleSet({.count = 6});
    const std::vector<double> w(pts.size(), 1.0);
    for (const double radius : {0.0, kInf, kNaN}) {
        const Params cases[] = {
            {.numIgnore = 0, .radiusMode = 1, .radius = radius},
            {.numIgnore = 1, .radiusMode = 1, .radius = radius},
            {.radiusMode = 1, .radius = radius, .method = 2, .refine = 1},
        };
        for (const Params& p : cases) {
            for (const bool weighted : {false, true}) {
                if (weighted && p.numIgnore != 0) continue;
                ScopedResult r;
                makeStale(r.get(), 1, {4});
                const int32_t rc = weighted ? fitWeighted(pts, w, p.get(), r.get())
                                            : fit(pts, p.get(), r.get());
                EXPECT_EQ(rc, cmath_err_badRadius) << radius << " " << p.method << " " << weighted;
                EXPECT_EQ(r->rmsError, -42.0);
                EXPECT_EQ(r->accepted, 1u);
                expectSameCircle(r->circle, sentinelCircle());
                EXPECT_TRUE(ignored(r.value).empty());
            }
        }
    }
}

// The fixed-radius fit of all points: the given radius and a centre no
// worse than the closed-form one.
TEST(CircleRobustFit, FixedRadiusWithoutExclusion) {
    const auto pts = makeCircleSet(
        {.cx = 2.0, .cy = 3.0, .r = 5.0, .span = 3.0, .noise = 0.2, .count = 15});
    const cmath_circle kasa = referenceKasa(pts);
    const cmath_circle closedForm{kasa.center, 4.0};
    ScopedResult r;
    ASSERT_EQ(fit(pts, Params{.radiusMode = 1, .radius = 4.0}.get(), r.get()), 0);
    EXPECT_EQ(r->circle.radius, 4.0);
    EXPECT_LE(r->rmsError, rmsDistance(closedForm, pts) + cfit_test::kTight);
    EXPECT_NEAR(r->rmsError, rmsDistance(r->circle, pts), cfit_test::kTight);
    EXPECT_TRUE(ignored(r.value).empty());
}

// The first triple is nearly collinear, so its candidate centre lies about
// 5e5 away; the fixed-radius fit of all points still finds the centre.
TEST(CircleRobustFit, FixedRadiusAfterANearlyCollinearFirstTriple) {
    const double r = 5.0, h = 1e-3;
    const double sagitta = r - std::sqrt(r * r - h * h);  // the top point is (0, 0)
    auto pts = points({{-h, -sagitta}, {0.0, -sagitta + 1e-12}, {h, -sagitta}});
    for (const cmath_vect& q : makeCircleSet({.cy = -r, .r = r, .start = 0.3, .count = 12}))
        pts.push_back(q);
    const cmath_circle truth{{0.0, -r}, r};
    const cmath_circle kasa{referenceKasa(pts).center, r};
    ScopedResult res;
    ASSERT_EQ(fit(pts, Params{.radiusMode = 1, .radius = r}.get(), res.get()), 0);
    expectNearCircle(res->circle, truth, 1e-6);
    EXPECT_LE(res->rmsError, rmsDistance(kasa, pts) + 1e-12);
}

// A NaN coordinate makes its distances and every window holding it NaN;
// the search stays in bounds (the sanitizer build checks), never reports a
// NaN window, and excludes the NaN point, free or fixed radius.
TEST(CircleRobustFit, NaNPointIsExcluded) {
    auto pts = makeCircleSet({.count = 8});
    pts[3].y = kNaN;
    for (const uint32_t mode : {0u, 1u}) {
        ScopedResult r;
        ASSERT_EQ(fit(pts, Params{.numIgnore = 2, .radiusMode = mode}.get(), r.get()), 0);
        const auto excluded = ignored(r.value);
        ASSERT_EQ(excluded.size(), 2u);
        EXPECT_TRUE(excluded[0] == 3 || excluded[1] == 3) << "mode " << mode;
        expectNearCircle(r->circle, cmath_circle{{0.0, 0.0}, 1.0}, 1e-9);
        EXPECT_LT(r->rmsError, 1e-12);
    }
}

// ---------------------------------------------------------------------------
// Attention check and failures part-way
// ---------------------------------------------------------------------------

class CircleRobustAttention : public AttentionFixture {};

// Polled once per first index of a triple; the fit of all points does not
// search, and the fixed-radius fit of all points stops after its first
// candidate.
TEST_F(CircleRobustAttention, PolledOncePerFirstIndex) {
    const auto pts = makeCircleSet({.noise = 0.05, .count = 9});
    struct Case {
        Params p;
        int32_t polls;
    };
    const Case cases[] = {
        {{.numIgnore = 0}, 0},
        {{.numIgnore = 1}, 7},
        {{.numIgnore = 3}, 7},
        {{.numIgnore = 0, .radiusMode = 1}, 1},
        {{.numIgnore = 2, .radiusMode = 1}, 7},
    };
    for (const Case& c : cases) {
        stop.calls = 0;
        ScopedResult r;
        ASSERT_EQ(fit(pts, c.p.get(), r.get()), 0);
        EXPECT_EQ(stop.calls, c.polls) << c.p.numIgnore << " " << c.p.radiusMode;
    }
}

// The handler's code comes back unchanged; rmsError and ignoredIndices
// hold the best window so far, circle and acceptance are not written.
TEST_F(CircleRobustAttention, StopKeepsTheBestSoFar) {
    const auto pts = withOutliers({.r = 2.0, .noise = 0.02, .count = 10}, {3, 6}, {1.0, -0.8});
    for (const uint32_t mode : {0u, 1u}) {
        ScopedResult r;
        makeStale(r.get(), 1, {77});
        stop.calls = 0;
        stop.stopAt = 3;
        EXPECT_EQ(fit(pts, Params{.numIgnore = 2, .radiusMode = mode, .radius = 2.0}.get(),
                      r.get()),
                  AttentionStop::kStopCode);
        stop.stopAt = 0;
        EXPECT_EQ(stop.calls, 3);
        EXPECT_EQ(r->accepted, 1u);
        expectSameCircle(r->circle, sentinelCircle());
        EXPECT_TRUE(std::isfinite(r->rmsError));
        EXPECT_EQ(ignored(r.value).size(), 2u);
    }
}

// Every allocation of a search may fail: the code comes back, nothing
// leaks (the sanitizer build checks) and acceptance is not written. The
// circle is written only after the search: a failure in the fixed-radius
// fit's centre refinement leaves the search's circle there.
TEST(CircleRobustFit, AllocationFailuresAreReported) {
    const auto pts = withOutliers({.r = 2.0, .noise = 0.02, .count = 8}, {3}, {1.0});
    PointVector v(pts);
    for (const uint32_t mode : {0u, 1u}) {
        const auto p = Params{.numIgnore = 1, .radiusMode = mode, .radius = 2.0}.get();
        int failures = 0;
        for (int64_t nth = 1;; ++nth) {
            ScopedResult r;
            makeStale(r.get(), 1, {});
            csys_testing_failAllocation(nth);
            const int32_t rc = cmath_circleFitVector(&v.v, &p, r.get());
            csys_testing_failAllocation(0);
            if (rc >= 0) break;
            ++failures;
            ASSERT_EQ(rc, csys_err_outOfMemory) << mode << " " << nth;
            EXPECT_EQ(r->accepted, 1u);
            if (mode == 0 || r->circle.radius != 2.0) expectSameCircle(r->circle, sentinelCircle());
        }
        EXPECT_GE(failures, 4) << mode;
    }
}

}  // namespace
