/*
 * Turns the normal-equation sums of a weighted fit into a filled uncertainty record. A caller
 * measures the spread with largestOffset, picks a power-of-two unit with unitsFor, and forms its
 * sums in that unit. solveCovariance then inverts the normal matrix through its eigenvalues, and
 * report carries the covariance to the reported parameters and back to the caller's units. The
 * same Units value has to serve for the sums and for report, or the powers of two do not cancel.
 * No state is kept between calls.
 */
#include "src/uncertainty/normal_equations.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cfit::uncertainty {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Sweeps of the Jacobi iteration: a 6 x 6 matrix converges in under ten.
constexpr int kMaxSweeps = 50;

// The iteration ends when the off-diagonal squares fall below this share
// of the (unit) diagonal's: the eigenvalues are then exact to rounding.
constexpr double kOffDiagonalShare = 1e-34;

// Eigenvalues and eigenvectors of the symmetric n x n matrix a by cyclic
// Jacobi rotations; a is overwritten (its diagonal holds the eigenvalues),
// the columns of v are the eigenvectors. Only +, *, / and sqrt: the same
// bits on every platform.
void symmetricEigen(int n, Square& a, Square& v) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) v[i][j] = i == j ? 1.0 : 0.0;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        double off = 0.0;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) off += a[p][q] * a[p][q];
        // The diagonal starts at ones, so its sum is n and the limit scales with it. The negated
        // test also ends the loop when off is NaN.
        if (!(off > kOffDiagonalShare * n)) return;
        for (int p = 0; p < n; ++p) {
            for (int q = p + 1; q < n; ++q) {
                if (a[p][q] == 0.0) continue;
                // t is the tangent of the rotation that zeroes a[p][q], taken as the smaller root
                // of t^2 + 2 theta t - 1 = 0, so the angle stays within 45 degrees. For huge theta
                // the square would overflow, and the root tends to 0.5 / theta. With a unit
                // diagonal and a[p][q] = 0.5, theta is 0, t is 1, and the diagonal becomes 0.5 and
                // 1.5.
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = std::abs(theta) > 1e150
                                     ? 0.5 / theta
                                     : std::copysign(1.0, theta) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                // Columns first, then rows: together they form R^T a R, which keeps the
                // eigenvalues. Both old values are saved because each update needs the pair.
                for (int k = 0; k < n; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                // Rounding would leave a small remainder here; the exact zero also keeps the
                // matrix symmetric.
                a[p][q] = a[q][p] = 0.0;
                for (int k = 0; k < n; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
}

}  // namespace

// Needs equations > p, since the difference divides. With 10 equations, 3 parameters and weighted
// squares of 0.28, sigma is sqrt(0.28 / 7) = 0.2.
FreeCovariance solveCovariance(int p, const double* triangle, double weightedSquares, double equations) {
    FreeCovariance out;
    out.size = p;
    out.degreesOfFreedom = static_cast<int>(equations) - p;
    out.sigma = std::sqrt(std::max(weightedSquares, 0.0) / (equations - p));

    Square normal{};
    // The triangle is read in the order accumulate writes it: for p = 3 that is 00, 01, 02, 11,
    // 12, 22.
    int k = 0;
    for (int a = 0; a < p; ++a)
        for (int b = a; b < p; ++b) normal[a][b] = normal[b][a] = triangle[k++];

    // Scaled to a unit diagonal, so that the condition does not depend on
    // the parameters' units.
    std::array<double, kMaxReported> scale{};
    bool usable = true;
    // A zero diagonal means that no weighted equation responds to that parameter. Once usable is
    // false it stays so, and the singular result below is returned.
    for (int a = 0; a < p; ++a) {
        usable = usable && normal[a][a] > 0.0 && std::isfinite(normal[a][a]);
        scale[a] = usable ? 1.0 / std::sqrt(normal[a][a]) : 0.0;
    }
    if (usable) {
        Square scaled{}, vectors{};
        for (int a = 0; a < p; ++a)
            for (int b = 0; b < p; ++b) scaled[a][b] = normal[a][b] * scale[a] * scale[b];
        symmetricEigen(p, scaled, vectors);
        double smallest = kInfinity, largest = 0.0;
        for (int a = 0; a < p; ++a) {
            smallest = std::min(smallest, scaled[a][a]);
            largest = std::max(largest, scaled[a][a]);
        }
        // Rounding can push the smallest eigenvalue of a nearly singular matrix just below 0,
        // hence the clamp.
        out.conditionRatio = largest > 0.0 ? std::clamp(smallest / largest, 0.0, 1.0) : 0.0;
        // An eigenvalue at rounding level has no usable inverse.
        if (smallest > largest * 1e-15 * p) {
            const double variance = out.sigma * out.sigma;
            // The inverse is the sum of v v^T / eigenvalue, and multiplying by both scales again
            // undoes the scaling. For the matrix 4, 3, 3, 9 the scales are 1/2 and 1/3, the scaled
            // inverse starts with 4/3, and 4/3 * 1/4 gives the true entry 9/27 = 1/3.
            for (int a = 0; a < p; ++a) {
                for (int b = 0; b < p; ++b) {
                    double sum = 0.0;
                    for (int e = 0; e < p; ++e) sum += vectors[a][e] * vectors[b][e] / scaled[e][e];
                    out.covariance[a][b] = variance * sum * scale[a] * scale[b];
                }
            }
            return out;
        }
    }
    out.singular = true;
    out.conditionRatio = 0.0;
    for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b) out.covariance[a][b] = kInfinity;
    return out;
}

// A largest offset of 1000 gives exponent 9 and inverse 1/512, so it becomes about 1.95 in units.
Units unitsFor(double largest) {
    if (!(largest > 0.0) || !std::isfinite(largest)) return {};
    const int exponent = std::ilogb(largest);
    return {exponent, std::ldexp(1.0, -exponent)};
}

double largestOffset(const cmath_vect* points, std::size_t count, const cmath_vect& reference) {
    double largest = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max({largest, std::abs(points[i].x - reference.x), std::abs(points[i].y - reference.y)});
    return largest;
}

// A singular covariance is still a success: the record is written with infinite entries and the
// undetermined flag set.
int32_t report(const FreeCovariance& free, const Powers& freePower, const Units& units, int count,
               const Square& derivative, const Powers& reportedPower, int freeParameters, cfit_uncertainty* out) {
    cfit_uncertainty u{};
    u.count = count;
    u.freeParameters = freeParameters;
    u.degreesOfFreedom = free.degreesOfFreedom;
    u.sigma = std::ldexp(free.sigma, units.exponent);
    u.conditionRatio = free.conditionRatio;
    u.undetermined = free.singular || !(free.conditionRatio >= CFIT_UNCERTAINTY_UNDETERMINED_RATIO) ? 1u : 0u;
    const int p = free.size;
    const int e = units.exponent;
    if (free.singular) {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < count; ++j) u.covariance[i][j] = kInfinity;
            u.standardUncertainty[i] = kInfinity;
        }
        *out = u;
        return 0;
    }
    Square inUnits{};
    // A derivative carries length to the power reported minus free, so that power of the unit is
    // divided out; a length by a curvature shifts by -2e.
    for (int i = 0; i < count; ++i)
        for (int a = 0; a < p; ++a) inUnits[i][a] = std::ldexp(derivative[i][a], -e * (reportedPower[i] - freePower[a]));
    // Formed once per pair i <= j, so the record is exactly symmetric.
    Square product{};
    for (int i = 0; i < count; ++i) {
        for (int j = i; j < count; ++j) {
            double sum = 0.0;
            for (int a = 0; a < p; ++a) {
                if (inUnits[i][a] == 0.0) continue;
                for (int b = 0; b < p; ++b) sum += inUnits[i][a] * free.covariance[a][b] * inUnits[j][b];
            }
            product[i][j] = product[j][i] = sum;
        }
    }
    // A product of 0.04 for a length with e = 9 gives the variance 0.04 * 2^18 = 10485.76 and the
    // standard uncertainty 0.2 * 512 = 102.4.
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j)
            u.covariance[i][j] = std::ldexp(product[i][j], e * (reportedPower[i] + reportedPower[j]));
        u.standardUncertainty[i] = std::ldexp(std::sqrt(std::max(product[i][i], 0.0)), e * reportedPower[i]);
    }
    // A derivative beyond the range of double (a transform's translation
    // far from a huge centroid) makes inf - inf somewhere.
    for (int i = 0; i < count; ++i) {
        // Only NaN is refused; an infinite entry passes into the record.
        if (std::isnan(u.standardUncertainty[i])) return csys_err_overflow;
        for (int j = 0; j < count; ++j)
            if (std::isnan(u.covariance[i][j])) return csys_err_overflow;
    }
    *out = u;
    return 0;
}

int32_t report(const FreeCovariance& free, const Powers& power, const Units& units, cfit_uncertainty* out) {
    Square identity{};
    for (int a = 0; a < free.size; ++a) identity[a][a] = 1.0;
    return report(free, power, units, free.size, identity, power, free.size, out);
}

int32_t checkPoints(const cmath_vect* points, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!finite(points[i])) return csys_err_badArgument;
    return 0;
}

int32_t checkWeights(const double* weights, std::size_t count) {
    if (weights == nullptr) return 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Tested before the sign, so minus infinity is a bad argument rather than a negative
        // weight.
        if (!std::isfinite(weights[i])) return csys_err_badArgument;
        if (weights[i] < 0.0) return cmath_err_negativeWeight;
    }
    return 0;
}

std::size_t positiveWeights(const double* weights, std::size_t count) {
    if (weights == nullptr) return count;
    return static_cast<std::size_t>(std::count_if(weights, weights + count, [](double w) { return w > 0.0; }));
}

Centroid weightedCentroid(const cmath_vect* points, const double* weights, std::size_t count) {
    Centroid out;
    if (count == 0) return out;
    const cmath_vect origin = points[0];
    const auto sums = blockedSum<3>(0, count, [&](std::size_t begin, std::size_t end) {
        std::array<double, 3> leaf{};
        for (std::size_t i = begin; i < end; ++i) {
            const double w = weightOf(weights, i);
            leaf[0] += w;
            leaf[1] += w * (points[i].x - origin.x);
            leaf[2] += w * (points[i].y - origin.y);
        }
        return leaf;
    });
    out.totalWeight = sums[0];
    // With x of 1e7 and 1e7 + 1 and weights 1 and 3, the offsets sum to 3 and the centroid is 1e7
    // + 0.75. A total weight of 0 falls back to the first point instead of dividing by it.
    if (sums[0] > 0.0) out.point = cmath_vect{origin.x + sums[1] / sums[0], origin.y + sums[2] / sums[0]};
    else out.point = origin;
    return out;
}

}  // namespace cfit::uncertainty
