// Filter rows: one row per modifier line of an item, with the trade stat it matched, the item's
// value, a suggested bound and whether the filter is on. The page shows and edits them and sends
// them back for the search; the query builder turns the rows that are on into stat filters.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "item/parsed_item.h"
#include "json/json.h"

namespace stats {
class StatDatabase;
}

namespace re2 {
class RE2;
}

namespace trade {

struct ModRow {
  // The line the row was made from. A copy rather than a pointer into the item, so that rows
  // may outlive the parsed item; absent in rows sent back by the page.
  std::optional<item::Mod> Mod;
  std::string Text;
  std::string Kind;
  std::string StatID;    // empty when nothing matched
  std::string StatText;  // the stat as the trade site writes it; empty when nothing matched
  bool Negated = false;  // matched through the swapped (decrease/increase) variant
  std::optional<double> Value;  // mean of the line's values, negative when negated
  json::Value Min;  // null when absent; from the page also a text (what the user typed)
  json::Value Max;
  bool Enabled = false;
  std::optional<std::int64_t> Tier;
};

// The row's JSON record in field order; "mod" is left out when absent. A Min or Max that cannot
// be written (a non-finite number) turns w.ok() false.
void writeModRow(json::Writer& w, const ModRow& row);
std::string encodeModRow(const ModRow& row);

// A row as the page sends it back: "text", "kind", "stat_id" when they are texts, "min" and
// "max" unchanged, "enabled" when it is a bool. Anything that is no object gives an empty row.
ModRow modRowFromPage(const json::Value& v);

// The rows of an item in item order, matched against db with the bound at `percent` percent of
// the item's value. Currency gets no rows; unmatched lines get rows that are off. Two
// consecutive unmatched lines of one section that together are one of the site's two-line
// stats become one row (its text the two lines joined by a line break). With pseudoRows (the
// "pseudo_rows" setting), pseudo totals follow the item's rows: see addPseudoRows.
std::vector<ModRow> matchModsWith(const stats::StatDatabase& db, const item::ParsedItem& item,
                                  std::int64_t percent, bool pseudoRows = true);

// Appends the site's pseudo totals of plain sums over the rows' own matched values (kind
// "pseudo", bound at `percent` percent), each switching off the rows it sums and on when one of
// them was on: total
// elemental resistance for two or more fire, cold, lightning and all-elemental lines (fire +
// cold + lightning + 3 x all elemental), total resistance when chaos resistance is there too,
// and total attributes for two or more strength, dexterity, intelligence and all-attribute
// lines. A total the database does not list is left out.
void addPseudoRows(const stats::StatDatabase& db, std::vector<ModRow>& rows, std::int64_t percent);

// The trailing lore lines of a unique (texts that get no row).
std::set<std::string> flavourLinesWith(const stats::StatDatabase& db, const item::ParsedItem& item);

// A suggested bound: the fraction dropped toward zero from a magnitude of 10 up, else one
// decimal, half to even.
double roundNice(double x);

// True for null (absent) and for a text that is empty after trimming white space.
bool isBlank(const json::Value& v);

// A line that begins with a usage hint of the game (English or Chinese client).
const re2::RE2& helpLinePattern();

}  // namespace trade
