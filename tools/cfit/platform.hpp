// What the program does differently on Windows: there the command line is
// read as UTF-16 and passed on as UTF-8, file names are UTF-8 turned into
// wide paths, and standard input is read as bytes. On other systems the
// arguments and names are used as they are.
#pragma once

#include <filesystem>
#include <string>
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

}  // namespace cfit_cli
