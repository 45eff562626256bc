// The ellipse's residuals and uncertainty: the residuals against a dense
// search along the ellipse, a Monte Carlo of the geometric least-squares
// fit on arcs of 360, 90 and 30 degrees, the undetermined flag on a short
// arc and on a circle, shifts, turns, scaling and far offsets, and the
// error codes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"
#include "uncertainty_test_support.hpp"

namespace {

using namespace uncertainty_test;

struct Truth {
    double cx, cy, a, b, angle;
};

cmath_shapeEllipse ellipseOf(const Truth& t) {
    const double c = std::cos(t.angle), s = std::sin(t.angle);
    const cmath_xformLinear x{{t.cx, t.cy}, {c * t.a, -s * t.b, s * t.a, c * t.b}};
    cmath_shapeEllipse e;
    EXPECT_EQ(cmath_shapeEllipse_initFromXform(&e, &x), 0);
    return e;
}

cmath_vect onEllipse(const Truth& t, double parameter) {
    const double u = t.a * std::cos(parameter), v = t.b * std::sin(parameter);
    const double c = std::cos(t.angle), s = std::sin(t.angle);
    return {t.cx + c * u - s * v, t.cy + s * u + c * v};
}

// n points evenly spread in the ellipse's parameter over arcDegrees
// centred on midParameter.
std::vector<cmath_vect> arcOf(const Truth& t, double arcDegrees, int n, double midParameter = 0.4) {
    std::vector<cmath_vect> out;
    const double span = arcDegrees * kPi / 180.0;
    const bool closed = arcDegrees >= 360.0;
    for (int i = 0; i < n; ++i) {
        const double f = closed ? static_cast<double>(i) / n : static_cast<double>(i) / (n - 1);
        out.push_back(onEllipse(t, midParameter + (f - 0.5) * span));
    }
    return out;
}

std::vector<cmath_vect> jitter(std::vector<cmath_vect> pts, double sigma, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (auto& p : pts) p = {p.x + noise(rng), p.y + noise(rng)};
    return pts;
}

cmath_vect turn(const cmath_vect& p, double angle, double scale, cmath_vect shift) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {scale * (c * p.x - s * p.y) + shift.x, scale * (s * p.x + c * p.y) + shift.y};
}

// The geometric least-squares ellipse: the robust fit with loss none is
// Gauss-Newton on the orthogonal distances from the direct fit, which is
// the estimate the covariance describes (the direct fit alone is the
// algebraic one, biased on short arcs).
std::optional<cmath_shapeEllipse> fitGeometric(const std::vector<cmath_vect>& pts) {
    cfit_robustParams params;
    cfit_robustParams_init(&params);
    params.loss = cfit_robustLoss_none;
    params.maxIterations = 500;
    params.tolerance = 1e-13;
    cfit_test::Scoped<cfit_robustEllipseFitResult, cfit_robustEllipseFitResult_construct,
                      cfit_robustEllipseFitResult_destruct>
        r;
    if (cfit_robustEllipseFit(pts.data(), static_cast<int32_t>(pts.size()), &params, r.get(), nullptr) < 0)
        return std::nullopt;
    return r->ellipse;
}

// --------------------------------------------------------------- residuals

// The signed distance by a dense search over the ellipse's parameter,
// polished by a ternary search around the best sample.
double distanceBySearch(const Truth& t, const cmath_vect& p) {
    const auto squared = [&](double parameter) {
        const cmath_vect q = onEllipse(t, parameter);
        return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
    };
    constexpr int kSamples = 20000;
    const double step = 2.0 * kPi / kSamples;
    double best = 0.0, bestValue = squared(0.0);
    for (int i = 1; i < kSamples; ++i) {
        const double value = squared(i * step);
        if (value < bestValue) bestValue = value, best = i * step;
    }
    double low = best - step, high = best + step;
    for (int i = 0; i < 200; ++i) {
        const double m1 = low + (high - low) / 3.0, m2 = high - (high - low) / 3.0;
        if (squared(m1) < squared(m2)) high = m2;
        else low = m1;
    }
    const double d = std::sqrt(squared(0.5 * (low + high)));
    const double c = std::cos(t.angle), s = std::sin(t.angle);
    const double u = c * (p.x - t.cx) + s * (p.y - t.cy), v = c * (p.y - t.cy) - s * (p.x - t.cx);
    return (u / t.a) * (u / t.a) + (v / t.b) * (v / t.b) > 1.0 ? d : -d;
}

TEST(EllipseResiduals, AreTheSignedShortestDistances) {
    const Truth truth{-1.0, 4.0, 6.0, 2.5, 0.7};
    auto pts = jitter(arcOf(truth, 360, 24), 0.8, 31);
    // Inside near the centre (where the nearest point leaves the axis), on
    // the major axis inside the evolute, and far out.
    pts.push_back(onEllipse({truth.cx, truth.cy, 0.3, 0.2, truth.angle}, 1.0));
    pts.push_back(onEllipse({truth.cx, truth.cy, 2.0, 1.0, truth.angle}, 0.0));
    pts.push_back({truth.cx + 40.0, truth.cy - 25.0});
    const cmath_shapeEllipse e = ellipseOf(truth);
    std::vector<double> r(pts.size());
    ASSERT_EQ(cfit_ellipseResiduals(pts.data(), static_cast<int32_t>(pts.size()), &e, r.data()), 0);
    for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_NEAR(r[i], distanceBySearch(truth, pts[i]), 1e-9) << i;
    // The end of the major axis, one unit out, and the minor's, one unit in.
    const std::vector<cmath_vect> ends = {onEllipse({truth.cx, truth.cy, 7.0, 2.5, truth.angle}, 0.0),
                                          onEllipse({truth.cx, truth.cy, 6.0, 1.5, truth.angle}, kPi / 2)};
    double out[2];
    ASSERT_EQ(cfit_ellipseResiduals(ends.data(), 2, &e, out), 0);
    EXPECT_NEAR(out[0], 1.0, 1e-12);
    EXPECT_NEAR(out[1], -1.0, 1e-12);
}

// ------------------------------------------------------------ Monte Carlo

using Parameters = std::array<double, 5>;  // centre x, centre y, radiusX, radiusY, angle

Parameters parametersOf(const cmath_shapeEllipse& e) {
    return {e.xform.t.x, e.xform.t.y, e.radiusX, e.radiusY, e.angle};
}

std::vector<double> residualsAt(const std::vector<cmath_vect>& pts, const Parameters& p) {
    const cmath_shapeEllipse e = ellipseOf({p[0], p[1], p[2], p[3], p[4]});
    std::vector<double> r(pts.size());
    EXPECT_EQ(cfit_ellipseResiduals(pts.data(), static_cast<int32_t>(pts.size()), &e, r.data()), 0);
    return r;
}

using Columns = std::array<std::vector<double>, 5>;
using Normal = std::array<std::array<double, 5>, 5>;

// The Jacobian of the library's residuals by central differences (so it
// shares nothing with the analytic derivatives under test).
Columns differencedJacobian(const std::vector<cmath_vect>& pts, const Parameters& p) {
    Columns columns;
    for (int k = 0; k < 5; ++k) {
        const double h = 1e-6 * (k == 4 ? 1.0 : p[2]);
        Parameters up = p, down = p;
        up[k] += h;
        down[k] -= h;
        const auto ru = residualsAt(pts, up), rd = residualsAt(pts, down);
        columns[k].resize(pts.size());
        for (std::size_t i = 0; i < pts.size(); ++i) columns[k][i] = (ru[i] - rd[i]) / (2.0 * h);
    }
    return columns;
}

Normal normalMatrix(const Columns& j, const std::vector<double>& w) {
    Normal m{};
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
            for (std::size_t i = 0; i < w.size(); ++i) m[a][b] += w[i] * j[a][i] * j[b][i];
    return m;
}

// m x = rhs by Gaussian elimination with partial pivoting.
Parameters solve(Normal m, Parameters rhs) {
    for (int c = 0; c < 5; ++c) {
        int pivot = c;
        for (int row = c + 1; row < 5; ++row)
            if (std::abs(m[row][c]) > std::abs(m[pivot][c])) pivot = row;
        std::swap(m[c], m[pivot]);
        std::swap(rhs[c], rhs[pivot]);
        for (int row = c + 1; row < 5; ++row) {
            const double f = m[row][c] / m[c][c];
            for (int k = c; k < 5; ++k) m[row][k] -= f * m[c][k];
            rhs[row] -= f * rhs[c];
        }
    }
    Parameters x{};
    for (int c = 4; c >= 0; --c) {
        double sum = rhs[c];
        for (int k = c + 1; k < 5; ++k) sum -= m[c][k] * x[k];
        x[c] = sum / m[c][c];
    }
    return x;
}

// The weighted geometric least-squares ellipse by Gauss-Newton from start
// on the differenced Jacobian. It stops when a step moves the shape by
// under 1e-7 of the radius.
std::optional<cmath_shapeEllipse> refineWeighted(const std::vector<cmath_vect>& pts, const std::vector<double>& w,
                                                 const cmath_shapeEllipse& start) {
    Parameters p = parametersOf(start);
    for (int iteration = 0; iteration < 30; ++iteration) {
        const std::vector<double> r = residualsAt(pts, p);
        const Columns j = differencedJacobian(pts, p);
        Parameters gradient{};
        for (int a = 0; a < 5; ++a)
            for (std::size_t i = 0; i < pts.size(); ++i) gradient[a] -= w[i] * j[a][i] * r[i];
        const Parameters step = solve(normalMatrix(j, w), gradient);
        double moved = 0.0;
        for (int k = 0; k < 5; ++k) {
            p[k] += step[k];
            moved += std::abs(step[k]) / (k == 4 ? 1.0 : p[2]);
        }
        if (!std::isfinite(moved)) return std::nullopt;
        // The differences' rounding leaves steps of some 1e-9 of the radius:
        // far below the parameters' spread (above 1e-4 of it here).
        if (moved < 1e-7) return ellipseOf({p[0], p[1], p[2], p[3], p[4]});
    }
    return std::nullopt;
}

// Every entry of the covariance, signs and correlations included, against
// sigma^2 (J^T W J)^-1 on the differenced Jacobian.
TEST(EllipseCovariance, MatchesTheDifferencedJacobian) {
    const Truth truth{3.0, -2.0, 10.0, 5.0, 0.5};
    const auto pts = jitter(arcOf(truth, 140, 40), 0.01, 37);
    std::vector<double> w(40);
    for (int i = 0; i < 40; ++i) w[i] = 0.5 + 0.05 * i;
    const auto fitted = fitGeometric(pts);
    ASSERT_TRUE(fitted);
    const auto e = refineWeighted(pts, w, *fitted);
    ASSERT_TRUE(e);
    cfit_uncertainty u;
    ASSERT_EQ(cfit_ellipseUncertainty(pts.data(), w.data(), 40, &*e, &u), 0);
    const Parameters p = parametersOf(*e);
    const Normal m = normalMatrix(differencedJacobian(pts, p), w);
    const auto r = residualsAt(pts, p);
    double squares = 0.0;
    for (int i = 0; i < 40; ++i) squares += w[i] * r[i] * r[i];
    const double variance = squares / 35.0;
    EXPECT_NEAR(u.sigma, std::sqrt(variance), 1e-12 * std::sqrt(variance));
    for (int b = 0; b < 5; ++b) {
        Parameters unit{};
        unit[b] = 1.0;
        const Parameters column = solve(m, unit);
        for (int a = 0; a < 5; ++a) {
            const double scale = u.standardUncertainty[a] * u.standardUncertainty[b];
            EXPECT_NEAR(u.covariance[a][b], variance * column[a], 1e-5 * scale) << a << ", " << b;
        }
    }
}

struct EllipseCase {
    double arcDegrees;
    bool weighted;
};

class EllipseMonteCarlo : public ::testing::TestWithParam<EllipseCase> {};

TEST_P(EllipseMonteCarlo, UncertaintyMatchesTheSpreadOfTheGeometricFits) {
    const auto [arc, weighted] = GetParam();
    std::mt19937_64 rng(2626 + static_cast<int>(arc) + (weighted ? 1000 : 0));
    std::normal_distribution<double> noise(0.0, 1.0);
    const Truth truth{3.0, -2.0, 10.0, 5.0, 0.5};
    // Small against the radii; far smaller on the short arc, whose spread
    // of the centre is some 2000 times the noise, so that the estimate
    // stays in its first-order regime.
    const double sigma = arc < 60.0 ? 2e-5 : 0.01;
    const int n = 60;
    const auto truePoints = arcOf(truth, arc, n);
    // Weights fixed per point, from 0.25 to 4, the noise of each point
    // scaled by 1 / sqrt(w).
    std::vector<double> w(n, 1.0);
    if (weighted) {
        std::uniform_real_distribution<double> exponent(-2.0, 2.0);
        for (double& x : w) x = std::exp2(exponent(rng));
    }
    MonteCarlo mc({"centerX", "centerY", "radiusX", "radiusY", "angle"},
                  {truth.cx, truth.cy, truth.a, truth.b, truth.angle}, {false, false, false, false, true});
    std::vector<cmath_vect> pts(n);
    for (int trial = 0; trial < kTrials; ++trial) {
        for (int i = 0; i < n; ++i) {
            const double scale = sigma / std::sqrt(w[i]);
            pts[i] = {truePoints[i].x + scale * noise(rng), truePoints[i].y + scale * noise(rng)};
        }
        auto e = fitGeometric(pts);
        ASSERT_TRUE(e.has_value());
        if (weighted) {
            e = refineWeighted(pts, w, *e);
            ASSERT_TRUE(e.has_value());
        }
        cfit_uncertainty u;
        ASSERT_EQ(cfit_ellipseUncertainty(pts.data(), weighted ? w.data() : nullptr, n, &*e, &u), 0);
        // Under about 50 degrees the flag is set (see the undetermined test),
        // though at small enough noise the first-order figures still hold.
        ASSERT_EQ(u.undetermined, arc < 50.0 ? 1u : 0u);
        // The direction modulo pi, read as the truth's.
        const double angle = truth.angle + std::remainder(e->angle - truth.angle, kPi);
        mc.add({e->xform.t.x, e->xform.t.y, e->radiusX, e->radiusY, angle}, u);
    }
    mc.expectConsistent("ellipse " + std::to_string(static_cast<int>(arc)) + " deg" + (weighted ? " weighted" : ""));
}

INSTANTIATE_TEST_SUITE_P(Arcs, EllipseMonteCarlo,
                         ::testing::Values(EllipseCase{360, false}, EllipseCase{90, false}, EllipseCase{30, false},
                                           EllipseCase{360, true}, EllipseCase{90, true}, EllipseCase{30, true}));

// ------------------------------------------------------------ undetermined

TEST(EllipseUndetermined, ShortArcsAndCirclesLeaveTheEllipseUndetermined) {
    const Truth truth{3.0, -2.0, 10.0, 5.0, 0.5};
    const cmath_shapeEllipse e = ellipseOf(truth);
    for (const auto& [arc, expected] : {std::pair{360.0, 0u}, {90.0, 0u}, {60.0, 0u}, {45.0, 1u}, {30.0, 1u}, {5.0, 1u}}) {
        const auto pts = jitter(arcOf(truth, arc, 50), 1e-4, 32);
        cfit_uncertainty u;
        ASSERT_EQ(cfit_ellipseUncertainty(pts.data(), nullptr, 50, &e, &u), 0);
        EXPECT_EQ(u.undetermined, expected) << arc << " degrees, ratio " << u.conditionRatio;
        EXPECT_GT(u.standardUncertainty[cfit_ellipseParameter_radiusX], 0.0);
    }

    // A circle: the angle alone is unknown; the centre and radii are those
    // of the same points about an ellipse that is nearly the circle.
    const Truth round{1.0, 2.0, 4.0, 4.0, 0.0};
    const auto pts = jitter(arcOf(round, 360, 40), 0.01, 33);
    const cmath_shapeEllipse circle = ellipseOf(round);
    cfit_uncertainty u;
    ASSERT_EQ(cfit_ellipseUncertainty(pts.data(), nullptr, 40, &circle, &u), 0);
    EXPECT_EQ(u.undetermined, 1u);
    EXPECT_EQ(u.conditionRatio, 0.0);
    EXPECT_EQ(u.degreesOfFreedom, 35);
    EXPECT_TRUE(std::isinf(u.standardUncertainty[cfit_ellipseParameter_angle]));
    EXPECT_TRUE(std::isinf(u.covariance[cfit_ellipseParameter_centerX][cfit_ellipseParameter_angle]));
    cfit_uncertainty near_;
    const cmath_shapeEllipse nearly = ellipseOf({1.0, 2.0, 4.0 * (1.0 + 1e-9), 4.0, 0.0});
    ASSERT_EQ(cfit_ellipseUncertainty(pts.data(), nullptr, 40, &nearly, &near_), 0);
    EXPECT_GT(near_.standardUncertainty[cfit_ellipseParameter_angle], 1e5);
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(std::isfinite(u.standardUncertainty[k])) << k;
        EXPECT_NEAR(u.standardUncertainty[k], near_.standardUncertainty[k], 1e-6 * u.standardUncertainty[k]) << k;
    }
}

// ------------------------------------------- shifts, turns, scaling, range

struct Fitted {
    std::vector<cmath_vect> pts;
    cmath_shapeEllipse ellipse;
};

Fitted fittedArc(double arc, unsigned seed) {
    const Truth truth{3.0, -2.0, 10.0, 5.0, 0.5};
    Fitted f{jitter(arcOf(truth, arc, 40), 0.01, seed), {}};
    const auto e = fitGeometric(f.pts);
    EXPECT_TRUE(e.has_value());
    f.ellipse = *e;
    return f;
}

// The ellipse moved as the points are: turned by angle about the origin,
// scaled and shifted.
cmath_shapeEllipse moved(const cmath_shapeEllipse& e, double angle, double scale, cmath_vect shift) {
    const cmath_vect centre = turn(e.xform.t, angle, scale, shift);
    return ellipseOf({centre.x, centre.y, scale * e.radiusX, scale * e.radiusY, e.angle + angle});
}

TEST(EllipseInvariance, UnderShiftTurnAndScale) {
    const Fitted f = fittedArc(120, 34);
    cfit_uncertainty u;
    ASSERT_EQ(cfit_ellipseUncertainty(f.pts.data(), nullptr, 40, &f.ellipse, &u), 0);
    const double angle = 0.9, scale = 2.5;
    const cmath_vect shift{123.4, -56.7};
    std::vector<cmath_vect> pts;
    for (const auto& p : f.pts) pts.push_back(turn(p, angle, scale, shift));
    const cmath_shapeEllipse e = moved(f.ellipse, angle, scale, shift);
    cfit_uncertainty v;
    ASSERT_EQ(cfit_ellipseUncertainty(pts.data(), nullptr, 40, &e, &v), 0);
    constexpr double kSame = 1e-8;
    EXPECT_NEAR(v.sigma, scale * u.sigma, kSame * scale * u.sigma);
    for (int k : {cfit_ellipseParameter_radiusX, cfit_ellipseParameter_radiusY})
        EXPECT_NEAR(v.standardUncertainty[k], scale * u.standardUncertainty[k], kSame * scale * u.standardUncertainty[k]);
    EXPECT_NEAR(v.standardUncertainty[cfit_ellipseParameter_angle], u.standardUncertainty[cfit_ellipseParameter_angle],
                kSame * u.standardUncertainty[cfit_ellipseParameter_angle]);
    // The centre's block turns with the data: R C R^T, times scale^2.
    const double c = std::cos(angle), s = std::sin(angle), s2 = scale * scale;
    const double a = u.covariance[0][0], b = u.covariance[0][1], d = u.covariance[1][1];
    const double tolerance = kSame * s2 * (a + d);
    EXPECT_NEAR(v.covariance[0][0], s2 * (c * c * a - 2 * c * s * b + s * s * d), tolerance);
    EXPECT_NEAR(v.covariance[0][1], s2 * (c * s * (a - d) + (c * c - s * s) * b), tolerance);
    EXPECT_NEAR(v.covariance[1][1], s2 * (s * s * a + 2 * c * s * b + c * c * d), tolerance);
    // The radii and angle against the centre turn as the centre does.
    const double cross = u.covariance[0][4] * c - u.covariance[1][4] * s;
    EXPECT_NEAR(v.covariance[0][4], scale * cross, kSame * scale * std::sqrt(a * u.covariance[4][4]));
    EXPECT_GT(v.conditionRatio, 0.5 * u.conditionRatio);
    EXPECT_LT(v.conditionRatio, 2.0 * u.conditionRatio);
}

TEST(EllipseInvariance, FarFromTheOriginAndAtExtremeSizes) {
    const Fitted f = fittedArc(90, 35);
    cfit_uncertainty u;
    ASSERT_EQ(cfit_ellipseUncertainty(f.pts.data(), nullptr, 40, &f.ellipse, &u), 0);

    const cmath_vect far{1e6, -1e6};
    std::vector<cmath_vect> farPts;
    for (const auto& p : f.pts) farPts.push_back({p.x + far.x, p.y + far.y});
    cmath_shapeEllipse farEllipse = f.ellipse;
    farEllipse.xform.t = {f.ellipse.xform.t.x + far.x, f.ellipse.xform.t.y + far.y};
    cfit_uncertainty v;
    ASSERT_EQ(cfit_ellipseUncertainty(farPts.data(), nullptr, 40, &farEllipse, &v), 0);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(v.standardUncertainty[k], u.standardUncertainty[k], 1e-6 * u.standardUncertainty[k]) << k;

    // Points and ellipse scaled by 2^k: the lengths' uncertainties scale by
    // exactly 2^k, the angle's stays to the bit.
    for (int power : {-990, 990}) {
        std::vector<cmath_vect> up;
        for (const auto& p : f.pts) up.push_back({std::ldexp(p.x, power), std::ldexp(p.y, power)});
        cmath_shapeEllipse big = f.ellipse;
        big.xform.t = {std::ldexp(big.xform.t.x, power), std::ldexp(big.xform.t.y, power)};
        big.radiusX = std::ldexp(big.radiusX, power);
        big.radiusY = std::ldexp(big.radiusY, power);
        ASSERT_EQ(cfit_ellipseUncertainty(up.data(), nullptr, 40, &big, &v), 0);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v.standardUncertainty[k], std::ldexp(u.standardUncertainty[k], power));
        EXPECT_EQ(v.standardUncertainty[4], u.standardUncertainty[4]);
        EXPECT_EQ(v.sigma, std::ldexp(u.sigma, power));
    }
}

TEST(EllipseWeights, CommonFactorChangesOnlySigmaAndZeroWeightDropsThePoint) {
    const Fitted f = fittedArc(200, 36);
    std::vector<double> w(40), w7(40);
    for (int i = 0; i < 40; ++i) w[i] = 0.5 + 0.1 * i, w7[i] = 7.0 * w[i];
    cfit_uncertainty u, scaled;
    ASSERT_EQ(cfit_ellipseUncertainty(f.pts.data(), w.data(), 40, &f.ellipse, &u), 0);
    ASSERT_EQ(cfit_ellipseUncertainty(f.pts.data(), w7.data(), 40, &f.ellipse, &scaled), 0);
    EXPECT_NEAR(scaled.sigma, std::sqrt(7.0) * u.sigma, 1e-9 * u.sigma);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(scaled.standardUncertainty[k], u.standardUncertainty[k], 1e-9 * u.standardUncertainty[k]);

    std::vector<double> dropped = w;
    dropped[4] = 0.0;
    std::vector<cmath_vect> fewer = f.pts;
    std::vector<double> fewerWeights = w;
    fewer.erase(fewer.begin() + 4);
    fewerWeights.erase(fewerWeights.begin() + 4);
    cfit_uncertainty zero, without;
    ASSERT_EQ(cfit_ellipseUncertainty(f.pts.data(), dropped.data(), 40, &f.ellipse, &zero), 0);
    ASSERT_EQ(cfit_ellipseUncertainty(fewer.data(), fewerWeights.data(), 39, &f.ellipse, &without), 0);
    EXPECT_EQ(zero.degreesOfFreedom, 34);
    EXPECT_EQ(without.degreesOfFreedom, 34);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(zero.standardUncertainty[k], without.standardUncertainty[k], 1e-9 * without.standardUncertainty[k]);
    EXPECT_EQ(zero.count, 5);
    EXPECT_EQ(zero.freeParameters, 5);
}

// ------------------------------------------------------------------ errors

TEST(EllipseErrors, ReturnTheirCodeAndWriteNothing) {
    const Truth truth{0.0, 0.0, 2.0, 1.0, 0.3};
    const cmath_shapeEllipse e = ellipseOf(truth);
    const auto pts = arcOf(truth, 360, 8);
    auto withNaN = pts;
    withNaN[3].y = kNaN;
    cmath_shapeEllipse nanCentre = e, zeroRadius = e, noDirection = e, infiniteRadius = e;
    nanCentre.xform.t.x = kNaN;
    zeroRadius.radiusY = 0.0;
    noDirection.cosine = noDirection.sine = 0.0;
    infiniteRadius.radiusX = kInf;
    const std::vector<double> negative = {1, 1, -1, 1, 1, 1, 1, 1};
    const std::vector<double> infinite = {1, 1, kInf, 1, 1, 1, 1, 1};
    const std::vector<double> mostlyZero = {1, 1, 1, 1, 1, 0, 0, 0};

    struct Case {
        const char* name;
        const cmath_vect* points;
        const double* weights;
        int32_t count;
        const cmath_shapeEllipse* ellipse;
        int32_t expected;
    };
    const Case cases[] = {
        {"null points", nullptr, nullptr, 8, &e, csys_err_nullPointer},
        {"null ellipse", pts.data(), nullptr, 8, nullptr, csys_err_nullPointer},
        {"negative count", pts.data(), nullptr, -1, &e, csys_err_badArgument},
        {"NaN point", withNaN.data(), nullptr, 8, &e, csys_err_badArgument},
        {"NaN centre", pts.data(), nullptr, 8, &nanCentre, csys_err_badArgument},
        {"zero radius", pts.data(), nullptr, 8, &zeroRadius, csys_err_badArgument},
        {"infinite radius", pts.data(), nullptr, 8, &infiniteRadius, csys_err_badArgument},
        {"no direction", pts.data(), nullptr, 8, &noDirection, csys_err_badArgument},
        {"infinite weight", pts.data(), infinite.data(), 8, &e, csys_err_badArgument},
        {"negative weight", pts.data(), negative.data(), 8, &e, cmath_err_negativeWeight},
        {"5 points", pts.data(), nullptr, 5, &e, cmath_err_tooFewPoints},
        {"5 weighted points", pts.data(), mostlyZero.data(), 8, &e, cmath_err_tooFewPoints},
    };
    for (const Case& c : cases) {
        cfit_uncertainty u;
        std::memset(&u, 0x5A, sizeof u);
        const cfit_uncertainty before = u;
        EXPECT_EQ(cfit_ellipseUncertainty(c.points, c.weights, c.count, c.ellipse, &u), c.expected) << c.name;
        EXPECT_EQ(std::memcmp(&u, &before, sizeof u), 0) << c.name;
        if (c.weights != nullptr || c.count == 5) continue;
        std::vector<double> r(8, 7.0);
        EXPECT_EQ(cfit_ellipseResiduals(c.points, c.count, c.ellipse, r.data()), c.expected) << c.name;
        for (double x : r) EXPECT_EQ(x, 7.0) << c.name;
    }
    EXPECT_EQ(cfit_ellipseUncertainty(pts.data(), nullptr, 8, &e, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cfit_ellipseResiduals(pts.data(), 8, &e, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cfit_ellipseResiduals(nullptr, 0, &e, nullptr), 0);
    // Offsets from the centre beyond the range of double.
    const std::vector<cmath_vect> huge = {{1e308, 0.0}, {1e308, 1e307}, {1e308, -1e307},
                                          {9e307, 0.0}, {8e307, 1e306}, {7e307, -1e306}};
    const cmath_shapeEllipse far = ellipseOf({-1e308, 0.0, 1e308, 5e307, 0.0});
    cfit_uncertainty u;
    EXPECT_EQ(cfit_ellipseUncertainty(huge.data(), nullptr, 6, &far, &u), csys_err_overflow);
}

}  // namespace
