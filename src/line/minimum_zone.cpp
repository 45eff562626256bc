// Minimum-zone line with band exclusion: the mid-line of the narrowest band,
// parallel to a line through two input points, that holds a run of
// n - numIgnore consecutive offsets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "companion/cstd/status.hpp"
#include "src/frame/cleanup_list.hpp"
#include "src/line/candidate_bands.hpp"
#include "src/line/line_fits.hpp"
#include "src/line/line_sums.hpp"
#include "src/line/poll_budget.hpp"
#include "src/line/zone_directions.hpp"

namespace cfit::line {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

class ZoneSearch {
public:
    ZoneSearch(std::span<const cmath_vect> points, std::size_t kept,
               std::span<cmath_pointDotIndex> records, std::span<cmath_pointDotIndex> sortScratch,
               FitOutputs out)
        : points_(points),
          kept_(kept),
          records_(records),
          sortScratch_(sortScratch),
          out_(out),
          origin_(referencePoint(points)) {}

    int32_t run() {
        CFIT_FORWARD_IF_ERROR(forEachCandidatePair(
            points_, [&](const PairDirection& pair) { return evaluatePair(pair); }));
        if (!haveBest_) return cmath_err_degenerate;
        *out_.line = best_;
        return cmath_ok;
    }

private:
    // Offsets along the unit normal are signed distances from the parallel
    // through the reference point; the band of window t runs from offset[t]
    // down to offset[t + kept - 1].
    int32_t evaluatePair(const PairDirection& pair) {
        cmath_vect unitNormal;
        CFIT_FORWARD_IF_ERROR(cmath_vect_getUnit(&pair.normal, &unitNormal));
        orderAlong(points_, origin_, unitNormal, records_, sortScratch_, windowCount());
        double angle = 0.0;
        CFIT_FORWARD_IF_ERROR(cmath_vect_getDirection(&pair.direction, &angle));
        CFIT_FORWARD_IF_ERROR(cmath_shapeFLine_setAngle(&scratch_, &angle));
        // Offset of the reference point itself, to move mid offsets back.
        const double originOffset = origin_.x * unitNormal.x + origin_.y * unitNormal.y;

        const std::size_t windows = windowCount();
        for (std::size_t t = 0; t < windows; ++t) {
            const double top = records_[t].dot;
            const double bottom = records_[t + kept_ - 1].dot;
            const double halfWidth = std::fabs(top - bottom) * 0.5;
            if (halfWidth >= *out_.rmsError) continue;  // ties keep the earlier band
            *out_.rmsError = halfWidth;
            scratch_.distance = (top + bottom) * 0.5 + originOffset;
            best_ = scratch_;
            haveBest_ = true;
            CFIT_FORWARD_IF_ERROR(writeExcluded(records_, t, kept_, out_.ignoredIndices));
        }
        return cmath_ok;
    }

    // One band per start position t = 0, 1, ..., numIgnore; the records
    // these bands start and end at are the only ones kept in sorted order.
    std::size_t windowCount() const { return points_.size() - kept_ + 1; }

    std::span<const cmath_vect> points_;
    std::size_t kept_;
    std::span<cmath_pointDotIndex> records_;
    std::span<cmath_pointDotIndex> sortScratch_;
    FitOutputs out_;
    cmath_vect origin_;
    cmath_shapeFLine scratch_{};
    cmath_shapeFLine best_{};
    bool haveBest_ = false;
};

// From this many points on, the zone without exclusion is found from the
// hull; below, trying every pair is as fast.
constexpr std::size_t kHullZoneFrom = 32;
// Past this size, coordinates could overflow the squares and products of
// the hull; such sets take the pair search.
constexpr double kLargestCoordinate = 1e150;

// Whether every coordinate is finite and small enough for the hull's
// arithmetic.
bool hullArithmeticHolds(std::span<const cmath_vect> points) {
    return std::all_of(points.begin(), points.end(), [](const cmath_vect& p) {
        return std::fabs(p.x) <= kLargestCoordinate && std::fabs(p.y) <= kLargestCoordinate;
    });
}

// The zone of one pair, computed as the pair search computes it.
struct PairZone {
    double halfWidth = kInfinity;
    double top = 0.0;
    double bottom = 0.0;
    IndexPair pair{-1, -1};
};

// The minimum zone without exclusion, with the result of the pair search:
// only the pairs that can have its smallest half width are evaluated (see
// zone_directions.hpp), each with the arithmetic of the pair search, and
// the first of them in pair order with the strictly smallest half width
// wins, as it does there. A pair's offsets are computed for the points
// that can be highest or lowest along its normal only, which gives the
// same largest and smallest offset as computing all of them.
class HullZone {
public:
    HullZone(std::span<const cmath_vect> points, FitOutputs out)
        : points_(points),
          out_(out),
          origin_(referencePoint(points)),
          polls_(static_cast<int64_t>(points.size())) {}

    int32_t run() {
        CFIT_FORWARD_IF_ERROR(polls_.poll());
        const LocalPoints local = localPoints(points_, origin_);
        const std::vector<int32_t> hull = convexHull(local.q);
        CFIT_FORWARD_IF_ERROR(polls_.work(static_cast<int64_t>(points_.size()) * 16));
        if (hull.size() < 2) {  // all points equal: no pair has a direction
            CFIT_FORWARD_IF_ERROR(polls_.finish());
            return cmath_err_degenerate;
        }
        const std::vector<HullArc> arcs = hullArcs(local.q, hull);

        // Any hull edge's zone bounds the winner's; the narrowest one is
        // the tightest such bound.
        PairZone best;
        CFIT_FORWARD_IF_ERROR(narrowestEdge(local, hull, arcs, best));
        CFIT_FORWARD_IF_ERROR(recordBest(best));
        const double rounding = offsetRoundingBound(local.radius);
        const double threshold = best.halfWidth + 2.0 * rounding;
        const std::vector<DirectionArc> directions =
            directionsBelow(local.q, arcs, threshold, rounding);

        for (const DirectionArc& arc : directions) {
            const ArcCandidates candidates = arcCandidates(points_, local, arc);
            CFIT_FORWARD_IF_ERROR(polls_.work(static_cast<int64_t>(points_.size()) * 16));
            for (const IndexPair& pair : candidates.pairs) {
                PairZone zone;
                CFIT_FORWARD_IF_ERROR(evaluate(pair, candidates.extremes, zone));
                CFIT_FORWARD_IF_ERROR(
                    polls_.work(static_cast<int64_t>(candidates.extremes.size() + 1)));
                if (precedes(zone, best)) {
                    best = zone;
                    CFIT_FORWARD_IF_ERROR(recordBest(best));
                }
            }
        }
        CFIT_FORWARD_IF_ERROR(polls_.finish());
        return writeLine(best);
    }

private:
    // Smaller half width first, then earlier pair.
    static bool precedes(const PairZone& a, const PairZone& b) {
        if (a.halfWidth != b.halfWidth) return a.halfWidth < b.halfWidth;
        return a.pair.i != b.pair.i ? a.pair.i < b.pair.i : a.pair.j < b.pair.j;
    }

    int32_t narrowestEdge(const LocalPoints& local, const std::vector<int32_t>& hull,
                          const std::vector<HullArc>& arcs, PairZone& best) {
        // The arcs start at edge directions; the narrowest start is the
        // narrowest edge, up to rounding, which only makes the bound looser.
        std::size_t narrowest = 0;
        double width = kInfinity;
        for (std::size_t a = 0; a < arcs.size(); ++a) {
            const double w = arcHalfWidth(local.q[static_cast<std::size_t>(arcs[a].low)],
                                          local.q[static_cast<std::size_t>(arcs[a].high)],
                                          arcs[a].arc.from);
            if (w < width) width = w, narrowest = a;
        }
        // An arc starts where the lowest or the highest point changes, at
        // the direction of the hull edge ending at the new one.
        const bool lowChanged = narrowest == 0 || arcs[narrowest].low != arcs[narrowest - 1].low;
        const int32_t changed = lowChanged ? arcs[narrowest].low : arcs[narrowest].high;
        const auto at = std::find(hull.begin(), hull.end(), changed);
        const int32_t end = *at;
        const int32_t start = at == hull.begin() ? hull.back() : *(at - 1);
        const IndexPair pair{std::min(start, end), std::max(start, end)};
        std::vector<int32_t> all(points_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
        return evaluate(pair, all, best);
    }

    // The pair search's zone of pair, its offsets taken over the points
    // listed in extremes.
    int32_t evaluate(const IndexPair& pair, const std::vector<int32_t>& extremes,
                     PairZone& zone) const {
        const auto direction = pairDirection(points_[static_cast<std::size_t>(pair.i)],
                                             points_[static_cast<std::size_t>(pair.j)]);
        if (!direction) return cmath_ok;  // equal points: no zone
        cmath_vect unit;
        CFIT_FORWARD_IF_ERROR(cmath_vect_getUnit(&direction->normal, &unit));
        double high = -kInfinity, low = kInfinity;
        for (const int32_t q : extremes) {
            const double offset = offsetAlong(points_[static_cast<std::size_t>(q)], origin_, unit);
            high = std::max(high, offset);
            low = std::min(low, offset);
        }
        zone = PairZone{std::fabs(high - low) * 0.5, high, low, pair};
        return cmath_ok;
    }

    // What a stopped search leaves: the best zone so far, which excludes
    // nothing.
    int32_t recordBest(const PairZone& best) {
        *out_.rmsError = best.halfWidth;
        return cstd_vector32_resize(out_.ignoredIndices, 0);
    }

    int32_t writeLine(const PairZone& best) {
        const auto direction = pairDirection(points_[static_cast<std::size_t>(best.pair.i)],
                                             points_[static_cast<std::size_t>(best.pair.j)]);
        cmath_vect unit;
        CFIT_FORWARD_IF_ERROR(cmath_vect_getUnit(&direction->normal, &unit));
        double angle = 0.0;
        CFIT_FORWARD_IF_ERROR(cmath_vect_getDirection(&direction->direction, &angle));
        cmath_shapeFLine line{};
        CFIT_FORWARD_IF_ERROR(cmath_shapeFLine_setAngle(&line, &angle));
        const double originOffset = origin_.x * unit.x + origin_.y * unit.y;
        line.distance = (best.top + best.bottom) * 0.5 + originOffset;
        *out_.line = line;
        return cmath_ok;
    }

    std::span<const cmath_vect> points_;
    FitOutputs out_;
    cmath_vect origin_;
    PollBudget polls_;
};

}  // namespace

int32_t fitMinimumZone(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out) {
    *out.rmsError = kInfinity;
    if (numIgnore < 0) return csys_err_badArgument;
    const std::size_t excluded = static_cast<std::size_t>(numIgnore);
    // An empty band has no mid-line.
    if (excluded >= points.size()) return cmath_err_degenerate;
    const std::size_t kept = points.size() - excluded;
    if (excluded == 0 && points.size() >= kHullZoneFrom && hullArithmeticHolds(points))
        return HullZone(points, out).run();

    cstd_vector records, sortScratch;
    return withCleanup<2>([&](auto& cleanup) -> int32_t {
        std::span<cmath_pointDotIndex> recordView, scratchView;
        CFIT_FORWARD_IF_ERROR(createRecords(cleanup, records, points.size(), recordView));
        CFIT_FORWARD_IF_ERROR(createRecords(cleanup, sortScratch, points.size(), scratchView));
        return ZoneSearch(points, kept, recordView, scratchView, out).run();
    });
}

}  // namespace cfit::line
