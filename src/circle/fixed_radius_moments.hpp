// Moment sums of a circle of known radius R: the centre that makes
// R^2 - |p - c|^2 a least-squares affine function of the point, which is
// the centre of the Kasa fit of the same points, with the radius set to R.
#pragma once

#include <cmath>
#include <cstdint>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/circle/circle_moments.hpp"

namespace cfit::circle {

// With (dx, dy) the offset from the reference point and u = R^2 - dx^2 -
// dy^2: the point count and the sums of dx, dy, dx^2, dy^2, dx*dy, u*dx and
// u*dy; su = sum u is formed by the solve. It reads like CircleMoments
// (circle_moments.hpp) line for line, but its sums are other ones (u in
// place of z, a count in place of weights), and both are inner loops.
struct FixedRadiusMoments {
    int32_t n = 0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    double sux = 0.0;
    double su = 0.0;
    double suy = 0.0;
    cmath_vect reference{0.0, 0.0};
    double radius = 0.0;

    // Empty sums about the origin, radius 0.
    int32_t init() {
        CFIT_FORWARD_IF_ERROR(cmath_vect_init(&reference, 0.0, 0.0));
        n = 0;
        sx = sy = sxx = syy = sxy = sux = su = suy = radius = 0.0;
        return cmath_ok;
    }

    void add(const cmath_vect& p) { accumulate(p, 1); }

    // Whether every sum is finite: sums that overflowed cannot be slid.
    bool finite() const {
        return std::isfinite(sx) && std::isfinite(sy) && std::isfinite(sxx) &&
               std::isfinite(syy) && std::isfinite(sxy) && std::isfinite(sux) &&
               std::isfinite(suy);
    }
    void remove(const cmath_vect& p) { accumulate(p, -1); }

    // The centre of the Kasa fit with radius R; cmath_err_degenerate, with
    // out untouched, when the normal matrix is singular against the squared
    // spread (collinear or coincident points), by the test of the Kasa solve,
    // and for a centre that is not finite (sums that overflowed).
    int32_t solve(cmath_circle& out) {
        const double count = static_cast<double>(n);
        // -4 times the determinant of [[Sxx, Sxy, Sx], [Sxy, Syy, Sy], [Sx, Sy, n]].
        const double d4 = 4.0 * (sx * sx * syy + sy * sy * sxx - 2.0 * sx * sy * sxy -
                                 count * sxx * syy + count * sxy * sxy);
        su = count * radius * radius - sxx - syy;
        const double spread = sxx + syy;
        if (cmath_double_epsilonEqual(d4, 0.0, 4.0 * spread * spread * kKasaDeterminantTolerance) !=
            0)
            return cmath_err_degenerate;
        const double ex = (-2.0 * (sx * syy - sxy * sy) * su - 2.0 * (sy * sy - count * syy) * sux -
                           2.0 * (count * sxy - sx * sy) * suy) /
                          d4;
        const double ey = (2.0 * (sxy * sx - sy * sxx) * su - 2.0 * (count * sxy - sx * sy) * sux -
                           2.0 * (sx * sx - count * sxx) * suy) /
                          d4;
        const cmath_circle circle{{reference.x + ex, reference.y + ey}, radius};
        if (!finiteCircle(circle)) return cmath_err_degenerate;
        out = circle;
        return cmath_ok;
    }

private:
    void accumulate(const cmath_vect& p, int32_t sign) {
        const double w = static_cast<double>(sign);
        const double dx = p.x - reference.x, dy = p.y - reference.y;
        const double u = radius * radius - dx * dx - dy * dy;
        n += sign;
        sx += w * dx;
        sy += w * dy;
        sxx += w * dx * dx;
        syy += w * dy * dy;
        sxy += w * dx * dy;
        sux += w * u * dx;
        suy += w * u * dy;
    }
};

}  // namespace cfit::circle
