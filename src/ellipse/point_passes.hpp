// The passes of the direct fit over its points: the centroid, the moment
// sums of the centred points and the sum of squared radial distances from a
// fitted ellipse.
//
// Each pass sums a run of points in leaves, halving longer runs (pairwise
// summation), so that rounding grows with log n and not n. Inside a leaf,
// even and odd points go to the two lanes of a Lanes2: the dependence of one
// running sum on the next is broken and the loop does two points at a time.
// The split depends only on the number of points, so the same input gives
// the same bits on every run.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "src/frame/lane_sums.hpp"
#include "src/frame/stop_check.hpp"

namespace cfit::ellipse {

template <std::size_t K>
using Totals = std::array<double, K>;

// What a pass does between its leaves when nobody can ask it to stop:
// nothing.
struct NoWatch {
    static constexpr bool stopped() { return false; }
    static constexpr int32_t stopCode() { return 0; }
    static constexpr void tick(std::size_t /*work*/) {}
};

// A look at the thread's stop token after every leaf of a pass, for the
// passes of a search. Once a stop is seen the remaining leaves are skipped
// (their sums are then meaningless) and the caller returns code.
struct PassWatch {
    double fractionDone = 0.0;  // the search's figure, published at each look
    int32_t code = 0;           // 0, or the stop code seen

    bool stopped() const { return code != 0; }
    int32_t stopCode() const { return code; }
    void tick(std::size_t work) {
        if (code == 0) code = cfit::frame::stopCheck(work, [this] { return fractionDone; });
    }
};

// The K sums of leaf over the points, leaf taking a span of at most
// kLeafSize points; watch looks at the stop token after each leaf.
template <std::size_t K, class Leaf, class Watch = NoWatch>
Totals<K> pairwise(std::span<const cmath_vect> points, const Leaf& leaf, Watch&& watch = Watch{}) {
    return blockedSum<K>(0, points.size(), [&](std::size_t begin, std::size_t end) {
        if (watch.stopped()) return Totals<K>{};
        const Totals<K> t = leaf(points.subspan(begin, end - begin));
        watch.tick(end - begin);
        return t;
    });
}

// ---------------------------------------------------------------------------
// Centroid
// ---------------------------------------------------------------------------

inline Totals<2> coordinateLeaf(std::span<const cmath_vect> points) {
    std::size_t r = 0;
    Lanes2 even = Lanes2::zero(), odd = even;
    for (; r + 2 <= points.size(); r += 2) {
        even += Lanes2::of(points[r]);
        odd += Lanes2::of(points[r + 1]);
    }
    const Lanes2 sum = even + odd;
    Totals<2> t{sum.lo(), sum.hi()};
    if (r < points.size()) {
        t[0] += points[r].x;
        t[1] += points[r].y;
    }
    return t;
}

// The mean of the points (at least one).
template <class Watch = NoWatch>
cmath_vect centroidOf(std::span<const cmath_vect> points, Watch&& watch = Watch{}) {
    const Totals<2> t = pairwise<2>(points, coordinateLeaf, watch);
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
        const Lanes2 cx = Lanes2::splat(center.x), cy = Lanes2::splat(center.y);
        Lanes2 s[kMomentCount];
        for (Lanes2& v : s) v = Lanes2::zero();
        for (; r + 2 <= points.size(); r += 2) {
            const Lanes2 p0 = Lanes2::of(points[r]), p1 = Lanes2::of(points[r + 1]);
            const Lanes2 x = lows(p0, p1) - cx, y = highs(p0, p1) - cy;
            const Lanes2 x2 = x * x, y2 = y * y;
            const Lanes2 x3 = x2 * x, y2x = y2 * x;
            s[0] += x2 * x2;
            s[1] += x3;
            s[2] += x2;
            s[3] += x;
            s[4] += y2 * y2;
            s[5] += y2 * y;
            s[6] += y2;
            s[7] += y;
            s[8] += y2 * x2;
            s[9] += x2 * y;
            s[10] += y2x;
            s[11] += y * x;
            s[12] += x3 * y;
            s[13] += y2x * y;
        }
        Totals<kMomentCount> t;
        for (std::size_t k = 0; k < kMomentCount; ++k) t[k] = s[k].total();
        if (r < points.size()) addMomentTerms(points[r].x - center.x, points[r].y - center.y, t);
        return t;
    }
};

template <class Watch = NoWatch>
Totals<kMomentCount> momentTotals(std::span<const cmath_vect> points, cmath_vect center, Watch&& watch = Watch{}) {
    return pairwise<kMomentCount>(points, MomentLeaf{center}, watch);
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
        const Lanes2 cx = Lanes2::splat(f.center.x), cy = Lanes2::splat(f.center.y);
        const Lanes2 i00 = Lanes2::splat(f.toUnitCircle.m00), i01 = Lanes2::splat(f.toUnitCircle.m01);
        const Lanes2 i10 = Lanes2::splat(f.toUnitCircle.m10), i11 = Lanes2::splat(f.toUnitCircle.m11);
        const Lanes2 m00 = Lanes2::splat(f.toEllipse.m00), m01 = Lanes2::splat(f.toEllipse.m01);
        const Lanes2 m10 = Lanes2::splat(f.toEllipse.m10), m11 = Lanes2::splat(f.toEllipse.m11);
        const Lanes2 centerTerm = Lanes2::splat(f.centerTerm), zero = Lanes2::zero();
        const Lanes2 one = Lanes2::splat(1.0);
        const Lanes2 low = Lanes2::splat(kSafeSquareLow), high = Lanes2::splat(kSafeSquareHigh);
        Lanes2 sum = zero;
        LaneMask2 unsafe = LaneMask2::none();
        for (; r + 2 <= points.size(); r += 2) {
            const Lanes2 p0 = Lanes2::of(points[r]), p1 = Lanes2::of(points[r + 1]);
            const Lanes2 ox = lows(p0, p1) - cx, oy = highs(p0, p1) - cy;
            const Lanes2 ux = i00 * ox + i01 * oy, uy = i10 * ox + i11 * oy;
            const Lanes2 s = ux * ux + uy * uy;
            const Lanes2 inverseLength = one / sqrt(s);
            const Lanes2 bx = ux - ux * inverseLength, by = uy - uy * inverseLength;
            const Lanes2 gx = m00 * bx + m01 * by, gy = m10 * bx + m11 * by;
            const Lanes2 t = gy * gy + gx * gx;
            // At the centre t is NaN (0 times infinity) and the centre's term
            // is taken instead.
            const LaneMask2 atCenter = (ux == zero) & (uy == zero);
            unsafe = unsafe | !(atCenter | ((s >= low) & (s <= high)));
            sum += select(atCenter, centerTerm, t);
            if ((r + 2) % kCheckEvery == 0 && before + sum.total() > stopAbove) {
                out.stopped = true;
                break;
            }
        }
        out.sum = sum.total();
        out.needsCompanion = unsafe.any();
        if (out.stopped) return out;
        if (r < points.size()) out.sum += term(points[r], out.needsCompanion);
        out.stopped = before + out.sum > stopAbove;
        return out;
    }
};

// The sum of squared radial distances of the points from f. Without a
// finite stopAbove it is summed pairwise; with one, leaf after leaf, ending
// as soon as the sum passes stopAbove (stopped is then set and the sum is
// a partial one).
template <class Watch = NoWatch>
RadialSum radialSquares(const RadialFrame& f, std::span<const cmath_vect> points, double stopAbove,
                        Watch&& watch = Watch{}) {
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
        out.sum = pairwise<1>(points, Pairwise{leaf, out.needsCompanion}, watch)[0];
        return out;
    }
    RadialSum out;
    for (std::size_t begin = 0; begin < points.size() && !watch.stopped(); begin += kLeafSize) {
        const std::size_t size = points.size() - begin < kLeafSize ? points.size() - begin : kLeafSize;
        const RadialSum s = leaf(points.subspan(begin, size), out.sum, stopAbove);
        watch.tick(size);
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
