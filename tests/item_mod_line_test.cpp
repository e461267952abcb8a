// Single-line helpers: numbers, markup, roll ranges, kind tags, advanced headers, recognisers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "item/mod_line.h"

using namespace item;

namespace {

// A comma before exactly three digits groups thousands; before any other count it is the decimal
// point, so "1,234" is 1234 but "1,23" is 1.23. Text that is no plain decimal number ("abc",
// "inf", "0x10") gives 0, and so does "1e400", which is too large for a double.
TEST(ToFloat, CommasAndSigns) {
  const struct {
    const char* in;
    double want;
  } cases[] = {
      {"1,234", 1234},     {"1,5", 1.5},   {"1,234,567", 1234567}, {"+7", 7},       {"-0.5", -0.5},
      {"abc", 0},          {"", 0},        {"12,3456", 12.3456},   {"1,23", 1.23},  {"1e400", 0},
      {"4.02", 4.02},      {",123", 123},  {"inf", 0},             {"0x10", 0},
  };
  // EXPECT_DOUBLE_EQ accepts a difference of up to 4 units in the last place, so the decimal
  // values need not match bit for bit.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(toFloat(c.in), c.want) << c.in;
}

// A minus right before a digit is read as a sign even inside a range, so "10-20" gives 10 and -20.
// In "+-3" the plus is skipped and the minus counts.
TEST(ExtractNumbers, Table) {
  const struct {
    const char* in;
    std::vector<double> want;
  } cases[] = {
      {"+25% to Fire Resistance", {25}},
      {"Adds 7 to 12 Cold Damage", {7, 12}},
      {"Cannot be Stunned", {}},
      {"10-20", {10, -20}},
      {"Leeches 4.02% of Physical Damage", {4.02}},
      {"414-1,043 Damage", {414, -1043}},
      {"+-3 and 1,5", {-3, 1.5}},
      {"增加42%最大能量護盾", {42}},
  };
  // Vectors compare with ==, so a value such as 4.02 must parse to exactly the double the literal
  // gives.
  for (const auto& c : cases) EXPECT_EQ(extractNumbers(c.in), c.want) << c.in;
}

// Square brackets keep what follows the bar, or their whole content when there is none.
// Angle-bracket tags vanish, doubled ones included, and curly braces stay. An opening bracket
// without its partner is left as text.
TEST(StripMarkup, BracketsAndTags) {
  EXPECT_EQ(stripMarkup("[1.00E|裂紋怪客] 戒指"), "裂紋怪客 戒指");
  EXPECT_EQ(stripMarkup("Adds [Physical] Damage"), "Adds Physical Damage");
  EXPECT_EQ(stripMarkup("<rgb(255,0,0)>{Red}<<bold>> text"), "{Red} text");
  EXPECT_EQ(stripMarkup("[a|b][c]"), "bc");
  EXPECT_EQ(stripMarkup("plain line"), "plain line");
  EXPECT_EQ(stripMarkup("unclosed [bracket and <tag"), "unclosed [bracket and <tag");
}

// A range right behind a value is cut and the value stays: "+25(20-30)" becomes "+25". A bare
// range becomes its midpoint, rounded to two places: (0.75-1) is 0.875 and prints as 0.88. Both
// kinds are reported in ranges with their ends in written order, so Min can be the larger one, as
// in (15-10). The marker for unscalable values is cut only at the end of a line.
TEST(CleanModLine, RangesValuesAndMarker) {
  const struct {
    const char* in;
    const char* text;
    std::vector<std::pair<double, double>> ranges;
  } cases[] = {
      {"+25(20-30) to maximum Life", "+25 to maximum Life", {{20, 30}}},
      {"Adds (10-20) to (30-40) Fire Damage", "Adds 15 to 35 Fire Damage", {{10, 20}, {30, 40}}},
      {"(1-4)% increased Speed", "2.5% increased Speed", {{1, 4}}},
      {"+12 (10-15)", "+12 12.5", {{10, 15}}},
      {"Cannot be Light Stunned — Unscalable Value", "Cannot be Light Stunned", {}},
      {"Allocates Incendiary() - Unscalable Value", "Allocates Incendiary()", {}},
      {"藥劑以外的生命恢復 — 無法變動的值", "藥劑以外的生命恢復", {}},
      // The value's range comes first even when the bare range stands first.
      {"(1-3) then 5(4-6)", "2 then 5", {{4, 6}, {1, 3}}},
      {"14(15-10)% reduced", "14% reduced", {{15, 10}}},
      {"-5(-20--5)%全元素抗性", "-5%全元素抗性", {{-20, -5}}},
      {"Flasks gain (0.75-1) charges", "Flasks gain 0.88 charges", {{0.75, 1}}},
      {"(0.1–0.2) en dash", "0.15 en dash", {{0.1, 0.2}}},
      {"(-3-2) negative middle", "-0.5 negative middle", {{-3, 2}}},
      {"( 1 - 1 ) spaced", "1 spaced", {{1, 1}}},
      {"— Unscalable Value", "", {}},
      {"Unscalable Value in the middle — x", "Unscalable Value in the middle — x", {}},
  };
  for (const auto& c : cases) {
    auto [text, ranges] = cleanModLine(c.in);
    EXPECT_EQ(text, c.text) << c.in;
    // Must hold before the loop below, which uses the same index for both lists.
    ASSERT_EQ(ranges.size(), c.ranges.size()) << c.in;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_DOUBLE_EQ(ranges[i].Min, c.ranges[i].first) << c.in;
      EXPECT_DOUBLE_EQ(ranges[i].Max, c.ranges[i].second) << c.in;
    }
  }
}

// The tag must close the line and name a known kind; otherwise the text comes back unchanged with
// an empty kind. Case is ignored, half- and full-width brackets may be mixed, and several words
// share a kind: "rune", "added rune" and "augment" all give "rune".
TEST(SplitSuffixTag, Table) {
  const struct {
    const char* in;
    const char* text;
    const char* kind;
  } cases[] = {
      {"+10% to Fire Resistance (implicit)", "+10% to Fire Resistance", "implicit"},
      {"+10% to Fire Resistance (Implicit)", "+10% to Fire Resistance", "implicit"},
      {"+10% to Fire Resistance （implicit）", "+10% to Fire Resistance", "implicit"},
      {"+10% to Fire Resistance (implicit）  ", "+10% to Fire Resistance", "implicit"},
      {"Socketed thing (added rune)", "Socketed thing", "rune"},
      {"+18%冰冷抗性 (rune)", "+18%冰冷抗性", "rune"},
      {"+1 (augment)", "+1", "rune"},
      {"x (fractured)", "x", "fractured"},
      {"x (crafted)", "x", "crafted"},
      {"x (desecrated)", "x", "desecrated"},
      {"x (enchant)", "x", "enchant"},
      {"x (scourge)", "x", "scourge"},
      {"x (mutated)", "x", "mutated"},
      {"x（固定）", "x", "implicit"},
      {"x (İmplicit)", "x", "implicit"},
      {"Adds 1 to 2 Damage (10-20)", "Adds 1 to 2 Damage (10-20)", ""},
      {"x (augmented)", "x (augmented)", ""},
      {"x (aaaaaaaaaaaaaaaaaaaa)", "x (aaaaaaaaaaaaaaaaaaaa)", ""},      // 20 characters, no kind
      {"x (aaaaaaaaaaaaaaaaaaaaa)", "x (aaaaaaaaaaaaaaaaaaaaa)", ""},    // 21 characters
      {"(implicit) in front", "(implicit) in front", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto [text, kind] = splitSuffixTag(c.in);
    EXPECT_EQ(text, c.text) << c.in;
    EXPECT_EQ(kind, c.kind) << c.in;
  }
}

// A header needs both braces. "{ Prefix Modifier" and "Prefix }" have one each and give no value,
// which differs from "{}" in the next test: that one is a header with default fields.
TEST(ParseAdvancedHeader, NotAHeader) {
  for (const char* line : {"+25 to Life", "{", "{ Prefix Modifier", "Prefix }", "", "  "}) {
    EXPECT_FALSE(parseAdvancedHeader(line).has_value()) << line;
  }
}

// Kind and affix are separate answers. A special word such as Desecrated or Fractured wins the
// kind, while Prefix or Suffix still fills the affix; without a special word the affix is also the
// kind. With neither, the kind falls back to "explicit". A tier too large for 64 bits stops at the
// maximum instead of wrapping round.
TEST(ParseAdvancedHeader, Table) {
  const struct {
    const char* in;
    const char* kind;
    const char* affix;
    const char* name;
    std::optional<std::int64_t> tier;
  } cases[] = {
      {R"({ Prefix Modifier "Aqua" (Tier: 5) — Mana })", "prefix", "prefix", "Aqua", 5},
      {R"({ Desecrated Prefix Modifier "Kurgal's" (Tier: 1) — Mana, Armour })", "desecrated", "prefix", "Kurgal's", 1},
      {R"({ Fractured Suffix Modifier "of the Ice" (Tier: 2) — Elemental })", "fractured", "suffix", "of the Ice", 2},
      {"{ Corruption Enhancement — Mana }", "enchant", "", "", std::nullopt},
      {"{ Implicit Modifier - Charm }", "implicit", "", "", std::nullopt},
      {"{ Unique Modifier — Defences }", "unique", "", "", std::nullopt},
      {R"({ Crafted Prefix Modifier "Verisium" })", "crafted", "prefix", "Verisium", std::nullopt},
      {"{}", "explicit", "", "", std::nullopt},
      {"  { Enhancement }  ", "enchant", "", "", std::nullopt},
      {R"({ 前綴 "綠寶石的"(階層：13) — 魔力 })", "prefix", "prefix", "綠寶石的", 13},
      {R"({ 已褻瀆 後綴 "極樂之"（階級: 3） — 魔力 })", "desecrated", "suffix", "極樂之", 3},
      {"{ 固定詞綴 — 生命 }", "implicit", "", "", std::nullopt},
      {"{ 傳奇詞綴 }", "unique", "", "", std::nullopt},
      // Only the head before the first spaced dash counts.
      {"{ Mana — Prefix Modifier (Tier: 3) }", "explicit", "", "", std::nullopt},
      {R"({ Suffix Modifier "of Ruin" (Tier: 99999999999999999999) })", "suffix", "suffix", "of Ruin",
       std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    auto h = parseAdvancedHeader(c.in);
    // Guards the dereferences below; a row without a header ends the test here.
    ASSERT_TRUE(h.has_value()) << c.in;
    EXPECT_EQ(h->kind, c.kind) << c.in;
    EXPECT_EQ(h->affix, c.affix) << c.in;
    EXPECT_EQ(h->name, c.name) << c.in;
    EXPECT_EQ(h->tier, c.tier) << c.in;
  }
}

// A reminder line is bracketed from its first character to its last. "Adds (1-2) to (3-4)" ends
// with a bracket but does not start with one, so it stays a modifier candidate.
TEST(LineRecognisers, ReminderFlaskHelp) {
  EXPECT_TRUE(isReminderLine("(Stuns last longer)"));
  EXPECT_TRUE(isReminderLine("   （說明）"));
  EXPECT_FALSE(isReminderLine("Adds (1-2) to (3-4)"));

  for (const char* l : {"Recovers 120 Life over 4 Seconds", "Consumes 10 of 30 Charges on use",
                        "Currently has 1 Charge", "恢復 100 生命", "消耗 10 充能次數", "目前有 30 充能次數",
                        "  Recovers 1 Life over 1 Second  "}) {
    EXPECT_TRUE(isFlaskStateLine(l)) << l;
  }
  // The opening words alone are not enough: a number has to follow where the game prints one, so
  // "many Charges" and a lone "恢復" are refused.
  for (const char* l : {"Currently has many Charges", "Lasts 3.60 Seconds", "恢復", "Recovers Life"}) {
    EXPECT_FALSE(isFlaskStateLine(l)) << l;
  }

  for (const char* l : {"Right click to drink.", "Place into an allocated Jewel Socket", "Can be used in a Map Device",
                        "放置到一個天賦樹的珠寶插槽中", "  Shift click to unstack.", "可以使用"}) {
    EXPECT_TRUE(isHelpText(l)) << l;
  }
  // Help phrases are matched by case: "Right click" is help, "right click" and "Right Click" are
  // not.
  for (const char* l : {"right click", "Right Click to engrave a Skill Gem.", "Used when"}) {
    EXPECT_FALSE(isHelpText(l)) << l;
  }
}

// Reads the digits right after a colon, past blanks and a plus sign, and stops at the first other
// character: "3/10" gives 3 and "1,234" gives 1. No colon or no digits gives no value, not 0.
// Larger numbers stop at the 64-bit maximum; the row ending in 806 shows that the value just below
// it still comes through exactly.
TEST(IntAfterColon, Table) {
  const struct {
    const char* in;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"Stack Size: 3/10", 3},
      {"Item Level: 82", 82},
      {"物品等級：82", 82},
      {"Quality: +20%", 20},
      {"Count: 1,234", 1},
      {"No colon 12", std::nullopt},
      {"Colon: none", std::nullopt},
      {"Big: 99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"Edge: 9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"Edge: 9223372036854775806", 9223372036854775806},
      {"a: b: 7", 7},  // "a:" is followed by no digits; the next colon is
  };
  for (const auto& c : cases) EXPECT_EQ(intAfterColon(c.in), c.want) << c.in;
}

// Scales by ten to the n, then rounds ties to the even neighbour: 0.125 at 2 places is 12.5 and
// gives 0.12, while 2.675 is 267.5 and gives 2.68. Values very close to a tie count as one, so
// 2.5000000005 still rounds to 2, but 2.500000002 is far enough away to round up to 3.
TEST(PyRound, HalfToEvenWithTolerance) {
  const struct {
    double x;
    int n;
    double want;
  } cases[] = {
      {2.5, 0, 2},   {1.5, 0, 2},      {-2.5, 0, -2},    {0.125, 2, 0.12}, {2.675, 2, 2.68},
      {1.005, 2, 1}, {2.5000000005, 0, 2}, {2.500000002, 0, 3}, {0.875, 2, 0.88}, {3.14159, 1, 3.1},
      {-0.04, 1, -0.0}, {12.34, 0, 12}, {7, 2, 7},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(pyRound(c.x, c.n), c.want) << c.x << " at " << c.n;
}

TEST(LongLines, LinearAndSafe) {
  // A megabyte of hostile text on one line: every helper returns without blowing up.
  std::string line;
  for (int i = 0; i < 100000; ++i) line += "1(2-3)(4-5) ";
  auto [text, ranges] = cleanModLine(line);
  // Each repeat holds one range behind a value and one bare range, so 100000 repeats give 200000
  // ranges.
  EXPECT_EQ(ranges.size(), 200000u);
  EXPECT_EQ(extractNumbers(text).size(), 100000u);  // "1(2-3)(4-5)" reads "14.5"
  const std::string brackets(1 << 20, '[');
  EXPECT_EQ(stripMarkup(brackets), brackets);
  const std::string parens = std::string(1 << 20, '(') + "implicit)";
  // Only the last opening bracket belongs to the tag, so the million before it must not each start
  // a new attempt.
  EXPECT_EQ(splitSuffixTag(parens).second, "implicit");
  EXPECT_FALSE(isFlaskStateLine(std::string(1 << 20, 'R')));
  const std::string binary = "\xff\xfe\x80(\xc0-\xc1)\x00 :\xe4" + std::string(1000, '\x9a');
  (void)cleanModLine(binary);
  (void)splitSuffixTag(binary);
  (void)parseAdvancedHeader("{" + binary + "}");
  EXPECT_FALSE(intAfterColon(binary).has_value());
}

}  // namespace

#include <random>

#include <re2/re2.h>

#include "item/re_util.h"
#include "item/scan.h"

namespace {

// The hand-written matchers against RE2 on generated lines made of the characters that matter
// to them.
TEST(HotPathMatchers, AgreeWithPatterns) {
  // The mix includes several kinds of blank, both colons and a byte that is not valid UTF-8,
  // because scanner and pattern have to agree on those as well.
  const std::vector<std::string> atoms = {"1", "23", "+", "-", ".", ",", ":", "：", " ", "\t", "%", "a", "中",
                                          "\xff", "\u3000", "\u00a0", "(", "\u2028", "\v"};
  // A fixed seed with mt19937, whose output the standard defines, gives the same lines on each
  // run, so a mismatch can be reproduced.
  std::mt19937 rng(7);
  for (int n = 0; n < 20000; ++n) {
    std::string s;
    // From 0 to 11 atoms, so empty lines are covered too.
    const int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) s += atoms[rng() % atoms.size()];
    const re2::StringPiece text(s.data(), s.size());

    std::vector<std::string> viaRe;
    re2::StringPiece m;
    // Collects the matches from left to right without overlap. The search resumes at the end of
    // the last match, which moves forward only because a number has at least one character; an
    // empty match would repeat for ever.
    for (std::size_t pos = 0; pos < s.size() &&
                              item::detail::numberPattern().Match(text, pos, s.size(), re2::RE2::UNANCHORED, &m, 1);) {
      viaRe.emplace_back(m.data(), m.size());
      pos = static_cast<std::size_t>(m.data() - s.data()) + m.size();
    }
    std::vector<std::string> viaScan;
    std::size_t l = 0;
    // nextNumber returns the start and puts the length in l, so at + l is the same resume point as
    // in the loop above. npos ends the scan.
    for (std::size_t at = item::detail::nextNumber(s, 0, l); at != std::string::npos; at = item::detail::nextNumber(s, at + l, l)) {
      viaScan.push_back(s.substr(at, l));
    }
    ASSERT_EQ(viaScan, viaRe) << s;

    // Returns the first capture group, or no value when the pattern does not match, so "no match"
    // and "empty match" stay apart in the comparisons below. The view points into s and is good
    // only for this round of the loop.
    auto group = [&](const re2::RE2& re) -> std::optional<std::string_view> {
      re2::StringPiece g[2];
      if (!re.Match(text, 0, s.size(), re2::RE2::UNANCHORED, g, 2)) return std::nullopt;
      return std::string_view(g[1].data(), g[1].size());
    };
    ASSERT_EQ(item::detail::firstDigits(s), group(item::detail::digitsPattern())) << s;
    ASSERT_EQ(item::detail::digitsAfterColon(s), group(item::detail::afterColonPattern())) << s;
    ASSERT_EQ(item::detail::percentDigits(s), group(item::detail::percentPattern())) << s;
    ASSERT_EQ(item::detail::isPropertyLine(s), re2::RE2::PartialMatch(text, item::detail::propertyLinePattern())) << s;
  }
}

}  // namespace
