// The result-record lifecycle, told on the line result: construct, copy,
// assign, reset, destruct, and what each leaves behind when a step fails.
#include <gtest/gtest.h>

#include <vector>

#include "cfit.h"

namespace {

// Drives the line result record through its C functions, using a fixture that builds one filled
// source record before each of its tests and destructs it afterwards. The tests reset the source
// or copy from it, then compare fields directly or through two helpers: one lifts the index buffer
// into a std::vector, the other compares a record with a freshly initialised line and zeros.
// Failure tests arm the allocation hook just before the call under test, and teardown clears it
// before the source is destructed.
std::vector<int32_t> indicesOf(const cmath_lineFitResult& r) {
    return std::vector<int32_t>(r.ignoredIndices.data, r.ignoredIndices.data + r.ignoredIndices.size);
}

void expectDefault(const cmath_lineFitResult& r) {
    cmath_shapeFLine line;
    cmath_shapeFLine_init(&line);
    EXPECT_EQ(r.accepted, 0u);
    EXPECT_EQ(r.line.distance, line.distance);
    EXPECT_EQ(r.line.cosine, line.cosine);
    EXPECT_EQ(r.line.sine, line.sine);
    EXPECT_EQ(r.rmsError, 0.0);
    EXPECT_EQ(r.ignoredIndices.size, 0);
}

class LineResultLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cmath_lineFitResult_construct(&source), 0);
        source.accepted = 1;
        source.rmsError = 0.25;
        // Cosine 0.6 and sine 0.8 form a unit direction (0.36 + 0.64 = 1), and each field gets a
        // value of its own, so swapped fields would show.
        cmath_shapeFLine_initCosSinDistance(&source.line, 0.6, 0.8, -3.0);
        // The order 4, 1, 7 is unsorted on purpose: a copy that reorders the indices fails as
        // surely as one that loses some.
        for (int32_t i : {4, 1, 7}) cstd_vector32_pushBack(&source.ignoredIndices, &i);
    }
    void TearDown() override {
        csys_testing_failAllocation(0);
        EXPECT_EQ(cmath_lineFitResult_destruct(&source), 0);
    }
    // Zeroed here because gtest runs TearDown even when the assertion in SetUp fails, and destruct
    // must not meet indeterminate pointers then.
    cmath_lineFitResult source{};
};

TEST_F(LineResultLifecycle, ConstructAndResetGiveTheDefaults) {
    cmath_lineFitResult r;
    ASSERT_EQ(cmath_lineFitResult_construct(&r), 0);
    expectDefault(r);
    ASSERT_EQ(cmath_lineFitResult_reset(&source), 0);
    expectDefault(source);
    EXPECT_EQ(cmath_lineFitResult_destruct(&r), 0);
}

TEST_F(LineResultLifecycle, CopiesAreDeepAndIndependent) {
    cmath_lineFitResult copy, assigned;
    ASSERT_EQ(cmath_lineFitResult_constructCopy(&copy, &source), 0);
    ASSERT_EQ(cmath_lineFitResult_construct(&assigned), 0);
    ASSERT_EQ(cmath_lineFitResult_assign(&assigned, &source), 0);
    // Written only after both copies exist: a copy that shared the source's buffer would now read
    // 99, 1, 7.
    source.ignoredIndices.data[0] = 99;
    for (const cmath_lineFitResult* r : {&copy, &assigned}) {
        EXPECT_EQ(r->accepted, 1u);
        EXPECT_EQ(r->rmsError, 0.25);
        EXPECT_EQ(r->line.distance, -3.0);
        EXPECT_EQ(r->line.sine, 0.8);
        EXPECT_EQ(indicesOf(*r), (std::vector<int32_t>{4, 1, 7}));
    }
    cmath_lineFitResult_destruct(&copy);
    cmath_lineFitResult_destruct(&assigned);
}

// Copying a record onto itself keeps its contents (and, under the
// sanitizer build, leaks nothing).
TEST_F(LineResultLifecycle, CopyOntoItselfChangesNothing) {
    EXPECT_EQ(cmath_lineFitResult_assign(&source, &source), 0);
    EXPECT_EQ(cmath_lineFitResult_constructCopy(&source, &source), 0);
    EXPECT_EQ(indicesOf(source), (std::vector<int32_t>{4, 1, 7}));
    EXPECT_EQ(source.rmsError, 0.25);
    EXPECT_EQ(source.accepted, 1u);
}

// The copy of the indices is the one allocation of constructCopy: when it
// fails the destination is destructed again (the sanitizer build sees any
// leak) and the caller gets the failure code.
TEST_F(LineResultLifecycle, FailedConstructCopyLeavesRawStorage) {
    cmath_lineFitResult copy;
    // Armed after the fixture has pushed its indices, so the failure hits the copy and not the
    // setup.
    csys_testing_failAllocation(1);
    EXPECT_EQ(cmath_lineFitResult_constructCopy(&copy, &source), csys_err_outOfMemory);
    EXPECT_EQ(copy.ignoredIndices.data, nullptr);
    EXPECT_EQ(copy.ignoredIndices.capacity, 0);
}

TEST_F(LineResultLifecycle, FailedAssignKeepsTheDestinationConstructed) {
    cmath_lineFitResult target;
    ASSERT_EQ(cmath_lineFitResult_construct(&target), 0);
    csys_testing_failAllocation(1);
    EXPECT_EQ(cmath_lineFitResult_assign(&target, &source), csys_err_outOfMemory);
    // The source holds three indices, so size 0 shows that no partial copy was left in the target.
    // Destruct must still accept the record afterwards.
    EXPECT_EQ(target.ignoredIndices.size, 0);
    EXPECT_EQ(cmath_lineFitResult_destruct(&target), 0);
}

TEST(LineResultLifecycleArguments, NullRecordsAreRejectedAndDestructAcceptsNull) {
    cmath_lineFitResult r;
    EXPECT_EQ(cmath_lineFitResult_construct(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFitResult_constructCopy(&r, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFitResult_destruct(nullptr), 0);
}

}  // namespace
