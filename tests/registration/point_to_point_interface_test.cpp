// Point-to-point fit interface: parameters, the result record, the entry
// points' checks and their order, what a failure leaves in the record, and
// acceptance.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "registration_test_support.hpp"

namespace {

using namespace registration_test;
using cfit_test::points;

// Each test calls the C entry points directly and checks both the returned code and what the
// result record then holds. Where a call should fail without writing, makeStale first fills the
// record with marker values and expectStale afterwards looks for them. The tests build their own
// records and share only the triangle below, which is never modified. The one setting that
// outlives a call is the allocation failure switch in the last test, so that test turns it off
// after each fit.
const auto kTriangle = points({{0, 0}, {4, 0}, {1, 3}});

// A record no fit would produce, to see what a call wrote.
void makeStale(cmath_pointToPointFitResult* r) {
    // 1 is a value a good fit also gives, so the negative error below is the clearer mark: a root
    // mean square cannot be below zero.
    r->accepted = 1;
    r->xform = cmath_xformLinear{{-7, 8}, {2, 3, 4, 5}};
    r->rmsError = -42.0;
}

// Exact comparison is right here because the markers are small whole numbers that a double holds
// exactly. m11 is the fourth matrix entry, hence 5.
void expectStale(const cmath_pointToPointFitResult& r) {
    EXPECT_EQ(r.accepted, 1u);
    EXPECT_EQ(r.xform.t.x, -7.0);
    EXPECT_EQ(r.xform.m.m11, 5.0);
    EXPECT_EQ(r.rmsError, -42.0);
}

TEST(PointToPointParams, InitAndValidate) {
    // Both start values differ from the expected defaults, so the checks pass only if init
    // overwrites each field.
    cmath_pointToPointFitParams p{-1.0, 99};
    ASSERT_EQ(cmath_pointToPointFitParams_init(&p), 0);
    EXPECT_EQ(p.rmsLimit, kInf);
    EXPECT_EQ(p.dof, kAffine);
    struct Case {
        double rmsLimit;
        uint32_t dof;
        int32_t expected;
    };
    // Limits of zero, infinity and NaN are all valid, and dof must be 3 to 6. The last row breaks
    // both rules and expects the limit's code, which fixes the order: the limit is checked before
    // dof.
    const Case cases[] = {
        {0.0, 3, 0},      {kNaN, 4, 0},   {1.0, 5, 0},
        {kInf, 6, 0},     {1.0, 0, cmath_err_badMode},
        {1.0, 2, cmath_err_badMode},      {1.0, 7, cmath_err_badMode},
        {-0.5, 6, cmath_err_badRmsLimit}, {-0.5, 7, cmath_err_badRmsLimit},
    };
    // Four points that are not on one line determine even an affine map, so a refusal below comes
    // from the parameters and not from the pairs.
    const auto source = points({{0, 0}, {1, 0}, {0, 1}, {2, 3}});
    for (const Case& c : cases) {
        const cmath_pointToPointFitParams q{c.rmsLimit, c.dof};
        EXPECT_EQ(cmath_pointToPointFitParams_validate(&q), c.expected) << c.rmsLimit << " " << c.dof;
        // Valid rows stop here, since a successful fit would overwrite the markers.
        if (c.expected == 0) continue;
        // The entry points make the same checks before writing anything.
        PointResult r;
        makeStale(r.get());
        EXPECT_EQ(cmath_pointToPointFit(&q, source.data(), source.data(), 4, r.get()), c.expected);
        expectStale(r.value);
    }
}

TEST(PointToPointEntryPoints, NullAndNegativeArgumentsAreRefused) {
    // Valid parameters and three weights for three points leave the argument under test as the
    // only reason to refuse.
    const cmath_pointToPointFitParams p = pointParams(kAffine);
    PointResult r;
    PointVector v(kTriangle);
    cfit_test::DoubleVector w({1, 1, 1});
    EXPECT_EQ(cmath_pointToPointFitParams_init(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFitParams_validate(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFitResult_construct(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFitResult_assign(r.get(), nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFitResult_constructCopy(r.get(), nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFit(nullptr, kTriangle.data(), kTriangle.data(), 3, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFit(&p, kTriangle.data(), kTriangle.data(), 3, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFit(&p, nullptr, kTriangle.data(), 3, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFit(&p, kTriangle.data(), nullptr, 3, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFit(&p, kTriangle.data(), kTriangle.data(), -1, r.get()), csys_err_badArgument);
    EXPECT_EQ(cmath_pointToPointFitVector(&p, nullptr, &v.v, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFitVector(&p, &v.v, nullptr, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFitWeightedVector(&p, &v.v, &v.v, nullptr, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToPointFitWeightedVector(nullptr, &v.v, &v.v, &w.v, r.get()), csys_err_nullPointer);
    // No pairs at all determine nothing.
    EXPECT_EQ(cmath_pointToPointFit(&p, nullptr, nullptr, 0, r.get()), cmath_err_underdetermined);
}

// Every way the sizes can disagree, in both vector forms.
TEST(PointToPointEntryPoints, VectorSizeMismatch) {
    const auto five = points({{0, 0}, {1, 0}, {0, 1}, {2, 3}, {5, 1}});
    const auto four = points({{0, 0}, {1, 0}, {0, 1}, {2, 3}});
    const cmath_pointToPointFitParams p = pointParams(kAffine);
    struct Case {
        const std::vector<cmath_vect>* target;
        const std::vector<cmath_vect>* source;
        std::vector<double> weights;
    };
    // The weights match the target's length in the first and last rows and the source's in the
    // second, so comparing them with one side alone would miss a mismatch. The third and fourth
    // rows have equal point counts, with 4 and 6 weights for 5 pairs.
    const Case cases[] = {
        {&five, &four, {1, 1, 1, 1, 1}},
        {&four, &five, {1, 1, 1, 1, 1}},
        {&five, &five, {1, 1, 1, 1}},
        {&five, &five, {1, 1, 1, 1, 1, 1}},
        {&four, &five, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        PointVector target(*c.target), source(*c.source);
        cfit_test::DoubleVector weights(c.weights);
        PointResult r;
        makeStale(r.get());
        // The unweighted form never sees the weights, so the rows where only they disagree must
        // succeed there.
        const bool pairsAgree = c.target->size() == c.source->size();
        EXPECT_EQ(cmath_pointToPointFitVector(&p, &target.v, &source.v, r.get()),
                  pairsAgree ? 0 : cmath_err_sizeMismatch);
        // The unweighted call may have succeeded and filled the record, so the markers are set
        // again.
        makeStale(r.get());
        EXPECT_EQ(cmath_pointToPointFitWeightedVector(&p, &target.v, &source.v, &weights.v, r.get()),
                  cmath_err_sizeMismatch);
        expectStale(r.value);
    }
    // The sizes are compared before the parameters are checked.
    PointVector target(five), source(four);
    // Checking parameters first would give the code for a bad limit, since -1 is negative.
    const cmath_pointToPointFitParams bad{-1.0, 9};
    PointResult r;
    EXPECT_EQ(cmath_pointToPointFitVector(&bad, &target.v, &source.v, r.get()), cmath_err_sizeMismatch);
}

// The four entry points give one answer on the same pairs.
TEST(PointToPointEntryPoints, AllFormsAgree) {
    const PairSet s = noisyPairs(rotationScales(0.3, 1.2, 0.9, 4, -2), 12, 0.05, 11);
    const cmath_pointToPointFitParams p = pointParams(kAffine);
    const auto n = static_cast<int32_t>(s.source.size());
    PointVector target(s.target), source(s.source);
    const std::vector<double> ones(s.source.size(), 1.0);
    cfit_test::DoubleVector unit(ones), weights(s.weights);
    PointResult plain, weightedNull, vector, unitVector, weighted, weightedVector;
    ASSERT_EQ(cmath_pointToPointFit(&p, s.target.data(), s.source.data(), n, plain.get()), 0);
    // Null weights mean unit weights in the array form, whereas the vector form refuses a null
    // weight vector.
    ASSERT_EQ(cmath_pointToPointFitWeighted(&p, s.target.data(), s.source.data(), nullptr, n, weightedNull.get()), 0);
    ASSERT_EQ(cmath_pointToPointFitVector(&p, &target.v, &source.v, vector.get()), 0);
    ASSERT_EQ(cmath_pointToPointFitWeightedVector(&p, &target.v, &source.v, &unit.v, unitVector.get()), 0);
    for (const PointResult* r : {&weightedNull, &vector, &unitVector}) {
        expectSameTransform(r->value.xform, affineOf(plain.value.xform), cfit_test::kExact);
        EXPECT_NEAR(r->value.rmsError, plain.value.rmsError, cfit_test::kExact);
    }
    ASSERT_EQ(cmath_pointToPointFitWeighted(&p, s.target.data(), s.source.data(), s.weights.data(), n, weighted.get()), 0);
    ASSERT_EQ(cmath_pointToPointFitWeightedVector(&p, &target.v, &source.v, &weights.v, weightedVector.get()), 0);
    // The same weights through two forms must agree in every byte, padding included, while the
    // unit weight results above are allowed a tolerance.
    EXPECT_EQ(std::memcmp(&weighted.value, &weightedVector.value, sizeof weighted.value), 0);
}

TEST(PointToPointAcceptance, AgainstTheLimit) {
    // Target = source shifted, with one pair off by (0, 2) of four: the
    // translation takes a quarter of it, the RMS is exact.
    const auto source = points({{0, 0}, {4, 0}, {0, 4}, {4, 4}});
    // The shifts are (1, 1) three times and (1, 3), with mean (1, 1.5). The least-squares
    // similarity also adds 0.125 to each of its two linear coefficients, which lowers the sum of
    // squared residuals from 3 to 2, so the error stays well above zero.
    const auto target = points({{1, 1}, {5, 1}, {1, 5}, {5, 7}});
    PointResult r;
    const cmath_pointToPointFitParams similarity = pointParams(kSimilarity);
    ASSERT_EQ(cmath_pointToPointFit(&similarity, target.data(), source.data(), 4, r.get()), 0);
    // The measured value is reused as a limit below, so the equality case compares identical
    // doubles.
    const double rms = r->rmsError;
    ASSERT_GT(rms, 0.1);
    struct Case {
        double limit;
        uint32_t accepted;
    };
    // Acceptance is strict: an error equal to the limit is rejected and the next double above it
    // is enough. A NaN limit accepts, like infinity.
    for (const Case c : {Case{kInf, 1}, Case{kNaN, 1}, Case{rms, 0}, Case{std::nextafter(rms, kInf), 1},
                         Case{0.0, 0}}) {
        PointResult q;
        const cmath_pointToPointFitParams limited = pointParams(kSimilarity, c.limit);
        // Missing the limit is not a failure: the call still returns 0 and only accepted tells the
        // difference.
        ASSERT_EQ(cmath_pointToPointFit(&limited, target.data(), source.data(), 4, q.get()), 0);
        EXPECT_EQ(q->rmsError, rms);
        EXPECT_EQ(q->accepted, c.accepted) << c.limit;
    }
}

// A failed fit leaves accepted and rmsError as they were; the families
// that fail their tests leave xform too.
TEST(PointToPointFailures, LeaveTheRecord) {
    // Coincident source points have no spread about their centroid, so not even a rotation can be
    // found. Only the first three are used, to match the triangle.
    const auto same = points({{3, 4}, {3, 4}, {3, 4}, {3, 4}});
    for (uint32_t dof : {kRigid, kSimilarity, kTwoScales, kAffine}) {
        PointResult r;
        makeStale(r.get());
        const cmath_pointToPointFitParams p = pointParams(dof);
        EXPECT_EQ(cmath_pointToPointFit(&p, kTriangle.data(), same.data(), 3, r.get()),
                  cmath_err_underdetermined)
            << dof;
        expectStale(r.value);
    }
}

// The point-to-point fit takes no memory from the heap: with every
// container allocation set to fail, each family still fits.
TEST(PointToPointEntryPoints, AllocateNothing) {
    // The pairs are built before the failure is armed, so their own storage is not affected.
    const PairSet s = noisyPairs(rotationScales(0.2, 1.1, 0.9, 1, 2), 10, 0.05, 13);
    for (uint32_t dof : {kRigid, kSimilarity, kTwoScales, kAffine}) {
        PointResult r;
        csys_testing_failAllocation(1);
        // EXPECT rather than ASSERT, so that a failed check still reaches the reset below and
        // later tests can allocate.
        EXPECT_EQ(fitPoints(s, dof, r.get(), true), 0) << dof;
        csys_testing_failAllocation(0);
    }
}

}  // namespace
