#include "app/config.h"

#include "store/files.h"
#include "trade/server_table.h"

namespace app {

const Config defaultConfig = {
    .Server = "intl_en",
    .Leagues = {},
    .Watch = false,
    .AutoSearch = true,
    .Status = "online",
    .MinPercent = 85,
    .ResultCount = 12,
    .PseudoRows = true,
    .AlwaysOnTop = false,
    .AdvancedCopy = true,
};

void writeConfig(json::Writer& w, const Config& cfg) {
  w.beginObject();
  w.key("server").string(cfg.Server);
  w.key("leagues").beginObject();
  for (const auto& [server, league] : cfg.Leagues) w.key(server).string(league);
  w.endObject();
  w.key("auto_watch_clipboard").boolean(cfg.Watch);
  w.key("auto_search").boolean(cfg.AutoSearch);
  w.key("status").string(cfg.Status);
  w.key("min_roll_percent").integer(cfg.MinPercent);
  w.key("result_count").integer(cfg.ResultCount);
  w.key("pseudo_rows").boolean(cfg.PseudoRows);
  w.key("always_on_top").boolean(cfg.AlwaysOnTop);
  w.key("advanced_copy").boolean(cfg.AdvancedCopy);
  w.endObject();
}

std::string encodeConfig(const Config& cfg, int indent) {
  json::Writer w({.indent = indent});
  writeConfig(w, cfg);
  return w.take();
}

std::optional<Config> configFromText(std::string_view text) {
  // Numbers stay number texts so that 85.0 or 1.5 fail as integers, exactly as an integer field
  // must; a top-level null decodes into the all-zero record without an error.
  auto parsed = json::parseStrict(text, /*keepNumberText=*/true);
  if (!parsed.value) return std::nullopt;
  static const json::Object kNoMembers;
  const json::Object* members = &kNoMembers;
  if (parsed.value->is_object()) {
    members = &parsed.value->get_ref<const json::Object&>();
  } else if (!parsed.value->is_null()) {
    return std::nullopt;
  }

  Config file;  // all zero: a missing boolean reads as false
  // ...except pseudo_rows and advanced_copy, newer than the config.json files written before them:
  // a file without one keeps its default rather than turning the feature off for everyone who
  // upgrades.
  file.PseudoRows = defaultConfig.PseudoRows;
  file.AdvancedCopy = defaultConfig.AdvancedCopy;
  bool leaguesPresent = false;
  json::RecordReader r(*members);
  r.text("server", file.Server)
      .textMap("leagues", file.Leagues, leaguesPresent)
      .boolean("auto_watch_clipboard", file.Watch)
      .boolean("auto_search", file.AutoSearch)
      .text("status", file.Status)
      .integer("min_roll_percent", file.MinPercent)
      .integer("result_count", file.ResultCount)
      .boolean("pseudo_rows", file.PseudoRows)
      .boolean("always_on_top", file.AlwaysOnTop)
      .boolean("advanced_copy", file.AdvancedCopy);
  if (!r.ok()) return std::nullopt;

  Config cfg = defaultConfig;
  if (trade::isServerKey(file.Server)) cfg.Server = file.Server;
  if (leaguesPresent) cfg.Leagues = std::move(file.Leagues);
  cfg.Watch = file.Watch;
  cfg.AutoSearch = file.AutoSearch;
  cfg.AdvancedCopy = file.AdvancedCopy;
  if (!file.Status.empty()) cfg.Status = file.Status;
  if (file.MinPercent > 0) cfg.MinPercent = file.MinPercent;
  if (file.ResultCount > 0) cfg.ResultCount = file.ResultCount;
  cfg.PseudoRows = file.PseudoRows;
  // AlwaysOnTop is checked for its type above but never taken: it has no effect.
  return cfg;
}

std::string configPath(std::string_view cacheDir) { return store::joinPath(cacheDir, "config.json"); }

}  // namespace app
