// The parabola part of cfit.hpp: options, the Parabola value and its frame,
// both fit overloads, failures as Status and fitting into a record.
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.hpp"

namespace {

constexpr double kTight = 1e-9;

// Exact points of y' = 0.5 x'^2 in a frame turned by 0.7 with its vertex at
// (2, -1), for x' from -2 to 3.
std::vector<cmath_vect> tiltedParabola() {
    std::vector<cmath_vect> out;
    const double c = std::cos(0.7), s = std::sin(0.7);
    for (int i = 0; i <= 20; ++i) {
        const double x = -2.0 + 0.25 * i;
        const double y = 0.5 * x * x;
        out.push_back({2.0 + c * x - s * y, -1.0 + s * x + c * y});
    }
    return out;
}

cfit::ParabolaFitOptions iterations(int n) {
    cfit::ParabolaFitOptions o;
    o.maxIterations = n;
    return o;
}

TEST(CfitHppParabola, OptionsMatchTheCInit) {
    cmath_parabolaFitParams c;
    ASSERT_EQ(cmath_parabolaFitParams_init(&c), 0);
    EXPECT_EQ(cfit::toParams(cfit::ParabolaFitOptions{}).maxIterations, c.maxIterations);
    EXPECT_TRUE(cfit::validate(cfit::ParabolaFitOptions{}).ok());
    EXPECT_EQ(cfit::validate(iterations(0)).code(), cmath_err_badMaxIterations);
}

// The value describes the fitted curve: every input point of an exact
// parabola has no axial residual, and the frame maps back and forth.
TEST(CfitHppParabola, ValueDescribesTheFittedCurve) {
    const auto pts = tiltedParabola();
    const cfit::Expected<cfit::ParabolaFit> fit = cfit::fitParabola(pts, iterations(200));
    ASSERT_TRUE(fit.ok()) << fit.status().name();
    EXPECT_TRUE(fit->valid);
    EXPECT_NEAR(fit->rmsError, 0.0, 1e-6);
    const cfit::Parabola& p = fit->parabola;
    EXPECT_NEAR(p.vertex.x, 2.0, 1e-6);
    EXPECT_NEAR(p.vertex.y, -1.0, 1e-6);
    EXPECT_NEAR(std::fabs(p.coefficient), 0.5, 1e-6);
    // The curve opens towards (-sin 0.7, cos 0.7), whichever way the frame
    // is turned.
    const cmath_vect opening = p.axisDirection();
    const double sign = p.coefficient > 0 ? 1.0 : -1.0;
    EXPECT_NEAR(sign * opening.x, -std::sin(0.7), 1e-6);
    EXPECT_NEAR(sign * opening.y, std::cos(0.7), 1e-6);
    for (const cmath_vect& q : pts) EXPECT_NEAR(p.axialResidual(q), 0.0, 1e-6);
    const cmath_vect on = p.pointAt(1.5);
    EXPECT_NEAR(p.axialResidual(on), 0.0, kTight);
    const cmath_vect local = p.toLocal(on);
    EXPECT_NEAR(local.x, 1.5, kTight);
    const cmath_vect back = p.fromLocal(local);
    EXPECT_NEAR(back.x, on.x, kTight);
    EXPECT_NEAR(back.y, on.y, kTight);
}

// normalized() keeps the curve and its vertex and gives a coefficient that
// is not negative, with the angle still in (-pi, pi].
TEST(CfitHppParabola, NormalizedIsTheSameCurve) {
    for (const double angle : {-3.0, -0.4, 0.0, 1.0, 3.14159265358979323846}) {
        for (const double a : {-0.75, 0.75}) {
            const cfit::Parabola p{{1.5, -2.0}, angle, a};
            const cfit::Parabola n = p.normalized();
            EXPECT_GE(n.coefficient, 0.0);
            EXPECT_GT(n.axisAngle, -3.14159265358979323846);
            EXPECT_LE(n.axisAngle, 3.14159265358979323846);
            EXPECT_EQ(n.vertex.x, p.vertex.x);
            for (const double x : {-2.0, 0.5, 3.0})
                EXPECT_NEAR(n.axialResidual(p.pointAt(x)), 0.0, kTight) << angle << " " << a;
        }
    }
}

// The value is the C record's, and every input form gives the same fit.
TEST(CfitHppParabola, InputFormsAndTheCRecordAgree) {
    const auto pts = tiltedParabola();
    std::vector<std::pair<double, double>> pairs;
    std::vector<std::array<double, 2>> arrays;
    for (const cmath_vect& q : pts) {
        pairs.emplace_back(q.x, q.y);
        arrays.push_back({q.x, q.y});
    }
    cstd_vector_cmath_vect v;
    ASSERT_EQ(cstd_vector_cmath_vect_construct(&v, static_cast<int64_t>(pts.size())), 0);
    for (std::size_t i = 0; i < pts.size(); ++i) v.data[i] = pts[i];
    cmath_parabolaFitResult raw;
    ASSERT_EQ(cmath_parabolaFitResult_construct(&raw), 0);
    const cmath_parabolaFitParams params = cfit::toParams(iterations(20));
    ASSERT_EQ(cmath_parabolaFitVector(&v, &params, &raw), 0);
    cstd_vector_cmath_vect_destruct(&v);

    for (const cfit::Expected<cfit::ParabolaFit>& fit :
         {cfit::fitParabola(pts, iterations(20)), cfit::fitParabola(pairs, iterations(20)),
          cfit::fitParabola(arrays, iterations(20))}) {
        ASSERT_TRUE(fit.ok());
        EXPECT_EQ(fit->parabola.vertex.x, raw.parabola.pose.t.x);
        EXPECT_EQ(fit->parabola.vertex.y, raw.parabola.pose.t.y);
        EXPECT_EQ(fit->parabola.axisAngle, raw.parabola.pose.angle);
        EXPECT_EQ(fit->parabola.coefficient, raw.parabola.coefficient);
        EXPECT_EQ(fit->rmsError, raw.rmsError);
    }
    cmath_parabolaFitResult_destruct(&raw);
}

TEST(CfitHppParabola, WeightedOverload) {
    const auto pts = tiltedParabola();
    const std::vector<double> ones(pts.size(), 1.0);
    const auto plain = cfit::fitParabola(pts, iterations(30));
    const auto weighted = cfit::fitParabola(pts, ones, iterations(30));
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(weighted.ok());
    EXPECT_NEAR(weighted->parabola.vertex.x, plain->parabola.vertex.x, kTight);
    EXPECT_NEAR(weighted->parabola.coefficient, plain->parabola.coefficient, kTight);

    const std::vector<double> tooFew(pts.size() - 1, 1.0);
    EXPECT_EQ(cfit::fitParabola(pts, tooFew).status().code(), cmath_err_sizeMismatch);
    const std::vector<double> zeros(pts.size(), 0.0);
    EXPECT_EQ(cfit::fitParabola(pts, zeros).status().code(), cmath_err_underdetermined);
}

TEST(CfitHppParabola, FailuresComeBackAsStatus) {
    const std::vector<cmath_vect> one{{1, 2}};
    EXPECT_EQ(cfit::fitParabola(one).status().code(), cmath_err_degenerate);
    EXPECT_EQ(cfit::fitParabola(tiltedParabola(), iterations(0)).status().code(),
              cmath_err_badMaxIterations);

    // A failed fit into a record clears valid and keeps the earlier parabola.
    cfit::ParabolaFitRecord record;
    ASSERT_TRUE(cfit::fitParabola(tiltedParabola(), iterations(5), record).ok());
    const cfit::ParabolaFit before = record.value();
    EXPECT_TRUE(before.valid);
    EXPECT_EQ(cfit::fitParabola(one, iterations(5), record).code(), cmath_err_degenerate);
    const cfit::ParabolaFit after = record.value();
    EXPECT_FALSE(after.valid);
    EXPECT_EQ(after.parabola.vertex.x, before.parabola.vertex.x);
    EXPECT_EQ(after.rmsError, before.rmsError);

    // Copies of the record are independent values.
    cfit::ParabolaFitRecord copy(record);
    ASSERT_TRUE(cfit::fitParabola(tiltedParabola(), iterations(5), record).ok());
    EXPECT_FALSE(copy.value().valid);
    EXPECT_TRUE(record.value().valid);
}

}  // namespace
