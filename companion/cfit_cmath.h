/*
 * cfit_cmath.h - geometry and numerics services: 2-D and 3-D vectors,
 * lines, ellipses, parabolas, linear and rigid transforms, dense matrices,
 * polynomial roots and a Levenberg-Marquardt solver.
 *
 * Records here are plain C structs whose layout is part of the ABI. Every
 * function returns an int32_t result code (negative: failure) unless it is
 * documented as a boolean, which returns 1 or 0.
 */
#ifndef CFIT_CMATH_H
#define CFIT_CMATH_H

#include <stdint.h>

#include "cfit_base.h"
#include "cfit_cstd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* 2-D vectors                                                              */
/* ------------------------------------------------------------------------ */

/* A point or a vector of the plane. */
typedef struct cmath_vect {
    double x;
    double y;
} cmath_vect;

/* out = (x, y). */
CFIT_API int32_t cmath_vect_init(cmath_vect* out, double x, double y);
/* out = a + b; out may alias a or b. */
CFIT_API int32_t cmath_vect_initAdd(cmath_vect* out, const cmath_vect* a, const cmath_vect* b);
/* out = a - b; out may alias a or b. */
CFIT_API int32_t cmath_vect_initSubtract(cmath_vect* out, const cmath_vect* a, const cmath_vect* b);
/* out = v * s; out may alias v. */
CFIT_API int32_t cmath_vect_initMultiply(cmath_vect* out, const cmath_vect* v, double s);
/* *f = a . b */
CFIT_API int32_t cmath_vect_dot(const cmath_vect* a, const cmath_vect* b, double* f);
/* out = v / |v|. @return csys_err_badArgument when v is (0, 0). */
CFIT_API int32_t cmath_vect_getUnit(const cmath_vect* v, cmath_vect* out);
/* *angle = atan2(v.y, v.x) in (-pi, pi]. */
CFIT_API int32_t cmath_vect_getDirection(const cmath_vect* v, double* angle);

/* Vector of cmath_vect (point lists); see CSTD_DECLARE_VECTOR. */
CSTD_DECLARE_VECTOR(cstd_vector_cmath_vect, cmath_vect);

/* ------------------------------------------------------------------------ */
/* Lines                                                                    */
/* ------------------------------------------------------------------------ */

/*
 * An infinite line with unit direction (cosine, sine) and signed distance d:
 * the points p with cosine*p.y - sine*p.x = d. The distance is the first
 * field and may be read and written in place; the other fields depend only
 * on the direction.
 */
typedef struct cmath_shapeFLine {
    double distance; /* d */
    double cosine;   /* direction x */
    double sine;     /* direction y */
    double angle;    /* atan2(sine, cosine) */
    double normalX;  /* unit normal (-sine, cosine) */
    double normalY;
} cmath_shapeFLine;

/* The default line: direction (1, 0) through the origin (the x axis). */
CFIT_API int32_t cmath_shapeFLine_init(cmath_shapeFLine* out);
/* Stores (cosine, sine, d) as given (the direction is expected to be a unit
 * vector). @return csys_err_badArgument when (cosine, sine) is (0, 0). */
CFIT_API int32_t cmath_shapeFLine_initCosSinDistance(cmath_shapeFLine* out, double cosine,
                                                     double sine, double d);
/* Sets the direction to angle (radians), keeping the distance. */
CFIT_API int32_t cmath_shapeFLine_setAngle(cmath_shapeFLine* line, const double* angle);
/* *angle = direction angle in (-pi, pi]. */
CFIT_API int32_t cmath_shapeFLine_getAngle(const cmath_shapeFLine* line, double* angle);
/* *c = cosine of the direction. */
CFIT_API int32_t cmath_shapeFLine_getCosine(const cmath_shapeFLine* line, double* c);
/* *s = sine of the direction. */
CFIT_API int32_t cmath_shapeFLine_getSine(const cmath_shapeFLine* line, double* s);
/* *f = sine*p.x - cosine*p.y + d: zero on the line, affine in p with
 * gradient (sine, -cosine). */
CFIT_API int32_t cmath_shapeFLine_distanceFrom(const cmath_shapeFLine* line, const cmath_vect* p,
                                               double* f);

/* Vector of lines; see CSTD_DECLARE_VECTOR. */
CSTD_DECLARE_VECTOR(cstd_vector_cmath_shapeFLine, cmath_shapeFLine);

/*
 * Failure codes of the services below, besides the csys_err_* codes of
 * cfit_base.h (csys_err_nullPointer for a NULL pointer argument,
 * csys_err_badArgument for a value out of its domain, csys_err_outOfMemory):
 *   cmath_err_notConverged (0x80000922): cmath_nmmatrix_eigenvalues and
 *     cmath_solvePolynomialNumerically when the eigenvalue iteration does not
 *     converge, cmath_nmmatrix_pseudoInverse when the SVD does not.
 *   cmath_err_notEllipse (0x80000924): cmath_shapeEllipse_initAlgebraic for
 *     a conic that is not a real, non-degenerate ellipse, and
 *     cmath_shapeEllipse_initFromXform for a singular or non-finite matrix.
 *   csys_err_dimensionMismatch: matrix operands whose sizes do not fit.
 *   csys_err_singular: cmath_nmmatrix_solve on a singular or too
 *     ill-conditioned system, cmath_xformLinear_getInverse on a singular
 *     matrix, cmath_levmarqsolve_minimize when a damped step cannot be solved.
 *   csys_err_overflow: a fixed-point result that does not fit in 64 bits, a
 *     polynomial root, an eigenvalue or a pseudo-inverse element beyond the
 *     range of double.
 */

/* ------------------------------------------------------------------------ */
/* Scalars and angles                                                       */
/* ------------------------------------------------------------------------ */

/* Boolean: 1 when a == b or |a - b| <= eps, else 0 (0 for any NaN). */
CFIT_API int32_t cmath_double_epsilonEqual(double a, double b, double eps);
/* Boolean: 1 when a == b (so +0 equals -0 and NaN equals nothing), else 0. */
CFIT_API int32_t cmath_double_equal(double a, double b);
/* Boolean: 1 when the angles a and b (radians) differ by at most eps modulo
 * 2*pi, else 0 (also for a NaN or a NULL pointer). */
CFIT_API int32_t cmath_radian_epsilonEqual(const double* a, const double* b, const double* eps);

/* ------------------------------------------------------------------------ */
/* 3-D vectors                                                              */
/* ------------------------------------------------------------------------ */

/* A vector of space. */
typedef struct cmath_vect3 {
    double x;
    double y;
    double z;
} cmath_vect3;

/* out = (0, 0, 0). */
CFIT_API int32_t cmath_vect3_initClear(cmath_vect3* out);
/* out = a x b; out may alias a or b. */
CFIT_API int32_t cmath_vect3_cross(const cmath_vect3* a, const cmath_vect3* b, cmath_vect3* out);
/* *f = |v|. */
CFIT_API int32_t cmath_vect3_getLength(const cmath_vect3* v, double* f);
/* out = v / |v|. @return csys_err_badArgument when v is zero or not finite. */
CFIT_API int32_t cmath_vect3_getUnit(const cmath_vect3* v, cmath_vect3* out);

/*
 * A 3-D vector in fixed point: each component is the integer value / 2^bits,
 * with the fraction-bit count bits (0 to 62) given to every call. All
 * arithmetic is integer-only with 128-bit intermediates; every rounding is to
 * the nearest integer with halves away from zero (so it is symmetric in
 * sign). A result that does not fit in int64_t returns csys_err_overflow and
 * leaves the output unwritten.
 */
typedef struct cmath_vect3Fixed64 {
    int64_t x;
    int64_t y;
    int64_t z;
} cmath_vect3Fixed64;

/* A plane point in fixed point with 8 fraction bits: value = integer / 256. */
typedef struct cmath_vect32_8 {
    int32_t x;
    int32_t y;
} cmath_vect32_8;

/* out = (0, 0, 0). */
CFIT_API int32_t cmath_vect3Fixed64_initClear(cmath_vect3Fixed64* out);
/* out = a x b in bits fraction bits: each component (a.y*b.z - a.z*b.y, ...)
 * divided by 2^bits and rounded. out may alias a or b. */
CFIT_API int32_t cmath_vect3Fixed64_cross(const cmath_vect3Fixed64* a, const cmath_vect3Fixed64* b,
                                          int32_t bits, cmath_vect3Fixed64* out);
/* *len = |v| in the same fraction bits: the rounded integer square root of
 * x^2 + y^2 + z^2 (the value does not depend on bits, which is range-checked). */
CFIT_API int32_t cmath_vect3Fixed64_getLength(const cmath_vect3Fixed64* v, int32_t bits,
                                              int64_t* len);
/* out = v * 2^bits / len, rounded: v scaled to length 1 (2^bits) when len is
 * its length. len 0 gives the zero vector; len < 0 is csys_err_badArgument. */
CFIT_API int32_t cmath_vect3Fixed64_getUnitFromLength(const cmath_vect3Fixed64* v, int64_t len,
                                                      int32_t bits, cmath_vect3Fixed64* out);

/* ------------------------------------------------------------------------ */
/* 2x2 matrices and plane transforms                                        */
/* ------------------------------------------------------------------------ */

/* A 2x2 matrix, row-major: [[m00, m01], [m10, m11]]. */
typedef struct cmath_matrix {
    double m00;
    double m01;
    double m10;
    double m11;
} cmath_matrix;

/* m = [[m00, m01], [m10, m11]]. */
CFIT_API int32_t cmath_matrix_init(cmath_matrix* m, double m00, double m01, double m10,
                                   double m11);
/* out = M * p; out may alias p. */
CFIT_API int32_t cmath_matrix_mapPoint(const cmath_matrix* m, const cmath_vect* p, cmath_vect* out);

/* The affine map p -> M*p + t: translation first, then the matrix. */
typedef struct cmath_xformLinear {
    cmath_vect t;
    cmath_matrix m;
} cmath_xformLinear;

/* out = identity (M = I, t = 0). */
CFIT_API int32_t cmath_xformLinear_initIdentity(cmath_xformLinear* out);
/* out = the inverse map (p -> M^-1*(p - t)); out may alias xf.
 * @return csys_err_singular when M is singular or M^-1 does not fit in double. */
CFIT_API int32_t cmath_xformLinear_getInverse(const cmath_xformLinear* xf, cmath_xformLinear* out);
/* out = M*p + t; out may alias p. */
CFIT_API int32_t cmath_xformLinear_mapPoint(const cmath_xformLinear* xf, const cmath_vect* p,
                                            cmath_vect* out);

/* A rotation by angle followed by a translation: p -> R(angle)*p + t. The
 * cosine and sine of the angle are kept with it; the angle lies in (-pi, pi]
 * after every function below. */
typedef struct cmath_xformRigid {
    double angle;
    double cosine;
    double sine;
    cmath_vect t;
} cmath_xformRigid;

/* out = rotation by *angle, then translation by *t. */
CFIT_API int32_t cmath_xformRigid_initAngleTrans(cmath_xformRigid* out, const double* angle,
                                                 const cmath_vect* t);
/* out = rotation by *angle, then translation by (tx, ty). */
CFIT_API int32_t cmath_xformRigid_initAngleTransElements(cmath_xformRigid* out, const double* angle,
                                                         double tx, double ty);
/* out = a o b (b applied first); out may alias a or b. */
CFIT_API int32_t cmath_xformRigid_initCompose(cmath_xformRigid* out, const cmath_xformRigid* a,
                                              const cmath_xformRigid* b);
/* out = the inverse transform; out may alias xf. */
CFIT_API int32_t cmath_xformRigid_getInverse(const cmath_xformRigid* xf, cmath_xformRigid* out);
/* out = R*p + t; out may alias p. */
CFIT_API int32_t cmath_xformRigid_mapPoint(const cmath_xformRigid* xf, const cmath_vect* p,
                                           cmath_vect* out);

/* ------------------------------------------------------------------------ */
/* Ellipses and parabolas                                                   */
/* ------------------------------------------------------------------------ */

/*
 * An ellipse held in its canonical pose: xform maps the unit circle onto it,
 * with xform.t the centre and xform.m = R(angle) * diag(radiusX, radiusY).
 * radiusX >= radiusY > 0; radiusX is the semi-axis along the direction angle
 * in (-pi/2, pi/2] (0 for a circle). The cosine and sine of the angle and the
 * inverse radii are kept for mapping points back to the unit circle. Every
 * getter reads stored fields; nothing is recomputed.
 */
typedef struct cmath_shapeEllipse {
    cmath_xformLinear xform;
    double radiusX;
    double radiusY;
    double angle;
    double cosine;
    double sine;
    double inverseRadiusX;
    double inverseRadiusY;
} cmath_shapeEllipse;

/* out = the image of the unit circle under xf (identity: the unit circle at
 * the origin). @return cmath_err_notEllipse when xf.m is singular or xf is
 * not finite. */
CFIT_API int32_t cmath_shapeEllipse_initFromXform(cmath_shapeEllipse* out,
                                                  const cmath_xformLinear* xf);
/* out = the conic a*x^2 + b*x*y + c*y^2 + d*x + e*y + f = 0 (any scale or
 * sign). @return cmath_err_notEllipse, out unwritten, for every other conic:
 * hyperbola, parabola, imaginary ellipse, a single point, a discriminant
 * 4ac - b^2 that is zero up to rounding, or a non-finite coefficient. */
CFIT_API int32_t cmath_shapeEllipse_initAlgebraic(cmath_shapeEllipse* out, double a, double b,
                                                  double c, double d, double e, double f);
/* *center = the centre. */
CFIT_API int32_t cmath_shapeEllipse_getCenter(const cmath_shapeEllipse* e, cmath_vect* center);
/* Moves the ellipse so that its centre is *center. */
CFIT_API int32_t cmath_shapeEllipse_setCenter(cmath_shapeEllipse* e, const cmath_vect* center);
/* *xf = the transform that maps the unit circle onto the ellipse. */
CFIT_API int32_t cmath_shapeEllipse_getXform(const cmath_shapeEllipse* e, cmath_xformLinear* xf);
/* *radii = (radiusX, radiusY): the semi-axis along the angle, then across. */
CFIT_API int32_t cmath_shapeEllipse_getRadii(const cmath_shapeEllipse* e, cmath_vect* radii);
/* *angle = direction of the radiusX semi-axis, in (-pi/2, pi/2]. */
CFIT_API int32_t cmath_shapeEllipse_getAngle(const cmath_shapeEllipse* e, double* angle);

/* The parabola y = coefficient * x^2 of its own frame (vertex at the origin,
 * axis along y), placed by pose: the points pose(x, coefficient * x^2). */
typedef struct cmath_shapeParabola {
    cmath_xformRigid pose;
    double coefficient;
} cmath_shapeParabola;

/* The default parabola: identity pose, coefficient 1 (y = x^2). */
CFIT_API int32_t cmath_shapeParabola_init(cmath_shapeParabola* out);

/* ------------------------------------------------------------------------ */
/* Dense matrices                                                           */
/* ------------------------------------------------------------------------ */

/*
 * A rows x cols matrix of doubles in row-major storage. rows is the table of
 * row pointers: element [r][c] is rows[r][c], read and written in place.
 * The storage belongs to the matrix: construct before use, destruct after.
 * Every operation that writes a matrix sizes it first, so outputs need only
 * be constructed; an output may be the same matrix as an input (products,
 * transpose, solve, pseudo-inverse: the result is formed in full before it is
 * stored). Sizes are at
 * least 0; rows * cols above 2^31 - 1 is csys_err_indexOutOfRange.
 */
typedef struct cmath_nmmatrix {
    double** rows;
    int32_t numRows;
    int32_t numCols;
    double* data;     /* numRows * numCols elements; rows[r] == data + r * numCols */
    int64_t capacity; /* bytes of storage held */
} cmath_nmmatrix;

/* m = the empty 0 x 0 matrix (holds no storage). */
CFIT_API int32_t cmath_nmmatrix_construct(cmath_nmmatrix* m);
/* m = rows x cols zeros. On failure m is left empty, needing no destruct. */
CFIT_API int32_t cmath_nmmatrix_constructRowsCols(cmath_nmmatrix* m, int32_t rows, int32_t cols);
/* m = rows x cols, every element v. On failure as constructRowsCols. */
CFIT_API int32_t cmath_nmmatrix_constructRowsColsVal(cmath_nmmatrix* m, int32_t rows,
                                                     int32_t cols, double v);
/* Resizes m to rows x cols, keeping the elements whose row and column exist
 * in both sizes and zeroing the others. On failure m is unchanged. */
CFIT_API int32_t cmath_nmmatrix_resize(cmath_nmmatrix* m, int32_t rows, int32_t cols);
/* Releases the storage; m is left empty (destructing twice is harmless). */
CFIT_API int32_t cmath_nmmatrix_destruct(cmath_nmmatrix* m);
/* Sets every element to v. */
CFIT_API int32_t cmath_nmmatrix_set(cmath_nmmatrix* m, double v);
/* out = a * b (a.cols == b.rows). */
CFIT_API int32_t cmath_nmmatrix_multiply(const cmath_nmmatrix* a, const cmath_nmmatrix* b,
                                         cmath_nmmatrix* out);
/* out = a * b^T (a.cols == b.cols). */
CFIT_API int32_t cmath_nmmatrix_multiplyT(const cmath_nmmatrix* a, const cmath_nmmatrix* b,
                                          cmath_nmmatrix* out);
/* out = a^T * b (a.rows == b.rows). */
CFIT_API int32_t cmath_nmmatrix_Tmultiply(const cmath_nmmatrix* a, const cmath_nmmatrix* b,
                                          cmath_nmmatrix* out);
/* dst = src^T. */
CFIT_API int32_t cmath_nmmatrix_transpose(const cmath_nmmatrix* src, cmath_nmmatrix* dst);
/* a = a + b (equal sizes). */
CFIT_API int32_t cmath_nmmatrix_addmat(cmath_nmmatrix* a, const cmath_nmmatrix* b);
/* a = a - b (equal sizes). */
CFIT_API int32_t cmath_nmmatrix_submat(cmath_nmmatrix* a, const cmath_nmmatrix* b);
/* m = s * m. */
CFIT_API int32_t cmath_nmmatrix_scale(cmath_nmmatrix* m, double s);

/* Methods of cmath_nmmatrix_solve. */
#define CMATH_SOLVE_LU ((int32_t)1) /* square A: LU with partial pivoting */
#define CMATH_SOLVE_QR ((int32_t)2) /* rows >= cols: least squares by column-pivoting QR */

/* X solves A*X = B (B has A.rows rows; X is sized A.cols x B.cols) by method
 * (CMATH_SOLVE_LU or CMATH_SOLVE_QR). *condition receives the estimated
 * condition number of A (1-norm for LU; ratio of the extreme diagonal
 * magnitudes of R for QR; +infinity when A is exactly singular).
 * @return csys_err_singular, X unwritten, when the estimate exceeds
 * conditionLimit or the solution is not finite. */
CFIT_API int32_t cmath_nmmatrix_solve(const cmath_nmmatrix* A, const cmath_nmmatrix* B,
                                      cmath_nmmatrix* X, int32_t method, double* condition,
                                      double conditionLimit);
/* out = the pseudo-inverse of A (sized A.cols x A.rows) by SVD; singular
 * values below sigmaMax / ratio count as zero. ratio must be > 0.
 * @return csys_err_overflow, out unchanged, when an element of the
 * pseudo-inverse lies beyond the range of double (a ratio so large that a
 * singular value too small to invert is kept). */
CFIT_API int32_t cmath_nmmatrix_pseudoInverse(const cmath_nmmatrix* A, double ratio,
                                              cmath_nmmatrix* out);

/* Kinds of cmath_nmmatrix_eigenvalues. */
#define CMATH_EIGEN_GENERAL   ((int32_t)0) /* any square matrix */
#define CMATH_EIGEN_SYMMETRIC ((int32_t)1) /* symmetric: reads the lower triangle */

/* The eigenvalues of the square matrix A: re and im (constructed vectors)
 * are resized to A.rows and receive the real and imaginary parts, sorted by
 * real part ascending, then imaginary part ascending (a conjugate pair is
 * adjacent, negative imaginary part first). CMATH_EIGEN_SYMMETRIC gives real
 * eigenvalues (im all 0). re and im must be two different vectors.
 * @return csys_err_badArgument, both vectors unchanged, when re and im are the
 * same vector; cmath_err_notConverged when the iteration does not converge;
 * csys_err_overflow, both unchanged, when an eigenvalue lies beyond the range
 * of double. */
CFIT_API int32_t cmath_nmmatrix_eigenvalues(const cmath_nmmatrix* A, int32_t kind,
                                            cstd_vectord* re, cstd_vectord* im);

/* ------------------------------------------------------------------------ */
/* Polynomial roots                                                         */
/* ------------------------------------------------------------------------ */

/* The roots of x^3 + p2*x^2 + p1*x + p0, always three values written into
 * roots (a constructed vector, resized to 3): with three real roots, all
 * three ascending (repeated roots repeated); with one real root r and a
 * complex pair u +- iv, the values r, u, u (the pair by its real part). Real
 * roots are polished by Newton steps. */
CFIT_API int32_t cmath_solveCubic(double p2, double p1, double p0, cstd_vectord* roots);
/* The real roots of the polynomial sum coefficients[k] * x^k (ascending
 * powers; zero leading coefficients are dropped) into roots (a constructed
 * vector, resized to their number), ascending, a multiple root once per
 * multiplicity. Roots are the eigenvalues of the balanced companion matrix
 * whose imaginary part is negligible, polished by Newton steps. A constant
 * polynomial has no roots; the zero polynomial is csys_err_badArgument.
 * roots may be the coefficient vector itself.
 * @return cmath_err_notConverged when the eigenvalue iteration fails;
 * csys_err_overflow, roots unchanged, when a real root lies beyond the range
 * of double (a leading coefficient far below the others, as 1e-320 x - 13). */
CFIT_API int32_t cmath_solvePolynomialNumerically(const cstd_vectord* coefficients,
                                                  cstd_vectord* roots);

/* ------------------------------------------------------------------------ */
/* Levenberg-Marquardt solver                                               */
/* ------------------------------------------------------------------------ */

/* Residual callback: r (1 x numEquations) = residuals at x (1 x numParams).
 * solver is the cmath_levmarqsolve calling. A negative return ends the solve
 * with that code. */
typedef int32_t (*cmath_levmarqsolve_residualFn)(void* solver, const cmath_nmmatrix* x,
                                                 cmath_nmmatrix* r, void* context);
/* Jacobian callback at x with its residuals r: J (numEquations x numParams),
 * Jtr = (J^T r)^T (1 x numParams) and JtJ = J^T J (numParams x numParams).
 * All outputs arrive sized. A negative return ends the solve with that code. */
typedef int32_t (*cmath_levmarqsolve_jacobianFn)(void* solver, const cmath_nmmatrix* x,
                                                 const cmath_nmmatrix* r, cmath_nmmatrix* J,
                                                 cmath_nmmatrix* Jtr, cmath_nmmatrix* JtJ,
                                                 void* context);

/* Damping modes of cmath_levmarqsolve_setSys. */
#define CMATH_LEVMARQ_LEVENBERG  ((int32_t)0) /* JtJ + mu * I */
#define CMATH_LEVMARQ_MARQUARDT  ((int32_t)1) /* JtJ + mu * diag(JtJ) */

/* Non-negative results of cmath_levmarqsolve_minimize. */
#define CMATH_LEVMARQ_CONVERGED       ((int32_t)0) /* a tolerance was met */
#define CMATH_LEVMARQ_ITERATION_LIMIT ((int32_t)1) /* maxIterations steps were taken */

#define CMATH_LEVMARQ_DEFAULT_GRADIENT_TOLERANCE 1e-12
#define CMATH_LEVMARQ_DEFAULT_STEP_TOLERANCE     1e-12
#define CMATH_LEVMARQ_DEFAULT_MAX_ITERATIONS     200
#define CMATH_LEVMARQ_DEFAULT_INITIAL_DAMPING    1e-3

/*
 * Levenberg-Marquardt minimisation of 1/2 |r(x)|^2. Each iteration solves
 * (JtJ + mu*D) dx = -Jtr and accepts the step when the cost decreases, then
 * updates mu by the gain ratio (Nielsen's rule). It stops when
 * max|Jtr| <= gradientTolerance, when |dx| <= stepTolerance * (|x| +
 * stepTolerance), or after maxIterations iterations. The settings may be
 * written after _setSys; x holds the current parameters and, after
 * _minimize, the solution. The fields after iterations are working state.
 */
typedef struct cmath_levmarqsolve {
    cmath_nmmatrix x;          /* current parameters, 1 x numParams */
    double gradientTolerance;  /* default CMATH_LEVMARQ_DEFAULT_GRADIENT_TOLERANCE */
    double stepTolerance;      /* default CMATH_LEVMARQ_DEFAULT_STEP_TOLERANCE */
    int32_t maxIterations;     /* default CMATH_LEVMARQ_DEFAULT_MAX_ITERATIONS */
    int32_t dampingMode;       /* CMATH_LEVMARQ_LEVENBERG or _MARQUARDT */
    double initialDamping;     /* mu0 = initialDamping * max diag(JtJ); default 1e-3 */
    int32_t iterations;        /* iterations taken by the last _minimize */
    int32_t numParams;
    int32_t numEquations;
    int32_t reserved;
    cmath_levmarqsolve_residualFn residual;
    cmath_levmarqsolve_jacobianFn jacobian;
    void* context;
    cmath_nmmatrix r;          /* residuals at x */
    cmath_nmmatrix J;
    cmath_nmmatrix Jtr;
    cmath_nmmatrix JtJ;
    cmath_nmmatrix trialX;
    cmath_nmmatrix trialR;
} cmath_levmarqsolve;

/* An empty solver with the default settings. */
CFIT_API int32_t cmath_levmarqsolve_construct(cmath_levmarqsolve* solver);
/* Releases the solver's storage (destructing twice is harmless). */
CFIT_API int32_t cmath_levmarqsolve_destruct(cmath_levmarqsolve* solver);
/* Sets the system: numParams unknowns, numEquations residuals
 * (numEquations >= numParams >= 1), start (1 x numParams, copied into x;
 * it may be the solver's own x, to restart from the last solution),
 * dampingMode and the context handed to both callbacks. Calls no callback;
 * the settings keep their values. When storage cannot be had the solver is
 * left with no system (minimize returns csys_err_badArgument). */
CFIT_API int32_t cmath_levmarqsolve_setSys(cmath_levmarqsolve* solver,
                                           cmath_levmarqsolve_residualFn residual,
                                           cmath_levmarqsolve_jacobianFn jacobian,
                                           int32_t numParams, int32_t numEquations,
                                           const cmath_nmmatrix* start, int32_t dampingMode,
                                           void* context);
/* Minimises from the current x; x holds the result. *residualNorm (may be
 * NULL) receives |r| at x. @return CMATH_LEVMARQ_CONVERGED or
 * CMATH_LEVMARQ_ITERATION_LIMIT; a callback's negative code; csys_err_singular
 * when the residuals or Jacobian at x are not finite or a step cannot be
 * solved; csys_err_badArgument when no system was set. */
CFIT_API int32_t cmath_levmarqsolve_minimize(cmath_levmarqsolve* solver, double* residualNorm);


#ifdef __cplusplus
}
#endif

#endif /* CFIT_CMATH_H */
