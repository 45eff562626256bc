// Minimum-zone and maximum inscribed circles: a branch-and-bound search of
// the centre over squares, then the exact centre of the configuration of
// points found at the best square.
//
// Every order statistic of the distances from a centre to the points moves
// by at most the distance the centre moves, so the zone width (largest
// kept distance less the smallest) changes by at most twice that and the
// inscribed radius (smallest kept distance) by at most that. A square of
// half side h whose centre value is v therefore holds no centre better than
// v - L*sqrt(2)*h; squares that cannot beat the best value by the search
// tolerance are dropped, the others split in four. When no square is left
// the best centre is within the tolerance of the optimum. The tolerance is
// 1e-12 of the points' extent, so the squares shrink about 40 times.
//
// The centre is then solved exactly from the points that decide the value
// there: for the zone, three on the outer circle, three on the inner or two
// on each; for the inscribed circle three on it, or two on it with the
// centre on a hull edge, or a hull vertex. Each such centre is evaluated on
// all points and kept when better.
//
// Cost: O(n) per square and O(n log n) once for the hull; the number of
// squares grows with the log of the extent over the tolerance. Excluding
// numIgnore points costs a selection, O(n + numIgnore log numIgnore), per
// square: the best subset for a given centre drops the extreme distances.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "companion/cstd/status.hpp"
#include "src/circle/roundness.hpp"

namespace cfit::circle {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kSearchTolerance = 1e-12;  // of the extent
constexpr double kActiveBand = 1e-7;        // of the extent: points that may decide the optimum
constexpr std::size_t kMaxActive = 6;       // per side, the closest to the extreme
constexpr int kMaxLevels = 80;
// The zone's centre is sought within a square this many times the points'
// half extent about their centroid.
constexpr double kZoneSearchScale = 2.0;

double cross(const cmath_vect& o, const cmath_vect& a, const cmath_vect& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double distance(const cmath_vect& a, const cmath_vect& b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Square {
    cmath_vect c;
    double value;   // of the objective at c
    bool feasible;  // whether c may be the answer
};

// The distances from one centre, with their selection for numIgnore
// excluded points; the scratch is allocated once.
class Distances {
public:
    Distances(const std::vector<cmath_vect>& q, int32_t numIgnore)
        : q_(q), k_(static_cast<std::size_t>(numIgnore)), d_(q.size()) {}

    void measure(const cmath_vect& c) {
        for (std::size_t i = 0; i < q_.size(); ++i) d_[i] = distance(c, q_[i]);
    }

    // The narrowest zone over the ways to drop k_ of the extreme distances:
    // j of the largest and k_ - j of the smallest.
    double zoneWidth(const cmath_vect& c) {
        measure(c);
        if (k_ == 0) {
            const auto [lo, hi] = std::minmax_element(d_.begin(), d_.end());
            return *hi - *lo;
        }
        selectExtremes();
        const std::size_t n = d_.size();
        double best = kInfinity;
        for (std::size_t j = 0; j <= k_; ++j) best = std::min(best, d_[n - 1 - j] - d_[k_ - j]);
        return best;
    }

    // The smallest distance once the k_ nearest are dropped.
    double innerRadius(const cmath_vect& c) {
        measure(c);
        if (k_ == 0) return *std::min_element(d_.begin(), d_.end());
        std::nth_element(d_.begin(), d_.begin() + static_cast<std::ptrdiff_t>(k_), d_.end());
        return d_[k_];
    }

private:
    // The k_ + 1 smallest distances first, ascending, and the k_ + 1
    // largest last, ascending.
    void selectExtremes() {
        const auto first = d_.begin();
        const auto k = static_cast<std::ptrdiff_t>(k_);
        const auto n = static_cast<std::ptrdiff_t>(d_.size());
        std::nth_element(first, first + k, d_.end());
        std::sort(first, first + k + 1);
        if (n - k - 1 > k + 1) std::nth_element(first + k + 1, first + (n - k - 1), d_.end());
        std::sort(first + std::max(k + 1, n - k - 1), d_.end());
    }

    const std::vector<cmath_vect>& q_;
    std::size_t k_;
    std::vector<double> d_;
};

// Branch and bound over squares: minimises value(c) over the centres
// feasible(c) admits, value changing by at most lipschitz times the
// distance the centre moves (everywhere, feasible or not). keep(c, half)
// says whether the square can hold a feasible centre at all.
template <class Value, class Feasible, class Keep>
int32_t searchSquares(cmath_vect start, double half, double tolerance, double lipschitz, Value&& value,
                      Feasible&& feasible, Keep&& keep, cmath_vect& bestCenter, double& bestValue) {
    std::vector<Square> level{{start, value(start), feasible(start)}};
    std::vector<Square> next;
    bestValue = kInfinity;
    for (int depth = 0; depth < kMaxLevels && !level.empty(); ++depth) {
        CFIT_FORWARD_IF_ERROR(csys_attention_check());
        for (const Square& s : level)
            if (s.feasible && s.value < bestValue) bestValue = s.value, bestCenter = s.c;
        const double reach = lipschitz * std::numbers::sqrt2 * half;
        const double quarter = half * 0.5;
        next.clear();
        for (const Square& s : level) {
            if (!(s.value - reach < bestValue - tolerance)) continue;
            for (const double dx : {-quarter, quarter}) {
                for (const double dy : {-quarter, quarter}) {
                    const cmath_vect c{s.c.x + dx, s.c.y + dy};
                    if (keep(c, quarter)) next.push_back({c, value(c), feasible(c)});
                }
            }
        }
        std::swap(level, next);
        half = quarter;
    }
    return cmath_ok;
}

// The indices of the points whose distances lie within band of the target,
// the closest kMaxActive of them.
std::vector<int32_t> activePoints(const std::vector<double>& d, const std::vector<uint8_t>& kept, double target,
                                  double band) {
    std::vector<int32_t> active;
    for (std::size_t i = 0; i < d.size(); ++i)
        if (kept[i] != 0 && std::fabs(d[i] - target) <= band) active.push_back(static_cast<int32_t>(i));
    std::sort(active.begin(), active.end(), [&](int32_t a, int32_t b) {
        return std::fabs(d[a] - target) < std::fabs(d[b] - target);
    });
    if (active.size() > kMaxActive) active.resize(kMaxActive);
    return active;
}

// The point where the perpendicular bisectors of (a, b) and (c, e) meet.
bool bisectorsMeet(const cmath_vect& a, const cmath_vect& b, const cmath_vect& c, const cmath_vect& e,
                   cmath_vect& at) {
    // |x - a|^2 = |x - b|^2  <=>  2 (b - a).x = |b|^2 - |a|^2
    const double a1 = 2.0 * (b.x - a.x), b1 = 2.0 * (b.y - a.y);
    const double c1 = b.x * b.x + b.y * b.y - a.x * a.x - a.y * a.y;
    const double a2 = 2.0 * (e.x - c.x), b2 = 2.0 * (e.y - c.y);
    const double c2 = e.x * e.x + e.y * e.y - c.x * c.x - c.y * c.y;
    const double det = a1 * b2 - a2 * b1;
    const double scale = std::hypot(a1, b1) * std::hypot(a2, b2);
    if (!(std::fabs(det) > 1e-13 * scale)) return false;
    at = {(c1 * b2 - c2 * b1) / det, (a1 * c2 - a2 * c1) / det};
    return true;
}

// The point where the bisector of (a, b) crosses the segment (u, v).
bool bisectorCrossesEdge(const cmath_vect& a, const cmath_vect& b, const cmath_vect& u, const cmath_vect& v,
                         cmath_vect& at) {
    // f(t) = |x(t) - a|^2 - |x(t) - b|^2 is linear in t along the edge.
    auto f = [&](const cmath_vect& x) {
        return (x.x - a.x) * (x.x - a.x) + (x.y - a.y) * (x.y - a.y) - (x.x - b.x) * (x.x - b.x) -
               (x.y - b.y) * (x.y - b.y);
    };
    const double fu = f(u), fv = f(v);
    if (fu == fv || (fu > 0.0) == (fv > 0.0)) return fu == 0.0 ? (at = u, true) : false;
    const double t = fu / (fu - fv);
    at = {u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)};
    return true;
}

// Writes the kept and excluded points for a zone centre: the j largest and
// numIgnore - j smallest distances dropped, j giving the narrowest zone
// (ties: the first j, and the earlier index among equal distances).
void zoneSplit(const std::vector<cmath_vect>& q, const cmath_vect& c, std::size_t k, std::vector<uint8_t>& kept,
               RoundnessOutputs& out) {
    const std::size_t n = q.size();
    std::vector<int32_t> order(n);
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int32_t>(i), d[i] = distance(c, q[i]);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return d[a] != d[b] ? d[a] < d[b] : a < b; });
    std::size_t bestJ = 0;
    double best = kInfinity;
    for (std::size_t j = 0; j <= k; ++j) {
        const double w = d[order[n - 1 - j]] - d[order[k - j]];
        if (w < best) best = w, bestJ = j;
    }
    kept.assign(n, 1);
    out.ignored.clear();
    for (std::size_t r = 0; r < k - bestJ; ++r) out.ignored.push_back(order[r]);
    for (std::size_t r = n - bestJ; r < n; ++r) out.ignored.push_back(order[r]);
    for (const int32_t i : out.ignored) kept[static_cast<std::size_t>(i)] = 0;
    std::sort(out.ignored.begin(), out.ignored.end());
    out.center = c;
    out.innerRadius = d[order[k - bestJ]];
    out.outerRadius = d[order[n - 1 - bestJ]];
}

// Writes the kept and excluded points for an inscribed centre: the
// numIgnore nearest dropped (the earlier index first among equal ones).
void inscribedSplit(const std::vector<cmath_vect>& q, const cmath_vect& c, std::size_t k,
                    std::vector<uint8_t>& kept, RoundnessOutputs& out) {
    const std::size_t n = q.size();
    std::vector<int32_t> order(n);
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int32_t>(i), d[i] = distance(c, q[i]);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return d[a] != d[b] ? d[a] < d[b] : a < b; });
    kept.assign(n, 1);
    out.ignored.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k));
    for (const int32_t i : out.ignored) kept[static_cast<std::size_t>(i)] = 0;
    std::sort(out.ignored.begin(), out.ignored.end());
    out.center = c;
    out.innerRadius = d[order[k]];
    out.outerRadius = d[order[n - 1]];
}

std::vector<double> distancesFrom(const std::vector<cmath_vect>& q, const cmath_vect& c) {
    std::vector<double> d(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) d[i] = distance(c, q[i]);
    return d;
}

// Whether the kept points span an area: a zone or an inscribed circle of
// collinear points is not a circle.
bool keptSpanArea(const std::vector<cmath_vect>& q, const std::vector<uint8_t>& kept) {
    std::vector<cmath_vect> k;
    for (std::size_t i = 0; i < q.size(); ++i)
        if (kept[i] != 0) k.push_back(q[i]);
    return convexHullOf(k).size() >= 3;
}

// Whether c lies in the hull (counter-clockwise), up to slack.
bool insideHull(const std::vector<cmath_vect>& q, const std::vector<int32_t>& hull, const cmath_vect& c,
                double slack) {
    for (std::size_t e = 0; e < hull.size(); ++e) {
        const cmath_vect& u = q[hull[e]];
        const cmath_vect& v = q[hull[(e + 1) % hull.size()]];
        const double len = distance(u, v);
        if (cross(u, v, c) < -slack * len) return false;
    }
    return true;
}

}  // namespace

LocalPoints toLocal(std::span<const cmath_vect> points) {
    LocalPoints local;
    double sx = 0.0, sy = 0.0;
    for (const cmath_vect& p : points) sx += p.x, sy += p.y;
    const double n = static_cast<double>(points.size());
    local.origin = {sx / n, sy / n};
    local.q.reserve(points.size());
    double minX = kInfinity, maxX = -kInfinity, minY = kInfinity, maxY = -kInfinity;
    for (const cmath_vect& p : points) {
        const cmath_vect q{p.x - local.origin.x, p.y - local.origin.y};
        local.q.push_back(q);
        minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
    }
    local.span = 0.5 * std::hypot(maxX - minX, maxY - minY);
    return local;
}

std::vector<int32_t> convexHullOf(std::span<const cmath_vect> q) {
    std::vector<int32_t> idx(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) idx[i] = static_cast<int32_t>(i);
    std::sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) {
        return q[a].x != q[b].x ? q[a].x < q[b].x : q[a].y < q[b].y;
    });
    idx.erase(std::unique(idx.begin(), idx.end(),
                          [&](int32_t a, int32_t b) { return q[a].x == q[b].x && q[a].y == q[b].y; }),
              idx.end());
    if (idx.size() < 3) return idx;
    std::vector<int32_t> hull(2 * idx.size());
    std::size_t k = 0;
    for (const int32_t i : idx) {
        while (k >= 2 && cross(q[hull[k - 2]], q[hull[k - 1]], q[i]) <= 0.0) --k;
        hull[k++] = i;
    }
    for (std::size_t a = idx.size() - 1, lower = k + 1; a-- > 0;) {
        const int32_t i = idx[a];
        while (k >= lower && cross(q[hull[k - 2]], q[hull[k - 1]], q[i]) <= 0.0) --k;
        hull[k++] = i;
    }
    hull.resize(k - 1);
    return hull;
}

int32_t minimumZone(const LocalPoints& local, int32_t numIgnore, RoundnessOutputs& out) {
    const std::vector<cmath_vect>& q = local.q;
    if (convexHullOf(q).size() < 3 || !(local.span > 0.0)) return cmath_err_degenerate;
    Distances distances(q, numIgnore);
    auto width = [&](const cmath_vect& c) { return distances.zoneWidth(c); };
    auto anywhere = [](const cmath_vect&, double) { return true; };
    cmath_vect best{0.0, 0.0};
    double bestWidth = kInfinity;
    auto always = [](const cmath_vect&) { return true; };
    CFIT_FORWARD_IF_ERROR(searchSquares({0.0, 0.0}, kZoneSearchScale * local.span, kSearchTolerance * local.span,
                                        2.0, width, always, anywhere, best, bestWidth));

    // The exact centre of the configuration at the best square.
    std::vector<uint8_t> kept;
    zoneSplit(q, best, static_cast<std::size_t>(numIgnore), kept, out);
    const std::vector<double> d = distancesFrom(q, best);
    const double band = kActiveBand * local.span;
    const std::vector<int32_t> outer = activePoints(d, kept, out.outerRadius, band);
    const std::vector<int32_t> inner = activePoints(d, kept, out.innerRadius, band);
    auto tryCenter = [&](const cmath_vect& c) {
        const double w = distances.zoneWidth(c);
        if (w < bestWidth) bestWidth = w, best = c;
    };
    cmath_vect c;
    for (const std::vector<int32_t>* side : {&outer, &inner}) {
        const std::vector<int32_t>& s = *side;
        for (std::size_t a = 0; a < s.size(); ++a)
            for (std::size_t b = a + 1; b < s.size(); ++b)
                for (std::size_t e = b + 1; e < s.size(); ++e)
                    if (circumcenter(q[s[a]], q[s[b]], q[s[e]], c)) tryCenter(c);
    }
    for (std::size_t a = 0; a < outer.size(); ++a)
        for (std::size_t b = a + 1; b < outer.size(); ++b)
            for (std::size_t e = 0; e < inner.size(); ++e)
                for (std::size_t f = e + 1; f < inner.size(); ++f)
                    if (bisectorsMeet(q[outer[a]], q[outer[b]], q[inner[e]], q[inner[f]], c)) tryCenter(c);
    CFIT_FORWARD_IF_ERROR(csys_attention_check());
    zoneSplit(q, best, static_cast<std::size_t>(numIgnore), kept, out);
    return keptSpanArea(q, kept) ? cmath_ok : cmath_err_degenerate;
}

int32_t maximumInscribed(const LocalPoints& local, int32_t numIgnore, RoundnessOutputs& out) {
    const std::vector<cmath_vect>& q = local.q;
    const std::vector<int32_t> hull = convexHullOf(q);
    if (hull.size() < 3 || !(local.span > 0.0)) return cmath_err_degenerate;
    const double slack = kSearchTolerance * local.span;
    Distances distances(q, numIgnore);
    // The negated radius is minimised.
    auto negRadius = [&](const cmath_vect& c) { return -distances.innerRadius(c); };
    auto inHull = [&](const cmath_vect& c) { return insideHull(q, hull, c, 0.0); };
    // A square is dropped when all its corners lie outside one hull edge.
    auto meetsHull = [&](const cmath_vect& c, double half) {
        for (std::size_t e = 0; e < hull.size(); ++e) {
            const cmath_vect& u = q[hull[e]];
            const cmath_vect& v = q[hull[(e + 1) % hull.size()]];
            bool allOutside = true;
            for (const double dx : {-half, half})
                for (const double dy : {-half, half})
                    allOutside = allOutside && cross(u, v, {c.x + dx, c.y + dy}) < 0.0;
            if (allOutside) return false;
        }
        return true;
    };
    cmath_vect best{0.0, 0.0};
    double bestValue = kInfinity;
    CFIT_FORWARD_IF_ERROR(
        searchSquares({0.0, 0.0}, local.span, slack, 1.0, negRadius, inHull, meetsHull, best, bestValue));
    if (bestValue == kInfinity) return cmath_err_degenerate;

    // The exact centre of the configuration at the best square: three
    // points on the circle, two with the centre on a hull edge, or a hull
    // vertex.
    std::vector<uint8_t> kept;
    inscribedSplit(q, best, static_cast<std::size_t>(numIgnore), kept, out);
    const std::vector<double> d = distancesFrom(q, best);
    const double band = kActiveBand * local.span;
    const std::vector<int32_t> on = activePoints(d, kept, out.innerRadius, band);
    auto tryCenter = [&](const cmath_vect& c) {
        if (!insideHull(q, hull, c, slack)) return;
        const double v = negRadius(c);
        if (v < bestValue) bestValue = v, best = c;
    };
    cmath_vect c;
    for (std::size_t a = 0; a < on.size(); ++a)
        for (std::size_t b = a + 1; b < on.size(); ++b)
            for (std::size_t e = b + 1; e < on.size(); ++e)
                if (circumcenter(q[on[a]], q[on[b]], q[on[e]], c)) tryCenter(c);
    for (std::size_t e = 0; e < hull.size(); ++e) {
        const cmath_vect& u = q[hull[e]];
        const cmath_vect& v = q[hull[(e + 1) % hull.size()]];
        if (std::fabs(cross(u, v, best)) > band * distance(u, v)) continue;  // edge far from the centre
        for (std::size_t a = 0; a < on.size(); ++a)
            for (std::size_t b = a + 1; b < on.size(); ++b)
                if (bisectorCrossesEdge(q[on[a]], q[on[b]], u, v, c)) tryCenter(c);
        if (distance(u, best) <= band) tryCenter(u);
    }
    CFIT_FORWARD_IF_ERROR(csys_attention_check());
    inscribedSplit(q, best, static_cast<std::size_t>(numIgnore), kept, out);
    return keptSpanArea(q, kept) ? cmath_ok : cmath_err_degenerate;
}

}  // namespace cfit::circle
