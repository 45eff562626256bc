// Bad input for every registration entry point: the point-to-point and
// point-to-line fits in all four forms (array, weighted array, vector,
// weighted vector) and the point-to-line accumulator. Every case answers with
// a code, changes accepted only on success and never reports a non-finite
// transform as a success. Where a code is fixed for the case it is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace {

// Two parallel suites, one per kind of fit, each with a table of awkward data and a test of the
// argument checks; a last test feeds the accumulator directly. The table tests send a row through
// the array and the vector form, with and without weights, and hand the code and the record to
// expectSound. That check depends on accepted having been set to kStale before the call, as this
// is how an untouched record is recognised. The argument tests reuse one record over many refused
// calls and look at it again at the end, so any successful call in between has to be undone.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used only together with a NULL array. The real arrays hold five or six items, so a fit that
// believed this count would read far past their end.
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();
constexpr uint32_t kStale = 7;  // an accepted value no fit writes

using PointResult = cfit_test::Scoped<cmath_pointToPointFitResult, cmath_pointToPointFitResult_construct,
                                      cmath_pointToPointFitResult_destruct>;
using LineResult = cfit_test::Scoped<cmath_pointToLineFitResult, cmath_pointToLineFitResult_construct,
                                     cmath_pointToLineFitResult_destruct>;

using cfit_test::LineVector;
using cfit_test::PointVector;
using WeightVector = cfit_test::DoubleVector;

bool finiteXform(const cmath_xformLinear& x) {
    // All six numbers, the shift and the 2x2 matrix, must be finite; the matrix is not checked for
    // being invertible.
    return std::isfinite(x.t.x) && std::isfinite(x.t.y) && std::isfinite(x.m.m00) && std::isfinite(x.m.m01) &&
           std::isfinite(x.m.m10) && std::isfinite(x.m.m11);
}

// A success reports a finite transform and sets accepted from rmsError (a
// NaN error counts as accepted); a failure leaves accepted as it was.
template <class Result>
void expectSound(int32_t code, const Result& r, double rmsLimit) {
    // The caller must have set accepted to kStale before the fit, or this comparison means
    // nothing.
    if (code < 0) {
        EXPECT_EQ(r.accepted, kStale) << code;
        return;
    }
    EXPECT_TRUE(finiteXform(r.xform));
    // Written as "not below 0" because a NaN error must pass: NaN < 0.0 is false, while a check
    // for >= 0.0 would fail.
    EXPECT_FALSE(r.rmsError < 0.0);
    // The comparison is arranged so that NaN falls on the accepted side, since NaN >= rmsLimit is
    // false. With the limit of infinity that both table tests pass, a finite error must give 1 and
    // an infinite one 0.
    EXPECT_EQ(r.accepted, r.rmsError >= rmsLimit ? 0u : 1u) << r.rmsError;
}

// The fifth point lies off the centre of the square, so the set has no symmetry that would let a
// wrong rotation fit as well as the right one.
std::vector<cmath_vect> square(double s = 1.0) {
    return {{0, 0}, {s, 0}, {s, s}, {0, s}, {0.5 * s, 0.25 * s}};
}

std::vector<cmath_vect> moved(const std::vector<cmath_vect>& points) {
    std::vector<cmath_vect> out;
    // A rotation, as 0.8 and 0.6 square to a sum of 1, then a shift of (3, -1): (1, 0) becomes
    // (3.8, -0.4). For points near 1e-300 the shift swallows the rest in rounding, so all targets
    // come out as (3, -1) while the sources still differ.
    for (auto p : points) out.push_back({0.8 * p.x - 0.6 * p.y + 3.0, 0.6 * p.x + 0.8 * p.y - 1.0});
    return out;
}

// Takes the points by value, so the caller's set stays intact for the other rows. The index must
// be within the set.
std::vector<cmath_vect> with(std::vector<cmath_vect> points, std::size_t i, cmath_vect p) {
    points[i] = p;
    return points;
}

std::vector<double> unitWith(std::size_t n, std::size_t i, double w) {
    // The parentheses matter: they ask for n entries of 1.0, whereas braces would try to make a
    // list of the two values.
    std::vector<double> out(n, 1.0);
    out[i] = w;
    return out;
}

// ---------------------------------------------------------------------------
// Point-to-point

struct PointCase {
    std::string name;
    std::vector<cmath_vect> target, source;
    std::optional<std::vector<double>> weights;  // none: unit weights (NULL in the weighted array form)
    std::optional<int32_t> code;                 // none: any negative code, or a sound success
    std::optional<uint32_t> dof = std::nullopt;  // none: every family
};

std::vector<PointCase> pointCases() {
    // b is the source and a its moved image, so a correct fit that maps source to target has an
    // error of about 0.
    const auto b = square();
    const auto a = moved(b);
    // Five equal points give the affine and similarity families no extent from which to find a
    // scale, hence the fixed refusal in the rows for those two.
    const auto same = std::vector<cmath_vect>(5, cmath_vect{2, 3});
    // Two pairs give four equations: enough for the four unknowns of a similarity, too few for the
    // six of an affine transform, so the same data has two rows with different codes. The negative
    // weight leaves a total of 3.5. Weights of 1e300 still have a finite sum, 5e300, but the
    // product of two of them overflows. Where the answer depends on such rounding or overflow, no
    // code is fixed.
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
        {"weights of 1e300", a, b, std::vector<double>(5, 1e300), std::nullopt},
    };
}

// The count comes from target alone, so a row must give source the same length, and weights too if
// it has them.
int32_t fitPointsArray(const PointCase& c, uint32_t dof, bool weighted, cmath_pointToPointFitResult* r) {
    cmath_pointToPointFitParams p;
    cmath_pointToPointFitParams_init(&p);
    p.dof = dof;
    const auto n = static_cast<int32_t>(c.target.size());
    if (!weighted) return cmath_pointToPointFit(&p, c.target.data(), c.source.data(), n, r);
    // A row without weights passes NULL here, which must act as unit weights: the same fixed code
    // is expected as from the unweighted call.
    return cmath_pointToPointFitWeighted(&p, c.target.data(), c.source.data(), c.weights ? c.weights->data() : nullptr,
                                         n, r);
}

// Has the same signature as fitPointsArray, so that the test can loop over pointers to both.
int32_t fitPointsVector(const PointCase& c, uint32_t dof, bool weighted, cmath_pointToPointFitResult* r) {
    cmath_pointToPointFitParams p;
    cmath_pointToPointFitParams_init(&p);
    p.dof = dof;
    const PointVector target(c.target), source(c.source);
    if (!weighted) return cmath_pointToPointFitVector(&p, &target.v, &source.v, r);
    // The vector form gets real unit weights where the array form gets NULL, so both weighted
    // forms solve the same problem. The local vectors live until the call has returned.
    const WeightVector weights(c.weights.value_or(std::vector<double>(c.target.size(), 1.0)));
    return cmath_pointToPointFitWeightedVector(&p, &target.v, &source.v, &weights.v, r);
}

TEST(PointToPointBadInput, EveryFormAnswersEveryCase) {
    for (const PointCase& c : pointCases()) {
        for (uint32_t dof : {3u, 4u, 5u, 6u}) {
            // Rows whose code holds for one family are skipped for the others; a row without dof
            // runs for all four.
            if (c.dof && *c.dof != dof) continue;
            for (auto* form : {&fitPointsArray, &fitPointsVector}) {
                for (bool weighted : {false, true}) {
                    // An unweighted call would ignore the row's weights and solve the ordinary
                    // problem, so a code such as the one for "all weights 0" would not apply. A
                    // row without weights and without dof therefore makes 4 * 2 * 2 = 16 calls,
                    // and one with weights 8.
                    if (c.weights && !weighted) continue;
                    SCOPED_TRACE(c.name + ", dof " + std::to_string(dof) + (form == &fitPointsArray ? ", array" : ", vector") +
                                 (weighted ? ", weighted" : ""));
                    // A new record for each call, so an accepted value written by one success
                    // cannot be taken for the answer of the next call.
                    PointResult r;
                    r->accepted = kStale;
                    const int32_t code = form(c, dof, weighted, r.get());
                    if (c.code) {
                    EXPECT_EQ(code, *c.code);
                }
                    // The limit is left as init set it, so passing infinity here also expects that
                    // default to accept every finite error.
                    expectSound(code, r.value, kInf);
                }
            }
        }
    }
}

// Counts of the array forms, sizes of the vector forms, parameters and
// pointers: the codes of the argument checks, nothing written.
TEST(PointToPointBadInput, ArgumentsAreChecked) {
    const auto b = square();
    const auto a = moved(b);
    const std::vector<double> w(5, 1.0);
    cmath_pointToPointFitParams p;
    ASSERT_EQ(cmath_pointToPointFitParams_init(&p), 0);
    PointResult r;
    r->accepted = kStale;
    // A copy of the untouched transform, compared at the end to show that no refused call wrote to
    // it.
    const cmath_xformLinear before = r->xform;

    struct CountCase {
        const char* name;
        const cmath_vect *target, *source;
        const double* weights;
        int32_t count;
        int32_t code;
    };
    // The rows also fix which check wins. With count 0 and no arrays the answer is
    // underdetermined, so NULL is an error only when there are pairs to read. The INT32_MAX rows
    // pair the count with a NULL array and so must be refused before any element is read.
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
        // Both array forms must give the same code, which keeps their argument checks in step.
        EXPECT_EQ(cmath_pointToPointFit(&p, c.target, c.source, c.count, r.get()), c.code);
        EXPECT_EQ(cmath_pointToPointFitWeighted(&p, c.target, c.source, c.weights, c.count, r.get()), c.code);
        EXPECT_EQ(r->accepted, kStale);
    }

    // The short vectors hold four entries against five, the smallest difference there is.
    const PointVector target(a), source(b), shortSource(std::vector<cmath_vect>(b.begin(), b.end() - 1));
    const WeightVector weights(w), shortWeights(std::vector<double>(4, 1.0));
    EXPECT_EQ(cmath_pointToPointFitVector(&p, &target.v, &shortSource.v, r.get()), cmath_err_sizeMismatch);
    EXPECT_EQ(cmath_pointToPointFitWeightedVector(&p, &target.v, &shortSource.v, &weights.v, r.get()),
              cmath_err_sizeMismatch);
    EXPECT_EQ(cmath_pointToPointFitWeightedVector(&p, &target.v, &source.v, &shortWeights.v, r.get()),
              cmath_err_sizeMismatch);

    // Starts with two faults at once to pin the order of the checks: rmsLimit is reported first,
    // and dof 7 comes to light only when the limit passes.
    cmath_pointToPointFitParams bad = p;
    bad.rmsLimit = -1.0;
    bad.dof = 7;
    EXPECT_EQ(cmath_pointToPointFit(&bad, a.data(), b.data(), 5, r.get()), cmath_err_badRmsLimit);
    bad.rmsLimit = kNaN;  // passes
    EXPECT_EQ(cmath_pointToPointFit(&bad, a.data(), b.data(), 5, r.get()), cmath_err_badMode);
    // Now below the valid range instead of above it, and through the vector form, which must check
    // its parameters too.
    bad.dof = 0;
    EXPECT_EQ(cmath_pointToPointFitVector(&bad, &target.v, &source.v, r.get()), cmath_err_badMode);
    EXPECT_EQ(r->accepted, kStale);

    const int32_t null = csys_err_nullPointer;
    EXPECT_EQ(cmath_pointToPointFitParams_init(nullptr), null);
    EXPECT_EQ(cmath_pointToPointFitParams_validate(nullptr), null);
    EXPECT_EQ(cmath_pointToPointFitResult_construct(nullptr), null);
    EXPECT_EQ(cmath_pointToPointFitResult_constructCopy(nullptr, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitResult_constructCopy(r.get(), nullptr), null);
    EXPECT_EQ(cmath_pointToPointFitResult_assign(nullptr, r.get()), null);
    EXPECT_EQ(cmath_pointToPointFitResult_assign(r.get(), nullptr), null);
    // Unlike the other calls in this list, destroying NULL is a success.
    EXPECT_EQ(cmath_pointToPointFitResult_destruct(nullptr), 0);
    // From here on a single argument is NULL in each call and the others are usable, so no other
    // check can explain the code.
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
    // Still kStale after every refused call since the record was made, as no call in this test is
    // expected to succeed.
    EXPECT_EQ(r->accepted, kStale);
    // Compares bytes, so even a change that leaves the values numerically equal, such as 0.0 to
    // -0.0, would be noticed.
    EXPECT_EQ(std::memcmp(&r->xform, &before, sizeof before), 0);
}

// ---------------------------------------------------------------------------
// Point-to-line

cmath_shapeFLine lineAt(double angle, double distance) {
    cmath_shapeFLine line;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(cmath_shapeFLine_initCosSinDistance(&line, std::cos(angle), std::sin(angle), distance), 0);
    return line;
}

// Six points on their lines: three on horizontal lines, three on vertical
// ones (scaled by s).
struct LinePairs {
    // Entry i here belongs to entry i of lines, and both must have the same length, since the
    // array form passes a single count.
    std::vector<cmath_vect> points;
    std::vector<cmath_shapeFLine> lines;
};

LinePairs onTheirLines(double s = 1.0) {
    LinePairs p;
    // The points are spread in both axes, so that together with two line directions all six
    // unknowns are fixed.
    const cmath_vect pts[] = {{0, 0}, {s, 2 * s}, {3 * s, s}, {0, s}, {2 * s, 0}, {s, 3 * s}};
    for (int i = 0; i < 6; ++i) {
        const cmath_vect q = pts[i];
        // Horizontal: cos*y - sin*x = d with direction (1, 0): d = y; vertical, direction (0, 1): d = -x.
        p.points.push_back(q);
        // With s = 1, point 1 is (1, 2) and gets the horizontal line with distance 2; point 4 is
        // (2, 0) and gets the vertical line with distance -2, as cos*0 - sin*2 = -2. The cosine of
        // this angle is about 6e-17 rather than 0, so the vertical lines hold their points up to
        // rounding.
        p.lines.push_back(i < 3 ? lineAt(0.0, q.y) : lineAt(1.5707963267948966, -q.x));
    }
    return p;
}

// Moves one point off its line and leaves the line alone; p is a copy, so the shared good pairs do
// not change.
LinePairs withPoint(LinePairs p, std::size_t i, cmath_vect q) {
    p.points[i] = q;
    return p;
}

// The counterpart of withPoint: the point stays and its line is replaced.
LinePairs withLine(LinePairs p, std::size_t i, cmath_shapeFLine line) {
    p.lines[i] = line;
    return p;
}

struct LineCase {
    std::string name;
    LinePairs pairs;
    // None means unit weights: NULL in the weighted array form, a vector of ones in the weighted
    // vector form.
    std::optional<std::vector<double>> weights;
    // None leaves the code open; expectSound still applies, and the test adds its own check for
    // rows that must not succeed.
    std::optional<int32_t> code;
};

std::vector<LineCase> lineCases() {
    const LinePairs good = onTheirLines();
    cmath_shapeFLine nanLine = good.lines[0];
    // Written into the field directly, after a normal construction, so the bad value reaches the
    // fit and not the line's initialiser.
    nanLine.distance = kNaN;
    cmath_shapeFLine infLine = good.lines[4];
    infLine.distance = kInf;
    // Twelve pairs, each of the six twice. Repeating every pair only doubles its weight, so the
    // fit must still succeed.
    LinePairs duplicated = good;
    duplicated.points.insert(duplicated.points.end(), good.points.begin(), good.points.end());
    duplicated.lines.insert(duplicated.lines.end(), good.lines.begin(), good.lines.end());
    LinePairs oneDirection = good;
    // Replaces the three vertical lines by horizontal ones through the same points. Now a move
    // along x changes no distance, so that part of the transform is undetermined although every
    // point lies on its line.
    for (std::size_t i = 3; i < 6; ++i) oneDirection.lines[i] = lineAt(0.0, oneDirection.points[i].y);
    // Six pairs are enough by count, but they all state the same equation. The point is also off
    // its line: cos(0.3)*2 - sin(0.3)*1 is about 1.6, not 1.
    const LinePairs coincident{std::vector<cmath_vect>(6, cmath_vect{1, 2}), std::vector<cmath_shapeFLine>(6, lineAt(0.3, 1.0))};
    // A NaN or infinite coordinate or line distance has a fixed code here, unlike in the
    // point-to-point table, where such rows are left open. Bad weights have none in this table.
    // The row without pairs has none either, but the test requires a negative code for it.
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

// Takes the count from the points, so lines and any weights must be equally long.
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
    // Built from the number of points when the row has no weights, so the sizes agree and the size
    // check cannot be what refuses the call.
    const WeightVector weights(c.weights.value_or(std::vector<double>(c.pairs.points.size(), 1.0)));
    return cmath_pointToLineFitWeightedVector(&p, &points.v, &lines.v, &weights.v, r);
}

TEST(PointToLineBadInput, EveryFormAnswersEveryCase) {
    for (const LineCase& c : lineCases()) {
        for (auto* form : {&fitLinesArray, &fitLinesVector}) {
            for (bool weighted : {false, true}) {
                // Weights belong to the weighted call alone, so a row with weights makes two
                // calls, one for each form, and a row without makes four.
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
                    // Looking at the first weight is enough to pick out the "all weights 0" row:
                    // the other weighted rows start with 1 or 1e300, their odd value sitting at
                    // index 1 or 3. A new row whose first weight is 0 would fall under this rule
                    // too.
                    EXPECT_LT(code, 0);
                }
                expectSound(code, r.value, kInf);
            }
        }
    }
}

TEST(PointToLineBadInput, ArgumentsAreChecked) {
    const LinePairs good = onTheirLines();
    const cmath_vect* pts = good.points.data();
    const cmath_shapeFLine* lns = good.lines.data();
    // Six weights, matching the good pairs, so that weights are not the reason for any refusal in
    // the count table.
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
        int32_t code;  // 0: any negative code
    };
    // Here 0 can stand for "any negative code", because a success is not expected in any of these
    // rows. A count of 0 has no fixed code for this fit, with or without arrays, while negative
    // counts and missing arrays do.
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
        const int32_t plain = cmath_pointToLineFit(&p, c.points, c.lines, c.count, r.get());
        // The weights stay valid even in the rows without arrays, so the NULL under test is that
        // of the points or lines.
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

    // One point fewer than there are lines, and below one weight more than there are pairs: a
    // mismatch must be refused in either direction.
    const PointVector points(good.points), shortPoints(std::vector<cmath_vect>(pts, pts + 5));
    const LineVector lines(good.lines);
    const WeightVector weights(w), longWeights(std::vector<double>(7, 1.0));
    EXPECT_EQ(cmath_pointToLineFitVector(&p, &shortPoints.v, &lines.v, r.get()), cmath_err_sizeMismatch);
    EXPECT_EQ(cmath_pointToLineFitWeightedVector(&p, &shortPoints.v, &lines.v, &weights.v, r.get()),
              cmath_err_sizeMismatch);
    EXPECT_EQ(cmath_pointToLineFitWeightedVector(&p, &points.v, &lines.v, &longWeights.v, r.get()),
              cmath_err_sizeMismatch);

    cmath_pointToLineFitParams bad = p;
    // Two faults again, and the limit is reported first. Minus infinity shows that the check for a
    // negative limit has no lower end.
    bad.rmsLimit = -kInf;
    // A value the point-to-point fit takes but this one refuses; the call further down succeeds
    // with 6.
    bad.dof = 3;
    EXPECT_EQ(cmath_pointToLineFit(&bad, pts, lns, 6, r.get()), cmath_err_badRmsLimit);
    bad.rmsLimit = kNaN;  // passes
    EXPECT_EQ(cmath_pointToLineFitVector(&bad, &points.v, &lines.v, r.get()), cmath_err_badMode);
    EXPECT_EQ(r->accepted, kStale);
    // A NaN limit accepts every fit.
    bad.dof = 6;
    EXPECT_EQ(cmath_pointToLineFit(&bad, pts, lns, 6, r.get()), 0);
    EXPECT_EQ(r->accepted, 1u);
    // The call just above succeeded and set accepted to 1. Without this reset the comparison at
    // the end of the test could not hold.
    r->accepted = kStale;

    const int32_t null = csys_err_nullPointer;
    cfit_pointLineVals vals;
    cmath_xformLinear xform;
    double rms = 0.0;
    // Empty sums are enough: they serve as the usable argument next to a NULL one, and the call
    // must be refused before they matter.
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
    // The numbers describe the line y = 0 and the point (1, 1) with weight 1, an ordinary pair, so
    // the missing accumulator is the sole fault.
    EXPECT_EQ(cmath_pointToLineFitUpdateValsWeighted_(0, 1, 0, 1, 1, 1, nullptr), null);
    EXPECT_EQ(cmath_pointToLineFit6Dof_(nullptr, &xform), null);
    EXPECT_EQ(cmath_pointToLineFit6Dof_(&vals, nullptr), null);
    EXPECT_EQ(cmath_pointToLineFitRmsError_(nullptr, &xform, &rms), null);
    EXPECT_EQ(cmath_pointToLineFitRmsError_(&vals, nullptr, &rms), null);
    EXPECT_EQ(cmath_pointToLineFitRmsError_(&vals, &xform, nullptr), null);
    // Covers the calls made since the reset above, which are all refusals.
    EXPECT_EQ(r->accepted, kStale);
}

// The accumulator on awkward sums: the solve refuses an empty or non-finite
// system with a code and leaves the transform; the RMS is never negative.
TEST(PointToLineBadInput, AccumulatorOnAwkwardSums) {
    struct AccCase {
        const char* name;
        // The line is a*x + b*y + c = 0, followed by the point and its weight, in the order the
        // update function takes them.
        double a, b, c, px, py, w;
        // How often the same pair is added; 0 leaves the sums as init made them.
        int32_t repeat;
    };
    // Eight repeats exceed the six unknowns, so a refusal cannot come from a small count but must
    // come from the sums. In the last row the pair is ordinary, with a residual of 0.6*1 + 0.8*2 +
    // 1 = 3.2, yet eight copies of one equation still fix one direction. In the row of huge values
    // the products overflow.
    const AccCase cases[] = {
        {"empty", 0, 1, 0, 0, 0, 1, 0},
        {"NaN offset", 0, 1, kNaN, 1, 2, 1, 8},
        {"infinite point", 1, 0, 1, kInf, 2, 1, 8},
        {"NaN weight", 0, 1, 1, 1, 2, kNaN, 8},
        {"huge values", 1e300, 1e300, 1e300, 1e300, 1e300, 1e300, 8},
        {"one repeated pair", 0.6, 0.8, 1, 1, 2, 1, 8},
    };
    for (const AccCase& c : cases) {
        SCOPED_TRACE(c.name);
        cfit_pointLineVals vals;
        ASSERT_EQ(cfit_pointLineVals_init_(&vals), 0);
        // The updates must answer 0 even for NaN and infinity: the accumulator takes them in, and
        // it is left to the solve to refuse the result.
        for (int32_t i = 0; i < c.repeat; ++i)
            EXPECT_EQ(cmath_pointToLineFitUpdateValsWeighted_(c.a, c.b, c.c, c.px, c.py, c.w, &vals), 0);
        cmath_xformLinear xform;
        ASSERT_EQ(cmath_xformLinear_initIdentity(&xform), 0);
        const cmath_xformLinear identity = xform;
        const int32_t code = cmath_pointToLineFit6Dof_(&vals, &xform);
        EXPECT_LT(code, 0);
        // The transform passed in must survive a failed solve bit for bit, which also means the
        // RMS call below works on the identity.
        EXPECT_EQ(std::memcmp(&xform, &identity, sizeof xform), 0);
        // Starts below 0, so the last check also fails if the function returns 0 without writing
        // its output.
        double rms = -1.0;
        EXPECT_EQ(cmath_pointToLineFitRmsError_(&vals, &xform, &rms), 0);
        // NaN passes this check, as it must for the rows whose sums are not finite.
        EXPECT_FALSE(rms < 0.0);
    }
}

}  // namespace
