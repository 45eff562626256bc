// Robust circle fits: an exhaustive search over candidate centres from
// point triples, each ordering the points by distance and fitting every
// window of n - numIgnore consecutive points in closed form.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "companion/cstd/status.hpp"
#include "src/circle/candidate_centres.hpp"
#include "src/circle/circle_moments.hpp"
#include "src/circle/fixed_radius_moments.hpp"
#include "src/circle/range_scale.hpp"
#include "src/circle/robust_fit.hpp"
#include "src/circle/seen_windows.hpp"
#include "src/frame/cleanup_list.hpp"
#include "src/frame/safe_sort.hpp"
#include "src/frame/stop_check.hpp"

namespace cfit::circle {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int32_t kMinKept = 3;  // points a circle needs
// Relative margin above the best error's squared sum at which a window's
// RMS pass stops early.
constexpr double kEarlyStopMargin = 1e-9;
// Up to this many records at each end, one pass that keeps the nearest and
// the farthest beats a selection over the whole range.
constexpr std::size_t kScanEnds = 8;
// Searches that leave out more points than this refit every window: their
// sets cost more to compare than most fits.
constexpr std::size_t kMaxRememberedExcluded = 32;
// Slots of the table of fitted windows: about four per window of one
// triple for every point, within these bounds.
constexpr std::size_t kMinRememberedSlots = 64;
constexpr std::size_t kMaxRememberedSlots = 4096;
// Skipped triples (collinear, coincident) cost a few operations each; they
// are counted for the stop check in batches of this many.
constexpr std::size_t kSkipBatch = 1024;
constexpr std::uint64_t kSkipWork = 8;
// Points per block of a long pass, between two counts of its work.
constexpr std::size_t kPassBlock = std::size_t{1} << 16;
// Work gathered in the search before it is handed to the stop token's check.
constexpr std::uint64_t kLocalWork = std::uint64_t{1} << 14;
// Errors of two windows of the same points agree within this bound, relative
// to the error and to the radius: they differ by the rounding of their sums.
constexpr double kTieRelative = 1e-12;
constexpr double kTieAbsolute = 1e-15;

// The order of a stable sort by squared distance: nearer first, then input
// order.
bool precedes(const cmath_pointDiffDotIndex& a, const cmath_pointDiffDotIndex& b) {
    if (a.diffDot != b.diffDot) return a.diffDot < b.diffDot;
    return a.index < b.index;
}

// Inserts record into the ends-long run best, kept in the order first(a,
// b) ("a before b"), when it belongs there; count is the run's length so far.
template <class Record, class First>
void keepIfAmongFirst(const Record& record, Record* best, std::size_t& count, std::size_t ends,
                      First first) {
    std::size_t pos = 0;
    if (count < ends) {
        pos = count++;
    } else if (first(record, best[ends - 1])) {
        pos = ends - 1;
    } else {
        return;
    }
    while (pos > 0 && first(record, best[pos - 1])) {
        best[pos] = best[pos - 1];
        --pos;
    }
    best[pos] = record;
}

// The nearest and the farthest records of the last ordering, by index: a
// bound on where the next candidate's ends lie, since nearby candidates
// order the points alike.
struct EndHint {
    std::size_t count = 0;  // 0 until an ordering was made
    int32_t nearest[kScanEnds];
    int32_t farthest[kScanEnds];
};

// A squared distance and its point's index.
struct Ranked {
    double squared;
    int32_t index;
};

bool ranksBefore(const Ranked& a, const Ranked& b) {
    if (a.squared != b.squared) return a.squared < b.squared;
    return a.index < b.index;
}

// The left-out points of one candidate's windows: the count nearest and
// the count farthest, by index, each run from its end (nearest[0] the
// nearest, farthest[0] the farthest), in the order of a stable sort by
// squared distance. Window t leaves out nearest[0, t) and farthest[0,
// count - t).
struct LeftOut {
    std::size_t count = 0;
    int32_t nearest[kMaxRememberedExcluded];
    int32_t farthest[kMaxRememberedExcluded];
};

// selectEnds on bare squared distances (none NaN, 2 * ends < size, ends at
// most kScanEnds): the indices of the ends nearest and farthest into out.
void selectEndsOfDistances(std::span<const double> squared, std::size_t ends, EndHint& hint,
                           LeftOut& out) {
    Ranked nearest[kScanEnds], farthest[kScanEnds];
    std::size_t nearCount = 0, farCount = 0;
    const auto farther = [](const Ranked& a, const Ranked& b) { return ranksBefore(b, a); };
    double nearLimit = kInfinity, farLimit = -kInfinity;
    if (hint.count == ends) {
        nearLimit = -kInfinity;
        farLimit = kInfinity;
        for (std::size_t e = 0; e < ends; ++e) {
            nearLimit = std::max(nearLimit, squared[static_cast<std::size_t>(hint.nearest[e])]);
            farLimit = std::min(farLimit, squared[static_cast<std::size_t>(hint.farthest[e])]);
        }
    }
    // Each run sees only the values within its own limit, which tightens
    // to the run's last value once the run is full.
    for (std::size_t q = 0; q < squared.size(); ++q) {
        const double value = squared[q];
        if (value <= nearLimit) {
            keepIfAmongFirst(Ranked{value, static_cast<int32_t>(q)}, nearest, nearCount, ends,
                             ranksBefore);
            if (nearCount == ends) nearLimit = std::min(nearLimit, nearest[ends - 1].squared);
        }
        if (value >= farLimit) {
            keepIfAmongFirst(Ranked{value, static_cast<int32_t>(q)}, farthest, farCount, ends,
                             farther);
            if (farCount == ends) farLimit = std::max(farLimit, farthest[ends - 1].squared);
        }
    }
    out.count = ends;
    for (std::size_t e = 0; e < ends; ++e) {
        out.nearest[e] = hint.nearest[e] = nearest[e].index;
        out.farthest[e] = hint.farthest[e] = farthest[e].index;
    }
    hint.count = ends;
}

// Fills one record per point (in input order) with its squared distance
// from centre and orders them as far as the windows need: records [0, ends)
// and [n - ends, n) where a stable sort would put them, the records between
// in some order. A set with a NaN distance goes through the merge sort,
// which stays in bounds although a NaN compares equal to everything;
// scratch is its buffer. Returns records.
std::span<const cmath_pointDiffDotIndex> orderByDistance(
    std::span<const cmath_vect> points, const cmath_vect& centre,
    std::span<cmath_pointDiffDotIndex> records, std::span<cmath_pointDiffDotIndex> scratch,
    std::size_t ends) {
    bool anyNaN = false;
    for (std::size_t q = 0; q < points.size(); ++q) {
        const cmath_vect d = minus(points[q], centre);
        const double squared = dot(d, d);
        anyNaN = anyNaN || std::isnan(squared);
        records[q] = cmath_pointDiffDotIndex{points[q], squared, static_cast<int32_t>(q)};
    }
    if (ends == 0) return records;
    const std::size_t n = records.size();
    if (anyNaN || 2 * ends >= n) {
        mergeSort(records, scratch,
                  [](const cmath_pointDiffDotIndex& a, const cmath_pointDiffDotIndex& b) {
                      return cmath_pointDiffDotIndex_compareAscending(&a, &b);
                  });
        return records;
    }
    const auto top = records.begin() + static_cast<std::ptrdiff_t>(ends);
    const auto bottom = records.end() - static_cast<std::ptrdiff_t>(ends);
    std::nth_element(records.begin(), top, records.end(), precedes);
    std::sort(records.begin(), top, precedes);
    std::nth_element(top, bottom, records.end(), precedes);
    std::sort(bottom, records.end(), precedes);
    return records;
}

// Working views over the containers of one call, created before the search
// and reused for every triple.
struct Workspace {
    std::span<cmath_pointDiffDotIndex> records;
    std::span<cmath_pointDiffDotIndex> sortScratch;
    std::span<cmath_vect> window;  // ring buffer of the current window's points
    std::span<cmath_vect> best;    // the points of the best window so far
    std::span<double> distances;   // squared distances from a candidate, by point
    SeenWindows seen;              // disabled when windows are not remembered
    std::span<int32_t> excludedSet;      // one window's left-out indices, sorted
    std::span<int32_t> bestExcludedSet;  // the best window's, sorted
};

// Candidate centres of the free-radius fit: circumcentres.
struct FreeRadius {
    using Sums = CircleMoments;
    using Pair = std::nullptr_t;

    std::optional<Pair> pair(const cmath_vect&, const cmath_vect&) const { return nullptr; }
    std::optional<cmath_vect> centre(Pair, const cmath_vect& pi, const cmath_vect& pj,
                                     const cmath_vect& pk) const {
        return circumcentre(pi, pj, pk);
    }
    int32_t startSums(Sums& sums, const cmath_vect& nearest) const {
        CFIT_FORWARD_IF_ERROR(sums.init());
        sums.reference = nearest;
        return cmath_ok;
    }
    // The free-radius fit searches only when it leaves points out.
    bool firstWindowSuffices() const { return false; }
};

// Candidate centres of the fixed-radius fit: crossings of two bisectors.
struct FixedRadius {
    using Sums = FixedRadiusMoments;
    using Pair = Bisector;

    double radius;
    int32_t numIgnore;
    cmath_vect firstPoint;

    std::optional<Pair> pair(const cmath_vect& pi, const cmath_vect& pj) const {
        return bisector(pi, pj);
    }
    std::optional<cmath_vect> centre(const Pair& ij, const cmath_vect& pi, const cmath_vect&,
                                     const cmath_vect& pk) const {
        return bisectorCrossing(ij, pi, pk);
    }
    // The window of all points is summed about the first point, as the
    // free-radius windows are about their nearest point.
    int32_t startSums(Sums& sums, const cmath_vect& nearest) const {
        CFIT_FORWARD_IF_ERROR(sums.init());
        sums.reference = numIgnore == 0 ? firstPoint : nearest;
        sums.radius = radius;
        return cmath_ok;
    }
    // With nothing left out every candidate gives the window of all points.
    bool firstWindowSuffices() const { return numIgnore == 0; }
};

template <class Geometry>
class WindowSearch {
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
        if (work_.seen.enabled()) CFIT_FORWARD_IF_ERROR(sumAllPoints());
        std::size_t skipped = 0;
        for (std::size_t i = 0; i + 2 < n; ++i) {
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
                    if (geometry_.firstWindowSuffices()) return cmath_ok;
                }
                // The first pair of distinct points found no third: all
                // points lie on its line, so no other pair finds one either.
                if (geometry_.firstWindowSuffices()) return cmath_ok;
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
            const auto middle = work_.distances.begin() +
                                static_cast<std::ptrdiff_t>(work_.distances.size() / 2);
            std::nth_element(work_.distances.begin(), middle, work_.distances.end());
            return *middle;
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
        if (!work_.seen.enabled()) {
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
            if (!anyWindowUnseen(leftOut, centre)) return cmath_ok;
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
        if (!anyWindowUnseen(leftOut, centre)) return cmath_ok;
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
        uint64_t hash = leftOut != nullptr ? excludedHash(*leftOut) : 0;
        for (std::size_t t = 0; t <= excluded; ++t) {
            if (t > 0) {
                sums.remove(records[t - 1].point);
                sums.add(records[t + kept_ - 1].point);
                work_.window[(t - 1) % kept_] = records[t + kept_ - 1].point;
                if (leftOut != nullptr) hash = slideHash(hash, *leftOut, t);
            }
            if (leftOut != nullptr && seen(*leftOut, t, hash, centre, reference)) continue;
            cmath_circle circle;
            const int32_t rc = sums.solve(circle);
            if (rc == cmath_err_degenerate) continue;
            CFIT_FORWARD_IF_ERROR(rc);
            const bool remembered =
                leftOut != nullptr && remembers(*leftOut, t, centre, reference, circle);
            if (remembered) work_.seen.record(hash, sortedExcluded(*leftOut, t), circle);
            double rms = kInfinity;
            CFIT_FORWARD_IF_ERROR(rmsOf(circle, work_.window, *out_.rmsError, rms));
            // A window whose error overflowed (or is NaN, from NaN points)
            // is no circle to report.
            if (!std::isfinite(rms)) continue;
            // Ties keep the earlier window, unless it is the same points seen
            // from a candidate nearer their circle.
            if (rms >= *out_.rmsError &&
                !(leftOut != nullptr && betterPlacedTie(*leftOut, t, centre, circle, rms)))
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
        uint64_t hash = excludedHash(leftOut);
        for (std::size_t t = 0; t <= leftOut.count; ++t) {
            if (t > 0) hash = slideHash(hash, leftOut, t);
            if (seen(leftOut, t, hash, centre, reference)) continue;
            const std::span<const int32_t> set = sortedExcluded(leftOut, t);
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
            const bool remembered = remembers(leftOut, t, centre, reference, circle);
            if (remembered) work_.seen.record(hash, set, circle);
            double rms = kInfinity;
            CFIT_FORWARD_IF_ERROR(keptRms(circle, set, *out_.rmsError, rms));
            if (!std::isfinite(rms)) continue;
            if (rms >= *out_.rmsError && !betterPlacedTie(leftOut, t, centre, circle, rms))
                continue;
            std::size_t slot = 0;
            forKept(sortedExcluded(leftOut, t),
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

    // Records window t as the best so far.
    int32_t adoptBest(const LeftOut& leftOut, std::size_t t, const cmath_vect& centre,
                      const cmath_circle& circle, double rms, bool remembered) {
        bestRemembered_ = remembered;
        *out_.rmsError = rms;
        best_ = circle;
        bestCandidate_ = centre;
        const std::span<const int32_t> set = sortedExcluded(leftOut, t);
        std::copy(set.begin(), set.end(), work_.bestExcludedSet.begin());
        CFIT_FORWARD_IF_ERROR(
            cstd_vector32_resize(out_.ignoredIndices, static_cast<int64_t>(leftOut.count)));
        int32_t* slots = nullptr;
        CFIT_FORWARD_IF_ERROR(cstd_vector32_getBegin(out_.ignoredIndices, &slots));
        const std::size_t far = leftOut.count - t;
        for (std::size_t e = 0; e < t; ++e) *slots++ = leftOut.nearest[e];
        for (std::size_t e = far; e-- > 0;) *slots++ = leftOut.farthest[e];
        return cmath_ok;
    }

    // Window t leaves out the points the best window leaves out, its error
    // agrees with the best one within rounding, and its candidate centre
    // lies nearer its circle's centre than the best window's did. Windows of
    // the same points differ only by rounding, so the choice among them is
    // made by rounding alone, and with it the order in which the left-out
    // points are listed, which is their order of distance from the
    // candidate: the best-placed candidate lists them as the circle sees
    // them.
    bool betterPlacedTie(const LeftOut& leftOut, std::size_t t, const cmath_vect& centre,
                         const cmath_circle& circle, double rms) {
        const double best = *out_.rmsError;
        if (!(rms <= best + kTieRelative * best + kTieAbsolute * circle.radius)) return false;
        const std::span<const int32_t> set = sortedExcluded(leftOut, t);
        if (!std::equal(set.begin(), set.end(), work_.bestExcludedSet.begin())) return false;
        const cmath_vect offset = minus(centre, circle.center);
        const cmath_vect bestOffset = minus(bestCandidate_, best_.center);
        return dot(offset, offset) < dot(bestOffset, bestOffset);
    }

    // The hash of window 0's left-out set: the farthest points.
    static uint64_t excludedHash(const LeftOut& leftOut) {
        uint64_t hash = 0;
        for (std::size_t e = 0; e < leftOut.count; ++e) hash ^= indexKey(leftOut.farthest[e]);
        return hash;
    }

    // From window t - 1 to window t, the nearest point t - 1 joins the
    // left-out set and the farthest point count - t leaves it.
    static uint64_t slideHash(uint64_t hash, const LeftOut& leftOut, std::size_t t) {
        return hash ^ indexKey(leftOut.nearest[t - 1]) ^
               indexKey(leftOut.farthest[leftOut.count - t]);
    }

    bool anyWindowUnseen(const LeftOut& leftOut, const cmath_vect& centre) {
        const cmath_vect reference =
            totals_ ? totals_->reference : points_[static_cast<std::size_t>(leftOut.nearest[0])];
        uint64_t hash = excludedHash(leftOut);
        for (std::size_t t = 0; t <= leftOut.count; ++t) {
            if (t > 0) hash = slideHash(hash, leftOut, t);
            if (!seen(leftOut, t, hash, centre, reference)) return true;
        }
        return false;
    }

    // Window t was fitted before, from a candidate and a reference within
    // its circle, and this candidate and reference are within it too.
    // While the best window is one that was not remembered, every window is
    // fitted: a later window of the same points may list them as a
    // well-placed candidate does, and win on rounding.
    bool seen(const LeftOut& leftOut, std::size_t t, uint64_t hash, const cmath_vect& candidate,
              const cmath_vect& reference) {
        if (!bestRemembered_ || !work_.seen.mayContain(hash)) return false;
        const cmath_circle* fitted = work_.seen.find(hash, sortedExcluded(leftOut, t));
        return fitted != nullptr && withinCircle(candidate, *fitted) &&
               withinCircle(reference, *fitted);
    }

    static bool withinCircle(const cmath_vect& p, const cmath_circle& circle) {
        const cmath_vect d = minus(p, circle.center);
        return dot(d, d) <= circle.radius * circle.radius;
    }

    // The left-out indices of window t in ascending order, in the workspace.
    std::span<const int32_t> sortedExcluded(const LeftOut& leftOut, std::size_t t) {
        const std::size_t far = leftOut.count - t;
        std::copy(leftOut.nearest, leftOut.nearest + t, work_.excludedSet.begin());
        std::copy(leftOut.farthest, leftOut.farthest + far, work_.excludedSet.begin() + t);
        std::sort(work_.excludedSet.begin(), work_.excludedSet.end());
        return work_.excludedSet;
    }

    // A window is remembered when its candidate centre and the sums'
    // reference both lie within its circle, so that no offset exceeds the
    // circle and the fit is as good as any well-placed reference gives,
    // and when its left-out list, near ones then far ones, is also in
    // order of distance from the circle's own centre: a later window of
    // the same points from as good a candidate then lists them alike.
    bool remembers(const LeftOut& leftOut, std::size_t t, const cmath_vect& candidate,
                   const cmath_vect& reference, const cmath_circle& circle) const {
        if (!withinCircle(candidate, circle) || !withinCircle(reference, circle)) return false;
        const auto squared = [&](int32_t q) {
            const cmath_vect d = minus(points_[static_cast<std::size_t>(q)], circle.center);
            return dot(d, d);
        };
        for (std::size_t e = 1; e < t; ++e)
            if (squared(leftOut.nearest[e - 1]) > squared(leftOut.nearest[e])) return false;
        // The far ones are listed from the nearest of them, farthest[far - 1].
        for (std::size_t e = 1; e < leftOut.count - t; ++e)
            if (squared(leftOut.farthest[e]) > squared(leftOut.farthest[e - 1])) return false;
        return true;
    }

    // The RMS distance of the points from circle, in their order, the value
    // weightedCircleRms gives. The pass stops early, with +infinity, once
    // the squared distances add up to clearly more than the best error
    // allows: such a window cannot win, and the margin keeps every window
    // that might tie or win on the full pass.
    // The pass counts its work for the stop token by blocks of points, so
    // that a stop is seen within a window of millions of points.
    int32_t rmsOf(const cmath_circle& circle, std::span<const cmath_vect> points, double best,
                  double& rms) {
        const double count = static_cast<double>(points.size());
        const double limit = best * best * count * (1.0 + kEarlyStopMargin);
        double sum = 0.0;
        for (std::size_t begin = 0; begin < points.size(); begin += kPassBlock) {
            const std::size_t end = std::min(points.size(), begin + kPassBlock);
            for (std::size_t q = begin; q < end; ++q) {
                sum += squaredResidual(circle, points[q]);
                if (sum > limit) {
                    rms = kInfinity;
                    return worked(q + 1 - begin);
                }
            }
            CFIT_FORWARD_IF_ERROR(worked(end - begin));
        }
        rms = std::sqrt(sum / count);
        return cmath_ok;
    }

    // rmsOf over the points outside the sorted set, in input order.
    int32_t keptRms(const cmath_circle& circle, std::span<const int32_t> sortedSet, double best,
                    double& rms) {
        const double count = static_cast<double>(kept_);
        const double limit = best * best * count * (1.0 + kEarlyStopMargin);
        double sum = 0.0;
        std::size_t next = 0;
        const std::size_t n = points_.size();
        for (std::size_t begin = 0; begin < n; begin += kPassBlock) {
            const std::size_t end = std::min(n, begin + kPassBlock);
            for (std::size_t q = begin; q < end; ++q) {
                if (next < sortedSet.size() && static_cast<std::size_t>(sortedSet[next]) == q) {
                    ++next;
                    continue;
                }
                sum += squaredResidual(circle, points_[q]);
                if (sum > limit) {
                    rms = kInfinity;
                    return worked(q + 1 - begin);
                }
            }
            CFIT_FORWARD_IF_ERROR(worked(end - begin));
        }
        rms = std::sqrt(sum / count);
        return cmath_ok;
    }

    static double squaredResidual(const cmath_circle& circle, const cmath_vect& q) {
        const double dx = q.x - circle.center.x, dy = q.y - circle.center.y;
        const double d = std::sqrt(dx * dx + dy * dy) - circle.radius;
        return d * d;
    }

    // The indices before the window (nearer the centre), then those after it.
    int32_t writeExcluded(std::span<const cmath_pointDiffDotIndex> records, std::size_t first) {
        const std::size_t excluded = records.size() - kept_;
        if (excluded == 0) return cmath_ok;
        CFIT_FORWARD_IF_ERROR(
            cstd_vector32_resize(out_.ignoredIndices, static_cast<int64_t>(excluded)));
        int32_t* slots = nullptr;
        CFIT_FORWARD_IF_ERROR(cstd_vector32_getBegin(out_.ignoredIndices, &slots));
        std::size_t slot = 0;
        for (std::size_t r = 0; r < first; ++r) slots[slot++] = records[r].index;
        for (std::size_t r = first + kept_; r < records.size(); ++r)
            slots[slot++] = records[r].index;
        return cmath_ok;
    }

    std::span<const cmath_vect> points_;
    std::size_t kept_;
    Geometry geometry_;
    Workspace work_;
    FitOutputs out_;
    cmath_circle best_{};
    bool bestRemembered_ = true;  // no best window yet, or a remembered one
    cmath_vect bestCandidate_{};  // the candidate centre of the best window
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

// Creates an untyped vector of n elements of type T, registered for
// release on every exit.
template <class T, class Cleanup>
int32_t createArray(Cleanup& cleanup, cstd_vector& v, std::size_t n, std::span<T>& out) {
    CFIT_FORWARD_IF_ERROR(
        cstd_vector__constructWithVtable(&v, static_cast<int64_t>(n), sizeof(T), nullptr));
    cleanup.template always<cstd_vector_cmath_pointDiffDotIndexShareable_release>(&v);
    void* begin = nullptr;
    CFIT_FORWARD_IF_ERROR(cstd_vector__getBegin(&v, &begin));
    out = {static_cast<T*>(begin), n};
    return cmath_ok;
}

// Windows are remembered when the left-out sets are small and every point
// is finite: a NaN or infinite coordinate makes errors that compare as no
// others do, and those searches run as written.
bool remembersWindows(std::span<const cmath_vect> points, std::size_t excluded) {
    if (excluded == 0 || excluded > kMaxRememberedExcluded) return false;
    return std::all_of(points.begin(), points.end(), [](const cmath_vect& p) {
        return std::isfinite(p.x) && std::isfinite(p.y);
    });
}

// Creates a point vector of n points, registered for release on every exit.
template <class Cleanup>
int32_t createPoints(Cleanup& cleanup, cstd_vector_cmath_vect& v, std::size_t n,
                     std::span<cmath_vect>& out) {
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_construct(&v, static_cast<int64_t>(n)));
    cleanup.template always<cstd_vector_cmath_vect_destruct>(&v);
    cmath_vect* begin = nullptr;
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBegin(&v, &begin));
    out = {begin, n};
    return cmath_ok;
}

// Builds the working storage and runs the search; finish(search, best
// window) turns a successful search into the output circle.
template <class Geometry, class Finish>
int32_t searchWindows(std::span<const cmath_vect> points, std::size_t kept, Geometry geometry,
                      FitOutputs out, Finish&& finish) {
    cstd_vector records, sortScratch, seenHashes, seenCircles, seenSets, excludedSet, distances;
    cstd_vector_cmath_vect window, best;
    return withCleanup<9>([&](auto& cleanup) -> int32_t {
        Workspace work;
        CFIT_FORWARD_IF_ERROR(createArray(cleanup, records, points.size(), work.records));
        CFIT_FORWARD_IF_ERROR(
            createArray(cleanup, sortScratch, points.size(), work.sortScratch));
        CFIT_FORWARD_IF_ERROR(createPoints(cleanup, window, kept, work.window));
        CFIT_FORWARD_IF_ERROR(createPoints(cleanup, best, kept, work.best));
        const std::size_t excluded = points.size() - kept;
        if (remembersWindows(points, excluded)) {
            const std::size_t slots = std::clamp<std::size_t>(
                std::bit_ceil(4 * points.size() * (excluded + 1)), kMinRememberedSlots,
                kMaxRememberedSlots);
            std::span<uint64_t> hashes;
            std::span<cmath_circle> circles;
            std::span<int32_t> sets;
            CFIT_FORWARD_IF_ERROR(createArray(cleanup, seenHashes, slots, hashes));
            CFIT_FORWARD_IF_ERROR(createArray(cleanup, seenCircles, slots, circles));
            CFIT_FORWARD_IF_ERROR(createArray(cleanup, seenSets, slots * excluded, sets));
            CFIT_FORWARD_IF_ERROR(createArray(cleanup, distances, points.size(), work.distances));
            std::span<int32_t> sortedSets;
            CFIT_FORWARD_IF_ERROR(createArray(cleanup, excludedSet, 2 * excluded, sortedSets));
            work.excludedSet = sortedSets.first(excluded);
            work.bestExcludedSet = sortedSets.last(excluded);
            work.seen = SeenWindows(hashes, circles, sets, excluded);
        }
        WindowSearch<Geometry> search(points, kept, geometry, work, out);
        const int32_t rc = search.run();
        if (rc < 0) {
            // A stop asked for through the token leaves the best circle so
            // far beside its error and excluded points; the attention
            // handler's stop leaves the circle as it was.
            if (search.stoppedByToken() && search.found()) *out.circle = search.best();
            return rc;
        }
        if (!search.found()) return cmath_err_degenerate;
        *out.circle = search.best();
        *out.rmsError = weightedCircleRms(search.best(), work.best, nullptr);
        return finish(std::span<const cmath_vect>(work.best));
    });
}

// numIgnore + 3 points at least; the count of kept points.
int32_t keptCount(std::span<const cmath_vect> points, int32_t numIgnore, std::size_t& kept) {
    if (numIgnore < 0) return csys_err_badArgument;
    const std::size_t excluded = static_cast<std::size_t>(numIgnore);
    if (points.size() < excluded + kMinKept) return cmath_err_tooFewPoints;
    kept = points.size() - excluded;
    return cmath_ok;
}

// The two-pass fit at the points' own scale: the first pass about the
// first point, the second about the first pass's centre, where the sums are
// small and the solve is well conditioned. inRange tells whether the second
// pass's sums stayed within the safe range.
int32_t twoPassAtScale(std::span<const cmath_vect> points, FitOutputs out, bool& inRange) {
    CFIT_FORWARD_IF_ERROR(momentsAbout(points, points.front()).solve(*out.circle));
    const CircleMoments second = momentsAbout(points, out.circle->center);
    CFIT_FORWARD_IF_ERROR(second.solve(*out.circle));
    const double rms = circleRms(*out.circle, points);
    // A circle whose error overflows is no fit to report.
    if (!std::isfinite(rms)) return cmath_err_degenerate;
    *out.rmsError = rms;
    inRange = inSafeRange(std::sqrt((second.sxx + second.syy) / second.s));
    return cmath_ok;
}

// Runs fit(points, outputs) on the points times scale and writes its circle
// and error, scaled back, into out; nothing when it fails.
template <class Fit>
int32_t fitScaled(std::span<const cmath_vect> points, double scale, FitOutputs out, Fit&& fit) {
    ScaledPoints scaled;
    CFIT_FORWARD_IF_ERROR(scaled.build(points, scale));
    cmath_circle circle = *out.circle;
    double rms = kInfinity;
    CFIT_FORWARD_IF_ERROR(fit(scaled.view(), FitOutputs{&circle, &rms, out.ignoredIndices}));
    const cmath_circle back = scaledCircle(circle, 1.0 / scale);
    const double rmsBack = rms / scale;
    if (!finiteCircle(back) || !std::isfinite(rmsBack)) return cmath_err_degenerate;
    *out.circle = back;
    *out.rmsError = rmsBack;
    return cmath_ok;
}

// All points in two passes; points whose spread lies outside the safe range
// (or whose fit fails there) are fitted again exactly rescaled.
int32_t fitAllPointsTwoPass(std::span<const cmath_vect> points, FitOutputs out) {
    if (points.size() < static_cast<std::size_t>(kMinKept)) return cmath_err_tooFewPoints;
    bool inRange = false;
    const int32_t rc = twoPassAtScale(points, out, inRange);
    if (rc >= 0 && inRange) return rc;
    const double scale = rangeScale(largestOffset(points, points.front()));
    if (scale == 1.0) return rc;
    return fitScaled(points, scale, out, [](std::span<const cmath_vect> scaled, FitOutputs o) {
        bool unused = false;
        return twoPassAtScale(scaled, o, unused);
    });
}

// Whether some triple gives a fixed-radius candidate centre, looked for in
// the search's order with its attention polls: the search ends after the
// third-point loop of the first pair of distinct points.
int32_t anyFixedRadiusCandidate(std::span<const cmath_vect> points, bool& found) {
    found = false;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i + 2 < n; ++i) {
        CFIT_FORWARD_IF_ERROR(csys_attention_check());
        for (std::size_t j = i + 1; j + 1 < n; ++j) {
            if (samePoint(points[j], points[i])) continue;
            const auto pair = bisector(points[i], points[j]);
            if (!pair) continue;
            for (std::size_t k = j + 1; k < n && !found; ++k)
                found = bisectorCrossing(*pair, points[i], points[k]).has_value();
            return cmath_ok;
        }
    }
    return cmath_ok;
}

// The fixed-radius fit with nothing left out at the points' own scale:
// every candidate gives the window of all points, summed about the first
// point in input order, so the search's result comes from one pass over
// the caller's points (no working storage), then the centre refinement
// over the same points. inRange tells whether the sums stayed within the
// safe range.
int32_t allPointsFixedAtScale(std::span<const cmath_vect> points, double radius, FitOutputs out,
                              bool& inRange) {
    FixedRadiusMoments sums;
    CFIT_FORWARD_IF_ERROR(sums.init());
    sums.reference = points.front();
    sums.radius = radius;
    for (const cmath_vect& p : points) sums.add(p);
    cmath_circle circle;
    CFIT_FORWARD_IF_ERROR(sums.solve(circle));
    const double rms = weightedCircleRms(circle, points, nullptr);
    if (!std::isfinite(rms)) return cmath_err_degenerate;
    inRange = inSafeRange(std::sqrt((sums.sxx + sums.syy) / static_cast<double>(sums.n))) &&
              inSafeRange(radius);
    *out.circle = circle;
    *out.rmsError = rms;
    cmath_vect refined;
    const cmath_vect start = circle.center;
    CFIT_FORWARD_IF_ERROR(cmath_refineCircleFixedRadiusCenterPosition(
        points.data(), static_cast<int32_t>(points.size()), &start, radius, &refined));
    const cmath_circle polished{refined, radius};
    const double polishedRms = weightedCircleRms(polished, points, nullptr);
    if (finiteCircle(polished) && polishedRms < rms) {
        *out.circle = polished;
        *out.rmsError = polishedRms;
    }
    return cmath_ok;
}

int32_t fitAllPointsFixedRadius(std::span<const cmath_vect> points, double radius,
                                FitOutputs out) {
    if (points.size() < static_cast<std::size_t>(kMinKept)) return cmath_err_tooFewPoints;
    bool usable = false;
    CFIT_FORWARD_IF_ERROR(anyFixedRadiusCandidate(points, usable));
    if (!usable) return cmath_err_degenerate;
    bool inRange = false;
    const int32_t rc = allPointsFixedAtScale(points, radius, out, inRange);
    if (rc >= 0 && inRange) return rc;
    // A failed refinement is no matter of scale.
    if (rc < 0 && rc != cmath_err_degenerate && rc != csys_err_singular) return rc;
    const double scale = rangeScale(std::max(largestOffset(points, points.front()), radius));
    if (scale == 1.0) return rc;
    return fitScaled(points, scale, out, [&](std::span<const cmath_vect> scaled, FitOutputs o) {
        bool unused = false;
        return allPointsFixedAtScale(scaled, radius * scale, o, unused);
    });
}

// Points sampled for the spread below: its order of magnitude is all the
// rescaling needs.
constexpr std::size_t kSpreadSamples = 4095;

// The spread of the bulk of the points: the median, over a fixed sample of
// the finite points (evenly spaced by index), of the larger coordinate
// offset from their coordinate-wise median, which far outliers do not move
// (the largest offset when more than half of them coincide); 0 with no
// finite point.
double robustSpread(std::span<const cmath_vect> points) {
    std::vector<cmath_vect> sample;
    const std::size_t step = points.size() / kSpreadSamples + 1;
    for (std::size_t i = 0; i < points.size(); i += step)
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) sample.push_back(points[i]);
    if (sample.empty()) return 0.0;
    std::vector<double> values(sample.size());
    const auto medianOf = [&] {
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    };
    for (std::size_t i = 0; i < sample.size(); ++i) values[i] = sample[i].x;
    const double mx = medianOf();
    for (std::size_t i = 0; i < sample.size(); ++i) values[i] = sample[i].y;
    const double my = medianOf();
    for (std::size_t i = 0; i < sample.size(); ++i)
        values[i] = std::max(std::fabs(sample[i].x - mx), std::fabs(sample[i].y - my));
    const double spread = medianOf();
    return spread > 0.0 ? spread : *std::max_element(values.begin(), values.end());
}

// Runs search(points, scale, outputs) on the points as they are when their
// spread lies in the safe range, else on a copy exactly rescaled, whose
// circle and error (also a stopped search's best so far) are scaled back.
template <class Search>
int32_t searchAtSafeScale(std::span<const cmath_vect> points, FitOutputs out, Search&& search) {
    const double scale = rangeScale(robustSpread(points));
    if (scale == 1.0) return search(points, 1.0, out);
    ScaledPoints scaled;
    CFIT_FORWARD_IF_ERROR(scaled.build(points, scale));
    const double unwritten = std::nan("");
    cmath_circle circle{{unwritten, unwritten}, unwritten};
    double rms = kInfinity;
    const int32_t rc = search(scaled.view(), scale, FitOutputs{&circle, &rms, out.ignoredIndices});
    const cmath_circle back = scaledCircle(circle, 1.0 / scale);
    if (rc >= 0 && (!finiteCircle(back) || !std::isfinite(rms / scale)))
        return cmath_err_degenerate;
    if (!std::isnan(circle.radius)) *out.circle = back;
    *out.rmsError = rms / scale;
    return rc;
}

}  // namespace

int32_t fitRobustFreeRadius(std::span<const cmath_vect> points, int32_t numIgnore,
                            FitOutputs out) {
    *out.rmsError = kInfinity;
    if (numIgnore == 0) return fitAllPointsTwoPass(points, out);
    std::size_t kept = 0;
    CFIT_FORWARD_IF_ERROR(keptCount(points, numIgnore, kept));
    return searchAtSafeScale(points, out, [&](std::span<const cmath_vect> pts, double, FitOutputs o) {
        return searchWindows(pts, kept, FreeRadius{}, o,
                             [](std::span<const cmath_vect>) { return cmath_ok; });
    });
}

int32_t fitRobustFixedRadius(std::span<const cmath_vect> points, double radius,
                             int32_t numIgnore, FitOutputs out) {
    // 1/radius scales the centre refinement: 0, infinite and NaN radii have
    // no circle to fit.
    if (!(radius > 0.0) || !std::isfinite(radius)) return cmath_err_badRadius;
    *out.rmsError = kInfinity;
    std::size_t kept = 0;
    CFIT_FORWARD_IF_ERROR(keptCount(points, numIgnore, kept));
    if (numIgnore == 0) return fitAllPointsFixedRadius(points, radius, out);
    return searchAtSafeScale(points, out, [&](std::span<const cmath_vect> pts, double scale,
                                              FitOutputs o) {
        const double r = radius * scale;
        return searchWindows(
            pts, kept, FixedRadius{r, numIgnore, pts.front()}, o,
            [&](std::span<const cmath_vect> best) -> int32_t {
                cmath_vect refined;
                const cmath_vect start = o.circle->center;
                CFIT_FORWARD_IF_ERROR(cmath_refineCircleFixedRadiusCenterPosition(
                    best.data(), static_cast<int32_t>(best.size()), &start, r, &refined));
                const cmath_circle polished{refined, r};
                const double rms = weightedCircleRms(polished, best, nullptr);
                if (finiteCircle(polished) && rms < *o.rmsError) {
                    *o.circle = polished;
                    *o.rmsError = rms;
                }
                return cmath_ok;
            });
    });
}

}  // namespace cfit::circle
