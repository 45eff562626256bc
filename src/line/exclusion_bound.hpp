// A lower bound on the residual sum of the best line through a point set
// with some of its points left out, over an arc of line normals.
//
// The bound. Let C be the scatter matrix of the m points counted, about
// their centroid c, and S a set of r of them with the other m - r points
// K. For a unit normal u, with v_p = p - c,
//   u.C_K.u = u.C.u - sum_S (u.v_p)^2 - (sum_S u.v_p)^2 / (m - r)
//          >= u.C.u - m / (m - r) * sum_S (u.v_p)^2
// (Cauchy-Schwarz: (sum_S u.v_p)^2 <= r * sum_S (u.v_p)^2). The residual sum
// of K's best line is u*.C_K.u* at its normal u*. So if u* lies in an arc
// I of normals, that residual sum is at least
//   min_I u.C.u - m / (m - r) * sum_S w_p(I),  w_p(I) = max_I (u.v_p)^2,
// and at least min_I u.C.u less m / (m - r) times the r largest w_p(I) for
// every S. An arc whose bound exceeds the best residual sum found is
// dropped; in the others a set can beat the best only if its w_p(I) sum to
// at least need = (min_I u.C.u - best) (m - r) / m, so one of its points has
// w_p(I) >= need / r. The search tries each such point and applies the
// same bound to the m - 1 points left and r - 1 points to exclude, with
// their own scatter, down to complete sets, which are evaluated.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "cfit.h"
#include "src/line/line_sums.hpp"

namespace cfit::line {

inline constexpr double kPi = 3.14159265358979323846;

// An arc [from, to] of normal angles, narrower than a quarter turn.
struct NormalArc {
    double from;
    double to;
};

inline cmath_vect arcNormal(double angle) { return {std::cos(angle), std::sin(angle)}; }

// min over the arc of u.C.u, u = (cos a, sin a): (xx + yy) / 2 + R cos(2a - beta).
inline double smallestQuadratic(const LineSums::Scatter& c, const NormalArc& arc) {
    const double mean = 0.5 * (c.xx + c.yy), half = 0.5 * (c.xx - c.yy);
    const double radius = std::hypot(half, c.xy);
    const double beta = std::atan2(c.xy, half);
    auto at = [&](double a) { return mean + radius * std::cos(2.0 * a - beta); };
    double low = std::min(at(arc.from), at(arc.to));
    // The minimum lies where 2a - beta = pi (mod 2 pi).
    double a = 0.5 * (beta + kPi);
    a -= kPi * std::floor((a - arc.from) / kPi);
    if (a <= arc.to) low = mean - radius;
    return low;
}

// w(I) = max over the arc from u1 to u2 of (u.v)^2.
inline double largestProjection(const cmath_vect& v, const cmath_vect& u1, const cmath_vect& u2) {
    const double s1 = u1.x * v.y - u1.y * v.x, s2 = u2.x * v.y - u2.y * v.x;
    if (s1 * s2 <= 0.0) return v.x * v.x + v.y * v.y;  // v or -v lies in the arc
    const double p1 = u1.x * v.x + u1.y * v.y, p2 = u2.x * v.x + u2.y * v.y;
    return std::max(p1 * p1, p2 * p2);
}

}  // namespace cfit::line
