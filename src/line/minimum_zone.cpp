// Minimum-zone line with band exclusion: the mid-line of the narrowest band,
// parallel to a line through two input points, that holds a run of
// n - numIgnore consecutive offsets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/frame/vector.hpp"
#include "src/line/candidate_bands.hpp"
#include "src/line/line_fits.hpp"
#include "src/line/line_sums.hpp"
#include "src/line/poll_budget.hpp"
#include "src/line/stop_points.hpp"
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
          origin_(points.size() > kept ? exclusionReference(points) : referencePoint(points)) {}

    int32_t run() {
        const auto pairWork = static_cast<std::uint64_t>(points_.size()) * 4;
        CFIT_FORWARD_IF_ERROR(forEachCandidatePair(
            points_, pairWork, [&](const PairDirection& pair) { return evaluatePair(pair); }));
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
            // Ties keep the earlier band; a width that is not a number
            // (offsets that overflow) never wins.
            if (!(halfWidth < *out_.rmsError)) continue;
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

// The best window of one pair, computed as the pair search computes it.
struct PairZone {
    double halfWidth = kInfinity;
    double top = 0.0;
    double bottom = 0.0;
    IndexPair pair{-1, -1};
    cfit::Vector<int32_t> excluded;  // in the order the pair search lists them
};

// Too many direction arcs to be worth it: the set is almost as narrow in
// a wide range of directions; the pair search takes it.
constexpr std::size_t kMaxArcs = 4096;

// The minimum zone with the result of the pair search: only the pairs that
// can have its smallest half width are evaluated (see zone_directions.hpp),
// each with the arithmetic of the pair search, and the first window of the
// first pair in pair order with the strictly smallest half width wins, as
// it does there. A pair's records are made for the points that can rank
// among the numIgnore + 1 highest or lowest along its normal only, and
// sorted as the pair search sorts them (larger offset first, then input
// order); the records at the band edges, and those outside the bands, are
// then the ones a sort of all records puts there.
class FastZone {
public:
    FastZone(std::span<const cmath_vect> points, std::size_t excluded, FitOutputs out)
        : points_(points),
          excluded_(excluded),
          out_(out),
          origin_(excluded > 0 ? exclusionReference(points) : referencePoint(points)),
          polls_(static_cast<int64_t>(points.size())) {}

    // cmath_ok with searched false, before any poll and without writing
    // anything, when the set needs the pair search.
    int32_t run(bool& searched) {
        searched = true;
        const StopScope stops;
        // Without exclusion the hull always gives the directions, so the
        // search polls from the start; with exclusion it may hand the set
        // to the pair search, so it polls only once the directions are
        // found, after a few sorts of the points.
        const bool polling = excluded_ == 0;
        if (polling) CFIT_FORWARD_IF_ERROR(polls_.poll());
        const OffsetPoints local = offsetsFrom(points_, origin_);
        CFIT_FORWARD_IF_ERROR(stops.code());
        frame::reportProgress(kPointsShare);
        const cfit::Vector<int32_t> hull = convexHull(local.q);
        CFIT_FORWARD_IF_ERROR(stops.code());
        frame::reportProgress(kHullShare);
        if (hull.size() < 2) {  // all points equal: no pair has a direction
            CFIT_FORWARD_IF_ERROR(polls_.finish());
            return cmath_err_degenerate;
        }
        const double rounding = offsetRoundingBound(local.radius);
        cfit::Vector<DirectionArc> directions;
        if (excluded_ == 0) {
            const cfit::Vector<HullArc> arcs = hullArcs(local.q, hull);
            CFIT_FORWARD_IF_ERROR(narrowestEdge(local, hull, arcs));
            directions = directionsBelow(local.q, arcs, threshold(rounding), rounding);
        } else {
            const cfit::Vector<int32_t> layers = convexLayers(local.q, excluded_ + 1);
            CFIT_FORWARD_IF_ERROR(stops.code());
            CFIT_FORWARD_IF_ERROR(narrowestLayerPair(local, layers));
            if (best_.pair.i < 0 ||
                !trimmedDirectionsBelow(local.q, layers, excluded_, local.radius,
                                        threshold(rounding), rounding, kMaxArcs, directions)) {
                searched = false;
                return cmath_ok;
            }
        }
        if (!polling) CFIT_FORWARD_IF_ERROR(polls_.poll());
        recording_ = true;
        CFIT_FORWARD_IF_ERROR(recordBest());
        if (polling) CFIT_FORWARD_IF_ERROR(polls_.poll());
        CFIT_FORWARD_IF_ERROR(searchArcs(local, directions));
        CFIT_FORWARD_IF_ERROR(polls_.finish());
        return writeLine();
    }

private:
    // A pair wins only if its computed half width can reach the best one
    // so far: its exact half width is then at most this.
    double threshold(double rounding) const { return best_.halfWidth + 2.0 * rounding; }

    // Every pair with a direction in the arcs, in pair order.
    int32_t searchArcs(const OffsetPoints& local, const cfit::Vector<DirectionArc>& directions) {
        cfit::Vector<ArcCandidates> arcs;
        struct Candidate {
            IndexPair pair;
            std::size_t arc;
        };
        cfit::Vector<Candidate> candidates;
        for (const DirectionArc& arc : directions) {
            arcs.push_back(arcCandidates(points_, local, arc, excluded_ + 1));
            CFIT_FORWARD_IF_ERROR(stopSeen());
            for (const IndexPair& pair : arcs.back().pairs) candidates.push_back({pair, arcs.size() - 1});
            CFIT_FORWARD_IF_ERROR(polls_.work(static_cast<int64_t>(points_.size()) * 16));
        }
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.pair.i != b.pair.i ? a.pair.i < b.pair.i : a.pair.j < b.pair.j;
        });
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            polls_.setProgress(kHullShare + (1.0 - kHullShare) * static_cast<double>(c) /
                                                static_cast<double>(candidates.size()));
            // A pair in two arcs (next to each other) counts once.
            if (c > 0 && candidates[c].pair.i == candidates[c - 1].pair.i &&
                candidates[c].pair.j == candidates[c - 1].pair.j)
                continue;
            const cfit::Vector<int32_t>& extremes = arcs[candidates[c].arc].extremes;
            CFIT_FORWARD_IF_ERROR(consider(candidates[c].pair, extremes));
            CFIT_FORWARD_IF_ERROR(polls_.work(static_cast<int64_t>(extremes.size()) * 4 + 16));
        }
        return cmath_ok;
    }

    // Replaces the best with a window of pair that is strictly narrower,
    // or equally narrow and of an earlier pair.
    int32_t consider(const IndexPair& pair, const cfit::Vector<int32_t>& extremes) {
        const auto direction = pairDirection(points_[static_cast<std::size_t>(pair.i)],
                                             points_[static_cast<std::size_t>(pair.j)]);
        if (!direction) return cmath_ok;  // equal points: no zone
        cmath_vect unit;
        CFIT_FORWARD_IF_ERROR(cmath_vect_getUnit(&direction->normal, &unit));
        records_.clear();
        records_.reserve(extremes.size());
        for (const int32_t q : extremes) {
            const cmath_vect& p = points_[static_cast<std::size_t>(q)];
            records_.push_back(cmath_pointDotIndex{p, offsetAlong(p, origin_, unit), q});
            if (records_.size() % kMergeStride == 0 && stopPoint(4 * kMergeStride)) return stopSeen();
        }
        checkedSort(records_, precedes);
        CFIT_FORWARD_IF_ERROR(stopSeen());
        const std::size_t e = records_.size();
        for (std::size_t t = 0; t <= excluded_; ++t) {
            const double top = records_[t].dot, bottom = records_[e - 1 - (excluded_ - t)].dot;
            const double halfWidth = std::fabs(top - bottom) * 0.5;
            const bool earlier = pair.i < best_.pair.i || (pair.i == best_.pair.i && pair.j < best_.pair.j);
            if (halfWidth > best_.halfWidth || (halfWidth == best_.halfWidth && !earlier)) continue;
            best_.halfWidth = halfWidth;
            best_.top = top;
            best_.bottom = bottom;
            best_.pair = pair;
            best_.excluded.clear();
            for (std::size_t r = 0; r < t; ++r) best_.excluded.push_back(records_[r].index);
            for (std::size_t r = e - (excluded_ - t); r < e; ++r)
                best_.excluded.push_back(records_[r].index);
            CFIT_FORWARD_IF_ERROR(recordBest());
        }
        return cmath_ok;
    }

    // Any window's half width bounds the winner's; the narrowest hull
    // edge gives the tightest such bound without exclusion.
    int32_t narrowestEdge(const OffsetPoints& local, const cfit::Vector<int32_t>& hull,
                          const cfit::Vector<HullArc>& arcs) {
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
        const int32_t start = at == hull.begin() ? hull.back() : *(at - 1);
        return consider({std::min(start, changed), std::max(start, changed)}, allPoints());
    }

    // With exclusion, the narrowest band over the pairs of layer points,
    // measured on those points, is the narrowest there is (up to rounding:
    // between two such directions the order of the layer points is fixed,
    // so each band's half width is a sinusoid, and their minimum is
    // smallest at an end). Its pair's window bounds the winner's.
    int32_t narrowestLayerPair(const OffsetPoints& local, const cfit::Vector<int32_t>& layers) {
        IndexPair narrowest{-1, -1};
        double width = kInfinity;
        cfit::Vector<double> scratch;
        for (std::size_t a = 0; a < layers.size(); ++a) {
            for (std::size_t b = a + 1; b < layers.size(); ++b) {
                const cmath_vect& pa = local.q[static_cast<std::size_t>(layers[a])];
                const cmath_vect& pb = local.q[static_cast<std::size_t>(layers[b])];
                if (pa.x == pb.x && pa.y == pb.y) continue;
                const double w = trimmedHalfWidth(local.q, layers, excluded_,
                                                  std::atan2(pb.y - pa.y, pb.x - pa.x), scratch);
                if (w < width) width = w, narrowest = {layers[a], layers[b]};
            }
        }
        if (narrowest.i < 0) return cmath_ok;
        return consider(narrowest, allPoints());
    }

    cfit::Vector<int32_t> allPoints() const {
        cfit::Vector<int32_t> all(points_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
        return all;
    }

    // What a stopped search leaves: the best window so far.
    int32_t recordBest() {
        if (!recording_) return cmath_ok;
        *out_.rmsError = best_.halfWidth;
        CFIT_FORWARD_IF_ERROR(cstd_vector32_resize(out_.ignoredIndices,
                                                   static_cast<int64_t>(best_.excluded.size())));
        int32_t* begin = nullptr;
        CFIT_FORWARD_IF_ERROR(cstd_vector32_getBegin(out_.ignoredIndices, &begin));
        std::copy(best_.excluded.begin(), best_.excluded.end(), begin);
        return cmath_ok;
    }

    int32_t writeLine() {
        if (best_.pair.i < 0) return cmath_err_degenerate;
        const auto direction = pairDirection(points_[static_cast<std::size_t>(best_.pair.i)],
                                             points_[static_cast<std::size_t>(best_.pair.j)]);
        cmath_vect unit;
        CFIT_FORWARD_IF_ERROR(cmath_vect_getUnit(&direction->normal, &unit));
        double angle = 0.0;
        CFIT_FORWARD_IF_ERROR(cmath_vect_getDirection(&direction->direction, &angle));
        cmath_shapeFLine line{};
        CFIT_FORWARD_IF_ERROR(cmath_shapeFLine_setAngle(&line, &angle));
        const double originOffset = origin_.x * unit.x + origin_.y * unit.y;
        line.distance = (best_.top + best_.bottom) * 0.5 + originOffset;
        *out_.line = line;
        return cmath_ok;
    }

    // Rough shares of the work, for the progress figure: the local points,
    // then the hull (or layers) with the directions; the pairs take the rest.
    static constexpr double kPointsShare = 0.1;
    static constexpr double kHullShare = 0.4;

    std::span<const cmath_vect> points_;
    std::size_t excluded_;
    FitOutputs out_;
    cmath_vect origin_;
    PollBudget polls_;
    PairZone best_;
    bool recording_ = false;
    cfit::Vector<cmath_pointDotIndex> records_;
};

}  // namespace

int32_t fitMinimumZone(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out) {
    *out.rmsError = kInfinity;
    if (numIgnore < 0) return csys_err_badArgument;
    const std::size_t excluded = static_cast<std::size_t>(numIgnore);
    // An empty band has no mid-line.
    if (excluded >= points.size()) return cmath_err_degenerate;
    const std::size_t kept = points.size() - excluded;
    if (fastBandSearchServes(points, excluded)) {
        bool searched = false;
        const int32_t rc = FastZone(points, excluded, out).run(searched);
        if (searched) return rc;
    }

    cfit::Vector<cmath_pointDotIndex> records(points.size()), sortScratch(points.size());
    return ZoneSearch(points, kept, records, sortScratch, out).run();
}

}  // namespace cfit::line
