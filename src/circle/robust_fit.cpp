// The robust circle search, for the entry points: the working storage, the
// search at a safe scale, and the fits of all points when nothing is left
// out.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/circle/all_points_fit.hpp"
#include "src/circle/range_scale.hpp"
#include "src/circle/robust_fit.hpp"
#include "src/circle/seen_windows.hpp"
#include "src/circle/window_memo.hpp"
#include "src/circle/window_search.hpp"
#include "src/frame/vector.hpp"

namespace cfit::circle {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Slots of the table of fitted windows: about four per window of one
// triple for every point, within these bounds.
constexpr std::size_t kMinRememberedSlots = 64;
constexpr std::size_t kMaxRememberedSlots = 4096;

// Windows are remembered when the left-out sets are small and every point
// is finite: a NaN or infinite coordinate makes errors that compare as no
// others do, and those searches run as written.
bool remembersWindows(std::span<const cmath_vect> points, std::size_t excluded) {
    if (excluded == 0 || excluded > kMaxRememberedExcluded) return false;
    return std::all_of(points.begin(), points.end(), [](const cmath_vect& p) {
        return std::isfinite(p.x) && std::isfinite(p.y);
    });
}

// Builds the working storage and runs the search; finish(search, best
// window) turns a successful search into the output circle.
template <class Geometry, class Finish>
int32_t searchWindows(std::span<const cmath_vect> points, std::size_t kept, Geometry geometry,
                      FitOutputs out, Finish&& finish) {
    const std::size_t excluded = points.size() - kept;
    const bool remembers = remembersWindows(points, excluded);
    const std::size_t slots =
        remembers ? std::clamp<std::size_t>(std::bit_ceil(4 * points.size() * (excluded + 1)),
                                            kMinRememberedSlots, kMaxRememberedSlots)
                  : 0;
    Vector<cmath_pointDiffDotIndex> records(points.size()), sortScratch(points.size());
    Vector<cmath_vect> window(kept), best(kept);
    Vector<uint64_t> seenHashes(slots);
    Vector<cmath_circle> seenCircles(slots);
    Vector<int32_t> seenSets(slots * excluded), excludedSets(remembers ? 2 * excluded : 0);
    Vector<double> distances(remembers ? points.size() : 0);
    Workspace work;
    work.records = records;
    work.sortScratch = sortScratch;
    work.window = window;
    work.best = best;
    if (remembers) {
        work.distances = distances;
        const std::span<int32_t> sortedSets(excludedSets);
        work.memo = WindowMemo(SeenWindows(seenHashes, seenCircles, seenSets, excluded),
                               sortedSets.first(excluded), sortedSets.last(excluded));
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
}

// numIgnore + 3 points at least; the count of kept points.
int32_t keptCount(std::span<const cmath_vect> points, int32_t numIgnore, std::size_t& kept) {
    if (numIgnore < 0) return csys_err_badArgument;
    const std::size_t excluded = static_cast<std::size_t>(numIgnore);
    if (points.size() < excluded + kMinKept) return cmath_err_tooFewPoints;
    kept = points.size() - excluded;
    return cmath_ok;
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
    cfit::Vector<cmath_vect> sample;
    const std::size_t step = points.size() / kSpreadSamples + 1;
    for (std::size_t i = 0; i < points.size(); i += step)
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) sample.push_back(points[i]);
    if (sample.empty()) return 0.0;
    cfit::Vector<double> values(sample.size());
    for (std::size_t i = 0; i < sample.size(); ++i) values[i] = sample[i].x;
    const double mx = medianInPlace(values);
    for (std::size_t i = 0; i < sample.size(); ++i) values[i] = sample[i].y;
    const double my = medianInPlace(values);
    for (std::size_t i = 0; i < sample.size(); ++i)
        values[i] = std::max(std::fabs(sample[i].x - mx), std::fabs(sample[i].y - my));
    const double spread = medianInPlace(values);
    return spread > 0.0 ? spread : *std::max_element(values.begin(), values.end());
}

// Runs search(points, scale, outputs) on the points as they are when their
// spread lies in the safe range, else on a copy exactly rescaled, whose
// circle and error (also a stopped search's best so far) are scaled back.
template <class Search>
int32_t searchAtSafeScale(std::span<const cmath_vect> points, FitOutputs out, Search&& search) {
    const double scale = rangeScale(robustSpread(points));
    if (scale == 1.0) return search(points, 1.0, out);
    const auto scaled = scaledPoints(points, scale);
    const double unwritten = std::nan("");
    cmath_circle circle{{unwritten, unwritten}, unwritten};
    double rms = kInfinity;
    const int32_t rc = search(std::span<const cmath_vect>(scaled), scale, FitOutputs{&circle, &rms, out.ignoredIndices});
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
            pts, kept, FixedRadius{r}, o,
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
