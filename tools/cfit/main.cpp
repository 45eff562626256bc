// cfit: fits geometric models to 2-D points from a file or standard input.
// One subcommand per fit family; see families/.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "command.hpp"
#include "platform.hpp"

namespace {

// The subcommands, for messages: "circle, ellipse, line, parabola or register".
std::string listedFamilies(const char* last) {
    const auto families = cfit_cli::registeredFamilies();
    std::string text;
    for (std::size_t i = 0; i < families.size(); ++i) {
        if (i > 0) text += i + 1 == families.size() ? std::string(" ") + last + " " : ", ";
        text += families[i].name;
    }
    return text;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The refusal of a first argument that names no subcommand, with the
// nearest name when one is close (two edits, or a start of it).
std::optional<std::string> unknownSubcommand(const std::vector<std::string>& arguments) {
    const auto first = std::find_if(arguments.begin() + 1, arguments.end(),
                                    [](const std::string& a) { return a.empty() || a[0] != '-'; });
    if (first == arguments.end()) return std::nullopt;
    std::string nearest;
    std::size_t nearestDistance = 3;
    for (const auto& family : cfit_cli::registeredFamilies()) {
        if (family.name == *first) return std::nullopt;
        const std::size_t distance =
            !first->empty() && family.name.starts_with(*first) ? 1 : editDistance(*first, family.name);
        if (distance < nearestDistance) {
            nearest = family.name;
            nearestDistance = distance;
        }
    }
    const std::string refusal = "unknown subcommand \"" + *first + "\"";
    if (!nearest.empty()) return refusal + "; did you mean \"" + nearest + "\"?";
    return refusal + "; the subcommands are " + listedFamilies("and");
}

// CLI11's parse errors in the program's words: "cfit line: " before the
// message, a value that does not convert named with its option.
std::string parseRefusal(const CLI::App* program, const CLI::Error& error) {
    const CLI::App* selected = program->get_subcommands().empty() ? nullptr : program->get_subcommands().front();
    std::string message = error.what();
    if (selected == nullptr && error.get_name() == "RequiredError")
        message = "a subcommand is required: " + listedFamilies("or");
    constexpr std::string_view kConversion = "Could not convert: ";
    if (const auto equals = message.find(" = ");
        selected != nullptr && message.starts_with(kConversion) && equals != std::string::npos) {
        const std::string name = message.substr(kConversion.size(), equals - kConversion.size());
        const std::string value = message.substr(equals + 3);
        const CLI::Option* option = selected->get_option_no_throw(name);
        const bool integer = option != nullptr && option->get_type_name() == "INT";
        message = name + " " + value + (integer ? ": needs a whole number up to 2147483647" : ": needs a number");
    }
    // "--format: xml not in {json,text}" as "--format xml: not json or text".
    constexpr std::string_view kNotIn = " not in {";
    if (const auto colon = message.find(": "), notIn = message.find(kNotIn);
        message.starts_with("--") && colon != std::string::npos && notIn != std::string::npos && notIn > colon &&
        message.ends_with("}")) {
        std::string choices = message.substr(notIn + kNotIn.size(), message.size() - 1 - notIn - kNotIn.size());
        if (const auto lastComma = choices.rfind(','); lastComma != std::string::npos)
            choices.replace(lastComma, 1, " or ");
        for (std::size_t comma = choices.find(','); comma != std::string::npos; comma = choices.find(',', comma + 2))
            choices.replace(comma, 1, ", ");
        message = message.substr(0, colon) + " " + message.substr(colon + 2, notIn - colon - 2) + ": not " + choices;
    }
    constexpr std::string_view kExtra = "The following argument was not expected: ";
    if (message.starts_with(kExtra) && message.size() > kExtra.size() && message[kExtra.size()] == '-')
        message = "unknown option " + message.substr(kExtra.size());
    if (!message.empty() && !message.starts_with("--"))
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    return cfit_cli::usageRefusal(selected == nullptr ? "" : selected->get_name(), message);
}

}  // namespace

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
    program.failure_message(parseRefusal);

    std::vector<std::unique_ptr<cfit_cli::Command>> commands;
    for (const auto& family : cfit_cli::registeredFamilies())
        commands.push_back(std::make_unique<cfit_cli::Command>(program, family));

    std::vector<std::string> arguments = cfit_cli::utf8Arguments(argc, argv);
    if (const auto refusal = unknownSubcommand(arguments)) {
        std::cerr << cfit_cli::usageRefusal("", *refusal);
        return cfit_cli::kExitBadInput;
    }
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
