// The plane geometry every family shares: vector arithmetic, the
// orientation of a triple, distances, the circle through three points, and
// the views and point-count checks of the entry points.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"

namespace cfit {

inline cmath_vect minus(const cmath_vect& a, const cmath_vect& b) { return {a.x - b.x, a.y - b.y}; }
inline double dot(const cmath_vect& a, const cmath_vect& b) { return a.x * b.x + a.y * b.y; }
inline bool samePoint(const cmath_vect& a, const cmath_vect& b) { return a.x == b.x && a.y == b.y; }

// Twice the signed area of the triangle o, a, b: positive when b lies to
// the left of o -> a.
inline double cross(const cmath_vect& o, const cmath_vect& a, const cmath_vect& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

inline double distance(const cmath_vect& a, const cmath_vect& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A view of count elements; empty for a count of 0 or less.
template <class T>
std::span<const T> viewOf(const T* begin, int32_t count) {
    return count > 0 ? std::span<const T>(begin, static_cast<std::size_t>(count)) : std::span<const T>();
}

namespace detail {
template <class Vector, class T>
int32_t viewThrough(int32_t (*getBeginSize)(const Vector*, const T**, int32_t*), const Vector& vector,
                    std::span<const T>& out) {
    const T* begin = nullptr;
    int32_t count = 0;
    CFIT_FORWARD_IF_ERROR(getBeginSize(&vector, &begin, &count));
    out = viewOf(begin, count);
    return cmath_ok;
}
}  // namespace detail

// A view of a companion vector's elements, through its checked accessor.
inline int32_t viewOf(const cstd_vector_cmath_vect& vector, std::span<const cmath_vect>& out) {
    return detail::viewThrough(cstd_vector_cmath_vect_getBeginSizeConst, vector, out);
}
inline int32_t viewOf(const cstd_vectord& vector, std::span<const double>& out) {
    return detail::viewThrough(cstd_vectord_getBeginSizeConst, vector, out);
}

// Whether count points are fewer than numIgnore + minPoints; widened, so no
// count overflows.
inline bool tooFewPoints(int32_t numIgnore, int32_t count, int32_t minPoints) {
    return static_cast<int64_t>(numIgnore) > static_cast<int64_t>(count) - minPoints;
}

// The circle through three points, in two forms whose collinearity tests
// differ; each family keeps the one its documented tolerance names.

// A triple is collinear when the squared sine of its angle at the middle
// point is below this; relative, so that the test is the same at every scale.
inline constexpr double kCollinearSineSquared = 1e-10;

// Centre of the circle through pi, pj, pk, solved about pj; none when the
// squared sine of the angle at pj is below kCollinearSineSquared (or NaN).
inline std::optional<cmath_vect> circumcentreBySine(const cmath_vect& pi, const cmath_vect& pj,
                                                    const cmath_vect& pk) {
    const cmath_vect a = minus(pk, pj), b = minus(pi, pj);
    const double aa = dot(a, a), bb = dot(b, b), ab = dot(a, b);
    const double g = aa * bb - ab * ab;
    if (!(g >= kCollinearSineSquared * aa * bb) || g == 0.0) return std::nullopt;
    const double alpha = (0.5 / g) * bb * (aa - ab);
    const double beta = (0.5 / g) * aa * (bb - ab);
    return cmath_vect{pj.x + alpha * a.x + beta * b.x, pj.y + alpha * a.y + beta * b.y};
}

// A triple is collinear for the determinant form when its determinant is
// below this share of the product of its edges' L1 lengths.
inline constexpr double kCollinearDeterminantShare = 1e-13;

// Centre of the circle through a, b, c, solved about a; false when the
// determinant is below kCollinearDeterminantShare of the edges' scale (or NaN).
inline bool circumcentreByDeterminant(const cmath_vect& a, const cmath_vect& b, const cmath_vect& c,
                                      cmath_vect& center) {
    const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
    const double d = 2.0 * (bx * cy - by * cx);
    const double scale = (std::fabs(bx) + std::fabs(by)) * (std::fabs(cx) + std::fabs(cy));
    if (!(std::fabs(d) > kCollinearDeterminantShare * scale)) return false;
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    center = {a.x + (cy * b2 - by * c2) / d, a.y + (bx * c2 - cx * b2) / d};
    return true;
}

}  // namespace cfit
