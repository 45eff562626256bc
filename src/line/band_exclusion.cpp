// Total-least-squares line with band exclusion: the kept points are the
// best run of consecutive offsets along the normal of a line through two
// input points.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/frame/vector.hpp"
#include "src/line/candidate_bands.hpp"
#include "src/line/far_points.hpp"
#include "src/line/line_fits.hpp"
#include "src/line/line_sums.hpp"
#include "src/line/poll_budget.hpp"
#include "src/line/stop_points.hpp"
#include "src/line/zone_directions.hpp"

namespace cfit::line {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::size_t kMinKept = 2;  // points a least-squares line needs

// Working views over the containers of one call; all are created before the
// search and reused for every pair.
struct BandWorkspace {
    std::span<cmath_pointDotIndex> records;
    std::span<cmath_pointDotIndex> sortScratch;
    std::span<cmath_vect> bestWindow;
};

class BandSearch {
public:
    BandSearch(std::span<const cmath_vect> points, std::size_t kept, BandWorkspace work,
               FitOutputs out)
        : points_(points),
          kept_(kept),
          work_(work),
          out_(out),
          sums_(exclusionReference(points)),
          far_(farPoints(points, sums_.origin(), points.size() - kept, &heaviestSum_)),
          freshSumsHelp_(freshSumsCanHelp(points, sums_.origin())) {
        // Whether a window can hold points whose offsets overflow, or lose
        // its digits to a point that leaves it; for ordinary data neither.
        LineSums all(sums_.origin());
        all.addAll(points_);
        anyWild_ = !std::isfinite(all.spread());
        watch_ = anyWild_ || !far_.empty() || removalsMayDwarf(all, heaviestSum_, points.size() - kept);
    }

    int32_t run() {
        const auto pairWork = static_cast<std::uint64_t>(points_.size()) * 4;
        CFIT_FORWARD_IF_ERROR(forEachCandidatePair(points_, pairWork, [&](const PairDirection& pair) {
            orderAlong(points_, sums_.origin(), pair.normal, work_.records, work_.sortScratch,
                       windowCount());
            return evaluateWindows();
        }));
        if (!haveBest_) return cmath_err_degenerate;
        *out_.rmsError = pointwiseRms();
        return storeLine(best_, sums_.origin(), out_.line);
    }

private:
    // Whether a point's offset from the reference overflows (or is not a
    // number): sums that hold it are not finite.
    bool isWild(const cmath_vect& p) const {
        return !std::isfinite(squaredOffset(p, sums_.origin()));
    }

    bool isFar(int32_t index) const {
        return !far_.empty() && std::binary_search(far_.begin(), far_.end(), index);
    }

    // A record enters or leaves the window: far points are held apart.
    void enter(const cmath_pointDotIndex& r) {
        if (isFar(r.index)) {
            farInWindow_.push_back(r.point);
            return;
        }
        sums_.add(r.point);
        if (anyWild_) wild_ += isWild(r.point) ? 1 : 0;
    }
    void leave(const cmath_pointDotIndex& r) {
        if (isFar(r.index)) {
            for (std::size_t f = 0; f < farInWindow_.size(); ++f) {
                if (farInWindow_[f].x == r.point.x && farInWindow_[f].y == r.point.y) {
                    farInWindow_.erase(farInWindow_.begin() + static_cast<std::ptrdiff_t>(f));
                    break;
                }
            }
            return;
        }
        sums_.remove(r.point);
        if (anyWild_) wild_ -= isWild(r.point) ? 1 : 0;
    }

    // The window's near sums made from its points, once a point that left
    // has taken their digits.
    void refill(std::span<const cmath_pointDotIndex> records, std::size_t t) {
        sums_.clear();
        for (std::size_t r = t; r < t + kept_; ++r)
            if (!isFar(records[r].index)) sums_.add(records[r].point);
    }

    // The line and error of the current window; false for a degenerate one.
    bool measureWindow(LocalLine& line, double& error) const {
        if (farInWindow_.empty()) {
            if (sums_.closedFormLine(line) < 0) return false;
            error = sums_.rmsError(line);
            return true;
        }
        if (joinedSums(sums_, farInWindow_).closedFormLine(line) < 0) return false;
        error = std::sqrt(splitResidualSum(sums_, farInWindow_) / static_cast<double>(kept_));
        return true;
    }

    // Window t holds records t to t + kept - 1; the sums slide one record
    // per window. A window whose error or line is not finite (it holds a
    // point whose offset overflows) never wins.
    int32_t evaluateWindows() {
        const std::span<const cmath_pointDotIndex> records = work_.records;
        const std::size_t windows = windowCount();
        sums_.clear();
        farInWindow_.clear();
        wild_ = 0;
        for (std::size_t r = 0; r < kept_; ++r) enter(records[r]);
        for (std::size_t t = 0; t < windows; ++t) {
            if (t > 0) {
                const cmath_pointDotIndex& leaving = records[t - 1];
                const cmath_pointDotIndex& entering = records[t + kept_ - 1];
                if (isFar(leaving.index) || isFar(entering.index)) {
                    leave(leaving);
                    enter(entering);
                } else {
                    sums_.replace(leaving.point, entering.point);
                    if (anyWild_)
                        wild_ = wild_ + (isWild(entering.point) ? 1 : 0) - (isWild(leaving.point) ? 1 : 0);
                }
                if (watch_ && !isFar(leaving.index) && wild_ == 0 && freshSumsHelp_ &&
                    removalLostDigits(squaredOffset(leaving.point, sums_.origin()), sums_))
                    refill(records, t);
            }
            LocalLine line;
            double error = 0.0;
            if (!measureWindow(line, error)) continue;  // a degenerate window is skipped
            if (!(error < *out_.rmsError) || !line.finite()) continue;  // ties keep the earlier window
            *out_.rmsError = error;
            best_ = line;
            haveBest_ = true;
            for (std::size_t r = 0; r < kept_; ++r) work_.bestWindow[r] = records[t + r].point;
            CFIT_FORWARD_IF_ERROR(writeExcluded(records, t, kept_, out_.ignoredIndices));
        }
        return cmath_ok;
    }

    // The reported error is measured on the points of the winning window
    // themselves rather than taken from the sums.
    double pointwiseRms() const {
        const cmath_vect origin = sums_.origin();
        double sum = 0.0;
        for (const cmath_vect& p : work_.bestWindow) {
            const double x = p.x - origin.x, y = p.y - origin.y;
            const double r = best_.sine * x - best_.cosine * y + best_.distance;
            sum += r * r;
        }
        return std::sqrt(sum / static_cast<double>(work_.bestWindow.size()));
    }

    // One band per start position t = 0, 1, ..., numIgnore; the records
    // these bands start and end at are the only ones kept in sorted order.
    std::size_t windowCount() const { return points_.size() - kept_ + 1; }

    std::span<const cmath_vect> points_;
    std::size_t kept_;
    BandWorkspace work_;
    FitOutputs out_;
    LineSums sums_;  // the window's points, far points aside
    double heaviestSum_ = 0.0;  // set with far_
    cfit::Vector<int32_t> far_;  // in increasing index order
    bool freshSumsHelp_;
    cfit::Vector<cmath_vect> farInWindow_;
    std::size_t wild_ = 0;  // points of the sums whose offsets overflow
    bool anyWild_ = false;
    bool watch_ = true;
    LocalLine best_;
    bool haveBest_ = false;
};

constexpr double kPi = 3.14159265358979323846;

// Band exclusion from the convex layers. The points a band leaves out are
// always among the first numIgnore + 1 layers (zone_directions.hpp), so
// the bands change only where two of those points swap places among the
// numIgnore + 1 highest or lowest offsets: at the directions of pairs of
// layer points. The search evaluates the bands at each such pair's
// direction, ordered exactly as the pair search orders them there, and at
// one direction inside each arc between those directions, where no two
// layer points are level; every band the pair search meets at any pair's
// direction is among them. At a pair's direction the pair search sees only
// the order its sort gives level points (input order), while the arcs on
// either side are also evaluated here, so this search can find a band the
// pair search skips only because of that order, and then a better one.
//
// Each band's error is computed from the sums of all points less those of
// the excluded points, taken in increasing index order, so equal excluded
// sets get equal errors wherever they are met; the first of equal errors
// keeps its place. Far points (farPoints) are kept out of those sums and
// added back only where a band keeps them, so that excluding one leaves
// the others' digits. The winner's line and error are then measured on its
// kept points.
class FastBand {
public:
    FastBand(std::span<const cmath_vect> points, std::size_t excluded, FitOutputs out)
        : points_(points),
          excluded_(excluded),
          out_(out),
          origin_(exclusionReference(points)),
          totals_(origin_),
          polls_(static_cast<int64_t>(points.size())) {}

    int32_t run() {
        const StopScope stops;
        CFIT_FORWARD_IF_ERROR(polls_.poll());
        makeTotals();
        const OffsetPoints local = offsetsFrom(points_, origin_);
        CFIT_FORWARD_IF_ERROR(stops.code());
        layers_ = convexLayers(local.q, excluded_ + 1);
        CFIT_FORWARD_IF_ERROR(stops.code());
        frame::reportProgress(kLayersShare);
        CFIT_FORWARD_IF_ERROR(
            polls_.work(static_cast<int64_t>((excluded_ + 1) * points_.size()) * 16));
        records_.resize(points_.size());
        scratch_.resize(points_.size());
        margin_ = 4.0 * offsetRoundingBound(local.radius);

        cfit::Vector<double> turns;  // directions where layer points swap, in [0, pi)
        for (std::size_t a = 0; a < layers_.size(); ++a) {
            // The pairs (a, b) done, of all layer pairs; the arcs come after.
            const double layerPairs = 0.5 * static_cast<double>(layers_.size()) *
                                      static_cast<double>(layers_.size() + 1);
            polls_.setProgress(kLayersShare + (kPairsShare - kLayersShare) * (static_cast<double>(a) *
                                                  static_cast<double>(layers_.size()) -
                                              0.5 * static_cast<double>(a) * static_cast<double>(a)) /
                               layerPairs);
            for (std::size_t b = a + 1; b < layers_.size(); ++b) {
                // Deciding whether a pair swaps scans up to all layer points.
                constexpr std::size_t kPairsPerCheck = 64;
                if (b % kPairsPerCheck == 0)
                    CFIT_FORWARD_IF_ERROR(polls_.stopCheck(
                        static_cast<int64_t>(kPairsPerCheck * layers_.size())));
                const auto pair = pairDirection(point(layers_[a]), point(layers_[b]));
                if (!pair || !swapsAtTheEnds(*pair, layers_[a])) continue;
                double angle = std::atan2(pair->direction.y, pair->direction.x);
                if (angle < 0.0) angle += kPi;
                if (angle >= kPi) angle -= kPi;
                turns.push_back(angle);
                orderAlong(points_, origin_, pair->normal, records_, scratch_, excluded_ + 1);
                CFIT_FORWARD_IF_ERROR(evaluateBands(records_));
                CFIT_FORWARD_IF_ERROR(polls_.work(static_cast<int64_t>(points_.size()) * 4));
            }
            CFIT_FORWARD_IF_ERROR(polls_.work(static_cast<int64_t>(layers_.size()) * 8));
        }
        CFIT_FORWARD_IF_ERROR(evaluateArcsBetween(turns));
        CFIT_FORWARD_IF_ERROR(polls_.finish());
        if (best_.empty()) return cmath_err_degenerate;
        return writeWinner();
    }

private:
    const cmath_vect& point(int32_t i) const { return points_[static_cast<std::size_t>(i)]; }

    // The sums of all points, and those of all but the far points.
    void makeTotals() {
        totals_.addAll(points_);
        far_ = farPoints(points_, origin_, excluded_);
        if (far_.empty()) {
            nearTotals_ = totals_;
            return;
        }
        std::size_t begin = 0;
        for (const int32_t index : far_) {
            const auto end = static_cast<std::size_t>(index);
            nearTotals_.addAll(points_.subspan(begin, end - begin), true);
            begin = end + 1;
        }
        nearTotals_.addAll(points_.subspan(begin), true);
    }

    bool isFar(int32_t i) const { return std::binary_search(far_.begin(), far_.end(), i); }

    // Sums of the near points outside excluded (in increasing index
    // order), and the far points it keeps into keptFar_.
    LineSums nearSums(const cfit::Vector<int32_t>& excluded) {
        LineSums sums = nearTotals_;
        for (const int32_t q : excluded)
            if (far_.empty() || !isFar(q)) sums.remove(point(q));
        keptFar_.clear();
        for (const int32_t f : far_)
            if (!std::binary_search(excluded.begin(), excluded.end(), f)) keptFar_.push_back(point(f));
        return sums;
    }

    // Whether the points of a layer pair (level along its normal) rank
    // among the numIgnore + 1 highest or lowest layer offsets there, within
    // rounding: the only places where their swap changes a band.
    bool swapsAtTheEnds(const PairDirection& pair, int32_t i) const {
        const double level = offsetAlong(point(i), origin_, pair.normal);
        const double slack = margin_ * std::hypot(pair.normal.x, pair.normal.y);
        // Out of the ends once numIgnore + 1 layer points lie clearly above
        // and as many clearly below; most pairs show it after a few points.
        std::size_t above = 0, below = 0;
        for (const int32_t q : layers_) {
            const double offset = offsetAlong(point(q), origin_, pair.normal);
            above += offset > level + slack;
            below += offset < level - slack;
            if (above > excluded_ && below > excluded_) return false;
        }
        return true;
    }

    // One direction inside each arc between consecutive turns (and across
    // the half turn), with only the layer points ordered: away from the
    // turns they hold the highest and lowest offsets in a fixed order.
    int32_t evaluateArcsBetween(cfit::Vector<double>& turns) {
        std::sort(turns.begin(), turns.end());
        if (turns.empty()) turns.push_back(0.0);
        cfit::Vector<cmath_pointDotIndex> layerRecords(layers_.size()), layerScratch(layers_.size());
        for (std::size_t t = 0; t < turns.size(); ++t) {
            polls_.setProgress(kPairsShare + (1.0 - kPairsShare) * static_cast<double>(t) /
                                                 static_cast<double>(turns.size()));
            const double from = turns[t];
            const double to = t + 1 < turns.size() ? turns[t + 1] : turns[0] + kPi;
            if (!(to > from)) continue;
            const double middle = 0.5 * (from + to);
            const cmath_vect normal{-std::sin(middle), std::cos(middle)};
            layerPoints_.clear();
            for (const int32_t q : layers_) layerPoints_.push_back(point(q));
            orderAlong(layerPoints_, origin_, normal, layerRecords, layerScratch,
                       std::min(excluded_ + 1, layers_.size()));
            for (cmath_pointDotIndex& r : layerRecords)
                r.index = layers_[static_cast<std::size_t>(r.index)];
            CFIT_FORWARD_IF_ERROR(evaluateBands(layerRecords));
            CFIT_FORWARD_IF_ERROR(polls_.work(static_cast<int64_t>(layers_.size()) * 8));
        }
        return cmath_ok;
    }

    // The bands t = 0 .. numIgnore of records ordered as the pair search
    // orders them at its ends: band t leaves out the t first and the
    // numIgnore - t last records.
    int32_t evaluateBands(std::span<const cmath_pointDotIndex> records) {
        const std::size_t e = records.size();
        if (e < 2 * excluded_) return cmath_ok;
        for (std::size_t t = 0; t <= excluded_; ++t) {
            candidate_.clear();
            for (std::size_t r = 0; r < t; ++r) candidate_.push_back(records[r].index);
            for (std::size_t r = e - (excluded_ - t); r < e; ++r)
                candidate_.push_back(records[r].index);
            sorted_ = candidate_;
            std::sort(sorted_.begin(), sorted_.end());
            LineSums sums = nearTotals_;
            const bool plain = far_.empty();
            if (plain) {
                for (const int32_t q : sorted_) sums.remove(point(q));
            } else {
                sums = nearSums(sorted_);
            }
            LocalLine line;
            double error = 0.0;
            if (plain || keptFar_.empty()) {
                if (sums.closedFormLine(line) < 0) continue;  // a degenerate band is skipped
                error = sums.rmsError(line);
            } else {
                if (joinedSums(sums, keptFar_).closedFormLine(line) < 0) continue;
                error = std::sqrt(splitResidualSum(sums, keptFar_) /
                                  static_cast<double>(points_.size() - excluded_));
            }
            // Ties keep the earlier band; a band whose measure overflows never wins.
            if (!(error < *out_.rmsError) || !line.finite()) continue;
            *out_.rmsError = error;
            best_ = candidate_;
            CFIT_FORWARD_IF_ERROR(writeIgnored());
        }
        return cmath_ok;
    }

    int32_t writeIgnored() {
        CFIT_FORWARD_IF_ERROR(
            cstd_vector32_resize(out_.ignoredIndices, static_cast<int64_t>(best_.size())));
        int32_t* begin = nullptr;
        CFIT_FORWARD_IF_ERROR(cstd_vector32_getBegin(out_.ignoredIndices, &begin));
        std::copy(best_.begin(), best_.end(), begin);
        return cmath_ok;
    }

    // The winner's line from the sums of its kept points in one pairwise
    // pass, and its error measured on them in another.
    int32_t writeWinner() {
        cfit::Vector<int32_t> excluded = best_;
        std::sort(excluded.begin(), excluded.end());
        LineSums sums(origin_);
        cfit::Vector<std::span<const cmath_vect>> runs;
        std::size_t begin = 0;
        for (const int32_t index : excluded) {
            const auto end = static_cast<std::size_t>(index);
            runs.push_back(points_.subspan(begin, end - begin));
            begin = end + 1;
        }
        runs.push_back(points_.subspan(begin));
        for (const auto& run : runs) sums.addAll(run, true);
        LocalLine line;
        CFIT_FORWARD_IF_ERROR(sums.closedFormLine(line));
        double sum = 0.0;
        const SquaredResidual term{line, origin_};
        for (const auto& run : runs) sum += pairwiseSum(run, term)[0];
        *out_.rmsError = std::sqrt(sum / static_cast<double>(points_.size() - excluded_));
        return storeLine(line, origin_, out_.line);
    }

    std::span<const cmath_vect> points_;
    std::size_t excluded_;
    FitOutputs out_;
    // Rough shares of the work, for the progress figure: the layers up to
    // kLayersShare, the layer pairs up to kPairsShare, the arcs the rest.
    static constexpr double kLayersShare = 0.2;
    static constexpr double kPairsShare = 0.8;

    cmath_vect origin_;
    LineSums totals_;
    LineSums nearTotals_{origin_};
    cfit::Vector<int32_t> far_;  // far points, in increasing index order
    cfit::Vector<cmath_vect> keptFar_;
    PollBudget polls_;
    cfit::Vector<int32_t> layers_;
    cfit::Vector<cmath_pointDotIndex> records_, scratch_;
    cfit::Vector<cmath_vect> layerPoints_;
    cfit::Vector<int32_t> candidate_, sorted_, best_;
    double margin_ = 0.0;
};

}  // namespace

int32_t fitBandExclusion(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out) {
    *out.rmsError = kInfinity;
    if (numIgnore < 0) return csys_err_badArgument;
    const std::size_t excluded = static_cast<std::size_t>(numIgnore);
    // Fewer than two kept points (numIgnore >= n - 1 included) never give a line.
    if (excluded >= points.size() || points.size() - excluded < kMinKept)
        return cmath_err_degenerate;
    const std::size_t kept = points.size() - excluded;
    if (fastBandSearchServes(points, excluded)) return FastBand(points, excluded, out).run();

    cfit::Vector<cmath_pointDotIndex> records(points.size()), sortScratch(points.size());
    cfit::Vector<cmath_vect> bestWindow(kept);
    BandWorkspace work;
    work.records = records;
    work.sortScratch = sortScratch;
    work.bestWindow = bestWindow;
    return BandSearch(points, kept, work, out).run();
}

}  // namespace cfit::line
