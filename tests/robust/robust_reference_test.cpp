// The robust fits against independent M-estimates: scipy's least_squares
// with loss 'huber' and 'cauchy' and f_scale = tuning * scale, a direct
// minimisation of the Tukey objective, all over distances measured in
// numpy (the point-to-ellipse distance by a dense parametric search), and
// the Huber fit of clean data against the plain least-squares fits.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.h"
#include "robust_test_support.hpp"

#if defined(_WIN32)
// The Windows C runtime has these two only with a leading underscore; scipyFit calls them by their
// POSIX names.
#define popen _popen
#define pclose _pclose
#endif

namespace cfit_test {
namespace {

// With no interpreter at this path the shell's complaint is what scipyFit reads, and it turns into
// an empty result and a skipped test.
constexpr const char* kPython = "/usr/bin/python3";

// The parameters scipy fits from start, or none when numpy and scipy are
// not there.
std::vector<double> scipyFit(const std::string& shape, const std::string& loss, double fScale,
                             const std::vector<double>& start, const std::vector<cmath_vect>& points) {
    // The script is looked up beside this source, so the path compiled into __FILE__ must still be
    // reachable when the test runs.
    const auto script = std::filesystem::path(__FILE__).parent_path() / "robust_reference.py";
    // Shape and loss are both in the name, so the parameterised cases can run at once without
    // overwriting each other's input.
    const auto input = std::filesystem::temp_directory_path() /
                       ("cfit_robust_reference_" + shape + "_" + loss + ".txt");
    {
        // The inner scope closes and flushes the file before the script is started on it.
        std::ofstream out(input);
        // 17 significant digits carry a double through text unchanged; fewer would have the two
        // sides fit slightly different points.
        out.precision(17);
        out << shape << ' ' << loss << ' ' << fScale << '\n';
        for (double v : start) out << v << ' ';
        out << '\n';
        for (const cmath_vect& p : points) out << p.x << ' ' << p.y << '\n';
    }
    // Error output is merged into the pipe so that a Python failure reaches the parser below as
    // text.
    const std::string command = std::string(kPython) + " " + script.string() + " " + input.string() + " 2>&1";
    std::vector<double> values;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            char* end = nullptr;
            // One value is taken from each line; further numbers on the same line would be
            // ignored.
            const double v = std::strtod(line, &end);
            // A line that does not begin with a number, such as a traceback, discards the values
            // read so far, so the callers' size checks skip instead of comparing a partial answer.
            if (end == line) {
                values.clear();
                break;
            }
            values.push_back(v);
        }
        // pclose waits for the script to end, so the input file is removed only once nothing reads
        // it.
        pclose(pipe);
    }
    std::filesystem::remove(input);
    return values;
}

// Both the noise of the data and the fixed scale handed to the fits. Of the 300 points, 0.2 * 300
// = 60 become outliers.
constexpr double kSigma = 0.05;
constexpr int kPoints = 300;
constexpr double kOutlierShare = 0.2;

// The fixed scale makes the M-estimate a well-defined minimum; Tukey's
// redescending loss needs the consensus start to reach it past outliers.
cfit_robustParams fixedScale(uint32_t loss) {
    cfit_robustParams p = robustParams(loss, loss == cfit_robustLoss_tukey ? cfit_robustStart_sampling
                                                                           : cfit_robustStart_plain);
    p.scaleMode = cfit_robustScale_fixed;
    p.scale = kSigma;
    // Far below the 1e-8 to 1e-6 the results are compared to, so where the iteration stops does
    // not show in the comparison.
    p.tolerance = 1e-13;
    p.maxIterations = 1000;
    return p;
}

// fixedScale sets no tuning of its own, so these must equal the constants the library applies by
// default. For Huber f_scale is 1.345 * 0.05 = 0.06725. Any loss other than Huber and Tukey gets
// Cauchy's value.
double tuningOf(uint32_t loss) {
    return loss == cfit_robustLoss_huber ? 1.345 : loss == cfit_robustLoss_tukey ? 4.685 : 2.3849;
}

// The name serves as the loss word in the script's input, as part of the file name and as the
// test's suffix, where gtest takes only letters, digits and underscores.
std::string lossName(uint32_t loss) {
    return loss == cfit_robustLoss_huber ? "huber" : loss == cfit_robustLoss_tukey ? "tukey" : "cauchy";
}

class RobustReference : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RobustReference, LineMatchesScipy) {
    const uint32_t loss = GetParam();
    RobustData data(11);
    auto points = data.line(kPoints, 2.0, -1.0, 0.7, 20.0, kSigma);
    data.contaminate(points, kOutlierShare, -10.0, 10.0);
    const cfit_robustParams p = fixedScale(loss);
    RobustLineResult r;
    ASSERT_EQ(cfit_robustLineFit(points.data(), kPoints, &p, r.get(), nullptr), 0);
    // The signed distance cos * y - sin * x of the point (2, -1), about -2.053: the same
    // convention as the record's line.distance.
    const double d0 = std::cos(0.7) * -1.0 - std::sin(0.7) * 2.0;
    const auto ref = scipyFit("line", lossName(loss), tuningOf(loss) * kSigma, {0.7, d0}, points);
    if (ref.size() != 2) GTEST_SKIP() << "no numpy/scipy at " << kPython;
    // The same line whichever its sense.
    const double sense = std::cos(ref[0]) * r->line.cosine + std::sin(ref[0]) * r->line.sine > 0 ? 1.0 : -1.0;
    EXPECT_NEAR(r->line.cosine, sense * std::cos(ref[0]), 1e-8);
    EXPECT_NEAR(r->line.sine, sense * std::sin(ref[0]), 1e-8);
    EXPECT_NEAR(r->line.distance, sense * ref[1], 1e-8);
    EXPECT_EQ(r->converged, 1u);
}

TEST_P(RobustReference, CircleMatchesScipy) {
    const uint32_t loss = GetParam();
    RobustData data(12);
    // The span of 4 radians covers about 229 degrees, so the circle is fitted from an arc.
    auto points = data.circle(kPoints, 1.0, 2.0, 5.0, kSigma, 4.0);
    data.contaminate(points, kOutlierShare, -6.0, 8.0);
    const cfit_robustParams p = fixedScale(loss);
    RobustCircleResult r;
    ASSERT_EQ(cfit_robustCircleFit(points.data(), kPoints, &p, r.get(), nullptr), 0);
    // Starting from the true shape keeps scipy's local search in the minimum near it, away from
    // others the outliers may create.
    const auto ref = scipyFit("circle", lossName(loss), tuningOf(loss) * kSigma, {1.0, 2.0, 5.0}, points);
    if (ref.size() != 3) GTEST_SKIP() << "no numpy/scipy at " << kPython;
    EXPECT_NEAR(r->circle.center.x, ref[0], 1e-8);
    EXPECT_NEAR(r->circle.center.y, ref[1], 1e-8);
    EXPECT_NEAR(r->circle.radius, ref[2], 1e-8);
    EXPECT_EQ(r->converged, 1u);
}

TEST_P(RobustReference, EllipseMatchesScipy) {
    const uint32_t loss = GetParam();
    RobustData data(13);
    const EllipseTruth truth{-3.0, 1.0, 6.0, 2.5, 0.6};
    auto points = data.ellipse(kPoints, truth, kSigma);
    data.contaminate(points, kOutlierShare, -9.0, 4.0);
    const cfit_robustParams p = fixedScale(loss);
    RobustEllipseResult r;
    ASSERT_EQ(cfit_robustEllipseFit(points.data(), kPoints, &p, r.get(), nullptr), 0);
    const auto ref = scipyFit("ellipse", lossName(loss), tuningOf(loss) * kSigma,
                              {truth.cx, truth.cy, truth.a, truth.b, truth.angle}, points);
    if (ref.size() != 5) GTEST_SKIP() << "no numpy/scipy at " << kPython;
    const double tolerance = loss == cfit_robustLoss_tukey ? 1e-6 : 1e-7;
    EXPECT_NEAR(r->ellipse.xform.t.x, ref[0], tolerance);
    EXPECT_NEAR(r->ellipse.xform.t.y, ref[1], tolerance);
    EXPECT_NEAR(r->ellipse.radiusX, ref[2], tolerance);
    EXPECT_NEAR(r->ellipse.radiusY, ref[3], tolerance);
    // An ellipse turned by pi is the same ellipse; remainder brings a difference of a half turn to
    // 0.
    EXPECT_NEAR(std::remainder(r->ellipse.angle - ref[4], std::numbers::pi), 0.0, tolerance);
    EXPECT_EQ(r->converged, 1u);
}

INSTANTIATE_TEST_SUITE_P(Losses, RobustReference,
                         ::testing::Values(cfit_robustLoss_huber, cfit_robustLoss_cauchy, cfit_robustLoss_tukey),
                         [](const auto& info) { return lossName(info.param); });

// Clean data with Gaussian noise and a fixed scale of three sigmas: every
// residual is within Huber's corner, every weight 1, and the Huber fit is
// the plain least-squares fit.
constexpr double kCleanSigma = 0.01;

cfit_robustParams cleanHuber() {
    cfit_robustParams p = robustParams(cfit_robustLoss_huber);
    p.scaleMode = cfit_robustScale_fixed;
    // Huber's corner then lies at 1.345 * 0.03 = 0.04035, about four noise sigmas. A rare point
    // could still pass it, so each test checks the weights for its own seed.
    p.scale = 3.0 * kCleanSigma;
    p.tolerance = 1e-14;
    p.maxIterations = 500;
    return p;
}

// Exact equality is meant, as Huber's weight inside the corner is exactly 1. A failed ASSERT
// leaves only this helper; the calling test goes on.
void expectAllWeightsOne(const std::vector<double>& weights) {
    for (double w : weights) ASSERT_EQ(w, 1.0);
}

// The size sets the unit of the error, so a coordinate near zero is not judged against itself. It
// must be positive, or the bound can't be met.
void expectRelative(double actual, double expected, double size) {
    EXPECT_LE(std::fabs(actual - expected), 1e-9 * size) << actual << " vs " << expected;
}

TEST(RobustHuberClean, LineIsTheTotalLeastSquaresLine) {
    RobustData data(21);
    const auto points = data.line(2000, 50.0, 20.0, -0.4, 100.0, kCleanSigma);
    const cfit_robustParams p = cleanHuber();
    RobustLineResult r;
    std::vector<double> weights(points.size());
    ASSERT_EQ(cfit_robustLineFit(points.data(), 2000, &p, r.get(), weights.data()), 0);
    expectAllWeightsOne(weights);
    cmath_lineFitParams lp;
    cmath_lineFitParams_init(&lp);
    Scoped<cmath_lineFitResult, cmath_lineFitResult_construct, cmath_lineFitResult_destruct> plain;
    ASSERT_EQ(cmath_lineFit(points.data(), 2000, &lp, plain.get()), 0);
    // No sense is aligned here, so both fits must return the same direction. The true distance is
    // about 37.9, which keeps the size passed for it positive.
    expectRelative(r->line.cosine, plain->line.cosine, 1.0);
    expectRelative(r->line.sine, plain->line.sine, 1.0);
    expectRelative(r->line.distance, plain->line.distance, plain->line.distance);
    expectRelative(r->rmsError, plain->rmsError, plain->rmsError);
    EXPECT_EQ(r->inlierCount, 2000);
}

TEST(RobustHuberClean, CircleIsTheGeometricFit) {
    RobustData data(22);
    const auto points = data.circle(2000, -7.0, 3.0, 12.0, kCleanSigma, 2.5);
    const cfit_robustParams p = cleanHuber();
    RobustCircleResult r;
    std::vector<double> weights(points.size());
    ASSERT_EQ(cfit_robustCircleFit(points.data(), 2000, &p, r.get(), weights.data()), 0);
    expectAllWeightsOne(weights);
    cmath_circleFitParams cp;
    cmath_circleFitParams_init(&cp);
    // The refined circle is the reference here, matched to 12 * 1e-9 = 1.2e-8 in centre and
    // radius.
    cp.refine = 1;
    Scoped<cmath_circleFitResult, cmath_circleFitResult_construct, cmath_circleFitResult_destruct> plain;
    ASSERT_EQ(cmath_circleFit(points.data(), 2000, &cp, plain.get()), 0);
    expectRelative(r->circle.center.x, plain->circle.center.x, 12.0);
    expectRelative(r->circle.center.y, plain->circle.center.y, 12.0);
    expectRelative(r->circle.radius, plain->circle.radius, 12.0);
    expectRelative(r->rmsError, plain->rmsError, plain->rmsError);
}

TEST(RobustHuberClean, EllipseIsTheGeometricLeastSquaresFit) {
    RobustData data(23);
    const EllipseTruth truth{4.0, -2.0, 9.0, 4.0, -0.3};
    const auto points = data.ellipse(400, truth, kCleanSigma);
    const cfit_robustParams p = cleanHuber();
    RobustEllipseResult r;
    std::vector<double> weights(points.size());
    ASSERT_EQ(cfit_robustEllipseFit(points.data(), 400, &p, r.get(), weights.data()), 0);
    expectAllWeightsOne(weights);
    // In scipy the linear loss is plain least squares, where f_scale has no effect. The weights
    // were checked above, so that part runs even when this reference is absent.
    const auto ref = scipyFit("ellipse", "linear", 1.0, {truth.cx, truth.cy, truth.a, truth.b, truth.angle}, points);
    if (ref.size() != 5) GTEST_SKIP() << "no numpy/scipy at " << kPython;
    expectRelative(r->ellipse.xform.t.x, ref[0], 9.0);
    expectRelative(r->ellipse.xform.t.y, ref[1], 9.0);
    expectRelative(r->ellipse.radiusX, ref[2], 9.0);
    expectRelative(r->ellipse.radiusY, ref[3], 9.0);
    expectRelative(std::remainder(r->ellipse.angle - ref[4], std::numbers::pi), 0.0, 1.0);
}

}  // namespace
}  // namespace cfit_test
