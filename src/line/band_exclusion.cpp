// Total-least-squares line with band exclusion: the kept points are the
// best run of consecutive offsets along the normal of a line through two
// input points.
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
        : points_(points), kept_(kept), work_(work), out_(out), sums_(referencePoint(points)) {}

    int32_t run() {
        CFIT_FORWARD_IF_ERROR(forEachCandidatePair(points_, [&](const PairDirection& pair) {
            orderAlong(points_, sums_.origin(), pair.normal, work_.records, work_.sortScratch,
                       windowCount());
            return evaluateWindows();
        }));
        if (!haveBest_) return cmath_err_degenerate;
        *out_.rmsError = pointwiseRms();
        return storeLine(best_, sums_.origin(), out_.line);
    }

private:
    // Window t holds records t to t + kept - 1; the sums slide one record
    // per window.
    int32_t evaluateWindows() {
        const std::span<const cmath_pointDotIndex> records = work_.records;
        const std::size_t windows = windowCount();
        sums_.clear();
        for (std::size_t r = 0; r < kept_; ++r) sums_.add(records[r].point);
        for (std::size_t t = 0; t < windows; ++t) {
            if (t > 0) sums_.replace(records[t - 1].point, records[t + kept_ - 1].point);
            LocalLine line;
            if (sums_.closedFormLine(line) < 0) continue;  // a degenerate window is skipped
            const double error = sums_.rmsError(line);
            if (error >= *out_.rmsError) continue;  // ties keep the earlier window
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
    LineSums sums_;
    LocalLine best_;
    bool haveBest_ = false;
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

    cstd_vector records, sortScratch;
    cstd_vector_cmath_vect bestWindow;
    return withCleanup<3>([&](auto& cleanup) -> int32_t {
        BandWorkspace work;
        CFIT_FORWARD_IF_ERROR(createRecords(cleanup, records, points.size(), work.records));
        CFIT_FORWARD_IF_ERROR(createRecords(cleanup, sortScratch, points.size(), work.sortScratch));
        CFIT_FORWARD_IF_ERROR(
            cstd_vector_cmath_vect_construct(&bestWindow, static_cast<int64_t>(kept)));
        cleanup.template always<cstd_vector_cmath_vect_destruct>(&bestWindow);
        cmath_vect* window = nullptr;
        CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBegin(&bestWindow, &window));
        work.bestWindow = {window, kept};
        return BandSearch(points, kept, work, out).run();
    });
}

}  // namespace cfit::line
