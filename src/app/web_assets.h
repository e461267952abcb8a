#pragma once
#include <optional>
#include <string_view>
namespace embed {
// The page and its assets, built into the program (index.html).
std::optional<std::string_view> app_file(std::string_view name);
}
