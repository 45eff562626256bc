// Typed vectors and the untyped record vector.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "cfit.h"

namespace {

// A constructed cstd_vector32 released on scope exit.
struct Vector32 {
    cstd_vector32 v{};
    // EXPECT is used here because gtest's ASSERT macros return from the enclosing function, which
    // a constructor does not allow.
    explicit Vector32(int64_t n = 0) { EXPECT_EQ(cstd_vector32_construct(&v, n), 0); }
    ~Vector32() { cstd_vector32_destruct(&v); }
    // Copies the elements out, so a result taken before a later push or resize does not depend on
    // where the vector keeps its storage.
    std::vector<int32_t> values() const {
        const int32_t* begin = nullptr;
        int32_t n = -1;
        EXPECT_EQ(cstd_vector32_getBeginSizeConst(&v, &begin, &n), 0);
        return std::vector<int32_t>(begin, begin + n);
    }
};

TEST(Vectors, PushBackGrowsAndKeepsOrder) {
    Vector32 a;
    // The value goes in by address, and the loop variable changes after each call, so the vector
    // has to copy it at once.
    for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(cstd_vector32_pushBack(&a.v, &i), 0);
    std::vector<int32_t> expected(1000);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(a.values(), expected);
}

TEST(Vectors, PushBackOfOwnElementSurvivesReallocation) {
    Vector32 a;
    const int32_t first = 42;
    ASSERT_EQ(cstd_vector32_pushBack(&a.v, &first), 0);
    // The argument points into the vector's own storage. When a push has to grow, the value must
    // be read before the old block is given up, or the new element would come from released
    // memory.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(cstd_vector32_pushBack(&a.v, &a.v.data[0]), 0);
    for (int32_t x : a.values()) EXPECT_EQ(x, 42);
}

TEST(Vectors, ConstructZeroesAndFillCopies) {
    Vector32 zeros(5);
    EXPECT_EQ(zeros.values(), std::vector<int32_t>(5, 0));

    // Left uninitialised on purpose: constructFill has to set every field itself.
    cstd_vectord filled;
    const double value = 2.5;
    ASSERT_EQ(cstd_vectord_constructFill(&filled, 3, &value), 0);
    const double* begin = nullptr;
    int32_t n = 0;
    ASSERT_EQ(cstd_vectord_getBeginSizeConst(&filled, &begin, &n), 0);
    EXPECT_EQ(std::vector<double>(begin, begin + n), std::vector<double>(3, 2.5));
    EXPECT_EQ(cstd_vectord_destruct(&filled), 0);
}

TEST(Vectors, CopiesAreIndependent) {
    Vector32 a;
    for (int32_t i : {1, 2, 3}) cstd_vector32_pushBack(&a.v, &i);

    // constructCopy takes raw storage, whereas assign below needs a vector that is already
    // constructed. That one starts with 7 elements and must end with 3.
    cstd_vector32 copy;
    ASSERT_EQ(cstd_vector32_constructCopy(&copy, &a.v), 0);
    Vector32 assigned(7);
    ASSERT_EQ(cstd_vector32_assign(&assigned.v, &a.v), 0);

    // Written after both copies exist, so storage shared with either of them would show 99 in
    // place of 1.
    a.v.data[0] = 99;
    EXPECT_EQ(copy.data[0], 1);
    EXPECT_EQ(assigned.values(), (std::vector<int32_t>{1, 2, 3}));
    // Self-assignment must not release or clear the elements before reading them.
    EXPECT_EQ(cstd_vector32_assign(&a.v, &a.v), 0);
    EXPECT_EQ(a.values(), (std::vector<int32_t>{99, 2, 3}));
    cstd_vector32_destruct(&copy);
}

TEST(Vectors, ResizeKeepsLeadingElementsInOrder) {
    Vector32 a;
    for (int32_t i = 0; i < 10; ++i) cstd_vector32_pushBack(&a.v, &i);
    ASSERT_EQ(cstd_vector32_resize(&a.v, 4), 0);
    EXPECT_EQ(a.values(), (std::vector<int32_t>{0, 1, 2, 3}));
    // Slots 4 and 5 held the values 4 and 5 before the shrink. Growing again has to zero them, not
    // bring the old contents back.
    ASSERT_EQ(cstd_vector32_resize(&a.v, 6), 0);
    EXPECT_EQ(a.values(), (std::vector<int32_t>{0, 1, 2, 3, 0, 0}));
    ASSERT_EQ(cstd_vector32_resize(&a.v, 0), 0);
    EXPECT_TRUE(a.values().empty());
}

// An element count that must be refused, with the error code expected for it.
struct BadSize {
    int64_t count;
    int32_t code;
};

class VectorSizeLimits : public ::testing::TestWithParam<BadSize> {};

TEST_P(VectorSizeLimits, RejectedWithoutChangingTheVector) {
    const BadSize bad = GetParam();
    // Not initialised, so the failing construct must itself leave size 0 and a state that destruct
    // accepts.
    cstd_vector_cmath_vect v;
    EXPECT_EQ(cstd_vector_cmath_vect_construct(&v, bad.count), bad.code);
    EXPECT_EQ(v.size, 0);
    EXPECT_EQ(cstd_vector_cmath_vect_destruct(&v), 0);

    Vector32 a;
    const int32_t one = 1;
    cstd_vector32_pushBack(&a.v, &one);
    EXPECT_EQ(cstd_vector32_resize(&a.v, bad.count), bad.code);
    EXPECT_EQ(a.values(), std::vector<int32_t>{1});

    cstd_vector rec;
    // The record size of 16 is valid, which leaves the count as the reason for the refusal.
    EXPECT_EQ(cstd_vector__constructWithVtable(&rec, bad.count, 16, nullptr), bad.code);
    EXPECT_EQ(cstd_vector__destruct(&rec), 0);
}

// Negative counts are bad arguments, while counts above the int32_t maximum are out of range. The
// widening to int64_t comes before the + 1, since 2147483647 + 1 would overflow in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    NegativeAndHuge, VectorSizeLimits,
    ::testing::Values(BadSize{-1, csys_err_badArgument},
                      BadSize{std::numeric_limits<int64_t>::min(), csys_err_badArgument},
                      BadSize{int64_t{std::numeric_limits<int32_t>::max()} + 1,
                              csys_err_indexOutOfRange},
                      BadSize{std::numeric_limits<int64_t>::max(), csys_err_indexOutOfRange}));

TEST(Vectors, AllocationFailureIsReportedAndLeavesVectorIntact) {
    Vector32 a;
    for (int32_t i : {1, 2, 3}) cstd_vector32_pushBack(&a.v, &i);
    const int64_t capacity = a.v.capacity;

    csys_testing_failAllocation(1);
    // Asking for more than the current capacity forces an allocation. A resize that fitted would
    // succeed and leave the hook armed for a later call.
    EXPECT_EQ(cstd_vector32_resize(&a.v, capacity + 100), csys_err_outOfMemory);
    EXPECT_EQ(a.values(), (std::vector<int32_t>{1, 2, 3}));

    csys_testing_failAllocation(1);
    cstd_vector32 copy;
    EXPECT_EQ(cstd_vector32_constructCopy(&copy, &a.v), csys_err_outOfMemory);
    // A failed copy must still be destructible, and the same variable is then constructed again
    // below.
    EXPECT_EQ(cstd_vector32_destruct(&copy), 0);

    EXPECT_EQ(cstd_vector32_constructCopy(&copy, &a.v), 0);  // hook fired once only
    cstd_vector32_destruct(&copy);
}

TEST(Vectors, NullArgumentsAreRejected) {
    const int32_t one = 1;
    int32_t n = 0;
    EXPECT_EQ(cstd_vector32_construct(nullptr, 1), csys_err_nullPointer);
    EXPECT_EQ(cstd_vector32_pushBack(nullptr, &one), csys_err_nullPointer);
    EXPECT_EQ(cstd_vector32_getSize(nullptr, &n), csys_err_nullPointer);
    // Destroying null is a successful no-op, like free(nullptr), unlike the calls above.
    EXPECT_EQ(cstd_vector32_destruct(nullptr), 0);
}

TEST(RecordVector, HoldsZeroedRecordsOfTheGivenSize) {
    struct Record {
        double key;
        int32_t index;
    };
    cstd_vector v;
    ASSERT_EQ(cstd_vector__constructWithVtable(&v, 3, sizeof(Record), nullptr), 0);
    void* begin = nullptr;
    ASSERT_EQ(cstd_vector__getBegin(&v, &begin), 0);
    auto* records = static_cast<Record*>(begin);
    for (int i = 0; i < 3; ++i) {
        // Each record is read before it is written, so the zeros come from the constructor.
        EXPECT_EQ(records[i].key, 0.0);
        records[i] = Record{1.0 * i, i};
    }
    EXPECT_EQ(v.size, 3);
    EXPECT_EQ(cstd_vector__destruct(&v), 0);
    // Destruct clears the pointer, and the variable is then reused to show that a record size of 0
    // is refused even with a valid count.
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(cstd_vector__constructWithVtable(&v, 2, 0, nullptr), csys_err_badArgument);
}

TEST(MemoryFill, FillsTheGivenBytes) {
    unsigned char bytes[8] = {};
    // Just the low byte of the value is used, as with memset: 0x1AB fills with 0xAB. Six of the
    // eight bytes are filled, so bytes[6] shows a write past the end.
    EXPECT_EQ(csys_memory_fill(0x1AB, 6, bytes), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bytes[i], 0xAB);
    EXPECT_EQ(bytes[6], 0);
    // Null is accepted when there is nothing to write, and refused from one byte on.
    EXPECT_EQ(csys_memory_fill(0, 0, nullptr), 0);
    EXPECT_EQ(csys_memory_fill(0, 1, nullptr), csys_err_nullPointer);
}

}  // namespace
