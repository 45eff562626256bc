/*
 * Gives the program one set of functions over Windows and POSIX, with the implementation chosen at
 * compile time. Both interrupt handlers share interruptAction: installing stores the callback, an
 * interrupt takes it out and runs it, and removal clears it. interruptInstalled tells that an
 * install is in force, even when its callback is already spent.
 */
#include "platform.hpp"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>  // after windows.h, whose types it uses

#include <cstdio>
#include <memory>
#else
#include <csignal>
#include <unistd.h>
#endif

#include <atomic>

namespace cfit_cli {
namespace {

// The handler the interrupt calls, or none.
std::atomic<void (*)()> interruptAction{nullptr};

// Runs the action once; a second interrupt finds none and takes the
// system's course.
bool runInterruptAction() {
    // Taking and clearing in one atomic step keeps two interrupts that arrive together from both
    // running the action.
    void (*action)() = interruptAction.exchange(nullptr);
    if (action == nullptr) return false;
    action();
    return true;
}

}  // namespace

#if defined(_WIN32)
namespace {

BOOL WINAPI onConsoleControl(DWORD event) {
    // FALSE passes the event to the next handler, by default the one that ends the process.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    return runInterruptAction() ? TRUE : FALSE;
}

std::string utf8FromWide(const wchar_t* wide) {
    // With length -1 the count includes the terminating NUL: "ab" gives 3, an empty string 1, a
    // failure 0.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back();  // the terminating NUL
    return text;
}

std::wstring wideFromUtf8(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered first.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // Bytes that are not UTF-8 become U+FFFD.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

}  // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                             &LocalFree);
    std::vector<std::string> arguments;
    // If the split fails or disagrees with the runtime's count, argv is taken as it is, so the
    // result still has argc entries.
    if (!wide || count != argc) {
        arguments.assign(argv, argv + argc);
        return arguments;
    }
    for (int i = 0; i < count; ++i) arguments.push_back(utf8FromWide(wide.get()[i]));
    return arguments;
}

std::filesystem::path pathFromUtf8(const std::string& name) { return std::filesystem::path(wideFromUtf8(name)); }

// Call this before the first read, since bytes already buffered have gone through text mode.
void readStdinAsBytes() { _setmode(_fileno(stdin), _O_BINARY); }

long long processId() { return static_cast<long long>(GetCurrentProcessId()); }

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a
    // copy.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return false;
}

namespace {
bool interruptInstalled = false;
}  // namespace

void installInterruptHandler(void (*onInterrupt)()) {
    interruptAction.store(onInterrupt);
    // Windows keeps a list of handlers and would add the same one twice, so a repeated install
    // only stores the callback.
    if (!interruptInstalled) SetConsoleCtrlHandler(&onConsoleControl, TRUE);
    interruptInstalled = true;
}

void removeInterruptHandler() {
    interruptAction.store(nullptr);
    if (interruptInstalled) SetConsoleCtrlHandler(&onConsoleControl, FALSE);
    interruptInstalled = false;
}

#else

std::vector<std::string> utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::filesystem::path pathFromUtf8(const std::string& name) { return std::filesystem::path(name); }

void readStdinAsBytes() {}

long long processId() { return static_cast<long long>(getpid()); }

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    // This overload clears error on success, so error alone decides the result.
    std::filesystem::rename(from, to, error);
    return !error;
}

namespace {

// The result can be ignored: SA_RESETHAND has restored the default action before this runs, so the
// next SIGINT never gets here.
void onInterruptSignal(int) { runInterruptAction(); }

struct sigaction previousInterrupt;
bool interruptInstalled = false;

}  // namespace

// One-shot: the handler resets itself, so a second Ctrl-C ends the program.
// A program started with SIGINT ignored (in the background) keeps it so.
// Installing again (after an interrupt spent the handler) keeps the
// disposition found at the first install for the removal.
void installInterruptHandler(void (*onInterrupt)()) {
    if (!interruptInstalled) {
        // A null new action only queries. On a repeated install the query would find this
        // program's own handler or the reset default, not the original.
        sigaction(SIGINT, nullptr, &previousInterrupt);
        if (previousInterrupt.sa_handler == SIG_IGN) return;
    }
    // Stored before the handler is set, so a signal arriving right after sigaction finds its
    // callback.
    interruptAction.store(onInterrupt);
    interruptInstalled = true;
    struct sigaction action {};
    action.sa_handler = &onInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

void removeInterruptHandler() {
    // Also covers an install that returned early because SIGINT was ignored.
    if (!interruptInstalled) return;
    // The old disposition returns before the callback is cleared; in the other order, a signal in
    // between would reach the handler and be lost.
    sigaction(SIGINT, &previousInterrupt, nullptr);
    interruptAction.store(nullptr);
    interruptInstalled = false;
}

#endif

}  // namespace cfit_cli
