// The parabola fit's results: exact data, the start-angle evaluation of a
// single iteration, convergence of many iterations against a brute-force
// scan of the axis angle, weights, and parabolas of any pose, place and
// scale.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "parabola_test_support.hpp"

namespace {

using namespace parabola_test;
using cfit_test::kExact;
using cfit_test::kTight;

// The points' principal axis, from the covariance matrix (not the line
// fit): the major eigenvector of [[sxx, sxy], [sxy, syy]] has the angle
// atan2(2 sxy, sxx - syy) / 2.
double principalAngle(const std::vector<cmath_vect>& pts) {
    double cx = 0, cy = 0;
    for (const cmath_vect& p : pts) {
        cx += p.x;
        cy += p.y;
    }
    cx /= static_cast<double>(pts.size());
    cy /= static_cast<double>(pts.size());
    double sxx = 0, sxy = 0, syy = 0;
    for (const cmath_vect& p : pts) {
        sxx += (p.x - cx) * (p.x - cx);
        sxy += (p.x - cx) * (p.y - cy);
        syy += (p.y - cy) * (p.y - cy);
    }
    return 0.5 * std::atan2(2 * sxy, sxx - syy);
}

// A reflector profile seen at an angle: one side of the arc is longer, so
// the principal axis is well off the parabola's own.
const Truth kTilted{{4.0, -1.0}, 0.5, 0.3};
std::vector<cmath_vect> tiltedProfile() { return sampleParabola(kTilted, -1.0, 3.0, 40, 0.02); }

TEST(ParabolaFit, OpenArcAlongTheXAxis) {
    std::vector<cmath_vect> pts;
    for (double x = -2; x <= 2; ++x) pts.push_back({x, 0.25 * x * x - 0.5});
    ScopedResult r;
    ASSERT_EQ(fit(pts, 1, r.get()), 0);
    EXPECT_EQ(r->valid, 1u);
    EXPECT_NEAR(r->parabola.coefficient, 0.25, kExact);
    EXPECT_NEAR(r->rmsError, 0.0, kExact);
    EXPECT_NEAR(r->parabola.pose.angle, 0.0, kExact);
    cmath_vect vertex;
    const cmath_vect origin{0, 0};
    ASSERT_EQ(cmath_xformRigid_mapPoint(&r->parabola.pose, &origin, &vertex), 0);
    EXPECT_NEAR(vertex.x, 0.0, kExact);
    EXPECT_NEAR(vertex.y, -0.5, kExact);
}

// The principal axis is vertical, so the search across it (angle pi) fits:
// the frame is turned by pi and the coefficient is negative.
TEST(ParabolaFit, NarrowArcWinsAcrossThePrincipalAxis) {
    std::vector<cmath_vect> pts;
    for (double x = -2; x <= 2; ++x) pts.push_back({x, x * x - 2});
    ScopedResult r;
    ASSERT_EQ(fit(pts, 1, r.get()), 0);
    EXPECT_NEAR(r->parabola.coefficient, -1.0, kExact);
    EXPECT_NEAR(r->rmsError, 0.0, kExact);
    EXPECT_NEAR(angleBetween(r->parabola.pose.angle, kPi), 0.0, kExact);
    EXPECT_NEAR(r->parabola.pose.t.x, 0.0, kExact);
    EXPECT_NEAR(r->parabola.pose.t.y, -2.0, kExact);
}

// One iteration reports the better of the two start angles as evaluated
// there, although a neighbour 0.1 rad away is better.
TEST(ParabolaFit, OneIterationReportsTheStartAngle) {
    const auto pts = tiltedProfile();
    const double axis = principalAngle(pts);
    const Reference along = referenceAt(pts, axis);
    const Reference across = referenceAt(pts, axis + kPi / 2);
    const Reference& start = along.error <= across.error ? along : across;
    const double neighbour = std::min(referenceAt(pts, start.angle - 0.1).error,
                                      referenceAt(pts, start.angle + 0.1).error);
    ASSERT_LT(neighbour, 0.9 * start.error);

    ScopedResult r;
    ASSERT_EQ(fit(pts, 1, r.get()), 0);
    EXPECT_NEAR(r->rmsError, start.error, kTight);
    expectSameShape(shapeOf(r->parabola.pose, r->parabola.coefficient), shapeOf(start), kTight);
}

// A second iteration starts at the better neighbour of the first, so two
// iterations report the evaluation there (each search moves by the first
// step, 0.1 rad, towards its better neighbour).
TEST(ParabolaFit, TwoIterationsReportTheFirstMove) {
    const auto pts = tiltedProfile();
    const double axis = principalAngle(pts);
    Reference best{{0, 0}, 0, 0, kInf};
    for (const double start : {axis, axis + kPi / 2}) {
        const Reference here = referenceAt(pts, start);
        const Reference below = referenceAt(pts, start - 0.1);
        const Reference above = referenceAt(pts, start + 0.1);
        const Reference& moved = above.error < below.error ? above : below;
        ASSERT_LT(moved.error, here.error) << start;
        if (moved.error < best.error) best = moved;
    }
    ScopedResult r;
    ASSERT_EQ(fit(pts, 2, r.get()), 0);
    EXPECT_NEAR(r->rmsError, best.error, kTight);
    expectSameShape(shapeOf(r->parabola.pose, r->parabola.coefficient), shapeOf(best), kTight);
}

// Many iterations turn the axis to the best angle: the error comes within a
// small factor of the best a fine scan finds, and the parabola is close to
// the scan's.
TEST(ParabolaFit, ManyIterationsReachTheBestAxisAngle) {
    const auto pts = tiltedProfile();
    const Reference best = bruteForceBest(pts);
    ScopedResult one;
    ASSERT_EQ(fit(pts, 1, one.get()), 0);
    ASSERT_GT(one->rmsError, 2.0 * best.error);

    ScopedResult many;
    ASSERT_EQ(fit(pts, 200, many.get()), 0);
    EXPECT_LE(many->rmsError, 1.001 * best.error);
    expectSameShape(shapeOf(many->parabola.pose, many->parabola.coefficient), shapeOf(best), 1e-3);
    // The noise is small: the truth is near as well.
    expectSameShape(shapeOf(many->parabola.pose, many->parabola.coefficient), shapeOf(kTilted),
                    0.05);
}

TEST(ParabolaFit, UnitWeightsGiveTheUnweightedFit) {
    const auto pts = tiltedProfile();
    for (const int32_t iterations : {1, 50}) {
        ScopedResult plain;
        ScopedResult weighted;
        ASSERT_EQ(fit(pts, iterations, plain.get()), 0);
        ASSERT_EQ(fitWeighted(pts, std::vector<double>(pts.size(), 1.0), iterations, weighted.get()),
                  0);
        EXPECT_EQ(weighted->valid, 1u);
        EXPECT_NEAR(weighted->rmsError, plain->rmsError, kExact);
        EXPECT_NEAR(weighted->parabola.coefficient, plain->parabola.coefficient, kExact);
        EXPECT_NEAR(weighted->parabola.pose.angle, plain->parabola.pose.angle, kExact);
        EXPECT_NEAR(weighted->parabola.pose.t.x, plain->parabola.pose.t.x, kExact);
        EXPECT_NEAR(weighted->parabola.pose.t.y, plain->parabola.pose.t.y, kExact);
    }
}

// Points of weight 0 do not pull the fit: with the outliers weighted out the
// exact parabola comes back, and the weighted error is the brute-force
// weighted best.
TEST(ParabolaFit, WeightsLeaveOutOutliers) {
    const Truth truth{{1.0, 2.0}, -0.7, 0.4};
    auto pts = sampleParabola(truth, -2.0, 3.0, 25);
    std::vector<double> weights(pts.size(), 2.0);
    for (const std::size_t i : {3u, 11u, 19u}) {
        pts[i].x += 1.5;
        weights[i] = 0.0;
    }
    ScopedResult r;
    ASSERT_EQ(fitWeighted(pts, weights, 200, r.get()), 0);
    EXPECT_NEAR(r->rmsError, 0.0, 1e-6);
    expectSameShape(shapeOf(r->parabola.pose, r->parabola.coefficient), shapeOf(truth), 1e-5);

    // Unequal weights: the weighted brute force is the reference.
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = weights[i] > 0 ? 1.0 + i % 3 : 0.5;
    const Reference best = bruteForceBest(pts, weights);
    ASSERT_EQ(fitWeighted(pts, weights, 200, r.get()), 0);
    EXPECT_LE(r->rmsError, 1.001 * best.error);
    expectSameShape(shapeOf(r->parabola.pose, r->parabola.coefficient), shapeOf(best), 1e-3);
}

// Exact points of parabolas in any orientation and place are recovered with
// enough iterations, far from the origin too.
TEST(ParabolaFit, RecoversParabolasOfAnyPose) {
    struct Case {
        const char* name;
        Truth truth;
        double x0, x1;
        double tolerance;
    };
    const Case cases[] = {
        {"open arc, tilted", {{0, 0}, 0.3, 0.5}, -3, 2, 1e-6},
        {"opening downwards", {{3, -2}, 2.0, -0.2}, -4, 4, 1e-6},
        {"deep narrow arc", {{-1, 5}, -2.5, 3.0}, -1, 1.2, 1e-6},
        {"around (1e5, 1e5)", {{1e5, 1e5}, -1.0, 0.01}, -50, 80, 1e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pts = sampleParabola(c.truth, c.x0, c.x1, 30);
        ScopedResult r;
        ASSERT_EQ(fit(pts, 200, r.get()), 0);
        EXPECT_NEAR(r->rmsError, 0.0, c.tolerance);
        expectSameShape(shapeOf(r->parabola.pose, r->parabola.coefficient), shapeOf(c.truth),
                        c.tolerance);
    }
}

// The same shape in other units gives the same fit, scaled: the solve does
// not turn singular for very small or very large coordinates.
TEST(ParabolaFit, ResultScalesWithTheInput) {
    const auto unit = sampleParabola(kTilted, -1.0, 3.0, 40, 0.02);
    ScopedResult ref;
    ASSERT_EQ(fit(unit, 50, ref.get()), 0);
    for (const double scale : {1e-6, 1e-4, 1e4, 1e7}) {
        SCOPED_TRACE(scale);
        std::vector<cmath_vect> scaled;
        for (const cmath_vect& p : unit) scaled.push_back({p.x * scale, p.y * scale});
        ScopedResult r;
        ASSERT_EQ(fit(scaled, 50, r.get()), 0);
        EXPECT_NEAR(r->rmsError / scale, ref->rmsError, 1e-9);
        // The line fit may turn its direction by pi with the scale; the
        // curve is the same.
        Shape got = shapeOf(r->parabola.pose, r->parabola.coefficient);
        got.vertex = {got.vertex.x / scale, got.vertex.y / scale};
        got.curvature *= scale;
        expectSameShape(got, shapeOf(ref->parabola.pose, ref->parabola.coefficient), 1e-9);
    }
}

}  // namespace
