// One implementation of the typed C vectors. Each C vector record is
// { T* data; int64_t size; int64_t capacity; }, and every exported
// <vector>_<op> forwards to the matching member of TypedVector<V, T>.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "cfit_cstd.h"
#include "companion/cstd/allocation.hpp"

namespace cfit {

// Sizes are int64_t in the records but stay within int32_t, so the getters can narrow them without
// loss.
inline constexpr int64_t kMaxVectorSize = std::numeric_limits<int32_t>::max();

// Stateless operations on a caller-owned record. data holds room for capacity elements, of which
// the first size are in use. Elements are moved by realloc and memcpy and start as zero bytes, so
// T must be a plain type for which both are valid.
template <class V, class T>
struct TypedVector {
    // The limit itself is allowed: 2147483647 passes, 2147483648 is out of range.
    static int32_t checkCount(int64_t count) noexcept {
        if (count < 0) return csys_err_badArgument;
        if (count > kMaxVectorSize) return csys_err_indexOutOfRange;
        return 0;
    }

    // Frees nothing. The constructors use it on raw storage, where data may be garbage, and
    // destruct calls it after releasing the block.
    static void clear(V* v) noexcept {
        v->data = nullptr;
        v->size = 0;
        v->capacity = 0;
    }

    // Makes room for at least n elements; the vector is unchanged on failure.
    static int32_t reserve(V* v, int64_t n) noexcept {
        // Capacity never shrinks here, so a request that already fits costs nothing and leaves
        // pointers to the elements valid.
        if (n <= v->capacity) return 0;
        // Growing by half keeps repeated appends cheap: from empty the capacity goes 4, 6, 9, 13.
        // A larger request wins, so capacity 4 with n 20 gives 20.
        int64_t grown = v->capacity < 4 ? 4 : v->capacity + v->capacity / 2;
        if (grown < n) grown = n;
        // The cap can cut the growth step but not the request, provided the caller has already
        // kept n within the limit.
        if (grown > kMaxVectorSize) grown = kMaxVectorSize;
        // The result goes to a local first, because a failed realloc leaves the old block in place
        // and v->data must keep pointing to it. A null v->data acts as a first allocation.
        void* block = reallocate(v->data, static_cast<std::size_t>(grown) * sizeof(T));
        if (block == nullptr) return csys_err_outOfMemory;
        v->data = static_cast<T*>(block);
        v->capacity = grown;
        return 0;
    }

    // For raw storage only: the old fields are overwritten without being read, so v must not own a
    // block. After any failure past the null check, v is a valid empty vector.
    static int32_t construct(V* v, int64_t count) noexcept {
        if (v == nullptr) return csys_err_nullPointer;
        clear(v);
        if (const int32_t rc = checkCount(count); rc < 0) return rc;
        // An empty vector owns no block; data stays null until something is added.
        if (count == 0) return 0;
        void* block = allocate(static_cast<std::size_t>(count) * sizeof(T));
        if (block == nullptr) return csys_err_outOfMemory;
        std::memset(block, 0, static_cast<std::size_t>(count) * sizeof(T));
        v->data = static_cast<T*>(block);
        v->size = count;
        v->capacity = count;
        return 0;
    }

    // Clears v before looking at value, so that a null value also leaves an empty vector that can
    // be destructed. A null v is left for construct to report.
    static int32_t constructFill(V* v, int64_t count, const T* value) noexcept {
        if (v != nullptr) clear(v);
        if (value == nullptr) return csys_err_nullPointer;
        if (const int32_t rc = construct(v, count); rc < 0) return rc;
        for (int64_t i = 0; i < count; ++i) v->data[i] = *value;
        return 0;
    }

    // Like construct, expects dst to be raw storage, and clears it even when src is null. The
    // copy's capacity equals src->size, whatever spare room src had.
    static int32_t constructCopy(V* dst, const V* src) noexcept {
        if (dst != nullptr) clear(dst);
        if (src == nullptr) return csys_err_nullPointer;
        if (const int32_t rc = construct(dst, src->size); rc < 0) return rc;
        copyElements(dst->data, src->data, src->size);
        return 0;
    }

    // Both vectors must be constructed. Existing room in dst is reused, and its size changes last,
    // so a failed reserve leaves the old contents intact.
    static int32_t assign(V* dst, const V* src) noexcept {
        if (dst == nullptr || src == nullptr) return csys_err_nullPointer;
        // Copying a vector onto itself would hand memcpy overlapping ranges, which is undefined.
        if (dst == src) return 0;
        if (const int32_t rc = reserve(dst, src->size); rc < 0) return rc;
        copyElements(dst->data, src->data, src->size);
        dst->size = src->size;
        return 0;
    }

    // Leaves v empty rather than raw, so it may be destructed again or filled anew.
    static int32_t destruct(V* v) noexcept {
        if (v == nullptr) return 0;
        release(v->data);
        clear(v);
        return 0;
    }

    static int32_t resize(V* v, int64_t n) noexcept {
        if (v == nullptr) return csys_err_nullPointer;
        // Must come before reserve: a negative n would pass there as already fitting and end up as
        // the size, and one above the limit would be cut by the cap.
        if (const int32_t rc = checkCount(n); rc < 0) return rc;
        if (const int32_t rc = reserve(v, n); rc < 0) return rc;
        // Storage kept from an earlier shrink still holds old values. Going from size 5 to 2 and
        // then to 4 must give zeros in elements 2 and 3, not what was there before.
        if (n > v->size) {
            std::memset(static_cast<void*>(v->data + v->size), 0,
                        static_cast<std::size_t>(n - v->size) * sizeof(T));
        }
        // Shrinking only lowers the size; the block and its capacity stay for later growth.
        v->size = n;
        return 0;
    }

    static int32_t getSize(const V* v, int32_t* n) noexcept {
        if (v == nullptr || n == nullptr) return csys_err_nullPointer;
        *n = static_cast<int32_t>(v->size);
        return 0;
    }

    // The pointer is borrowed: the vector keeps ownership, and any call that grows the storage may
    // move it. It is null for a vector that never allocated.
    static int32_t getBegin(V* v, T** begin) noexcept {
        if (v == nullptr || begin == nullptr) return csys_err_nullPointer;
        *begin = v->data;
        return 0;
    }

    static int32_t getBeginConst(const V* v, const T** begin) noexcept {
        if (v == nullptr || begin == nullptr) return csys_err_nullPointer;
        *begin = v->data;
        return 0;
    }

    // Checks every argument before writing, so a failure leaves both outputs untouched.
    static int32_t getBeginSize(V* v, T** begin, int32_t* n) noexcept {
        if (v == nullptr || begin == nullptr || n == nullptr) return csys_err_nullPointer;
        *begin = v->data;
        *n = static_cast<int32_t>(v->size);
        return 0;
    }

    static int32_t getBeginSizeConst(const V* v, const T** begin, int32_t* n) noexcept {
        if (v == nullptr || begin == nullptr || n == nullptr) return csys_err_nullPointer;
        *begin = v->data;
        *n = static_cast<int32_t>(v->size);
        return 0;
    }

    static int32_t pushBack(V* v, const T* value) noexcept {
        if (v == nullptr || value == nullptr) return csys_err_nullPointer;
        // Needed before reserve, which at the limit would cap the request, report success and
        // leave no room for the new element.
        if (v->size >= kMaxVectorSize) return csys_err_indexOutOfRange;
        const T copy = *value;  // value may point into the storage that moves
        if (const int32_t rc = reserve(v, v->size + 1); rc < 0) return rc;
        // The size advances only after reserve succeeded, so a failed append leaves the vector as
        // it was.
        v->data[v->size++] = copy;
        return 0;
    }

private:
    // Skips a zero count because either pointer may then be null, which memcpy does not allow even
    // for no bytes. The ranges must not overlap.
    static void copyElements(T* to, const T* from, int64_t count) noexcept {
        if (count > 0) std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(T));
    }
};

// Replaces the contents of a double vector with values, resizing it to
// their number; the vector is unchanged when the resize fails.
inline int32_t assignDoubles(cstd_vectord* v, std::span<const double> values) noexcept {
    // The resize also rejects a null v and too many values. It may move the storage, so values
    // must not point into v.
    if (const int32_t rc = cstd_vectord_resize(v, static_cast<int64_t>(values.size())); rc < 0)
        return rc;
    // An empty span may carry a null pointer, so the copy is skipped.
    if (!values.empty()) std::memcpy(v->data, values.data(), values.size() * sizeof(double));
    return 0;
}

}  // namespace cfit

// Defines the exported functions of one C vector type on TypedVector.
#define CFIT_DEFINE_VECTOR(NAME, T)                                                              \
    using NAME##_impl = ::cfit::TypedVector<NAME, T>;                                            \
    extern "C" {                                                                                 \
    CFIT_API int32_t NAME##_construct(NAME* v, int64_t count) {                                  \
        return NAME##_impl::construct(v, count);                                                 \
    }                                                                                            \
    CFIT_API int32_t NAME##_constructFill(NAME* v, int64_t count, const T* value) {              \
        return NAME##_impl::constructFill(v, count, value);                                      \
    }                                                                                            \
    CFIT_API int32_t NAME##_constructCopy(NAME* dst, const NAME* src) {                          \
        return NAME##_impl::constructCopy(dst, src);                                             \
    }                                                                                            \
    CFIT_API int32_t NAME##_assign(NAME* dst, const NAME* src) {                                 \
        return NAME##_impl::assign(dst, src);                                                    \
    }                                                                                            \
    CFIT_API int32_t NAME##_destruct(NAME* v) { return NAME##_impl::destruct(v); }               \
    CFIT_API int32_t NAME##_resize(NAME* v, int64_t n) { return NAME##_impl::resize(v, n); }     \
    CFIT_API int32_t NAME##_getSize(const NAME* v, int32_t* n) {                                 \
        return NAME##_impl::getSize(v, n);                                                       \
    }                                                                                            \
    CFIT_API int32_t NAME##_getBegin(NAME* v, T** begin) {                                       \
        return NAME##_impl::getBegin(v, begin);                                                  \
    }                                                                                            \
    CFIT_API int32_t NAME##_getBeginConst(const NAME* v, const T** begin) {                      \
        return NAME##_impl::getBeginConst(v, begin);                                             \
    }                                                                                            \
    CFIT_API int32_t NAME##_getBeginSize(NAME* v, T** begin, int32_t* n) {                       \
        return NAME##_impl::getBeginSize(v, begin, n);                                           \
    }                                                                                            \
    CFIT_API int32_t NAME##_getBeginSizeConst(const NAME* v, const T** begin, int32_t* n) {      \
        return NAME##_impl::getBeginSizeConst(v, begin, n);                                      \
    }                                                                                            \
    CFIT_API int32_t NAME##_pushBack(NAME* v, const T* value) {                                  \
        return NAME##_impl::pushBack(v, value);                                                  \
    }                                                                                            \
    }
