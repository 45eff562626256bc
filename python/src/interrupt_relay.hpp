// Ctrl-C for a fit that runs with the GIL released on Python's main thread.
//
// Python's own SIGINT handler only trips a flag that the interpreter reads
// when it next holds the GIL, which a fit does not until it returns. For
// the length of the fit the relay puts a C-level handler in front of it
// that asks the fit's stop token to stop (an atomic store, safe in a signal
// handler) and then calls the handler it replaced, so that Python's flag is
// tripped as usual and its handler runs once the fit has returned. It uses
// sigaction on POSIX and a console control handler on Windows, and it does
// nothing when SIGINT is ignored or left to its default action.
#pragma once

#include "cfit.h"

namespace cfit_python {

class InterruptRelay {
public:
    // Starts relaying SIGINT to token. Make relays on one thread only, the
    // one that runs Python's signal handlers. A relay made while another
    // is in place takes the signal over for its own token until it ends.
    explicit InterruptRelay(cfit_stopToken* token) noexcept;
    // Puts the replaced handler (or the outer relay's token) back; the
    // token is no longer used once the relay is gone.
    ~InterruptRelay();
    InterruptRelay(const InterruptRelay&) = delete;
    InterruptRelay& operator=(const InterruptRelay&) = delete;

    // Whether SIGINT reaches the token (false when SIGINT is ignored or
    // kills the process, or the handler could not be installed).
    bool active() const noexcept { return active_; }

private:
    bool install(cfit_stopToken* token) noexcept;
    void uninstall() noexcept;

    bool active_ = false;
    bool nested_ = false;
    cfit_stopToken* outerToken_ = nullptr;
};

}  // namespace cfit_python
