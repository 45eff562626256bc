// Ordering of the candidate records for the band searches: the records a
// band can start or end at must sit exactly where a stable sort by offset
// would put them, whichever way the ordering is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "line_test_support.hpp"
#include "src/line/candidate_bands.hpp"

namespace {

using line_test::kNaN;

// Points whose offsets along (0, 1) are their y: many equal values.
std::vector<cmath_vect> pointsWithTies(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(-4, 4);
    std::vector<cmath_vect> pts;
    for (std::size_t i = 0; i < n; ++i)
        pts.push_back({static_cast<double>(i), static_cast<double>(level(rng))});
    return pts;
}

TEST(BandOrder, EndsMatchAStableSortForEveryEndCount) {
    const cmath_vect origin{0.0, 0.0}, normal{0.0, 1.0};
    for (const std::size_t n : {3u, 10u, 31u, 64u}) {
        const auto pts = pointsWithTies(n, static_cast<unsigned>(n));
        std::vector<int32_t> expected(n);
        for (std::size_t i = 0; i < n; ++i) expected[i] = static_cast<int32_t>(i);
        std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
            return pts[static_cast<std::size_t>(a)].y > pts[static_cast<std::size_t>(b)].y;
        });
        std::vector<cmath_pointDotIndex> records(n), scratch(n);
        for (std::size_t ends = 1; ends <= n; ++ends) {
            cfit::line::orderAlong(pts, origin, normal, records, scratch, ends);
            const std::size_t shown = std::min(ends, n);
            for (std::size_t r = 0; r < shown; ++r) {
                EXPECT_EQ(records[r].index, expected[r])
                    << "n " << n << " ends " << ends << " r " << r;
                EXPECT_EQ(records[n - 1 - r].index, expected[n - 1 - r])
                    << "n " << n << " ends " << ends;
                EXPECT_EQ(records[r].dot, pts[static_cast<std::size_t>(records[r].index)].y);
            }
            // The middle holds the remaining records, each once.
            std::vector<int32_t> all;
            for (const auto& rec : records) all.push_back(rec.index);
            std::sort(all.begin(), all.end());
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(all[i], static_cast<int32_t>(i));
        }
    }
}

// A NaN offset compares equal to everything; the ordering still keeps
// every record exactly once.
TEST(BandOrder, NaNOffsetsKeepEveryRecord) {
    auto pts = pointsWithTies(40, 5);
    pts[7].y = kNaN;
    pts[30].y = kNaN;
    std::vector<cmath_pointDotIndex> records(pts.size()), scratch(pts.size());
    for (const std::size_t ends : {1u, 5u, 12u, 40u}) {
        cfit::line::orderAlong(pts, {0.0, 0.0}, {0.0, 1.0}, records, scratch, ends);
        std::vector<int32_t> all;
        for (const auto& rec : records) all.push_back(rec.index);
        std::sort(all.begin(), all.end());
        for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<int32_t>(i));
    }
}

}  // namespace
