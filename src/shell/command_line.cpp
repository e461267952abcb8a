#include "shell/command_line.h"

namespace shell {

namespace {

void appendArgument(std::string& out, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    out += arg;
    return;
  }
  out.push_back('"');
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are escapes: double them, then escape the quote itself.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Before the closing quote the same holds.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
}

}  // namespace

std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string out = "\"" + program + "\"";
  for (const std::string& arg : args) {
    out.push_back(' ');
    appendArgument(out, arg);
  }
  return out;
}

}  // namespace shell
