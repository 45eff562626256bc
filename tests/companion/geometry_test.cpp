// Plane vectors, lines, transforms and the angle/scalar comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cfit.h"
#include "test_support.hpp"

namespace {

using cfit_test::kExact;
using std::numbers::pi;

TEST(Vect, ArithmeticAllowsAliasing) {
    cmath_vect a{1.0, 2.0};
    const cmath_vect b{3.0, -5.0};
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
    EXPECT_EQ(cmath_vect_getUnit(&zero, &u), csys_err_badArgument);

    struct Case { cmath_vect v; double angle; };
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
    double f = 1.0;
    const cmath_vect onAxis{7.0, 0.0};
    const cmath_vect above{7.0, 2.0};
    ASSERT_EQ(cmath_shapeFLine_distanceFrom(&line, &onAxis, &f), cmath_ok);
    EXPECT_EQ(f, 0.0);
    ASSERT_EQ(cmath_shapeFLine_distanceFrom(&line, &above, &f), cmath_ok);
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
        const cmath_vect q{p.x + 0.25 * s, p.y - 0.25 * c};
        ASSERT_EQ(cmath_shapeFLine_distanceFrom(&line, &q, &f), cmath_ok);
        EXPECT_NEAR(f, 0.25, kExact);
    }
    line.distance = -1.0;  // the distance is read in place
    double f = 0.0;
    ASSERT_EQ(cmath_shapeFLine_distanceFrom(&line, &p0, &f), cmath_ok);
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
    EXPECT_EQ(line.normalX, -s);
    EXPECT_EQ(line.normalY, c);
    const double wrapped = 2.0 * pi + 0.5;
    ASSERT_EQ(cmath_shapeFLine_setAngle(&line, &wrapped), cmath_ok);
    EXPECT_NEAR(line.angle, 0.5, kExact);
}

}  // namespace
