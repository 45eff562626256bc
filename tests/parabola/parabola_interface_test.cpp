// Parabola fit interface: the parameter record, the result record
// lifecycle, the entry points' checks, and what each failure leaves in the
// result record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "parabola_test_support.hpp"

namespace {

using namespace parabola_test;
using cfit_test::kExact;

// A parabola record no fit would produce, to see whether a fit wrote one.
cmath_shapeParabola sentinelParabola() {
    // Cosine and sine are computed from the same 0.6 as the angle, so the pose is a consistent
    // rotation. Every call builds identical values, which lets the tests compare the fields
    // exactly.
    return cmath_shapeParabola{cmath_xformRigid{0.6, std::cos(0.6), std::sin(0.6), {-7.0, 9.0}},
                               -3.5};
}

// Marks a record so that any later write shows: a root mean square is never negative, so -42
// cannot come from a fit, and valid starts at 1 so that clearing it is visible.
void makeStale(cmath_parabolaFitResult& r) {
    r.valid = 1;
    r.parabola = sentinelParabola();
    r.rmsError = -42.0;
}

// Compares without a tolerance because the values are expected to be copied or left untouched, not
// recomputed.
void expectSameParabola(const cmath_shapeParabola& a, const cmath_shapeParabola& b) {
    EXPECT_EQ(a.pose.angle, b.pose.angle);
    EXPECT_EQ(a.pose.cosine, b.pose.cosine);
    EXPECT_EQ(a.pose.sine, b.pose.sine);
    EXPECT_EQ(a.pose.t.x, b.pose.t.x);
    EXPECT_EQ(a.pose.t.y, b.pose.t.y);
    EXPECT_EQ(a.coefficient, b.coefficient);
}

// The expected parabola comes from cmath_shapeParabola_init, so the result record's defaults are
// tied to that function instead of to literals here. A failing ASSERT_EQ leaves only this helper;
// the calling test goes on.
void expectDefaultResult(const cmath_parabolaFitResult& r) {
    EXPECT_EQ(r.valid, 0u);
    cmath_shapeParabola standard;
    ASSERT_EQ(cmath_shapeParabola_init(&standard), 0);
    expectSameParabola(r.parabola, standard);
    EXPECT_EQ(r.rmsError, 0.0);
}

// Twelve points with offsets of at most 0.01 along the axis. The offsets are a fixed function of
// the index, so repeated calls return the same points.
std::vector<cmath_vect> goodPoints() { return sampleParabola({{1, 2}, 0.4, 0.5}, -2, 3, 12, 0.01); }

TEST(ParabolaFitParams, InitAndValidate) {
    // Starts from an invalid count, so the 1 checked below can only have been written by init.
    cmath_parabolaFitParams p{-5};
    EXPECT_EQ(cmath_parabolaFitParams_init(&p), 0);
    EXPECT_EQ(p.maxIterations, 1);
    for (const int32_t iterations : {1, 2, 1000}) {
        p.maxIterations = iterations;
        EXPECT_EQ(cmath_parabolaFitParams_validate(&p), 0) << iterations;
    }
    // 0 is the largest rejected count and 1 the smallest accepted, so the two loops pin the limit
    // from both sides.
    for (const int32_t iterations : {0, -1, INT32_MIN}) {
        p.maxIterations = iterations;
        EXPECT_EQ(cmath_parabolaFitParams_validate(&p), cmath_err_badMaxIterations) << iterations;
    }
    EXPECT_EQ(cmath_parabolaFitParams_init(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_parabolaFitParams_validate(nullptr), csys_err_nullPointer);
}

TEST(ParabolaFitResult, ConstructResetAndDestruct) {
    cmath_parabolaFitResult r;
    std::memset(&r, 0x5A, sizeof r);  // raw storage
    ASSERT_EQ(cmath_parabolaFitResult_construct(&r), 0);
    expectDefaultResult(r);
    makeStale(r);
    // Reset has to bring a used record back to the same state that construct gives raw storage.
    EXPECT_EQ(cmath_parabolaFitResult_reset(&r), 0);
    expectDefaultResult(r);
    // Nothing to release: the fields stay as they are.
    makeStale(r);
    EXPECT_EQ(cmath_parabolaFitResult_destruct(&r), 0);
    EXPECT_EQ(r.valid, 1u);
    expectSameParabola(r.parabola, sentinelParabola());
    // Null is accepted by destruct as nothing to do, while construct and reset report it as an
    // error.
    EXPECT_EQ(cmath_parabolaFitResult_destruct(nullptr), 0);
    EXPECT_EQ(cmath_parabolaFitResult_construct(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_parabolaFitResult_reset(nullptr), csys_err_nullPointer);
}

TEST(ParabolaFitResult, AssignAndConstructCopy) {
    ScopedResult src;
    makeStale(src.value);
    ScopedResult assigned;
    ASSERT_EQ(cmath_parabolaFitResult_assign(assigned.get(), src.get()), 0);
    cmath_parabolaFitResult copy;
    // The copy target is filled with a byte pattern, not constructed, because constructCopy has to
    // work on raw storage; assign above gets a constructed target.
    std::memset(&copy, 0x5A, sizeof copy);
    ASSERT_EQ(cmath_parabolaFitResult_constructCopy(&copy, src.get()), 0);
    for (const cmath_parabolaFitResult* r : {&assigned.value, &copy}) {
        EXPECT_EQ(r->valid, 1u);
        expectSameParabola(r->parabola, sentinelParabola());
        EXPECT_EQ(r->rmsError, -42.0);
    }
    // Onto itself neither changes anything.
    EXPECT_EQ(cmath_parabolaFitResult_assign(src.get(), src.get()), 0);
    EXPECT_EQ(cmath_parabolaFitResult_constructCopy(src.get(), src.get()), 0);
    // Checked field by field because a copy that reset its target first would wipe the source when
    // both are the same record.
    EXPECT_EQ(src->valid, 1u);
    expectSameParabola(src->parabola, sentinelParabola());
    EXPECT_EQ(src->rmsError, -42.0);

    EXPECT_EQ(cmath_parabolaFitResult_assign(nullptr, src.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_parabolaFitResult_assign(src.get(), nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_parabolaFitResult_constructCopy(&copy, nullptr), csys_err_nullPointer);
}

TEST(ParabolaFitEntry, NullArgumentsWriteNothing) {
    const PointVector v(goodPoints());
    // Twelve weights match the twelve points of goodPoints, so the null argument is the only fault
    // in each call below. Change the two counts together.
    const cfit_test::DoubleVector w(std::vector<double>(12, 1.0));
    const cmath_parabolaFitParams p = params();
    ScopedResult r;
    makeStale(r.value);
    EXPECT_EQ(cmath_parabolaFitVector(nullptr, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_parabolaFitVector(&v.v, nullptr, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_parabolaFitVector(&v.v, &p, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_parabolaFitWeightedVector(&v.v, nullptr, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_parabolaFitWeightedVector(nullptr, &w.v, &p, r.get()), csys_err_nullPointer);
    // Still 1: a null argument is rejected before valid is cleared, unlike the other rejections
    // tested below.
    EXPECT_EQ(r->valid, 1u);
    expectSameParabola(r->parabola, sentinelParabola());
}

// Checks made before anything is evaluated: valid is cleared, nothing else
// is written. maxIterations comes first, then the weight count, then the
// weight sum.
TEST(ParabolaFitEntry, RejectedBeforeEvaluating) {
    const auto pts = goodPoints();
    const std::vector<double> ones(pts.size(), 1.0);
    struct Case {
        const char* name;
        int32_t maxIterations;
        // nullopt selects the unweighted entry point; an empty vector still makes a weighted call,
        // with zero weights.
        std::optional<std::vector<double>> weights;
        int32_t expected;
    };
    std::vector<double> shorter(pts.size() - 1, 1.0);
    std::vector<double> longer(pts.size() + 1, 1.0);
    std::vector<double> cancelling = ones;
    // The point count must be even for this: with 12 points, six times -1 and six times 1 sum to
    // exactly 0.
    for (std::size_t i = 0; i < cancelling.size(); ++i) cancelling[i] = i % 2 ? 1.0 : -1.0;
    std::vector<double> negative(pts.size(), -1.0);
    // One NaN makes the whole sum NaN, which compares false with everything, so a test of the form
    // sum <= 0 alone would let it pass.
    std::vector<double> withNaN = ones;
    withNaN[4] = kNaN;
    // The sum is infinite and therefore positive, so this case needs a finiteness check besides
    // the sign check.
    std::vector<double> withInf = ones;
    withInf[7] = kInf;
    // Each weight is finite, but the second addition already exceeds the range of a double: 1e308
    // + 1e308 becomes infinity.
    std::vector<double> overflowing(pts.size(), 1e308);
    // Cases with two faults fix the order of the checks: the short weight vector with 0 iterations
    // reports the iterations, and the empty weight vector, whose sum is also not positive, reports
    // the count.
    const Case cases[] = {
        {"0 iterations", 0, std::nullopt, cmath_err_badMaxIterations},
        {"-3 iterations", -3, std::nullopt, cmath_err_badMaxIterations},
        {"0 iterations, weighted", 0, ones, cmath_err_badMaxIterations},
        {"0 iterations before the weight count", 0, shorter, cmath_err_badMaxIterations},
        {"one weight too few", 1, shorter, cmath_err_sizeMismatch},
        {"one weight too many", 1, longer, cmath_err_sizeMismatch},
        {"no weights", 1, std::vector<double>{}, cmath_err_sizeMismatch},
        {"all weights zero", 1, std::vector<double>(pts.size(), 0.0), cmath_err_underdetermined},
        {"weights summing to zero", 1, cancelling, cmath_err_underdetermined},
        {"negative sum", 1, negative, cmath_err_underdetermined},
        {"a NaN weight", 1, withNaN, cmath_err_underdetermined},
        {"an infinite weight", 1, withInf, cmath_err_underdetermined},
        {"a sum that overflows", 1, overflowing, cmath_err_underdetermined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedResult r;
        makeStale(r.value);
        const int32_t rc = c.weights ? fitWeighted(pts, *c.weights, c.maxIterations, r.get())
                                     : fit(pts, c.maxIterations, r.get());
        EXPECT_EQ(rc, c.expected);
        EXPECT_EQ(r->valid, 0u);
        expectSameParabola(r->parabola, sentinelParabola());
        EXPECT_EQ(r->rmsError, -42.0);
    }
}

// The weights are read through their own count: a vector with spare
// capacity beyond its size is a size mismatch, not extra weights.
TEST(ParabolaFitEntry, WeightsAreReadUpToTheirSize) {
    const auto pts = goodPoints();
    cfit_test::DoubleVector w(std::vector<double>(pts.size(), 1.0));
    // Leaves 10 weights against 12 points. Going by the vector's original length would find equal
    // counts and accept the call.
    ASSERT_EQ(cstd_vectord_resize(&w.v, static_cast<int64_t>(pts.size()) - 2), 0);
    const PointVector v(pts);
    const cmath_parabolaFitParams p = params();
    ScopedResult r;
    EXPECT_EQ(cmath_parabolaFitWeightedVector(&v.v, &w.v, &p, r.get()), cmath_err_sizeMismatch);
}

// Point sets without a principal axis fail in the line fit: valid is 0 even
// after an earlier success, parabola and rmsError keep their values.
TEST(ParabolaFitEntry, NoPrincipalAxis) {
    struct Case {
        const char* name;
        std::vector<cmath_vect> points;
    };
    // The last two sets have spread but no preferred direction. The cross, centred on (5, 2), has
    // sxx = syy = 2 and sxy = 0, so both eigenvalues of its covariance matrix are equal.
    const Case cases[] = {
        {"no points", {}},
        {"one point", cfit_test::points({{2, 3}})},
        {"equal points", cfit_test::points({{2, 3}, {2, 3}, {2, 3}})},
        {"square corners", cfit_test::points({{1, 1}, {-1, 1}, {-1, -1}, {1, -1}})},
        {"a cross of four points", cfit_test::points({{6, 2}, {4, 2}, {5, 3}, {5, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool weighted : {false, true}) {
            ScopedResult r;
            // A real success comes first in the same record; the sentinels then replace its
            // values, so the checks below can tell kept fields from rewritten ones.
            ASSERT_EQ(fit(goodPoints(), 1, r.get()), 0);
            ASSERT_EQ(r->valid, 1u);
            makeStale(r.value);
            const int32_t rc =
                weighted ? fitWeighted(c.points, std::vector<double>(c.points.size(), 1.0), 1, r.get())
                         : fit(c.points, 1, r.get());
            // An empty weighted set has no positive weight sum.
            EXPECT_EQ(rc, weighted && c.points.empty() ? cmath_err_underdetermined
                                                       : cmath_err_degenerate);
            EXPECT_EQ(r->valid, 0u);
            expectSameParabola(r->parabola, sentinelParabola());
            EXPECT_EQ(r->rmsError, -42.0);
        }
    }
}

// Collinear points: along their line the fit is exact (error 0), across it
// every rotated x is the same and the quadratic cannot be solved. The
// failure is reported; rmsError holds the first search's error.
TEST(ParabolaFitEntry, SingularSolveAcrossCollinearPoints) {
    // All points lie on y = x + 1. Seen across that line, each centred x is 0, so the x^2 and x
    // columns of the quadratic's equations vanish.
    const auto pts = cfit_test::points({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 6}});
    ScopedResult r;
    makeStale(r.value);
    EXPECT_EQ(fit(pts, 1, r.get()), csys_err_singular);
    EXPECT_EQ(r->valid, 0u);
    // The record held -42 before the call, so a value near 0 proves that the first search wrote
    // its error although the call as a whole failed.
    EXPECT_NEAR(r->rmsError, 0.0, kExact);
}

// Every allocation of a call may fail: the code comes back and nothing
// leaks (the sanitizer build checks).
TEST(ParabolaFitEntry, AllocationFailuresAreReported) {
    const auto pts = goodPoints();
    // The inputs are built before a failure is armed, so their own allocations are not the ones
    // made to fail.
    const PointVector v(pts);
    const cfit_test::DoubleVector w(std::vector<double>(pts.size(), 1.0));
    const cmath_parabolaFitParams p = params(5);
    for (const bool weighted : {false, true}) {
        int64_t failures = 0;
        // Fails the first allocation, then the second, and so on, until nth lies beyond the last
        // one and the call succeeds, which ends the loop.
        for (int64_t nth = 1;; ++nth) {
            ScopedResult r;
            csys_testing_failAllocation(nth);
            const int32_t rc = weighted ? cmath_parabolaFitWeightedVector(&v.v, &w.v, &p, r.get())
                                        : cmath_parabolaFitVector(&v.v, &p, r.get());
            // Disarmed right after the call, since on the successful round the requested failure
            // was never reached and could otherwise hit a later allocation.
            csys_testing_failAllocation(0);
            if (rc == 0) break;
            ++failures;
            // Fatal on purpose: the loop has no upper bound, and a persistent error of another
            // kind would keep it running forever.
            ASSERT_EQ(rc, csys_err_outOfMemory) << nth;
            EXPECT_EQ(r->valid, 0u);
        }
        // Guards against an empty pass: if the first round succeeded, no allocation failure would
        // have been exercised.
        EXPECT_GT(failures, 0);
    }
}

}  // namespace
