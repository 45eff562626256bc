// Running sums of a point set and the total-least-squares line they
// determine in closed form.
//
// The sums hold coordinates relative to a fixed reference point among the
// data (the first input point), not raw coordinates: the residual sum formed
// from raw powers cancels catastrophically for points far from the origin.
// Lines computed from the sums are local to that reference until storeLine
// moves them back into the caller's coordinates.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"

// SSE2 is part of every x86-64 target; elsewhere the plain loops run.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define CFIT_LINE_SSE2 1
#include <emmintrin.h>

#include "src/frame/vector.hpp"
#else
#define CFIT_LINE_SSE2 0
#endif

namespace cfit::line {

// A line (c, s, d) in the coordinates of the sums' reference point: the
// shifted points p' with c*p'.y - s*p'.x = d.
struct LocalLine {
    double cosine = 1.0;
    double sine = 0.0;
    double distance = 0.0;

    bool finite() const {
        return std::isfinite(cosine) && std::isfinite(sine) && std::isfinite(distance);
    }
};

// The first input point, (0, 0) when there is none. Differences from it
// are exact for points that share its leading digits, and for integer data
// the sums stay exact, so coincident and isotropic kept sets are still
// recognised after points leave and come back.
inline cmath_vect referencePoint(std::span<const cmath_vect> points) {
    return points.empty() ? cmath_vect{0.0, 0.0} : points.front();
}

// Squared distance of p from origin: its share of the spread of the sums.
inline double squaredOffset(const cmath_vect& p, const cmath_vect& origin) {
    const double x = p.x - origin.x, y = p.y - origin.y;
    return x * x + y * y;
}

// A point whose squared offset is this many times the centred spread of
// the points left after it is taken out of running sums leaves them with
// twelve bits fewer than sums made without it: past that, the searches
// make the sums of the points left afresh.
inline constexpr double kDwarfRatio = 4096.0;

// Sums over a run of points split in halves until a run fits in one leaf;
// Terms::leaf sums a leaf in independent lanes, which breaks the dependence
// of one running sum on the next so that the loop vectorises, and the
// halving keeps the rounding error of a sum growing with log n instead of n.
// The split depends only on the number of points, so the same input gives
// the same bits on every run.
inline constexpr std::size_t kSumLeaf = 256;

template <class Terms>
std::array<double, Terms::kCount> pairwiseSum(std::span<const cmath_vect> points,
                                              const Terms& terms) {
    if (points.size() <= kSumLeaf) return terms.leaf(points);
    // Halves at a multiple of the leaf size, so leaves stay whole.
    const std::size_t leaves = (points.size() + kSumLeaf - 1) / kSumLeaf;
    const std::size_t split = (leaves / 2) * kSumLeaf;
    auto total = pairwiseSum(points.first(split), terms);
    const auto upper = pairwiseSum(points.subspan(split), terms);
    for (std::size_t k = 0; k < Terms::kCount; ++k) total[k] += upper[k];
    return total;
}

// x, y, x^2, y^2, x*y summed over a leaf of points relative to origin: two
// lanes, even and odd points, each as (x, y) pairs.
struct MomentTerms {
    static constexpr std::size_t kCount = 5;
    cmath_vect origin;

    std::array<double, kCount> leaf(std::span<const cmath_vect> points) const {
        std::size_t r = 0;
#if CFIT_LINE_SSE2
        const __m128d o = _mm_set_pd(origin.y, origin.x);
        __m128d s1a = _mm_setzero_pd(), s1b = s1a, s2a = s1a, s2b = s1a, sxy = s1a;
        for (; r + 2 <= points.size(); r += 2) {
            const __m128d v0 = _mm_sub_pd(_mm_loadu_pd(&points[r].x), o);
            const __m128d v1 = _mm_sub_pd(_mm_loadu_pd(&points[r + 1].x), o);
            s1a = _mm_add_pd(s1a, v0);
            s1b = _mm_add_pd(s1b, v1);
            s2a = _mm_add_pd(s2a, _mm_mul_pd(v0, v0));
            s2b = _mm_add_pd(s2b, _mm_mul_pd(v1, v1));
            sxy = _mm_add_pd(sxy, _mm_mul_pd(_mm_unpacklo_pd(v0, v1), _mm_unpackhi_pd(v0, v1)));
        }
        alignas(16) double s1[2], s2[2], xy[2];
        _mm_store_pd(s1, _mm_add_pd(s1a, s1b));
        _mm_store_pd(s2, _mm_add_pd(s2a, s2b));
        _mm_store_pd(xy, sxy);
        std::array<double, kCount> t{s1[0], s1[1], s2[0], s2[1], xy[0] + xy[1]};
#else
        std::array<double, kCount> t{}, odd{};
        for (; r + 2 <= points.size(); r += 2) {
            add(points[r], t);
            add(points[r + 1], odd);
        }
        for (std::size_t k = 0; k < kCount; ++k) t[k] += odd[k];
#endif
        if (r < points.size()) add(points[r], t);
        return t;
    }

    void add(const cmath_vect& p, std::array<double, kCount>& t) const {
        const double x = p.x - origin.x, y = p.y - origin.y;
        t[0] += x;
        t[1] += y;
        t[2] += x * x;
        t[3] += y * y;
        t[4] += x * y;
    }
};

// count, sum x, sum y, sum x^2, sum y^2, sum x*y over the points counted, in
// coordinates relative to origin. Points are added and removed one at a time;
// the sums are never rebuilt during a search.
class LineSums {
public:
    explicit LineSums(cmath_vect origin) : origin_(origin) {}

    cmath_vect origin() const { return origin_; }
    int32_t count() const { return count_; }
    // Sums of x and y relative to origin.
    cmath_vect firstMoments() const { return {sx_, sy_}; }

    void clear() {
        count_ = 0;
        sx_ = sy_ = sxx_ = syy_ = sxy_ = 0.0;
    }

    // Adds every point of points in one pairwise pass, to empty sums
    // unless accumulate is set.
    void addAll(std::span<const cmath_vect> points, bool accumulate = false) {
        if (!accumulate) clear();
        const auto m = pairwiseSum(points, MomentTerms{origin_});
        count_ += static_cast<int32_t>(points.size());
        sx_ += m[0];
        sy_ += m[1];
        sxx_ += m[2];
        syy_ += m[3];
        sxy_ += m[4];
    }

    void add(const cmath_vect& p) {
        const double x = p.x - origin_.x, y = p.y - origin_.y;
        ++count_;
        sx_ += x;
        sy_ += y;
        sxx_ += x * x;
        syy_ += y * y;
        sxy_ += x * y;
    }

    void remove(const cmath_vect& p) {
        const double x = p.x - origin_.x, y = p.y - origin_.y;
        --count_;
        sx_ -= x;
        sy_ -= y;
        sxx_ -= x * x;
        syy_ -= y * y;
        sxy_ -= x * y;
    }

    // Slides a window: each sum becomes sum - leaving term + entering term.
    void replace(const cmath_vect& leaving, const cmath_vect& entering) {
        const double xo = leaving.x - origin_.x, yo = leaving.y - origin_.y;
        const double xn = entering.x - origin_.x, yn = entering.y - origin_.y;
        sx_ = sx_ - xo + xn;
        sy_ = sy_ - yo + yn;
        sxx_ = sxx_ - xo * xo + xn * xn;
        syy_ = syy_ - yo * yo + yn * yn;
        sxy_ = sxy_ - xo * yo + xn * yn;
    }

    // sqrt(a^2 + b^2); where the squares overflow or fall below the normal
    // range (points near 1e150 or 1e-150), without forming them.
    static double scatterRadius(double a, double b) {
        const double squares = a * a + b * b;
        if (squares >= std::numeric_limits<double>::min() && squares <= std::numeric_limits<double>::max())
            return std::sqrt(squares);
        return std::hypot(a, b);
    }

    // The total-least-squares line of the counted points: the principal axis
    // through their centroid, with its direction chosen so that s >= 0.
    // cmath_err_degenerate for fewer than 2 points and for a scatter that is
    // the same in every direction (coincident or isotropic points).
    int32_t closedFormLine(LocalLine& out) const {
        if (count_ < 2) return cmath_err_degenerate;
        const double r = 1.0 / static_cast<double>(count_);
        const double mx = sx_ * r, my = sy_ * r;
        const double b = 2.0 * (sxy_ - sx_ * my);                // 2 Cxy
        const double a = (sxx_ - sx_ * mx) - (syy_ - sy_ * my);  // Cxx - Cyy
        if (a == 0.0 && b == 0.0) return cmath_err_degenerate;
        const double q = a / scatterRadius(a, b);  // cosine of twice the angle
        double c = std::sqrt((q + 1.0) * 0.5);
        const double s = std::sqrt((1.0 - q) * 0.5);
        if (b < 0.0) c = -c;
        out = LocalLine{c, s, c * my - s * mx};
        return cmath_ok;
    }

    // The scatter of the counted points about their centroid (relative to
    // origin): sums of squared and multiplied deviations. Needs count > 0.
    struct Scatter {
        double cx, cy;     // centroid
        double xx, yy, xy;  // centred sums
    };
    Scatter scatter() const {
        const double r = 1.0 / static_cast<double>(count_);
        const double cx = sx_ * r, cy = sy_ * r;
        return {cx, cy, sxx_ - sx_ * cx, syy_ - sy_ * cy, sxy_ - sx_ * cy};
    }

    // Sum of squared coordinates relative to origin: the scale of the
    // rounding of everything formed from the sums.
    double spread() const { return sxx_ + syy_; }

    // The spread about the centroid (the trace of the scatter): what the
    // counted points hold among themselves. NaN for no points.
    double centredSpread() const {
        const double r = 1.0 / static_cast<double>(count_);
        return (sxx_ - sx_ * sx_ * r) + (syy_ - sy_ * sy_ * r);
    }

    // Sum of squared distances c*y - s*x - d of the counted points from
    // line. Rounding can make it slightly negative; callers take |SSR|.
    double residualSum(const LocalLine& line) const {
        const double c = line.cosine, s = line.sine, d = line.distance;
        const double m = static_cast<double>(count_);
        return s * s * sxx_ + c * c * syy_ + 2.0 * d * (s * sx_ - c * sy_) + m * d * d -
               2.0 * s * c * sxy_;
    }

    // Root of the mean squared distance of the counted points from line.
    double rmsError(const LocalLine& line) const {
        return std::sqrt(std::fabs(residualSum(line)) / static_cast<double>(count_));
    }

private:
    cmath_vect origin_;
    int32_t count_ = 0;
    double sx_ = 0.0, sy_ = 0.0, sxx_ = 0.0, syy_ = 0.0, sxy_ = 0.0;
};

// When squared offsets from the first point overflow, either it or some
// other point lies far out. The finite point with the median x (of equal x
// the first) lies among the bulk of the points; the first point serves
// unless it lies far from that one against the median squared offset.
inline cmath_vect referenceAmongOverflow(std::span<const cmath_vect> points, const cmath_vect& first) {
    cfit::Vector<std::size_t> finite;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) finite.push_back(i);
    if (finite.empty()) return first;
    const auto middle = finite.begin() + static_cast<std::ptrdiff_t>(finite.size() / 2);
    std::nth_element(finite.begin(), middle, finite.end(), [&](std::size_t a, std::size_t b) {
        return points[a].x != points[b].x ? points[a].x < points[b].x : a < b;
    });
    const cmath_vect median = points[*middle];
    cfit::Vector<double> offsets;
    for (const std::size_t i : finite) offsets.push_back(squaredOffset(points[i], median));
    const auto at = offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2);
    std::nth_element(offsets.begin(), at, offsets.end());
    return squaredOffset(first, median) <= kDwarfRatio * *at ? first : median;
}

// Whether taking a point of squared offset term out of sums has cost them
// their digits: the term dwarfs the centred spread of the points left (or
// either is not finite). Fewer than two points left determine no line
// whatever their sums hold.
inline bool removalLostDigits(double term, const LineSums& left) {
    if (left.count() < 2) return false;
    return !(term <= kDwarfRatio * left.centredSpread());
}

// The reference point of a search that may exclude points, given the sums
// of all points relative to the first one. The first point serves unless
// the others lie so far from it, against their own spread, that sums
// relative to it keep none of their digits once it is excluded; then the
// point nearest the centroid of the others serves (the first such).
inline cmath_vect exclusionReference(std::span<const cmath_vect> points, const LineSums& fromFirst) {
    const cmath_vect first = referencePoint(points);
    if (points.size() < 3) return first;
    if (!std::isfinite(fromFirst.spread())) return referenceAmongOverflow(points, first);
    // The first point adds nothing to the sums but its count.
    const double others = static_cast<double>(points.size() - 1);
    const cmath_vect m = fromFirst.firstMoments();
    const cmath_vect centroid{m.x / others, m.y / others};
    const double spread = fromFirst.spread();
    const double centred = spread - (m.x * centroid.x + m.y * centroid.y);
    if (!(spread > kDwarfRatio * centred)) return first;
    const cmath_vect at{first.x + centroid.x, first.y + centroid.y};
    cmath_vect nearest = first;
    double best = std::numeric_limits<double>::infinity();
    for (const cmath_vect& p : points) {
        const double d = squaredOffset(p, at);
        if (d < best) best = d, nearest = p;
    }
    return nearest;
}

// exclusionReference with the sums it needs made here: one pass.
inline cmath_vect exclusionReference(std::span<const cmath_vect> points) {
    LineSums sums(referencePoint(points));
    sums.addAll(points);
    return exclusionReference(points, sums);
}

// Whether sums made afresh from finite offsets can be finite: the finite
// squared offsets from origin do not overflow together.
inline bool freshSumsCanHelp(std::span<const cmath_vect> points, const cmath_vect& origin) {
    double tame = 0.0;
    for (const cmath_vect& p : points) {
        const double term = squaredOffset(p, origin);
        if (std::isfinite(term)) tame += term;
    }
    return std::isfinite(tame);
}

// Squared distances of a leaf of points from a local line, in two lanes
// of two points each.
struct SquaredResidual {
    static constexpr std::size_t kCount = 1;
    LocalLine line;
    cmath_vect origin;

    std::array<double, kCount> leaf(std::span<const cmath_vect> points) const {
        std::size_t r = 0;
        double sum = 0.0;
#if CFIT_LINE_SSE2
        const __m128d o = _mm_set_pd(origin.y, origin.x);
        const __m128d c = _mm_set1_pd(line.cosine), s = _mm_set1_pd(line.sine);
        const __m128d d = _mm_set1_pd(line.distance);
        __m128d a = _mm_setzero_pd(), b = a;
        auto squares = [&](std::size_t q) {
            const __m128d v0 = _mm_sub_pd(_mm_loadu_pd(&points[q].x), o);
            const __m128d v1 = _mm_sub_pd(_mm_loadu_pd(&points[q + 1].x), o);
            const __m128d x = _mm_unpacklo_pd(v0, v1), y = _mm_unpackhi_pd(v0, v1);
            const __m128d res = _mm_sub_pd(_mm_sub_pd(_mm_mul_pd(c, y), _mm_mul_pd(s, x)), d);
            return _mm_mul_pd(res, res);
        };
        for (; r + 4 <= points.size(); r += 4) {
            a = _mm_add_pd(a, squares(r));
            b = _mm_add_pd(b, squares(r + 2));
        }
        alignas(16) double lanes[2];
        _mm_store_pd(lanes, _mm_add_pd(a, b));
        sum = lanes[0] + lanes[1];
#endif
        for (; r < points.size(); ++r) {
            const double res = residual(points[r]);
            sum += res * res;
        }
        return {sum};
    }

    double residual(const cmath_vect& p) const {
        return line.cosine * (p.y - origin.y) - line.sine * (p.x - origin.x) - line.distance;
    }
};

// Root of the mean squared distance of points from a local line, measured
// on the points themselves in one pairwise pass.
inline double pointwiseRms(std::span<const cmath_vect> points, const LocalLine& line,
                           const cmath_vect& origin) {
    const double sum = pairwiseSum(points, SquaredResidual{line, origin})[0];
    return std::sqrt(sum / static_cast<double>(points.size()));
}

// The distance of a local line through the caller's origin: the reference
// point's own offset c*y0 - s*x0 is added back.
inline double callerDistance(const LocalLine& line, const cmath_vect& origin) {
    return line.distance + (line.cosine * origin.y - line.sine * origin.x);
}

// Stores a local line in the caller's coordinates, with (c, s, d) negated
// when d comes out negative there, so the stored distance is never negative.
inline int32_t storeLine(const LocalLine& line, const cmath_vect& origin, cmath_shapeFLine* out) {
    double c = line.cosine, s = line.sine;
    double d = callerDistance(line, origin);
    if (d < 0.0) {
        c = -c;
        s = -s;
        d = -d;
    }
    return cmath_shapeFLine_initCosSinDistance(out, c, s, d);
}

}  // namespace cfit::line
