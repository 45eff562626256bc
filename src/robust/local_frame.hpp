// The frame a robust fit works in: coordinates relative to a reference
// point among the bulk of the points, in units of a power of two near
// their spread. Both are robust: the reference is the coordinate-wise
// median and the unit comes from the median offset, so far outliers move
// neither, and sums of squares neither overflow nor vanish for points of
// any magnitude (1e-200 as 1e200). A power of two scales without rounding.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "src/frame/vector.hpp"
#include "src/robust/passes.hpp"
#include "src/robust/robust_core.hpp"

namespace cfit::robust {

// The median and the unit are taken over at most this many points, spread
// evenly over the input order.
inline constexpr std::size_t kFramePoints = std::size_t{1} << 12;

struct LocalFrame {
    cmath_vect origin{0.0, 0.0};
    double unit = 1.0;     // a power of two
    double inverse = 1.0;  // 1 / unit, exact
    double spread = 0.0;   // RMS distance of the points from origin, in units (1 if that overflows)

    cmath_vect local(const cmath_vect& p) const { return {(p.x - origin.x) * inverse, (p.y - origin.y) * inverse}; }
};

inline LocalFrame localFrameOf(std::span<const cmath_vect> points) {
    const std::size_t n = points.size();
    const std::size_t m = std::min(n, kFramePoints);
    const auto at = [&](std::size_t k) -> const cmath_vect& {
        return points[static_cast<std::size_t>((static_cast<std::uint64_t>(k) * n) / m)];
    };
    Vector<double> values(m);
    LocalFrame frame;
    for (std::size_t k = 0; k < m; ++k) values[k] = at(k).x;
    frame.origin.x = medianInPlace(values);
    for (std::size_t k = 0; k < m; ++k) values[k] = at(k).y;
    frame.origin.y = medianInPlace(values);
    // The median of the larger coordinate offsets; the largest where most
    // points sit at the reference.
    for (std::size_t k = 0; k < m; ++k)
        values[k] = std::max(std::fabs(at(k).x - frame.origin.x), std::fabs(at(k).y - frame.origin.y));
    double size = medianInPlace(values);
    if (!(size > 0.0)) size = *std::max_element(values.begin(), values.end());
    if (size > 0.0 && std::isfinite(size)) {
        int exponent = 0;
        std::frexp(size, &exponent);
        frame.unit = std::ldexp(1.0, exponent);
        frame.inverse = std::ldexp(1.0, -exponent);
    }
    std::array<double, 1> squares{};
    sumTerms<1>(n, [&](std::size_t i, std::array<double, 1>& t) {
        const cmath_vect p = frame.local(points[i]);
        t[0] += p.x * p.x + p.y * p.y;
    }, nullptr, 0, squares);
    frame.spread = std::sqrt(squares[0] / static_cast<double>(n));
    // A point so far out that its square overflows: the bulk's size, about
    // one unit, measures the spread instead.
    if (!std::isfinite(frame.spread)) frame.spread = 1.0;
    return frame;
}

}  // namespace cfit::robust
