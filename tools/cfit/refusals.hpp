// The usage refusals the families share, in one voice: the option as the
// user gave it, then what it must be ("--ignore -1: the number of points to
// exclude cannot be negative"). Thrown as CLI::ValidationError: while
// parsing, main() prints them; from Family::refuseInput, Command::run does.
// Either way the program exits 2 before anything is fitted.
#pragma once

#include <cstddef>
#include <string>

#include <CLI/CLI.hpp>

namespace cfit_cli {

[[noreturn]] inline void refuse(const std::string& message) { throw CLI::ValidationError(message); }

// "--rms-limit -1": the option's last value as typed.
inline std::string given(const CLI::App& command, const std::string& name) {
    const CLI::Option* option = command.get_option_no_throw(name);
    if (option == nullptr || option->results().empty()) return name;
    return name + " " + option->results().back();
}

inline bool wasGiven(const CLI::App& command, const std::string& name) {
    const CLI::Option* option = command.get_option_no_throw(name);
    return option != nullptr && option->count() > 0;
}

inline void refuseNegativeIgnore(const CLI::App& command, int numIgnore) {
    if (numIgnore < 0) refuse(given(command, "--ignore") + ": the number of points to exclude cannot be negative");
}

// NaN passes: the library accepts every fit under it.
inline void refuseNegativeRmsLimit(const CLI::App& command, double rmsLimit) {
    if (rmsLimit < 0.0) refuse(given(command, "--rms-limit") + ": the limit cannot be negative");
}

// --ignore leaves fewer points than `shape` keeps at least ("a line", 2).
inline void refuseIgnoreBeyondPoints(int numIgnore, std::size_t points, const std::string& shape, std::size_t keeps) {
    if (numIgnore <= 0 || points >= keeps + static_cast<std::size_t>(numIgnore)) return;
    std::string message = "--ignore " + std::to_string(numIgnore) + ": the input has " + std::to_string(points) +
                          (points == 1 ? " point" : " points") + " and " + shape + " keeps at least " +
                          std::to_string(keeps);
    if (points >= keeps) message += ": exclude at most " + std::to_string(points - keeps);
    refuse(message);
}

}  // namespace cfit_cli
