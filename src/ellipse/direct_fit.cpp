// The direct least-squares ellipse fit (Fitzgibbon, Pilu and Fisher) in the
// reduced 3x3 form of Halir and Flusser: the linear coefficients are
// eliminated through the scatter blocks, the quadratic ones are eigenvectors
// of a 3x3 matrix, and of those that are ellipses the one of least algebraic
// cost is kept. Everything after the two passes over the points works on
// fixed-size matrices on the stack: the fit allocates nothing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "companion/cstd/status.hpp"
#include "src/ellipse/conic.hpp"
#include "src/ellipse/ellipse_fits.hpp"
#include "src/ellipse/point_passes.hpp"

namespace cfit::ellipse {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// C = A * B for 3x3 matrices, each element summed from 0 in order.
void multiply(const Mat3& A, const Mat3& B, Mat3& C) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            C[i][j] = 0.0;
            for (int k = 0; k < 3; ++k) C[i][j] += A[i][k] * B[k][j];
        }
    }
}

// ---------------------------------------------------------------------------
// Eigenvalues of the reduced 3x3 problem
// ---------------------------------------------------------------------------

// x moved by Newton's method on det(A - x I) towards the eigenvalue it
// approximates. The closed form loses digits to cancellation in the
// polynomial's coefficients and its shift; the determinant of the shifted
// matrix, formed from A's entries directly, does not lose them for an
// eigenvalue much smaller than the others. One step, kept if it is small
// or lowers |det|.
double polishEigenvalue(double x, const Mat3& A) {
    constexpr double kSmallStep = 1e-6;
    const auto characteristic = [&](double l, double& slope) {
        const double a = A[0][0] - l, e = A[1][1] - l, i = A[2][2] - l;
        const double ei = e * i - A[1][2] * A[2][1];
        const double ai = a * i - A[0][2] * A[2][0];
        const double ae = a * e - A[0][1] * A[1][0];
        slope = -(ei + ai + ae);
        return a * ei - A[0][1] * (A[1][0] * i - A[1][2] * A[2][0]) +
               A[0][2] * (A[1][0] * A[2][1] - e * A[2][0]);
    };
    double slope = 0.0;
    const double f = characteristic(x, slope);
    if (f == 0.0 || slope == 0.0) return x;
    const double step = f / slope;
    // A step this small (A's largest entry is in [1, 2)) only mends the
    // closed form's rounding; a larger one is checked.
    if (std::fabs(step) <= kSmallStep) return x - step;
    double nextSlope = 0.0;
    return std::fabs(characteristic(x - step, nextSlope)) < std::fabs(f) ? x - step : x;
}

// cmath_double_epsilonEqual in place: a equals b or lies within eps of it.
bool epsilonEqual(double a, double b, double eps) { return a == b || std::fabs(a - b) <= eps; }

// 2^k for -1022 <= k <= 1023, built from its bits.
double powerOfTwo(int k) {
    return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

// The three eigenvalues of E (real and imaginary parts), in increasing
// order of the real part and then of the imaginary part, as the roots of
// the characteristic polynomial: in closed form with one Newton step per
// real root, without allocation. E is scaled by a power of two first (exact), so that the
// polynomial's coefficients, of the third power of E's entries, stay in
// range. csys_err_badArgument when an entry is not finite.
int32_t eigenvalues(const Mat3& E, double re[3], double im[3]) {
    double largest = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            CFIT_RETURN_ERROR_IF(!std::isfinite(E[i][j]), csys_err_badArgument);
            largest = std::max(largest, std::fabs(E[i][j]));
        }
    for (int k = 0; k < 3; ++k) re[k] = im[k] = 0.0;
    if (largest == 0.0) return cmath_ok;
    const int exponent = std::ilogb(largest);
    // A product with a power of two is exact, as ldexp is, and cheaper
    // where the power itself is a normal number.
    const bool normalPower = exponent >= -1000 && exponent <= 1000;
    const double down = normalPower ? powerOfTwo(-exponent) : 0.0;
    const double up = normalPower ? powerOfTwo(exponent) : 0.0;
    Mat3 A;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            A[i][j] = normalPower ? E[i][j] * down : std::ldexp(E[i][j], -exponent);

    // x^3 + a x^2 + b x + c = det(x I - A).
    const double trace = A[0][0] + A[1][1] + A[2][2];
    const double minors = (A[0][0] * A[1][1] - A[0][1] * A[1][0]) +
                          (A[0][0] * A[2][2] - A[0][2] * A[2][0]) +
                          (A[1][1] * A[2][2] - A[1][2] * A[2][1]);
    const double det = A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
                       A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
                       A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
    const double a = -trace, b = minors, c = -det;
    // x = t - shift turns it into t^3 + p t + q.
    const double shift = a / 3.0;
    const double p = b - a * shift;
    const double q = shift * (2.0 * shift * shift - b) + c;
    const double halfQ = 0.5 * q, thirdP = p / 3.0;
    const double discriminant = halfQ * halfQ + thirdP * thirdP * thirdP;
    if (discriminant > 0.0) {
        // One real root and a complex pair (Cardano, with the cube root
        // taken where nothing cancels).
        const double big = std::cbrt(std::fabs(halfQ) + std::sqrt(discriminant));
        const double u = halfQ > 0.0 ? -big : big;
        const double v = u != 0.0 ? -thirdP / u : 0.0;
        re[0] = polishEigenvalue(u + v - shift, A);
        re[1] = re[2] = -0.5 * (u + v) - shift;
        im[1] = -0.5 * std::sqrt(3.0) * std::fabs(u - v);
        im[2] = -im[1];
    } else {
        // Three real roots: the largest in trigonometric form, the other two
        // from t^2 + t0 t + (t0^2 + p), the quadratic left over, the one of
        // smaller magnitude from their product so that nothing cancels.
        const double radius = thirdP < 0.0 ? 2.0 * std::sqrt(-thirdP) : 0.0;
        double cosine = radius > 0.0 ? (3.0 * q / (2.0 * p)) * std::sqrt(-1.0 / thirdP) : 0.0;
        cosine = std::clamp(cosine, -1.0, 1.0);
        const double t0 = radius * std::cos(std::acos(cosine) / 3.0);
        const double rest = std::sqrt(std::max(0.0, -3.0 * t0 * t0 - 4.0 * p));
        const double t1 = -0.5 * (t0 + (t0 >= 0.0 ? rest : -rest));
        const double t2 = t1 != 0.0 ? (t0 * t0 + p) / t1 : 0.0;
        re[0] = polishEigenvalue(t0 - shift, A);
        re[1] = polishEigenvalue(t1 - shift, A);
        re[2] = polishEigenvalue(t2 - shift, A);
    }
    for (int k = 0; k < 3; ++k) {
        re[k] = normalPower ? re[k] * up : std::ldexp(re[k], exponent);
        im[k] = normalPower ? im[k] * up : std::ldexp(im[k], exponent);
    }
    // Sort the three by (real, imaginary).
    const auto before = [&](int i, int j) { return re[i] != re[j] ? re[i] < re[j] : im[i] < im[j]; };
    const auto swapAt = [&](int i, int j) {
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
    };
    if (before(1, 0)) swapAt(0, 1);
    if (before(2, 1)) swapAt(1, 2);
    if (before(1, 0)) swapAt(0, 1);
    return cmath_ok;
}

// ---------------------------------------------------------------------------
// Null vectors
// ---------------------------------------------------------------------------

// |v|: the square root of the sum of squares where that cannot overflow or
// lose bits to underflow (the same value as hypot within an ulp), hypot
// elsewhere.
double lengthOf(const cmath_vect3& v) {
    const double s = v.x * v.x + v.y * v.y + v.z * v.z;
    if (s >= kSafeSquareLow && s <= kSafeSquareHigh) return std::sqrt(s);
    return std::hypot(v.x, v.y, v.z);
}

// v / length, as v times 1 / length (within an ulp of the quotients, with
// one division instead of three); csys_err_badArgument for a length that
// is not positive and finite, as the companion's unit vector.
int32_t unitOf(const cmath_vect3& v, double length, cmath_vect3& out) {
    CFIT_RETURN_ERROR_IF(!(length > 0.0) || !std::isfinite(length), csys_err_badArgument);
    const double inverse = 1.0 / length;
    out = cmath_vect3{v.x * inverse, v.y * inverse, v.z * inverse};
    return cmath_ok;
}

cmath_vect3 cross(const cmath_vect3& a, const cmath_vect3& b) {
    return cmath_vect3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// crossProductNullVector in place, without the companion calls: the
// longest cross product of two unit rows, ties to the earlier pair; rows
// shorter than kNullLength take no part.
int32_t nullVectorOfUnitRows(const cmath_vect3 (&rows)[3], cmath_vect3& out) {
    cmath_vect3 unit[3];
    for (int k = 0; k < 3; ++k) {
        const double length = lengthOf(rows[k]);
        if (length > kNullLength) {
            CFIT_FORWARD_IF_ERROR(unitOf(rows[k], length, unit[k]));
        } else {
            unit[k] = cmath_vect3{0.0, 0.0, 0.0};
        }
    }
    const cmath_vect3 c01 = cross(unit[0], unit[1]), c02 = cross(unit[0], unit[2]),
                      c12 = cross(unit[1], unit[2]);
    const double l01 = lengthOf(c01), l02 = lengthOf(c02), l12 = lengthOf(c12);
    if (l01 >= l02 && l01 >= l12 && l01 > kNullLength) return unitOf(c01, l01, out);
    if (l02 >= l01 && l02 >= l12 && l02 > kNullLength) return unitOf(c02, l02, out);
    if (l12 > kNullLength) return unitOf(c12, l12, out);
    out = cmath_vect3{0.0, 0.0, 0.0};
    return cmath_ok;
}

// Rows whose squared length is at most this take part in nullVector's
// shortcut: products of two of them stay in range.
constexpr double kShortcutSquare = 0x1p+480;

// nullVectorOfUnitRows without making the rows unit first: the cross
// product of unit rows is that of the rows divided by both lengths, so the
// lengths compare as |ri x rj|^2 / (|ri|^2 |rj|^2) and the chosen product
// points the same way. Rows too long for the squares to stay in range (or
// not finite) take the unit-row form.
int32_t nullVector(const cmath_vect3 (&rows)[3], cmath_vect3& out) {
    constexpr double kNullSquare = kNullLength * kNullLength;
    double square[3];
    bool zero[3];
    for (int k = 0; k < 3; ++k) {
        const cmath_vect3& r = rows[k];
        square[k] = r.x * r.x + r.y * r.y + r.z * r.z;
        zero[k] = square[k] <= kNullSquare;
        if (!zero[k] && !(square[k] <= kShortcutSquare)) return nullVectorOfUnitRows(rows, out);
    }
    const auto crossOf = [&](int i, int j, double& q) {
        if (zero[i] || zero[j]) {
            q = 0.0;
            return cmath_vect3{0.0, 0.0, 0.0};
        }
        const cmath_vect3 c = cross(rows[i], rows[j]);
        q = (c.x * c.x + c.y * c.y + c.z * c.z) / (square[i] * square[j]);
        return c;
    };
    double q01 = 0, q02 = 0, q12 = 0;
    const cmath_vect3 c01 = crossOf(0, 1, q01), c02 = crossOf(0, 2, q02), c12 = crossOf(1, 2, q12);
    if (q01 >= q02 && q01 >= q12 && q01 > kNullSquare) return unitOf(c01, lengthOf(c01), out);
    if (q02 >= q01 && q02 >= q12 && q02 > kNullSquare) return unitOf(c02, lengthOf(c02), out);
    if (q12 > kNullSquare) return unitOf(c12, lengthOf(c12), out);
    out = cmath_vect3{0.0, 0.0, 0.0};
    return cmath_ok;
}

// Whether every 2x2 minor of M is below kNearlyRankOne times the square of
// its largest entry (a NaN or an overflow counts as that).
bool nearlyRankOne(const Mat3& M) {
    double largest = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) largest = std::max(largest, std::fabs(M[i][j]));
    double largestMinor = 0.0;
    for (int r0 = 0; r0 < 3; ++r0)
        for (int r1 = r0 + 1; r1 < 3; ++r1)
            for (int c0 = 0; c0 < 3; ++c0)
                for (int c1 = c0 + 1; c1 < 3; ++c1)
                    largestMinor = std::max(largestMinor,
                                            std::fabs(M[r0][c0] * M[r1][c1] - M[r0][c1] * M[r1][c0]));
    return !(largestMinor > kNearlyRankOne * largest * largest);
}

}  // namespace

int32_t reduceScatter(const MomentSums& s, ReducedScatter& out) {
    const double n = s.count;
    out = ReducedScatter{{{s.Sx4, s.Sx3y, s.Sx2y2}, {s.Sx3y, s.Sx2y2, s.Sxy3}, {s.Sx2y2, s.Sxy3, s.Sy4}},
                         {{s.Sx3, s.Sx2y, s.Sx2}, {s.Sx2y, s.Sxy2, s.Sxy}, {s.Sxy2, s.Sy3, s.Sy2}},
                         {},
                         {{s.Sx2, s.Sxy, s.Sx}, {s.Sxy, s.Sy2, s.Sy}, {s.Sx, s.Sy, n}},
                         {},
                         {}};

    const double det = s.Sx2 * (n * s.Sy2 - s.Sy * s.Sy) - s.Sxy * (n * s.Sxy - s.Sy * s.Sx) +
                       s.Sx * (s.Sy * s.Sxy - s.Sx * s.Sy2);
    const double spread = s.Sx2 + s.Sy2;
    CFIT_RETURN_ERROR_IF(epsilonEqual(det, 0.0, kSingularScatter * spread * spread),
                         cmath_err_degenerate);
    const double r = 1.0 / det;
    const Mat3 S3inv = {{(n * s.Sy2 - s.Sy * s.Sy) * r, -(n * s.Sxy - s.Sx * s.Sy) * r,
                         (s.Sy * s.Sxy - s.Sx * s.Sy2) * r},
                        {-(n * s.Sxy - s.Sx * s.Sy) * r, (n * s.Sx2 - s.Sx * s.Sx) * r,
                         (s.Sx * s.Sxy - s.Sy * s.Sx2) * r},
                        {(s.Sy * s.Sxy - s.Sx * s.Sy2) * r, (s.Sx * s.Sxy - s.Sy * s.Sx2) * r,
                         (s.Sx2 * s.Sy2 - s.Sxy * s.Sxy) * r}};

    Mat3 PS2T;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.S2T[i][j] = out.S2[j][i];
    multiply(out.S2, S3inv, out.P);
    multiply(out.P, out.S2T, PS2T);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.M[i][j] = out.S1[i][j] - PS2T[i][j];
    const double fourthMoments = spread * spread / n;
    const auto flat = [&](double v) { return !(std::fabs(v) >= kFlatReducedScatter * fourthMoments); };
    CFIT_RETURN_ERROR_IF(flat(out.M[0][1]) && flat(out.M[0][2]) && flat(out.M[1][2]), cmath_err_degenerate);
    return cmath_ok;
}

bool scaledCandidate(const Mat3& P, double a, double b, double c, Conic& k) {
    k.a = a;
    k.b = b;
    k.c = c;
    k.d = -(P[0][0] * k.a + P[1][0] * k.b + P[2][0] * k.c);
    k.e = -(P[0][1] * k.a + P[1][1] * k.b + P[2][1] * k.c);
    k.f = -(P[0][2] * k.a + P[1][2] * k.b + P[2][2] * k.c);
    if (!(4.0 * k.a * k.c - k.b * k.b >= 0.0)) return false;
    const double q = k.a * k.a + 0.5 * k.b * k.b + k.c * k.c;
    if (q < kSmallNorm) return false;
    const double scale = 2.0 / std::sqrt(q);
    if (scale < kSmallNorm) return false;
    k.a *= scale;
    k.b *= scale;
    k.c *= scale;
    k.d *= scale;
    k.e *= scale;
    k.f *= scale;
    return true;
}

int32_t moveCenter(cmath_shapeEllipse* ellipse, const cmath_vect& offset) {
    cmath_vect center;
    CFIT_FORWARD_IF_ERROR(cmath_shapeEllipse_getCenter(ellipse, &center));
    CFIT_FORWARD_IF_ERROR(cmath_vect_initAdd(&center, &center, &offset));
    return cmath_shapeEllipse_setCenter(ellipse, &center);
}

int32_t solveDirectConic(const MomentSums& s, Conic& out, cmath_shapeEllipse& ellipse,
                         bool& leftToPlain) {
    leftToPlain = false;
    ReducedScatter reduced;
    CFIT_FORWARD_IF_ERROR(reduceScatter(s, reduced));
    const Mat3 &S1 = reduced.S1, &S2 = reduced.S2, &S2T = reduced.S2T, &S3 = reduced.S3;
    const Mat3 &P = reduced.P, &M = reduced.M;
    // Kept for callers: here rounding alone picks the ellipse and so the
    // exclusion set that wins in cfit.h's search; the plain fit keeps the
    // ellipse, rmsError and ignoredIndices callers get. Pinned by
    // EllipseExclusionDifferential.SameResultAsLiteralSearch (its
    // duplicate, grid and collinear sets).
    if (nearlyRankOne(M)) {
        leftToPlain = true;
        return cmath_ok;
    }

    // E = C1^-1 M for the constraint matrix C1 = [[0, 0, 2], [0, -1, 0],
    // [2, 0, 0]] of 4ac - b^2.
    Mat3 E;
    for (int j = 0; j < 3; ++j) {
        E[0][j] = 0.5 * M[2][j];
        E[1][j] = -1.0 * M[1][j];
        E[2][j] = 0.5 * M[0][j];
    }
    double real[3], imaginary[3];
    CFIT_FORWARD_IF_ERROR(eigenvalues(E, real, imaginary));
    // Column i of W: the null vector of E - lambda_i I.
    Mat3 W;
    for (int i = 0; i < 3; ++i) {
        const double l = real[i];
        const cmath_vect3 rows[3] = {{E[0][0] - l, E[0][1], E[0][2]},
                                     {E[1][0], E[1][1] - l, E[1][2]},
                                     {E[2][0], E[2][1], E[2][2] - l}};
        cmath_vect3 v;
        CFIT_FORWARD_IF_ERROR(nullVector(rows, v));
        W[0][i] = v.x;
        W[1][i] = v.y;
        W[2][i] = v.z;
    }

    // The full scatter [[S1, S2], [S2^T, S3]] prices the candidates.
    const auto scatterTimes = [&](const double (&v)[6], int row) {
        const Mat3& left = row < 3 ? S1 : S2T;
        const Mat3& right = row < 3 ? S2 : S3;
        const int r = row % 3;
        double sum = 0.0;
        for (int col = 0; col < 3; ++col) sum += left[r][col] * v[col];
        for (int col = 0; col < 3; ++col) sum += right[r][col] * v[col + 3];
        return sum;
    };
    double best = kInfinity;
    for (int i = 0; i < 3; ++i) {
        if (!epsilonEqual(imaginary[i], 0.0, kRealEigenvalue)) continue;
        Conic k;
        if (!scaledCandidate(P, W[0][i], W[1][i], W[2][i], k)) continue;
        const double v[6] = {k.a, k.b, k.c, k.d, k.e, k.f};
        // cost = v S v^T
        double cost = 0.0;
        for (int row = 0; row < 6; ++row) cost += v[row] * scatterTimes(v, row);
        if (!(cost < best)) continue;  // ties keep the earlier candidate
        cmath_shapeEllipse trial;
        if (cmath_shapeEllipse_initAlgebraic(&trial, k.a, k.b, k.c, k.d, k.e, k.f) < 0) continue;
        out = k;
        ellipse = trial;
        best = cost;
    }
    return out.a * out.c > 0.0 ? cmath_ok : cmath_err_degenerate;
}

namespace {

// How the spread of the sums decides between the unscaled and the scaled
// fit.
enum class SpreadWindow {
    inside,          // the unscaled fit
    smallButNormal,  // the unscaled fit; the scaled one when it fails
    outside,         // the scaled fit (the sums overflowed or lost bits)
};

SpreadWindow spreadWindowOf(const MomentSums& s) {
    const double sums[] = {s.Sx4, s.Sx3, s.Sx2, s.Sx, s.Sy4, s.Sy3, s.Sy2, s.Sy,
                           s.Sx2y2, s.Sx2y, s.Sxy2, s.Sxy, s.Sx3y, s.Sxy3};
    for (double v : sums)
        if (!std::isfinite(v)) return SpreadWindow::outside;
    const double spread = (s.Sx2 + s.Sy2) / s.count;
    if (spread >= kLeastSpread && spread <= kGreatestSpread) return SpreadWindow::inside;
    return spread >= kLeastNormalSpread && spread < kLeastSpread ? SpreadWindow::smallButNormal
                                                                 : SpreadWindow::outside;
}

// p - c in the frame scaled by 2^-k: each scaled first, so that the
// difference of two far points does not overflow.
cmath_vect scaledOffset(const cmath_vect& p, const cmath_vect& c, int k) {
    return cmath_vect{std::ldexp(p.x, -k) - std::ldexp(c.x, -k), std::ldexp(p.y, -k) - std::ldexp(c.y, -k)};
}

// The ellipse e of the frame scaled by 2^-k, in the unscaled frame: every
// length times 2^k (exact unless it leaves the range of doubles).
cmath_shapeEllipse unscaled(const cmath_shapeEllipse& e, int k) {
    cmath_shapeEllipse out = e;
    out.xform.m = cmath_matrix{std::ldexp(e.xform.m.m00, k), std::ldexp(e.xform.m.m01, k),
                               std::ldexp(e.xform.m.m10, k), std::ldexp(e.xform.m.m11, k)};
    out.xform.t = cmath_vect{std::ldexp(e.xform.t.x, k), std::ldexp(e.xform.t.y, k)};
    out.radiusX = std::ldexp(e.radiusX, k);
    out.radiusY = std::ldexp(e.radiusY, k);
    out.inverseRadiusX = std::ldexp(e.inverseRadiusX, -k);
    out.inverseRadiusY = std::ldexp(e.inverseRadiusY, -k);
    return out;
}

// The direct fit of finite points whose spread lies outside the window:
// centred on the centroid, scaled by the power of two that brings the
// largest offset near 1, summed, solved in the plain or the tuned
// arithmetic as the sums ask, and the ellipse scaled back and moved.
// Points that do not lend themselves (not finite, or all equal, or a
// centroid that overflows) give the code of the unscaled fit, rc.
int32_t fitDirectScaled(std::span<const cmath_vect> points, cmath_vect centroid, cmath_shapeEllipse* ellipse,
                        DirectFitSums* used, int32_t rc) {
    if (!std::isfinite(centroid.x) || !std::isfinite(centroid.y)) return rc;
    double largest = 0.0;
    for (const cmath_vect& p : points) {
        const double dx = std::fabs(0.5 * p.x - 0.5 * centroid.x), dy = std::fabs(0.5 * p.y - 0.5 * centroid.y);
        if (!(dx <= HUGE_VAL && dy <= HUGE_VAL) || std::isinf(p.x) || std::isinf(p.y)) return rc;
        largest = std::fmax(largest, std::fmax(dx, dy));
    }
    if (largest == 0.0) return rc;
    const int k = std::ilogb(largest) + 1;  // the largest offset is 2 * largest
    MomentSums sums;
    for (const cmath_vect& p : points) sums.add(scaledOffset(p, centroid, k));

    cmath_shapeEllipse centred;
    Conic conic;
    bool leftToPlain = false;
    CFIT_FORWARD_IF_ERROR(solveDirectConic(sums, conic, centred, leftToPlain));
    if (leftToPlain) {
        CFIT_FORWARD_IF_ERROR(solvePlainEllipse(sums, &centred));
    } else {
        CFIT_RETURN_ERROR_IF(isSingleSquare(conic.a, conic.b, conic.c), cmath_err_degenerate);
    }
    cmath_shapeEllipse out = unscaled(centred, k);
    CFIT_FORWARD_IF_ERROR(moveCenter(&out, centroid));
    CFIT_RETURN_ERROR_IF(!isFinite(out), cmath_err_degenerate);
    *ellipse = out;
    if (used != nullptr) {
        used->centroid = centroid;
        used->sums = sums;
        used->plain = false;
        used->scaled = true;
        used->scaleExponent = k;
        used->scaledEllipse = centred;
    }
    return cmath_ok;
}

// The unscaled fit of the points from their centroid and sums.
int32_t fitCentred(std::span<const cmath_vect> points, cmath_vect centroid, const MomentSums& sums,
                   cmath_shapeEllipse* ellipse, DirectFitSums* used) {
    // The conversion of the conic is its ellipse as the solve built it,
    // once the conic passes the conversion's own test.
    Conic conic;
    cmath_shapeEllipse centred;
    bool leftToPlain = false;
    CFIT_FORWARD_IF_ERROR(solveDirectConic(sums, conic, centred, leftToPlain));
    if (leftToPlain) {
        if (used != nullptr) used->plain = true;
        return fitDirectPlain(points, ellipse);
    }
    CFIT_RETURN_ERROR_IF(isSingleSquare(conic.a, conic.b, conic.c), cmath_err_degenerate);
    *ellipse = centred;
    CFIT_FORWARD_IF_ERROR(moveCenter(ellipse, centroid));
    // A centre far out can overflow when the centroid is added.
    CFIT_RETURN_ERROR_IF(!isFinite(*ellipse), cmath_err_degenerate);
    return cmath_ok;
}

template <class Watch>
int32_t fitDirectWatched(std::span<const cmath_vect> points, cmath_shapeEllipse* ellipse, DirectFitSums* used,
                         Watch&& watch) {
    const cmath_vect centroid = centroidOf(points, watch);
    CFIT_FORWARD_IF_ERROR(watch.stopCode());
    const MomentSums sums = MomentSums::of(points, centroid, watch);
    CFIT_FORWARD_IF_ERROR(watch.stopCode());
    if (used != nullptr) *used = DirectFitSums{centroid, sums};
    const SpreadWindow window = spreadWindowOf(sums);
    const int32_t rc = fitCentred(points, centroid, sums, ellipse, used);
    if (window == SpreadWindow::inside || (window == SpreadWindow::smallButNormal && rc >= 0)) return rc;
    return fitDirectScaled(points, centroid, ellipse, used, rc < 0 ? rc : cmath_err_degenerate);
}

}  // namespace

bool isFinite(const cmath_shapeEllipse& e) {
    const double fields[] = {e.xform.m.m00, e.xform.m.m01, e.xform.m.m10, e.xform.m.m11, e.xform.t.x, e.xform.t.y,
                             e.radiusX,     e.radiusY,     e.angle,       e.cosine,      e.sine,      e.inverseRadiusX,
                             e.inverseRadiusY};
    for (double v : fields)
        if (!std::isfinite(v)) return false;
    return true;
}

int32_t measureFit(const DirectFitSums& used, const cmath_shapeEllipse& ellipse, std::span<const cmath_vect> points,
                   double* rms) {
    if (used.plain) return radialRmsPlain(ellipse, points, rms);
    if (!used.scaled) return radialRms(ellipse, points, rms);
    const int k = used.scaleExponent;
    CFIT_FORWARD_IF_ERROR(radialRms(
        used.scaledEllipse, static_cast<int32_t>(points.size()),
        [&](int32_t i) { return scaledOffset(points[static_cast<std::size_t>(i)], used.centroid, k); }, rms));
    *rms = std::ldexp(*rms, k);
    return cmath_ok;
}

int32_t fitDirect(std::span<const cmath_vect> points, cmath_shapeEllipse* ellipse, DirectFitSums* used,
                  PassWatch* watch) {
    if (watch != nullptr) return fitDirectWatched(points, ellipse, used, *watch);
    return fitDirectWatched(points, ellipse, used, NoWatch{});
}

}  // namespace cfit::ellipse
