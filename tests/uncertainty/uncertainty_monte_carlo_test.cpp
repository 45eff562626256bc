// Monte Carlo checks of the reported uncertainties: for each family, 2000
// seeded noisy copies of one point set are fitted by the library's own
// fit, and the standard uncertainty reported at each fitted shape is set
// against the spread of the fitted parameters around the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "cfit.h"
#include "uncertainty_test_support.hpp"

namespace {

using namespace uncertainty_test;

// Weights of a weighted case: fixed per point, from 0.25 to 4, and the
// noise of each point scaled by 1 / sqrt(w).
std::vector<double> spreadWeights(std::size_t n, std::mt19937_64& rng) {
    // The weights are drawn evenly on a log scale, so shrinking and growing a point's weight are
    // equally likely: an exponent of -2 gives 0.25, 0 gives 1 and 1 gives 2.
    std::uniform_real_distribution<double> exponent(-2.0, 2.0);
    std::vector<double> w(n);
    for (double& x : w) x = std::exp2(exponent(rng));
    return w;
}

// A null pointer means an unweighted case and leaves the noise as it is. Otherwise weight 4 halves
// the noise and weight 0.25 doubles it, so that w times the squared error has the same mean at
// every point. The index is not checked and must be below the vector's size.
double noiseScale(const std::vector<double>* weights, std::size_t i) {
    return weights ? 1.0 / std::sqrt((*weights)[i]) : 1.0;
}

TEST(LineMonteCarlo, UncertaintyMatchesTheSpreadOfTheFits) {
    std::mt19937_64 rng(2601);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double angle = 0.6, sigma = 0.02;
    const int n = 40;
    // Points along the line about a point far from the origin's foot, so
    // that the distance's uncertainty carries the angle's.
    const cmath_vect base{30.0, -12.0};
    const double c = std::cos(angle), s = std::sin(angle);
    std::vector<cmath_vect> truePoints;
    for (int i = 0; i < n; ++i) {
        // Both ends are included, so t runs evenly from -5 to 5 and its mean is zero. The true
        // centroid is therefore base itself, up to rounding.
        const double t = -5.0 + 10.0 * i / (n - 1);
        truePoints.push_back({base.x + t * c, base.y + t * s});
    }
    // This is the signed distance along the normal (-s, c). At angle 0.6 it is 0.825 * -12 - 0.565
    // * 30, about -26.8.
    const double distance = c * base.y - s * base.x;
    cmath_vect centroid{0.0, 0.0};
    for (const auto& p : truePoints) centroid = {centroid.x + p.x / n, centroid.y + p.y / n};

    // Names, true values, flags and the values later given to mc.add share one order, which must
    // change in all of them together. The flags mark the angle.
    MonteCarlo mc({"angle", "distance", "pointX", "pointY"}, {angle, distance, centroid.x, centroid.y},
                  {true, false, false, false});
    std::vector<cmath_vect> pts(n);
    for (int trial = 0; trial < kTrials; ++trial) {
        for (int i = 0; i < n; ++i)
            pts[i] = {truePoints[i].x + sigma * noise(rng), truePoints[i].y + sigma * noise(rng)};
        const auto line = fitLine(pts);
        // ASSERT leaves the test body at the first failure, so the optional is not dereferenced
        // when the fit returns nothing.
        ASSERT_TRUE(line.has_value());
        // The fit's direction may come out turned by pi: read it as the truth's.
        cmath_shapeFLine l = *line;
        // A negative cosine means the two directions differ by more than a quarter turn. Turning
        // by pi reverses the normal, so the signed distance changes sign while the line stays the
        // same. This comes before the uncertainty call so that the record belongs to the same form
        // of the line as the values added.
        if (std::cos(l.angle - angle) < 0.0) l = lineOf(l.angle + kPi, -l.distance);
        cfit_uncertainty u;
        ASSERT_EQ(cfit_lineUncertainty(pts.data(), nullptr, n, &l, &u), 0);
        ASSERT_EQ(u.undetermined, 0u);
        const double cc = std::cos(l.angle), ss = std::sin(l.angle);
        cmath_vect g{0.0, 0.0};
        for (const auto& p : pts) g = {g.x + p.x / n, g.y + p.y / n};
        // The point on the line is the foot of the perpendicular from the centroid of the noisy
        // points. For a line with angle 0 and distance 0 and a centroid at (3, 2), the offset is 2
        // and the foot is (3, 0).
        const double offset = cc * g.y - ss * g.x - l.distance;
        mc.add({l.angle, l.distance, g.x + ss * offset, g.y - cc * offset}, u);
    }
    mc.expectConsistent("line");
}

// The shorter the arc, the more a change of radius can be made up for by moving the centre, so the
// arc length sets how strongly the parameters are correlated.
struct CircleCase {
    double arcDegrees;
    bool weighted;
};

class CircleMonteCarlo : public ::testing::TestWithParam<CircleCase> {};

TEST_P(CircleMonteCarlo, UncertaintyMatchesTheSpreadOfTheFits) {
    const CircleCase param = GetParam();
    // Each case gets its own seed: 360 degrees unweighted uses 2962 and 90 degrees weighted uses
    // 3692. A new case should not land on a seed already taken.
    std::mt19937_64 rng(2602 + static_cast<int>(param.arcDegrees) + (param.weighted ? 1000 : 0));
    std::normal_distribution<double> noise(0.0, 1.0);
    const cmath_circle truth{{3.0, -2.0}, 10.0};
    const double sigma = 0.01;
    const int n = 60;
    const auto truePoints = arcPoints(truth, param.arcDegrees, n);
    // The weights are drawn in unweighted cases too and the pointer alone decides whether they
    // count. The vector has to outlive that pointer, which every trial uses.
    const std::vector<double> weightValues = spreadWeights(n, rng);
    const std::vector<double>* weights = param.weighted ? &weightValues : nullptr;

    MonteCarlo mc({"centerX", "centerY", "radius"}, {truth.center.x, truth.center.y, truth.radius});
    std::vector<cmath_vect> pts(n);
    for (int trial = 0; trial < kTrials; ++trial) {
        for (int i = 0; i < n; ++i) {
            const double scale = sigma * noiseScale(weights, static_cast<std::size_t>(i));
            // Both coordinates get independent noise of the same size. Braces evaluate left to
            // right, so x takes its draw before y and the sequence is reproducible.
            pts[i] = {truePoints[i].x + scale * noise(rng), truePoints[i].y + scale * noise(rng)};
        }
        const auto circle = fitCircle(pts, weights);
        ASSERT_TRUE(circle.has_value());
        cfit_uncertainty u;
        ASSERT_EQ(cfit_circleUncertainty(pts.data(), weights ? weights->data() : nullptr, n, &*circle, &u), 0);
        ASSERT_EQ(u.undetermined, 0u);
        mc.add({circle->center.x, circle->center.y, circle->radius}, u);
    }
    mc.expectConsistent("circle " + std::to_string(static_cast<int>(param.arcDegrees)) + " deg" +
                        (param.weighted ? " weighted" : ""));
}

// On a radius of 10 an arc of 30 degrees rises only 10 (1 - cos 15°), about 0.34, above its chord,
// against noise of 0.01 per coordinate.
INSTANTIATE_TEST_SUITE_P(Arcs, CircleMonteCarlo,
                         ::testing::Values(CircleCase{360, false}, CircleCase{90, false}, CircleCase{30, false},
                                           CircleCase{360, true}, CircleCase{90, true}, CircleCase{30, true}));

class ParabolaMonteCarlo : public ::testing::TestWithParam<bool> {};

TEST_P(ParabolaMonteCarlo, UncertaintyMatchesTheSpreadOfTheFits) {
    const bool weighted = GetParam();
    std::mt19937_64 rng(weighted ? 2613 : 2603);
    std::normal_distribution<double> noise(0.0, 1.0);
    const cmath_shapeParabola truth = parabolaOf(1.0, 2.0, 0.3, 0.08);
    const double sigma = 0.02;
    const int n = 80;
    std::vector<cmath_vect> truePoints;
    // The parameter runs evenly from -8 to 8 with both ends included, so the two arms get the same
    // number of points.
    for (int i = 0; i < n; ++i) truePoints.push_back(onParabola(truth, -8.0 + 16.0 * i / (n - 1)));
    const std::vector<double> weightValues = spreadWeights(n, rng);
    const std::vector<double>* weights = weighted ? &weightValues : nullptr;
    // The noise lies along the axis, as the fit measures the residuals.
    const cmath_vect axis{-truth.pose.sine, truth.pose.cosine};

    MonteCarlo mc({"vertexX", "vertexY", "angle", "coeff"},
                  {truth.pose.t.x, truth.pose.t.y, truth.pose.angle, truth.coefficient}, {false, false, true, false});
    std::vector<cmath_vect> pts(n);
    for (int trial = 0; trial < kTrials; ++trial) {
        for (int i = 0; i < n; ++i) {
            // One draw per point moves it along the unit axis, so e is the whole error. Separate
            // draws for x and y would add a sideways part that the residual does not measure
            // directly.
            const double e = sigma * noiseScale(weights, static_cast<std::size_t>(i)) * noise(rng);
            pts[i] = {truePoints[i].x + e * axis.x, truePoints[i].y + e * axis.y};
        }
        auto parabola = fitParabola(pts, weights);
        ASSERT_TRUE(parabola.has_value());
        cfit_uncertainty u;
        ASSERT_EQ(cfit_parabolaUncertainty(pts.data(), weights ? weights->data() : nullptr, n, &*parabola, &u), 0);
        ASSERT_EQ(u.undetermined, 0u);
        // The same curve may come as the pose turned by pi with the
        // coefficient negated.
        double fittedAngle = parabola->pose.angle, coefficient = parabola->coefficient;
        // Opposite signs mean the fit found the turned form. Adding pi and negating the
        // coefficient change no standard uncertainty, so this can follow the uncertainty call,
        // which needs the shape as fitted.
        if (coefficient * truth.coefficient < 0.0) {
            fittedAngle += kPi;
            coefficient = -coefficient;
        }
        mc.add({parabola->pose.t.x, parabola->pose.t.y, fittedAngle, coefficient}, u);
    }
    mc.expectConsistent(weighted ? "parabola weighted" : "parabola");
}

INSTANTIATE_TEST_SUITE_P(Weights, ParabolaMonteCarlo, ::testing::Values(false, true));

// The dof picks the family: 3 is a rotation and shift, 4 adds one scale, 5 has two scales and 6 is
// a free matrix. It also indexes the name table as dof - 3, so values outside 3 to 6 would read
// past it.
struct RegistrationCase {
    uint32_t dof;
    cmath_xformLinear truth;
    bool weighted;
};

class PointToPointMonteCarlo : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(PointToPointMonteCarlo, UncertaintyMatchesTheSpreadOfTheFits) {
    const RegistrationCase param = GetParam();
    std::mt19937_64 rng(2604 + param.dof + (param.weighted ? 100 : 0));
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> box(-5.0, 5.0);
    const int n = 50;
    const double sigma = 0.01;
    // Sources about a point off the origin, so that the translation's
    // uncertainty carries the matrix's.
    std::vector<cmath_vect> source(n), exact(n);
    for (int i = 0; i < n; ++i) {
        source[i] = {8.0 + box(rng), 3.0 + box(rng)};
        exact[i] = apply(param.truth, source[i]);
    }
    const std::vector<double> weightValues = spreadWeights(n, rng);
    const std::vector<double>* weights = param.weighted ? &weightValues : nullptr;

    // The rows follow dof 3 to 6, and each has as many names as its family has parameters, in the
    // order transformParameters is expected to give them.
    const std::vector<std::vector<std::string>> names = {
        {"angle", "tx", "ty"}, {"angle", "scale", "tx", "ty"}, {"angle", "scaleX", "scaleY", "tx", "ty"},
        {"m00", "m01", "m10", "m11", "tx", "ty"}};
    std::vector<bool> isAngle(names[param.dof - 3].size(), false);
    // The families below 6 start with an angle; the affine one lists matrix entries and has none.
    if (param.dof < 6) isAngle[0] = true;
    MonteCarlo mc(names[param.dof - 3], transformParameters(param.dof, param.truth), isAngle);
    std::vector<cmath_vect> target(n);
    for (int trial = 0; trial < kTrials; ++trial) {
        for (int i = 0; i < n; ++i) {
            const double scale = sigma * noiseScale(weights, static_cast<std::size_t>(i));
            // Only the targets are disturbed. The sources stay exact, which matches residuals
            // taken as target less mapped source.
            target[i] = {exact[i].x + scale * noise(rng), exact[i].y + scale * noise(rng)};
        }
        const auto xform = fitPointToPoint(param.dof, target, source, weights);
        ASSERT_TRUE(xform.has_value());
        cfit_uncertainty u;
        ASSERT_EQ(cfit_pointToPointUncertainty(target.data(), source.data(), weights ? weights->data() : nullptr, n,
                                               param.dof, &*xform, &u),
                  0);
        ASSERT_EQ(u.undetermined, 0u);
        mc.add(transformParameters(param.dof, *xform), u);
    }
    mc.expectConsistent("point to point dof " + std::to_string(param.dof) + (param.weighted ? " weighted" : ""));
}

// The matrix is the rotation times diag(sx, sy), so each scale multiplies a column and acts along
// a source axis before the turn. At angle 0 it is simply diag(sx, sy).
cmath_xformLinear rotationScales(double angle, double sx, double sy, double tx, double ty) {
    const double c = std::cos(angle), s = std::sin(angle);
    return xformOf(c * sx, -s * sy, s * sx, c * sy, tx, ty);
}

// Each truth lies inside its family: unit scales for dof 3, equal scales for 4 and unequal ones
// for 5. Otherwise the fits would settle away from the truth and the spread around it would
// include that bias.
INSTANTIATE_TEST_SUITE_P(
    Families, PointToPointMonteCarlo,
    ::testing::Values(RegistrationCase{3, rotationScales(0.4, 1.0, 1.0, 2.0, -1.0), false},
                      RegistrationCase{4, rotationScales(-0.7, 1.3, 1.3, -4.0, 2.5), false},
                      RegistrationCase{5, rotationScales(1.1, 0.8, 1.5, 1.0, 1.0), false},
                      RegistrationCase{6, xformOf(1.1, 0.2, -0.3, 0.9, 0.5, -2.0), false},
                      RegistrationCase{3, rotationScales(0.4, 1.0, 1.0, 2.0, -1.0), true},
                      RegistrationCase{6, xformOf(1.1, 0.2, -0.3, 0.9, 0.5, -2.0), true}));

class PointToLineMonteCarlo : public ::testing::TestWithParam<bool> {};

TEST_P(PointToLineMonteCarlo, UncertaintyMatchesTheSpreadOfTheFits) {
    const bool weighted = GetParam();
    std::mt19937_64 rng(weighted ? 2615 : 2605);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> box(-5.0, 5.0), direction(-kPi, kPi);
    const int n = 60;
    const double sigma = 0.01;
    const cmath_xformLinear truth = xformOf(0.95, -0.25, 0.3, 1.05, 3.0, -1.5);
    std::vector<cmath_vect> points(n);
    std::vector<cmath_shapeFLine> exactLines(n);
    for (int i = 0; i < n; ++i) {
        points[i] = {4.0 + box(rng), -2.0 + box(rng)};
        const cmath_vect on = apply(truth, points[i]);
        const double a = direction(rng);
        // The distance is the mapped point's component along the line's normal, so each exact line
        // passes through its mapped point and the true transform leaves zero residuals.
        exactLines[i] = lineOf(a, std::cos(a) * on.y - std::sin(a) * on.x);
    }
    const std::vector<double> weightValues = spreadWeights(n, rng);
    const std::vector<double>* weights = weighted ? &weightValues : nullptr;

    // No angle flags are passed, as all six parameters are matrix entries or shifts.
    MonteCarlo mc({"m00", "m01", "m10", "m11", "tx", "ty"}, transformParameters(6, truth));
    std::vector<cmath_shapeFLine> lines = exactLines;
    for (int trial = 0; trial < kTrials; ++trial) {
        // Each trial starts again from the exact distance, so noise does not pile up over the
        // trials. The directions are left as copied.
        for (int i = 0; i < n; ++i)
            lines[i].distance =
                exactLines[i].distance + sigma * noiseScale(weights, static_cast<std::size_t>(i)) * noise(rng);
        const auto xform = fitPointToLine(points, lines, weights);
        ASSERT_TRUE(xform.has_value());
        cfit_uncertainty u;
        ASSERT_EQ(cfit_pointToLineUncertainty(points.data(), lines.data(), weights ? weights->data() : nullptr, n,
                                              &*xform, &u),
                  0);
        ASSERT_EQ(u.undetermined, 0u);
        mc.add(transformParameters(6, *xform), u);
    }
    mc.expectConsistent(weighted ? "point to line weighted" : "point to line");
}

INSTANTIATE_TEST_SUITE_P(Weights, PointToLineMonteCarlo, ::testing::Values(false, true));

}  // namespace
