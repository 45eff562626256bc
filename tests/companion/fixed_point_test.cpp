// Fixed-point 3-D vectors: rounding, 128-bit intermediates and overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "cfit.h"

// Found by argument-dependent lookup, so beside the record's own namespace.
static bool operator==(const cmath_vect3Fixed64& a, const cmath_vect3Fixed64& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
// gtest calls this to print a vector in a failed comparison, where it would otherwise dump raw
// bytes.
static void PrintTo(const cmath_vect3Fixed64& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

namespace {

using V = cmath_vect3Fixed64;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Its magnitude is one more than kMax, so it cannot be negated in 64 bits. That makes it the edge
// case for code that works on absolute values.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();


// For calls that must succeed. Cases expecting an error call the library directly to see the code
// and the untouched output.
V cross(const V& a, const V& b, int32_t bits) {
    V out{};
    EXPECT_EQ(cmath_vect3Fixed64_cross(&a, &b, bits, &out), cmath_ok);
    return out;
}

TEST(Fixed64Cross, RoundsHalvesAwayFromZero) {
    // Each component is a difference of two products divided by 2^bits. The negative rows matter
    // because adding half and shifting right would turn -1/2 into 0, not -1.
    const struct {
        V a, b;
        int32_t bits;
        V expected;
    } cases[] = {
        {{4096, 0, 0}, {0, 4096, 0}, 12, {0, 0, 4096}},  // x cross y = z at unit 4096
        {{1, 0, 0}, {0, 1, 0}, 1, {0, 0, 1}},            // 1/2 -> 1
        {{1, 0, 0}, {0, -1, 0}, 1, {0, 0, -1}},          // -1/2 -> -1
        {{1, 0, 0}, {0, 1, 0}, 2, {0, 0, 0}},            // 1/4 -> 0
        {{3, 0, 0}, {0, 1, 0}, 2, {0, 0, 1}},            // 3/4 -> 1
        {{3, 0, 0}, {0, -1, 0}, 2, {0, 0, -1}},          // -3/4 -> -1
        {{0, 2, 3}, {0, 5, 7}, 0, {-1, 0, 0}},           // 2*7 - 3*5
    };
    for (const auto& c : cases) EXPECT_EQ(cross(c.a, c.b, c.bits), c.expected);
}

// For components below 2^20 the products are exact in double and
// std::round rounds halves away from zero: an independent reference.
TEST(Fixed64Cross, MatchesExactDoubleArithmeticAndIsAntisymmetric) {
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int64_t> u(-(1 << 20), 1 << 20);
    for (int trial = 0; trial < 500; ++trial) {
        const V a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)};
        // Cycles through shifts of 0 to 19 bits.
        const int32_t bits = static_cast<int32_t>(trial % 20);
        const double scale = std::ldexp(1.0, -bits);
        // Computes (p*q - r*s) / 2^bits. Scaling by a power of two is exact here, so std::round is
        // the one place where rounding happens.
        const auto reference = [&](int64_t p, int64_t q, int64_t r, int64_t s) {
            return static_cast<int64_t>(
                std::round((static_cast<double>(p) * static_cast<double>(q) -
                            static_cast<double>(r) * static_cast<double>(s)) * scale));
        };
        const V expected{reference(a.y, b.z, a.z, b.y), reference(a.z, b.x, a.x, b.z),
                         reference(a.x, b.y, a.y, b.x)};
        EXPECT_EQ(cross(a, b, bits), expected);
        // Swapping the factors must flip every sign exactly. This holds because halves round
        // symmetrically; rounding them upward would give 1 for 1/2 but 0 for -1/2.
        const V back = cross(b, a, bits);
        EXPECT_EQ(back, (V{-expected.x, -expected.y, -expected.z}));
    }
}

TEST(Fixed64Cross, WideIntermediatesAndOverflow) {
    // 2^62 * 2^40 needs 102 bits; shifted by 60 it is 2^42.
    const V a{0, int64_t{1} << 62, 0}, b{0, 0, int64_t{1} << 40};
    EXPECT_EQ(cross(a, b, 60), (V{int64_t{1} << 42, 0, 0}));
    const V big{0, kMax, 0}, other{0, 0, kMax};
    V out{7, 7, 7};
    EXPECT_EQ(cmath_vect3Fixed64_cross(&big, &other, 0, &out), csys_err_overflow);
    // kMax squared is close to 2^126, so even after a shift by 62 about 2^64 remains, too large
    // for int64_t.
    EXPECT_EQ(cmath_vect3Fixed64_cross(&big, &other, 62, &out), csys_err_overflow);
    EXPECT_EQ(out, (V{7, 7, 7})) << "unwritten on overflow";
    // (-2^63) * (-2^63) / 2^62 = 2^64 overflows; (-2^63) * 1 / 1 fits.
    const V minY{0, kMin, 0}, minZ{0, 0, kMin}, oneZ{0, 0, 1};
    EXPECT_EQ(cmath_vect3Fixed64_cross(&minY, &minZ, 62, &out), csys_err_overflow);
    // The result is exactly kMin, which is valid, so the overflow test must allow one more on the
    // negative side than on the positive.
    EXPECT_EQ(cross(minY, oneZ, 0), (V{kMin, 0, 0}));
    // A shift of 62 was accepted above, while 63 and -1 are refused as arguments, before any
    // question of overflow.
    EXPECT_EQ(cmath_vect3Fixed64_cross(&minY, &oneZ, 63, &out), csys_err_badArgument);
    EXPECT_EQ(cmath_vect3Fixed64_cross(&minY, &oneZ, -1, &out), csys_err_badArgument);
}

TEST(Fixed64Length, RoundedIntegerSquareRoot) {
    // Lengths are in the units of the components: {3, 4, 12} gives 13 although 12 fraction bits
    // are passed. In the last row the squares add up to 25 * 2^80, so the sum needs more than 64
    // bits even though the root fits.
    const struct {
        V v;
        int64_t expected;
    } cases[] = {
        {{3, 4, 12}, 13},         {{-3, 4, -12}, 13},   {{1, 1, 0}, 1},  // 1.414
        {{1, 1, 1}, 2},                                                   // 1.732
        {{5, 5, 0}, 7},                                                   // 7.071
        {{4, 4, 4}, 7},                                                   // 6.928
        {{0, 0, 0}, 0},           {{kMax, 0, 0}, kMax}, {{0, kMin + 1, 0}, kMax},
        {{int64_t{3} << 40, int64_t{4} << 40, 0}, int64_t{5} << 40},
    };
    for (const auto& c : cases) {
        int64_t len = -1;
        ASSERT_EQ(cmath_vect3Fixed64_getLength(&c.v, 12, &len), cmath_ok);
        EXPECT_EQ(len, c.expected) << c.v.x << ", " << c.v.y << ", " << c.v.z;
    }
    std::mt19937_64 rng(9);
    // Components up to 2^25 keep the sum of squares at or below 3 * 2^50. That fits int64_t and is
    // exact in double.
    std::uniform_int_distribution<int64_t> u(-(1 << 25), 1 << 25);
    for (int trial = 0; trial < 500; ++trial) {
        const V v{u(rng), u(rng), u(rng)};
        const double exact = std::sqrt(static_cast<double>(v.x * v.x + v.y * v.y + v.z * v.z));
        int64_t len = -1;
        ASSERT_EQ(cmath_vect3Fixed64_getLength(&v, 12, &len), cmath_ok);
        EXPECT_EQ(len, std::llround(exact));
    }
    // The true length is about 1.41 * kMax, so the rounded root itself does not fit.
    const V tooLong{kMax, kMax, 0};
    int64_t len = 0;
    EXPECT_EQ(cmath_vect3Fixed64_getLength(&tooLong, 12, &len), csys_err_overflow);
}

TEST(Fixed64Unit, ScalesToTheFractionBitsWithRounding) {
    // Each component becomes v * 2^bits / len, with the length taken from the caller and not
    // recomputed: {1, 1, 0} is paired with 2 here. In the last row the product needs about 125
    // bits before the division brings it back to 2^62.
    const struct {
        V v;
        int64_t len;
        int32_t bits;
        V expected;
    } cases[] = {
        {{3000, 4000, 0}, 5000, 12, {2458, 3277, 0}},     // 2457.6, 3276.8
        {{-3000, -4000, 0}, 5000, 12, {-2458, -3277, 0}},
        {{0, 0, -7}, 7, 12, {0, 0, -4096}},
        {{1, 1, 0}, 2, 0, {1, 1, 0}},                      // 1/2 -> 1
        {{5, 5, 5}, 0, 12, {0, 0, 0}},                     // length 0: zero vector
        {{kMax, 0, 0}, kMax, 62, {int64_t{1} << 62, 0, 0}},
    };
    for (const auto& c : cases) {
        V out{};
        ASSERT_EQ(cmath_vect3Fixed64_getUnitFromLength(&c.v, c.len, c.bits, &out), cmath_ok);
        EXPECT_EQ(out, c.expected);
    }
    const V v{kMax, 0, 0};
    V out{};
    // Dividing by 1 leaves kMax * 4096, which cannot be stored.
    EXPECT_EQ(cmath_vect3Fixed64_getUnitFromLength(&v, 1, 12, &out), csys_err_overflow);
    EXPECT_EQ(cmath_vect3Fixed64_getUnitFromLength(&v, -1, 12, &out), csys_err_badArgument);
}

// The fixed-point ellipse fit takes the null vector of three rows as the
// unit cross product of two of them: length and unit of a cross product.
TEST(Fixed64Unit, UnitCrossProductOfUnitRows) {
    const V r0{4096, 0, 0}, r1{2896, 2896, 0};  // unit x and (1, 1, 0)/sqrt2 at 12 bits
    // The z component is 4096 * 2896 / 4096 = 2896, the sine of 45 degrees at 12 bits. Its length
    // is also 2896, so scaling to unit length gives 2896 * 4096 / 2896 = 4096, with no error left
    // from the rounded input.
    const V c = cross(r0, r1, 12);
    int64_t len = 0;
    ASSERT_EQ(cmath_vect3Fixed64_getLength(&c, 12, &len), cmath_ok);
    V unit{};
    ASSERT_EQ(cmath_vect3Fixed64_getUnitFromLength(&c, len, 12, &unit), cmath_ok);
    EXPECT_EQ(unit, (V{0, 0, 4096}));
    V cleared{1, 2, 3};
    ASSERT_EQ(cmath_vect3Fixed64_initClear(&cleared), cmath_ok);
    EXPECT_EQ(cleared, (V{0, 0, 0}));
}

}  // namespace
