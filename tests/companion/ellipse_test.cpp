// Ellipses from conics and from transforms of the unit circle, checked by
// putting the ellipse's own points back into the conic.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "cfit.h"
#include "test_support.hpp"

namespace {

using cfit_test::kTight;
using std::numbers::pi;
using Conic = std::array<double, 6>;  // a x^2 + b xy + c y^2 + d x + e y + f

// The conic of the ellipse with centre (cx, cy), semi-axes rx (along angle)
// and ry, times scale: expanded from (u/rx)^2 + (v/ry)^2 - 1 with (u, v) the
// point in the ellipse's axes.
Conic conicOf(double cx, double cy, double rx, double ry, double angle, double scale) {
    const double c = std::cos(angle), s = std::sin(angle);
    // For centre (0, 0), rx 2, ry 1, angle 0 and scale 1 this gives p = 0.25 and q = 1, hence the
    // conic {0.25, 0, 1, 0, 0, -1}.
    const double p = 1.0 / (rx * rx), q = 1.0 / (ry * ry);
    const double A = p * c * c + q * s * s;
    const double B = 2.0 * (p - q) * c * s;
    const double C = p * s * s + q * c * c;
    // D and E make the gradient vanish at the centre: 2A cx + B cy + D = 0, and likewise for y.
    const double D = -2.0 * A * cx - B * cy;
    const double E = -B * cx - 2.0 * C * cy;
    // With this constant the unscaled conic equals -1 at the centre and 0 on the curve.
    const double F = A * cx * cx + B * cx * cy + C * cy * cy - 1.0;
    return {scale * A, scale * B, scale * C, scale * D, scale * E, scale * F};
}

// Zero on the curve. Elsewhere the value grows with the scale of the coefficients, so callers must
// choose a tolerance that suits the conic.
double conicValue(const Conic& k, cmath_vect p) {
    return k[0] * p.x * p.x + k[1] * p.x * p.y + k[2] * p.y * p.y + k[3] * p.x + k[4] * p.y + k[5];
}

// Hands back the status unchecked, since some tests expect success and others a rejection.
int32_t fromConic(cmath_shapeEllipse* e, const Conic& k) {
    return cmath_shapeEllipse_initAlgebraic(e, k[0], k[1], k[2], k[3], k[4], k[5]);
}

// Points of the unit circle mapped by the ellipse's transform.
std::vector<cmath_vect> imageOfUnitCircle(const cmath_shapeEllipse& e) {
    cmath_xformLinear xf{};
    EXPECT_EQ(cmath_shapeEllipse_getXform(&e, &xf), cmath_ok);
    std::vector<cmath_vect> out;
    for (int k = 0; k < 16; ++k) {
        // Sixteen steps of 0.4 end at 6.0 radians, just short of 2 pi, so the points go once round
        // the circle without repeating.
        const cmath_vect u{std::cos(0.4 * k), std::sin(0.4 * k)};
        cmath_vect q{};
        EXPECT_EQ(cmath_xformLinear_mapPoint(&xf, &u, &q), cmath_ok);
        out.push_back(q);
    }
    return out;
}

// Axis directions are equal modulo pi.
void expectSameAxis(double actual, double expected) {
    // The remainder lies in [-pi/2, pi/2], so directions half a turn apart compare as equal: 1.5
    // against 1.5 - pi differs by pi, which leaves 0.
    EXPECT_NEAR(std::remainder(actual - expected, pi), 0.0, kTight);
}

// Multiplying a conic by any nonzero factor keeps its curve, so the same geometry must come back
// for 1, -250, 1e200 and -1e-200. At the last two, products of two coefficients overflow or
// underflow in double, so the result cannot rest on unscaled products.
TEST(EllipseFromConic, KnownEllipseAtAnyScaleAndSign) {
    const struct {
        double cx, cy, rx, ry, angle, scale;
    } cases[] = {{1, -2, 3, 1, 0.4, 1},      {1, -2, 3, 1, 0.4, -250},
                 {0, 0, 2, 1, 0, 1},         {5, 7, 2, 1.5, -1.2, 1e-6},
                 {-3, 4, 10, 0.01, 2.0, 3},  {0, 0, 1, 1, 0, 1},
                 {1, -2, 3, 1, 0.4, 1e200},  {1, -2, 3, 1, 0.4, -1e-200}};
    for (const auto& c : cases) {
        cmath_shapeEllipse e{};
        ASSERT_EQ(fromConic(&e, conicOf(c.cx, c.cy, c.rx, c.ry, c.angle, c.scale)), cmath_ok);
        cmath_vect center{}, radii{};
        double angle = 0.0;
        ASSERT_EQ(cmath_shapeEllipse_getCenter(&e, &center), cmath_ok);
        ASSERT_EQ(cmath_shapeEllipse_getRadii(&e, &radii), cmath_ok);
        ASSERT_EQ(cmath_shapeEllipse_getAngle(&e, &angle), cmath_ok);
        EXPECT_NEAR(center.x, c.cx, kTight);
        EXPECT_NEAR(center.y, c.cy, kTight);
        EXPECT_NEAR(radii.x, c.rx, kTight * c.rx);
        // The tolerance follows the larger radius for both axes. For radii 10 and 0.01 the small
        // one is therefore checked to 10 * kTight, not to a fraction of itself.
        EXPECT_NEAR(radii.y, c.ry, kTight * c.rx);
        // A circle has no major axis, so its angle is fixed at exactly 0 instead of being left to
        // rounding noise.
        if (c.rx != c.ry) expectSameAxis(angle, c.angle);
        else EXPECT_EQ(angle, 0.0);
        // The reported angle is reduced to (-pi/2, pi/2]. The case built with 2.0 has to come back
        // near 2.0 - pi = -1.14, which expectSameAxis accepts as the same axis.
        EXPECT_GT(angle, -pi / 2);
        EXPECT_LE(angle, pi / 2);
    }
}

TEST(EllipseFromConic, ItsTransformMapsTheUnitCircleOntoTheConic) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 50; ++trial) {
        const double rx = 0.1 + 5.0 * std::fabs(u(rng)), ry = 0.1 + 5.0 * std::fabs(u(rng));
        // The scale stays between 0.5 and 1.5, so it cannot reach zero and wipe out the conic.
        const Conic k = conicOf(10 * u(rng), 10 * u(rng), rx, ry, 3 * u(rng), 1 + u(rng) * 0.5);
        cmath_shapeEllipse e{};
        ASSERT_EQ(fromConic(&e, k), cmath_ok);
        // Relative to the size of the terms: the gradient scale of the conic.
        const double scale = std::fabs(k[5]) + std::fabs(k[3]) * 10 + std::fabs(k[4]) * 10 + 1.0;
        for (const cmath_vect& q : imageOfUnitCircle(e)) EXPECT_LT(std::fabs(conicValue(k, q)), 1e-12 * scale);
        // rx and ry are drawn independently and either may be larger. The result must list the
        // longer semi-axis first, with the angle belonging to it.
        EXPECT_GE(e.radiusX, e.radiusY);
    }
}

TEST(EllipseFromConic, RejectsEveryOtherConic) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The quadratic part alone rules out some of these: b^2 - 4ac is 4 for the hyperbola and 4 - 4
    // = 0 for the rotated parabola. The imaginary ellipse and the single point have the quadratic
    // part of a circle, so they are told apart by the constant left after moving to the centre: +1
    // and 0, where a real ellipse needs the opposite sign to the quadratic part.
    const struct {
        const char* name;
        Conic k;
    } cases[] = {
        {"hyperbola", {1, 0, -1, 0, 0, -1}},
        {"parabola", {1, 0, 0, 0, -1, 0}},
        {"rotated parabola (x + y)^2 = x - y", {1, 2, 1, -1, 1, 0}},
        {"imaginary ellipse", {1, 0, 1, 0, 0, 1}},
        {"single point at (1, 2)", {1, 0, 1, -2, -4, 5}},
        {"pair of parallel lines", {1, 0, 0, 0, 0, -1}},
        {"all zero", {0, 0, 0, 0, 0, 0}},
        {"linear", {0, 0, 0, 1, 1, 1}},
        {"NaN coefficient", {1, 0, 1, nan, 0, -1}},
        {"infinite coefficient", {1, 0, 1, 0, 0, -inf}},
    };
    for (const auto& c : cases) {
        cmath_shapeEllipse e{};
        // A marker value: a rejected conic must leave the caller's struct as it was.
        e.radiusX = 42.0;
        EXPECT_EQ(fromConic(&e, c.k), cmath_err_notEllipse) << c.name;
        EXPECT_EQ(e.radiusX, 42.0) << c.name << ": output written";
    }
}

TEST(EllipseFromConic, AcceptsLongThinEllipses) {
    // Axis ratio 1e4 and 1e-9 cross terms stay ellipses.
    for (const Conic& k : {Conic{1, 0, 1e-8, 0, 0, -1}, Conic{1, 1e-9, 1e-11, 0, 0, -1}}) {
        // The first conic has semi-axes 1 and 1e4. In the second, 4ac - b^2 is about 4e-11, small
        // but positive, and the long semi-axis is about 3.2e5. A fixed cut-off on that determinant
        // could wrongly reject both.
        cmath_shapeEllipse e{};
        ASSERT_EQ(fromConic(&e, k), cmath_ok);
        for (const cmath_vect& q : imageOfUnitCircle(e)) EXPECT_NEAR(conicValue(k, q), 0.0, 1e-9);
    }
}

TEST(EllipseFromXform, IdentityGivesTheUnitCircle) {
    cmath_xformLinear id{};
    ASSERT_EQ(cmath_xformLinear_initIdentity(&id), cmath_ok);
    cmath_shapeEllipse e{};
    ASSERT_EQ(cmath_shapeEllipse_initFromXform(&e, &id), cmath_ok);
    // The identity has to pass through without any rounding, so these checks are exact.
    EXPECT_EQ(e.xform.t.x, 0.0);
    EXPECT_EQ(e.xform.t.y, 0.0);
    EXPECT_EQ(e.radiusX, 1.0);
    EXPECT_EQ(e.radiusY, 1.0);
    EXPECT_EQ(e.angle, 0.0);
    EXPECT_EQ(e.xform.m.m00, 1.0);
    EXPECT_EQ(e.xform.m.m01, 0.0);
    EXPECT_EQ(e.xform.m.m10, 0.0);
    EXPECT_EQ(e.xform.m.m11, 1.0);
}

TEST(EllipseFromXform, KeepsTheImageOfTheUnitCircle) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int trial = 0; trial < 50; ++trial) {
        // The translation comes first, then the matrix as m00, m01, m10, m11. Values in a braced
        // list are evaluated left to right, so the seed gives the same draws to the same fields.
        const cmath_xformLinear xf{{u(rng), u(rng)}, {u(rng), u(rng), u(rng), u(rng)}};
        const double det = xf.m.m00 * xf.m.m11 - xf.m.m01 * xf.m.m10;
        // The check below divides by the determinant, so near-singular matrices would magnify
        // rounding beyond the tolerance.
        if (std::fabs(det) < 1e-3) continue;
        cmath_shapeEllipse e{};
        ASSERT_EQ(cmath_shapeEllipse_initFromXform(&e, &xf), cmath_ok);
        // The canonical transform's image lies on the original image: its
        // preimage under xf has length 1.
        for (const cmath_vect& q : imageOfUnitCircle(e)) {
            const double dx = q.x - xf.t.x, dy = q.y - xf.t.y;
            const double ux = (xf.m.m11 * dx - xf.m.m01 * dy) / det;
            const double uy = (-xf.m.m10 * dx + xf.m.m00 * dy) / det;
            EXPECT_NEAR(std::hypot(ux, uy), 1.0, kTight);
        }
        // Radii are the singular values of M.
        const double frobenius = xf.m.m00 * xf.m.m00 + xf.m.m01 * xf.m.m01 + xf.m.m10 * xf.m.m10 +
                                 xf.m.m11 * xf.m.m11;
        // The product of the radii is |det| and the sum of their squares is the squared Frobenius
        // norm, which together determine both. The absolute value covers transforms that mirror
        // the plane.
        EXPECT_NEAR(e.radiusX * e.radiusY, std::fabs(det), kTight);
        EXPECT_NEAR(e.radiusX * e.radiusX + e.radiusY * e.radiusY, frobenius, kTight);
        // The struct also stores inverse radii, cosine and sine, and these must agree with the
        // radii and the angle.
        EXPECT_NEAR(e.inverseRadiusX * e.radiusX, 1.0, 1e-15);
        EXPECT_NEAR(e.inverseRadiusY * e.radiusY, 1.0, 1e-15);
        EXPECT_NEAR(e.cosine, std::cos(e.angle), 1e-15);
        EXPECT_NEAR(e.sine, std::sin(e.angle), 1e-15);
    }
}

// Radii of transforms whose entries are far from 1 in size: their squares
// and determinant leave the range of double, the radii do not.
TEST(EllipseFromXform, VeryLargeAndVerySmallTransforms) {
    const double angle = 0.3, c = std::cos(angle), s = std::sin(angle);
    for (const double factor : {1e200, 1e-160, 1e-200}) {
        SCOPED_TRACE(factor);
        // This is a rotation by the angle times diag(3, 1) times the factor. Its columns are the
        // semi-axes, so the radii are 3 * factor and factor, with the long one along the angle.
        const cmath_xformLinear xf{{1, 2}, {factor * 3 * c, -factor * s, factor * 3 * s, factor * c}};
        cmath_shapeEllipse e{};
        ASSERT_EQ(cmath_shapeEllipse_initFromXform(&e, &xf), cmath_ok);
        // The tolerance is relative, as an absolute one would accept a radius of zero at 1e-200.
        EXPECT_NEAR(e.radiusX, 3 * factor, 1e-14 * 3 * factor);
        EXPECT_NEAR(e.radiusY, factor, 1e-14 * factor);
        expectSameAxis(e.angle, angle);
    }
}

TEST(EllipseFromXform, RejectsSingularAndNonFiniteTransforms) {
    // The determinant is 1*4 - 2*2 = 0: the unit circle collapses onto a line segment.
    const cmath_xformLinear singular{{0, 0}, {1, 2, 2, 4}};
    const cmath_xformLinear infinite{{0, 0}, {std::numeric_limits<double>::infinity(), 0, 0, 1}};
    cmath_shapeEllipse e{};
    EXPECT_EQ(cmath_shapeEllipse_initFromXform(&e, &singular), cmath_err_notEllipse);
    EXPECT_EQ(cmath_shapeEllipse_initFromXform(&e, &infinite), cmath_err_notEllipse);
}

TEST(Ellipse, SetCenterMovesTheEllipseOnly) {
    cmath_shapeEllipse e{};
    ASSERT_EQ(fromConic(&e, conicOf(1, 1, 3, 2, 0.5, 1)), cmath_ok);
    const cmath_vect moved{-4, 6};
    ASSERT_EQ(cmath_shapeEllipse_setCenter(&e, &moved), cmath_ok);
    // Built anew at the target centre with the old radii and angle, so the mapped points fit it
    // only if the stored transform moved and the shape did not change.
    const Conic k = conicOf(-4, 6, 3, 2, 0.5, 1);
    for (const cmath_vect& q : imageOfUnitCircle(e)) EXPECT_NEAR(conicValue(k, q), 0.0, kTight);
    cmath_vect radii{};
    ASSERT_EQ(cmath_shapeEllipse_getRadii(&e, &radii), cmath_ok);
    EXPECT_NEAR(radii.x, 3.0, kTight);
    EXPECT_NEAR(radii.y, 2.0, kTight);
}

}  // namespace
