// Dense matrices: storage, products, solve, pseudo-inverse and eigenvalues,
// each checked by reconstruction with loops written here.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace {

using cfit_test::kTight;
using Grid = std::vector<std::vector<double>>;

// A constructed matrix, destructed on scope exit.
struct Matrix {
    // Copying is deleted because two wrappers would destruct the same storage. The overloaded &
    // yields the wrapped C matrix, so &ma can go straight to the library; it does not give the
    // address of the wrapper.
    cmath_nmmatrix m{};
    Matrix() { EXPECT_EQ(cmath_nmmatrix_construct(&m), cmath_ok); }
    // Delegates to the default constructor so that the matrix is valid before resize sees it. The
    // column count comes from the first row, so the grid must be rectangular; an empty grid gives
    // 0 x 0 without reading g[0].
    explicit Matrix(const Grid& g) : Matrix() {
        const auto rows = static_cast<int32_t>(g.size());
        const auto cols = rows == 0 ? 0 : static_cast<int32_t>(g[0].size());
        EXPECT_EQ(cmath_nmmatrix_resize(&m, rows, cols), cmath_ok);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) m.rows[r][c] = g[r][c];
    }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    ~Matrix() { cmath_nmmatrix_destruct(&m); }
    cmath_nmmatrix* operator&() { return &m; }
    // Copies the elements out, so a result can still be compared after the matrix has been
    // overwritten.
    Grid grid() const {
        Grid g(m.numRows, std::vector<double>(m.numCols));
        for (int32_t r = 0; r < m.numRows; ++r)
            for (int32_t c = 0; c < m.numCols; ++c) g[r][c] = m.rows[r][c];
        return g;
    }
};

using Vector = cfit_test::DoubleVector;

// Plain triple loop, independent of the library, used as the reference. It needs a non-empty b
// with as many rows as a has columns: 3x4 times 4x2 gives 3x2.
Grid product(const Grid& a, const Grid& b) {
    Grid out(a.size(), std::vector<double>(b[0].size(), 0.0));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b[0].size(); ++j)
            for (std::size_t k = 0; k < b.size(); ++k) out[i][j] += a[i][k] * b[k][j];
    return out;
}

// Reads a[0] for the width, so the grid needs at least one row.
Grid transposed(const Grid& a) {
    Grid out(a[0].size(), std::vector<double>(a.size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a[0].size(); ++j) out[j][i] = a[i][j];
    return out;
}

// Advances the caller's generator, so successive calls give different grids while a fixed seed
// repeats the sequence. The order of calls in a test therefore decides its data. The
// distribution's output may vary between standard libraries, so tests should not rely on
// particular values.
Grid random(int rows, int cols, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Grid g(rows, std::vector<double>(cols));
    for (auto& row : g)
        for (double& x : row) x = u(rng);
    return g;
}

// The size assertions guard the indexing: on a mismatch this function returns, though the calling
// test goes on. A tolerance of 0 demands equal values, and a NaN fails at any tolerance.
void expectNear(const Grid& actual, const Grid& expected, double tol) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].size(), expected[i].size());
        for (std::size_t j = 0; j < actual[i].size(); ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], tol) << "[" << i << "][" << j << "]";
    }
}

TEST(NmMatrix, StorageIsRowMajorBehindTheRowTable) {
    Matrix m;
    ASSERT_EQ(cmath_nmmatrix_constructRowsColsVal(&m, 2, 3, 7.5), cmath_ok);
    ASSERT_EQ(m.m.numRows, 2);
    ASSERT_EQ(m.m.numCols, 3);
    for (int r = 0; r < 2; ++r) {
        // The row table points into one contiguous block: with three columns, rows[1] is data + 3.
        EXPECT_EQ(m.m.rows[r], m.m.data + 3 * r);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.m.rows[r][c], 7.5);
    }
    // Marks the last element, flat position 5. Resizing to 3 x 2 keeps elements by row and column,
    // so the marker in column 2 is dropped and the new third row reads zero. Keeping the flat
    // order instead would show -1 at row 2, column 1.
    m.m.rows[1][2] = -1.0;
    ASSERT_EQ(cmath_nmmatrix_resize(&m, 3, 2), cmath_ok);
    expectNear(m.grid(), {{7.5, 7.5}, {7.5, 7.5}, {0.0, 0.0}}, 0.0);
    ASSERT_EQ(cmath_nmmatrix_set(&m, 2.0), cmath_ok);
    expectNear(m.grid(), {{2, 2}, {2, 2}, {2, 2}}, 0.0);
    ASSERT_EQ(cmath_nmmatrix_resize(&m, 0, 0), cmath_ok);
    EXPECT_EQ(m.m.numRows, 0);
    EXPECT_EQ(cmath_nmmatrix_resize(&m, -1, 2), csys_err_badArgument);
    // 65536 * 65536 is 2^32, which would wrap to 0 in 32-bit arithmetic and look like an empty
    // matrix. The product has to be refused instead.
    EXPECT_EQ(cmath_nmmatrix_resize(&m, 65536, 65536), csys_err_indexOutOfRange);
    // Besides the two calls here, the wrapper's destructor makes a third when the test ends.
    ASSERT_EQ(cmath_nmmatrix_destruct(&m), cmath_ok);
    EXPECT_EQ(cmath_nmmatrix_destruct(&m), cmath_ok);  // twice is harmless
}

TEST(NmMatrix, FailedAllocationLeavesTheMatrixUnchanged) {
    Matrix m({{1, 2}, {3, 4}});
    // Makes the next allocation fail. The count is set back to 0 right after the call, so that the
    // helper code and later tests allocate normally.
    csys_testing_failAllocation(1);
    EXPECT_EQ(cmath_nmmatrix_resize(&m, 5, 5), csys_err_outOfMemory);
    csys_testing_failAllocation(0);
    expectNear(m.grid(), {{1, 2}, {3, 4}}, 0.0);
    // Deliberately left uninitialised: the null row table checked below can then only come from
    // the constructor, which must set its fields even when it fails.
    cmath_nmmatrix raw;
    csys_testing_failAllocation(1);
    EXPECT_EQ(cmath_nmmatrix_constructRowsCols(&raw, 2, 2), csys_err_outOfMemory);
    csys_testing_failAllocation(0);
    EXPECT_EQ(raw.rows, nullptr);  // left empty: nothing to destruct
}

TEST(NmMatrix, ProductsMatchLoopsAndSizeTheirOutput) {
    std::mt19937 rng(7);
    // The shapes differ so that a swapped dimension shows up. multiplyT needs equal column counts
    // (3x4 and 5x4), Tmultiply equal row counts (3x4 and 3x5).
    const Grid a = random(3, 4, rng), b = random(4, 2, rng), c = random(5, 4, rng),
               d = random(3, 5, rng);
    // One output serves all four calls and must change shape each time: 3x2, 3x5, 4x5, then 4x3.
    Matrix ma(a), mb(b), mc(c), md(d), out;
    ASSERT_EQ(cmath_nmmatrix_multiply(&ma, &mb, &out), cmath_ok);
    expectNear(out.grid(), product(a, b), kTight);
    ASSERT_EQ(cmath_nmmatrix_multiplyT(&ma, &mc, &out), cmath_ok);
    expectNear(out.grid(), product(a, transposed(c)), kTight);
    ASSERT_EQ(cmath_nmmatrix_Tmultiply(&ma, &md, &out), cmath_ok);
    expectNear(out.grid(), product(transposed(a), d), kTight);
    ASSERT_EQ(cmath_nmmatrix_transpose(&ma, &out), cmath_ok);
    // Transposing only moves values, so no tolerance is allowed.
    expectNear(out.grid(), transposed(a), 0.0);
}

// Every operation with an output may write it over one of its inputs: the
// result is that of distinct matrices, to the bit.
TEST(NmMatrix, OutputsMayAliasInputs) {
    std::mt19937 rng(8);
    // Square a and b let one pair of inputs fit all three products. The 4x3 and 3x2 grids cover
    // the operations whose result has another shape than the input.
    const Grid a = random(3, 3, rng), b = random(3, 3, rng), tall = random(4, 3, rng), rhs = random(3, 2, rng);
    using Binary = int32_t (*)(const cmath_nmmatrix*, const cmath_nmmatrix*, cmath_nmmatrix*);
    const struct {
        const char* name;
        Binary op;
    } products[] = {{"multiply", cmath_nmmatrix_multiply},
                    {"multiplyT", cmath_nmmatrix_multiplyT},
                    {"Tmultiply", cmath_nmmatrix_Tmultiply}};
    for (const auto& p : products) {
        // The expected value is the library's own result with a separate output. Comparing with
        // that, and not with the loops above, permits a zero tolerance.
        Matrix ma(a), mb(b), separate;
        ASSERT_EQ(p.op(&ma, &mb, &separate), cmath_ok) << p.name;
        ASSERT_EQ(p.op(&ma, &mb, &ma), cmath_ok) << p.name;
        expectNear(ma.grid(), separate.grid(), 0.0);
        // The call before overwrote ma, so writing over the second operand starts again from fresh
        // copies.
        Matrix ma2(a), mb2(b);
        ASSERT_EQ(p.op(&ma2, &mb2, &mb2), cmath_ok) << p.name;
        expectNear(mb2.grid(), separate.grid(), 0.0);
        // Here both inputs and the output are one object. Storing an element early would change
        // values still needed for later rows and columns.
        Matrix square(a), squared;
        ASSERT_EQ(p.op(&square, &square, &squared), cmath_ok) << p.name;
        ASSERT_EQ(p.op(&square, &square, &square), cmath_ok) << p.name;
        expectNear(square.grid(), squared.grid(), 0.0);
    }
    // In place the shape changes as well, from 4x3 to 3x4, so swapping elements across the
    // diagonal would not be enough.
    Matrix mt(tall);
    ASSERT_EQ(cmath_nmmatrix_transpose(&mt, &mt), cmath_ok);
    expectNear(mt.grid(), transposed(tall), 0.0);

    for (int32_t method : {CMATH_SOLVE_LU, CMATH_SOLVE_QR}) {
        Matrix ma(a), mb(rhs), separate;
        double condition = 0.0;
        ASSERT_EQ(cmath_nmmatrix_solve(&ma, &mb, &separate, method, &condition, 1e12), cmath_ok);
        // Writing over B comes before writing over A, because ma is needed intact for all three
        // solves.
        ASSERT_EQ(cmath_nmmatrix_solve(&ma, &mb, &mb, method, &condition, 1e12), cmath_ok);
        expectNear(mb.grid(), separate.grid(), 0.0);
        // mb now holds the solution, so the right-hand side is rebuilt. The last solve turns ma
        // from 3x3 into the 3x2 solution.
        Matrix mb2(rhs);
        ASSERT_EQ(cmath_nmmatrix_solve(&ma, &mb2, &ma, method, &condition, 1e12), cmath_ok);
        expectNear(ma.grid(), separate.grid(), 0.0);
    }
    // The pseudo-inverse of a 4x3 matrix is 3x4, so this too replaces the input's shape along with
    // its values.
    Matrix mp(tall), separate;
    ASSERT_EQ(cmath_nmmatrix_pseudoInverse(&mp, 1e10, &separate), cmath_ok);
    ASSERT_EQ(cmath_nmmatrix_pseudoInverse(&mp, 1e10, &mp), cmath_ok);
    expectNear(mp.grid(), separate.grid(), 0.0);
}

TEST(NmMatrix, ElementwiseArithmetic) {
    // The entries are small binary fractions, so sums and differences are exact. Subtracting b
    // restores a, and scaling by -2 then gives the last grid.
    Matrix a({{1, 2}, {3, 4}}), b({{0.5, -1}, {2, 8}});
    ASSERT_EQ(cmath_nmmatrix_addmat(&a, &b), cmath_ok);
    expectNear(a.grid(), {{1.5, 1}, {5, 12}}, 0.0);
    ASSERT_EQ(cmath_nmmatrix_submat(&a, &b), cmath_ok);
    ASSERT_EQ(cmath_nmmatrix_scale(&a, -2.0), cmath_ok);
    expectNear(a.grid(), {{-2, -4}, {-6, -8}}, 0.0);
}

TEST(NmMatrix, EverySizeMismatchReturnsItsCode) {
    Matrix a23({{1, 2, 3}, {4, 5, 6}}), b22({{1, 0}, {0, 1}}), c32({{1, 2}, {3, 4}, {5, 6}}),
        out;
    Vector re, im;
    double condition = 0.0;
    // The calls run while the array is being initialised, in the order listed, and the loop
    // afterwards only inspects the codes. The matrices are shared, so a refused addmat or submat
    // must also leave its left operand alone for the cases after it.
    const struct {
        const char* name;
        int32_t rc;
    } cases[] = {
        {"multiply 2x3 * 2x2", cmath_nmmatrix_multiply(&a23, &b22, &out)},
        {"multiplyT 2x3 * (3x2)^T", cmath_nmmatrix_multiplyT(&a23, &c32, &out)},
        {"Tmultiply (2x3)^T * 3x2", cmath_nmmatrix_Tmultiply(&a23, &c32, &out)},
        {"addmat 2x3 + 2x2", cmath_nmmatrix_addmat(&a23, &b22)},
        {"submat 2x2 - 3x2", cmath_nmmatrix_submat(&b22, &c32)},
        {"solve non-square LU", cmath_nmmatrix_solve(&a23, &b22, &out, CMATH_SOLVE_LU, &condition, 1e16)},
        {"solve B rows", cmath_nmmatrix_solve(&b22, &c32, &out, CMATH_SOLVE_LU, &condition, 1e16)},
        {"solve QR underdetermined", cmath_nmmatrix_solve(&a23, &b22, &out, CMATH_SOLVE_QR, &condition, 1e16)},
        {"eigenvalues non-square", cmath_nmmatrix_eigenvalues(&a23, CMATH_EIGEN_GENERAL, &re.v, &im.v)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rc, csys_err_dimensionMismatch) << c.name;
    // The same empty output went through each product and solve above, so one check covers them
    // together.
    EXPECT_EQ(out.m.numRows, 0) << "a failed operation writes no output";
}

TEST(NmMatrixSolve, ReconstructsTheRightHandSide) {
    std::mt19937 rng(11);
    for (int32_t method : {CMATH_SOLVE_LU, CMATH_SOLVE_QR}) {
        // Size 1 is the smallest case, where there is nothing to eliminate; 3 and 6 need real
        // elimination and pivoting.
        for (int n : {1, 3, 6}) {
            const Grid a = random(n, n, rng), b = random(n, 2, rng);
            Matrix ma(a), mb(b), x;
            double condition = 0.0;
            ASSERT_EQ(cmath_nmmatrix_solve(&ma, &mb, &x, method, &condition, 1e12), cmath_ok);
            // A condition number, the norm of A times the norm of its inverse, is never below 1,
            // so this also shows that the initial 0.0 was replaced.
            EXPECT_GE(condition, 1.0);
            // Multiplies the solution back by the original grid instead of comparing it with a
            // second solver.
            expectNear(product(a, x.grid()), b, kTight);
        }
    }
}

TEST(NmMatrixSolve, QrGivesTheLeastSquaresSolution) {
    // Fit y = c0 + c1 t to four points; the normal equations give (1, 2) for
    // points on that line plus residuals orthogonal to (1, t).
    Matrix a({{1, 0}, {1, 1}, {1, 2}, {1, 3}}), b({{1.1}, {2.9}, {4.9}, {7.1}}), x;
    // b is (1, 3, 5, 7) plus (0.1, -0.1, -0.1, 0.1). The second part sums to zero, and its product
    // with t = (0, 1, 2, 3) is -0.1 - 0.2 + 0.3 = 0, so it leaves the fitted line unchanged.
    double condition = 0.0;
    ASSERT_EQ(cmath_nmmatrix_solve(&a, &b, &x, CMATH_SOLVE_QR, &condition, 1e12), cmath_ok);
    expectNear(x.grid(), {{1.0}, {2.0}}, kTight);
}

TEST(NmMatrixSolve, RejectsSingularAndIllConditionedSystems) {
    // The second row is twice the first, and b follows the same pattern, so solutions do exist.
    // The refusal must come from A alone, whatever the right-hand side.
    Matrix singular({{1, 2}, {2, 4}}), b({{1}, {2}}), x;
    double condition = 0.0;
    for (int32_t method : {CMATH_SOLVE_LU, CMATH_SOLVE_QR})
        EXPECT_EQ(cmath_nmmatrix_solve(&singular, &b, &x, method, &condition, 1e16), csys_err_singular);
    // Condition about 4e8: passes a limit of 1e12, fails one of 1e6.
    Matrix nearly({{1, 1}, {1, 1 + 1e-8}});
    ASSERT_EQ(cmath_nmmatrix_solve(&nearly, &b, &x, CMATH_SOLVE_LU, &condition, 1e12), cmath_ok);
    // The window is wide because the exact figure depends on the norm and on how it is estimated.
    EXPECT_GT(condition, 1e8);
    EXPECT_LT(condition, 1e10);
    // A 1 x 1 output holding a marker: a refused solve must keep both its shape and its value.
    Matrix untouched(Grid{{42}});
    EXPECT_EQ(cmath_nmmatrix_solve(&nearly, &b, &untouched, CMATH_SOLVE_LU, &condition, 1e6),
              csys_err_singular);
    expectNear(untouched.grid(), {{42}}, 0.0);
    EXPECT_EQ(cmath_nmmatrix_solve(&nearly, &b, &x, 3, &condition, 1e12), csys_err_badArgument);
}

TEST(NmMatrixSolve, NoRightHandSideGivesAnEmptySolution) {
    // A 3 x 0 right-hand side: the solution is 2 x 0 (found by fuzzing, where
    // the triangular solve read empty storage).
    Matrix a({{1, 0}, {0, 2}, {1, 1}}), square({{2, 1}, {1, 3}}), x(Grid{{5}});
    // Plain C matrices without the wrapper, so they are destructed by hand at the end of the test.
    cmath_nmmatrix empty3, empty2;
    ASSERT_EQ(cmath_nmmatrix_constructRowsCols(&empty3, 3, 0), cmath_ok);
    ASSERT_EQ(cmath_nmmatrix_constructRowsCols(&empty2, 2, 0), cmath_ok);
    double condition = 0.0;
    // x starts as a 1 x 1 matrix, so the 2 x 0 shape below shows that the output was resized and
    // not merely left alone.
    EXPECT_EQ(cmath_nmmatrix_solve(&a, &empty3, &x, CMATH_SOLVE_QR, &condition, 1e12), cmath_ok);
    EXPECT_EQ(x.m.numRows, 2);
    EXPECT_EQ(x.m.numCols, 0);
    EXPECT_EQ(cmath_nmmatrix_solve(&square, &empty2, &x, CMATH_SOLVE_LU, &condition, 1e12), cmath_ok);
    EXPECT_EQ(x.m.numRows, 2);
    EXPECT_EQ(x.m.numCols, 0);
    cmath_nmmatrix_destruct(&empty3);
    cmath_nmmatrix_destruct(&empty2);
}

// The four Moore-Penrose conditions.
void expectPseudoInverse(const Grid& a, const Grid& p) {
    // The conditions are A P A = A, P A P = P, and symmetry of both A P and P A. Just one matrix
    // satisfies them for a given A, so no reference inverse is needed. For an m x n matrix a, p
    // must be n x m or the products do not fit.
    expectNear(product(product(a, p), a), a, kTight);
    expectNear(product(product(p, a), p), p, kTight);
    expectNear(product(a, p), transposed(product(a, p)), kTight);
    expectNear(product(p, a), transposed(product(p, a)), kTight);
}

TEST(NmMatrixPseudoInverse, SatisfiesThePenroseConditions) {
    std::mt19937 rng(5);
    const Grid tall = random(5, 3, rng);
    const Grid rankTwo = product(random(4, 2, rng), random(2, 4, rng));  // 4x4 of rank 2
    // For the tall matrix P A is the identity, for its transpose A P is. For the rank-two matrix
    // neither is, which requires the negligible singular values to be dropped instead of inverted.
    for (const Grid& a : {tall, transposed(tall), rankTwo}) {
        Matrix ma(a), p;
        ASSERT_EQ(cmath_nmmatrix_pseudoInverse(&ma, 1e10, &p), cmath_ok);
        ASSERT_EQ(p.m.numRows, ma.m.numCols);
        ASSERT_EQ(p.m.numCols, ma.m.numRows);
        expectPseudoInverse(a, p.grid());
    }
    Matrix ma(tall), p;
    // The ratio between the largest and the smallest singular value kept has to be positive, so
    // zero is refused.
    EXPECT_EQ(cmath_nmmatrix_pseudoInverse(&ma, 0.0, &p), csys_err_badArgument);
}

// Entries near the ends of the range of double: the unscaled pseudo-inverse,
// scaled back; an element beyond the range is refused.
TEST(NmMatrixPseudoInverse, ExtremeEntriesGiveTheScaledInverseOrOverflow) {
    const Grid base = {{1, 2}, {3, 4}, {5, 7}};
    Matrix plain(base), plainInverse;
    ASSERT_EQ(cmath_nmmatrix_pseudoInverse(&plain, 1e10, &plainInverse), cmath_ok);
    // Squaring entries of this size overflows at 1e300 and underflows to zero at 1e-300, so a
    // method that forms products of entries has to scale them first.
    for (double scale : {1e300, 1e-300}) {
        Grid g = base;
        for (auto& row : g)
            for (double& v : row) v *= scale;
        Matrix m(g), inverse;
        ASSERT_EQ(cmath_nmmatrix_pseudoInverse(&m, 1e10, &inverse), cmath_ok) << scale;
        // The pseudo-inverse of s A is that of A divided by s. Multiplying by the scale brings
        // both results back to ordinary size, where one absolute tolerance fits.
        const Grid got = inverse.grid(), want = plainInverse.grid();
        for (std::size_t r = 0; r < want.size(); ++r)
            for (std::size_t c = 0; c < want[r].size(); ++c) EXPECT_NEAR(got[r][c] * scale, want[r][c], 1e-9);
    }
    // The singular values differ by a factor of 1e10, well within the ratio of 1e20, so the
    // smaller one counts. Its reciprocal, 1e310, is beyond the largest double, about 1.8e308. The
    // marker in kept must survive the refusal.
    Matrix tiny(Grid{{1e-300, 0}, {0, 1e-310}}), kept(Grid{{42.0}});
    EXPECT_EQ(cmath_nmmatrix_pseudoInverse(&tiny, 1e20, &kept), csys_err_overflow);
    EXPECT_EQ(kept.grid(), (Grid{{42.0}}));
}

TEST(NmMatrixPseudoInverse, RatioDecidesWhichSingularValuesCount) {
    // diag(1, 1e-12): with ratio 1e10 the small value counts as zero.
    Matrix a({{1, 0}, {0, 1e-12}}), p;
    ASSERT_EQ(cmath_nmmatrix_pseudoInverse(&a, 1e10, &p), cmath_ok);
    expectNear(p.grid(), {{1, 0}, {0, 0}}, 0.0);
    // With ratio 1e14 the threshold falls to 1e-14, so 1e-12 counts and is inverted to 1e12. The
    // tolerance of 1 there is a relative error of 1e-12.
    ASSERT_EQ(cmath_nmmatrix_pseudoInverse(&a, 1e14, &p), cmath_ok);
    EXPECT_NEAR(p.m.rows[1][1], 1e12, 1.0);
}

// det(A - z I) by Gaussian elimination with partial pivoting in complex
// arithmetic, relative to the size of A.
double characteristicResidual(const Grid& a, std::complex<double> z) {
    const std::size_t n = a.size();
    std::vector<std::vector<std::complex<double>>> m(n, std::vector<std::complex<double>>(n));
    double scale = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            m[i][j] = a[i][j] - (i == j ? z : 0.0);
            scale = std::max(scale, std::abs(m[i][j]));
        }
    std::complex<double> det = 1.0;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::abs(m[i][k]) > std::abs(m[pivot][k])) pivot = i;
        std::swap(m[k], m[pivot]);
        // Swapping two rows flips the sign of the determinant. The magnitude returned does not
        // depend on it.
        if (pivot != k) det = -det;
        // Dividing each pivot by the largest entry keeps the product free of the matrix's units,
        // so one bound can serve different sizes.
        det *= m[k][k] / scale;
        // The pivot is the largest entry left in its column, so zero means the whole rest of the
        // column is zero and the determinant vanishes. Returning here avoids dividing by it, and
        // also discards the 0 / 0 formed above when the whole matrix is zero.
        if (m[k][k] == 0.0) return 0.0;
        for (std::size_t i = k + 1; i < n; ++i) {
            const std::complex<double> f = m[i][k] / m[k][k];
            for (std::size_t j = k; j < n; ++j) m[i][j] -= f * m[k][j];
        }
    }
    return std::abs(det);
}

TEST(NmMatrixEigenvalues, KnownSpectraInSortedOrder) {
    // The rotation has two eigenvalues with the same real part, so it fixes the order of ties: the
    // negative imaginary part comes first.
    const double c = std::cos(0.3), s = std::sin(0.3);
    const struct {
        Grid a;
        std::vector<double> re, im;
    } cases[] = {
        {{{2, 0, 0}, {0, -1, 0}, {0, 0, 5}}, {-1, 2, 5}, {0, 0, 0}},
        {{{c, -s}, {s, c}}, {c, c}, {-s, s}},                      // rotation: cos +- i sin
        {{{4, 1}, {2, 3}}, {2, 5}, {0, 0}},                        // non-symmetric, real
        {{{0, 0, 6}, {1, 0, -11}, {0, 1, 6}}, {1, 2, 3}, {0, 0, 0}}  // companion of (x-1)(x-2)(x-3)
    };
    for (const auto& k : cases) {
        Matrix a(k.a);
        Vector re, im;
        ASSERT_EQ(cmath_nmmatrix_eigenvalues(&a, CMATH_EIGEN_GENERAL, &re.v, &im.v), cmath_ok);
        const auto r = re.values(), i = im.values();
        ASSERT_EQ(r.size(), k.re.size());
        for (std::size_t j = 0; j < r.size(); ++j) {
            EXPECT_NEAR(r[j], k.re[j], kTight);
            EXPECT_NEAR(i[j], k.im[j], kTight);
        }
    }
}

TEST(NmMatrixEigenvalues, RandomMatricesAnnihilateTheirCharacteristicPolynomial) {
    std::mt19937 rng(3);
    for (int n : {2, 3, 5, 8}) {
        const Grid a = random(n, n, rng);
        Matrix m(a);
        Vector re, im;
        ASSERT_EQ(cmath_nmmatrix_eigenvalues(&m, CMATH_EIGEN_GENERAL, &re.v, &im.v), cmath_ok);
        const auto r = re.values(), i = im.values();
        ASSERT_EQ(static_cast<int>(r.size()), n);
        // The determinant test alone would accept one eigenvalue reported n times. The sum must
        // also equal the trace, and for a real matrix complex eigenvalues come in conjugate pairs,
        // so the imaginary parts cancel.
        double trace = 0.0, sumRe = 0.0, sumIm = 0.0;
        for (int j = 0; j < n; ++j) {
            trace += a[j][j];
            sumRe += r[j];
            sumIm += i[j];
            EXPECT_LT(characteristicResidual(a, {r[j], i[j]}), 1e-10) << "n " << n << " eigenvalue " << j;
            // Equality is allowed because the two members of a conjugate pair share their real
            // part.
            if (j > 0) {
                EXPECT_LE(r[j - 1], r[j]);
            }
        }
        EXPECT_NEAR(sumRe, trace, kTight);
        EXPECT_NEAR(sumIm, 0.0, kTight);
    }
}

// One vector for both parts cannot hold them: refused, the vector as it was.
TEST(NmMatrixEigenvalues, OneVectorForBothPartsIsRefused) {
    Matrix a({{4, 1}, {2, 3}});
    for (int32_t kind : {CMATH_EIGEN_GENERAL, CMATH_EIGEN_SYMMETRIC}) {
        Vector both;
        // A value already in the vector shows whether the refusal comes before any clearing or
        // resizing.
        const double marker = 7.5;
        ASSERT_EQ(cstd_vectord_pushBack(&both.v, &marker), cmath_ok);
        EXPECT_EQ(cmath_nmmatrix_eigenvalues(&a, kind, &both.v, &both.v), csys_err_badArgument);
        ASSERT_EQ(both.values().size(), 1u);
        EXPECT_EQ(both.values()[0], marker);
    }
}

// Matrices near the ends of the range of double: the eigenvalues of the
// unscaled matrix, scaled; an eigenvalue beyond the range is refused.
TEST(NmMatrixEigenvalues, ExtremeEntriesGiveScaledEigenvaluesOrOverflow) {
    const Grid base = {{4, 1, 0}, {2, 3, 1}, {0, -1, 2}};
    Matrix plain(base);
    Vector re0, im0;
    ASSERT_EQ(cmath_nmmatrix_eigenvalues(&plain, CMATH_EIGEN_GENERAL, &re0.v, &im0.v), cmath_ok);
    // 1e-310 lies below the smallest normal double, so these entries carry fewer significant
    // digits. That is one reason for the looser tolerance of 1e-6.
    for (double scale : {1e300, 1e-300, 1e-310}) {
        Grid g = base;
        for (auto& row : g)
            for (double& v : row) v *= scale;
        Matrix m(g);
        Vector re, im;
        ASSERT_EQ(cmath_nmmatrix_eigenvalues(&m, CMATH_EIGEN_GENERAL, &re.v, &im.v), cmath_ok) << scale;
        for (std::size_t k = 0; k < 3; ++k) {
            // Eigenvalues scale with the matrix, so dividing by the scale must recover those of
            // the base.
            EXPECT_NEAR(re.values()[k] / scale, re0.values()[k], 1e-6) << scale;
            EXPECT_NEAR(im.values()[k] / scale, im0.values()[k], 1e-6) << scale;
        }
    }
    const double big = 1.7e308;
    // The entries are finite and only the result is too large, so checking the input for
    // infinities would not catch it.
    Matrix beyond({{big, big}, {big, big}});  // eigenvalues 0 and 3.4e308
    for (int32_t kind : {CMATH_EIGEN_GENERAL, CMATH_EIGEN_SYMMETRIC}) {
        // Both vectors start with a marker, so a refusal that cleared or half filled either one
        // would show.
        Vector re({5.0}), im({6.0});
        EXPECT_EQ(cmath_nmmatrix_eigenvalues(&beyond, kind, &re.v, &im.v), csys_err_overflow);
        EXPECT_EQ(re.values(), std::vector<double>{5.0});
        EXPECT_EQ(im.values(), std::vector<double>{6.0});
    }
}

TEST(NmMatrixEigenvalues, SymmetricKindReadsTheLowerTriangle) {
    // The 99 tells the two readings apart: taken as a general matrix the eigenvalues would be 2 +-
    // sqrt(99), about -7.95 and 11.95, instead of 1 and 3.
    Matrix a({{2, 99}, {1, 2}});  // symmetric reading: [[2, 1], [1, 2]]
    Vector re, im;
    ASSERT_EQ(cmath_nmmatrix_eigenvalues(&a, CMATH_EIGEN_SYMMETRIC, &re.v, &im.v), cmath_ok);
    const auto r = re.values();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0], 1.0, kTight);
    EXPECT_NEAR(r[1], 3.0, kTight);
    // A real symmetric matrix has real eigenvalues, so the imaginary parts are compared with zero
    // exactly. The vector must still be filled to the same length as re.
    EXPECT_EQ(im.values(), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(cmath_nmmatrix_eigenvalues(&a, 2, &re.v, &im.v), csys_err_badArgument);
    // A NaN entry is reported as a bad argument, not as a NaN eigenvalue.
    Matrix nan(Grid{{std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_EQ(cmath_nmmatrix_eigenvalues(&nan, CMATH_EIGEN_GENERAL, &re.v, &im.v), csys_err_badArgument);
}

}  // namespace
