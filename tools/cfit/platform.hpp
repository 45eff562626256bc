// What the program does differently on Windows: there the command line is
// read as UTF-16 and passed on as UTF-8, file names are UTF-8 turned into
// wide paths, and standard input is read as bytes. On other systems the
// arguments and names are used as they are.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace cfit_cli {

// The program's arguments, argv[0] first, as UTF-8. On Windows argv holds
// them in the ANSI code page, which cannot spell every file name.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// The path a UTF-8 file name stands for.
std::filesystem::path pathFromUtf8(const std::string& name);

// Standard input delivers every byte: no CR LF folding and no end of input
// at a Ctrl-Z byte, as on every other system.
void readStdinAsBytes();

// The process's id, for names of temporary files.
long long processId();

// Renames from over to, replacing a file that is there (on Windows too,
// where a plain rename refuses to).
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

// While installed, the first Ctrl-C (SIGINT; on Windows the console's
// Ctrl-C or Ctrl-Break) calls onInterrupt, which must be safe in a signal
// handler, and then the next one ends the program as usual; installing it
// again arms it for one more.
void installInterruptHandler(void (*onInterrupt)());
void removeInterruptHandler();

}  // namespace cfit_cli
