// The fast paths of the line searches against the searches written out
// literally (literal_line_fits.hpp), on random and adversarial point sets
// large enough to take the fast paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "line_test_support.hpp"
#include "reference/literal_line_fits.hpp"
#include "src/line/exclusion_bound.hpp"

namespace {

using namespace line_test;

struct Sample {
    std::string name;
    std::vector<cmath_vect> pts;
};

std::vector<cmath_vect> shuffled(std::vector<cmath_vect> pts, unsigned seed) {
    std::mt19937 rng(seed);
    std::shuffle(pts.begin(), pts.end(), rng);
    return pts;
}

// Grid points (i, j), optionally turned by the integer rotation (3, 4)/5
// scaled by 5, so that rows and columns stay exact but leave the axes.
std::vector<cmath_vect> grid(int columns, int rows, bool turned, unsigned seed) {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j)
            pts.push_back(turned ? cmath_vect{3.0 * i - 4.0 * j, 4.0 * i + 3.0 * j}
                                 : cmath_vect{double(i), double(j)});
    return shuffled(pts, seed);
}

std::vector<cmath_vect> integerCloud(int count, int range, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(0, range);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < count; ++i) pts.push_back({double(u(rng)), double(u(rng) / 2)});
    return pts;
}

std::vector<cmath_vect> withDuplicates(std::vector<cmath_vect> pts, unsigned seed) {
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n; i += 3) pts.push_back(pts[i]);
    return shuffled(pts, seed);
}

std::vector<cmath_vect> onOneLine(int count, double step) {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < count; ++i) pts.push_back({-7.0 + step * i, 2.0 + 3.0 * step * i});
    return shuffled(pts, 5);
}

std::vector<cmath_vect> onCircle(int count) {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < count; ++i) {
        const double a = 6.283185307179586 * i / count;
        pts.push_back({3.0 + 10.0 * std::cos(a), -1.0 + 4.0 * std::sin(a)});
    }
    return shuffled(pts, 9);
}

// The adversarial sets and clouds random clouds.
std::vector<Sample> samples(int clouds) {
    std::vector<Sample> out;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        out.push_back({"noisy line " + std::to_string(seed),
                       makeLineSet({.angle = 0.4 * seed, .noise = 0.05, .count = 40 + 7 * int(seed),
                                    .outliers = {3, 17, 29}, .seed = seed})});
    }
    out.push_back({"far from the origin",
                   makeLineSet({.baseX = 3e7, .baseY = -2e7, .angle = 1.1, .length = 5.0,
                                .noise = 1e-4, .count = 50, .outliers = {10}, .outlier = 0.01,
                                .seed = 11})});
    out.push_back({"grid", grid(8, 6, false, 1)});
    out.push_back({"turned grid", grid(7, 7, true, 2)});
    out.push_back({"square grid", grid(6, 6, false, 3)});
    out.push_back({"integer cloud", integerCloud(60, 6, 4)});
    out.push_back({"duplicates", withDuplicates(makeLineSet({.angle = 2.0, .noise = 0.2,
                                                             .count = 36, .seed = 7}),
                                                8)});
    out.push_back({"one line, exact steps", onOneLine(40, 0.5)});
    out.push_back({"one line, rounded steps", onOneLine(40, 0.1)});
    out.push_back({"ellipse", onCircle(48)});
    std::mt19937 rng(20);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int r = 0; r < clouds; ++r) {
        std::vector<cmath_vect> cloud;
        const int count = 32 + 4 * r;
        const double stretch = 1.0 + 20.0 * unit(rng);
        for (int i = 0; i < count; ++i) cloud.push_back({stretch * unit(rng), unit(rng)});
        out.push_back({"random cloud " + std::to_string(r), cloud});
    }
    return out;
}

void expectSameFit(const literal::Fit& expected, int32_t rc, const cmath_lineFitResult& r) {
    ASSERT_EQ(rc, expected.rc);
    if (rc < 0) return;
    EXPECT_EQ(std::memcmp(&r.line, &expected.line, sizeof r.line), 0)
        << "line (" << r.line.cosine << ", " << r.line.sine << ", " << r.line.distance
        << ") against (" << expected.line.cosine << ", " << expected.line.sine << ", "
        << expected.line.distance << ")";
    EXPECT_EQ(r.rmsError, expected.error);
    EXPECT_EQ(ignored(r), expected.ignored);
}

// Without exclusion the zone comes from the hull: the same pair wins, so
// line, error and the empty exclusion list are the same to the bit.
TEST(FastMinimumZone, MatchesThePairSearchWithoutExclusion) {
    for (const Sample& s : samples(12)) {
        SCOPED_TRACE(s.name);
        ScopedResult r;
        const int32_t rc = fit(s.pts, params(0, kMinimumZone), r.get());
        expectSameFit(literal::minimumZone(s.pts, 0), rc, r.value);
    }
}

// With exclusion the candidate directions come from the first k + 1
// convex layers; the same pair and window win, so the result is the same
// to the bit, excluded indices and their order included.
TEST(FastMinimumZone, MatchesThePairSearchWithExclusion) {
    for (const Sample& s : samples(6)) {
        for (const int k : {1, 3}) {
            SCOPED_TRACE(s.name + ", k " + std::to_string(k));
            ScopedResult r;
            const int32_t rc = fit(s.pts, params(k, kMinimumZone), r.get());
            expectSameFit(literal::minimumZone(s.pts, k), rc, r.value);
        }
    }
}

// Least-squares band exclusion: the band errors are sums of many terms, so
// two bands whose errors agree to rounding may come out in either order;
// otherwise the same points are excluded, in the same order. The reported
// line and error are measured on the kept points either way, and never
// worse than the pair search's.
TEST(FastBandExclusion, MatchesThePairSearch) {
    for (const Sample& s : samples(6)) {
        for (const int k : {4, 5}) {
            if (s.pts.size() <= 8u * k) continue;
            SCOPED_TRACE(s.name + ", k " + std::to_string(k));
            ScopedResult r;
            const int32_t rc = fit(s.pts, params(k), r.get());
            const literal::Fit expected = literal::bandExclusion(s.pts, k);
            ASSERT_EQ(rc, expected.rc);
            if (rc < 0) continue;
            const auto got = ignored(r.value);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(k));
            const auto kept = subset(s.pts, keptMask(s.pts.size(), got));
            const ReferenceLine ref = referenceLine(kept);
            const double scale = 1e-9 * (1.0 + ref.firstSingular / std::sqrt(kept.size()));
            // The error is the kept points' distance from the line.
            EXPECT_NEAR(r->rmsError, rmsOf(distancesFrom(kept, r->line)), 1e-12 * (1 + r->rmsError));
            EXPECT_NEAR(r->rmsError, ref.rms, scale);
            EXPECT_LE(r->rmsError, expected.error + scale);
            if (got != expected.ignored) {
                EXPECT_NEAR(r->rmsError, expected.error, scale) << "a different band, not a tie";
            } else {
                EXPECT_NEAR(r->line.cosine, expected.line.cosine, 1e-9);
                EXPECT_NEAR(r->line.sine, expected.line.sine, 1e-9);
                EXPECT_NEAR(r->line.distance, expected.line.distance, scale);
            }
        }
    }
}

// Sets large enough for the pruned exclusion of k points.
std::vector<Sample> exclusionSamples(int k) {
    const int n = k == 2 ? 420 : 70;
    std::vector<Sample> out;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        LineSet set{.angle = 0.7 * seed, .length = 100.0, .noise = 0.05, .count = n, .seed = seed};
        for (int o = 0; o < static_cast<int>(seed % 4); ++o) set.outliers.push_back(5 + 11 * o);
        out.push_back({"noisy line, " + std::to_string(seed % 4) + " outliers", makeLineSet(set)});
    }
    out.push_back({"far from the origin",
                   makeLineSet({.baseX = -4e6, .baseY = 9e6, .angle = 2.5, .length = 30.0,
                                .noise = 1e-3, .count = n, .outliers = {7, 8}, .outlier = 0.1,
                                .seed = 21})});
    out.push_back({"grid", grid(k == 2 ? 35 : 14, k == 2 ? 12 : 5, false, 6)});
    out.push_back({"turned grid", grid(k == 2 ? 30 : 12, k == 2 ? 14 : 6, true, 7)});
    out.push_back({"duplicates",
                   withDuplicates(makeLineSet({.angle = 1.0, .length = 50.0, .noise = 0.1,
                                               .count = n * 3 / 4, .outliers = {2}, .seed = 8}),
                                  9)});
    out.push_back({"one line", onOneLine(n, 0.25)});
    return out;
}

// The pruned search finds the set trying every set finds, or one whose
// error agrees with it to rounding; its line and error are those of its
// kept points.
TEST(FastExhaustiveExclusion, MatchesEverySetTried) {
    for (const int k : {2, 3}) {
        for (const Sample& s : exclusionSamples(k)) {
            SCOPED_TRACE(s.name + ", k " + std::to_string(k));
            ScopedResult r;
            const int32_t rc = fit(s.pts, params(k), r.get());
            const literal::Fit expected = literal::exhaustive(s.pts, k);
            ASSERT_EQ(rc, expected.rc);
            const auto got = ignored(r.value);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(k));
            const auto kept = subset(s.pts, keptMask(s.pts.size(), got));
            const ReferenceLine ref = referenceLine(kept);
            const double scale = 1e-9 * (1.0 + ref.firstSingular / std::sqrt(kept.size()));
            EXPECT_NEAR(r->rmsError, rmsOf(distancesFrom(kept, r->line)), 1e-12 * (1 + r->rmsError));
            EXPECT_NEAR(r->rmsError, ref.rms, scale);
            if (got != expected.ignored) {
                const auto theirs = subset(s.pts, keptMask(s.pts.size(), expected.ignored));
                EXPECT_NEAR(r->rmsError, referenceLine(theirs).rms, scale) << "not a tie";
            } else {
                EXPECT_NEAR(r->line.cosine, expected.line.cosine, 1e-9);
                EXPECT_NEAR(r->line.sine, expected.line.sine, 1e-9);
            }
        }
    }
}

// The pruning bound against every excluded set of small random sets: for
// each set whose best normal lies in the arc, its residual sum is at least
// the bound of its own points' projections.
TEST(FastExhaustiveExclusion, BoundHoldsForEverySet) {
    std::mt19937 rng(33);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 7 + trial % 5;
        std::vector<cmath_vect> pts;
        const double stretch = 1.0 + 4.0 * unit(rng);
        for (int i = 0; i < n; ++i) pts.push_back({stretch * unit(rng), unit(rng) + 0.3 * unit(rng)});
        // The scatter about the centroid, computed independently.
        double cx = 0, cy = 0;
        for (const auto& p : pts) cx += p.x / n, cy += p.y / n;
        cfit::line::LineSums::Scatter c{cx, cy, 0, 0, 0};
        for (const auto& p : pts) {
            c.xx += (p.x - cx) * (p.x - cx);
            c.yy += (p.y - cy) * (p.y - cy);
            c.xy += (p.x - cx) * (p.y - cy);
        }
        const double from = 3.0 * unit(rng), width = 0.05 + 0.3 * unit(rng);
        const cfit::line::NormalArc arc{from, from + width};
        const cmath_vect u1 = cfit::line::arcNormal(arc.from), u2 = cfit::line::arcNormal(arc.to);
        for (const int k : {1, 2, 3}) {
            forEachExcludedSet(pts.size(), k, [&](const std::vector<int32_t>& set) {
                const ReferenceLine kept = referenceLine(subset(pts, keptMask(pts.size(), set)));
                // The kept set's best normal, as an angle in [from, from + pi).
                double normal = std::atan2(kept.direction.x(), -kept.direction.y());
                normal -= 3.141592653589793 * std::floor((normal - arc.from) / 3.141592653589793);
                if (normal > arc.to) return;
                // The bound as exclusion_bound.hpp states it, for m points
                // and the r of this set: min_I u.C.u - m / (m - r) * sum_S w(I).
                double projections = 0.0;
                for (const int32_t i : set)
                    projections += cfit::line::largestProjection({pts[i].x - cx, pts[i].y - cy}, u1, u2);
                const double m = static_cast<double>(pts.size()), r = static_cast<double>(set.size());
                const double bound = cfit::line::smallestQuadratic(c, arc) - m / (m - r) * projections;
                const double residual = kept.secondSingular * kept.secondSingular;
                EXPECT_GE(residual, bound - 1e-12) << "trial " << trial << " k " << k;
                ++checked;
            });
        }
    }
    EXPECT_GT(checked, 100);
}

}  // namespace

namespace {

class FastPathAttention : public AttentionFixture {};

// The fast paths poll as often as the searches they stand for (once per
// outer iteration: per point, or per first excluded index), and a stop
// leaves the best found so far: the band searches its error and excluded
// indices but not the line, the exhaustive search its line and error but
// not the indices.
TEST_F(FastPathAttention, PollsAsOftenAndStopsWithABestSoFar) {
    const auto pts = makeLineSet({.noise = 0.1, .count = 70, .outliers = {4, 30}, .seed = 3});
    struct Case {
        cmath_lineFitParams p;
        int32_t polls;
        bool bandSearch;
    };
    const Case cases[] = {
        {params(0, kMinimumZone), 70, true},
        {params(2, kMinimumZone), 70, true},
        {params(5), 70, true},
        {params(3), 68, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "numIgnore " << c.p.numIgnore << " mode " << c.p.fitMode);
        ScopedResult r;
        stop.calls = 0;
        ASSERT_EQ(fit(pts, c.p, r.get()), 0);
        EXPECT_EQ(stop.calls, c.polls);
        const double least = r->rmsError;
        for (const int32_t stopAt : {1, 2, c.polls}) {
            SCOPED_TRACE(stopAt);
            makeStale(r.get(), 1, {77});
            stop.calls = 0;
            stop.stopAt = stopAt;
            EXPECT_EQ(fit(pts, c.p, r.get()), AttentionStop::kStopCode);
            stop.stopAt = 0;
            EXPECT_EQ(stop.calls, stopAt);
            EXPECT_EQ(r->accepted, 1u);
            if (stopAt == 1) {
                EXPECT_EQ(r->rmsError, kInf);
                expectSameLine(r->line, sentinelLine());
                EXPECT_EQ(ignored(r.value), std::vector<int32_t>{77});
                continue;
            }
            EXPECT_GE(r->rmsError, least * (1 - 1e-12));
            EXPECT_LT(r->rmsError, 100 * least);
            if (c.bandSearch) {
                expectSameLine(r->line, sentinelLine());
                EXPECT_EQ(ignored(r.value).size(), static_cast<std::size_t>(c.p.numIgnore));
            } else {
                EXPECT_NE(r->line.distance, sentinelLine().distance);
                EXPECT_EQ(ignored(r.value), std::vector<int32_t>{77});
            }
        }
    }
}

}  // namespace
