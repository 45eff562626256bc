// Ellipse fit interface: parameter records, the result record lifecycle,
// the entry point checks, acceptance, and what failures leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ellipse_test_support.hpp"

namespace {

using namespace ellipse_test;

const std::vector<cmath_vect> kSeven = sample({.shape = {1, 2, 3, 1.5, 0.3}, .count = 7, .noise = 0.01});

TEST(EllipseFitParams, InitWritesDefaults) {
    cmath_ellipseFitParams p{7, -3.0};
    EXPECT_EQ(cmath_ellipseFitParams_init(&p), 0);
    EXPECT_EQ(p.numIgnore, 0);
    EXPECT_EQ(p.rmsLimit, kInf);
    EXPECT_EQ(cmath_ellipseFitParams_validate(&p), 0);
}

// numIgnore is checked before rmsLimit, by _validate and by all three entry
// points; a rejected call leaves the record as it was.
TEST(EllipseFitParams, ChecksInOrderOfPrecedence) {
    struct Case {
        int32_t numIgnore;
        double rmsLimit;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 0.0, 0},
        {0, -0.0, 0},
        {0, kNaN, 0},
        {0, -0.5, cmath_err_badRmsLimit},
        {-1, -1.0, cmath_err_badNumIgnore},
        {-1, 1.0, cmath_err_badNumIgnore},
        {0, -kInf, cmath_err_badRmsLimit},
    };
    const std::vector<cmath_vect32_8> raw{{0, 0}, {256, 0}, {0, 256}, {-256, 0}, {0, -256}};
    for (const Case& c : cases) {
        const cmath_ellipseFitParams p{c.numIgnore, c.rmsLimit};
        EXPECT_EQ(cmath_ellipseFitParams_validate(&p), c.expected) << c.numIgnore << " " << c.rmsLimit;
        if (c.expected == 0) continue;
        ScopedResult a, v, f;
        for (ScopedResult* r : {&a, &v, &f}) makeStale(r->get(), 1, {3, 1});
        EXPECT_EQ(fit(kSeven, p, a.get()), c.expected);
        cstd_vector_cmath_vect vec;
        ASSERT_EQ(cstd_vector_cmath_vect_construct(&vec, 7), 0);
        std::copy(kSeven.begin(), kSeven.end(), vec.data);
        EXPECT_EQ(cmath_ellipseFitVector(&vec, &p, v.get()), c.expected);
        cstd_vector_cmath_vect_destruct(&vec);
        EXPECT_EQ(cmath_ellipseFit32_8(raw.data(), 5, &p, f.get()), c.expected);
        for (ScopedResult* r : {&a, &v, &f}) expectStale(r->value, 1, {3, 1});
    }
}

TEST(EllipseFitParams, NullRecordsAreRefused) {
    const auto p = params();
    ScopedResult r;
    const cmath_vect32_8 raw[1] = {{0, 0}};
    EXPECT_EQ(cmath_ellipseFitParams_init(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFitParams_validate(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFit(kSeven.data(), 7, nullptr, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFit(kSeven.data(), 7, &p, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFit(nullptr, 7, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFitVector(nullptr, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFit32_8(raw, 1, nullptr, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFit32_8(raw, 1, &p, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFit32_8(nullptr, 1, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFitResult_construct(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFitResult_reset(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFitResult_assign(nullptr, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFitResult_constructCopy(r.get(), nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFitResult_destruct(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Result record lifecycle
// ---------------------------------------------------------------------------

void expectDefaultResult(const cmath_ellipseFitResult& r) {
    EXPECT_EQ(r.accepted, 0u);
    EXPECT_TRUE(isUnitCircle(r.ellipse));
    EXPECT_EQ(r.rmsError, 0.0);
    EXPECT_EQ(r.ignoredIndices.size, 0);
}

// ---------------------------------------------------------------------------
// Entry points: point counts, forms and acceptance
// ---------------------------------------------------------------------------

// Five points are the least the fit takes, and each excluded point needs one
// more; too few points leave the record as it was.
TEST(EllipseFitEntry, PointCountAgainstNumIgnore) {
    const auto pts = sample({.shape = {0, 0, 2, 1, 0.5}, .count = 9, .noise = 0.01});
    struct Case {
        int count;
        int32_t numIgnore;
        int32_t expected;
    };
    const Case cases[] = {
        {5, 0, 0}, {4, 0, cmath_err_degenerate}, {7, 2, 0}, {6, 2, cmath_err_degenerate},
        {6, 1, 0}, {0, 0, cmath_err_degenerate}, {9, 4, 0}, {9, 5, cmath_err_degenerate},
    };
    for (const Case& c : cases) {
        ScopedResult r;
        makeStale(r.get(), 1, {8});
        const std::vector<cmath_vect> some(pts.begin(), pts.begin() + c.count);
        EXPECT_EQ(fit(some, params(c.numIgnore), r.get()), c.expected) << c.count << " " << c.numIgnore;
        if (c.expected < 0) {
            expectStale(r.value, 1, {8});
        } else {
            EXPECT_EQ(ignored(r.value).size(), static_cast<std::size_t>(c.numIgnore));
        }
    }
    ScopedResult r;
    EXPECT_EQ(cmath_ellipseFit(nullptr, 0, nullptr, r.get()), csys_err_nullPointer);
    const auto p = params();
    EXPECT_EQ(cmath_ellipseFit(nullptr, 0, &p, r.get()), cmath_err_degenerate);
    EXPECT_EQ(cmath_ellipseFit(pts.data(), -1, &p, r.get()), csys_err_badArgument);
}

TEST(EllipseFitEntry, ArrayAndVectorFormsAgree) {
    const auto pts = sample({.shape = {4, -1, 3, 2, 1.0}, .count = 10, .noise = 0.05, .seed = 3});
    for (const int32_t numIgnore : {0, 1, 2}) {
        const auto p = params(numIgnore);
        ScopedResult fromArray, fromVector;
        cstd_vector_cmath_vect v;
        ASSERT_EQ(cstd_vector_cmath_vect_construct(&v, static_cast<int64_t>(pts.size())), 0);
        std::copy(pts.begin(), pts.end(), v.data);
        ASSERT_EQ(fit(pts, p, fromArray.get()), 0);
        ASSERT_EQ(cmath_ellipseFitVector(&v, &p, fromVector.get()), 0);
        cstd_vector_cmath_vect_destruct(&v);
        EXPECT_EQ(std::memcmp(&fromArray->ellipse, &fromVector->ellipse, sizeof(cmath_shapeEllipse)), 0);
        EXPECT_EQ(fromArray->rmsError, fromVector->rmsError);
        EXPECT_EQ(ignored(fromArray.value), ignored(fromVector.value));
    }
}

// An error at the limit is not accepted; NaN on either side is; the default
// limit accepts every finite error.
TEST(EllipseFitEntry, AcceptanceAtTheBoundaries) {
    ScopedResult r;
    ASSERT_EQ(fit(kSeven, params(), r.get()), 0);
    const double error = r->rmsError;
    ASSERT_GT(error, 0.0);
    EXPECT_EQ(r->accepted, 1u);
    struct Case {
        double limit;
        uint32_t accepted;
    };
    for (const Case c : {Case{error, 0u}, Case{std::nextafter(error, kInf), 1u}, Case{0.0, 0u},
                         Case{-0.0, 0u}, Case{kNaN, 1u}, Case{kInf, 1u}}) {
        ASSERT_EQ(fit(kSeven, params(0, c.limit), r.get()), 0);
        EXPECT_EQ(r->accepted, c.accepted) << c.limit;
    }
    // A NaN coordinate in an excluded point is harmless; in a kept one the
    // fit finds no ellipse.
    auto withNaN = kSeven;
    withNaN[2].y = kNaN;
    EXPECT_EQ(fit(withNaN, params(0, 1.0), r.get()), cmath_err_degenerate);
    EXPECT_EQ(r->accepted, 0u);
    ASSERT_EQ(fit(withNaN, params(1, 1.0), r.get()), 0);
    EXPECT_EQ(ignored(r.value), std::vector<int32_t>{2});
}

// A fit into a record that held an accepted fit resets it first: after a
// failure behind the checks nothing of the old fit remains.
TEST(EllipseFitEntry, AFailedFitLeavesNothingOfTheLastOne) {
    const auto line = cfit_test::points({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}});
    for (const int32_t numIgnore : {0, 1, 2}) {
        ScopedResult r;
        ASSERT_EQ(fit(kSeven, params(1), r.get()), 0);
        ASSERT_EQ(r->accepted, 1u);
        EXPECT_EQ(fit(line, params(numIgnore), r.get()), cmath_err_degenerate) << numIgnore;
        expectDefaultResult(r.value);
    }
}

// Every allocation of a call may fail: the code comes back and nothing
// leaks (the sanitizer build checks). The fit reads the caller's array in
// place and its algebra lives on the stack, so only the search allocates
// (its subset and its working copy of the points), after the reset, which
// leaves the record not accepted.
TEST(EllipseFitEntry, AllocationFailuresAreReported) {
    const auto pts = sample({.shape = {1, 1, 3, 2, 0.2}, .count = 7, .noise = 0.02});
    for (const int32_t numIgnore : {0, 1}) {
        int64_t failures = 0;
        for (int64_t nth = 1;; ++nth) {
            ScopedResult r;
            ASSERT_EQ(fit(pts, params(numIgnore), r.get()), 0);
            csys_testing_failAllocation(nth);
            const int32_t rc = fit(pts, params(numIgnore), r.get());
            csys_testing_failAllocation(0);
            if (rc == 0) break;
            ++failures;
            ASSERT_EQ(rc, csys_err_outOfMemory) << numIgnore << " " << nth;
            EXPECT_EQ(r->accepted, 0u) << nth;
        }
        EXPECT_EQ(failures, numIgnore == 0 ? 0 : 2) << numIgnore;
    }
}

}  // namespace
