// Bad input for both parabola entry points: every case answers with a code,
// writes valid exactly on success and never reports a non-finite parabola
// as a success. Where a code is fixed for the case it is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace {

// A table of inputs drives the first test: cases() builds the rows, and a loop sends each one to
// the weighted or the unweighted vector entry point, depending on whether the row holds weights.
// Rows with a known code are compared exactly, and the others are held only to the rule that ties
// the code, the valid flag and the parabola together. The second test leaves the table aside and
// passes NULL for one pointer argument at a time. Each row gets its own result record, so no state
// passes from one case to the next.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using ScopedResult = cfit_test::Scoped<cmath_parabolaFitResult, cmath_parabolaFitResult_construct,
                                       cmath_parabolaFitResult_destruct>;

using cfit_test::PointVector;

// Seven points on y = 0.5 x^2 - 1, scaled by s (s = 1: an ordinary fit).
std::vector<cmath_vect> arc(double s = 1.0) {
    std::vector<cmath_vect> out;
    // For s = 1 this runs from (-3, 3.5) through the vertex (0, -1) to (3, 3.5). Scaling both axes
    // keeps the shape but divides the quadratic coefficient by s, so s = 1e300 gives finite points
    // with a coefficient of 5e-301, while their squares overflow a double.
    for (int i = -3; i <= 3; ++i) out.push_back({s * i, s * (0.5 * i * i - 1.0)});
    return out;
}

// Index i holds the point with x = i - 3, so index 3 is the vertex. The index is not checked and
// must stay below 7.
std::vector<cmath_vect> arcWith(std::size_t index, cmath_vect p) {
    auto out = arc();
    out[index] = p;
    return out;
}

// One NaN or infinity in the coefficient, the pose or the error is enough for false. The stored
// cosine and sine are tested separately from the angle, and whether they agree with it is not
// looked at.
bool finiteParabola(const cmath_parabolaFitResult& r) {
    const cmath_shapeParabola& p = r.parabola;
    return std::isfinite(p.coefficient) && std::isfinite(p.pose.angle) && std::isfinite(p.pose.cosine) &&
           std::isfinite(p.pose.sine) && std::isfinite(p.pose.t.x) && std::isfinite(p.pose.t.y) &&
           std::isfinite(r.rmsError);
}

struct Case {
    std::string name;
    std::vector<cmath_vect> points;
    // An empty vector is not the same as none: it still selects the weighted entry point, and the
    // "no points, weighted" row relies on that.
    std::optional<std::vector<double>> weights;  // none: the unweighted entry point
    int32_t maxIterations;
    std::optional<int32_t> code;  // none: any negative code, or a success with a finite parabola
};

std::vector<Case> cases() {
    const std::vector<double> unit(7, 1.0);
    const auto unit5 = [] { return std::vector<double>(5, 1.0); };
    auto unitWith = [&](std::size_t i, double w) {
        auto out = unit;
        out[i] = w;
        return out;
    };
    const auto same = cfit_test::points({{2, 3}, {2, 3}, {2, 3}, {2, 3}});
    const auto coincidentPairs = cfit_test::points({{1, 1}, {1, 1}, {4, 2}, {4, 2}});
    return {
        {"ordinary arc", arc(), std::nullopt, 1, 0},
        {"ordinary arc, weighted", arc(), unit, 50, 0},
        // The search ends when its step is spent, however many iterations it may take.
        {"maxIterations INT32_MAX", arc(), std::nullopt, std::numeric_limits<int32_t>::max(), 0},
        {"maxIterations INT32_MAX, scattered points", cfit_test::points({{0, 0}, {3, 1}, {-2, 5}, {1, -4}, {2, 2}}),
         unit5(), std::numeric_limits<int32_t>::max(), std::nullopt},
        {"maxIterations 0", arc(), std::nullopt, 0, cmath_err_badMaxIterations},
        {"maxIterations far below", arc(), unit, std::numeric_limits<int32_t>::min(), cmath_err_badMaxIterations},
        {"no points", {}, std::nullopt, 1, cmath_err_degenerate},
        {"no points, weighted", {}, std::vector<double>{}, 1, cmath_err_underdetermined},
        {"one point", cfit_test::points({{1, 2}}), std::nullopt, 1, cmath_err_degenerate},
        {"all points equal", same, std::nullopt, 50, cmath_err_degenerate},
        {"two coincident pairs", coincidentPairs, std::nullopt, 50, csys_err_singular},
        {"repeated points of an arc", [] { auto a = arc(); a.insert(a.end(), a.begin(), a.end()); return a; }(),
         std::nullopt, 50, 0},
        {"NaN x", arcWith(2, {kNaN, 1}), std::nullopt, 50, std::nullopt},
        {"NaN y, weighted", arcWith(4, {1, kNaN}), unit, 50, std::nullopt},
        {"infinite x", arcWith(0, {kInf, 1}), std::nullopt, 50, std::nullopt},
        {"infinite y, weighted", arcWith(6, {0, -kInf}), unit, 50, std::nullopt},
        {"coordinates near 1e300", arc(1e300), std::nullopt, 50, std::nullopt},
        {"coordinates near 1e300, weighted", arc(1e300), unit, 50, std::nullopt},
        {"coordinates near 1e-300", arc(1e-300), std::nullopt, 50, std::nullopt},
        {"one point at 1e300", arcWith(3, {1e300, -1e300}), std::nullopt, 50, std::nullopt},
        {"fewer weights", arc(), std::vector<double>(6, 1.0), 1, cmath_err_sizeMismatch},
        {"more weights", arc(), std::vector<double>(8, 1.0), 1, cmath_err_sizeMismatch},
        {"weights for no points", {}, unit, 1, cmath_err_sizeMismatch},
        {"all weights 0", arc(), std::vector<double>(7, 0.0), 1, cmath_err_underdetermined},
        {"NaN weight", arc(), unitWith(1, kNaN), 1, cmath_err_underdetermined},
        {"infinite weight", arc(), unitWith(1, kInf), 1, cmath_err_underdetermined},
        {"weights summing to infinity", arc(), std::vector<double>(7, 1e308), 1, cmath_err_underdetermined},
        {"negative weights, positive sum", arc(), unitWith(3, -0.5), 50, std::nullopt},
        // The weighted squares sum to less than 0: the error would be NaN,
        // which was once reported as a success (fuzz input
        // weighted_nan_error_success_*).
        {"negative weights, negative sum of squares",
         cfit_test::points({{10.322, -1.1290928546292534e-279}, {-1.3916525876910722e-78, -6}, {-11, -11},
                            {3.650047072967559e-07, -12}, {1, -52.492}, {6.0308279892646777e-194, 13},
                            {-625999969.14285719, 0.5}, {25.041, 912000019}, {-15, 10}}),
         std::vector<double>{3, 2, 1, 3, 3, -38.846, 3, 308000003.14285713, -12}, 46, cmath_err_degenerate},
        {"weights of 1e-300", arc(), std::vector<double>(7, 1e-300), 50, std::nullopt},
    };
}

TEST(ParabolaBadInput, EveryCaseAnswersWithACodeAndNoNonFiniteSuccess) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScopedResult r;
        const PointVector points(c.points);
        cmath_parabolaFitParams params;
        ASSERT_EQ(cmath_parabolaFitParams_init(&params), 0);
        // Set after init, which would otherwise overwrite it; the rows with 0 and INT32_MIN expect
        // the fit call itself to refuse the value.
        params.maxIterations = c.maxIterations;
        r->valid = 1;  // a stale success, to see it cleared
        int32_t code;
        if (c.weights) {
            const cfit_test::DoubleVector weights(*c.weights);
            code = cmath_parabolaFitWeightedVector(&points.v, &weights.v, &params, r.get());
        } else {
            code = cmath_parabolaFitVector(&points.v, &params, r.get());
        }
        // An empty optional skips this check, but the rules below still apply to whatever code
        // came back.
        if (c.code) {
            EXPECT_EQ(code, *c.code);
        }
        if (code < 0) {
            EXPECT_EQ(r->valid, 0u) << code;
        } else {
            // Any code that is not negative lands here, so a positive code would also have to come
            // with valid set and a finite parabola.
            EXPECT_EQ(r->valid, 1u);
            EXPECT_TRUE(finiteParabola(r.value)) << r->parabola.coefficient << " " << r->rmsError;
        }
    }
}

// ---------------------------------------------------------------------------
// Extreme magnitudes
// ---------------------------------------------------------------------------

// The parabola of the extreme cases: vertex (2, 3), frame turned by 0.4,
// y = 0.5 x^2; eleven points on it, exactly up to rounding, scaled by s.
constexpr double kVertexX = 2.0, kVertexY = 3.0, kTurn = 0.4, kCurvature = 0.5;

std::vector<cmath_vect> onTruth(double s = 1.0) {
    std::vector<cmath_vect> out;
    const double c = std::cos(kTurn), n = std::sin(kTurn);
    for (int i = -5; i <= 5; ++i) {
        const double x = 0.7 * i, y = kCurvature * x * x;
        out.push_back({s * (kVertexX + c * x - n * y), s * (kVertexY + n * x + c * y)});
    }
    return out;
}

int32_t fitWith(const std::vector<cmath_vect>& pts, bool weighted, int32_t maxIterations,
                cmath_parabolaFitResult* r) {
    const PointVector points(pts);
    cmath_parabolaFitParams params;
    cmath_parabolaFitParams_init(&params);
    params.maxIterations = maxIterations;
    r->valid = 1;
    if (!weighted) return cmath_parabolaFitVector(&points.v, &params, r);
    const cfit_test::DoubleVector weights(std::vector<double>(pts.size(), 3.0));
    return cmath_parabolaFitWeightedVector(&points.v, &weights.v, &params, r);
}

// The same curve, whatever the orientation of its frame ((angle, a) and
// (angle + pi, -a) are one parabola), to a relative tolerance.
void expectSameParabola(const cmath_parabolaFitResult& got, const cmath_vect& vertex, double angle, double a,
                        double s, double tolerance) {
    const cmath_shapeParabola& p = got.parabola;
    EXPECT_NEAR(p.pose.t.x / s, vertex.x, tolerance);
    EXPECT_NEAR(p.pose.t.y / s, vertex.y, tolerance);
    const bool flipped = std::fabs(std::remainder(p.pose.angle - angle, 2.0 * 3.14159265358979323846)) > 1.0;
    EXPECT_NEAR(std::fabs(std::remainder(p.pose.angle - angle + (flipped ? 3.14159265358979323846 : 0.0),
                                         2.0 * 3.14159265358979323846)),
                0.0, tolerance);
    EXPECT_NEAR(p.coefficient * s * (flipped ? -1.0 : 1.0), a, tolerance);
}

// Every point scaled by 1e+-150 and 1e+-300: the fit is the unscaled one
// scaled, with and without weights; with the angle searched it is the
// truth.
TEST(ParabolaBadInput, ScaledPointsFitAsUnscaled) {
    for (const bool weighted : {false, true}) {
        for (const int32_t iterations : {1, 50}) {
            ScopedResult unscaled;
            ASSERT_EQ(fitWith(onTruth(), weighted, iterations, unscaled.get()), 0);
            const cmath_vect vertex = unscaled->parabola.pose.t;
            for (const double s : {1.0, 1e150, 1e-150, 1e300, 1e-300}) {
                SCOPED_TRACE(testing::Message() << s << (weighted ? " weighted, " : ", ") << iterations);
                ScopedResult r;
                ASSERT_EQ(fitWith(onTruth(s), weighted, iterations, r.get()), 0);
                EXPECT_EQ(r->valid, 1u);
                EXPECT_TRUE(finiteParabola(r.value));
                expectSameParabola(r.value, vertex, unscaled->parabola.pose.angle, unscaled->parabola.coefficient,
                                   s, 1e-9);
                EXPECT_NEAR(r->rmsError / s, unscaled->rmsError, 1e-9);
                if (iterations > 1) {
                    expectSameParabola(r.value, {kVertexX, kVertexY}, kTurn, kCurvature, s, 1e-6);
                }
            }
        }
    }
}

// One point far out among eleven on the parabola (there is no exclusion):
// the fit fails with csys_err_singular (the normal equations of points so
// unevenly spread cannot be solved), cmath_err_degenerate, or
// csys_err_badArgument (a sum over the points overflowed), valid 0, or
// succeeds with a finite parabola.
TEST(ParabolaBadInput, OneFarPointFailsOrFitsFinitely) {
    for (const double far : {1e8, 1e10, 1e20, 1e78, 1e154, 1e300, 1.7e308}) {
        for (const bool weighted : {false, true}) {
            SCOPED_TRACE(testing::Message() << far << (weighted ? " weighted" : ""));
            auto pts = onTruth();
            pts.push_back({far, 0.5 * far});
            ScopedResult r;
            const int32_t code = fitWith(pts, weighted, 50, r.get());
            if (code < 0) {
                EXPECT_TRUE(code == csys_err_singular || code == cmath_err_degenerate || code == csys_err_badArgument)
                    << std::hex << code;
                EXPECT_EQ(r->valid, 0u);
            } else {
                EXPECT_TRUE(finiteParabola(r.value));
            }
        }
    }
}

// Every pointer argument of every function, NULL in turn: the null-pointer
// code, and nothing written into the records that were given.
TEST(ParabolaBadInput, NullPointersAreRefused) {
    const PointVector points(arc());
    const cfit_test::DoubleVector weights(std::vector<double>(7, 1.0));
    cmath_parabolaFitParams params;
    ASSERT_EQ(cmath_parabolaFitParams_init(&params), 0);
    ScopedResult r;
    // A root-mean-square error cannot be negative, so -7 can stand only if no call has written the
    // field.
    r->rmsError = -7.0;
    const int32_t null = csys_err_nullPointer;
    EXPECT_EQ(cmath_parabolaFitParams_init(nullptr), null);
    EXPECT_EQ(cmath_parabolaFitParams_validate(nullptr), null);
    EXPECT_EQ(cmath_parabolaFitResult_construct(nullptr), null);
    EXPECT_EQ(cmath_parabolaFitResult_reset(nullptr), null);
    // Destroying nothing counts as success, unlike the other calls here, so cleanup code may pass
    // NULL.
    EXPECT_EQ(cmath_parabolaFitResult_destruct(nullptr), 0);
    EXPECT_EQ(cmath_parabolaFitResult_assign(nullptr, r.get()), null);
    EXPECT_EQ(cmath_parabolaFitResult_assign(r.get(), nullptr), null);
    EXPECT_EQ(cmath_parabolaFitResult_constructCopy(nullptr, r.get()), null);
    EXPECT_EQ(cmath_parabolaFitResult_constructCopy(r.get(), nullptr), null);
    // The remaining arguments are usable in each of these calls, so the NULL is the one reason for
    // a refusal.
    EXPECT_EQ(cmath_parabolaFitVector(nullptr, &params, r.get()), null);
    EXPECT_EQ(cmath_parabolaFitVector(&points.v, nullptr, r.get()), null);
    EXPECT_EQ(cmath_parabolaFitVector(&points.v, &params, nullptr), null);
    EXPECT_EQ(cmath_parabolaFitWeightedVector(nullptr, &weights.v, &params, r.get()), null);
    EXPECT_EQ(cmath_parabolaFitWeightedVector(&points.v, nullptr, &params, r.get()), null);
    EXPECT_EQ(cmath_parabolaFitWeightedVector(&points.v, &weights.v, nullptr, r.get()), null);
    EXPECT_EQ(cmath_parabolaFitWeightedVector(&points.v, &weights.v, &params, nullptr), null);
    // One check at the end covers all the calls above, because nothing resets the field in
    // between.
    EXPECT_EQ(r->rmsError, -7.0);
}

}  // namespace
