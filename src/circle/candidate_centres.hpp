// Candidate centres of the robust circle searches: the circumcentre of a
// point triple (free radius) and the crossing of two perpendicular
// bisectors (fixed radius), with the small vector helpers they use.
#pragma once

#include <optional>

#include "cfit.h"

namespace cfit::circle {

// A triple is collinear when the squared sine of its angle at P[j] is below
// this; relative, so that the test is the same at every scale.
constexpr double kCollinearSineSquared = 1e-10;

inline cmath_vect minus(const cmath_vect& a, const cmath_vect& b) { return {a.x - b.x, a.y - b.y}; }
inline double dot(const cmath_vect& a, const cmath_vect& b) { return a.x * b.x + a.y * b.y; }
inline bool samePoint(const cmath_vect& a, const cmath_vect& b) { return a.x == b.x && a.y == b.y; }

// Centre of the circle through P[i], P[j], P[k]; none for a collinear (or
// NaN) triple.
inline std::optional<cmath_vect> circumcentre(const cmath_vect& pi, const cmath_vect& pj,
                                              const cmath_vect& pk) {
    const cmath_vect a = minus(pk, pj), b = minus(pi, pj);
    const double aa = dot(a, a), bb = dot(b, b), ab = dot(a, b);
    const double g = aa * bb - ab * ab;
    if (!(g >= kCollinearSineSquared * aa * bb) || g == 0.0) return std::nullopt;
    const double alpha = (0.5 / g) * bb * (aa - ab);
    const double beta = (0.5 / g) * aa * (bb - ab);
    return cmath_vect{pj.x + alpha * a.x + beta * b.x, pj.y + alpha * a.y + beta * b.y};
}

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
