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

// Feeds the circle fits damaged points, damaged weights and wrong arguments, in two tests. The
// first crosses a table of point sets with a table of fit settings and a list of call forms: run
// turns one combination into a library call on a fresh record, and expectSound judges the code and
// the record together. There an error and a success are both acceptable unless the case is marked
// mustFail. The second test checks the codes returned for wrong arguments, shares one record among
// its fits, and passes null for one pointer at a time.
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
        // The angles run from 0 to 5.6 radians, short of a full turn, so no two points coincide.
        // With s = 1, point 0 is (3, 2) and point 4 lies 2.6 from the centre instead of 2. At s =
        // 1e300 the squares of the coordinates overflow to infinity, and at 1e-300 they underflow
        // to 0.
        const double a = 0.7 * i, r = i == 4 ? 2.6 : 2.0;
        out.push_back({s * (1.0 + r * std::cos(a)), s * (2.0 + r * std::sin(a))});
    }
    return out;
}

// The index is not checked, so i must be below 9. Replacing a point keeps the count at 9, and the
// unit weights still match.
std::vector<cmath_vect> ringWith(std::size_t i, cmath_vect p) {
    auto out = ring();
    out[i] = p;
    return out;
}

bool finiteCircle(const cmath_circle& c) {
    return std::isfinite(c.center.x) && std::isfinite(c.center.y) && std::isfinite(c.radius);
}

// A negative code is a failure and the record is then not examined. On success each excluded index
// must lie in 0 to count - 1, so with no points even a single index fails. With a NaN or infinite
// rmsError the circle may hold anything.
void expectSound(int32_t code, const cmath_circleFitResult& r, std::size_t count, bool finitePoints) {
    if (code < 0) return;
    for (int64_t k = 0; k < r.ignoredIndices.size; ++k) {
        EXPECT_GE(r.ignoredIndices.data[k], 0);
        EXPECT_LT(r.ignoredIndices.data[k], static_cast<int32_t>(count));
    }
    if (finitePoints && std::isfinite(r.rmsError)) {
        EXPECT_TRUE(finiteCircle(r.circle)) << r.circle.center.x << " " << r.circle.radius;
    }
}

// kFits fills the fields by position, so their order matters: 1, 1, 0, 0 after the name means
// numIgnore 1, radiusMode 1, method 0, refine 0.
struct Fit {
    const char* name;
    int32_t numIgnore;
    uint32_t radiusMode, method, refine;
};
// The algebraic forms receive only the method, so for them the five rows with method 0 lead to the
// same call.
constexpr Fit kFits[] = {
    {"Kasa", 0, 0, 0, 0},           {"robust, 2 excluded", 2, 0, 0, 0}, {"fixed radius, 1 excluded", 1, 1, 0, 0},
    {"Taubin", 0, 0, 2, 0},         {"Kasa, refined", 0, 0, 0, 1},      {"fixed radius, refined", 0, 1, 0, 1},
    {"corrected Taubin", 0, 0, 4, 1},
};

// The numeric value appears in the failure trace: 0 is array, 5 is algebraicVector. A new form
// also needs an entry in kForms, or it is never run, and a case in run.
enum class Form { array, vector, weightedArray, weightedVector, algebraicArray, algebraicVector };
constexpr Form kForms[] = {Form::array,          Form::vector,         Form::weightedArray,
                           Form::weightedVector, Form::algebraicArray, Form::algebraicVector};

// The arrays and the vector wrappers hold the same data, so the forms differ only in how it is
// handed over. pts and w must be equally long, because the array forms pass one count for both.
int32_t run(Form form, const Fit& f, const std::vector<cmath_vect>& pts, const std::vector<double>& w,
            cmath_circleFitResult* r) {
    cmath_circleFitParams p;
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and do not
    // compile in a function that returns int32_t.
    EXPECT_EQ(cmath_circleFitParams_init(&p), 0);
    p.numIgnore = f.numIgnore;
    p.radiusMode = f.radiusMode;
    // Matches the unscaled ring. It is not scaled along with ring(1e300) or ring(1e-300), where a
    // fixed radius of 2 is far from the data.
    p.radius = 2.0;
    p.method = f.method;
    p.refine = f.refine;
    const auto n = static_cast<int32_t>(pts.size());
    const PointVector points(pts);
    const WeightVector weights(w);
    switch (form) {
        case Form::array: return cmath_circleFit(pts.data(), n, &p, r);
        case Form::vector: return cmath_circleFitVector(&points.v, &p, r);
        case Form::weightedArray: return cmath_circleFitWeighted(pts.data(), n, w.data(), &p, r);
        case Form::weightedVector: return cmath_circleFitWeightedVector(&points.v, &weights.v, &p, r);
        case Form::algebraicArray: return cf_algebraicCircleFitWeighted(pts.data(), n, w.data(), f.method, r);
        case Form::algebraicVector: return cf_algebraicCircleFitWeightedVector(&points.v, &weights.v, f.method, r);
    }
    // Reached only when form holds none of the six listed values.
    return 0;
}

// mustFail = false does not demand success; it accepts either outcome. Weights, when given, must
// number one per point, which is 9 for ring().
struct Case {
    std::string name;
    std::vector<cmath_vect> points;
    std::optional<std::vector<double>> weights;  // none: unit weights
    bool mustFail;                               // no form may succeed
};

TEST(CircleBadInput, EveryEntryPointAnswersEveryCase) {
    std::vector<double> nanWeight(9, 1.0), infWeight(9, 1.0);
    nanWeight[3] = kNaN;
    infWeight[3] = kInf;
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
    // The 14 cases without weights go through 7 fits and 6 forms, the 4 with weights through 7
    // fits and 4 forms: 588 + 112 = 700 calls.
    for (const Case& c : cases) {
        const std::vector<double> w = c.weights.value_or(std::vector<double>(c.points.size(), 1.0));
        for (const Fit& f : kFits) {
            for (Form form : kForms) {
                const bool weighted = form != Form::array && form != Form::vector;
                // The unweighted forms have no argument for weights, so they would fit the plain
                // ring and say nothing about the case.
                if (c.weights && !weighted) continue;
                SCOPED_TRACE(c.name + ", " + f.name + ", form " + std::to_string(static_cast<int>(form)));
                // A new record for each call, so that expectSound cannot judge values left by an
                // earlier fit.
                ScopedResult r;
                const int32_t code = run(form, f, c.points, w, r.get());
                if (c.mustFail) {
                    EXPECT_LT(code, 0);
                }
                // Only the points count here, not the weights: with a NaN weight finitePoints
                // stays true, and a success with a finite error must still give a finite circle.
                // Coordinates of 1e300 are finite too.
                bool finitePoints = true;
                for (auto p : c.points) finitePoints = finitePoints && std::isfinite(p.x) && std::isfinite(p.y);
                expectSound(code, r.value, c.points.size(), finitePoints);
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
    // With n = 9, excluding n - 2 = 7 leaves 2 points, one short of a circle. The larger values
    // leave none or a negative number, and at kMaxCount a sum such as numIgnore + 3 would overflow
    // int32_t.
    for (int32_t numIgnore : {n - 2, n, n + 1, kMaxCount}) {
        SCOPED_TRACE(numIgnore);
        cmath_circleFitParams q = p;
        q.numIgnore = numIgnore;
        EXPECT_EQ(cmath_circleFit(pts.data(), n, &q, r.get()), cmath_err_tooFewPoints);
        EXPECT_EQ(cmath_circleFitVector(&points.v, &q, r.get()), cmath_err_tooFewPoints);
    }
    // The same negative count is an error for the robust and weighted fits, but the algebraic fit
    // answers 0 with nothing accepted.
    for (int32_t count : {-1, std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(cmath_circleFit(pts.data(), count, &p, r.get()), cmath_err_tooFewPoints);
        EXPECT_EQ(cmath_circleFitWeighted(pts.data(), count, w.data(), &p, r.get()), cmath_err_tooFewPoints);
        EXPECT_EQ(cf_algebraicCircleFitWeighted(pts.data(), count, w.data(), 0, r.get()), 0);
        EXPECT_EQ(r->accepted, 0u);
    }
    // The huge count goes with a null pointer, and in the second call with an array of only 9
    // points. The null has to be noticed before the count is used to read anything.
    EXPECT_EQ(cmath_circleFit(nullptr, kMaxCount, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_circleFitWeighted(pts.data(), kMaxCount, nullptr, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cf_algebraicCircleFitWeighted(nullptr, kMaxCount, w.data(), 0, r.get()), csys_err_nullPointer);

    // 8 and 20 weights for 9 points. The weighted fit wants equal sizes and refuses both, while
    // the algebraic fit refuses only the shorter vector.
    const WeightVector shortWeights(std::vector<double>(pts.size() - 1, 1.0)), longWeights(std::vector<double>(20, 1.0));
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
    // A negative radius is caught by validation alone, without a fit.
    bad.radius = -1.0;
    EXPECT_EQ(cmath_circleFitParams_validate(&bad), cmath_err_badRadius);
    // Starting again from p drops the fixed radius, so that rmsLimit is the only unusual value
    // left.
    bad = p;
    bad.rmsLimit = kNaN;  // passes, and accepts every fit
    ASSERT_EQ(cmath_circleFitVector(&points.v, &bad, r.get()), 0);
    EXPECT_EQ(r->accepted, 1u);

    const cmath_vect start{1, 2};
    // A marker value away from the ring's centre (1, 2). The eight refinements before the check of
    // centre.x must all fail, and none may replace the -5.
    cmath_vect centre{-5, -5};
    for (double radius : {0.0, -2.0, kInf, kNaN}) {
        EXPECT_EQ(cmath_refineCircleFixedRadiusCenterPosition(pts.data(), n, &start, radius, &centre),
                  cmath_err_badRadius)
            << radius;
    }
    EXPECT_EQ(cmath_refineCircleFixedRadiusCenterPosition(pts.data(), 2, &start, 2.0, &centre), cmath_err_failure);
    EXPECT_EQ(cmath_refineCircleFixedRadiusCenterPosition(pts.data(), -1, &start, 2.0, &centre), cmath_err_failure);
    // For NaN in a point or in the start the test asks for some negative code, not a particular
    // one.
    const auto withNaN = ringWith(1, {kNaN, 0});
    EXPECT_LT(cmath_refineCircleFixedRadiusCenterPosition(withNaN.data(), n, &start, 2.0, &centre), 0);
    const cmath_vect nanStart{kNaN, 0};
    const int32_t fromNaN = cmath_refineCircleFixedRadiusCenterPosition(pts.data(), n, &nanStart, 2.0, &centre);
    EXPECT_LT(fromNaN, 0);
    EXPECT_EQ(centre.x, -5.0);  // never written on failure

    // In each call below one pointer is null and the other arguments are valid, so the code can
    // only come from that pointer.
    const int32_t null = csys_err_nullPointer;
    const WeightVector weights(w);
    EXPECT_EQ(cmath_circleFitParams_init(nullptr), null);
    EXPECT_EQ(cmath_circleFitParams_validate(nullptr), null);
    EXPECT_EQ(cmath_circleFitResult_construct(nullptr), null);
    EXPECT_EQ(cmath_circleFitResult_constructCopy(nullptr, r.get()), null);
    // r is already constructed and is used again below, so the refused copy has to leave it
    // usable.
    EXPECT_EQ(cmath_circleFitResult_constructCopy(r.get(), nullptr), null);
    EXPECT_EQ(cmath_circleFitResult_assign(nullptr, r.get()), null);
    EXPECT_EQ(cmath_circleFitResult_assign(r.get(), nullptr), null);
    EXPECT_EQ(cmath_circleFitResult_reset(nullptr), null);
    // The exception among the null checks: destructing null counts as success.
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
