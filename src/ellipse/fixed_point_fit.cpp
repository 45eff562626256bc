// The ellipse fit of fixed-point points (8 fraction bits): the structure of
// the direct fit with the moment sums, the reduced scatter matrix and its
// eigenvector in checked 64-bit integer arithmetic, so that the same points
// give the same ellipse on every machine. Only the characteristic cubic is
// solved in floating point.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/ellipse/conic.hpp"
#include "src/ellipse/ellipse_fits.hpp"
#include "src/ellipse/fixed_steps.hpp"
#include "src/frame/cleanup_list.hpp"

namespace cfit::ellipse {
namespace {

constexpr int32_t kEigenBits = 12;
constexpr double kRawUnit = 0.00390625;          // 2^-8: one unit of the input
constexpr double kEigenUnit = 0.000244140625;    // 2^-12
constexpr double kInfinity = std::numeric_limits<double>::infinity();

using Int3 = int64_t[3][3];

// Moment sums of the centred raw coordinates, each term rounded back to 8
// fraction bits.
struct FixedMomentSums {
    int32_t count = 0;
    int64_t Sx4 = 0, Sy4 = 0, Sx2y2 = 0, Sx3y = 0, Sxy3 = 0, Sy3 = 0, Sy2 = 0, Sy = 0;
    int64_t Sx3 = 0, Sx2 = 0, Sx2y = 0, Sxy2 = 0, Sxy = 0, Sx = 0;

    void add(IntegerSteps& st, int64_t x, int64_t y) {
        const int64_t x2 = st.r8(st.multiply(x, x));
        const int64_t y2 = st.r8(st.multiply(y, y));
        const int64_t x3 = st.r8(st.multiply(x2, x));
        const int64_t y3 = st.r8(st.multiply(y2, y));
        const int64_t x4 = st.r8(st.multiply(x2, x2));
        const int64_t y4 = st.r8(st.multiply(y2, y2));
        ++count;
        Sx4 = st.add(Sx4, x4);
        Sy4 = st.add(Sy4, y4);
        Sx2y2 = st.add(Sx2y2, st.r8(st.multiply(y2, x2)));
        Sx3y = st.add(Sx3y, st.r8(st.multiply(x3, y)));
        Sxy3 = st.add(Sxy3, st.r8(st.multiply(y3, x)));
        Sy3 = st.add(Sy3, y3);
        Sy2 = st.add(Sy2, y2);
        Sy = st.add(Sy, y);
        Sx3 = st.add(Sx3, x3);
        Sx2 = st.add(Sx2, x2);
        Sx2y = st.add(Sx2y, st.r8(st.multiply(x2, y)));
        Sxy2 = st.add(Sxy2, st.r8(st.multiply(y2, x)));
        Sxy = st.add(Sxy, st.r8(st.multiply(y, x)));
        Sx = st.add(Sx, x);
    }
};

// A unit vector (length 4096) normal to three rows of 12 fraction bits: the
// longest cross product of two unit rows, ties to the earlier pair, or the
// zero vector.
int32_t fixedNullVector(const cmath_vect3Fixed64 (&rows)[3], cmath_vect3Fixed64* out) {
    cmath_vect3Fixed64 unit[3];
    for (int k = 0; k < 3; ++k) {
        int64_t length = 0;
        CFIT_FORWARD_IF_ERROR(cmath_vect3Fixed64_getLength(&rows[k], kEigenBits, &length));
        CFIT_FORWARD_IF_ERROR(cmath_vect3Fixed64_getUnitFromLength(&rows[k], length, kEigenBits, &unit[k]));
    }
    cmath_vect3Fixed64 c01, c02, c12;
    int64_t l01 = 0, l02 = 0, l12 = 0;
    CFIT_FORWARD_IF_ERROR(cmath_vect3Fixed64_cross(&unit[0], &unit[1], kEigenBits, &c01));
    CFIT_FORWARD_IF_ERROR(cmath_vect3Fixed64_cross(&unit[0], &unit[2], kEigenBits, &c02));
    CFIT_FORWARD_IF_ERROR(cmath_vect3Fixed64_cross(&unit[1], &unit[2], kEigenBits, &c12));
    CFIT_FORWARD_IF_ERROR(cmath_vect3Fixed64_getLength(&c01, kEigenBits, &l01));
    CFIT_FORWARD_IF_ERROR(cmath_vect3Fixed64_getLength(&c02, kEigenBits, &l02));
    CFIT_FORWARD_IF_ERROR(cmath_vect3Fixed64_getLength(&c12, kEigenBits, &l12));
    if (l01 >= l02 && l01 >= l12 && l01 > 0)
        return cmath_vect3Fixed64_getUnitFromLength(&c01, l01, kEigenBits, out);
    if (l02 >= l01 && l02 >= l12 && l02 > 0)
        return cmath_vect3Fixed64_getUnitFromLength(&c02, l02, kEigenBits, out);
    if (l12 > 0) return cmath_vect3Fixed64_getUnitFromLength(&c12, l12, kEigenBits, out);
    return cmath_vect3Fixed64_initClear(out);
}

// The eigenvalue of F of smallest magnitude, from its characteristic cubic
// lambda^3 - trace lambda^2 + (sum of principal 2x2 minors) lambda - det.
// The first of equal magnitudes wins.
int32_t smallestEigenvalue(const double (&F)[3][3], double* lambda) {
    const double trace = F[0][0] + F[1][1] + F[2][2];
    const double minors = (F[0][0] * F[1][1] - F[0][1] * F[1][0]) +
                          (F[0][0] * F[2][2] - F[0][2] * F[2][0]) +
                          (F[1][1] * F[2][2] - F[1][2] * F[2][1]);
    const double det = F[0][0] * (F[1][1] * F[2][2] - F[1][2] * F[2][1]) -
                       F[0][1] * (F[1][0] * F[2][2] - F[1][2] * F[2][0]) +
                       F[0][2] * (F[1][0] * F[2][1] - F[1][1] * F[2][0]);
    cstd_vectord roots;
    return withCleanup<1>([&](auto& cleanup) -> int32_t {
        CFIT_FORWARD_IF_ERROR(cstd_vectord_construct(&roots, 0));
        cleanup.template always<cstd_vectord_destruct>(&roots);
        CFIT_FORWARD_IF_ERROR(cmath_solveCubic(-trace, minors, -det, &roots));
        const double* values = nullptr;
        int32_t count = 0;
        CFIT_FORWARD_IF_ERROR(cstd_vectord_getBeginSizeConst(&roots, &values, &count));
        double chosen = kInfinity;
        for (int32_t i = 0; i < count && i < 3; ++i)
            if (std::fabs(values[i]) < std::fabs(chosen)) chosen = values[i];
        *lambda = chosen;
        return cmath_ok;
    });
}

// The conic of the fixed-point sums, converted to doubles at the end.
int32_t solveFixedConic(const FixedMomentSums& s, Conic& out) {
    IntegerSteps st;
    const int64_t N = st.toInt32(st.multiply(s.count, 256));
    const Int3 S1 = {{s.Sx4, s.Sx3y, s.Sx2y2}, {s.Sx3y, s.Sx2y2, s.Sxy3}, {s.Sx2y2, s.Sxy3, s.Sy4}};
    const Int3 S2 = {{s.Sx3, s.Sx2y, s.Sx2}, {s.Sx2y, s.Sxy2, s.Sxy}, {s.Sxy2, s.Sy3, s.Sy2}};

    // Cofactors and determinant of S3 = [[Sx2, Sxy, Sx], [Sxy, Sy2, Sy],
    // [Sx, Sy, N]].
    const int64_t c00 = st.subtract(IntegerSteps::shiftRight(st.multiply(N, s.Sy2), 8), st.r8(st.multiply(s.Sy, s.Sy)));
    const int64_t c01 = st.subtract(IntegerSteps::shiftRight(st.multiply(N, s.Sxy), 8), st.r8(st.multiply(s.Sy, s.Sx)));
    const int64_t c02 = st.subtract(st.r8(st.multiply(s.Sy, s.Sxy)), st.r8(st.multiply(s.Sx, s.Sy2)));
    const int64_t c11 = st.subtract(IntegerSteps::shiftRight(st.multiply(N, s.Sx2), 8), st.r8(st.multiply(s.Sx, s.Sx)));
    const int64_t c12 = st.subtract(st.r8(st.multiply(s.Sy, s.Sx2)), st.r8(st.multiply(s.Sx, s.Sxy)));
    const int64_t c22 = st.subtract(st.r8(st.multiply(s.Sy2, s.Sx2)), st.r8(st.multiply(s.Sxy, s.Sxy)));
    const int64_t det = st.add(st.subtract(st.r8(st.multiply(s.Sx, c02)), st.r8(st.multiply(s.Sxy, c01))),
                               st.r8(st.multiply(s.Sx2, c00)));
    CFIT_RETURN_ERROR_IF(st.overflowed(), csys_err_overflow);
    CFIT_RETURN_ERROR_IF(det == 0, cmath_err_degenerate);

    // S3^-1 in 13 fraction bits; the signs follow the rounded divisions.
    const int64_t i00 = st.divideCofactor(c00, det);
    const int64_t i01 = st.subtract(0, st.divideCofactor(c01, det));
    const int64_t i02 = st.divideCofactor(c02, det);
    const int64_t i11 = st.divideCofactor(c11, det);
    const int64_t i12 = st.subtract(0, st.divideCofactor(c12, det));
    const int64_t i22 = st.divideCofactor(c22, det);
    const Int3 inv = {{i00, i01, i02}, {i01, i11, i12}, {i02, i12, i22}};

    // P = S2 S3^-1 (8 bits) and M = S1 - P S2^T.
    Int3 P, M;
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 3; ++j)
            P[r][j] = st.add(st.add(st.r13(st.multiply(S2[r][0], inv[0][j])), st.r13(st.multiply(inv[1][j], S2[r][1]))),
                             st.r13(st.multiply(inv[2][j], S2[r][2])));
    for (int r = 0; r < 3; ++r) {
        for (int j = 0; j < 3; ++j) {
            const int64_t q = st.add(st.add(st.r8(st.multiply(S2[j][0], P[r][0])), st.r8(st.multiply(P[r][1], S2[j][1]))),
                                     st.r8(st.multiply(P[r][2], S2[j][2])));
            M[r][j] = st.subtract(S1[r][j], q);
        }
    }
    CFIT_RETURN_ERROR_IF(st.overflowed(), csys_err_overflow);
    CFIT_RETURN_ERROR_IF(M[0][1] == 0 && M[0][2] == 0 && M[1][2] == 0, cmath_err_degenerate);

    // E = C1^-1 M in 12 fraction bits, the halving an arithmetic shift.
    Int3 E;
    for (int j = 0; j < 3; ++j) {
        E[0][j] = st.shiftLeft(IntegerSteps::shiftRight(M[2][j], 1), 4);
        E[1][j] = st.shiftLeft(st.subtract(0, M[1][j]), 4);
        E[2][j] = st.shiftLeft(IntegerSteps::shiftRight(M[0][j], 1), 4);
    }
    CFIT_RETURN_ERROR_IF(st.overflowed(), csys_err_overflow);

    double F[3][3];
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 3; ++j) F[r][j] = static_cast<double>(E[r][j]) * kEigenUnit;
    double lambda = 0;
    CFIT_FORWARD_IF_ERROR(smallestEigenvalue(F, &lambda));
    const int64_t L = st.toFixed12(lambda);
    const cmath_vect3Fixed64 rows[3] = {{st.subtract(E[0][0], L), E[0][1], E[0][2]},
                                        {E[1][0], st.subtract(E[1][1], L), E[1][2]},
                                        {E[2][0], E[2][1], st.subtract(E[2][2], L)}};
    CFIT_RETURN_ERROR_IF(st.overflowed(), csys_err_overflow);
    cmath_vect3Fixed64 v;
    const int32_t rc = fixedNullVector(rows, &v);
    CFIT_FORWARD_IF_ERROR(rc);
    const int64_t alpha = v.x, beta = v.y, gamma = v.z;

    // (d, e, f) = -(alpha, beta, gamma) P in 12 fraction bits.
    int64_t linear[3];
    for (int j = 0; j < 3; ++j) {
        const int64_t first = IntegerSteps::shiftRight(st.subtract(128, st.multiply(alpha, P[0][j])), 8);
        linear[j] = st.subtract(st.subtract(first, st.r8(st.multiply(gamma, P[2][j]))),
                                st.r8(st.multiply(beta, P[1][j])));
    }
    const int64_t discriminant = st.subtract(st.shiftLeft(st.r12(st.multiply(gamma, alpha)), 2),
                                             st.r12(st.multiply(beta, beta)));
    CFIT_RETURN_ERROR_IF(st.overflowed(), csys_err_overflow);
    CFIT_RETURN_ERROR_IF(discriminant < 0, cmath_err_degenerate);

    out.a = static_cast<double>(alpha) * kEigenUnit;
    out.b = static_cast<double>(beta) * kEigenUnit;
    out.c = static_cast<double>(gamma) * kEigenUnit;
    out.d = static_cast<double>(linear[0]) * kEigenUnit;
    out.e = static_cast<double>(linear[1]) * kEigenUnit;
    out.f = static_cast<double>(linear[2]) * kEigenUnit;
    return out.a * out.c > 0.0 ? rc : cmath_err_degenerate;
}

}  // namespace

// Whether the points take at least five distinct positions, the fewest that
// determine a conic. With fewer the scatter still yields a conic, one of the
// many through the points.
bool fiveDistinctPositions(std::span<const cmath_vect32_8> points) {
    constexpr std::size_t kNeeded = 5;
    std::array<cmath_vect32_8, kNeeded> seen{};
    std::size_t distinct = 0;
    for (const cmath_vect32_8& p : points) {
        bool repeated = false;
        for (std::size_t k = 0; k < distinct && !repeated; ++k) repeated = seen[k].x == p.x && seen[k].y == p.y;
        if (repeated) continue;
        seen[distinct++] = p;
        if (distinct == kNeeded) return true;
    }
    return false;
}

int32_t fitFixedPoint(std::span<const cmath_vect32_8> points, cmath_shapeEllipse* ellipse) {
    CFIT_RETURN_ERROR_IF(!fiveDistinctPositions(points), cmath_err_degenerate);
    IntegerSteps st;
    const int32_t count = st.toInt32(static_cast<int64_t>(points.size()));
    // The coordinate totals are 32-bit values: summed wider, they must fit.
    int64_t totalX = 0, totalY = 0;
    for (const cmath_vect32_8& p : points) {
        totalX += p.x;
        totalY += p.y;
    }
    const int64_t cx = st.centroid(st.toInt32(totalX), count);
    const int64_t cy = st.centroid(st.toInt32(totalY), count);
    CFIT_RETURN_ERROR_IF(st.overflowed(), csys_err_overflow);

    FixedMomentSums sums;
    for (const cmath_vect32_8& p : points)
        sums.add(st, st.toInt32(st.subtract(p.x, cx)), st.toInt32(st.subtract(p.y, cy)));
    CFIT_RETURN_ERROR_IF(st.overflowed(), csys_err_overflow);

    Conic conic;
    CFIT_FORWARD_IF_ERROR(solveFixedConic(sums, conic));
    CFIT_FORWARD_IF_ERROR(conicToEllipse(conic, ellipse));
    cmath_vect center;
    CFIT_FORWARD_IF_ERROR(cmath_shapeEllipse_getCenter(ellipse, &center));
    center.x += static_cast<double>(cx) * kRawUnit;
    center.y += static_cast<double>(cy) * kRawUnit;
    return cmath_shapeEllipse_setCenter(ellipse, &center);
}

}  // namespace cfit::ellipse
