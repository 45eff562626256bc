/*
 * Sends results to a C stream or a picture file and keeps the reason when a write fails. Text
 * gathers in the output buffer, drain() hands it to the stream and finish() flushes that; a
 * failure in either sets failed_, after which nothing more is written. writeJson() walks the
 * record's keys and takes a value from the record or, if report.streamed has the key, one element
 * at a time. writePicture() renders through a stream buffer that watches the cancel flag, and
 * touches the target only in its last step.
 */
#include "output.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <streambuf>
#include <system_error>

#include "platform.hpp"

namespace cfit_cli {
namespace {

// Output gathered before a write to the stream.
constexpr std::size_t kOutputBuffer = 64 * 1024;
constexpr int kJsonIndent = 2;

using Json = nlohmann::ordered_json;

// value.dump(2) with every line after the first indented by `indent`, as
// it stands inside the record.
std::string dumpedAt(const Json& value, std::size_t indent) {
    const std::string text = value.dump(kJsonIndent, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // A line break inside a string value is dumped as an escape, so a raw newline here is
        // layout and indenting cannot alter data.
        if (c == '\n') out.append(indent, ' ');
    }
    return out;
}

// Passes the picture's bytes on to the file until cancelled is set; then
// it refuses them, so the writer fails fast and the temporary is removed.
class CancellableBuffer : public std::streambuf {
public:
    CancellableBuffer(std::streambuf& file, const std::atomic<bool>& cancelled)
        : file_(file), cancelled_(cancelled) {}

protected:
    int_type overflow(int_type c) override {
        // An eof argument carries no character to write; not_eof reports success for it.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        // The class sets up no put area, so single characters arrive here and runs in xsputn; both
        // must test the flag.
        if (cancelled_.load(std::memory_order_relaxed)) return traits_type::eof();
        return file_.sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (cancelled_.load(std::memory_order_relaxed)) return 0;
        return file_.sputn(s, n);
    }
    int sync() override { return file_.pubsync(); }

private:
    std::streambuf& file_;
    const std::atomic<bool>& cancelled_;
};

// A name beside path that no other run picks: the target's name, the
// process and the time.
std::filesystem::path temporaryBeside(const std::filesystem::path& path) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::filesystem::path name = path.filename();
    name += ".tmp-" + std::to_string(processId()) + "-" + std::to_string(ticks);
    // Staying in the target's folder keeps the rename within one file system.
    return path.parent_path() / name;
}

}  // namespace

// The result is dropped here, so a caller that must know of lost output calls finish() first.
Output::~Output() { finish(); }

void Output::write(std::string_view text) {
    if (failed_) return;
    buffer_.append(text);
    if (buffer_.size() >= kOutputBuffer) drain();
}

void Output::drain() {
    if (failed_ || buffer_.empty()) return;
    // Cleared so that a stale value is not reported as the reason; if it stays 0, fail() says
    // "write error".
    errno = 0;
    const std::size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
    if (written != buffer_.size()) fail(errno);
    buffer_.clear();
}

bool Output::finish() {
    drain();
    if (!failed_) {
        errno = 0;
        if (std::fflush(stream_) != 0 || std::ferror(stream_)) fail(errno);
    }
    return !failed_;
}

void Output::fail(int error) {
    failed_ = true;
    error_ = error != 0 ? std::strerror(error) : "write error";
}

void writeJson(Output& out, const Json& record, const Report& report) {
    out.write("{");
    bool first = true;
    for (const auto& [key, value] : record.items()) {
        out.write(first ? "\n  " : ",\n  ");
        first = false;
        out.write(Json(key).dump());
        out.write(": ");
        const auto streamed = report.streamed.find(key);
        // The placeholder's position in the record decides where the streamed array appears.
        if (streamed == report.streamed.end()) {
            out.write(dumpedAt(value, kJsonIndent));
            continue;
        }
        const StreamedArray& array = streamed->second;
        if (array.count == 0) {
            out.write("[]");
            continue;
        }
        out.write("[");
        for (std::size_t i = 0; i < array.count; ++i) {
            out.write(i == 0 ? "\n    " : ",\n    ");
            out.write(dumpedAt(array.element(i), 2 * kJsonIndent));
        }
        out.write("\n  ]");
    }
    // With no keys, first is still true and the output is "{}" on one line.
    out.write(first ? "}\n" : "\n}\n");
}

std::optional<std::string> writePicture(const std::filesystem::path& path, const Figure& figure,
                                        const std::atomic<bool>& cancelled) {
    const std::filesystem::path temporary = temporaryBeside(path);
    std::optional<std::string> problem;
    {
        std::ofstream file(temporary, std::ios::binary);
        if (!file) return std::string("cannot create a file in its folder: ") + std::strerror(errno);
        CancellableBuffer buffer(*file.rdbuf(), cancelled);
        std::ostream out(&buffer);
        try {
            renderSvg(figure, out);
        } catch (const SvgError& e) {
            problem = e.what();
        }
        out.flush();
        file.flush();
        // Tested before the stream state, because refused writes also leave out failed and would
        // read as a write error.
        if (!problem && cancelled.load()) problem = "interrupted";
        if (!problem && (!out || !file)) problem = std::string("cannot write it: ") + std::strerror(errno);
        // Closing writes out what is still buffered and can fail too, so the state is checked
        // again before the rename.
        file.close();
        if (!problem && !file) problem = std::string("cannot write it: ") + std::strerror(errno);
    }
    std::error_code error;
    if (!problem && !replaceFile(temporary, path, error)) problem = "cannot rename it into place: " + error.message();
    if (problem) std::filesystem::remove(temporary, error);
    return problem;
}

}  // namespace cfit_cli
