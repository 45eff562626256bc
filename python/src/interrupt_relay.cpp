#include "interrupt_relay.hpp"

#include <atomic>
#include <cerrno>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace cfit_python {
namespace {

// The token of the fit the relay serves; read by the handler, which may run
// on any thread. The count of handlers using it lets the relay's end wait
// for one that loaded the token just before, so that the token may be
// destroyed as soon as the relay is gone.
std::atomic<cfit_stopToken*> relayedToken{nullptr};
std::atomic<int> handlersRunning{0};
static_assert(std::atomic<cfit_stopToken*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

void requestStopOfRelayedToken() noexcept {
    handlersRunning.fetch_add(1);
    if (cfit_stopToken* token = relayedToken.load()) cfit_stopToken_requestStop(token);
    handlersRunning.fetch_sub(1);
}

// Points the handler at token, and waits until no handler still uses the
// token before, which its owner may destroy next.
void relayTo(cfit_stopToken* token) noexcept {
    relayedToken.store(token);
    while (handlersRunning.load() != 0) std::this_thread::yield();
}

// Active relays: a relay made while one is in place (a fit run by a signal
// handler of Python's) only takes the signal over for its own token.
int relayDepth = 0;

#ifdef _WIN32

// Console control handlers run on a thread of their own, the latest
// installed first; returning FALSE passes the event on to the C runtime's,
// which raises SIGINT for Python's handler.
BOOL WINAPI relayConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT) requestStopOfRelayedToken();
    return FALSE;
}

#else

// The action the relay replaced; written before the relay is installed.
struct sigaction replacedAction;

bool isHandlerFunction(const struct sigaction& action) {
    if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void relaySignal(int signum, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    requestStopOfRelayedToken();
    if ((replacedAction.sa_flags & SA_SIGINFO) != 0)
        replacedAction.sa_sigaction(signum, info, context);
    else
        replacedAction.sa_handler(signum);
    errno = savedErrno;
}

#endif

}  // namespace

InterruptRelay::InterruptRelay(cfit_stopToken* token) noexcept {
    if (relayDepth > 0) {
        outerToken_ = relayedToken.load();
        relayTo(token);
        nested_ = true;
        active_ = true;
    } else {
        active_ = install(token);
    }
    if (active_) ++relayDepth;
}

InterruptRelay::~InterruptRelay() {
    if (!active_) return;
    --relayDepth;
    if (nested_)
        relayTo(outerToken_);
    else
        uninstall();
}

#ifdef _WIN32

// Ignored or default SIGINT cannot be told apart from a handler without
// replacing it for a moment, which could lose a Ctrl-C; the relay is
// installed regardless, and the caller treats a stop that no exception
// follows as no stop at all.
bool InterruptRelay::install(cfit_stopToken* token) noexcept {
    relayTo(token);
    if (SetConsoleCtrlHandler(&relayConsoleEvent, TRUE) != 0) return true;
    relayTo(nullptr);
    return false;
}

void InterruptRelay::uninstall() noexcept {
    SetConsoleCtrlHandler(&relayConsoleEvent, FALSE);
    relayTo(nullptr);
}

#else

namespace {

bool isRelay(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &relaySignal;
}

}  // namespace

bool InterruptRelay::install(cfit_stopToken* token) noexcept {
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0 || !isHandlerFunction(current)) return false;
    replacedAction = current;
    relayTo(token);
    struct sigaction relay {};
    relay.sa_sigaction = &relaySignal;
    relay.sa_mask = current.sa_mask;
    // The replaced handler's flags (Python's: SA_ONSTACK, no SA_RESTART, so
    // that blocking calls of other threads still see EINTR), one-shot aside.
    relay.sa_flags = (current.sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
    if (sigaction(SIGINT, &relay, nullptr) == 0) return true;
    relayTo(nullptr);
    return false;
}

void InterruptRelay::uninstall() noexcept {
    struct sigaction displaced {};
    sigaction(SIGINT, &replacedAction, &displaced);
    // A handler put in place of the relay while it ran stays.
    if (!isRelay(displaced)) sigaction(SIGINT, &displaced, nullptr);
    relayTo(nullptr);
}

#endif

}  // namespace cfit_python
