// The robust circle fits with nothing left out: every point in the fit,
// the radius free (two passes of the moment sums) or fixed (one pass, then
// the centre refinement), each rescaled exactly when the points' spread
// lies outside the safe range.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/circle/all_points_fit.hpp"
#include "src/circle/candidate_centres.hpp"
#include "src/circle/circle_moments.hpp"
#include "src/circle/fixed_radius_moments.hpp"
#include "src/circle/range_scale.hpp"

namespace cfit::circle {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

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
    const auto scaled = scaledPoints(points, scale);
    cmath_circle circle = *out.circle;
    double rms = kInfinity;
    CFIT_FORWARD_IF_ERROR(fit(std::span<const cmath_vect>(scaled), FitOutputs{&circle, &rms, out.ignoredIndices}));
    const cmath_circle back = scaledCircle(circle, 1.0 / scale);
    const double rmsBack = rms / scale;
    if (!finiteCircle(back) || !std::isfinite(rmsBack)) return cmath_err_degenerate;
    *out.circle = back;
    *out.rmsError = rmsBack;
    return cmath_ok;
}

}  // namespace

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

namespace {

// Whether some triple gives a fixed-radius candidate centre, looked for in
// the search's order with its attention polls: the search ends after the
// third-point loop of the first pair of distinct points.
int32_t anyFixedRadiusCandidate(std::span<const cmath_vect> points, bool& found) {
    found = false;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i + 2 < n; ++i) {
        // cfit.h: one poll per first index (CircleRobustAttention.PolledOncePerFirstIndex).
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

}  // namespace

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

}  // namespace cfit::circle
