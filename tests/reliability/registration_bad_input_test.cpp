// Bad input for every registration entry point: the point-to-point and
// point-to-line fits in all four forms (array, weighted array, vector,
// weighted vector) and the point-to-line accumulator. Every case answers with
// a code, changes accepted only on success and never reports a non-finite
// transform as a success. Where a code is fixed for the case it is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace {

// Serves both as bad input and as the limit passed to expectSound, where no finite RMS reaches it,
// so a success must report accepted as 1.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Paired with null arrays in the argument tests: the pointer has to be refused before a count this
// large is used to read anything.
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();
// A fit sets accepted to 0 or 1, so 7 still standing after a call shows that the field was left
// alone.
constexpr uint32_t kStale = 7;  // an accepted value no fit writes

using PointResult = cfit_test::Scoped<cmath_pointToPointFitResult, cmath_pointToPointFitResult_construct,
                                      cmath_pointToPointFitResult_destruct>;
using LineResult = cfit_test::Scoped<cmath_pointToLineFitResult, cmath_pointToLineFitResult_construct,
                                     cmath_pointToLineFitResult_destruct>;

using cfit_test::LineVector;
using cfit_test::PointVector;
using WeightVector = cfit_test::DoubleVector;

// std::isfinite is false for NaN and for both infinities, so one bad entry among the six numbers
// is enough to fail the transform.
bool finiteXform(const cmath_xformLinear& x) {
    return std::isfinite(x.t.x) && std::isfinite(x.t.y) && std::isfinite(x.m.m00) && std::isfinite(x.m.m01) &&
           std::isfinite(x.m.m10) && std::isfinite(x.m.m11);
}

// A success reports a finite transform and a finite rmsError and sets
// accepted from it; a failure leaves accepted as it was.
template <class Result>
void expectSound(int32_t code, const Result& r, double rmsLimit) {
    // Negative codes are failures; zero and above count as success. On a failure the remaining
    // fields are not looked at, so the caller must have set accepted to kStale before the fit, or
    // this check means nothing.
    if (code < 0) {
        EXPECT_EQ(r.accepted, kStale) << code;
        return;
    }
    EXPECT_TRUE(finiteXform(r.xform));
    EXPECT_TRUE(std::isfinite(r.rmsError)) << r.rmsError;
    // A NaN would slip through this comparison, as it is not below 0; the finite check on the line
    // before is what catches it.
    EXPECT_FALSE(r.rmsError < 0.0);
    // Reaching the limit already counts as not accepted: an rmsError of 0.5 against a limit of 0.5
    // must give 0. Written this way round, a NaN limit gives 1, because the comparison is then
    // false.
    EXPECT_EQ(r.accepted, r.rmsError >= rmsLimit ? 0u : 1u) << r.rmsError;
}

// Four corners and one off-centre inner point at index 4, so the set has no rotational symmetry.
// With s = 1 the inner point is (0.5, 0.25). All coordinates scale with s, which lets the cases
// reach 1e300 and 1e-300 with the same shape.
std::vector<cmath_vect> square(double s = 1.0) {
    return {{0, 0}, {s, 0}, {s, s}, {0, s}, {0.5 * s, 0.25 * s}};
}

// Applies a rotation with cosine 0.8 and sine 0.6 and then the translation (3, -1); (1, 0) becomes
// (3.8, -0.4). Being rigid, the map lies in all four families, so one target set serves every dof.
// For points near 1e-300 the translation swallows the coordinates and all images round to (3, -1),
// while near 1e300 the translation itself is lost.
std::vector<cmath_vect> moved(const std::vector<cmath_vect>& points) {
    std::vector<cmath_vect> out;
    for (auto p : points) out.push_back({0.8 * p.x - 0.6 * p.y + 3.0, 0.6 * p.x + 0.8 * p.y - 1.0});
    return out;
}

// Takes the points by value, so the caller's set stays intact and can be reused for the next case.
// The whole point is replaced, both coordinates, and i must be a valid index.
std::vector<cmath_vect> with(std::vector<cmath_vect> points, std::size_t i, cmath_vect p) {
    points[i] = p;
    return points;
}

// Builds n weights of 1 with the one at i replaced by w; i must be below n. unitWith(5, 0, -0.5)
// gives a total of 3.5, so the total stays positive despite the negative entry.
std::vector<double> unitWith(std::size_t n, std::size_t i, double w) {
    std::vector<double> out(n, 1.0);
    out[i] = w;
    return out;
}

// ---------------------------------------------------------------------------
// Point-to-point

struct PointCase {
    std::string name;
    // Pairs match by index, source being mapped onto target. Both must have the same length,
    // because the array form takes its count from target alone.
    std::vector<cmath_vect> target, source;
    // A case that sets weights runs only in the weighted forms; the unweighted ones would ignore
    // the weights and answer a different question.
    std::optional<std::vector<double>> weights;  // none: unit weights (NULL in the weighted array form)
    std::optional<int32_t> code;                 // none: any negative code, or a sound success
    // The default initializer lets the table rows stop after the code when the case holds for
    // every family.
    std::optional<uint32_t> dof = std::nullopt;  // none: every family
};

// Builds the table of cases. Rows without a fixed code still have to pass expectSound, so they may
// fail with any negative code or succeed with finite numbers.
std::vector<PointCase> pointCases() {
    const auto b = square();
    const auto a = moved(b);
    // Five copies of (2, 3): enough pairs by count, but no spread from which a matrix could be
    // found.
    const auto same = std::vector<cmath_vect>(5, cmath_vect{2, 3});
    // Each row gives name, target, source, weights, code and perhaps dof. The two-pair rows show
    // why dof matters: two pairs give four equations, which settle the four unknowns of the
    // similarity but not the six of the affine family.
    return {
        {"ordinary pairs", a, b, std::nullopt, 0},
        {"no pairs", {}, {}, std::nullopt, cmath_err_underdetermined},
        {"one pair", {a[0]}, {b[0]}, std::nullopt, cmath_err_underdetermined},
        {"two pairs, similarity", {a[0], a[1]}, {b[0], b[1]}, std::nullopt, 0, 4u},
        {"two pairs, affine", {a[0], a[1]}, {b[0], b[1]}, std::nullopt, cmath_err_underdetermined, 6u},
        {"coincident source points", a, same, std::nullopt, cmath_err_underdetermined, 6u},
        {"coincident source points, similarity", a, same, std::nullopt, cmath_err_underdetermined, 4u},
        {"coincident target and source points", same, same, std::nullopt, std::nullopt},
        {"duplicate pairs", [&] { auto t = a; t.insert(t.end(), a.begin(), a.end()); return t; }(),
         [&] { auto s = b; s.insert(s.end(), b.begin(), b.end()); return s; }(), std::nullopt, 0},
        {"NaN target x", with(a, 1, {kNaN, 0}), b, std::nullopt, std::nullopt},
        {"NaN source y", a, with(b, 2, {0, kNaN}), std::nullopt, std::nullopt},
        {"infinite target", with(a, 0, {kInf, 1}), b, std::nullopt, std::nullopt},
        {"infinite source", a, with(b, 3, {1, -kInf}), std::nullopt, std::nullopt},
        {"pairs near 1e300", moved(square(1e300)), square(1e300), std::nullopt, std::nullopt},
        {"one pair at 1e300", with(a, 4, {1e300, 1e300}), b, std::nullopt, std::nullopt},
        {"pairs near 1e-300", moved(square(1e-300)), square(1e-300), std::nullopt, std::nullopt},
        {"all weights 0", a, b, std::vector<double>(5, 0.0), cmath_err_underdetermined},
        {"NaN weight", a, b, unitWith(5, 2, kNaN), std::nullopt},
        {"infinite weight", a, b, unitWith(5, 2, kInf), std::nullopt},
        {"negative weight, positive total", a, b, unitWith(5, 0, -0.5), std::nullopt},
        // The weighted sum of squares comes out negative for the
        // similarity, two-scale and affine fits: no RMS, so no fit.
        {"negative weight, negative sum of squares",
         {{2, 4}, {-2, 4}, {-4, -1}, {-1, 2}, {0, 3}},
         {{-1, 4}, {-4, -3}, {-3, -2}, {-3, -1}, {-1, 4}},
         std::vector<double>{1, 1, 1, 1, -0.9}, std::nullopt},
        {"weights of 1e300", a, b, std::vector<double>(5, 1e300), std::nullopt},
    };
}

// Runs one case through the array functions. The init call must come first, since it fills the
// parameters that are not set here; only dof is then overridden.
int32_t fitPointsArray(const PointCase& c, uint32_t dof, bool weighted, cmath_pointToPointFitResult* r) {
    cmath_pointToPointFitParams p;
    cmath_pointToPointFitParams_init(&p);
    p.dof = dof;
    const auto n = static_cast<int32_t>(c.target.size());
    // The unweighted call drops c.weights without a word, so the test skips weighted cases before
    // coming here.
    if (!weighted) return cmath_pointToPointFit(&p, c.target.data(), c.source.data(), n, r);
    // A case without weights passes NULL, which also exercises the form's optional weights
    // argument.
    return cmath_pointToPointFitWeighted(&p, c.target.data(), c.source.data(), c.weights ? c.weights->data() : nullptr,
                                         n, r);
}

// The counterpart of fitPointsArray with the same signature, so that the test can loop over both
// through one function pointer type.
int32_t fitPointsVector(const PointCase& c, uint32_t dof, bool weighted, cmath_pointToPointFitResult* r) {
    cmath_pointToPointFitParams p;
    cmath_pointToPointFitParams_init(&p);
    p.dof = dof;
    // The wrappers are locals and outlive the fit call, so the vectors passed by address stay
    // valid throughout it.
    const PointVector target(c.target), source(c.source);
    if (!weighted) return cmath_pointToPointFitVector(&p, &target.v, &source.v, r);
    // A NULL weight vector is an error in this form, unlike a NULL weight array, so a case without
    // weights gets an explicit vector of ones as long as target.
    const WeightVector weights(c.weights.value_or(std::vector<double>(c.target.size(), 1.0)));
    return cmath_pointToPointFitWeightedVector(&p, &target.v, &source.v, &weights.v, r);
}

// Crosses every case with the dof values, the two containers and both weightings. A row with
// neither dof nor weights makes 4 * 2 * 2 = 16 fits, one with weights 8, and one with a dof but no
// weights 4.
TEST(PointToPointBadInput, EveryFormAnswersEveryCase) {
    for (const PointCase& c : pointCases()) {
        for (uint32_t dof : {3u, 4u, 5u, 6u}) {
            if (c.dof && *c.dof != dof) continue;
            for (auto* form : {&fitPointsArray, &fitPointsVector}) {
                for (bool weighted : {false, true}) {
                    if (c.weights && !weighted) continue;
                    SCOPED_TRACE(c.name + ", dof " + std::to_string(dof) + (form == &fitPointsArray ? ", array" : ", vector") +
                                 (weighted ? ", weighted" : ""));
                    // A new result for each fit, so neither accepted nor the transform of an
                    // earlier run can make a later one look right.
                    PointResult r;
                    r->accepted = kStale;
                    const int32_t code = form(c, dof, weighted, r.get());
                    // The exact code is compared where the case fixes one; the soundness check
                    // below runs either way, so an expected success must also carry finite values.
                    if (c.code) {
                    EXPECT_EQ(code, *c.code);
                }
                    expectSound(code, r.value, kInf);
                }
            }
        }
    }
}

// Counts of the array forms, sizes of the vector forms, parameters and
// pointers: the codes of the argument checks, nothing written.
TEST(PointToPointBadInput, ArgumentsAreChecked) {
    // All calls in this test share one result and every fit among them must fail. That is why
    // accepted can be tested after each group and the transform once at the very end.
    const auto b = square();
    const auto a = moved(b);
    const std::vector<double> w(5, 1.0);
    cmath_pointToPointFitParams p;
    ASSERT_EQ(cmath_pointToPointFitParams_init(&p), 0);
    PointResult r;
    r->accepted = kStale;
    // Snapshot of the freshly constructed transform, compared byte for byte after the last call.
    const cmath_xformLinear before = r->xform;

    // The weights apply to the weighted call alone; the unweighted one is made with the same
    // pointers and count and must give the same code.
    struct CountCase {
        const char* name;
        const cmath_vect *target, *source;
        const double* weights;
        int32_t count;
        int32_t code;
    };
    // The rows fix the order of the checks: a negative count is a bad argument, a count of 0 is
    // underdetermined even with NULL arrays, and only then do NULL arrays matter. The real arrays
    // hold five points, so with INT32_MAX a check that came after reading would run past their
    // end.
    const CountCase counts[] = {
        {"count 0", a.data(), b.data(), w.data(), 0, cmath_err_underdetermined},
        {"count 0, no arrays", nullptr, nullptr, nullptr, 0, cmath_err_underdetermined},
        {"count -1", a.data(), b.data(), w.data(), -1, csys_err_badArgument},
        {"most negative count", a.data(), b.data(), w.data(), std::numeric_limits<int32_t>::min(), csys_err_badArgument},
        {"INT32_MAX with no target", nullptr, b.data(), w.data(), kMaxCount, csys_err_nullPointer},
        {"INT32_MAX with no source", a.data(), nullptr, w.data(), kMaxCount, csys_err_nullPointer},
        {"NULL target", nullptr, b.data(), w.data(), 5, csys_err_nullPointer},
        {"NULL source", a.data(), nullptr, w.data(), 5, csys_err_nullPointer},
    };
    for (const CountCase& c : counts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cmath_pointToPointFit(&p, c.target, c.source, c.count, r.get()), c.code);
        EXPECT_EQ(cmath_pointToPointFitWeighted(&p, c.target, c.source, c.weights, c.count, r.get()), c.code);
        EXPECT_EQ(r->accepted, kStale);
    }

    // The short vectors have four entries against five, so each call below has exactly one size
    // that disagrees.
    const PointVector target(a), source(b), shortSource(std::vector<cmath_vect>(b.begin(), b.end() - 1));
    const WeightVector weights(w), shortWeights(std::vector<double>(4, 1.0));
    EXPECT_EQ(cmath_pointToPointFitVector(&p, &target.v, &shortSource.v, r.get()), cmath_err_sizeMismatch);
    EXPECT_EQ(cmath_pointToPointFitWeightedVector(&p, &target.v, &shortSource.v, &weights.v, r.get()),
              cmath_err_sizeMismatch);
    EXPECT_EQ(cmath_pointToPointFitWeightedVector(&p, &target.v, &source.v, &shortWeights.v, r.get()),
              cmath_err_sizeMismatch);

    // Both the limit and the dof are wrong here. Getting the limit's code shows that the limit is
    // checked first; a change of that order would show up as cmath_err_badMode.
    cmath_pointToPointFitParams bad = p;
    bad.rmsLimit = -1.0;
    bad.dof = 7;
    EXPECT_EQ(cmath_pointToPointFit(&bad, a.data(), b.data(), 5, r.get()), cmath_err_badRmsLimit);
    // With the limit now getting through, the dof of 7 left from above is what gets refused.
    bad.rmsLimit = kNaN;  // passes
    EXPECT_EQ(cmath_pointToPointFit(&bad, a.data(), b.data(), 5, r.get()), cmath_err_badMode);
    // Zero lies below the valid range of 3 to 6 as 7 lies above it, and is tried through the
    // vector form.
    bad.dof = 0;
    EXPECT_EQ(cmath_pointToPointFitVector(&bad, &target.v, &source.v, r.get()), cmath_err_badMode);
    EXPECT_EQ(r->accepted, kStale);

    // In the calls that follow one argument at a time is null and the others are valid, so the
    // code can come from that argument alone.
    const int32_t null = csys_err_nullPointer;
    EXPECT_EQ(cmath_pointToPointFitParams_init(nullptr), null);
    EXPECT_EQ(cmath_pointToPointFitParams_validate(nullptr), null);
    EXPECT_EQ(cmath_pointToPointFitResult_construct(nullptr), null);
    // The result is already constructed and its wrapper destructs it later, so both calls must
    // refuse the null before they touch the other argument.
    EXPECT_EQ(cmath_pointToPointFitResult_constructCopy(nullptr, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitResult_constructCopy(r.get(), nullptr), null);
    EXPECT_EQ(cmath_pointToPointFitResult_assign(nullptr, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitResult_assign(r.get(), nullptr), null);
    // Destructing null is the exception in this list: it succeeds and does nothing, in the way of
    // free(NULL).
    EXPECT_EQ(cmath_pointToPointFitResult_destruct(nullptr), 0);
    EXPECT_EQ(cmath_pointToPointFit(nullptr, a.data(), b.data(), 5, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFit(&p, a.data(), b.data(), 5, nullptr), null);
    EXPECT_EQ(cmath_pointToPointFitWeighted(nullptr, a.data(), b.data(), w.data(), 5, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitWeighted(&p, a.data(), b.data(), w.data(), 5, nullptr), null);
    EXPECT_EQ(cmath_pointToPointFitVector(nullptr, &target.v, &source.v, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitVector(&p, nullptr, &source.v, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitVector(&p, &target.v, nullptr, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitVector(&p, &target.v, &source.v, nullptr), null);
    EXPECT_EQ(cmath_pointToPointFitWeightedVector(nullptr, &target.v, &source.v, &weights.v, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitWeightedVector(&p, nullptr, &source.v, &weights.v, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitWeightedVector(&p, &target.v, nullptr, &weights.v, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitWeightedVector(&p, &target.v, &source.v, nullptr, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitWeightedVector(&p, &target.v, &source.v, &weights.v, nullptr), null);
    EXPECT_EQ(r->accepted, kStale);
    // Comparing bytes instead of values also notices a change that == would miss, such as 0.0
    // turning into -0.0.
    EXPECT_EQ(std::memcmp(&r->xform, &before, sizeof before), 0);
}

// ---------------------------------------------------------------------------
// Point-to-line

cmath_shapeFLine lineAt(double angle, double distance) {
    // The line runs in direction (cos angle, sin angle) and satisfies cos*y - sin*x = distance.
    // The check uses EXPECT because a GoogleTest ASSERT returns without a value and so needs a
    // void function.
    cmath_shapeFLine line;
    EXPECT_EQ(cmath_shapeFLine_initCosSinDistance(&line, std::cos(angle), std::sin(angle), distance), 0);
    return line;
}

// Six points on their lines: three on horizontal lines, three on vertical
// ones (scaled by s).
struct LinePairs {
    // Parallel vectors: points[i] belongs to lines[i], and both must have the same length, as the
    // array form counts points only.
    std::vector<cmath_vect> points;
    std::vector<cmath_shapeFLine> lines;
};

// The identity is an exact solution, and with six equations for six unknowns it is the only one.
// The three horizontal lines fix the second matrix row and ty, the three vertical ones the first
// row and tx; this works because neither group of three points lies on one straight line.
// Replacing any line by one of the other direction makes the system singular.
LinePairs onTheirLines(double s = 1.0) {
    LinePairs p;
    const cmath_vect pts[] = {{0, 0}, {s, 2 * s}, {3 * s, s}, {0, s}, {2 * s, 0}, {s, 3 * s}};
    for (int i = 0; i < 6; ++i) {
        const cmath_vect q = pts[i];
        // Horizontal: cos*y - sin*x = d with direction (1, 0): d = y; vertical, direction (0, 1): d = -x.
        p.points.push_back(q);
        // With s = 1, point 1 is (1, 2) and gets the line y = 2 with distance 2, while point 4 is
        // (2, 0) and gets x = 2 with distance -2. The angle is pi/2 as a double, so its cosine is
        // about 6e-17, not exactly 0.
        p.lines.push_back(i < 3 ? lineAt(0.0, q.y) : lineAt(1.5707963267948966, -q.x));
    }
    return p;
}

// Works on a copy, so the good pairs remain usable. The line is kept, which means that a finite q
// generally no longer lies on it.
LinePairs withPoint(LinePairs p, std::size_t i, cmath_vect q) {
    p.points[i] = q;
    return p;
}

// As withPoint, but swaps the line and keeps the point.
LinePairs withLine(LinePairs p, std::size_t i, cmath_shapeFLine line) {
    p.lines[i] = line;
    return p;
}

// Has no dof, unlike PointCase: every case runs with the one that the parameters' init sets.
struct LineCase {
    std::string name;
    LinePairs pairs;
    // None means unit weights: a NULL array in the array form, a vector of ones in the vector
    // form.
    std::optional<std::vector<double>> weights;
    std::optional<int32_t> code;
};

std::vector<LineCase> lineCases() {
    const LinePairs good = onTheirLines();
    // Copies of good lines with just the distance spoiled; their direction stays a proper unit
    // vector, so the distance alone is the reason for a refusal.
    cmath_shapeFLine nanLine = good.lines[0];
    nanLine.distance = kNaN;
    cmath_shapeFLine infLine = good.lines[4];
    infLine.distance = kInf;
    // Twelve pairs, yet still six distinct equations. Each is counted twice, which changes neither
    // the solution nor its uniqueness.
    LinePairs duplicated = good;
    duplicated.points.insert(duplicated.points.end(), good.points.begin(), good.points.end());
    duplicated.lines.insert(duplicated.lines.end(), good.lines.begin(), good.lines.end());
    LinePairs oneDirection = good;
    // Turns the vertical lines into horizontal ones through the same points. Every point still
    // lies on its line, but nothing constrains x any more, so m00, m01 and tx are free and the
    // system is singular.
    for (std::size_t i = 3; i < 6; ++i) oneDirection.lines[i] = lineAt(0.0, oneDirection.points[i].y);
    // The same equation six times: the count is sufficient, the rank is 1.
    const LinePairs coincident{std::vector<cmath_vect>(6, cmath_vect{1, 2}), std::vector<cmath_shapeFLine>(6, lineAt(0.3, 1.0))};
    return {
        {"points on their lines", good, std::nullopt, 0},
        {"no pairs", {}, std::nullopt, std::nullopt},
        {"one pair", {{good.points[0]}, {good.lines[0]}}, std::nullopt, csys_err_singular},
        {"lines of one direction", oneDirection, std::nullopt, csys_err_singular},
        {"coincident pairs", coincident, std::nullopt, csys_err_singular},
        {"duplicate pairs", duplicated, std::nullopt, 0},
        {"NaN point", withPoint(good, 1, {kNaN, 1}), std::nullopt, csys_err_badArgument},
        {"infinite point", withPoint(good, 5, {1, kInf}), std::nullopt, csys_err_badArgument},
        {"NaN line distance", withLine(good, 0, nanLine), std::nullopt, csys_err_badArgument},
        {"infinite line distance", withLine(good, 4, infLine), std::nullopt, csys_err_badArgument},
        {"pairs near 1e300", onTheirLines(1e300), std::nullopt, std::nullopt},
        {"one point at 1e300", withPoint(good, 2, {1e300, -1e300}), std::nullopt, std::nullopt},
        {"pairs near 1e-300", onTheirLines(1e-300), std::nullopt, std::nullopt},
        {"all weights 0", good, std::vector<double>(6, 0.0), std::nullopt},
        {"NaN weight", good, unitWith(6, 1, kNaN), std::nullopt},
        {"infinite weight", good, unitWith(6, 1, kInf), std::nullopt},
        {"negative weight", good, unitWith(6, 3, -2.0), std::nullopt},
        {"weights of 1e300", good, std::vector<double>(6, 1e300), std::nullopt},
    };
}

// Runs one case through the array functions, with defaults from init and the count taken from the
// points.
int32_t fitLinesArray(const LineCase& c, bool weighted, cmath_pointToLineFitResult* r) {
    cmath_pointToLineFitParams p;
    cmath_pointToLineFitParams_init(&p);
    const auto n = static_cast<int32_t>(c.pairs.points.size());
    if (!weighted) return cmath_pointToLineFit(&p, c.pairs.points.data(), c.pairs.lines.data(), n, r);
    return cmath_pointToLineFitWeighted(&p, c.pairs.points.data(), c.pairs.lines.data(),
                                        c.weights ? c.weights->data() : nullptr, n, r);
}

int32_t fitLinesVector(const LineCase& c, bool weighted, cmath_pointToLineFitResult* r) {
    cmath_pointToLineFitParams p;
    cmath_pointToLineFitParams_init(&p);
    const PointVector points(c.pairs.points);
    const LineVector lines(c.pairs.lines);
    if (!weighted) return cmath_pointToLineFitVector(&p, &points.v, &lines.v, r);
    // As with the points, this form refuses a NULL weight vector, so missing weights become ones.
    const WeightVector weights(c.weights.value_or(std::vector<double>(c.pairs.points.size(), 1.0)));
    return cmath_pointToLineFitWeightedVector(&p, &points.v, &lines.v, &weights.v, r);
}

// Each case without weights makes four fits, each case with weights two. The result is new each
// time and starts with the stale accepted value.
TEST(PointToLineBadInput, EveryFormAnswersEveryCase) {
    for (const LineCase& c : lineCases()) {
        for (auto* form : {&fitLinesArray, &fitLinesVector}) {
            for (bool weighted : {false, true}) {
                if (c.weights && !weighted) continue;
                SCOPED_TRACE(c.name + (form == &fitLinesArray ? ", array" : ", vector") + (weighted ? ", weighted" : ""));
                LineResult r;
                r->accepted = kStale;
                const int32_t code = form(c, weighted, r.get());
                if (c.code) {
                    EXPECT_EQ(code, *c.code);
                }
                // No pairs or no weight never succeed.
                if (c.pairs.points.empty() || (c.weights && (*c.weights)[0] == 0.0)) {
                    // Looking at the first weight is enough to recognise the all-zero case,
                    // because the other weighted cases begin with 1 or 1e300. These inputs have no
                    // fixed code, but a success would be wrong, which expectSound alone would not
                    // report.
                    EXPECT_LT(code, 0);
                }
                expectSound(code, r.value, kInf);
            }
        }
    }
}

TEST(PointToLineBadInput, ArgumentsAreChecked) {
    const LinePairs good = onTheirLines();
    // Raw pointers into good, valid as long as its vectors are neither changed nor destroyed; good
    // is const and lives to the end of the test.
    const cmath_vect* pts = good.points.data();
    const cmath_shapeFLine* lns = good.lines.data();
    const std::vector<double> w(6, 1.0);
    cmath_pointToLineFitParams p;
    ASSERT_EQ(cmath_pointToLineFitParams_init(&p), 0);
    LineResult r;
    r->accepted = kStale;

    struct CountCase {
        const char* name;
        const cmath_vect* points;
        const cmath_shapeFLine* lines;
        int32_t count;
        // Zero can serve as the marker because no row expects a success.
        int32_t code;  // 0: any negative code
    };
    const CountCase counts[] = {
        {"count 0", pts, lns, 0, 0},
        {"count 0, no arrays", nullptr, nullptr, 0, 0},
        {"count -1", pts, lns, -1, csys_err_badArgument},
        {"most negative count", pts, lns, std::numeric_limits<int32_t>::min(), csys_err_badArgument},
        {"INT32_MAX with no points", nullptr, lns, kMaxCount, csys_err_nullPointer},
        {"INT32_MAX with no lines", pts, nullptr, kMaxCount, csys_err_nullPointer},
        {"NULL points", nullptr, lns, 6, csys_err_nullPointer},
        {"NULL lines", pts, nullptr, 6, csys_err_nullPointer},
    };
    for (const CountCase& c : counts) {
        SCOPED_TRACE(c.name);
        // Both calls are made before either code is compared, so the accepted check after them
        // covers the pair.
        const int32_t plain = cmath_pointToLineFit(&p, c.points, c.lines, c.count, r.get());
        const int32_t weighted = cmath_pointToLineFitWeighted(&p, c.points, c.lines, w.data(), c.count, r.get());
        if (c.code != 0) {
            EXPECT_EQ(plain, c.code);
            EXPECT_EQ(weighted, c.code);
        } else {
            EXPECT_LT(plain, 0);
            EXPECT_LT(weighted, 0);
        }
        EXPECT_EQ(r->accepted, kStale);
    }

    // Here the points are too few (5 against 6) and the weights too many (7 against 6), so a
    // mismatch is tested in both directions.
    const PointVector points(good.points), shortPoints(std::vector<cmath_vect>(pts, pts + 5));
    const LineVector lines(good.lines);
    const WeightVector weights(w), longWeights(std::vector<double>(7, 1.0));
    EXPECT_EQ(cmath_pointToLineFitVector(&p, &shortPoints.v, &lines.v, r.get()), cmath_err_sizeMismatch);
    EXPECT_EQ(cmath_pointToLineFitWeightedVector(&p, &shortPoints.v, &lines.v, &weights.v, r.get()),
              cmath_err_sizeMismatch);
    EXPECT_EQ(cmath_pointToLineFitWeightedVector(&p, &points.v, &lines.v, &longWeights.v, r.get()),
              cmath_err_sizeMismatch);

    // Again both fields are wrong, and the limit's code must win. A dof of 3 is valid for the
    // point-to-point fit but not for this one.
    cmath_pointToLineFitParams bad = p;
    bad.rmsLimit = -kInf;
    bad.dof = 3;
    EXPECT_EQ(cmath_pointToLineFit(&bad, pts, lns, 6, r.get()), cmath_err_badRmsLimit);
    bad.rmsLimit = kNaN;  // passes
    EXPECT_EQ(cmath_pointToLineFitVector(&bad, &points.v, &lines.v, r.get()), cmath_err_badMode);
    EXPECT_EQ(r->accepted, kStale);
    // A NaN limit accepts every fit.
    bad.dof = 6;
    // The one fit in this test that succeeds. No RMS compares as >= NaN, so accepted becomes 1.
    EXPECT_EQ(cmath_pointToLineFit(&bad, pts, lns, 6, r.get()), 0);
    EXPECT_EQ(r->accepted, 1u);
    // Puts the marker back after the success; without this the final check would see 1 and fail.
    r->accepted = kStale;

    const int32_t null = csys_err_nullPointer;
    // A valid accumulator, transform and RMS for the internal functions below, so that in each
    // call the null argument is the only fault.
    cfit_pointLineVals vals;
    cmath_xformLinear xform;
    double rms = 0.0;
    ASSERT_EQ(cfit_pointLineVals_init_(&vals), 0);
    ASSERT_EQ(cmath_xformLinear_initIdentity(&xform), 0);
    EXPECT_EQ(cmath_pointToLineFitParams_init(nullptr), null);
    EXPECT_EQ(cmath_pointToLineFitParams_validate(nullptr), null);
    EXPECT_EQ(cmath_pointToLineFitResult_construct(nullptr), null);
    EXPECT_EQ(cmath_pointToLineFitResult_constructCopy(nullptr, r.get()), null);
    EXPECT_EQ(cmath_pointToLineFitResult_constructCopy(r.get(), nullptr), null);
    EXPECT_EQ(cmath_pointToLineFitResult_assign(nullptr, r.get()), null);
    EXPECT_EQ(cmath_pointToLineFitResult_assign(r.get(), nullptr), null);
    EXPECT_EQ(cmath_pointToLineFitResult_destruct(nullptr), 0);
    EXPECT_EQ(cmath_pointToLineFit(nullptr, pts, lns, 6, r.get()), null);
    EXPECT_EQ(cmath_pointToLineFit(&p, pts, lns, 6, nullptr), null);
    EXPECT_EQ(cmath_pointToLineFitWeighted(nullptr, pts, lns, w.data(), 6, r.get()), null);
    EXPECT_EQ(cmath_pointToLineFitWeighted(&p, pts, lns, w.data(), 6, nullptr), null);
    EXPECT_EQ(cmath_pointToLineFitVector(nullptr, &points.v, &lines.v, r.get()), null);
    EXPECT_EQ(cmath_pointToLineFitVector(&p, nullptr, &lines.v, r.get()), null);
    EXPECT_EQ(cmath_pointToLineFitVector(&p, &points.v, nullptr, r.get()), null);
    EXPECT_EQ(cmath_pointToLineFitVector(&p, &points.v, &lines.v, nullptr), null);
    EXPECT_EQ(cmath_pointToLineFitWeightedVector(nullptr, &points.v, &lines.v, &weights.v, r.get()), null);
    EXPECT_EQ(cmath_pointToLineFitWeightedVector(&p, nullptr, &lines.v, &weights.v, r.get()), null);
    EXPECT_EQ(cmath_pointToLineFitWeightedVector(&p, &points.v, nullptr, &weights.v, r.get()), null);
    EXPECT_EQ(cmath_pointToLineFitWeightedVector(&p, &points.v, &lines.v, nullptr, r.get()), null);
    EXPECT_EQ(cmath_pointToLineFitWeightedVector(&p, &points.v, &lines.v, &weights.v, nullptr), null);
    EXPECT_EQ(cfit_pointLineVals_init_(nullptr), null);
    // The first three numbers describe the line, the next two are the point and then comes the
    // weight; the accumulator is the last argument.
    EXPECT_EQ(cmath_pointToLineFitUpdateValsWeighted_(0, 1, 0, 1, 1, 1, nullptr), null);
    EXPECT_EQ(cmath_pointToLineFit6Dof_(nullptr, &xform), null);
    EXPECT_EQ(cmath_pointToLineFit6Dof_(&vals, nullptr), null);
    EXPECT_EQ(cmath_pointToLineFitRmsError_(nullptr, &xform, &rms), null);
    EXPECT_EQ(cmath_pointToLineFitRmsError_(&vals, nullptr, &rms), null);
    EXPECT_EQ(cmath_pointToLineFitRmsError_(&vals, &xform, nullptr), null);
    EXPECT_EQ(r->accepted, kStale);
}

// The accumulator on awkward sums: the solve refuses an empty or non-finite
// system with a code and leaves the transform; the RMS is a finite,
// non-negative value or a code (NaN sums: csys_err_badArgument; an RMS that
// overflows: csys_err_overflow), *rms unwritten then.
TEST(PointToLineBadInput, AccumulatorOnAwkwardSums) {
    // One update's arguments, applied repeat times, and the code expected from the RMS. The solve
    // has no field of its own, as it must fail in every row.
    struct AccCase {
        const char* name;
        double a, b, c, px, py, w;
        int32_t repeat;
        int32_t rmsCode;
    };
    // Eight equal updates are more than the six unknowns need, but have rank 1 at best, so even
    // the finite row cannot be solved. The empty row applies none and its numbers go unused; its
    // RMS must still be finite and succeed. An offset of 1e200 is finite itself, but its square,
    // 1e400, is beyond the largest double, about 1.8e308.
    const AccCase cases[] = {
        {"empty", 0, 1, 0, 0, 0, 1, 0, 0},
        {"NaN offset", 0, 1, kNaN, 1, 2, 1, 8, csys_err_badArgument},
        {"infinite point", 1, 0, 1, kInf, 2, 1, 8, csys_err_badArgument},
        {"NaN weight", 0, 1, 1, 1, 2, kNaN, 8, csys_err_badArgument},
        {"huge values", 1e300, 1e300, 1e300, 1e300, 1e300, 1e300, 8, csys_err_badArgument},
        {"huge offsets", 0, 1, 1e200, 1, 2, 1, 8, csys_err_overflow},
        {"one repeated pair", 0.6, 0.8, 1, 1, 2, 1, 8, 0},
    };
    for (const AccCase& c : cases) {
        SCOPED_TRACE(c.name);
        cfit_pointLineVals vals;
        ASSERT_EQ(cfit_pointLineVals_init_(&vals), 0);
        // The updates succeed even with NaN or infinity. Bad values are taken into the sums and
        // are reported later, by the solve and the RMS.
        for (int32_t i = 0; i < c.repeat; ++i)
            EXPECT_EQ(cmath_pointToLineFitUpdateValsWeighted_(c.a, c.b, c.c, c.px, c.py, c.w, &vals), 0);
        cmath_xformLinear xform;
        ASSERT_EQ(cmath_xformLinear_initIdentity(&xform), 0);
        // The solve must leave these bytes alone, and the RMS below is then taken for the identity
        // transform.
        const cmath_xformLinear identity = xform;
        const int32_t code = cmath_pointToLineFit6Dof_(&vals, &xform);
        EXPECT_LT(code, 0);
        EXPECT_EQ(std::memcmp(&xform, &identity, sizeof xform), 0);
        // No RMS can be negative, so -1 still in place shows that nothing was written.
        double rms = -1.0;
        EXPECT_EQ(cmath_pointToLineFitRmsError_(&vals, &xform, &rms), c.rmsCode);
        if (c.rmsCode == 0) {
            EXPECT_TRUE(std::isfinite(rms) && rms >= 0.0) << rms;
        } else {
            EXPECT_EQ(rms, -1.0);
        }
    }
}

// Six independent constraints on points near 1e-150 from lines near 1e300:
// the equilibrated solve is finite, the transform it stands for is not
// (entries near 1e450). The solve refuses it and leaves the transform.
TEST(PointToLineBadInput, AccumulatorSolveBeyondDoubleIsSingular) {
    // The sums stay finite here, so it is the result of the solve that has to be caught, not its
    // input.
    cfit_pointLineVals vals;
    ASSERT_EQ(cfit_pointLineVals_init_(&vals), 0);
    const cmath_vect points[] = {{0, 0}, {1, 2}, {3, 1}, {0, 1}, {2, 0}, {1, 3}};
    for (int i = 0; i < 6; ++i) {
        // The first three equations constrain y and the last three x, on the same point pattern as
        // onTheirLines, so the system has full rank. Without that, csys_err_singular would come
        // from the rank and prove nothing about the overflow.
        const double a = i < 3 ? 0.0 : -1.0, b = i < 3 ? 1.0 : 0.0;
        // Offsets run from 1e300 to 6e300 and coordinates stay within 3e-150. A matrix entry is an
        // offset over a coordinate, hence about 1e300 / 1e-150 = 1e450, far above the largest
        // double.
        ASSERT_EQ(cmath_pointToLineFitUpdateValsWeighted_(a, b, 1e300 * (i + 1), 1e-150 * points[i].x,
                                                          1e-150 * points[i].y, 1.0, &vals),
                  0);
    }
    cmath_xformLinear xform;
    ASSERT_EQ(cmath_xformLinear_initIdentity(&xform), 0);
    const cmath_xformLinear identity = xform;
    EXPECT_EQ(cmath_pointToLineFit6Dof_(&vals, &xform), csys_err_singular);
    EXPECT_EQ(std::memcmp(&xform, &identity, sizeof xform), 0);
}

// ---------------------------------------------------------------------------
// Extreme magnitudes. Eight pairs that one transform maps exactly, and then
// one pair carried far out (its source point moved to x = X with its target
// still the transform's image: the fit must still be that transform), or
// one pair made an outlier far out (its target moved to x = X: the least
// squares transform of all pairs, from the references below), or all pairs
// scaled by S (the transform of the unscaled pairs, its translation and RMS
// scaled by S). Each fit either gives that transform, to the precision the
// data's magnitude allows, with a finite RMS, or fails with the family's
// code for pairs that do not determine a transform in double.

using Real = long double;

// x solves A x = y (n unknowns) by Gaussian elimination with partial
// pivoting, in long double.
template <std::size_t N>
std::array<Real, N> solveReal(std::array<std::array<Real, N>, N> A, std::array<Real, N> y) {
    // Matrix and right side are taken by value and reduced in place, so the caller's sums survive.
    // The system must be non-singular, because the pivots are divided by as they are.
    for (std::size_t k = 0; k < N; ++k) {
        // The largest remaining entry of the column becomes the pivot. This keeps the factors f at
        // 1 or below in size, so rounding errors are not blown up when entries differ by many
        // powers of ten.
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < N; ++i)
            if (std::fabs(A[i][k]) > std::fabs(A[pivot][k])) pivot = i;
        // The right side has to swap along with its row, or the equations would be mixed up.
        std::swap(A[k], A[pivot]);
        std::swap(y[k], y[pivot]);
        for (std::size_t i = k + 1; i < N; ++i) {
            const Real f = A[i][k] / A[k][k];
            for (std::size_t j = k; j < N; ++j) A[i][j] -= f * A[k][j];
            y[i] -= f * y[k];
        }
    }
    std::array<Real, N> x{};
    // The index is unsigned, so it is tested before it is decremented: the body sees N - 1 down to
    // 0 and the loop ends without running below 0. Each step uses the unknowns already found to
    // its right.
    for (std::size_t k = N; k-- > 0;) {
        Real sum = y[k];
        for (std::size_t j = k + 1; j < N; ++j) sum -= A[k][j] * x[j];
        x[k] = sum / A[k][k];
    }
    return x;
}

// Least squares of rows phi . theta ~ y: the normal equations in long double.
template <std::size_t N>
std::array<Real, N> leastSquares(const std::vector<std::array<Real, N>>& rows, const std::vector<Real>& y) {
    // Both sums must start at zero, which the empty braces ensure. A collects the products of the
    // coefficients and rhs those with y; rows and y must be equally long, and the rows must
    // determine all N unknowns.
    std::array<std::array<Real, N>, N> A{};
    std::array<Real, N> rhs{};
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < N; ++j) {
            rhs[j] += rows[i][j] * y[i];
            for (std::size_t k = 0; k < N; ++k) A[j][k] += rows[i][j] * rows[i][k];
        }
    return solveReal<N>(A, rhs);
}

// The arguments give the matrix first, whereas the struct starts with the translation, so the
// order is turned round here. Rounding to double happens at this point and not before.
cmath_xformLinear xformOf(Real m00, Real m01, Real m10, Real m11, Real tx, Real ty) {
    return cmath_xformLinear{{double(tx), double(ty)}, {double(m00), double(m01), double(m10), double(m11)}};
}

// Computes the image in long double and rounds it to double at the end, so that a target point is
// about as close to the true image as a double can be, even for coordinates of 1e300.
cmath_vect mapReal(const cmath_xformLinear& x, cmath_vect p) {
    const Real px = p.x, py = p.y;
    return {double(Real(x.m.m00) * px + Real(x.m.m01) * py + Real(x.t.x)),
            double(Real(x.m.m10) * px + Real(x.m.m11) * py + Real(x.t.y))};
}

// The least-squares transforms of the linear families and of the rigid one
// (both candidates, as the family defines it), in long double.
cmath_xformLinear referenceAffine(const std::vector<cmath_vect>& a, const std::vector<cmath_vect>& b) {
    // a is the target and b the source. For an affine map x and y do not share unknowns, so two
    // fits with three unknowns each replace one with six; the rows (x, y, 1) are the same for
    // both.
    std::vector<std::array<Real, 3>> rows;
    std::vector<Real> x, y;
    for (std::size_t i = 0; i < a.size(); ++i) {
        rows.push_back({Real(b[i].x), Real(b[i].y), 1});
        x.push_back(a[i].x);
        y.push_back(a[i].y);
    }
    const auto r0 = leastSquares<3>(rows, x), r1 = leastSquares<3>(rows, y);
    // r0 holds (m00, m01, tx) and r1 holds (m10, m11, ty), so the last element of each is a
    // translation.
    return xformOf(r0[0], r0[1], r1[0], r1[1], r0[2], r1[2]);
}

cmath_xformLinear referenceSimilarity(const std::vector<cmath_vect>& a, const std::vector<cmath_vect>& b) {
    // Each pair gives two rows, since alpha and beta occur in both coordinates: x' = alpha*x -
    // beta*y + tx and y' = beta*x + alpha*y + ty. The coordinates can therefore not be fitted
    // separately, as they are for the affine map.
    std::vector<std::array<Real, 4>> rows;  // (alpha, beta, tx, ty)
    std::vector<Real> v;
    for (std::size_t i = 0; i < a.size(); ++i) {
        rows.push_back({Real(b[i].x), -Real(b[i].y), 1, 0});
        v.push_back(a[i].x);
        rows.push_back({Real(b[i].y), Real(b[i].x), 0, 1});
        v.push_back(a[i].y);
    }
    const auto r = leastSquares<4>(rows, v);
    // Puts alpha on the diagonal and beta off it with opposite signs, a rotation times a positive
    // scale; a mirrored map cannot come out of this.
    return xformOf(r[0], -r[1], r[1], r[0], r[2], r[3]);
}

// Returns the sum, not the mean; a caller that wants the RMS divides by the number of pairs and
// takes the root. Residuals near 1e300 square to about 1e600, which needs a long double with a
// wider exponent range than double.
Real squaredError(const cmath_xformLinear& x, const std::vector<cmath_vect>& a, const std::vector<cmath_vect>& b) {
    Real sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Real dx = Real(a[i].x) - (Real(x.m.m00) * b[i].x + Real(x.m.m01) * b[i].y + Real(x.t.x));
        const Real dy = Real(a[i].y) - (Real(x.m.m10) * b[i].x + Real(x.m.m11) * b[i].y + Real(x.t.y));
        sum += dx * dx + dy * dy;
    }
    return sum;
}

cmath_xformLinear referenceRigid(const std::vector<cmath_vect>& a, const std::vector<cmath_vect>& b) {
    const Real n = Real(a.size());
    Real ax = 0, ay = 0, bx = 0, by = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ax += a[i].x, ay += a[i].y, bx += b[i].x, by += b[i].y;
    }
    // Centring both sets removes the translation from the problem, leaving just the angle to find.
    ax /= n, ay /= n, bx /= n, by /= n;
    cmath_xformLinear best{};
    // A sum of squares cannot be negative, so -1 marks that there is no candidate yet.
    Real bestError = -1;
    // Tries the plain rotation and then one with the source's y mirrored, and keeps the better of
    // the two.
    for (Real s : {Real(1), Real(-1)}) {
        Real dot = 0, cross = 0;  // of a - abar with the (mirrored) b - bbar
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Real px = a[i].x - ax, py = a[i].y - ay, qx = b[i].x - bx, qy = s * (b[i].y - by);
            dot += px * qx + py * qy;
            cross += py * qx - px * qy;
        }
        // The best angle maximises dot*cos(theta) + cross*sin(theta), which atan2 gives directly.
        // For a target turned by 90 degrees dot is 0 and cross positive, so theta is pi/2.
        const Real theta = std::atan2(cross, dot), c = std::cos(theta), sn = std::sin(theta);
        // The rotation times diag(1, s): mirroring negates the second column and makes the
        // determinant -1.
        const Real m00 = c, m01 = -sn * s, m10 = sn, m11 = c * s;
        // The translation carries the source's centroid onto the target's, which is optimal for
        // any fixed matrix.
        const cmath_xformLinear x = xformOf(m00, m01, m10, m11, ax - m00 * bx - m01 * by, ay - m10 * bx - m11 * by);
        const Real e = squaredError(x, a, b);
        // The strict comparison keeps the unmirrored candidate on a tie, because it is tried
        // first.
        if (bestError < 0 || e < bestError) {
            bestError = e;
            best = x;
        }
    }
    return best;
}

// The affine transform of the point-to-line pairs, in long double: rows
// (sine px, sine py, -cosine px, -cosine py, sine, -cosine) . theta ~ -d.
cmath_xformLinear referenceToLines(const std::vector<cmath_vect>& p, const std::vector<cmath_shapeFLine>& lines) {
    // A line satisfies cosine*y - sine*x = d. Inserting the mapped point for (x, y) and changing
    // the sign gives one equation per pair that is linear in the six entries of the transform.
    std::vector<std::array<Real, 6>> rows;
    std::vector<Real> y;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Real sn = lines[i].sine, c = lines[i].cosine;
        rows.push_back({sn * p[i].x, sn * p[i].y, -c * p[i].x, -c * p[i].y, sn, -c});
        y.push_back(-Real(lines[i].distance));
    }
    const auto r = leastSquares<6>(rows, y);
    // The unknowns were arranged as m00, m01, m10, m11, tx, ty, which is the argument order of
    // xformOf, so they pass straight through.
    return xformOf(r[0], r[1], r[2], r[3], r[4], r[5]);
}

// The largest absolute entry, not an operator norm; it only sets the scale of tolerances.
Real matrixNorm(const cmath_matrix& m) {
    return std::max({std::fabs(Real(m.m00)), std::fabs(Real(m.m01)), std::fabs(Real(m.m10)), std::fabs(Real(m.m11))});
}

// Largest absolute value of any x or y, and 0 for an empty set.
Real largestCoordinate(const std::vector<cmath_vect>& points) {
    Real m = 0;
    for (auto p : points) m = std::max({m, std::fabs(Real(p.x)), std::fabs(Real(p.y))});
    return m;
}

// The fit's transform against the reference: the matrix to 1e-9 of its
// size, the translation to 1e-9 of the data's (the translation of a set far
// out is the difference of large numbers).
void expectTransform(const cmath_xformLinear& got, const cmath_xformLinear& want, Real magnitude,
                     Real matrixTolerance = 1e-9) {
    // The 1e-9 is divided out here and multiplied back in below, so an entry may differ by (1 +
    // norm) * matrixTolerance. With a norm of 1.2 and a tolerance of 1e-5 that is 2.2e-5. The 1
    // keeps the bound from vanishing for a tiny matrix.
    const Real m = (1 + matrixNorm(want.m)) * matrixTolerance / 1e-9;
    EXPECT_LE(std::fabs(Real(got.m.m00) - want.m.m00), 1e-9 * m) << got.m.m00 << " vs " << want.m.m00;
    EXPECT_LE(std::fabs(Real(got.m.m01) - want.m.m01), 1e-9 * m) << got.m.m01 << " vs " << want.m.m01;
    EXPECT_LE(std::fabs(Real(got.m.m10) - want.m.m10), 1e-9 * m) << got.m.m10 << " vs " << want.m.m10;
    EXPECT_LE(std::fabs(Real(got.m.m11) - want.m.m11), 1e-9 * m) << got.m.m11 << " vs " << want.m.m11;
    // The allowance grows with the data: for coordinates of 1e10 the translation may be off by
    // about 10. For small data the 1 dominates, so the bound does not go below 1e-9.
    const Real t = 1 + std::fabs(Real(want.t.x)) + std::fabs(Real(want.t.y)) + magnitude;
    EXPECT_LE(std::fabs(Real(got.t.x) - want.t.x), 1e-9 * t) << got.t.x << " vs " << want.t.x;
    EXPECT_LE(std::fabs(Real(got.t.y) - want.t.y), 1e-9 * t) << got.t.y << " vs " << want.t.y;
}

// The transform of each family used to make the exact pairs.
cmath_xformLinear truthOf(uint32_t dof) {
    // All four share the translation (3, -1). Family 3 is a rotation by 0.5 radians, 4 scales it
    // by 1.5, 5 scales the two columns by 1.5 and 0.8, and 6 has columns that are not even
    // perpendicular. Each one thus needs its own family or a more general one.
    const double c = std::cos(0.5), s = std::sin(0.5);
    switch (dof) {
        case 3: return {{3, -1}, {c, -s, s, c}};
        case 4: return {{3, -1}, {1.5 * c, -1.5 * s, 1.5 * s, 1.5 * c}};
        case 5: return {{3, -1}, {1.5 * c, -0.8 * s, 1.5 * s, 0.8 * c}};
        default: return {{3, -1}, {1.2, 0.3, -0.2, 0.9}};
    }
}

const std::vector<cmath_vect> kSource = {{0, 0}, {2, 0}, {2, 1}, {0, 3}, {1, 1}, {-1, 2}, {3, -1}, {0.5, 0.25}};
// Index of the pair that is moved far out, the one whose source point is (1, 1).
constexpr std::size_t kFar = 4;
// The steps pass different limits of double: 1e78 to the fourth power overflows, the square of
// 1e154 is 1e308 and still just fits, and the square of 1e300 does not.
const double kFarValues[] = {1e8, 1e10, 1e20, 1e78, 1e154, 1e300};
// At 1e150 and 1e-150 squares of the coordinates are still normal doubles; at 1e300 they overflow
// and at 1e-300 they underflow to 0.
const double kScales[] = {1e150, 1e-150, 1e300, 1e-300};

struct ExtremeFit {
    // The transform and RMS describe a fit only when code is not negative, so callers check the
    // code first.
    int32_t code;
    cmath_xformLinear xform;
    double rms;
};

template <class Fit>
void forEveryForm(Fit fit) {
    // The numbers 0 to 3 are the ones that the switches in fitPoints and fitLines select by. The
    // trace ends with each pass, so a failure names just its own form.
    for (int form = 0; form < 4; ++form) {
        SCOPED_TRACE(form == 0 ? "array" : form == 1 ? "weighted array" : form == 2 ? "vector" : "weighted vector");
        fit(form);
    }
}

ExtremeFit fitPoints(uint32_t dof, const std::vector<cmath_vect>& a, const std::vector<cmath_vect>& b, int form) {
    cmath_pointToPointFitParams p;
    cmath_pointToPointFitParams_init(&p);
    p.dof = dof;
    PointResult r;
    r->accepted = kStale;
    // With every weight 1, the weighted and unweighted forms solve the same problem and can be
    // held to the same expectation.
    const std::vector<double> w(a.size(), 1.0);
    const auto n = static_cast<int32_t>(a.size());
    const PointVector target(a), source(b);
    const WeightVector weights(w);
    int32_t code = 0;
    switch (form) {
        case 0: code = cmath_pointToPointFit(&p, a.data(), b.data(), n, r.get()); break;
        case 1: code = cmath_pointToPointFitWeighted(&p, a.data(), b.data(), w.data(), n, r.get()); break;
        case 2: code = cmath_pointToPointFitVector(&p, &target.v, &source.v, r.get()); break;
        default: code = cmath_pointToPointFitWeightedVector(&p, &target.v, &source.v, &weights.v, r.get()); break;
    }
    expectSound(code, r.value, kInf);
    if (code >= 0) {
        EXPECT_TRUE(std::isfinite(r->rmsError));
    }
    // The wrapper destructs the result on return, so the values are copied out here.
    return {code, r->xform, r->rmsError};
}

// expected: the transform a success must give; mustSucceed: whether the
// pairs determine it in double (otherwise the family's failure code is an
// answer too).
void expectPointFit(uint32_t dof, const std::vector<cmath_vect>& a, const std::vector<cmath_vect>& b,
                    const cmath_xformLinear& expected, bool mustSucceed, int form, Real matrixTolerance = 1e-9) {
    // A failure ends the check early: its code must be the family's, and it is acceptable only
    // where mustSucceed is false. A success is compared in full in either case.
    const ExtremeFit f = fitPoints(dof, a, b, form);
    if (f.code < 0) {
        EXPECT_EQ(f.code, cmath_err_underdetermined);
        EXPECT_FALSE(mustSucceed) << "code " << f.code;
        return;
    }
    // The magnitude is the larger of the target's coordinates and the source's after the matrix;
    // the translation is the difference of the two and inherits their rounding.
    expectTransform(f.xform, expected, std::max(largestCoordinate(a), matrixNorm(expected.m) * largestCoordinate(b)),
                    matrixTolerance);
    const Real scale = largestCoordinate(a) + 1;
    // The RMS expected is that of the reference transform on the same pairs, so this also holds
    // for the outlier, where it is far from 0.
    EXPECT_LE(std::fabs(Real(f.rms) - std::sqrt(squaredError(expected, a, b) / Real(a.size()))), 1e-9 * scale);
}

cmath_xformLinear referenceOf(uint32_t dof, const std::vector<cmath_vect>& a, const std::vector<cmath_vect>& b) {
    // Must not be asked for dof 5, which would fall to the affine reference; the caller leaves the
    // loop for that family before it gets here.
    switch (dof) {
        case 3: return referenceRigid(a, b);
        case 4: return referenceSimilarity(a, b);
        default: return referenceAffine(a, b);
    }
}

TEST(PointToPointExtremes, FarPairsGiveTheirTransformOrTheFamilysCode) {
    for (uint32_t dof : {3u, 4u, 5u, 6u}) {
        const cmath_xformLinear truth = truthOf(dof);
        for (double far : kFarValues) {
            // One source point far out, its target the transform's image.
            std::vector<cmath_vect> b = kSource;
            // Moves x alone; y remains 1 as in kSource.
            b[kFar] = {far, 1};
            std::vector<cmath_vect> a;
            for (auto q : b) a.push_back(mapReal(truth, q));
            SCOPED_TRACE("dof " + std::to_string(dof) + ", source x at " + std::to_string(far));
            // The rigid and similarity families need only the far pair's
            // direction. The two-scale and affine families need the good
            // pairs' spread beside it, which their closed forms keep to
            // about the rounding unit times far / spread; once that leaves
            // fewer than five digits the spread is refused as too thin (and a
            // success must keep them).
            const bool needsSpread = dof == 5 || dof == 6;
            // Rigid and similarity fits must succeed at every distance, the other two only up to
            // 1e10. Their matrix tolerance grows with it: about 1e-7 at 1e8, and capped at 1e-5
            // from 1e10 on.
            forEveryForm([&](int form) {
                expectPointFit(dof, a, b, truth, !needsSpread || far <= 1e10, form,
                               needsSpread ? std::min(1e-5, 1e-9 + 1e-15 * far) : 1e-9);
            });

            // One target far out: an outlier, and the least-squares
            // transform of all pairs (the two-scale family has no
            // closed-form reference; its matrix grows with the outlier and
            // is refused once it passes 1e15, as for every family).
            if (dof == 5) continue;
            // The pairs are exact images again, with one target x then overwritten, so the far
            // source points used above play no part here.
            std::vector<cmath_vect> outlier;
            for (auto q : kSource) outlier.push_back(mapReal(truth, q));
            outlier[kFar].x = far;
            SCOPED_TRACE("target x at " + std::to_string(far));
            // Computed once for all four forms, since it depends only on the pairs.
            const cmath_xformLinear reference = referenceOf(dof, outlier, kSource);
            // Only the rigid family's matrix stays small; its rotation
            // relative to a spread below 1e-15 of the outlier's distance is
            // refused as no usable rotation.
            forEveryForm([&](int form) {
                // Beyond these distances a refusal is allowed, but a fit that does succeed is
                // still measured against the reference.
                expectPointFit(dof, outlier, kSource, reference, dof == 3 ? far <= 1e20 : far <= 1e10, form);
            });
        }
    }
}

TEST(PointToPointExtremes, ScaledPairsGiveTheScaledTransform) {
    for (uint32_t dof : {3u, 4u, 5u, 6u}) {
        const cmath_xformLinear truth = truthOf(dof);
        std::vector<cmath_vect> a;
        for (std::size_t i = 0; i < kSource.size(); ++i) {
            const cmath_vect q = mapReal(truth, kSource[i]);
            // Small, repeatable disturbances give the fit a real residual. They are necessary,
            // because the RMS is compared relative to the unscaled one and an RMS of 0 would leave
            // no tolerance at all.
            a.push_back({q.x + 1e-3 * std::sin(7.0 * double(i)), q.y + 1e-3 * std::cos(3.0 * double(i))});
        }
        // The fit's own unscaled answer is the reference here, so the two-scale family, which has
        // no reference function, can be tested as well.
        const ExtremeFit unscaled = fitPoints(dof, a, kSource, 0);
        ASSERT_EQ(unscaled.code, 0);
        for (double scale : kScales) {
            std::vector<cmath_vect> sa, sb;
            for (std::size_t i = 0; i < a.size(); ++i) {
                // Both sets are scaled alike, so the matrix must not change, while the translation
                // and the RMS must scale along.
                sa.push_back({a[i].x * scale, a[i].y * scale});
                sb.push_back({kSource[i].x * scale, kSource[i].y * scale});
            }
            // The exponent is printed because std::to_string writes fixed notation with six
            // decimals, in which 1e-300 would read 0.000000.
            SCOPED_TRACE("dof " + std::to_string(dof) + ", scaled by " + std::to_string(std::log10(scale)));
            forEveryForm([&](int form) {
                const ExtremeFit f = fitPoints(dof, sa, sb, form);
                // A failed ASSERT inside the lambda returns from the lambda only, so the remaining
                // forms are still tried.
                ASSERT_EQ(f.code, 0);
                cmath_xformLinear want = unscaled.xform;
                want.t = {want.t.x * scale, want.t.y * scale};
                expectTransform(f.xform, want, 0);
                if (scale < 1) {  // the tolerance of expectTransform is absolute
                    // At a scale of 1e-300 the translation is about 3e-300, and any tiny value
                    // would pass an absolute bound of 1e-9. Dividing by the scale brings it back
                    // to about 3, where the bound means something.
                    EXPECT_NEAR(f.xform.t.x / scale, unscaled.xform.t.x, 1e-9);
                    EXPECT_NEAR(f.xform.t.y / scale, unscaled.xform.t.y, 1e-9);
                }
                EXPECT_NEAR(f.rms / scale, unscaled.rms, 1e-9 * unscaled.rms);
            });
        }
    }
}

// Point-to-line: eight points, each on a line through its image under an
// affine transform, the lines in eight directions.
struct ExtremeLines {
    // Parallel vectors as in LinePairs, but with eight pairs for six unknowns, so the fit is
    // overdetermined and can have a residual.
    std::vector<cmath_vect> points;
    std::vector<cmath_shapeFLine> lines;
};

const cmath_xformLinear kLineTruth{{3, -1}, {1.2, 0.3, -0.2, 0.9}};

// Makes the line in the given direction that passes q at the signed distance offset; an offset of
// 0 puts q on the line up to rounding.
cmath_shapeFLine lineThroughReal(cmath_vect q, double angle, double offset) {
    const Real c = std::cos(Real(angle)), sn = std::sin(Real(angle));
    cmath_shapeFLine line;
    // The distance is computed from the cosine and sine already rounded to double, the same values
    // the line is given. With the unrounded ones, a difference of 1e-17 in direction would
    // displace the line by about 1e283 for a point at 1e300.
    EXPECT_EQ(cmath_shapeFLine_initCosSinDistance(&line, double(c), double(sn),
                                                  double(Real(double(c)) * q.y - Real(double(sn)) * q.x + offset)),
              0);
    return line;
}

ExtremeLines linesThrough(const std::vector<cmath_vect>& points, double noise) {
    ExtremeLines p{points, {}};
    // The angles run from 0.1 to 2.9 in steps of 0.4. That stays below pi, so no two lines are
    // parallel. The noise is a fixed sine pattern, hence the same on every run, and is 0 for the
    // first line.
    for (std::size_t i = 0; i < points.size(); ++i)
        p.lines.push_back(lineThroughReal(mapReal(kLineTruth, points[i]), 0.4 * double(i) + 0.1, noise * std::sin(5.0 * double(i))));
    return p;
}

Real lineSquaredError(const cmath_xformLinear& x, const ExtremeLines& p) {
    Real sum = 0;
    for (std::size_t i = 0; i < p.points.size(); ++i) {
        const Real qx = Real(x.m.m00) * p.points[i].x + Real(x.m.m01) * p.points[i].y + Real(x.t.x);
        const Real qy = Real(x.m.m10) * p.points[i].x + Real(x.m.m11) * p.points[i].y + Real(x.t.y);
        // The signed distance of the mapped point from its line, up to its sign, which the square
        // removes. It relies on the direction being a unit vector.
        const Real d = Real(p.lines[i].sine) * qx - Real(p.lines[i].cosine) * qy + Real(p.lines[i].distance);
        sum += d * d;
    }
    return sum;
}

ExtremeFit fitLines(const ExtremeLines& pairs, int form) {
    cmath_pointToLineFitParams p;
    cmath_pointToLineFitParams_init(&p);
    LineResult r;
    r->accepted = kStale;
    // Unit weights again, so that all four forms answer the same least-squares problem.
    const std::vector<double> w(pairs.points.size(), 1.0);
    const auto n = static_cast<int32_t>(pairs.points.size());
    const PointVector points(pairs.points);
    const LineVector lines(pairs.lines);
    const WeightVector weights(w);
    int32_t code = 0;
    switch (form) {
        case 0: code = cmath_pointToLineFit(&p, pairs.points.data(), pairs.lines.data(), n, r.get()); break;
        case 1: code = cmath_pointToLineFitWeighted(&p, pairs.points.data(), pairs.lines.data(), w.data(), n, r.get()); break;
        case 2: code = cmath_pointToLineFitVector(&p, &points.v, &lines.v, r.get()); break;
        default: code = cmath_pointToLineFitWeightedVector(&p, &points.v, &lines.v, &weights.v, r.get()); break;
    }
    expectSound(code, r.value, kInf);
    if (code >= 0) {
        EXPECT_TRUE(std::isfinite(r->rmsError));
    }
    return {code, r->xform, r->rmsError};
}

void expectLineFit(const ExtremeLines& pairs, const cmath_xformLinear& expected, Real magnitude, bool mustSucceed,
                   int form) {
    const ExtremeFit f = fitLines(pairs, form);
    if (f.code < 0) {
        // Singular is the only failure allowed here, where the point-to-point fits report
        // underdetermined.
        EXPECT_EQ(f.code, csys_err_singular);
        EXPECT_FALSE(mustSucceed) << "code " << f.code;
        return;
    }
    expectTransform(f.xform, expected, magnitude);
    // The tolerance grows with the magnitude that the caller passes, because the distances
    // themselves are differences of numbers of that size.
    EXPECT_LE(std::fabs(Real(f.rms) - std::sqrt(lineSquaredError(expected, pairs) / Real(pairs.points.size()))),
              1e-9 * (1 + magnitude));
}

TEST(PointToLineExtremes, FarPairsGiveTheirTransformOrSingular) {
    for (double far : kFarValues) {
        SCOPED_TRACE("point x at " + std::to_string(far));
        std::vector<cmath_vect> points = kSource;
        // The line for this point is built from its far image below, so the pairs remain
        // consistent and kLineTruth stays the solution.
        points[kFar] = {far, 1};
        const ExtremeLines onLines = linesThrough(points, 0.0);
        // The normal equations of a point that far out beside points near 1
        // have a condition above the solve's limit of 1e12 (singular).
        const Real magnitude = matrixNorm(kLineTruth.m) * far;
        // Success is not demanded at any of these distances; what is checked is that a transform,
        // when one is given, is the right one.
        forEveryForm([&](int form) { expectLineFit(onLines, kLineTruth, magnitude, false, form); });

        SCOPED_TRACE("line distance at " + std::to_string(far));
        ExtremeLines outlier = linesThrough(kSource, 0.0);
        // Changes only the right side of the equations. The points and directions, and with them
        // the condition of the system, stay as they were, so the fit must succeed up to 1e154; at
        // 1e300 it may also refuse.
        outlier.lines[kFar].distance = far;
        const cmath_xformLinear reference = referenceToLines(outlier.points, outlier.lines);
        forEveryForm([&](int form) { expectLineFit(outlier, reference, far, far <= 1e154, form); });
    }
}

TEST(PointToLineExtremes, ScaledPairsGiveTheScaledTransform) {
    // The noise of 1e-3 gives a residual above 0, which the relative RMS comparison at the end
    // depends on.
    const ExtremeLines pairs = linesThrough(kSource, 1e-3);
    const ExtremeFit unscaled = fitLines(pairs, 0);
    ASSERT_EQ(unscaled.code, 0);
    for (double scale : kScales) {
        SCOPED_TRACE("scaled by " + std::to_string(std::log10(scale)));
        ExtremeLines scaled = pairs;
        for (auto& p : scaled.points) p = {p.x * scale, p.y * scale};
        // A line's direction does not depend on scale, so the distance is all that changes.
        // Scaling the points without the distances would pose a different problem.
        for (auto& l : scaled.lines) l.distance *= scale;
        forEveryForm([&](int form) {
            const ExtremeFit f = fitLines(scaled, form);
            ASSERT_EQ(f.code, 0);
            cmath_xformLinear want = unscaled.xform;
            want.t = {want.t.x * scale, want.t.y * scale};
            expectTransform(f.xform, want, 0);
            // Compared after dividing by the scale at every scale here; at the large ones this
            // repeats the check above in relative terms, and at the small ones it is the check
            // that counts.
            EXPECT_NEAR(f.xform.t.x / scale, unscaled.xform.t.x, 1e-9);
            EXPECT_NEAR(f.xform.t.y / scale, unscaled.xform.t.y, 1e-9);
            EXPECT_NEAR(f.rms / scale, unscaled.rms, 1e-9 * unscaled.rms);
        });
    }
}

}  // namespace
