/*
 * cfit_base.h - export macro, version and result codes shared by the whole
 * library and its companion services.
 *
 * Every function of the library returns an int32_t result code: zero or
 * positive is success, negative is failure. Test results with `< 0`.
 * Code values are part of the ABI and are never renumbered.
 */
#ifndef CFIT_BASE_H
#define CFIT_BASE_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(CFIT_BUILDING_LIBRARY)
#    define CFIT_API __declspec(dllexport)
#  else
#    define CFIT_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define CFIT_API __attribute__((visibility("default")))
#else
#  define CFIT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Version                                                                  */
/* ------------------------------------------------------------------------ */

#define CFIT_VERSION_MAJOR 0
#define CFIT_VERSION_MINOR 1
#define CFIT_VERSION_PATCH 0

/* "MAJOR.MINOR.PATCH" of the library actually loaded (static string). */
CFIT_API const char* cfit_version(void);

/* ------------------------------------------------------------------------ */
/* Result codes of the fits                                                 */
/* ------------------------------------------------------------------------ */

#define cmath_ok                      ((int32_t)0)
/* the fixed-radius centre refinement was given fewer than 3 points */
#define cmath_err_failure             ((int32_t)0x80000000u)
/* the points do not determine the shape */
#define cmath_err_degenerate          ((int32_t)0x80000582u)
/* a working matrix of the algebraic circle fit has the wrong size */
#define cmath_err_badMatrixSize       ((int32_t)0x8000058Au)
/* a geometry service did not converge (eigen-solver, root finder) */
#define cmath_err_notConverged        ((int32_t)0x80000922u)
/* a conic is not a real, non-degenerate ellipse */
#define cmath_err_notEllipse          ((int32_t)0x80000924u)
/* rmsLimit is below 0 */
#define cmath_err_badRmsLimit         ((int32_t)0x80000B21u)
/* numIgnore is out of its range (below 0, or above the limit of the fit) */
#define cmath_err_badNumIgnore        ((int32_t)0x80000B22u)
/* a weighted circle fit was given a nonzero numIgnore */
#define cmath_err_ignoreWithWeights   ((int32_t)0x80000B23u)
/* weights and points of a weighted circle fit differ in number */
#define cmath_err_weightCountMismatch ((int32_t)0x80000B24u)
/* a weight of a weighted circle fit is negative */
#define cmath_err_negativeWeight      ((int32_t)0x80000B25u)
/* an enumerated parameter is out of its range */
#define cmath_err_badMode             ((int32_t)0x80000B26u)
/* the circle radius is not a finite number above 0 */
#define cmath_err_badRadius           ((int32_t)0x80000B27u)
/* the input does not determine the fit (pairs of a transform, weights of a parabola) */
#define cmath_err_underdetermined     ((int32_t)0x80000B28u)
/* two input vectors that must have equal length do not */
#define cmath_err_sizeMismatch        ((int32_t)0x80000B29u)
/* the parabola maxIterations parameter is below 1 */
#define cmath_err_badMaxIterations    ((int32_t)0x80000B2Au)
/* fewer input points (or less total weight) than the fit needs */
#define cmath_err_tooFewPoints        ((int32_t)0x80000B2Du)
/* the circle method parameter is 5 or more */
#define cmath_err_badMethod           ((int32_t)0x80000B2Eu)
/* the circle parameters combine options the fit does not support */
#define cmath_err_paramConflict       ((int32_t)0x80000B2Fu)

/* ------------------------------------------------------------------------ */
/* Result codes of the companion services (range 0x8000F000 - 0x8000F0FF)   */
/* ------------------------------------------------------------------------ */

/* an allocation failed */
#define csys_err_outOfMemory          ((int32_t)0x8000F001u)
/* an argument is out of its domain (negative count, bad tolerance, ...) */
#define csys_err_badArgument          ((int32_t)0x8000F002u)
/* a required pointer argument is NULL */
#define csys_err_nullPointer          ((int32_t)0x8000F003u)
/* an index or a size is out of the representable or allowed range */
#define csys_err_indexOutOfRange      ((int32_t)0x8000F004u)
/* an integer computation would overflow */
#define csys_err_overflow             ((int32_t)0x8000F005u)
/* the sizes of matrices or vectors do not fit the operation */
#define csys_err_dimensionMismatch    ((int32_t)0x8000F006u)
/* a linear system is singular or too ill-conditioned to solve */
#define csys_err_singular             ((int32_t)0x8000F007u)
/* an interface was asked for by a type name nobody answers */
#define csys_err_noInterface          ((int32_t)0x8000F008u)
/* a running search was asked to stop (attention handler or stop token) */
#define csys_err_stopped              ((int32_t)0x8000F009u)
/* the search passed the deadline of the thread's cfit_stopToken */
#define cfit_err_deadlinePassed       ((int32_t)0x8000F00Au)
/* an unexpected internal error (never expected in a correct build) */
#define csys_err_internal             ((int32_t)0x8000F0FFu)

/* Static name of a code ("cmath_err_degenerate"); for a code the library
 * does not define, "unknown error" when it is negative and "success"
 * otherwise (the non-negative values companion calls pass on). Never NULL. */
CFIT_API const char* cfit_resultName(int32_t code);

/* Static one-line meaning of a code; a generic text for unknown codes.
 * Never NULL. */
CFIT_API const char* cfit_resultMessage(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* CFIT_BASE_H */
