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
// Each square carries the points that can decide the value anywhere in it
// (for the inscribed circle, those that can be among the numIgnore + 1
// nearest; for the zone, also among the numIgnore + 1 farthest), narrowed
// from its parent's by the nearest and farthest distance of each point to
// the square. Deep squares so measure a handful of points, not all of them.
// A list of more than half the points, or one past the level's budget of
// list entries, is kept as "all the points" at no cost. A level keeps at
// most kMaxSquaresPerLevel squares (those of lowest bound first), which
// bounds the memory whatever the spread of the data; where that cuts (a
// flat optimum: a valley or a plateau of equal values, as a far point or
// near-collinear points make), the best centre found is returned.
//
// The centre is then solved exactly from the points that decide the value
// there: for the zone, three on the outer circle, three on the inner or two
// on each; for the inscribed circle three kept points on it, or two with
// the centre on an edge of the hull of all the points, or a vertex of that
// hull (excluded or not). Each such centre is evaluated on all points and
// kept when better.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <numeric>
#include <span>
#include <utility>

#include "companion/cstd/status.hpp"
#include "src/frame/convex_hull.hpp"
#include "src/frame/geometry.hpp"
#include "src/frame/stop_check.hpp"
#include "src/frame/vector.hpp"
#include "src/roundness/roundness.hpp"

namespace cfit::roundness {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kSearchTolerance = 1e-12;  // of the extent
constexpr double kActiveBand = 1e-7;        // of the extent: points that may decide the optimum
constexpr std::size_t kMaxActive = 6;       // per side, the closest to the extreme
constexpr int kMaxLevels = 80;
// The zone's centre is sought within a square this many times the points'
// half extent about their centroid.
constexpr double kZoneSearchScale = 2.0;
// The inscribed circle's centre is sought within a square about the
// centroid that holds the whole hull.
constexpr double kInscribedSearchScale = 2.0;
// The bounds of one level of the search: squares, and entries of their
// point lists (per input point, with a floor for small inputs).
constexpr std::size_t kMaxSquaresPerLevel = 4096;
constexpr std::size_t kListEntriesPerPoint = 8;
constexpr std::size_t kListEntriesFloor = std::size_t{1} << 20;
// Lists of at most this many points are passed on whole: narrowing them
// (two distances and two selections per point) costs more than it saves.
constexpr std::size_t kShortList = 32;
// Relative widening of the thresholds that narrow a square's points, so
// that rounding never drops a point that decides a value.
constexpr double kNarrowSlack = 1e-9;
// The share of the progress figure for the inscribed search's hull.
constexpr double kSetupShare = 0.05;

// The nearest and the farthest distance from p to the square (c, half).
double nearestToSquare(const cmath_vect& p, const cmath_vect& c, double half) {
    return std::hypot(std::max(std::fabs(p.x - c.x) - half, 0.0), std::max(std::fabs(p.y - c.y) - half, 0.0));
}
double farthestToSquare(const cmath_vect& p, const cmath_vect& c, double half) {
    return std::hypot(std::fabs(p.x - c.x) + half, std::fabs(p.y - c.y) + half);
}

// The r-th smallest value (0-based) of v, which is reordered.
double selectSmallest(cfit::Vector<double>& v, std::size_t r) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(r), v.end());
    return v[r];
}

struct Square {
    cmath_vect c;
    double value;    // objective at c (valid where feasible)
    double bound;    // the Lipschitz base: no centre of the square is below bound - reach
    bool feasible;   // whether c may be the answer
    bool inside;     // the whole square lies in the region searched (children inherit it)
    std::size_t begin;  // its points in the level's list, or kAllPoints
    std::size_t size;
    cmath_vect at{0.0, 0.0};  // where value was measured: c, or a centre of the square in the region
};

// A square whose list is all the points, stored once for the search.
constexpr std::size_t kAllPoints = std::numeric_limits<std::size_t>::max();

// The distances from one centre to a list of points, with their selection
// for numIgnore excluded points; the scratch is allocated once.
class Distances {
public:
    Distances(const cfit::Vector<cmath_vect>& q, int32_t numIgnore)
        : q_(q), k_(static_cast<std::size_t>(numIgnore)), d_(q.size()) {}

    void measure(const cmath_vect& c, std::span<const int32_t> list) {
        d_.resize(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) d_[i] = distance(c, q_[static_cast<std::size_t>(list[i])]);
    }

    // The narrowest zone over the ways to drop k_ of the extreme distances:
    // j of the largest and k_ - j of the smallest.
    double zoneWidth(const cmath_vect& c, std::span<const int32_t> list) {
        measure(c, list);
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

    // The (k_ + 1)-th smallest distance.
    double innerRadius(const cmath_vect& c, std::span<const int32_t> list) {
        measure(c, list);
        if (k_ == 0) return *std::min_element(d_.begin(), d_.end());
        return selectSmallest(d_, k_);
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

    const cfit::Vector<cmath_vect>& q_;
    std::size_t k_;
    cfit::Vector<double> d_;
};

// Narrows a parent's points to those that can be among the k + 1 nearest
// (and, for the zone, the k + 1 farthest) somewhere in the square.
class Narrower {
public:
    Narrower(const cfit::Vector<cmath_vect>& q, int32_t numIgnore, bool farthestToo)
        : q_(q), k_(static_cast<std::size_t>(numIgnore)), farthestToo_(farthestToo) {}

    // A long pass checks the stop token every block of points.
    int32_t narrow(const cmath_vect& c, double half, std::span<const int32_t> parent, cfit::Vector<int32_t>& out) {
        constexpr std::size_t kBlock = std::size_t{1} << 16;
        const std::size_t m = parent.size();
        // Narrowing a short list costs more than measuring all of it.
        if (m <= 2 * (k_ + 1) || m <= kShortList) {
            out.insert(out.end(), parent.begin(), parent.end());
            return cmath_ok;
        }
        near_.resize(m), far_.resize(m);
        for (std::size_t i = 0; i < m; ++i) {
            const cmath_vect& p = q_[static_cast<std::size_t>(parent[i])];
            near_[i] = nearestToSquare(p, c, half);
            far_[i] = farthestToSquare(p, c, half);
            if ((i + 1) % kBlock == 0) CFIT_FORWARD_IF_ERROR(frame::stopCheck(4 * kBlock));
        }
        // Every centre of the square has k + 1 points nearer than lowCut,
        // and (zone) k + 1 farther than highCut.
        scratch_ = far_;
        const double lowCut = selectSmallest(scratch_, k_) * (1.0 + kNarrowSlack);
        double highCut = kInfinity;
        if (farthestToo_) {
            scratch_ = near_;
            highCut = selectSmallest(scratch_, m - 1 - k_) * (1.0 - kNarrowSlack);
        }
        for (std::size_t i = 0; i < m; ++i)
            if (near_[i] <= lowCut || far_[i] >= highCut) out.push_back(parent[i]);
        return frame::stopCheck(2 * m);
    }

private:
    const cfit::Vector<cmath_vect>& q_;
    std::size_t k_;
    bool farthestToo_;
    cfit::Vector<double> near_, far_, scratch_;
};

// Keeps the best max squares of a level (lowest bound, then lowest value,
// then position, so the choice is the same everywhere) with their lists.
void keepBestSquares(cfit::Vector<Square>& squares, cfit::Vector<int32_t>& lists, std::size_t max,
                     cfit::Vector<int32_t>& spare) {
    auto before = [](const Square& a, const Square& b) {
        if (a.bound != b.bound) return a.bound < b.bound;
        if (a.value != b.value) return a.value < b.value;
        return a.c.x != b.c.x ? a.c.x < b.c.x : a.c.y < b.c.y;
    };
    // The best max in order, as a full sort would leave them.
    const auto keptEnd = squares.begin() + static_cast<std::ptrdiff_t>(max);
    std::nth_element(squares.begin(), keptEnd, squares.end(), before);
    std::sort(squares.begin(), keptEnd, before);
    squares.resize(max);
    spare.clear();
    for (Square& s : squares) {
        if (s.begin == kAllPoints) continue;
        const std::size_t begin = spare.size();
        spare.insert(spare.end(), lists.begin() + static_cast<std::ptrdiff_t>(s.begin),
                     lists.begin() + static_cast<std::ptrdiff_t>(s.begin + s.size));
        s.begin = begin;
    }
    std::swap(lists, spare);
}

// Branch and bound over squares: minimises the objective over the centres
// it admits. The objective gives, for a centre and the square's points,
// the value, its Lipschitz base and feasibility; narrow gives a child's
// points; meetsRegion and insideRegion whether a square can hold a
// feasible centre at all and whether it lies wholly inside the region;
// floor the least value it can take anywhere. On a stop of the caller's
// token (tokenStopped) the best centre so far stays in bestCenter.
template <class Objective>
int32_t searchSquares(Objective& objective, std::size_t count, cmath_vect start, double half, double tolerance,
                      double lipschitz, const SearchControl& control, cmath_vect& bestCenter, double& bestValue,
                      bool& tokenStopped) {
    tokenStopped = false;
    cfit::Vector<int32_t> all(count), lists, nextLists, spare;
    std::iota(all.begin(), all.end(), 0);
    const std::span<const int32_t> allSpan(all);
    auto listOf = [&](const cfit::Vector<int32_t>& arena, const Square& s) {
        return s.begin == kAllPoints ? allSpan : std::span<const int32_t>(arena.data() + s.begin, s.size);
    };
    cfit::Vector<Square> level(1), next;
    level[0] = {start, 0.0, 0.0, false, false, kAllPoints, count, start};
    objective.evaluate(level[0], allSpan, half);
    level[0].inside = objective.insideRegion(start, half);
    bestValue = kInfinity;
    const std::size_t listBudget = kListEntriesPerPoint * count + kListEntriesFloor;
    // Levels until the squares' reach falls below the tolerance: the scale
    // of the progress figure.
    const double expectedLevels =
        std::max(1.0, std::ceil(std::log2(lipschitz * std::numbers::sqrt2 * half / tolerance)));
    for (int depth = 0; depth < kMaxLevels && !level.empty(); ++depth) {
        if (control.pollAttention) CFIT_FORWARD_IF_ERROR(csys_attention_check());
        for (const Square& s : level)
            if (s.feasible && s.value < bestValue) bestValue = s.value, bestCenter = s.at;
        // Nothing lies below the objective's floor: a centre on it is final.
        if (bestValue <= objective.floor()) break;
        const double reach = lipschitz * std::numbers::sqrt2 * half;
        const double quarter = half * 0.5;
        next.clear();
        nextLists.clear();
        for (std::size_t si = 0; si < level.size(); ++si) {
            const Square& s = level[si];
            if (!(s.bound - reach < bestValue - tolerance)) continue;
            const std::span<const int32_t> parent = listOf(lists, s);
            for (const double dx : {-quarter, quarter}) {
                for (const double dy : {-quarter, quarter}) {
                    const cmath_vect c{s.c.x + dx, s.c.y + dy};
                    const bool inside = s.inside || objective.insideRegion(c, quarter);
                    if (!inside && !objective.meetsRegion(c, quarter)) continue;
                    Square child{c, 0.0, 0.0, false, inside, nextLists.size(), 0, c};
                    if (const int32_t stop = objective.narrow(c, quarter, parent, nextLists); stop < 0) {
                        tokenStopped = true;
                        return stop;
                    }
                    child.size = nextLists.size() - child.begin;
                    // A list of most points, or one beyond the memory bound,
                    // is all the points: a superset gives the same values.
                    if (2 * child.size > count || nextLists.size() > listBudget) {
                        nextLists.resize(child.begin);
                        child.begin = kAllPoints;
                        child.size = count;
                    }
                    objective.evaluate(child, listOf(nextLists, child), quarter);
                    next.push_back(child);
                    // Checked per child: the first levels narrow all the points.
                    const double levelDone = static_cast<double>(si + 1) / static_cast<double>(level.size());
                    const int32_t rc = frame::stopCheck(2 * s.size + child.size + objective.extraWork(), [&] {
                        return control.fraction(std::min(0.99, (depth + levelDone) / expectedLevels));
                    });
                    if (rc < 0) {
                        tokenStopped = true;
                        return rc;
                    }
                }
            }
        }
        if (next.size() > kMaxSquaresPerLevel) keepBestSquares(next, nextLists, kMaxSquaresPerLevel, spare);
        std::swap(level, next);
        std::swap(lists, nextLists);
        half = quarter;
    }
    return cmath_ok;
}

// The indices of the points whose distances lie within band of the target,
// the closest kMaxActive of them.
cfit::Vector<int32_t> activePoints(const cfit::Vector<double>& d, const cfit::Vector<uint8_t>& kept, double target,
                                  double band) {
    cfit::Vector<int32_t> active;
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

// The points in the order of their distances (the earlier index first among
// equal ones), as far as it is read: the head nearest and the tail farthest
// in place, the rest between them in no order.
cfit::Vector<int32_t> orderByDistance(const cfit::Vector<double>& d, std::size_t head, std::size_t tail) {
    const std::size_t n = d.size();
    cfit::Vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto nearer = [&](int32_t a, int32_t b) { return d[a] != d[b] ? d[a] < d[b] : a < b; };
    if (head + tail >= n) {
        std::sort(order.begin(), order.end(), nearer);
        return order;
    }
    const auto first = order.begin();
    const auto h = static_cast<std::ptrdiff_t>(head), t = static_cast<std::ptrdiff_t>(n - tail);
    if (head > 0) {
        std::nth_element(first, first + h - 1, order.end(), nearer);
        std::sort(first, first + h, nearer);
    }
    if (tail > 0) {
        std::nth_element(first + h, first + t, order.end(), nearer);
        std::sort(first + t, order.end(), nearer);
    }
    return order;
}

cfit::Vector<double> distancesFrom(const cfit::Vector<cmath_vect>& q, const cmath_vect& c) {
    cfit::Vector<double> d(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) d[i] = distance(c, q[i]);
    return d;
}

// Writes the kept and excluded points for a zone centre: the j largest and
// numIgnore - j smallest distances dropped, j giving the narrowest zone
// (ties: the first j, and the earlier index among equal distances).
void zoneSplit(const cfit::Vector<cmath_vect>& q, const cmath_vect& c, std::size_t k, cfit::Vector<uint8_t>& kept,
               RoundnessOutputs& out) {
    const std::size_t n = q.size();
    const cfit::Vector<double> d = distancesFrom(q, c);
    const cfit::Vector<int32_t> order = orderByDistance(d, k + 1, k + 1);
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
    out.found = true;
}

// Whether the kept points span an area (a zone or an inscribed circle of
// collinear points is not a circle): some point off the line through the
// lowest and the highest of them, in x then y order. One pass.
bool keptSpanArea(const cfit::Vector<cmath_vect>& q, const cfit::Vector<uint8_t>& kept) {
    auto before = [](const cmath_vect& a, const cmath_vect& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    const cmath_vect* lo = nullptr;
    const cmath_vect* hi = nullptr;
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (kept[i] == 0) continue;
        if (lo == nullptr || before(q[i], *lo)) lo = &q[i];
        if (hi == nullptr || before(*hi, q[i])) hi = &q[i];
    }
    if (lo == nullptr || (lo->x == hi->x && lo->y == hi->y)) return false;
    for (std::size_t i = 0; i < q.size(); ++i)
        if (kept[i] != 0 && cross(*lo, *hi, q[i]) != 0.0) return true;
    return false;
}

// Whether the hull is thicker than the search resolves: its area over its
// extent, a width, at least the tolerance of the extent. A thinner band is
// collinear to the search, whose squares could never centre in it.
bool thickerThanTolerance(const cfit::Vector<cmath_vect>& q, const cfit::Vector<int32_t>& hull, double span) {
    double twiceArea = 0.0;
    for (std::size_t e = 0; e < hull.size(); ++e)
        twiceArea += cross(q[hull[0]], q[hull[e]], q[hull[(e + 1) % hull.size()]]);
    return twiceArea >= 4.0 * kSearchTolerance * span * span;
}

// ---- the zone -------------------------------------------------------------

class ZoneObjective {
public:
    ZoneObjective(const cfit::Vector<cmath_vect>& q, int32_t numIgnore)
        : distances_(q, numIgnore), narrower_(q, numIgnore, true) {}

    void evaluate(Square& s, std::span<const int32_t> list, double) {
        s.value = s.bound = distances_.zoneWidth(s.c, list);
        s.feasible = true;
    }
    int32_t narrow(const cmath_vect& c, double half, std::span<const int32_t> parent, cfit::Vector<int32_t>& out) {
        return narrower_.narrow(c, half, parent, out);
    }
    bool insideRegion(const cmath_vect&, double) const { return true; }
    bool meetsRegion(const cmath_vect&, double) const { return true; }
    std::uint64_t extraWork() const { return 0; }
    // No zone is narrower than zero (coincident or concyclic kept points).
    double floor() const { return 0.0; }

    double widthAt(const cmath_vect& c, std::span<const int32_t> all) { return distances_.zoneWidth(c, all); }

private:
    Distances distances_;
    Narrower narrower_;
};

// ---- the inscribed circle ---------------------------------------------------

// The hull of all the points, the region the inscribed circle's centre is
// sought in whatever is excluded.
class PointHull {
public:
    explicit PointHull(const cfit::Vector<cmath_vect>& q) : q_(q) {}

    // Builds the hull, checking the stop token as it goes
    // (check(work, fraction of the build done) returns a code).
    template <class Check>
    int32_t build(Check&& check) {
        int32_t rc = cmath_ok;
        hull_ = frame::convexHull(q_, [&](std::uint64_t work, double done) {
            rc = check(work, done);
            return rc < 0;
        });
        return rc;
    }

    const cfit::Vector<int32_t>& vertices() const { return hull_; }

    // Centres this far outside an edge (relative to the extent) still count
    // as inside: the exact candidates on an edge are rounded to either side.
    void setSlack(double slack) { slack_ = slack; }

    // Whether c lies in the hull (counter-clockwise), by a binary search of
    // the fan from the first vertex.
    bool contains(const cmath_vect& c) const {
        const std::size_t h = hull_.size();
        const cmath_vect& o = q_[hull_[0]];
        if (outside(o, q_[hull_[1]], c) || outside(q_[hull_[h - 1]], o, c)) return false;
        std::size_t lo = 1, hi = h - 1;  // c lies between the rays to lo and hi
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (cross(o, q_[hull_[mid]], c) >= 0.0) lo = mid; else hi = mid;
        }
        return !outside(q_[hull_[lo]], q_[hull_[hi]], c);
    }

    // A point of the hull near c, which lies outside it: c projected on the
    // edge it lies beyond in the fan (clamped to the edge), moved a little
    // towards the inside so that rounding leaves it in. false when that
    // point is not found inside.
    bool pointNear(const cmath_vect& c, cmath_vect& at) const {
        const std::size_t h = hull_.size();
        const cmath_vect& o = q_[hull_[0]];
        std::size_t u = h - 1, v = 0;  // the edge (u, v)
        if (cross(o, q_[hull_[1]], c) < 0.0) {
            u = 0, v = 1;
        } else if (!(cross(q_[hull_[h - 1]], o, c) < 0.0)) {
            std::size_t lo = 1, hi = h - 1;
            while (hi - lo > 1) {
                const std::size_t mid = (lo + hi) / 2;
                if (cross(o, q_[hull_[mid]], c) >= 0.0) lo = mid; else hi = mid;
            }
            u = lo, v = hi;
        }
        const cmath_vect& a = q_[hull_[u]];
        const cmath_vect& b = q_[hull_[v]];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double t = std::clamp(((c.x - a.x) * ex + (c.y - a.y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
        const cmath_vect onEdge{a.x + t * ex, a.y + t * ey};
        // Towards a point inside: the mean of three vertices a third apart.
        const cmath_vect& p1 = q_[hull_[h / 3]];
        const cmath_vect& p2 = q_[hull_[2 * h / 3]];
        const cmath_vect inner{(o.x + p1.x + p2.x) / 3.0, (o.y + p1.y + p2.y) / 3.0};
        for (const double step : {0.0, 0x1p-40, 0x1p-30}) {
            at = {onEdge.x + step * (inner.x - onEdge.x), onEdge.y + step * (inner.y - onEdge.y)};
            if (contains(at)) return true;
        }
        return false;
    }

private:
    // Whether c lies to the right of the directed line (u, v), beyond the slack.
    bool outside(const cmath_vect& u, const cmath_vect& v, const cmath_vect& c) const {
        const double side = cross(u, v, c);
        return slack_ > 0.0 ? side < -slack_ * distance(u, v) : side < 0.0;
    }

    const cfit::Vector<cmath_vect>& q_;
    cfit::Vector<int32_t> hull_;
    double slack_ = 0.0;
};

// The inscribed radius at a centre in the hull of all the points: the
// (k + 1)-th smallest distance, the k nearest being the excluded ones.
class InscribedObjective {
public:
    InscribedObjective(const cfit::Vector<cmath_vect>& q, int32_t numIgnore, const PointHull& hull)
        : q_(q), k_(static_cast<std::size_t>(numIgnore)), hull_(hull), narrower_(q, numIgnore, false) {}

    // The (k + 1)-th smallest distance from c to a list's points.
    double radius(const cmath_vect& c, std::span<const int32_t> list) {
        d_.resize(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) d_[i] = distance(c, q_[static_cast<std::size_t>(list[i])]);
        if (k_ == 0) return *std::min_element(d_.begin(), d_.end());
        return selectSmallest(d_, k_);
    }

    // The radius at the square's centre bounds the whole square, whether
    // that centre lies in the hull or not. A centre outside the hull is
    // measured again at a point of the hull in the square, when there is
    // one: a feasible value there, and a second bound (the radius there
    // less its distance from the centre). A thin spike of the hull, which
    // the squares' centres would hardly ever hit, so still gives its value.
    void evaluate(Square& s, std::span<const int32_t> list, double half) {
        s.value = s.bound = -radius(s.c, list);
        s.feasible = hull_.contains(s.c);
        cmath_vect at;
        if (s.feasible || !hull_.pointNear(s.c, at) || std::fabs(at.x - s.c.x) > half ||
            std::fabs(at.y - s.c.y) > half)
            return;
        s.at = at;
        s.value = -radius(at, list);
        s.feasible = true;
        s.bound = std::max(s.bound, s.value - distance(at, s.c));
        work_ += list.size();
    }
    int32_t narrow(const cmath_vect& c, double half, std::span<const int32_t> parent, cfit::Vector<int32_t>& out) {
        return narrower_.narrow(c, half, parent, out);
    }
    bool insideRegion(const cmath_vect& c, double half) const {
        for (const double dx : {-half, half})
            for (const double dy : {-half, half})
                if (!hull_.contains({c.x + dx, c.y + dy})) return false;
        return true;
    }
    // A square is dropped when all its corners lie outside one hull edge.
    bool meetsRegion(const cmath_vect& c, double half) {
        const cfit::Vector<int32_t>& h = hull_.vertices();
        work_ += h.size();
        for (std::size_t e = 0; e < h.size(); ++e) {
            const cmath_vect& u = q_[h[e]];
            const cmath_vect& v = q_[h[(e + 1) % h.size()]];
            bool allOutside = true;
            for (const double dx : {-half, half})
                for (const double dy : {-half, half})
                    allOutside = allOutside && cross(u, v, {c.x + dx, c.y + dy}) < 0.0;
            if (allOutside) return false;
        }
        return true;
    }
    std::uint64_t extraWork() { return std::exchange(work_, 0); }
    double floor() const { return -kInfinity; }

    // The negated radius at c over all points; infinite outside the hull.
    double valueAt(const cmath_vect& c, std::span<const int32_t> all) {
        return hull_.contains(c) ? -radius(c, all) : kInfinity;
    }

private:
    const cfit::Vector<cmath_vect>& q_;
    std::size_t k_;
    const PointHull& hull_;
    Narrower narrower_;
    cfit::Vector<double> d_;
    std::uint64_t work_ = 0;
};

// Writes the kept and excluded points for an inscribed centre: the k
// nearest are excluded (the earlier index first among equal distances).
void inscribedSplit(const cfit::Vector<cmath_vect>& q, const cmath_vect& c, std::size_t k,
                    cfit::Vector<uint8_t>& kept, RoundnessOutputs& out) {
    const std::size_t n = q.size();
    const cfit::Vector<double> d = distancesFrom(q, c);
    const cfit::Vector<int32_t> order = orderByDistance(d, k + 1, 0);
    kept.assign(n, 1);
    out.ignored.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k));
    for (const int32_t i : out.ignored) kept[static_cast<std::size_t>(i)] = 0;
    std::sort(out.ignored.begin(), out.ignored.end());
    out.center = c;
    out.innerRadius = d[order[k]];
    out.outerRadius = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        if (kept[i] != 0) out.outerRadius = std::max(out.outerRadius, d[i]);
    out.found = true;
}

}  // namespace

namespace {

// The coordinate-wise median, in scaled units.
cmath_vect medianPoint(std::span<const cmath_vect> points, int e) {
    cfit::Vector<double> xs(points.size()), ys(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) xs[i] = std::ldexp(points[i].x, e), ys[i] = std::ldexp(points[i].y, e);
    const std::size_t mid = points.size() / 2;
    return {selectSmallest(xs, mid), selectSmallest(ys, mid)};
}

// Whether some point lies so far out, measured from the median point, that
// a centroid pulled towards it would cost the others their digits.
constexpr double kFarOutRatio = 1024.0;

bool farPointPresent(std::span<const cmath_vect> points, int e, const cmath_vect& median) {
    cfit::Vector<double> r(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        r[i] = std::hypot(std::ldexp(points[i].x, e) - median.x, std::ldexp(points[i].y, e) - median.y);
    const double farthest = *std::max_element(r.begin(), r.end());
    const double typical = selectSmallest(r, r.size() / 2);
    return farthest > kFarOutRatio * typical;
}

}  // namespace

NormalizedPoints normalized(std::span<const cmath_vect> points, bool robustReference) {
    NormalizedPoints local;
    double largest = 0.0;
    for (const cmath_vect& p : points) largest = std::max({largest, std::fabs(p.x), std::fabs(p.y)});
    if (largest > 0.0) std::frexp(largest, &local.scaleExponent);
    const int e = -local.scaleExponent;
    double sx = 0.0, sy = 0.0;
    for (const cmath_vect& p : points) sx += std::ldexp(p.x, e), sy += std::ldexp(p.y, e);
    const double n = static_cast<double>(points.size());
    local.origin = {sx / n, sy / n};
    if (robustReference && !points.empty()) {
        const cmath_vect median = medianPoint(points, e);
        if (farPointPresent(points, e, median)) local.origin = median;
    }
    local.q.reserve(points.size());
    double minX = kInfinity, maxX = -kInfinity, minY = kInfinity, maxY = -kInfinity;
    for (const cmath_vect& p : points) {
        const cmath_vect q{std::ldexp(p.x, e) - local.origin.x, std::ldexp(p.y, e) - local.origin.y};
        local.q.push_back(q);
        minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
    }
    local.span = 0.5 * std::hypot(maxX - minX, maxY - minY);
    return local;
}

int32_t minimumZone(const NormalizedPoints& local, int32_t numIgnore, const SearchControl& control,
                    RoundnessOutputs& out) {
    const cfit::Vector<cmath_vect>& q = local.q;
    // With exclusion the kept points are checked by the caller, in their
    // own frame.
    if (!(local.span > 0.0) || (numIgnore == 0 && !keptSpanArea(q, cfit::Vector<uint8_t>(q.size(), 1))))
        return cmath_err_degenerate;
    ZoneObjective objective(q, numIgnore);
    cmath_vect best{0.0, 0.0};
    double bestWidth = kInfinity;
    cfit::Vector<uint8_t> kept;
    const SearchControl boxSearch{control.pollAttention, control.progressFrom, control.fraction(0.95)};
    bool tokenStopped = false;
    const int32_t rc = searchSquares(objective, q.size(), {0.0, 0.0}, kZoneSearchScale * local.span,
                                     kSearchTolerance * local.span, 2.0, boxSearch, best, bestWidth, tokenStopped);
    if (rc < 0) {
        if (tokenStopped && bestWidth < kInfinity) zoneSplit(q, best, static_cast<std::size_t>(numIgnore), kept, out);
        return rc;
    }

    // The exact centre of the configuration at the best square.
    cfit::Vector<int32_t> all(q.size());
    std::iota(all.begin(), all.end(), 0);
    zoneSplit(q, best, static_cast<std::size_t>(numIgnore), kept, out);
    const cfit::Vector<double> d = distancesFrom(q, best);
    const double band = kActiveBand * local.span;
    const cfit::Vector<int32_t> outer = activePoints(d, kept, out.outerRadius, band);
    const cfit::Vector<int32_t> inner = activePoints(d, kept, out.innerRadius, band);
    auto tryCenter = [&](const cmath_vect& c) {
        const double w = objective.widthAt(c, all);
        if (w < bestWidth) bestWidth = w, best = c;
    };
    cmath_vect c;
    for (const cfit::Vector<int32_t>* side : {&outer, &inner}) {
        const cfit::Vector<int32_t>& s = *side;
        for (std::size_t a = 0; a < s.size(); ++a)
            for (std::size_t b = a + 1; b < s.size(); ++b)
                for (std::size_t e = b + 1; e < s.size(); ++e)
                    // Determinant test, as every roundness criterion (pinned by tests/roundness).
                    if (circumcentreByDeterminant(q[s[a]], q[s[b]], q[s[e]], c)) tryCenter(c);
    }
    for (std::size_t a = 0; a < outer.size(); ++a)
        for (std::size_t b = a + 1; b < outer.size(); ++b)
            for (std::size_t e = 0; e < inner.size(); ++e)
                for (std::size_t f = e + 1; f < inner.size(); ++f)
                    if (bisectorsMeet(q[outer[a]], q[outer[b]], q[inner[e]], q[inner[f]], c)) tryCenter(c);
    if (control.pollAttention) CFIT_FORWARD_IF_ERROR(csys_attention_check());
    zoneSplit(q, best, static_cast<std::size_t>(numIgnore), kept, out);
    frame::reportProgress(control.fraction(1.0));
    return numIgnore > 0 || keptSpanArea(q, kept) ? cmath_ok : cmath_err_degenerate;
}

int32_t maximumInscribed(const NormalizedPoints& local, int32_t numIgnore, const SearchControl& control,
                         RoundnessOutputs& out) {
    const cfit::Vector<cmath_vect>& q = local.q;
    if (!(local.span > 0.0)) return cmath_err_degenerate;
    const double slack = kSearchTolerance * local.span;
    const auto k = static_cast<std::size_t>(numIgnore);
    PointHull hull(q);
    CFIT_FORWARD_IF_ERROR(hull.build([&](std::uint64_t work, double done) {
        return frame::stopCheck(work, [&] { return control.fraction(kSetupShare * done); });
    }));
    if (hull.vertices().size() < 3 || !thickerThanTolerance(q, hull.vertices(), local.span))
        return cmath_err_degenerate;
    InscribedObjective objective(q, numIgnore, hull);
    cmath_vect best{0.0, 0.0};
    double bestValue = kInfinity;  // the negated radius is minimised
    cfit::Vector<uint8_t> kept;
    cfit::Vector<int32_t> all(q.size());
    std::iota(all.begin(), all.end(), 0);
    const SearchControl boxSearch{control.pollAttention, control.fraction(kSetupShare), control.fraction(0.95)};
    bool tokenStopped = false;
    // Every point lies within twice the span of the centroid, which lies
    // in the bounding box: so does the whole hull.
    const int32_t rc = searchSquares(objective, q.size(), {0.0, 0.0}, kInscribedSearchScale * local.span, slack,
                                     1.0, boxSearch, best, bestValue, tokenStopped);
    if (rc < 0) {
        if (tokenStopped && bestValue < kInfinity) inscribedSplit(q, best, k, kept, out);
        return rc;
    }
    if (bestValue == kInfinity) return cmath_err_degenerate;

    // The exact centre of the configuration at the best square: three kept
    // points on the circle, two with the centre on a hull edge, or a hull
    // vertex (an excluded point among them: a centre at an excluded point
    // has that point nearest).
    hull.setSlack(slack);
    inscribedSplit(q, best, k, kept, out);
    const cfit::Vector<double> d = distancesFrom(q, best);
    const double band = kActiveBand * local.span;
    const cfit::Vector<int32_t> on = activePoints(d, kept, out.innerRadius, band);
    auto tryCenter = [&](const cmath_vect& c) {
        const double v = objective.valueAt(c, all);
        if (v < bestValue) bestValue = v, best = c;
    };
    cmath_vect c;
    for (std::size_t a = 0; a < on.size(); ++a)
        for (std::size_t b = a + 1; b < on.size(); ++b)
            for (std::size_t e = b + 1; e < on.size(); ++e)
                // Determinant test, as every roundness criterion (pinned by tests/roundness).
                if (circumcentreByDeterminant(q[on[a]], q[on[b]], q[on[e]], c)) tryCenter(c);
    const cfit::Vector<int32_t>& h = hull.vertices();
    for (std::size_t e = 0; e < h.size(); ++e) {
        const cmath_vect& u = q[h[e]];
        const cmath_vect& v = q[h[(e + 1) % h.size()]];
        if (std::fabs(cross(u, v, best)) > band * distance(u, v)) continue;  // edge far from the centre
        for (std::size_t a = 0; a < on.size(); ++a)
            for (std::size_t b = a + 1; b < on.size(); ++b)
                if (bisectorCrossesEdge(q[on[a]], q[on[b]], u, v, c)) tryCenter(c);
        if (distance(u, best) <= band) tryCenter(u);
        if (distance(v, best) <= band) tryCenter(v);
    }
    if (control.pollAttention) CFIT_FORWARD_IF_ERROR(csys_attention_check());
    inscribedSplit(q, best, k, kept, out);
    frame::reportProgress(control.fraction(1.0));
    return keptSpanArea(q, kept) ? cmath_ok : cmath_err_degenerate;
}

}  // namespace cfit::roundness
