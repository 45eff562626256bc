// Hull, direction arcs and candidate pairs of the fast band searches.
#include "src/line/zone_directions.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <span>
#include <utility>

#include "src/frame/geometry.hpp"
#include "src/frame/vector.hpp"
#include "src/line/stop_points.hpp"

namespace cfit::line {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kUnitRoundoff = std::numeric_limits<double>::epsilon() / 2;
// Covers the rounding of atan2 and of a reduction by a half turn.
constexpr double kAngleSlack = 16 * kUnitRoundoff;
// Past this half width of an arc every pair is tested directly.
constexpr double kWideArc = 0.5;
// Bisection steps on an arc: past the resolution of its angles.
constexpr int kBisections = 80;

// The angle reduced to [0, pi).
double halfTurn(double angle) {
    double a = std::fmod(angle, kPi);
    if (a < 0.0) a += kPi;
    if (a >= kPi) a -= kPi;
    return a;
}

bool inArc(double angle, const DirectionArc& arc) {
    const double a = halfTurn(angle);
    for (const double shifted : {a - kPi, a, a + kPi})
        if (shifted >= arc.from - kAngleSlack && shifted <= arc.to + kAngleSlack) return true;
    return false;
}

// The part of [x, y] where f is at most cut, for f monotone on [x, y]
// (rounding aside): a prefix or a suffix, found by bisection, or empty.
template <class F>
void monotoneBelow(const F& f, double x, double y, double cut, cfit::Vector<DirectionArc>& out) {
    const double fx = f(x), fy = f(y);
    if (fx > cut && fy > cut) return;
    if (fx <= cut && fy <= cut) {
        out.push_back({x, y});
        return;
    }
    const bool prefix = fx <= cut;  // f rises through cut from x
    double inside = prefix ? x : y, outside = prefix ? y : x;
    for (int step = 0; step < kBisections; ++step) {
        const double mid = 0.5 * (inside + outside);
        if (mid == inside || mid == outside) break;
        (f(mid) <= cut ? inside : outside) = mid;
    }
    out.push_back(prefix ? DirectionArc{x, outside} : DirectionArc{outside, y});
}

// The r-th highest and the r-th lowest of the offsets (r from 0). For the
// few ranks a band search asks for, one scan with the r + 1 extremes kept
// in order, which stop points can break; else two selections.
std::pair<double, double> rankedOffsets(const cfit::Vector<double>& offset, std::size_t r) {
    constexpr std::size_t kScanRanks = 16;
    if (r >= kScanRanks) {
        cfit::Vector<double> sorted = offset;
        const auto at = sorted.begin() + static_cast<std::ptrdiff_t>(r);
        std::nth_element(sorted.begin(), at, sorted.end(), std::greater<>());
        const double high = *at;
        std::nth_element(sorted.begin(), at, sorted.end());
        return {high, *at};
    }
    cfit::Vector<double> high, low;  // the r + 1 highest, highest first; the lowest, lowest first
    for (std::size_t i = 0; i < offset.size(); ++i) {
        const double v = offset[i];
        if (high.size() <= r || v > high.back()) {
            high.insert(std::upper_bound(high.begin(), high.end(), v, std::greater<>()), v);
            if (high.size() > r + 1) high.pop_back();
        }
        if (low.size() <= r || v < low.back()) {
            low.insert(std::upper_bound(low.begin(), low.end(), v), v);
            if (low.size() > r + 1) low.pop_back();
        }
        if ((i + 1) % kMergeStride == 0 && stopPoint(2 * kMergeStride)) break;
    }
    return {high.back(), low.back()};
}

}  // namespace

OffsetPoints offsetsFrom(std::span<const cmath_vect> points, const cmath_vect& origin) {
    OffsetPoints local;
    local.q.reserve(points.size());
    for (const cmath_vect& p : points) {
        const cmath_vect q{p.x - origin.x, p.y - origin.y};
        local.radius = std::max(local.radius, std::hypot(q.x, q.y));
        local.q.push_back(q);
        if (local.q.size() % kMergeStride == 0 && stopPoint(8 * kMergeStride)) break;
    }
    return local;
}

// Offsets (p - o) . u: the difference rounds once (one unit of radius),
// the unit normal is within two units of the exact normal of the rounded
// direction, and the two products and their sum round once each; eight
// units of radius cover it with room.
double offsetRoundingBound(double radius) {
    return 8.0 * kUnitRoundoff * radius + std::numeric_limits<double>::min();
}

cfit::Vector<HullArc> hullArcs(std::span<const cmath_vect> q, std::span<const int32_t> hull) {
    cfit::Vector<HullArc> arcs;
    const std::size_t m = hull.size();
    if (m < 2) return arcs;
    auto vertex = [&](std::size_t k) -> const cmath_vect& {
        return q[static_cast<std::size_t>(hull[k % m])];
    };
    // Edge k runs from vertex k to vertex k + 1; its angles increase
    // counter-clockwise, unwrapped over one turn.
    cfit::Vector<double> edgeAngle(m);
    for (std::size_t k = 0; k < m; ++k) {
        const cmath_vect &a = vertex(k), &b = vertex(k + 1);
        edgeAngle[k] = std::atan2(b.y - a.y, b.x - a.x);
        if (k > 0)
            while (edgeAngle[k] < edgeAngle[k - 1] - kPi) edgeAngle[k] += 2 * kPi;
    }
    auto angle = [&](std::size_t k) {
        return edgeAngle[k % m] + 2 * kPi * static_cast<double>(k / m);
    };
    // Over directions between edges k - 1 and k, vertex k is the lowest
    // along the normal; the highest is the vertex whose edges enclose the
    // opposite direction.
    const double start = angle(0), end = start + kPi;
    std::size_t low = 1, high = 1;
    while (high < 2 * m && angle(high) <= end) ++high;
    double from = start;
    for (std::size_t step = 0; step < 4 * m + 4 && from < end; ++step) {
        const double lowEnd = angle(low), highEnd = angle(high) - kPi;
        const double to = std::max(from, std::min({lowEnd, highEnd, end}));
        arcs.push_back({{from, to}, hull[low % m], hull[high % m]});
        if (lowEnd <= to) ++low;
        if (highEnd <= to) ++high;
        from = to;
    }
    if (from < end) arcs.push_back({{from, end}, hull[low % m], hull[high % m]});
    return arcs;
}

cfit::Vector<DirectionArc> directionsBelow(std::span<const cmath_vect> q,
                                          std::span<const HullArc> arcs, double threshold,
                                          double error) {
    cfit::Vector<DirectionArc> found;
    const double cut = threshold + error;
    for (const HullArc& h : arcs) {
        const cmath_vect& low = q[static_cast<std::size_t>(h.low)];
        const cmath_vect& high = q[static_cast<std::size_t>(h.high)];
        auto f = [&](double a) { return arcHalfWidth(low, high, a); };
        // The sinusoid peaks at psi and bottoms out half a turn away; cut
        // the arc there into monotone parts.
        const double psi = std::atan2(-(high.x - low.x), high.y - low.y);
        cfit::Vector<double> cuts{h.arc.from};
        for (double c = psi - 4 * kPi; c < h.arc.to + kPi; c += kPi)
            if (c > h.arc.from && c < h.arc.to) cuts.push_back(c);
        cuts.push_back(h.arc.to);
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c)
            monotoneBelow(f, cuts[c], cuts[c + 1], cut, found);
    }
    // Reduced to [0, pi) and merged.
    cfit::Vector<DirectionArc> reduced;
    for (const DirectionArc& a : found) {
        const double from = halfTurn(a.from), to = from + (a.to - a.from);
        if (to <= kPi) {
            reduced.push_back({from, to});
        } else {
            reduced.push_back({from, kPi});
            reduced.push_back({0.0, to - kPi});
        }
    }
    std::sort(reduced.begin(), reduced.end(),
              [](const DirectionArc& a, const DirectionArc& b) { return a.from < b.from; });
    cfit::Vector<DirectionArc> merged;
    for (const DirectionArc& a : reduced) {
        if (!merged.empty() && a.from <= merged.back().to + kAngleSlack) {
            merged.back().to = std::max(merged.back().to, a.to);
        } else {
            merged.push_back(a);
        }
    }
    return merged;
}

ArcCandidates arcCandidates(std::span<const cmath_vect> points, const OffsetPoints& local,
                            const DirectionArc& arc, std::size_t rank) {
    ArcCandidates out;
    const std::span<const cmath_vect> q = local.q;
    const std::size_t n = q.size();
    const double middle = 0.5 * (arc.from + arc.to);
    const double halfWidth = 0.5 * (arc.to - arc.from) + kAngleSlack;
    const cmath_vect along{std::cos(middle), std::sin(middle)};
    const cmath_vect normal{-along.y, along.x};
    cfit::Vector<double> offset(n);
    double lowAlong = std::numeric_limits<double>::infinity(), highAlong = -lowAlong;
    for (std::size_t i = 0; i < n; ++i) {
        offset[i] = q[i].x * normal.x + q[i].y * normal.y;
        const double a = q[i].x * along.x + q[i].y * along.y;
        lowAlong = std::min(lowAlong, a);
        highAlong = std::max(highAlong, a);
        if ((i + 1) % kMergeStride == 0 && stopPoint(4 * kMergeStride)) return out;
    }
    // The rank-th highest and lowest offsets.
    const std::size_t r = std::min(rank, n) - 1;
    const auto [highOffset, lowOffset] = rankedOffsets(offset, r);
    if (stopPoint(4 * n)) return out;
    const double rounding = offsetRoundingBound(local.radius);

    auto consider = [&](std::size_t a, std::size_t b) {
        const std::size_t i = std::min(a, b), j = std::max(a, b);
        const double dx = points[j].x - points[i].x, dy = points[j].y - points[i].y;
        if (dx == 0.0 && dy == 0.0) return;
        if (inArc(std::atan2(dy, dx), arc))
            out.pairs.push_back({static_cast<int32_t>(i), static_cast<int32_t>(j)});
    };
    if (halfWidth > kWideArc) {
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = a + 1; b < n; ++b) consider(a, b);
    } else {
        // A direction within halfWidth of the middle one moves a pair's
        // offsets apart by at most tan(halfWidth) times its extent along it.
        const double window = std::tan(halfWidth) * (highAlong - lowAlong) + 2 * rounding;
        cfit::Vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Equal offsets in index order: the pairs found do not depend on it.
        checkedSort(order, [&](std::size_t a, std::size_t b) {
            return offset[a] != offset[b] ? offset[a] < offset[b] : a < b;
        });
        if (stopPoint(n)) return out;
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t s = r + 1; s < n && offset[order[s]] - offset[order[r]] <= window; ++s)
                consider(order[r], order[s]);
            if ((r + 1) % kMergeStride == 0 && stopPoint(4 * kMergeStride)) return out;
        }
    }
    std::sort(out.pairs.begin(), out.pairs.end(), [](const IndexPair& a, const IndexPair& b) {
        return a.i != b.i ? a.i < b.i : a.j < b.j;
    });

    // Turning the normal by up to halfWidth moves an offset, and so the
    // rank-th highest one, by at most radius times that angle; with the
    // rounding of the offsets, a point further than reach below the rank-th
    // highest offset here stays below it.
    const double reach = 2.0 * local.radius * (halfWidth + kAngleSlack) + 4.0 * rounding;
    for (std::size_t i = 0; i < n; ++i)
        if (offset[i] >= highOffset - reach || offset[i] <= lowOffset + reach)
            out.extremes.push_back(static_cast<int32_t>(i));
    stopPoint(n);
    return out;
}

cfit::Vector<int32_t> convexLayers(std::span<const cmath_vect> q, std::size_t layers) {
    cfit::Vector<int32_t> found;
    cfit::Vector<int32_t> left(q.size());
    std::iota(left.begin(), left.end(), 0);
    cfit::Vector<cmath_vect> rest(q.begin(), q.end());
    for (std::size_t layer = 0; layer < layers && !left.empty(); ++layer) {
        const cfit::Vector<int32_t> hull = convexHull(rest);
        cfit::Vector<bool> onHull(rest.size(), false);
        for (const int32_t h : hull) onHull[static_cast<std::size_t>(h)] = true;
        // Points equal to a vertex are dropped by the hull; they belong to
        // the same layer.
        if (stopPoint(rest.size())) return found;
        cfit::Vector<int32_t> nextLeft;
        cfit::Vector<cmath_vect> nextRest;
        for (std::size_t r = 0; r < rest.size(); ++r) {
            bool vertex = onHull[r];
            for (std::size_t h = 0; !vertex && h < hull.size(); ++h) {
                const cmath_vect& v = rest[static_cast<std::size_t>(hull[h])];
                vertex = v.x == rest[r].x && v.y == rest[r].y;
            }
            if ((r + 1) % 4096 == 0 && stopPoint(4096 * (hull.size() + 1))) return found;
            if (vertex) {
                found.push_back(left[r]);
            } else {
                nextLeft.push_back(left[r]);
                nextRest.push_back(rest[r]);
            }
        }
        left.swap(nextLeft);
        rest.swap(nextRest);
    }
    std::sort(found.begin(), found.end());
    return found;
}

double trimmedHalfWidth(std::span<const cmath_vect> q, std::span<const int32_t> layer,
                        std::size_t excluded, double angle, cfit::Vector<double>& scratch) {
    const double nx = -std::sin(angle), ny = std::cos(angle);
    scratch.clear();
    for (const int32_t i : layer) {
        const cmath_vect& p = q[static_cast<std::size_t>(i)];
        scratch.push_back(p.x * nx + p.y * ny);
    }
    // The ends highest offsets first, the ends lowest last, each in order.
    const std::size_t ends = std::min(excluded + 1, scratch.size());
    const auto first = scratch.begin(), last = scratch.end();
    const auto e = static_cast<std::ptrdiff_t>(ends);
    std::partial_sort(first, first + e, last, std::greater<>());
    if (2 * ends <= scratch.size()) {
        std::partial_sort(std::make_reverse_iterator(last),
                          std::make_reverse_iterator(last - e),
                          std::make_reverse_iterator(first + e));
    } else {
        std::sort(first, last, std::greater<>());
    }
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t t = 0; t < ends; ++t)
        best = std::min(best, 0.5 * (scratch[t] - scratch[scratch.size() - 1 - (excluded - t)]));
    return best;
}

bool trimmedDirectionsBelow(std::span<const cmath_vect> q, std::span<const int32_t> layer,
                            std::size_t excluded, double radius, double threshold, double error,
                            std::size_t maxArcs, cfit::Vector<DirectionArc>& out) {
    // An arc narrower than this gains nothing by halving: its bound is
    // already within rounding of the value at its middle.
    const double finest = std::max(error / std::max(radius, 1e-300), 4 * kAngleSlack);
    cfit::Vector<DirectionArc> work;
    constexpr int kFirstArcs = 64;
    for (int a = 0; a < kFirstArcs; ++a) work.push_back({kPi * a / kFirstArcs, kPi * (a + 1) / kFirstArcs});
    cfit::Vector<DirectionArc> found;
    std::size_t visited = 0;
    cfit::Vector<double> scratch;
    while (!work.empty()) {
        const DirectionArc arc = work.back();
        work.pop_back();
        if (++visited > 64 * maxArcs) return false;
        const double middle = 0.5 * (arc.from + arc.to), half = 0.5 * (arc.to - arc.from);
        const double bound =
            trimmedHalfWidth(q, layer, excluded, middle, scratch) - error - radius * (half + kAngleSlack);
        if (bound > threshold) continue;
        if (half <= finest) {
            found.push_back(arc);
            if (found.size() > maxArcs) return false;
            continue;
        }
        work.push_back({middle, arc.to});
        work.push_back({arc.from, middle});
    }
    std::sort(found.begin(), found.end(),
              [](const DirectionArc& a, const DirectionArc& b) { return a.from < b.from; });
    out.clear();
    for (const DirectionArc& a : found) {
        if (!out.empty() && a.from <= out.back().to + kAngleSlack) {
            out.back().to = std::max(out.back().to, a.to);
        } else {
            out.push_back(a);
        }
    }
    return true;
}

}  // namespace cfit::line
