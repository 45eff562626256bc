// The arithmetic every family's uncertainty shares: the weighted normal
// matrix J^T W J and residual sum of squares accumulated over the points in
// fixed leaves, its scaled eigen-decomposition (for the inverse and the
// undetermined flag), and the propagation of the covariance to the
// parameters a family reports.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "cfit.h"
#include "src/frame/lane_sums.hpp"

namespace cfit::uncertainty {

// Free parameters of the largest family (the affine transforms).
inline constexpr int kMaxFree = 6;
inline constexpr int kMaxReported = CFIT_UNCERTAINTY_MAX_PARAMETERS;

using Square = std::array<std::array<double, kMaxReported>, kMaxReported>;

// What one pass over the points accumulates for p free parameters: the
// upper triangle of sum w J J^T row by row, then sum w r^2, the number of
// equations of weight above 0 and the total weight.
template <int P>
struct Sums {
    static constexpr int kTriangle = P * (P + 1) / 2;
    static constexpr int kSize = kTriangle + 3;
    std::array<double, kSize> values{};

    double weightedSquares() const { return values[kTriangle]; }
    bool allFinite() const {
        for (double v : values)
            if (!std::isfinite(v)) return false;
        return true;
    }
    double equations() const { return values[kTriangle + 1]; }
    double totalWeight() const { return values[kTriangle + 2]; }
};

// Accumulates the sums of count points. equations(i, emit) calls
// emit(jacobianRow, residual) once per residual equation of point i
// (jacobianRow: P doubles); weight(i) gives the point's weight. Leaves of
// kLeafSize points are summed in order and combined by halving, so the
// result depends on the point count only.
template <int P, class Weight, class Equations>
Sums<P> accumulate(std::size_t count, const Weight& weight, const Equations& equations) {
    Sums<P> sums;
    if (count == 0) return sums;
    sums.values = blockedSum<Sums<P>::kSize>(0, count, [&](std::size_t begin, std::size_t end) {
        std::array<double, Sums<P>::kSize> leaf{};
        for (std::size_t i = begin; i < end; ++i) {
            const double w = weight(i);
            if (w == 0.0) continue;
            leaf[Sums<P>::kTriangle + 2] += w;
            equations(i, [&](const std::array<double, P>& row, double residual) {
                int k = 0;
                for (int a = 0; a < P; ++a) {
                    const double wa = w * row[a];
                    for (int b = a; b < P; ++b) leaf[k++] += wa * row[b];
                }
                leaf[Sums<P>::kTriangle] += w * residual * residual;
                leaf[Sums<P>::kTriangle + 1] += 1.0;
            });
        }
        return leaf;
    });
    return sums;
}

// The covariance of the free parameters from the sums.
struct FreeCovariance {
    int size = 0;
    Square covariance{};      // sigma^2 (J^T W J)^-1; +inf when singular
    double sigma = 0.0;
    double conditionRatio = 0.0;
    bool singular = false;    // no inverse: every entry is +inf
    int degreesOfFreedom = 0;
};

// Solves for the covariance of p free parameters from the normal matrix
// (upper triangle, row by row), the weighted residual squares and the
// number of equations (degrees of freedom already checked to be >= 1).
FreeCovariance solveCovariance(int p, const double* triangle, double weightedSquares,
                               double equations);

template <int P>
FreeCovariance solveCovariance(const Sums<P>& sums) {
    return solveCovariance(P, sums.values.data(), sums.weightedSquares(), sums.equations());
}

// Points are taken in units of a power of two near their largest offset
// from the reference point, so that neither the squares of tiny offsets
// underflow nor those of huge ones overflow; the scaling is exact, so
// data of ordinary size gives the same digits either way.
struct Units {
    int exponent = 0;
    double inverse = 1.0;  // 2^-exponent
};
// The units for offsets whose largest magnitude is largest (0 or not
// finite: unit 1).
Units unitsFor(double largest);
// The largest |x| or |y| of points[i] - reference.
double largestOffset(const cmath_vect* points, std::size_t count, const cmath_vect& reference);

// The power of length in each parameter: 1 for a length, 0 for an angle
// or a scale, -1 for a curvature.
using Powers = std::array<int, kMaxReported>;

// Fills the record from the covariance of the free parameters computed in
// units (free.sigma too): the covariance of count reported parameters
// G cov G^T, G (count x free.size) their derivative by the free ones at the
// shape, in the caller's units. The products are formed in units and
// brought back by exact powers of two, the standard uncertainties from
// the square roots in units, so that they keep their digits where a
// variance would underflow or overflow. A product that overflows with
// mixed signs has no value: csys_err_overflow then, out not written.
int32_t report(const FreeCovariance& free, const Powers& freePower, const Units& units, int count,
            const Square& derivative, const Powers& reportedPower, int freeParameters, cfit_uncertainty* out);

// The same for parameters reported as they are.
int32_t report(const FreeCovariance& free, const Powers& power, const Units& units, cfit_uncertainty* out);

// Checks shared by every entry point. Points, weights (when given) finite
// and weights not negative.
int32_t checkPoints(const cmath_vect* points, std::size_t count);
int32_t checkWeights(const double* weights, std::size_t count);

// |(x, y)| by one correctly rounded square root (the same bits on every
// platform), hypot only where the squares overflow or underflow.
inline double planeLength(double x, double y) {
    const double squares = x * x + y * y;
    if (squares > 1e-290 && squares < 1e290) return std::sqrt(squares);
    return std::hypot(x, y);
}

// The unit vector along (x, y); valid false for (0, 0) or a non-finite
// one. A direction of subnormal size is first scaled up by an exact power
// of two: its length would round to a few units of the last place, and the
// quotient be no unit vector.
struct Direction {
    double x, y;
    bool valid;
};
inline Direction unitDirection(double x, double y) {
    constexpr double kTiny = 0x1p-900, kUp = 0x1p1000;
    if (std::abs(x) < kTiny && std::abs(y) < kTiny) x *= kUp, y *= kUp;
    const double length = planeLength(x, y);
    if (!(length > 0.0) || !std::isfinite(length)) return {0.0, 0.0, false};
    return {x / length, y / length, true};
}

inline bool finite(double x) { return std::isfinite(x); }
inline bool finite(const cmath_vect& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The weighted centroid of the points with weight above 0, summed relative
// to the first point so that far coordinates keep their digits; the
// positive-weight points are counted too.
struct Centroid {
    cmath_vect point{0.0, 0.0};
    double totalWeight = 0.0;
};
Centroid weightedCentroid(const cmath_vect* points, const double* weights, std::size_t count);

// The weight of point i (1 without weights).
inline double weightOf(const double* weights, std::size_t i) { return weights == nullptr ? 1.0 : weights[i]; }

// The count of equations of weight above 0 in [0, count): for the early
// too-few-points check.
std::size_t positiveWeights(const double* weights, std::size_t count);

}  // namespace cfit::uncertainty
