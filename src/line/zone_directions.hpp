// Which candidate pairs can win a band search over the directions of all
// point pairs, found from the convex hull instead of trying every pair.
//
// For a pair (i, j) the search evaluates a half width h(i, j) computed from
// rounded offsets along the pair's rounded unit normal. Its exact
// counterpart g(theta), the half width of the point set along the normal of
// the direction theta of the rounded p_j - p_i, differs from it by at most
// the rounding bound roundingBound() derives. Every pair whose h could be
// the smallest thus has g(theta_ij) <= T, with T the h of any one pair plus
// twice that bound. The hull gives, over each arc of directions, two points
// L and U (the lowest and highest along the normal); f(theta) =
// (U - L) . n(theta) / 2 is then at most g(theta), and being a sinusoid it
// is monotone between its peaks, so the directions where f <= T form a few
// arcs found by bisection. Only pairs whose direction lies in those arcs
// can win; they are found by sorting the points by offset along each arc's
// middle normal and scanning the offsets a direction within the arc allows.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "src/frame/vector.hpp"

namespace cfit::line {

// From this many points on, the band searches find their candidate pairs
// from the hull or the convex layers; below, trying every pair is as fast.
inline constexpr std::size_t kFastBandsFrom = 32;
// With more excluded points than this share of the points, the layers
// hold most of the set and trying every pair is as fast.
inline constexpr std::size_t kFastBandsExcludedShare = 8;
// Past this size, coordinates could overflow the squares and products of
// the hull; such sets, and those with coordinates that are not finite,
// take the pair search.
inline constexpr double kFastBandsLargestCoordinate = 1e150;

inline bool fastBandSearchServes(std::span<const cmath_vect> points, std::size_t excluded) {
    if (points.size() < kFastBandsFrom || excluded * kFastBandsExcludedShare >= points.size())
        return false;
    for (const cmath_vect& p : points)
        if (!(std::fabs(p.x) <= kFastBandsLargestCoordinate &&
              std::fabs(p.y) <= kFastBandsLargestCoordinate))
            return false;
    return true;
}

// An arc of directions [from, to] in radians, to - from < pi.
struct DirectionArc {
    double from;
    double to;
};

// A pair of input indices i < j.
struct IndexPair {
    int32_t i;
    int32_t j;
};

// Points relative to origin (the first point, as every band search
// measures them), unscaled, with their largest distance from it; the
// roundness criteria's NormalizedPoints are also centred and scaled, which
// the band searches' rounding bounds do not assume.
struct OffsetPoints {
    cfit::Vector<cmath_vect> q;
    double radius = 0.0;
};

OffsetPoints offsetsFrom(std::span<const cmath_vect> points, const cmath_vect& origin);

// The largest error of a computed offset (p - o) . u, u the rounded unit
// normal of a rounded pair direction, against the exact offset along the
// exact normal of that direction, for points within radius of o: a few
// units in the last place of radius (and an absolute term for underflow).
double offsetRoundingBound(double radius);

// For each arc of directions between hull events, the points lowest and
// highest along the normal there; together the arcs cover a half turn.
struct HullArc {
    DirectionArc arc;
    int32_t low;
    int32_t high;
};
cfit::Vector<HullArc> hullArcs(std::span<const cmath_vect> q, std::span<const int32_t> hull);

// The half width along the normal (-sin a, cos a) of the pair of points
// low, high: a lower bound of the set's half width there.
inline double arcHalfWidth(const cmath_vect& low, const cmath_vect& high, double angle) {
    const double dx = high.x - low.x, dy = high.y - low.y;
    return 0.5 * (dy * std::cos(angle) - dx * std::sin(angle));
}

// The directions, within each arc, where the lower bound of the half width
// is at most threshold, as arcs reduced to [0, pi) and merged. error bounds
// the rounding of one evaluation of arcHalfWidth.
cfit::Vector<DirectionArc> directionsBelow(std::span<const cmath_vect> q,
                                          std::span<const HullArc> arcs, double threshold,
                                          double error);

// The pairs that can win inside one arc of directions, and the points that
// can be the highest or the lowest along the normal of any of their
// directions (the highest along one direction is the lowest along the
// opposite one, and a pair's direction may point either way).
struct ArcCandidates {
    cfit::Vector<IndexPair> pairs;
    cfit::Vector<int32_t> extremes;
};

// Every pair of distinct points (i < j) whose direction p_j - p_i, taken
// modulo a half turn, lies in arc (widened by the rounding of its angle),
// with the points whose offsets along any of those directions can rank
// among the rank highest or the rank lowest.
ArcCandidates arcCandidates(std::span<const cmath_vect> points, const OffsetPoints& local,
                            const DirectionArc& arc, std::size_t rank);

// The points of the first layers convex layers (onion peeling: the hull,
// then the hull of what is left, and so on).
//
// A point of a deeper layer lies inside (or on) each of the first layers'
// hulls, so along every direction each of those layers holds a point with
// an offset at least as large as its own, and another with one at least
// as small. With k + 1 layers that makes k + 1 points at or above it and
// k + 1 at or below it: the k + 1 highest and the k + 1 lowest offsets of
// the whole set, as values, are those of the first k + 1 layers, and so
// is every band edge of a band that excludes k points. Rounding may move a
// vertex to a deeper layer; the layers are then a subset whose band widths
// are at most those of the whole set, which is all the direction search
// below relies on.
cfit::Vector<int32_t> convexLayers(std::span<const cmath_vect> q, std::size_t layers);

// Half the width of the narrowest band, along the normal (-sin a, cos a),
// that leaves out excluded of the points listed in layer: the smallest of
// the (t + 1)-th highest minus the (excluded - t + 1)-th lowest offset.
// scratch holds the offsets.
double trimmedHalfWidth(std::span<const cmath_vect> q, std::span<const int32_t> layer,
                        std::size_t excluded, double angle, cfit::Vector<double>& scratch);

// The directions where the trimmed half width of layer can be at most
// threshold, by bisection of the half turn: an arc of half width w about a
// with trimmedHalfWidth(a) - error - radius * w above threshold holds no
// such direction, because an offset turns with the normal at a rate of at
// most its distance from the origin, and so does every order statistic of
// the offsets. false when the search would need more than maxArcs arcs.
bool trimmedDirectionsBelow(std::span<const cmath_vect> q, std::span<const int32_t> layer,
                            std::size_t excluded, double radius, double threshold, double error,
                            std::size_t maxArcs, cfit::Vector<DirectionArc>& out);

}  // namespace cfit::line
