// The user's settings and their file config.json in the cache folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace app {

struct Config {
  std::string Server;                          // "server"
  std::map<std::string, std::string> Leagues;  // "leagues": server key -> league id
  bool Watch = false;                          // "auto_watch_clipboard"
  bool AutoSearch = false;                     // "auto_search"
  std::string Status;                          // "status"
  std::int64_t MinPercent = 0;                 // "min_roll_percent"
  std::int64_t ResultCount = 0;                // "result_count"
  bool PseudoRows = false;                     // "pseudo_rows": pseudo totals among the filter rows
  bool AlwaysOnTop = false;                    // "always_on_top": written, never read back
  bool AdvancedCopy = false;                   // "advanced_copy": the hot key copies with Ctrl+Alt+C
};

// The defaults; a copy of it is a fresh record with an empty Leagues map.
extern const Config defaultConfig;

// Writes cfg as a record, members in field order.
void writeConfig(json::Writer& w, const Config& cfg);

// cfg as JSON text: compact (indent 0) or indented by `indent` spaces, as config.json is.
std::string encodeConfig(const Config& cfg, int indent = 0);

// The settings a config.json text yields: nullopt when the text must count for nothing
// (malformed JSON, a wrongly typed member), else the defaults overlaid with the usable members.
std::optional<Config> configFromText(std::string_view text);

// config.json is read up to this size; a larger file counts as unreadable.
inline constexpr std::size_t kMaxConfigBytes = 1024u * 1024u;

// The path of config.json in the cache folder.
std::string configPath(std::string_view cacheDir);

}  // namespace app
