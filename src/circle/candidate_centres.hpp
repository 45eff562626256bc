// Candidate centres of the robust circle searches: the circumcentre of a
// point triple (free radius) and the crossing of two perpendicular
// bisectors (fixed radius); the circumcentre is cfit::circumcentreBySine.
#pragma once

#include <optional>

#include "cfit.h"
#include "src/frame/geometry.hpp"

namespace cfit::circle {

// The perpendicular bisector of P[i]P[j]: its midpoint, unit direction and
// the normal (-d.y, d.x) of the pair's difference d.
struct Bisector {
    cmath_vect mid;
    cmath_vect unit;
    cmath_vect normal;
};

inline std::optional<Bisector> bisector(const cmath_vect& pi, const cmath_vect& pj) {
    const cmath_vect d = minus(pj, pi);
    const cmath_vect normal{-d.y, d.x};
    if (normal.x == 0.0 && normal.y == 0.0) return std::nullopt;
    cmath_vect unit;
    if (cmath_vect_getUnit(&normal, &unit) < 0) return std::nullopt;
    return Bisector{{(pi.x + pj.x) * 0.5, (pi.y + pj.y) * 0.5}, unit, normal};
}

// Where the bisectors of P[i]P[j] and P[i]P[k] meet; none when P[k]
// coincides with P[i] or P[j] or the three points are collinear.
inline std::optional<cmath_vect> bisectorCrossing(const Bisector& ij, const cmath_vect& pi,
                                                  const cmath_vect& pk) {
    const cmath_vect d2 = minus(pk, pi);
    const cmath_vect normal2{-d2.y, d2.x};
    if (normal2.x == 0.0 && normal2.y == 0.0) return std::nullopt;
    if (samePoint(normal2, ij.normal)) return std::nullopt;
    const double t = dot(ij.unit, d2);
    if (cmath_double_equal(t, 0.0) != 0) return std::nullopt;
    const cmath_vect mik{(pi.x + pk.x) * 0.5, (pi.y + pk.y) * 0.5};
    const double along = dot(minus(mik, ij.mid), d2) / t;
    return cmath_vect{ij.mid.x + ij.unit.x * along, ij.mid.y + ij.unit.y * along};
}

}  // namespace cfit::circle
