// One subcommand of the program: the options every family shares, the
// family's own, and the run from input to output.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "family.hpp"

namespace cfit_cli {

// Exit statuses of the program.
constexpr int kExitOk = 0;
constexpr int kExitFitFailed = 1;
constexpr int kExitBadInput = 2;

class Command {
public:
    Command(CLI::App& program, const FamilyEntry& entry);

    bool selected() const { return command_->parsed(); }
    int run();

private:
    int reportFailure(cfit::Status status, const SearchMonitor* monitor) const;
    std::string sourceName() const;

    std::string name_;
    std::unique_ptr<Family> family_;
    CLI::App* command_;
    std::string input_ = "-";
    std::string format_ = "json";
    std::string svgPath_;
    double timeoutSeconds_ = 0;
    CLI::Option* timeoutOption_ = nullptr;
};

// "0x80000582"
std::string hexCode(int32_t code);

}  // namespace cfit_cli
