// The ellipse exclusion search written out literally: for every subset of
// excluded points, the input is copied into a working vector, the excluded
// points are swapped to its end, the result is copied again into a second
// vector and shrunk to the kept points, and those are fitted by the direct
// fit in its plain form (running sums in input order, the 3x3 and 6x6
// algebra on dense matrices, eigenvalues from the general solver) and
// measured by the radial RMS through the vector services, point by point.
// The tests hold the library's search against it, and the benchmarks time
// it as the baseline. It calls only exported services and the conversion
// helpers of conic.hpp.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "cfit.h"
#include "src/ellipse/conic.hpp"

namespace literal_ellipse {

// Starting value of the best cost in solve and of the best RMS in searchInto, so the first finite
// candidate replaces it; searchInto also reads it at the end as the sign that nothing was found.
inline constexpr double kInf = std::numeric_limits<double>::infinity();

using cfit::ellipse::Conic;

// Power sums of the points up to the fourth degree, enough to fill all of the 6x6 scatter matrix.
// solve judges degeneracy by Sx2 + Sy2, which measures spread only when the coordinates are
// relative to the centroid, as directFit supplies them.
struct Sums {
    int32_t count = 0;
    double Sx4 = 0, Sx3 = 0, Sx2 = 0, Sx = 0;
    double Sy4 = 0, Sy3 = 0, Sy2 = 0, Sy = 0;
    double Sx2y2 = 0, Sx2y = 0, Sxy2 = 0, Sxy = 0;
    double Sx3y = 0, Sxy3 = 0;

    // Adds one point to each sum, so the rounding depends on the order of the calls. The point (2,
    // 3) adds 16 to Sx4, 36 to Sx2y2, 24 to Sx3y and 54 to Sxy3.
    void add(double x, double y) {
        const double x2 = x * x, y2 = y * y;
        ++count;
        Sx4 += x2 * x2;
        Sx3 += x2 * x;
        Sx2 += x2;
        Sx += x;
        Sy4 += y2 * y2;
        Sy3 += y2 * y;
        Sy2 += y2;
        Sy += y;
        Sx2y2 += y2 * x2;
        Sx2y += x2 * y;
        Sxy2 += y2 * x;
        Sxy += y * x;
        Sx3y += x2 * x * y;
        Sxy3 += y2 * x * y;
    }
};

using Mat3 = double[3][3];

// C must be a different array from A and B, because its entries are cleared and accumulated while
// the factors are still being read.
inline void multiply3(const Mat3& A, const Mat3& B, Mat3& C) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            C[i][j] = 0.0;
            for (int k = 0; k < 3; ++k) C[i][j] += A[i][k] * B[k][j];
        }
}

// Dense matrices and vectors released on every exit of the solve.
struct Temporaries {
    cmath_nmmatrix E{}, W{}, S{}, v{}, Sv{}, cost{};
    cstd_vectord re{}, im{};
    // Flags 0 to 5 follow the order of the matrix array in the destructor, 6 is re and 7 is im. A
    // flag is set only after its construct call succeeded, so an early return destructs exactly
    // what was built.
    bool built[8] = {};
    ~Temporaries() {
        cmath_nmmatrix* m[] = {&E, &W, &S, &v, &Sv, &cost};
        for (int i = 0; i < 6; ++i)
            if (built[i]) cmath_nmmatrix_destruct(m[i]);
        if (built[6]) cstd_vectord_destruct(&re);
        if (built[7]) cstd_vectord_destruct(&im);
    }
};

// Returns a negative code from the enclosing function and drops any other code. The do-while form
// makes it one statement, so it can be the whole body of an unbraced loop.
#define LITERAL_ELLIPSE_TRY(call)      \
    do {                               \
        const int32_t rc_ = (call);    \
        if (rc_ < 0) return rc_;       \
    } while (0)

// Splits the conic a x^2 + b xy + c y^2 + d x + e y + f into its quadratic and linear parts,
// eliminates the linear part, and solves a 3x3 eigenproblem for (a, b, c). Of the eigenvectors
// that give a real ellipse, the one with the least algebraic cost is written to out.
inline int32_t solve(const Sums& s, Conic& out) {
    const double n = s.count;
    // Blocks of the scatter matrix: S1 pairs (x^2, xy, y^2) with itself, S2 pairs it with (x, y,
    // 1), and S3 pairs (x, y, 1) with itself.
    const Mat3 S1 = {{s.Sx4, s.Sx3y, s.Sx2y2}, {s.Sx3y, s.Sx2y2, s.Sxy3}, {s.Sx2y2, s.Sxy3, s.Sy4}};
    const Mat3 S2 = {{s.Sx3, s.Sx2y, s.Sx2}, {s.Sx2y, s.Sxy2, s.Sxy}, {s.Sxy2, s.Sy3, s.Sy2}};
    const Mat3 S3 = {{s.Sx2, s.Sxy, s.Sx}, {s.Sxy, s.Sy2, s.Sy}, {s.Sx, s.Sy, n}};
    const double det = s.Sx2 * (n * s.Sy2 - s.Sy * s.Sy) - s.Sxy * (n * s.Sxy - s.Sy * s.Sx) +
                       s.Sx * (s.Sy * s.Sxy - s.Sx * s.Sy2);
    const double spread = s.Sx2 + s.Sy2;
    // The determinant of S3 and the squared spread both grow with the fourth power of length, so
    // the test does not depend on the unit. Collinear centred points such as (-1, 0), (0, 0), (1,
    // 0) have Sy2 = Sxy = 0 and hence det = 0.
    if (cmath_double_epsilonEqual(det, 0.0, 1e-12 * spread * spread)) return cmath_err_degenerate;
    const double r = 1.0 / det;
    // The adjugate over the determinant; S3 is symmetric, so its inverse is too and no
    // transposition is needed.
    const Mat3 S3inv = {{(n * s.Sy2 - s.Sy * s.Sy) * r, -(n * s.Sxy - s.Sx * s.Sy) * r,
                         (s.Sy * s.Sxy - s.Sx * s.Sy2) * r},
                        {-(n * s.Sxy - s.Sx * s.Sy) * r, (n * s.Sx2 - s.Sx * s.Sx) * r,
                         (s.Sx * s.Sxy - s.Sy * s.Sx2) * r},
                        {(s.Sy * s.Sxy - s.Sx * s.Sy2) * r, (s.Sx * s.Sxy - s.Sy * s.Sx2) * r,
                         (s.Sx2 * s.Sy2 - s.Sxy * s.Sxy) * r}};
    Mat3 S2T, P, PS2T, M;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) S2T[i][j] = S2[j][i];
    // P = S2 S3^-1 is kept beyond this step: it gives the reduced matrix M = S1 - P S2^T here and
    // recovers d, e and f from each eigenvector later.
    multiply3(S2, S3inv, P);
    multiply3(P, S2T, PS2T);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M[i][j] = S1[i][j] - PS2T[i][j];
    // Has the size of the entries of S1: n points at distance r from the centroid give spread = n
    // r^2 and fourth = n r^4.
    const double fourth = spread * spread / n;
    // The negated comparison makes a NaN count as flat, so non-finite sums end here as degenerate.
    const auto flat = [&](double v) { return !(std::fabs(v) >= 1e-14 * fourth); };
    if (flat(M[0][1]) && flat(M[0][2]) && flat(M[1][2])) return cmath_err_degenerate;

    Temporaries t;
    LITERAL_ELLIPSE_TRY(cmath_nmmatrix_constructRowsCols(&t.E, 3, 3));
    t.built[0] = true;
    // Multiplies M by the inverse of the matrix of the constraint 4ac - b^2, which swaps the outer
    // rows with factor 0.5 and negates the middle one. E is therefore not symmetric in general,
    // which is why the general eigenvalue solver is used.
    for (int j = 0; j < 3; ++j) {
        t.E.rows[0][j] = 0.5 * M[2][j];
        t.E.rows[1][j] = -1.0 * M[1][j];
        t.E.rows[2][j] = 0.5 * M[0][j];
    }
    LITERAL_ELLIPSE_TRY(cstd_vectord_construct(&t.re, 0));
    t.built[6] = true;
    LITERAL_ELLIPSE_TRY(cstd_vectord_construct(&t.im, 0));
    t.built[7] = true;
    LITERAL_ELLIPSE_TRY(cmath_nmmatrix_eigenvalues(&t.E, CMATH_EIGEN_GENERAL, &t.re, &t.im));
    const double* real = nullptr;
    const double* imaginary = nullptr;
    int32_t count = 0;
    LITERAL_ELLIPSE_TRY(cstd_vectord_getBeginSizeConst(&t.re, &real, &count));
    LITERAL_ELLIPSE_TRY(cstd_vectord_getBeginConst(&t.im, &imaginary));
    // The loops below index three eigenvalues without further checks.
    if (count != 3) return csys_err_internal;

    LITERAL_ELLIPSE_TRY(cmath_nmmatrix_construct(&t.W));
    t.built[1] = true;
    LITERAL_ELLIPSE_TRY(cmath_nmmatrix_resize(&t.W, 3, 3));
    // Column i of W receives the null vector of E - l I. This is done for complex eigenvalues too,
    // with their real part; the selection loop passes over those columns.
    for (int i = 0; i < 3; ++i) {
        const double l = real[i];
        const cmath_vect3 rows[3] = {{t.E.rows[0][0] - l, t.E.rows[0][1], t.E.rows[0][2]},
                                     {t.E.rows[1][0], t.E.rows[1][1] - l, t.E.rows[1][2]},
                                     {t.E.rows[2][0], t.E.rows[2][1], t.E.rows[2][2] - l}};
        cmath_vect3 v;
        LITERAL_ELLIPSE_TRY(cfit::ellipse::crossProductNullVector(rows, &v));
        t.W.rows[0][i] = v.x;
        t.W.rows[1][i] = v.y;
        t.W.rows[2][i] = v.z;
    }
    LITERAL_ELLIPSE_TRY(cmath_nmmatrix_construct(&t.S));
    t.built[2] = true;
    LITERAL_ELLIPSE_TRY(cmath_nmmatrix_resize(&t.S, 6, 6));
    // Reassembles the full scatter matrix in the order a, b, c, d, e, f, so that the cost can be
    // taken on all six coefficients.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            t.S.rows[i][j] = S1[i][j];
            t.S.rows[i][j + 3] = S2[i][j];
            t.S.rows[i + 3][j] = S2T[i][j];
            t.S.rows[i + 3][j + 3] = S3[i][j];
        }
    LITERAL_ELLIPSE_TRY(cmath_nmmatrix_constructRowsCols(&t.v, 1, 6));
    t.built[3] = true;
    LITERAL_ELLIPSE_TRY(cmath_nmmatrix_construct(&t.Sv));
    t.built[4] = true;
    LITERAL_ELLIPSE_TRY(cmath_nmmatrix_construct(&t.cost));
    t.built[5] = true;

    double best = kInf;
    for (int i = 0; i < 3; ++i) {
        // A complex eigenvalue has no real conic; the tolerance admits imaginary parts that are
        // only rounding.
        if (!cmath_double_epsilonEqual(imaginary[i], 0.0, 1e-6)) continue;
        Conic k;
        k.a = t.W.rows[0][i];
        k.b = t.W.rows[1][i];
        k.c = t.W.rows[2][i];
        // The linear part that minimises the cost for given a, b, c is -P^T (a, b, c). For the
        // points (±1, 0), (0, ±1) and a = c = 1, b = 0, P[0][2] = P[2][2] = 2/4, so f = -1 and d =
        // e = 0: the unit circle.
        k.d = -(P[0][0] * k.a + P[1][0] * k.b + P[2][0] * k.c);
        k.e = -(P[0][1] * k.a + P[1][1] * k.b + P[2][1] * k.c);
        k.f = -(P[0][2] * k.a + P[1][2] * k.b + P[2][2] * k.c);
        // Drops hyperbolas, and NaN through the negation. The limit case 0, a parabola, passes
        // here and is left to the later tests.
        if (!(4.0 * k.a * k.c - k.b * k.b >= 0.0)) continue;
        const double q = k.a * k.a + 0.5 * k.b * k.b + k.c * k.c;
        if (q < 1e-12) continue;
        // The cost grows with the square of the coefficients, so candidates compare fairly only at
        // a common norm; this scaling brings q to 4. For a = c = 1, b = 0, q is 2 and the factor
        // is sqrt(2).
        const double scale = 2.0 / std::sqrt(q);
        if (scale < 1e-12) continue;
        double* row = t.v.rows[0];
        // Each assignment scales the coefficient in k and stores it in the row, so the cost
        // belongs to exactly the conic that may be written to out.
        row[0] = k.a *= scale;
        row[1] = k.b *= scale;
        row[2] = k.c *= scale;
        row[3] = k.d *= scale;
        row[4] = k.e *= scale;
        row[5] = k.f *= scale;
        // S v^T and then v (S v^T) give a 1x1 matrix holding the sum of the squared algebraic
        // residuals over the points.
        LITERAL_ELLIPSE_TRY(cmath_nmmatrix_multiplyT(&t.S, &t.v, &t.Sv));
        LITERAL_ELLIPSE_TRY(cmath_nmmatrix_multiply(&t.v, &t.Sv, &t.cost));
        const double c = t.cost.rows[0][0];
        if (!(c < best)) continue;
        cmath_shapeEllipse trial;
        // The trial ellipse serves only as a test. It must come before best is lowered, or a conic
        // that is no real ellipse would shut out a valid one of higher cost.
        if (cmath_shapeEllipse_initAlgebraic(&trial, k.a, k.b, k.c, k.d, k.e, k.f) < 0) continue;
        out = k;
        best = c;
    }
    return out.a * out.c > 0.0 ? cmath_ok : cmath_err_degenerate;
}

// The direct fit of a point vector: centroid, moment sums of the centred
// points, conic, conversion, and the centre moved back.
inline int32_t directFit(const cstd_vector_cmath_vect* points, cmath_shapeEllipse* ellipse) {
    int32_t n = 0;
    const cmath_vect* p = nullptr;
    LITERAL_ELLIPSE_TRY(cstd_vector_cmath_vect_getSize(points, &n));
    LITERAL_ELLIPSE_TRY(cstd_vector_cmath_vect_getBeginConst(points, &p));
    cmath_vect centroid;
    LITERAL_ELLIPSE_TRY(cmath_vect_init(&centroid, 0.0, 0.0));
    for (int32_t i = 0; i < n; ++i) LITERAL_ELLIPSE_TRY(cmath_vect_initAdd(&centroid, &centroid, &p[i]));
    const double inverse = 1.0 / n;
    centroid.x *= inverse;
    centroid.y *= inverse;
    Sums sums;
    // Centring keeps the fourth powers small: at x = 1000 with a spread of 1, x^4 is 1e12 and the
    // differences in solve would lose most of their digits.
    for (int32_t i = 0; i < n; ++i) {
        cmath_vect d;
        LITERAL_ELLIPSE_TRY(cmath_vect_initSubtract(&d, &p[i], &centroid));
        sums.add(d.x, d.y);
    }
    Conic conic;
    LITERAL_ELLIPSE_TRY(solve(sums, conic));
    LITERAL_ELLIPSE_TRY(cfit::ellipse::conicToEllipse(conic, ellipse));
    cmath_vect center;
    LITERAL_ELLIPSE_TRY(cmath_shapeEllipse_getCenter(ellipse, &center));
    LITERAL_ELLIPSE_TRY(cmath_vect_initAdd(&center, &center, &centroid));
    return cmath_shapeEllipse_setCenter(ellipse, &center);
}

// The radial RMS of a point vector, the output serving as the running sum.
inline int32_t radialRms(const cmath_shapeEllipse& ellipse, const cstd_vector_cmath_vect* points,
                         double* out) {
    *out = 0.0;
    int32_t n = 0;
    const cmath_vect* p = nullptr;
    LITERAL_ELLIPSE_TRY(cstd_vector_cmath_vect_getSize(points, &n));
    LITERAL_ELLIPSE_TRY(cstd_vector_cmath_vect_getBeginConst(points, &p));
    cmath_xformLinear X, Xi;
    cmath_vect m, radii;
    LITERAL_ELLIPSE_TRY(cmath_shapeEllipse_getXform(&ellipse, &X));
    LITERAL_ELLIPSE_TRY(cmath_xformLinear_getInverse(&X, &Xi));
    LITERAL_ELLIPSE_TRY(cmath_shapeEllipse_getCenter(&ellipse, &m));
    LITERAL_ELLIPSE_TRY(cmath_shapeEllipse_getRadii(&ellipse, &radii));
    // A point at the centre has no direction to project along, so its distance is taken as the
    // smaller radius, the distance to the nearest point of the ellipse.
    const double rho = radii.x < radii.y ? radii.x : radii.y;
    for (int32_t i = 0; i < n; ++i) {
        cmath_vect offset, u;
        LITERAL_ELLIPSE_TRY(cmath_vect_initSubtract(&offset, &p[i], &m));
        LITERAL_ELLIPSE_TRY(cmath_matrix_mapPoint(&Xi.m, &offset, &u));
        if (u.x == 0.0 && u.y == 0.0) {
            *out += rho * rho;
            continue;
        }
        cmath_vect w, beyond, g;
        LITERAL_ELLIPSE_TRY(cmath_vect_getUnit(&u, &w));
        // In the frame where the ellipse is the unit circle, u - u/|u| is the part beyond the
        // curve on the ray from the centre; X maps it back to real lengths. With radii 2 and 1
        // along the axes and offset (4, 0), u = (2, 0), beyond = (1, 0) and g = (2, 0), adding 4
        // to the sum.
        LITERAL_ELLIPSE_TRY(cmath_vect_initSubtract(&beyond, &u, &w));
        LITERAL_ELLIPSE_TRY(cmath_matrix_mapPoint(&X.m, &beyond, &g));
        *out += g.y * g.y + g.x * g.x;
    }
    *out = std::sqrt(*out / n);
    return cmath_ok;
}

struct Fit {
    // Negative when the search failed. The ellipse then keeps its default, while rmsError, ignored
    // and measured may hold values from subsets already visited.
    int32_t rc = 0;
    cmath_shapeEllipse ellipse{};
    double rmsError = 0.0;        // as the search leaves it
    std::vector<int32_t> ignored;  // largest index first
    // One per subset visited; a complete search of n = 7, m = 2 counts 21.
    int64_t polls = 0;
    // With record set: every measured subset (largest index first) with
    // its RMS, in the order of the search.
    std::vector<std::pair<std::vector<int32_t>, double>> measured;
};

// Vectors released on every exit of the search.
struct SearchVectors {
    cstd_vector_cmath_vect input{}, swapped{}, kept{};
    bool built[3] = {};
    ~SearchVectors() {
        cstd_vector_cmath_vect* v[] = {&input, &swapped, &kept};
        for (int i = 0; i < 3; ++i)
            if (built[i]) cstd_vector_cmath_vect_destruct(v[i]);
    }
};

// Fills f as it goes and returns the code that search stores in f.rc. The vectors are built once
// and reused for each subset.
inline int32_t searchInto(const std::vector<cmath_vect>& pts, int32_t m, bool record, Fit& f) {
    SearchVectors v;
    LITERAL_ELLIPSE_TRY(cstd_vector_cmath_vect_construct(&v.input, static_cast<int64_t>(pts.size())));
    v.built[0] = true;
    for (std::size_t i = 0; i < pts.size(); ++i) v.input.data[i] = pts[i];
    LITERAL_ELLIPSE_TRY(cstd_vector_cmath_vect_constructCopy(&v.swapped, &v.input));
    v.built[1] = true;
    LITERAL_ELLIPSE_TRY(cstd_vector_cmath_vect_constructCopy(&v.kept, &v.input));
    v.built[2] = true;
    const auto n = static_cast<int32_t>(pts.size());
    std::vector<int32_t> subset(static_cast<std::size_t>(m));
    // Indices are held largest first, starting from the lowest set: m = 3 gives {2, 1, 0}.
    for (int32_t k = 0; k < m; ++k) subset[static_cast<std::size_t>(k)] = m - 1 - k;
    double best = kInf;
    cmath_shapeEllipse bestEllipse{}, scratch{};
    for (;;) {
        ++f.polls;
        LITERAL_ELLIPSE_TRY(csys_attention_check());
        // Restores the input order, which the swaps of the previous subset disturbed.
        LITERAL_ELLIPSE_TRY(cstd_vector_cmath_vect_assign(&v.swapped, &v.input));
        cmath_vect* work = nullptr;
        LITERAL_ELLIPSE_TRY(cstd_vector_cmath_vect_getBegin(&v.swapped, &work));
        // Works only with the largest index first, since then no swap moves a point still to be
        // excluded. With n = 7 and {6, 2}, points 6 and 2 end in the last two places; taking 2
        // first would move point 6 to place 2 and keep it. The kept points are no longer in input
        // order: here point 5 stands in place 2.
        for (int32_t j = 0; j < m; ++j) std::swap(work[n - 1 - j], work[subset[static_cast<std::size_t>(j)]]);
        LITERAL_ELLIPSE_TRY(cstd_vector_cmath_vect_assign(&v.kept, &v.swapped));
        LITERAL_ELLIPSE_TRY(cstd_vector_cmath_vect_resize(&v.kept, n - m));
        const int32_t fitted = directFit(&v.kept, &scratch);
        // These codes mean only that this subset has no ellipse, so the search goes on; any other
        // negative code ends it.
        const bool passedOver = fitted == cmath_err_degenerate || fitted == cmath_err_notConverged ||
                                fitted == cmath_err_notEllipse;
        if (fitted < 0 && !passedOver) return fitted;
        if (fitted >= 0) {
            LITERAL_ELLIPSE_TRY(radialRms(scratch, &v.kept, &f.rmsError));
            if (record) f.measured.emplace_back(subset, f.rmsError);
            // An equal RMS does not replace the best, so the earlier subset wins a tie.
            if (!(f.rmsError >= best)) {
                best = f.rmsError;
                bestEllipse = scratch;
                f.ignored = subset;
            }
        }
        // The next subset in lexicographic order of the ascending sets.
        int32_t k = 0;
        // The entry at position k can be at most n - 1 - k. With n = 7, m = 2, {6, 0} overflows at
        // k = 0, then entry 1 becomes 1 and the refill sets entry 0 to 2, giving {2, 1}.
        for (; k < m; ++k) {
            const auto at = static_cast<std::size_t>(k);
            if (++subset[at] < n - k) {
                for (std::size_t p = at; p >= 1; --p) subset[p - 1] = subset[p] + 1;
                break;
            }
        }
        // No entry could be raised, so the last subset has been measured.
        if (k == m) break;
    }
    // Holds when no subset gave an ellipse, and also when best is NaN.
    if (!(best < kInf)) return cmath_err_degenerate;
    // Until here rmsError held the RMS of the subset measured last, not of the best.
    f.rmsError = best;
    f.ellipse = bestEllipse;
    return cmath_ok;
}

// The search over every set of m excluded points (1 <= m, m + 5 <= n).
inline Fit search(const std::vector<cmath_vect>& pts, int32_t m, bool record = false) {
    Fit f;
    f.rc = searchInto(pts, m, record, f);
    return f;
}

#undef LITERAL_ELLIPSE_TRY

}  // namespace literal_ellipse
