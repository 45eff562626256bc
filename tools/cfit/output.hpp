// Writing the program's results: standard output through a buffer whose
// every write and the final flush are checked, the JSON record with its
// long arrays written element by element, and the picture into a
// temporary file renamed over the target only once it is complete.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "figure.hpp"
#include "report.hpp"

namespace cfit_cli {

// Standard output, buffered here; the first failed write is remembered
// (a full disk, a closed descriptor, a pipe whose reader is gone) and no
// more is written after it.
class Output {
public:
    explicit Output(std::FILE* stream) : stream_(stream) {}
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void write(std::string_view text);
    // Flushes the buffer and the stream; false if anything was lost.
    bool finish();
    // The system's reason for the first failure ("No space left on device").
    const std::string& error() const { return error_; }

private:
    void drain();
    void fail(int error);

    std::FILE* stream_;
    std::string buffer_;
    std::string error_;
    bool failed_ = false;
};

// The report's JSON record, as nlohmann's dump with an indent of 2 writes
// it, with the streamed arrays in place of their keys' placeholders.
void writeJson(Output& out, const nlohmann::ordered_json& record, const Report& report);

// Writes the picture to a temporary file beside path and renames it over
// path once complete: an interrupted or failed write leaves the old file
// (if any) as it was and removes the temporary. cancelled is polled while
// writing (Ctrl-C). The reason on failure.
std::optional<std::string> writePicture(const std::filesystem::path& path, const Figure& figure,
                                        const std::atomic<bool>& cancelled);

}  // namespace cfit_cli
