#include "trade/mod_rows.h"

#include <cmath>

#include <re2/re2.h>

#include "item/item_json.h"
#include "item/mod_line.h"
#include "stats/stat_database.h"
#include "text/utf8.h"

namespace trade {

namespace {

bool isOneOf(const std::string& s, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (s == w) return true;
  }
  return false;
}

bool enabledByDefault(const item::ParsedItem& item, const std::string& kind, bool matched) {
  if (!matched) return false;
  if (item.IsWaystone()) return true;
  if (isOneOf(item.Rarity, {"Unique", "Normal", "Magic"})) return kind == "explicit";
  return isOneOf(kind, {"explicit", "fractured", "desecrated", "crafted"});
}

}  // namespace

const re2::RE2& helpLinePattern() {
  static const re2::RE2 pattern(
      "^(Right|Left|Shift|Place|Can be used|Used|點擊|按|放置|將此|可以使用|可用於)");
  return pattern;
}

double roundNice(double x) {
  if (std::fabs(x) >= 10) return std::trunc(x);
  return item::pyRound(x, 1);
}

bool isBlank(const json::Value& v) {
  if (v.is_null() || v.is_discarded()) return true;
  if (v.is_string()) return text::trim(v.get_ref<const std::string&>()).empty();
  return false;
}

void writeModRow(json::Writer& w, const ModRow& row) {
  w.beginObject();
  if (row.Mod) {
    w.key("mod");
    item::writeMod(w, *row.Mod);
  }
  w.key("text").string(row.Text);
  w.key("kind").string(row.Kind);
  w.key("stat_id").string(row.StatID);
  w.key("stat_text").string(row.StatText);
  w.key("negated").boolean(row.Negated);
  w.key("value").optNumber(row.Value);
  w.key("min").value(row.Min);
  w.key("max").value(row.Max);
  w.key("enabled").boolean(row.Enabled);
  w.key("tier").optInteger(row.Tier);
  w.endObject();
}

std::string encodeModRow(const ModRow& row) {
  json::Writer w;
  writeModRow(w, row);
  return w.take();
}

ModRow modRowFromPage(const json::Value& v) {
  ModRow row;
  if (!v.is_object()) return row;
  auto text = [&](const char* key, std::string& out) {
    const auto it = v.find(key);
    if (it != v.end() && it->is_string()) out = it->get<std::string>();
  };
  text("text", row.Text);
  text("kind", row.Kind);
  text("stat_id", row.StatID);
  if (const auto it = v.find("min"); it != v.end()) row.Min = *it;
  if (const auto it = v.find("max"); it != v.end()) row.Max = *it;
  if (const auto it = v.find("enabled"); it != v.end() && it->is_boolean()) row.Enabled = it->get<bool>();
  return row;
}

std::set<std::string> flavourLinesWith(const stats::StatDatabase& db, const item::ParsedItem& item) {
  std::set<std::string> lines;
  if (item.Rarity != "Unique") return lines;
  for (auto it = item.Mods.rbegin(); it != item.Mods.rend(); ++it) {
    if (isOneOf(it->Kind, {"rune", "implicit", "enchant"})) break;
    if (!db.Match(it->Text, it->Kind, &item).id.empty()) break;
    // A usage hint among the lore lines keeps its row; the walk goes on past it.
    if (re2::RE2::PartialMatch(it->Text, helpLinePattern())) continue;
    lines.insert(it->Text);
  }
  return lines;
}

std::vector<ModRow> matchModsWith(const stats::StatDatabase& db, const item::ParsedItem& item,
                                  std::int64_t percent) {
  std::vector<ModRow> rows;
  if (item.Rarity == "Currency") return rows;
  const std::set<std::string> flavour = flavourLinesWith(db, item);
  rows.reserve(item.Mods.size());
  for (const auto& mod : item.Mods) {
    if (flavour.count(mod.Text) != 0) continue;
    const auto match = db.Match(mod.Text, mod.Kind, &item);
    ModRow row;
    row.Mod = mod;
    row.Text = mod.Text;
    row.Kind = mod.Kind;
    row.StatID = match.id;
    row.StatText = match.text;
    row.Negated = match.negated;
    const bool matched = !row.StatID.empty();
    if (!mod.Values.empty()) {
      double sum = 0;
      for (double v : mod.Values) sum += v;
      double value = sum / static_cast<double>(mod.Values.size());
      if (row.Negated) value = -std::fabs(value);
      row.Value = value;
      const double bound = roundNice(value * static_cast<double>(percent) / 100);
      if (value < 0) {
        row.Max = bound;
      } else if (value > 0 && matched) {
        row.Min = bound;
      }
    }
    row.Enabled = enabledByDefault(item, mod.Kind, matched);
    row.Tier = mod.Tier;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace trade
