// Far points: the few points that carry nearly all the spread of a set,
// such as an outlier ten orders of magnitude away. Running sums that hold
// one keep none of the other points' digits once it is taken out, and the
// residual sum of a set that keeps one cancels to rounding noise. The
// exclusion searches therefore keep far points out of their running sums
// and measure a set that keeps some from the near sums and the far points
// apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "src/frame/vector.hpp"
#include "src/line/line_sums.hpp"

namespace cfit::line {

// The far points of a set, at most `most` of them, in increasing index
// order: of the points ranked by squared offset from origin (one that is
// not a number ranks as infinite), heaviest first, the longest run at the
// top whose last point outweighs all those below it kDwarfRatio times.
// None for ordinary data.
// Also gives, when asked, the sum of the `most` largest squared offsets.
cfit::Vector<int32_t> farPoints(std::span<const cmath_vect> points, const cmath_vect& origin,
                               std::size_t most, double* heaviestSum = nullptr);

// Whether taking up to k points out of near sums (no far points among
// them, heaviestSum the k largest squared offsets of their points) can
// ever leave a kept set whose centred spread is dwarfed by a point taken
// out. Removing a set R of r points leaves a spread of at least
// T - m / (m - r) * sum_R |p - c|^2 (the bound of exclusion_bound.hpp over
// two directions), and |p - c|^2 <= 2 (|p - o|^2 + |c - o|^2); when that
// stays above every squared offset over kDwarfRatio, no removal can.
bool removalsMayDwarf(const LineSums& near, double heaviestSum, std::size_t k);

// The residual sum of the best line through the points counted in near
// and the points far (all relative to near's origin): the smallest
// eigenvalue of their scatter. The far points' share of the scatter is a
// sum of rank-one terms built from differences, and the determinant is
// formed term by term, so the near points' share keeps its digits.
double splitResidualSum(const LineSums& near, std::span<const cmath_vect> far);

// The sums of near with the far points added: what the line of such a set
// is solved from (it runs along the far points, to their precision).
inline LineSums joinedSums(const LineSums& near, std::span<const cmath_vect> far) {
    LineSums joined = near;
    for (const cmath_vect& p : far) joined.add(p);
    return joined;
}

// The near sums of the points outside excluded (increasing indices) and
// outside far, made from the points in one pairwise pass per run.
LineSums freshNearSums(std::span<const cmath_vect> points, const cmath_vect& origin,
                       std::span<const int32_t> excluded, std::span<const int32_t> far);

}  // namespace cfit::line
