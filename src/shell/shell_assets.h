#pragma once
#include <optional>
#include <string_view>
namespace embed {
// The shell's built-in files: "orrelin.ico", the icon file of the tray and the executable.
std::optional<std::string_view> shell_file(std::string_view name);
}
