// Total-least-squares line with exhaustive exclusion of up to three points.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/line/line_fits.hpp"
#include "src/line/line_sums.hpp"
#include "src/line/pruned_exclusion.hpp"

namespace cfit::line {
namespace {

constexpr int32_t kMaxExcluded = 3;
constexpr int32_t kNoIndex = -1;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Enumerates the excluded tuples i < j < l in lexicographic order. Each
// index's point leaves the running sums when its loop reaches it and comes
// back when the loop moves on, so every candidate costs one closed-form
// solve and one residual sum whatever the number of points.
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
            // A search that fails or is stopped part-way also reports its
            // best candidate's error measured on the points.
            const int32_t rc = excludeFrom<0>(0);
            if (haveBest_) *out_.rmsError = keptPointsRms();
            CFIT_FORWARD_IF_ERROR(rc);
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
    template <int32_t Depth>
    int32_t excludeFrom(int32_t first) {
        static_assert(Depth < kMaxExcluded);
        const int32_t last = count_ - excludedCount_ + Depth;
        for (int32_t index = first; index <= last; ++index) {
            if constexpr (Depth == 0) CFIT_FORWARD_IF_ERROR(csys_attention_check());
            tuple_[Depth] = index;
            const cmath_vect& p = points_[static_cast<std::size_t>(index)];
            sums_.remove(p);
            int32_t rc = cmath_ok;
            if constexpr (Depth + 1 < kMaxExcluded) {
                rc = Depth + 1 < excludedCount_ ? excludeFrom<Depth + 1>(index + 1)
                                                : evaluateCandidate();
            } else {
                rc = evaluateCandidate();
            }
            sums_.add(p);
            CFIT_FORWARD_IF_ERROR(rc);
        }
        return cmath_ok;
    }

    // A kept set that determines no line fails the whole search.
    int32_t evaluateCandidate() {
        LocalLine line;
        CFIT_FORWARD_IF_ERROR(sums_.closedFormLine(line));
        const double error = sums_.rmsError(line);
        if (error >= *out_.rmsError) return cmath_ok;  // ties keep the earlier set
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
    LineSums sums_;
    std::array<int32_t, kMaxExcluded> tuple_{kNoIndex, kNoIndex, kNoIndex};
    std::array<int32_t, kMaxExcluded> best_{kNoIndex, kNoIndex, kNoIndex};
    LocalLine bestLine_;
    bool haveBest_ = false;
};

}  // namespace

int32_t fitExhaustive(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out) {
    if (numIgnore < 0 || numIgnore > kMaxExcluded) return csys_err_badArgument;
    if (prunedExclusionServes(points, numIgnore)) return fitPrunedExclusion(points, numIgnore, out);
    return ExhaustiveSearch(points, numIgnore, out).run();
}

}  // namespace cfit::line
