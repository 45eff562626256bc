// Angle helpers shared by the geometry services.
#pragma once

#include <cmath>
#include <numbers>

namespace cfit::cmath {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// angle reduced to (-pi, pi].
inline double wrapAngle(double angle) {
    const double a = std::remainder(angle, kTwoPi);
    return a <= -kPi ? a + kTwoPi : a;
}

// Angle of (x, y) in (-pi, pi]: atan2, with its -pi (for y = -0) moved to pi.
inline double directionAngle(double x, double y) {
    const double a = std::atan2(y, x);
    return a == -kPi ? kPi : a;
}

}  // namespace cfit::cmath
