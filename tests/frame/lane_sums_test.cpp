// The summing machinery shared by the fast passes: the leaf split covers
// every element once in either order of evaluation, and each two-lane
// operation gives in each lane the bits of the same scalar operation, so the
// SSE2 register and the plain pair agree.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cfit.h"
#include "src/frame/lane_sums.hpp"

namespace {

using cfit::blockedSum;
using cfit::kLeafSize;
using cfit::LaneMask2;
using cfit::Lanes2;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(BlockedSum, CoversEveryElementOnceAndGivesTheSameBitsBackward) {
    struct Leaf {
        std::size_t* calls;
        std::array<double, 3> operator()(std::size_t begin, std::size_t end) const {
            EXPECT_LE(end - begin, kLeafSize);
            ++*calls;
            std::array<double, 3> s{0.0, 0.0, 0.0};
            for (std::size_t i = begin; i < end; ++i) {
                s[0] += 1.0;
                s[1] += static_cast<double>(i);
                s[2] += 1.0 / static_cast<double>(i + 3);  // rounds, so the order shows
            }
            return s;
        }
    };
    const std::vector<std::size_t> sizes = {0,
                                            1,
                                            2,
                                            3,
                                            kLeafSize - 1,
                                            kLeafSize,
                                            kLeafSize + 1,
                                            2 * kLeafSize + 1,
                                            3 * kLeafSize + 5,
                                            7 * kLeafSize - 3,
                                            100000};
    for (const std::size_t n : sizes) {
        std::size_t forwardCalls = 0, backwardCalls = 0;
        const auto forward = blockedSum<3>(0, n, Leaf{&forwardCalls}, false);
        const auto backward = blockedSum<3>(0, n, Leaf{&backwardCalls}, true);
        EXPECT_EQ(forward[0], static_cast<double>(n)) << n;
        EXPECT_EQ(forward[1], n == 0 ? 0.0 : static_cast<double>(n) * static_cast<double>(n - 1) / 2.0) << n;
        EXPECT_EQ(forward, backward) << n;
        // Whole leaves: no more leaf calls than ceil(n / kLeafSize).
        const std::size_t leaves = n == 0 ? 1 : (n + kLeafSize - 1) / kLeafSize;
        EXPECT_EQ(forwardCalls, leaves) << n;
        EXPECT_EQ(backwardCalls, leaves) << n;
        long double harmonic = 0.0L;
        for (std::size_t i = 0; i < n; ++i) harmonic += 1.0L / static_cast<long double>(i + 3);
        EXPECT_LE(std::fabs(static_cast<long double>(forward[2]) - harmonic), 1e-12L * harmonic) << n;
    }
}

// Lane by lane against the scalar operation, on values that show a wrong
// lane, a lost sign of zero, a NaN that compares true or a select that
// takes the wrong side.
TEST(Lanes2, EachLaneGivesTheScalarOperationsBits) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::vector<double> values = {0.0, -0.0, 1.0, -3.5, 0.1, 1e-310, 1e300, kInf, -kInf, kNaN};
    for (const double a : values) {
        for (const double b : values) {
            const std::string what = std::to_string(a) + ", " + std::to_string(b);
            // Lanes (a, b) and (b, a), so each value is seen in both lanes.
            const Lanes2 x = Lanes2::set(a, b), y = Lanes2::set(b, a);
            auto expectLanes = [&](Lanes2 got, double lo, double hi, const char* op) {
                EXPECT_TRUE(sameBits(got.lo(), lo) || (std::isnan(got.lo()) && std::isnan(lo))) << op << " " << what;
                EXPECT_TRUE(sameBits(got.hi(), hi) || (std::isnan(got.hi()) && std::isnan(hi))) << op << " " << what;
            };
            expectLanes(x + y, a + b, b + a, "+");
            expectLanes(x - y, a - b, b - a, "-");
            expectLanes(x * y, a * b, b * a, "*");
            expectLanes(x / y, a / b, b / a, "/");
            expectLanes(sqrt(x), std::sqrt(a), std::sqrt(b), "sqrt");
            expectLanes(x.negated(), -a, -b, "negated");
            expectLanes(x.swapped(), b, a, "swapped");
            expectLanes(lows(x, y), a, b, "lows");
            expectLanes(highs(x, y), b, a, "highs");
            expectLanes(x.loSplat(), a, a, "loSplat");
            expectLanes(x.hiSplat(), b, b, "hiSplat");
            EXPECT_TRUE(sameBits(x.total(), a + b) || std::isnan(a + b)) << what;

            // A mask picks lanes; both lanes of a select show which side was taken.
            const Lanes2 one = Lanes2::splat(1.0), two = Lanes2::splat(2.0);
            auto pick = [&](LaneMask2 m) { return select(m, one, two); };
            auto expectMask = [&](LaneMask2 m, bool lo, bool hi, const char* op) {
                expectLanes(pick(m), lo ? 1.0 : 2.0, hi ? 1.0 : 2.0, op);
                EXPECT_EQ(m.any(), lo || hi) << op << " " << what;
            };
            expectMask(x == y, a == b, b == a, "==");
            expectMask(x >= y, a >= b, b >= a, ">=");
            expectMask(x <= y, a <= b, b <= a, "<=");
            expectMask(!(x >= y), !(a >= b), !(b >= a), "!");
            expectMask((x >= y) & (x <= y), a >= b && a <= b, b >= a && b <= a, "&");
            expectMask((x == Lanes2::zero()) | (y == Lanes2::zero()), a == 0.0 || b == 0.0, b == 0.0 || a == 0.0, "|");
        }
    }
    EXPECT_FALSE(LaneMask2::none().any());
    const cmath_vect p{3.0, -4.0};
    EXPECT_EQ(Lanes2::of(p).lo(), 3.0);
    EXPECT_EQ(Lanes2::of(p).hi(), -4.0);
}

}  // namespace
