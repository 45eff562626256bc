// The exclusion search against the literal search (two copies of the points
// per subset, the plain direct fit and RMS on each) on random and
// adversarial sets: noisy ellipses with planted outliers, noise alone,
// slowly growing pushes (close successive winners), short arcs, sets
// far from the origin, duplicate points, integer grids, sets with
// degenerate subsets, points exactly on an ellipse and symmetric ties. Both
// must fail with the same code or give the same excluded indices in the
// same order (or, where subsets' errors agree within rounding, one of the
// tied subsets), the ellipse of those kept points, and its RMS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ellipse_test_support.hpp"
#include "reference/literal_ellipse_exclusion.hpp"

namespace {

using namespace ellipse_test;

struct Shape {
    const char* name;
    std::vector<cmath_vect> (*make)(std::mt19937& rng, int n);
};

std::vector<cmath_vect> noisyEllipse(std::mt19937& rng, int n, double arc, double noise) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const Geometry g{1.5 + u(rng), -2.0 + u(rng), 4.0 + u(rng), 1.5 + u(rng), 3.0 * u(rng)};
    return sample({.shape = g, .count = n, .noise = noise, .start = u(rng), .arc = arc,
                   .seed = static_cast<unsigned>(rng())});
}

// About one point in four pushed well in or out.
std::vector<cmath_vect> withOutliers(std::mt19937& rng, int n) {
    auto pts = noisyEllipse(rng, n, 2 * kPi, 0.02);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (cmath_vect& p : pts)
        if (u(rng) < 0.25) {
            const double grow = u(rng) < 0.5 ? 0.6 : 1.5;
            p = {p.x * grow, p.y * grow};
        }
    return pts;
}

std::vector<cmath_vect> shortArc(std::mt19937& rng, int n) { return noisyEllipse(rng, n, 1.2, 0.01); }

// Noise alone: many subsets come close to the best, so a search that
// stopped measuring a subset too soon would miss the winner.
std::vector<cmath_vect> noiseOnly(std::mt19937& rng, int n) { return noisyEllipse(rng, n, 2 * kPi, 0.05); }

// Points pushed alternately out and in by amounts that grow slowly with the
// index: each later subset beats the earlier ones by a small margin.
std::vector<cmath_vect> gradedPushes(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const Geometry g{1.0, 2.0, 5.0, 3.0, 3.0 * u(rng)};
    std::vector<cmath_vect> pts;
    for (int i = 0; i < n; ++i) {
        const double push = (i % 2 ? -0.01 : 0.01) * (1.0 + 0.003 * i);
        const cmath_vect p = pointAt(g, 2 * kPi * (i + 0.25) / n);
        pts.push_back({g.cx + (1 + push) * (p.x - g.cx), g.cy + (1 + push) * (p.y - g.cy)});
    }
    return pts;
}

// Exactly on an ellipse (to the rounding of the sampling): many subsets
// fit with an RMS near 0, and which one wins is rounding alone.
std::vector<cmath_vect> exactPoints(std::mt19937& rng, int n) { return noisyEllipse(rng, n, 2 * kPi, 0.0); }

std::vector<cmath_vect> farFromOrigin(std::mt19937& rng, int n) {
    auto pts = withOutliers(rng, n);
    for (cmath_vect& p : pts) p = {p.x + 3.0e5, p.y - 7.0e5};
    return pts;
}

std::vector<cmath_vect> duplicates(std::mt19937& rng, int n) {
    auto pts = withOutliers(rng, n - n / 3);
    return cfit_test::withCopies(std::move(pts), rng, n);
}

// Most points on one line: every subset that keeps only those is
// degenerate, and with all of them on it the search finds nothing.
std::vector<cmath_vect> mostlyCollinear(std::mt19937& rng, int n) {
    std::uniform_int_distribution<int> off(0, 3);
    std::vector<cmath_vect> pts;
    const int offLine = off(rng);
    for (int i = 0; i < n; ++i) {
        const double t = i - 2.0;
        pts.push_back(i < offLine ? cmath_vect{t, 1.0 + 0.5 * t * t} : cmath_vect{t, 2.0 * t - 1.0});
    }
    std::shuffle(pts.begin(), pts.end(), rng);
    return pts;
}

// A circle sampled symmetrically about both axes, with outliers placed in
// mirror pairs: mirror subsets tie up to rounding.
std::vector<cmath_vect> symmetricTies(std::mt19937& rng, int n) {
    std::vector<cmath_vect> pts;
    const int onCircle = n - 2;
    for (int i = 0; i < onCircle; ++i) {
        const double t = 2 * kPi * (i + 0.5) / onCircle;
        pts.push_back({3.0 * std::cos(t), 2.0 * std::sin(t)});
    }
    pts.push_back({4.5, 0.0});
    pts.push_back({-4.5, 0.0});
    std::shuffle(pts.begin(), pts.end(), rng);
    return pts;
}

const Shape kShapes[] = {{"outliers", withOutliers}, {"noise", noiseOnly}, {"graded", gradedPushes}, {"arc", shortArc},
                         {"exact", exactPoints},     {"far", farFromOrigin},
                         {"duplicates", duplicates}, {"grid", cfit_test::integerGrid},
                         {"collinear", mostlyCollinear}, {"ties", symmetricTies}};

// The kept points of a subset (largest index first) in the order the
// search leaves them: the excluded points swapped to the end.
std::vector<cmath_vect> keptInSearchOrder(std::vector<cmath_vect> pts, const std::vector<int32_t>& subset) {
    const std::size_t n = pts.size();
    for (std::size_t j = 0; j < subset.size(); ++j)
        std::swap(pts[n - 1 - j], pts[static_cast<std::size_t>(subset[j])]);
    pts.resize(n - subset.size());
    return pts;
}

struct Measured {
    int32_t rc = 0;
    cmath_shapeEllipse ellipse{};
    double rms = 0;
};

// The literal direct fit and RMS of one subset's kept points.
Measured literalFitOf(const std::vector<cmath_vect>& kept) {
    Measured m;
    cstd_vector_cmath_vect v;
    if (cstd_vector_cmath_vect_construct(&v, static_cast<int64_t>(kept.size())) < 0) return {-1};
    std::copy(kept.begin(), kept.end(), v.data);
    m.rc = literal_ellipse::directFit(&v, &m.ellipse);
    if (m.rc >= 0) m.rc = literal_ellipse::radialRms(m.ellipse, &v, &m.rms);
    cstd_vector_cmath_vect_destruct(&v);
    return m;
}

void expectSameAsLiteral(const std::vector<cmath_vect>& pts, int m, const std::string& label) {
    SCOPED_TRACE(label);
    const literal_ellipse::Fit want = literal_ellipse::search(pts, m, true);
    ScopedResult r;
    const int32_t rc = fit(pts, params(m), r.get());
    ASSERT_EQ(rc, want.rc);
    if (rc < 0) {
        EXPECT_TRUE(ignored(r.value).empty());
        return;
    }
    // Subsets whose errors agree within rounding (mirror images, duplicate
    // points, exact points) are ordered by rounding alone: the excluded
    // list may then be that of any of them.
    const double scale = std::max(want.ellipse.radiusX, 1.0);
    if (ignored(r.value) != want.ignored) {
        const double bound = want.rmsError * (1.0 + 1e-9) + 1e-13 * scale;
        const auto tied = std::find_if(want.measured.begin(), want.measured.end(), [&](const auto& s) {
            return s.first == ignored(r.value) && s.second <= bound;
        });
        EXPECT_NE(tied, want.measured.end());
    }
    // The ellipse and RMS are those of the kept points the search chose.
    // Where those points fix the ellipse only loosely (a long, thin one on
    // a few grid points), the literal fit itself moves with the order of
    // the points; the rounding it shows then is the bound.
    const auto kept = keptInSearchOrder(pts, ignored(r.value));
    const Measured chosen = literalFitOf(kept);
    ASSERT_GE(chosen.rc, 0);
    const Measured reversed = literalFitOf(std::vector<cmath_vect>(kept.rbegin(), kept.rend()));
    const Geometry got = geometryOf(r->ellipse), ref = geometryOf(chosen.ellipse);
    const Geometry other = reversed.rc >= 0 ? geometryOf(reversed.ellipse) : ref;
    const double otherRms = reversed.rc >= 0 ? reversed.rms : chosen.rms;
    const auto bound = [&](double a, double b) { return 1e-9 * scale + 10.0 * std::fabs(a - b); };
    EXPECT_NEAR(got.cx, ref.cx, bound(ref.cx, other.cx));
    EXPECT_NEAR(got.cy, ref.cy, bound(ref.cy, other.cy));
    EXPECT_NEAR(got.major, ref.major, bound(ref.major, other.major));
    EXPECT_NEAR(got.minor, ref.minor, bound(ref.minor, other.minor));
    if (ref.major - ref.minor > 1e-6 * ref.major) {
        EXPECT_LT(axisAngleDifference(got.angle, ref.angle),
                  1e-9 + 10.0 * axisAngleDifference(ref.angle, other.angle));
    }
    EXPECT_NEAR(r->rmsError, chosen.rms,
                1e-12 * chosen.rms + 1e-13 * scale + 10.0 * std::fabs(chosen.rms - otherRms));
}

TEST(EllipseExclusionDifferential, SameResultAsLiteralSearch) {
    std::mt19937 rng(2027);
    for (const Shape& shape : kShapes) {
        for (int m = 1; m <= 4; ++m) {
            // Small sets, so that the literal search stays quick under the
            // sanitizers; the larger m, the fewer and smaller the sets.
            const int trials = m < 3 ? 2 : 1;
            const int spread = m < 3 ? 4 : 5 - m;
            for (int trial = 0; trial < trials; ++trial) {
                const int n = m + 5 + static_cast<int>(rng() % static_cast<unsigned>(spread));
                const auto pts = shape.make(rng, n);
                expectSameAsLiteral(pts, m,
                                    std::string(shape.name) + " n=" + std::to_string(n) +
                                        " m=" + std::to_string(m) + " trial=" + std::to_string(trial));
            }
        }
    }
}

}  // namespace

// A later subset that beats the best so far by a relative 1e-7 still wins:
// the RMS pass of a subset stops early only when the subset clearly cannot.
// Points mirrored about the y axis and two outliers on the x axis, the
// second (later) one a little farther out: excluding it leaves the mirror
// image of what excluding the first leaves, less the small extra push.
TEST(EllipseExclusionDifferential, CloseLaterWinnerIsMeasuredInFull) {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 4; ++i) {
        const double t = 2 * kPi * (i + 0.5) / 8;
        pts.push_back({3.0 * std::cos(t), 2.0 * std::sin(t)});
        pts.push_back({-3.0 * std::cos(t), 2.0 * std::sin(t)});
        pts.push_back({3.0 * std::cos(t), -2.0 * std::sin(t)});
        pts.push_back({-3.0 * std::cos(t), -2.0 * std::sin(t)});
    }
    pts.push_back({4.5, 0.0});
    pts.push_back({-4.5 * (1.0 + 1e-6), 0.0});
    const literal_ellipse::Fit want = literal_ellipse::search(pts, 1);
    ASSERT_EQ(want.ignored, std::vector<int32_t>{17});
    ScopedResult r;
    ASSERT_EQ(fit(pts, params(1), r.get()), 0);
    EXPECT_EQ(ignored(r.value), std::vector<int32_t>{17});
    EXPECT_NEAR(r->rmsError, want.rmsError, 1e-12 * want.rmsError);
}
