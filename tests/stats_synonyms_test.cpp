// The table of wordings that the client and the site put differently: its text format, the
// rewriting of a normal form, and every built-in row against the real line that needs it.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "item/parser.h"
#include "json/json.h"
#include "stats/normalize.h"
#include "stats/stat_database.h"
#include "stats/synonyms.h"
#include "text/utf8.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(ParseSynonyms, RowsCommentsAndMalformedLines) {
  const std::vector<stats::Synonym> rows = stats::parseSynonyms(
      "# a comment\n"
      "等同於\t相當於\n"
      "\n"
      "#additional\t#added\r\n"  // a row may begin with a value: only "# " starts a comment
      "In Map\tin your Maps\n"
      "map has\t\n"
      "no tab here\n"
      "\tno client wording\n"
      "#\n"
      "last row\twithout a line break");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].client, "等同於");
  EXPECT_EQ(rows[0].site, "相當於");
  EXPECT_EQ(rows[1].client, "#additional");
  EXPECT_EQ(rows[1].site, "#added");
  EXPECT_EQ(rows[2].client, "in map") << "lower-cased like the normal form";
  EXPECT_EQ(rows[2].site, "in your maps");
  EXPECT_EQ(rows[3].site, "") << "a wording the site leaves out";
  EXPECT_EQ(rows[4].site, "without a line break");
  EXPECT_TRUE(stats::parseSynonyms("").empty());
}

TEST(ApplySynonyms, WholeWordsInTableOrder) {
  const std::vector<stats::Synonym> table = {
      {"in map", "in your maps"}, {"map has", ""}, {"施法速度", "施放速度"}, {"your maps", "your realms"}};
  struct Case {
    const char* form;
    const char* expected;  // empty: no row applies
  };
  const Case cases[] = {
      {"#% increased pack size in map", "#% increased pack size in your realms"},  // rows apply in turn
      {"#% increased pack size in maps", ""},                                     // not a whole word
      {"#% increased pack size within map", ""},
      {"map has#% increased magic monsters", "#% increased magic monsters"},  // tidied like a normal form
      {"the map has more", "the more"},
      {"增加#%施法速度", "增加#%施放速度"},  // Chinese has no word edges
      {"增加#%施放速度", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(stats::applySynonyms(c.form, table), c.expected) << c.form;
  EXPECT_EQ(stats::applySynonyms("#% increased pack size in map", {}), "");
}

// Every built-in row names a real line above it; that line matches, through the row: its normal
// form holds the client's wording and the stat it finds holds the site's.
TEST(SynonymTable, EveryRowBridgesTheRealLineItNames) {
  const std::string table = readFile(ORRELIN_SOURCE_DIR "/src/stats/data/synonyms.tsv");
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(stats::synonymTable().size(), stats::parseSynonyms(table).size()) << "the built-in copy is this file";

  static const RE2 names("^# ((?:en|zh)/[^ ]+\\.txt) \"([^\"]+)\"");
  std::shared_ptr<const stats::StatDatabase> dbs[2];
  std::multimap<std::string, std::string> texts;  // id -> every normal form the list has for it
  const char* langs[] = {"en", "zh"};
  for (int i = 0; i < 2; ++i) {
    const auto data = json::parseReply(readFile(std::string(ORRELIN_DATA_DIR) + "/builtin/stats_" + langs[i] + ".json"));
    ASSERT_TRUE(data.value);
    dbs[i] = stats::NewStatDatabase(&*data.value);
    for (const auto& group : (*data.value)["result"]) {
      for (const auto& entry : group["entries"]) {
        texts.emplace(entry["id"].get<std::string>(), stats::NormalizeStatText(entry["text"].get<std::string>()));
      }
    }
  }

  std::istringstream lines(table);
  std::string line, file, realLine;
  bool commentBlock = false;
  std::size_t rows = 0;
  while (std::getline(lines, line)) {
    if (text::startsWith(line, "# ")) {
      std::string f, l;
      if (!commentBlock && RE2::PartialMatch(line, names, &f, &l)) file = f, realLine = l;
      commentBlock = true;
      continue;
    }
    if (line.empty() || line == "#") {
      commentBlock = false;
      continue;
    }
    commentBlock = false;
    const std::vector<stats::Synonym> parsed = stats::parseSynonyms(line);
    ASSERT_EQ(parsed.size(), 1u) << line;
    const stats::Synonym& row = parsed.front();
    ++rows;
    SCOPED_TRACE(line);
    ASSERT_FALSE(file.empty()) << "no comment naming a real line above the row";

    const item::ParsedItem item = item::ParseItem(readFile(std::string(ORRELIN_DATA_DIR) + "/items/" + file));
    const item::Mod* mod = nullptr;
    for (const item::Mod& m : item.Mods) {
      if (m.Text == realLine) mod = &m;
    }
    ASSERT_NE(mod, nullptr) << realLine << " is no modifier line of " << file;
    EXPECT_NE(stats::NormalizeStatText(mod->Text).find(row.client), std::string::npos);
    const stats::StatMatch m = dbs[item.Language == "zh" ? 1 : 0]->Match(mod->Text, mod->Kind, &item);
    ASSERT_FALSE(m.id.empty()) << realLine;
    bool bridged = row.site.empty();
    for (auto [it, end] = texts.equal_range(m.id); it != end; ++it) {
      bridged = bridged || it->second.find(row.site) != std::string::npos;
    }
    EXPECT_TRUE(bridged) << m.id << " has no text with " << row.site;
    file.clear();
  }
  EXPECT_EQ(rows, stats::synonymTable().size());
}

}  // namespace
