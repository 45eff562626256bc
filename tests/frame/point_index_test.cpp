// Point-index records: comparators, the memory-safe sort and the
// shareable-type answers of their vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "cfit.h"
#include "src/frame/safe_sort.hpp"

namespace {

// Checks two record types that pair a double key with an index: their comparators, the merge sort
// that runs on them, and the type-name queries of their vectors. Two lambdas adapt the
// pointer-taking C comparators to the reference-taking form that the sort calls. In the sorting
// tests the index serves as each record's identity, so results can be checked even when keys are
// NaN or all equal and no key order can be expected.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

cmath_pointDotIndex dotRecord(double key, int32_t index) { return {{0.0, 0.0}, key, index}; }
cmath_pointDiffDotIndex diffRecord(double key, int32_t index) { return {{0.0, 0.0}, key, index}; }

auto descending = [](const cmath_pointDotIndex& a, const cmath_pointDotIndex& b) {
    return cmath_pointDotIndex_compareDescending(&a, &b);
};
auto ascending = [](const cmath_pointDiffDotIndex& a, const cmath_pointDiffDotIndex& b) {
    return cmath_pointDiffDotIndex_compareAscending(&a, &b);
};

TEST(PointIndexComparators, OrderKeysAndTreatNaNAsEqual) {
    // One row holds the expected answer of both comparators for the same pair. A positive answer
    // puts a after b: for 1.0 and 3.0 the descending comparator gives 1 and the ascending one -1.
    struct Case {
        double a, b;
        int32_t descending, ascending;
    };
    // NaN compares equal to any key, which breaks transitivity: 1.0 equals NaN and NaN equals 3.0,
    // yet 1.0 and 3.0 differ. The sort tests below rely on this.
    const Case cases[] = {
        {1.0, 3.0, 1, -1}, {3.0, 1.0, -1, 1},  {2.0, 2.0, 0, 0},    {kNaN, 1.0, 0, 0},
        {1.0, kNaN, 0, 0}, {kInf, kInf, 0, 0}, {-kInf, kInf, 1, -1}, {-0.0, 0.0, 0, 0},
    };
    for (const Case& c : cases) {
        // The indices differ (0 and 1) so that an expected 0 also proves the index is not used as
        // a tie-breaker.
        const auto da = dotRecord(c.a, 0), db = dotRecord(c.b, 1);
        const auto aa = diffRecord(c.a, 0), ab = diffRecord(c.b, 1);
        EXPECT_EQ(cmath_pointDotIndex_compareDescending(&da, &db), c.descending) << c.a << " " << c.b;
        EXPECT_EQ(cmath_pointDiffDotIndex_compareAscending(&aa, &ab), c.ascending) << c.a << " " << c.b;
    }
}

TEST(SafeSort, SortsBothRecordTypes) {
    std::vector<cmath_pointDotIndex> dots = {dotRecord(1.0, 0), dotRecord(3.0, 1), dotRecord(2.0, 2)};
    // The scratch buffer is supplied by the caller and has as many elements as the input.
    std::vector<cmath_pointDotIndex> dotScratch(dots.size());
    cfit::mergeSort(std::span(dots), std::span(dotScratch), descending);
    EXPECT_EQ(dots[0].dot, 3.0);
    EXPECT_EQ(dots[1].dot, 2.0);
    EXPECT_EQ(dots[2].dot, 1.0);

    std::vector<cmath_pointDiffDotIndex> diffs = {diffRecord(1.0, 0), diffRecord(3.0, 1),
                                                  diffRecord(2.0, 2)};
    std::vector<cmath_pointDiffDotIndex> diffScratch(diffs.size());
    cfit::mergeSort(std::span(diffs), std::span(diffScratch), ascending);
    // Keys 1.0, 3.0, 2.0 carry indices 0, 1, 2, so ascending order gives 0, 2, 1. Checking the
    // index shows that whole records move, not just their keys.
    EXPECT_EQ(diffs[0].index, 0);
    EXPECT_EQ(diffs[1].index, 2);
    EXPECT_EQ(diffs[2].index, 1);
}

// With NaN keys the comparator is no ordering at all; the sort must still
// stay in bounds and return a permutation of its input. Run under the
// sanitizer build this also checks every access.
TEST(SafeSort, NaNKeysKeepTheSortInBoundsAndLoseNoRecord) {
    // The fixed seed replays the same generator sequence on each run, so a failure can be
    // repeated.
    std::mt19937 rng(20261222);
    std::uniform_real_distribution<double> key(-10.0, 10.0);
    // Besides tiny inputs, the sizes include a power of two and odd lengths such as 257, where a
    // merge sort has to join runs of unequal length.
    for (int n : {2, 3, 17, 64, 257, 1000}) {
        std::vector<cmath_pointDotIndex> records;
        // Every third record, starting with the first, gets a NaN key, so NaNs are spread through
        // the whole range.
        for (int i = 0; i < n; ++i) records.push_back(dotRecord(i % 3 == 0 ? kNaN : key(rng), i));
        std::vector<cmath_pointDotIndex> scratch(records.size());
        cfit::mergeSort(std::span(records), std::span(scratch), descending);
        std::vector<int32_t> indices;
        for (const auto& r : records) indices.push_back(r.index);
        // Sorted indices equal 0 to n-1 only if each record survived exactly once; a lost record
        // or a duplicate shifts some position.
        std::sort(indices.begin(), indices.end());
        for (int i = 0; i < n; ++i) ASSERT_EQ(indices[static_cast<std::size_t>(i)], i) << n;
    }
}

TEST(SafeSort, AdversarialComparatorStaysInBounds) {
    std::mt19937 rng(7);
    std::vector<cmath_pointDotIndex> records;
    for (int i = 0; i < 500; ++i) records.push_back(dotRecord(0.0, i));
    std::vector<cmath_pointDotIndex> scratch(records.size());
    cfit::mergeSort(std::span(records), std::span(scratch),
                    [&](const cmath_pointDotIndex&, const cmath_pointDotIndex&) {
                        // Gives -1, 0 or 1 at random whatever the records are, so the same pair
                        // may be answered differently each time. The cast comes before the
                        // subtraction because the generator's result is unsigned and 0 - 1 would
                        // wrap.
                        return static_cast<int32_t>(rng() % 3) - 1;
                    });
    std::vector<int32_t> indices;
    for (const auto& r : records) indices.push_back(r.index);
    std::sort(indices.begin(), indices.end());
    for (int i = 0; i < 500; ++i) ASSERT_EQ(indices[static_cast<std::size_t>(i)], i);
}

TEST(RecordVectorTypes, NameThemselvesAndAnswerTheirOwnName) {
    const char* name = nullptr;
    // The name belongs to the type, so the query must work without an instance.
    ASSERT_EQ(cstd_vector_cmath_pointDotIndexShareable_getTypename(nullptr, &name), 0);
    EXPECT_STREQ(name, "cstd_vector_cmath_pointDotIndexShareable");
    ASSERT_EQ(cstd_vector_cmath_pointDiffDotIndexShareable_getTypename(nullptr, &name), 0);
    EXPECT_STREQ(name, "cstd_vector_cmath_pointDiffDotIndexShareable");

    cstd_vector_cmath_pointDotIndexShareable records;
    ASSERT_EQ(cstd_vector__constructWithVtable(&records, 4, sizeof(cmath_pointDotIndex), nullptr), 0);
    // Starts non-null so that the null check below proves the call wrote to it.
    void* out = &records;
    EXPECT_EQ(cstd_vector_cmath_pointDotIndexShareable_queryInterfaceByTypename(
                  nullptr, "cstd_vector_cmath_pointDotIndexShareable", &out),
              0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cstd_vector_cmath_pointDotIndexShareable_queryInterfaceByTypename(
                  &records, "cstd_vector_cmath_pointDotIndexShareable", &out),
              0);
    EXPECT_EQ(out, &records);
    // A prefix, or the other record type's name, is another name.
    for (const char* other : {"cstd_vector_cmath_pointDotIndex", "cstd_vector_cmath_pointDiffDotIndexShareable"}) {
        // Set again on each pass, since the refused query before it has cleared the pointer.
        out = &records;
        EXPECT_EQ(cstd_vector_cmath_pointDotIndexShareable_queryInterfaceByTypename(&records, other, &out),
                  csys_err_noInterface);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(cstd_vector_cmath_pointDotIndexShareable_vtable.getTypename(&records, &name), 0);
    EXPECT_STREQ(name, "cstd_vector_cmath_pointDotIndexShareable");
    // Release also gives up the element buffer, so no separate destruct follows.
    EXPECT_EQ(cstd_vector_cmath_pointDotIndexShareable_release(&records), 0);
    EXPECT_EQ(records.data, nullptr);
}

}  // namespace
