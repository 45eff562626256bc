// Far points of a set and the residual sum of a set that keeps some.
#include "src/line/far_points.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "src/frame/vector.hpp"

namespace cfit::line {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double rankOf(double term) { return std::isnan(term) ? kInfinity : term; }

struct Ranked {
    double term;
    int32_t index;
};

bool heavier(const Ranked& a, const Ranked& b) {
    return a.term != b.term ? a.term > b.term : a.index < b.index;
}

// The `most` heaviest points, heaviest first, with the finite weight of
// all points and the number that are infinite, in one pass. Few are kept
// by insertion; many (a band search excluding hundreds) by a partial sort.
struct Heaviest {
    cfit::Vector<Ranked> top;
    double finiteSum = 0.0;
    std::size_t infinite = 0;
};

Heaviest heaviest(std::span<const cmath_vect> points, const cmath_vect& origin, std::size_t most) {
    constexpr std::size_t kInsertUpTo = 8;
    Heaviest h;
    cfit::Vector<Ranked> all;
    if (most > kInsertUpTo) all.reserve(points.size());
    h.top.reserve(most + 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Ranked r{rankOf(squaredOffset(points[i], origin)), static_cast<int32_t>(i)};
        if (std::isfinite(r.term)) h.finiteSum += r.term; else ++h.infinite;
        if (most > kInsertUpTo) {
            all.push_back(r);
            continue;
        }
        if (h.top.size() == most && !heavier(r, h.top.back())) continue;
        h.top.insert(std::upper_bound(h.top.begin(), h.top.end(), r, heavier), r);
        if (h.top.size() > most) h.top.pop_back();
    }
    if (most > kInsertUpTo) {
        const auto end = all.begin() + static_cast<std::ptrdiff_t>(most);
        std::partial_sort(all.begin(), end, all.end(), heavier);
        h.top.assign(all.begin(), end);
    }
    return h;
}

}  // namespace

cfit::Vector<int32_t> farPoints(std::span<const cmath_vect> points, const cmath_vect& origin,
                               std::size_t most, double* heaviestSum) {
    const std::size_t n = points.size();
    if (heaviestSum != nullptr) *heaviestSum = kInfinity;
    if (most == 0 || n <= most) return {};
    const Heaviest h = heaviest(points, origin, most);
    // What the points below the top weigh together: the total less the
    // top, or, when that difference would cancel, summed afresh.
    double topSum = 0.0;
    std::size_t topInfinite = 0;
    for (const Ranked& r : h.top) {
        if (std::isfinite(r.term)) topSum += r.term; else ++topInfinite;
    }
    const cfit::Vector<Ranked>& top = h.top;
    if (heaviestSum != nullptr) *heaviestSum = topInfinite > 0 ? kInfinity : topSum;
    double below = h.finiteSum - topSum;
    if (h.infinite > topInfinite) {
        below = kInfinity;
    } else if (!(topSum <= 0.5 * h.finiteSum)) {
        cfit::Vector<bool> inTop(n, false);
        for (const Ranked& r : top) inTop[static_cast<std::size_t>(r.index)] = true;
        below = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            if (!inTop[i]) below += squaredOffset(points[i], origin);
    }
    std::size_t count = 0;
    for (std::size_t r = most; r-- > 0;) {
        if (top[r].term > kDwarfRatio * below) {
            count = r + 1;
            break;
        }
        below += top[r].term;
    }
    cfit::Vector<int32_t> far;
    for (std::size_t r = 0; r < count; ++r) far.push_back(top[r].index);
    std::sort(far.begin(), far.end());
    return far;
}

bool removalsMayDwarf(const LineSums& near, double heaviestSum, std::size_t k) {
    const auto m = static_cast<double>(near.count());
    if (!(m > static_cast<double>(k) + 1.0)) return true;
    const cmath_vect s = near.firstMoments();
    const double centroidOffset = (s.x * s.x + s.y * s.y) / (m * m);
    const double taken = m / (m - static_cast<double>(k)) * 2.0 *
                         (heaviestSum + static_cast<double>(k) * centroidOffset);
    const double left = near.centredSpread() - taken;
    // heaviestSum bounds every single squared offset too.
    return !(left > 0.0 && heaviestSum <= kDwarfRatio * left);
}

double splitResidualSum(const LineSums& near, std::span<const cmath_vect> far) {
    const cmath_vect o = near.origin();
    const auto mNear = static_cast<double>(near.count());
    LineSums::Scatter a{0.0, 0.0, 0.0, 0.0, 0.0};
    if (near.count() > 0) a = near.scatter();
    // The far points' share: (1/F) sum over pairs of d d^T, plus the pull
    // between the two centroids, w (cF - cN)(cF - cN)^T.
    struct Term {
        double w;
        cmath_vect v;
    };
    cfit::Vector<Term> terms;
    const auto f = static_cast<double>(far.size());
    cmath_vect farCentroid{0.0, 0.0};
    for (const cmath_vect& p : far) {
        farCentroid.x += (p.x - o.x) / f;
        farCentroid.y += (p.y - o.y) / f;
    }
    for (std::size_t i = 0; i < far.size(); ++i)
        for (std::size_t j = i + 1; j < far.size(); ++j)
            terms.push_back({1.0 / f, {far[i].x - far[j].x, far[i].y - far[j].y}});
    if (near.count() > 0)
        terms.push_back({mNear * f / (mNear + f), {farCentroid.x - a.cx, farCentroid.y - a.cy}});

    double xx = a.xx, yy = a.yy, xy = a.xy;
    // det(A + sum w v v^T) = det A + sum w v^T adj(A) v + sum over pairs
    // w w' (v x v')^2: every term is not negative.
    double det = std::max(0.0, a.xx * a.yy - a.xy * a.xy);
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const Term& t = terms[i];
        xx += t.w * t.v.x * t.v.x;
        yy += t.w * t.v.y * t.v.y;
        xy += t.w * t.v.x * t.v.y;
        const double form = a.yy * t.v.x * t.v.x - 2.0 * a.xy * t.v.x * t.v.y + a.xx * t.v.y * t.v.y;
        det += t.w * std::max(0.0, form);
        for (std::size_t j = i + 1; j < terms.size(); ++j) {
            const double cross = t.v.x * terms[j].v.y - t.v.y * terms[j].v.x;
            det += t.w * terms[j].w * cross * cross;
        }
    }
    const double largest = 0.5 * ((xx + yy) + std::sqrt((xx - yy) * (xx - yy) + 4.0 * xy * xy));
    // Sums that overflow measure nothing.
    if (!std::isfinite(largest) || !std::isfinite(det)) return std::numeric_limits<double>::quiet_NaN();
    return largest > 0.0 ? det / largest : 0.0;
}

LineSums freshNearSums(std::span<const cmath_vect> points, const cmath_vect& origin,
                       std::span<const int32_t> excluded, std::span<const int32_t> far) {
    cfit::Vector<int32_t> out(excluded.begin(), excluded.end());
    out.insert(out.end(), far.begin(), far.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    LineSums sums(origin);
    std::size_t begin = 0;
    for (const int32_t index : out) {
        const auto end = static_cast<std::size_t>(index);
        sums.addAll(points.subspan(begin, end - begin), true);
        begin = end + 1;
    }
    sums.addAll(points.subspan(begin), true);
    return sums;
}

}  // namespace cfit::line
