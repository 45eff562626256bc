// The three roundness criteria on points taken relative to a reference
// point: the minimum circumscribed circle, the minimum-zone circle pair and
// the maximum inscribed circle. Each solver writes the centre (relative to
// the reference point), the two radii about it and the input indices of
// the excluded points, ascending.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cfit.h"

namespace cfit::circle {

// Points moved to their centroid, and the extent that scales every
// tolerance of the searches.
struct LocalPoints {
    std::vector<cmath_vect> q;
    cmath_vect origin{0.0, 0.0};
    double span = 0.0;  // half the diagonal of the bounding box
};

LocalPoints toLocal(std::span<const cmath_vect> points);

struct RoundnessOutputs {
    cmath_vect center{0.0, 0.0};  // relative to the reference point
    double innerRadius = 0.0;
    double outerRadius = 0.0;
    std::vector<int32_t> ignored;  // ascending
};

// Exclusion beyond this many points is refused by the circumscribed circle:
// its search branches three ways per excluded point.
inline constexpr int32_t kMaxCircumscribedIgnore = 8;

int32_t minimumCircumscribed(const LocalPoints& local, int32_t numIgnore, RoundnessOutputs& out);
int32_t minimumZone(const LocalPoints& local, int32_t numIgnore, RoundnessOutputs& out);
int32_t maximumInscribed(const LocalPoints& local, int32_t numIgnore, RoundnessOutputs& out);

// Convex hull, counter-clockwise, without collinear points (monotone chain).
std::vector<int32_t> convexHullOf(std::span<const cmath_vect> q);

// The circle through three points; false when they are (nearly) collinear.
bool circumcenter(const cmath_vect& a, const cmath_vect& b, const cmath_vect& c, cmath_vect& center);

}  // namespace cfit::circle
