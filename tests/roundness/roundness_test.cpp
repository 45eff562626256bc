// The roundness criteria against brute forces over every configuration of
// points that can determine them, on small sets; their invariances, their
// precision far from the origin, the orders between them, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cfit.h"
#include "roundness_test_support.hpp"

namespace {

using cfit_test::PointVector;
using Pts = std::vector<cmath_vect>;
using roundness_test::ScopedRoundness;
using ArrayEntry = int32_t (*)(const cmath_vect*, int32_t, const cfit_roundnessParams*, cfit_roundnessResult*);
using VectorEntry = int32_t (*)(const cstd_vector_cmath_vect*, const cfit_roundnessParams*,
                                cfit_roundnessResult*);

// Seeds the minimum and maximum searches below, so the first real candidate replaces it. If no
// candidate turned up it would survive, and the comparison with a finite result would fail.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Both entry points of one criterion, taking a plain array or a companion vector, so that a test
// can loop over the criteria. The name only labels failures, through SCOPED_TRACE.
struct Criterion {
    const char* name;
    ArrayEntry array;
    VectorEntry vector;
};

// Each criterion optimises a different field of the same result record: the zone minimises
// roundness, the circumscribed circle outerRadius, and the inscribed circle maximises innerRadius.
// The brute-force comparison reads that field for each.
const Criterion kZone{"zone", cfit_minimumZoneCircle, cfit_minimumZoneCircleVector};
const Criterion kCircumscribed{"circumscribed", cfit_minimumCircumscribedCircle,
                               cfit_minimumCircumscribedCircleVector};
const Criterion kInscribed{"inscribed", cfit_maximumInscribedCircle, cfit_maximumInscribedCircleVector};

// Returns the library's code unchecked, so that the same helper serves both the successful runs
// and the expected failures.
int32_t run(const Criterion& c, const Pts& pts, int32_t numIgnore, cfit_roundnessResult* r) {
    const cfit_roundnessParams p{numIgnore};
    return c.array(pts.data(), static_cast<int32_t>(pts.size()), &p, r);
}

// Copies the indices out, so the vector stays valid after the record is reset or destructed. A
// record without exclusions gives an empty vector.
std::vector<int32_t> ignoredOf(const cfit_roundnessResult& r) {
    return std::vector<int32_t>(r.ignoredIndices.data, r.ignoredIndices.data + r.ignoredIndices.size);
}

// ---- brute forces -------------------------------------------------------

double dist(const cmath_vect& a, const cmath_vect& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Solves for the centre relative to a, which keeps the squared terms small. For a = (0, 0), b =
// (2, 0), c = (0, 2): d = 8, b2 = c2 = 4, and o = (8/8, 8/8) = (1, 1).
bool circumcentre(const cmath_vect& a, const cmath_vect& b, const cmath_vect& c, cmath_vect& o) {
    const double d = 2.0 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    // Collinear or coincident points have no single circumcentre. The output is then left as it
    // was, so a caller may use it only on true. The threshold is absolute, which suits sets with
    // coordinates of order one.
    if (std::fabs(d) < 1e-12) return false;
    const double b2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    const double c2 = (c.x - a.x) * (c.x - a.x) + (c.y - a.y) * (c.y - a.y);
    o = {a.x + ((c.y - a.y) * b2 - (b.y - a.y) * c2) / d, a.y + ((b.x - a.x) * c2 - (c.x - a.x) * b2) / d};
    return true;
}

// Where the bisectors of (a, b) and (c, e) cross, by Cramer's rule.
bool bisectorCross(const cmath_vect& a, const cmath_vect& b, const cmath_vect& c, const cmath_vect& e,
                   cmath_vect& o) {
    // Equal squared distance to both points reduces to a linear equation a1 x + b1 y = c1, because
    // the squares of x and y cancel. For (0, 0) and (2, 0) it reads 2x = 2, the vertical line x =
    // 1.
    const double a1 = b.x - a.x, b1 = b.y - a.y, c1 = 0.5 * (b.x * b.x + b.y * b.y - a.x * a.x - a.y * a.y);
    const double a2 = e.x - c.x, b2 = e.y - c.y, c2 = 0.5 * (e.x * e.x + e.y * e.y - c.x * c.x - c.y * c.y);
    const double det = a1 * b2 - a2 * b1;
    // Parallel bisectors either never meet or coincide, as they do for opposite sides of a square;
    // neither case gives a single point.
    if (std::fabs(det) < 1e-12) return false;
    o = {(c1 * b2 - c2 * b1) / det, (a1 * c2 - a2 * c1) / det};
    return true;
}

// Every subset of size n - k, as keep masks.
void forEachKeptSet(std::size_t n, int k, const std::function<void(const Pts&, const Pts&)>& f, const Pts& all) {
    // The ones must start at the end: that is the smallest arrangement, from which
    // next_permutation reaches every other one once before it returns false. With n = 4 and k = 2
    // it runs from 0011 to 1100, six masks. With k = 0 the loop body runs once, with all points. k
    // must not exceed n.
    std::vector<int> drop(n, 0);
    std::fill(drop.end() - k, drop.end(), 1);
    do {
        Pts kept;
        for (std::size_t i = 0; i < n; ++i)
            if (drop[i] == 0) kept.push_back(all[i]);
        f(kept, all);
    } while (std::next_permutation(drop.begin(), drop.end()));
}

// Every centre a zone, a circumscribed or an inscribed circle of these
// points can have: circumcentres of triples, crossings of the bisectors of
// two pairs, midpoints of pairs.
Pts candidateCentres(const Pts& s) {
    // The work grows with the fourth power of the number of points, which is why the sets compared
    // this way stay small: 12 points give up to 66 midpoints, 220 circumcentres and 2970
    // crossings.
    Pts out;
    cmath_vect o;
    const std::size_t n = s.size();
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b) {
            // Two points at opposite ends of a diameter can fix a circumscribed circle on their
            // own, and no triple need yield that centre.
            out.push_back({(s[a].x + s[b].x) / 2, (s[a].y + s[b].y) / 2});
            for (std::size_t c = b + 1; c < n; ++c)
                if (circumcentre(s[a], s[b], s[c], o)) out.push_back(o);
            // The second pair runs over all pairs, not just later ones, so a crossing is found
            // once from each of its two pairs; duplicates do not alter a minimum or maximum. Pairs
            // that share a point are skipped because their bisectors cross at the circumcentre of
            // the three points, already added above.
            for (std::size_t c = 0; c < n; ++c)
                for (std::size_t e = c + 1; e < n; ++e)
                    if (c != a && c != b && e != a && e != b && bisectorCross(s[a], s[b], s[c], s[e], o))
                        out.push_back(o);
        }
    return out;
}

double zoneWidthAt(const Pts& s, const cmath_vect& c) {
    double lo = kInf, hi = 0;
    for (const auto& p : s) lo = std::min(lo, dist(c, p)), hi = std::max(hi, dist(c, p));
    return hi - lo;
}

// Any centre gives a ring that is valid for the kept points, so a superfluous candidate can never
// push the result below the true minimum. Only a missing candidate could make it wrong, by leaving
// it too large.
double bruteZone(const Pts& pts, int k) {
    double best = kInf;
    forEachKeptSet(pts.size(), k, [&](const Pts& kept, const Pts&) {
        for (const auto& c : candidateCentres(kept)) best = std::min(best, zoneWidthAt(kept, c));
    }, pts);
    return best;
}

// The same search as bruteZone with another measure: about each candidate centre, the distance to
// the farthest kept point is the smallest radius that holds them all.
double bruteCircumscribed(const Pts& pts, int k) {
    double best = kInf;
    forEachKeptSet(pts.size(), k, [&](const Pts& kept, const Pts&) {
        for (const auto& c : candidateCentres(kept)) {
            double r = 0;
            for (const auto& p : kept) r = std::max(r, dist(c, p));
            best = std::min(best, r);
        }
    }, pts);
    return best;
}

// Inside the convex hull of all points: on the inner side of, or on, every
// line through two points that has all points on one side.
bool insideHullOf(const Pts& all, const cmath_vect& c) {
    // Ordered pairs are needed, since the test for an edge accepts only the direction that has the
    // points on its left.
    for (std::size_t a = 0; a < all.size(); ++a)
        for (std::size_t b = 0; b < all.size(); ++b) {
            if (a == b) continue;
            // The cross product of the edge with the vector to p: positive to the left of a to b,
            // zero on the line. For the edge (0, 0) to (2, 0), the point (1, -0.1) gives -0.2 and
            // lies outside.
            auto side = [&](const cmath_vect& p) {
                return (all[b].x - all[a].x) * (p.y - all[a].y) - (all[b].y - all[a].y) * (p.x - all[a].x);
            };
            bool edge = true;
            for (const auto& p : all) edge = edge && side(p) >= -1e-12;
            // The looser tolerance keeps centres computed to lie on a hull edge, which rounding
            // may put slightly outside. As a cross product it scales with the edge length, so it
            // is not a plain distance.
            if (edge && side(c) < -1e-9) return false;
        }
    return true;
}

// Without the hull condition there would be no maximum: a centre moving away from the points gains
// radius without bound. The hull is that of all points, the ignored ones included, while the
// radius counts kept points only. The best centre may therefore lie on the hull's boundary, which
// needs candidates beyond candidateCentres.
double bruteInscribed(const Pts& pts, int k) {
    double best = -kInf;
    forEachKeptSet(pts.size(), k, [&](const Pts& kept, const Pts& all) {
        Pts centres = candidateCentres(kept);
        // Centres on a line through two points (hull edges among them)
        // where a bisector of two kept points crosses it, and the points.
        for (std::size_t a = 0; a < all.size(); ++a) {
            centres.push_back(all[a]);
            for (std::size_t b = a + 1; b < all.size(); ++b)
                for (std::size_t c = 0; c < kept.size(); ++c)
                    for (std::size_t e = c + 1; e < kept.size(); ++e) {
                        const cmath_vect u = all[a], v = all[b];
                        // The difference of the squared distances to the two kept points. Its
                        // quadratic terms cancel, so it is linear along the segment from u to v
                        // and its zero follows from the two end values.
                        auto f = [&](const cmath_vect& x) {
                            return dist(x, kept[c]) * dist(x, kept[c]) - dist(x, kept[e]) * dist(x, kept[e]);
                        };
                        const double fu = f(u), fv = f(v);
                        // Equal values would divide by zero below, and equal signs mean the
                        // bisector does not cross between u and v. An end lying exactly on the
                        // bisector may be skipped here, but the points themselves are already
                        // candidates.
                        if (fu == fv || (fu > 0) == (fv > 0)) continue;
                        // The fraction of the way from u to v: fu = 3 and fv = -1 give t = 0.75.
                        const double t = fu / (fu - fv);
                        centres.push_back({u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)});
                    }
        }
        for (const auto& c : centres) {
            // Must come before the maximum is taken, since a centre outside the hull could offer a
            // larger radius than any permitted one.
            if (!insideHullOf(all, c)) continue;
            double r = kInf;
            for (const auto& p : kept) r = std::min(r, dist(c, p));
            best = std::max(best, r);
        }
    }, pts);
    return best;
}

// ---- point sets ---------------------------------------------------------

Pts randomSet(unsigned seed, int n) {
    // A fixed seed repeats the same points on every run with one standard library. The
    // distributions are not specified to the bit, so another library may produce other points; no
    // test relies on particular coordinates.
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi), radius(0.8, 1.2);
    Pts p;
    for (int i = 0; i < n; ++i) {
        const double t = angle(g), r = radius(g);
        p.push_back({0.3 + r * std::cos(t), -0.2 + r * std::sin(t)});
    }
    return p;
}

// Vertices run counterclockwise from the angle phase, so an index maps to a known direction. All
// lie at distance r from c, up to rounding, which makes ties between points the rule.
Pts polygon(int n, double r, double phase = 0.0, cmath_vect c = {0, 0}) {
    Pts p;
    for (int i = 0; i < n; ++i) {
        const double t = phase + 2 * std::numbers::pi * i / n;
        p.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
    return p;
}

// Two concentric polygons, five points at radius 1 inside seven at radius 2. About their common
// centre the ring has width 1, so the points are far from a single circle.
Pts rings() {
    Pts p = polygon(5, 1.0, 0.1);
    for (const auto& q : polygon(7, 2.0, 0.4)) p.push_back(q);
    return p;
}

// Unevenly spaced points on the circle of radius 3 about (2, -1): the zone width is zero up to
// rounding, and every triple gives nearly the same centre.
Pts onCircle() {
    Pts p;
    for (const double t : {0.1, 0.9, 2.0, 2.2, 3.5, 4.4, 5.9}) p.push_back({2 + 3 * std::cos(t), -1 + 3 * std::sin(t)});
    return p;
}

struct SetCase {
    std::string name;
    Pts pts;
    int numIgnore;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
// the structure.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

// Generic sets mixed with symmetric ones, where many configurations tie. Exclusions multiply the
// brute force by the number of kept sets: 8 points with 2 ignored give 28 sets of 6.
std::vector<SetCase> smallSets() {
    std::vector<SetCase> cases;
    for (unsigned seed = 1; seed <= 4; ++seed) cases.push_back({"random" + std::to_string(seed), randomSet(seed, 9), 0});
    cases.push_back({"random12", randomSet(11, 12), 0});
    cases.push_back({"randomExclude1", randomSet(5, 9), 1});
    cases.push_back({"randomExclude2", randomSet(6, 8), 2});
    cases.push_back({"onCircle", onCircle(), 0});
    cases.push_back({"rings", rings(), 0});
    cases.push_back({"hexagon", polygon(6, 1.0), 0});
    cases.push_back({"square", polygon(4, 2.0, 0.3), 0});
    cases.push_back({"octagonExclude1", polygon(8, 1.0), 1});
    Pts outlier = randomSet(7, 9);
    outlier.push_back({3.0, 3.0});
    cases.push_back({"outlierExclude1", outlier, 1});
    return cases;
}

class BruteForce : public ::testing::TestWithParam<SetCase> {};

TEST_P(BruteForce, EachCriterionMatchesItsBruteForce) {
    const SetCase& c = GetParam();
    ScopedRoundness zone, mcc, mic;
    ASSERT_EQ(run(kZone, c.pts, c.numIgnore, zone.get()), 0);
    ASSERT_EQ(run(kCircumscribed, c.pts, c.numIgnore, mcc.get()), 0);
    ASSERT_EQ(run(kInscribed, c.pts, c.numIgnore, mic.get()), 0);
    // Only the optimal values are compared, not centres or indices, because several solutions can
    // share one value: any vertex of the octagon may be the one dropped.
    EXPECT_NEAR(zone->roundness, bruteZone(c.pts, c.numIgnore), 1e-9);
    EXPECT_NEAR(mcc->outerRadius, bruteCircumscribed(c.pts, c.numIgnore), 1e-9);
    EXPECT_NEAR(mic->innerRadius, bruteInscribed(c.pts, c.numIgnore), 1e-9);

    // The record describes its own centre: the radii are the extreme
    // distances of the kept points, and the exclusions are numIgnore
    // distinct indices, ascending.
    for (const cfit_roundnessResult* r : {zone.get(), mcc.get(), mic.get()}) {
        const std::vector<int32_t> ign = ignoredOf(*r);
        ASSERT_EQ(ign.size(), static_cast<std::size_t>(c.numIgnore));
        // Sorted with no equal neighbours means strictly ascending, hence distinct.
        EXPECT_TRUE(std::is_sorted(ign.begin(), ign.end()) &&
                    std::adjacent_find(ign.begin(), ign.end()) == ign.end());
        double lo = kInf, hi = 0;
        for (std::size_t i = 0; i < c.pts.size(); ++i) {
            if (std::find(ign.begin(), ign.end(), static_cast<int32_t>(i)) != ign.end()) continue;
            lo = std::min(lo, dist(r->center, c.pts[i]));
            hi = std::max(hi, dist(r->center, c.pts[i]));
        }
        // Tighter than the brute-force comparison, since the distances are recomputed from the
        // record's own centre and no search error enters.
        EXPECT_NEAR(r->innerRadius, lo, 1e-12);
        EXPECT_NEAR(r->outerRadius, hi, 1e-12);
        EXPECT_DOUBLE_EQ(r->roundness, r->outerRadius - r->innerRadius);
    }
}

// The generator names each test after its set, so the names must be unique and consist of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(SmallSets, BruteForce, ::testing::ValuesIn(smallSets()),
                         [](const auto& info) { return info.param.name; });

// When all points share a circle the three optima coincide, so one set of expectations serves all
// criteria, and the inner and outer radius are equal.
TEST(Roundness, PointsOnACircleGiveThatCircleForEveryCriterion) {
    const Pts pts = polygon(24, 3.0, 0.2, {1.5, -2.0});
    for (const Criterion* c : {&kZone, &kCircumscribed, &kInscribed}) {
        SCOPED_TRACE(c->name);
        ScopedRoundness r;
        ASSERT_EQ(run(*c, pts, 0, r.get()), 0);
        EXPECT_NEAR(r->center.x, 1.5, 1e-9);
        EXPECT_NEAR(r->center.y, -2.0, 1e-9);
        EXPECT_NEAR(r->innerRadius, 3.0, 1e-9);
        EXPECT_NEAR(r->outerRadius, 3.0, 1e-9);
    }
}

// The zone must drop both defects to reach zero width. With one exclusion the other two criteria
// differ: the dent lies inside the circumscribed circle and cannot enlarge it, so the burr at
// index 7 goes; the burr lies beyond the inscribed circle and cannot limit it, so the dent at
// index 19 goes.
TEST(Roundness, OutlierIsTheExcludedPoint) {
    Pts pts = polygon(30, 1.0);
    pts[7] = {1.5 * pts[7].x, 1.5 * pts[7].y};  // a burr outside
    pts[19] = {0.6 * pts[19].x, 0.6 * pts[19].y};  // a dent inside
    ScopedRoundness zone, mcc, mic;
    ASSERT_EQ(run(kZone, pts, 2, zone.get()), 0);
    EXPECT_EQ(ignoredOf(zone.value), (std::vector<int32_t>{7, 19}));
    EXPECT_NEAR(zone->roundness, 0.0, 1e-9);
    ASSERT_EQ(run(kCircumscribed, pts, 1, mcc.get()), 0);
    EXPECT_EQ(ignoredOf(mcc.value), (std::vector<int32_t>{7}));
    EXPECT_NEAR(mcc->outerRadius, 1.0, 1e-9);
    ASSERT_EQ(run(kInscribed, pts, 1, mic.get()), 0);
    EXPECT_EQ(ignoredOf(mic.value), (std::vector<int32_t>{19}));
    EXPECT_NEAR(mic->innerRadius, 1.0, 1e-9);
}

// Shifting, rotating and scaling the points moves the centre with them and
// scales the radii.
TEST(Roundness, InvariantUnderSimilarity) {
    const Pts pts = randomSet(21, 40);
    const double angle = 0.7, scale = 3.5;
    const cmath_vect shift{-40.0, 12.5};
    // Rotates, then scales, then shifts. The same map applied to the first centre predicts the
    // second, while the radii take the scale alone.
    auto map = [&](const cmath_vect& p) {
        return cmath_vect{shift.x + scale * (std::cos(angle) * p.x - std::sin(angle) * p.y),
                          shift.y + scale * (std::sin(angle) * p.x + std::cos(angle) * p.y)};
    };
    Pts moved;
    for (const auto& p : pts) moved.push_back(map(p));
    for (const Criterion* c : {&kZone, &kCircumscribed, &kInscribed}) {
        for (const int k : {0, 2}) {
            SCOPED_TRACE(std::string(c->name) + " numIgnore " + std::to_string(k));
            ScopedRoundness a, b;
            ASSERT_EQ(run(*c, pts, k, a.get()), 0);
            ASSERT_EQ(run(*c, moved, k, b.get()), 0);
            const cmath_vect m = map(a->center);
            EXPECT_NEAR(b->center.x, m.x, 1e-8);
            EXPECT_NEAR(b->center.y, m.y, 1e-8);
            EXPECT_NEAR(b->innerRadius, scale * a->innerRadius, 1e-8);
            EXPECT_NEAR(b->outerRadius, scale * a->outerRadius, 1e-8);
            // The map keeps the points in their order, so the same indices must be excluded.
            EXPECT_EQ(ignoredOf(a.value), ignoredOf(b.value));
        }
    }
}

// A 10 mm bore with 1 um of three-lobed form at machine coordinates near
// (1e3, 1e3) measures as the same bore at the origin.
TEST(Roundness, FarFromTheOriginKeepsSubMicrometreRoundness) {
    Pts near, far;
    for (int i = 0; i < 360; ++i) {
        const double t = 2 * std::numbers::pi * i / 360;
        // The radius swings between 4.9995 and 5.0005. The samples hit both extremes, for example
        // i = 0 for a peak and i = 60, where 3t is half a turn, for a valley.
        const double r = 5.0 + 0.5e-3 * std::cos(3 * t);
        near.push_back({r * std::cos(t), r * std::sin(t)});
        // Near 1000 neighbouring doubles lie about 1.1e-13 apart, so the shift itself costs far
        // less than the 1e-9 allowed. Squares of such coordinates, near 1e6, are spaced about
        // 1.2e-10, so squaring unshifted coordinates would use up much of that margin.
        far.push_back({1000.0 + near.back().x, 1000.0 + near.back().y});
    }
    for (const Criterion* c : {&kZone, &kCircumscribed, &kInscribed}) {
        SCOPED_TRACE(c->name);
        ScopedRoundness a, b;
        ASSERT_EQ(run(*c, near, 0, a.get()), 0);
        ASSERT_EQ(run(*c, far, 0, b.get()), 0);
        EXPECT_NEAR(b->roundness, a->roundness, 1e-9);
        EXPECT_NEAR(b->center.x - 1000.0, a->center.x, 1e-9);
    }
    ScopedRoundness zone;
    ASSERT_EQ(run(kZone, far, 0, zone.get()), 0);
    EXPECT_NEAR(zone->roundness, 1e-3, 1e-9);  // the lobes' peak to valley
}

// The zone's outer circle holds every point, so it is no smaller than the
// smallest that does; its inner circle holds none and is centred inside
// the hull here, so it is no larger than the largest such. And the zone is
// the narrowest over all centres, the other two centres included.
TEST(Roundness, OrdersBetweenTheCriteria) {
    for (unsigned seed = 30; seed < 36; ++seed) {
        const Pts pts = randomSet(seed, 50);
        ScopedRoundness zone, mcc, mic;
        ASSERT_EQ(run(kZone, pts, 0, zone.get()), 0);
        ASSERT_EQ(run(kCircumscribed, pts, 0, mcc.get()), 0);
        ASSERT_EQ(run(kInscribed, pts, 0, mic.get()), 0);
        // The small slack in these four comparisons admits rounding where two criteria arrive at
        // the same circle.
        EXPECT_GE(zone->outerRadius, mcc->outerRadius - 1e-12);
        EXPECT_GE(mic->innerRadius, zone->innerRadius - 1e-12);
        EXPECT_LE(zone->roundness, mcc->roundness + 1e-12);
        EXPECT_LE(zone->roundness, mic->roundness + 1e-12);
    }
}

// The last three fields are the codes expected from each criterion for the same input; 0 means
// that it succeeds.
struct FailureCase {
    std::string name;
    Pts pts;
    int32_t numIgnore;
    int32_t zone, circumscribed, inscribed;
};

TEST(Roundness, Failures) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t few = cmath_err_tooFewPoints, deg = cmath_err_degenerate, bad = cmath_err_badNumIgnore;
    Pts collinearButOne{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {0, 5}};
    // Two points, or points on a line, still have a smallest enclosing circle, so the
    // circumscribed criterion succeeds where the others report too few points or degeneracy. The
    // count that matters is what remains: 6 points with 4 ignored leave 2. In keptCollinear,
    // dropping (0, 5) leaves four points on a line. Only the circumscribed criterion rejects 9
    // exclusions.
    const std::vector<FailureCase> cases{
        {"twoPoints", {{0, 0}, {1, 0}}, 0, few, 0, few},
        {"onePoint", {{0, 0}}, 0, few, few, few},
        {"noPoints", {}, 0, few, few, few},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}, {5, 5}}, 0, deg, 0, deg},
        {"coincident", {{1, 1}, {1, 1}, {1, 1}}, 0, deg, deg, deg},
        {"keptCollinear", collinearButOne, 1, deg, 0, deg},
        {"negativeIgnore", polygon(6, 1), -1, bad, bad, bad},
        {"ignoreTooMany", polygon(6, 1), 4, few, 0, few},
        {"circumscribedIgnoreAboveEight", polygon(20, 1), 9, 0, bad, 0},
        {"nan", {{0, 0}, {1, 0}, {0, nan}, {1, 1}}, 0, csys_err_badArgument, csys_err_badArgument,
         csys_err_badArgument},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::pair<const Criterion*, int32_t>> expected{
            {&kZone, c.zone}, {&kCircumscribed, c.circumscribed}, {&kInscribed, c.inscribed}};
        for (const auto& [criterion, code] : expected) {
            SCOPED_TRACE(criterion->name);
            ScopedRoundness r;
            // A recognisable value that no failing call may overwrite; checked below.
            r->center = {-7, 3};
            EXPECT_EQ(run(*criterion, c.pts, c.numIgnore, r.get()), code);
            if (code != 0) {
                EXPECT_EQ(r->center.x, -7.0);  // untouched on failure
            }
            // The vector entry must return the same code as the array entry, so each case runs
            // again through a companion vector and a fresh result.
            PointVector v(c.pts);
            const cfit_roundnessParams p{c.numIgnore};
            ScopedRoundness rv;
            EXPECT_EQ(criterion->vector(&v.v, &p, rv.get()), code);
        }
    }
    // The remaining arguments are valid in these calls, so the null pointer alone accounts for the
    // code.
    const cfit_roundnessParams p{0};
    ScopedRoundness r;
    const Pts tri = polygon(3, 1);
    EXPECT_EQ(cfit_minimumZoneCircle(nullptr, 3, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cfit_maximumInscribedCircle(tri.data(), 3, nullptr, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cfit_minimumCircumscribedCircleVector(nullptr, &p, r.get()), csys_err_nullPointer);
}

TEST(Roundness, ResultLifecycleCopiesTheExclusions) {
    Pts pts = polygon(10, 1.0);
    // About 2.83 from the centre of a unit circle, so the zone with one exclusion must drop index
    // 3.
    pts[3] = {2.0, 2.0};
    ScopedRoundness a;
    ASSERT_EQ(run(kZone, pts, 1, a.get()), 0);
    ScopedRoundness b;
    ASSERT_EQ(cfit_roundnessResult_assign(b.get(), a.get()), 0);
    EXPECT_EQ(ignoredOf(b.value), (std::vector<int32_t>{3}));
    EXPECT_EQ(b->roundness, a->roundness);
    // Left unconstructed on purpose, because constructCopy does the constructing, whereas assign
    // above needs a target that is already constructed. Being outside ScopedRoundness, it has to
    // be destructed by hand.
    cfit_roundnessResult c;
    ASSERT_EQ(cfit_roundnessResult_constructCopy(&c, a.get()), 0);
    EXPECT_EQ(ignoredOf(c), (std::vector<int32_t>{3}));
    // Reset empties the record but leaves it constructed, so the destruct below is still due.
    ASSERT_EQ(cfit_roundnessResult_reset(&c), 0);
    EXPECT_TRUE(ignoredOf(c).empty());
    EXPECT_EQ(c.roundness, 0.0);
    EXPECT_EQ(cfit_roundnessResult_destruct(&c), 0);
    // Starts from a value other than the default, so that the zero afterwards can only come from
    // init.
    cfit_roundnessParams p{5};
    EXPECT_EQ(cfit_roundnessParams_init(&p), 0);
    EXPECT_EQ(p.numIgnore, 0);
}

}  // namespace
