// The direct fit in its plain form: the centroid and the moment sums as
// running sums in input order, the eigenvalues of the reduced problem from
// the companion's general eigensolver on dense matrices, the null vectors
// and the candidates' costs through the companion's vector and matrix
// operations. fitDirect hands it the point sets whose reduced scatter is
// nearly of rank 1 (a line and one point, four distinct points): there a
// whole family of conics fits about equally well, and which one comes out
// is decided by rounding alone, so the result is that of this arithmetic.
// It stays beside the fast fit for callers of cfit.h: the same points keep
// the same ellipse and the same winning excluded set, as
// EllipseExclusionDifferential.SameResultAsLiteralSearch checks.
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "companion/cstd/status.hpp"
#include "src/ellipse/conic.hpp"
#include "src/ellipse/ellipse_fits.hpp"
#include "src/frame/cleanup_list.hpp"

namespace cfit::ellipse {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Column i of W = the null vector of E - lambda_i I, for the three real
// parts in order.
int32_t eigenvectorColumns(const cmath_nmmatrix& E, const double* lambda, cmath_nmmatrix& W) {
    CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_resize(&W, 3, 3));
    for (int i = 0; i < 3; ++i) {
        const double l = lambda[i];
        const cmath_vect3 rows[3] = {{E.rows[0][0] - l, E.rows[0][1], E.rows[0][2]},
                                     {E.rows[1][0], E.rows[1][1] - l, E.rows[1][2]},
                                     {E.rows[2][0], E.rows[2][1], E.rows[2][2] - l}};
        cmath_vect3 v;
        CFIT_FORWARD_IF_ERROR(crossProductNullVector(rows, &v));
        W.rows[0][i] = v.x;
        W.rows[1][i] = v.y;
        W.rows[2][i] = v.z;
    }
    return cmath_ok;
}

// The conic of the sums as solveDirectConic defines it, in the plain
// arithmetic.
int32_t solvePlainConic(const MomentSums& s, Conic& out) {
    ReducedScatter reduced;
    CFIT_FORWARD_IF_ERROR(reduceScatter(s, reduced));
    const Mat3 &S1 = reduced.S1, &S2 = reduced.S2, &S2T = reduced.S2T, &S3 = reduced.S3;
    const Mat3 &P = reduced.P, &M = reduced.M;

    cmath_nmmatrix E, W, S, v, Sv, cost;
    cstd_vectord re, im;
    return withCleanup<8>([&](auto& cleanup) -> int32_t {
        // E = C1^-1 M for the constraint matrix C1 = [[0, 0, 2], [0, -1, 0],
        // [2, 0, 0]] of 4ac - b^2.
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_constructRowsCols(&E, 3, 3));
        cleanup.template always<cmath_nmmatrix_destruct>(&E);
        for (int j = 0; j < 3; ++j) {
            E.rows[0][j] = 0.5 * M[2][j];
            E.rows[1][j] = -1.0 * M[1][j];
            E.rows[2][j] = 0.5 * M[0][j];
        }
        CFIT_FORWARD_IF_ERROR(cstd_vectord_construct(&re, 0));
        cleanup.template always<cstd_vectord_destruct>(&re);
        CFIT_FORWARD_IF_ERROR(cstd_vectord_construct(&im, 0));
        cleanup.template always<cstd_vectord_destruct>(&im);
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_eigenvalues(&E, CMATH_EIGEN_GENERAL, &re, &im));
        const double* real = nullptr;
        const double* imaginary = nullptr;
        int32_t count = 0;
        CFIT_FORWARD_IF_ERROR(cstd_vectord_getBeginSizeConst(&re, &real, &count));
        CFIT_FORWARD_IF_ERROR(cstd_vectord_getBeginConst(&im, &imaginary));
        CFIT_RETURN_ERROR_IF(count != 3, csys_err_internal);

        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_construct(&W));
        cleanup.template always<cmath_nmmatrix_destruct>(&W);
        CFIT_FORWARD_IF_ERROR(eigenvectorColumns(E, real, W));

        // The full scatter prices the candidates.
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_construct(&S));
        cleanup.template always<cmath_nmmatrix_destruct>(&S);
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_resize(&S, 6, 6));
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                S.rows[i][j] = S1[i][j];
                S.rows[i][j + 3] = S2[i][j];
                S.rows[i + 3][j] = S2T[i][j];
                S.rows[i + 3][j + 3] = S3[i][j];
            }
        }
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_constructRowsCols(&v, 1, 6));
        cleanup.template always<cmath_nmmatrix_destruct>(&v);
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_construct(&Sv));
        cleanup.template always<cmath_nmmatrix_destruct>(&Sv);
        CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_construct(&cost));
        cleanup.template always<cmath_nmmatrix_destruct>(&cost);

        double best = kInfinity;
        for (int i = 0; i < 3; ++i) {
            if (!cmath_double_epsilonEqual(imaginary[i], 0.0, kRealEigenvalue)) continue;
            Conic k;
            if (!scaledCandidate(P, W.rows[0][i], W.rows[1][i], W.rows[2][i], k)) continue;
            double* row = v.rows[0];
            row[0] = k.a;
            row[1] = k.b;
            row[2] = k.c;
            row[3] = k.d;
            row[4] = k.e;
            row[5] = k.f;
            CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_multiplyT(&S, &v, &Sv));
            CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_multiply(&v, &Sv, &cost));
            const double c = cost.rows[0][0];
            if (!(c < best)) continue;  // ties keep the earlier candidate
            cmath_shapeEllipse trial;
            if (cmath_shapeEllipse_initAlgebraic(&trial, k.a, k.b, k.c, k.d, k.e, k.f) < 0) continue;
            out = k;
            best = c;
        }
        return out.a * out.c > 0.0 ? cmath_ok : cmath_err_degenerate;
    });
}

}  // namespace

int32_t solvePlainEllipse(const MomentSums& sums, cmath_shapeEllipse* ellipse) {
    Conic conic;
    CFIT_FORWARD_IF_ERROR(solvePlainConic(sums, conic));
    return conicToEllipse(conic, ellipse);
}

int32_t fitDirectPlain(std::span<const cmath_vect> points, cmath_shapeEllipse* ellipse) {
    cmath_vect centroid{0.0, 0.0};
    for (const cmath_vect& p : points) {
        centroid.x = centroid.x + p.x;
        centroid.y = centroid.y + p.y;
    }
    const double inverseCount = 1.0 / static_cast<double>(points.size());
    centroid.x *= inverseCount;
    centroid.y *= inverseCount;

    MomentSums sums;
    for (const cmath_vect& p : points) sums.add(cmath_vect{p.x - centroid.x, p.y - centroid.y});

    Conic conic;
    CFIT_FORWARD_IF_ERROR(solvePlainConic(sums, conic));
    CFIT_FORWARD_IF_ERROR(conicToEllipse(conic, ellipse));
    return moveCenter(ellipse, centroid);
}

}  // namespace cfit::ellipse
