// match_report [DATA_DIR] [--quiet] [--min-percent N]
//
// Runs every modifier line of every real item sample (DATA_DIR/items/en, DATA_DIR/items/zh)
// through the item parser and the stat matching against the built-in stat list of the item's
// language (DATA_DIR/builtin/stats_LANG.json), and prints per file the matched and unmatched
// lines, then the totals per language: over all modifier lines, and over the lines that become
// filter rows (currency items get none, nor do the trailing lore lines of a unique). Exits
// non-zero when the data cannot be read, or when --min-percent is given and a language's
// filter rows match less often than that.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "item/parser.h"
#include "json/json.h"
#include "stats/stat_database.h"

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Totals {
  std::size_t files = 0;
  std::size_t lines = 0;
  std::size_t matched = 0;
  std::size_t negated = 0;
  std::size_t rows = 0;
  std::size_t rowsMatched = 0;
};

// The trailing lore lines of a unique, which get no filter row: walking back from the last
// modifier up to the first implicit, rune or enchant line or matched line, usage hints excepted.
std::set<std::string> flavourLines(const item::ParsedItem& parsed, const stats::StatDatabase& db) {
  static const re2::RE2 helpLine("^(Right|Left|Shift|Place|Can be used|Used|點擊|按|放置|將此|可以使用|可用於)");
  std::set<std::string> lines;
  if (parsed.Rarity != "Unique") return lines;
  for (auto it = parsed.Mods.rbegin(); it != parsed.Mods.rend(); ++it) {
    if (it->Kind == "rune" || it->Kind == "implicit" || it->Kind == "enchant") break;
    if (!db.Match(it->Text, it->Kind, &parsed).id.empty()) break;
    if (!re2::RE2::PartialMatch(it->Text, helpLine)) lines.insert(it->Text);
  }
  return lines;
}

double percent(std::size_t part, std::size_t whole) {
  return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dataDir = ORRELIN_DATA_DIR;
  bool quiet = false;
  double minPercent = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--min-percent" && i + 1 < argc) {
      minPercent = std::atof(argv[++i]);
    } else {
      dataDir = arg;
    }
  }

  const char* languages[] = {"en", "zh"};
  std::map<std::string, std::shared_ptr<const stats::StatDatabase>> databases;
  for (const char* lang : languages) {
    const auto path = dataDir / "builtin" / (std::string("stats_") + lang + ".json");
    const auto body = readFile(path);
    const json::ParseResult parsed = body ? json::parseReply(*body) : json::ParseResult{};
    if (!parsed.value) {
      std::cerr << "match_report: cannot read the stat list " << path.string() << "\n";
      return 2;
    }
    databases[lang] = stats::NewStatDatabase(&*parsed.value);
    if (databases[lang]->empty()) {
      std::cerr << "match_report: the stat list " << path.string() << " holds no stats\n";
      return 2;
    }
  }

  std::map<std::string, Totals> totals;
  for (const char* lang : languages) {
    const auto dir = dataDir / "items" / lang;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    if (ec || files.empty()) {
      std::cerr << "match_report: no item samples in " << dir.string() << "\n";
      return 2;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const auto body = readFile(file);
      if (!body) {
        std::cerr << "match_report: cannot read " << file.string() << "\n";
        return 2;
      }
      const item::ParsedItem parsed = item::ParseItem(*body);
      // Matched against the list of the item's own language, as a price check does.
      const auto& db = databases[parsed.Language == "zh" ? "zh" : "en"];
      Totals& t = totals[lang];
      ++t.files;
      std::size_t fileMatched = 0;
      std::ostringstream lines;
      const bool currency = parsed.IsCurrency();
      const std::set<std::string> flavour = flavourLines(parsed, *db);
      for (const item::Mod& mod : parsed.Mods) {
        const stats::StatMatch m = db->Match(mod.Text, mod.Kind, &parsed);
        const bool row = !currency && flavour.count(mod.Text) == 0;
        ++t.lines;
        if (row) ++t.rows;
        const char* noRow = currency ? "  (no row: currency)" : row ? "" : "  (no row: lore)";
        if (!m.id.empty()) {
          ++t.matched, ++fileMatched;
          if (row) ++t.rowsMatched;
          if (m.negated) ++t.negated;
          lines << "  + [" << mod.Kind << "] " << mod.Text << "  ->  " << m.id << (m.negated ? " (negated)" : "")
                << noRow << "\n";
        } else {
          lines << "  - [" << mod.Kind << "] " << mod.Text << noRow << "\n";
        }
      }
      if (!quiet) {
        std::cout << "== " << lang << "/" << file.filename().string() << "  (" << parsed.ItemClass << ", "
                  << parsed.Rarity << "): " << fileMatched << " of " << parsed.Mods.size() << " matched\n"
                  << lines.str();
      }
    }
  }

  Totals all;
  bool belowFloor = false;
  char line[300];
  std::cout << "\nTotals\n";
  for (const char* lang : languages) {
    const Totals& t = totals[lang];
    all.files += t.files, all.lines += t.lines, all.matched += t.matched, all.negated += t.negated;
    all.rows += t.rows, all.rowsMatched += t.rowsMatched;
    std::snprintf(line, sizeof line,
                  "  %s: %zu files; %zu modifier lines, %zu matched (%.1f%%, %zu negated); %zu filter rows, "
                  "%zu matched (%.1f%%)\n",
                  lang, t.files, t.lines, t.matched, percent(t.matched, t.lines), t.negated, t.rows, t.rowsMatched,
                  percent(t.rowsMatched, t.rows));
    std::cout << line;
    if (minPercent >= 0 && percent(t.rowsMatched, t.rows) < minPercent) belowFloor = true;
  }
  std::snprintf(line, sizeof line,
                "  all: %zu files; %zu modifier lines, %zu matched (%.1f%%); %zu filter rows, %zu matched (%.1f%%)\n",
                all.files, all.lines, all.matched, percent(all.matched, all.lines), all.rows, all.rowsMatched,
                percent(all.rowsMatched, all.rows));
  std::cout << line;
  if (belowFloor) {
    std::cerr << "match_report: a language's filter rows matched less often than " << minPercent << "%\n";
    return 1;
  }
  return 0;
}
