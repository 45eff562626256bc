// The cleanup list of a function that creates temporaries: entries on the
// stack, registered as each temporary is created, and released by exactly
// one run of csys_cleanupExecute_ on every exit.
//
//     return withCleanup<2>([&](auto& cleanup) -> int32_t {
//         CFIT_FORWARD_IF_ERROR(cstd_vector32_construct(&tmp, n));  // not registered
//         cleanup.always<cstd_vector32_destruct>(&tmp);
//         ...
//         return rc;
//     });
//
// Every return of the body, early failures included, passes through one run
// of the list with the body's code, and the caller gets the result slot's
// value after that run.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#include "cfit_cstd.h"

namespace cfit {

namespace detail {

template <class F>
struct ReleaseTraits;
template <class T>
struct ReleaseTraits<int32_t (*)(T*)> {
    using Object = T;
};

// Adapts a typed release function to the entry's void* signature.
template <auto Release>
int32_t releaseThunk(void* object) {
    using Object = typename ReleaseTraits<decltype(Release)>::Object;
    return Release(static_cast<Object*>(object));
}

}  // namespace detail

template <int32_t Capacity>
class CleanupList {
public:
    CleanupList() = default;
    CleanupList(const CleanupList&) = delete;
    CleanupList& operator=(const CleanupList&) = delete;
    // Reached unfinished only while an exception (a failed allocation of a
    // temporary) unwinds the body: that is a failure, so the entries kept
    // for failures are released too.
    ~CleanupList() {
        if (!finished_) finish(csys_err_internal);
    }

    // Releases object on every exit.
    template <auto Release, class T>
    void always(T* object) {
        add(csys_cleanup_always, object, &detail::releaseThunk<Release>);
    }

    // Releases object only when the function fails.
    template <auto Release, class T>
    void onFailure(T* object) {
        add(csys_cleanup_onFailure, object, &detail::releaseThunk<Release>);
    }

    // Runs the list once with result; returns the result slot afterwards.
    int32_t finish(int32_t result) {
        result_ = result;
        finished_ = true;
        csys_cleanupExecute_(entries_.data(), &count_, &result_, -1);
        return result_;
    }

    int32_t count() const { return count_; }

private:
    void add(uint32_t flags, void* object, csys_release_fn release) {
        // Capacity is fixed per function; running out is a programming error.
        if (count_ >= Capacity) std::abort();
        entries_[static_cast<std::size_t>(count_)] =
            csys_cleanupEntry{static_cast<uint32_t>(count_), flags, object, release};
        ++count_;
    }

    std::array<csys_cleanupEntry, Capacity> entries_{};
    int32_t count_ = 0;
    int32_t result_ = 0;
    bool finished_ = false;
};

// Runs body(list) and then the list, exactly once, with the body's code.
template <int32_t Capacity, class Body>
int32_t withCleanup(Body&& body) {
    CleanupList<Capacity> list;
    return list.finish(body(list));
}

}  // namespace cfit
