// Dense matrices: storage, products, linear solve, pseudo-inverse and
// eigenvalues. The numerics run on Eigen views of the row-major storage.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "cfit_cmath.h"
#include "companion/cmath/nmmatrix.hpp"
#include "companion/cstd/allocation.hpp"
#include "companion/cstd/status.hpp"
#include "companion/cstd/typed_vector.hpp"

namespace cfit::cmath {

namespace {

// One block holds the row table followed by the elements.
std::size_t blockBytes(int64_t rows, int64_t cols) {
    // The product is taken in 64 bits, so rows and cols that passed validSize cannot overflow it.
    // With 8-byte pointers a 2 x 3 matrix takes 2 * 8 + 6 * 8 = 64 bytes; 3 x 0 still takes 24 for
    // its row table, and zero rows take none.
    return static_cast<std::size_t>(rows) * sizeof(double*) +
           static_cast<std::size_t>(rows * cols) * sizeof(double);
}

// Widening before the multiplication keeps the test itself from overflowing: 46340 x 46340 passes,
// while 46341 x 46341 (2147488281 elements) exceeds the int32_t limit.
bool validSize(int32_t rows, int32_t cols) {
    return rows >= 0 && cols >= 0 &&
           static_cast<int64_t>(rows) * cols <= std::numeric_limits<int32_t>::max();
}

}  // namespace

// Overwrites the pointers without releasing them, so a matrix that owns a block must have it
// released first, as the destructor does.
void clear(cmath_nmmatrix& m) noexcept {
    m.rows = nullptr;
    m.numRows = 0;
    m.numCols = 0;
    m.data = nullptr;
    m.capacity = 0;
}

// Builds the new block completely before touching m, which is what leaves m intact when a size is
// refused or the allocation fails.
int32_t resize(cmath_nmmatrix& m, int32_t rows, int32_t cols) noexcept {
    if (rows < 0 || cols < 0) return csys_err_badArgument;
    if (!validSize(rows, cols)) return csys_err_indexOutOfRange;
    // An unchanged shape keeps its block and its values, so row pointers held by a caller stay
    // valid and nothing is zeroed.
    if (rows == m.numRows && cols == m.numCols) return 0;
    const std::size_t bytes = blockBytes(rows, cols);
    void* block = nullptr;
    if (bytes > 0) {
        block = cfit::allocate(bytes);
        if (block == nullptr) return csys_err_outOfMemory;
        // All-zero bytes read as 0.0, so elements outside the kept overlap need no further
        // initialisation.
        std::memset(block, 0, bytes);
    }
    auto** table = static_cast<double**>(block);
    double* data = rows > 0 ? reinterpret_cast<double*>(table + rows) : nullptr;
    // Row r starts r * cols elements into the data: in a 2 x 3 matrix table[1] is data + 3. The
    // cast keeps that offset in 64 bits.
    for (int32_t r = 0; r < rows; ++r) table[r] = data + static_cast<int64_t>(r) * cols;
    // The overlap is copied row by row because the row length may change: growing 2 x 2 to 3 x 3
    // moves the start of row 1 from element 2 to element 3.
    const int32_t keepRows = std::min(rows, m.numRows);
    const int32_t keepCols = std::min(cols, m.numCols);
    for (int32_t r = 0; r < keepRows && keepCols > 0; ++r)
        std::memcpy(table[r], m.rows[r], static_cast<std::size_t>(keepCols) * sizeof(double));
    // The old block can go only now, since the copy above read from it. Its elements lie in the
    // same block as the row table, so m.data needs no release of its own.
    cfit::release(m.rows);
    m.rows = table;
    m.numRows = rows;
    m.numCols = cols;
    m.data = data;
    // Capacity counts bytes and includes the row table; it is not a number of elements.
    m.capacity = static_cast<int64_t>(bytes);
    return 0;
}

}  // namespace cfit::cmath

namespace {

using cfit::cmath::RowMatrix;
using cfit::cmath::store;
using cfit::cmath::view;

// Eigenvalues and pseudo-inverses of matrices whose largest entry lies
// within 2^-this .. 2^this are computed from the entries as they stand.
constexpr int kPlainExponent = 500;

// The exponent of a power of two that brings the largest entry near 1, or
// 0 when it is within the plain range (or 0).
int plainExponent(double largest) {
    // Zero has no usable exponent, and the negated comparison sends NaN the same way.
    if (!(largest > 0.0)) return 0;
    // The result is the exponent of the entry itself, so callers scale by its negative. For 1e200
    // it is 664, and 1e200 / 2^664 is about 1.3; for 1e100 it is 332, within the plain range, so 0
    // is returned.
    const int e = std::ilogb(largest);
    return std::abs(e) > kPlainExponent ? e : 0;
}

// Every entry times 2^e, exactly (barring overflow and underflow).
template <class Derived>
RowMatrix scaledBy(const Eigen::MatrixBase<Derived>& m, int e) {
    // Returning a RowMatrix evaluates the lazy expression here, so the result does not refer to m
    // and may be assigned back to it.
    return m.unaryExpr([e](double v) { return std::ldexp(v, e); });
}

bool sameSize(const cmath_nmmatrix& a, const cmath_nmmatrix& b) {
    return a.numRows == b.numRows && a.numCols == b.numCols;
}

// Solves a square system from one factorisation, which also supplies the condition estimate. The
// estimate is written before it is compared with the limit, so the caller can read it even when
// the system is refused as singular.
int32_t solveByLu(const cmath_nmmatrix& A, const cmath_nmmatrix& B, cmath_nmmatrix& X,
                  double& condition, double limit) {
    CFIT_RETURN_ERROR_IF(A.numRows != A.numCols, csys_err_dimensionMismatch);
    const Eigen::PartialPivLU<RowMatrix> lu(view(A));
    const double rcond = lu.rcond();
    // The estimate is the reciprocal of rcond: 1e-12 gives about 1e12, and an rcond of 0 gives
    // infinity.
    condition = rcond > 0.0 ? 1.0 / rcond : std::numeric_limits<double>::infinity();
    // Written as a negation so that a NaN on either side is refused too. An infinite limit lets an
    // infinite condition through, which leaves the finite check on the solution to catch a failed
    // division.
    CFIT_RETURN_ERROR_IF(!(condition <= limit), csys_err_singular);
    // No right-hand side: Eigen's triangular solve would touch empty storage.
    if (B.numCols == 0) return cfit::cmath::resize(X, A.numCols, 0);
    // The solution is a separate matrix and lu holds its own copy of A, so X may be the same
    // matrix as A or B, and X is untouched if the check below fails.
    const RowMatrix solution = lu.solve(view(B));
    CFIT_RETURN_ERROR_IF(!solution.allFinite(), csys_err_singular);
    return store(X, solution);
}

// Accepts more rows than columns and then gives the least-squares solution; X has one row per
// column of A. As in solveByLu, condition is set before the limit is tested.
int32_t solveByQr(const cmath_nmmatrix& A, const cmath_nmmatrix& B, cmath_nmmatrix& X,
                  double& condition, double limit) {
    CFIT_RETURN_ERROR_IF(A.numRows < A.numCols, csys_err_dimensionMismatch);
    const Eigen::ColPivHouseholderQR<RowMatrix> qr(view(A));
    // Column pivoting orders |R(k,k)| decreasingly.
    const auto diagonal = qr.matrixR().diagonal().cwiseAbs();
    // Reading the last element needs at least one column, which cmath_nmmatrix_solve ensures by
    // refusing an empty A.
    const double smallest = diagonal(diagonal.size() - 1);
    // The ratio of the largest to the smallest diagonal entry of R estimates the condition: 4, 2,
    // 0.5 gives 8. A zero at the end gives infinity.
    condition = smallest > 0.0 ? diagonal(0) / smallest : std::numeric_limits<double>::infinity();
    CFIT_RETURN_ERROR_IF(!(condition <= limit), csys_err_singular);
    // No right-hand side: Eigen's triangular solve would touch empty storage.
    if (B.numCols == 0) return cfit::cmath::resize(X, A.numCols, 0);
    const RowMatrix solution = qr.solve(view(B));
    CFIT_RETURN_ERROR_IF(!solution.allFinite(), csys_err_singular);
    return store(X, solution);
}

}  // namespace

extern "C" {

// Takes m as raw memory and reads nothing from it, so calling it on a matrix that already holds
// storage would lose that storage.
int32_t cmath_nmmatrix_construct(cmath_nmmatrix* m) {
    CFIT_RETURN_ERROR_IF(m == nullptr, csys_err_nullPointer);
    cfit::cmath::clear(*m);
    return cmath_ok;
}

int32_t cmath_nmmatrix_constructRowsCols(cmath_nmmatrix* m, int32_t rows, int32_t cols) {
    CFIT_RETURN_ERROR_IF(m == nullptr, csys_err_nullPointer);
    // Clearing comes first because resize reads the old size and releases the old block. If resize
    // fails, m is left as a valid empty matrix.
    cfit::cmath::clear(*m);
    return cfit::cmath::resize(*m, rows, cols);
}

int32_t cmath_nmmatrix_constructRowsColsVal(cmath_nmmatrix* m, int32_t rows, int32_t cols,
                                            double v) {
    // This call also makes the null check, and an error returns before the fill, so set runs only
    // on a matrix of the requested size.
    CFIT_FORWARD_IF_ERROR(cmath_nmmatrix_constructRowsCols(m, rows, cols));
    return cmath_nmmatrix_set(m, v);
}

int32_t cmath_nmmatrix_resize(cmath_nmmatrix* m, int32_t rows, int32_t cols) {
    CFIT_RETURN_ERROR_IF(m == nullptr, csys_err_nullPointer);
    return cfit::cmath::resize(*m, rows, cols);
}

int32_t cmath_nmmatrix_destruct(cmath_nmmatrix* m) {
    CFIT_RETURN_ERROR_IF(m == nullptr, csys_err_nullPointer);
    cfit::release(m->rows);
    // Leaves an empty matrix instead of pointers into the released block.
    cfit::cmath::clear(*m);
    return cmath_ok;
}

int32_t cmath_nmmatrix_set(cmath_nmmatrix* m, double v) {
    CFIT_RETURN_ERROR_IF(m == nullptr, csys_err_nullPointer);
    // The rows lie one after another without gaps, so a single run covers them; an empty matrix
    // gives a count of 0.
    std::fill_n(m->data, static_cast<int64_t>(m->numRows) * m->numCols, v);
    return cmath_ok;
}

int32_t cmath_nmmatrix_multiply(const cmath_nmmatrix* a, const cmath_nmmatrix* b,
                                cmath_nmmatrix* out) {
    CFIT_RETURN_ERROR_IF(a == nullptr || b == nullptr || out == nullptr, csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(a->numCols != b->numRows, csys_err_dimensionMismatch);
    // store evaluates the product into a copy before it resizes the target, so out may be a or b.
    // A 2 x 3 times a 3 x 4 gives 2 x 4.
    return cfit::guarded([&] { return store(*out, view(*a) * view(*b)); });
}

int32_t cmath_nmmatrix_multiplyT(const cmath_nmmatrix* a, const cmath_nmmatrix* b,
                                 cmath_nmmatrix* out) {
    CFIT_RETURN_ERROR_IF(a == nullptr || b == nullptr || out == nullptr, csys_err_nullPointer);
    // b enters transposed, so the column counts must agree: 2 x 3 with 4 x 3 gives 2 x 4.
    CFIT_RETURN_ERROR_IF(a->numCols != b->numCols, csys_err_dimensionMismatch);
    return cfit::guarded([&] { return store(*out, view(*a) * view(*b).transpose()); });
}

int32_t cmath_nmmatrix_Tmultiply(const cmath_nmmatrix* a, const cmath_nmmatrix* b,
                                 cmath_nmmatrix* out) {
    CFIT_RETURN_ERROR_IF(a == nullptr || b == nullptr || out == nullptr, csys_err_nullPointer);
    // a enters transposed, so the row counts must agree: 3 x 2 with 3 x 4 gives 2 x 4.
    CFIT_RETURN_ERROR_IF(a->numRows != b->numRows, csys_err_dimensionMismatch);
    return cfit::guarded([&] { return store(*out, view(*a).transpose() * view(*b)); });
}

int32_t cmath_nmmatrix_transpose(const cmath_nmmatrix* src, cmath_nmmatrix* dst) {
    CFIT_RETURN_ERROR_IF(src == nullptr || dst == nullptr, csys_err_nullPointer);
    // src and dst may be the same matrix, even a non-square one, because store copies the
    // transposed values before resizing.
    return cfit::guarded([&] { return store(*dst, view(*src).transpose()); });
}

int32_t cmath_nmmatrix_addmat(cmath_nmmatrix* a, const cmath_nmmatrix* b) {
    CFIT_RETURN_ERROR_IF(a == nullptr || b == nullptr, csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(!sameSize(*a, *b), csys_err_dimensionMismatch);
    // Works element by element in a's own storage, without a resize; a and b may be the same
    // matrix.
    view(*a) += view(*b);
    return cmath_ok;
}

int32_t cmath_nmmatrix_submat(cmath_nmmatrix* a, const cmath_nmmatrix* b) {
    CFIT_RETURN_ERROR_IF(a == nullptr || b == nullptr, csys_err_nullPointer);
    CFIT_RETURN_ERROR_IF(!sameSize(*a, *b), csys_err_dimensionMismatch);
    view(*a) -= view(*b);
    return cmath_ok;
}

int32_t cmath_nmmatrix_scale(cmath_nmmatrix* m, double s) {
    CFIT_RETURN_ERROR_IF(m == nullptr, csys_err_nullPointer);
    view(*m) *= s;
    return cmath_ok;
}

int32_t cmath_nmmatrix_solve(const cmath_nmmatrix* A, const cmath_nmmatrix* B, cmath_nmmatrix* X,
                             int32_t method, double* condition, double conditionLimit) {
    CFIT_RETURN_ERROR_IF(A == nullptr || B == nullptr || X == nullptr || condition == nullptr,
                         csys_err_nullPointer);
    // Both solvers need at least one row and column, so an empty A is refused before either runs.
    // A B without columns is allowed and yields an X without columns.
    CFIT_RETURN_ERROR_IF(A->numRows == 0 || A->numCols == 0, csys_err_badArgument);
    CFIT_RETURN_ERROR_IF(B->numRows != A->numRows, csys_err_dimensionMismatch);
    // Errors found up to here leave condition unwritten.
    CFIT_RETURN_ERROR_IF(!view(*A).allFinite() || !view(*B).allFinite(), csys_err_badArgument);
    return cfit::guarded([&] {
        switch (method) {
            case CMATH_SOLVE_LU: return solveByLu(*A, *B, *X, *condition, conditionLimit);
            case CMATH_SOLVE_QR: return solveByQr(*A, *B, *X, *condition, conditionLimit);
            default: return csys_err_badArgument;
        }
    });
}

// Inverts through the singular value decomposition A = U S V^T: the result is V S^+ U^T, where S^+
// holds 1 / sigma for the values kept and 0 for the rest.
int32_t cmath_nmmatrix_pseudoInverse(const cmath_nmmatrix* A, double ratio, cmath_nmmatrix* out) {
    CFIT_RETURN_ERROR_IF(A == nullptr || out == nullptr, csys_err_nullPointer);
    // The negated comparison also refuses NaN. A ratio of 1 or less is accepted but keeps no
    // singular value, so the result is zero.
    CFIT_RETURN_ERROR_IF(!(ratio > 0.0), csys_err_badArgument);
    CFIT_RETURN_ERROR_IF(!view(*A).allFinite(), csys_err_badArgument);
    return cfit::guarded([&] {
        // An empty matrix gives the empty transposed shape, and must leave here because maxCoeff
        // needs at least one element.
        if (A->numRows == 0 || A->numCols == 0)
            return cfit::cmath::resize(*out, A->numCols, A->numRows);
        // Entries near the ends of the range of double are brought near 1 by
        // a power of two 2^e first (the pseudo-inverse is then 2^-e times
        // that of the scaled matrix); others stay as they are.
        const int exponent = plainExponent(view(*A).cwiseAbs().maxCoeff());
        const RowMatrix scaled = exponent != 0 ? scaledBy(view(*A), -exponent) : RowMatrix();
        const Eigen::JacobiSVD<RowMatrix> svd =
            exponent != 0 ? Eigen::JacobiSVD<RowMatrix>(scaled, Eigen::ComputeThinU | Eigen::ComputeThinV)
                          : Eigen::JacobiSVD<RowMatrix>(view(*A), Eigen::ComputeThinU | Eigen::ComputeThinV);
        CFIT_RETURN_ERROR_IF(svd.info() != Eigen::Success, cmath_err_notConverged);
        const Eigen::VectorXd& sigma = svd.singularValues();
        // Eigen sorts singular values decreasingly, so sigma(0) is the largest. With ratio 1e10
        // and values 5, 1, 1e-11 the cutoff is 5e-10 and the last one is dropped. For a zero
        // matrix the cutoff is 0 and the strict comparison avoids dividing by zero.
        const double cutoff = sigma(0) / ratio;
        Eigen::VectorXd inverse = Eigen::VectorXd::Zero(sigma.size());
        for (Eigen::Index k = 0; k < sigma.size(); ++k)
            if (sigma(k) > cutoff) inverse(k) = 1.0 / sigma(k);
        RowMatrix result = svd.matrixV() * inverse.asDiagonal() * svd.matrixU().transpose();
        // The sign is the same as for the input scaling: an entry 2^600 was scaled to 1, whose
        // inverse 1 becomes 2^-600.
        if (exponent != 0) result = scaledBy(result, -exponent);
        // An element beyond the range of double (a singular value kept that
        // is too small to invert) cannot be given.
        CFIT_RETURN_ERROR_IF(!result.allFinite(), csys_err_overflow);
        return store(*out, result);
    });
}

// Entry k of re and entry k of im together form one eigenvalue. Neither vector is written until
// the computation and its checks have succeeded.
int32_t cmath_nmmatrix_eigenvalues(const cmath_nmmatrix* A, int32_t kind, cstd_vectord* re,
                                   cstd_vectord* im) {
    CFIT_RETURN_ERROR_IF(A == nullptr || re == nullptr || im == nullptr, csys_err_nullPointer);
    // One vector cannot hold both parts: the second would overwrite the first.
    CFIT_RETURN_ERROR_IF(re == im, csys_err_badArgument);
    CFIT_RETURN_ERROR_IF(A->numRows != A->numCols, csys_err_dimensionMismatch);
    CFIT_RETURN_ERROR_IF(kind != CMATH_EIGEN_GENERAL && kind != CMATH_EIGEN_SYMMETRIC,
                         csys_err_badArgument);
    CFIT_RETURN_ERROR_IF(!view(*A).allFinite(), csys_err_badArgument);
    return cfit::guarded([&] {
        const auto n = static_cast<std::size_t>(A->numRows);
        // The imaginary parts start at zero, which the symmetric branch relies on since it fills
        // in only the real ones.
        std::vector<double> real(n), imag(n, 0.0);
        // Entries near the ends of the range of double are brought near 1 by
        // a power of two (which the eigenvalues share exactly), so that the
        // iteration neither overflows nor underflows; others stay as they are.
        const int exponent = n > 0 ? plainExponent(view(*A).cwiseAbs().maxCoeff()) : 0;
        const RowMatrix scaled = exponent != 0 ? scaledBy(view(*A), -exponent) : RowMatrix();
        // Hands the solvers a reference to the scaled copy or to A's own storage, so unscaled
        // input is not copied here; both outlive the solvers.
        const auto input = [&]() -> Eigen::Ref<const RowMatrix> {
            if (exponent != 0) return scaled;
            return view(*A);
        };
        if (n > 0 && kind == CMATH_EIGEN_SYMMETRIC) {
            // This solver reads only the lower triangle, and symmetry is not checked: entries
            // above the diagonal have no effect.
            const Eigen::SelfAdjointEigenSolver<RowMatrix> es(input(), Eigen::EigenvaluesOnly);
            CFIT_RETURN_ERROR_IF(es.info() != Eigen::Success, cmath_err_notConverged);
            for (std::size_t k = 0; k < n; ++k) real[k] = es.eigenvalues()(static_cast<Eigen::Index>(k));
        } else if (n > 0) {
            const Eigen::EigenSolver<RowMatrix> es(input(), false);
            CFIT_RETURN_ERROR_IF(es.info() != Eigen::Success, cmath_err_notConverged);
            for (std::size_t k = 0; k < n; ++k) {
                real[k] = es.eigenvalues()(static_cast<Eigen::Index>(k)).real();
                imag[k] = es.eigenvalues()(static_cast<Eigen::Index>(k)).imag();
            }
        }
        // Undoes the scaling. This can overflow even though the solver's results were finite, so
        // the range check has to follow it.
        for (std::size_t k = 0; k < n && exponent != 0; ++k) {
            real[k] = std::ldexp(real[k], exponent);
            imag[k] = std::ldexp(imag[k], exponent);
        }
        // An eigenvalue beyond the range of double cannot be given.
        for (std::size_t k = 0; k < n; ++k)
            CFIT_RETURN_ERROR_IF(!std::isfinite(real[k]) || !std::isfinite(imag[k]), csys_err_overflow);
        // Sorting indices instead of values keeps each real part with its imaginary part. The
        // order is by real part, then imaginary part: 1+2i, 0, 1-2i becomes 0, 1-2i, 1+2i. NaN
        // would break this ordering, but the check above has excluded it.
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
            return real[i] != real[j] ? real[i] < real[j] : imag[i] < imag[j];
        });
        std::vector<double> sortedRe(n), sortedIm(n);
        for (std::size_t k = 0; k < n; ++k) {
            sortedRe[k] = real[order[k]];
            sortedIm[k] = imag[order[k]];
        }
        CFIT_FORWARD_IF_ERROR(cfit::assignDoubles(re, sortedRe));
        return cfit::assignDoubles(im, sortedIm);
    });
}

}  // extern "C"
