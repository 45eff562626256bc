// Internal helpers for result codes: forwarding a failure in one line and
// the exception barrier that every exported body runs inside.
#pragma once

#include <cstdint>
#include <new>

#include "cfit_base.h"

// Evaluates expr once; returns its code from the enclosing function when it
// is a failure.
#define CFIT_FORWARD_IF_ERROR(expr)            \
    do {                                       \
        const int32_t cfit_rc_ = (expr);       \
        if (cfit_rc_ < 0) return cfit_rc_;     \
    } while (0)

// Returns code from the enclosing function when cond holds.
#define CFIT_RETURN_ERROR_IF(cond, code) \
    do {                                 \
        if (cond) return (code);         \
    } while (0)

namespace cfit {

// Runs body and turns any escaping exception into a result code, so that no
// exception crosses the C boundary.
template <class Body>
int32_t guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return csys_err_outOfMemory;
    } catch (...) {
        return csys_err_internal;
    }
}

}  // namespace cfit
