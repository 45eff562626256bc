// The passes of the direct fit over its points: the centroid, the moment
// sums of the centred points and the sum of squared radial distances from a
// fitted ellipse.
//
// Each pass sums a run of points in leaves of kPassLeaf points, halving
// longer runs (pairwise summation), so that rounding grows with log n and
// not n. Inside a leaf, even and odd points go to two independent lanes,
// which on x86-64 are the two halves of one SSE2 register: the dependence of
// one running sum on the next is broken and the loop does two points at a
// time. The split depends only on the number of points, and the plain loops
// used elsewhere form the same lanes, so the same input gives the same bits
// on every run.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define CFIT_ELLIPSE_SSE2 1
#include <emmintrin.h>
#else
#define CFIT_ELLIPSE_SSE2 0
#endif

namespace cfit::ellipse {

inline constexpr std::size_t kPassLeaf = 256;

template <std::size_t K>
using Totals = std::array<double, K>;

template <std::size_t K, class Leaf>
Totals<K> pairwise(std::span<const cmath_vect> points, const Leaf& leaf) {
    if (points.size() <= kPassLeaf) return leaf(points);
    // Halves at a multiple of the leaf size, so leaves stay whole.
    const std::size_t leaves = (points.size() + kPassLeaf - 1) / kPassLeaf;
    const std::size_t split = (leaves / 2) * kPassLeaf;
    Totals<K> total = pairwise<K>(points.first(split), leaf);
    const Totals<K> upper = pairwise<K>(points.subspan(split), leaf);
    for (std::size_t k = 0; k < K; ++k) total[k] += upper[k];
    return total;
}

// ---------------------------------------------------------------------------
// Centroid
// ---------------------------------------------------------------------------

inline Totals<2> coordinateLeaf(std::span<const cmath_vect> points) {
    std::size_t r = 0;
    Totals<2> t{};
#if CFIT_ELLIPSE_SSE2
    __m128d even = _mm_setzero_pd(), odd = even;
    for (; r + 2 <= points.size(); r += 2) {
        even = _mm_add_pd(even, _mm_loadu_pd(&points[r].x));
        odd = _mm_add_pd(odd, _mm_loadu_pd(&points[r + 1].x));
    }
    _mm_storeu_pd(t.data(), _mm_add_pd(even, odd));
#else
    Totals<2> odd{};
    for (; r + 2 <= points.size(); r += 2) {
        t[0] += points[r].x;
        t[1] += points[r].y;
        odd[0] += points[r + 1].x;
        odd[1] += points[r + 1].y;
    }
    t[0] += odd[0];
    t[1] += odd[1];
#endif
    if (r < points.size()) {
        t[0] += points[r].x;
        t[1] += points[r].y;
    }
    return t;
}

// The mean of the points (at least one).
inline cmath_vect centroidOf(std::span<const cmath_vect> points) {
    const Totals<2> t = pairwise<2>(points, coordinateLeaf);
    const double inverseCount = 1.0 / static_cast<double>(points.size());
    return cmath_vect{t[0] * inverseCount, t[1] * inverseCount};
}

// ---------------------------------------------------------------------------
// Moment sums
// ---------------------------------------------------------------------------

// The 14 sums in the order Sx4, Sx3, Sx2, Sx, Sy4, Sy3, Sy2, Sy, Sx2y2,
// Sx2y, Sxy2, Sxy, Sx3y, Sxy3, each term formed from x2 = x*x and y2 = y*y
// as the one-point update forms it.
inline constexpr std::size_t kMomentCount = 14;

inline void addMomentTerms(double x, double y, Totals<kMomentCount>& t) {
    const double x2 = x * x, y2 = y * y;
    t[0] += x2 * x2;
    t[1] += x2 * x;
    t[2] += x2;
    t[3] += x;
    t[4] += y2 * y2;
    t[5] += y2 * y;
    t[6] += y2;
    t[7] += y;
    t[8] += y2 * x2;
    t[9] += x2 * y;
    t[10] += y2 * x;
    t[11] += y * x;
    t[12] += x2 * x * y;
    t[13] += y2 * x * y;
}

struct MomentLeaf {
    cmath_vect center;

    Totals<kMomentCount> operator()(std::span<const cmath_vect> points) const {
        std::size_t r = 0;
        Totals<kMomentCount> t{};
#if CFIT_ELLIPSE_SSE2
        const __m128d cx = _mm_set1_pd(center.x), cy = _mm_set1_pd(center.y);
        __m128d s[kMomentCount];
        for (__m128d& v : s) v = _mm_setzero_pd();
        for (; r + 2 <= points.size(); r += 2) {
            const __m128d p0 = _mm_loadu_pd(&points[r].x), p1 = _mm_loadu_pd(&points[r + 1].x);
            const __m128d x = _mm_sub_pd(_mm_unpacklo_pd(p0, p1), cx);
            const __m128d y = _mm_sub_pd(_mm_unpackhi_pd(p0, p1), cy);
            const __m128d x2 = _mm_mul_pd(x, x), y2 = _mm_mul_pd(y, y);
            const __m128d x3 = _mm_mul_pd(x2, x), y2x = _mm_mul_pd(y2, x);
            s[0] = _mm_add_pd(s[0], _mm_mul_pd(x2, x2));
            s[1] = _mm_add_pd(s[1], x3);
            s[2] = _mm_add_pd(s[2], x2);
            s[3] = _mm_add_pd(s[3], x);
            s[4] = _mm_add_pd(s[4], _mm_mul_pd(y2, y2));
            s[5] = _mm_add_pd(s[5], _mm_mul_pd(y2, y));
            s[6] = _mm_add_pd(s[6], y2);
            s[7] = _mm_add_pd(s[7], y);
            s[8] = _mm_add_pd(s[8], _mm_mul_pd(y2, x2));
            s[9] = _mm_add_pd(s[9], _mm_mul_pd(x2, y));
            s[10] = _mm_add_pd(s[10], y2x);
            s[11] = _mm_add_pd(s[11], _mm_mul_pd(y, x));
            s[12] = _mm_add_pd(s[12], _mm_mul_pd(x3, y));
            s[13] = _mm_add_pd(s[13], _mm_mul_pd(y2x, y));
        }
        for (std::size_t k = 0; k < kMomentCount; ++k) {
            alignas(16) double lanes[2];
            _mm_store_pd(lanes, s[k]);
            t[k] = lanes[0] + lanes[1];
        }
#else
        Totals<kMomentCount> odd{};
        for (; r + 2 <= points.size(); r += 2) {
            addMomentTerms(points[r].x - center.x, points[r].y - center.y, t);
            addMomentTerms(points[r + 1].x - center.x, points[r + 1].y - center.y, odd);
        }
        for (std::size_t k = 0; k < kMomentCount; ++k) t[k] += odd[k];
#endif
        if (r < points.size()) addMomentTerms(points[r].x - center.x, points[r].y - center.y, t);
        return t;
    }
};

inline Totals<kMomentCount> momentTotals(std::span<const cmath_vect> points, cmath_vect center) {
    return pairwise<kMomentCount>(points, MomentLeaf{center});
}

// ---------------------------------------------------------------------------
// Radial distances
// ---------------------------------------------------------------------------

// What the radial distance of a point needs from an ellipse: its centre,
// the matrix parts of its transform (unit circle to ellipse) and of the
// inverse, and the smaller radius squared, the term of a point at the
// centre.
struct RadialFrame {
    cmath_vect center;
    cmath_matrix toEllipse;
    cmath_matrix toUnitCircle;
    double centerTerm;
};

// |u|^2 inside these bounds: sqrt(ux^2 + uy^2) neither overflows nor loses
// bits to underflow, so it is |u| within an ulp, as the hypot of the
// companion's unit vector gives it. Outside them (and for non-finite u)
// the pass is redone through the companion, point by point.
inline constexpr double kSafeSquareLow = 0x1p-1000;
inline constexpr double kSafeSquareHigh = 0x1p+1000;

struct RadialSum {
    double sum = 0.0;
    bool needsCompanion = false;  // some |u| outside the safe range
    bool stopped = false;         // the sum passed stopAbove before the end
};

// Squared radial distance of each point, summed in lanes. A point p with
// u = Xi (p - m) contributes |X (u - u/|u|)|^2, or the smaller radius
// squared when u is exactly 0. u/|u| is formed as u times 1/|u|: one
// division per point instead of two, the unit vector again within an ulp.
struct RadialLeaf {
    const RadialFrame& f;

    double term(const cmath_vect& p, bool& unsafe) const {
        const double ox = p.x - f.center.x, oy = p.y - f.center.y;
        const cmath_matrix& i = f.toUnitCircle;
        const cmath_matrix& m = f.toEllipse;
        const double ux = i.m00 * ox + i.m01 * oy, uy = i.m10 * ox + i.m11 * oy;
        if (ux == 0.0 && uy == 0.0) return f.centerTerm;
        const double s = ux * ux + uy * uy;
        if (!(s >= kSafeSquareLow && s <= kSafeSquareHigh)) unsafe = true;
        const double inverseLength = 1.0 / std::sqrt(s);
        const double bx = ux - ux * inverseLength, by = uy - uy * inverseLength;
        const double gx = m.m00 * bx + m.m01 * by, gy = m.m10 * bx + m.m11 * by;
        return gy * gy + gx * gx;
    }

    // The leaf's sum; with stopAbove finite, checked every few points
    // against stopAbove - before (the sum of the earlier leaves).
    RadialSum operator()(std::span<const cmath_vect> points, double before, double stopAbove) const {
        constexpr std::size_t kCheckEvery = 8;
        RadialSum out;
        std::size_t r = 0;
#if CFIT_ELLIPSE_SSE2
        const __m128d cx = _mm_set1_pd(f.center.x), cy = _mm_set1_pd(f.center.y);
        const __m128d i00 = _mm_set1_pd(f.toUnitCircle.m00), i01 = _mm_set1_pd(f.toUnitCircle.m01);
        const __m128d i10 = _mm_set1_pd(f.toUnitCircle.m10), i11 = _mm_set1_pd(f.toUnitCircle.m11);
        const __m128d m00 = _mm_set1_pd(f.toEllipse.m00), m01 = _mm_set1_pd(f.toEllipse.m01);
        const __m128d m10 = _mm_set1_pd(f.toEllipse.m10), m11 = _mm_set1_pd(f.toEllipse.m11);
        const __m128d centerTerm = _mm_set1_pd(f.centerTerm), zero = _mm_setzero_pd();
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d low = _mm_set1_pd(kSafeSquareLow), high = _mm_set1_pd(kSafeSquareHigh);
        __m128d sum = zero, unsafe = zero;
        for (; r + 2 <= points.size(); r += 2) {
            const __m128d p0 = _mm_loadu_pd(&points[r].x), p1 = _mm_loadu_pd(&points[r + 1].x);
            const __m128d ox = _mm_sub_pd(_mm_unpacklo_pd(p0, p1), cx);
            const __m128d oy = _mm_sub_pd(_mm_unpackhi_pd(p0, p1), cy);
            const __m128d ux = _mm_add_pd(_mm_mul_pd(i00, ox), _mm_mul_pd(i01, oy));
            const __m128d uy = _mm_add_pd(_mm_mul_pd(i10, ox), _mm_mul_pd(i11, oy));
            const __m128d s = _mm_add_pd(_mm_mul_pd(ux, ux), _mm_mul_pd(uy, uy));
            const __m128d inverseLength = _mm_div_pd(one, _mm_sqrt_pd(s));
            const __m128d bx = _mm_sub_pd(ux, _mm_mul_pd(ux, inverseLength));
            const __m128d by = _mm_sub_pd(uy, _mm_mul_pd(uy, inverseLength));
            const __m128d gx = _mm_add_pd(_mm_mul_pd(m00, bx), _mm_mul_pd(m01, by));
            const __m128d gy = _mm_add_pd(_mm_mul_pd(m10, bx), _mm_mul_pd(m11, by));
            const __m128d t = _mm_add_pd(_mm_mul_pd(gy, gy), _mm_mul_pd(gx, gx));
            const __m128d atCenter = _mm_and_pd(_mm_cmpeq_pd(ux, zero), _mm_cmpeq_pd(uy, zero));
            const __m128d safe = _mm_and_pd(_mm_cmpge_pd(s, low), _mm_cmple_pd(s, high));
            unsafe = _mm_or_pd(unsafe, _mm_andnot_pd(_mm_or_pd(atCenter, safe), _mm_cmpeq_pd(zero, zero)));
            sum = _mm_add_pd(sum, _mm_or_pd(_mm_and_pd(atCenter, centerTerm), _mm_andnot_pd(atCenter, t)));
            if ((r + 2) % kCheckEvery == 0) {
                alignas(16) double lanes[2];
                _mm_store_pd(lanes, sum);
                if (before + (lanes[0] + lanes[1]) > stopAbove) {
                    out.stopped = true;
                    break;
                }
            }
        }
        alignas(16) double lanes[2];
        _mm_store_pd(lanes, sum);
        out.sum = lanes[0] + lanes[1];
        out.needsCompanion = _mm_movemask_pd(unsafe) != 0;
        if (out.stopped) return out;
#else
        double even = 0.0, odd = 0.0;
        bool unsafe = false;
        for (; r + 2 <= points.size(); r += 2) {
            even += term(points[r], unsafe);
            odd += term(points[r + 1], unsafe);
            if ((r + 2) % kCheckEvery == 0 && before + (even + odd) > stopAbove) {
                out.sum = even + odd;
                out.needsCompanion = unsafe;
                out.stopped = true;
                return out;
            }
        }
        out.sum = even + odd;
        out.needsCompanion = unsafe;
#endif
        if (r < points.size()) out.sum += term(points[r], out.needsCompanion);
        out.stopped = before + out.sum > stopAbove;
        return out;
    }
};

// The sum of squared radial distances of the points from f. Without a
// finite stopAbove it is summed pairwise; with one, leaf after leaf, ending
// as soon as the sum passes stopAbove (stopped is then set and the sum is
// a partial one).
inline RadialSum radialSquares(const RadialFrame& f, std::span<const cmath_vect> points,
                               double stopAbove) {
    const RadialLeaf leaf{f};
    if (!(stopAbove < HUGE_VAL)) {
        struct Pairwise {
            const RadialLeaf& leaf;
            bool& needsCompanion;
            Totals<1> operator()(std::span<const cmath_vect> run) const {
                const RadialSum s = leaf(run, 0.0, HUGE_VAL);
                needsCompanion = needsCompanion || s.needsCompanion;
                return {s.sum};
            }
        };
        RadialSum out;
        out.sum = pairwise<1>(points, Pairwise{leaf, out.needsCompanion})[0];
        return out;
    }
    RadialSum out;
    for (std::size_t begin = 0; begin < points.size(); begin += kPassLeaf) {
        const std::size_t size = points.size() - begin < kPassLeaf ? points.size() - begin : kPassLeaf;
        const RadialSum s = leaf(points.subspan(begin, size), out.sum, stopAbove);
        out.sum += s.sum;
        out.needsCompanion = out.needsCompanion || s.needsCompanion;
        if (s.stopped) {
            out.stopped = true;
            break;
        }
    }
    return out;
}

}  // namespace cfit::ellipse
