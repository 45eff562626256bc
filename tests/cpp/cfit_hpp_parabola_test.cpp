// The parabola part of cfit.hpp: options, the Parabola value and its frame,
// both fit overloads, failures as Status and fitting into a record, and the
// fit searched until stable.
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

// Points of y' = 0.25 x'^2 for x' from 0.5 to 6 only, in a frame turned by
// angle with its vertex at (3, -2), with a deterministic ripple of 0.01
// along the axis: the principal axis is far from the parabola's, so one
// iteration misfits them.
std::vector<cmath_vect> lopsidedArc(double angle) {
    std::vector<cmath_vect> out;
    const double c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 80; ++i) {
        const double x = 0.5 + 5.5 * i / 79.0;
        const double y = 0.25 * x * x + 0.01 * std::sin(1.7 * i);
        out.push_back({3.0 + c * x - s * y, -2.0 + s * x + c * y});
    }
    return out;
}

struct CStable {
    int32_t code;
    cmath_parabolaFitResult result;
    cfit_parabolaSearch search;
};

CStable cUntilStable(const std::vector<cmath_vect>& pts, const double* weights, int32_t most) {
    CStable out{0, {}, {0, 0}};
    EXPECT_EQ(cmath_parabolaFitResult_construct(&out.result), 0);
    out.code = cfit_parabolaFitUntilStable(pts.data(), weights, static_cast<int32_t>(pts.size()), most,
                                           &out.result, &out.search);
    cmath_parabolaFitResult_destruct(&out.result);
    return out;
}

void expectSameAsC(const cfit::StableParabolaFit& fit, const CStable& c) {
    ASSERT_EQ(c.code, 0);
    EXPECT_EQ(fit.parabola.vertex.x, c.result.parabola.pose.t.x);
    EXPECT_EQ(fit.parabola.vertex.y, c.result.parabola.pose.t.y);
    EXPECT_EQ(fit.parabola.axisAngle, c.result.parabola.pose.angle);
    EXPECT_EQ(fit.parabola.coefficient, c.result.parabola.coefficient);
    EXPECT_EQ(fit.rmsError, c.result.rmsError);
    EXPECT_TRUE(fit.valid);
    EXPECT_EQ(fit.search.iterations, c.search.iterations);
    EXPECT_EQ(fit.search.converged, c.search.converged != 0);
}

// The value and the search are the C function's, for every input form and
// with weights; the default cap is the program's; and the search fits the
// arc where the default single iteration does not.
TEST(CfitHppParabolaUntilStable, IsTheCSearchAndFitsLopsidedArcs) {
    for (const double angle : {0.0, 0.7, 1.9, -2.2}) {
        const auto pts = lopsidedArc(angle);
        std::vector<std::pair<double, double>> pairs;
        for (const cmath_vect& q : pts) pairs.emplace_back(q.x, q.y);
        const CStable c = cUntilStable(pts, nullptr, cfit::kParabolaMostIterations);
        for (const auto& fit : {cfit::fitParabolaUntilStable(pts), cfit::fitParabolaUntilStable(pairs)}) {
            ASSERT_TRUE(fit.ok()) << fit.status().name();
            expectSameAsC(*fit, c);
            EXPECT_TRUE(fit->search.converged);
        }
        const auto stable = cfit::fitParabolaUntilStable(pts);
        const auto once = cfit::fitParabola(pts);
        ASSERT_TRUE(once.ok());
        EXPECT_LT(stable->rmsError, 0.011) << angle;
        EXPECT_GT(once->rmsError, 3.0 * stable->rmsError) << angle;
        EXPECT_NEAR(std::fabs(stable->parabola.coefficient), 0.25, 1e-3) << angle;

        std::vector<double> w(pts.size());
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = 0.5 + static_cast<double>(i % 5);
        const auto weighted = cfit::fitParabolaUntilStable(pts, w);
        ASSERT_TRUE(weighted.ok());
        expectSameAsC(*weighted, cUntilStable(pts, w.data(), cfit::kParabolaMostIterations));
    }
}

TEST(CfitHppParabolaUntilStable, TheCapAndTheRecordForm) {
    const auto pts = lopsidedArc(0.7);
    const auto capped = cfit::fitParabolaUntilStable(pts, 4);
    ASSERT_TRUE(capped.ok());
    EXPECT_EQ(capped->search.iterations, 4);
    EXPECT_FALSE(capped->search.converged);
    const auto four = cfit::fitParabola(pts, iterations(4));
    EXPECT_EQ(capped->rmsError, four->rmsError);
    EXPECT_EQ(capped->parabola.axisAngle, four->parabola.axisAngle);

    // Into a record: a failure clears valid and the search.
    cfit::ParabolaFitRecord record;
    cfit::ParabolaSearch search;
    ASSERT_TRUE(cfit::fitParabolaUntilStable(pts, 256, record, search).ok());
    EXPECT_TRUE(record.value().valid);
    EXPECT_GE(search.iterations, 32);
    const std::vector<cmath_vect> one{{1, 2}};
    EXPECT_EQ(cfit::fitParabolaUntilStable(one, 256, record, search).code(), cmath_err_degenerate);
    EXPECT_FALSE(record.value().valid);
    EXPECT_EQ(search.iterations, 0);
}

TEST(CfitHppParabolaUntilStable, FailuresComeBackAsStatus) {
    const auto pts = lopsidedArc(1.9);
    const std::vector<double> ones(pts.size(), 1.0);
    const std::vector<double> tooFew(pts.size() - 1, 1.0);
    const std::vector<double> zeros(pts.size(), 0.0);
    const std::vector<cmath_vect> none;
    const std::vector<double> noWeights;
    const std::vector<cmath_vect> collinear{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    EXPECT_EQ(cfit::fitParabolaUntilStable(pts, 0).status().code(), cmath_err_badMaxIterations);
    // As the weighted fit: the iterations are checked before the count.
    EXPECT_EQ(cfit::fitParabolaUntilStable(pts, tooFew, 0).status().code(), cmath_err_badMaxIterations);
    EXPECT_EQ(cfit::fitParabolaUntilStable(pts, tooFew).status().code(), cmath_err_sizeMismatch);
    EXPECT_EQ(cfit::fitParabolaUntilStable(pts, zeros).status().code(), cmath_err_underdetermined);
    // No points with no weights is a weighted fit whose weights sum to 0.
    EXPECT_EQ(cfit::fitParabolaUntilStable(none, noWeights).status().code(), cmath_err_underdetermined);
    EXPECT_EQ(cfit::fitParabolaUntilStable(none).status().code(), cmath_err_degenerate);
    EXPECT_EQ(cfit::fitParabolaUntilStable(collinear).status().code(), csys_err_singular);
    EXPECT_EQ(cfit::fitParabola(none, noWeights).status().code(), cmath_err_underdetermined);
}

}  // namespace
