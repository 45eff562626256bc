// The arithmetic of the registration passes: two doubles worked on lane by
// lane, and sums over runs of pairs split into leaves of fixed size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cfit.h"

// SSE2 is part of every x86-64 target; elsewhere a plain pair of doubles
// does the same arithmetic.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define CFIT_REGISTRATION_SSE2 1
#include <emmintrin.h>
#else
#define CFIT_REGISTRATION_SSE2 0
#endif

namespace cfit::registration {

// Two doubles, lo and hi. Each operation rounds each lane on its own, so
// the SSE2 register and the plain pair give the same bits.
struct Lanes2 {
#if CFIT_REGISTRATION_SSE2
    __m128d v;

    static Lanes2 of(const cmath_vect& p) { return {_mm_loadu_pd(&p.x)}; }
    static Lanes2 set(double lo, double hi) { return {_mm_set_pd(hi, lo)}; }
    static Lanes2 splat(double x) { return {_mm_set1_pd(x)}; }
    static Lanes2 zero() { return {_mm_setzero_pd()}; }
    double lo() const { return _mm_cvtsd_f64(v); }
    double hi() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    Lanes2 swapped() const { return {_mm_shuffle_pd(v, v, 1)}; }
    Lanes2 negated() const { return {_mm_xor_pd(v, _mm_set1_pd(-0.0))}; }
    Lanes2 loSplat() const { return {_mm_unpacklo_pd(v, v)}; }
    Lanes2 hiSplat() const { return {_mm_unpackhi_pd(v, v)}; }
    // (a.lo, b.lo) and (a.hi, b.hi).
    friend Lanes2 lows(Lanes2 a, Lanes2 b) { return {_mm_unpacklo_pd(a.v, b.v)}; }
    friend Lanes2 highs(Lanes2 a, Lanes2 b) { return {_mm_unpackhi_pd(a.v, b.v)}; }
    friend Lanes2 operator+(Lanes2 a, Lanes2 b) { return {_mm_add_pd(a.v, b.v)}; }
    friend Lanes2 operator-(Lanes2 a, Lanes2 b) { return {_mm_sub_pd(a.v, b.v)}; }
    friend Lanes2 operator*(Lanes2 a, Lanes2 b) { return {_mm_mul_pd(a.v, b.v)}; }
#else
    double l, h;

    static Lanes2 of(const cmath_vect& p) { return {p.x, p.y}; }
    static Lanes2 set(double lo, double hi) { return {lo, hi}; }
    static Lanes2 splat(double x) { return {x, x}; }
    static Lanes2 zero() { return {0.0, 0.0}; }
    double lo() const { return l; }
    double hi() const { return h; }
    Lanes2 swapped() const { return {h, l}; }
    Lanes2 negated() const { return {-l, -h}; }
    Lanes2 loSplat() const { return {l, l}; }
    Lanes2 hiSplat() const { return {h, h}; }
    friend Lanes2 lows(Lanes2 a, Lanes2 b) { return {a.l, b.l}; }
    friend Lanes2 highs(Lanes2 a, Lanes2 b) { return {a.h, b.h}; }
    friend Lanes2 operator+(Lanes2 a, Lanes2 b) { return {a.l + b.l, a.h + b.h}; }
    friend Lanes2 operator-(Lanes2 a, Lanes2 b) { return {a.l - b.l, a.h - b.h}; }
    friend Lanes2 operator*(Lanes2 a, Lanes2 b) { return {a.l * b.l, a.h * b.h}; }
#endif
    Lanes2& operator+=(Lanes2 b) { return *this = *this + b; }
};

// The passes ask for the data this many pairs ahead of the pair they are
// at, so that reading memory keeps pace with the arithmetic.
inline constexpr std::ptrdiff_t kPrefetchPairs = 128;

// Asks for the cache line of element i + ahead of data (ahead may be
// negative). A prefetch never faults, so the address may lie outside the
// data; it is formed as an integer, never as a pointer outside the array.
template <class T>
void prefetch(const T* data, std::size_t i, std::ptrdiff_t ahead) {
#if CFIT_REGISTRATION_SSE2
    const auto address = reinterpret_cast<std::uintptr_t>(data) + i * sizeof(T) +
                         static_cast<std::uintptr_t>(ahead * static_cast<std::ptrdiff_t>(sizeof(T)));
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
#else
    (void)data;
    (void)i;
    (void)ahead;
#endif
}

// Sums over pairs [begin, end) are taken in leaves of this many pairs, each
// summed in lanes whose additions do not wait on one another; leaves are
// combined by halving, so the rounding of a sum grows with log n instead of
// n. The split depends only on the number of pairs: the same input gives the
// same bits on every run.
inline constexpr std::size_t kLeafPairs = 256;

// leaf(begin, end) gives the K sums of one leaf. Of two halves the upper
// one is summed first when backward is set, which changes no value; with
// leaves that walk their pairs downward too, a pass that follows a forward
// pass reads memory in one descending stream from where the data is still
// in the cache.
template <std::size_t K, class Leaf>
std::array<double, K> blockedSum(std::size_t begin, std::size_t end, const Leaf& leaf, bool backward) {
    if (end - begin <= kLeafPairs) return leaf(begin, end);
    const std::size_t leaves = (end - begin + kLeafPairs - 1) / kLeafPairs;
    const std::size_t split = begin + (leaves / 2) * kLeafPairs;
    std::array<double, K> lower, upper;
    if (backward) {
        upper = blockedSum<K>(split, end, leaf, backward);
        lower = blockedSum<K>(begin, split, leaf, backward);
    } else {
        lower = blockedSum<K>(begin, split, leaf, backward);
        upper = blockedSum<K>(split, end, leaf, backward);
    }
    for (std::size_t k = 0; k < K; ++k) lower[k] += upper[k];
    return lower;
}

}  // namespace cfit::registration
