// Total-least-squares line with exhaustive exclusion of up to three points.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/frame/stop_check.hpp"
#include "src/frame/vector.hpp"
#include "src/line/far_points.hpp"
#include "src/line/line_fits.hpp"
#include "src/line/line_sums.hpp"
#include "src/line/pruned_exclusion.hpp"

namespace cfit::line {
namespace {

constexpr int32_t kMaxExcluded = 3;
constexpr int32_t kNoIndex = -1;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Work of one candidate for the stop check, in point operations: a
// closed-form solve and a residual sum cost about as much as this many
// points of a pass.
constexpr std::uint64_t kCandidateWork = 24;
// Candidates between two calls of the stop check: a few microseconds, and
// no measurable cost in the loop.
constexpr int32_t kCandidatesPerCheck = 256;

// Enumerates the excluded tuples i < j < l in lexicographic order. Each
// index's point leaves the running sums when its loop reaches it and comes
// back when the loop moves on, so every candidate costs one closed-form
// solve and one residual sum whatever the number of points.
//
// Far points (far_points.hpp) never enter the running sums: a set that
// keeps some is measured from the near sums and those points apart, and
// one that excludes them needs nothing taken out. Should a point of the
// running sums still carry nearly all that is left of them, the sums of
// the points left are made afresh for the loops inside, and the running
// sums restored when the loop moves on. Points whose offsets overflow (or
// are not finite) are tracked, so that fresh sums are made only once none
// of them is left in. For ordinary data none of this changes a bit.
class ExhaustiveSearch {
public:
    ExhaustiveSearch(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out)
        : points_(points),
          count_(static_cast<int32_t>(points.size())),
          excludedCount_(numIgnore),
          out_(out),
          sums_(referencePoint(points)) {}

    int32_t run() {
        *out_.rmsError = kInfinity;
        sums_.addAll(points_);
        if (excludedCount_ == 0) {
            CFIT_FORWARD_IF_ERROR(fitAllPoints());
        } else {
            prepareExclusion();
            candidates_ = candidateCount();
            // A search that fails or is stopped part-way also reports its
            // best candidate's error measured on the points.
            // Ordinary data take the loops without the far-point cases.
            const bool plain = far_.empty() && !watchRemovals_ && wildCount_ == 0;
            const int32_t rc = plain ? excludeFrom<0, true>(0) : excludeFrom<0, false>(0);
            // A stop token's stop returns at once, with the error the sums
            // gave; measuring it on the points would take another pass.
            if (haveBest_ && !tokenStopped_) *out_.rmsError = keptPointsRms();
            CFIT_FORWARD_IF_ERROR(rc);
            frame::reportProgress(1.0);
        }
        return writeIgnoredIndices();
    }

private:
    int32_t fitAllPoints() {
        LocalLine line;
        CFIT_FORWARD_IF_ERROR(sums_.closedFormLine(line));
        CFIT_FORWARD_IF_ERROR(storeLine(line, sums_.origin(), out_.line));
        *out_.rmsError = pointwiseRms(points_, line, sums_.origin());
        return cmath_ok;
    }

    // The reference point (the first point unless it lies far out, see
    // exclusionReference), the far points, the near sums, and the points of
    // those sums whose offsets overflow.
    void prepareExclusion() {
        const cmath_vect origin = exclusionReference(points_, sums_);
        const cmath_vect first = referencePoint(points_);
        const bool moved = origin.x != first.x || origin.y != first.y;
        double heaviestSum = 0.0;
        far_ = farPoints(points_, origin, static_cast<std::size_t>(excludedCount_), &heaviestSum);
        if (!far_.empty()) {
            isFar_.assign(points_.size(), false);
            for (const int32_t f : far_) isFar_[static_cast<std::size_t>(f)] = true;
            sums_ = freshNearSums(points_, origin, {}, far_);
        } else if (moved) {
            sums_ = LineSums(origin);
            sums_.addAll(points_);
        }
        // For ordinary data no removal can take the digits of the sums,
        // and the loops need not look.
        watchRemovals_ = !far_.empty() || removalsMayDwarf(sums_, heaviestSum,
                                                           static_cast<std::size_t>(excludedCount_));
        // Finite sums have no term that is not.
        if (std::isfinite(sums_.spread())) return;
        wild_.assign(points_.size(), false);
        double tame = 0.0;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            if (isFar(static_cast<int32_t>(i))) continue;
            const double term = squaredOffset(points_[i], origin);
            wild_[i] = !std::isfinite(term);
            wildCount_ += wild_[i] ? 1 : 0;
            if (!wild_[i]) tame += term;
        }
        // When the finite terms overflow together, no fresh sums would be
        // finite either.
        freshSumsHelp_ = std::isfinite(tame);
    }

    double candidateCount() const {
        double total = 1.0;
        for (int32_t r = 0; r < excludedCount_; ++r)
            total = total * static_cast<double>(count_ - r) / static_cast<double>(r + 1);
        return total;
    }

    bool isFar(int32_t index) const {
        return !far_.empty() && isFar_[static_cast<std::size_t>(index)];
    }

    bool isWild(int32_t index) const {
        return wildCount_ > 0 && wild_[static_cast<std::size_t>(index)];
    }

    // Whether the sums left after the point at Depth of the tuple went out
    // have lost their digits to it, and sums made afresh would hold them:
    // no point with an overflowing offset is left among those counted.
    template <int32_t Depth>
    bool needFreshSums(const cmath_vect& p) const {
        if (!watchRemovals_ || !freshSumsHelp_) return false;
        int32_t wildLeft = wildCount_;
        for (int32_t r = 0; r <= Depth; ++r) wildLeft -= isWild(tuple_[r]) ? 1 : 0;
        if (wildLeft > 0) return false;
        return removalLostDigits(squaredOffset(p, sums_.origin()), sums_);
    }

    // The winner's error measured on its kept points: the running sums have
    // been through every removal and addition of the search, and their
    // residual sum cancels at large n, so the value they gave can be off in
    // its leading digits. The kept points are the runs between the excluded
    // indices, which best_ lists in increasing order.
    double keptPointsRms() const {
        const SquaredResidual term{bestLine_, sums_.origin()};
        double sum = 0.0;
        std::size_t begin = 0;
        for (const int32_t index : best_) {
            if (index == kNoIndex) break;
            const auto end = static_cast<std::size_t>(index);
            sum += pairwiseSum(points_.subspan(begin, end - begin), term)[0];
            begin = end + 1;
        }
        sum += pairwiseSum(points_.subspan(begin), term)[0];
        return std::sqrt(sum / static_cast<double>(count_ - excludedCount_));
    }

    // The loop over the excluded index at position Depth of the tuple. When
    // n < numIgnore the outermost range is empty.
    template <int32_t Depth, bool Plain>
    int32_t excludeFrom(int32_t first) {
        static_assert(Depth < kMaxExcluded);
        const int32_t last = count_ - excludedCount_ + Depth;
        for (int32_t index = first; index <= last; ++index) {
            if constexpr (Depth == 0) CFIT_FORWARD_IF_ERROR(csys_attention_check());
            tuple_[Depth] = index;
            if (!Plain && isFar(index)) {
                CFIT_FORWARD_IF_ERROR((excludeInside<Depth, Plain>(index)));
                continue;
            }
            const cmath_vect& p = points_[static_cast<std::size_t>(index)];
            sums_.remove(p);
            int32_t rc = cmath_ok;
            if (!Plain && needFreshSums<Depth>(p)) {
                const LineSums running = sums_;
                sums_ = freshNearSums(points_, sums_.origin(),
                                      std::span<const int32_t>(tuple_.data(), Depth + 1), far_);
                rc = frame::stopCheck(points_.size(), [&] { return fractionDone(); });
                tokenStopped_ = rc < 0;
                if (rc >= 0) rc = excludeInside<Depth, Plain>(index);
                sums_ = running;
            } else {
                rc = excludeInside<Depth, Plain>(index);
            }
            sums_.add(p);
            CFIT_FORWARD_IF_ERROR(rc);
        }
        return cmath_ok;
    }

    // What follows the index at Depth: the next loop, or the candidate.
    template <int32_t Depth, bool Plain>
    int32_t excludeInside(int32_t index) {
        if constexpr (Depth + 1 < kMaxExcluded) {
            return Depth + 1 < excludedCount_ ? excludeFrom<Depth + 1, Plain>(index + 1)
                                              : evaluateCandidate<Plain>();
        } else {
            return evaluateCandidate<Plain>();
        }
    }

    double fractionDone() const { return evaluated_ / candidates_; }

    // The far points the current tuple keeps.
    std::span<const cmath_vect> keptFarPoints() {
        keptFar_.clear();
        for (const int32_t f : far_) {
            bool excluded = false;
            for (int32_t r = 0; r < excludedCount_; ++r) excluded = excluded || tuple_[r] == f;
            if (!excluded) keptFar_.push_back(points_[static_cast<std::size_t>(f)]);
        }
        return keptFar_;
    }

    // A kept set that determines no line fails the whole search. A set
    // whose error is not a number (it keeps a point whose offset overflows)
    // never wins.
    template <bool Plain>
    int32_t evaluateCandidate() {
        if (++sinceCheck_ == kCandidatesPerCheck) {
            sinceCheck_ = 0;
            evaluated_ += kCandidatesPerCheck;
            const int32_t rc =
                frame::stopCheck(kCandidatesPerCheck * kCandidateWork, [&] { return fractionDone(); });
            tokenStopped_ = rc < 0;
            CFIT_FORWARD_IF_ERROR(rc);
        }
        LocalLine line;
        double error = 0.0;
        if (Plain || far_.empty() || keptFarPoints().empty()) {
            CFIT_FORWARD_IF_ERROR(sums_.closedFormLine(line));
            error = sums_.rmsError(line);
        } else {
            CFIT_FORWARD_IF_ERROR(joinedSums(sums_, keptFar_).closedFormLine(line));
            const double kept = static_cast<double>(count_ - excludedCount_);
            error = std::sqrt(splitResidualSum(sums_, keptFar_) / kept);
        }
        if (!(error < *out_.rmsError)) return cmath_ok;  // ties keep the earlier set
        if (!line.finite()) return cmath_ok;
        *out_.rmsError = error;
        best_ = tuple_;
        bestLine_ = line;
        haveBest_ = true;
        return storeLine(line, sums_.origin(), out_.line);
    }

    int32_t writeIgnoredIndices() {
        int32_t rc = cstd_vector32_resize(out_.ignoredIndices, 0);
        for (const int32_t index : best_) {
            if (rc < 0) break;
            if (index != kNoIndex) rc = cstd_vector32_pushBack(out_.ignoredIndices, &index);
        }
        return rc;
    }

    std::span<const cmath_vect> points_;
    int32_t count_;
    int32_t excludedCount_;
    FitOutputs out_;
    LineSums sums_;  // the points counted, far points aside
    std::array<int32_t, kMaxExcluded> tuple_{kNoIndex, kNoIndex, kNoIndex};
    std::array<int32_t, kMaxExcluded> best_{kNoIndex, kNoIndex, kNoIndex};
    LocalLine bestLine_;
    bool haveBest_ = false;
    cfit::Vector<int32_t> far_;    // in increasing index order
    cfit::Vector<bool> isFar_;     // filled only when there are far points
    cfit::Vector<cmath_vect> keptFar_;
    cfit::Vector<bool> wild_;  // offsets that overflow; filled only when there are any
    int32_t wildCount_ = 0;
    bool freshSumsHelp_ = true;
    bool watchRemovals_ = true;
    double candidates_ = 1.0;
    double evaluated_ = 0.0;
    int32_t sinceCheck_ = 0;
    bool tokenStopped_ = false;
};

}  // namespace

int32_t fitExhaustive(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out) {
    if (numIgnore < 0 || numIgnore > kMaxExcluded) return csys_err_badArgument;
    if (prunedExclusionServes(points, numIgnore)) return fitPrunedExclusion(points, numIgnore, out);
    return ExhaustiveSearch(points, numIgnore, out).run();
}

}  // namespace cfit::line
