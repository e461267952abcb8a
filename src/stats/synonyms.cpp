#include "stats/synonyms.h"

#include <optional>

#include "stats/lower_case.h"
#include "stats/normalize.h"
#include "text/utf8.h"

namespace embed {
std::optional<std::string_view> stats_file(std::string_view name);
}

namespace stats {

namespace {

constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the wording found at s[at] stands as whole words at its ASCII-letter edges.
bool wholeWords(std::string_view s, std::size_t at, std::string_view wording) {
  if (isAsciiLetter(wording.front()) && at > 0 && isAsciiLetter(s[at - 1])) return false;
  const std::size_t end = at + wording.size();
  if (isAsciiLetter(wording.back()) && end < s.size() && isAsciiLetter(s[end])) return false;
  return true;
}

// Replaces the whole-word occurrences of from; true when there was one.
bool replaceWords(std::string& s, std::string_view from, std::string_view to) {
  bool changed = false;
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
    if (at < copied || !wholeWords(s, at, from)) continue;
    out.append(s, copied, at - copied).append(to);
    copied = at + from.size();
    changed = true;
  }
  if (!changed) return false;
  out.append(s, copied, std::string::npos);
  s = std::move(out);
  return true;
}

}  // namespace

std::vector<Synonym> parseSynonyms(std::string_view table) {
  std::vector<Synonym> rows;
  std::size_t pos = 0;
  while (pos < table.size()) {
    std::size_t nl = table.find('\n', pos);
    if (nl == std::string_view::npos) nl = table.size();
    std::string_view line = table.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (text::startsWith(line, "# ") || line == "#") continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    rows.push_back({unicodeLower(line.substr(0, tab)), unicodeLower(line.substr(tab + 1))});
  }
  return rows;
}

const std::vector<Synonym>& synonymTable() {
  static const std::vector<Synonym> table = parseSynonyms(embed::stats_file("synonyms.tsv").value_or(""));
  return table;
}

std::string applySynonyms(std::string_view normalForm, const std::vector<Synonym>& table) {
  std::string s(normalForm);
  bool changed = false;
  for (const Synonym& row : table) {
    if (s.find(row.client) == std::string::npos) continue;
    changed = replaceWords(s, row.client, row.site) || changed;
  }
  if (!changed) return {};
  // A wording replaced by a shorter one or by nothing may leave blanks beside a "#" or two in a
  // row; the normal form of a normal form tidies exactly those.
  return NormalizeStatText(s);
}

}  // namespace stats
