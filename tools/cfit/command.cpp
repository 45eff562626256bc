/*
 * Takes one subcommand from its options to a printed result. The constructor binds the
 * command-line options to members, so run() has to wait until the program has parsed its
 * arguments. run() then checks the options, reads the points, fits them while a monitor is polled,
 * and writes the drawing and the report. A failure goes to stderr and becomes the exit status,
 * before anything reaches stdout.
 */
#include "command.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform.hpp"

namespace cfit_cli {
namespace {

using Seconds = std::chrono::duration<double>;

std::variant<PointTable, InputError> readInput(const std::string& path, const ColumnLayout& layout) {
    if (path == "-") {
        readStdinAsBytes();
        return readPointTable(std::cin, layout);
    }
    // Read as bytes: the reader takes CR LF line ends itself.
    std::ifstream file(pathFromUtf8(path), std::ios::binary);
    if (!file) return InputError{0, "cannot open the file"};
    return readPointTable(file, layout);
}

void writeText(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t width = 0;
    // Values line up two columns past the longest label: with "innerRadius" (11) as the longest,
    // "time" (4) gets 9 spaces.
    for (const auto& row : rows) width = std::max(width, row.first.size());
    for (const auto& [label, value] : rows)
        std::cout << label << std::string(width + 2 - label.size(), ' ') << value << '\n';
}

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(pathFromUtf8(path), std::ios::binary);
    file << content;
    // Flushing brings out a write error here, where it can still be returned; a file that did not
    // open also ends up as false.
    return static_cast<bool>(file.flush());
}

}  // namespace

std::string hexCode(int32_t code) {
    char text[16];
    // Going through uint32_t shows a negative code by its bit pattern: -1 gives 0xFFFFFFFF.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(code)));
    return text;
}

Command::Command(CLI::App& program, const FamilyEntry& entry)
    : name_(entry.name), family_(entry.make()), command_(program.add_subcommand(entry.name, entry.description)) {
    // The parser keeps references to these members, so a Command must stay at its address until
    // parsing is done.
    command_->add_option("input", input_, "points file: CSV or whitespace-separated columns, - for stdin")
        ->capture_default_str();
    command_->add_option("--format", format_, "output format")
        ->check(CLI::IsMember({"json", "text"}))
        ->capture_default_str();
    command_->add_option("--svg", svgPath_, "also draw the points and the fit into this SVG file");
    timeoutOption_ = command_->add_option("--timeout", timeoutSeconds_,
                                          "stop a long search after this many seconds (exit 1)")
                         ->check(CLI::PositiveNumber);
    family_->addOptions(*command_);
}

std::string Command::sourceName() const { return input_ == "-" ? "<stdin>" : input_; }

// The monitor is null when the failure came before the search began.
int Command::reportFailure(cfit::Status status, const SearchMonitor* monitor) const {
    std::cerr << "cfit " << name_ << ": ";
    if (monitor && monitor->timedOut())
        std::cerr << "search stopped by --timeout " << timeoutSeconds_ << " s (at outer iteration "
                  << monitor->polls() << "): ";
    else
        std::cerr << "fit failed: ";
    std::cerr << status.name() << " (" << hexCode(status.code()) << "): " << status.message() << '\n';
    return kExitFitFailed;
}

int Command::run() {
    // Bad options are reported before any input is read, so nobody waits on stdin for them.
    if (const cfit::Status valid = family_->validate(); !valid.ok()) return reportFailure(valid, nullptr);

    auto read = readInput(input_, family_->columns());
    if (const auto* error = std::get_if<InputError>(&read)) {
        std::cerr << "cfit " << name_ << ": " << sourceName();
        if (error->line > 0) std::cerr << ':' << error->line;
        std::cerr << ": " << error->message << '\n';
        return kExitBadInput;
    }
    const PointTable& table = std::get<PointTable>(read);

    Report report;
    // The option tests true when it was given, so the default of 0 is not taken for a limit of
    // zero seconds.
    const std::optional<double> timeout =
        *timeoutOption_ ? std::optional<double>(timeoutSeconds_) : std::nullopt;
    SearchMonitor monitor(family_->plan(table.points.size()), timeout, stderrIsTerminal());
    const auto start = std::chrono::steady_clock::now();
    cfit::Status status;
    {
        // The callback refers to the monitor, which therefore lives outside this block; the scope
        // ends with the fit.
        cfit::AttentionScope attention([&monitor] { return monitor.poll(); });
        status = family_->fit(table, report);
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    monitor.finish();
    if (!status.ok()) return reportFailure(status, &monitor);

    if (!svgPath_.empty() && !writeFile(svgPath_, renderSvg(report.figure))) {
        std::cerr << "cfit " << name_ << ": cannot write " << svgPath_ << '\n';
        return kExitBadInput;
    }

    if (format_ == "text") {
        std::vector<std::pair<std::string, std::string>> rows{
            {"family", name_}, {"input", sourceName()}, {"points", std::to_string(table.points.size())}};
        rows.insert(rows.end(), report.rows.begin(), report.rows.end());
        rows.emplace_back("result", std::string(status.name()) + " (" + std::to_string(status.code()) + ")");
        char time[32];
        std::snprintf(time, sizeof time, "%.3f s", seconds);
        rows.emplace_back("time", time);
        writeText(rows);
    } else {
        nlohmann::ordered_json json{{"family", name_}, {"input", sourceName()}, {"points", table.points.size()}};
        // The family's keys land between the shared ones above and the result and time below.
        json.update(report.json);
        json["result"] = {{"code", status.code()}, {"name", status.name()}};
        json["seconds"] = seconds;
        // File names need not be UTF-8; bytes that are not become U+FFFD.
        std::cout << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    }
    return kExitOk;
}

}  // namespace cfit_cli
