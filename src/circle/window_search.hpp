// The exhaustive search of a robust circle fit: every candidate centre
// from a point triple, in the order of the triples, and for each the
// windows of n - numIgnore consecutive points by distance from it, fitted
// in closed form; the best window so far is written to the caller's
// outputs as it is found.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/circle/candidate_centres.hpp"
#include "src/circle/circle_moments.hpp"
#include "src/circle/distance_order.hpp"
#include "src/frame/end_order.hpp"
#include "src/circle/early_stopped_rms.hpp"
#include "src/circle/fixed_radius_moments.hpp"
#include "src/circle/robust_fit.hpp"
#include "src/circle/window_memo.hpp"
#include "src/frame/stop_check.hpp"

namespace cfit::circle {

// Skipped triples (collinear, coincident) cost a few operations each; they
// are counted for the stop check in batches of this many.
inline constexpr std::size_t kSkipBatch = 1024;
inline constexpr std::uint64_t kSkipWork = 8;
// Work gathered in the search before it is handed to the stop token's check.
inline constexpr std::uint64_t kLocalWork = std::uint64_t{1} << 14;

// The upper median of values (the element at size / 2 in ascending order),
// found by reordering them.
inline double medianInPlace(std::span<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Working views over the containers of one call, created before the search
// and reused for every triple.
struct Workspace {
    std::span<cmath_pointDiffDotIndex> records;
    std::span<cmath_pointDiffDotIndex> sortScratch;
    std::span<cmath_vect> window;  // ring buffer of the current window's points
    std::span<cmath_vect> best;    // the points of the best window so far
    std::span<double> distances;   // squared distances from a candidate, by point
    WindowMemo memo;               // disabled when windows are not remembered
};

// Candidate centres of the free-radius fit: circumcentres.
struct FreeRadius {
    using Sums = CircleMoments;
    using Pair = std::nullptr_t;

    std::optional<Pair> pair(const cmath_vect&, const cmath_vect&) const { return nullptr; }
    std::optional<cmath_vect> centre(Pair, const cmath_vect& pi, const cmath_vect& pj,
                                     const cmath_vect& pk) const {
        // The sine test cfit.h documents for the robust circle search (collinear below 1e-10).
        return circumcentreBySine(pi, pj, pk);
    }
    int32_t startSums(Sums& sums, const cmath_vect& nearest) const {
        CFIT_FORWARD_IF_ERROR(sums.init());
        sums.reference = nearest;
        return cmath_ok;
    }
};

// Candidate centres of the fixed-radius fit: crossings of two bisectors.
// (With nothing left out the fit of all points runs in its place.)
struct FixedRadius {
    using Sums = FixedRadiusMoments;
    using Pair = Bisector;

    double radius;

    std::optional<Pair> pair(const cmath_vect& pi, const cmath_vect& pj) const {
        return bisector(pi, pj);
    }
    std::optional<cmath_vect> centre(const Pair& ij, const cmath_vect& pi, const cmath_vect&,
                                     const cmath_vect& pk) const {
        return bisectorCrossing(ij, pi, pk);
    }
    int32_t startSums(Sums& sums, const cmath_vect& nearest) const {
        CFIT_FORWARD_IF_ERROR(sums.init());
        sums.reference = nearest;
        sums.radius = radius;
        return cmath_ok;
    }
};

template <class Geometry>
class WindowSearch {
    static constexpr double kInfinity = std::numeric_limits<double>::infinity();

public:
    WindowSearch(std::span<const cmath_vect> points, std::size_t kept, Geometry geometry,
                 Workspace work, FitOutputs out)
        : points_(points), kept_(kept), geometry_(geometry), work_(work), out_(out) {
        const double n = static_cast<double>(points.size());
        triples_ = n * (n - 1.0) * (n - 2.0) / 6.0;
    }

    // Searches every triple; on success best() holds the winning circle.
    // The attention handler is polled once per first index; the stop token
    // is checked after every pass over the points (so also within a
    // candidate, between its windows) and every batch of skipped triples,
    // with the fraction of the triples done as the progress (every triple
    // costs about the same).
    int32_t run() {
        const std::size_t n = points_.size();
        if (work_.memo.enabled()) CFIT_FORWARD_IF_ERROR(sumAllPoints());
        std::size_t skipped = 0;
        for (std::size_t i = 0; i + 2 < n; ++i) {
            // cfit.h: one poll per first index (CircleRobustAttention.PolledOncePerFirstIndex).
            CFIT_FORWARD_IF_ERROR(csys_attention_check());
            triple_[0] = i;
            for (std::size_t j = i + 1; j + 1 < n; ++j) {
                if (samePoint(points_[j], points_[i])) continue;
                const auto pair = geometry_.pair(points_[i], points_[j]);
                if (!pair) continue;
                triple_[1] = j;
                for (std::size_t k = j + 1; k < n; ++k) {
                    triple_[2] = k;
                    const auto c = geometry_.centre(*pair, points_[i], points_[j], points_[k]);
                    if (!c) {
                        if (++skipped < kSkipBatch) continue;
                        CFIT_FORWARD_IF_ERROR(tokenCheck(skipped * kSkipWork));
                        skipped = 0;
                        continue;
                    }
                    CFIT_FORWARD_IF_ERROR(evaluateWindows(*c));
                }
            }
        }
        return cmath_ok;
    }

    bool found() const { return *out_.rmsError != kInfinity; }
    const cmath_circle& best() const { return best_; }
    // Whether the search ended on the stop token (not the attention handler).
    bool stoppedByToken() const { return stoppedByToken_; }

private:
    // Triples (i', j', k') before and including (i, j, k) in the loop order.
    static double triplesBefore(std::size_t n, std::size_t i, std::size_t j, std::size_t k) {
        const auto c3 = [](double m) { return m * (m - 1.0) * (m - 2.0) / 6.0; };
        const auto c2 = [](double m) { return m * (m - 1.0) / 2.0; };
        const double dn = static_cast<double>(n), di = static_cast<double>(i),
                     dj = static_cast<double>(j);
        return c3(dn) - c3(dn - di) + c2(dn - 1.0 - di) - c2(dn - dj) +
               static_cast<double>(k - j);
    }

    // Counts work point operations, and checks the stop token once enough
    // has gathered: a local count first, so that small windows pay no call.
    int32_t worked(std::size_t work) {
        pendingWork_ += work;
        if (pendingWork_ < kLocalWork) return cmath_ok;
        const std::uint64_t done = pendingWork_;
        pendingWork_ = 0;
        return tokenCheck(done);
    }

    // The stop token's check after work point operations, with the
    // fraction of the triples done before the current one.
    int32_t tokenCheck(std::uint64_t work) {
        const int32_t rc = frame::stopCheck(work, [&] {
            return triplesBefore(points_.size(), triple_[0], triple_[1], triple_[2]) / triples_;
        });
        if (rc < 0) stoppedByToken_ = true;
        return rc;
    }

    // The totals about the coordinate-wise median of the points: a central
    // point, which outliers cannot drag away as they can the centroid.
    int32_t sumAllPoints() {
        const auto median = [&](double cmath_vect::*axis) {
            for (std::size_t q = 0; q < points_.size(); ++q)
                work_.distances[q] = points_[q].*axis;
            return medianInPlace(work_.distances);
        };
        const double medianX = median(&cmath_vect::x);
        CFIT_FORWARD_IF_ERROR(tokenCheck(points_.size()));
        const double medianY = median(&cmath_vect::y);
        CFIT_FORWARD_IF_ERROR(tokenCheck(points_.size()));
        const cmath_vect reference{medianX, medianY};
        typename Geometry::Sums sums;
        CFIT_FORWARD_IF_ERROR(geometry_.startSums(sums, reference));
        totalWeight_ = 0.0;
        for (const cmath_vect& p : points_) {
            sums.add(p);
            const cmath_vect d = minus(p, reference);
            totalWeight_ += dot(d, d) * dot(d, d);
        }
        // A far point can overflow the totals (or their scale): nothing
        // could then be taken out of them, and every window is summed over
        // its own points.
        if (!sums.finite() || !std::isfinite(totalWeight_)) return cmath_ok;
        totals_ = sums;
        return cmath_ok;
    }

    // Evaluates the windows of one candidate centre. When windows are
    // remembered and every window's left-out set was fitted before, from
    // as good a candidate, nothing more is done; the windows left are
    // fitted from the sums of all points when those allow it, else by
    // sliding sums over the ordered records.
    int32_t evaluateWindows(const cmath_vect& centre) {
        const std::size_t excluded = points_.size() - kept_;
        if (!work_.memo.enabled()) {
            const std::span<const cmath_pointDiffDotIndex> records =
                orderByDistance(points_, centre, work_.records, work_.sortScratch, excluded);
            CFIT_FORWARD_IF_ERROR(worked(points_.size()));
            return slideWindows(records, nullptr, centre);
        }
        LeftOut leftOut;
        bool ends = false;
        if (totals_ && excluded <= kScanEnds && 2 * excluded < points_.size())
            CFIT_FORWARD_IF_ERROR(endsByDistance(centre, leftOut, ends));
        if (ends) {
            CFIT_FORWARD_IF_ERROR(worked(points_.size()));
            if (!work_.memo.anyWindowUnseen(leftOut, centre, totals_->reference)) return cmath_ok;
            return windowsFromTotals(leftOut, centre);
        }
        const std::span<const cmath_pointDiffDotIndex> records =
            orderByDistance(points_, centre, work_.records, work_.sortScratch, excluded);
        CFIT_FORWARD_IF_ERROR(worked(points_.size()));
        leftOut.count = excluded;
        for (std::size_t e = 0; e < excluded; ++e) {
            leftOut.nearest[e] = records[e].index;
            leftOut.farthest[e] = records[records.size() - 1 - e].index;
        }
        if (!work_.memo.anyWindowUnseen(leftOut, centre, memoReference(leftOut))) return cmath_ok;
        return slideWindows(records, &leftOut, centre);
    }

    // Window t holds records t to t + kept - 1. Leaving and entering points
    // slide the sums; the entering point takes the leaving one's place in
    // the ring buffer. The sums are taken about the nearest point, within
    // the data: the centre of a nearly collinear triple lies far out, and
    // sums about it would lose digits to cancellation, up to changing which
    // window wins. With leftOut given, windows fitted before are skipped.
    int32_t slideWindows(std::span<const cmath_pointDiffDotIndex> records, const LeftOut* leftOut,
                         const cmath_vect& centre) {
        const std::size_t excluded = records.size() - kept_;
        const cmath_vect reference = records.front().point;
        typename Geometry::Sums sums;
        CFIT_FORWARD_IF_ERROR(geometry_.startSums(sums, reference));
        for (std::size_t r = 0; r < kept_; ++r) {
            sums.add(records[r].point);
            work_.window[r] = records[r].point;
        }
        uint64_t hash = leftOut != nullptr ? WindowMemo::excludedHash(*leftOut) : 0;
        for (std::size_t t = 0; t <= excluded; ++t) {
            if (t > 0) {
                sums.remove(records[t - 1].point);
                sums.add(records[t + kept_ - 1].point);
                work_.window[(t - 1) % kept_] = records[t + kept_ - 1].point;
                if (leftOut != nullptr) hash = WindowMemo::slideHash(hash, *leftOut, t);
            }
            if (leftOut != nullptr && work_.memo.seen(*leftOut, t, hash, centre, reference))
                continue;
            cmath_circle circle;
            const int32_t rc = sums.solve(circle);
            if (rc == cmath_err_degenerate) continue;
            CFIT_FORWARD_IF_ERROR(rc);
            const bool remembered =
                leftOut != nullptr &&
                WindowMemo::remembers(points_, *leftOut, t, centre, reference, circle);
            if (remembered)
                work_.memo.record(hash, work_.memo.sortedExcluded(*leftOut, t), circle);
            double rms = kInfinity;
            CFIT_FORWARD_IF_ERROR(windowRms(circle, work_.window, *out_.rmsError, rms));
            // A window whose error overflowed (or is NaN, from NaN points)
            // is no circle to report.
            if (!std::isfinite(rms)) continue;
            if (!work_.memo.displacesBest(leftOut, t, centre, circle, rms, *out_.rmsError, best_))
                continue;
            std::copy(work_.window.begin(), work_.window.end(), work_.best.begin());
            if (leftOut != nullptr) {
                CFIT_FORWARD_IF_ERROR(adoptBest(*leftOut, t, centre, circle, rms, remembered));
            } else {
                *out_.rmsError = rms;
                best_ = circle;
                CFIT_FORWARD_IF_ERROR(writeExcluded(records, t));
            }
        }
        return cmath_ok;
    }

    // The windows of one candidate from the sums of all points about a
    // central point, minus the left-out points: a few removals per window
    // in place of a pass over its points. Cancellation is kept in bounds:
    // when the left-out points make up more than half of the sums' largest
    // terms, the window is summed afresh over its own points.
    int32_t windowsFromTotals(const LeftOut& leftOut, const cmath_vect& centre) {
        const cmath_vect reference = totals_->reference;
        uint64_t hash = WindowMemo::excludedHash(leftOut);
        for (std::size_t t = 0; t <= leftOut.count; ++t) {
            if (t > 0) hash = WindowMemo::slideHash(hash, leftOut, t);
            if (work_.memo.seen(leftOut, t, hash, centre, reference)) continue;
            const std::span<const int32_t> set = work_.memo.sortedExcluded(leftOut, t);
            typename Geometry::Sums sums = *totals_;
            double leftOutWeight = 0.0;
            for (const int32_t q : set) {
                const cmath_vect& p = points_[static_cast<std::size_t>(q)];
                sums.remove(p);
                const cmath_vect d = minus(p, reference);
                leftOutWeight += dot(d, d) * dot(d, d);
            }
            if (!(leftOutWeight <= 0.5 * totalWeight_)) {
                CFIT_FORWARD_IF_ERROR(geometry_.startSums(sums, reference));
                forKept(set, [&](const cmath_vect& p) { sums.add(p); });
            }
            cmath_circle circle;
            const int32_t rc = sums.solve(circle);
            if (rc == cmath_err_degenerate) continue;
            CFIT_FORWARD_IF_ERROR(rc);
            const bool remembered =
                WindowMemo::remembers(points_, leftOut, t, centre, reference, circle);
            if (remembered) work_.memo.record(hash, set, circle);
            double rms = kInfinity;
            CFIT_FORWARD_IF_ERROR(keptRms(circle, set, *out_.rmsError, rms));
            if (!std::isfinite(rms)) continue;
            if (!work_.memo.displacesBest(&leftOut, t, centre, circle, rms, *out_.rmsError, best_))
                continue;
            std::size_t slot = 0;
            forKept(work_.memo.sortedExcluded(leftOut, t),
                    [&](const cmath_vect& p) { work_.best[slot++] = p; });
            CFIT_FORWARD_IF_ERROR(adoptBest(leftOut, t, centre, circle, rms, remembered));
        }
        return cmath_ok;
    }

    // Calls f on every point outside the sorted set, in input order.
    template <class F>
    void forKept(std::span<const int32_t> sortedSet, F&& f) const {
        std::size_t next = 0;
        for (std::size_t q = 0; q < points_.size(); ++q) {
            if (next < sortedSet.size() && static_cast<std::size_t>(sortedSet[next]) == q) {
                ++next;
                continue;
            }
            f(points_[q]);
        }
    }

    // The ends nearest and farthest points from centre, by a stable order
    // of squared distance, into leftOut; false, with nothing written, when a
    // distance is NaN.
    // The stop token is checked between the two passes.
    int32_t endsByDistance(const cmath_vect& centre, LeftOut& leftOut, bool& found) {
        const std::size_t n = points_.size(), ends = n - kept_;
        bool anyNaN = false;
        for (std::size_t q = 0; q < n; ++q) {
            const cmath_vect d = minus(points_[q], centre);
            const double squared = dot(d, d);
            anyNaN = anyNaN || std::isnan(squared);
            work_.distances[q] = squared;
        }
        CFIT_FORWARD_IF_ERROR(worked(n));
        found = !anyNaN;
        if (found) selectEndsOfDistances(work_.distances, ends, hint_, leftOut);
        return cmath_ok;
    }

    // Records window t as the best so far, and its left-out points, the
    // near ones then the far ones, each from the nearest to the centre.
    int32_t adoptBest(const LeftOut& leftOut, std::size_t t, const cmath_vect& centre,
                      const cmath_circle& circle, double rms, bool remembered) {
        work_.memo.adopt(leftOut, t, centre, remembered);
        *out_.rmsError = rms;
        best_ = circle;
        CFIT_FORWARD_IF_ERROR(
            cstd_vector32_resize(out_.ignoredIndices, static_cast<int64_t>(leftOut.count)));
        int32_t* slots = nullptr;
        CFIT_FORWARD_IF_ERROR(cstd_vector32_getBegin(out_.ignoredIndices, &slots));
        const std::size_t far = leftOut.count - t;
        for (std::size_t e = 0; e < t; ++e) *slots++ = leftOut.nearest[e];
        for (std::size_t e = far; e-- > 0;) *slots++ = leftOut.farthest[e];
        return cmath_ok;
    }

    // The reference a window of the ordered records is judged from by the
    // memo: the totals' when there are totals, else the nearest point.
    cmath_vect memoReference(const LeftOut& leftOut) const {
        return totals_ ? totals_->reference
                       : points_[static_cast<std::size_t>(leftOut.nearest[0])];
    }

    // The early-stopped RMS of the window's points, in their order.
    int32_t windowRms(const cmath_circle& circle, std::span<const cmath_vect> window, double best,
                      double& rms) {
        return earlyStoppedRms(
            circle, window, window.size(), best, [](std::size_t) { return false; },
            [&](std::size_t work) { return worked(work); }, rms);
    }

    // The early-stopped RMS of the points outside the sorted set, in input
    // order.
    int32_t keptRms(const cmath_circle& circle, std::span<const int32_t> sortedSet, double best,
                    double& rms) {
        std::size_t next = 0;
        const auto leftOut = [&](std::size_t q) {
            if (next < sortedSet.size() && static_cast<std::size_t>(sortedSet[next]) == q) {
                ++next;
                return true;
            }
            return false;
        };
        return earlyStoppedRms(circle, points_, kept_, best, leftOut,
                               [&](std::size_t work) { return worked(work); }, rms);
    }

    // The indices before the window (nearer the centre), then those after it.
    int32_t writeExcluded(std::span<const cmath_pointDiffDotIndex> records, std::size_t first) {
        return frame::writeOutsideWindow(records, first, kept_, out_.ignoredIndices);
    }

    std::span<const cmath_vect> points_;
    std::size_t kept_;
    Geometry geometry_;
    Workspace work_;
    FitOutputs out_;
    cmath_circle best_{};
    // The sums of all points about a central point, when windows are
    // remembered, and the sum of the points' fourth powers of distance from
    // it, the scale of the sums' largest terms.
    std::optional<typename Geometry::Sums> totals_;
    double totalWeight_ = 0.0;
    EndHint hint_;
    double triples_ = 0.0;  // the number of triples, for the progress
    std::size_t triple_[3] = {0, 1, 1};  // the current triple (i, j, k)
    std::uint64_t pendingWork_ = 0;      // work not yet counted by the token
    bool stoppedByToken_ = false;
};

}  // namespace cfit::circle
