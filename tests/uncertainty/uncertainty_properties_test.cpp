// The residuals against a direct computation, the undetermined flag, the
// behaviour of the uncertainties under shifts, turns and scaling of the
// data (and far from the origin), the weights, and the error codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cfit.h"
#include "uncertainty_test_support.hpp"

namespace {

using namespace uncertainty_test;

constexpr double kSame = 1e-9;        // figures that should agree to rounding
// Doubles near 1e6 are spaced about 1.2e-10 apart, so shifting the data that far rounds away
// digits that a tolerance of 1e-9 relative would notice.
constexpr double kFarOrigin = 1e-6;   // the same at 1e6 from the origin

// The points are taken by value, so the caller's vector is unchanged. The generator is local,
// which makes the offsets depend only on the seed, sigma and the number of points, not on the
// tests run before.
std::vector<cmath_vect> jitter(std::vector<cmath_vect> pts, double sigma, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (auto& p : pts) p = {p.x + noise(rng), p.y + noise(rng)};
    return pts;
}

// The order is turn, scale, then shift, and the shift itself is not scaled. With a quarter turn,
// scale 2 and shift (3, 0), the point (1, 0) goes to (0, 1), then (0, 2), then (3, 2).
cmath_vect turn(const cmath_vect& p, double angle, double scale = 1.0, cmath_vect shift = {0.0, 0.0}) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {scale * (c * p.x - s * p.y) + shift.x, scale * (s * p.x + c * p.y) + shift.y};
}

std::vector<cmath_vect> turnAll(const std::vector<cmath_vect>& pts, double angle, double scale = 1.0,
                                cmath_vect shift = {0.0, 0.0}) {
    std::vector<cmath_vect> out;
    for (const auto& p : pts) out.push_back(turn(p, angle, scale, shift));
    return out;
}

// The tolerance is a fraction of the expected value, so one limit serves figures of very different
// size. An expected value of 0 leaves no tolerance at all.
void expectRelative(double actual, double expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual, expected, tolerance * std::abs(expected)) << what;
}

// The 2 x 2 block (i, j) of a covariance turned by angle: R C R^T.
std::array<double, 3> turnedBlock(const cfit_uncertainty& u, int i, int j, double angle) {
    // The result holds the xx, xy and yy entries. Only entry (i, j) of the off-diagonal pair is
    // read, which relies on the covariance being symmetric. A quarter turn gives {d, -b, a}: the
    // variances trade places and the covariance changes sign.
    const double c = std::cos(angle), s = std::sin(angle);
    const double a = u.covariance[i][i], b = u.covariance[i][j], d = u.covariance[j][j];
    return {c * c * a - 2 * c * s * b + s * s * d, c * s * (a - d) + (c * c - s * s) * b,
            s * s * a + 2 * c * s * b + c * c * d};
}

void expectBlockTurned(const cfit_uncertainty& turned, const cfit_uncertainty& original, int i, int j, double angle) {
    const auto expected = turnedBlock(original, i, j, angle);
    // The tolerance is taken from the sum of the two variances, which a turn does not change. The
    // off-diagonal entry can pass through zero at some angles and would be useless as its own
    // yardstick.
    const double scale = original.covariance[i][i] + original.covariance[j][j];
    EXPECT_NEAR(turned.covariance[i][i], expected[0], kSame * scale);
    EXPECT_NEAR(turned.covariance[i][j], expected[1], kSame * scale);
    EXPECT_NEAR(turned.covariance[j][j], expected[2], kSame * scale);
}

// ---------------------------------------------------------------- residuals

TEST(Residuals, LineIsTheSignedDistanceAlongTheNormal) {
    // The centre lies about 3.0 on the negative side of the line and the ring has radius 5, so
    // residuals of both signs are compared.
    const auto pts = jitter(arcPoints({{2.0, 1.0}, 5.0}, 360, 20), 0.3, 1);
    const double angle = 0.7, d = 2.5;
    const cmath_shapeFLine line = lineOf(angle, d);
    std::vector<double> r(pts.size());
    ASSERT_EQ(cfit_lineResiduals(pts.data(), static_cast<int32_t>(pts.size()), &line, r.data()), 0);
    for (std::size_t i = 0; i < pts.size(); ++i)
        EXPECT_NEAR(r[i], std::cos(angle) * pts[i].y - std::sin(angle) * pts[i].x - d, 1e-12);
    // The normal (-sine, cosine) of the x axis is +y: a point above is positive.
    const cmath_shapeFLine xAxis = lineOf(0.0, 0.0);
    const cmath_vect above{3.0, 2.0};
    double r1;
    ASSERT_EQ(cfit_lineResiduals(&above, 1, &xAxis, &r1), 0);
    // Exact equality holds here because the cosine is 1 and the sine 0, so 1 * 2 - 0 * 3 - 0 has
    // no rounding.
    EXPECT_EQ(r1, 2.0);
}

TEST(Residuals, CircleIsPositiveOutside) {
    const cmath_circle circle{{-1.0, 4.0}, 3.0};
    const auto pts = jitter(arcPoints(circle, 360, 25), 0.5, 2);
    std::vector<double> r(pts.size());
    ASSERT_EQ(cfit_circleResiduals(pts.data(), static_cast<int32_t>(pts.size()), &circle, r.data()), 0);
    for (std::size_t i = 0; i < pts.size(); ++i)
        EXPECT_NEAR(r[i], std::hypot(pts[i].x + 1.0, pts[i].y - 4.0) - 3.0, 1e-12);
    // The point is 4 straight above the centre and the radius is 3, which gives exactly 1.
    const cmath_vect outside{-1.0, 8.0};
    double r1;
    ASSERT_EQ(cfit_circleResiduals(&outside, 1, &circle, &r1), 0);
    EXPECT_EQ(r1, 1.0);
}

TEST(Residuals, ParabolaIsMeasuredAlongTheAxis) {
    const cmath_shapeParabola parabola = parabolaOf(1.5, -2.0, 0.9, 0.3);
    std::vector<cmath_vect> pts;
    // The parameter runs from -3 to 2.6, so the points lie unevenly about the vertex and a
    // mistaken sign of the turn could not cancel by symmetry.
    for (int i = 0; i < 15; ++i) pts.push_back(onParabola(parabola, -3.0 + 0.4 * i));
    pts = jitter(pts, 0.2, 3);
    std::vector<double> r(pts.size());
    ASSERT_EQ(cfit_parabolaResiduals(pts.data(), static_cast<int32_t>(pts.size()), &parabola, r.data()), 0);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // Back into the parabola's frame by the inverse turn.
        const cmath_vect own = turn({pts[i].x - 1.5, pts[i].y + 2.0}, -0.9);
        EXPECT_NEAR(r[i], own.y - 0.3 * own.x * own.x, 1e-12);
    }
    // A point inside the opening, one unit up the axis from the vertex.
    const cmath_vect inside = turn({0.0, 1.0}, 0.9, 1.0, {1.5, -2.0});
    double r1;
    ASSERT_EQ(cfit_parabolaResiduals(&inside, 1, &parabola, &r1), 0);
    // In the parabola's frame the point is (0, 1), so the residual is 1 - 0.3 * 0. The small
    // tolerance covers the rounding of the turn by 0.9.
    EXPECT_NEAR(r1, 1.0, 1e-15);
}

TEST(Residuals, PointToPointIsTargetLessMappedSource) {
    const cmath_xformLinear x = xformOf(1.1, 0.2, -0.3, 0.9, 0.5, -2.0);
    const auto source = arcPoints({{0.0, 0.0}, 4.0}, 360, 12);
    // The targets are the sources plus unit noise and have nothing to do with the transform. The
    // residuals are large, so a swapped sign or a transposed matrix would show clearly.
    const auto target = jitter(source, 1.0, 4);
    std::vector<cmath_vect> r(source.size());
    ASSERT_EQ(cfit_pointToPointResiduals(target.data(), source.data(), 12, &x, r.data()), 0);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const cmath_vect m = apply(x, source[i]);
        EXPECT_NEAR(r[i].x, target[i].x - m.x, 1e-12);
        EXPECT_NEAR(r[i].y, target[i].y - m.y, 1e-12);
    }
}

TEST(Residuals, PointToLineIsTheNegatedDistanceFrom) {
    const cmath_xformLinear x = xformOf(0.95, -0.25, 0.3, 1.05, 3.0, -1.5);
    const auto points = jitter(arcPoints({{1.0, 1.0}, 4.0}, 360, 10), 0.5, 5);
    std::vector<cmath_shapeFLine> lines;
    // Directions from 0 to 2.7 and distances from -2 to 2.5 bring in normals and offsets of both
    // signs.
    for (int i = 0; i < 10; ++i) lines.push_back(lineOf(0.3 * i, 0.5 * i - 2.0));
    std::vector<double> r(points.size());
    ASSERT_EQ(cfit_pointToLineResiduals(points.data(), lines.data(), 10, &x, r.data()), 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const cmath_vect m = apply(x, points[i]);
        double f;
        // The reference value comes from the line type's own distance function at the mapped
        // point, so this ties the sign of the residual to that function rather than to a formula
        // repeated here.
        cmath_shapeFLine_distanceFrom(&lines[i], &m, &f);
        EXPECT_NEAR(r[i], -f, 1e-12);
    }
}

// -------------------------------------------------------------- undetermined

TEST(Undetermined, ShortArcsLeaveTheCircleUndetermined) {
    const cmath_circle truth{{3.0, -2.0}, 10.0};
    // The flag has to switch between 10 and 5 degrees. On radius 10 those arcs rise about 0.038
    // and 0.0095 above their chords. The explicit std::pair in the first entry sets the type for
    // the braced ones after it.
    for (const auto& [arc, expected] : {std::pair{360.0, 0u}, {30.0, 0u}, {10.0, 0u}, {5.0, 1u}, {2.0, 1u}}) {
        const auto pts = jitter(arcPoints(truth, arc, 50), 1e-4, 6);
        cfit_uncertainty u;
        // The true circle is passed instead of a fitted one, so the verdict depends on where the
        // points lie and not on whether a fit of such a short arc succeeds.
        ASSERT_EQ(cfit_circleUncertainty(pts.data(), nullptr, 50, &truth, &u), 0);
        EXPECT_EQ(u.undetermined, expected) << arc << " degrees, ratio " << u.conditionRatio;
        // An undetermined circle still has to report a positive radius uncertainty; the flag comes
        // in addition to the figures.
        EXPECT_GT(u.standardUncertainty[cfit_circleParameter_radius], 0.0);
    }
}

TEST(Undetermined, CollinearSourcesLeaveTheAffineFamiliesUndetermined) {
    std::vector<cmath_vect> source, target;
    // The sources lie exactly on y = 2x - 3. Such points fix a shift and the image of one
    // direction, which is two numbers: enough for an angle and one scale, too few for an angle and
    // two scales or for a free matrix.
    for (int i = 0; i < 10; ++i) source.push_back({1.0 * i, 2.0 * i - 3.0});
    target = jitter(source, 0.01, 7);
    const cmath_xformLinear identity = xformOf(1, 0, 0, 1, 0, 0);
    for (const auto& [dof, expected] : {std::pair{3u, 0u}, {4u, 0u}, {5u, 1u}, {6u, 1u}}) {
        cfit_uncertainty u;
        ASSERT_EQ(cfit_pointToPointUncertainty(target.data(), source.data(), nullptr, 10, dof, &identity, &u), 0);
        EXPECT_EQ(u.undetermined, expected) << "dof " << dof;
        // The ratio has to be exactly 0 for the undetermined families, not merely small. For the
        // others a finite first uncertainty shows that the collinear sources did no harm.
        if (expected == 1u) EXPECT_EQ(u.conditionRatio, 0.0);
        else EXPECT_TRUE(std::isfinite(u.standardUncertainty[0]));
    }
}

TEST(Undetermined, LinesOfOneDirectionLeaveThePointToLineTransformUndetermined) {
    const auto points = jitter(arcPoints({{0.0, 0.0}, 3.0}, 360, 12), 0.5, 8);
    std::vector<cmath_shapeFLine> lines;
    // All lines share one normal, so the residuals see only the part of the motion across them.
    // Their differing distances do not help.
    for (int i = 0; i < 12; ++i) lines.push_back(lineOf(0.4, 0.3 * i));
    const cmath_xformLinear identity = xformOf(1, 0, 0, 1, 0, 0);
    cfit_uncertainty u;
    ASSERT_EQ(cfit_pointToLineUncertainty(points.data(), lines.data(), nullptr, 12, &identity, &u), 0);
    EXPECT_EQ(u.undetermined, 1u);
    // Sliding the mapped points along (cos 0.4, sin 0.4) changes no residual, and that direction
    // has an x part, so tx has no bound.
    EXPECT_EQ(std::isinf(u.standardUncertainty[cfit_affineParameter_tx]), true);
}

TEST(Undetermined, CoincidentPointsDetermineNoLineAngle) {
    const std::vector<cmath_vect> pts(5, cmath_vect{1.0, 2.0});
    // The line misses the repeated point by 2 cos 0.3 - sin 0.3, about 1.6, so the residuals are
    // not zero. With no spread among the points, nothing ties down the direction even so.
    const cmath_shapeFLine line = lineOf(0.3, 0.0);
    cfit_uncertainty u;
    ASSERT_EQ(cfit_lineUncertainty(pts.data(), nullptr, 5, &line, &u), 0);
    EXPECT_EQ(u.undetermined, 1u);
    EXPECT_TRUE(std::isinf(u.standardUncertainty[cfit_lineParameter_angle]));
}

// ----------------------------------------------- shifts, turns and scaling

TEST(Invariance, CircleUnderShiftTurnAndScale) {
    const cmath_circle truth{{3.0, -2.0}, 10.0};
    const auto pts = jitter(arcPoints(truth, 90, 40), 0.01, 9);
    const auto fitted = fitCircle(pts, nullptr);
    ASSERT_TRUE(fitted);
    cfit_uncertainty u;
    ASSERT_EQ(cfit_circleUncertainty(pts.data(), nullptr, 40, &*fitted, &u), 0);

    const double angle = 0.9, scale = 2.5;
    const cmath_vect shift{123.4, -56.7};
    const auto moved = turnAll(pts, angle, scale, shift);
    // The fitted circle is moved along with the points and not fitted again, so both records
    // describe the same situation and differences in where a fit stops cannot enter.
    const cmath_circle movedCircle{turn(fitted->center, angle, scale, shift), scale * fitted->radius};
    cfit_uncertainty v;
    ASSERT_EQ(cfit_circleUncertainty(moved.data(), nullptr, 40, &movedCircle, &v), 0);
    expectRelative(v.sigma, scale * u.sigma, kSame, "sigma");
    expectRelative(v.standardUncertainty[2], scale * u.standardUncertainty[2], kSame, "radius");
    // Variances of lengths grow with the square of the scale, here 6.25, while sigma and the
    // radius uncertainty grow by 2.5. The centre block is scaled first and then turned by
    // expectBlockTurned; a shift leaves it alone.
    cfit_uncertainty scaled = u;
    for (auto& row : scaled.covariance)
        for (double& x : row) x *= scale * scale;
    expectBlockTurned(v, scaled, 0, 1, angle);
    // The ratio is taken on the matrix scaled by its diagonal, which a turn
    // of the axes changes a little; a shift and a scale do not.
    EXPECT_GT(v.conditionRatio, 0.5 * u.conditionRatio);
    EXPECT_LT(v.conditionRatio, 2.0 * u.conditionRatio);
}

TEST(Invariance, LineUnderTurnAndScale) {
    const auto pts = jitter(turnAll(arcPoints({{0.0, 0.0}, 1.0}, 360, 30), 0.0, 1.0, {0.0, 0.0}), 0.0, 0);
    std::vector<cmath_vect> base;
    // The base points run along y = 0.5 from x = -3 to 2.8, so the fitted line is nearly level
    // before the turn.
    for (int i = 0; i < 30; ++i) base.push_back({-3.0 + 0.2 * i, 0.5});
    const auto noisy = jitter(base, 0.01, 10);
    const auto fitted = fitLine(noisy);
    ASSERT_TRUE(fitted);
    cfit_uncertainty u;
    ASSERT_EQ(cfit_lineUncertainty(noisy.data(), nullptr, 30, &*fitted, &u), 0);

    // Turned about the origin: the line moves with it (its distance from
    // the origin stays) and its point's covariance turns.
    const double angle = -1.2, scale = 4.0;
    const auto moved = turnAll(noisy, angle, scale);
    const cmath_shapeFLine movedLine = lineOf(fitted->angle + angle, scale * fitted->distance);
    cfit_uncertainty v;
    ASSERT_EQ(cfit_lineUncertainty(moved.data(), nullptr, 30, &movedLine, &v), 0);
    // An angle has no length in it, so its uncertainty stays while that of the distance grows by
    // 4.
    expectRelative(v.standardUncertainty[cfit_lineParameter_angle], u.standardUncertainty[cfit_lineParameter_angle],
                   kSame, "angle");
    expectRelative(v.standardUncertainty[cfit_lineParameter_distance],
                   scale * u.standardUncertainty[cfit_lineParameter_distance], kSame, "distance");
    // The factor 16 is right for entries between two lengths. The angle's row and column would
    // need other factors, but only the pointX and pointY block is read from this copy.
    cfit_uncertainty scaled = u;
    for (auto& row : scaled.covariance)
        for (double& x : row) x *= scale * scale;
    expectBlockTurned(v, scaled, cfit_lineParameter_pointX, cfit_lineParameter_pointY, angle);
}

TEST(Invariance, ParabolaUnderTurnAndScale) {
    const cmath_shapeParabola truth = parabolaOf(1.0, 2.0, 0.3, 0.08);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 40; ++i) pts.push_back(onParabola(truth, -8.0 + 0.4 * i));
    pts = jitter(pts, 0.02, 11);
    const auto fitted = fitParabola(pts, nullptr);
    ASSERT_TRUE(fitted);
    cfit_uncertainty u;
    ASSERT_EQ(cfit_parabolaUncertainty(pts.data(), nullptr, 40, &*fitted, &u), 0);

    const double angle = 2.0, scale = 0.5;
    const cmath_vect shift{-40.0, 7.0};
    const auto moved = turnAll(pts, angle, scale, shift);
    const cmath_vect vertex = turn(fitted->pose.t, angle, scale, shift);
    // Stretching y = a x² by a factor s gives y = (a / s) x², so halving the size doubles the
    // coefficient. The vertex moves like a point and the turn adds to the pose angle.
    const cmath_shapeParabola movedParabola =
        parabolaOf(vertex.x, vertex.y, fitted->pose.angle + angle, fitted->coefficient / scale);
    cfit_uncertainty v;
    ASSERT_EQ(cfit_parabolaUncertainty(moved.data(), nullptr, 40, &movedParabola, &v), 0);
    // Entry 2 is the angle and is free of the scale. Entry 3 is the coefficient, an inverse
    // length, so its uncertainty doubles at scale 0.5. Entries 0 and 1 are the vertex and behave
    // as a point's covariance.
    expectRelative(v.standardUncertainty[2], u.standardUncertainty[2], 1e-7, "angle");
    expectRelative(v.standardUncertainty[3], u.standardUncertainty[3] / scale, 1e-7, "coefficient");
    cfit_uncertainty scaled = u;
    for (auto& row : scaled.covariance)
        for (double& x : row) x *= scale * scale;
    const auto expected = turnedBlock(scaled, 0, 1, angle);
    expectRelative(v.covariance[0][0], expected[0], 1e-7, "vertex xx");
    expectRelative(v.covariance[1][1], expected[2], 1e-7, "vertex yy");
}

TEST(Invariance, PointToPointUnderATurnOfTheTargets) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> box(-5.0, 5.0);
    std::vector<cmath_vect> source(20);
    for (auto& p : source) p = {box(rng), box(rng)};
    // The truth is a rotation by 0.3 with the common scale 1.2, which the four-parameter family
    // can represent exactly.
    const cmath_xformLinear truth = xformOf(1.2 * std::cos(0.3), -1.2 * std::sin(0.3), 1.2 * std::sin(0.3),
                                            1.2 * std::cos(0.3), 1.0, 2.0);
    std::vector<cmath_vect> target;
    for (const auto& p : source) target.push_back(apply(truth, p));
    target = jitter(target, 0.01, 13);
    const auto fitted = fitPointToPoint(4, target, source, nullptr);
    ASSERT_TRUE(fitted);
    cfit_uncertainty u;
    ASSERT_EQ(cfit_pointToPointUncertainty(target.data(), source.data(), nullptr, 20, 4, &*fitted, &u), 0);

    // Targets turned by angle and shifted: the transform is R T + shift.
    const double angle = -0.8;
    const cmath_vect shift{50.0, -20.0};
    const auto moved = turnAll(target, angle, 1.0, shift);
    const double c = std::cos(angle), s = std::sin(angle);
    const cmath_matrix& m = fitted->m;
    const cmath_vect t = turn(fitted->t, angle, 1.0, shift);
    // The turn acts after the fitted transform, so the new matrix is the rotation times the old
    // one, and the old translation is turned and shifted like any target point.
    const cmath_xformLinear movedXform =
        xformOf(c * m.m00 - s * m.m10, c * m.m01 - s * m.m11, s * m.m00 + c * m.m10, s * m.m01 + c * m.m11, t.x, t.y);
    cfit_uncertainty v;
    ASSERT_EQ(cfit_pointToPointUncertainty(moved.data(), source.data(), nullptr, 20, 4, &movedXform, &v), 0);
    // Angle and scale come first in the record, then the translation at 2 and 3. Turning the
    // targets adds a constant to the angle and leaves the scale, so both uncertainties stay, while
    // the translation's block turns with the targets.
    expectRelative(v.standardUncertainty[0], u.standardUncertainty[0], kSame, "angle");
    expectRelative(v.standardUncertainty[1], u.standardUncertainty[1], kSame, "scale");
    expectBlockTurned(v, u, 2, 3, angle);
}

TEST(Invariance, MirroredRigidTransformMatchesTheRotation) {
    std::mt19937_64 rng(26);
    std::uniform_real_distribution<double> box(-5.0, 5.0);
    std::vector<cmath_vect> source(15), mirrored;
    // The sources lie about (3, 0) and not the origin, so the translation's uncertainty depends on
    // the angle's and the off-diagonal entries are tested with values that matter.
    for (auto& p : source) p = {3.0 + box(rng), box(rng)};
    for (const auto& p : source) mirrored.push_back({p.x, -p.y});
    const double c = std::cos(0.5), s = std::sin(0.5);
    const cmath_xformLinear rotation = xformOf(c, -s, s, c, 1.0, 2.0);
    std::vector<cmath_vect> target;
    for (const auto& p : source) target.push_back(apply(rotation, p));
    target = jitter(target, 0.01, 27);
    // The same map of the mirrored sources: R * diag(1, -1).
    const cmath_xformLinear withMirror = xformOf(c, s, s, -c, 1.0, 2.0);
    cfit_uncertainty u, v;
    ASSERT_EQ(cfit_pointToPointUncertainty(target.data(), source.data(), nullptr, 15, 3, &rotation, &u), 0);
    ASSERT_EQ(cfit_pointToPointUncertainty(target.data(), mirrored.data(), nullptr, 15, 3, &withMirror, &v), 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(v.covariance[i][j], u.covariance[i][j], kSame * u.covariance[i][i]) << i << " " << j;
}

// -------------------------------------------------------- far from the origin

TEST(FarFromOrigin, CircleLineAndParabolaKeepTheirUncertainties) {
    const cmath_vect far{1e6, -1e6};
    // Angle 0 and scale 1 make turnAll a pure shift, as the cosine and sine are then exactly 1 and
    // 0.
    const auto shifted = [&](const std::vector<cmath_vect>& pts) { return turnAll(pts, 0.0, 1.0, far); };

    const auto arc = jitter(arcPoints({{3.0, -2.0}, 10.0}, 60, 40), 0.01, 14);
    const auto circle = fitCircle(arc, nullptr);
    ASSERT_TRUE(circle);
    // The near shape is shifted by hand and not fitted again, so the comparison tests the
    // uncertainty code at large coordinates and not the fit.
    const cmath_circle farCircle{{circle->center.x + far.x, circle->center.y + far.y}, circle->radius};
    cfit_uncertainty near_, far_;
    ASSERT_EQ(cfit_circleUncertainty(arc.data(), nullptr, 40, &*circle, &near_), 0);
    const auto farArc = shifted(arc);
    ASSERT_EQ(cfit_circleUncertainty(farArc.data(), nullptr, 40, &farCircle, &far_), 0);
    for (int k = 0; k < 3; ++k)
        expectRelative(far_.standardUncertainty[k], near_.standardUncertainty[k], kFarOrigin, "circle");

    std::vector<cmath_vect> base;
    for (int i = 0; i < 30; ++i) base.push_back({-3.0 + 0.2 * i, 0.5 + 0.1 * i});
    const auto noisy = jitter(base, 0.01, 15);
    const auto line = fitLine(noisy);
    ASSERT_TRUE(line);
    // Moving the line by far adds far's component along the normal to the signed distance, about
    // 1.34e6 in size here. The direction stays.
    const cmath_shapeFLine farLine = lineOf(line->angle, line->distance + line->cosine * far.y - line->sine * far.x);
    const auto farNoisy = shifted(noisy);
    ASSERT_EQ(cfit_lineUncertainty(noisy.data(), nullptr, 30, &*line, &near_), 0);
    ASSERT_EQ(cfit_lineUncertainty(farNoisy.data(), nullptr, 30, &farLine, &far_), 0);
    // The distance is left out because it really does change. The foot of the perpendicular from
    // the origin now lies roughly 4.5e5 further along the line, and over such a lever the angle's
    // uncertainty dominates. The point near the data keeps its own.
    for (int k : {cfit_lineParameter_angle, cfit_lineParameter_pointX, cfit_lineParameter_pointY})
        expectRelative(far_.standardUncertainty[k], near_.standardUncertainty[k], kFarOrigin, "line");

    const cmath_shapeParabola truth = parabolaOf(1.0, 2.0, 0.3, 0.08);
    std::vector<cmath_vect> onCurve;
    for (int i = 0; i < 40; ++i) onCurve.push_back(onParabola(truth, -8.0 + 0.4 * i));
    onCurve = jitter(onCurve, 0.02, 16);
    const auto parabola = fitParabola(onCurve, nullptr);
    ASSERT_TRUE(parabola);
    // The copy keeps the fitted angle and coefficient, which a shift does not touch, and only the
    // vertex moves.
    cmath_shapeParabola farParabola = *parabola;
    farParabola.pose.t = {parabola->pose.t.x + far.x, parabola->pose.t.y + far.y};
    const auto farCurve = shifted(onCurve);
    ASSERT_EQ(cfit_parabolaUncertainty(onCurve.data(), nullptr, 40, &*parabola, &near_), 0);
    ASSERT_EQ(cfit_parabolaUncertainty(farCurve.data(), nullptr, 40, &farParabola, &far_), 0);
    for (int k = 0; k < 4; ++k)
        expectRelative(far_.standardUncertainty[k], near_.standardUncertainty[k], kFarOrigin, "parabola");
}

TEST(FarFromOrigin, RegistrationKeepsItsUncertainties) {
    const cmath_vect far{-1e6, 2e6};
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> box(-5.0, 5.0);
    std::vector<cmath_vect> source(25);
    for (auto& p : source) p = {box(rng), box(rng)};
    const cmath_xformLinear truth = xformOf(1.1, 0.2, -0.3, 0.9, 0.5, -2.0);
    std::vector<cmath_vect> target;
    for (const auto& p : source) target.push_back(apply(truth, p));
    target = jitter(target, 0.01, 18);
    // The truth is a general matrix, so the families below 6 cannot reach it and keep systematic
    // residuals. Their uncertainties must stay the same under a shift all the same.
    for (uint32_t dof = 3; dof <= 6; ++dof) {
        const auto fitted = fitPointToPoint(dof, target, source, nullptr);
        ASSERT_TRUE(fitted);
        cfit_uncertainty near_, far_;
        ASSERT_EQ(cfit_pointToPointUncertainty(target.data(), source.data(), nullptr, 25, dof, &*fitted, &near_), 0);
        // Targets far out: the transform's translation moves with them and
        // every uncertainty stays.
        const auto farTarget = turnAll(target, 0.0, 1.0, far);
        cmath_xformLinear farXform = *fitted;
        farXform.t = {fitted->t.x + far.x, fitted->t.y + far.y};
        ASSERT_EQ(cfit_pointToPointUncertainty(farTarget.data(), source.data(), nullptr, 25, dof, &farXform, &far_), 0);
        for (int k = 0; k < near_.count; ++k)
            expectRelative(far_.standardUncertainty[k], near_.standardUncertainty[k], kFarOrigin,
                           "dof " + std::to_string(dof) + " parameter " + std::to_string(k));
        // Sources far out as well: the matrix's uncertainties stay.
        const auto farSource = turnAll(source, 0.0, 1.0, far);
        // The translation is zero here to get the matrix's effect on the shift alone. Subtracting
        // it from the translation makes M (p + far) + t' equal the earlier image of p, so the
        // residuals stay as they were.
        const cmath_vect moved = apply(xformOf(fitted->m.m00, fitted->m.m01, fitted->m.m10, fitted->m.m11, 0, 0), far);
        // This builds on the translation already moved for the far targets, so it has to come
        // after the first comparison.
        farXform.t = {farXform.t.x - moved.x, farXform.t.y - moved.y};
        ASSERT_EQ(cfit_pointToPointUncertainty(farTarget.data(), farSource.data(), nullptr, 25, dof, &farXform, &far_),
                  0);
        // The last two parameters are the translation and are skipped: with the sources 1e6 away,
        // a tiny uncertainty in the matrix becomes a large one in the shift at the origin.
        for (int k = 0; k < near_.count - 2; ++k)
            expectRelative(far_.standardUncertainty[k], near_.standardUncertainty[k], kFarOrigin,
                           "far sources, dof " + std::to_string(dof));
    }
}

TEST(FarFromOrigin, PointToLineKeepsItsUncertainties) {
    const cmath_vect far{3e6, 1e6};
    std::mt19937_64 rng(19);
    std::uniform_real_distribution<double> box(-5.0, 5.0), direction(-kPi, kPi), noise(-0.01, 0.01);
    const cmath_xformLinear truth = xformOf(0.95, -0.25, 0.3, 1.05, 3.0, -1.5);
    std::vector<cmath_vect> points(20);
    std::vector<cmath_shapeFLine> lines(20), farLines(20);
    for (int i = 0; i < 20; ++i) {
        points[i] = {box(rng), box(rng)};
        const cmath_vect on = apply(truth, points[i]);
        const double a = direction(rng);
        // The noise goes into the distance alone and is uniform within 0.01, so the fit leaves
        // residuals and sigma is not zero.
        lines[i] = lineOf(a, std::cos(a) * on.y - std::sin(a) * on.x + noise(rng));
        // The far lines are the noisy ones moved by far, built from the same distance, so the
        // noise is identical. The points stay near the origin and the transform's translation
        // takes up the whole shift.
        farLines[i] = lineOf(a, lines[i].distance + std::cos(a) * far.y - std::sin(a) * far.x);
    }
    const auto fitted = fitPointToLine(points, lines, nullptr);
    ASSERT_TRUE(fitted);
    cmath_xformLinear farXform = *fitted;
    farXform.t = {fitted->t.x + far.x, fitted->t.y + far.y};
    cfit_uncertainty near_, far_;
    ASSERT_EQ(cfit_pointToLineUncertainty(points.data(), lines.data(), nullptr, 20, &*fitted, &near_), 0);
    ASSERT_EQ(cfit_pointToLineUncertainty(points.data(), farLines.data(), nullptr, 20, &farXform, &far_), 0);
    for (int k = 0; k < 6; ++k)
        expectRelative(far_.standardUncertainty[k], near_.standardUncertainty[k], kFarOrigin, "point to line");
}

// ------------------------------------------------------------ extreme sizes

// Data scaled by 2^k give covariances scaled by exact powers of two: the
// same digits at every size.
class ExtremeSize : public ::testing::TestWithParam<int> {};

TEST_P(ExtremeSize, ScalesTheUncertaintiesExactly) {
    const int k = GetParam();
    // ldexp changes only the exponent while the result stays in the normal range, so the scaled
    // points carry the same digits. Multiplying by a decimal factor would round and spoil the
    // exact comparisons below.
    const auto up = [&](const std::vector<cmath_vect>& pts) {
        std::vector<cmath_vect> out;
        for (const auto& p : pts) out.push_back({std::ldexp(p.x, k), std::ldexp(p.y, k)});
        return out;
    };
    cfit_uncertainty u, v;

    const cmath_circle circle{{3.0, -2.0}, 10.0};
    const auto arc = jitter(arcPoints(circle, 90, 20), 0.01, 22);
    // The reference shapes are scaled directly and not fitted, so both calls see the same digits
    // in the shape as well as in the points.
    const cmath_circle bigCircle{{std::ldexp(3.0, k), std::ldexp(-2.0, k)}, std::ldexp(10.0, k)};
    ASSERT_EQ(cfit_circleUncertainty(arc.data(), nullptr, 20, &circle, &u), 0);
    // The temporary vector from up lives until the end of the full expression, so its data pointer
    // is valid throughout the call.
    ASSERT_EQ(cfit_circleUncertainty(up(arc).data(), nullptr, 20, &bigCircle, &v), 0);
    // Exact equality is asked for, with no tolerance. Any step that rounds differently at another
    // size would fail here.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v.standardUncertainty[i], std::ldexp(u.standardUncertainty[i], k));
    EXPECT_EQ(v.sigma, std::ldexp(u.sigma, k));
    EXPECT_EQ(v.undetermined, 0u);

    std::vector<cmath_vect> base;
    for (int i = 0; i < 20; ++i) base.push_back({-3.0 + 0.3 * i, 0.5 + 0.1 * i});
    const auto noisy = jitter(base, 0.01, 23);
    const cmath_shapeFLine line = lineOf(0.32, 1.4);
    // Both lines are built from the same angle, so their sines and cosines are identical and only
    // the distance is scaled.
    const cmath_shapeFLine bigLine = lineOf(0.32, std::ldexp(1.4, k));
    ASSERT_EQ(cfit_lineUncertainty(noisy.data(), nullptr, 20, &line, &u), 0);
    ASSERT_EQ(cfit_lineUncertainty(up(noisy).data(), nullptr, 20, &bigLine, &v), 0);
    EXPECT_EQ(v.standardUncertainty[cfit_lineParameter_angle], u.standardUncertainty[cfit_lineParameter_angle]);
    EXPECT_EQ(v.standardUncertainty[cfit_lineParameter_pointX], std::ldexp(u.standardUncertainty[cfit_lineParameter_pointX], k));

    const cmath_shapeParabola parabola = parabolaOf(1.0, 2.0, 0.3, 0.08);
    std::vector<cmath_vect> curve;
    for (int i = 0; i < 20; ++i) curve.push_back(onParabola(parabola, -8.0 + 0.8 * i));
    curve = jitter(curve, 0.02, 24);
    // The coefficient is an inverse length and takes the opposite power: growing the data by 2^k
    // divides it by 2^k.
    const cmath_shapeParabola bigParabola = parabolaOf(std::ldexp(1.0, k), std::ldexp(2.0, k), 0.3, std::ldexp(0.08, -k));
    ASSERT_EQ(cfit_parabolaUncertainty(curve.data(), nullptr, 20, &parabola, &u), 0);
    ASSERT_EQ(cfit_parabolaUncertainty(up(curve).data(), nullptr, 20, &bigParabola, &v), 0);
    EXPECT_EQ(v.standardUncertainty[0], std::ldexp(u.standardUncertainty[0], k));
    EXPECT_EQ(v.standardUncertainty[2], u.standardUncertainty[2]);
    EXPECT_EQ(v.standardUncertainty[3], std::ldexp(u.standardUncertainty[3], -k));

    const cmath_xformLinear xform = xformOf(1.1, 0.2, -0.3, 0.9, 0.5, -2.0);
    cmath_xformLinear bigXform = xform;
    // Only the translation is a length. The matrix maps lengths to lengths and stays the same when
    // sources and targets grow together.
    bigXform.t = {std::ldexp(0.5, k), std::ldexp(-2.0, k)};
    std::vector<cmath_vect> target;
    // The base points are collinear and would leave a free matrix undetermined. Taking x y as the
    // first coordinate bends them onto a curve; the first, (-3, 0.5), becomes (-1.5, -3). The
    // sources below use the same expression, so each target keeps its partner.
    for (const auto& p : base) target.push_back(apply(xform, {p.y * p.x, p.x}));
    std::vector<cmath_vect> source;
    for (const auto& p : base) source.push_back({p.y * p.x, p.x});
    target = jitter(target, 0.01, 25);
    ASSERT_EQ(cfit_pointToPointUncertainty(target.data(), source.data(), nullptr, 20, 6, &xform, &u), 0);
    ASSERT_EQ(cfit_pointToPointUncertainty(up(target).data(), up(source).data(), nullptr, 20, 6, &bigXform, &v), 0);
    // The first four uncertainties belong to the matrix and must not change. Entry 4 is tx, a
    // length, and scales with the data.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.standardUncertainty[i], u.standardUncertainty[i]);
    EXPECT_EQ(v.standardUncertainty[4], std::ldexp(u.standardUncertainty[4], k));
}

// At 2^990 the square of a coordinate would be near 2^1980, past the largest double of just under
// 2^1024, and at 2^-990 it would vanish to zero. The sizes at 600 are already beyond what squares
// can hold, so code that forms them without scaling first fails here.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, ExtremeSize, ::testing::Values(-990, -600, 600, 990));

TEST(ExtremeSize, OffsetsBeyondTheRangeOfDoubleOverflow) {
    // Offsets from the centre beyond the range of double.
    const std::vector<cmath_vect> pts = {{1e308, 0.0}, {1e308, 1e307}, {1e308, -1e307}, {9e307, 0.0}, {8e307, 1e306}};
    const cmath_circle circle{{-1e308, 0.0}, 1e308};
    cfit_uncertainty u;
    EXPECT_EQ(cfit_circleUncertainty(pts.data(), nullptr, 5, &circle, &u), csys_err_overflow);
}

// ------------------------------------------------------------------ weights

TEST(Weights, CommonFactorChangesOnlySigmaAndZeroWeightDropsThePoint) {
    const cmath_circle truth{{3.0, -2.0}, 10.0};
    const auto pts = jitter(arcPoints(truth, 120, 30), 0.01, 20);
    std::vector<double> w(30);
    for (int i = 0; i < 30; ++i) w[i] = 0.5 + 0.1 * i;
    cfit_uncertainty u, scaled;
    ASSERT_EQ(cfit_circleUncertainty(pts.data(), w.data(), 30, &truth, &u), 0);
    // Multiplying all weights by 7 multiplies the weighted sum of squares, and so sigma squared,
    // by 7. The inverse of the normal matrix shrinks by the same factor, so their product, the
    // covariance, does not change.
    std::vector<double> w7 = w;
    for (double& x : w7) x *= 7.0;
    ASSERT_EQ(cfit_circleUncertainty(pts.data(), w7.data(), 30, &truth, &scaled), 0);
    expectRelative(scaled.sigma, std::sqrt(7.0) * u.sigma, kSame, "sigma");
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(scaled.covariance[i][j], u.covariance[i][j], kSame * u.covariance[i][i]);

    // A zero weight is the point left out.
    std::vector<double> dropped = w;
    dropped[4] = 0.0;
    std::vector<cmath_vect> fewer = pts;
    std::vector<double> fewerWeights = w;
    // The point and its weight are removed at the same index, which keeps the remaining pairs
    // together.
    fewer.erase(fewer.begin() + 4);
    fewerWeights.erase(fewerWeights.begin() + 4);
    cfit_uncertainty zero, without;
    ASSERT_EQ(cfit_circleUncertainty(pts.data(), dropped.data(), 30, &truth, &zero), 0);
    ASSERT_EQ(cfit_circleUncertainty(fewer.data(), fewerWeights.data(), 29, &truth, &without), 0);
    // 29 points count and the circle has three parameters, which leaves 26. A zero weight must
    // reduce this number too, or sigma would come out too small.
    EXPECT_EQ(zero.degreesOfFreedom, 26);
    EXPECT_EQ(without.degreesOfFreedom, 26);
    for (int k = 0; k < 3; ++k)
        expectRelative(zero.standardUncertainty[k], without.standardUncertainty[k], kSame, "dropped point");
}

TEST(Record, CountsAndUnusedEntries) {
    const auto pts = jitter(arcPoints({{0.0, 0.0}, 2.0}, 360, 12), 0.01, 21);
    const cmath_shapeFLine line = lineOf(0.2, 0.1);
    cfit_uncertainty u;
    // The record is filled with a nonzero pattern first, so an entry that the call fails to write
    // cannot pass for the zero expected in unused places.
    std::memset(&u, 0x5A, sizeof u);
    ASSERT_EQ(cfit_lineUncertainty(pts.data(), nullptr, 12, &line, &u), 0);
    // Four figures are reported for a line, angle, distance and a point, but only two of them are
    // free. The degrees of freedom follow from the free ones: 12 - 2 = 10.
    EXPECT_EQ(u.count, 4);
    EXPECT_EQ(u.freeParameters, 2);
    EXPECT_EQ(u.degreesOfFreedom, 10);
    for (int i = 0; i < CFIT_UNCERTAINTY_MAX_PARAMETERS; ++i) {
        for (int j = 0; j < CFIT_UNCERTAINTY_MAX_PARAMETERS; ++j) {
            // Symmetry is checked exactly, so the two halves must hold the same bits. Entries past
            // the fourth row or column must be zero, and each standard uncertainty is the root of
            // its own diagonal entry.
            if (i < 4 && j < 4) EXPECT_EQ(u.covariance[i][j], u.covariance[j][i]);
            else EXPECT_EQ(u.covariance[i][j], 0.0);
        }
        if (i < 4) EXPECT_EQ(u.standardUncertainty[i], std::sqrt(u.covariance[i][i]));
        else EXPECT_EQ(u.standardUncertainty[i], 0.0);
    }
    // Exact points: sigma 0 and every covariance 0.
    const cmath_circle circle{{0.0, 0.0}, 2.0};
    const auto exact = arcPoints(circle, 360, 12);
    ASSERT_EQ(cfit_circleUncertainty(exact.data(), nullptr, 12, &circle, &u), 0);
    EXPECT_NEAR(u.sigma, 0.0, 1e-15);
    EXPECT_NEAR(u.standardUncertainty[2], 0.0, 1e-15);
}

// ------------------------------------------------------------------- errors

struct ErrorCase {
    const char* name;
    std::function<int32_t(cfit_uncertainty*)> call;
    int32_t expected;
};

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, ReturnTheirCodeAndWriteNothing) {
    cfit_uncertainty u;
    // A known pattern makes any write visible: the record is compared byte for byte with a copy
    // taken before the call. The null record case ignores its argument, so for it the comparison
    // holds trivially.
    std::memset(&u, 0x5A, sizeof u);
    cfit_uncertainty before = u;
    EXPECT_EQ(GetParam().call(&u), GetParam().expected) << GetParam().name;
    EXPECT_EQ(std::memcmp(&u, &before, sizeof u), 0) << GetParam().name;
}

// These shared inputs are well formed unless their name says otherwise. Constants at namespace
// scope are initialised in the order they stand in the file, so one that uses another must come
// after it.
const std::vector<cmath_vect> kPoints = arcPoints({{0.0, 0.0}, 1.0}, 360, 8);
const std::vector<cmath_vect> kWithNaN = [] {
    auto p = arcPoints({{0.0, 0.0}, 1.0}, 360, 8);
    p[3].y = kNaN;
    return p;
}();
const std::vector<double> kUnit(8, 1.0);
const std::vector<double> kNegative = {1, 1, -1, 1, 1, 1, 1, 1};
const std::vector<double> kInfinite = {1, 1, kInf, 1, 1, 1, 1, 1};
// Only three of the eight points carry weight. This is for checking that the count of usable
// points goes by the weights and not by the length of the array.
const std::vector<double> kMostlyZero = {1, 1, 1, 0, 0, 0, 0, 0};
const cmath_circle kCircle{{0.0, 0.0}, 1.0};
const cmath_circle kNaNCircle{{0.0, kNaN}, 1.0};
const cmath_shapeFLine kLine = lineOf(0.0, 0.0);
// The sine at angle 0 is already 0, so clearing the cosine leaves the direction (0, 0), which is
// finite but points nowhere.
const cmath_shapeFLine kNoDirection = [] {
    cmath_shapeFLine l = lineOf(0.0, 0.0);
    l.cosine = 0.0;
    return l;
}();
const cmath_shapeParabola kParabola = parabolaOf(0.0, 0.0, 0.0, 1.0);
const cmath_shapeParabola kInfiniteParabola = parabolaOf(0.0, 0.0, 0.0, kInf);
const cmath_xformLinear kIdentity = xformOf(1, 0, 0, 1, 0, 0);
const cmath_xformLinear kNaNXform = xformOf(1, kNaN, 0, 1, 0, 0);
// The directions run from 0 to 2.8 and the distances differ, so a case that uses these lines fails
// only for the argument it spoils.
const std::vector<cmath_shapeFLine> kLines = [] {
    std::vector<cmath_shapeFLine> l;
    for (int i = 0; i < 8; ++i) l.push_back(lineOf(0.4 * i, 0.1 * i));
    return l;
}();

const double* unit() { return kUnit.data(); }

INSTANTIATE_TEST_SUITE_P(
    Uncertainty, Errors,
    ::testing::Values(
        ErrorCase{"null points", [](cfit_uncertainty* u) { return cfit_circleUncertainty(nullptr, nullptr, 8, &kCircle, u); },
                  csys_err_nullPointer},
        ErrorCase{"null shape", [](cfit_uncertainty* u) { return cfit_lineUncertainty(kPoints.data(), nullptr, 8, nullptr, u); },
                  csys_err_nullPointer},
        ErrorCase{"null record", [](cfit_uncertainty*) { return cfit_parabolaUncertainty(kPoints.data(), nullptr, 8, &kParabola, nullptr); },
                  csys_err_nullPointer},
        ErrorCase{"null lines", [](cfit_uncertainty* u) { return cfit_pointToLineUncertainty(kPoints.data(), nullptr, nullptr, 8, &kIdentity, u); },
                  csys_err_nullPointer},
        ErrorCase{"negative count", [](cfit_uncertainty* u) { return cfit_circleUncertainty(kPoints.data(), nullptr, -1, &kCircle, u); },
                  csys_err_badArgument},
        ErrorCase{"NaN point", [](cfit_uncertainty* u) { return cfit_circleUncertainty(kWithNaN.data(), nullptr, 8, &kCircle, u); },
                  csys_err_badArgument},
        ErrorCase{"NaN source", [](cfit_uncertainty* u) { return cfit_pointToPointUncertainty(kPoints.data(), kWithNaN.data(), nullptr, 8, 6, &kIdentity, u); },
                  csys_err_badArgument},
        ErrorCase{"infinite weight", [](cfit_uncertainty* u) { return cfit_lineUncertainty(kPoints.data(), kInfinite.data(), 8, &kLine, u); },
                  csys_err_badArgument},
        ErrorCase{"negative weight", [](cfit_uncertainty* u) { return cfit_circleUncertainty(kPoints.data(), kNegative.data(), 8, &kCircle, u); },
                  cmath_err_negativeWeight},
        ErrorCase{"NaN circle", [](cfit_uncertainty* u) { return cfit_circleUncertainty(kPoints.data(), unit(), 8, &kNaNCircle, u); },
                  csys_err_badArgument},
        ErrorCase{"line without direction", [](cfit_uncertainty* u) { return cfit_lineUncertainty(kPoints.data(), nullptr, 8, &kNoDirection, u); },
                  csys_err_badArgument},
        ErrorCase{"infinite parabola", [](cfit_uncertainty* u) { return cfit_parabolaUncertainty(kPoints.data(), nullptr, 8, &kInfiniteParabola, u); },
                  csys_err_badArgument},
        ErrorCase{"NaN transform", [](cfit_uncertainty* u) { return cfit_pointToLineUncertainty(kPoints.data(), kLines.data(), nullptr, 8, &kNaNXform, u); },
                  csys_err_badArgument},
        ErrorCase{"bad dof", [](cfit_uncertainty* u) { return cfit_pointToPointUncertainty(kPoints.data(), kPoints.data(), nullptr, 8, 7, &kIdentity, u); },
                  cmath_err_badMode},
        ErrorCase{"circle of 3 points", [](cfit_uncertainty* u) { return cfit_circleUncertainty(kPoints.data(), nullptr, 3, &kCircle, u); },
                  cmath_err_tooFewPoints},
        ErrorCase{"line of 2 points", [](cfit_uncertainty* u) { return cfit_lineUncertainty(kPoints.data(), nullptr, 2, &kLine, u); },
                  cmath_err_tooFewPoints},
        ErrorCase{"parabola of 3 weighted points", [](cfit_uncertainty* u) { return cfit_parabolaUncertainty(kPoints.data(), kMostlyZero.data(), 8, &kParabola, u); },
                  cmath_err_tooFewPoints},
        ErrorCase{"affine of 3 pairs", [](cfit_uncertainty* u) { return cfit_pointToPointUncertainty(kPoints.data(), kPoints.data(), nullptr, 3, 6, &kIdentity, u); },
                  cmath_err_tooFewPoints},
        ErrorCase{"point to line of 6 pairs", [](cfit_uncertainty* u) { return cfit_pointToLineUncertainty(kPoints.data(), kLines.data(), nullptr, 6, &kIdentity, u); },
                  cmath_err_tooFewPoints}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "null points" becomes
        // null_points. The results must stay distinct after the replacement. The cast is needed
        // because isalnum is undefined for negative char values.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(ResidualErrors, ReturnTheirCodeAndWriteNothing) {
    // The outputs start at 7, a value no call should leave by accident, and are shared by all the
    // failing calls. The check at the end therefore covers every one that was given a buffer.
    std::vector<double> r(8, 7.0);
    std::vector<cmath_vect> rv(8, cmath_vect{7.0, 7.0});
    EXPECT_EQ(cfit_lineResiduals(kPoints.data(), 8, &kLine, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cfit_circleResiduals(nullptr, 8, &kCircle, r.data()), csys_err_nullPointer);
    EXPECT_EQ(cfit_parabolaResiduals(kPoints.data(), 8, nullptr, r.data()), csys_err_nullPointer);
    EXPECT_EQ(cfit_pointToPointResiduals(kPoints.data(), nullptr, 8, &kIdentity, rv.data()), csys_err_nullPointer);
    EXPECT_EQ(cfit_pointToLineResiduals(kPoints.data(), kLines.data(), 8, nullptr, r.data()), csys_err_nullPointer);
    EXPECT_EQ(cfit_circleResiduals(kWithNaN.data(), 8, &kCircle, r.data()), csys_err_badArgument);
    EXPECT_EQ(cfit_lineResiduals(kPoints.data(), 8, &kNoDirection, r.data()), csys_err_badArgument);
    EXPECT_EQ(cfit_parabolaResiduals(kPoints.data(), -2, &kParabola, r.data()), csys_err_badArgument);
    EXPECT_EQ(cfit_pointToPointResiduals(kPoints.data(), kPoints.data(), 8, &kNaNXform, rv.data()), csys_err_badArgument);
    // The shared lines are const and used by other cases, so the NaN goes into a copy. It sits in
    // the third line, which means the lines have to be checked before any residual is written, or
    // the first two entries would already have changed.
    std::vector<cmath_shapeFLine> badLines = kLines;
    badLines[2].distance = kNaN;
    EXPECT_EQ(cfit_pointToLineResiduals(kPoints.data(), badLines.data(), 8, &kIdentity, r.data()), csys_err_badArgument);
    for (double x : r) EXPECT_EQ(x, 7.0);
    for (const auto& v : rv) EXPECT_EQ(v.x, 7.0);
    // No points: nothing to write, nothing needed.
    EXPECT_EQ(cfit_circleResiduals(nullptr, 0, &kCircle, nullptr), 0);
}

}  // namespace
