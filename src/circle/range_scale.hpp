// Exact rescaling of the moment-sum fits. Their sums hold cubes and their
// solves fourth powers of the points' offsets, which overflow beyond about
// 1e77 and fall into subnormals below about 1e-77 (weights likewise): a
// fit whose offsets or weights lie outside a safe range runs on copies
// scaled by a power of two, which changes no digit, and its circle and
// error are scaled back. Data within the range is fitted as it is, so its
// results keep every bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/circle/circle_moments.hpp"
#include "src/frame/vector.hpp"

namespace cfit::circle {

// Magnitudes (of offsets, weights, mean squares as their square roots) in
// [2^-kSafeExponent, 2^kSafeExponent] are fitted unscaled.
inline constexpr int kSafeExponent = 100;

inline bool inSafeRange(double magnitude) {
    return magnitude >= std::ldexp(1.0, -kSafeExponent) &&
           magnitude <= std::ldexp(1.0, kSafeExponent);
}

// The power of two that maps magnitude into [0.5, 1); 1 for a magnitude
// already in the safe range, zero, or not finite.
inline double rangeScale(double magnitude) {
    if (!(magnitude > 0.0) || !std::isfinite(magnitude) || inSafeRange(magnitude)) return 1.0;
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    return std::ldexp(1.0, -exponent);
}

// The largest coordinate offset of the points from reference; NaN when a
// coordinate is not finite (no scale then helps).
inline double largestOffset(std::span<const cmath_vect> points, const cmath_vect& reference) {
    double largest = 0.0;
    for (const cmath_vect& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nan("");
        largest = std::max({largest, std::fabs(p.x - reference.x), std::fabs(p.y - reference.y)});
    }
    return largest;
}

inline cmath_circle scaledCircle(const cmath_circle& c, double s) {
    return cmath_circle{{c.center.x * s, c.center.y * s}, c.radius * s};
}

// The weighted RMS distance of the points from circle (every weight 1 for
// null weights), measured as weightedCircleRms does; when that overflows
// (or is not finite) for finite points, circle and weights, again with the
// offsets and weights scaled by powers of two into the safe range. NaN
// when no scale helps.
inline double finiteCircleRms(const cmath_circle& circle, std::span<const cmath_vect> points,
                              const double* weights) {
    const double plain = weightedCircleRms(circle, points, weights);
    if (std::isfinite(plain) || !finiteCircle(circle)) return plain;
    double largestWeight = 0.0;
    for (std::size_t i = 0; weights != nullptr && i < points.size(); ++i) {
        if (!std::isfinite(weights[i])) return plain;
        largestWeight = std::max(largestWeight, weights[i]);
    }
    const double s = rangeScale(std::max(largestOffset(points, circle.center), circle.radius));
    const double ws = weights != nullptr ? rangeScale(largestWeight) : 1.0;
    double sum = 0.0, weightSum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double w = weights != nullptr ? weights[i] * ws : 1.0;
        const double dx = (points[i].x - circle.center.x) * s, dy = (points[i].y - circle.center.y) * s;
        const double d = std::sqrt(dx * dx + dy * dy) - circle.radius * s;
        sum += w * d * d;
        weightSum += w;
    }
    return std::sqrt(sum / weightSum) / s;
}

// The points times scale, a power of two (so no digit changes).
inline Vector<cmath_vect> scaledPoints(std::span<const cmath_vect> points, double scale) {
    Vector<cmath_vect> scaled(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        scaled[i] = cmath_vect{points[i].x * scale, points[i].y * scale};
    return scaled;
}

// The weights times scale, a power of two.
inline Vector<double> scaledWeights(const double* weights, std::size_t count, double scale) {
    Vector<double> scaled(count);
    for (std::size_t i = 0; i < count; ++i) scaled[i] = weights[i] * scale;
    return scaled;
}

}  // namespace cfit::circle
