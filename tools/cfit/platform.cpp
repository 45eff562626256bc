/*
 * Two sets of the same three functions are compiled, one for Windows and one for other systems. On
 * Windows the arguments are fetched again as UTF-16 and turned into UTF-8, and pathFromUtf8
 * reverses that conversion when a name becomes a path; elsewhere both pass the bytes through.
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
#endif

namespace cfit_cli {

#if defined(_WIN32)
namespace {

std::string utf8FromWide(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // The length -1 makes the count include the terminating NUL, so 1 means an empty string and 0
    // a failed conversion.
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
    // If the split fails or disagrees with argc, the arguments are taken from argv unconverted.
    if (!wide || count != argc) {
        arguments.assign(argv, argv + argc);
        return arguments;
    }
    for (int i = 0; i < count; ++i) arguments.push_back(utf8FromWide(wide.get()[i]));
    return arguments;
}

std::filesystem::path pathFromUtf8(const std::string& name) { return std::filesystem::path(wideFromUtf8(name)); }

void readStdinAsBytes() { _setmode(_fileno(stdin), _O_BINARY); }

#else

std::vector<std::string> utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::filesystem::path pathFromUtf8(const std::string& name) { return std::filesystem::path(name); }

void readStdinAsBytes() {}

#endif

}  // namespace cfit_cli
