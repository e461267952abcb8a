#include "trade/mod_rows.h"

#include <cmath>
#include <cstdio>
#include <string_view>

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

namespace {

// The row's value (the mean of the line's values, negative when negated) and its suggested bound.
void setValue(ModRow& row, const std::vector<double>& values, std::int64_t percent) {
  if (values.empty()) return;
  double sum = 0;
  for (double v : values) sum += v;
  double value = sum / static_cast<double>(values.size());
  if (row.Negated) value = -std::fabs(value);
  row.Value = value;
  const double bound = roundNice(value * static_cast<double>(percent) / 100);
  if (value < 0) {
    row.Max = bound;
  } else if (value > 0 && !row.StatID.empty()) {
    row.Min = bound;
  }
}

ModRow makeRow(const item::Mod& mod, const stats::StatMatch& match, const item::ParsedItem& item,
               std::int64_t percent) {
  ModRow row;
  row.Mod = mod;
  row.Text = mod.Text;
  row.Kind = mod.Kind;
  row.StatID = match.id;
  row.StatText = match.text;
  row.Negated = match.negated;
  setValue(row, mod.Values, percent);
  row.Enabled = enabledByDefault(item, mod.Kind, !row.StatID.empty());
  row.Tier = mod.Tier;
  return row;
}

std::string_view rightTrimmed(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Whether b's line directly follows a's in the item text: two consecutive lines of one section
// (a separator line, a header or another modifier between them would stand in the way). A line
// whose markup the parser removed is not found as it stands, and so pairs with nothing.
bool consecutiveLines(const item::ParsedItem& item, const item::Mod& a, const item::Mod& b) {
  std::string_view rest = item.RawText;
  std::string_view previous;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rightTrimmed(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!first && line == b.Raw && previous == a.Raw) return true;
    previous = line;
    first = false;
  }
  return false;
}

// The two lines as the one modifier of a two-line stat.
item::Mod joinedMod(const item::Mod& a, const item::Mod& b) {
  item::Mod m = a;
  m.Text.append("\n").append(b.Text);
  m.Values.insert(m.Values.end(), b.Values.begin(), b.Values.end());
  m.RollRanges.insert(m.RollRanges.end(), b.RollRanges.begin(), b.RollRanges.end());
  if (!m.Tier) m.Tier = b.Tier;
  m.Raw.append("\n").append(b.Raw);
  return m;
}

struct PseudoPart {
  std::string_view stat;  // the stat id without its kind
  double weight;
};

// The stat ids are the same in every kind (explicit, implicit, rune, ...) and on both sites.
constexpr PseudoPart kElementalParts[] = {
    {"stat_3372524247", 1},  // fire resistance
    {"stat_4220027924", 1},  // cold resistance
    {"stat_1671376347", 1},  // lightning resistance
    {"stat_2901986750", 3},  // all elemental resistances
};
constexpr PseudoPart kChaosParts[] = {{"stat_2923486259", 1}};
constexpr PseudoPart kAttributeParts[] = {
    {"stat_4080418644", 1},  // strength
    {"stat_3261801346", 1},  // dexterity
    {"stat_328541901", 1},   // intelligence
    {"stat_1379411836", 3},  // all attributes
};

struct PseudoSum {
  double total = 0;
  std::vector<std::size_t> rows;
};

template <std::size_t N>
PseudoSum sumOf(const std::vector<ModRow>& rows, const PseudoPart (&parts)[N]) {
  PseudoSum sum;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ModRow& row = rows[i];
    const std::size_t dot = row.StatID.find('.');
    if (dot == std::string::npos || !row.Value || row.Kind == "pseudo") continue;
    const std::string_view stat = std::string_view(row.StatID).substr(dot + 1);
    for (const PseudoPart& part : parts) {
      if (stat != part.stat) continue;
      sum.total += part.weight * *row.Value;
      sum.rows.push_back(i);
    }
  }
  return sum;
}

std::string formatValue(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// The stat text with the total in place of its value: "+#% total Elemental Resistance" with 75
// reads "+75% total Elemental Resistance".
std::string filledText(std::string_view statText, double value) {
  std::string text(statText);
  const std::size_t at = text.find('#');
  if (at == std::string::npos) return text;
  if (at > 0 && text[at - 1] == '+' && value < 0) {
    text.replace(at - 1, 2, formatValue(value));
  } else {
    text.replace(at, 1, formatValue(value));
  }
  return text;
}

void addTotal(const stats::StatDatabase& db, std::vector<ModRow>& rows, std::string_view id, const PseudoSum& sum,
              std::int64_t percent) {
  const std::string* statText = db.idText(id);
  if (!statText) return;
  // The total takes the place of the rows it sums: on when one of them was, so that lines whose
  // kind is off by default (a unique's runes, a rare's implicits) add no filter of their own.
  bool enabled = false;
  for (const std::size_t i : sum.rows) {
    enabled = enabled || rows[i].Enabled;
    rows[i].Enabled = false;
  }
  ModRow row;
  row.Text = filledText(*statText, sum.total);
  row.Kind = "pseudo";
  row.StatID = std::string(id);
  row.StatText = *statText;
  setValue(row, {sum.total}, percent);
  row.Enabled = enabled;
  rows.push_back(std::move(row));
}

}  // namespace

void addPseudoRows(const stats::StatDatabase& db, std::vector<ModRow>& rows, std::int64_t percent) {
  // All sums first: a total switches off its rows, never the input of another total.
  const PseudoSum elemental = sumOf(rows, kElementalParts);
  const PseudoSum chaos = sumOf(rows, kChaosParts);
  const PseudoSum attributes = sumOf(rows, kAttributeParts);
  if (elemental.rows.size() >= 2) {
    addTotal(db, rows, "pseudo.pseudo_total_elemental_resistance", elemental, percent);
    if (!chaos.rows.empty()) {
      PseudoSum all = elemental;
      all.total += chaos.total;
      all.rows.insert(all.rows.end(), chaos.rows.begin(), chaos.rows.end());
      addTotal(db, rows, "pseudo.pseudo_total_resistance", all, percent);
    }
  }
  if (attributes.rows.size() >= 2) addTotal(db, rows, "pseudo.pseudo_total_attributes", attributes, percent);
}

std::vector<ModRow> matchModsWith(const stats::StatDatabase& db, const item::ParsedItem& item,
                                  std::int64_t percent, bool pseudoRows) {
  std::vector<ModRow> rows;
  if (item.Rarity == "Currency") return rows;
  const std::set<std::string> flavour = flavourLinesWith(db, item);
  std::vector<const item::Mod*> mods;
  std::vector<stats::StatMatch> matches;
  mods.reserve(item.Mods.size());
  matches.reserve(item.Mods.size());
  for (const auto& mod : item.Mods) {
    if (flavour.count(mod.Text) != 0) continue;
    mods.push_back(&mod);
    matches.push_back(db.Match(mod.Text, mod.Kind, &item));
  }
  rows.reserve(mods.size());
  for (std::size_t i = 0; i < mods.size(); ++i) {
    const item::Mod& mod = *mods[i];
    if (matches[i].id.empty() && i + 1 < mods.size() && matches[i + 1].id.empty() && mods[i + 1]->Kind == mod.Kind &&
        consecutiveLines(item, mod, *mods[i + 1])) {
      const stats::StatMatch pair = db.MatchLines(mod.Text, mods[i + 1]->Text, mod.Kind, &item);
      if (!pair.id.empty()) {
        rows.push_back(makeRow(joinedMod(mod, *mods[i + 1]), pair, item, percent));
        ++i;
        continue;
      }
    }
    rows.push_back(makeRow(mod, matches[i], item, percent));
  }
  if (pseudoRows) addPseudoRows(db, rows, percent);
  return rows;
}

}  // namespace trade
