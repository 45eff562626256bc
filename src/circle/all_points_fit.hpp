// The robust circle fits with numIgnore 0: all points, no search beyond
// what the fixed-radius fit's poll count needs. Each writes only the
// result fields it is handed, as the fits of robust_fit.hpp do.
#pragma once

#include <cstdint>
#include <span>

#include "cfit.h"
#include "src/circle/robust_fit.hpp"

namespace cfit::circle {

inline constexpr int32_t kMinKept = 3;  // points a circle needs

// The Kasa fit of all points in two passes, the second about the first
// one's centre; points whose spread lies outside the safe range (or whose
// fit fails there) are fitted again exactly rescaled.
int32_t fitAllPointsTwoPass(std::span<const cmath_vect> points, FitOutputs out);

// The fixed-radius fit of all points: degenerate unless some triple gives
// a candidate centre; the Kasa centre with that radius, polished by the
// centre refinement when that lowers the RMS; rescaled like the two-pass
// fit.
int32_t fitAllPointsFixedRadius(std::span<const cmath_vect> points, double radius,
                                FitOutputs out);

}  // namespace cfit::circle
