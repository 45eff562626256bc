// Cleanup runner, per-thread attention check and memory fill.
#include <cstring>

#include "cfit_cstd.h"

namespace {

struct AttentionHandler {
    csys_attention_handler handler = nullptr;
    void* context = nullptr;
};

// A handler set on one thread is not seen by checks made on another.
thread_local AttentionHandler attention;

}  // namespace

extern "C" {

// *result is both input and output: the code so far decides which entries run, and the first
// failing release can replace it.
CFIT_API int32_t csys_cleanupExecute_(csys_cleanupEntry* entries, int32_t* count, int32_t* result,
                                      int32_t limit) {
    if (count == nullptr || result == nullptr) return csys_err_nullPointer;
    if (entries == nullptr || *count <= 0) {
        if (*count < 0) *count = 0;
        return *result;
    }
    // A negative or too large limit means all entries. With *count 5 and limit 2, entries 4 and 3
    // are handled and *count becomes 3.
    const int32_t runs = (limit < 0 || limit > *count) ? *count : limit;
    // Reverse registration order: a later temporary may refer to an earlier one.
    for (int32_t k = 0; k < runs; ++k) {
        csys_cleanupEntry& entry = entries[*count - 1 - k];
        // Tested against the current *result, so a release that fails makes the on-failure entries
        // handled after it due as well.
        const bool due = entry.flags == csys_cleanup_always ||
                         (entry.flags == csys_cleanup_onFailure && *result < 0);
        // A skipped entry still counts as handled and leaves the list.
        if (!due || entry.release == nullptr) continue;
        const int32_t rc = entry.release(entry.object);
        // An earlier failure is kept; a later one never overwrites it.
        if (rc < 0 && *result >= 0) *result = rc;
    }
    *count -= runs;
    return *result;
}

CFIT_API int32_t csys_attention_setHandler(csys_attention_handler handler, void* context) {
    attention.handler = handler;
    attention.context = handler != nullptr ? context : nullptr;
    return 0;
}

CFIT_API int32_t csys_attention_check(void) {
    return attention.handler != nullptr ? attention.handler(attention.context) : 0;
}

CFIT_API int32_t csys_memory_fill(int32_t value, size_t size, void* destination) {
    if (size == 0) return 0;
    if (destination == nullptr) return csys_err_nullPointer;
    // Only the low byte is used: 0x1FF fills with 0xFF.
    std::memset(destination, value & 0xFF, size);
    return 0;
}

}  // extern "C"
