/*
 * Carries one subcommand from parsed options to exit status. Constructing a Command binds the
 * shared options and the family's own to members, and run() later reads them, loads the points,
 * lets the family check them and fit, and then writes the result before the picture. Ctrl-C and
 * --timeout both act on one stop token that the fit's thread watches, while a separate atomic flag
 * remembers the Ctrl-C for the messages and for the picture. Results go to standard output, and
 * refusals, failures and stop notices go to standard error.
 */
#include "command.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>

#include "output.hpp"
#include "platform.hpp"
#include "search_monitor.hpp"

namespace cfit_cli {
namespace {

using Seconds = std::chrono::duration<double>;

// What Ctrl-C reaches: the token of the running fit, and a flag for the
// writing of the picture. Both are lock-free atomics, safe in a handler.
std::atomic<cfit_stopToken*> interruptedToken{nullptr};
std::atomic<bool> interruptRequested{false};

// The flag is set even when no token is published, so a Ctrl-C while the picture is being written
// still counts.
void onInterrupt() {
    interruptRequested.store(true);
    if (cfit_stopToken* token = interruptedToken.load()) cfit_stopToken_requestStop(token);
}

// Ctrl-C stops the fit (and the picture) for the scope's lifetime.
class InterruptScope {
public:
    // The token is published before the handler goes in, so a Ctrl-C right after the installation
    // already finds it. The destructor undoes this in reverse: no handler can then run with a
    // token about to go away.
    explicit InterruptScope(const StopToken& token) {
        interruptedToken.store(token.get());
        installInterruptHandler(&onInterrupt);
    }
    ~InterruptScope() {
        removeInterruptHandler();
        interruptedToken.store(nullptr);
    }
    // After a Ctrl-C has stopped the fit, the next one stops the picture.
    void rearm() {
        // Clears the flag, so the caller must copy it first; left set, it would make the picture
        // look interrupted from the start.
        interruptRequested.store(false);
        installInterruptHandler(&onInterrupt);
    }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// The fit's thread watches the token: every search checks it between its
// attention polls.
class WatchedScope {
public:
    explicit WatchedScope(const StopToken& token) { cfit_stopToken_install(token.get()); }
    // Installs no token rather than the one before it, so these scopes must not be nested on a
    // thread.
    ~WatchedScope() { cfit_stopToken_install(nullptr); }
    WatchedScope(const WatchedScope&) = delete;
    WatchedScope& operator=(const WatchedScope&) = delete;
};

std::variant<PointTable, InputError> readInput(const std::string& path, const ColumnLayout& layout) {
    if (path == "-") {
        readStdinAsBytes();
        return readPointTable(std::cin, layout);
    }
    const std::filesystem::path name = pathFromUtf8(path);
    // A folder opens as a file on some systems and reads as empty there.
    std::error_code ignored;
    // The overload with an error code does not throw: a path that cannot be examined counts as no
    // folder and goes on to the open below, which reports the reason.
    if (std::filesystem::is_directory(name, ignored)) return InputError{0, "is a folder, not a file of points"};
    // Read as bytes: the reader takes CR LF line ends itself.
    errno = 0;
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        // Copied before the message is built, since later calls may change errno. It was zeroed
        // before the open, so a zero here means that the stream gave no reason.
        const int reason = errno;
        if (reason == 0) return InputError{0, "cannot open the file"};
        return InputError{0, "cannot open the file: " + std::generic_category().message(reason)};
    }
    return readPointTable(file, layout);
}

void writeText(Output& out, const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    // Values start two columns after the longest label: if that is "roundness" (9), the width is 9
    // and "center" (6) is followed by 9 + 2 - 6 = 5 spaces.
    for (const auto& [label, value] : rows) out.write(label + std::string(width + 2 - label.size(), ' ') + value + '\n');
}

// --timeout: a number of seconds above 0; a huge one (or inf) is no limit.
std::optional<double> timeoutSeconds(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The whole text must be a number, so "5s" is refused. The negated comparison refuses NaN
    // along with zero and negative values.
    if (text.empty() || end != text.c_str() + text.size() || !(seconds > 0)) return std::nullopt;
    return seconds;
}

}  // namespace

std::string usageRefusal(const std::string& subcommand, const std::string& message) {
    const std::string program = subcommand.empty() ? "cfit" : "cfit " + subcommand;
    return program + ": " + message + "\nRun \"" + program + " --help\" for the " +
           (subcommand.empty() ? "subcommands" : "options") + ".\n";
}

std::string hexCode(int32_t code) {
    char text[16];
    // The cast to unsigned shows a negative code as its 32-bit pattern, -1 as 0xFFFFFFFF. That is
    // 10 characters and the terminator, within the 16 reserved.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(code)));
    return text;
}

// The options keep references to these members, so a Command must stay at its address until
// parsing is over.
Command::Command(CLI::App& program, const FamilyEntry& entry)
    : name_(entry.name), family_(entry.make()), command_(program.add_subcommand(entry.name, entry.description)) {
    command_->add_option("input", input_, "points file: CSV or whitespace-separated columns, - for stdin")
        ->capture_default_str();
    command_->add_option("--format", format_, "output format")
        ->check(CLI::IsMember({"json", "text"}))
        ->capture_default_str();
    command_->add_option("--svg", svgPath_, "also draw the points and the fit into this SVG file");
    // Checked by run(), which refuses a bad value in the words of the other refusals.
    timeoutOption_ = command_->add_option("--timeout", timeoutText_,
                                          "stop a long search after this many seconds (exit 1; 1e9 or more: no limit)")
                         ->type_name("SECONDS");
    family_->addOptions(*command_);
}

std::string Command::sourceName() const { return input_ == "-" ? "<stdin>" : input_; }

int Command::reportFailure(cfit::Status status) const {
    std::cerr << "cfit " << name_ << ": fit failed: " << status.name() << " (" << hexCode(status.code())
              << "): " << status.message() << '\n';
    return kExitFitFailed;
}

void Command::reportStop(cfit::Status status, bool printed) const {
    std::cerr << "cfit " << name_ << ": ";
    // The Ctrl-C is tested first, so it is named as the cause even if the deadline passed as well.
    if (interrupted_)
        std::cerr << "search interrupted (Ctrl-C): ";
    else if (status.code() == cfit_err_deadlinePassed)
        std::cerr << "search timed out after " << timeoutText_ << " s (--timeout): ";
    else
        std::cerr << "search stopped: ";
    std::cerr << status.name() << " (" << hexCode(status.code()) << "): " << status.message();
    std::cerr << (printed ? "; the output is the best result found so far\n" : "; no result is printed\n");
}

bool Command::writeResult(const PointTable& table, const Report& report, cfit::Status status, double seconds,
                          std::string& error) const {
    Output out(stdout);
    const bool stopped = stoppedSearch(status);
    const char* stoppedBy = interrupted_ ? "interrupt" : "timeout";
    if (format_ == "text") {
        std::vector<std::pair<std::string, std::string>> rows{
            {"family", name_}, {"input", sourceName()}, {"points", std::to_string(table.rows)}};
        rows.insert(rows.end(), report.rows.begin(), report.rows.end());
        if (stopped) rows.emplace_back("stopped", std::string(stoppedBy) + ", best so far");
        rows.emplace_back("result", std::string(status.name()) + " (" + std::to_string(status.code()) + ")");
        char time[32];
        std::snprintf(time, sizeof time, "%.3f s", seconds);
        rows.emplace_back("time", time);
        writeText(out, rows);
    } else {
        nlohmann::ordered_json json{{"family", name_}, {"input", sourceName()}, {"points", table.rows}};
        // The family's keys follow the shared ones and replace those of the same name. The keys
        // assigned below come last, so "result" and "seconds" are this function's own.
        json.update(report.json);
        if (stopped) json["stopped"] = stoppedBy;
        json["result"] = {{"code", status.code()}, {"name", status.name()}};
        json["seconds"] = seconds;
        // File names need not be UTF-8; bytes that are not become U+FFFD.
        writeJson(out, json, report);
    }
    const bool written = out.finish();
    error = out.error();
    return written;
}

int Command::run() {
    if (*timeoutOption_) {
        const std::optional<double> seconds = timeoutSeconds(timeoutText_);
        if (!seconds) {
            std::cerr << usageRefusal(name_, "--timeout " + timeoutText_ +
                                                 ": needs a number of seconds above 0 (1e9 or more, or inf: no limit)");
            return kExitBadInput;
        }
        timeoutSeconds_ = *seconds;
    }
    // The options' ranges are refused as usage while parsing; this is the
    // library's own check, kept for what the options may still combine.
    if (const cfit::Status valid = family_->validate(); !valid.ok()) return reportFailure(valid);

    auto read = readInput(input_, family_->columns());
    if (const auto* error = std::get_if<InputError>(&read)) {
        std::cerr << "cfit " << name_ << ": " << sourceName();
        if (error->line > 0) std::cerr << ':' << error->line;
        std::cerr << ": " << error->message << '\n';
        return kExitBadInput;
    }
    const PointTable& table = std::get<PointTable>(read);
    // These refusals depend on the number of points, so they cannot be made while parsing, but
    // they are worded and exit like the others.
    try {
        family_->refuseInput(table);
    } catch (const CLI::ValidationError& refusal) {
        std::cerr << usageRefusal(name_, refusal.what());
        return kExitBadInput;
    }

    Report report;
    report.drawing = !svgPath_.empty();
    // Declared before the scopes that publish it, so it is destroyed after them. The limit is set
    // once the input has been read.
    StopToken token;
    if (*timeoutOption_) cfit_stopToken_setTimeout(token.get(), timeoutSeconds_);
    // Cleared before the handler is installed; clearing it afterwards could lose an early Ctrl-C.
    interruptRequested.store(false);
    InterruptScope interrupt(token);
    const auto start = std::chrono::steady_clock::now();
    cfit::Status status;
    {
        // The block ends the watch and the monitor as soon as the fit returns, so neither is
        // active while results and messages are written.
        SearchMonitor monitor(token, stderrIsTerminal());
        const WatchedScope watched(token);
        status = family_->fit(table, report);
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    // Saved before rearm() clears the flag. A Ctrl-C that came too late to stop the fit also sets
    // this, so the status decides whether the search counts as stopped.
    interrupted_ = interruptRequested.load();
    if (interrupted_) interrupt.rearm();
    const bool stopped = stoppedSearch(status);
    // Goes on for a success, and for a stopped search that left a result in the report. Everything
    // else ends here with nothing on standard output.
    if (!status.ok() && !(stopped && report.hasResult())) {
        if (stopped) {
            reportStop(status, false);
            return kExitFitFailed;
        }
        return reportFailure(status);
    }

    // The result first: a picture that cannot be written loses nothing else.
    std::string outputError;
    const bool written = writeResult(table, report, status, seconds, outputError);
    if (!written)
        std::cerr << "cfit " << name_ << ": cannot write the result to standard output: " << outputError << '\n';
    if (stopped) reportStop(status, written);
    bool pictureWritten = true;
    if (stopped) report.figure.title += " (stopped: best so far)";
    if (!svgPath_.empty()) {
        if (const auto problem = writePicture(pathFromUtf8(svgPath_), report.figure, interruptRequested)) {
            std::cerr << "cfit " << name_ << ": the picture " << svgPath_ << " was not written: " << *problem
                      << '\n';
            pictureWritten = false;
        }
    }
    // A lost result outranks a stop, and a stop outranks a lost picture: a stopped search whose
    // picture also failed exits with 1, not 3.
    if (!written) return kExitOutputFailed;
    if (stopped) return kExitFitFailed;
    return pictureWritten ? kExitOk : kExitPictureFailed;
}

}  // namespace cfit_cli
