// A Windows program receives one command line and splits it into arguments itself (the C
// runtime's rules, which CommandLineToArgvW shares). Starting a program with an argument list
// means writing that line so that the split gives the list back exactly.
#pragma once
#include <string>
#include <vector>

namespace shell {

// The program path and the arguments as one command line (UTF-8). The path is only wrapped in
// quotes (its splitting knows no escapes, and a path holds no quote); each argument is left as
// it is when it is not empty and has no space, tab or quote, else quoted with its backslashes
// doubled wherever they come before a quote.
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace shell
