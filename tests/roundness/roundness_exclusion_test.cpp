// The maximum inscribed circle with exclusion against the exact problem
// over every excluded subset: for each set S of numIgnore points, the
// largest circle centred in the hull of all the points with no point
// outside S inside it. On profiles with missing arcs the optimum often sits
// on the hull's boundary, at or next to an excluded point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "cfit.h"
#include "roundness_test_support.hpp"

namespace {

using Pts = std::vector<cmath_vect>;
using roundness_test::ScopedRoundness;

double dist(const cmath_vect& a, const cmath_vect& b) { return std::hypot(a.x - b.x, a.y - b.y); }

double side(const cmath_vect& u, const cmath_vect& v, const cmath_vect& p) {
    return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x);
}

// The hull's edges, each with every point on its left or on it; empty when
// the points are collinear.
std::vector<std::pair<cmath_vect, cmath_vect>> hullEdges(const Pts& s) {
    std::vector<std::pair<cmath_vect, cmath_vect>> edges;
    for (std::size_t a = 0; a < s.size(); ++a)
        for (std::size_t b = 0; b < s.size(); ++b) {
            if (a == b) continue;
            bool allLeft = true, someStrictly = false;
            for (const auto& p : s) {
                const double t = side(s[a], s[b], p);
                allLeft = allLeft && t >= -1e-12;
                someStrictly = someStrictly || t > 1e-12;
            }
            if (allLeft && someStrictly) edges.emplace_back(s[a], s[b]);
        }
    return edges;
}

bool insideEdges(const std::vector<std::pair<cmath_vect, cmath_vect>>& edges, const cmath_vect& c) {
    for (const auto& [u, v] : edges)
        if (side(u, v, c) < -1e-9 * dist(u, v)) return false;
    return true;
}

// The largest circle centred in the hull of all the points (its edges)
// with no kept point inside: centres where three kept points are
// equidistant, where the bisector of two kept points crosses a hull edge,
// and the hull vertices.
double largestEmptyCircle(const std::vector<std::pair<cmath_vect, cmath_vect>>& edges, const Pts& kept) {
    Pts centres;
    const std::size_t n = kept.size();
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b)
            for (std::size_t c = b + 1; c < n; ++c) {
                const cmath_vect &p = kept[a], &q = kept[b], &r = kept[c];
                const double d = 2 * side(p, q, r);
                if (std::fabs(d) < 1e-12) continue;
                const double q2 = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
                const double r2 = (r.x - p.x) * (r.x - p.x) + (r.y - p.y) * (r.y - p.y);
                centres.push_back({p.x + ((r.y - p.y) * q2 - (q.y - p.y) * r2) / d,
                                   p.y + ((q.x - p.x) * r2 - (r.x - p.x) * q2) / d});
            }
    for (const auto& [u, v] : edges) {
        centres.push_back(u);
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = a + 1; b < n; ++b) {
                // |x - p|^2 - |x - q|^2 is linear along the edge.
                auto f = [&](const cmath_vect& x) {
                    return dist(x, kept[a]) * dist(x, kept[a]) - dist(x, kept[b]) * dist(x, kept[b]);
                };
                const double fu = f(u), fv = f(v);
                if (fu == fv || (fu > 0) == (fv > 0)) continue;
                const double t = fu / (fu - fv);
                centres.push_back({u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)});
            }
    }
    double best = -1.0;
    for (const auto& c : centres) {
        if (!insideEdges(edges, c)) continue;
        double r = std::numeric_limits<double>::infinity();
        for (const auto& p : kept) r = std::min(r, dist(c, p));
        best = std::max(best, r);
    }
    return best;
}

// The best over every set of k excluded points; the hull is that of all.
double exactInscribed(const Pts& pts, int k) {
    const auto edges = hullEdges(pts);
    std::vector<int> drop(pts.size(), 0);
    std::fill(drop.end() - k, drop.end(), 1);
    double best = -1.0;
    do {
        Pts kept;
        for (std::size_t i = 0; i < pts.size(); ++i)
            if (drop[i] == 0) kept.push_back(pts[i]);
        best = std::max(best, largestEmptyCircle(edges, kept));
    } while (std::next_permutation(drop.begin(), drop.end()));
    return best;
}

// A measured profile with a missing arc: n points at random angles outside
// the gap, radius 1 with form error.
Pts gappedProfile(unsigned seed, int n) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> gapWidth(0.6, 2.6), start(0, 2 * std::numbers::pi), form(-0.12, 0.12);
    const double gap = gapWidth(g), from = start(g);
    std::uniform_real_distribution<double> angle(gap, 2 * std::numbers::pi);
    Pts p;
    for (int i = 0; i < n; ++i) {
        const double t = from + angle(g), r = 1.0 + form(g);
        p.push_back({0.4 + r * std::cos(t), -1.3 + r * std::sin(t)});
    }
    return p;
}

// The record is the circle of its centre: centred in the hull of all the
// points, the excluded ones its nearest, its inner radius the nearest kept
// point, its outer the farthest.
void expectRecordOfItsCentre(const Pts& pts, const cfit_roundnessResult& r, int k) {
    const std::vector<int32_t> ign(r.ignoredIndices.data, r.ignoredIndices.data + r.ignoredIndices.size);
    ASSERT_EQ(ign.size(), static_cast<std::size_t>(k));
    EXPECT_TRUE(insideEdges(hullEdges(pts), r.center)) << "centre outside the hull of the points";
    double lo = std::numeric_limits<double>::infinity(), hi = 0, farthestExcluded = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const double d = dist(r.center, pts[i]);
        if (std::binary_search(ign.begin(), ign.end(), static_cast<int32_t>(i)))
            farthestExcluded = std::max(farthestExcluded, d);
        else
            lo = std::min(lo, d), hi = std::max(hi, d);
    }
    EXPECT_LE(farthestExcluded, lo + 1e-12) << "an excluded point is not among the nearest";
    EXPECT_NEAR(r.innerRadius, lo, 1e-12);
    EXPECT_NEAR(r.outerRadius, hi, 1e-12);
}

TEST(RoundnessExclusion, SevenPointsWithTheOptimumAtAnExcludedHullVertex) {
    // Point 0 is a hull vertex far from the others: the circle centred at
    // it, with it excluded, is the largest.
    const Pts pts{{3.282, 4.079}, {-4.354, 1.937}, {-4.401, 1.907}, {-4.689, -0.396},
                  {-3.913, -3.168}, {-3.809, -4.930}, {-1.391, -4.688}};
    const double exact = exactInscribed(pts, 1);
    EXPECT_NEAR(exact, 7.930741, 1e-6);
    ScopedRoundness r;
    const cfit_roundnessParams params{1};
    ASSERT_EQ(cfit_maximumInscribedCircle(pts.data(), 7, &params, r.get()), 0);
    EXPECT_NEAR(r->innerRadius, exact, 1e-9);
    EXPECT_NEAR(r->center.x, 3.282, 1e-9);
    EXPECT_NEAR(r->center.y, 4.079, 1e-9);
    EXPECT_EQ(std::vector<int32_t>(r->ignoredIndices.data, r->ignoredIndices.data + r->ignoredIndices.size),
              std::vector<int32_t>{0});
    expectRecordOfItsCentre(pts, *r.get(), 1);
}

struct GappedCase {
    unsigned seed;
    int n;
    int numIgnore;
};

void PrintTo(const GappedCase& c, std::ostream* os) { *os << "seed" << c.seed << "_n" << c.n << "_k" << c.numIgnore; }

std::vector<GappedCase> gappedCases() {
    std::vector<GappedCase> cases;
    for (unsigned seed = 1; seed <= 60; ++seed) cases.push_back({seed, 7 + static_cast<int>(seed % 6), 1 + static_cast<int>(seed % 3)});
    return cases;
}

class GappedProfiles : public ::testing::TestWithParam<GappedCase> {};

TEST_P(GappedProfiles, InscribedCircleIsTheExactOptimumOverEveryExcludedSet) {
    const GappedCase& c = GetParam();
    const Pts pts = gappedProfile(c.seed, c.n);
    ScopedRoundness r;
    const cfit_roundnessParams params{c.numIgnore};
    ASSERT_EQ(cfit_maximumInscribedCircle(pts.data(), c.n, &params, r.get()), 0);
    EXPECT_NEAR(r->innerRadius, exactInscribed(pts, c.numIgnore), 1e-9);
    expectRecordOfItsCentre(pts, *r.get(), c.numIgnore);
}

INSTANTIATE_TEST_SUITE_P(MissingArcs, GappedProfiles, ::testing::ValuesIn(gappedCases()));

}  // namespace
