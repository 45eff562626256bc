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
 * them at those points. For a stop within milliseconds at any size, a
 * deadline and a progress figure, install a cfit_stopToken (below).
 *
 * On Windows the library is cfit.dll. Its DllMain only switches off the
 * per-thread attach and detach notifications; loading and unloading the
 * DLL run no initialisation or clean-up of the library's own.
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
/* Stop tokens                                                              */
/* ======================================================================== */

/* A stop token gives every search of one thread a stop flag, a deadline and
 * a progress figure. Create one, install it on the thread that fits, and
 * from any thread request a stop or read the progress. The searches look
 * at the token between their attention polls, about every quarter of a
 * millisecond of work, and return within a few milliseconds of a request
 * (csys_err_stopped) or of the deadline (cfit_err_deadlinePassed), leaving
 * in the result what the family documents for a stopped search. The
 * attention handler, when one is installed, is still polled exactly as
 * before; with no token installed nothing changes. The token is the
 * caller's: the library keeps only the calling thread's pointer to the
 * installed one, and forgets it when the token is destroyed on that thread
 * or another token (or NULL) is installed. */
typedef struct cfit_stopToken cfit_stopToken;

/* Makes a token with no request, no deadline and progress 0.
 * @return 0; csys_err_nullPointer; csys_err_outOfMemory. */
CFIT_API int32_t cfit_stopToken_create(cfit_stopToken** token);

/* Releases a token; NULL is accepted. Uninstalls it from the calling
 * thread; destroy a token only when no thread has it installed.
 * @return 0. */
CFIT_API int32_t cfit_stopToken_destroy(cfit_stopToken* token);

/* Installs token for the searches of the calling thread (NULL removes the
 * installed one). @return 0. */
CFIT_API int32_t cfit_stopToken_install(cfit_stopToken* token);

/* Asks the searches that watch token to stop; safe from any thread and
 * from a signal handler. The request stays until cfit_stopToken_clear.
 * @return 0; csys_err_nullPointer. */
CFIT_API int32_t cfit_stopToken_requestStop(cfit_stopToken* token);

/* Sets the deadline seconds from now; 1e9 s or more (or +inf) means none.
 * @return 0; csys_err_nullPointer; csys_err_badArgument for a negative or
 *         NaN value (the deadline is then unchanged). */
CFIT_API int32_t cfit_stopToken_setTimeout(cfit_stopToken* token, double seconds);

/* Clears the request, the deadline and the progress.
 * @return 0; csys_err_nullPointer. */
CFIT_API int32_t cfit_stopToken_clear(cfit_stopToken* token);

/* The fraction of the current search done, in [0, 1], growing
 * monotonically until cfit_stopToken_clear; safe from any thread. A search
 * that finishes quickly may never publish one.
 * @return 0; csys_err_nullPointer. */
CFIT_API int32_t cfit_stopToken_getProgress(const cfit_stopToken* token, double* fractionDone);

/* What a search would be told now: 0, csys_err_stopped or
 * cfit_err_deadlinePassed. @return that code; csys_err_nullPointer. */
CFIT_API int32_t cfit_stopToken_check(cfit_stopToken* token);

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
/* Residuals and uncertainty                                                */
/* ======================================================================== */

/*
 * Every family has two functions of our own beside its fits, taking the
 * points (and the pairs or lines for registration) with a fitted shape, so
 * that they serve the fits, the roundness criteria and the robust fits
 * alike:
 *   - cfit_<family>Residuals writes the signed residual of each point into
 *     the caller's array (the sign is given per family);
 *   - cfit_<family>Uncertainty fills a cfit_uncertainty: the covariance of
 *     the family's parameters at the given shape, their standard
 *     uncertainties, the residual scale and an undetermined flag.
 *
 * What the covariance is. With residuals r_i(beta) of the free parameters
 * beta, weights w_i (1 without weights) and J the Jacobian of the residuals
 * at the given shape,
 *     cov(beta) = sigma^2 * (J^T W J)^-1,
 *     sigma^2   = sum w_i r_i^2 / (m - p),
 * with p the free parameters and m the residual equations of weight above
 * 0 (one per point; two per pair for the point-to-point fit); m - p is
 * degreesOfFreedom, and sigma (the square root) the residual scale of unit
 * weight. A parameter that is a function of the free ones (a line's
 * distance from the origin, a transform's translation) has the covariance
 * G cov(beta) G^T, G the derivative at the shape. This is the covariance
 * of the least-squares estimate to first order, under these assumptions:
 * the residuals' noise is independent from equation to equation, of
 * variance sigma^2 / w_i (the weights are inverse variances up to one
 * common factor; unit weights: equal noise), small against the shape's
 * curvature and extent, and the given shape is the least-squares one for
 * the points (at another shape, such as a minimum-zone line or a robust
 * circle, the figures are those of the least-squares fit near it). Each
 * family says where its noise lies.
 *
 * Undetermined. The normal matrix J^T W J is scaled to a unit diagonal
 * (so that the parameters' units do not matter) and its smallest and
 * largest eigenvalues compared: when their ratio, conditionRatio, is below
 * CFIT_UNCERTAINTY_UNDETERMINED_RATIO (1e-7: some combination of the
 * parameters is then known over 3000 times less well than the same points
 * would pin each parameter alone), undetermined is 1: the points do not pin
 * the parameters down (the radius and centre of an arc under about 8
 * degrees, collinear source points of an affine registration). The
 * figures are then at best an order of magnitude, and +infinity where the
 * matrix is singular to rounding (conditionRatio 0). The flag depends on the geometry only, not on the
 * noise, and a little on the axes (a turn of the data can move the ratio
 * by some tens of per cent; a shift or a scale does not move it).
 *
 * The sums run relative to a reference point (the weighted centroid, or
 * the shape's own centre or vertex), so points far from the origin keep
 * their digits, in units of a power of two near the points' extent about
 * it, so that sizes from 1e-300 to 1e300 give the same digits (the scaling
 * is exact; sigma and the standard uncertainties keep them even where a
 * variance in covariance underflows to 0 or overflows), and in leaves of fixed size combined by halving, so the
 * results are the same bits on every platform. Nothing is allocated.
 *
 * Result codes of every function below: 0 on success (the flag is no
 * failure); csys_err_nullPointer for a NULL shape, record or output array,
 * or NULL points with count > 0; csys_err_badArgument for a negative count,
 * a coordinate or weight that is NaN or infinite, or a shape that is not
 * finite (a line direction (0, 0) included); cmath_err_negativeWeight for
 * a weight below 0; cmath_err_badMode for a registration dof the family
 * does not have; cmath_err_tooFewPoints when degreesOfFreedom would be
 * below 1 (weights of 0 do not count); csys_err_overflow when the sums
 * overflow all the same (offsets from the reference point beyond the
 * range of double, as points near +1e308 and -1e308 together). On failure
 * nothing is written.
 */

/* Parameters a cfit_uncertainty can describe. */
#define CFIT_UNCERTAINTY_MAX_PARAMETERS 8

/* The smallest conditionRatio of determined parameters (see above). */
#define CFIT_UNCERTAINTY_UNDETERMINED_RATIO 1e-7

/* The uncertainty of a fitted shape. A plain record (no storage): the
 * functions fill every field, the unused entries with 0. */
typedef struct cfit_uncertainty {
    int32_t count;            /* parameters described, in the family's order */
    int32_t freeParameters;   /* of them, those the fit determines (p above) */
    int32_t degreesOfFreedom; /* m - p: residual equations of weight above 0 less p */
    uint32_t undetermined;    /* 1 when conditionRatio < CFIT_UNCERTAINTY_UNDETERMINED_RATIO */
    double sigma;             /* residual scale of unit weight, sqrt(sum w r^2 / (m - p)) */
    double conditionRatio;    /* smallest / largest eigenvalue of the scaled normal matrix, in [0, 1] */
    double standardUncertainty[CFIT_UNCERTAINTY_MAX_PARAMETERS]; /* square roots of the variances */
    double covariance[CFIT_UNCERTAINTY_MAX_PARAMETERS][CFIT_UNCERTAINTY_MAX_PARAMETERS];
    /* covariance[i][j] of parameters i and j, i, j < count */
} cfit_uncertainty;

/* ======================================================================== */
/* Robust fit parameters                                                    */
/* ======================================================================== */

/*
 * The robust fits (cfit_robustLineFit, cfit_robustCircleFit,
 * cfit_robustEllipseFit, each in its family's section) are M-estimates: the
 * shape minimising sum rho(r_i / s) over geometric distances r_i (the
 * orthogonal distance from the line, |p - c| - r from the circle, the
 * shortest distance from the ellipse), found by iteratively reweighted
 * fits: each iteration weighs every point by psi(u) / u of its distance u
 * in units of tuning * scale, then refits with those weights.
 *
 *   loss    weight of u = r / (tuning * scale)        default tuning
 *   none    1 (plain least squares through the same path)      -
 *   huber   1 for |u| <= 1, 1 / |u| beyond                      1.345
 *   tukey   (1 - u^2)^2 for |u| < 1, 0 beyond (biweight)        4.685
 *   cauchy  1 / (1 + u^2)                                       2.3849
 *
 * Scale. Estimated (scaleMode 0): 1.4826 times the median absolute distance
 * of the points from the current shape, recomputed at every iteration
 * until an iteration changes it by less than 1e-6 of itself, then kept
 * (the median can otherwise alternate between two points and never
 * settle), and at least 1e-14 of the RMS distance of the points from
 * their centroid, so that exact data divides by no zero. Beyond 65536 points
 * the median is taken over 65536 of them spread evenly over the input
 * order (point i * n / 65536). It estimates the noise's standard deviation
 * on clean data; with gross outliers it is the median over all points and
 * grows with their share (about 1.6 times the inliers' at 30 %, 3 to 5
 * times at 50 %), which widens the band of full weight accordingly.
 * Fixed (scaleMode 1): scale as given.
 *
 * Start. start 0 begins at the plain least-squares fit (the line's total
 * least squares, the circle's Taubin fit, the direct ellipse fit): with
 * Huber or Cauchy it withstands some 30 % of gross outliers, but a start
 * pulled far off by them can end at a wrong shape. start 1 (consensus
 * sampling) draws minimal samples (2 points for a line, 3 for a circle, 5
 * for an ellipse) with a xoshiro256** generator seeded by seed through
 * splitmix64, so a seed gives the same draws, and the same result to the
 * bit, on every platform. The number of samples is
 * ceil(log(1 - confidence) / log(1 - 0.5^k)) (enough to draw, with that
 * confidence, one sample of inliers alone when half the points are
 * inliers), capped at maxSamples; a degenerate sample is drawn again, up to
 * ten draws per sample. Each sample is scored on a subset of at most 2048
 * points (all of them when there are fewer; else drawn by the generator),
 * so a sample costs the same at any point count: first by its median
 * distance, then by the sum of its squared distances truncated at three
 * scales (the caller's fixed scale, or else the least median distance of
 * the samples times 1.4826 (1 + 5 / (m - k)) for m subset points). The
 * best sample's distances give the first weights and a weighted fit of
 * all points (as for the plain start) the first shape. With a redescending
 * loss (Tukey) this start withstands up to half the points being gross
 * outliers; past that a sample of outliers can score best and the fit
 * follows it.
 *
 * Iterations. Beyond 262144 points the fit of 65536 of them, spread evenly
 * over the input order, runs first (with the start above, to a tolerance
 * of at least 1e-6 and at most 50 iterations) and its shape starts the fit
 * of all points, whose iterations alone are counted; an estimated scale is
 * then the one the first fit settled on (its median is over the same
 * points).
 * Each iteration is one weighted fit from the current shape:
 * the line's weighted total least squares (exact), one weighted
 * Gauss-Newton step on the circle's centre and radius or on the ellipse's
 * centre, radii and angle; a step that would raise the weighted cost is
 * halved. The fit stops after maxIterations, or converged when the shape
 * moves by at most tolerance (relative to the size of the points' spread,
 * the radius, or the major radius) and the scale by at most tolerance of
 * itself.
 *
 * Result. inlierCount counts the points of final weight 0.5 or more
 * (distances up to about 2.4 to 2.7 scales at the default tuning: 2
 * tunings for Huber, 0.54 for Tukey, 1 for Cauchy; every point for loss
 * none); ignoredIndices lists the others in ascending order; rmsError is
 * the RMS distance of the inliers. A caller array (or vector) of weights
 * receives each point's final weight.
 *
 * Frame. The fits work relative to the coordinate-wise median of the
 * points (of 4096 of them spread evenly over the input order, beyond that
 * many), in units of a power of two near their median offset from
 * it, so that far outliers move neither and points of any magnitude fit
 * alike (radii of 1e-200 as of 1e150). A point so far out that its
 * squared distance overflows gets weight 0 with the consensus start; the
 * plain start, which fits all points alike, fails there with
 * cmath_err_degenerate.
 *
 * Sums are taken in leaves of fixed size combined by halving: the same
 * points give the same bits on every platform. No threads are used.
 * Stopping: with a cfit_stopToken installed, the fits look at it between
 * chunks of 16384 points of every pass and after every batch of samples,
 * publishing their fraction done (the consensus start its first quarter).
 */

#define cfit_robustLoss_none   0u
#define cfit_robustLoss_huber  1u
#define cfit_robustLoss_tukey  2u
#define cfit_robustLoss_cauchy 3u

#define cfit_robustScale_estimated 0u
#define cfit_robustScale_fixed     1u

#define cfit_robustStart_plain    0u
#define cfit_robustStart_sampling 1u

/* Robust fit parameters. */
typedef struct cfit_robustParams {
    uint32_t loss;         /* cfit_robustLoss_*; default huber */
    double tuning;         /* in units of the scale; 0 (default): the loss's customary constant */
    uint32_t scaleMode;    /* cfit_robustScale_*; default estimated */
    double scale;          /* the fixed scale of scaleMode 1; default 1 */
    uint32_t start;        /* cfit_robustStart_*; default plain */
    uint64_t seed;         /* seed of the consensus start's generator; default 0 */
    double confidence;     /* of the consensus start's sample count, in (0, 1); default 0.99 */
    int32_t maxSamples;    /* cap of that count, >= 1; default 500 */
    int32_t maxIterations; /* >= 1; default 100 */
    double tolerance;      /* relative convergence tolerance, >= 0; default 1e-10 */
} cfit_robustParams;

/* Writes the defaults. @return 0; csys_err_nullPointer for a NULL record. */
CFIT_API int32_t cfit_robustParams_init(cfit_robustParams* params);
/* @return 0, or the first failing check: cmath_err_badMode (loss above 3,
 *         scaleMode or start above 1), csys_err_badArgument (tuning
 *         negative, infinite or NaN; with scaleMode 1 a scale that is not
 *         above 0 and finite, so a scale of 0 fails; confidence not inside
 *         (0, 1); maxSamples or maxIterations below 1; tolerance negative
 *         or NaN); csys_err_nullPointer. */
CFIT_API int32_t cfit_robustParams_validate(const cfit_robustParams* params);

/*
 * The errors the three robust fits share, in this order (the record and
 * the weights untouched): csys_err_nullPointer (params or result NULL;
 * points NULL with count > 0); csys_err_badArgument (a negative count);
 * the codes of cfit_robustParams_validate; cmath_err_tooFewPoints (fewer
 * points than a minimal sample: 2, 3, 5); csys_err_badArgument (a
 * coordinate NaN or infinite); csys_err_indexOutOfRange (a vector of more
 * than INT32_MAX points); csys_err_outOfMemory (also from sizing a weight
 * vector). Then from the fit: cmath_err_degenerate when the points
 * determine no finite shape (all equal; collinear for a circle or an
 * ellipse; every sample degenerate; every weight 0; a step that leaves
 * no finite shape) with the record untouched; csys_err_stopped or
 * cfit_err_deadlinePassed from the stop token, with the last complete
 * iterate in the record (converged 0) and its weights written (the start's
 * shape, once measured, is iterate 0: iterations may be 0), or the record
 * untouched when the stop came before it (during the start's fit or the
 * consensus start). On success converged tells whether the tolerance was
 * met within maxIterations; the shape is always finite.
 */

/* ======================================================================== */
/* Line fit                                                                 */
/* ======================================================================== */

/*
 * Fits an infinite line to points. fitMode 0 gives the total-least-squares
 * line (rmsError is the RMS perpendicular distance of the kept points);
 * fitMode 1 the minimum-zone line (rmsError is the largest distance of a kept
 * point, half the width of the narrowest band holding them). numIgnore
 * points are excluded as outliers:
 *   - fitMode 0, numIgnore 0 to 3: every set of numIgnore points is tried;
 *     ignoredIndices lists the excluded set in increasing index order, and of
 *     sets with equal errors the first in lexicographic order wins;
 *   - fitMode 0, numIgnore 4 or more, and fitMode 1 with any numIgnore:
 *     band exclusion. Every line through two distinct input points gives a
 *     direction; the kept points are a band of n - numIgnore consecutive
 *     offsets along its normal. ignoredIndices lists the points cut off
 *     above the winning band, then those below it, from the largest offset
 *     along the winning pair's normal to the smallest (points of equal
 *     offset keep their input order).
 *
 * Lines follow the cmath_shapeFLine convention: unit direction (c, s) and
 * distance d, the points with c*y - s*x = d. A least-squares line always has
 * d >= 0; a minimum-zone line has the direction of its winning pair and may
 * have d < 0.
 *
 * Far outliers. A point that carries nearly all the spread of the others
 * (one ten orders of magnitude away, say) is measured apart from them, so
 * excluding it leaves the others fitted as if it were not there, and a set
 * that keeps it gets its true error; of all candidates the smallest error
 * wins. A candidate whose error or line is not finite (it keeps a point
 * whose squared offset overflows) never wins.
 *
 * Stopping. With a cfit_stopToken installed on the calling thread, every
 * line search (exhaustive, pruned, band, minimum zone) looks at it about
 * every quarter millisecond of work, publishes its fraction done, and
 * returns csys_err_stopped or cfit_err_deadlinePassed within milliseconds,
 * leaving the record an attention stop leaves (see cmath_lineFitVector).
 */

/* Line fit parameters. */
typedef struct cmath_lineFitParams {
    int32_t numIgnore; /* points to exclude; default 0; must be >= 0 */
    double rmsLimit;   /* accepted only when rmsError < rmsLimit; default +inf */
    int32_t fitMode;   /* 0 least squares (default), 1 minimum zone */
} cmath_lineFitParams;

/* Line fit result; construct before first use, destruct after last. */
typedef struct cmath_lineFitResult {
    uint32_t accepted;            /* 1 when the last fit succeeded and rmsError < rmsLimit */
    cmath_shapeFLine line;        /* the fitted line */
    double rmsError;              /* RMS distance (mode 0) or largest distance (mode 1) */
    cstd_vector32 ignoredIndices; /* input indices of the excluded points */
} cmath_lineFitResult;

/* Writes the defaults (numIgnore 0, rmsLimit +inf, fitMode 0).
 * @return 0; csys_err_nullPointer for a NULL record. */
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
/* Fits a line to the points of a vector into a constructed result, which is
 * not reset first, and on success sets accepted (+infinity is never
 * accepted under a limit that is not NaN; a NaN limit accepts every fit).
 * @return 0 on success, always with a finite line and a finite rmsError,
 *         but for one case: with fewer points than numIgnore the
 *         exhaustive search (fitMode 0, numIgnore 1 to 3) evaluates nothing
 *         and succeeds with rmsError +infinity, ignoredIndices empty,
 *         accepted 0 and line untouched.
 *         cmath_err_degenerate when the fit would end with a line or an
 *         error that is not finite (coordinates that are not finite, or
 *         offsets whose squares overflow or underflow: points some 1e150
 *         apart, or all within some 1e-150): rmsError +infinity, accepted
 *         0, line as before the call, ignoredIndices empty.
 *         cmath_err_badRmsLimit, cmath_err_badNumIgnore, cmath_err_badMode,
 *         in this order of precedence: the record is untouched.
 *         cmath_err_degenerate from the exhaustive search when a kept set
 *         determines no line (fewer than 2 points, all equal, or the same
 *         scatter in every direction): line and rmsError hold the best set
 *         so far (+infinity and the old line when there was none),
 *         ignoredIndices and accepted keep their old values.
 *         cmath_err_degenerate from the band searches when no band yields a
 *         line (fewer than 2 distinct points, numIgnore at or above the
 *         point count, fewer than 2 kept points in least squares, or every
 *         band degenerate): rmsError +infinity, accepted 0, line and
 *         ignoredIndices keep their old values.
 *         The attention handler's negative code, unchanged, when it stops a
 *         search, and csys_err_stopped or cfit_err_deadlinePassed when the
 *         installed stop token does: the exhaustive search leaves its best
 *         set so far in line and rmsError (+infinity and the old line before
 *         the first set), ignoredIndices as they were; the band searches
 *         leave the best band's error and excluded indices (rmsError
 *         +infinity and the old indices before the first band) but not its
 *         line; accepted keeps its old value.
 *         Companion codes (csys_err_outOfMemory, ...) in the same way. */
CFIT_API int32_t cmath_lineFitVector(const cstd_vector_cmath_vect* points,
                                     const cmath_lineFitParams* params,
                                     cmath_lineFitResult* result);

/*
 * Line residuals and uncertainty. The residual of a point p is its signed
 * distance n . p - d from the line, n = (-sine, cosine) the unit normal:
 * positive on the side the normal points to (left of the direction); the
 * direction (cosine, sine) is normalised first. The parameters, in this
 * order (cfit_lineParameter):
 *   angle     the direction's angle (radians), as line.angle;
 *   distance  d;
 *   pointX, pointY  the point of the line nearest the (weighted) centroid
 *             g of the points.
 * The free parameters are the angle and the line's offset at g; the
 * distance and the point follow from them, and the point also moves along
 * the line with the centroid itself: its covariance holds that spread,
 * sigma^2 / sum w along the direction (uncorrelated with the rest). So the
 * point's covariance is that of the centroid of the least-squares line,
 * and distance's that of a line turning about g: it grows with g's
 * distance from the origin, while the angle's and the point's do not.
 * Noise: independent, equal (or of variance sigma^2 / w) and isotropic on
 * the points; the residuals measure its part across the line.
 * count 4, freeParameters 2, degreesOfFreedom m - 2.
 */
enum cfit_lineParameter {
    cfit_lineParameter_angle = 0,
    cfit_lineParameter_distance = 1,
    cfit_lineParameter_pointX = 2,
    cfit_lineParameter_pointY = 3
};

/* residuals[i] = signed distance of points[i] from *line, i < count.
 * @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_lineResiduals(const cmath_vect* points, int32_t count,
                                    const cmath_shapeFLine* line, double* residuals);
/* The uncertainty of *line fitted to count points; weights may be NULL
 * (unit weights). @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_lineUncertainty(const cmath_vect* points, const double* weights,
                                      int32_t count, const cmath_shapeFLine* line,
                                      cfit_uncertainty* uncertainty);

/* Robust line fit result; construct before first use, destruct after last
 * (the lifecycle of cmath_lineFitResult). */
typedef struct cfit_robustLineFitResult {
    uint32_t converged;           /* 1 when the tolerance was met */
    cmath_shapeFLine line;        /* the fitted line (distance >= 0); the x axis after _construct */
    double scale;                 /* the final scale of the distances */
    int32_t inlierCount;          /* points of final weight >= 0.5 */
    double rmsError;              /* RMS distance of the inliers */
    int32_t iterations;           /* weighted fits done */
    int32_t samples;              /* minimal samples scored by the consensus start */
    cstd_vector32 ignoredIndices; /* points of final weight < 0.5, ascending */
} cfit_robustLineFitResult;

CFIT_API int32_t cfit_robustLineFitResult_construct(cfit_robustLineFitResult* result);
CFIT_API int32_t cfit_robustLineFitResult_constructCopy(cfit_robustLineFitResult* dst,
                                                        const cfit_robustLineFitResult* src);
CFIT_API int32_t cfit_robustLineFitResult_assign(cfit_robustLineFitResult* dst,
                                                 const cfit_robustLineFitResult* src);
CFIT_API int32_t cfit_robustLineFitResult_reset(cfit_robustLineFitResult* result);
CFIT_API int32_t cfit_robustLineFitResult_destruct(cfit_robustLineFitResult* result);

/* The robust line fit of count points (a view; nothing is copied), see
 * "Robust fit parameters"; weights, when not NULL, receives count weights.
 * A line needs 2 distinct points (all equal: cmath_err_degenerate).
 * @return 0 or the codes listed there. */
CFIT_API int32_t cfit_robustLineFit(const cmath_vect* points, int32_t count,
                                    const cfit_robustParams* params,
                                    cfit_robustLineFitResult* result, double* weights);
/* The same on a vector's points; weights, when not NULL, is resized to the
 * point count and receives the weights. */
CFIT_API int32_t cfit_robustLineFitVector(const cstd_vector_cmath_vect* points,
                                          const cfit_robustParams* params,
                                          cfit_robustLineFitResult* result, cstd_vectord* weights);

/* ======================================================================== */
/* Circle fit                                                               */
/* ======================================================================== */

/* A circle: centre and radius. */
typedef struct cmath_circle {
    cmath_vect center; /* centre of the circle */
    double radius;     /* radius */
} cmath_circle;

/* Circle fit parameters. */
typedef struct cmath_circleFitParams {
    int32_t numIgnore;   /* points the robust fit excludes; default 0; 0 for weighted fits and methods 1 to 4 */
    double rmsLimit;     /* accepted only when rmsError < rmsLimit; default +inf */
    uint32_t radiusMode; /* 0 radius fitted (default), 1 radius fixed at radius */
    double radius;       /* the fixed radius of radiusMode 1; default 1.0 */
    uint32_t method;     /* 0 moment-sum (Kasa) fit (default); 1 Pratt, 2 Taubin, 3 augmented Taubin,
                            4 corrected augmented Taubin */
    uint32_t refine;     /* nonzero: refine the circle by the geometric fit; default 0 */
} cmath_circleFitParams;

/* Circle fit result; construct before first use, destruct after last. */
typedef struct cmath_circleFitResult {
    uint32_t accepted;            /* 1 when the last fit succeeded and rmsError < rmsLimit */
    cmath_circle circle;          /* the fitted circle; centre (0, 0), radius 1 after _construct */
    double rmsError;              /* RMS distance of the points used from the circle (weighted where given) */
    cstd_vector32 ignoredIndices; /* input indices of the points the robust fit excluded */
} cmath_circleFitResult;

/*
 * Fits a circle to points. What runs, by entry point and parameters:
 *   - unweighted, method 0, radiusMode 0: the Kasa fit (the circle
 *     x^2 + y^2 + D x + E y + F = 0 minimising the algebraic residual sum)
 *     of the best n - numIgnore points. numIgnore 0 fits all points in
 *     two passes, the second about the first one's centre, where its sums
 *     keep their digits also far from the origin. numIgnore > 0 searches
 *     every triple of points i < j < k: the circle through the three gives
 *     a candidate centre, the points are ordered by squared distance from
 *     it, and every run of n - numIgnore consecutive points is fitted
 *     (its sums about the candidate's nearest point, within the data). The
 *     smallest RMS error wins; of equal errors the first found (earliest
 *     triple, then the run nearest the centre). Points of equal squared
 *     distance are ordered by input index, lower first. ignoredIndices
 *     lists the excluded points inside the winning run's annulus, then
 *     those outside it, each from the nearest to the centre to the
 *     farthest. Runs of the same points seen from other candidates differ
 *     only by rounding: the search fits them once where it can, and of
 *     such runs tied within rounding it lists the points as the candidate
 *     nearest their circle's centre orders them.
 *   - unweighted, method 0, radiusMode 1: the same search with the radius
 *     fixed at radius. The candidate centres are the crossings of the
 *     perpendicular bisectors of P[i]P[j] and P[i]P[k]; each run gets the
 *     centre of its Kasa fit and the radius; the winner's centre is then
 *     polished by cmath_refineCircleFixedRadiusCenterPosition over the
 *     kept points, kept when that lowers the RMS error. Runs whose points
 *     determine no centre are skipped. With numIgnore 0 every candidate
 *     gives the same run of all points, so the first one ends the search.
 *   - method 1 to 4: cf_algebraicCircleFitWeighted with that method
 *     (unweighted: every weight 1); numIgnore must be 0.
 *   - weighted, method 0: the weighted Kasa fit of all points.
 *   - refine nonzero: the geometric fit then refines the circle (least
 *     squares of the distances |p - c| - r, by Levenberg-Marquardt),
 *     leaving out the excluded points, with the radius fixed at radius
 *     when radiusMode is 1. The weighted entry points refine with the
 *     caller's weights, and also refine when radiusMode is 1 and refine
 *     is 0, so a fixed radius asked for is the radius fitted.
 * rmsError is the RMS distance sqrt(sum w (|p - c| - r)^2 / sum w) of the
 * points used from the circle (every w 1 for the unweighted fits).
 * A collinear or coincident kept set determines no circle; a candidate
 * triple is taken as collinear when the squared sine of its angle is below
 * 1e-10, and a closed-form solve as singular when its determinant is below
 * 1e-12 of the squared spread of its points; both tests are the same at
 * every scale.
 *
 * Every fit succeeds only with a finite centre, radius and rmsError; else
 * it fails with cmath_err_degenerate (the record as each entry point states
 * for that code). So a NaN or infinite coordinate or weight among the points
 * a fit uses, or sums that overflow, give cmath_err_degenerate; the robust
 * search leaves such points out when it may exclude them, and never counts
 * a run whose circle or error is not finite. The moment sums hold cubes of
 * the offsets: points whose spread (or whose weights) lie outside 2^-100 to
 * 2^100 are fitted on a copy scaled by a power of two, which changes no
 * digit, and the circle is scaled back, so a circle of radius 1e-300 or
 * 1e300 is fitted like one of radius 1 (the search takes the spread of the
 * bulk of the points, which far outliers do not move). With exclusion, one
 * point far out (up to the largest doubles) is left out and the rest are
 * fitted as they are alone; kept, it makes the set a line within the
 * solve's tolerance (cmath_err_degenerate) from about 1e7 times the spread.
 *
 * A stop token (cfit_stopToken) stops the triple search within
 * milliseconds at any size: it is checked between passes over the points,
 * and its progress is the fraction of the point triples done (each costs
 * about the same). A search stopped by the token returns its code
 * (csys_err_stopped or cfit_err_deadlinePassed) with the best run so far in
 * the record: circle (the fixed-radius fit's before its centre refinement),
 * rmsError and ignoredIndices, accepted as it was (the attention handler's
 * stop leaves the circle as it was). The geometric refinement and the
 * fixed-radius centre refinement check the token by blocks of points; a
 * refinement stopped leaves the circle of the fit before it, with accepted
 * 0. The attention handler is polled as before: once per first index of a
 * triple (the fixed-radius fit of all points until its first candidate).
 *
 * The array entry points fit a view of the caller's points (no copy); the
 * Kasa fits of all points, radius free or fixed, the unweighted algebraic
 * fits (no vector of unit weights) and the centre refinement take constant
 * memory beside them.
 */

/* Writes the defaults (numIgnore 0, rmsLimit +inf, radiusMode 0, radius 1,
 * method 0, refine 0). @return 0; csys_err_nullPointer for a NULL record. */
CFIT_API int32_t cmath_circleFitParams_init(cmath_circleFitParams* params);
/* @return 0, or the first failing check: cmath_err_badNumIgnore (numIgnore
 *         < 0), cmath_err_badRmsLimit (rmsLimit < 0), cmath_err_badRadius
 *         (radius < 0), cmath_err_badMode (radiusMode above 1),
 *         cmath_err_badMethod (method above 4). NaN passes. Combinations
 *         of fields are checked by the entry points only. */
CFIT_API int32_t cmath_circleFitParams_validate(const cmath_circleFitParams* params);

/* Constructs raw storage: accepted 0, centre (0, 0), radius 1, rmsError 0,
 * no indices. @return 0 or the code of the first failing step (storage
 * stays raw). */
CFIT_API int32_t cmath_circleFitResult_construct(cmath_circleFitResult* result);
/* Constructs dst (raw storage) as a deep copy of src. On failure dst is left
 * raw again. dst == src leaves the record as it is. @return 0 or the
 * failing step's code. */
CFIT_API int32_t cmath_circleFitResult_constructCopy(cmath_circleFitResult* dst,
                                                     const cmath_circleFitResult* src);
/* Deep copy between constructed records; dst == src does nothing.
 * @return 0 or the code of the index copy. */
CFIT_API int32_t cmath_circleFitResult_assign(cmath_circleFitResult* dst,
                                              const cmath_circleFitResult* src);
/* Back to the values after _construct, keeping the record constructed. */
CFIT_API int32_t cmath_circleFitResult_reset(cmath_circleFitResult* result);
/* Releases the record's storage; a NULL record is accepted. */
CFIT_API int32_t cmath_circleFitResult_destruct(cmath_circleFitResult* result);

/* Fits a circle to count points: the checks of cmath_circleFitVector, with
 * the point count tested before the combinations, then the fit of
 * cmath_circleFitVector on a view of the caller's points.
 * @return as cmath_circleFitVector; cmath_err_tooFewPoints for fewer than
 *         numIgnore + 3 points (a negative count included);
 *         csys_err_nullPointer when points is NULL with count > 0. */
CFIT_API int32_t cmath_circleFit(const cmath_vect* points, int32_t count,
                                 const cmath_circleFitParams* params,
                                 cmath_circleFitResult* result);
/* Fits a circle to the points of a vector into a constructed result, which
 * is not reset first; on success sets accepted last (1 unless rmsError >=
 * rmsLimit, so a NaN error counts as accepted).
 * @return 0 (or the non-negative code of the last step) on success.
 *         The checks, in this order, leave the record untouched:
 *         cmath_err_badNumIgnore, cmath_err_badRmsLimit,
 *         cmath_err_badRadius, cmath_err_badMode, cmath_err_badMethod (as
 *         _validate); cmath_err_paramConflict for method 1 to 4 with
 *         numIgnore not 0, or with radiusMode 1 and refine 0;
 *         cmath_err_tooFewPoints for method 1 to 4 with fewer than 3
 *         points. Then ignoredIndices is emptied, and the fits report:
 *         cmath_err_tooFewPoints (method 0: fewer than numIgnore + 3
 *         points; rmsError +inf);
 *         cmath_err_badRadius (radiusMode 1 with a radius that is 0,
 *         infinite or NaN, whatever the method; nothing more written);
 *         cmath_err_degenerate when the points determine no finite circle
 *         (collinear, coincident, a used point NaN or infinite, sums that
 *         overflow, or every candidate run so): rmsError +inf, circle
 *         untouched (numIgnore 0, radiusMode 0: the circle of the last
 *         pass that solved);
 *         the attention handler's negative code when it stops a search:
 *         rmsError and ignoredIndices hold the best run so far, circle and
 *         accepted their old values; the stop token's code: the same, and
 *         circle holds the best run's circle when one was found;
 *         the stop token's code from a refinement: the circle and
 *         rmsError of the fit before it, accepted 0;
 *         the codes of cf_algebraicCircleFitWeighted and of the geometric
 *         refinement, which set accepted to 0; companion codes
 *         (csys_err_outOfMemory, ...) unchanged. */
CFIT_API int32_t cmath_circleFitVector(const cstd_vector_cmath_vect* points,
                                       const cmath_circleFitParams* params,
                                       cmath_circleFitResult* result);
/* Fits a circle to count points with one weight (>= 0) each, using all
 * points; ignoredIndices is emptied first, before the parameter checks.
 * @return 0 on success (accepted set as by cmath_circleFitVector);
 *         in this order: the checks of _validate; cmath_err_tooFewPoints
 *         (count < 3); cmath_err_ignoreWithWeights (numIgnore not 0);
 *         cmath_err_paramConflict (radiusMode 1, method 1 to 4, refine 0);
 *         cmath_err_negativeWeight (the first weight below 0 in index
 *         order; -0.0 passes); then cmath_err_badRadius (radiusMode 1 with
 *         a radius that is 0, infinite or NaN; nothing written),
 *         cmath_err_degenerate (method 0: a zero weight sum, collinear or
 *         coincident points, or no finite circle and error: a NaN or
 *         infinite coordinate or weight; circle and rmsError untouched),
 *         and the codes of cf_algebraicCircleFitWeighted and the geometric
 *         refinement. csys_err_nullPointer for NULL points or weights with
 *         count > 0. */
CFIT_API int32_t cmath_circleFitWeighted(const cmath_vect* points, int32_t count,
                                         const double* weights,
                                         const cmath_circleFitParams* params,
                                         cmath_circleFitResult* result);
/* cmath_circleFitWeighted on the elements of two vectors.
 * @return in this order: the checks of _validate; cmath_err_tooFewPoints
 *         (fewer than numIgnore + 3 points); cmath_err_paramConflict
 *         (radiusMode 1, method 1 to 4, refine 0);
 *         cmath_err_weightCountMismatch (the vectors differ in size); then
 *         as cmath_circleFitWeighted. */
CFIT_API int32_t cmath_circleFitWeightedVector(const cstd_vector_cmath_vect* points,
                                               const cstd_vectord* weights,
                                               const cmath_circleFitParams* params,
                                               cmath_circleFitResult* result);


/* Robust circle fit result; the lifecycle of cmath_circleFitResult. */
typedef struct cfit_robustCircleFitResult {
    uint32_t converged;           /* 1 when the tolerance was met */
    cmath_circle circle;          /* the fitted circle; centre (0, 0), radius 1 after _construct */
    double scale;                 /* the final scale of the distances */
    int32_t inlierCount;          /* points of final weight >= 0.5 */
    double rmsError;              /* RMS distance of the inliers */
    int32_t iterations;           /* weighted fits done */
    int32_t samples;              /* minimal samples scored by the consensus start */
    cstd_vector32 ignoredIndices; /* points of final weight < 0.5, ascending */
} cfit_robustCircleFitResult;

CFIT_API int32_t cfit_robustCircleFitResult_construct(cfit_robustCircleFitResult* result);
CFIT_API int32_t cfit_robustCircleFitResult_constructCopy(cfit_robustCircleFitResult* dst,
                                                          const cfit_robustCircleFitResult* src);
CFIT_API int32_t cfit_robustCircleFitResult_assign(cfit_robustCircleFitResult* dst,
                                                   const cfit_robustCircleFitResult* src);
CFIT_API int32_t cfit_robustCircleFitResult_reset(cfit_robustCircleFitResult* result);
CFIT_API int32_t cfit_robustCircleFitResult_destruct(cfit_robustCircleFitResult* result);

/* The robust circle fit of count points, see "Robust fit parameters": the
 * weighted Taubin fit (cf_algebraicCircleFitWeighted, method 2) starts,
 * then weighted Gauss-Newton steps on |p - c| - r. Collinear or coincident
 * points: cmath_err_degenerate. @return 0 or the codes listed there. */
CFIT_API int32_t cfit_robustCircleFit(const cmath_vect* points, int32_t count,
                                      const cfit_robustParams* params,
                                      cfit_robustCircleFitResult* result, double* weights);
CFIT_API int32_t cfit_robustCircleFitVector(const cstd_vector_cmath_vect* points,
                                            const cfit_robustParams* params,
                                            cfit_robustCircleFitResult* result,
                                            cstd_vectord* weights);

/*
 * Circle residuals and uncertainty. The residual of a point p is
 * |p - center| - radius: positive outside the circle. The parameters, in
 * this order (cfit_circleParameter), all free: centre x, centre y, radius,
 * for a fit of all three (a fixed radius is not covered). Noise:
 * independent, equal (or of variance sigma^2 / w) and isotropic on the
 * points, small against the radius; the residuals measure its radial part.
 * A short arc pins the radius and the centre's offset along the arc's
 * middle radius only loosely: their uncertainties grow about as the arc's
 * angle to the -2 and the conditionRatio falls as its fourth power:
 * near 2e-3 at 90 degrees, 2e-5 at 30, 2e-8 at 5 (evenly spread points),
 * so the flag is set below about 8 degrees. count 3, freeParameters 3,
 * degreesOfFreedom m - 3. A point at the centre itself counts with the
 * radius only.
 */
enum cfit_circleParameter {
    cfit_circleParameter_centerX = 0,
    cfit_circleParameter_centerY = 1,
    cfit_circleParameter_radius = 2
};

/* residuals[i] = |points[i] - center| - radius, i < count.
 * @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_circleResiduals(const cmath_vect* points, int32_t count,
                                      const cmath_circle* circle, double* residuals);
/* The uncertainty of *circle fitted to count points; weights may be NULL
 * (unit weights). @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_circleUncertainty(const cmath_vect* points, const double* weights,
                                        int32_t count, const cmath_circle* circle,
                                        cfit_uncertainty* uncertainty);

/*
 * Roundness: the minimum-zone circle pair, the minimum circumscribed circle
 * and the maximum inscribed circle of points, each with numIgnore points
 * excluded. All three fill one result record: the centre, the smallest and
 * the largest distance of a kept point from it, and their difference.
 *
 *   - minimum zone: the two concentric circles of smallest radial
 *     separation holding the kept points between them; innerRadius and
 *     outerRadius are the two circles. The kept set is, for the centre
 *     found, the one dropping numIgnore of the extreme distances (j of the
 *     largest and numIgnore - j of the smallest) that narrows the zone most.
 *     The centre is sought within the square of half side twice the
 *     points' half extent (half the bounding-box diagonal) about their
 *     centroid, which holds the centre of every closed profile; for a short
 *     arc the optimum may lie beyond it, and the best zone within it is
 *     returned.
 *   - minimum circumscribed circle: the smallest circle holding the kept
 *     points; outerRadius is its radius, innerRadius the nearest kept point.
 *     Randomised incremental construction with a fixed seed, so results are
 *     reproducible; expected O(n). With exclusion, each point of the
 *     circle's support (two or three points) is excluded in turn, to depth
 *     numIgnore: expected O(3^numIgnore n), so numIgnore is at most 8.
 *   - maximum inscribed circle: the largest circle centred inside the
 *     convex hull of all the points given with no kept point inside it;
 *     innerRadius is its radius, outerRadius the farthest kept point. The
 *     excluded points are the numIgnore nearest to the centre.
 *
 * The zone and the inscribed circle are found by a branch-and-bound search
 * of the centre over squares (each distance moves by at most the distance
 * the centre moves, which bounds every square), to within 1e-12 of the
 * points' extent of the optimum, and the centre is then solved exactly from
 * the points that determine it (three on one circle and one on the other,
 * two on each; three on the inscribed circle, or two with the centre on a
 * hull edge, or a hull vertex, excluded or not). Each square carries only the
 * points that can decide its value, so deep squares cost a few points.
 * Bounds: a level of the search keeps at most 4096 squares (the squares of
 * lowest bound first) and 8 list entries per point (at least 2^20); a list
 * of more than half the points, or past that budget, stands for all the
 * points at no cost. So the memory is O(n) whatever the spread of the
 * data: at most about 200 bytes per point (measured at 10^6 points: 120
 * for the zone, 180 for the inscribed circle with exclusion). Where the
 * square bound cuts (a flat optimum: a plateau or valley of equal zones,
 * as a far point or nearly collinear points make) the best centre found
 * is returned, not a certified one. Measured on this library's benchmark
 * (bench/roundness_bench.cpp): the inscribed circle 0.31 s at 10^5 points
 * of an ellipse and 2.6 s at 10^6 of a lobed profile (about O(n log n));
 * the zone 0.33 s and 4.9 s there.
 *
 * Frame: the work is relative to the centroid (to the median point when
 * excluding and some point lies a thousand times farther out than the
 * median distance) and scaled by a power of two to unit size, so any finite
 * coordinates can be fitted and the result keeps its precision far from
 * the origin. With exclusion the kept points are then solved again on
 * their own frame and scale, and that circle is returned when it is better
 * than the search's by 2e-12 of their extent, or when the search measured
 * from too far out to resolve that (a far point among good ones): so an
 * excluded far point costs the others no digits. (The inscribed circle
 * takes it then only when it is as large to within that resolution: its
 * centre may lie outside the kept points' hull, at the far point itself.)
 *
 * ignoredIndices holds the excluded input indices, ascending.
 * Points with equal distances are excluded in input order.
 *
 * Stop token: every search checks the calling thread's cfit_stopToken
 * (section "Stop tokens") at least every few milliseconds of work, its
 * setup (the hull's sort) included, and publishes its fraction done: the
 * search levels against the expected number of levels (zone, inscribed),
 * the share of the 3^numIgnore branches done (circumscribed), with the
 * second solve of the kept points as the last fifth. A stop or a passed
 * deadline returns csys_err_stopped or cfit_err_deadlinePassed with the
 * best circle found so far written to the result (a circle of its own kept
 * points, not yet the optimum), or the result untouched when none was
 * found yet. The attention handler is polled as before (once per search
 * level and once at the end; once per branch of the circumscribed circle)
 * and a stop from it leaves the result untouched.
 */

/* Roundness parameters. */
typedef struct cfit_roundnessParams {
    int32_t numIgnore; /* points excluded; default 0 */
} cfit_roundnessParams;

/* Roundness result; construct before first use, destruct after last. */
typedef struct cfit_roundnessResult {
    cmath_vect center;            /* the common centre; (0, 0) after _construct */
    double innerRadius;           /* smallest distance of a kept point from center */
    double outerRadius;           /* largest distance of a kept point from center */
    double roundness;             /* outerRadius - innerRadius */
    cstd_vector32 ignoredIndices; /* excluded input indices, ascending */
} cfit_roundnessResult;

/* Sets numIgnore 0. @return 0; csys_err_nullPointer. */
CFIT_API int32_t cfit_roundnessParams_init(cfit_roundnessParams* params);
/* Lifecycle of the result record, as for cmath_circleFitResult. */
CFIT_API int32_t cfit_roundnessResult_construct(cfit_roundnessResult* result);
CFIT_API int32_t cfit_roundnessResult_constructCopy(cfit_roundnessResult* dst,
                                                    const cfit_roundnessResult* src);
CFIT_API int32_t cfit_roundnessResult_assign(cfit_roundnessResult* dst,
                                             const cfit_roundnessResult* src);
CFIT_API int32_t cfit_roundnessResult_reset(cfit_roundnessResult* result);
CFIT_API int32_t cfit_roundnessResult_destruct(cfit_roundnessResult* result);

/*
 * The roundness criteria on count points (a view of the caller's array;
 * nothing is copied) or on a vector's points, into a constructed result.
 * @return 0 on success, always with a finite centre and radii;
 *         csys_err_nullPointer (points null with count > 0, params or result null);
 *         cmath_err_badNumIgnore (numIgnore < 0, or above 8 for the
 *         circumscribed circle);
 *         cmath_err_tooFewPoints (fewer than numIgnore + 3 points, or
 *         numIgnore + 2 for the circumscribed circle);
 *         csys_err_badArgument (a coordinate NaN or infinite);
 *         cmath_err_degenerate (zone and inscribed circle: the points, or
 *         the kept ones, are collinear or coincident; inscribed circle
 *         also: the hull of all the points is thinner than 1e-12 of its
 *         length, as a far point beside a profile makes it; circumscribed
 *         circle: the kept points coincide);
 *         csys_err_overflow (the circle found is not representable: its
 *         radius or a centre coordinate exceeds the double range, as for
 *         points near +-1.7e308);
 *         csys_err_stopped, cfit_err_deadlinePassed (the stop token; the
 *         best circle so far is written, see above);
 *         the attention handler's negative code when it stops a search.
 *         On any other failure the result is left as it was.
 */
CFIT_API int32_t cfit_minimumZoneCircle(const cmath_vect* points, int32_t count,
                                        const cfit_roundnessParams* params,
                                        cfit_roundnessResult* result);
CFIT_API int32_t cfit_minimumZoneCircleVector(const cstd_vector_cmath_vect* points,
                                              const cfit_roundnessParams* params,
                                              cfit_roundnessResult* result);
CFIT_API int32_t cfit_minimumCircumscribedCircle(const cmath_vect* points, int32_t count,
                                                 const cfit_roundnessParams* params,
                                                 cfit_roundnessResult* result);
CFIT_API int32_t cfit_minimumCircumscribedCircleVector(const cstd_vector_cmath_vect* points,
                                                       const cfit_roundnessParams* params,
                                                       cfit_roundnessResult* result);
CFIT_API int32_t cfit_maximumInscribedCircle(const cmath_vect* points, int32_t count,
                                             const cfit_roundnessParams* params,
                                             cfit_roundnessResult* result);
CFIT_API int32_t cfit_maximumInscribedCircleVector(const cstd_vector_cmath_vect* points,
                                                   const cfit_roundnessParams* params,
                                                   cfit_roundnessResult* result);

/* ======================================================================== */
/* Algebraic circle fit and refinements                                     */
/* ======================================================================== */

/*
 * The algebraic fit finds the circle A*(x^2 + y^2) + B*x + C*y + D = 0 whose
 * parameters a = (A, B, C, D) solve M*a = eta*N*a for the eigenvalue eta of
 * smallest magnitude, with M the weighted moment matrix of the points and N
 * the constraint matrix of the method:
 *   0 Kasa (A^2 = 1), 1 Pratt (B^2 + C^2 - 4AD = 1), 2 Taubin,
 *   3 augmented Taubin, 4 corrected augmented Taubin (the method-3 matrix
 *   less a per-point correction scaled by 1/count^2, which counts points
 *   and does not use the weights).
 * The fit works on coordinates centred on the weighted mean and scaled to
 * unit RMS spread, so shifting or scaling the points does the same to the
 * circle, also far from the origin; rotating them does so for methods 0 to
 * 2 (the matrices of methods 3 and 4 weigh the two axes separately). No
 * point is excluded; weights are used as given (no sign test).
 *
 * The fit writes accepted, circle and rmsError of a constructed result and
 * never ignoredIndices. accepted is cleared on entry and set to 1 when a
 * circle was written (there is no RMS limit here). rmsError is the weighted
 * RMS distance of all points from the circle.
 */

/* Algebraic fit of count points with one weight each.
 * @return 0 with the circle written. 0 with nothing written (accepted 0)
 *         when count < 1.
 *         cmath_err_badMode: method above 4 (checked before the count).
 *         csys_err_nullPointer: result NULL, or points or weights NULL with
 *         count >= 1.
 *         cmath_err_tooFewPoints: total weight not above 1e-12 (or NaN).
 *         cmath_err_degenerate: the points determine no circle: they
 *         coincide (no spread), lie on a line, have fewer than three
 *         distinct positions, hold non-finite values, or give no eigenvalue
 *         or no finite centre, radius and rmsError. Points whose offsets
 *         lie outside 2^-100 to 2^100, or weights above 2^100, are fitted
 *         on copies rescaled exactly by powers of two.
 *         Companion codes (csys_err_outOfMemory, cmath_err_notConverged).
 *         On every failure the record keeps its values except accepted 0. */
CFIT_API int32_t cf_algebraicCircleFitWeighted(const cmath_vect* points, int32_t count,
                                               const double* weights, uint32_t method,
                                               cmath_circleFitResult* result);
/* Algebraic fit of the points of a vector with the leading entries of a
 * weight vector (extra weights are not read).
 * @return as cf_algebraicCircleFitWeighted; an empty point vector returns 0
 *         before the method is checked. cmath_err_weightCountMismatch: fewer
 *         weights than points. csys_err_nullPointer: a NULL argument. */
CFIT_API int32_t cf_algebraicCircleFitWeightedVector(const cstd_vector_cmath_vect* points,
                                                     const cstd_vectord* weights, uint32_t method,
                                                     cmath_circleFitResult* result);

/* Moves the centre of a circle of fixed radius so that it fits the points
 * better: from *startCenter, a Levenberg-Marquardt descent of
 * F = sum ((|p - c|^2 - radius^2) / radius^2)^2 (an algebraic cost, close to
 * the geometric one near the points), to tolerances 1e-8 in at most 100
 * iterations. startCenter may be outCenter. The points are read in two
 * passes, without a copy (constant memory at any count).
 * @return 0 with *outCenter written, finite (also when the solver stopped
 *         at its iteration limit). On failure *outCenter is not written:
 *         cmath_err_failure: count < 3. cmath_err_badRadius: radius not
 *         above 0 or not finite. csys_err_nullPointer: a NULL pointer.
 *         csys_err_singular: the solver met non-finite values (non-finite
 *         points, or points so far out against the radius that their
 *         power sums overflow) or could not step. The stop token's code
 *         (csys_err_stopped, cfit_err_deadlinePassed). Companion codes
 *         (csys_err_outOfMemory). */
CFIT_API int32_t cmath_refineCircleFixedRadiusCenterPosition(const cmath_vect* points,
                                                             int32_t count,
                                                             const cmath_vect* startCenter,
                                                             double radius,
                                                             cmath_vect* outCenter);

/* ======================================================================== */
/* Ellipse fit                                                              */
/* ======================================================================== */

/*
 * Fits an ellipse to points by the direct least-squares ellipse fit: the
 * conic a x^2 + b xy + c y^2 + d x + e y + f = 0 of least algebraic distance
 * among those with 4ac - b^2 >= 0, found in closed form on the points
 * centred on their centroid (one pass for the centroid, one for the moment
 * sums, then fixed-size 3x3 and 6x6 algebra). rmsError is the RMS of the
 * radial distances of the kept points: the distance from a point to where
 * the ray from the ellipse's centre through the point meets the ellipse (a
 * point at the centre counts the smaller radius). It is at least the
 * shortest distance to the ellipse, and equal to it where the ray crosses
 * the ellipse at a right angle (at the ends of the axes).
 *
 * numIgnore > 0 excludes that many points by trying every set of numIgnore
 * points, C(n, numIgnore) direct fits: each set's kept points are fitted
 * and measured, and the set with the smallest rmsError wins; of sets with
 * equal errors the first in lexicographic order of the ascending sets wins
 * ({0,1}, {0,2}, ..., {1,2}, ...). A set whose kept points determine no
 * ellipse is passed over, and so is a set whose error is not finite (it
 * overflowed). ignoredIndices lists the winning set largest index first.
 * The search polls csys_attention_check() once per set.
 *
 * Stopping. With a cfit_stopToken installed on the calling thread, the
 * exclusion search also looks at the token inside each set's fit, after
 * every 256 points of each pass over the points, so that a request or the
 * deadline ends it within a fraction of a millisecond of work even at
 * millions of points (the attention polls stay one per set). It returns
 * csys_err_stopped or cfit_err_deadlinePassed and leaves the result as
 * after an attention stop (below). Its fraction done is the share of the
 * C(n, numIgnore) sets tried. The direct fit (numIgnore 0) is a single
 * pass and does not look at the token.
 *
 * Range. Points whose mean squared distance from their centroid lies
 * outside 2^-40 .. 2^256 (distances of about 1e-6 to 3e38), where sums of
 * fourth powers would overflow or fall below the fit's tolerances, are
 * fitted centred and scaled by a power of two, and the ellipse and error
 * scaled back: the fit works from about 1e-300 to 1e300. Inside the
 * window the arithmetic is unchanged, and so it is below it down to
 * distances of about 1e-60 wherever the unscaled fit finds an ellipse (the
 * scaled fit is the fallback there). A success always reports a finite
 * ellipse and a finite rmsError.
 *
 * cmath_ellipseFit32_8 fits points of 8 fraction bits (cmath_vect32_8) in
 * checked 64-bit integer arithmetic, so that the same points give the same
 * ellipse on every machine and compiler; see there for its range.
 */

/* Ellipse fit parameters. */
typedef struct cmath_ellipseFitParams {
    int32_t numIgnore; /* points to exclude; default 0; must be >= 0 */
    double rmsLimit;   /* accepted only when rmsError < rmsLimit; default +inf; must be >= 0 */
} cmath_ellipseFitParams;

/* Ellipse fit result; construct before first use, destruct after last. */
typedef struct cmath_ellipseFitResult {
    uint32_t accepted;            /* 1 when the last fit succeeded and rmsError < rmsLimit */
    cmath_shapeEllipse ellipse;   /* the fitted ellipse; the unit circle at the origin after _construct */
    double rmsError;              /* RMS radial distance of the kept points from ellipse */
    cstd_vector32 ignoredIndices; /* input indices of the excluded points, largest first */
} cmath_ellipseFitResult;

/* Writes the defaults (numIgnore 0, rmsLimit +inf).
 * @return 0; csys_err_nullPointer for a NULL record. */
CFIT_API int32_t cmath_ellipseFitParams_init(cmath_ellipseFitParams* params);
/* @return 0, or the first failing check: cmath_err_badNumIgnore
 *         (numIgnore < 0), cmath_err_badRmsLimit (rmsLimit < 0). NaN and
 *         -0.0 pass. */
CFIT_API int32_t cmath_ellipseFitParams_validate(const cmath_ellipseFitParams* params);

/* Constructs raw storage: accepted 0, the unit circle at the origin,
 * rmsError 0, no indices.
 * @return 0 or the code of the first failing step (storage stays raw). */
CFIT_API int32_t cmath_ellipseFitResult_construct(cmath_ellipseFitResult* result);
/* Constructs dst (raw storage) as a deep copy of src. On failure dst is left
 * raw again. @return 0 or the failing step's code. */
CFIT_API int32_t cmath_ellipseFitResult_constructCopy(cmath_ellipseFitResult* dst,
                                                      const cmath_ellipseFitResult* src);
/* Deep copy between constructed records; dst == src does nothing.
 * @return 0 or the code of the index copy. */
CFIT_API int32_t cmath_ellipseFitResult_assign(cmath_ellipseFitResult* dst,
                                               const cmath_ellipseFitResult* src);
/* Back to the values after _construct, keeping the record constructed. */
CFIT_API int32_t cmath_ellipseFitResult_reset(cmath_ellipseFitResult* result);
/* Releases the record's storage; a NULL record is accepted. */
CFIT_API int32_t cmath_ellipseFitResult_destruct(cmath_ellipseFitResult* result);

/* Fits an ellipse to count points. Same as cmath_ellipseFitVector on a copy.
 * @return see cmath_ellipseFitVector; csys_err_nullPointer when points is
 *         NULL with count > 0, csys_err_badArgument for a negative count
 *         (both before any check of params, the result untouched). */
CFIT_API int32_t cmath_ellipseFit(const cmath_vect* points, int32_t count,
                                  const cmath_ellipseFitParams* params,
                                  cmath_ellipseFitResult* result);
/* Fits an ellipse to the points of a vector into a constructed result.
 * After the checks below the result is reset, so no value of an earlier fit
 * survives; on success every field describes this fit and accepted is set
 * (a NaN rmsError or a NaN rmsLimit counts as accepted).
 * @return 0 on success.
 *         cmath_err_badNumIgnore, cmath_err_badRmsLimit, in this order of
 *         precedence, and cmath_err_degenerate for fewer than numIgnore + 5
 *         points: the result is untouched.
 *         cmath_err_degenerate when the points (or, with numIgnore > 0,
 *         the kept points of every set) determine no ellipse: all on one
 *         line, coincident, best fitted by a conic that is no ellipse, or
 *         one point so far from the others that they look like a line and
 *         a point; also when the ellipse or its error would not be finite
 *         (coordinates near the end of the range of doubles). A NaN or
 *         infinite coordinate among the points fitted gives this code too.
 *         The result is as reset, except that the exclusion search leaves
 *         the RMS of the last set it measured in rmsError.
 *         The attention handler's negative code, unchanged, when it stops
 *         the search, and csys_err_stopped or cfit_err_deadlinePassed when
 *         the thread's stop token does: ignoredIndices holds the best set
 *         so far (empty if none), rmsError an intermediate value, ellipse
 *         and accepted are as reset.
 *         Companion codes (csys_err_outOfMemory, cmath_err_notEllipse, ...)
 *         in the same way; accepted is 0 after every failure behind the
 *         checks. */
CFIT_API int32_t cmath_ellipseFitVector(const cstd_vector_cmath_vect* points,
                                        const cmath_ellipseFitParams* params,
                                        cmath_ellipseFitResult* result);

/*
 * Fits an ellipse to count fixed-point points (coordinate = integer / 256),
 * all of them: numIgnore is checked but excludes nothing, and ignoredIndices
 * stays empty. The moment sums, the reduced scatter matrix and its
 * eigenvector are formed in 64-bit integers with a fixed number of fraction
 * bits and a rounding after every product (ties towards +infinity,
 * divisions truncating); only the characteristic cubic of the 3x3
 * eigenproblem is solved in double. rmsError is measured as in
 * cmath_ellipseFitVector on the points in real coordinates.
 *
 * Supported range. Every integer step is checked; a value that would leave
 * its range ends the fit with csys_err_overflow instead of a wrong ellipse.
 * With n = count and R the largest distance, in real units, of a point from
 * the centroid along x or along y, the moment sums and the cofactors and
 * determinant of the linear scatter block stay in range when
 *   - n <= 8 388 607 (n * 256 fits in 32 bits),
 *   - the sums of the x and of the y integers each fit in int32_t (so
 *     |mean coordinate| * n < 8 388 608 in real units), and
 *   - n^2 * R^2 * max(1, R)^2 <= 2^35 and n^3 * R^4 <= 2^45:
 *     for example 10 points within 135 units of their centroid, 100 within
 *     43, 1 000 within 13, 10 000 within 2.4, 100 000 within 0.43.
 * Within these bounds the later steps stay in range too unless the points
 * lie close to a line (a nearly singular scatter).
 *
 * Precision. The relative error of the radii and the centre, against the
 * double fit of the same points, is of the order of
 *   rho^2 / 2^13 + n / 2^14 + S / 2^15 + 1 / (512 b^2)
 * for the axis ratio rho, the minor radius b and S the sum of the squared
 * distances of the points from the centre (real units): the eigenvector's
 * 12 fraction bits, the 13 bits of the inverse scatter block's 1/n and
 * 1/sum(x^2) entries, and the 8 bits of the squared coordinates. On
 * elongated ellipses, rotated or not, whose points are not spread evenly
 * (an arc, or random positions, so that their centroid is away from the
 * centre) the centre can come out off by up to about twice the centroid's
 * distance from it, because that offset reaches the centre only through
 * the inverse scatter block, whose entries of about 2 / (n r^2) for each
 * radius r keep two or three significant bits when n r^2 is a few
 * thousand and round to 0 from about 16 000 on (50 points at random on a
 * 40 x 10 ellipse: centre 4.6 to 6 units off, rmsError 2.9 to 3.8; 50
 * evenly spaced: within 0.02). The fit
 * suits a few to a few dozen points with radii from about 1.5 to 10 units;
 * from n = 16 384 points on the 1/n entry rounds to 0 and the fit finds no
 * ellipse.
 *
 * @return 0 on success, and also when the points determine no ellipse
 *         (fewer than 5 distinct points, all on one line, count 0 or
 *         negative) or the ellipse or its error would not be finite:
 *         accepted 0, the result as reset. A success with accepted 1
 *         always has a finite ellipse and rmsError.
 *         cmath_err_badNumIgnore, cmath_err_badRmsLimit (result untouched);
 *         csys_err_nullPointer for NULL points with count > 0 (result
 *         untouched).
 *         csys_err_overflow for input outside the supported range;
 *         cmath_err_notEllipse when the solved conic is no real ellipse;
 *         other companion codes unchanged. After a failure behind the checks
 *         accepted is 0 and the ellipse as reset.
 */
CFIT_API int32_t cmath_ellipseFit32_8(const cmath_vect32_8* points, int32_t count,
                                      const cmath_ellipseFitParams* params,
                                      cmath_ellipseFitResult* result);


/* Robust ellipse fit result; the lifecycle of cmath_ellipseFitResult. */
typedef struct cfit_robustEllipseFitResult {
    uint32_t converged;           /* 1 when the tolerance was met */
    cmath_shapeEllipse ellipse;   /* the fitted ellipse; the unit circle at the origin after _construct */
    double scale;                 /* the final scale of the distances */
    int32_t inlierCount;          /* points of final weight >= 0.5 */
    double rmsError;              /* RMS shortest distance of the inliers */
    int32_t iterations;           /* weighted fits done */
    int32_t samples;              /* minimal samples scored by the consensus start */
    cstd_vector32 ignoredIndices; /* points of final weight < 0.5, ascending */
} cfit_robustEllipseFitResult;

CFIT_API int32_t cfit_robustEllipseFitResult_construct(cfit_robustEllipseFitResult* result);
CFIT_API int32_t cfit_robustEllipseFitResult_constructCopy(cfit_robustEllipseFitResult* dst,
                                                           const cfit_robustEllipseFitResult* src);
CFIT_API int32_t cfit_robustEllipseFitResult_assign(cfit_robustEllipseFitResult* dst,
                                                    const cfit_robustEllipseFitResult* src);
CFIT_API int32_t cfit_robustEllipseFitResult_reset(cfit_robustEllipseFitResult* result);
CFIT_API int32_t cfit_robustEllipseFitResult_destruct(cfit_robustEllipseFitResult* result);

/* The robust ellipse fit of count points, see "Robust fit parameters": the
 * direct fit (weighted after a consensus start) starts, then weighted
 * Gauss-Newton steps on the shortest distances. The distance of a point is
 * found in the ellipse's axes, the point folded into the first quadrant, as
 * the root of the closest point's equation by a safeguarded Newton
 * iteration in coordinates normalised by the radii: exact at the ends of
 * the axes and for circles, and without loss of digits for points near
 * the centre or far away. Points that determine no ellipse (collinear, a
 * conic that is no ellipse): cmath_err_degenerate.
 * @return 0 or the codes listed there. */
CFIT_API int32_t cfit_robustEllipseFit(const cmath_vect* points, int32_t count,
                                       const cfit_robustParams* params,
                                       cfit_robustEllipseFitResult* result, double* weights);
CFIT_API int32_t cfit_robustEllipseFitVector(const cstd_vector_cmath_vect* points,
                                             const cfit_robustParams* params,
                                             cfit_robustEllipseFitResult* result,
                                             cstd_vectord* weights);

/*
 * Ellipse residuals and uncertainty. The residual of a point is its
 * shortest (orthogonal) distance from the ellipse, positive outside and
 * negative inside, found as the robust ellipse fit finds it (above). The
 * functions read the centre xform.t, radiusX, radiusY and the direction
 * (cosine, sine) of radiusX's axis (normalised; the angle field is not
 * read); either radius may be the larger. The parameters, in this order
 * (cfit_ellipseParameter), all free: centre x, centre y, radiusX (the
 * semi-axis along the direction), radiusY (the one across it) and angle
 * (radians, the direction's angle; its variance does not depend on which
 * of the angles modulo pi names it). The Jacobian is that of the
 * orthogonal distances, taken at each point's nearest point on the ellipse
 * (moving the nearest point along the ellipse changes the distance only to
 * second order). Noise: independent, equal (or of variance sigma^2 / w)
 * and isotropic on the points, small against the smaller radius and the
 * ellipse's curvature, so that the orthogonal distances measure it; the
 * covariance is then that of the geometric least-squares ellipse (as
 * cfit_robustEllipseFit with cfit_robustLoss_none finds it; the direct fit
 * of cmath_ellipseFit is close to it only for small noise on a long arc).
 * A short arc pins the radii, the angle and the centre only loosely:
 * conditionRatio falls about as the arc's angle to the eighth power (0.5
 * for a closed ellipse of axis ratio 2, near 3e-6 at 90 degrees, 1e-7 at
 * 60, 4e-10 at 30, to rounding at 5 degrees, where the figures are +inf;
 * evenly spread points), so the flag is set on arcs under about 50
 * degrees. The figures then still hold to first order where the noise is
 * small enough that the spread of the fitted centre stays a small share
 * of the radii. The angle of a circle (radiusX == radiusY) is
 * not determined: its variance and covariances are +inf, conditionRatio 0
 * and undetermined 1, while the centre and radii are solved alone (still
 * with degreesOfFreedom m - 5); near a circle the angle's uncertainty grows
 * as 1 / |radiusX - radiusY|. count 5, freeParameters 5, degreesOfFreedom
 * m - 5. A radius that is not above 0, or a direction (0, 0), is
 * csys_err_badArgument.
 */
enum cfit_ellipseParameter {
    cfit_ellipseParameter_centerX = 0,
    cfit_ellipseParameter_centerY = 1,
    cfit_ellipseParameter_radiusX = 2,
    cfit_ellipseParameter_radiusY = 3,
    cfit_ellipseParameter_angle = 4
};

/* residuals[i] = the signed shortest distance of points[i] from *ellipse,
 * i < count. @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_ellipseResiduals(const cmath_vect* points, int32_t count,
                                       const cmath_shapeEllipse* ellipse, double* residuals);
/* The uncertainty of *ellipse fitted to count points; weights may be NULL
 * (unit weights). @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_ellipseUncertainty(const cmath_vect* points, const double* weights,
                                         int32_t count, const cmath_shapeEllipse* ellipse,
                                         cfit_uncertainty* uncertainty);

/* ======================================================================== */
/* Parabola fit                                                             */
/* ======================================================================== */

/*
 * Fits a parabola of any position and orientation: the curve
 * pose(x, coefficient * x^2) of a cmath_shapeParabola, whose own frame has
 * the vertex at the origin and the axis along its y axis. For a fixed axis
 * direction the fit is a linear least-squares quadratic, so the fit searches
 * the axis angle only:
 *   1. the points are centred on their centroid (the weighted centroid for
 *      the weighted fit) and the total-least-squares line through them gives
 *      the principal axis;
 *   2. two searches start there: one with the tangent at the vertex along
 *      the principal axis (suits an open arc), one with it across (suits a
 *      narrow arc). Each iteration evaluates the angle, its two neighbours at
 *      the current step (0.1 rad at first), moves to a better neighbour or
 *      else steps to the vertex of the parabola through the three errors;
 *      the step grows after a move (up to 0.1) and shrinks after a vertex
 *      step, and a search ends after maxIterations iterations or when the
 *      step falls below 1e-7;
 *   3. the search with the smaller error wins (the first on a tie).
 * Each search reports the parabola evaluated at the start of its last
 * iteration. With the default maxIterations 1 that is the start angle
 * itself: the axis lies exactly along or across the principal axis; raise
 * maxIterations (50 or more) to let the axis turn to the best angle.
 *
 * rmsError is the RMS (weighted: sqrt(sum w*r^2 / sum w)) of the residual
 * r = y - coefficient * x^2 of each point (x, y) in the parabola's own frame,
 * measured along the axis. There is no outlier exclusion and no error limit:
 * valid says whether the last fit into the record succeeded. A success
 * always reports a finite parabola and a finite rmsError.
 *
 * Range. Centred points whose RMS distance from the centroid lies outside
 * 2^-200 .. 2^200 are fitted scaled by a power of two and the parabola
 * scaled back (exact), so the fit works from about 1e-300 to 1e300; inside
 * the window the arithmetic is unchanged.
 *
 * Stopping. The fit polls no attention handler, but a cfit_stopToken
 * installed on the calling thread stops it: every pass over the points
 * (the centroid, the centring, each evaluation's two passes) looks at the
 * token after each block of 8192 points, and a request or the deadline
 * ends the fit with csys_err_stopped or cfit_err_deadlinePassed, valid 0
 * and the record as after a failed evaluation (below). Its fraction done
 * counts the two searches, the iterations of each (up to 100 of them) and
 * the evaluations within an iteration. The principal axis comes from one
 * line fit, which does not look at the token (about 11 ms at 10^7 points).
 */

/* Parabola fit parameters. */
typedef struct cmath_parabolaFitParams {
    int32_t maxIterations; /* iterations of each axis-angle search; default 1; must be >= 1 */
} cmath_parabolaFitParams;

/* Parabola fit result. Holds no storage of its own, but follows the same
 * construct / destruct lifecycle as every result record. */
typedef struct cmath_parabolaFitResult {
    uint32_t valid;               /* 1 after a successful fit; 0 during a fit and after a failed one */
    cmath_shapeParabola parabola; /* the fitted parabola */
    double rmsError;              /* RMS residual along the axis (weighted for the weighted fit) */
} cmath_parabolaFitResult;

/* Writes the defaults (maxIterations 1).
 * @return 0; csys_err_nullPointer for a NULL record. */
CFIT_API int32_t cmath_parabolaFitParams_init(cmath_parabolaFitParams* params);
/* @return 0, or cmath_err_badMaxIterations when maxIterations < 1. */
CFIT_API int32_t cmath_parabolaFitParams_validate(const cmath_parabolaFitParams* params);

/* Constructs raw storage: valid 0, the default parabola (identity pose,
 * coefficient 1), rmsError 0. @return 0; csys_err_nullPointer. */
CFIT_API int32_t cmath_parabolaFitResult_construct(cmath_parabolaFitResult* result);
/* Constructs dst (raw storage) as a copy of src; dst == src leaves the
 * record as it is. @return 0; csys_err_nullPointer. */
CFIT_API int32_t cmath_parabolaFitResult_constructCopy(cmath_parabolaFitResult* dst,
                                                       const cmath_parabolaFitResult* src);
/* Copies every field; dst == src does nothing. @return 0. */
CFIT_API int32_t cmath_parabolaFitResult_assign(cmath_parabolaFitResult* dst,
                                                const cmath_parabolaFitResult* src);
/* Back to the values after _construct. */
CFIT_API int32_t cmath_parabolaFitResult_reset(cmath_parabolaFitResult* result);
/* Nothing to release; a NULL record is accepted. @return 0. */
CFIT_API int32_t cmath_parabolaFitResult_destruct(cmath_parabolaFitResult* result);

/* Fits a parabola to the points of a vector into a constructed result. Sets
 * valid to 0 first and to 1 after a successful fit.
 * @return 0 on success.
 *         csys_err_nullPointer for a NULL argument: nothing is written.
 *         cmath_err_badMaxIterations when maxIterations < 1, before anything
 *         is evaluated: only valid (0) is written.
 *         cmath_err_degenerate when the points determine no principal axis
 *         (fewer than 2 points, all equal, or the same scatter in every
 *         direction): parabola and rmsError keep their old values.
 *         csys_err_singular when the quadratic of an evaluated angle cannot
 *         be solved (for instance collinear points, whose rotated x values
 *         are all equal across their line, or one point so far from the
 *         others that the normal equations lose their digits): rmsError is
 *         +infinity, or parabola and rmsError hold the search from the
 *         principal axis (still in the centred frame, not shifted back)
 *         when the search across it failed.
 *         csys_err_stopped or cfit_err_deadlinePassed from the thread's
 *         stop token, in the same way.
 *         cmath_err_degenerate also when the parabola or its error would
 *         not be finite: valid 0, parabola and rmsError hold what the fit
 *         wrote.
 *         csys_err_badArgument when a sum over the points is not finite
 *         (a NaN or infinite coordinate, or coordinates near the end of
 *         the range of doubles whose sum overflows).
 *         Companion codes (csys_err_outOfMemory, ...) in the same way. */
CFIT_API int32_t cmath_parabolaFitVector(const cstd_vector_cmath_vect* points,
                                         const cmath_parabolaFitParams* params,
                                         cmath_parabolaFitResult* result);
/* As cmath_parabolaFitVector with weight i for point i: the centroid and the
 * errors are weighted (the principal axis is not). Weights are not tested
 * for sign: with negative ones the weighted error is no longer a sum of
 * squares, and when it comes out NaN the fit fails with
 * cmath_err_degenerate.
 * @return as cmath_parabolaFitVector, and, before anything is evaluated
 *         (only valid, 0, is written):
 *         cmath_err_sizeMismatch when weights and points differ in number
 *         (checked after maxIterations);
 *         cmath_err_underdetermined when the weights sum to a value that is
 *         not positive or not finite (zero points included). */
CFIT_API int32_t cmath_parabolaFitWeightedVector(const cstd_vector_cmath_vect* points,
                                                 const cstd_vectord* weights,
                                                 const cmath_parabolaFitParams* params,
                                                 cmath_parabolaFitResult* result);

/*
 * The parabola fit searched until it stops changing: the default
 * maxIterations of 1 reports an axis exactly along or across the principal
 * axis, which misfits a lopsided arc. This fits count points (weights NULL,
 * or one per point) with iteration limits of 32, 64, ... up to
 * mostIterations, until two limits in a row give the same parabola and
 * rmsError to the bit, and reports the first of the two. Each axis search
 * also ends once its step falls below 1e-7 rad, which 32 halvings of its
 * first step reach, so two limits from 32 on that agree mean both searches
 * had ended.
 * search->iterations is the limit behind the reported fit; search->converged
 * is 1 when the next limit gave the same fit, 0 when mostIterations was
 * reached first (the last fit is then reported).
 * @return 0 on success, with result as cmath_parabolaFitVector writes it;
 *         csys_err_nullPointer (points with count > 0, result or search
 *         NULL); csys_err_badArgument for a negative count;
 *         cmath_err_badMaxIterations when mostIterations < 1;
 *         the codes of cmath_parabolaFitWeightedVector otherwise.
 *         A stop through the thread's stop token after the first limit
 *         (csys_err_stopped, cfit_err_deadlinePassed) leaves the fit of the
 *         limit before in result (valid 1) and search (converged 0) as the
 *         best so far; a stop in the first limit writes as the vector form.
 */
typedef struct cfit_parabolaSearch {
    int32_t iterations; /* the iteration limit of the reported fit */
    uint32_t converged; /* 1 when twice that limit gave the same fit */
} cfit_parabolaSearch;

CFIT_API int32_t cfit_parabolaFitUntilStable(const cmath_vect* points, const double* weights,
                                             int32_t count, int32_t mostIterations,
                                             cmath_parabolaFitResult* result,
                                             cfit_parabolaSearch* search);

/*
 * Parabola residuals and uncertainty. The residual of a point is the one
 * the fit minimises: for the point (x, y) in the parabola's own frame,
 * y - coefficient * x^2, measured along the axis and positive on the side
 * the parabola opens to when coefficient > 0. The parameters, in this
 * order (cfit_parabolaParameter), all free: the vertex x and y (pose.t),
 * the pose's angle (radians; the axis is its direction turned by +90
 * degrees) and the coefficient. Noise: independent and equal (or of
 * variance sigma^2 / w) along the axis, as the fit measures it. For noise
 * equal in every direction the figures hold where the slope
 * 2 * coefficient * x is small across the points; where it is not they
 * understate the spread. count 4, freeParameters 4, degreesOfFreedom
 * m - 4.
 */
enum cfit_parabolaParameter {
    cfit_parabolaParameter_vertexX = 0,
    cfit_parabolaParameter_vertexY = 1,
    cfit_parabolaParameter_angle = 2,
    cfit_parabolaParameter_coefficient = 3
};

/* residuals[i] = the residual of points[i] along the axis, i < count.
 * @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_parabolaResiduals(const cmath_vect* points, int32_t count,
                                        const cmath_shapeParabola* parabola, double* residuals);
/* The uncertainty of *parabola fitted to count points; weights may be NULL
 * (unit weights). @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_parabolaUncertainty(const cmath_vect* points, const double* weights,
                                          int32_t count, const cmath_shapeParabola* parabola,
                                          cfit_uncertainty* uncertainty);

/* ======================================================================== */
/* Point-to-point fit                                                       */
/* ======================================================================== */

/*
 * Finds the transform T(b) = M*b + t that best maps source points b[i] onto
 * target points a[i], pair by pair: it minimises sum w[i] * |a[i] - T(b[i])|^2.
 * dof chooses the family of M:
 *   3  rigid: a rotation, or a rotation after a mirror in the x axis when
 *      that fits better (of two equal fits the rotation is kept); 3+ pairs;
 *   4  similarity: rotation with one uniform scale; 2+ pairs;
 *   5  rotation with two axis scales, M = R * diag(sx, sy) (orthogonal
 *      columns); 3+ pairs. The root that makes the columns orthogonal is
 *      taken in its linear form only where that is the quadratic's root
 *      to rounding (small P, also relative to the other coefficients), so
 *      pairs of any size, 1e-4 as 1, give orthogonal columns;
 *   6  affine: M free (default); 3+ pairs.
 * Every family is solved in closed form from one pass of weighted moments,
 * accumulated relative to the first source and the first target point so
 * that coordinates far from the origin (stage or wafer coordinates) lose no
 * precision; a second pass gives the RMS residual.
 *
 * Extreme magnitudes: when the largest coordinate relative to those first
 * points, or the largest weight, lies outside 2^-200 .. 2^200 (2^-64 ..
 * 2^64 for the two-scale family, whose closed form reaches the twelfth
 * power of the coordinates), the moments are summed a second time with
 * every point scaled by one power of two (and the weights by a power of
 * four), which changes no digit; the transform found is scaled back. Such
 * pairs are fitted as the same pairs near size 1 would be (the thresholds
 * of the rigid and two-scale closed forms apply at that size). Pairs
 * within the range are fitted exactly as they stand.
 *
 * rmsError = sqrt(sum w |a - T(b)|^2 / sum w), or the plain mean over the
 * pairs without weights. Weights are not checked for sign; only their total
 * must be above 0. A zero weight drops its pair.
 *
 * A success always gives a finite transform and a finite rmsError >= 0.
 * The fit does not clear the result first. On failure accepted, xform and
 * rmsError keep their previous values.
 *
 * Stop tokens: with a cfit_stopToken installed on the thread, each pass
 * over the pairs looks at it every 256 pairs; a stop request or a passed
 * deadline ends the fit with csys_err_stopped or cfit_err_deadlinePassed
 * and the result as it was. The progress grows over the passes and is 1
 * after a successful fit. With no token nothing changes.
 */

/* Point-to-point fit parameters. */
typedef struct cmath_pointToPointFitParams {
    double rmsLimit; /* accepted only when rmsError < rmsLimit; default +inf */
    uint32_t dof;    /* 3 rigid, 4 similarity, 5 two axis scales, 6 affine (default) */
} cmath_pointToPointFitParams;

/* Point-to-point fit result. Holds no heap memory; construct before use all
 * the same. */
typedef struct cmath_pointToPointFitResult {
    uint32_t accepted;       /* 1 when the last fit succeeded and rmsError < rmsLimit */
    cmath_xformLinear xform; /* T(b) = M*b + t, source onto target; identity after _construct */
    double rmsError;         /* RMS distance of T(b[i]) from a[i] (weighted where given) */
} cmath_pointToPointFitResult;

/* Writes the defaults (rmsLimit +inf, dof 6).
 * @return 0; csys_err_nullPointer for a NULL record. */
CFIT_API int32_t cmath_pointToPointFitParams_init(cmath_pointToPointFitParams* params);
/* @return 0, or the first failing check: cmath_err_badRmsLimit (rmsLimit < 0),
 *         cmath_err_badMode (dof not 3, 4, 5 or 6). NaN passes. */
CFIT_API int32_t cmath_pointToPointFitParams_validate(const cmath_pointToPointFitParams* params);

/* accepted 0, identity xform, rmsError 0. @return 0. */
CFIT_API int32_t cmath_pointToPointFitResult_construct(cmath_pointToPointFitResult* result);
/* Constructs dst as a copy of src. @return 0. */
CFIT_API int32_t cmath_pointToPointFitResult_constructCopy(cmath_pointToPointFitResult* dst,
                                                           const cmath_pointToPointFitResult* src);
/* Copies every field; dst == src does nothing. @return 0. */
CFIT_API int32_t cmath_pointToPointFitResult_assign(cmath_pointToPointFitResult* dst,
                                                    const cmath_pointToPointFitResult* src);
/* Nothing to release; a NULL record is accepted. @return 0. */
CFIT_API int32_t cmath_pointToPointFitResult_destruct(cmath_pointToPointFitResult* result);

/* Fits T mapping source[i] onto target[i], i < count, with unit weights.
 * @return 0 on success.
 *         csys_err_nullPointer for a NULL params or result, or NULL points
 *         with count > 0; csys_err_badArgument for a negative count.
 *         cmath_err_badRmsLimit, then cmath_err_badMode: nothing written.
 *         cmath_err_underdetermined: fewer pairs than the family needs, a
 *         total weight not above 0, source points that do not determine M
 *         (all equal, or collinear for the affine and two-scale families),
 *         a source spread so thin that the affine or two-scale closed form
 *         would keep fewer than about five digits of M (trace^2 of the
 *         centred source spread above 1e22 times its determinant, as one
 *         source point 1e20 out beside points near 1), no usable rotation
 *         (rigid), and a transform or rmsError that is not finite (pairs
 *         that overflow even when scaled, or negative weights that make the
 *         weighted sum of squares negative). Non-finite input gives this
 *         code too. Nothing is written.
 *         csys_err_stopped, cfit_err_deadlinePassed: the installed stop
 *         token asked the fit to stop; nothing is written. */
CFIT_API int32_t cmath_pointToPointFit(const cmath_pointToPointFitParams* params,
                                       const cmath_vect* target, const cmath_vect* source,
                                       int32_t count, cmath_pointToPointFitResult* result);
/* As cmath_pointToPointFit with one weight per pair; NULL weights are unit
 * weights. */
CFIT_API int32_t cmath_pointToPointFitWeighted(const cmath_pointToPointFitParams* params,
                                               const cmath_vect* target, const cmath_vect* source,
                                               const double* weights, int32_t count,
                                               cmath_pointToPointFitResult* result);
/* The vector forms: the begins of target, source (and weights) are read,
 * then their sizes, in that order; any companion failure is returned.
 * @return cmath_err_sizeMismatch when the sizes differ; else as the array
 *         forms. */
CFIT_API int32_t cmath_pointToPointFitVector(const cmath_pointToPointFitParams* params,
                                             const cstd_vector_cmath_vect* target,
                                             const cstd_vector_cmath_vect* source,
                                             cmath_pointToPointFitResult* result);
CFIT_API int32_t cmath_pointToPointFitWeightedVector(const cmath_pointToPointFitParams* params,
                                                     const cstd_vector_cmath_vect* target,
                                                     const cstd_vector_cmath_vect* source,
                                                     const cstd_vectord* weights,
                                                     cmath_pointToPointFitResult* result);

/*
 * Point-to-point residuals and uncertainty. The residual of a pair is the
 * vector target[i] - T(source[i]) (both components signed). The noise is
 * on the targets: independent, isotropic, equal (or of variance
 * sigma^2 / w per coordinate) from pair to pair; the sources are exact.
 * Each pair gives two residual equations (m = 2 * pairs of weight above 0)
 * and sigma is the noise per coordinate. The family's parameters are read
 * from xform->m (angle = atan2(m10, m00), the scales as below) and the
 * Jacobian is taken in the family, about the weighted centroid of the
 * sources; the translation t follows from the mapped centroid, so its
 * covariance grows with the sources' distance from the origin (as the
 * transform turns about the origin), while the other parameters' do not.
 * The parameters, in this order, by dof (all free):
 *   3 rigid        angle, tx, ty (a mirror, det M < 0, is kept fixed);
 *   4 similarity   angle, scale (hypot(m00, m10)), tx, ty;
 *   5 two scales   angle, scaleX (hypot(m00, m10)),
 *                  scaleY (m11 * cos(angle) - m01 * sin(angle)), tx, ty;
 *   6 affine       m00, m01, m10, m11, tx, ty.
 * Collinear sources leave the affine and two-scale families undetermined.
 */
enum cfit_pointToPointParameter {
    cfit_rigidParameter_angle = 0,
    cfit_rigidParameter_tx = 1,
    cfit_rigidParameter_ty = 2,
    cfit_similarityParameter_angle = 0,
    cfit_similarityParameter_scale = 1,
    cfit_similarityParameter_tx = 2,
    cfit_similarityParameter_ty = 3,
    cfit_twoScalesParameter_angle = 0,
    cfit_twoScalesParameter_scaleX = 1,
    cfit_twoScalesParameter_scaleY = 2,
    cfit_twoScalesParameter_tx = 3,
    cfit_twoScalesParameter_ty = 4,
    cfit_affineParameter_m00 = 0,
    cfit_affineParameter_m01 = 1,
    cfit_affineParameter_m10 = 2,
    cfit_affineParameter_m11 = 3,
    cfit_affineParameter_tx = 4,
    cfit_affineParameter_ty = 5
};

/* residuals[i] = target[i] - T(source[i]), i < count.
 * @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_pointToPointResiduals(const cmath_vect* target, const cmath_vect* source,
                                            int32_t count, const cmath_xformLinear* xform,
                                            cmath_vect* residuals);
/* The uncertainty of *xform, of the family dof (3 to 6), fitted to count
 * pairs; weights may be NULL (unit weights).
 * @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_pointToPointUncertainty(const cmath_vect* target, const cmath_vect* source,
                                              const double* weights, int32_t count,
                                              uint32_t dof, const cmath_xformLinear* xform,
                                              cfit_uncertainty* uncertainty);

/* ======================================================================== */
/* Point-to-line fit                                                        */
/* ======================================================================== */

/*
 * Finds the affine transform T(p) = M*p + t that brings each point p[i] onto
 * its line L[i]: it minimises sum w[i] * d[i]^2 with d[i] the signed
 * distance of T(p[i]) from L[i] (cmath_shapeFLine_distanceFrom). The
 * residual is linear in the six parameters (m00, m01, m10, m11, tx, ty), so
 * the fit accumulates a fixed-size quadratic form (cfit_pointLineVals) and
 * solves its 6x6 normal equations once. Six independent constraints are
 * needed: for instance three non-collinear points on lines of one direction
 * and three on lines of another.
 *
 * The entry points accumulate relative to the first point and to the foot of
 * that point on its line, so that coordinates far from the origin keep their
 * precision, and move the translation back. rmsError is the RMS distance of
 * the mapped points from their lines, measured on the pairs.
 *
 * Extreme magnitudes: when the largest point coordinate (relative to the
 * first point), line offset (relative to the foot) or weight lies outside
 * 2^-200 .. 2^200, the pairs are accumulated a second time with the points,
 * the line offsets and the weights each scaled by a power of two (four for
 * the weights). The equilibrated solve gives the same digits at any such
 * scale, so this fits the pairs as they are, without overflow; the
 * transform and RMS are scaled back.
 *
 * A success always gives a finite transform and a finite rmsError >= 0.
 * The fit does not clear the result first: on failure accepted, xform and
 * rmsError keep their values.
 *
 * Stop tokens: as for the point-to-point fit (each pass looks at the token
 * every 256 pairs; csys_err_stopped or cfit_err_deadlinePassed, nothing
 * written).
 */

/* Point-to-line fit parameters (the layout of cmath_pointToPointFitParams). */
typedef struct cmath_pointToLineFitParams {
    double rmsLimit; /* accepted only when rmsError < rmsLimit; default +inf */
    uint32_t dof;    /* must be 6 (affine), the default */
} cmath_pointToLineFitParams;

/* Point-to-line fit result (the layout of cmath_pointToPointFitResult). */
typedef struct cmath_pointToLineFitResult {
    uint32_t accepted;       /* 1 when the last fit succeeded and rmsError < rmsLimit */
    cmath_xformLinear xform; /* T(p) = M*p + t; identity after _construct */
    double rmsError;         /* RMS distance of T(p[i]) from L[i] (weighted where given) */
} cmath_pointToLineFitResult;

/*
 * The accumulator: with the line's unit normal (a, b) = (-sine, cosine), its
 * offset c = -(signed distance of the origin from the line) and
 * phi = (a*px, a*py, b*px, b*py, a, b, c), values[0..27] are the upper
 * triangle of sum w * phi * phi^T row by row, every off-diagonal element
 * doubled, and values[28] is sum w:
 *   0 a2px2   1 2a2pxpy  2 2abpx2   3 2abpxpy  4 2a2px   5 2abpx   6 2acpx
 *   7 a2py2   8 2abpxpy  9 2abpy2  10 2a2py   11 2abpy  12 2acpy
 *  13 b2px2  14 2b2pxpy 15 2abpx   16 2b2px   17 2bcpx
 *  18 b2py2  19 2abpy   20 2b2py   21 2bcpy
 *  22 a2     23 2ab     24 2ac     25 b2      26 2bc    27 c2    28 w
 * (each a sum of w times the product named). Declare it on the stack and
 * fill it with cfit_pointLineVals_init_ and
 * cmath_pointToLineFitUpdateValsWeighted_.
 *
 * For points far from the origin, add them relative to a reference point p0
 * near them (px - p0.x, py - p0.y) and give each line's c relative to a
 * reference point q0 near the lines (c = -(signed distance of q0)); the
 * solve then gives M and t', and the transform in the caller's coordinates
 * is M with t = t' + q0 - M*p0. Raw coordinates far from the origin cancel
 * in the sums: the solve is still equilibrated, but the RMS read from the
 * accumulator loses its precision first.
 */
typedef struct cfit_pointLineVals {
    double values[29];
} cfit_pointLineVals;

/* Writes the defaults (rmsLimit +inf, dof 6).
 * @return 0; csys_err_nullPointer for a NULL record. */
CFIT_API int32_t cmath_pointToLineFitParams_init(cmath_pointToLineFitParams* params);
/* @return 0, or cmath_err_badRmsLimit (rmsLimit < 0), else cmath_err_badMode
 *         (dof not 6). NaN passes. */
CFIT_API int32_t cmath_pointToLineFitParams_validate(const cmath_pointToLineFitParams* params);

/* As the point-to-point result functions: accepted 0, identity, rmsError 0;
 * copies of all fields; nothing to release. @return 0. */
CFIT_API int32_t cmath_pointToLineFitResult_construct(cmath_pointToLineFitResult* result);
CFIT_API int32_t cmath_pointToLineFitResult_constructCopy(cmath_pointToLineFitResult* dst,
                                                          const cmath_pointToLineFitResult* src);
CFIT_API int32_t cmath_pointToLineFitResult_assign(cmath_pointToLineFitResult* dst,
                                                   const cmath_pointToLineFitResult* src);
CFIT_API int32_t cmath_pointToLineFitResult_destruct(cmath_pointToLineFitResult* result);

/* Fits T bringing points[i] onto lines[i], i < count, with unit weights.
 * @return 0 on success.
 *         csys_err_nullPointer for a NULL params or result, or NULL points or
 *         lines with count > 0; csys_err_badArgument for a negative count.
 *         cmath_err_badRmsLimit, then cmath_err_badMode: nothing written.
 *         csys_err_singular when the pairs do not determine the six
 *         parameters (too few or dependent constraints; fewer than six
 *         pairs always), and when the transform that fits them, or its
 *         rmsError, lies beyond the range of double (a line far out beside
 *         points near 1); csys_err_badArgument when a point or line is not
 *         finite. Nothing is written.
 *         cmath_err_underdetermined for no pairs or a total weight not above
 *         0 (when the solve has not refused them first); also for negative
 *         weights that make the weighted sum of squares negative.
 *         csys_err_stopped, cfit_err_deadlinePassed: the installed stop
 *         token asked the fit to stop; nothing is written. */
CFIT_API int32_t cmath_pointToLineFit(const cmath_pointToLineFitParams* params,
                                      const cmath_vect* points, const cmath_shapeFLine* lines,
                                      int32_t count, cmath_pointToLineFitResult* result);
/* As cmath_pointToLineFit with one weight per pair; NULL weights are unit
 * weights. */
CFIT_API int32_t cmath_pointToLineFitWeighted(const cmath_pointToLineFitParams* params,
                                              const cmath_vect* points,
                                              const cmath_shapeFLine* lines,
                                              const double* weights, int32_t count,
                                              cmath_pointToLineFitResult* result);
/* The vector forms: the begins of points, lines (and weights) are read, then
 * their sizes, in that order; any companion failure is returned.
 * @return cmath_err_sizeMismatch when the sizes differ; else as the array
 *         forms. */
CFIT_API int32_t cmath_pointToLineFitVector(const cmath_pointToLineFitParams* params,
                                            const cstd_vector_cmath_vect* points,
                                            const cstd_vector_cmath_shapeFLine* lines,
                                            cmath_pointToLineFitResult* result);
CFIT_API int32_t cmath_pointToLineFitWeightedVector(const cmath_pointToLineFitParams* params,
                                                    const cstd_vector_cmath_vect* points,
                                                    const cstd_vector_cmath_shapeFLine* lines,
                                                    const cstd_vectord* weights,
                                                    cmath_pointToLineFitResult* result);

/*
 * Point-to-line residuals and uncertainty. The residual of a pair is the
 * signed distance n . T(p[i]) - d of the mapped point from its line
 * L[i], n = (-sine, cosine) the line's unit normal: positive on the side
 * the normal points to, the negative of cmath_shapeFLine_distanceFrom
 * (the fit minimises its square either way). The noise lies along each
 * line's normal (on the mapped points or the lines' offsets):
 * independent, equal (or of variance sigma^2 / w). The parameters, in the
 * order of the affine point-to-point family (cfit_affineParameter_*), all
 * free: m00, m01, m10, m11, tx, ty; the Jacobian is taken about the
 * weighted centroid of the points, so t's covariance grows with their
 * distance from the origin and M's does not. Too few or dependent
 * constraints (lines of one direction only, collinear points) leave the
 * transform undetermined. count 6, freeParameters 6, degreesOfFreedom
 * m - 6.
 */

/* residuals[i] = n_i . T(points[i]) - d_i, i < count.
 * @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_pointToLineResiduals(const cmath_vect* points,
                                           const cmath_shapeFLine* lines, int32_t count,
                                           const cmath_xformLinear* xform, double* residuals);
/* The uncertainty of *xform fitted to count pairs; weights may be NULL
 * (unit weights). @return see "Residuals and uncertainty". */
CFIT_API int32_t cfit_pointToLineUncertainty(const cmath_vect* points,
                                             const cmath_shapeFLine* lines,
                                             const double* weights, int32_t count,
                                             const cmath_xformLinear* xform,
                                             cfit_uncertainty* uncertainty);

/* Zero-fills the accumulator. @return 0; csys_err_nullPointer for NULL. */
CFIT_API int32_t cfit_pointLineVals_init_(cfit_pointLineVals* vals);
/* Adds the pair (point (px, py), line normal (a, b) and offset c) with
 * weight w; nothing is checked. @return 0 (csys_err_nullPointer for NULL). */
CFIT_API int32_t cmath_pointToLineFitUpdateValsWeighted_(double a, double b, double c, double px,
                                                         double py, double w,
                                                         cfit_pointLineVals* vals);
/* Solves the normal equations of the accumulated pairs into *xform (after
 * scaling them by their diagonal, so that large coordinates alone do not
 * make them look singular).
 * @return 0 with a finite *xform; csys_err_singular, xform unwritten, when
 *         they do not determine the six parameters (condition estimate above
 *         1e12) or the transform lies beyond the range of double once the
 *         scaling is undone; other solver codes (csys_err_badArgument for
 *         non-finite sums) likewise. */
CFIT_API int32_t cmath_pointToLineFit6Dof_(const cfit_pointLineVals* vals,
                                           cmath_xformLinear* xform);
/* *rms = sqrt(sum w r^2 / sum w) of the accumulated pairs under *xform, from
 * the quadratic form; 0.0 when sum w is not above 0 or the form comes out
 * negative (rounding).
 * @return 0 with a finite *rms; csys_err_badArgument, *rms unwritten, when
 *         the form is NaN (sums or transform not finite); csys_err_overflow,
 *         *rms unwritten, when the RMS overflows (csys_err_nullPointer for
 *         NULL). */
CFIT_API int32_t cmath_pointToLineFitRmsError_(const cfit_pointLineVals* vals,
                                               const cmath_xformLinear* xform, double* rms);

#ifdef __cplusplus
}
#endif

#endif /* CFIT_H */
