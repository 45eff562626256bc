/*
 * cfit.h - fitting geometric models to 2-D points.
 *
 * This header is the contract of the library: if it is not here, it is not
 * API. It brings in everything a caller needs: the result codes and version
 * (cfit_base.h), the containers and system services (cfit_cstd.h) and the
 * geometry and numerics services (cfit_cmath.h).
 *
 * How a fit is used, in every family:
 *   1. fill a parameter record with <family>FitParams_init, then change
 *      what you need (optionally check it with _validate);
 *   2. construct a result record with <family>FitResult_construct;
 *   3. call a fit entry point (points first, then params, then result);
 *      test its code with `< 0`;
 *   4. read the result, fit again into the same record if you like;
 *   5. release the record with <family>FitResult_destruct.
 * The caller owns every record; the library keeps no pointer to one after a
 * call returns, keeps no global state and starts no threads. One result
 * record must not be used by two calls at the same time.
 *
 * Long exhaustive searches poll csys_attention_check() once per outer
 * iteration; install a handler with csys_attention_setHandler to cancel
 * them, show progress or set a deadline.
 */
#ifndef CFIT_H
#define CFIT_H

#include <stdint.h>

#include "cfit_base.h"
#include "cfit_cmath.h"
#include "cfit_cstd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================== */
/* Point-index records                                                      */
/* ======================================================================== */

/* A point with its offset along a candidate line normal and its input
 * index; sorted by the band-exclusion line searches. */
typedef struct cmath_pointDotIndex {
    cmath_vect point; /* copy of the input point */
    double dot;       /* sort key: offset along the candidate normal */
    int32_t index;    /* position of the point in the caller's input */
} cmath_pointDotIndex;

/* A point with its squared distance from a candidate centre and its input
 * index; sorted by the robust circle searches. */
typedef struct cmath_pointDiffDotIndex {
    cmath_vect point; /* copy of the input point */
    double diffDot;   /* sort key: squared distance from the candidate centre */
    int32_t index;    /* position of the point in the caller's input */
} cmath_pointDiffDotIndex;

/* Record vectors of the two types: untyped vectors made with
 * cstd_vector__constructWithVtable(v, n, sizeof(record), NULL). */
typedef cstd_vector cstd_vector_cmath_pointDotIndexShareable;
typedef cstd_vector cstd_vector_cmath_pointDiffDotIndexShareable;

/* Release functions for the cleanup list: cstd_vector__destruct on v. */
CFIT_API int32_t cstd_vector_cmath_pointDotIndexShareable_release(void* v);
CFIT_API int32_t cstd_vector_cmath_pointDiffDotIndexShareable_release(void* v);

/* Orders records by dot, largest first: +1 when b.dot - a.dot > 0, -1 when it
 * is below 0, 0 when it is 0 or NaN (a NaN key compares equal to all). */
CFIT_API int32_t cmath_pointDotIndex_compareDescending(const cmath_pointDotIndex* a,
                                                       const cmath_pointDotIndex* b);
/* Orders records by diffDot, smallest first: +1 when a.diffDot - b.diffDot
 * > 0, -1 when below 0, 0 when 0 or NaN. */
CFIT_API int32_t cmath_pointDiffDotIndex_compareAscending(const cmath_pointDiffDotIndex* a,
                                                          const cmath_pointDiffDotIndex* b);

/* Sets *out to "cstd_vector_cmath_pointDotIndexShareable". @return 0. */
CFIT_API int32_t cstd_vector_cmath_pointDotIndexShareable_getTypename(const void* object,
                                                                      const char** out);
/* Sets *out to "cstd_vector_cmath_pointDiffDotIndexShareable". @return 0. */
CFIT_API int32_t cstd_vector_cmath_pointDiffDotIndexShareable_getTypename(const void* object,
                                                                          const char** out);
/* Sets *out to NULL; a NULL object gives 0; the type's own name sets *out to
 * object and gives 0; any other name gives the result of
 * cstd_vectorShareable_queryInterfaceByTypenameFinal. */
CFIT_API int32_t cstd_vector_cmath_pointDotIndexShareable_queryInterfaceByTypename(
    const void* object, const char* typeName, void** out);
CFIT_API int32_t cstd_vector_cmath_pointDiffDotIndexShareable_queryInterfaceByTypename(
    const void* object, const char* typeName, void** out);

/* Interface tables of the two record vector types, in slot order. */
typedef struct cstd_vectorShareable_vtable {
    int32_t (*queryInterfaceByTypename)(const void* object, const char* typeName, void** out);
    int32_t (*getTypename)(const void* object, const char** out);
} cstd_vectorShareable_vtable;

CFIT_API extern const cstd_vectorShareable_vtable cstd_vector_cmath_pointDotIndexShareable_vtable;
CFIT_API extern const cstd_vectorShareable_vtable cstd_vector_cmath_pointDiffDotIndexShareable_vtable;

/* ======================================================================== */
/* Line fit                                                                 */
/* ======================================================================== */

/*
 * Fits an infinite line to points. fitMode 0 gives the total-least-squares
 * line (rmsError is the RMS perpendicular distance of the kept points);
 * fitMode 1 the minimum-zone line (rmsError is the largest distance of a kept
 * point). numIgnore points are excluded as outliers: exhaustively for up to
 * three points, by band exclusion for four or more, and always by band
 * exclusion in minimum-zone mode.
 *
 * Lines follow the cmath_shapeFLine convention: unit direction (c, s) and
 * distance d, the points with c*y - s*x = d.
 */

/* Line fit parameters. */
typedef struct cmath_lineFitParams {
    int32_t numIgnore; /* points to exclude; default 0; must be >= 0 */
    double rmsLimit;   /* accepted only when rmsError < rmsLimit; default +inf */
    int32_t fitMode;   /* 0 least squares (default), 1 minimum zone */
} cmath_lineFitParams;

/* Line fit result; construct before first use, destruct after last. */
typedef struct cmath_lineFitResult {
    uint32_t accepted;            /* 1 when the last fit succeeded below rmsLimit */
    cmath_shapeFLine line;        /* the fitted line */
    double rmsError;              /* RMS distance (mode 0) or largest distance (mode 1) */
    cstd_vector32 ignoredIndices; /* input indices of the excluded points */
} cmath_lineFitResult;

/* Writes the defaults (numIgnore 0, rmsLimit +inf, fitMode 0). @return 0. */
CFIT_API int32_t cmath_lineFitParams_init(cmath_lineFitParams* params);
/* @return 0, or the first failing check: cmath_err_badRmsLimit (rmsLimit < 0),
 *         cmath_err_badNumIgnore (numIgnore < 0), cmath_err_badMode
 *         (fitMode not 0 or 1). NaN passes. */
CFIT_API int32_t cmath_lineFitParams_validate(const cmath_lineFitParams* params);

/* Constructs raw storage: accepted 0, default line, rmsError 0, no indices.
 * @return 0 or the code of the first failing step (storage stays raw). */
CFIT_API int32_t cmath_lineFitResult_construct(cmath_lineFitResult* result);
/* Constructs dst (raw storage) as a deep copy of src. On failure dst is left
 * raw again. @return 0 or the failing step's code. */
CFIT_API int32_t cmath_lineFitResult_constructCopy(cmath_lineFitResult* dst,
                                                   const cmath_lineFitResult* src);
/* Deep copy between constructed records; dst == src does nothing.
 * @return 0 or the code of the index copy. */
CFIT_API int32_t cmath_lineFitResult_assign(cmath_lineFitResult* dst,
                                            const cmath_lineFitResult* src);
/* Back to the values after _construct, keeping the record constructed. */
CFIT_API int32_t cmath_lineFitResult_reset(cmath_lineFitResult* result);
/* Releases the record's storage; a NULL record is accepted. */
CFIT_API int32_t cmath_lineFitResult_destruct(cmath_lineFitResult* result);

/* Fits a line to count points. Same as cmath_lineFitVector on a copy.
 * @return see cmath_lineFitVector; csys_err_nullPointer when points is NULL
 *         with count > 0, csys_err_badArgument for a negative count. */
CFIT_API int32_t cmath_lineFit(const cmath_vect* points, int32_t count,
                               const cmath_lineFitParams* params, cmath_lineFitResult* result);
/* Fits a line to the points of a vector and sets accepted on success.
 * @return 0; cmath_err_badRmsLimit, cmath_err_badNumIgnore, cmath_err_badMode
 *         (record untouched); cmath_err_degenerate when the kept points
 *         determine no line (accepted is then 0); the attention handler's
 *         negative code when it stops the search; companion codes. */
CFIT_API int32_t cmath_lineFitVector(const cstd_vector_cmath_vect* points,
                                     const cmath_lineFitParams* params,
                                     cmath_lineFitResult* result);

#ifdef __cplusplus
}
#endif

#endif /* CFIT_H */
