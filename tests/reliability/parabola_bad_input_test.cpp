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
    // Captures unit by reference and returns a changed copy, so it may be called only while
    // cases() is running; the rows keep the copies.
    auto unitWith = [&](std::size_t i, double w) {
        auto out = unit;
        out[i] = w;
        return out;
    };
    const auto same = cfit_test::points({{2, 3}, {2, 3}, {2, 3}, {2, 3}});
    // Four points but two distinct places. This passes the check that refuses "all points equal"
    // as degenerate and is expected to fail later, as singular.
    const auto coincidentPairs = cfit_test::points({{1, 1}, {1, 1}, {4, 2}, {4, 2}});
    // Two rows with no points show that the entry points differ: the unweighted one answers
    // degenerate, the weighted one underdetermined. Weights are judged by their sum as well as one
    // by one: seven of 1e308 are finite but add up to 7e308, above the largest double, and are
    // refused. A single -0.5 among ones leaves a sum of 5.5, for which no code is fixed.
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
