// The ellipse family of cfit.hpp: options and their defaults, the Ellipse
// value and its conic and radial deviation, fits as values and failures as
// Status, the fixed-point fit and its point conversion.
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTight = 1e-9;

// 12 points of the ellipse centred at (2, -1) with semi-axes 5 (at 0.4 rad)
// and 2, and a far point at index 4.
std::vector<cmath_vect> ellipseWithOutlier() {
    const cfit::Ellipse truth{{2, -1}, 5, 2, 0.4};
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 12; ++i) pts.push_back(truth.pointAt(0.2 + 2 * kPi * i / 12));
    pts.insert(pts.begin() + 4, cmath_vect{30, 30});
    return pts;
}

TEST(CfitHppEllipse, OptionsAreThoseOfTheCInit) {
    cmath_ellipseFitParams c;
    ASSERT_EQ(cmath_ellipseFitParams_init(&c), 0);
    const cmath_ellipseFitParams fromOptions = cfit::toParams(cfit::EllipseFitOptions{});
    EXPECT_EQ(fromOptions.numIgnore, c.numIgnore);
    EXPECT_EQ(fromOptions.rmsLimit, c.rmsLimit);
    cfit::EllipseFitOptions o;
    o.numIgnore = -1;
    o.rmsLimit = -1;
    EXPECT_EQ(cfit::validate(o).code(), cmath_err_badNumIgnore);
    o.numIgnore = 0;
    EXPECT_EQ(cfit::validate(o).code(), cmath_err_badRmsLimit);
}

TEST(CfitHppEllipse, FitAsAValue) {
    cfit::EllipseFitOptions o;
    o.numIgnore = 1;
    const auto fit = cfit::fitEllipse(ellipseWithOutlier(), o);
    ASSERT_TRUE(fit.ok()) << fit.status().name();
    EXPECT_EQ(fit->ignoredIndices, std::vector<int>{4});
    EXPECT_NEAR(fit->ellipse.center.x, 2, kTight);
    EXPECT_NEAR(fit->ellipse.center.y, -1, kTight);
    EXPECT_NEAR(fit->ellipse.radiusX, 5, kTight);
    EXPECT_NEAR(fit->ellipse.radiusY, 2, kTight);
    EXPECT_NEAR(fit->ellipse.angle, 0.4, kTight);
    EXPECT_NEAR(fit->ellipse.angleDegrees(), 0.4 * 180 / kPi, 1e-7);
    EXPECT_TRUE(fit->accepted);

    // Pairs are copied once and fitted the same.
    std::vector<std::pair<double, double>> pairs;
    for (const cmath_vect& p : ellipseWithOutlier()) pairs.emplace_back(p.x, p.y);
    const auto fromPairs = cfit::fitEllipse(pairs, o);
    ASSERT_TRUE(fromPairs.ok());
    EXPECT_EQ(fromPairs->ellipse.radiusX, fit->ellipse.radiusX);
    EXPECT_EQ(fromPairs->ignoredIndices, fit->ignoredIndices);
}

// The conic vanishes on the ellipse and is -1 at its centre; the companion
// ellipse made from it is the same ellipse. The radial deviation is the
// measure of rmsError.
TEST(CfitHppEllipse, ConicAndRadialDeviation) {
    const cfit::Ellipse e{{-3, 7}, 4, 1.5, -1.1};
    const cfit::Conic k = e.conic();
    for (double t = 0; t < 6; t += 0.7) EXPECT_NEAR(k.valueAt(e.pointAt(t)), 0.0, 1e-12);
    EXPECT_NEAR(k.valueAt(e.center), -1.0, 1e-12);
    cmath_shapeEllipse back;
    ASSERT_EQ(cmath_shapeEllipse_initAlgebraic(&back, k.a, k.b, k.c, k.d, k.e, k.f), 0);
    EXPECT_NEAR(back.radiusX, 4, kTight);
    EXPECT_NEAR(back.angle, -1.1, kTight);

    EXPECT_NEAR(e.radialDeviation(e.center), -1.5, 0);
    const cmath_vect outward{e.center.x + 6 * e.axisX().x, e.center.y + 6 * e.axisX().y};
    EXPECT_NEAR(e.radialDeviation(outward), 2.0, kTight);
    const cmath_vect inward{e.center.x + 0.5 * e.axisY().x, e.center.y + 0.5 * e.axisY().y};
    EXPECT_NEAR(e.radialDeviation(inward), -1.0, kTight);

    auto noisy = ellipseWithOutlier();
    const auto fit = cfit::fitEllipse(noisy);
    ASSERT_TRUE(fit.ok());
    double sum = 0;
    for (const cmath_vect& p : noisy) sum += std::pow(fit->ellipse.radialDeviation(p), 2);
    EXPECT_NEAR(std::sqrt(sum / noisy.size()), fit->rmsError, 1e-12);
}

TEST(CfitHppEllipse, FailuresAndRecordReuse) {
    const std::vector<cmath_vect> line{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    const auto degenerate = cfit::fitEllipse(line);
    ASSERT_FALSE(degenerate.ok());
    EXPECT_EQ(degenerate.status().code(), cmath_err_degenerate);
    EXPECT_EQ(cfit::fitEllipse(std::vector<cmath_vect>(line.begin(), line.begin() + 4)).status().code(),
              cmath_err_degenerate);

    cfit::EllipseFitRecord record;
    ASSERT_TRUE(cfit::fitEllipse(cfit::PointSpan(ellipseWithOutlier()), {}, record).ok());
    EXPECT_TRUE(record.value().accepted);
    EXPECT_EQ(cfit::fitEllipse(cfit::PointSpan(line), {}, record).code(), cmath_err_degenerate);
    EXPECT_FALSE(record.value().accepted);  // the record was reset before the fit failed
    const cfit::EllipseFitRecord copy = record;
    EXPECT_EQ(copy.value().ellipse.radiusX, 1.0);
}

TEST(CfitHppEllipse, FixedPointConversion) {
    struct Case {
        cmath_vect p;
        bool fits;
        int32_t x, y;
    };
    const Case cases[] = {
        {{1.0, -2.5}, true, 256, -640},
        {{0.5 / 256, -0.5 / 256}, true, 1, -1},  // halves away from zero
        {{0.49 / 256, 0}, true, 0, 0},
        {{8388607.99, 0}, true, 2147483645, 0},
        {{8388608.0, 0}, false, 0, 0},
        {{-8388608.0, 0}, true, INT32_MIN, 0},
        {{std::numeric_limits<double>::quiet_NaN(), 0}, false, 0, 0},
        {{0, std::numeric_limits<double>::infinity()}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto q = cfit::toFixedPoint(c.p);
        ASSERT_EQ(q.has_value(), c.fits) << c.p.x << " " << c.p.y;
        if (!q) continue;
        EXPECT_EQ(q->x, c.x);
        EXPECT_EQ(q->y, c.y);
    }
}

TEST(CfitHppEllipse, FixedPointFit) {
    std::vector<cmath_vect32_8> raw;
    for (const cmath_vect& p : ellipseWithOutlier()) raw.push_back(*cfit::toFixedPoint(p));
    raw.erase(raw.begin() + 4);
    const auto fit = cfit::fitEllipseFixedPoint(raw);
    ASSERT_TRUE(fit.ok()) << fit.status().name();
    EXPECT_NEAR(fit->ellipse.radiusX, 5, 0.05);
    EXPECT_NEAR(fit->ellipse.center.x, 2, 0.05);
    EXPECT_TRUE(fit->accepted);

    // The same as the C call into a record of one's own.
    cmath_ellipseFitParams params;
    cmath_ellipseFitParams_init(&params);
    cmath_ellipseFitResult c;
    ASSERT_EQ(cmath_ellipseFitResult_construct(&c), 0);
    ASSERT_EQ(cmath_ellipseFit32_8(raw.data(), static_cast<int32_t>(raw.size()), &params, &c), 0);
    EXPECT_EQ(c.ellipse.radiusX, fit->ellipse.radiusX);
    EXPECT_EQ(c.rmsError, fit->rmsError);
    cmath_ellipseFitResult_destruct(&c);

    // No ellipse is not a failure; input outside the range is.
    const std::vector<cmath_vect32_8> row{{0, 0}, {256, 0}, {512, 0}, {768, 0}, {1024, 0}};
    const auto flat = cfit::fitEllipseFixedPoint(row);
    ASSERT_TRUE(flat.ok());
    EXPECT_FALSE(flat->accepted);
    std::vector<cmath_vect32_8> far;
    for (int i = 0; i < 100; ++i) far.push_back({2000000000 / 100 * (i % 3), i});
    EXPECT_EQ(cfit::fitEllipseFixedPoint(far).status().code(), csys_err_overflow);
}

}  // namespace
