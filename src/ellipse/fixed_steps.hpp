// The integer steps of the fixed-point ellipse fit. Each step is exactly the
// operation written (additions, products, arithmetic shifts, truncating
// divisions on 64-bit integers), so the fit gives the same bits with every
// compiler, and each is checked: a step whose value would leave its range
// marks the whole computation as overflowed instead of wrapping. Callers
// test overflowed() before a value decides anything.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace cfit::ellipse {

class IntegerSteps {
public:
    bool overflowed() const { return overflowed_; }

    int64_t add(int64_t a, int64_t b) {
        if (b > 0 ? a > kMax - b : a < kMin - b) return fail();
        return a + b;
    }

    int64_t subtract(int64_t a, int64_t b) {
        if (b < 0 ? a > kMax + b : a < kMin + b) return fail();
        return a - b;
    }

    int64_t multiply(int64_t a, int64_t b) {
#if defined(__GNUC__) || defined(__clang__)
        int64_t product = 0;
        if (__builtin_mul_overflow(a, b, &product)) return fail();
        return product;
#else
        if (a > 0 ? (b > 0 ? a > kMax / b : b < kMin / a)
                  : (b > 0 ? a < kMin / b : (a != 0 && b < kMax / a)))
            return fail();
        return a * b;
#endif
    }

    // v * 2^bits.
    int64_t shiftLeft(int64_t v, int bits) { return multiply(v, int64_t{1} << bits); }

    // Arithmetic (sign-filling) shift: v / 2^bits rounded towards -infinity.
    static int64_t shiftRight(int64_t v, int bits) { return v >> bits; }

    // Products of two 8-fraction-bit values back to 8 bits, of two 12-bit
    // values back to 12, of an 8-bit and a 13-bit value back to 8; ties
    // round towards +infinity.
    int64_t r8(int64_t v) { return shiftRight(add(v, 128), 8); }
    int64_t r12(int64_t v) { return shiftRight(add(v, 2048), 12); }
    int64_t r13(int64_t v) { return shiftRight(add(v, 4096), 13); }

    // n / d truncated towards 0. A zero divisor only follows a step that
    // has already overflowed.
    int64_t divide(int64_t n, int64_t d) {
        if (d == 0 || (n == kMin && d == -1)) return fail();
        return n / d;
    }

    // A cofactor over the determinant (both 8 fraction bits) to 13 fraction
    // bits: ((cofactor * 2^18) + D / 2) / D with D = det * 2^5, the division
    // truncating towards 0. That rounds to nearest for a positive quotient
    // only; the fit's results are defined by this very step.
    int64_t divideCofactor(int64_t cofactor, int64_t det) {
        const int64_t d = shiftLeft(det, 5);
        const int64_t half = shiftRight(d, 1);
        return divide(add(shiftLeft(cofactor, 18), half), d);
    }

    int32_t toInt32(int64_t v) {
        if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
            return static_cast<int32_t>(fail());
        return static_cast<int32_t>(v);
    }

    // The centroid coordinate, in the points' own units, of count points
    // whose coordinates sum to total: (total * 256 + D / 2) / D with
    // D = count * 256 formed in 32 bits, the division truncating.
    int64_t centroid(int32_t total, int32_t count) {
        const int64_t d = toInt32(multiply(count, 256));
        const int64_t half = shiftRight(d, 1);
        return divide(add(shiftLeft(total, 8), half), d);
    }

    // lambda in 12 fraction bits: halves round towards +infinity on both
    // sides (the constant below 1/2 makes -2.5 round to -2).
    int64_t toFixed12(double lambda) {
        const double scaled = lambda * 4096.0;
        const double shifted = lambda >= 0.0 ? scaled + 0.5 : scaled - 0.4999999999;
        if (!(shifted > -0x1p63 && shifted < 0x1p63)) return fail();
        return static_cast<int64_t>(shifted);
    }

private:
    static constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    static constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

    int64_t fail() {
        overflowed_ = true;
        return 0;
    }

    bool overflowed_ = false;
};

}  // namespace cfit::ellipse
