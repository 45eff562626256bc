// cfit: fits geometric models to 2-D points from a file or standard input.
// One subcommand per fit family; see families/.
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "command.hpp"
#include "platform.hpp"

int main(int argc, char** argv) {
    CLI::App program{"Fits geometric models to 2-D points read as CSV or whitespace-separated columns.\n"
                     "Writes the fit as JSON (or a text table) and optionally draws it as SVG.\n"
                     "Exit status: 0 fitted, 1 the fit failed or was stopped, 2 bad usage or input,\n"
                     "3 the result was written but not the picture, 4 the result could not be written.",
                     "cfit"};
    program.set_version_flag("--version", cfit_version());
    // Options are spelled the same everywhere, so on Windows too a name
    // starting with '/' is a file, not an option.
    program.allow_windows_style_options(false);
    program.require_subcommand(1);

    std::vector<std::unique_ptr<cfit_cli::Command>> commands;
    for (const auto& family : cfit_cli::registeredFamilies())
        commands.push_back(std::make_unique<cfit_cli::Command>(program, family));

    std::vector<std::string> arguments = cfit_cli::utf8Arguments(argc, argv);
    std::vector<char*> argumentPointers;
    for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
    try {
        program.parse(static_cast<int>(argumentPointers.size()), argumentPointers.data());
    } catch (const CLI::ParseError& e) {
        const int code = program.exit(e);
        // --help and --version write to standard output: a lost one fails.
        std::cout.flush();
        if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::cerr << "cfit: cannot write to standard output\n";
            return cfit_cli::kExitOutputFailed;
        }
        return code == 0 ? cfit_cli::kExitOk : cfit_cli::kExitBadInput;
    }
    // A failure the commands do not report themselves (out of memory on a
    // huge input, an unwritable output) ends with a message, not an abort.
    try {
        for (const auto& command : commands)
            if (command->selected()) return command->run();
    } catch (const std::exception& e) {
        std::cerr << "cfit: " << e.what() << '\n';
        return cfit_cli::kExitFitFailed;
    }
    return cfit_cli::kExitBadInput;
}
