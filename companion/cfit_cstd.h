/*
 * cfit_cstd.h - container and system services: growable vectors, the
 * cleanup runner, the attention check and a memory fill.
 *
 * Ownership: a vector owns its element storage from _construct* until
 * _destruct. Element pointers obtained with _getBegin* stay valid until the
 * next _resize, _assign or _pushBack on that vector. Every function returns
 * an int32_t result code (negative: failure) and never aborts or throws.
 */
#ifndef CFIT_CSTD_H
#define CFIT_CSTD_H

#include <stddef.h>
#include <stdint.h>

#include "cfit_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Typed vectors                                                            */
/* ------------------------------------------------------------------------ */

/*
 * CSTD_DECLARE_VECTOR(NAME, T) declares the vector record NAME and its
 * operations. All typed vectors share one layout and one implementation.
 *
 *  NAME_construct(v, count)           count elements, contents unspecified
 *                                     until written (they are zeroed).
 *  NAME_constructFill(v, count, &x)   count copies of x.
 *  NAME_constructCopy(dst, src)       dst becomes a deep copy of src.
 *  NAME_assign(dst, src)              deep copy into a constructed dst;
 *                                     dst == src is a no-op.
 *  NAME_destruct(v)                   releases the storage; v may be NULL.
 *  NAME_resize(v, n)                  keeps the first n elements in order,
 *                                     new elements are zero; 0 empties.
 *  NAME_getSize(v, &n)                element count as int32_t.
 *  NAME_getBegin / _getBeginConst     pointer to the contiguous elements
 *                                     (NULL until storage is first held; an
 *                                     emptied vector keeps its storage).
 *  NAME_getBeginSize / _getBeginSizeConst   both at once.
 *  NAME_pushBack(v, &x)               appends one element.
 *
 * @return 0 on success; csys_err_badArgument for a negative count,
 *         csys_err_indexOutOfRange for a size beyond INT32_MAX,
 *         csys_err_outOfMemory when storage cannot be had,
 *         csys_err_nullPointer for a NULL vector or output pointer.
 *         A failed _construct* leaves an empty vector that _destruct
 *         accepts; a failed _resize, _assign or _pushBack leaves the vector
 *         as it was.
 */
#define CSTD_DECLARE_VECTOR(NAME, T)                                          \
    typedef struct NAME {                                                     \
        T* data;          /* first element, NULL when capacity is 0 */        \
        int64_t size;     /* number of elements */                            \
        int64_t capacity; /* number of elements the storage holds */          \
    } NAME;                                                                   \
    CFIT_API int32_t NAME##_construct(NAME* v, int64_t count);                \
    CFIT_API int32_t NAME##_constructFill(NAME* v, int64_t count,             \
                                          const T* value);                    \
    CFIT_API int32_t NAME##_constructCopy(NAME* dst, const NAME* src);        \
    CFIT_API int32_t NAME##_assign(NAME* dst, const NAME* src);               \
    CFIT_API int32_t NAME##_destruct(NAME* v);                                \
    CFIT_API int32_t NAME##_resize(NAME* v, int64_t n);                       \
    CFIT_API int32_t NAME##_getSize(const NAME* v, int32_t* n);               \
    CFIT_API int32_t NAME##_getBegin(NAME* v, T** begin);                     \
    CFIT_API int32_t NAME##_getBeginConst(const NAME* v, const T** begin);    \
    CFIT_API int32_t NAME##_getBeginSize(NAME* v, T** begin, int32_t* n);     \
    CFIT_API int32_t NAME##_getBeginSizeConst(const NAME* v, const T** begin, \
                                              int32_t* n);                    \
    CFIT_API int32_t NAME##_pushBack(NAME* v, const T* value)

/* Vector of int32_t (index lists such as ignoredIndices). */
CSTD_DECLARE_VECTOR(cstd_vector32, int32_t);
/* Vector of double (weights, roots, eigenvalues). */
CSTD_DECLARE_VECTOR(cstd_vectord, double);

/* ------------------------------------------------------------------------ */
/* Untyped record vector                                                    */
/* ------------------------------------------------------------------------ */

/* A fixed-size array of records of one size, with an optional interface
 * table for the shareable-type mechanism. */
typedef struct cstd_vector {
    void* data;             /* first record, NULL when count is 0 */
    int64_t size;           /* number of records */
    int64_t elementSize;    /* bytes per record */
    const void* vtable;     /* interface table, may be NULL */
} cstd_vector;

/* count zeroed records of elementSize bytes each; vtable may be NULL.
 * @return 0; csys_err_badArgument for a negative count or an elementSize
 *         below 1; csys_err_indexOutOfRange beyond INT32_MAX records or
 *         when count * elementSize overflows; csys_err_outOfMemory. */
CFIT_API int32_t cstd_vector__constructWithVtable(cstd_vector* v, int64_t count,
                                                  int64_t elementSize,
                                                  const void* vtable);
/* Pointer to the first record (NULL when empty). */
CFIT_API int32_t cstd_vector__getBegin(cstd_vector* v, void** begin);
/* Releases the records; v may be NULL. @return 0. */
CFIT_API int32_t cstd_vector__destruct(cstd_vector* v);

/* Fallback for interface requests a record type does not answer itself:
 * sets *out to NULL and returns csys_err_noInterface (csys_err_nullPointer
 * when out is NULL). */
CFIT_API int32_t cstd_vectorShareable_queryInterfaceByTypenameFinal(
    const void* object, const char* typeName, void** out);

/* ------------------------------------------------------------------------ */
/* Cleanup runner                                                           */
/* ------------------------------------------------------------------------ */

/* Release on every exit. */
#define csys_cleanup_always    ((uint32_t)0x32u)
/* Release only when the function fails (result slot negative). */
#define csys_cleanup_onFailure ((uint32_t)0x22u)

typedef int32_t (*csys_release_fn)(void* object);

/* One registered temporary; the layout is part of the ABI. */
typedef struct csys_cleanupEntry {
    uint32_t sequence;       /* registration number: 0, 1, 2, ... */
    uint32_t flags;          /* csys_cleanup_always or csys_cleanup_onFailure */
    void* object;            /* the temporary */
    csys_release_fn release; /* called with object; returns a result code */
} csys_cleanupEntry;

/*
 * Runs the first *count entries (all of them when limit is -1, else at most
 * limit), most recently registered first. An entry flagged 0x32 always runs;
 * one flagged 0x22 runs only while *result is negative. A release that fails
 * replaces *result only when *result is not already negative, so an earlier
 * failure is never hidden. Entries with other flags are skipped. Afterwards
 * *count is reduced by the number of entries consumed.
 * @return the final *result (csys_err_nullPointer for NULL count or result).
 */
CFIT_API int32_t csys_cleanupExecute_(csys_cleanupEntry* entries, int32_t* count,
                                      int32_t* result, int32_t limit);

/* ------------------------------------------------------------------------ */
/* Attention check                                                          */
/* ------------------------------------------------------------------------ */

/* Asked once per outer iteration of every long search; a negative return
 * stops the search, which then returns that value unchanged. */
typedef int32_t (*csys_attention_handler)(void* context);

/* Installs handler (NULL removes it) with its context for the calling
 * thread only. @return 0. */
CFIT_API int32_t csys_attention_setHandler(csys_attention_handler handler,
                                           void* context);

/* The value of the calling thread's handler; 0 (go on) when none is set. */
CFIT_API int32_t csys_attention_check(void);

/* ------------------------------------------------------------------------ */
/* Memory                                                                   */
/* ------------------------------------------------------------------------ */

/* Fills size bytes at destination with value (low 8 bits).
 * @return 0; csys_err_nullPointer when destination is NULL and size > 0. */
CFIT_API int32_t csys_memory_fill(int32_t value, size_t size, void* destination);

/* ------------------------------------------------------------------------ */
/* Testing                                                                  */
/* ------------------------------------------------------------------------ */

/* Fault injection for tests: the nth container allocation from now on, on
 * the calling thread, fails as if memory were exhausted; later ones succeed
 * again. 0 (or a negative n) switches the hook off. @return 0. */
CFIT_API int32_t csys_testing_failAllocation(int64_t nth);

#ifdef __cplusplus
}
#endif

#endif /* CFIT_CSTD_H */
