// The arithmetic of the summing passes over points and pairs: two doubles
// worked on lane by lane, sums over a run split into leaves of fixed size
// and combined by halving, and the prefetch that keeps memory ahead of the
// arithmetic.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "cfit.h"

// SSE2 is part of every x86-64 target; elsewhere a plain pair of doubles
// does the same arithmetic.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define CFIT_LANES_SSE2 1
#include <emmintrin.h>
#else
#define CFIT_LANES_SSE2 0
#endif

namespace cfit {

// Two yes-or-no lanes, the result of comparing two Lanes2 lane by lane.
struct LaneMask2 {
#if CFIT_LANES_SSE2
    __m128d v;  // each lane all ones or all zeros

    bool any() const { return _mm_movemask_pd(v) != 0; }
    friend LaneMask2 operator&(LaneMask2 a, LaneMask2 b) { return {_mm_and_pd(a.v, b.v)}; }
    friend LaneMask2 operator|(LaneMask2 a, LaneMask2 b) { return {_mm_or_pd(a.v, b.v)}; }
    LaneMask2 operator!() const { return {_mm_andnot_pd(v, _mm_cmpeq_pd(v, v))}; }
#else
    bool l, h;

    bool any() const { return l || h; }
    friend LaneMask2 operator&(LaneMask2 a, LaneMask2 b) { return {a.l && b.l, a.h && b.h}; }
    friend LaneMask2 operator|(LaneMask2 a, LaneMask2 b) { return {a.l || b.l, a.h || b.h}; }
    LaneMask2 operator!() const { return {!l, !h}; }
#endif
    static LaneMask2 none() {
#if CFIT_LANES_SSE2
        return {_mm_setzero_pd()};
#else
        return {false, false};
#endif
    }
};

// Two doubles, lo and hi. Each operation rounds each lane on its own, so
// the SSE2 register and the plain pair give the same bits.
struct Lanes2 {
#if CFIT_LANES_SSE2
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
    friend Lanes2 operator/(Lanes2 a, Lanes2 b) { return {_mm_div_pd(a.v, b.v)}; }
    friend Lanes2 sqrt(Lanes2 a) { return {_mm_sqrt_pd(a.v)}; }
    // Ordered comparisons: false in a lane holding a NaN.
    friend LaneMask2 operator==(Lanes2 a, Lanes2 b) { return {_mm_cmpeq_pd(a.v, b.v)}; }
    friend LaneMask2 operator>=(Lanes2 a, Lanes2 b) { return {_mm_cmpge_pd(a.v, b.v)}; }
    friend LaneMask2 operator<=(Lanes2 a, Lanes2 b) { return {_mm_cmple_pd(a.v, b.v)}; }
    // Per lane: a where m is set, b elsewhere.
    friend Lanes2 select(LaneMask2 m, Lanes2 a, Lanes2 b) {
        return {_mm_or_pd(_mm_and_pd(m.v, a.v), _mm_andnot_pd(m.v, b.v))};
    }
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
    friend Lanes2 operator/(Lanes2 a, Lanes2 b) { return {a.l / b.l, a.h / b.h}; }
    friend Lanes2 sqrt(Lanes2 a) { return {std::sqrt(a.l), std::sqrt(a.h)}; }
    friend LaneMask2 operator==(Lanes2 a, Lanes2 b) { return {a.l == b.l, a.h == b.h}; }
    friend LaneMask2 operator>=(Lanes2 a, Lanes2 b) { return {a.l >= b.l, a.h >= b.h}; }
    friend LaneMask2 operator<=(Lanes2 a, Lanes2 b) { return {a.l <= b.l, a.h <= b.h}; }
    friend Lanes2 select(LaneMask2 m, Lanes2 a, Lanes2 b) { return {m.l ? a.l : b.l, m.h ? a.h : b.h}; }
#endif
    Lanes2& operator+=(Lanes2 b) { return *this = *this + b; }
    // lo + hi, the two lanes' sums joined.
    double total() const { return lo() + hi(); }
};

// Asks for the cache line of element i + ahead of data (ahead may be
// negative). A prefetch never faults, so the address may lie outside the
// data; it is formed as an integer, never as a pointer outside the array.
template <class T>
void prefetch(const T* data, std::size_t i, std::ptrdiff_t ahead) {
#if CFIT_LANES_SSE2
    const auto address = reinterpret_cast<std::uintptr_t>(data) + i * sizeof(T) +
                         static_cast<std::uintptr_t>(ahead * static_cast<std::ptrdiff_t>(sizeof(T)));
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
#else
    (void)data;
    (void)i;
    (void)ahead;
#endif
}

// Sums over elements [begin, end) are taken in leaves of this many
// elements, each summed in lanes whose additions do not wait on one
// another; leaves are combined by halving, so the rounding of a sum grows
// with log n instead of n. The split depends only on the number of
// elements: the same input gives the same bits on every run.
inline constexpr std::size_t kLeafSize = 256;

// leaf(begin, end) gives the K sums of one leaf. Runs are halved at a
// multiple of the leaf size, so leaves stay whole. Of two halves the upper
// one is summed first when backward is set, which changes no value; with
// leaves that walk their elements downward too, a pass that follows a
// forward pass reads memory in one descending stream from where the data is
// still in the cache.
template <std::size_t K, class Leaf>
std::array<double, K> blockedSum(std::size_t begin, std::size_t end, const Leaf& leaf, bool backward = false) {
    if (end - begin <= kLeafSize) return leaf(begin, end);
    const std::size_t leaves = (end - begin + kLeafSize - 1) / kLeafSize;
    const std::size_t split = begin + (leaves / 2) * kLeafSize;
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

}  // namespace cfit
