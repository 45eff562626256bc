// Exhaustive exclusion of two or three points by branch and bound over the
// normal angle of the fitted line.
//
// The bound and its use are described in exclusion_bound.hpp.
//
// Every set is evaluated from the sums of all points less its own points,
// in increasing index order, so a set found twice gets the same error. The
// smallest error wins, the first set in lexicographic order among equal
// ones, as in trying every set; two sets whose errors agree only to
// rounding may come out in either order.
#include "src/line/pruned_exclusion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/frame/fit_frame.hpp"
#include "src/frame/vector.hpp"
#include "src/line/exclusion_bound.hpp"
#include "src/line/line_sums.hpp"
#include "src/line/poll_budget.hpp"

namespace cfit::line {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int32_t kMaxExcluded = 3;
// From this many points on, pruning pays; fewer take every set.
constexpr std::size_t kPrunedFrom[kMaxExcluded + 1] = {0, 0, 400, 60};
// The half turn of normals starts as this many arcs.
constexpr int kFirstArcs = 64;
// An arc is searched once at most this many points can start a winning
// set, or once it is this narrow; otherwise it is halved.
constexpr std::size_t kLeafStarts = 8;
// Past this many points that can carry on a set with two or more still to
// add, the arc is halved instead.
constexpr std::size_t kDeepStarts = 32;
constexpr double kNarrowestArc = 1e-13;
// Relative rounding of residual sums formed from the sums (a few units in
// the last place of the spread of the points, which the pairwise sums and
// the residual sum formula each round at): sets whose residual sums agree
// to this are ties, and the search does not look for a set that beats the
// best by less.
constexpr double kSumRounding = 4e-14;
// Points of a pass between two stop checks: well under a millisecond.
constexpr std::size_t kStopStride = std::size_t{1} << 14;

class PrunedSearch {
public:
    PrunedSearch(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out)
        : points_(points),
          excluded_(static_cast<std::size_t>(numIgnore)),
          out_(out),
          origin_(referencePoint(points)),
          totals_(origin_),
          polls_(static_cast<int64_t>(points.size() - excluded_ + 1)),
          removed_(points.size(), 0) {}

    int32_t run() {
        *out_.rmsError = kInfinity;
        CFIT_FORWARD_IF_ERROR(polls_.poll());
        totals_.addAll(points_);
        tolerance_ = kSumRounding * totals_.spread();
        CFIT_FORWARD_IF_ERROR(startFromLargestResiduals());
        cfit::Vector<NormalArc> arcs;
        for (int a = kFirstArcs; a-- > 0;) arcs.push_back({kPi * a / kFirstArcs, kPi * (a + 1) / kFirstArcs});
        int32_t rc = cmath_ok;
        while (rc >= 0 && !arcs.empty()) {
            const NormalArc arc = arcs.back();
            arcs.pop_back();
            rc = searchArc(arc, arcs);
        }
        if (rc >= 0) rc = polls_.finish();
        // A stop token's stop returns at once, with the best set's line and
        // error as the sums gave them; measuring them on the points would
        // take two more passes.
        const int32_t written = polls_.tokenStopped() ? cmath_ok : writeBest();
        CFIT_FORWARD_IF_ERROR(rc);
        CFIT_FORWARD_IF_ERROR(written);
        return writeIgnoredIndices();
    }

private:
    const cmath_vect& point(std::size_t i) const { return points_[i]; }

    // A good first best: remove, one at a time, the point farthest from
    // the line of those left.
    int32_t startFromLargestResiduals() {
        LineSums sums = totals_;
        std::array<int32_t, kMaxExcluded> set{-1, -1, -1};
        for (std::size_t r = 0; r < excluded_; ++r) {
            LocalLine line;
            CFIT_FORWARD_IF_ERROR(sums.closedFormLine(line));
            std::size_t farthest = 0;
            double distance = -1.0;
            for (std::size_t i = 0; i < points_.size(); ++i) {
                if (i % kStopStride == 0) CFIT_FORWARD_IF_ERROR(polls_.stopCheck(kStopStride * 8));
                if (removed_[i]) continue;
                const double d = std::fabs(SquaredResidual{line, origin_}.residual(point(i)));
                if (d > distance) distance = d, farthest = i;
            }
            removed_[farthest] = true;
            sums.remove(point(farthest));
            set[r] = static_cast<int32_t>(farthest);
        }
        for (std::size_t r = 0; r < excluded_; ++r) removed_[static_cast<std::size_t>(set[r])] = false;
        CFIT_FORWARD_IF_ERROR(polls_.work(static_cast<int64_t>(points_.size() * excluded_)));
        return evaluate(set);
    }

    // The bound of the whole arc; if the arc can hold a winner, either it
    // is searched or its halves are queued.
    int32_t searchArc(const NormalArc& arc, cfit::Vector<NormalArc>& queue) {
        // Arcs are taken in increasing angle, so the share of the half turn
        // before this one grows as the search goes.
        polls_.setProgress(arc.from / kPi);
        const LineSums::Scatter c = totals_.scatter();
        const std::size_t m = points_.size();
        const double need = needAt(c, arc, m, excluded_);
        CFIT_FORWARD_IF_ERROR(fillProjections(c, arc));
        CFIT_FORWARD_IF_ERROR(polls_.work(static_cast<int64_t>(m)));
        // The r largest projections, against need.
        cfit::Vector<double> largest(excluded_, 0.0);
        std::size_t starts = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const double w = projection_[i];
            starts += w >= need / static_cast<double>(excluded_);
            if (w > largest.back()) {
                largest.back() = w;
                std::sort(largest.begin(), largest.end(), std::greater<>());
            }
        }
        double sum = 0.0;
        for (const double w : largest) sum += w;
        if (sum < need) return cmath_ok;  // no set in this arc beats the best
        if (starts > kLeafStarts && arc.to - arc.from > kNarrowestArc) {
            const double middle = 0.5 * (arc.from + arc.to);
            queue.push_back({middle, arc.to});
            queue.push_back({arc.from, middle});
            return cmath_ok;
        }
        std::array<int32_t, kMaxExcluded> set{-1, -1, -1};
        tooWide_ = false;
        CFIT_FORWARD_IF_ERROR(extend(arc, totals_, 0, set));
        if (tooWide_) {
            const double middle = 0.5 * (arc.from + arc.to);
            queue.push_back({middle, arc.to});
            queue.push_back({arc.from, middle});
        }
        return cmath_ok;
    }

    // What the sets still to complete must take off the residual sum to
    // beat the best by more than rounding: (min u.C.u - best + rounding)
    // (m - r) / m (see exclusion_bound.hpp).
    double needAt(const LineSums::Scatter& c, const NormalArc& arc, std::size_t m,
                  std::size_t r) const {
        const double low = smallestQuadratic(c, arc);
        return (low - bestResidual_ + tolerance_) * static_cast<double>(m - r) /
               static_cast<double>(m);
    }

    // The projections of points [begin, end).
    void fillProjectionRange(const LineSums::Scatter& c, const cmath_vect& u1, const cmath_vect& u2,
                             std::size_t begin, std::size_t end) {
        // Locals, so that the stores to the projections cannot alias them.
        const cmath_vect o = origin_, centroid{c.cx, c.cy};
        const cmath_vect* pts = points_.data();
        const unsigned char* removed = removed_.data();
        double* out = projection_.data();
        for (std::size_t i = begin; i < end; ++i) {
            const cmath_vect v{pts[i].x - o.x - centroid.x, pts[i].y - o.y - centroid.y};
            out[i] = removed[i] ? 0.0 : largestProjection(v, u1, u2);
        }
    }

    // The projections, in runs of kStopStride points with a stop check
    // after each.
    int32_t fillProjections(const LineSums::Scatter& c, const NormalArc& arc) {
        const cmath_vect u1 = arcNormal(arc.from), u2 = arcNormal(arc.to);
        const std::size_t n = points_.size();
        projection_.resize(n);
        for (std::size_t begin = 0; begin < n; begin += kStopStride) {
            const std::size_t end = std::min(n, begin + kStopStride);
            fillProjectionRange(c, u1, u2, begin, end);
            CFIT_FORWARD_IF_ERROR(polls_.stopCheck(static_cast<int64_t>(8 * (end - begin))));
        }
        return cmath_ok;
    }

    // Adds to the set, at position depth, every point that can start what
    // is left of a winning set, and goes on with the points left.
    int32_t extend(const NormalArc& arc, const LineSums& sums, std::size_t depth,
                   std::array<int32_t, kMaxExcluded>& set) {
        if (depth == excluded_) return evaluate(set);
        const std::size_t r = excluded_ - depth;
        const auto m = static_cast<std::size_t>(sums.count());
        const LineSums::Scatter c = sums.scatter();
        const double need = needAt(c, arc, m, r);
        CFIT_FORWARD_IF_ERROR(fillProjections(c, arc));
        CFIT_FORWARD_IF_ERROR(polls_.work(static_cast<int64_t>(m)));
        cfit::Vector<std::size_t> starts;
        for (std::size_t i = 0; i < points_.size(); ++i)
            if (!removed_[i] && projection_[i] >= need / static_cast<double>(r)) starts.push_back(i);
        if (r >= 2 && starts.size() > kDeepStarts && arc.to - arc.from > kNarrowestArc) {
            tooWide_ = true;
            return cmath_ok;
        }
        for (const std::size_t i : starts) {
            if (tooWide_) break;
            set[depth] = static_cast<int32_t>(i);
            removed_[i] = true;
            LineSums less = sums;
            less.remove(point(i));
            const int32_t rc = extend(arc, less, depth + 1, set);
            removed_[i] = false;
            CFIT_FORWARD_IF_ERROR(rc);
        }
        set[depth] = -1;
        return cmath_ok;
    }

    // The set's residual sum from all sums less its points in index order.
    int32_t evaluate(std::array<int32_t, kMaxExcluded> set) {
        std::sort(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(excluded_));
        for (std::size_t r = 1; r < excluded_; ++r)
            if (set[r] == set[r - 1]) return cmath_ok;  // not a set
        LineSums sums = totals_;
        for (std::size_t r = 0; r < excluded_; ++r) sums.remove(point(static_cast<std::size_t>(set[r])));
        LocalLine line;
        CFIT_FORWARD_IF_ERROR(sums.closedFormLine(line));
        const double residual = std::fabs(sums.residualSum(line));
        if (residual > bestResidual_) return cmath_ok;
        if (residual == bestResidual_ &&
            !std::lexicographical_compare(set.begin(), set.end(), best_.begin(), best_.end()))
            return cmath_ok;
        bestResidual_ = residual;
        best_ = set;
        *out_.rmsError = std::sqrt(residual / static_cast<double>(points_.size() - excluded_));
        return storeLine(line, origin_, out_.line);
    }

    // The best set's line and error measured on its kept points.
    int32_t writeBest() {
        if (best_[0] < 0) return cmath_ok;
        cfit::Vector<std::span<const cmath_vect>> runs;
        std::size_t begin = 0;
        for (std::size_t r = 0; r < excluded_; ++r) {
            const auto end = static_cast<std::size_t>(best_[r]);
            runs.push_back(points_.subspan(begin, end - begin));
            begin = end + 1;
        }
        runs.push_back(points_.subspan(begin));
        LineSums sums(origin_);
        for (const auto& run : runs) sums.addAll(run, true);
        LocalLine line;
        CFIT_FORWARD_IF_ERROR(sums.closedFormLine(line));
        const SquaredResidual term{line, origin_};
        double sum = 0.0;
        for (const auto& run : runs) sum += pairwiseSum(run, term)[0];
        *out_.rmsError = std::sqrt(sum / static_cast<double>(points_.size() - excluded_));
        return storeLine(line, origin_, out_.line);
    }

    int32_t writeIgnoredIndices() {
        return writeIndices(out_.ignoredIndices, std::span<const int32_t>(best_).first(excluded_));
    }

    std::span<const cmath_vect> points_;
    std::size_t excluded_;
    FitOutputs out_;
    cmath_vect origin_;
    LineSums totals_;
    PollBudget polls_;
    cfit::Vector<unsigned char> removed_;  // bytes: read in the projection loop
    cfit::Vector<double> projection_;
    double tolerance_ = 0.0;
    bool tooWide_ = false;  // an arc to halve before its sets are tried
    double bestResidual_ = kInfinity;
    std::array<int32_t, kMaxExcluded> best_{-1, -1, -1};
};

}  // namespace

bool prunedExclusionServes(std::span<const cmath_vect> points, int32_t numIgnore) {
    if (numIgnore < 2 || numIgnore > kMaxExcluded) return false;
    const auto k = static_cast<std::size_t>(numIgnore);
    const std::size_t n = points.size();
    if (n < kPrunedFrom[k]) return false;
    for (const cmath_vect& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    // Removing S takes at most m / (m - r) sum_S |v_p|^2 off the difference
    // of the scatter's eigenvalues (the norm of its traceless part); while
    // that difference stays clear of zero, every kept set has a principal
    // axis.
    LineSums sums(referencePoint(points));
    sums.addAll(points);
    const LineSums::Scatter c = sums.scatter();
    const double anisotropy = std::hypot(c.xx - c.yy, 2.0 * c.xy);
    std::array<double, kMaxExcluded> largest{0.0, 0.0, 0.0};
    const cmath_vect o = referencePoint(points);
    for (const cmath_vect& p : points) {
        const double x = p.x - o.x - c.cx, y = p.y - o.y - c.cy;
        const double d = x * x + y * y;
        if (d > largest[k - 1]) {
            largest[k - 1] = d;
            std::sort(largest.begin(), largest.begin() + static_cast<std::ptrdiff_t>(k), std::greater<>());
        }
    }
    double taken = 0.0;
    for (std::size_t r = 0; r < k; ++r) taken += largest[r];
    taken *= static_cast<double>(n) / static_cast<double>(n - k);
    return anisotropy > 2.0 * taken + 1e-9 * sums.spread();
}

int32_t fitPrunedExclusion(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out) {
    return PrunedSearch(points, numIgnore, out).run();
}

}  // namespace cfit::line
