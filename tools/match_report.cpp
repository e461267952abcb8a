// match_report [DATA_DIR] [--quiet] [--pseudo-rows on|off] [--min-percent [LANG=]N]...
//              [--min-percent-modifiers [LANG=]N]... [--check-ids FILE]
//
// Runs every real item sample (DATA_DIR/items/en, DATA_DIR/items/zh) through the item parser and
// the filter rows of a price check (matchModsWith), each against the built-in stat list of the
// item's language (DATA_DIR/builtin/stats_LANG.json). Prints per file its modifier lines and
// what became of them, then per language every line that found no stat, grouped by what the
// report can tell of the cause, then the totals: over all modifier lines, and over the filter
// rows (currency items get none, nor do the trailing lore lines of a unique; two lines of a
// two-line stat make one row; pseudo totals are counted apart).
//
// Exits 1 when a language's filter rows match less often than its --min-percent (a bare N
// holds for every language), or its filter rows less the unmatched description lines (item
// text that the parser took for modifiers: gem descriptions, properties, quotations) less
// often than its --min-percent-modifiers, or when --check-ids FILE (see match_ids_baseline.tsv) names a
// modifier line whose row no longer carries the stat id it had; 2 when the data cannot be read.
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
#include "stats/normalize.h"
#include "stats/stat_database.h"
#include "text/utf8.h"
#include "trade/mod_rows.h"

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

double percent(std::size_t part, std::size_t whole) {
  return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// The words of a text for telling how near a line is to a stat: the folded English words of
// its normal form, and every pair of neighbouring Chinese characters (Chinese has no blanks
// between words). Values and punctuation are no words.
std::vector<std::string> wordsOf(std::string_view text) {
  const std::string folded = stats::pluralFold(stats::NormalizeStatText(text));
  std::vector<std::string> words;
  std::string word;
  std::string previous;  // the last Chinese character, for the next pair
  const auto endWord = [&] {
    if (word.size() >= 2) words.push_back(word);
    word.clear();
  };
  for (std::size_t i = 0; i < folded.size();) {
    std::size_t len = 1;
    const char32_t cp = text::decodeAt(folded, i, len);
    const std::string ch = folded.substr(i, len);
    i += len;
    if ((cp >= 'a' && cp <= 'z') || cp == '\'') {
      word += ch;
      previous.clear();
      continue;
    }
    endWord();
    if (cp >= 0x2E80 && cp != text::kInvalid && cp < 0xFF00) {
      if (!previous.empty()) words.push_back(previous + ch);
      previous = ch;
    } else {
      previous.clear();
    }
  }
  endWord();
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// Shared words over all words of the two (sorted, unique) lists.
double likeness(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t shared = 0;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++shared, ++i, ++j;
    }
  }
  const std::size_t all = a.size() + b.size() - shared;
  return all ? static_cast<double>(shared) / static_cast<double>(all) : 0.0;
}

struct StatText {
  std::string text;
  std::vector<std::string> words;
};

// Every stat text of a list, with its words.
std::vector<StatText> statTexts(const json::Value& data) {
  std::vector<StatText> out;
  std::set<std::string> seen;
  const auto groups = data.find("result");
  if (groups == data.end() || !groups->is_array()) return out;
  for (const json::Value& group : *groups) {
    const auto entries = group.is_object() ? group.find("entries") : group.end();
    if (!group.is_object() || entries == group.end() || !entries->is_array()) continue;
    for (const json::Value& entry : *entries) {
      const auto t = entry.is_object() ? entry.find("text") : entry.end();
      if (!entry.is_object() || t == entry.end() || !t->is_string()) continue;
      if (!seen.insert(t->get<std::string>()).second) continue;
      out.push_back({t->get<std::string>(), wordsOf(t->get<std::string>())});
    }
  }
  return out;
}

// Lines that share at least this part of their words with a stat text count as a wording the
// matching could not bridge; below it, as a stat the list does not hold.
constexpr double kNearEnough = 0.5;

enum class Cause { NoStat, Description, Wording };

const char* causeTitle(Cause c) {
  switch (c) {
    case Cause::NoStat:
      return "no such stat in the list";
    case Cause::Description:
      return "a description or lore line";
    case Cause::Wording:
      return "an unknown wording (the nearest stat text after it)";
  }
  return "";
}

struct Unmatched {
  std::string file;
  std::string kind;
  std::string text;
  std::string note;  // why it has no row, or the nearest stat text
};

// A line the item prints as description rather than as a modifier: a usage hint, a sentence,
// a quotation and its "--Author", or a property ("Name: value", "Lasts 3.60 (augmented)").
bool looksLikeDescription(const std::string& line) {
  static const re2::RE2 property("^[^:：]{1,40}[:：] ?[-+]?\\d");
  if (re2::RE2::PartialMatch(line, trade::helpLinePattern())) return true;
  if (re2::RE2::PartialMatch(line, property)) return true;
  if (text::contains(line, "(augmented)") || text::contains(line, "...")) return true;
  if (text::startsWith(line, "-") && !(line.size() > 1 && line[1] >= '0' && line[1] <= '9')) return true;
  for (const char* end : {".", "。", ",", "，", "\"", "」", "”"}) {
    if (text::endsWith(line, end)) return true;
  }
  return text::startsWith(line, "\"") || text::startsWith(line, "「") || text::startsWith(line, "“");
}

bool grantedSkill(const std::string& line) {
  const std::string normal = stats::NormalizeStatText(line);
  return text::startsWith(normal, "grants skill:") || text::startsWith(normal, "賦予技能:");
}

struct Totals {
  std::size_t files = 0;
  std::size_t lines = 0;
  std::size_t matched = 0;
  std::size_t negated = 0;
  std::size_t rows = 0;
  std::size_t rowsMatched = 0;
  std::size_t pairs = 0;
  std::size_t pseudo = 0;
  std::size_t descriptionRows = 0;  // unmatched rows told to be description lines
};

struct Baseline {
  std::string id;
  bool negated = false;
};

// file -> modifier index -> the row's stat id before the fallbacks.
using BaselineIds = std::map<std::string, std::map<std::size_t, Baseline>>;

std::optional<BaselineIds> readBaseline(const std::filesystem::path& path) {
  const auto body = readFile(path);
  if (!body) return std::nullopt;
  BaselineIds ids;
  std::istringstream in(*body);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, index, id, negated;
    if (!std::getline(fields, file, '\t') || !std::getline(fields, index, '\t') || !std::getline(fields, id, '\t') ||
        !std::getline(fields, negated)) {
      return std::nullopt;
    }
    ids[file][std::stoul(index)] = {id, negated == "negated"};
  }
  return ids;
}

// Which modifier lines each row was made from: rows follow the item's lines, less the lore
// lines, a two-line row covering two of them; pseudo rows come last and cover none.
std::vector<std::vector<std::size_t>> rowLines(const item::ParsedItem& parsed, const std::vector<trade::ModRow>& rows,
                                               const std::set<std::string>& flavour) {
  std::vector<std::vector<std::size_t>> out(rows.size());
  std::size_t next = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].Kind == "pseudo" && !rows[r].Mod) continue;
    while (next < parsed.Mods.size() && flavour.count(parsed.Mods[next].Text) != 0) ++next;
    if (next >= parsed.Mods.size()) break;
    out[r].push_back(next++);
    if (rows[r].Text != parsed.Mods[out[r].front()].Text && next < parsed.Mods.size()) out[r].push_back(next++);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dataDir = ORRELIN_DATA_DIR;
  bool quiet = false;
  bool pseudoRows = true;
  std::map<std::string, double> minPercent;
  std::map<std::string, double> minPercentModifiers;
  const auto readFloor = [](std::map<std::string, double>& floors, const std::string& v) {
    const std::size_t eq = v.find('=');
    if (eq == std::string::npos) {
      floors["en"] = floors["zh"] = std::atof(v.c_str());
    } else {
      floors[v.substr(0, eq)] = std::atof(v.c_str() + eq + 1);
    }
  };
  std::optional<std::filesystem::path> checkIds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--pseudo-rows" && i + 1 < argc) {
      pseudoRows = std::string(argv[++i]) != "off";
    } else if (arg == "--min-percent" && i + 1 < argc) {
      readFloor(minPercent, argv[++i]);
    } else if (arg == "--min-percent-modifiers" && i + 1 < argc) {
      readFloor(minPercentModifiers, argv[++i]);
    } else if (arg == "--check-ids" && i + 1 < argc) {
      checkIds = argv[++i];
    } else {
      dataDir = arg;
    }
  }

  const char* languages[] = {"en", "zh"};
  std::map<std::string, std::shared_ptr<const stats::StatDatabase>> databases;
  std::map<std::string, std::vector<StatText>> texts;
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
    texts[lang] = statTexts(*parsed.value);
  }
  std::optional<BaselineIds> baseline;
  if (checkIds) {
    baseline = readBaseline(*checkIds);
    if (!baseline) {
      std::cerr << "match_report: cannot read the ids " << checkIds->string() << "\n";
      return 2;
    }
  }

  std::map<std::string, Totals> totals;
  std::map<std::string, std::map<Cause, std::vector<Unmatched>>> unmatched;
  std::size_t checked = 0;
  std::vector<std::string> changed;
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
      const std::string name = std::string(lang) + "/" + file.filename().string();
      const item::ParsedItem parsed = item::ParseItem(*body);
      // Matched against the list of the item's own language, as a price check does.
      const std::string itemLang = parsed.Language == "zh" ? "zh" : "en";
      const stats::StatDatabase& db = *databases[itemLang];
      const std::set<std::string> flavour = trade::flavourLinesWith(db, parsed);
      const std::vector<trade::ModRow> rows = trade::matchModsWith(db, parsed, 85, pseudoRows);
      const std::vector<std::vector<std::size_t>> covered = rowLines(parsed, rows, flavour);
      std::vector<const trade::ModRow*> rowOf(parsed.Mods.size(), nullptr);
      std::vector<bool> firstOfRow(parsed.Mods.size(), false);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const std::size_t line : covered[r]) rowOf[line] = &rows[r];
        if (!covered[r].empty()) firstOfRow[covered[r].front()] = true;
      }

      Totals& t = totals[lang];
      ++t.files;
      std::size_t fileMatched = 0;
      std::ostringstream out;
      for (std::size_t i = 0; i < parsed.Mods.size(); ++i) {
        const item::Mod& mod = parsed.Mods[i];
        const trade::ModRow* row = rowOf[i];
        ++t.lines;
        const bool pairRow = row && row->Text != mod.Text;
        if (firstOfRow[i]) ++t.rows;  // the two lines of a two-line stat are one row
        if (row && !row->StatID.empty()) {
          ++t.matched, ++fileMatched;
          if (firstOfRow[i]) {
            ++t.rowsMatched;
            if (pairRow) ++t.pairs;
            if (row->Negated) ++t.negated;
          }
          out << "  + [" << mod.Kind << "] " << mod.Text << "  ->  " << row->StatID << (row->Negated ? " (negated)" : "")
              << (pairRow ? " (two-line stat)" : "") << (row->Enabled ? "" : " (off)") << "\n";
        } else {
          // Without a row the line is currency or lore; such lines are never matched.
          std::string note = !row ? (parsed.IsCurrency() ? "no row: currency" : "no row: lore") : "";
          out << "  - [" << mod.Kind << "] " << mod.Text << (note.empty() ? "" : "  (" + note + ")") << "\n";
          Cause cause = Cause::Description;
          if (row && !parsed.IsGem() && !looksLikeDescription(mod.Text) && grantedSkill(mod.Text)) {
            // Matching tried the skill's name with and without a level: the list lacks the skill.
            cause = Cause::NoStat;
          } else if (row && !parsed.IsGem() && !looksLikeDescription(mod.Text)) {
            const std::vector<std::string> words = wordsOf(mod.Text);
            const StatText* nearest = nullptr;
            double best = 0;
            for (const StatText& s : texts[itemLang]) {
              const double l = likeness(words, s.words);
              if (l > best) best = l, nearest = &s;
            }
            cause = best >= kNearEnough ? Cause::Wording : Cause::NoStat;
            if (nearest && cause == Cause::Wording) note = "nearest: \"" + text::replaceAll(nearest->text, "\n", "\\n") + "\"";
          }
          if (row && cause == Cause::Description) ++t.descriptionRows;
          unmatched[lang][cause].push_back({name, mod.Kind, mod.Text, note});
        }
      }
      for (const trade::ModRow& row : rows) {
        if (row.Kind != "pseudo" || row.Mod) continue;
        ++t.pseudo;
        out << "  * [pseudo] " << row.Text << "  ->  " << row.StatID << "  (value " << *row.Value << ")\n";
      }
      if (!quiet) {
        std::cout << "== " << name << "  (" << parsed.ItemClass << ", " << parsed.Rarity << "): " << fileMatched
                  << " of " << parsed.Mods.size() << " lines matched\n"
                  << out.str();
      }

      if (baseline) {
        const auto it = baseline->find(name);
        if (it == baseline->end()) continue;
        for (const auto& [index, before] : it->second) {
          ++checked;
          const trade::ModRow* row = index < rowOf.size() ? rowOf[index] : nullptr;
          const std::string now = row ? row->StatID : "(no row)";
          const bool negated = row && row->Negated;
          if (now != before.id || negated != before.negated || (row && row->Text != parsed.Mods[index].Text)) {
            changed.push_back(name + " line " + std::to_string(index) + ": " + before.id +
                              (before.negated ? " (negated)" : "") + " became " + now + (negated ? " (negated)" : ""));
          }
        }
      }
    }
  }

  for (const char* lang : languages) {
    std::size_t count = 0;
    for (const auto& [cause, list] : unmatched[lang]) count += list.size();
    std::cout << "\nUnmatched lines, " << lang << " (" << count << ")\n";
    for (const auto& [cause, list] : unmatched[lang]) {
      std::cout << "  " << causeTitle(cause) << " (" << list.size() << "):\n";
      for (const Unmatched& u : list) {
        std::cout << "    " << u.file << ": [" << u.kind << "] " << u.text << (u.note.empty() ? "" : "  (" + u.note + ")")
                  << "\n";
      }
    }
  }

  Totals all;
  bool belowFloor = false;
  char line[400];
  std::cout << "\nTotals (pseudo rows " << (pseudoRows ? "on" : "off") << ")\n";
  for (const char* lang : languages) {
    const Totals& t = totals[lang];
    all.files += t.files, all.lines += t.lines, all.matched += t.matched, all.negated += t.negated;
    all.rows += t.rows, all.rowsMatched += t.rowsMatched, all.pairs += t.pairs, all.pseudo += t.pseudo;
    all.descriptionRows += t.descriptionRows;
    std::snprintf(line, sizeof line,
                  "  %s: %zu files; %zu modifier lines, %zu matched (%.1f%%); %zu filter rows, %zu matched (%.1f%%, "
                  "%zu negated, %zu two-line); %zu pseudo rows; without the %zu description rows %.1f%% matched\n",
                  lang, t.files, t.lines, t.matched, percent(t.matched, t.lines), t.rows, t.rowsMatched,
                  percent(t.rowsMatched, t.rows), t.negated, t.pairs, t.pseudo, t.descriptionRows,
                  percent(t.rowsMatched, t.rows - t.descriptionRows));
    std::cout << line;
    const auto check = [&](const std::map<std::string, double>& floors, double got, const char* what) {
      const auto floor = floors.find(lang);
      if (floor == floors.end() || got >= floor->second) return;
      std::cerr << "match_report: " << lang << " " << what << " matched " << got << "%, below the pass mark of "
                << floor->second << "%\n";
      belowFloor = true;
    };
    check(minPercent, percent(t.rowsMatched, t.rows), "filter rows");
    check(minPercentModifiers, percent(t.rowsMatched, t.rows - t.descriptionRows), "filter rows less description lines");
  }
  std::snprintf(line, sizeof line,
                "  all: %zu files; %zu modifier lines, %zu matched (%.1f%%); %zu filter rows, %zu matched (%.1f%%); "
                "%zu pseudo rows\n",
                all.files, all.lines, all.matched, percent(all.matched, all.lines), all.rows, all.rowsMatched,
                percent(all.rowsMatched, all.rows), all.pseudo);
  std::cout << line;

  if (baseline) {
    std::cout << "\nStat ids of the rows that matched before (" << checkIds->filename().string() << "): " << checked
              << " checked, " << changed.size() << " changed\n";
    for (const std::string& c : changed) std::cout << "  " << c << "\n";
  }
  return belowFloor || !changed.empty() ? 1 : 0;
}
