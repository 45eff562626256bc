// The shortest distance from a point to an ellipse and the nearest point on
// it, in the ellipse's own axes: the closest point x of y satisfies
// y - x = t * (x0 / e0^2, x1 / e1^2), which for a point folded into the first
// quadrant has one root t >= -e1^2 of
//   G(s) = (r0 z0 / (s + r0))^2 + (z1 / (s + 1))^2 - 1,
// s = t / e1^2, r0 = (e0 / e1)^2, z = (y0 / e0, y1 / e1), with e0 >= e1.
// G is convex and decreasing there, so Newton's iteration from the left end
// of the root's bracket climbs to the root without overshooting; bisection
// takes over should rounding push a step outside the bracket. Roots near
// s = -1 are sought as s + 1. The differences y - x are formed as
// y0 s / (s + r0) and y1 s / (s + 1), and the nearest point as
// y0 r0 / (s + r0) and y1 / (s + 1), so that neither is a difference of
// large numbers: they keep their digits for points near the ellipse, near
// the centre and far away. Points on an axis and circles are solved in closed form.
#pragma once

#include <cmath>
#include <limits>
#include <utility>

namespace cfit::ellipse {

struct NearestPoint {
    double distance;  // signed: positive outside the ellipse, negative inside
    double x0, x1;    // the nearest point, in the same axes as the point
};

// sqrt(x^2 + y^2), through hypot only where the squares leave the normal
// range (hypot costs several times more).
inline double planeLength(double x, double y) {
    const double squares = x * x + y * y;
    if (squares >= std::numeric_limits<double>::min() && squares <= std::numeric_limits<double>::max())
        return std::sqrt(squares);
    return std::hypot(x, y);
}

// Newton steps beyond which bisection alone finishes the root.
inline constexpr int kNewtonSteps = 128;
inline constexpr int kBisectionSteps = 1100;

// The root of H(w) = (A / (w + c0))^2 + (B / (w + c1))^2 - 1 in [low, high],
// with H(low) >= 0 >= H(high) and both poles left of low. A value of H of
// the wrong sign where Newton's iteration stands can come from rounding
// alone: the root lies within rounding of it.
inline double nearestPointRoot(double A, double c0, double B, double c1, double low, double high) {
    const auto h = [&](double w) {
        const double p = A / (w + c0), q = B / (w + c1);
        return p * p + q * q - 1.0;
    };
    // One tangent step from the right end lands left of the root (H is
    // convex) and, for points far out or near the ellipse, close to it.
    {
        const double i0 = 1.0 / (high + c0), i1 = 1.0 / (high + c1);
        const double p = A * i0, q = B * i1;
        const double value = p * p + q * q - 1.0;
        // H(high) <= 0 holds exactly; a value of 0 or above is rounding at
        // the root.
        if (!(value < 0.0)) return high;
        const double tangent = high + value / (2.0 * (p * p * i0 + q * q * i1));
        if (tangent > low && tangent < high) low = tangent;
    }
    double w = low;
    for (int step = 0; step < kNewtonSteps; ++step) {
        const double i0 = 1.0 / (w + c0), i1 = 1.0 / (w + c1);
        const double p = A * i0, q = B * i1;
        const double value = p * p + q * q - 1.0;
        if (value <= 0.0) return w;
        low = w;
        const double next = w + value / (2.0 * (p * p * i0 + q * q * i1));
        if (std::isnan(next)) break;  // squares that overflowed: bisection finishes
        if (!(next > w)) return w;    // the step no longer moves: the root to rounding
        if (!(next < high)) break;    // past the bracket: bisection finishes
        w = next;
    }
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double middle = 0.5 * (low + high);
        if (!(middle > low && middle < high)) break;
        const double value = h(middle);
        if (value > 0.0) {
            low = middle;
        } else if (value < 0.0) {
            high = middle;
        } else {
            return middle;
        }
    }
    return 0.5 * (low + high);
}

// The nearest point of y (y0 >= 0, y1 >= 0) on the ellipse of radii
// e0 >= e1 > 0.
inline NearestPoint nearestInFirstQuadrant(double e0, double e1, double y0, double y1) {
    if (e0 == e1) {
        const double r = planeLength(y0, y1);
        if (r == 0.0) return {-e0, e0, 0.0};
        return {r - e0, e0 * (y0 / r), e0 * (y1 / r)};
    }
    if (y1 > 0.0) {
        if (y0 > 0.0) {
            const double z0 = y0 / e0, z1 = y1 / e1;
            const double g = z0 * z0 + z1 * z1 - 1.0;
            if (g == 0.0) return {0.0, y0, y1};
            const double ratio = e0 / e1, r0 = ratio * ratio;
            const double A = r0 * z0;
            // Roots near -1 (points near the centre, or near the major axis
            // inside the evolute) are sought as q = s + 1, so that the small
            // s + 1 keeps its digits; the others as s, which keeps its own
            // near the ellipse.
            const double halfway = (A / (r0 - 0.5)) * (A / (r0 - 0.5)) + 4.0 * z1 * z1 - 1.0;
            if (g < 0.0 && !(halfway > 0.0)) {
                const double r0Less1 = (e0 - e1) * (e0 + e1) / (e1 * e1);
                const double q = nearestPointRoot(A, r0Less1, z1, 0.0, z1, 0.5);
                const double s = q - 1.0;
                const double d0 = y0 * (s / (q + r0Less1)), d1 = y1 * (s / q);
                return {-planeLength(d0, d1), y0 * (r0 / (q + r0Less1)), y1 / q};
            }
            const double low = g < 0.0 ? -0.5 : 0.0;
            const double high = g < 0.0 ? 0.0 : planeLength(A, z1) - 1.0;
            const double s = nearestPointRoot(A, r0, z1, 1.0, low, high);
            const double d0 = y0 * (s / (s + r0)), d1 = y1 * (s / (s + 1.0));
            const double length = planeLength(d0, d1);
            return {s < 0.0 ? -length : length, y0 * (r0 / (s + r0)), y1 / (s + 1.0)};
        }
        return {y1 - e1, 0.0, e1};
    }
    // On the major axis: inside the evolute's reach the nearest point lies
    // off the axis, else it is the axis's end.
    const double numerator = e0 * y0, denominator = (e0 - e1) * (e0 + e1);
    if (numerator < denominator) {
        const double share = numerator / denominator;
        const double x0 = e0 * share, x1 = e1 * std::sqrt((1.0 - share) * (1.0 + share));
        return {-planeLength(x0 - y0, x1), x0, x1};
    }
    return {y0 - e0, e0, 0.0};
}

// The nearest point of (u, v) on the ellipse u^2 / a^2 + v^2 / b^2 = 1,
// a, b > 0 in either order.
inline NearestPoint nearestOnEllipse(double a, double b, double u, double v) {
    const bool swapped = a < b;
    if (swapped) {
        std::swap(a, b);
        std::swap(u, v);
    }
    NearestPoint n = nearestInFirstQuadrant(a, b, std::fabs(u), std::fabs(v));
    n.x0 = std::copysign(n.x0, u);
    n.x1 = std::copysign(n.x1, v);
    if (swapped) std::swap(n.x0, n.x1);
    return n;
}

}  // namespace cfit::ellipse
