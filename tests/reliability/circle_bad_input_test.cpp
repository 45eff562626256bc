// Bad input for every circle entry point (the robust and weighted fits in
// array and vector form, the algebraic fit, the fixed-radius refinement)
// under each kind of fit: every case answers with a code, and a success
// with a finite error for finite points reports a finite circle and
// in-range excluded indices.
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

// Drives the circle-fitting C API through three tests that share one nine-point ring and scoped
// holders for results and vectors. The first crosses a table of inputs with a table of fit
// settings and six call forms; each combination goes through run() and then expectSound(), which
// judges soundness and not exact values. The second builds point sets whose circle is known in
// advance and compares centre, radius, error and excluded index with it. The third changes one
// argument at a time, or a few, and mostly expects one particular code. Parameter structs are
// first filled by the library's init call and then overridden field by field.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();

using ScopedResult =
    cfit_test::Scoped<cmath_circleFitResult, cmath_circleFitResult_construct, cmath_circleFitResult_destruct>;

using cfit_test::PointVector;
using WeightVector = cfit_test::DoubleVector;

// Nine points on the circle of centre (1, 2) and radius 2 (scaled by s),
// one of them pushed out.
std::vector<cmath_vect> ring(double s = 1.0) {
    std::vector<cmath_vect> out;
    for (int i = 0; i < 9; ++i) {
        // Steps of 0.7 radians end at 5.6, short of a full turn (about 6.283), so no two points
        // coincide. Index 4 lies 0.6 outside the circle.
        const double a = 0.7 * i, r = i == 4 ? 2.6 : 2.0;
        // The scale multiplies centre and radius alike: ring(1e300) has centre (1e300, 2e300) and
        // radius 2e300. Its coordinates are finite doubles, but their squares overflow; at 1e-300
        // the squares underflow to 0.
        out.push_back({s * (1.0 + r * std::cos(a)), s * (2.0 + r * std::sin(a))});
    }
    return out;
}

// Replaces a point instead of adding one, so the count stays 9. The index is unchecked and must be
// below 9; callers avoid 4, which keeps the pushed-out point in the set.
std::vector<cmath_vect> ringWith(std::size_t i, cmath_vect p) {
    auto out = ring();
    out[i] = p;
    return out;
}

bool finiteCircle(const cmath_circle& c) {
    return std::isfinite(c.center.x) && std::isfinite(c.center.y) && std::isfinite(c.radius);
}

// A success, whatever the input, reports a finite circle and a finite
// error (the algebraic fit of no points writes nothing: accepted 0).
void expectSound(int32_t code, const cmath_circleFitResult& r, std::size_t count) {
    // A negative code is a failure and its result is not examined. Empty input is excused only
    // while accepted is 0; an accepted fit of no points would still have to pass the checks below.
    if (code < 0 || (count == 0 && r.accepted == 0)) return;
    for (int64_t k = 0; k < r.ignoredIndices.size; ++k) {
        // Indices refer to the caller's point order, so nine points allow 0 to 8. The cast keeps
        // the comparison signed on both sides.
        EXPECT_GE(r.ignoredIndices.data[k], 0);
        EXPECT_LT(r.ignoredIndices.data[k], static_cast<int32_t>(count));
    }
    // This applies to NaN and infinite input too: such a case must either fail or give finite
    // numbers.
    EXPECT_TRUE(finiteCircle(r.circle)) << r.circle.center.x << " " << r.circle.radius;
    EXPECT_TRUE(std::isfinite(r.rmsError)) << r.rmsError;
}

// Raw settings that run() copies into the parameter struct. The algebraic forms receive only the
// method, so rows that differ in the other fields make the same algebraic call.
struct Fit {
    const char* name;
    int32_t numIgnore;
    uint32_t radiusMode, method, refine;
};
constexpr Fit kFits[] = {
    {"Kasa", 0, 0, 0, 0},           {"robust, 2 excluded", 2, 0, 0, 0}, {"fixed radius, 1 excluded", 1, 1, 0, 0},
    {"Taubin", 0, 0, 2, 0},         {"Kasa, refined", 0, 0, 0, 1},      {"fixed radius, refined", 0, 1, 0, 1},
    {"corrected Taubin", 0, 0, 4, 1},
};

// Failure traces print the numeric value, so "form 2" means weightedArray; reordering the list
// changes what those traces mean.
enum class Form { array, vector, weightedArray, weightedVector, algebraicArray, algebraicVector };
constexpr Form kForms[] = {Form::array,          Form::vector,         Form::weightedArray,
                           Form::weightedVector, Form::algebraicArray, Form::algebraicVector};

// Makes one call in the chosen form and returns its code unchanged. The array forms take no
// separate weight count, so w must hold at least as many entries as pts.
int32_t run(Form form, const Fit& f, const std::vector<cmath_vect>& pts, const std::vector<double>& w,
            cmath_circleFitResult* r) {
    cmath_circleFitParams p;
    EXPECT_EQ(cmath_circleFitParams_init(&p), 0);
    p.numIgnore = f.numIgnore;
    p.radiusMode = f.radiusMode;
    // This is the unscaled ring's true radius. It is not scaled with the points, so in the 1e300
    // and 1e-300 cases the fixed radius does not match them.
    p.radius = 2.0;
    p.method = f.method;
    p.refine = f.refine;
    const auto n = static_cast<int32_t>(pts.size());
    // Both holders live until the function returns, so the pointers handed to the vector forms
    // stay valid for the whole call.
    const PointVector points(pts);
    const WeightVector weights(w);
    switch (form) {
        // For the case without points, data() may be null while n is 0.
        case Form::array: return cmath_circleFit(pts.data(), n, &p, r);
        case Form::vector: return cmath_circleFitVector(&points.v, &p, r);
        case Form::weightedArray: return cmath_circleFitWeighted(pts.data(), n, w.data(), &p, r);
        case Form::weightedVector: return cmath_circleFitWeightedVector(&points.v, &weights.v, &p, r);
        case Form::algebraicArray: return cf_algebraicCircleFitWeighted(pts.data(), n, w.data(), f.method, r);
        case Form::algebraicVector: return cf_algebraicCircleFitWeightedVector(&points.v, &weights.v, f.method, r);
    }
    // Reached only with a value outside the enumeration, since the switch returns for all six
    // forms.
    return 0;
}

struct Case {
    std::string name;
    std::vector<cmath_vect> points;
    std::optional<std::vector<double>> weights;  // none: unit weights
    // False does not demand success: the forms may then answer differently, and only the soundness
    // of a success is checked.
    bool mustFail;                               // no form may succeed
};

TEST(CircleBadInput, EveryEntryPointAnswersEveryCase) {
    std::vector<double> nanWeight(9, 1.0), infWeight(9, 1.0);
    // Index 3 is an ordinary ring point, not the pushed-out one at 4.
    nanWeight[3] = kNaN;
    infWeight[3] = kInf;
    // Apart from the empty set, mustFail marks input that fixes no circle: fewer than three
    // distinct positions, collinear points, or weights that are all 0. The duplicated ring has 18
    // points with its outlier at both 4 and 13, so excluding one point cannot remove both.
    const std::vector<Case> cases = {
        {"ordinary ring", ring(), std::nullopt, false},
        {"no points", {}, std::nullopt, false},  // the algebraic fit succeeds writing nothing
        {"two points", {ring()[0], ring()[1]}, std::nullopt, true},
        {"three points, two coincident", cfit_test::points({{0, 0}, {4, 1}, {0, 0}}), std::nullopt, true},
        {"all points equal", std::vector<cmath_vect>(9, cmath_vect{2, 3}), std::nullopt, true},
        {"collinear points", cfit_test::points({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}), std::nullopt, true},
        {"duplicated ring", [] { auto p = ring(); p.insert(p.end(), p.begin(), p.end()); return p; }(), std::nullopt,
         false},
        {"NaN x", ringWith(2, {kNaN, 1}), std::nullopt, false},
        {"NaN y", ringWith(6, {1, kNaN}), std::nullopt, false},
        {"infinite x", ringWith(0, {kInf, 1}), std::nullopt, false},
        {"infinite y", ringWith(8, {1, -kInf}), std::nullopt, false},
        {"coordinates near 1e300", ring(1e300), std::nullopt, false},
        {"one point at 1e300", ringWith(3, {1e300, -1e300}), std::nullopt, false},
        {"coordinates near 1e-300", ring(1e-300), std::nullopt, false},
        {"all weights 0", ring(), std::vector<double>(9, 0.0), true},
        {"NaN weight", ring(), nanWeight, false},
        {"infinite weight", ring(), infWeight, false},
        {"weights of 1e300", ring(), std::vector<double>(9, 1e300), false},
    };
    for (const Case& c : cases) {
        const std::vector<double> w = c.weights.value_or(std::vector<double>(c.points.size(), 1.0));
        // The 14 cases without weights run in 7 fits and 6 forms, the 4 with weights in 7 fits and
        // 4 forms: 588 + 112 = 700 calls.
        for (const Fit& f : kFits) {
            for (Form form : kForms) {
                const bool weighted = form != Form::array && form != Form::vector;
                // The unweighted forms never see w, so they would only refit the ordinary ring,
                // and the case with all weights 0 would then break its mustFail expectation.
                if (c.weights && !weighted) continue;
                SCOPED_TRACE(c.name + ", " + f.name + ", form " + std::to_string(static_cast<int>(form)));
                // A fresh result for each call keeps values of an earlier fit from passing as this
                // one's.
                ScopedResult r;
                const int32_t code = run(form, f, c.points, w, r.get());
                if (c.mustFail) {
                    EXPECT_LT(code, 0);
                }
                expectSound(code, r.value, c.points.size());
            }
        }
    }
}

// Extreme magnitudes, in every moment-sum fit and in the algebraic fit:
// twelve points on the circle (3, -1), 2 with one point far out (at 1e8
// up to 1e300), or all points (with one ordinary outlier) scaled by
// 1e+-150 and 1e+-300; with and without exclusion, free and fixed radius,
// unweighted and weighted. Exclusion leaves the far point (or the
// outlier) out and the rest fit as they do alone; a scaled set gives the
// scaled circle, the fits rescaling their sums exactly. Without exclusion
// a far point makes the set a line within the solve's relative tolerance:
// cmath_err_degenerate.
TEST(CircleBadInput, ExtremeMagnitudes) {
    const auto circlePoints = [](double scale, bool withOutlier) {
        std::vector<cmath_vect> out;
        for (int i = 0; i < 12; ++i) {
            // Twelve points 30 degrees apart, starting at 0.1 radians.
            const double a = 0.1 + 2.0 * 3.14159265358979323846 * i / 12;
            out.push_back({scale * (3.0 + 2.0 * std::cos(a)), scale * (-1.0 + 2.0 * std::sin(a))});
        }
        // Appended last, so it has index 12, which is where the exclusion check below looks for
        // it.
        if (withOutlier) out.push_back({scale * 5.6, scale * -1.0});  // 2.6 from the centre
        return out;
    };
    enum class Expect { circle, degenerate };
    struct Row {
        std::string name;
        std::vector<cmath_vect> points;
        double scale;      // of the expected circle
        int32_t numIgnore; // the last point is the one to leave out
        Expect expect;
    };
    std::vector<Row> rows;
    // Doubles end near 1.8e308: the square of 1e154 still fits, the square of 1e300 does not, and
    // neither does the fourth power of 1e78.
    for (const double far : {1e8, 1e10, 1e20, 1e78, 1e154, 1e300}) {
        auto pts = circlePoints(1.0, false);
        pts.push_back({far, 0.5});
        rows.push_back({"one point at " + std::to_string(far), pts, 1.0, 1, Expect::circle});
        rows.push_back({"one point at " + std::to_string(far) + ", all kept", pts, 1.0, 0, Expect::degenerate});
    }
    for (const double scale : {1e150, 1e-150, 1e300, 1e-300}) {
        // The exponent is printed because std::to_string gives six decimals, which would turn both
        // 1e-150 and 1e-300 into "0.000000".
        const std::string name = "scaled by " + std::to_string(std::log10(scale));
        rows.push_back({name, circlePoints(scale, true), scale, 1, Expect::circle});
        // With nothing excluded the outlier must be absent, or the fit could not match the true
        // circle within the tolerance.
        rows.push_back({name + ", all kept", circlePoints(scale, false), scale, 0, Expect::circle});
    }
    struct Kind {
        const char* name;
        uint32_t radiusMode, method;
        bool weighted;
    };
    const Kind kinds[] = {{"Kasa", 0, 0, false},         {"fixed radius", 1, 0, false},
                          {"weighted Kasa", 0, 0, true}, {"weighted, fixed radius", 1, 0, true},
                          {"Taubin", 0, 2, false},       {"weighted Taubin, fixed radius", 1, 2, true}};
    for (const Row& row : rows) {
        for (const Kind& kind : kinds) {
            const bool algebraic = kind.method != 0;
            // Rows that exclude a point therefore run only as plain Kasa and plain fixed radius;
            // the other four kinds see only the rows that keep every point.
            if ((kind.weighted || algebraic) && row.numIgnore != 0) continue;
            // The algebraic fits of a far point give some circle of all the
            // points; only the scaled sets have one to expect.
            if (algebraic && row.expect == Expect::degenerate) continue;
            SCOPED_TRACE(row.name + ", " + kind.name);
            cmath_circleFitParams p;
            ASSERT_EQ(cmath_circleFitParams_init(&p), 0);
            p.numIgnore = row.numIgnore;
            p.radiusMode = kind.radiusMode;
            // The radius has to grow with the points: at scale 1e300 it is 2e300.
            p.radius = 2.0 * row.scale;
            p.method = kind.method;
            p.refine = algebraic ? 1 : 0;
            // Equal weights leave the best circle where it is, whatever their size, so the
            // expected result is the same as without weights. At 1e300 they do push unscaled
            // products with large coordinates past the double range.
            const std::vector<double> w(row.points.size(), kind.weighted ? 1e300 : 1.0);
            ScopedResult r;
            const auto n = static_cast<int32_t>(row.points.size());
            const int32_t code = kind.weighted ? cmath_circleFitWeighted(row.points.data(), n, w.data(), &p, r.get())
                                               : cmath_circleFit(row.points.data(), n, &p, r.get());
            expectSound(code, r.value, row.points.size());
            if (row.expect == Expect::degenerate) {
                EXPECT_EQ(code, cmath_err_degenerate);
                continue;
            }
            EXPECT_EQ(code, 0);
            // EXPECT_EQ does not stop the test, so this keeps a failed fit's result out of the
            // comparisons.
            if (code != 0) continue;
            // The tolerance is relative. A fixed 1e-12 would accept anything at scale 1e-300 and
            // be far below rounding error at 1e300; the smallest value here, 1e-312, is subnormal
            // but not 0.
            const double tol = 1e-12 * row.scale;
            EXPECT_NEAR(r->circle.center.x, 3.0 * row.scale, tol);
            EXPECT_NEAR(r->circle.center.y, -1.0 * row.scale, tol);
            EXPECT_NEAR(r->circle.radius, 2.0 * row.scale, tol);
            EXPECT_LT(r->rmsError, tol);
            if (row.numIgnore == 1) {
                // A fatal check, because the next line reads element 0. With 13 points the
                // expected index is 12.
                ASSERT_EQ(r->ignoredIndices.size, 1);
                EXPECT_EQ(r->ignoredIndices.data[0], n - 1);
            }
        }
    }
}

// numIgnore at, above and far above the point count; counts of the array
// forms; vectors of different sizes; the refinement's arguments; pointers.
TEST(CircleBadInput, ArgumentsAreChecked) {
    const auto pts = ring();
    const auto n = static_cast<int32_t>(pts.size());
    const std::vector<double> w(pts.size(), 1.0);
    cmath_circleFitParams p;
    ASSERT_EQ(cmath_circleFitParams_init(&p), 0);
    ScopedResult r;
    const PointVector points(pts);
    // With n = 9, excluding 7 leaves two points, one short of a circle. The larger values leave
    // none or a negative count, and at kMaxCount a sum such as numIgnore + 3 would overflow.
    for (int32_t numIgnore : {n - 2, n, n + 1, kMaxCount}) {
        SCOPED_TRACE(numIgnore);
        cmath_circleFitParams q = p;
        q.numIgnore = numIgnore;
        EXPECT_EQ(cmath_circleFit(pts.data(), n, &q, r.get()), cmath_err_tooFewPoints);
        EXPECT_EQ(cmath_circleFitVector(&points.v, &q, r.get()), cmath_err_tooFewPoints);
    }
    for (int32_t count : {-1, std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(cmath_circleFit(pts.data(), count, &p, r.get()), cmath_err_tooFewPoints);
        EXPECT_EQ(cmath_circleFitWeighted(pts.data(), count, w.data(), &p, r.get()), cmath_err_tooFewPoints);
        // Unlike the fits above, the algebraic form treats a negative count as no points and
        // returns 0, so accepted is what shows that there is no circle.
        EXPECT_EQ(cf_algebraicCircleFitWeighted(pts.data(), count, w.data(), 0, r.get()), 0);
        EXPECT_EQ(r->accepted, 0u);
    }
    EXPECT_EQ(cmath_circleFit(nullptr, kMaxCount, &p, r.get()), csys_err_nullPointer);
    // Only nine points exist behind this count, so the null weights must be reported before the
    // points are walked.
    EXPECT_EQ(cmath_circleFitWeighted(pts.data(), kMaxCount, nullptr, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cf_algebraicCircleFitWeighted(nullptr, kMaxCount, w.data(), 0, r.get()), csys_err_nullPointer);

    const WeightVector shortWeights(std::vector<double>(pts.size() - 1, 1.0)), longWeights(std::vector<double>(20, 1.0));
    // The fit wants exactly one weight per point, so both 8 and 20 weights are refused for nine
    // points. The algebraic vector form below refuses only the shorter vector.
    EXPECT_EQ(cmath_circleFitWeightedVector(&points.v, &shortWeights.v, &p, r.get()), cmath_err_weightCountMismatch);
    EXPECT_EQ(cmath_circleFitWeightedVector(&points.v, &longWeights.v, &p, r.get()), cmath_err_weightCountMismatch);
    EXPECT_EQ(cf_algebraicCircleFitWeightedVector(&points.v, &shortWeights.v, 0, r.get()),
              cmath_err_weightCountMismatch);
    EXPECT_EQ(cf_algebraicCircleFitWeightedVector(&points.v, &longWeights.v, 0, r.get()), 0);  // extra weights unread

    std::vector<double> negative = w;
    negative[2] = -1.0;
    EXPECT_EQ(cmath_circleFitWeighted(pts.data(), n, negative.data(), &p, r.get()), cmath_err_negativeWeight);

    cmath_circleFitParams bad = p;
    bad.radiusMode = 1;
    bad.refine = 1;
    for (double radius : {0.0, kInf, kNaN}) {
        bad.radius = radius;
        EXPECT_EQ(cmath_circleFitVector(&points.v, &bad, r.get()), cmath_err_badRadius) << radius;
    }
    // Here the validator is called directly; the radii above were refused through a fit.
    bad.radius = -1.0;
    EXPECT_EQ(cmath_circleFitParams_validate(&bad), cmath_err_badRadius);
    bad = p;
    // Ordered comparisons with NaN are false, so a range or limit test written to reject on "less"
    // or "greater" does not trigger.
    bad.rmsLimit = kNaN;  // passes, and accepts every fit
    ASSERT_EQ(cmath_circleFitVector(&points.v, &bad, r.get()), 0);
    EXPECT_EQ(r->accepted, 1u);

    const cmath_vect start{1, 2};
    // A marker value shared by the failing refinements below; its x is read back after the calls
    // with bad numbers.
    cmath_vect centre{-5, -5};
    for (double radius : {0.0, -2.0, kInf, kNaN}) {
        EXPECT_EQ(cmath_refineCircleFixedRadiusCenterPosition(pts.data(), n, &start, radius, &centre),
                  cmath_err_badRadius)
            << radius;
    }
    // The refinement reports too few points with its general failure code, not with the
    // cmath_err_tooFewPoints of the fits.
    EXPECT_EQ(cmath_refineCircleFixedRadiusCenterPosition(pts.data(), 2, &start, 2.0, &centre), cmath_err_failure);
    EXPECT_EQ(cmath_refineCircleFixedRadiusCenterPosition(pts.data(), -1, &start, 2.0, &centre), cmath_err_failure);
    const auto withNaN = ringWith(1, {kNaN, 0});
    EXPECT_LT(cmath_refineCircleFixedRadiusCenterPosition(withNaN.data(), n, &start, 2.0, &centre), 0);
    // The points are good here, so the failure comes from the starting centre alone.
    const cmath_vect nanStart{kNaN, 0};
    const int32_t fromNaN = cmath_refineCircleFixedRadiusCenterPosition(pts.data(), n, &nanStart, 2.0, &centre);
    EXPECT_LT(fromNaN, 0);
    EXPECT_EQ(centre.x, -5.0);  // never written on failure

    // Each call below passes one null and keeps its other arguments valid, so the code can be
    // traced to that pointer.
    const int32_t null = csys_err_nullPointer;
    const WeightVector weights(w);
    EXPECT_EQ(cmath_circleFitParams_init(nullptr), null);
    EXPECT_EQ(cmath_circleFitParams_validate(nullptr), null);
    EXPECT_EQ(cmath_circleFitResult_construct(nullptr), null);
    EXPECT_EQ(cmath_circleFitResult_constructCopy(nullptr, r.get()), null);
    EXPECT_EQ(cmath_circleFitResult_constructCopy(r.get(), nullptr), null);
    EXPECT_EQ(cmath_circleFitResult_assign(nullptr, r.get()), null);
    EXPECT_EQ(cmath_circleFitResult_assign(r.get(), nullptr), null);
    EXPECT_EQ(cmath_circleFitResult_reset(nullptr), null);
    // The exception among the null checks: destructing null succeeds and does nothing, much like
    // free.
    EXPECT_EQ(cmath_circleFitResult_destruct(nullptr), 0);
    EXPECT_EQ(cmath_circleFit(pts.data(), n, nullptr, r.get()), null);
    EXPECT_EQ(cmath_circleFit(pts.data(), n, &p, nullptr), null);
    EXPECT_EQ(cmath_circleFitVector(nullptr, &p, r.get()), null);
    EXPECT_EQ(cmath_circleFitVector(&points.v, nullptr, r.get()), null);
    EXPECT_EQ(cmath_circleFitVector(&points.v, &p, nullptr), null);
    EXPECT_EQ(cmath_circleFitWeighted(nullptr, n, w.data(), &p, r.get()), null);
    EXPECT_EQ(cmath_circleFitWeighted(pts.data(), n, nullptr, &p, r.get()), null);
    EXPECT_EQ(cmath_circleFitWeighted(pts.data(), n, w.data(), nullptr, r.get()), null);
    EXPECT_EQ(cmath_circleFitWeighted(pts.data(), n, w.data(), &p, nullptr), null);
    EXPECT_EQ(cmath_circleFitWeightedVector(nullptr, &weights.v, &p, r.get()), null);
    EXPECT_EQ(cmath_circleFitWeightedVector(&points.v, nullptr, &p, r.get()), null);
    EXPECT_EQ(cmath_circleFitWeightedVector(&points.v, &weights.v, nullptr, r.get()), null);
    EXPECT_EQ(cmath_circleFitWeightedVector(&points.v, &weights.v, &p, nullptr), null);
    EXPECT_EQ(cf_algebraicCircleFitWeighted(nullptr, n, w.data(), 0, r.get()), null);
    EXPECT_EQ(cf_algebraicCircleFitWeighted(pts.data(), n, nullptr, 0, r.get()), null);
    EXPECT_EQ(cf_algebraicCircleFitWeighted(pts.data(), n, w.data(), 0, nullptr), null);
    EXPECT_EQ(cf_algebraicCircleFitWeightedVector(nullptr, &weights.v, 0, r.get()), null);
    EXPECT_EQ(cf_algebraicCircleFitWeightedVector(&points.v, nullptr, 0, r.get()), null);
    EXPECT_EQ(cf_algebraicCircleFitWeightedVector(&points.v, &weights.v, 0, nullptr), null);
    EXPECT_EQ(cmath_refineCircleFixedRadiusCenterPosition(nullptr, n, &start, 2.0, &centre), null);
    EXPECT_EQ(cmath_refineCircleFixedRadiusCenterPosition(pts.data(), n, nullptr, 2.0, &centre), null);
    EXPECT_EQ(cmath_refineCircleFixedRadiusCenterPosition(pts.data(), n, &start, 2.0, nullptr), null);
}

}  // namespace
