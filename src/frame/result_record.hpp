// The result-record lifecycle shared by the fit families whose result holds
// an ignoredIndices vector (line, circle, ellipse). A family supplies a
// traits type:
//
//     struct LineResultTraits {
//         using Result = cmath_lineFitResult;
//         static int32_t clearFields(Result*);               // accepted 0, default shape, rms 0
//         static void copyFields(Result*, const Result*);    // everything but the vector
//         static constexpr int32_t (*destructExport)(Result*) = cmath_lineFitResult_destruct;
//     };
//
// and its exported functions forward to ResultLifecycle<Traits>.
#pragma once

#include <cstdint>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/cleanup_list.hpp"

namespace cfit {

template <class Traits>
struct ResultLifecycle {
    using Result = typename Traits::Result;

    // The vector first, so that a later failure leaves nothing to release.
    static int32_t construct(Result* r) {
        if (r == nullptr) return csys_err_nullPointer;
        CFIT_FORWARD_IF_ERROR(cstd_vector32_construct(&r->ignoredIndices, 0));
        return reset(r);
    }

    static int32_t reset(Result* r) {
        if (r == nullptr) return csys_err_nullPointer;
        CFIT_FORWARD_IF_ERROR(Traits::clearFields(r));
        return cstd_vector32_resize(&r->ignoredIndices, 0);
    }

    // A failing reset step keeps the vector alive and returns its code.
    static int32_t destruct(Result* r) {
        if (r == nullptr) return 0;
        CFIT_FORWARD_IF_ERROR(reset(r));
        return cstd_vector32_destruct(&r->ignoredIndices);
    }

    static int32_t assign(Result* dst, const Result* src) {
        if (dst == nullptr || src == nullptr) return csys_err_nullPointer;
        if (dst == src) return 0;
        Traits::copyFields(dst, src);
        return cstd_vector32_assign(&dst->ignoredIndices, &src->ignoredIndices);
    }

    // On a failed copy the cleanup run destructs dst again: raw storage.
    // A record copied onto itself is already constructed (it is the
    // source); constructing it again would drop its contents and leak its
    // storage, so it is left as it is.
    static int32_t constructCopy(Result* dst, const Result* src) {
        if (dst == nullptr || src == nullptr) return csys_err_nullPointer;
        if (dst == src) return 0;
        CFIT_FORWARD_IF_ERROR(construct(dst));
        return withCleanup<1>([&](auto& cleanup) -> int32_t {
            cleanup.template onFailure<Traits::destructExport>(dst);
            return assign(dst, src);
        });
    }
};

}  // namespace cfit
