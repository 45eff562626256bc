// The direct ellipse fit without exclusion: against a reference fit on the
// full 6x6 system, on exact points, far from the origin, on degenerate sets;
// its pieces (the degeneracy ratio tests, the cross-product null vector)
// and the RMS by radial distance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ellipse_test_support.hpp"
#include "src/ellipse/conic.hpp"

namespace {

using namespace ellipse_test;
using cfit_test::points;

// ---------------------------------------------------------------------------
// Against the reference fit
// ---------------------------------------------------------------------------

// Noisy, rotated and offset ellipses, whole and in arcs: both fits solve the
// same problem, so they agree to rounding.
TEST(EllipseDirectFit, AgreesWithTheFullSystemReference) {
    struct Case {
        const char* name;
        Sampling sampling;
    };
    const Case cases[] = {
        {"whole, tilted", {.shape = {3, -2, 5, 2, 0.6}, .count = 40, .noise = 0.05}},
        {"near circle", {.shape = {-1, 4, 3, 2.9, -1.2}, .count = 25, .noise = 0.02, .seed = 2}},
        {"elongated", {.shape = {10, 10, 20, 1.5, 1.4}, .count = 60, .noise = 0.05, .seed = 3}},
        {"half arc", {.shape = {0, 0, 8, 3, -0.4}, .count = 30, .noise = 0.02, .arc = kPi, .seed = 4}},
        {"third of an arc", {.shape = {2, 1, 6, 2, 0.9}, .count = 30, .noise = 0.005, .arc = 2.1, .seed = 5}},
        {"small", {.shape = {0.01, 0.02, 0.003, 0.001, 0.2}, .count = 20, .noise = 1e-5, .seed = 6}},
        {"large", {.shape = {5e3, -7e3, 4e3, 1e3, 2.0}, .count = 20, .noise = 10, .seed = 7}},
        // The fit's tests are relative: the unit of the coordinates does
        // not matter.
        {"tiny", {.shape = {1e-5, 2e-5, 3e-6, 1e-6, 1.0}, .count = 12, .noise = 1e-9, .seed = 8}},
        {"huge", {.shape = {1e8, 3e8, 3e7, 1e7, -0.5}, .count = 12, .noise = 1e4, .seed = 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pts = sample(c.sampling);
        ScopedResult r;
        ASSERT_EQ(fit(pts, params(), r.get()), 0);
        const Geometry want = referenceFit(pts);
        const double scale = want.major;
        expectSameEllipse(geometryOf(r->ellipse), want, 1e-7 * scale, 1e-7);
        EXPECT_NEAR(r->rmsError, radialRms(want, pts), 1e-7 * scale);
        EXPECT_EQ(r->accepted, 1u);
        EXPECT_TRUE(ignored(r.value).empty());
    }
}

// The fit works on points centred on their centroid, so an ellipse far from
// the origin keeps its digits.
TEST(EllipseDirectFit, FarFromTheOrigin) {
    const Geometry truth{1e5, -2e5, 7, 3, 0.35};
    for (const double noise : {0.0, 0.01}) {
        SCOPED_TRACE(noise);
        const auto pts = sample({.shape = truth, .count = 30, .noise = noise, .seed = 11});
        ScopedResult r;
        ASSERT_EQ(fit(pts, params(), r.get()), 0);
        if (noise == 0) {
            expectSameEllipse(geometryOf(r->ellipse), truth, 1e-7, 1e-8);
            EXPECT_LT(r->rmsError, 1e-7);
        } else {
            expectSameEllipse(geometryOf(r->ellipse), referenceFit(pts), 1e-6, 1e-7);
        }
    }
}

// Five or more exact points give their ellipse back; a circle comes out
// with equal radii.
TEST(EllipseDirectFit, ExactPointsGiveTheirEllipse) {
    const Sampling cases[] = {
        {.shape = {1, 2, 3, 1, 0.25}, .count = 5},
        {.shape = {-4, 0.5, 2, 1.9, -1.0}, .count = 7, .start = 1.0},
        {.shape = {0, 0, 10, 0.5, kPi / 2}, .count = 12},
        {.shape = {2, 3, 4, 4, 0}, .count = 9},
    };
    for (const Sampling& s : cases) {
        const auto pts = sample(s);
        ScopedResult r;
        ASSERT_EQ(fit(pts, params(), r.get()), 0) << s.count;
        expectSameEllipse(geometryOf(r->ellipse), s.shape, 1e-9 * s.shape.major, 1e-9);
        EXPECT_LT(r->rmsError, 1e-9 * s.shape.major);
        EXPECT_EQ(r->accepted, 1u);
    }
}

TEST(EllipseDirectFit, DegeneratePointSets) {
    struct Case {
        const char* name;
        std::vector<cmath_vect> pts;
    };
    const Case cases[] = {
        {"on the x axis", points({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 0}})},
        {"on a slanted line", points({{0, 1}, {1, 3}, {2, 5}, {3, 7}, {5, 11}})},
        {"five identical", points({{2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}})},
    };
    for (const Case& c : cases) {
        ScopedResult r;
        makeStale(r.get(), 1, {4});
        EXPECT_EQ(fit(c.pts, params(), r.get()), cmath_err_degenerate) << c.name;
        // The fit failed behind the reset.
        EXPECT_EQ(r->accepted, 0u) << c.name;
        EXPECT_TRUE(isUnitCircle(r->ellipse)) << c.name;
        EXPECT_TRUE(ignored(r.value).empty());
    }
}

// ---------------------------------------------------------------------------
// Pieces of the fit
// ---------------------------------------------------------------------------

// A quadratic part that is, relative to 1e-10, x^2 alone or y^2 alone is a
// pair of lines; the second ratio of a pair is only asked when the first
// is 0.
TEST(EllipseConicConversion, SingleSquaresAreRejected) {
    struct Case {
        double a, b, c;
        bool rejected;
    };
    const Case cases[] = {
        {1, 0, 1e-11, true},
        {1, 1e-9, 1e-11, false},  // b/a is not 0, and b/c is 100
        {1e-11, 0, 1, true},
        {1e-11, 1e-12, 1, true},
        {1, 0, 1, false},
        {1, 0, 2e-10, false},
        {0, 0, 1, true},  // 1/a is infinite: only the y^2 pair can reject
    };
    for (const Case& k : cases)
        EXPECT_EQ(cfit::ellipse::isSingleSquare(k.a, k.b, k.c), k.rejected) << k.a << " " << k.b << " " << k.c;

    cmath_shapeEllipse e = sentinelEllipse();
    const cfit::ellipse::Conic single{1, 0, 1e-11, 0, 0, -1};
    EXPECT_EQ(cfit::ellipse::conicToEllipse(single, &e), cmath_err_degenerate);
    EXPECT_EQ(e.radiusX, sentinelEllipse().radiusX);  // left as it was
    const cfit::ellipse::Conic circle{1, 0, 1, 0, 0, -4};
    ASSERT_EQ(cfit::ellipse::conicToEllipse(circle, &e), 0);
    EXPECT_DOUBLE_EQ(e.radiusX, 2.0);
}

TEST(EllipseNullVector, LongestCrossProductOfUnitRows) {
    struct Case {
        const char* name;
        cmath_vect3 rows[3];
        cmath_vect3 expected;
    };
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {"a zero row takes no part", {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {0, 0, 1}},
        {"three zero rows", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}},
        // c02 = (0, -1, 0) and c12 = (h, -h, 0) have equal length; c02 first.
        {"ties go to the earlier pair", {{1, 0, 0}, {1, 1, 0}, {0, 0, 1}}, {0, -1, 0}},
        {"rows of different lengths", {{5, 0, 0}, {0, 1e-3, 0}, {3, 3, 0}}, {0, 0, 1}},
        {"rank one", {{1, 1, 0}, {2, 2, 0}, {-3, -3, 0}}, {0, 0, 0}},
        {"tiny rows are zero", {{1e-33, 0, 0}, {0, 1e-33, 0}, {0, 0, 0}}, {0, 0, 0}},
        {"rank two in general position", {{1, 2, 3}, {0, 1, 1}, {1, 3, 4}}, {-h / std::sqrt(1.5), -h / std::sqrt(1.5), h / std::sqrt(1.5)}},
    };
    for (const Case& c : cases) {
        cmath_vect3 v{9, 9, 9};
        ASSERT_EQ(cfit::ellipse::crossProductNullVector(c.rows, &v), 0) << c.name;
        // The sign of a null vector is the cross product's: compare as given.
        EXPECT_NEAR(v.x, c.expected.x, 1e-15) << c.name;
        EXPECT_NEAR(v.y, c.expected.y, 1e-15) << c.name;
        EXPECT_NEAR(v.z, c.expected.z, 1e-15) << c.name;
    }
}

// ---------------------------------------------------------------------------
// RMS by radial distance
// ---------------------------------------------------------------------------

// The axis-aligned ellipse at the origin with radii 4 along x and 1 along y.
TEST(EllipseRms, RadialDistancesByHand) {
    cmath_shapeEllipse e;
    ASSERT_EQ(cmath_shapeEllipse_initAlgebraic(&e, 1.0 / 16, 0, 1, 0, 0, -1), 0);
    // (2, 2) lies on the ray through (2, 2)/|(2, 2)| * r with r the ray's
    // reach: (2t)^2/16 + (2t)^2 = 1 gives 2t = 4/sqrt(17), so the ray meets
    // the ellipse at distance sqrt(32/17) and the point lies 2 sqrt 2 from
    // the centre.
    const double diagonal = 2 * std::sqrt(2.0) - std::sqrt(32.0 / 17.0);
    struct Case {
        std::vector<cmath_vect> pts;
        double rms;
    };
    const Case cases[] = {
        {points({{0, 3}}), 2.0},
        {points({{0, 0}}), 1.0},  // the centre counts the smaller radius
        {points({{2, 2}}), diagonal},
        {points({{-6, 0}, {0, -0.5}}), std::sqrt((4.0 + 0.25) / 2)},
        {points({{0, 3}, {0, 0}, {2, 2}}), std::sqrt((4.0 + 1.0 + diagonal * diagonal) / 3)},
    };
    for (const Case& c : cases) {
        double rms = -1;
        ASSERT_EQ(cfit::ellipse::radialRms(e, static_cast<int32_t>(c.pts.size()),
                                           [&](int32_t i) { return c.pts[static_cast<std::size_t>(i)]; }, &rms),
                  0);
        EXPECT_NEAR(rms, c.rms, 1e-14);
    }
    // The radial distance of (2, 2) exceeds its shortest distance to the
    // ellipse, found here by a fine search along the curve.
    double shortest = kInf;
    for (int i = 0; i < 200000; ++i) {
        const double t = 2 * kPi * i / 200000;
        shortest = std::min(shortest, std::hypot(4 * std::cos(t) - 2, std::sin(t) - 2));
    }
    EXPECT_GT(diagonal, shortest + 0.1);
}

// The fit's rmsError is the radial RMS of all points from its own ellipse,
// rotated and offset, by the independent formula of the tests.
TEST(EllipseRms, FitReportsTheRadialRmsOfItsEllipse) {
    const auto pts = sample({.shape = {-3, 8, 6, 2.5, 2.2}, .count = 33, .noise = 0.1, .seed = 9});
    ScopedResult r;
    ASSERT_EQ(fit(pts, params(), r.get()), 0);
    EXPECT_NEAR(r->rmsError, radialRms(geometryOf(r->ellipse), pts), 1e-13);
    EXPECT_GT(r->rmsError, 0.05);
}

}  // namespace
