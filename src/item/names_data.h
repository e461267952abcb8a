#pragma once
#include <optional>
#include <string_view>
namespace embed {
// The built-in names document (names.json).
std::optional<std::string_view> item_file(std::string_view name);
}
