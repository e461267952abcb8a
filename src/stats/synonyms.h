// Wordings the game client and the trade site put differently ("等同於" against "相當於", "in
// Map" against "in your Maps"): a small table, built into the program from
// src/stats/data/synonyms.tsv, that rewrites a modifier line's normal form for the fallback
// look-ups of matching.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace stats {

struct Synonym {
  std::string client;  // the client's wording, in normal form
  std::string site;    // the site's wording for it, in normal form (may be empty: dropped)
};

// The rows of a table text: one row a line, the client's wording, a tab, the site's wording,
// both lower-cased here. A line that begins with "# " is a comment (a normal form never holds a
// blank after "#"); empty lines and lines without a tab or with an empty client wording are
// skipped.
std::vector<Synonym> parseSynonyms(std::string_view table);

// The built-in table.
const std::vector<Synonym>& synonymTable();

// The normal form with every row's wording replaced, rows in table order; empty when no row
// applies. A wording that begins or ends with an ASCII letter is replaced only where it is not
// part of a longer word ("in map" leaves "in maps" alone).
std::string applySynonyms(std::string_view normalForm, const std::vector<Synonym>& table);

}  // namespace stats
