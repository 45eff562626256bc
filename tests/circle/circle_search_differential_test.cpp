// The robust circle searches against the literal search (every record
// sorted for every triple, every window's RMS over all its points) on
// random and adversarial sets: noisy circles with outliers, points exactly
// on a circle, integer grids full of equal distances, duplicate points and
// sets far from the origin. Both must give the same circle, the same
// excluded indices in the same order and an RMS error that is the
// point-wise RMS of the kept points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "circle_test_support.hpp"
#include "reference/literal_circle_search.hpp"

namespace {

using namespace circle_test;


struct Shape {
    const char* name;
    std::vector<cmath_vect> (*make)(std::mt19937& rng, int n);
};

// A noisy circle with about one point in six pushed well in or out.
std::vector<cmath_vect> noisyWithOutliers(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi), noise(-0.02, 0.02),
        u(0.0, 1.0);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < n; ++i) {
        double r = 3.0 + noise(rng);
        if (u(rng) < 0.17) r += u(rng) < 0.5 ? -1.5 : 2.5;
        const double a = angle(rng);
        pts.push_back({1.0 + r * std::cos(a), -2.0 + r * std::sin(a)});
    }
    return pts;
}

// Points exactly on a circle of integer radius (Pythagorean triples), with
// two far outliers: many windows fit with an RMS of 0.
std::vector<cmath_vect> exactCircle(std::mt19937& rng, int n) {
    const cmath_vect onCircle[] = {{5, 0}, {4, 3}, {3, 4}, {0, 5}, {-3, 4}, {-4, 3}, {-5, 0},
                                   {-4, -3}, {-3, -4}, {0, -5}, {3, -4}, {4, -3}};
    std::vector<cmath_vect> pts;
    for (int i = 0; i < n - 2; ++i) pts.push_back(onCircle[i % 12]);
    pts.push_back({9.0, 1.0});
    pts.push_back({0.5, -0.5});
    std::shuffle(pts.begin(), pts.end(), rng);
    return pts;
}

// A noisy circle in which some points occur twice.
std::vector<cmath_vect> duplicates(std::mt19937& rng, int n) {
    auto pts = noisyWithOutliers(rng, n - n / 3);
    return cfit_test::withCopies(std::move(pts), rng, n);
}

// A noisy circle with outliers a million units from the origin.
std::vector<cmath_vect> farFromOrigin(std::mt19937& rng, int n) {
    auto pts = noisyWithOutliers(rng, n);
    for (cmath_vect& p : pts) p = {p.x + 1.0e6, p.y - 2.5e6};
    return pts;
}

// A noisy 60-degree arc of a large circle with a few points pushed off it:
// many triples are nearly collinear, with candidate centres far out.
std::vector<cmath_vect> shortArc(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> angle(0.0, std::numbers::pi / 3.0), noise(-0.05, 0.05),
        u(0.0, 1.0);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < n; ++i) {
        double r = 50.0 + noise(rng);
        if (u(rng) < 0.15) r += u(rng) < 0.5 ? -2.0 : 3.0;
        const double a = angle(rng);
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return pts;
}

const Shape kShapes[] = {{"noisy", noisyWithOutliers},    {"exact", exactCircle},
                         {"grid", cfit_test::integerGrid}, {"duplicates", duplicates},
                         {"far", farFromOrigin},           {"arc", shortArc}};

// Excluded counts up to and beyond the short scan at each end of the
// ordering, and past half the points, where the searches sort everything.
const int kNumIgnore[] = {1, 2, 3, 5, 8, 9, 12};

void expectSameAsLiteral(const std::vector<cmath_vect>& pts, int numIgnore, uint32_t radiusMode,
                         const std::string& label) {
    const double radius = 3.0;
    const auto literal = [&](double tieBound) {
        return radiusMode == 0 ? literal_circle::search(pts, numIgnore, std::nullopt, tieBound)
                               : literal_circle::search(pts, numIgnore, radius, tieBound);
    };
    SCOPED_TRACE(label);
    literal_circle::Fit want = literal(-1.0);
    ScopedResult r;
    const int32_t rc =
        fit(pts, Params{.numIgnore = numIgnore, .radiusMode = radiusMode, .radius = radius}.get(),
            r.get());
    ASSERT_EQ(rc < 0, want.rc < 0) << label;
    if (rc < 0) {
        EXPECT_EQ(rc, want.rc) << label;
        return;
    }
    const double scale =
        std::max(1.0, std::abs(want.circle.center.x) + std::abs(want.circle.center.y));
    // Errors that differ by less than this are rounding apart: a few
    // coincident points on a tiny arc fit a circle to some 1e-13 of its size.
    const double roundingBound = 1e-12 * (scale + want.circle.radius);
    // Windows whose RMS errors agree within rounding (the same points seen
    // from different candidate centres, duplicate points, many windows on
    // an exact circle, mirror-image windows of a grid) are ordered by
    // rounding alone, and the searches differ in rounding and skip windows
    // of points already fitted: the excluded list may then be any of those
    // windows', often the same points listed in another candidate's order
    // of distance. The circle is then the fit of the points kept.
    // With the radius fixed, windows that tie before the final polish may
    // polish to different errors: another window is also right when its
    // result is no worse than the literal one.
    literal_circle::Fit same = want;
    if (ignored(r.value) != want.ignored) {
        const auto& alternatives = literal(want.bestRms * (1.0 + 1e-9) + roundingBound).nearBest;
        const bool tied = std::find(alternatives.begin(), alternatives.end(), ignored(r.value)) !=
                          alternatives.end();
        const bool noWorse = r->rmsError <= want.rmsError * (1.0 + 1e-12) + roundingBound;
        EXPECT_TRUE(tied || noWorse) << label << ": rmsError " << r->rmsError << " against "
                                     << want.rmsError;
        const auto kept = without(pts, ignored(r.value));
        same = radiusMode == 0 ? literal_circle::search(kept, 0)
                               : literal_circle::search(kept, 0, radius);
    }
    // The window sums are taken about the candidate centre, which lies far
    // out for a nearly collinear triple; the two searches add the points
    // in different orders, and such sums magnify the difference in rounding.
    expectNearCircle(r->circle, same.circle, 1e-7 * scale);
    const double pointWise = rmsDistance(r->circle, without(pts, ignored(r.value)));
    EXPECT_NEAR(r->rmsError, pointWise, 1e-13 * scale) << label;
}

TEST(CircleSearchDifferential, SameResultAsLiteralSearch) {
    std::mt19937 rng(2026);
    for (const Shape& shape : kShapes) {
        for (const int numIgnore : kNumIgnore) {
            for (int trial = 0; trial < 2; ++trial) {
                const int n = numIgnore + 3 + static_cast<int>(rng() % 8);
                const auto pts = shape.make(rng, n);
                for (const uint32_t mode : {0u, 1u}) {
                    expectSameAsLiteral(pts, numIgnore, mode,
                                        std::string(shape.name) + " n=" + std::to_string(n) +
                                            " k=" + std::to_string(numIgnore) +
                                            " mode=" + std::to_string(mode));
                }
            }
        }
    }
}

// Larger sets, where most candidate centres lie near the circle and their
// windows repeat the same left-out points many times over.
TEST(CircleSearchDifferential, SameResultOnLargerSets) {
    std::mt19937 rng(77);
    for (const Shape& shape : kShapes) {
        for (const int numIgnore : {2, 4}) {
            const auto pts = shape.make(rng, 22);
            for (const uint32_t mode : {0u, 1u}) {
                expectSameAsLiteral(pts, numIgnore, mode,
                                    std::string(shape.name) + " n=22 k=" +
                                        std::to_string(numIgnore) + " mode=" + std::to_string(mode));
            }
        }
    }
}

}  // namespace
