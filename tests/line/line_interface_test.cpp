// Line fit interface: parameter records, the result record lifecycle, the
// entry point checks and dispatch, acceptance, and what failures leave in
// the result record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "line_test_support.hpp"

namespace {

using namespace line_test;
using cfit_test::points;

TEST(LineFitParams, InitWritesDefaults) {
    cmath_lineFitParams p{7, -3.0, 9};
    EXPECT_EQ(cmath_lineFitParams_init(&p), 0);
    EXPECT_EQ(p.numIgnore, 0);
    EXPECT_EQ(p.rmsLimit, kInf);
    EXPECT_EQ(p.fitMode, 0);
    EXPECT_EQ(cmath_lineFitParams_validate(&p), 0);
}

// The same checks, in the same order, guard _validate and both entry points.
TEST(LineFitParams, ChecksInOrderOfPrecedence) {
    struct Case {
        int32_t numIgnore;
        double rmsLimit;
        int32_t fitMode;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 0.0, 0, 0},
        {0, kNaN, 1, 0},
        {0, -0.5, 0, cmath_err_badRmsLimit},
        {-1, -1.0, 0, cmath_err_badRmsLimit},
        {-1, -1.0, 5, cmath_err_badRmsLimit},
        {-1, 1.0, 0, cmath_err_badNumIgnore},
        {-1, 1.0, 2, cmath_err_badNumIgnore},
        {0, 1.0, 2, cmath_err_badMode},
        {0, 1.0, -1, cmath_err_badMode},
    };
    const auto pts = points({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}});
    for (const Case& c : cases) {
        const cmath_lineFitParams p{c.numIgnore, c.rmsLimit, c.fitMode};
        EXPECT_EQ(cmath_lineFitParams_validate(&p), c.expected) << c.numIgnore << " " << c.rmsLimit;
        if (c.expected == 0) continue;
        // A rejected call leaves every field of the record as it was.
        ScopedResult r;
        makeStale(r.get(), 1, {3, 1});
        EXPECT_EQ(fit(pts, p, r.get()), c.expected);
        EXPECT_EQ(r->accepted, 1u);
        expectSameLine(r->line, sentinelLine());
        EXPECT_EQ(r->rmsError, -42.0);
        EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{3, 1}));
    }
}

TEST(LineFitParams, NullRecordsAreRefused) {
    cmath_lineFitParams p;
    cmath_lineFitParams_init(&p);
    ScopedResult r;
    const auto pts = points({{0, 0}, {1, 1}});
    EXPECT_EQ(cmath_lineFitParams_init(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFitParams_validate(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFit(pts.data(), 2, nullptr, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFit(pts.data(), 2, &p, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFit(nullptr, 2, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFitVector(nullptr, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFitResult_construct(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFitResult_reset(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFitResult_assign(nullptr, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFitResult_constructCopy(r.get(), nullptr), csys_err_nullPointer);
}

// ---------------------------------------------------------------------------
// Entry points: forms, dispatch and acceptance
// ---------------------------------------------------------------------------

TEST(LineFitEntry, HorizontalLineAndItsAcceptance) {
    const auto pts = points({{0, 1}, {1, 1}, {2, 1}});
    struct Case {
        double rmsLimit;
        uint32_t accepted;
    };
    for (const Case c : {Case{1e-3, 1u}, Case{kInf, 1u}, Case{kNaN, 1u}, Case{0.0, 0u}}) {
        ScopedResult r;
        ASSERT_EQ(fit(pts, params(0, kLeastSquares, c.rmsLimit), r.get()), 0);
        EXPECT_EQ(r->accepted, c.accepted) << c.rmsLimit;
        EXPECT_NEAR(r->line.cosine, 1.0, cfit_test::kExact);
        EXPECT_NEAR(r->line.sine, 0.0, cfit_test::kExact);
        EXPECT_NEAR(r->line.distance, 1.0, cfit_test::kExact);
        EXPECT_NEAR(r->rmsError, 0.0, cfit_test::kExact);
    }
}

// An error exactly at the limit is not accepted, and +infinity never is
// under a proper limit. A NaN point gives no finite line, so no success
// with a NaN error: the fit is refused and the record says so.
TEST(LineFitEntry, AcceptanceAtTheBoundaries) {
    const auto pts = points({{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    ScopedResult r;
    ASSERT_EQ(fit(pts, params(0), r.get()), 0);
    const double error = r->rmsError;
    ASSERT_GT(error, 0.0);
    EXPECT_EQ(fit(pts, params(0, kLeastSquares, error), r.get()), 0);
    EXPECT_EQ(r->accepted, 0u);
    EXPECT_EQ(fit(pts, params(0, kLeastSquares, std::nextafter(error, kInf)), r.get()), 0);
    EXPECT_EQ(r->accepted, 1u);

    const auto withNaN = points({{0, 0}, {1, kNaN}, {2, 0}});
    makeStale(r.get(), 1, {5});
    ASSERT_EQ(fit(withNaN, params(0, kLeastSquares, 1.0), r.get()), cmath_err_degenerate);
    EXPECT_EQ(r->rmsError, kInf);
    EXPECT_EQ(r->accepted, 0u);
    EXPECT_TRUE(ignored(r.value).empty());
    expectSameLine(r->line, sentinelLine());

    // More points to exclude than there are: nothing is evaluated.
    makeStale(r.get(), 1, {5});
    ASSERT_EQ(fit(points({{0, 0}}), params(3), r.get()), 0);
    EXPECT_EQ(r->rmsError, kInf);
    EXPECT_EQ(r->accepted, 0u);
    EXPECT_TRUE(ignored(r.value).empty());
    expectSameLine(r->line, sentinelLine());
}

// numIgnore 3 is exhaustive (increasing indices, success when there are
// too few points), 4 is band exclusion (offset order, failure with too few
// points), and fitMode 1 is the minimum zone whatever numIgnore is.
TEST(LineFitEntry, DispatchFollowsModeAndNumIgnore) {
    ScopedResult r;
    EXPECT_EQ(fit(points({{0, 0}, {1, 0}}), params(3), r.get()), 0);
    EXPECT_EQ(r->rmsError, kInf);
    EXPECT_EQ(fit(points({{0, 0}, {1, 0}, {2, 0}}), params(4), r.get()), cmath_err_degenerate);

    // The x axis from 0 to 10, then outliers below, above, below, above it.
    auto pts = points({{1, -6}, {2, 7}, {3, -5}, {4, 8}});
    for (int x = 10; x >= 0; --x) pts.insert(pts.begin(), cmath_vect{static_cast<double>(x), 0.0});
    ASSERT_EQ(fit(pts, params(3), r.get()), 0);
    EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{11, 12, 14}));
    ASSERT_EQ(fit(pts, params(4), r.get()), 0);
    EXPECT_EQ(ignored(r.value), (std::vector<int32_t>{14, 12, 13, 11}));
    EXPECT_NEAR(r->rmsError, 0.0, cfit_test::kExact);

    // Minimum zone without exclusion: half the width of the whole set.
    const auto zone = points({{0, 0}, {1, 0}, {2, 0}, {3, 1}});
    ASSERT_EQ(fit(zone, params(0, kMinimumZone), r.get()), 0);
    EXPECT_NEAR(r->rmsError, 1.0 / std::sqrt(10.0), cfit_test::kExact);
    EXPECT_TRUE(ignored(r.value).empty());
}

TEST(LineFitEntry, ArrayAndVectorFormsAgree) {
    const auto pts = makeLineSet({.count = 15, .outliers = {3, 8}});
    for (const int32_t mode : {kLeastSquares, kMinimumZone}) {
        for (const int32_t numIgnore : {0, 2, 5}) {
            const auto p = params(numIgnore, mode);
            ScopedResult fromArray, fromVector;
            cstd_vector_cmath_vect v;
            ASSERT_EQ(cstd_vector_cmath_vect_construct(&v, static_cast<int64_t>(pts.size())), 0);
            std::copy(pts.begin(), pts.end(), v.data);
            ASSERT_EQ(fit(pts, p, fromArray.get()), 0);
            ASSERT_EQ(cmath_lineFitVector(&v, &p, fromVector.get()), 0);
            cstd_vector_cmath_vect_destruct(&v);
            expectSameLine(fromArray->line, fromVector->line);
            EXPECT_EQ(fromArray->rmsError, fromVector->rmsError);
            EXPECT_EQ(ignored(fromArray.value), ignored(fromVector.value));
        }
    }
}

TEST(LineFitEntry, ArrayFormCountEdges) {
    ScopedResult r;
    const auto p = params(0);
    EXPECT_EQ(cmath_lineFit(nullptr, 0, &p, r.get()), cmath_err_degenerate);
    EXPECT_EQ(r->rmsError, kInf);
    const auto pts = points({{0, 0}, {1, 1}});
    EXPECT_EQ(cmath_lineFit(pts.data(), -1, &p, r.get()), csys_err_badArgument);
}

// ---------------------------------------------------------------------------
// What a failed fit leaves behind
// ---------------------------------------------------------------------------

// A failed exhaustive fit keeps the acceptance of the previous fit; the band
// searches, when they find nothing to fit, clear it.
TEST(LineFitEntry, FailedFitsAndAStaleAcceptance) {
    const auto good = points({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}});
    const auto same = points({{2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}});
    struct Case {
        const char* name;
        cmath_lineFitParams p;
        uint32_t acceptedAfter;
    };
    const Case cases[] = {
        {"exhaustive", params(0), 1u},
        {"band exclusion", params(4), 0u},
        {"minimum zone", params(0, kMinimumZone), 0u},
    };
    for (const Case& c : cases) {
        ScopedResult r;
        ASSERT_EQ(fit(good, c.p, r.get()), 0) << c.name;
        ASSERT_EQ(r->accepted, 1u);
        const cmath_shapeFLine before = r->line;
        const auto indicesBefore = ignored(r.value);
        EXPECT_EQ(fit(same, c.p, r.get()), cmath_err_degenerate) << c.name;
        EXPECT_EQ(r->accepted, c.acceptedAfter) << c.name;
        EXPECT_EQ(r->rmsError, kInf) << c.name;
        expectSameLine(r->line, before);
        EXPECT_EQ(ignored(r.value), indicesBefore) << c.name;
    }
}

// Band searches without a usable band: too few points, numIgnore at or
// above the point count, or a kept band too small for the fit.
TEST(LineFitEntry, BandSearchesWithoutABand) {
    struct Case {
        std::vector<cmath_vect> pts;
        cmath_lineFitParams p;
    };
    const auto five = points({{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 2}});
    const Case cases[] = {
        {points({{1, 1}}), params(0, kMinimumZone)},
        {{}, params(0, kMinimumZone)},
        {five, params(5, kMinimumZone)},
        {five, params(9, kMinimumZone)},
        {five, params(4)},  // one kept point gives no least-squares line
        {five, params(5)},
        {five, params(40)},
    };
    for (const Case& c : cases) {
        ScopedResult r;
        makeStale(r.get(), 1, {8});
        EXPECT_EQ(fit(c.pts, c.p, r.get()), cmath_err_degenerate) << c.p.numIgnore;
        EXPECT_EQ(r->accepted, 0u);
        EXPECT_EQ(r->rmsError, kInf);
        expectSameLine(r->line, sentinelLine());
        EXPECT_EQ(ignored(r.value), std::vector<int32_t>{8});
    }
}

// Every allocation of a call may fail: the code comes back, nothing leaks
// (the sanitizer build checks), and a failure while the working containers
// are created leaves rmsError at +infinity and the line untouched.
TEST(LineFitEntry, AllocationFailuresAreReported) {
    const auto pts = makeLineSet({.count = 14, .outliers = {1, 6, 9, 12}});
    cstd_vector_cmath_vect v;
    ASSERT_EQ(cstd_vector_cmath_vect_construct(&v, static_cast<int64_t>(pts.size())), 0);
    std::copy(pts.begin(), pts.end(), v.data);
    for (const auto& p : {params(2), params(4), params(5), params(3, kMinimumZone)}) {
        // The band searches write the line only after their search.
        const bool bandSearch = p.numIgnore >= 4 || p.fitMode == kMinimumZone;
        int64_t failures = 0;
        for (int64_t nth = 1;; ++nth) {
            ScopedResult r;
            r->line = sentinelLine();
            csys_testing_failAllocation(nth);
            const int32_t rc = cmath_lineFitVector(&v, &p, r.get());
            csys_testing_failAllocation(0);
            if (rc == 0) break;
            ++failures;
            ASSERT_EQ(rc, csys_err_outOfMemory) << p.numIgnore << " " << nth;
            EXPECT_EQ(r->accepted, 0u);
            if (!bandSearch) continue;
            expectSameLine(r->line, sentinelLine());
            if (nth == 1) {
                EXPECT_EQ(r->rmsError, kInf);
            }
        }
        EXPECT_GT(failures, 0) << p.numIgnore;
    }
    cstd_vector_cmath_vect_destruct(&v);
}

// ---------------------------------------------------------------------------
// Attention check
// ---------------------------------------------------------------------------

class LineFitAttention : public AttentionFixture {};

// Polled once per outer iteration: per first excluded index in the
// exhaustive search, per first point of a pair in the band searches.
TEST_F(LineFitAttention, PolledOncePerOuterIteration) {
    const auto pts = makeLineSet({.count = 9});
    struct Case {
        cmath_lineFitParams p;
        int32_t polls;
    };
    const Case cases[] = {
        {params(0), 0},
        {params(1), 9},
        {params(2), 8},
        {params(3), 7},
        {params(4), 9},
        {params(0, kMinimumZone), 9},
        {params(8, kMinimumZone), 9},
    };
    for (const Case& c : cases) {
        stop.calls = 0;
        ScopedResult r;
        ASSERT_EQ(fit(pts, c.p, r.get()), 0);
        EXPECT_EQ(stop.calls, c.polls) << c.p.numIgnore << " " << c.p.fitMode;
    }
}

// The handler's code comes back unchanged. The exhaustive search keeps its
// best candidate in line and rmsError; the band searches keep the best
// band's error and excluded indices but do not write the line; none of them
// sets acceptance.
TEST_F(LineFitAttention, StopKeepsTheBestSoFar) {
    const auto pts = makeLineSet({.count = 10, .outliers = {0, 4, 5, 7, 9}});
    struct Case {
        cmath_lineFitParams p;
        bool writesLine;
        bool writesIndices;
    };
    const Case cases[] = {
        {params(1), true, false},
        {params(3), true, false},
        {params(4), false, true},
        {params(2, kMinimumZone), false, true},
    };
    for (const Case& c : cases) {
        ScopedResult r;
        makeStale(r.get(), 1, {77});
        stop.calls = 0;
        stop.stopAt = 2;
        EXPECT_EQ(fit(pts, c.p, r.get()), AttentionStop::kStopCode);
        stop.stopAt = 0;
        EXPECT_EQ(stop.calls, 2);
        EXPECT_EQ(r->accepted, 1u);
        EXPECT_TRUE(std::isfinite(r->rmsError));
        EXPECT_GE(r->rmsError, 0.0);
        if (c.writesLine) {
            EXPECT_NE(r->line.distance, sentinelLine().distance);
        } else {
            expectSameLine(r->line, sentinelLine());
        }
        if (c.writesIndices) {
            EXPECT_EQ(ignored(r.value).size(), static_cast<std::size_t>(c.p.numIgnore));
        } else {
            EXPECT_EQ(ignored(r.value), std::vector<int32_t>{77});
        }
    }
}

}  // namespace
