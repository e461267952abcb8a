/*
 * Table-driven tests pin the exact text that the trade functions produce: normalised numbers,
 * percent-encoded strings, search links and the JSON search query. Small helpers build items and
 * modifier rows in memory, and results are mostly compared as encoded JSON, so key order and
 * number spelling count as much as content. The early tests check the building blocks, and the
 * later ones check the item names and the whole query made from them. The last tests start from
 * item texts in the data folder, parse them and feed the result through the same query builder.
 * Each test builds its own data, so they can run in any order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/parser.h"
#include "stats/stat_database.h"
#include "store/files.h"
#include "trade/mod_rows.h"
#include "trade/query.h"

namespace {

using json::Value;
using trade::ModRow;

// Only these four fields are set and everything else keeps its default. The tests rely on that:
// they switch on corruption, tier, gem level or the unidentified state themselves, one at a time.
item::ParsedItem makeItem(const char* lang, const char* rarity, const char* name, const char* base) {
  item::ParsedItem it;
  it.Language = lang;
  it.Rarity = rarity;
  it.Name = name;
  it.BaseType = base;
  return it;
}

// A bound left out is JSON null, which is a different input from empty text. Both must end up as
// no bound in the query, and the BuildQuery tests pass both forms.
ModRow row(const char* statId, bool enabled, Value min = nullptr, Value max = nullptr) {
  ModRow r;
  r.StatID = statId;
  r.Enabled = enabled;
  r.Min = std::move(min);
  r.Max = std::move(max);
  return r;
}

// A value that can't be encoded turns into a marker text, so the comparison fails with a readable
// message instead of dereferencing an empty result.
std::string encoded(const Value& v) { return json::encode(v).value_or("<not encodable>"); }

// One member of the query's "query" object, encoded; "null" when it is absent.
std::string part(const Value& query, const char* key) {
  // The outer object is required here; just the inner key may be missing. A missing key and a
  // member that holds JSON null both read as "null", so tests that must tell them apart use
  // contains.
  const Value& q = query.at("query");
  return q.contains(key) ? encoded(q.at(key)) : "null";
}

TEST(NumJSON, NormalisesNumbersAndPassesTheRestThrough) {
  struct Case {
    Value in;
    const char* out;  // encoded
    bool integer;
  };
  // Rounding is to two decimals: 1.23456 gives 1.23. The double nearest to 2.675 lies slightly
  // below it, yet it counts as a tie and goes to the even 2.68, while 0.125 goes down to the even
  // 0.12. Text is trimmed and read as a number where possible; "abc" and empty text come back as
  // the strings they were. -0.004 must lose its sign, giving 0 and not -0.
  const Case cases[] = {
      {Value(12), "12", true},
      {Value(-5.0), "-5", true},
      {Value("12"), "12", true},
      {Value(" 12 "), "12", true},
      {json::numberText("10.0"), "10", true},
      {Value("2.5"), "2.5", false},
      {Value(7.5), "7.5", false},
      {Value(1.23456), "1.23", false},
      {Value(2.675), "2.68", false},  // half to even within the tolerance of the half
      {Value(0.125), "0.12", false},
      {Value(0.004), "0", false},
      {Value(-0.004), "0", false},
      {Value(999999999999999.0), "999999999999999", true},
      {Value(1e15), "1000000000000000", false},
      {Value(1e307), "1e+307", false},  // past the rounding's range: as typed
      {Value("-1e307"), "-1e+307", false},
      {Value(1.7976931348623157e308), "1.7976931348623157e+308", false},
      {Value("abc"), "\"abc\"", false},
      {Value(""), "\"\"", false},
      {Value(true), "true", false},
      {Value(nullptr), "null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(encoded(c.in));
    const Value out = trade::numJSON(c.in);
    EXPECT_EQ(encoded(out), c.out);
    // The encoded text alone can't tell an integer from a float: 1e15 prints as 1000000000000000
    // and 0.004 as 0, yet both must stay floats. 999999999999999 is the last whole number in the
    // table that becomes an integer.
    EXPECT_EQ(out.is_number_integer(), c.integer);
  }
}

// The three encoders differ in a few characters. quotePath leaves $&+:=@ and the slash, quoteAll
// escapes those signs but leaves the slash, and encodePathSegment leaves the signs but escapes the
// slash. The comma, quotes and brackets are escaped by all three.
TEST(PercentEncoding, QuotePathQuoteAllAndPathSegments) {
  struct Case {
    std::string in, path, all, segment;
  };
  // Escaping works on bytes, so the two Chinese characters, three UTF-8 bytes each, give six
  // escapes. The control-byte case passes its length 3, since a plain literal would end at the
  // leading zero byte. As segments, "." and ".." are escaped because URL handling resolves them as
  // the current and parent folder; "..." has no such meaning and stays.
  const Case cases[] = {
      {"Fate of the Vaal", "Fate%20of%20the%20Vaal", "Fate%20of%20the%20Vaal", "Fate%20of%20the%20Vaal"},
      {"a-b.c_d~e", "a-b.c_d~e", "a-b.c_d~e", "a-b.c_d~e"},
      {"$&+:=@/", "$&+:=@/", "%24%26%2B%3A%3D%40/", "$&+:=@%2F"},
      {"{\"a\":1,\"b\":[]}", "%7B%22a%22:1%2C%22b%22:%5B%5D%7D", "%7B%22a%22%3A1%2C%22b%22%3A%5B%5D%7D",
       "%7B%22a%22:1%2C%22b%22:%5B%5D%7D"},
      {"標準", "%E6%A8%99%E6%BA%96", "%E6%A8%99%E6%BA%96", "%E6%A8%99%E6%BA%96"},
      {"?#%\\", "%3F%23%25%5C", "%3F%23%25%5C", "%3F%23%25%5C"},
      {std::string("\x00\x7f\xff", 3), "%00%7F%FF", "%00%7F%FF", "%00%7F%FF"},
      {"", "", "", ""},
      // Path segments: real ids stay, dots are harmless unless the segment is all dots.
      {"d2Yh8qCJf0", "d2Yh8qCJf0", "d2Yh8qCJf0", "d2Yh8qCJf0"},
      {"..", "..", "..", "%2E%2E"},
      {".", ".", ".", "%2E"},
      {"...", "...", "...", "..."},
      {"../api", "../api", "../api", "..%2Fapi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trade::quotePath(c.in), c.path);
    EXPECT_EQ(trade::quoteAll(c.in), c.all);
    EXPECT_EQ(trade::encodePathSegment(c.in), c.segment);
  }
}

TEST(CompactJSON, SortedKeysAndLiteralHtmlCharacters) {
  const Value v = Value::parse(R"({"b": "<a&b>", "a": [1, 2.5, "\u2028"], "c": {"z": null, "y": true}})");
  EXPECT_EQ(trade::compactJSON(v), "{\"a\":[1,2.5,\"\\u2028\"],\"b\":\"<a&b>\",\"c\":{\"y\":true,\"z\":null}}");
}

// The id, when given, becomes one more path segment and the query is ignored. Without an id, the
// query travels in the q parameter, and without either the link ends at the league.
TEST(TradeURL, IdQueryOrBase) {
  const std::string host = "https://www.pathofexile.com";
  // The ampersand in the name matters: unescaped it would end the q parameter in the link. It must
  // arrive as %26, with the spaces as %20.
  const Value query = Value::parse(R"({"query": {"name": "A&B <x>", "status": {"option": "online"}}})");
  struct Case {
    const char* name;
    std::string league, id;
    // A pointer, so that nullptr can stand for no query at all. The first case passes an id and a
    // query together to prove which one wins.
    const Value* query;
    std::string url;
  };
  const std::string base = host + "/trade2/search/poe2/Fate%20of%20the%20Vaal";
  const Case cases[] = {
      {"id wins over the query", "Fate of the Vaal", "Ab3d9F", &query, base + "/Ab3d9F"},
      {"query in the link", "Fate of the Vaal", "", &query,
       base + "?q=%7B%22query%22%3A%7B%22name%22%3A%22A%26B%20%3Cx%3E%22%2C%22status%22%3A%7B%22option%22"
              "%3A%22online%22%7D%7D%7D"},
      {"neither", "Fate of the Vaal", "", nullptr, base},
      {"Chinese league", "標準", "", nullptr, host + "/trade2/search/poe2/%E6%A8%99%E6%BA%96"},
      {"hostile id stays one segment", "Standard", "../../api/trade2/fetch/x?y=1#z", nullptr,
       host + "/trade2/search/poe2/Standard/..%2F..%2Fapi%2Ftrade2%2Ffetch%2Fx%3Fy=1%23z"},
      {"dot-dot id", "Standard", "..", nullptr, host + "/trade2/search/poe2/Standard/%2E%2E"},
      {"hostile league stays one segment", "../../api/x?y#z", "", nullptr,
       host + "/trade2/search/poe2/..%2F..%2Fapi%2Fx%3Fy%23z"},
      {"dot-dot league", "..", "Q", nullptr, host + "/trade2/search/poe2/%2E%2E/Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trade::TradeURL(host, c.league, c.id, c.query), c.url);
  }
}

// A name is expected for identified uniques alone, a type for whatever base is known. Translation
// happens when a Chinese item goes to the international site, and a lookup that fails leaves the
// field empty and adds a warning.
TEST(QueryNames, TranslationWarningsWaystonesAndUnidentifiedUniques) {
  struct Case {
    const char* name;
    std::string apiLang;
    item::ParsedItem item;
    std::string outName, outType;
    std::vector<std::string> warnings;
  };
  auto waystone = [](const char* lang, const char* base, std::int64_t tier) {
    auto it = makeItem(lang, "Normal", base, base);
    // Wrapping "zh" in std::string makes this compare the characters; two const char pointers
    // would compare addresses. The class text has to be in the item's own language.
    it.ItemClass = lang == std::string("zh") ? "換界石" : "Waystones";
    it.WaystoneTier = tier;
    return it;
  };
  // Takes its item by value, so the flag is set on a copy. The cases using it give the item the
  // same name and base, because an unidentified unique shows just its base, and that must not be
  // looked up as a unique's name.
  auto unidentified = [](item::ParsedItem it) {
    it.Identified = false;
    return it;
  };
  // A waystone's type is built from its tier in the language of the site, not looked up: an
  // unknown Chinese base of tier 7 still gives "Waystone (Tier 7)", though the warning about the
  // base remains. That is also why the English waystone turns Chinese on the Taiwan site, while
  // the belt there keeps its English names.
  const Case cases[] = {
      {"English unique", "en", makeItem("en", "Unique", "Headhunter", "Leather Belt"), "Headhunter",
       "Leather Belt", {}},
      {"English rare: no name", "en", makeItem("en", "Rare", "Doom Loop", "Sapphire Ring"), "",
       "Sapphire Ring", {}},
      {"Chinese unique on the international site", "en", makeItem("zh", "Unique", "獵首", "紅玉戒指"),
       "Headhunter", "Ruby Ring", {}},
      {"Chinese unique, both names unknown", "en", makeItem("zh", "Unique", "無名之物", "無名底材"), "", "",
       {"找不到「無名底材」的英文名稱，將改以詞綴搜尋。", "找不到傳奇「無名之物」的英文名稱。"}},
      {"Chinese magic item: English type, no name", "en", makeItem("zh", "Magic", "藍玉戒指", "藍玉戒指"), "",
       "Sapphire Ring", {}},
      {"Chinese item without base type: no warning", "en", makeItem("zh", "Rare", "某物", ""), "", "", {}},
      {"Chinese item on the Taiwan site: untranslated", "zh", makeItem("zh", "Unique", "獵首", "紅玉戒指"),
       "獵首", "紅玉戒指", {}},
      {"English item on the Taiwan site: untranslated", "zh",
       makeItem("en", "Unique", "Headhunter", "Leather Belt"), "Headhunter", "Leather Belt", {}},
      {"waystone, international", "en", waystone("en", "Waystone (Tier 15)", 15), "", "Waystone (Tier 15)", {}},
      {"waystone, Taiwan site", "zh", waystone("en", "Waystone (Tier 15)", 15), "", "換界石（階級 15）", {}},
      {"Chinese waystone with unknown base keeps its warning", "en", waystone("zh", "奇異換界石", 7), "",
       "Waystone (Tier 7)", {"找不到「奇異換界石」的英文名稱，將改以詞綴搜尋。"}},
      {"unidentified English unique: type only", "en",
       unidentified(makeItem("en", "Unique", "Sapphire Ring", "Sapphire Ring")), "", "Sapphire Ring", {}},
      {"unidentified Chinese unique: no unique-name warning", "en",
       unidentified(makeItem("zh", "Unique", "藍玉戒指", "藍玉戒指")), "", "Sapphire Ring", {}},
      {"unidentified Chinese unique with unknown base", "en",
       unidentified(makeItem("zh", "Unique", "無名底材", "無名底材")), "", "",
       {"找不到「無名底材」的英文名稱，將改以詞綴搜尋。"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = trade::QueryNames(c.apiLang, c.item);
    EXPECT_EQ(r.name, c.outName);
    EXPECT_EQ(r.type, c.outType);
    // Compares order as well as text: the warning about the base comes before the one about the
    // unique's name.
    EXPECT_EQ(r.warnings, c.warnings);
  }
}

TEST(BuildQuery, RareWithoutRowsGivesTheBareQuery) {
  // The "and" group is present even with no filters in it, and the rare's own name is left out.
  // The call names no status, and the expected query asks for online.
  const Value q = trade::BuildQuery("en", makeItem("en", "Rare", "Doom Loop", "Sapphire Ring"), {}, "");
  EXPECT_EQ(encoded(q),
            R"({"query":{"filters":{"type_filters":{"filters":{"rarity":{"option":"nonunique"}}}},)"
            R"("stats":[{"filters":[],"type":"and"}],"status":{"option":"online"},"type":"Sapphire Ring"},)"
            R"("sort":{"price":"asc"}})");
}

TEST(BuildQuery, StatFiltersFromEnabledRowsWithIds) {
  // Nine rows give seven filters, as the one without an id and the disabled one are dropped.
  // Bounds come out as numJSON gives them: "12" becomes 12, 1.23456 becomes 1.23, and "abc" stays
  // text. When neither bound is left, as for stat_6, the filter has no "value" member at all.
  const std::vector<ModRow> rows = {
      row("explicit.stat_1", true, Value(38.0)),
      row("", true, Value(5)),                               // no stat id
      row("explicit.stat_2", false, Value(10)),              // off
      row("explicit.stat_3", true, Value("12"), Value("")),  // typed min, empty max
      row("explicit.stat_4", true, Value("2.5")),
      row("explicit.stat_5", true, Value("abc")),
      row("explicit.stat_6", true, Value("   "), nullptr),  // neither bound
      row("explicit.stat_7", true, nullptr, Value(-8.5)),   // only a maximum
      row("explicit.stat_8", true, Value(1.23456), Value(" 20 ")),
  };
  const Value q = trade::BuildQuery("en", makeItem("en", "Magic", "", "Sapphire Ring"), rows, "securable");
  EXPECT_EQ(part(q, "stats"),
            R"([{"filters":[{"id":"explicit.stat_1","value":{"min":38}},)"
            R"({"id":"explicit.stat_3","value":{"min":12}},{"id":"explicit.stat_4","value":{"min":2.5}},)"
            R"({"id":"explicit.stat_5","value":{"min":"abc"}},{"id":"explicit.stat_6"},)"
            R"({"id":"explicit.stat_7","value":{"max":-8.5}},)"
            R"({"id":"explicit.stat_8","value":{"max":20,"min":1.23}}],"type":"and"}])");
  EXPECT_EQ(part(q, "status"), R"({"option":"securable"})");
}

TEST(BuildQuery, FilterGroupsByRarityAndKind) {
  // Works on a copy, so the waystone below stays uncorrupted for its second use at the end of the
  // test.
  auto corrupted = [](item::ParsedItem it) {
    it.Corrupted = true;
    return it;
  };
  auto gem = makeItem("en", "Gem", "", "Spark");
  gem.GemLevel = 20;
  auto gemWithoutLevel = makeItem("en", "Gem", "", "Spark");
  auto waystone = makeItem("en", "Normal", "", "Waystone (Tier 15)");
  waystone.ItemClass = "Waystones";
  waystone.WaystoneTier = 15;
  auto corruptedWaystone = corrupted(waystone);
  struct Case {
    const char* name;
    item::ParsedItem item;
    std::string filters;  // encoded "filters" of the query, "null" when absent
  };
  // Corruption is asked for on uniques alone; the rare and the waystone are corrupted too, but
  // their filters don't say so. Rare becomes "nonunique" and normal stays "normal", while the
  // unique, gem, currency and card cases carry no rarity filter. A waystone's tier is an exact
  // match, with 15 as both minimum and maximum.
  const Case cases[] = {
      {"corrupted unique", corrupted(makeItem("en", "Unique", "Headhunter", "Leather Belt")),
       R"({"misc_filters":{"filters":{"corrupted":{"option":"true"}}}})"},
      {"uncorrupted unique", makeItem("en", "Unique", "Headhunter", "Leather Belt"), "null"},
      {"corrupted rare", corrupted(makeItem("en", "Rare", "Doom Loop", "Sapphire Ring")),
       R"({"type_filters":{"filters":{"rarity":{"option":"nonunique"}}}})"},
      {"normal item", makeItem("en", "Normal", "", "Sapphire Ring"),
       R"({"type_filters":{"filters":{"rarity":{"option":"normal"}}}})"},
      {"gem of level 20", gem, R"({"misc_filters":{"filters":{"gem_level":{"min":20}}}})"},
      {"gem without level", gemWithoutLevel, "null"},
      {"corrupted waystone of tier 15", corruptedWaystone,
       R"({"map_filters":{"filters":{"map_tier":{"max":15,"min":15}}},)"
       R"("type_filters":{"filters":{"rarity":{"option":"normal"}}}})"},
      {"currency", makeItem("en", "Currency", "", "Divine Orb"), "null"},
      {"divination card", makeItem("en", "Divination Card", "", "The Doctor"), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value q = trade::BuildQuery("en", c.item, {}, "any");
    EXPECT_EQ(part(q, "filters"), c.filters);
  }
  // The item is English but the query is for the Taiwan site, so the type must be the Chinese text
  // made from tier 15.
  const Value w = trade::BuildQuery("zh", waystone, {}, "");
  EXPECT_EQ(w["query"]["type"], "換界石（階級 15）");
  EXPECT_FALSE(w["query"].contains("name"));
}

TEST(BuildQuery, NamesComeFromQueryNames) {
  const Value unique = trade::BuildQuery("en", makeItem("zh", "Unique", "無名之物", "無名底材"), {}, "");
  // A failed translation leaves the key out altogether. An empty string in its place would be a
  // different query, so contains is checked and not the value.
  EXPECT_FALSE(unique["query"].contains("name"));
  EXPECT_FALSE(unique["query"].contains("type"));
  const Value known = trade::BuildQuery("en", makeItem("zh", "Unique", "獵首", "紅玉戒指"), {}, "");
  EXPECT_EQ(known["query"]["name"], "Headhunter");
  EXPECT_EQ(known["query"]["type"], "Ruby Ring");
}

TEST(QueryNames, RealUnidentifiedChineseUniqueIsSearchedByItsType) {
  const auto text = store::readFile(ORRELIN_DATA_DIR "/items/zh/jewel-unique-unid-sapphire.txt");
  ASSERT_TRUE(text);
  const auto item = item::ParseItem(*text);
  // Both facts are the premise of this test. If the parser read the item differently, the checks
  // below would pass or fail for the wrong reason, so the test stops here.
  ASSERT_EQ(item.Rarity, "Unique");
  ASSERT_FALSE(item.Identified);
  const auto intl = trade::QueryNames("en", item);
  EXPECT_EQ(intl.name, "");
  EXPECT_EQ(intl.type, "Sapphire");
  EXPECT_TRUE(intl.warnings.empty());
  const Value q = trade::BuildQuery("zh", item, {}, "");
  EXPECT_FALSE(q["query"].contains("name"));
  EXPECT_EQ(q["query"]["type"], "藍寶石");
}

TEST(BuildQuery, RealCorruptedWaystone) {
  const auto text = store::readFile(ORRELIN_DATA_DIR "/items/en/waystone-rare-t15-corrupted.txt");
  ASSERT_TRUE(text);
  const auto item = item::ParseItem(*text);
  const Value q = trade::BuildQuery("en", item, {}, "");
  // The last raw string needs its own delimiter x, because the type ends in a bracket followed by
  // a quote, which would close a plain raw string early. The item is corrupted, but being a rare
  // it gets no corruption filter.
  EXPECT_EQ(encoded(q["query"]),
            R"({"filters":{"map_filters":{"filters":{"map_tier":{"max":15,"min":15}}},)"
            R"("type_filters":{"filters":{"rarity":{"option":"nonunique"}}}},"stats":[{"filters":[],"type":"and"}],)"
            R"x("status":{"option":"online"},"type":"Waystone (Tier 15)"})x");
}

TEST(BuildQuery, PseudoTotalsGoIntoTheStatsFilterInPlaceOfTheirLines) {
  auto data = store::readJSONFile(ORRELIN_DATA_DIR "/builtin/stats_en.json");
  ASSERT_TRUE(data);
  // The database is given the address of this value, so it is declared first and outlives the
  // database.
  const Value statsData(std::move(*data));
  const auto db = stats::NewStatDatabase(&statsData);
  const auto text = store::readFile(ORRELIN_DATA_DIR "/items/en/helmet-rare-advanced.txt");
  ASSERT_TRUE(text);
  const auto item = item::ParseItem(*text);
  // +23% fire and +31% lightning resistance: a total of 54, bound 45.
  const Value q = trade::BuildQuery("en", item, trade::matchModsWith(*db, item, 85), "");
  EXPECT_EQ(part(q, "stats"),
            R"([{"filters":[{"id":"explicit.stat_1050105434","value":{"min":62}},)"
            R"({"id":"explicit.stat_803737631","value":{"min":108}},)"
            R"({"id":"explicit.stat_3917489142","value":{"min":18}},)"
            R"({"id":"pseudo.pseudo_total_elemental_resistance","value":{"min":45}}],"type":"and"}])");
  // With totals switched off, the two resistances return as separate lines. Each bound is 85
  // percent rounded down: 23 gives 19.55 and so 19, 31 gives 26.35 and so 26. The total above is
  // taken from the sum, 54 giving 45.9 and so 45, and it stands after the other lines.
  const Value lines = trade::BuildQuery("en", item, trade::matchModsWith(*db, item, 85, false), "");
  EXPECT_EQ(part(lines, "stats"),
            R"([{"filters":[{"id":"explicit.stat_1050105434","value":{"min":62}},)"
            R"({"id":"explicit.stat_803737631","value":{"min":108}},)"
            R"({"id":"explicit.stat_3372524247","value":{"min":19}},)"
            R"({"id":"explicit.stat_1671376347","value":{"min":26}},)"
            R"({"id":"explicit.stat_3917489142","value":{"min":18}}],"type":"and"}])");
}

}  // namespace
