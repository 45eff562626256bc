// residuals() and uncertainty() of cfit.hpp: the shapes reach the library
// as they are meant (the residuals against each shape's own formula, the
// ellipse's against a nearest-point search in the test), the
// named standard uncertainties are those of the right parameters (against
// sigma^2 (J^T W J)^-1 of a numeric Jacobian of the residuals in those very
// parameters), weights reach the library, the point-to-point and
// point-to-line forms are told apart, and failures come back as Status.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.hpp"

namespace {

// Compares the library's residuals and standard uncertainties with values worked out independently
// here. A test generates seeded noisy points, usually fits a shape, and writes the residuals as a
// function of a parameter vector. referenceCovariance differentiates that function numerically and
// inverts the normal matrix, and the square roots of the diagonal must match the named fields of
// the library's result. The order of the parameter vector ties everything together: the residual
// function, the starting vector and the reference indices must agree on it. Further tests cover
// poorly determined geometry, which succeeds with a flag, and bad input, which returns an error
// code.
constexpr double kPi = 3.14159265358979323846;

using Vector = std::vector<double>;
using Matrix = std::vector<Vector>;

// The inverse of a small symmetric positive definite matrix by Gauss-Jordan
// elimination with partial pivoting.
Matrix inverse(Matrix a) {
    // The row operations that turn a into the identity turn inv from the identity into the
    // inverse. The argument is taken by value because it is destroyed on the way. The matrix must
    // be invertible, since each column is divided by its pivot.
    const std::size_t n = a.size();
    Matrix inv(n, Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(inv[c], inv[pivot]);
        // The pivot is copied first because the loop overwrites a[c][c] when k reaches c, and
        // later columns still need the old value.
        const double d = a[c][c];
        for (std::size_t k = 0; k < n; ++k) {
            a[c][k] /= d;
            inv[c][k] /= d;
        }
        for (std::size_t r = 0; r < n; ++r) {
            // Skipping the pivot row matters: subtracting it from itself would wipe it out.
            if (r == c) continue;
            // Saved for the same reason as the pivot: the loop sets a[r][c] to zero when k reaches
            // c.
            const double f = a[r][c];
            for (std::size_t k = 0; k < n; ++k) {
                a[r][k] -= f * a[c][k];
                inv[r][k] -= f * inv[c][k];
            }
        }
    }
    return inv;
}

// sigma^2 (J^T W J)^-1 with J the central-difference Jacobian of
// residuals(beta) at beta, sigma^2 = sum w r^2 / (m - p); weights per
// equation (empty: unit weights).
Matrix referenceCovariance(const std::function<Vector(const Vector&)>& residuals, const Vector& beta,
                           const Vector& weights = {}) {
    const Vector r0 = residuals(beta);
    // m counts equations, not points: a point pair with x and y residuals contributes two. m must
    // exceed p, or the division by m - p below has no meaning.
    const std::size_t m = r0.size(), p = beta.size();
    Matrix jacobian(m, Vector(p));
    for (std::size_t k = 0; k < p; ++k) {
        // The step grows with the parameter but never drops below 1e-6, so a parameter near zero
        // still moves. For a radius of 5 the step is 5e-6.
        const double h = 1e-6 * std::max(1.0, std::abs(beta[k]));
        Vector up = beta, down = beta;
        up[k] += h;
        down[k] -= h;
        // Stepping to both sides cancels the second-order term, leaving an error of order h
        // squared, far below the 1e-5 relative tolerance of the comparisons.
        const Vector ru = residuals(up), rd = residuals(down);
        for (std::size_t i = 0; i < m; ++i) jacobian[i][k] = (ru[i] - rd[i]) / (2.0 * h);
    }
    Matrix normal(p, Vector(p, 0.0));
    double squares = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const double w = weights.empty() ? 1.0 : weights[i];
        squares += w * r0[i] * r0[i];
        for (std::size_t a = 0; a < p; ++a)
            for (std::size_t b = 0; b < p; ++b) normal[a][b] += w * jacobian[i][a] * jacobian[i][b];
    }
    Matrix cov = inverse(normal);
    // The divisor is the number of equations less the parameters, not the sum of the weights. A
    // common factor on the weights therefore cancels: it multiplies squares and divides the
    // inverse. Tests that want weights to matter need unequal ones.
    const double sigma2 = squares / static_cast<double>(m - p);
    for (auto& row : cov)
        for (double& v : row) v *= sigma2;
    return cov;
}

double stdOf(const Matrix& cov, std::size_t k) { return std::sqrt(cov[k][k]); }

void expectNear(double ours, double reference, const char* what) {
    // The tolerance is relative, so one helper serves angles and lengths of different size; a
    // reference of 0.01 allows a difference of 1e-7.
    EXPECT_NEAR(ours, reference, 1e-5 * std::abs(reference)) << what;
}

// Noise is added along the radius only, about the circle with centre (3, -1) and radius 5. Both
// ends of the arc are included, so count must be at least 2, and a 360 degree arc puts its first
// and last points at the same angle with separate noise. The same seed gives the same noise
// sequence within a build, so changing only the arc keeps the radial errors.
std::vector<cmath_vect> noisyCircle(int count, double arcDegrees, double noise, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    std::vector<cmath_vect> points;
    for (int i = 0; i < count; ++i) {
        const double t = (arcDegrees * kPi / 180.0) * i / (count - 1) + 0.4;
        const double r = 5.0 + gauss(rng);
        points.push_back({3.0 + r * std::cos(t), -1.0 + r * std::sin(t)});
    }
    return points;
}

TEST(CfitHppUncertainty, ResidualsAreEachShapesOwnFormula) {
    const std::vector<cmath_vect> points = noisyCircle(12, 300.0, 0.2, 1);
    // The shapes are chosen by hand rather than fitted, because a residual is defined for any
    // shape. The direction must have unit length, here from the cosine and sine of one angle, for
    // the result to be a distance.
    const cfit::Line line{std::cos(0.7), std::sin(0.7), 1.5};
    const cfit::Circle circle{{3.0, -1.0}, 5.0};
    const cfit::Parabola parabola{{0.5, 2.0}, 2.4, -0.3};
    struct Case {
        const char* shape;
        cfit::Expected<std::vector<double>> ours;
        std::function<double(cmath_vect)> formula;
    };
    // The library is called while this array is being built; the loop then only inspects the
    // stored results. The formulas capture the shapes by reference, which works because both live
    // to the end of the test.
    const Case cases[] = {
        {"line", cfit::residuals(points, line), [&](cmath_vect p) { return line.signedDistance(p); }},
        {"circle", cfit::residuals(points, circle), [&](cmath_vect p) { return circle.radialDeviation(p); }},
        {"parabola", cfit::residuals(points, parabola), [&](cmath_vect p) { return parabola.axialResidual(p); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.ours.ok()) << c.shape;
        ASSERT_EQ(c.ours->size(), points.size()) << c.shape;
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_NEAR((*c.ours)[i], c.formula(points[i]), 1e-12) << c.shape << " point " << i;
    }

    // Ranges of pairs are taken as points.
    std::vector<std::pair<double, double>> pairs;
    for (const cmath_vect& p : points) pairs.emplace_back(p.x, p.y);
    const auto fromPairs = cfit::residuals(pairs, circle);
    ASSERT_TRUE(fromPairs.ok());
    EXPECT_EQ(*fromPairs, *cfit::residuals(points, circle));
}

TEST(CfitHppUncertainty, RegistrationResidualsMapTheSourcesOrThePoints) {
    // A general matrix, neither a rotation nor a uniform scale, so that swapped matrix entries
    // would change the mapped points.
    const cfit::Transform t{1.1, -0.3, 0.2, 0.9, {4.0, -2.0}};
    const std::vector<cmath_vect> sources = {{0, 0}, {1, 0}, {0, 1}, {2, 3}, {-1, 2}};
    const std::vector<cmath_vect> targets = {{4.1, -2.0}, {5.0, -1.7}, {3.8, -1.2}, {5.3, 1.0}, {2.0, -0.4}};
    // Targets come first and sources second. The residual is the target minus the mapped source,
    // so exchanging the arguments changes more than the sign.
    const auto pairResiduals = cfit::residuals(targets, sources, t);
    ASSERT_TRUE(pairResiduals.ok());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const cmath_vect mapped = t.map(sources[i]);
        EXPECT_NEAR((*pairResiduals)[i].x, targets[i].x - mapped.x, 1e-12);
        EXPECT_NEAR((*pairResiduals)[i].y, targets[i].y - mapped.y, 1e-12);
    }

    // Lines given as cfit::Line and as cmath_shapeFLine give the same.
    std::vector<cfit::Line> lines;
    std::vector<cmath_shapeFLine> shapes;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Each line gets its own direction and offset, 0.5 rad and 0.3 further on than the last,
        // so pairing a point with the wrong line would be noticed.
        const double a = 0.5 * static_cast<double>(i);
        lines.push_back({std::cos(a), std::sin(a), 0.3 * static_cast<double>(i)});
        cmath_shapeFLine shape;
        ASSERT_EQ(cmath_shapeFLine_initCosSinDistance(&shape, lines.back().cosine, lines.back().sine,
                                                      lines.back().distance),
                  0);
        shapes.push_back(shape);
    }
    // In this form the first argument is the one being mapped: sources go through t and are
    // measured against the lines, which stay fixed.
    const auto lineResiduals = cfit::residuals(sources, lines, t);
    ASSERT_TRUE(lineResiduals.ok());
    for (std::size_t i = 0; i < sources.size(); ++i)
        EXPECT_NEAR((*lineResiduals)[i], lines[i].signedDistance(t.map(sources[i])), 1e-12);
    EXPECT_EQ(*cfit::residuals(sources, shapes, t), *lineResiduals);
}

TEST(CfitHppUncertainty, CircleNamesItsParametersAndTakesWeights) {
    const std::vector<cmath_vect> points = noisyCircle(40, 120.0, 0.05, 2);
    const auto fit = cfit::fitCircle(points, cfit::CircleFitOptions{0, INFINITY, cfit::CircleRadiusMode::fitted, 1.0,
                                                                     cfit::CircleFitMethod::kasa, true});
    ASSERT_TRUE(fit.ok());
    // Library and reference are both evaluated at this fitted circle, so the comparison does not
    // depend on which fit method produced it.
    const cfit::Circle c = fit->circle;
    const auto residuals = [&](const Vector& b) {
        Vector r;
        // b holds centre x, centre y and radius. The reference indices 0, 1 and 2 below rely on
        // this order.
        for (const cmath_vect& p : points) r.push_back(std::hypot(p.x - b[0], p.y - b[1]) - b[2]);
        return r;
    };
    const Matrix reference = referenceCovariance(residuals, {c.center.x, c.center.y, c.radius});
    const auto u = cfit::uncertainty(points, c);
    ASSERT_TRUE(u.ok()) << u.status().name();
    EXPECT_EQ(u->count, 3);
    // 40 points less 3 parameters.
    EXPECT_EQ(u->degreesOfFreedom, 37);
    EXPECT_FALSE(u->undetermined);
    expectNear(u->centerX, stdOf(reference, 0), "centerX");
    expectNear(u->centerY, stdOf(reference, 1), "centerY");
    expectNear(u->radius, stdOf(reference, 2), "radius");
    EXPECT_EQ(u->radius, u->standardUncertainty[cfit_circleParameter_radius]);
    expectNear(u->covariance[cfit_circleParameter_centerX][cfit_circleParameter_radius], reference[0][2],
               "cov(centerX, radius)");

    // Weights reach the library: the reference weighted the same way.
    Vector weights;
    // The weights cycle through 1, 2, 3, 4. Equal weights would cancel out of the covariance and
    // could not show whether the library received them.
    for (std::size_t i = 0; i < points.size(); ++i) weights.push_back(1.0 + static_cast<double>(i % 4));
    const Matrix weighted = referenceCovariance(residuals, {c.center.x, c.center.y, c.radius}, weights);
    const auto uw = cfit::uncertainty(points, c, weights);
    ASSERT_TRUE(uw.ok());
    expectNear(uw->radius, stdOf(weighted, 2), "weighted radius");
    // Guards against a call that silently ignores the weights and returns the unweighted result.
    EXPECT_NE(uw->radius, u->radius);
}

TEST(CfitHppUncertainty, LineAndParabolaNameTheirParameters) {
    std::mt19937 rng(3);
    std::normal_distribution<double> gauss(0.0, 0.05);
    std::vector<cmath_vect> linePoints, parabolaPoints;
    for (int i = 0; i < 30; ++i) {
        const double s = -3.0 + 0.2 * i;
        // The line runs along (0.8, 0.6) through (10, 5). The two noise draws are separate, so the
        // scatter is not purely along the normal. Braces fix the order of evaluation, so x always
        // takes its draw before y.
        linePoints.push_back({10.0 + 0.8 * s - 0.6 * gauss(rng), 5.0 + 0.6 * s + 0.8 * gauss(rng)});
        parabolaPoints.push_back({1.0 + s, -2.0 + 0.4 * s * s + gauss(rng)});
    }

    const auto lineFit = cfit::fitLine(linePoints);
    ASSERT_TRUE(lineFit.ok());
    const cfit::Line line = lineFit->line;
    // The line is described by angle and distance, not by cosine and sine. Those two are bound by
    // unit length, and treating them as free parameters would add one that the shape does not
    // have.
    const auto lineResiduals = [&](const Vector& b) {
        Vector r;
        for (const cmath_vect& p : linePoints) r.push_back(std::cos(b[0]) * p.y - std::sin(b[0]) * p.x - b[1]);
        return r;
    };
    const Matrix lineReference = referenceCovariance(lineResiduals, {line.angle(), line.distance});
    const auto lu = cfit::uncertainty(linePoints, line);
    ASSERT_TRUE(lu.ok());
    expectNear(lu->angle, stdOf(lineReference, 0), "line angle");
    expectNear(lu->distance, stdOf(lineReference, 1), "line distance");
    // The reference covers angle and distance only, so the point fields get a weaker check: a
    // positive value here, and agreement with the indexed array on the next line.
    EXPECT_GT(lu->pointX, 0.0);
    EXPECT_EQ(lu->pointY, lu->standardUncertainty[cfit_lineParameter_pointY]);

    cfit::ParabolaFitOptions options;
    options.maxIterations = 60;
    const auto parabolaFit = cfit::fitParabola(parabolaPoints, options);
    ASSERT_TRUE(parabolaFit.ok());
    // Either frame of the same curve has the same uncertainties.
    for (const cfit::Parabola& p : {parabolaFit->parabola, parabolaFit->parabola.normalized()}) {
        const auto residuals = [&](const Vector& b) {
            // The parabola is rebuilt from the perturbed parameters on every call, so the numeric
            // derivative passes through the same axialResidual the shape itself offers. The order
            // is vertex x, vertex y, axis angle, coefficient.
            const cfit::Parabola q{{b[0], b[1]}, b[2], b[3]};
            Vector r;
            for (const cmath_vect& point : parabolaPoints) r.push_back(q.axialResidual(point));
            return r;
        };
        const Matrix reference = referenceCovariance(residuals, {p.vertex.x, p.vertex.y, p.axisAngle, p.coefficient});
        const auto pu = cfit::uncertainty(parabolaPoints, p);
        ASSERT_TRUE(pu.ok());
        expectNear(pu->vertexX, stdOf(reference, 0), "vertexX");
        expectNear(pu->vertexY, stdOf(reference, 1), "vertexY");
        expectNear(pu->axisAngle, stdOf(reference, 2), "axisAngle");
        expectNear(pu->coefficient, stdOf(reference, 3), "coefficient");
    }
}

// The signed shortest distance of p from the ellipse (centre cx, cy; radii
// a along the angle, b across it): the nearest of 4096 samples of the
// parameter, then Newton steps on the derivative of the squared distance.
double orthogonalDistance(cmath_vect p, double cx, double cy, double a, double b, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    // Moves p into the ellipse's own frame, with u along the axis of radius a and v along the axis
    // of radius b.
    const double u = c * (p.x - cx) + s * (p.y - cy), v = c * (p.y - cy) - s * (p.x - cx);
    const auto squared = [&](double t) { return std::pow(u - a * std::cos(t), 2) + std::pow(v - b * std::sin(t), 2); };
    constexpr int kSamples = 4096;
    double t = 0.0;
    // The coarse scan chooses the right valley, since the squared distance can have two minima and
    // Newton steps alone might settle in the farther one. Samples are about 0.0015 rad apart; t =
    // 0 is the initial candidate, so the loop starts at 1.
    for (int i = 1; i < kSamples; ++i) {
        const double candidate = 2.0 * kPi * i / kSamples;
        if (squared(candidate) < squared(t)) t = candidate;
    }
    for (int k = 0; k < 30; ++k) {
        const double du = u - a * std::cos(t), dv = v - b * std::sin(t);
        // Slope and curvature are the first and second derivatives of half the squared distance;
        // the missing factor of 2 cancels in the quotient.
        const double slope = du * a * std::sin(t) - dv * b * std::cos(t);
        const double curvature = a * a * std::pow(std::sin(t), 2) + b * b * std::pow(std::cos(t), 2) +
                                 du * a * std::cos(t) + dv * b * std::sin(t);
        // Without positive curvature a Newton step could head for a maximum, so the search keeps
        // its present t. Written as a negation, the test also stops on NaN.
        if (!(curvature > 0.0)) break;
        t -= slope / curvature;
    }
    const double d = std::sqrt(squared(t));
    // Positive outside, negative inside. For the centre of an ellipse with radii 9 and 4, u and v
    // are 0, the scan finds t at a quarter turn, d is 4 and the result is -4.
    return (u / a) * (u / a) + (v / b) * (v / b) > 1.0 ? d : -d;
}

// The arc is measured in the ellipse's parameter, not as a polar angle about the centre, and
// begins at -0.3. Noise goes into x and y separately, so it has a part along the curve too. As
// with the circle, count must be at least 2.
std::vector<cmath_vect> noisyEllipseArc(int count, double arcDegrees, double noise, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    const cfit::Ellipse truth{{4.0, -2.0}, 9.0, 4.0, 0.6};
    std::vector<cmath_vect> points;
    for (int i = 0; i < count; ++i) {
        const cmath_vect q = truth.pointAt((arcDegrees * kPi / 180.0) * i / (count - 1) - 0.3);
        points.push_back({q.x + gauss(rng), q.y + gauss(rng)});
    }
    return points;
}

TEST(CfitHppUncertainty, EllipseResidualsAreTheShortestDistances) {
    // Noise of 1.5 against a minor radius of 4 is deliberately coarse: it throws points well off
    // the curve on both sides, so the sign is exercised as well as the size.
    std::vector<cmath_vect> points = noisyEllipseArc(30, 360.0, 1.5, 8);
    points.push_back({4.0, -2.0});  // the centre: the minor radius inside
    const cfit::Ellipse e{{4.0, -2.0}, 9.0, 4.0, 0.6};
    // Either radius may be the larger: the same ellipse with them swapped.
    const cfit::Ellipse swapped{{4.0, -2.0}, 4.0, 9.0, 0.6 + kPi / 2};
    // The expected distance below keeps the radii 9 and 4 and the angle 0.6 for both descriptions,
    // because they trace one curve.
    for (const cfit::Ellipse& shape : {e, swapped}) {
        const auto r = cfit::residuals(points, shape);
        ASSERT_TRUE(r.ok()) << r.status().name();
        ASSERT_EQ(r->size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_NEAR((*r)[i], orthogonalDistance(points[i], 4.0, -2.0, 9.0, 4.0, 0.6), 1e-9) << "point " << i;
        EXPECT_NEAR(r->back(), -4.0, 1e-12);
    }
    // A radius of zero is refused before any distance is returned, even though the other radius is
    // valid.
    EXPECT_EQ(cfit::residuals(points, cfit::Ellipse{{0, 0}, 0.0, 1.0, 0.0}).status().code(), csys_err_badArgument);
}

TEST(CfitHppUncertainty, EllipseNamesItsParametersAndTakesWeights) {
    const std::vector<cmath_vect> points = noisyEllipseArc(60, 220.0, 0.03, 9);
    const auto fit = cfit::fitEllipse(points);
    ASSERT_TRUE(fit.ok());
    const cfit::Ellipse e = fit->ellipse;
    const auto residuals = [&](const Vector& b) {
        Vector r;
        // Every residual is a full nearest-point search. One reference evaluates the residuals 11
        // times, once at beta and twice for each of the 5 parameters, which makes 660 searches for
        // 60 points. Raising the point count or the sample count slows the test accordingly.
        for (const cmath_vect& p : points) r.push_back(orthogonalDistance(p, b[0], b[1], b[2], b[3], b[4]));
        return r;
    };
    // This order is shared by the residual function, the reference indices, the named array below
    // and the library's standardUncertainty array.
    const Vector beta{e.center.x, e.center.y, e.radiusX, e.radiusY, e.angle};
    const Matrix reference = referenceCovariance(residuals, beta);
    const auto u = cfit::uncertainty(points, e);
    ASSERT_TRUE(u.ok()) << u.status().name();
    EXPECT_EQ(u->count, 5);
    EXPECT_EQ(u->freeParameters, 5);
    // 60 points less 5 parameters.
    EXPECT_EQ(u->degreesOfFreedom, 55);
    EXPECT_FALSE(u->undetermined);
    const double named[] = {u->centerX, u->centerY, u->radiusX, u->radiusY, u->angle};
    const char* names[] = {"centerX", "centerY", "radiusX", "radiusY", "angle"};
    for (std::size_t k = 0; k < 5; ++k) {
        expectNear(named[k], stdOf(reference, k), names[k]);
        EXPECT_EQ(named[k], u->standardUncertainty[k]) << names[k];
        // An off-diagonal covariance may be close to zero, where a tolerance relative to the entry
        // itself would be impossibly tight. It is scaled by the two standard deviations instead.
        for (std::size_t j = 0; j < 5; ++j)
            EXPECT_NEAR(u->covariance[k][j], reference[k][j], 1e-5 * stdOf(reference, k) * stdOf(reference, j))
                << names[k] << ", " << names[j];
    }

    // The radii swapped (and the angle turned by 90 degrees) name the same
    // axes the other way round: the wrapper passes the shape as it is.
    const auto swapped = cfit::uncertainty(points, cfit::Ellipse{e.center, e.radiusY, e.radiusX, e.angle + kPi / 2});
    ASSERT_TRUE(swapped.ok());
    // The fitted radiusY is now called radiusX, so the two uncertainties change places. The angle
    // differs by a constant quarter turn, which leaves its uncertainty alone.
    expectNear(swapped->radiusX, u->radiusY, "swapped radiusX");
    expectNear(swapped->radiusY, u->radiusX, "swapped radiusY");
    expectNear(swapped->angle, u->angle, "swapped angle");

    Vector weights;
    // The weights cycle through 0.5, 1.5, 2.5; they have to differ from each other, since a common
    // factor drops out.
    for (std::size_t i = 0; i < points.size(); ++i) weights.push_back(0.5 + static_cast<double>(i % 3));
    const Matrix weighted = referenceCovariance(residuals, beta, weights);
    const auto uw = cfit::uncertainty(points, e, weights);
    ASSERT_TRUE(uw.ok());
    expectNear(uw->radiusX, stdOf(weighted, 2), "weighted radiusX");
    expectNear(uw->angle, stdOf(weighted, 4), "weighted angle");
    EXPECT_NE(uw->radiusX, u->radiusX);
}

TEST(CfitHppUncertainty, EllipseShortArcAndCircleAreUndetermined) {
    const std::vector<cmath_vect> arc = noisyEllipseArc(50, 30.0, 1e-4, 10);
    const auto fit = cfit::fitEllipse(arc);
    ASSERT_TRUE(fit.ok());
    const auto shortArc = cfit::uncertainty(arc, fit->ellipse);
    ASSERT_TRUE(shortArc.ok());
    // Thirty degrees of arc barely separates the centre from the radii. The call still succeeds,
    // so a caller has to read this flag as well as ok().
    EXPECT_TRUE(shortArc->undetermined);
    const cfit::Ellipse truth{{4.0, -2.0}, 9.0, 4.0, 0.6};
    // The shape need not come from a fit: here the generating ellipse is passed with points from a
    // wider arc of the same noise level, and the flag clears.
    const auto wide = cfit::uncertainty(noisyEllipseArc(50, 180.0, 1e-4, 10), truth);
    ASSERT_TRUE(wide.ok());
    EXPECT_FALSE(wide->undetermined);

    // A circle has no direction: its angle is +inf, the rest finite.
    const std::vector<cmath_vect> ring = noisyCircle(40, 360.0, 0.01, 11);
    // With equal radii, turning the ellipse moves no point of it, so the residuals carry no
    // information about the angle.
    const auto circle = cfit::uncertainty(ring, cfit::Ellipse{{3.0, -1.0}, 5.0, 5.0, 0.0});
    ASSERT_TRUE(circle.ok());
    EXPECT_TRUE(circle->undetermined);
    EXPECT_TRUE(std::isinf(circle->angle));
    EXPECT_TRUE(std::isfinite(circle->radiusX) && std::isfinite(circle->centerY));

    // Five points for five parameters leave no degree of freedom, hence nothing from which to
    // estimate the noise.
    const std::vector<cmath_vect> five(arc.begin(), arc.begin() + 5);
    EXPECT_EQ(cfit::uncertainty(five, fit->ellipse).status().code(), cmath_err_tooFewPoints);
    EXPECT_EQ(cfit::uncertainty(arc, fit->ellipse, std::vector<double>(3, 1.0)).status().code(),
              cmath_err_weightCountMismatch);
}

// Sources and their targets under a transform, with noise on the targets.
struct Pairs {
    // Entry i of one list belongs to entry i of the other, so both must have the same length.
    std::vector<cmath_vect> sources, targets;
};

// Only the targets receive noise, which matches residuals that treat the sources as exact. Sources
// are spread over a square from -4 to 4 in both coordinates, giving the fits leverage on rotation
// and scale. Source and noise draws alternate on one generator, so altering either changes all
// later pairs.
Pairs noisyPairs(const cfit::Transform& t, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> where(-4.0, 4.0);
    std::normal_distribution<double> gauss(0.0, 0.02);
    Pairs pairs;
    for (int i = 0; i < 15; ++i) {
        const cmath_vect s{where(rng), where(rng)};
        const cmath_vect m = t.map(s);
        pairs.sources.push_back(s);
        pairs.targets.push_back({m.x + gauss(rng), m.y + gauss(rng)});
    }
    return pairs;
}

TEST(CfitHppUncertainty, EachTransformFamilyNamesItsParameters) {
    using Dof = cfit::PointToPointOptions::Dof;
    // Each family: its transform from the named parameters, and the names
    // the wrapper fills, in the order of the parameters.
    struct Family {
        Dof dof;
        // The parameter order is stated three times: in make, in named and in the switch that
        // fills beta. A new family, or a changed order, has to be carried through all of them.
        std::function<cfit::Transform(const Vector&)> make;
        std::function<Vector(const cfit::TransformUncertainty&)> named;
    };
    const auto rotation = [](double angle, double sx, double sy, double tx, double ty) {
        const double c = std::cos(angle), s = std::sin(angle);
        // The matrix is a rotation applied after scaling x by sx and y by sy. Equal scales of 1
        // give a rigid motion, equal scales a similarity.
        return cfit::Transform{c * sx, -s * sy, s * sx, c * sy, {tx, ty}};
    };
    const Family families[] = {
        {Dof::rigid, [&](const Vector& b) { return rotation(b[0], 1.0, 1.0, b[1], b[2]); },
         [](const cfit::TransformUncertainty& u) { return Vector{*u.angle, u.tx, u.ty}; }},
        {Dof::similarity, [&](const Vector& b) { return rotation(b[0], b[1], b[1], b[2], b[3]); },
         [](const cfit::TransformUncertainty& u) { return Vector{*u.angle, *u.scale, u.tx, u.ty}; }},
        {Dof::twoScales, [&](const Vector& b) { return rotation(b[0], b[1], b[2], b[3], b[4]); },
         [](const cfit::TransformUncertainty& u) { return Vector{*u.angle, *u.scaleX, *u.scaleY, u.tx, u.ty}; }},
        {Dof::affine, [](const Vector& b) { return cfit::Transform{b[0], b[1], b[2], b[3], {b[4], b[5]}}; },
         [](const cfit::TransformUncertainty& u) { return Vector{*u.m00, *u.m01, *u.m10, *u.m11, u.tx, u.ty}; }},
    };
    // The true transform scales by 1.2, which the rigid family cannot reproduce. Its residuals
    // stay large, but library and reference see the same ones, so the comparison holds without a
    // good fit.
    const cfit::Transform truth = rotation(0.3, 1.2, 1.2, 2.0, -1.0);
    const Pairs pairs = noisyPairs(truth, 4);
    for (const Family& family : families) {
        cfit::PointToPointOptions options;
        options.dof = family.dof;
        const auto fit = cfit::fitPointToPoint(pairs.targets, pairs.sources, options);
        ASSERT_TRUE(fit.ok());
        const cfit::Transform t = fit->transform;
        Vector beta;
        // beta is read back from the fitted transform, so make(beta) has to reproduce that
        // transform. For a similarity scaleX() stands for both axes, because make uses the one
        // value twice.
        switch (family.dof) {
            case Dof::rigid: beta = {t.angle(), t.translation.x, t.translation.y}; break;
            case Dof::similarity: beta = {t.angle(), t.scaleX(), t.translation.x, t.translation.y}; break;
            case Dof::twoScales:
                beta = {t.angle(), t.scaleX(), t.scaleY(), t.translation.x, t.translation.y};
                break;
            case Dof::affine: beta = {t.m00, t.m01, t.m10, t.m11, t.translation.x, t.translation.y}; break;
        }
        const auto residuals = [&](const Vector& b) {
            const cfit::Transform x = family.make(b);
            Vector r;
            // Each pair yields an x and a y equation, so 15 pairs give 30 residuals, and the
            // affine family with 6 parameters has 24 degrees of freedom.
            for (std::size_t i = 0; i < pairs.sources.size(); ++i) {
                const cmath_vect m = x.map(pairs.sources[i]);
                r.push_back(pairs.targets[i].x - m.x);
                r.push_back(pairs.targets[i].y - m.y);
            }
            return r;
        };
        const Matrix reference = referenceCovariance(residuals, beta);
        const auto u = cfit::uncertainty(pairs.targets, pairs.sources, t, family.dof);
        ASSERT_TRUE(u.ok()) << u.status().name();
        EXPECT_EQ(u->dof, family.dof);
        EXPECT_EQ(u->count, static_cast<int>(beta.size()));
        const Vector named = family.named(*u);
        for (std::size_t k = 0; k < beta.size(); ++k) expectNear(named[k], stdOf(reference, k), "transform");
        // A parameter the family does not have is empty.
        EXPECT_EQ(u->m00.has_value(), family.dof == Dof::affine);
        // Asking for a field of another family must find an empty optional, so callers need to
        // check before dereferencing. The single scale belongs to the similarity; twoScales
        // reports scaleX and scaleY instead.
        EXPECT_EQ(u->scale.has_value(), family.dof == Dof::similarity);
    }
}

TEST(CfitHppUncertainty, PointToLineIsTheAffineFamilyAlongTheNormals) {
    const cfit::Transform truth{1.05, 0.1, -0.05, 0.95, {0.5, 0.25}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> where(-3.0, 3.0);
    std::normal_distribution<double> gauss(0.0, 0.01);
    std::vector<cmath_vect> points;
    std::vector<cfit::Line> lines;
    for (int i = 0; i < 24; ++i) {
        const cmath_vect p{where(rng), where(rng)};
        // The directions must vary, because a line constrains its mapped point only across itself.
        // With 24 different directions all six affine parameters are pinned.
        const double a = 0.37 * i;
        const cfit::Line through{std::cos(a), std::sin(a), 0.0};
        // The line through T(p), moved by the noise along its normal.
        const double d = through.cosine * truth.map(p).y - through.sine * truth.map(p).x + gauss(rng);
        points.push_back(p);
        // Only the direction of the provisional line is reused; its zero distance is replaced by
        // d. Under the true transform the signed distance of the mapped point is then minus the
        // noise drawn for it.
        lines.push_back({through.cosine, through.sine, d});
    }
    const auto fit = cfit::fitPointToLine(points, lines);
    ASSERT_TRUE(fit.ok());
    const cfit::Transform t = fit->transform;
    const auto residuals = [&](const Vector& b) {
        const cfit::Transform x{b[0], b[1], b[2], b[3], {b[4], b[5]}};
        Vector r;
        // One equation for each point, its distance across the line, against two for each pair in
        // the point-to-point form.
        for (std::size_t i = 0; i < points.size(); ++i) r.push_back(lines[i].signedDistance(x.map(points[i])));
        return r;
    };
    const Matrix reference = referenceCovariance(residuals, {t.m00, t.m01, t.m10, t.m11, t.translation.x, t.translation.y});
    Vector unit(points.size(), 1.0);
    // Leaving the weights out and passing ones must give the same uncertainties, so both results
    // are held to one reference.
    for (const auto& u : {cfit::uncertainty(points, lines, t), cfit::uncertainty(points, lines, t, unit)}) {
        ASSERT_TRUE(u.ok()) << u.status().name();
        EXPECT_EQ(u->dof, cfit::PointToPointOptions::Dof::affine);
        expectNear(*u->m00, stdOf(reference, 0), "m00");
        expectNear(*u->m11, stdOf(reference, 3), "m11");
        expectNear(u->ty, stdOf(reference, 5), "ty");
        EXPECT_FALSE(u->angle.has_value());
    }
}

TEST(CfitHppUncertainty, AShortArcIsUndetermined) {
    // Over 5 degrees the arc of radius 5 bulges only about 0.005 from its chord. With noise of
    // 1e-4 a larger radius with a more distant centre fits almost as well.
    const std::vector<cmath_vect> arc = noisyCircle(50, 5.0, 1e-4, 6);
    const auto fit = cfit::fitCircle(arc);
    ASSERT_TRUE(fit.ok());
    const auto u = cfit::uncertainty(arc, fit->circle);
    ASSERT_TRUE(u.ok());
    EXPECT_TRUE(u->undetermined);
    EXPECT_LT(u->conditionRatio, CFIT_UNCERTAINTY_UNDETERMINED_RATIO);
    // The circle is still the one fitted to the short arc. What changes is the spread of the
    // points, to 90 degrees, and that is enough to clear the flag.
    const auto wide = cfit::uncertainty(noisyCircle(50, 90.0, 1e-4, 6), fit->circle);
    ASSERT_TRUE(wide.ok());
    EXPECT_FALSE(wide->undetermined);
}

TEST(CfitHppUncertainty, FailuresComeBackAsStatus) {
    using Dof = cfit::PointToPointOptions::Dof;
    const std::vector<cmath_vect> points = noisyCircle(10, 200.0, 0.01, 7);
    const cfit::Circle circle{{3.0, -1.0}, 5.0};
    const std::vector<double> tooFewWeights(9, 1.0);
    // The count is right, ten weights for ten points, so the sign is the only thing left to object
    // to.
    const std::vector<double> negative(10, -1.0);
    // Three points match the three circle parameters and leave no degree of freedom.
    const std::vector<cmath_vect> three(points.begin(), points.begin() + 3);
    const std::vector<cmath_vect> nine(points.begin(), points.begin() + 9);
    const cfit::Transform identity{};
    const std::vector<cfit::Line> lines(10, cfit::Line{});
    struct Case {
        const char* what;
        cfit::Status status;
        int32_t expected;
    };
    // Each case breaks one condition. The calls run while the array is initialised and keep just
    // their Status, so the loop can name the failing case without stopping at the first.
    const Case cases[] = {
        {"weights of another count", cfit::uncertainty(points, circle, tooFewWeights).status(),
         cmath_err_weightCountMismatch},
        {"negative weights", cfit::uncertainty(points, circle, negative).status(), cmath_err_negativeWeight},
        {"no degree of freedom", cfit::uncertainty(three, circle).status(), cmath_err_tooFewPoints},
        {"a line without direction", cfit::residuals(points, cfit::Line{0.0, 0.0, 1.0}).status(),
         csys_err_badArgument},
        {"a radius that is not finite", cfit::residuals(points, cfit::Circle{{0, 0}, NAN}).status(),
         csys_err_badArgument},
        {"targets and sources of another count", cfit::residuals(points, nine, identity).status(),
         cmath_err_sizeMismatch},
        {"pair weights of another count", cfit::uncertainty(points, points, identity, Dof::rigid, tooFewWeights).status(),
         cmath_err_sizeMismatch},
        {"a family that does not exist", cfit::uncertainty(points, points, identity, static_cast<Dof>(7)).status(),
         cmath_err_badMode},
        {"lines of another count", cfit::uncertainty(nine, lines, identity).status(), cmath_err_sizeMismatch},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status.code(), c.expected) << c.what << ": " << c.status.name();

    // Lines of one direction pin no shift along them: no failure, but the flag.
    const auto oneDirection = cfit::uncertainty(points, lines, identity);
    ASSERT_TRUE(oneDirection.ok());
    EXPECT_TRUE(oneDirection->undetermined);
}

}  // namespace
