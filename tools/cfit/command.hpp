// One subcommand of the program: the options every family shares, the
// family's own, and the run from input to output.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "family.hpp"

namespace cfit_cli {

// Exit statuses of the program. When several apply, the one listed later
// wins, except the picture's, which only a complete result reports.
constexpr int kExitOk = 0;
constexpr int kExitPictureFailed = 3;  // the result was written, the picture was not
constexpr int kExitFitFailed = 1;      // failed, refused or stopped (a best so far may be written)
constexpr int kExitBadInput = 2;
constexpr int kExitOutputFailed = 4;   // the result could not be written to standard output

class Command {
public:
    Command(CLI::App& program, const FamilyEntry& entry);

    bool selected() const { return command_->parsed(); }
    int run();

private:
    int reportFailure(cfit::Status status) const;
    void reportStop(cfit::Status status, bool printed) const;
    bool writeResult(const PointTable& table, const Report& report, cfit::Status status, double seconds,
                     std::string& error) const;
    std::string sourceName() const;

    std::string name_;
    std::unique_ptr<Family> family_;
    CLI::App* command_;
    std::string input_ = "-";
    std::string format_ = "json";
    std::string svgPath_;
    std::string timeoutText_;  // as given: messages quote it
    double timeoutSeconds_ = 0;
    CLI::Option* timeoutOption_ = nullptr;
    mutable bool interrupted_ = false;
};

// "0x80000582"
std::string hexCode(int32_t code);

// The text of a usage refusal (exit 2): "cfit line: MESSAGE" and where the
// options are listed; an empty subcommand stands for the program itself.
std::string usageRefusal(const std::string& subcommand, const std::string& message);

}  // namespace cfit_cli
