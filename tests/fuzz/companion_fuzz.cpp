// Fuzz target of the companion numerics: dense matrices (products, solve,
// pseudo-inverse, eigenvalues), polynomial roots, the Levenberg-Marquardt
// solver on a decoded least-squares system, and the fixed-point vectors.
// Every success on finite input gives finite values; outputs that alias
// inputs give what distinct ones give.
#include <cmath>
#include <cstdint>
#include <vector>

#include "cfit.h"
#include "fuzz_input.hpp"

namespace {

using cfit_fuzz::FuzzInput;
using cfit_fuzz::require;

// Decodes bytes into small numeric problems and traps when a result breaks a promise. The first
// byte picks one of four areas, and the rest of the input feeds that area alone. Matrix calls run
// once with a separate output and again in place, and the two outcomes must agree. The
// least-squares solver gets its residuals and derivatives from callbacks that read a decoded
// linear system through the context pointer. The fixed-point calls have no checked result; they
// only have to run through.
constexpr int32_t kMostSize = 7;
constexpr int32_t kMostDegree = 8;

struct Matrix {
    cmath_nmmatrix m{};
    Matrix() { cmath_nmmatrix_construct(&m); }
    // An early return leaves m as the failed call left it, and the destructor still runs on it.
    // The sizes must not be negative.
    Matrix(FuzzInput& in, int32_t rows, int32_t cols) {
        if (cmath_nmmatrix_constructRowsCols(&m, rows, cols) < 0) return;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) m.rows[r][c] = in.number();
    }
    // The destructor releases what m holds, so a member-wise copy would release the same storage
    // twice.
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    ~Matrix() { cmath_nmmatrix_destruct(&m); }
};

// A matrix with no elements counts as finite.
bool allFinite(const cmath_nmmatrix& m) {
    for (int32_t i = 0; i < m.numRows * m.numCols; ++i)
        if (!std::isfinite(m.data[i])) return false;
    return true;
}

bool allFinite(const cstd_vectord& v) {
    for (int32_t i = 0; i < v.size; ++i)
        if (!std::isfinite(v.data[i])) return false;
    return true;
}

// Compares shape first, then values: NaN matches NaN, and 0.0 matches -0.0, so this is not a
// bitwise comparison.
bool sameElements(const cmath_nmmatrix& a, const cmath_nmmatrix& b) {
    if (a.numRows != b.numRows || a.numCols != b.numCols) return false;
    for (int32_t i = 0; i < a.numRows * a.numCols; ++i)
        if (!(a.data[i] == b.data[i]) && !(std::isnan(a.data[i]) && std::isnan(b.data[i]))) return false;
    return true;
}

// A copy of m into a fresh matrix.
void copyInto(const cmath_nmmatrix& m, Matrix& out) {
    if (cmath_nmmatrix_resize(&out.m, m.numRows, m.numCols) < 0) return;
    for (int32_t i = 0; i < m.numRows * m.numCols; ++i) out.m.data[i] = m.data[i];
}

void matrices(FuzzInput& in) {
    const int32_t rows = in.integer(0, kMostSize), cols = in.integer(0, kMostSize);
    // b shares a's row count, as a right-hand side must, and has up to three columns. Either
    // matrix may be empty.
    Matrix a(in, rows, cols), b(in, rows, in.integer(0, 3)), out;
    const bool finiteA = allFinite(a.m), finiteB = allFinite(b.m);
    cmath_nmmatrix_multiplyT(&a.m, &a.m, &out.m);
    cmath_nmmatrix_Tmultiply(&a.m, &b.m, &out.m);
    cmath_nmmatrix_multiply(&a.m, &b.m, &out.m);  // sizes usually differ: a code
    double condition = 0.0;
    const int32_t method = in.integer(0, 3);
    const double limit = in.number();
    const int32_t code = cmath_nmmatrix_solve(&a.m, &b.m, &out.m, method, &condition, limit);
    // No finiteA guard here: a solve that reports success must be finite even when a or b is not.
    if (code >= 0) require(allFinite(out.m));
    {
        // The solution written over the right-hand side: the same solution.
        Matrix rhs;
        copyInto(b.m, rhs);
        const int32_t inPlace = cmath_nmmatrix_solve(&a.m, &rhs.m, &rhs.m, method, &condition, limit);
        require((inPlace >= 0) == (code >= 0));
        // Elements are compared only after a success, since a failed solve promises nothing about
        // its output.
        if (code >= 0) require(sameElements(rhs.m, out.m));
    }
    const double ratio = in.number();
    const int32_t pseudo = cmath_nmmatrix_pseudoInverse(&a.m, ratio, &out.m);
    if (pseudo >= 0 && finiteA) require(allFinite(out.m));
    {
        Matrix inPlace;
        copyInto(a.m, inPlace);
        // For a matrix that is not square the result has the transposed shape, so the in-place
        // call must also reshape its own input.
        require((cmath_nmmatrix_pseudoInverse(&inPlace.m, ratio, &inPlace.m) >= 0) == (pseudo >= 0));
        if (pseudo >= 0) require(sameElements(inPlace.m, out.m));
    }
    // This overwrites a, so it has to stay after the last use of a's decoded values.
    cmath_nmmatrix_transpose(&a.m, &a.m);
    (void)finiteB;
    cstd_vectord re{}, im{};
    cstd_vectord_construct(&re, 0);
    cstd_vectord_construct(&im, 0);
    Matrix square(in, rows, rows);
    const int32_t kind = in.integer(-1, 2);
    // The call comes first in the condition, so it runs on non-finite input too; only the check of
    // its output is skipped then.
    if (cmath_nmmatrix_eigenvalues(&square.m, kind, &re, &im) >= 0 && allFinite(square.m))
        require(allFinite(re) && allFinite(im) && re.size == rows && im.size == rows);
    // One vector for both parts is refused and left as it was.
    const int32_t sizeBefore = re.size;
    require(cmath_nmmatrix_eigenvalues(&square.m, kind, &re, &re) < 0);
    require(re.size == sizeBefore);
    cstd_vectord_destruct(&re);
    cstd_vectord_destruct(&im);
}

void polynomials(FuzzInput& in) {
    cfit_fuzz::DoubleVector roots;
    const double p2 = in.number(), p1 = in.number(), p0 = in.number();
    if (cmath_solveCubic(p2, p1, p0, &roots.v) >= 0) require(roots.v.size == 3);
    // Up to 9 coefficients, enough for degree 8; 0 gives an empty vector.
    cfit_fuzz::DoubleVector coefficients(in.numbers(in.integer(0, kMostDegree + 1)));
    // roots may still hold the cubic's three values, so the output vector need not start empty.
    if (cmath_solvePolynomialNumerically(&coefficients.v, &roots.v) >= 0) require(allFinite(roots.v));
}

// A linear least-squares system |A x - b|^2 for the solver, A and b decoded.
struct LinearSystem {
    // a is stored row by row: the factor of parameter p in equation e is a[e * params + p].
    std::vector<double> a, b;
    int32_t equations = 0, params = 0;

    // Writes A x - b into the single row of r. With a row {2, 1}, x = {3, 4} and b = 5 the sum
    // runs -5 + 6 + 4 = 5.
    static int32_t residual(void*, const cmath_nmmatrix* x, cmath_nmmatrix* r, void* context) {
        const auto* s = static_cast<const LinearSystem*>(context);
        for (int32_t e = 0; e < s->equations; ++e) {
            double sum = -s->b[static_cast<std::size_t>(e)];
            for (int32_t p = 0; p < s->params; ++p)
                sum += s->a[static_cast<std::size_t>(e * s->params + p)] * x->rows[0][p];
            r->rows[0][e] = sum;
        }
        return 0;
    }
    // The system is linear, so J is A itself and x is not needed. J must be filled first, because
    // the sums for Jtr and JtJ read it back, and r must already hold the residuals.
    static int32_t jacobian(void*, const cmath_nmmatrix*, const cmath_nmmatrix* r, cmath_nmmatrix* J,
                            cmath_nmmatrix* Jtr, cmath_nmmatrix* JtJ, void* context) {
        const auto* s = static_cast<const LinearSystem*>(context);
        for (int32_t e = 0; e < s->equations; ++e)
            for (int32_t p = 0; p < s->params; ++p) J->rows[e][p] = s->a[static_cast<std::size_t>(e * s->params + p)];
        for (int32_t p = 0; p < s->params; ++p) {
            double g = 0.0;
            for (int32_t e = 0; e < s->equations; ++e) g += J->rows[e][p] * r->rows[0][e];
            Jtr->rows[0][p] = g;
            for (int32_t q = 0; q < s->params; ++q) {
                double h = 0.0;
                for (int32_t e = 0; e < s->equations; ++e) h += J->rows[e][p] * J->rows[e][q];
                JtJ->rows[p][q] = h;
            }
        }
        return 0;
    }
};

void solver(FuzzInput& in) {
    LinearSystem system;
    system.params = in.integer(0, 4);
    // Gives from one equation too few to three too many. With 0 parameters it can be -1, which is
    // why the sizes below are clamped while setSys gets the raw value.
    system.equations = system.params + in.integer(-1, 3);
    const int32_t n = system.equations > 0 && system.params > 0 ? system.equations * system.params : 0;
    system.a = in.numbers(n);
    system.b = in.numbers(system.equations > 0 ? system.equations : 0);
    cmath_levmarqsolve s;
    if (cmath_levmarqsolve_construct(&s) < 0) return;
    s.maxIterations = in.integer(-1, 50);
    Matrix start(in, 1, system.params > 0 ? system.params : 0);
    // The solver is handed the address of system as context, so system has to outlive minimize.
    // The answer of this call is ignored, and minimize runs either way.
    cmath_levmarqsolve_setSys(&s, &LinearSystem::residual, &LinearSystem::jacobian, system.params,
                              system.equations, &start.m, in.integer(-1, 2), &system);
    double norm = 0.0;
    if (cmath_levmarqsolve_minimize(&s, &norm) >= 0) require(allFinite(s.x));
    cmath_levmarqsolve_destruct(&s);
}

void fixedPoint(FuzzInput& in) {
    cmath_vect3Fixed64 a{}, b{}, out{};
    // The cast widens before multiplying: the product reaches 2^31 * 2^16 = 2^47, which fits 64
    // bits but not 32.
    a.x = static_cast<int64_t>(in.integer(INT32_MIN, INT32_MAX)) * in.integer(-65536, 65536);
    a.y = static_cast<int64_t>(in.integer(INT32_MIN, INT32_MAX)) * in.integer(-65536, 65536);
    a.z = static_cast<int64_t>(in.integer(INT32_MIN, INT32_MAX));
    b.x = in.integer(INT32_MIN, INT32_MAX);
    b.y = in.integer(INT32_MIN, INT32_MAX);
    b.z = in.integer(INT32_MIN, INT32_MAX);
    cmath_vect3Fixed64_cross(&a, &b, in.integer(-4, 70), &out);
    int64_t length = 0;
    cmath_vect3Fixed64_getLength(&a, in.integer(-4, 70), &length);
    // length stays 0 if the call before wrote nothing, so a zero length can reach this call.
    cmath_vect3Fixed64_getUnitFromLength(&a, length, in.integer(-4, 70), &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    // An empty input reads as byte 0 and runs matrices, where zero bytes decode to 0 rows and 0
    // columns.
    switch (in.byte() % 4) {
        case 0: matrices(in); break;
        case 1: polynomials(in); break;
        case 2: solver(in); break;
        default: fixedPoint(in); break;
    }
    return 0;
}
