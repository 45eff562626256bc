// Minimum-zone line with band exclusion: the mid-line of the narrowest band,
// parallel to a line through two input points, that holds a run of
// n - numIgnore consecutive offsets.
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/frame/cleanup_list.hpp"
#include "src/line/candidate_bands.hpp"
#include "src/line/line_fits.hpp"
#include "src/line/line_sums.hpp"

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

}  // namespace

int32_t fitMinimumZone(std::span<const cmath_vect> points, int32_t numIgnore, FitOutputs out) {
    *out.rmsError = kInfinity;
    if (numIgnore < 0) return csys_err_badArgument;
    const std::size_t excluded = static_cast<std::size_t>(numIgnore);
    // An empty band has no mid-line.
    if (excluded >= points.size()) return cmath_err_degenerate;
    const std::size_t kept = points.size() - excluded;

    cstd_vector records, sortScratch;
    return withCleanup<2>([&](auto& cleanup) -> int32_t {
        std::span<cmath_pointDotIndex> recordView, scratchView;
        CFIT_FORWARD_IF_ERROR(createRecords(cleanup, records, points.size(), recordView));
        CFIT_FORWARD_IF_ERROR(createRecords(cleanup, sortScratch, points.size(), scratchView));
        return ZoneSearch(points, kept, recordView, scratchView, out).run();
    });
}

}  // namespace cfit::line
