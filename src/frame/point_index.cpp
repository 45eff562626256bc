// Point-index records: comparators, release functions and the interface
// tables of their record vectors.
#include <cstring>

#include "cfit.h"

namespace {

// Orders two kinds of index record by their key and lets the vectors that hold them be released
// and looked up by type name. The exported functions are thin: each hands its key difference or
// its own type name to a helper shared by both kinds. The two tables at the end point at the same
// exported functions, so a call through a table and a direct call give the same answer.
constexpr const char* kDotIndexTypename = "cstd_vector_cmath_pointDotIndexShareable";
constexpr const char* kDiffDotIndexTypename = "cstd_vector_cmath_pointDiffDotIndexShareable";

// +1, -1 or 0 from a key difference; 0 for a zero or NaN difference.
int32_t signOf(double delta) {
    if (delta > 0.0) return 1;
    if (delta < 0.0) return -1;
    return 0;
}

// Clears *out before the other tests, so a null object gives success with a null result.
int32_t queryInterface(const void* object, const char* typeName, const char* ownName, void** out) {
    if (out == nullptr) return csys_err_nullPointer;
    *out = nullptr;
    if (object == nullptr) return 0;
    // The vector's own name is answered here with the object's own address; a null typeName skips
    // strcmp, which must not be given one.
    if (typeName != nullptr && std::strcmp(typeName, ownName) == 0) {
        *out = const_cast<void*>(object);
        return 0;
    }
    // Other names, and a null one, go to the shared vector lookup, whose code is returned.
    return cstd_vectorShareable_queryInterfaceByTypenameFinal(object, typeName, out);
}

int32_t typenameOf(const char* ownName, const char** out) {
    if (out == nullptr) return csys_err_nullPointer;
    *out = ownName;
    return 0;
}

}  // namespace

extern "C" {

CFIT_API int32_t cstd_vector_cmath_pointDotIndexShareable_release(void* v) {
    return cstd_vector__destruct(static_cast<cstd_vector*>(v));
}

CFIT_API int32_t cstd_vector_cmath_pointDiffDotIndexShareable_release(void* v) {
    return cstd_vector__destruct(static_cast<cstd_vector*>(v));
}

CFIT_API int32_t cmath_pointDotIndex_compareDescending(const cmath_pointDotIndex* a,
                                                       const cmath_pointDotIndex* b) {
    // Subtracting a from b reverses the order: dots 5 and 2 give 2 - 5 = -3, so -1, and the larger
    // dot sorts first. Equal infinities subtract to NaN and compare as equal.
    return signOf(b->dot - a->dot);
}

CFIT_API int32_t cmath_pointDiffDotIndex_compareAscending(const cmath_pointDiffDotIndex* a,
                                                          const cmath_pointDiffDotIndex* b) {
    return signOf(a->diffDot - b->diffDot);
}

CFIT_API int32_t cstd_vector_cmath_pointDotIndexShareable_getTypename(const void* /*object*/,
                                                                      const char** out) {
    return typenameOf(kDotIndexTypename, out);
}

CFIT_API int32_t cstd_vector_cmath_pointDiffDotIndexShareable_getTypename(const void* /*object*/,
                                                                          const char** out) {
    return typenameOf(kDiffDotIndexTypename, out);
}

CFIT_API int32_t cstd_vector_cmath_pointDotIndexShareable_queryInterfaceByTypename(
    const void* object, const char* typeName, void** out) {
    return queryInterface(object, typeName, kDotIndexTypename, out);
}

CFIT_API int32_t cstd_vector_cmath_pointDiffDotIndexShareable_queryInterfaceByTypename(
    const void* object, const char* typeName, void** out) {
    return queryInterface(object, typeName, kDiffDotIndexTypename, out);
}

const cstd_vectorShareable_vtable cstd_vector_cmath_pointDotIndexShareable_vtable = {
    cstd_vector_cmath_pointDotIndexShareable_queryInterfaceByTypename,
    cstd_vector_cmath_pointDotIndexShareable_getTypename};

const cstd_vectorShareable_vtable cstd_vector_cmath_pointDiffDotIndexShareable_vtable = {
    cstd_vector_cmath_pointDiffDotIndexShareable_queryInterfaceByTypename,
    cstd_vector_cmath_pointDiffDotIndexShareable_getTypename};

}  // extern "C"
