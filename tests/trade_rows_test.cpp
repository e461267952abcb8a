/*
 * Checks how the modifier lines of a parsed item become the rows of a trade search. The matching
 * tests share one path: a stat list goes into a StatDatabase, an item is built by hand or parsed
 * from a real text, and matchModsWith turns it into rows whose stat id, bounds and on/off state
 * are compared. Rounding, blank values and usage hints are tested on their own first. Later tests
 * cover lore lines dropped from uniques, the JSON exchanged with the page, and pseudo totals
 * placed after the item's own rows. The built-in list is loaded once and shared between tests.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "item/parser.h"
#include "stats/stat_database.h"
#include "store/files.h"
#include "trade/mod_rows.h"

namespace {

using json::Value;
using trade::ModRow;

// A small stats reply: maximum Life in every kind, so that the enabled rules can be seen per
// kind; movement speed for the swapped (reduced) wording; fire damage with two values.
std::shared_ptr<const stats::StatDatabase> tinyDatabase() {
  const Value data = Value::parse(R"({"result": [
    {"id": "explicit", "entries": [
      {"id": "explicit.stat_life", "text": "+# to maximum Life"},
      {"id": "explicit.stat_speed", "text": "#% increased Movement Speed"},
      {"id": "explicit.stat_fire", "text": "Adds # to # Fire Damage"},
      {"id": "explicit.stat_mana", "text": "# to maximum Mana"}]},
    {"id": "implicit", "entries": [{"id": "implicit.stat_life", "text": "+# to maximum Life"},
                                   {"id": "implicit.stat_rarity", "text": "#% increased Rarity of Items found"}]},
    {"id": "fractured", "entries": [{"id": "fractured.stat_life", "text": "+# to maximum Life"}]},
    {"id": "crafted", "entries": [{"id": "crafted.stat_life", "text": "+# to maximum Life"}]},
    {"id": "desecrated", "entries": [{"id": "desecrated.stat_life", "text": "+# to maximum Life"}]},
    {"id": "enchant", "entries": [{"id": "enchant.stat_life", "text": "+# to maximum Life"}]},
    {"id": "rune", "entries": [{"id": "rune.stat_life", "text": "+# to maximum Life"}]}
  ]})");
  // data is a local, so the pointer handed over is good only for the length of this call.
  return stats::NewStatDatabase(&data);
}

// Values are handed in, not read from the text, so a caller has to keep the two in step: "Adds 10
// to 20 Fire Damage" goes with {10, 20}. A line without numbers leaves them empty.
item::Mod mod(const char* text, const char* kind, std::vector<double> values = {},
              std::optional<std::int64_t> tier = std::nullopt) {
  item::Mod m;
  m.Text = text;
  m.Kind = kind;
  m.Values = std::move(values);
  m.Tier = tier;
  m.Raw = text;
  return m;
}

// The class is a ring unless the caller changes it afterwards, and the fields not set here keep
// their defaults. A waystone therefore needs its tier set on the returned item.
item::ParsedItem makeItem(const char* rarity, std::vector<item::Mod> mods) {
  item::ParsedItem it;
  it.Rarity = rarity;
  it.ItemClass = "Rings";
  it.Mods = std::move(mods);
  return it;
}

// Bounds are JSON values that may be null, a number or a string, so the tests compare their
// encoded text. The fallback is no valid JSON and so cannot pass for an expected bound.
std::string encoded(const Value& v) { return json::encode(v).value_or("<not encodable>"); }

// From ten upwards, by magnitude, the fraction is cut towards zero: 42.5 gives 42 and -17.85 gives
// -17. Below ten one decimal is kept and a tie goes to the even digit: 0.25 gives 0.2, 0.35 gives
// 0.4. 9.95 is still below ten when the rule is chosen, and then rounds up to 10.
TEST(RoundNice, CutsFromTenAndRoundsHalfToEvenBelow) {
  struct Case {
    double x, bound;
  };
  const Case cases[] = {
      {42.5, 42}, {38.25, 38}, {6.8, 6.8}, {4.505, 4.5}, {-8.5, -8.5}, {-17.85, -17},
      {15, 15},   {10, 10},    {-10.7, -10}, {9.95, 10}, {0.25, 0.2}, {0.35, 0.4},
      {-4.25, -4.2}, {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(trade::roundNice(c.x), c.bound);
  }
  // NaN is unequal to itself, so it cannot stand in the table, where EXPECT_EQ would fail on it.
  EXPECT_TRUE(std::isnan(trade::roundNice(std::nan(""))));
}

// Zero and false count as values, not as blanks, so a bound of 0 is not taken for a missing one.
// Blank text includes the full-width space as well as ASCII blanks and tabs.
TEST(IsBlank, NullAndBlankTextsOnly) {
  const std::pair<Value, bool> cases[] = {
      {Value(nullptr), true},    {Value(""), true},         {Value("  \t "), true},
      {Value("\xE3\x80\x80"), true},  // an ideographic space
      {Value(0), false},         {Value("0"), false},       {Value(" x "), false},
      {Value(false), false},     {Value::object(), false},  {Value::array(), false},
  };
  for (const auto& [v, blank] : cases) {
    SCOPED_TRACE(encoded(v));
    EXPECT_EQ(trade::isBlank(v), blank);
  }
}

TEST(HelpLinePattern, RecognisesUsageHintsOfBothClients) {
  for (const char* line : {"Place into an allocated Jewel Socket", "Right click to drink", "Can be used in a Reliquary",
                           "Used when charges are full", "放置於天賦樹上", "點擊右鍵", "可以使用"}) {
    EXPECT_TRUE(re2::RE2::PartialMatch(line, trade::helpLinePattern())) << line;
  }
  // Lines that must not be taken for hints: "Placed" in the middle of a sentence, a plain
  // modifier, and lore. PartialMatch would accept a hit anywhere in the line, so the pattern
  // itself has to be narrow enough.
  for (const char* line : {"It was Placed there", "+45 to maximum Life", "The sea keeps what it takes"}) {
    EXPECT_FALSE(re2::RE2::PartialMatch(line, trade::helpLinePattern())) << line;
  }
}

TEST(MatchMods, ValuesBoundsAndMatchesOfARareRing) {
  const auto db = tinyDatabase();
  const auto item = makeItem("Rare", {
      mod("+45 to maximum Life", "explicit", {45}, 2),
      mod("+12% increased Rarity of Items found", "implicit", {12}),
      mod("10% reduced Movement Speed", "explicit", {10}),
      mod("-5 to Strange Things", "explicit", {-5}),
      mod("+7 to Unknown Things", "explicit", {7}),
      mod("Adds 10 to 20 Fire Damage", "explicit", {10, 20}),
      mod("Cannot be Frozen", "explicit"),
      mod("+0 to maximum Life", "explicit", {0}),
      mod("-21 to maximum Mana", "explicit", {-21}),
  });
  // With 85 percent, 45 becomes 38.25 and then 38. The two fire values are averaged first: (10 +
  // 20) / 2 = 15, then 12.75, then 12. Rows come in the order of the modifiers, which the loop
  // below relies on.
  const auto rows = trade::matchModsWith(*db, item, 85);
  ASSERT_EQ(rows.size(), item.Mods.size());

  // min and max hold the JSON text of the bound, "null" meaning no bound on that side.
  struct Want {
    const char* statId;
    bool negated;
    std::optional<double> value;
    const char* min;
    const char* max;
    bool enabled;
  };
  // The sign of the value picks the side: a positive one becomes a minimum, a negative one a
  // maximum. "10% reduced" matches the "increased" stat with its sign turned, so it is searched as
  // at most -8.5. A value of 0 sets no bound, though the matched row stays on.
  const Want want[] = {
      {"explicit.stat_life", false, 45, "38", "null", true},
      {"implicit.stat_rarity", false, 12, "10", "null", false},    // implicit of a rare: off
      {"explicit.stat_speed", true, -10, "null", "-8.5", true},
      {"", false, -5, "null", "-4.2", false},   // unmatched but negative: still a maximum
      {"", false, 7, "null", "null", false},    // unmatched positive: no bound
      {"explicit.stat_fire", false, 15, "12", "null", true},
      {"", false, std::nullopt, "null", "null", false},
      {"explicit.stat_life", false, 0, "null", "null", true},
      {"explicit.stat_mana", false, -21, "null", "-17", true},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].Text);
    EXPECT_EQ(rows[i].StatID, want[i].statId);
    EXPECT_EQ(rows[i].Negated, want[i].negated);
    EXPECT_EQ(rows[i].Value, want[i].value);
    EXPECT_EQ(encoded(rows[i].Min), want[i].min);
    EXPECT_EQ(encoded(rows[i].Max), want[i].max);
    EXPECT_EQ(rows[i].Enabled, want[i].enabled);
    EXPECT_EQ(rows[i].Text, item.Mods[i].Text);
    EXPECT_EQ(rows[i].Kind, item.Mods[i].Kind);
    // ASSERT, as the next line reads through Mod. A row made from an item line carries the
    // modifier it came from.
    ASSERT_TRUE(rows[i].Mod.has_value());
    EXPECT_EQ(rows[i].Mod->Text, item.Mods[i].Text);
  }
  EXPECT_EQ(rows[0].StatText, "+# to maximum Life");
  EXPECT_EQ(rows[0].Tier, 2);
  EXPECT_EQ(rows[1].Tier, std::nullopt);
  EXPECT_EQ(rows[2].StatText, "#% increased Movement Speed");
  EXPECT_EQ(rows[3].StatText, "");

  // The bound is the value times the percent, divided by 100, and rounded nicely.
  const auto full = trade::matchModsWith(*db, makeItem("Rare", {mod("Adds 10 to 20 Fire Damage", "explicit", {10, 20})}), 100);
  EXPECT_EQ(encoded(full[0].Min), "15");
  // 5.3 * 85 / 100 is 4.505, which is below ten and so keeps one decimal, unlike the 12.75 above
  // that was cut to 12.
  const auto small = trade::matchModsWith(*db, makeItem("Rare", {mod("+5.3 to maximum Life", "explicit", {5.3})}), 85);
  EXPECT_EQ(encoded(small[0].Min), "4.5");
}

// Every line has the same text and value, so only its kind, the rarity and the waystone tier can
// change the outcome. The seven equal life lines also have to stay seven rows.
TEST(MatchMods, EnabledRulesByRarityAndKind) {
  const auto db = tinyDatabase();
  // The order is tied to Case::enabled below: a kind added or moved here needs the same change in
  // each row of the table.
  const char* kinds[] = {"explicit", "implicit", "fractured", "desecrated", "crafted", "enchant", "rune"};
  std::vector<item::Mod> mods;
  for (const char* k : kinds) mods.push_back(mod("+45 to maximum Life", k, {45}));

  struct Case {
    const char* rarity;
    bool waystone;
    std::vector<bool> enabled;  // per kind, in the order above
  };
  // Three patterns come out. Rare, and rarities without a rule of their own such as "Some New
  // Rarity", switch on explicit, fractured, desecrated and crafted lines. Unique, Magic and Normal
  // switch on explicit lines only. A waystone switches on all seven kinds, whatever its rarity.
  const Case cases[] = {
      {"Rare", false, {true, false, true, true, true, false, false}},
      {"Gem", false, {true, false, true, true, true, false, false}},
      {"Divination Card", false, {true, false, true, true, true, false, false}},
      {"Some New Rarity", false, {true, false, true, true, true, false, false}},
      {"Unique", false, {true, false, false, false, false, false, false}},
      {"Magic", false, {true, false, false, false, false, false, false}},
      {"Normal", false, {true, false, false, false, false, false, false}},
      {"Normal", true, {true, true, true, true, true, true, true}},
      {"Rare", true, {true, true, true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rarity) + (c.waystone ? " waystone" : ""));
    auto item = makeItem(c.rarity, mods);
    if (c.waystone) {
      item.ItemClass = "Waystones";
      item.WaystoneTier = 15;
    }
    const auto rows = trade::matchModsWith(*db, item, 85);
    ASSERT_EQ(rows.size(), mods.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Enabled, c.enabled[i]) << kinds[i];
      // The same wording exists once per kind in the list, so the modifier's kind has to choose
      // the entry: a rune line must get "rune.stat_life", not the explicit id.
      EXPECT_EQ(rows[i].StatID, std::string(kinds[i]) + ".stat_life");
    }
  }
  // Unmatched rows are off whatever the rarity, waystones included.
  auto waystone = makeItem("Normal", {mod("Area has patches of Ignited Ground", "implicit")});
  waystone.WaystoneTier = 3;
  const auto rows = trade::matchModsWith(*db, waystone, 85);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].Enabled);
}

TEST(MatchMods, CurrencyAndEmptyDatabases) {
  const auto db = tinyDatabase();
  // Currency gives no rows even though this line would match a stat.
  EXPECT_TRUE(trade::matchModsWith(*db, makeItem("Currency", {mod("+45 to maximum Life", "explicit", {45})}), 85).empty());
  EXPECT_TRUE(trade::matchModsWith(*db, makeItem("Rare", {}), 85).empty());

  // With an empty list the line still makes a row, so the user sees it, but without stat id or
  // bound and switched off. It must not be dropped as unknown.
  const stats::StatDatabase empty;
  const auto rows = trade::matchModsWith(empty, makeItem("Rare", {mod("+45 to maximum Life", "explicit", {45})}), 85);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].StatID, "");
  EXPECT_FALSE(rows[0].Enabled);
  EXPECT_TRUE(rows[0].Min.is_null());
}

// On a unique the walk goes backwards from the last line and collects explicit lines that match no
// stat. It passes over usage hints and ends at a matched line or a line of another kind. In the
// first case it takes "and gives nothing back", skips the jewel hint, takes "The sea keeps what it
// takes" and ends at the life line.
TEST(FlavourLines, TrailingLoreOfUniquesOnly) {
  const auto db = tinyDatabase();
  struct Case {
    const char* name;
    const char* rarity;
    std::vector<item::Mod> mods;
    std::set<std::string> flavour;
    std::vector<std::string> rowTexts;
  };
  const Case cases[] = {
      {"lore lines and a usage hint", "Unique",
       {mod("+45 to maximum Life", "explicit", {45}), mod("The sea keeps what it takes", "explicit"),
        mod("Place into an allocated Jewel Socket", "explicit"), mod("and gives nothing back", "explicit")},
       {"The sea keeps what it takes", "and gives nothing back"},
       {"+45 to maximum Life", "Place into an allocated Jewel Socket"}},
      {"a Chinese usage hint", "Unique",
       {mod("+45 to maximum Life", "explicit", {45}), mod("放置於天賦樹上的插槽", "explicit"), mod("海水無情", "explicit")},
       {"海水無情"},
       {"+45 to maximum Life", "放置於天賦樹上的插槽"}},
      {"last line is an implicit", "Unique",
       {mod("+45 to maximum Life", "explicit", {45}), mod("Unknown lore", "explicit"),
        mod("+12% increased Rarity of Items found", "implicit", {12})},
       {},
       {"+45 to maximum Life", "Unknown lore", "+12% increased Rarity of Items found"}},
      {"walk stops at a rune line", "Unique",
       {mod("Some lore", "explicit"), mod("Strange rune words", "rune"), mod("Last lore", "explicit")},
       {"Last lore"},
       {"Some lore", "Strange rune words"}},
      {"a flavour text is dropped also where it stands earlier", "Unique",
       {mod("Echo", "explicit"), mod("+45 to maximum Life", "explicit", {45}), mod("Echo", "explicit")},
       {"Echo"},
       {"+45 to maximum Life"}},
      {"nothing matches at all: every non-hint line is lore", "Unique",
       {mod("One", "explicit"), mod("Two", "explicit")},
       {"One", "Two"},
       {}},
      {"not a unique", "Rare",
       {mod("+45 to maximum Life", "explicit", {45}), mod("Lore of a rare", "explicit")},
       {},
       {"+45 to maximum Life", "Lore of a rare"}},
      {"a unique without modifiers", "Unique", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto item = makeItem(c.rarity, c.mods);
    EXPECT_EQ(trade::flavourLinesWith(*db, item), c.flavour);
    std::vector<std::string> texts;
    // Rows are dropped by text, not by position: "Echo" is found as the last line, but the equal
    // line before the life line goes too.
    for (const auto& r : trade::matchModsWith(*db, item, 85)) texts.push_back(r.Text);
    EXPECT_EQ(texts, c.rowTexts);
  }
}

TEST(ModRowJSON, PageRowsAndFieldOrder) {
  // The page is trusted only for text, kind, stat_id, min, max and enabled. Its negated, tier and
  // value are ignored, so true, 3 and 45 come back as false, null and null below.
  const ModRow row = trade::modRowFromPage(Value::parse(
      R"({"text": "+45 to maximum Life", "kind": "explicit", "stat_id": "explicit.stat_life",
          "min": "12", "max": "", "enabled": true, "negated": true, "tier": 3, "value": 45})"));
  EXPECT_FALSE(row.Mod.has_value());
  // The bounds keep the type the page sent: "12" stays a string and "" is not turned into null. A
  // row without a modifier is written without the "mod" key.
  EXPECT_EQ(trade::encodeModRow(row),
            R"({"text":"+45 to maximum Life","kind":"explicit","stat_id":"explicit.stat_life","stat_text":"",)"
            R"("negated":false,"value":null,"min":"12","max":"","enabled":true,"tier":null})");

  // Wrong types leave fields empty; bounds pass unchanged; anything else gives an empty row.
  const ModRow odd = trade::modRowFromPage(Value::parse(R"({"text": 5, "stat_id": null, "enabled": "yes", "min": 7.5})"));
  EXPECT_EQ(trade::encodeModRow(odd),
            R"({"text":"","kind":"","stat_id":"","stat_text":"","negated":false,"value":null,"min":7.5,)"
            R"("max":null,"enabled":false,"tier":null})");
  // An array, a string or null in place of an object gives a default row, not an error, and that
  // row is off.
  for (const char* v : {"[1]", "\"row\"", "null"}) {
    const ModRow empty = trade::modRowFromPage(Value::parse(v));
    EXPECT_EQ(empty.StatID, "");
    EXPECT_FALSE(empty.Enabled);
    EXPECT_TRUE(empty.Min.is_null());
  }

  const auto db = tinyDatabase();
  const auto rows = trade::matchModsWith(*db, makeItem("Rare", {mod("10% reduced Movement Speed", "explicit", {10}, 4)}), 85);
  ASSERT_EQ(rows.size(), 1u);
  const std::string enc = trade::encodeModRow(rows[0]);
  const std::string tail =
      R"("text":"10% reduced Movement Speed","kind":"explicit","stat_id":"explicit.stat_speed",)"
      R"("stat_text":"#% increased Movement Speed","negated":true,"value":-10,"min":null,"max":-8.5,)"
      R"("enabled":true,"tier":4})";
  // rfind with position 0 can only match at the start, so this asks for "mod" as the first key.
  // What stands inside that object is left open; only the fields after it are compared literally.
  EXPECT_EQ(enc.rfind("{\"mod\":{", 0), 0u) << enc;
  EXPECT_EQ(enc.substr(enc.size() - tail.size()), tail) << enc;
}

std::shared_ptr<const stats::StatDatabase> builtinEnglish() {
  // The list is read on the first call and then shared by all tests that ask for it. If the file
  // cannot be read, a null value goes into the database instead, which the first test below
  // catches by asserting that the list is not empty.
  static const std::shared_ptr<const stats::StatDatabase> db = [] {
    auto data = store::readJSONFile(ORRELIN_DATA_DIR "/builtin/stats_en.json");
    const Value statsData = data ? Value(std::move(*data)) : Value();
    return stats::NewStatDatabase(&statsData);
  }();
  return db;
}

item::ParsedItem realItem(const char* file) {
  const auto text = store::readFile(std::string(ORRELIN_DATA_DIR "/items/") + file);
  // ASSERT cannot be used in a function that returns a value, so a missing file is recorded as a
  // failure and an empty text is parsed.
  EXPECT_TRUE(text) << file;
  return item::ParseItem(text.value_or(""));
}

TEST(MatchMods, RealUniqueAgainstTheBuiltInList) {
  const auto db = builtinEnglish();
  ASSERT_FALSE(db->empty());
  const auto item = realItem("en/boots-unique-atziri-s-step.txt");
  ASSERT_EQ(item.Rarity, "Unique");

  // The result is a set, so this checks which lines are lore but not their order.
  EXPECT_EQ(trade::flavourLinesWith(*db, item),
            (std::set<std::string>{"\"Those who dance are considered insane", "by those who cannot hear the music.\"",
                                   "Atziri, Queen of the Vaal"}));
  // Without the pseudo totals: the rows exactly as before they existed.
  const auto rows = trade::matchModsWith(*db, item, 85, /*pseudoRows=*/false);
  std::vector<std::string> texts, onIds;
  for (const auto& r : rows) {
    texts.push_back(r.Text);
    if (r.Enabled) onIds.push_back(r.StatID);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "+21% to Fire Resistance", "+20% to Cold Resistance",
                       "18% increased Armour, Evasion and Energy Shield", "30% increased Movement Speed",
                       "111% increased Evasion Rating", "+93 to Evasion Rating",
                       "Gain Deflection Rating equal to 60% of Evasion Rating",
                       "-9% to amount of Damage Prevented by Deflection", "Cannot be Light Stunned by Deflected Hits"}));
  // A unique's enchant and rune lines are off; its explicit lines are on where they matched,
  // boots taking the local evasion stats.
  EXPECT_EQ(onIds, (std::vector<std::string>{"explicit.stat_2250533757", "explicit.stat_124859000",
                                             "explicit.stat_53045048", "explicit.stat_3033371881",
                                             "explicit.stat_2252419505"}));
  EXPECT_EQ(rows[0].StatID, "enchant.stat_3372524247");
  // 21 * 85 / 100 is 17.85, cut to 17. The bound is filled in although the enchant row is off,
  // ready for the user to switch it on.
  EXPECT_EQ(encoded(rows[0].Min), "17");
  // This line matches no stat, yet it is kept as a row and not taken for lore, because the matched
  // line after it ends the backward walk. Being negative it still gets a maximum: -7.65, a tie
  // that goes to -7.6.
  EXPECT_EQ(rows[7].StatID, "");
  EXPECT_EQ(encoded(rows[7].Max), "-7.6");
}

TEST(MatchMods, TwoLinesOfATwoLineStatMakeOneRow) {
  const auto db = builtinEnglish();
  const auto rows = trade::matchModsWith(*db, realItem("en/tablet-unique-freedom-of-faith.txt"), 85);
  ASSERT_EQ(rows.size(), 3u);
  const ModRow& pair = rows[0];
  // The stat's wording spans two lines of the item, so both lines become one row, joined by a line
  // break. The value comes from the second line: 5 * 85 / 100 is 4.25, rounded to 4.2.
  EXPECT_EQ(pair.Text, "Adds Ritual Altars to a Map\n5 uses remaining");
  EXPECT_EQ(pair.Kind, "implicit");
  EXPECT_EQ(pair.StatID, "implicit.stat_3166002380");
  EXPECT_EQ(pair.Value, 5);
  EXPECT_EQ(encoded(pair.Min), "4.2");
  EXPECT_FALSE(pair.Enabled) << "an implicit line of a unique";
  ASSERT_TRUE(pair.Mod);
  // The row's modifier is the joined one as well, so it agrees with the row's text and values.
  EXPECT_EQ(pair.Mod->Text, pair.Text);
  EXPECT_EQ(pair.Mod->Values, (std::vector<double>{5}));
  EXPECT_EQ(rows[1].Text, "Can Reroll Favours at Ritual Altars in your Maps twice as many times");

  const auto rare = trade::matchModsWith(*db, realItem("en/tablet-rare-mythic-anthem.txt"), 85);
  ASSERT_EQ(rare.size(), 5u);
  EXPECT_EQ(rare[0].StatID, "implicit.stat_2219129443");
  EXPECT_EQ(rare[0].Value, 10);

  // The same two lines in two sections, or under two headers, stay two unmatched rows.
  const auto text = store::readFile(ORRELIN_DATA_DIR "/items/en/tablet-unique-freedom-of-faith.txt");
  ASSERT_TRUE(text);
  for (const char* between : {"\n{ Implicit Modifier }\n", "\n--------\n"}) {
    const std::string split = std::string(text->begin(), text->end());
    const std::size_t at = split.find("\n5 uses remaining");
    // Without this check a changed item file would go unnoticed: nothing would be split, and the
    // cases below would run on the wrong text.
    ASSERT_NE(at, std::string::npos);
    // at points to the line break before "5 uses remaining". It is skipped with at + 1 because the
    // inserted text ends with a line break of its own.
    const auto parsed = item::ParseItem(split.substr(0, at) + between + split.substr(at + 1));
    const auto apart = trade::matchModsWith(*db, parsed, 85);
    ASSERT_GE(apart.size(), 2u) << between;
    EXPECT_EQ(apart[0].Text, "Adds Ritual Altars to a Map") << between;
    EXPECT_EQ(apart[0].StatID, "") << between;
    EXPECT_EQ(apart[1].Text, "5 uses remaining") << between;
  }
}

// Elemental resistance needs two contributing lines, and chaos is added only on top of that: 20 +
// 31 = 51, then 51 + 13 = 64. A line for all elements or all attributes counts three times: -10 +
// 3 * 10 = 20, and 10 + 12 + 3 * 5 = 37. Lines that went into a total are switched off, and the
// total is on if one of them was on.
TEST(MatchMods, PseudoTotalsOfResistancesAndAttributes) {
  const auto db = builtinEnglish();
  struct Total {
    const char* id;
    double value;
    bool enabled;
  };
  struct Case {
    const char* name;
    const char* rarity;
    std::vector<item::Mod> mods;
    std::vector<Total> totals;
    std::vector<bool> enabled;  // the item's own rows afterwards
  };
  const char* ele = "pseudo.pseudo_total_elemental_resistance";
  const char* all = "pseudo.pseudo_total_resistance";
  const char* attr = "pseudo.pseudo_total_attributes";
  const Case cases[] = {
      {"two elemental lines", "Rare",
       {mod("+20% to Fire Resistance", "explicit", {20}), mod("+30% to Cold Resistance", "explicit", {30})},
       {{ele, 50, true}}, {false, false}},
      {"all elemental counts three times, signs add", "Rare",
       {mod("-10% to Fire Resistance", "explicit", {-10}), mod("+10% to all Elemental Resistances", "explicit", {10})},
       {{ele, 20, true}}, {false, false}},
      {"chaos adds the total resistance", "Rare",
       {mod("+20% to Fire Resistance", "explicit", {20}), mod("+13% to Chaos Resistance", "explicit", {13}),
        mod("+31% to Lightning Resistance", "explicit", {31})},
       {{ele, 51, true}, {all, 64, true}}, {false, false, false}},
      {"one elemental line and chaos: no total", "Rare",
       {mod("+20% to Fire Resistance", "explicit", {20}), mod("+13% to Chaos Resistance", "explicit", {13})},
       {}, {true, true}},
      {"attributes", "Rare",
       {mod("+10 to Strength", "explicit", {10}), mod("+12 to Dexterity", "explicit", {12}),
        mod("+5 to all Attributes", "explicit", {5}), mod("+45 to maximum Life", "explicit", {45})},
       {{attr, 37, true}}, {false, false, false, true}},
      {"an implicit and an explicit line: on, as one of them was", "Rare",
       {mod("+20% to Fire Resistance", "implicit", {20}), mod("+30% to Cold Resistance", "explicit", {30})},
       {{ele, 50, true}}, {false, false}},
      {"a unique's rune lines: off, as they were", "Unique",
       {mod("+18% to Cold Resistance", "rune", {18}), mod("+18% to Lightning Resistance", "rune", {18})},
       {{ele, 36, false}}, {false, false}},
      {"life is no plain sum of lines", "Rare",
       {mod("+45 to maximum Life", "explicit", {45}), mod("+20 to maximum Life", "implicit", {20})}, {}, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = trade::matchModsWith(*db, makeItem(c.rarity, c.mods), 85);
    // Totals come after the item's own rows and replace none of them, so the first c.mods.size()
    // rows still line up with the modifiers.
    ASSERT_EQ(rows.size(), c.mods.size() + c.totals.size());
    for (std::size_t i = 0; i < c.mods.size(); ++i) {
      EXPECT_FALSE(rows[i].StatID.empty()) << rows[i].Text;
      EXPECT_EQ(rows[i].Enabled, c.enabled[i]) << rows[i].Text;
    }
    for (std::size_t t = 0; t < c.totals.size(); ++t) {
      const ModRow& row = rows[c.mods.size() + t];
      EXPECT_EQ(row.StatID, c.totals[t].id);
      EXPECT_EQ(row.Kind, "pseudo");
      EXPECT_EQ(row.Value, c.totals[t].value);
      // A total's bound follows the same rule as a single line's: 37 * 85 / 100 is 31.45, cut to
      // 31.
      EXPECT_EQ(row.Min, trade::roundNice(c.totals[t].value * 85 / 100));
      EXPECT_EQ(row.Enabled, c.totals[t].enabled);
      // A total stands for several lines, so there is no single modifier to attach.
      EXPECT_FALSE(row.Mod);
    }
    // Off, the rows are the lines' own rows, which the totals then amend.
    auto off = trade::matchModsWith(*db, makeItem(c.rarity, c.mods), 85, false);
    ASSERT_EQ(off.size(), c.mods.size());
    // Works on the rows in place, appending totals and switching off the lines they cover. Running
    // it as a separate step has to give the same rows, field by field, as the single call above.
    trade::addPseudoRows(*db, off, 85);
    ASSERT_EQ(off.size(), rows.size());
    for (std::size_t i = 0; i < off.size(); ++i) EXPECT_EQ(trade::encodeModRow(off[i]), trade::encodeModRow(rows[i]));
  }

  // The row as the page gets it: the total in the text, no modifier line, no tier.
  const auto rows = trade::matchModsWith(
      *db, makeItem("Rare", {mod("+20% to Fire Resistance", "explicit", {20}), mod("+30% to Cold Resistance", "explicit", {30})}),
      85);
  // back() is the total, since totals are appended last.
  EXPECT_EQ(trade::encodeModRow(rows.back()),
            R"({"text":"+50% total Elemental Resistance","kind":"pseudo","stat_id":"pseudo.pseudo_total_elemental_resistance",)"
            R"("stat_text":"+#% total Elemental Resistance","negated":false,"value":50,"min":42,"max":null,)"
            R"("enabled":true,"tier":null})");
}

// Both lines match and would add up to 50, but the list has no pseudo entry to search by. They
// must then stay on: switching them off without a total in their place would lose the resistances
// from the search.
TEST(MatchMods, NoPseudoTotalWithoutThePseudoStatInTheList) {
  const Value data = Value::parse(R"({"result": [{"id": "explicit", "entries": [
      {"id": "explicit.stat_3372524247", "text": "+#% to Fire Resistance"},
      {"id": "explicit.stat_4220027924", "text": "+#% to Cold Resistance"}]}]})");
  const auto db = stats::NewStatDatabase(&data);
  const auto rows = trade::matchModsWith(
      *db, makeItem("Rare", {mod("+20% to Fire Resistance", "explicit", {20}), mod("+30% to Cold Resistance", "explicit", {30})}),
      85);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].Enabled && rows[1].Enabled);
}

}  // namespace
