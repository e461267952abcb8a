#pragma once
#include <optional>
#include <string_view>
namespace embed {
// The built-in stat lists: "data/stats_en.json" and "data/stats_zh.json".
std::optional<std::string_view> trade_file(std::string_view name);
}
