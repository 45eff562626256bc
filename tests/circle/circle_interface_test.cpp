// Circle fit interface: parameter records, the result record lifecycle, the
// entry point checks in their order, dispatch, the weighted Kasa fit
// against an independent least-squares solve, acceptance, and the moment
// sums and RMS the fits are built on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "circle_test_support.hpp"
#include "src/circle/circle_moments.hpp"
#include "src/circle/fixed_radius_moments.hpp"

namespace {

using namespace circle_test;
using cfit_test::points;

TEST(CircleFitParams, InitWritesDefaults) {
    cmath_circleFitParams p{7, -3.0, 9, -2.0, 8, 5};
    EXPECT_EQ(cmath_circleFitParams_init(&p), 0);
    EXPECT_EQ(p.numIgnore, 0);
    EXPECT_EQ(p.rmsLimit, kInf);
    EXPECT_EQ(p.radiusMode, 0u);
    EXPECT_EQ(p.radius, 1.0);
    EXPECT_EQ(p.method, 0u);
    EXPECT_EQ(p.refine, 0u);
    EXPECT_EQ(cmath_circleFitParams_validate(&p), 0);
    EXPECT_EQ(cmath_circleFitParams_init(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_circleFitParams_validate(nullptr), csys_err_nullPointer);
}

// _validate and every entry point test the fields in one order; a NaN
// passes, and the combinations are left to the entry points.
TEST(CircleFitParams, ValidateChecksInOrder) {
    struct Case {
        Params p;
        int32_t expected;
    };
    const Case cases[] = {
        {{}, 0},
        {{.rmsLimit = 0.0, .radius = 0.0}, 0},
        {{.rmsLimit = kNaN, .radius = kNaN}, 0},
        {{.numIgnore = 1, .method = 2}, 0},
        {{.radiusMode = 1, .method = 3}, 0},
        {{.numIgnore = -1, .rmsLimit = -1.0}, cmath_err_badNumIgnore},
        {{.rmsLimit = -0.5, .radius = -1.0}, cmath_err_badRmsLimit},
        {{.radiusMode = 2, .radius = -1e-300}, cmath_err_badRadius},
        {{.radiusMode = 2, .method = 5}, cmath_err_badMode},
        {{.radiusMode = 0xFFFFFFFFu}, cmath_err_badMode},
        {{.method = 5}, cmath_err_badMethod},
    };
    for (const Case& c : cases) {
        const cmath_circleFitParams p = c.p.get();
        EXPECT_EQ(cmath_circleFitParams_validate(&p), c.expected)
            << c.p.numIgnore << " " << c.p.rmsLimit << " " << c.p.radiusMode;
    }
}

// ---------------------------------------------------------------------------
// Entry point checks, each in its own order
// ---------------------------------------------------------------------------

enum class Entry { array, vector, weighted, weightedVector };

const char* nameOf(Entry e) {
    switch (e) {
        case Entry::array: return "cmath_circleFit";
        case Entry::vector: return "cmath_circleFitVector";
        case Entry::weighted: return "cmath_circleFitWeighted";
        case Entry::weightedVector: return "cmath_circleFitWeightedVector";
    }
    return "";
}

// Calls one entry point; the weight vector may be shorter than the points.
int32_t callEntry(Entry e, const std::vector<cmath_vect>& pts, const std::vector<double>& w,
                  const cmath_circleFitParams& p, cmath_circleFitResult* r) {
    switch (e) {
        case Entry::array: return fit(pts, p, r);
        case Entry::vector: {
            PointVector v(pts);
            return cmath_circleFitVector(&v.v, &p, r);
        }
        case Entry::weighted: {
            // The array form takes one weight per point.
            std::vector<double> padded = w;
            padded.resize(std::max(w.size(), pts.size()), 1.0);
            return fitWeighted(pts, padded, p, r);
        }
        case Entry::weightedVector: {
            PointVector v(pts);
            cfit_test::DoubleVector wv(w);
            return cmath_circleFitWeightedVector(&v.v, &wv.v, &p, r);
        }
    }
    return 0;
}

struct CheckCase {
    Params p;
    int points;
    int weights;
    int32_t array, vector, weighted, weightedVector;
};

int32_t expectedFor(const CheckCase& c, Entry e) {
    switch (e) {
        case Entry::array: return c.array;
        case Entry::vector: return c.vector;
        case Entry::weighted: return c.weighted;
        case Entry::weightedVector: return c.weightedVector;
    }
    return 0;
}

constexpr int32_t kNumIgnore = cmath_err_badNumIgnore;
constexpr int32_t kRmsLimit = cmath_err_badRmsLimit;
constexpr int32_t kRadius = cmath_err_badRadius;
constexpr int32_t kMode = cmath_err_badMode;
constexpr int32_t kMethod = cmath_err_badMethod;
constexpr int32_t kFew = cmath_err_tooFewPoints;
constexpr int32_t kConflict = cmath_err_paramConflict;
constexpr int32_t kWithWeights = cmath_err_ignoreWithWeights;
constexpr int32_t kMismatch = cmath_err_weightCountMismatch;

// Each row: parameters, point and weight counts, and the code of each entry
// point. The rows pair failing checks so that the first in each entry
// point's own order is the one reported.
const CheckCase kCheckCases[] = {
    {{.numIgnore = -1, .rmsLimit = -1.0}, 5, 5, kNumIgnore, kNumIgnore, kNumIgnore, kNumIgnore},
    {{.rmsLimit = -1.0, .radius = -1.0}, 5, 5, kRmsLimit, kRmsLimit, kRmsLimit, kRmsLimit},
    {{.radiusMode = 2, .radius = -1.0}, 5, 5, kRadius, kRadius, kRadius, kRadius},
    {{.radiusMode = 2, .method = 5}, 5, 5, kMode, kMode, kMode, kMode},
    {{.method = 5}, 2, 1, kMethod, kMethod, kMethod, kMethod},
    // numIgnore 1 with method 2: too few points before the conflict in the
    // array forms; the vector form checks no count for it; the weighted form
    // counts 3 points first, then refuses numIgnore with weights.
    {{.numIgnore = 1, .method = 2}, 3, 3, kFew, kConflict, kWithWeights, kFew},
    {{.numIgnore = 1, .method = 2}, 4, 4, kConflict, kConflict, kWithWeights, kWithWeights},
    {{.numIgnore = 1}, 2, 2, kFew, kFew, kFew, kFew},
    {{.numIgnore = 1}, 3, 3, kFew, kFew, kWithWeights, kFew},
    {{.numIgnore = 3}, 5, 4, kFew, kFew, kWithWeights, kFew},
    {{.radiusMode = 1, .method = 3}, 5, 5, kConflict, kConflict, kConflict, kConflict},
    {{.radiusMode = 1, .method = 3}, 2, 2, kFew, kConflict, kFew, kFew},
    {{.radiusMode = 1, .method = 3}, 5, 4, kConflict, kConflict, kConflict, kConflict},
    // Methods 1 to 4 need three points through the vector form too.
    {{.method = 1}, 2, 2, kFew, kFew, kFew, kFew},
    {{}, 5, 4, 0, 0, 0, kMismatch},
};

// A failed check leaves the result as the caller passed it, except that
// cmath_circleFitWeighted empties ignoredIndices before its checks. The
// vector form counts the points of method 0 in the robust fit, after
// emptying ignoredIndices, which then leaves rmsError +infinity.
TEST(CircleFitEntry, ChecksInEachEntryPointsOrder) {
    const auto all = makeCircleSet({.cx = 2.0, .cy = -1.0, .r = 3.0, .count = 5});
    const Entry entries[] = {Entry::array, Entry::vector, Entry::weighted,
                             Entry::weightedVector};
    for (const CheckCase& c : kCheckCases) {
        const std::vector<cmath_vect> pts(all.begin(), all.begin() + c.points);
        const std::vector<double> w(static_cast<std::size_t>(c.weights), 1.0);
        const cmath_circleFitParams p = c.p.get();
        for (const Entry e : entries) {
            const int32_t expected = expectedFor(c, e);
            ScopedResult r;
            makeStale(r.get(), 1, {3, 1});
            EXPECT_EQ(callEntry(e, pts, w, p, r.get()), expected)
                << nameOf(e) << " numIgnore " << c.p.numIgnore << " method " << c.p.method
                << " points " << c.points;
            if (expected == 0) continue;
            EXPECT_EQ(r->accepted, 1u);
            expectSameCircle(r->circle, sentinelCircle());
            const bool inRobustFit = e == Entry::vector && c.p.method == 0 && expected == kFew;
            EXPECT_EQ(r->rmsError, inRobustFit ? kInf : -42.0) << nameOf(e);
            // The weighted vector form hands its later checks to the array form.
            const bool throughArray = e == Entry::weightedVector && expected == kWithWeights;
            const bool emptied = e == Entry::weighted || throughArray || inRobustFit;
            const std::vector<int32_t> stale{3, 1};
            EXPECT_EQ(ignored(r.value), emptied ? std::vector<int32_t>() : stale) << nameOf(e);
        }
    }
}

// Weights are tested in index order: -0.0 is not below zero, -1e-300 is,
// whatever the method.
TEST(CircleFitEntry, NegativeWeights) {
    const auto pts = makeCircleSet({.count = 5});
    struct Case {
        std::vector<double> w;
        uint32_t method;
        int32_t expected;
    };
    const Case cases[] = {
        {{1, -0.0, 1, 1, 1}, 0, 0},
        {{1, 1, -1e-300, 1, 1}, 0, cmath_err_negativeWeight},
        {{1, 1, 1, 1, -1e-300}, 2, cmath_err_negativeWeight},
    };
    for (const Case& c : cases) {
        ScopedResult r;
        const cmath_circleFitParams p = Params{.method = c.method}.get();
        EXPECT_EQ(fitWeighted(pts, c.w, p, r.get()), c.expected);
        cfit_test::DoubleVector wv(c.w);
        PointVector v(pts);
        EXPECT_EQ(cmath_circleFitWeightedVector(&v.v, &wv.v, &p, r.get()), c.expected);
    }
}

TEST(CircleFitEntry, NullArgumentsAreRefused) {
    const auto pts = makeCircleSet({.count = 5});
    const std::vector<double> w(5, 1.0);
    const cmath_circleFitParams p = Params{}.get();
    ScopedResult r;
    PointVector v(pts);
    cfit_test::DoubleVector wv(w);
    EXPECT_EQ(cmath_circleFit(pts.data(), 5, nullptr, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_circleFit(pts.data(), 5, &p, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_circleFit(nullptr, 5, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_circleFitVector(nullptr, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_circleFitWeighted(pts.data(), 5, nullptr, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_circleFitWeighted(nullptr, 5, w.data(), &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_circleFitWeightedVector(&v.v, nullptr, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_circleFitWeightedVector(nullptr, &wv.v, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_circleFit(pts.data(), -1, &p, r.get()), cmath_err_tooFewPoints);
}

// ---------------------------------------------------------------------------
// The Kasa fit against an independent least-squares solve
// ---------------------------------------------------------------------------

// Noisy points on a partial arc, where the Kasa circle differs visibly from
// the true one: all forms agree with the least-squares solve, the weighted
// ones with the weights applied.
TEST(CircleKasaFit, MatchesALeastSquaresSolve) {
    const auto pts = makeCircleSet(
        {.cx = 4.0, .cy = -2.0, .r = 5.0, .start = 0.3, .span = 2.0, .noise = 0.2, .count = 14});
    std::vector<double> w;
    for (std::size_t i = 0; i < pts.size(); ++i) w.push_back(0.25 + 0.5 * static_cast<double>(i % 4));
    const cmath_circle plain = referenceKasa(pts);
    const cmath_circle weighted = referenceKasa(pts, w);
    ASSERT_GT(std::fabs(plain.radius - weighted.radius), 1e-3);  // the weights matter
    const cmath_circleFitParams p = Params{}.get();

    ScopedResult r;
    ASSERT_EQ(fit(pts, p, r.get()), 0);
    expectNearCircle(r->circle, plain, cfit_test::kTight);
    EXPECT_NEAR(r->rmsError, rmsDistance(plain, pts), cfit_test::kTight);
    EXPECT_EQ(r->accepted, 1u);

    for (const Entry e : {Entry::weighted, Entry::weightedVector}) {
        ScopedResult rw;
        ASSERT_EQ(callEntry(e, pts, w, p, rw.get()), 0) << nameOf(e);
        expectNearCircle(rw->circle, weighted, cfit_test::kTight);
        EXPECT_NEAR(rw->rmsError, rmsDistance(weighted, pts, w), cfit_test::kTight);
        EXPECT_TRUE(ignored(rw.value).empty());
    }
}

// Points exactly on the circle (2, -1), 3 give that circle with no error.
TEST(CircleKasaFit, ExactCircleWithWeights) {
    const auto pts = makeCircleSet({.cx = 2.0, .cy = -1.0, .r = 3.0, .count = 7});
    const std::vector<double> w{1, 2, 0.5, 0, 3, 1, 1};
    ScopedResult r;
    ASSERT_EQ(fitWeighted(pts, w, Params{}.get(), r.get()), 0);
    expectNearCircle(r->circle, cmath_circle{{2.0, -1.0}, 3.0}, cfit_test::kExact * 10);
    EXPECT_NEAR(r->rmsError, 0.0, cfit_test::kExact);
    EXPECT_EQ(r->accepted, 1u);
}

// No circle: all weights zero, collinear or coincident points. The circle
// is not written.
TEST(CircleKasaFit, DegenerateInputs) {
    struct Case {
        const char* name;
        std::vector<cmath_vect> pts;
        std::vector<double> w;
    };
    const auto five = makeCircleSet({.count = 5});
    const Case cases[] = {
        {"zero weights", five, {0, 0, 0, 0, 0}},
        {"three collinear", points({{0, 0}, {1, 1}, {3, 3}}), {1, 1, 1}},
        {"collinear far out", points({{1e6, 2e6}, {1e6 + 1, 2e6 + 2}, {1e6 + 5, 2e6 + 10}}),
         {1, 2, 3}},
        {"coincident", points({{2, 2}, {2, 2}, {2, 2}, {2, 2}}), {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        ScopedResult r;
        makeStale(r.get(), 1, {});
        EXPECT_EQ(fitWeighted(c.pts, c.w, Params{}.get(), r.get()), cmath_err_degenerate)
            << c.name;
        expectSameCircle(r->circle, sentinelCircle());
        EXPECT_EQ(r->accepted, 1u) << c.name;
        if (c.name[0] == 'z') continue;  // the unweighted fit has no weights to be zero
        makeStale(r.get(), 1, {5});
        EXPECT_EQ(fit(c.pts, Params{}.get(), r.get()), cmath_err_degenerate) << c.name;
        expectSameCircle(r->circle, sentinelCircle());
        EXPECT_TRUE(ignored(r.value).empty());
    }
}

// ---------------------------------------------------------------------------
// Dispatch: algebraic methods, refinement and a fixed radius
// ---------------------------------------------------------------------------

// Gradient of 1/2 sum w (|p - c| - r)^2 over (cx, cy, r): zero where the
// geometric fit has converged.
std::array<double, 3> geometricGradient(const cmath_circle& c, std::span<const cmath_vect> pts,
                                        const std::vector<double>& w = {}) {
    std::array<double, 3> g{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const double wi = w.empty() ? 1.0 : w[i];
        const double dx = pts[i].x - c.center.x, dy = pts[i].y - c.center.y;
        const double d = std::hypot(dx, dy);
        g[0] += wi * (c.radius - d) * dx / d;
        g[1] += wi * (c.radius - d) * dy / d;
        g[2] += wi * (c.radius - d);
    }
    return g;
}

// A short noisy arc, where the fits differ.
std::vector<cmath_vect> shortArc() {
    return makeCircleSet({.cx = 1.0, .cy = 2.0, .r = 10.0, .start = 0.4, .span = 1.1,
                          .noise = 0.15, .count = 16, .seed = 7});
}

// Methods 1 to 4 through the unweighted forms: the algebraic fit with unit
// weights, its RMS measured as the distance RMS, nothing excluded.
TEST(CircleFitDispatch, AlgebraicMethodsWithUnitWeights) {
    const auto pts = shortArc();
    const std::vector<double> ones(pts.size(), 1.0);
    for (uint32_t method = 1; method <= 4; ++method) {
        ScopedResult direct, r;
        ASSERT_EQ(cf_algebraicCircleFitWeighted(pts.data(), static_cast<int32_t>(pts.size()),
                                                ones.data(), method, direct.get()),
                  0);
        makeStale(r.get(), 0, {4});
        ASSERT_EQ(fit(pts, Params{.method = method}.get(), r.get()), 0) << method;
        expectNearCircle(r->circle, direct->circle, cfit_test::kExact);
        EXPECT_NEAR(r->rmsError, rmsDistance(r->circle, pts), cfit_test::kTight);
        EXPECT_TRUE(ignored(r.value).empty());
        EXPECT_EQ(r->accepted, 1u);
    }
}

// refine runs the geometric fit from the first circle: afterwards the
// gradient of the geometric cost vanishes, over the kept points only, with
// the caller's weights in the weighted forms.
TEST(CircleFitDispatch, RefineReachesTheGeometricOptimum) {
    auto pts = shortArc();
    pts[5].x += 3.0;  // an outlier for the robust fit to exclude
    std::vector<double> w;
    for (std::size_t i = 0; i < pts.size(); ++i) w.push_back(i == 5 ? 0.0 : 1.0 + (i % 3));
    struct Case {
        const char* name;
        Entry entry;
        Params p;
    };
    const Case cases[] = {
        {"robust", Entry::array, {.numIgnore = 1, .refine = 1}},
        {"taubin", Entry::vector, {.method = 2, .refine = 1}},
        {"weighted kasa", Entry::weighted, {.refine = 1}},
        {"weighted pratt", Entry::weightedVector, {.method = 1, .refine = 1}},
    };
    for (const Case& c : cases) {
        ScopedResult r;
        ASSERT_EQ(callEntry(c.entry, pts, w, c.p.get(), r.get()), 0) << c.name;
        const bool weighted = c.entry == Entry::weighted || c.entry == Entry::weightedVector;
        const bool robust = c.p.numIgnore > 0;
        if (robust) {
            EXPECT_EQ(ignored(r.value), std::vector<int32_t>{5});
        }
        const auto used = robust ? without(pts, {5}) : pts;
        const std::vector<double> usedWeights = weighted ? w : std::vector<double>{};
        const auto g = geometricGradient(r->circle, used, usedWeights);
        for (const double gi : g) EXPECT_NEAR(gi, 0.0, 1e-6) << c.name;
        EXPECT_NEAR(r->rmsError, rmsDistance(r->circle, used, usedWeights), cfit_test::kTight);
        EXPECT_EQ(r->accepted, 1u);
    }
}

// A fixed radius asked for is the radius fitted: through the refinement
// after an algebraic method, and in the weighted forms also without refine.
TEST(CircleFitDispatch, FixedRadiusIsHonoured) {
    const auto pts = shortArc();
    const std::vector<double> w(pts.size(), 2.0);
    const double radius = 9.5;
    struct Case {
        const char* name;
        Entry entry;
        Params p;
    };
    const Case cases[] = {
        {"augmented taubin, refined", Entry::array,
         {.radiusMode = 1, .radius = radius, .method = 3, .refine = 1}},
        {"weighted kasa", Entry::weighted, {.radiusMode = 1, .radius = radius}},
        {"weighted corrected, refined", Entry::weightedVector,
         {.radiusMode = 1, .radius = radius, .method = 4, .refine = 1}},
    };
    for (const Case& c : cases) {
        ScopedResult r;
        ASSERT_EQ(callEntry(c.entry, pts, w, c.p.get(), r.get()), 0) << c.name;
        EXPECT_EQ(r->circle.radius, radius) << c.name;
        const auto g = geometricGradient(r->circle, pts);
        EXPECT_NEAR(g[0], 0.0, 1e-6) << c.name;
        EXPECT_NEAR(g[1], 0.0, 1e-6) << c.name;
        EXPECT_NEAR(r->rmsError, rmsDistance(r->circle, pts), cfit_test::kTight);
    }
}

// ---------------------------------------------------------------------------
// Acceptance
// ---------------------------------------------------------------------------

// An error exactly at the limit is not accepted, one just below it is; a
// NaN limit accepts, and a NaN error is accepted.
TEST(CircleFitEntry, AcceptanceAtTheBoundaries) {
    const auto pts = makeCircleSet({.r = 2.0, .noise = 0.1, .count = 9});
    const std::vector<double> w(pts.size(), 2.0);
    for (const Entry e : {Entry::array, Entry::weighted}) {
        ScopedResult r;
        ASSERT_EQ(callEntry(e, pts, w, Params{}.get(), r.get()), 0);
        const double error = r->rmsError;
        ASSERT_GT(error, 0.0);
        struct Case {
            double limit;
            uint32_t accepted;
        };
        for (const Case c : {Case{error, 0u}, Case{std::nextafter(error, kInf), 1u},
                             Case{kNaN, 1u}, Case{0.0, 0u}}) {
            ASSERT_EQ(callEntry(e, pts, w, Params{.rmsLimit = c.limit}.get(), r.get()), 0);
            EXPECT_EQ(r->accepted, c.accepted) << nameOf(e) << " " << c.limit;
        }
    }
    // A NaN point leaves no finite circle: a failure, not a NaN error
    // accepted, and accepted keeps its old value.
    ScopedResult r;
    auto withNaN = pts;
    withNaN[3].x = kNaN;
    r->accepted = 1;
    EXPECT_EQ(fit(withNaN, Params{.rmsLimit = 1.0}.get(), r.get()), cmath_err_degenerate);
    EXPECT_EQ(r->accepted, 1u);
}

// ---------------------------------------------------------------------------
// Moment sums and the weighted RMS
// ---------------------------------------------------------------------------

// Removing points restores the sums of the rest; the fixed-radius sums
// give the Kasa centre of the same points whatever the radius.
TEST(CircleMoments, RemoveRestoresAndFixedRadiusSharesTheCentre) {
    const auto pts = makeCircleSet(
        {.cx = 3.0, .cy = -1.0, .r = 2.0, .start = 0.2, .span = 2.5, .noise = 0.1, .count = 12});
    cfit::circle::CircleMoments all, rest;
    cfit::circle::FixedRadiusMoments fixed;
    ASSERT_EQ(all.init(), 0);
    ASSERT_EQ(rest.init(), 0);
    ASSERT_EQ(fixed.init(), 0);
    all.reference = rest.reference = fixed.reference = cmath_vect{2.5, 0.0};
    fixed.radius = 7.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        all.add(pts[i]);
        fixed.add(pts[i]);
        if (i >= 3) rest.add(pts[i]);
    }
    // Three extra points go in and out again.
    const auto extra = points({{9, 9}, {-4, 1}, {0, -6}});
    for (const cmath_vect& q : extra) fixed.add(q);
    for (const cmath_vect& q : extra) fixed.remove(q);
    for (std::size_t i = 0; i < 3; ++i) all.remove(pts[i]);

    cmath_circle fromRemoved, fromRest, fromFixed;
    ASSERT_EQ(all.solve(fromRemoved), 0);
    ASSERT_EQ(rest.solve(fromRest), 0);
    ASSERT_EQ(fixed.solve(fromFixed), 0);
    const cmath_circle ref = referenceKasa(std::span(pts).subspan(3));
    expectNearCircle(fromRemoved, ref, cfit_test::kTight);
    expectNearCircle(fromRest, ref, cfit_test::kTight);
    const cmath_circle refAll = referenceKasa(pts);
    EXPECT_NEAR(fromFixed.center.x, refAll.center.x, cfit_test::kTight);
    EXPECT_NEAR(fromFixed.center.y, refAll.center.y, cfit_test::kTight);
    EXPECT_EQ(fromFixed.radius, 7.0);
    EXPECT_EQ(fixed.n, 12);
}

TEST(CircleMoments, WeightedRmsSkipsZeroWeightsAndHasNoGuard) {
    const cmath_circle c{{1.0, 1.0}, 2.0};
    const auto pts = points({{3, 1}, {1, 4}, {1, 1}});  // distances 2, 3, 0
    const double w[] = {1.0, 3.0, 0.0};
    EXPECT_NEAR(cfit::circle::weightedCircleRms(c, pts, w), std::sqrt(3.0 / 4.0),
                cfit_test::kExact);
    EXPECT_NEAR(cfit::circle::weightedCircleRms(c, pts, nullptr), std::sqrt(5.0 / 3.0),
                cfit_test::kExact);
    const double zero[] = {0.0, 0.0, 0.0};
    EXPECT_TRUE(std::isnan(cfit::circle::weightedCircleRms(c, pts, zero)));
    EXPECT_TRUE(std::isnan(cfit::circle::weightedCircleRms(c, {}, nullptr)));
}

}  // namespace
