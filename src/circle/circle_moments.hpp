// The circle moment sums with their closed-form (Kasa) solve, and the
// weighted RMS distance of points from a circle.
//
// The sums hold coordinates relative to a reference point near the data:
// sums of raw powers lose every digit of the fit once the points sit far
// from the origin compared with their spread.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"

namespace cfit::circle {

// Relative tolerance of the solve's determinant test, against the squared
// spread (Sxx + Syy)^2 of the points about the reference point.
constexpr double kKasaDeterminantTolerance = 1e-12;

inline bool finiteCircle(const cmath_circle& c) {
    return std::isfinite(c.center.x) && std::isfinite(c.center.y) && std::isfinite(c.radius);
}

// Sum of weights and weighted sums of dx, dy, dx^2, dy^2, dx*dy, z*dx and
// z*dy with (dx, dy) the offset from the reference point and z = dx^2 + dy^2.
// Unweighted use takes every weight as 1, so s counts the points.
struct CircleMoments {
    cmath_vect reference{0.0, 0.0};
    double s = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    double sxz = 0.0;
    double syz = 0.0;

    // Empty sums about the origin.
    int32_t init() {
        CFIT_FORWARD_IF_ERROR(cmath_vect_init(&reference, 0.0, 0.0));
        s = sx = sy = sxx = syy = sxy = sxz = syz = 0.0;
        return cmath_ok;
    }

    void addWeighted(const cmath_vect& p, double w) {
        const double dx = p.x - reference.x, dy = p.y - reference.y;
        const double z = dx * dx + dy * dy;
        s += w;
        sx += w * dx;
        sy += w * dy;
        sxx += w * dx * dx;
        syy += w * dy * dy;
        sxy += w * dx * dy;
        sxz += w * z * dx;
        syz += w * z * dy;
    }

    void add(const cmath_vect& p) { addWeighted(p, 1.0); }

    // Whether every sum is finite: sums that overflowed cannot be slid.
    bool finite() const {
        return std::isfinite(s) && std::isfinite(sx) && std::isfinite(sy) &&
               std::isfinite(sxx) && std::isfinite(syy) && std::isfinite(sxy) &&
               std::isfinite(sxz) && std::isfinite(syz);
    }

    // Adding with weight -1 subtracts exactly the terms add put in (negation
    // is exact), so a removed point leaves the sums as they were before it.
    void remove(const cmath_vect& p) { addWeighted(p, -1.0); }

    // The circle x^2 + y^2 + D x + E y + F = 0 (in offsets from the
    // reference) minimising sum w (z + D dx + E dy + F)^2, by Cramer's rule on
    // its 3x3 normal equations. cmath_err_degenerate, with out untouched, for
    // a zero or NaN weight sum and for a determinant that vanishes against
    // the squared spread (collinear or coincident points), and for a circle
    // that is not finite (sums that overflowed, or NaN and infinite input).
    int32_t solve(cmath_circle& out) const {
        const double a11 = s * syy - sy * sy;
        const double a12 = sx * sy - s * sxy;
        const double a13 = sy * sxy - sx * syy;
        const double a22 = s * sxx - sx * sx;
        const double a23 = sx * sxy - sxx * sy;
        const double a33 = sxx * syy - sxy * sxy;
        if (s == 0.0 || std::isnan(s)) return cmath_err_degenerate;
        const double det = sx * a13 + sy * a23 + s * a33;
        const double spread = sxx + syy;
        if (cmath_double_epsilonEqual(det, 0.0, spread * spread * kKasaDeterminantTolerance) != 0)
            return cmath_err_degenerate;
        const double k = -1.0 / det;
        const double mxz = k * sxz, myz = k * syz, mz = k * spread;
        const double d = a11 * mxz + a12 * myz + a13 * mz;
        const double e = a12 * mxz + a22 * myz + a23 * mz;
        const double f = a13 * mxz + a23 * myz + a33 * mz;
        const cmath_circle circle{{reference.x - 0.5 * d, reference.y - 0.5 * e},
                                  // |.| first: rounding may leave the square slightly negative.
                                  std::sqrt(std::fabs(0.25 * (d * d + e * e) - f))};
        if (!finiteCircle(circle)) return cmath_err_degenerate;
        out = circle;
        return cmath_ok;
    }
};

// sqrt(sum w (|p - c| - r)^2 / sum w) over the points in order, every
// weight 1 when weights is null. No guard: no points or a zero weight sum
// give NaN.
inline double weightedCircleRms(const cmath_circle& circle, std::span<const cmath_vect> points,
                                const double* weights) {
    double sum = 0.0, weightSum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double w = weights != nullptr ? weights[i] : 1.0;
        const double dx = points[i].x - circle.center.x, dy = points[i].y - circle.center.y;
        const double d = std::sqrt(dx * dx + dy * dy) - circle.radius;
        sum += w * d * d;
        weightSum += w;
    }
    return std::sqrt(sum / weightSum);
}

// Partial sums kept side by side in the one-pass loops below: independent
// chains the compiler can vectorise, combined in a fixed order at the end,
// so the same points always give the same bits.
inline constexpr std::size_t kSumLanes = 4;

// The moment sums of all points about reference, point p going to partial
// sum p mod kSumLanes.
inline CircleMoments momentsAbout(std::span<const cmath_vect> points, const cmath_vect& reference) {
    double s[kSumLanes] = {}, sx[kSumLanes] = {}, sy[kSumLanes] = {}, sxx[kSumLanes] = {},
           syy[kSumLanes] = {}, sxy[kSumLanes] = {}, sxz[kSumLanes] = {}, syz[kSumLanes] = {};
    const auto addTo = [&](std::size_t lane, const cmath_vect& p) {
        const double dx = p.x - reference.x, dy = p.y - reference.y;
        const double z = dx * dx + dy * dy;
        s[lane] += 1.0;
        sx[lane] += dx;
        sy[lane] += dy;
        sxx[lane] += dx * dx;
        syy[lane] += dy * dy;
        sxy[lane] += dx * dy;
        sxz[lane] += z * dx;
        syz[lane] += z * dy;
    };
    const std::size_t blocked = points.size() - points.size() % kSumLanes;
    for (std::size_t i = 0; i < blocked; i += kSumLanes)
        for (std::size_t lane = 0; lane < kSumLanes; ++lane) addTo(lane, points[i + lane]);
    for (std::size_t i = blocked; i < points.size(); ++i) addTo(i - blocked, points[i]);
    CircleMoments sums;
    sums.reference = reference;
    for (std::size_t lane = 0; lane < kSumLanes; ++lane) {
        sums.s += s[lane];
        sums.sx += sx[lane];
        sums.sy += sy[lane];
        sums.sxx += sxx[lane];
        sums.syy += syy[lane];
        sums.sxy += sxy[lane];
        sums.sxz += sxz[lane];
        sums.syz += syz[lane];
    }
    return sums;
}

// sqrt(sum (|p - c| - r)^2 / n) over all points, in kSumLanes partial sums.
// No guard: no points give NaN.
inline double circleRms(const cmath_circle& circle, std::span<const cmath_vect> points) {
    double sum[kSumLanes] = {};
    const auto addTo = [&](std::size_t lane, const cmath_vect& p) {
        const double dx = p.x - circle.center.x, dy = p.y - circle.center.y;
        const double d = std::sqrt(dx * dx + dy * dy) - circle.radius;
        sum[lane] += d * d;
    };
    const std::size_t blocked = points.size() - points.size() % kSumLanes;
    for (std::size_t i = 0; i < blocked; i += kSumLanes)
        for (std::size_t lane = 0; lane < kSumLanes; ++lane) addTo(lane, points[i + lane]);
    for (std::size_t i = blocked; i < points.size(); ++i) addTo(i - blocked, points[i]);
    double total = 0.0;
    for (const double part : sum) total += part;
    return std::sqrt(total / static_cast<double>(points.size()));
}

}  // namespace cfit::circle
