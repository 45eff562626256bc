// Running sums of a point set and the total-least-squares line they
// determine in closed form.
//
// The sums hold coordinates relative to a fixed reference point among the
// data (the first input point), not raw coordinates: the residual sum formed
// from raw powers cancels catastrophically for points far from the origin.
// Lines computed from the sums are local to that reference until storeLine
// moves them back into the caller's coordinates.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"

namespace cfit::line {

// A line (c, s, d) in the coordinates of the sums' reference point: the
// shifted points p' with c*p'.y - s*p'.x = d.
struct LocalLine {
    double cosine = 1.0;
    double sine = 0.0;
    double distance = 0.0;
};

// The first input point, (0, 0) when there is none. Differences from it
// are exact for points that share its leading digits, and for integer data
// the sums stay exact, so coincident and isotropic kept sets are still
// recognised after points leave and come back.
inline cmath_vect referencePoint(std::span<const cmath_vect> points) {
    return points.empty() ? cmath_vect{0.0, 0.0} : points.front();
}

// Sums over a run of points split in halves until a run fits in one leaf,
// each leaf summed in kSumLanes independent lanes (point r goes to lane
// r mod kSumLanes). The lanes break the dependence of one running sum on
// the next, so the loop vectorises; the halving keeps the rounding error of
// a sum growing with log n instead of n. The split depends only on the
// number of points, so the same input gives the same bits on every run.
inline constexpr std::size_t kSumLanes = 4;
inline constexpr std::size_t kSumLeaf = 256;  // a multiple of kSumLanes

// Acc: a default-constructible accumulator with add(point) and
// merge(other); the leaves' lanes are merged in lane order, then the halves.
template <class Acc>
Acc pairwiseSum(std::span<const cmath_vect> points, const Acc& zero) {
    if (points.size() <= kSumLeaf) {
        std::array<Acc, kSumLanes> lanes;
        lanes.fill(zero);
        const std::size_t whole = points.size() - points.size() % kSumLanes;
        for (std::size_t r = 0; r < whole; r += kSumLanes)
            for (std::size_t lane = 0; lane < kSumLanes; ++lane) lanes[lane].add(points[r + lane]);
        for (std::size_t r = whole; r < points.size(); ++r) lanes[r - whole].add(points[r]);
        lanes[0].merge(lanes[1]);
        lanes[2].merge(lanes[3]);
        lanes[0].merge(lanes[2]);
        return lanes[0];
    }
    // Halves at a multiple of the leaf size, so leaves stay whole.
    const std::size_t leaves = (points.size() + kSumLeaf - 1) / kSumLeaf;
    const std::size_t split = (leaves / 2) * kSumLeaf;
    Acc lower = pairwiseSum(points.first(split), zero);
    lower.merge(pairwiseSum(points.subspan(split), zero));
    return lower;
}

// count, sum x, sum y, sum x^2, sum y^2, sum x*y over the points counted, in
// coordinates relative to origin. Points are added and removed one at a time;
// the sums are never rebuilt during a search.
class LineSums {
public:
    explicit LineSums(cmath_vect origin) : origin_(origin) {}

    cmath_vect origin() const { return origin_; }
    int32_t count() const { return count_; }

    void clear() {
        count_ = 0;
        sx_ = sy_ = sxx_ = syy_ = sxy_ = 0.0;
    }

    // Adds every point of points to empty sums in one pairwise pass.
    void addAll(std::span<const cmath_vect> points) {
        const Moments m = pairwiseSum(points, Moments{origin_});
        count_ = static_cast<int32_t>(points.size());
        sx_ = m.sx;
        sy_ = m.sy;
        sxx_ = m.sxx;
        syy_ = m.syy;
        sxy_ = m.sxy;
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
        const double q = a / std::sqrt(a * a + b * b);  // cosine of twice the angle
        double c = std::sqrt((q + 1.0) * 0.5);
        const double s = std::sqrt((1.0 - q) * 0.5);
        if (b < 0.0) c = -c;
        out = LocalLine{c, s, c * my - s * mx};
        return cmath_ok;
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
    // The five sums of one lane of addAll.
    struct Moments {
        cmath_vect origin;
        double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
        void add(const cmath_vect& p) {
            const double x = p.x - origin.x, y = p.y - origin.y;
            sx += x;
            sy += y;
            sxx += x * x;
            syy += y * y;
            sxy += x * y;
        }
        void merge(const Moments& o) {
            sx += o.sx;
            sy += o.sy;
            sxx += o.sxx;
            syy += o.syy;
            sxy += o.sxy;
        }
    };

    cmath_vect origin_;
    int32_t count_ = 0;
    double sx_ = 0.0, sy_ = 0.0, sxx_ = 0.0, syy_ = 0.0, sxy_ = 0.0;
};

// Sum of squared distances of points from a local line, for its pairwise
// pass.
struct SquaredResiduals {
    LocalLine line;
    cmath_vect origin;
    double sum = 0.0;
    void add(const cmath_vect& p) {
        const double r = line.cosine * (p.y - origin.y) - line.sine * (p.x - origin.x) - line.distance;
        sum += r * r;
    }
    void merge(const SquaredResiduals& o) { sum += o.sum; }
    SquaredResiduals zeroed() const { return {line, origin}; }
};

// Root of the mean squared distance of points from a local line, measured
// on the points themselves in one pairwise pass.
inline double pointwiseRms(std::span<const cmath_vect> points, const LocalLine& line,
                           const cmath_vect& origin) {
    const double sum = pairwiseSum(points, SquaredResiduals{line, origin}).sum;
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
