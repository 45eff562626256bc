// Plane vectors, lines, transforms and the angle/scalar comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "cfit.h"
#include "test_support.hpp"

namespace {

using cfit_test::kExact;
using std::numbers::pi;

TEST(Vect, ArithmeticAllowsAliasing) {
    cmath_vect a{1.0, 2.0};
    const cmath_vect b{3.0, -5.0};
    // The output is the first operand here and the second operand in the subtraction below. The
    // values are small integers and halves, so exact comparison is justified.
    ASSERT_EQ(cmath_vect_initAdd(&a, &a, &b), cmath_ok);
    EXPECT_EQ(a.x, 4.0);
    EXPECT_EQ(a.y, -3.0);
    ASSERT_EQ(cmath_vect_initSubtract(&a, &b, &a), cmath_ok);
    EXPECT_EQ(a.x, -1.0);
    EXPECT_EQ(a.y, -2.0);
    ASSERT_EQ(cmath_vect_initMultiply(&a, &a, -2.5), cmath_ok);
    EXPECT_EQ(a.x, 2.5);
    EXPECT_EQ(a.y, 5.0);
    double f = 0.0;
    ASSERT_EQ(cmath_vect_dot(&a, &b, &f), cmath_ok);
    EXPECT_EQ(f, 2.5 * 3.0 - 5.0 * 5.0);
}

TEST(Vect, UnitAndDirection) {
    const cmath_vect v{3.0, -4.0};
    cmath_vect u{};
    ASSERT_EQ(cmath_vect_getUnit(&v, &u), cmath_ok);
    EXPECT_NEAR(u.x, 0.6, kExact);
    EXPECT_NEAR(u.y, -0.8, kExact);
    const cmath_vect zero{0.0, 0.0};
    // A zero vector has no direction, so it is refused instead of producing NaN from 0/0.
    EXPECT_EQ(cmath_vect_getUnit(&zero, &u), csys_err_badArgument);

    struct Case { cmath_vect v; double angle; };
    // The row with y = -0.0 is the delicate one: plain atan2 returns -pi there, while the expected
    // result is +pi, so the half turn has a single representation.
    const Case cases[] = {{{1, 0}, 0.0},       {{0, 2}, pi / 2},    {{-1, 0}, pi},
                          {{-1, -0.0}, pi},    {{0, -1}, -pi / 2},  {{-1, -1}, -3 * pi / 4}};
    for (const Case& c : cases) {
        double angle = 0.0;
        ASSERT_EQ(cmath_vect_getDirection(&c.v, &angle), cmath_ok);
        EXPECT_NEAR(angle, c.angle, kExact) << c.v.x << ", " << c.v.y;
    }
}

TEST(FLine, DefaultIsTheXAxis) {
    cmath_shapeFLine line{};
    ASSERT_EQ(cmath_shapeFLine_init(&line), cmath_ok);
    // Starts nonzero so that a call which writes nothing cannot pass the zero check.
    double f = 1.0;
    const cmath_vect onAxis{7.0, 0.0};
    const cmath_vect above{7.0, 2.0};
    ASSERT_EQ(cmath_shapeFLine_distanceFrom(&line, &onAxis, &f), cmath_ok);
    EXPECT_EQ(f, 0.0);
    ASSERT_EQ(cmath_shapeFLine_distanceFrom(&line, &above, &f), cmath_ok);
    // The sign is negative on the left of the line's direction: the value is distance - (cos*y -
    // sin*x), here 0 - 2.
    EXPECT_EQ(f, -2.0);
}

// Points p0 + t*(cos, sin) lie on the line; the signed distance grows along
// the gradient (sin, -cos) by exactly the step.
TEST(FLine, DistanceIsZeroOnTheLineAndAffineOffIt) {
    const double angle = 0.7;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    cmath_shapeFLine line{};
    ASSERT_EQ(cmath_shapeFLine_initCosSinDistance(&line, c, s, 1.5), cmath_ok);
    // The angle is not passed in; it has to be derived from the cosine and sine.
    EXPECT_NEAR(line.angle, angle, kExact);
    EXPECT_EQ(line.normalX, -s);
    EXPECT_EQ(line.normalY, c);
    // A point of the line: cos*y - sin*x = d.
    const cmath_vect p0{-s * 1.5, c * 1.5};
    for (double t : {-3.0, 0.0, 2.0}) {
        const cmath_vect p{p0.x + t * c, p0.y + t * s};
        double f = 1.0;
        ASSERT_EQ(cmath_shapeFLine_distanceFrom(&line, &p, &f), cmath_ok);
        EXPECT_NEAR(f, 0.0, kExact);
        // The step lowers cos*y - sin*x from 1.5 to 1.25, so the signed distance is 1.5 - 1.25 =
        // 0.25.
        const cmath_vect q{p.x + 0.25 * s, p.y - 0.25 * c};
        ASSERT_EQ(cmath_shapeFLine_distanceFrom(&line, &q, &f), cmath_ok);
        EXPECT_NEAR(f, 0.25, kExact);
    }
    line.distance = -1.0;  // the distance is read in place
    double f = 0.0;
    ASSERT_EQ(cmath_shapeFLine_distanceFrom(&line, &p0, &f), cmath_ok);
    // p0 still has cos*y - sin*x = 1.5, so the new distance gives -1 - 1.5 = -2.5.
    EXPECT_NEAR(f, -2.5, kExact);
    EXPECT_EQ(cmath_shapeFLine_initCosSinDistance(&line, 0.0, 0.0, 1.0), csys_err_badArgument);
}

TEST(FLine, SetAngleKeepsDistanceAndUpdatesEveryField) {
    cmath_shapeFLine line{};
    ASSERT_EQ(cmath_shapeFLine_initCosSinDistance(&line, 1.0, 0.0, 2.0), cmath_ok);
    const double angle = -2.0;
    ASSERT_EQ(cmath_shapeFLine_setAngle(&line, &angle), cmath_ok);
    double a = 0.0, c = 0.0, s = 0.0;
    ASSERT_EQ(cmath_shapeFLine_getAngle(&line, &a), cmath_ok);
    ASSERT_EQ(cmath_shapeFLine_getCosine(&line, &c), cmath_ok);
    ASSERT_EQ(cmath_shapeFLine_getSine(&line, &s), cmath_ok);
    EXPECT_NEAR(a, angle, kExact);
    EXPECT_NEAR(c, std::cos(angle), kExact);
    EXPECT_NEAR(s, std::sin(angle), kExact);
    EXPECT_EQ(line.distance, 2.0);
    // The normal is stored beside the angle, so setAngle has to refresh it as well, or distances
    // would mix the old and new directions.
    EXPECT_EQ(line.normalX, -s);
    EXPECT_EQ(line.normalY, c);
    // Angles outside one turn are reduced when stored: 2 pi + 0.5 becomes 0.5.
    const double wrapped = 2.0 * pi + 0.5;
    ASSERT_EQ(cmath_shapeFLine_setAngle(&line, &wrapped), cmath_ok);
    EXPECT_NEAR(line.angle, 0.5, kExact);
}

TEST(Vect3, CrossLengthAndUnit) {
    const cmath_vect3 x{1, 0, 0}, y{0, 1, 0};
    cmath_vect3 z{};
    ASSERT_EQ(cmath_vect3_cross(&x, &y, &z), cmath_ok);
    EXPECT_EQ(z.x, 0.0);
    EXPECT_EQ(z.y, 0.0);
    EXPECT_EQ(z.z, 1.0);
    cmath_vect3 a{2, -3, 6};
    const cmath_vect3 b{1, 4, -2};
    cmath_vect3 c{};
    // The product is (-18, 10, 11). All terms are small integers, so both dot products must be
    // exactly 0, for example -36 - 30 + 66 with a.
    ASSERT_EQ(cmath_vect3_cross(&a, &b, &c), cmath_ok);
    EXPECT_EQ(c.x * a.x + c.y * a.y + c.z * a.z, 0.0);  // orthogonal to both factors
    EXPECT_EQ(c.x * b.x + c.y * b.y + c.z * b.z, 0.0);
    double length = 0.0;
    ASSERT_EQ(cmath_vect3_getLength(&a, &length), cmath_ok);
    EXPECT_NEAR(length, 7.0, kExact);
    // Input and output are the same vector, so the length must be taken before any component is
    // overwritten.
    ASSERT_EQ(cmath_vect3_getUnit(&a, &a), cmath_ok);
    EXPECT_NEAR(a.x, 2.0 / 7.0, kExact);
    EXPECT_NEAR(a.z, 6.0 / 7.0, kExact);
    cmath_vect3 zero{};
    ASSERT_EQ(cmath_vect3_initClear(&zero), cmath_ok);
    EXPECT_EQ(cmath_vect3_getUnit(&zero, &c), csys_err_badArgument);
}

TEST(ScalarCompare, Tolerances) {
    const double inf = INFINITY, nan = NAN;
    // The tolerance is inclusive: 1 and 2 match at 1.0. Equal infinities need a direct comparison
    // because inf - inf is NaN, and NaN matches nothing whatever the tolerance.
    const struct { double a, b, eps; int32_t expected; } cases[] = {
        {1.0, 1.0 + 1e-13, 1e-12, 1}, {1.0, 1.1, 1e-12, 0}, {0.0, -0.0, 0.0, 1},
        {inf, inf, 0.0, 1},           {nan, nan, 1.0, 0},   {1.0, 2.0, 1.0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmath_double_epsilonEqual(c.a, c.b, c.eps), c.expected) << c.a << " " << c.b;
    EXPECT_EQ(cmath_double_equal(0.0, -0.0), 1);
    // Doubles just above 1 are about 2.2e-16 apart, so adding 3e-16 reaches the next one, whereas
    // 1e-16 would round back to 1.
    EXPECT_EQ(cmath_double_equal(1.0, 1.0 + 1e-16 * 3), 0);
    EXPECT_EQ(cmath_double_equal(nan, nan), 0);
}

TEST(ScalarCompare, AnglesAreComparedModuloTwoPi) {
    // -3.1 and 3.1 differ by 6.2 directly but by 2 pi - 6.2, about 0.083, around the circle. That
    // lies within 0.1 and outside 0.05.
    const struct { double a, b, eps; int32_t expected; } cases[] = {
        {pi, -pi, 1e-12, 1},          {0.1, 0.1 + 6 * pi, 1e-9, 1}, {-3.1, 3.1, 0.1, 1},
        {-3.1, 3.1, 0.05, 0},         {0.0, 0.2, 0.1, 0},           {0.0, NAN, 1.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmath_radian_epsilonEqual(&c.a, &c.b, &c.eps), c.expected) << c.a << " " << c.b;
}

TEST(Matrix2, InitAndMapPoint) {
    cmath_matrix m{};
    ASSERT_EQ(cmath_matrix_init(&m, 1, 2, 3, 4), cmath_ok);
    cmath_vect p{5, -1};
    // The point is mapped in place, so both rows must read the original x. The results are 5 - 2 =
    // 3 and 15 - 4 = 11; using the new x in the second row would give 5.
    ASSERT_EQ(cmath_matrix_mapPoint(&m, &p, &p), cmath_ok);
    EXPECT_EQ(p.x, 3.0);
    EXPECT_EQ(p.y, 11.0);
}

TEST(XformLinear, InverseUndoesTheMap) {
    const cmath_xformLinear xf{{3, -1}, {2, 1, -0.5, 4}};
    cmath_xformLinear inv{};
    ASSERT_EQ(cmath_xformLinear_getInverse(&xf, &inv), cmath_ok);
    for (const cmath_vect& p : cfit_test::points({{0, 0}, {1, 2}, {-7, 0.25}})) {
        cmath_vect q{}, back{};
        ASSERT_EQ(cmath_xformLinear_mapPoint(&xf, &p, &q), cmath_ok);
        // The matrix, translation and points are exact in binary, so the forward map is compared
        // exactly. The inverse divides by the determinant 8.5 and needs a tolerance.
        EXPECT_EQ(q.x, 2 * p.x + p.y + 3);
        EXPECT_EQ(q.y, -0.5 * p.x + 4 * p.y - 1);
        ASSERT_EQ(cmath_xformLinear_mapPoint(&inv, &q, &back), cmath_ok);
        EXPECT_NEAR(back.x, p.x, kExact);
        EXPECT_NEAR(back.y, p.y, kExact);
    }
    const cmath_xformLinear singular{{1, 1}, {1, 2, 2, 4}};
    EXPECT_EQ(cmath_xformLinear_getInverse(&singular, &inv), csys_err_singular);
}

// Matrices whose determinant leaves the range of double although their
// inverse does not: the inverse must still be found, and must undo the map.
TEST(XformLinear, InverseOfVeryLargeAndVerySmallMatrices) {
    for (const double factor : {1e200, 1e-160, 1e-200}) {
        SCOPED_TRACE(factor);
        // The translation grows with the matrix, so neither part swamps the other when the point
        // is mapped back. The determinant is 8.5 * factor^2: it overflows for 1e200, is subnormal
        // for 1e-160 and underflows to 0 for 1e-200.
        const cmath_xformLinear xf{{3 * factor, -factor}, {2 * factor, factor, -0.5 * factor, 4 * factor}};
        cmath_xformLinear inv{};
        ASSERT_EQ(cmath_xformLinear_getInverse(&xf, &inv), cmath_ok);
        // M^-1 of [[2, 1], [-0.5, 4]] * factor is [[4, -1], [0.5, 2]] / (8.5 * factor).
        const double expected[] = {4 / 8.5, -1 / 8.5, 0.5 / 8.5, 2 / 8.5};
        const double actual[] = {inv.m.m00, inv.m.m01, inv.m.m10, inv.m.m11};
        // Multiplying by the factor brings the entries back to ordinary size, where an absolute
        // tolerance means something.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(actual[k] * factor, expected[k], kExact) << k;
        const cmath_vect p{1, 2};
        cmath_vect q{}, back{};
        ASSERT_EQ(cmath_xformLinear_mapPoint(&xf, &p, &q), cmath_ok);
        ASSERT_EQ(cmath_xformLinear_mapPoint(&inv, &q, &back), cmath_ok);
        EXPECT_NEAR(back.x, p.x, kExact);
        EXPECT_NEAR(back.y, p.y, kExact);
    }
}

// Returns the mapped point by value so that calls can be nested, as in a(b(p)) below.
cmath_vect mapRigid(const cmath_xformRigid& xf, cmath_vect p) {
    cmath_vect q{};
    EXPECT_EQ(cmath_xformRigid_mapPoint(&xf, &p, &q), cmath_ok);
    return q;
}

TEST(XformRigid, RotatesThenTranslates) {
    const double angle = pi / 2;
    const cmath_vect t{1, 2};
    cmath_xformRigid xf{}, same{};
    ASSERT_EQ(cmath_xformRigid_initAngleTrans(&xf, &angle, &t), cmath_ok);
    ASSERT_EQ(cmath_xformRigid_initAngleTransElements(&same, &angle, 1, 2), cmath_ok);
    // The quarter turn takes (1, 0) to (0, 1), and the translation then gives (1, 3). Translating
    // first would give (-2, 2).
    const cmath_vect q = mapRigid(xf, {1, 0});
    EXPECT_NEAR(q.x, 1.0, kExact);
    EXPECT_NEAR(q.y, 3.0, kExact);
    // Both initialisers must agree bit for bit. The two structs start from {} so that they have
    // the same contents beforehand.
    EXPECT_EQ(std::memcmp(&xf, &same, sizeof xf), 0);
    const double wide = 3 * pi + 0.5;
    ASSERT_EQ(cmath_xformRigid_initAngleTrans(&xf, &wide, &t), cmath_ok);
    // 3 pi + 0.5 is brought into range by subtracting 4 pi.
    EXPECT_NEAR(xf.angle, -pi + 0.5, kExact);
}

TEST(XformRigid, ComposeAppliesTheSecondFirstAndInverseUndoes) {
    // The sum 4.4 exceeds pi, so the composed angle has to wrap to about -1.88 for the range
    // checks below to hold.
    const double angleA = 2.5, angleB = 1.9;
    cmath_xformRigid a{}, b{}, ab{}, inv{}, id{};
    ASSERT_EQ(cmath_xformRigid_initAngleTransElements(&a, &angleA, -1, 4), cmath_ok);
    ASSERT_EQ(cmath_xformRigid_initAngleTransElements(&b, &angleB, 3, 0.5), cmath_ok);
    ASSERT_EQ(cmath_xformRigid_initCompose(&ab, &a, &b), cmath_ok);
    EXPECT_GT(ab.angle, -pi);
    EXPECT_LE(ab.angle, pi);
    ASSERT_EQ(cmath_xformRigid_getInverse(&ab, &inv), cmath_ok);
    // The inverse is applied after ab, so this should be the identity map; id is tested on points
    // because rounding leaves its fields inexact.
    ASSERT_EQ(cmath_xformRigid_initCompose(&id, &inv, &ab), cmath_ok);
    for (const cmath_vect& p : cfit_test::points({{0, 0}, {1, 2}, {-7, 0.25}})) {
        const cmath_vect expected = mapRigid(a, mapRigid(b, p));
        const cmath_vect actual = mapRigid(ab, p);
        EXPECT_NEAR(actual.x, expected.x, kExact);
        EXPECT_NEAR(actual.y, expected.y, kExact);
        const cmath_vect back = mapRigid(id, p);
        EXPECT_NEAR(back.x, p.x, kExact);
        EXPECT_NEAR(back.y, p.y, kExact);
    }
    // All three arguments are the same object, so the new translation must be computed from the
    // old angle and translation before either is replaced. The angle 2.5 + 2.5 wraps to 5 - 2 pi.
    ASSERT_EQ(cmath_xformRigid_initCompose(&a, &a, &a), cmath_ok);  // aliasing
    EXPECT_NEAR(a.angle, 5.0 - 2 * pi, kExact);
    EXPECT_NEAR(a.t.x, std::cos(angleA) * -1 - std::sin(angleA) * 4 - 1, kExact);
}

TEST(Parabola, DefaultIsYEqualsXSquared) {
    cmath_shapeParabola p{};
    ASSERT_EQ(cmath_shapeParabola_init(&p), cmath_ok);
    EXPECT_EQ(p.coefficient, 1.0);
    // The default pose is the identity, so (2, 4), a point of y = x^2, must come back unchanged
    // and exactly.
    const cmath_vect q = mapRigid(p.pose, {2, 4});
    EXPECT_EQ(q.x, 2.0);
    EXPECT_EQ(q.y, 4.0);
}

}  // namespace
