// Total-least-squares line and its exhaustive exclusion of up to three
// points, against an SVD of the centred points and a brute-force search
// over every excluded set.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "line_test_support.hpp"

namespace {

using namespace line_test;
using cfit_test::points;

const double kHalfRoot2 = std::sqrt(0.5);

// ---------------------------------------------------------------------------
// The closed-form line and its sign rules
// ---------------------------------------------------------------------------

// The direction has s >= 0 unless the distance would come out negative,
// in which case direction and distance are negated together.
TEST(LeastSquaresLine, DirectionAndDistanceSigns) {
    struct Case {
        const char* name;
        std::vector<cmath_vect> pts;
        double cosine, sine, distance;
    };
    const Case cases[] = {
        {"y = 1", points({{0, 1}, {1, 1}, {2, 1}}), 1.0, 0.0, 1.0},
        {"y = -1", points({{0, -1}, {1, -1}, {2, -1}}), -1.0, 0.0, 1.0},
        {"x = 2", points({{2, 0}, {2, 1}, {2, 3}}), 0.0, -1.0, 2.0},
        {"x = -2", points({{-2, 0}, {-2, 1}, {-2, 3}}), 0.0, 1.0, 2.0},
        {"y = x", points({{0, 0}, {1, 1}, {2, 2}}), kHalfRoot2, kHalfRoot2, 0.0},
        {"y = -x", points({{-1, 1}, {0, 0}, {1, -1}}), -kHalfRoot2, kHalfRoot2, 0.0},
        {"y = x + 2", points({{0, 2}, {1, 3}, {3, 5}}), kHalfRoot2, kHalfRoot2, 2 * kHalfRoot2},
        {"y = x - 2", points({{2, 0}, {3, 1}, {5, 3}}), -kHalfRoot2, -kHalfRoot2, 2 * kHalfRoot2},
    };
    for (const Case& c : cases) {
        ScopedResult r;
        ASSERT_EQ(fit(c.pts, params(0), r.get()), 0) << c.name;
        EXPECT_NEAR(r->line.cosine, c.cosine, cfit_test::kExact) << c.name;
        EXPECT_NEAR(r->line.sine, c.sine, cfit_test::kExact) << c.name;
        EXPECT_NEAR(r->line.distance, c.distance, cfit_test::kExact) << c.name;
        EXPECT_NEAR(r->rmsError, 0.0, cfit_test::kExact) << c.name;
        EXPECT_TRUE(ignored(r.value).empty());
    }
}

// Sets whose scatter is the same in every direction, or that have fewer
// than two distinct points, determine no line.
TEST(LeastSquaresLine, UndeterminedSetsFail) {
    const std::vector<cmath_vect> cases[] = {
        {},
        points({{3, 4}}),
        points({{3, 4}, {3, 4}, {3, 4}}),
        points({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),  // square: the same scatter every way
        points({{5, 5}, {-3, 5}, {-3, -3}, {5, -3}, {1, 1}}),
    };
    for (const auto& pts : cases) {
        ScopedResult r;
        makeStale(r.get(), 1, {4});
        EXPECT_EQ(fit(pts, params(0), r.get()), cmath_err_degenerate) << pts.size();
        EXPECT_EQ(r->rmsError, kInf);
        EXPECT_EQ(r->accepted, 1u);
        expectSameLine(r->line, sentinelLine());
        EXPECT_EQ(ignored(r.value), std::vector<int32_t>{4});
    }
}

void expectMatchesReference(std::span<const cmath_vect> pts, const cmath_lineFitResult& r,
                            double tolerance) {
    const ReferenceLine ref = referenceLine(pts);
    // Parallel to the principal axis, through the centroid, same RMS.
    EXPECT_NEAR(r.line.cosine * ref.direction.y() - r.line.sine * ref.direction.x(), 0.0,
                tolerance);
    const double centroidOffset =
        r.line.cosine * ref.centroid.y() - r.line.sine * ref.centroid.x() -
        (r.line.distance - (r.line.cosine * ref.origin.y() - r.line.sine * ref.origin.x()));
    EXPECT_NEAR(centroidOffset, 0.0, tolerance * (1.0 + ref.firstSingular));
    // The error comes from running sums: its square is exact to rounding of
    // the squared spread of the points around the first one.
    const double spread2 = ref.centroid.squaredNorm() +
                           ref.firstSingular * ref.firstSingular / static_cast<double>(pts.size());
    EXPECT_NEAR(r.rmsError * r.rmsError, ref.rms * ref.rms, 1e-14 * (1.0 + spread2));
    EXPECT_NEAR(std::hypot(r.line.cosine, r.line.sine), 1.0, cfit_test::kExact);
    EXPECT_GE(r.line.distance, 0.0);
}

TEST(LeastSquaresLine, MatchesSvdOfCentredPoints) {
    struct Case {
        const char* name;
        LineSet set;
    };
    const double pi = std::acos(-1.0);
    const Case cases[] = {
        {"noisy", {.angle = 0.7, .noise = 0.3, .count = 40}},
        {"noisy, negative distance",
         {.baseX = 5, .baseY = -8, .angle = 2.2, .noise = 0.2, .count = 25, .seed = 2}},
        {"outliers kept",
         {.angle = -1.1, .noise = 0.1, .count = 30, .outliers = {2, 17}, .outlier = 20}},
        {"far from origin",
         {.baseX = 1e4, .baseY = -3e4, .angle = 0.4, .noise = 0.05, .count = 30, .seed = 3}},
        {"vertical",
         {.baseX = -3, .baseY = 1, .angle = pi / 2, .noise = 0.05, .count = 20, .seed = 4}},
        {"horizontal",
         {.baseX = 2, .baseY = -6, .angle = 0.0, .noise = 0.05, .count = 20, .seed = 5}},
        {"two points", {.angle = 1.9, .noise = 0.0, .count = 2, .seed = 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pts = makeLineSet(c.set);
        ScopedResult r;
        ASSERT_EQ(fit(pts, params(0), r.get()), 0);
        expectMatchesReference(pts, r.value, cfit_test::kTight);
    }
}

// Far from the origin the sums of raw coordinate powers would lose every
// digit of a tiny residual: points near (1e6, 3e6) within 1e-7 of a line.
TEST(LeastSquaresLine, TinyResidualFarFromOriginKeepsItsDigits) {
    const double c = 0.6, s = 0.8;
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 20; ++i) {
        const double t = 0.01 * i;
        const double o = 1e-7 * std::sin(1.3 * i + 0.4);
        pts.push_back({1e6 + t * c - o * s, 3e6 + t * s + o * c});
    }
    const ReferenceLine ref = referenceLine(pts);
    ASSERT_GT(ref.rms, 3e-8);
    for (const int32_t numIgnore : {0, 1}) {
        ScopedResult r;
        ASSERT_EQ(fit(pts, params(numIgnore), r.get()), 0);
        if (numIgnore == 0) {
            EXPECT_NEAR(r->rmsError / ref.rms, 1.0, 1e-4);
        }
        EXPECT_LT(r->rmsError, 1.01 * ref.rms);
        // Every point is within a few residuals of the reported line.
        for (const cmath_vect& p : pts) EXPECT_LT(std::fabs(signedDistance(r->line, p)), 5e-7);
    }
}

// ---------------------------------------------------------------------------
// Exhaustive exclusion
// ---------------------------------------------------------------------------

// The reported error is measured on the kept points about the reported
// line. Points a tiny 2^-12 off a long line: the residual sum formed from
// the running sums cancels in its leading digits here, and after the
// removals and additions of an exclusion search it drifts further.
TEST(ExhaustiveExclusion, ErrorIsMeasuredOnTheKeptPoints) {
    const double h = std::ldexp(1.0, -12);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 300; ++i) {
        const double x = 0.5 * i;
        pts.push_back({x, 3.0 + 0.25 * x + (i % 2 ? h : -h)});
    }
    struct Case {
        int32_t numIgnore;
        std::vector<int32_t> excluded;  // moved off the line by 20 and more
    };
    const Case cases[] = {{0, {}}, {1, {40}}, {2, {40, 150}}, {3, {40, 150, 220}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numIgnore);
        std::vector<cmath_vect> sample = pts;
        for (const int32_t i : c.excluded) sample[static_cast<std::size_t>(i)].y += 20.0 + i / 10;
        ScopedResult r;
        ASSERT_EQ(fit(sample, params(c.numIgnore), r.get()), 0);
        ASSERT_EQ(ignored(r.value), c.excluded);
        const auto keep = keptMask(sample.size(), c.excluded);
        long double sum = 0.0L;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < sample.size(); ++i) {
            if (!keep[i]) continue;
            const auto& p = sample[i];
            const long double d = static_cast<long double>(r->line.cosine) * p.y -
                                  static_cast<long double>(r->line.sine) * p.x - r->line.distance;
            sum += d * d;
            ++kept;
        }
        const double about = static_cast<double>(std::sqrt(sum / kept));
        EXPECT_NEAR(r->rmsError / about, 1.0, 1e-12);
        // No line comes closer to the kept points than their principal axis.
        const double least = referenceLine(subset(sample, keep)).rms;
        EXPECT_NEAR(r->rmsError / least, 1.0, 1e-12);
    }
}

TEST(ExhaustiveExclusion, MatchesBruteForceOverEveryExcludedSet) {
    for (int k = 1; k <= 3; ++k) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "k " << k << " seed " << seed);
            LineSet set{
                .angle = 0.5 * seed, .noise = 0.2, .count = 11, .outlier = 3.0, .seed = seed};
            for (int o = 0; o < k; ++o)
                set.outliers.push_back((3 * o + static_cast<int>(seed)) % 11);
            if (seed == 4) set.baseX = 1e4, set.baseY = -3e4;
            const auto pts = makeLineSet(set);
            ScopedResult r;
            ASSERT_EQ(fit(pts, params(k), r.get()), 0);
            const SubsetFit ref = bruteForceExclusion(pts, k);
            EXPECT_EQ(ignored(r.value), ref.excluded);
            EXPECT_NEAR(r->rmsError, ref.rms, cfit_test::kTight);
            std::vector<bool> keep(pts.size(), true);
            for (int32_t i : ref.excluded) keep[static_cast<std::size_t>(i)] = false;
            expectMatchesReference(subset(pts, keep), r.value, cfit_test::kTight);
        }
    }
}

TEST(ExhaustiveExclusion, OutlierIsFoundWherever) {
    ScopedResult r;
    ASSERT_EQ(fit(points({{0, 0}, {1, 0}, {2, 0}, {0, 10}}), params(1), r.get()), 0);
    EXPECT_EQ(ignored(r.value), std::vector<int32_t>{3});
    EXPECT_NEAR(r->rmsError, 0.0, cfit_test::kExact);
    ASSERT_EQ(fit(points({{0, 10}, {0, 0}, {1, 0}, {2, 0}}), params(1), r.get()), 0);
    EXPECT_EQ(ignored(r.value), std::vector<int32_t>{0});
    EXPECT_NEAR(r->line.distance, 0.0, cfit_test::kExact);
    EXPECT_NEAR(std::fabs(r->line.cosine), 1.0, cfit_test::kExact);
}

// Mirror-image outliers give equal errors; the set that comes first in
// lexicographic order is kept.
TEST(ExhaustiveExclusion, EqualErrorsKeepTheFirstSet) {
    const auto pts = points({{-1.5, 0}, {-0.5, 0}, {0.5, 0}, {1.5, 0}, {0, 1}, {0, -1}});
    ScopedResult r;
    ASSERT_EQ(fit(pts, params(1), r.get()), 0);
    EXPECT_EQ(ignored(r.value), std::vector<int32_t>{4});
    const auto swapped = points({{-1.5, 0}, {-0.5, 0}, {0.5, 0}, {1.5, 0}, {0, -1}, {0, 1}});
    ASSERT_EQ(fit(swapped, params(1), r.get()), 0);
    EXPECT_EQ(ignored(r.value), std::vector<int32_t>{4});
    // Excluding {0, 4} leaves the x axis, excluding {1, 3} the y axis.
    const auto cross = points({{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}});
    ASSERT_EQ(fit(cross, params(2), r.get()), 0);
    EXPECT_EQ(r->rmsError, 0.0);
    EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{0, 4}));
}

// One degenerate kept set fails the whole search, even after good ones: the
// best candidate so far stays in line and rmsError, the indices are not
// written and acceptance keeps its earlier value.
TEST(ExhaustiveExclusion, DegenerateKeptSetFailsTheSearch) {
    ScopedResult r;
    makeStale(r.get(), 1, {9});
    EXPECT_EQ(fit(points({{0, 0}, {0, 0}, {5, 5}}), params(1), r.get()), cmath_err_degenerate);
    EXPECT_EQ(r->rmsError, 0.0);
    EXPECT_NEAR(r->line.cosine, kHalfRoot2, cfit_test::kExact);
    EXPECT_NEAR(r->line.sine, kHalfRoot2, cfit_test::kExact);
    EXPECT_NEAR(r->line.distance, 0.0, cfit_test::kExact);
    EXPECT_EQ(ignored(r.value), std::vector<int32_t>{9});
    EXPECT_EQ(r->accepted, 1u);

    // With two points every candidate keeps one: nothing was found.
    makeStale(r.get(), 1, {9});
    EXPECT_EQ(fit(points({{0, 0}, {1, 1}}), params(1), r.get()), cmath_err_degenerate);
    EXPECT_EQ(r->rmsError, kInf);
    expectSameLine(r->line, sentinelLine());
    EXPECT_EQ(ignored(r.value), std::vector<int32_t>{9});
}

}  // namespace
