// The untyped record vector: a fixed number of records of one size.
#include <cstring>

#include "cfit_cstd.h"
#include "companion/cstd/allocation.hpp"
#include "companion/cstd/typed_vector.hpp"

extern "C" {

// Treats *v as raw storage and makes it an empty record before checking the numbers, so after a
// bad count or a failed allocation it can still be destructed.
CFIT_API int32_t cstd_vector__constructWithVtable(cstd_vector* v, int64_t count,
                                                  int64_t elementSize, const void* vtable) {
    if (v == nullptr) return csys_err_nullPointer;
    *v = cstd_vector{nullptr, 0, elementSize > 0 ? elementSize : 0, vtable};
    if (count < 0 || elementSize < 1) return csys_err_badArgument;
    if (count > cfit::kMaxVectorSize) return csys_err_indexOutOfRange;
    if (count == 0) return 0;
    // Dividing avoids the overflow that multiplying first could cause; count is at least 1 here.
    // With count 4, an elementSize above 2^61 - 1 is refused.
    if (elementSize > INT64_MAX / count) return csys_err_indexOutOfRange;
    const auto bytes = static_cast<std::size_t>(count * elementSize);
    void* block = cfit::allocate(bytes);
    if (block == nullptr) return csys_err_outOfMemory;
    std::memset(block, 0, bytes);
    // Set only once the block is zeroed, so data and size change together.
    v->data = block;
    v->size = count;
    return 0;
}

CFIT_API int32_t cstd_vector__getBegin(cstd_vector* v, void** begin) {
    if (v == nullptr || begin == nullptr) return csys_err_nullPointer;
    *begin = v->data;
    return 0;
}

CFIT_API int32_t cstd_vector__destruct(cstd_vector* v) {
    if (v == nullptr) return 0;
    cfit::release(v->data);
    // Clearing the pointer makes a second destruct harmless, since free accepts nullptr.
    v->data = nullptr;
    v->size = 0;
    return 0;
}

// The end of a type lookup: it matches no name, and clears *out so the caller holds no stale
// pointer.
CFIT_API int32_t cstd_vectorShareable_queryInterfaceByTypenameFinal(const void* /*object*/,
                                                                    const char* /*typeName*/,
                                                                    void** out) {
    if (out == nullptr) return csys_err_nullPointer;
    *out = nullptr;
    return csys_err_noInterface;
}

}  // extern "C"
