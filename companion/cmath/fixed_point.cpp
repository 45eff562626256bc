// Fixed-point 3-D vectors: cross product, length and unit vector in integer
// arithmetic with 128-bit intermediates written out portably (two 64-bit
// words), so no compiler extension is needed.
#include <cstdint>
#include <limits>

#include "cfit_cmath.h"
#include "companion/cstd/status.hpp"

namespace {

constexpr int32_t kMaxFractionBits = 62;

// An unsigned 128-bit magnitude.
struct U128 {
    uint64_t hi = 0;
    uint64_t lo = 0;
};

bool operator<(U128 a, U128 b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }

U128 add(U128 a, U128 b) {
    U128 r{a.hi + b.hi, a.lo + b.lo};
    if (r.lo < a.lo) ++r.hi;
    return r;
}

U128 subtract(U128 a, U128 b) {  // a >= b
    U128 r{a.hi - b.hi, a.lo - b.lo};
    if (a.lo < b.lo) --r.hi;
    return r;
}

U128 shiftLeft(U128 a, int n) {  // 0 <= n < 128, no bits lost by the caller's bounds
    if (n == 0) return a;
    if (n >= 64) return U128{a.lo << (n - 64), 0};
    return U128{(a.hi << n) | (a.lo >> (64 - n)), a.lo << n};
}

U128 multiply(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return U128{p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
                (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

// A signed 128-bit value as sign and magnitude.
struct S128 {
    bool negative = false;
    U128 magnitude;
};

uint64_t magnitudeOf(int64_t v) {
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

S128 product(int64_t a, int64_t b) {
    return S128{(a < 0) != (b < 0) && a != 0 && b != 0, multiply(magnitudeOf(a), magnitudeOf(b))};
}

S128 difference(S128 a, S128 b) {
    b.negative = !b.negative;
    if (a.negative == b.negative) return S128{a.negative, add(a.magnitude, b.magnitude)};
    if (b.magnitude < a.magnitude) return S128{a.negative, subtract(a.magnitude, b.magnitude)};
    return S128{b.negative, subtract(b.magnitude, a.magnitude)};
}

// magnitude / divisor rounded to nearest, halves up; divisor > 0. Restoring
// binary long division.
U128 divideRounded(U128 n, uint64_t divisor) {
    U128 quotient;
    U128 remainder;
    for (int bit = 127; bit >= 0; --bit) {
        remainder = shiftLeft(remainder, 1);
        const uint64_t word = bit >= 64 ? n.hi >> (bit - 64) : n.lo >> bit;
        remainder.lo |= word & 1u;
        if (!(remainder < U128{0, divisor})) {
            remainder = subtract(remainder, U128{0, divisor});
            if (bit >= 64) quotient.hi |= uint64_t{1} << (bit - 64);
            else quotient.lo |= uint64_t{1} << bit;
        }
    }
    // Round: remainder >= divisor - remainder means the fraction is >= 1/2.
    if (!(remainder < subtract(U128{0, divisor}, remainder))) quotient = add(quotient, U128{0, 1});
    return quotient;
}

// The signed value v, rounded magnitude applied with its sign, into out;
// false when it does not fit in int64_t.
bool toInt64(bool negative, U128 magnitude, int64_t& out) {
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (magnitude.hi != 0 || magnitude.lo > kMaxPositive + (negative ? 1u : 0u)) return false;
    out = negative ? static_cast<int64_t>(0 - magnitude.lo) : static_cast<int64_t>(magnitude.lo);
    return true;
}

// value / 2^bits, rounded to nearest with halves away from zero.
bool shiftRounded(S128 value, int32_t bits, int64_t& out) {
    return toInt64(value.negative, divideRounded(value.magnitude, uint64_t{1} << bits), out);
}

U128 shiftRight(U128 a, int n) {  // 0 < n < 64
    return U128{a.hi >> n, (a.lo >> n) | (a.hi << (64 - n))};
}

bool isZero(U128 a) { return a.hi == 0 && a.lo == 0; }

// Integer square root of n rounded to nearest, by the bit-by-bit method.
uint64_t squareRootRounded(U128 n) {
    U128 root;
    U128 rest = n;
    U128 bit{uint64_t{1} << 62, 0};  // 4^63, the highest power of 4 below 2^128
    while (rest < bit) bit = shiftRight(bit, 2);
    while (!isZero(bit)) {
        const U128 trial = add(root, bit);
        root = shiftRight(root, 1);
        if (!(rest < trial)) {
            rest = subtract(rest, trial);
            root = add(root, bit);
        }
        bit = shiftRight(bit, 2);
    }
    // root = floor(sqrt(n)) and rest = n - root^2; n >= (root + 1/2)^2 exactly
    // when rest > root (all integers).
    return root < rest ? root.lo + 1 : root.lo;
}

bool validBits(int32_t bits) { return bits >= 0 && bits <= kMaxFractionBits; }

}  // namespace

extern "C" {

int32_t cmath_vect3Fixed64_initClear(cmath_vect3Fixed64* out) {
    CFIT_RETURN_ERROR_IF(out == nullptr, csys_err_nullPointer);
    *out = cmath_vect3Fixed64{0, 0, 0};
    return cmath_ok;
}

int32_t cmath_vect3Fixed64_cross(const cmath_vect3Fixed64* a, const cmath_vect3Fixed64* b,
                                 int32_t bits, cmath_vect3Fixed64* out) {
    CFIT_RETURN_ERROR_IF(a == nullptr || b == nullptr || out == nullptr, csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(!validBits(bits), csys_err_badArgument);
    cmath_vect3Fixed64 r{};
    const bool fits = shiftRounded(difference(product(a->y, b->z), product(a->z, b->y)), bits, r.x) &&
                      shiftRounded(difference(product(a->z, b->x), product(a->x, b->z)), bits, r.y) &&
                      shiftRounded(difference(product(a->x, b->y), product(a->y, b->x)), bits, r.z);
    CFIT_RETURN_ERROR_IF(!fits, csys_err_overflow);
    *out = r;
    return cmath_ok;
}

int32_t cmath_vect3Fixed64_getLength(const cmath_vect3Fixed64* v, int32_t bits, int64_t* len) {
    CFIT_RETURN_ERROR_IF(v == nullptr || len == nullptr, csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(!validBits(bits), csys_err_badArgument);
    // Each square is below 2^126, so the sum of three fits in 128 bits.
    const U128 sum = add(add(multiply(magnitudeOf(v->x), magnitudeOf(v->x)),
                             multiply(magnitudeOf(v->y), magnitudeOf(v->y))),
                         multiply(magnitudeOf(v->z), magnitudeOf(v->z)));
    int64_t length = 0;
    CFIT_RETURN_ERROR_IF(!toInt64(false, U128{0, squareRootRounded(sum)}, length), csys_err_overflow);
    *len = length;
    return cmath_ok;
}

int32_t cmath_vect3Fixed64_getUnitFromLength(const cmath_vect3Fixed64* v, int64_t len, int32_t bits,
                                             cmath_vect3Fixed64* out) {
    CFIT_RETURN_ERROR_IF(v == nullptr || out == nullptr, csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(!validBits(bits) || len < 0, csys_err_badArgument);
    if (len == 0) return cmath_vect3Fixed64_initClear(out);
    cmath_vect3Fixed64 r{};
    const auto scaled = [&](int64_t c, int64_t& result) {
        // |c| * 2^bits < 2^125: no bits are lost.
        const U128 numerator = shiftLeft(U128{0, magnitudeOf(c)}, bits);
        return toInt64(c < 0, divideRounded(numerator, static_cast<uint64_t>(len)), result);
    };
    const bool fits = scaled(v->x, r.x) && scaled(v->y, r.y) && scaled(v->z, r.z);
    CFIT_RETURN_ERROR_IF(!fits, csys_err_overflow);
    *out = r;
    return cmath_ok;
}

}  // extern "C"
