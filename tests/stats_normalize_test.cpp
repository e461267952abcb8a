// Normal forms, qualifiers, opposite wordings, local stats and kind order.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "json/json.h"
#include "stats/lower_case.h"
#include "stats/normalize.h"
#include "support/data_files.h"
#include "text/utf8.h"

namespace {

// One row of a text table, shared by the tests of NormalizeStatText, stripQualifiers, pluralFold
// and grantedSkillForm. The input is also streamed into the failure message, so a broken row names
// itself.
struct Case {
  const char* input;
  const char* expected;
};

// An item line with rolled values and the site's template with "#" have to land on the same key.
// "+25%" and "+#%" both end as "#%". Blanks next to "#" go, so "Adds 10 to 20 Physical" becomes
// "adds#to#physical", while the blank after "%" stays.
TEST(NormalizeStatText, ExampleTable) {
  const Case cases[] = {
      {"+25% to Fire Resistance", "#% to fire resistance"},
      {"+#% to Fire Resistance", "#% to fire resistance"},
      {"-5% to Fire Resistance", "#% to fire resistance"},
      {"Adds 10 to 20 Physical Damage to Attacks", "adds#to#physical damage to attacks"},
      {"Adds # to # Physical Damage to Attacks", "adds#to#physical damage to attacks"},
      {"+50 to maximum Life — Unscalable Value", "#to maximum life"},
      {"+# to Armour (Local)", "#to armour (local)"},
      {"10% reduced Movement Speed", "#% reduced movement speed"},
      {"火焰抗性 +25%", "火焰抗性#%"},
      {"增加 10% 移動速度", "增加#% 移動速度"},
  };
  for (const Case& c : cases) EXPECT_EQ(stats::NormalizeStatText(c.input), c.expected) << c.input;
}

TEST(NormalizeStatText, EdgeCases) {
  // In "2,345,678" both commas have exactly three digits behind them, so the whole is one number.
  // In "1,2345" four digits follow and in "12,34" two, so each comma stays and splits its text
  // into "#,#".
  const Case cases[] = {
      // No-break space between words, and around the text.
      {"\xC2\xA0+25%\xC2\xA0to Fire\xC2\xA0Resistance\xC2\xA0", "#% to fire resistance"},
      // A decimal point joins the number; a decimal comma does not.
      {"1.5% of Damage Leeched as Life", "#% of damage leeched as life"},
      {"1,5% of Damage Leeched as Life", "#,#% of damage leeched as life"},
      // A comma followed by exactly three digits is a thousands separator.
      {"Adds 1,234 to 2,345,678 Fire Damage", "adds#to#fire damage"},
      {"Adds 1,2345 to 12,34 Fire Damage", "adds#,#to#,#fire damage"},
      {"+1,000.5 to Accuracy", "#to accuracy"},
      {"3, 4 and 5", "#,#and#"},
      // Signs are absorbed; a detached plus goes too.
      {"+ 5 to Strength", "#to strength"},
      {"Gain -3 Rage", "gain#rage"},
      // The Taiwan client's unscalable suffix, with a hyphen and no blanks.
      {"+77 最大生命 — 無法變動的值", "#最大生命"},
      {"+10 to Spirit-Unscalable Value  ", "#to spirit"},
      // Line breaks and runs of white space; blanks before commas and full stops.
      {"Gain #% of Damage\nas Extra Fire Damage", "gain#% of damage as extra fire damage"},
      {"Slow \t  , then  fast .", "slow, then fast."},
      {"   ", ""},
      {"", ""},
      // Letters beyond ASCII lower-case; Chinese is unchanged.
      {"ÄÖÜ ŁĘ ΣΩ ЖЁ ＡＢ 護甲", "äöü łę σω жё ａｂ 護甲"},
  };
  for (const Case& c : cases) EXPECT_EQ(stats::NormalizeStatText(c.input), c.expected) << c.input;
}

TEST(LowerCase, CodePoints) {
  // The pairs sit largely at the edges of alphabets and at exceptions inside them: × lies between
  // À and Þ but has no lower case, ß is already lower case, and Ÿ maps back to ÿ in a lower block.
  const std::pair<char32_t, char32_t> cases[] = {
      {U'A', U'a'},   {U'z', U'z'},   {U'À', U'à'},   {U'×', U'×'},   {U'Þ', U'þ'},   {U'ß', U'ß'},
      {U'Ā', U'ā'},   {U'ā', U'ā'},   {U'İ', U'i'},   {U'Ĺ', U'ĺ'},   {U'Ŋ', U'ŋ'},   {U'Ÿ', U'ÿ'},
      {U'Ž', U'ž'},   {U'Ά', U'ά'},   {U'Έ', U'έ'},   {U'Ό', U'ό'},   {U'Ώ', U'ώ'},   {U'Α', U'α'},
      {U'Ϊ', U'ϊ'},   {U'σ', U'σ'},   {U'Ѐ', U'ѐ'},   {U'Я', U'я'},   {U'Ѡ', U'ѡ'},   {U'Ӏ', U'ӏ'},
      {U'Ӂ', U'ӂ'},   {U'Ӑ', U'ӑ'},   {U'Ｚ', U'ｚ'}, {U'護', U'護'}, {U'１', U'１'},
  };
  for (const auto& [upper, lower] : cases) {
    EXPECT_EQ(stats::lowerCodePoint(upper), lower) << static_cast<std::uint32_t>(upper);
  }
  // Lower-casing works in place: no lower-case letter may take more bytes than its capital.
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string upper, lower;
    text::appendUtf8(upper, cp);
    text::appendUtf8(lower, stats::lowerCodePoint(cp));
    ASSERT_LE(lower.size(), upper.size()) << static_cast<std::uint32_t>(cp);
    // The neighbours show that a shrinking letter leaves no stale bytes behind: İ takes two bytes
    // and i one, so "xİY" goes from four bytes to the three of "xiy".
    EXPECT_EQ(stats::unicodeLower("x" + upper + "Y"), "x" + lower + "y");
  }
  // Invalid bytes pass through unchanged.
  EXPECT_EQ(stats::unicodeLower("A\xC3\xFF" "B\xE8"), "a\xC3\xFF" "b\xE8");
}

TEST(StripQualifiers, Table) {
  // Bracket groups are taken off the end until none is left: "(a) (b)" loses (b), then (a). A
  // group counts only if it holds no further bracket, which is why "(mixed (brackets))" stays
  // whole. ASCII and full-width brackets may be mixed in one pair.
  const Case cases[] = {
      {"#to armour (local)", "#to armour"},
      {"#to armour（部分）", "#to armour"},
      {"#to armour(部分）", "#to armour"},
      {"#% to fire resistance", "#% to fire resistance"},
      {"#% to fire resistance (a) (b)", "#% to fire resistance"},
      {"#% of (mixed (brackets))", "#% of (mixed (brackets))"},
      {"  padded  ", "padded"},
      {"(local)", ""},
      {"x (a)\xE3\x80\x80", "x"},  // ideographic space after the group: trimmed, then removed
      {"x (a)b", "x (a)b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(stats::stripQualifiers(c.input), c.expected) << c.input;
}

TEST(StripQualifiers, LongRunsOfGroupsStayLinear) {
  std::string many = "#% of x";
  // Alternates 4-byte and 7-byte groups, about 275 kB in all. Copying the remaining text once per
  // group would move some 7 GB. No time limit is asserted, so a slow version shows only as a long
  // run.
  for (int i = 0; i < 50000; ++i) many += i % 2 ? " (a)" : "（b）";
  EXPECT_EQ(stats::stripQualifiers(many), "#% of x");
  // Normalizing must leave the groups in place, since removing them is the job of stripQualifiers
  // alone.
  const std::string normal = stats::NormalizeStatText(many);
  EXPECT_EQ(stats::stripQualifiers(normal), "#% of x");
}

TEST(SwappedVariants, Table) {
  struct VariantCase {
    const char* input;
    std::vector<std::string> expected;
  };
  // Each opposite wording found gives one variant, with all its occurrences replaced: "reduced
  // reduced" yields a single text, not two. Swapping goes only from the lowering word to the
  // raising one. It works on plain substrings, hence "unmore#", and variants follow the order of
  // the word pairs, not of the text: 減少 comes before 更少 in the last row.
  const VariantCase cases[] = {
      {"#% reduced damage taken, #% less life", {"#% increased damage taken, #% less life",
                                                 "#% reduced damage taken, #% more life"}},
      {"#% increased movement speed", {}},
      {"#% more damage", {}},
      {"unless#", {"unmore#"}},
      {"reduced reduced", {"increased increased"}},
      {"減少#% 移動速度", {"增加#% 移動速度"}},
      {"#% 更少傷害 減少", {"#% 更少傷害 增加", "#% 更多傷害 減少"}},
  };
  for (const VariantCase& c : cases) EXPECT_EQ(stats::swappedVariants(c.input), c.expected) << c.input;
}

// The marker is looked for in the text as the site writes it, before normalizing, because the
// lower-cased "(local)" does not count.
TEST(IsLocalText, Markers) {
  EXPECT_TRUE(stats::isLocalText("+# to Armour (Local)"));
  EXPECT_TRUE(stats::isLocalText("# 護甲值 (部分)"));
  EXPECT_TRUE(stats::isLocalText("# 護甲值（部分）"));
  EXPECT_FALSE(stats::isLocalText("#to armour (local)"));  // case matters
  EXPECT_FALSE(stats::isLocalText("+# to Armour"));
  EXPECT_FALSE(stats::isLocalText("# Charm Slot (Global)"));
}

TEST(WantsLocal, ByItemClass) {
  struct LocalCase {
    const char* text;
    const char* itemClass;  // nullptr: no item
    bool expected;
  };
  const char* armour = "#% increased Armour #% increased Armour (Local)";
  // The answer depends on the stat as well as the item class: armour wants the local form on
  // armour pieces, block on a buckler, attack speed on swords and crossbows but not on wands.
  // Without an item, or for a stat such as Life, the answer is false.
  const LocalCase cases[] = {
      {armour, "Body Armours", true},
      {armour, "Helmets", true},
      {armour, "Rings", false},
      {armour, nullptr, false},
      {"#% increased Attack Speed #% increased Attack Speed (Local)", "Wands", false},
      {"#% increased Attack Speed #% increased Attack Speed (Local)", "Two Hand Swords", true},
      {"#% increased Attack Speed #% increased Attack Speed (Local)", "Crossbows", true},
      // Rule 1 decides alone: a bow is no armour piece.
      {"#% increased Armour and Attack Speed", "Bows", false},
      {"#% increased Armour and Attack Speed", "Shields", true},
      {"#% Chance to Block #% Chance to Block (Local)", "Bucklers", true},
      {"#% Chance to Block #% Chance to Block (Local)", "Rings", false},
      {"增加 #%護甲值 增加 #%護甲值 (部分)", "胸甲", true},
      {"增加 #%護甲值 增加 #%護甲值 (部分)", "戒指", false},
      {"增加 #% 攻擊速度 增加 #% 攻擊速度 (部分)", "雙手劍", true},
      {"#% increased Life", "Body Armours", false},
  };
  for (const LocalCase& c : cases) {
    // Built anew for each row, with only ItemClass filled in, so no class carries over from the
    // row before.
    item::ParsedItem parsed;
    if (c.itemClass) parsed.ItemClass = c.itemClass;
    EXPECT_EQ(stats::wantsLocal(c.text, c.itemClass ? &parsed : nullptr), c.expected)
        << c.text << " / " << (c.itemClass ? c.itemClass : "(none)");
  }
}

TEST(StatKindOrder, Rows) {
  using Row = std::vector<std::string>;
  // The fallback order for an empty, unknown or differently cased kind, as well as for "explicit"
  // itself.
  const Row explicitRow{"explicit", "fractured", "desecrated", "crafted", "implicit",
                        "enchant",  "rune",      "skill",      "sanctum"};
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  // The orders are not symmetric: implicit goes on to enchant and rune, but those two do not lead
  // to each other.
  EXPECT_EQ(stats::statKindOrder("implicit"), (Row{"implicit", "explicit", "enchant", "rune"}));
  EXPECT_EQ(stats::statKindOrder("enchant"), (Row{"enchant", "implicit", "explicit"}));
  EXPECT_EQ(stats::statKindOrder("rune"), (Row{"rune", "explicit", "implicit"}));
  EXPECT_EQ(stats::statKindOrder("fractured"), (Row{"fractured", "explicit"}));
  EXPECT_EQ(stats::statKindOrder("crafted"), (Row{"crafted", "explicit"}));
  EXPECT_EQ(stats::statKindOrder("desecrated"), (Row{"desecrated", "explicit"}));
  EXPECT_EQ(stats::statKindOrder("explicit"), explicitRow);
  EXPECT_EQ(stats::statKindOrder(""), explicitRow);
  EXPECT_EQ(stats::statKindOrder("pseudo"), explicitRow);
  EXPECT_EQ(stats::statKindOrder("Implicit"), explicitRow);
}

TEST(CompactForm, RemovesEveryBlank) {
  EXPECT_EQ(stats::compactForm("#% 冰冷抗性"), "#%冰冷抗性");
  EXPECT_EQ(stats::compactForm("增加#% 魔力回復率"), "增加#%魔力回復率");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \x80 escape.
  EXPECT_EQ(stats::compactForm("a\xE3\x80\x80" "b c"), "abc");  // ideographic space
}

TEST(PluralFold, PluralsArticlesAndVerbEndingsMeet) {
  // The keys need not be English, they only have to be equal for both wordings. "uses" and "use"
  // both shrink to "us", and "chance" to "chanc". An article elsewhere stands for a value, so
  // "loads an additional bolt" becomes "load#additional bolt", the same key as the line with a
  // number and a plural.
  const Case cases[] = {
      // The item's plural against the site's singular: both give the same key.
      {"has#charm slots", "ha#charm slot"},
      {"has#charm slot", "ha#charm slot"},
      {"loads#additional bolts", "load#additional bolt"},
      {"loads an additional bolt", "load#additional bolt"},
      {"adds an otherworldy breach to a map#uses remaining", "add#otherworldy breach to#map#us remaining"},
      {"adds an otherworldy breach to a map#use remaining", "add#otherworldy breach to#map#us remaining"},
      // An article before a value only goes: "a #% chance" meets "#% chance".
      {"have a#% chance", "hav#% chanc"},
      {"have#% chance", "hav#% chanc"},
      // "ss" stays, "ies" becomes "y", short words and words that hold an "a" keep their letters.
      {"#% less damage", "#% less damag"},
      {"abilities", "ability"},
      {"is at map", "is at map"},
      {"an", "#"},
      // Chinese text, values and punctuation are left alone.
      {"全部法術技能等級#", "全部法術技能等級#"},
      {"#%, #-# (#)", "#%, #-# (#)"},
  };
  for (const Case& c : cases) EXPECT_EQ(stats::pluralFold(c.input), c.expected) << c.input;
}

TEST(ValueMovedForms, LeadingValueToTheEndTrailingValueToTheFront) {
  using Forms = std::vector<std::string>;
  EXPECT_EQ(stats::valueMovedForms("#全部法術技能等級"), (Forms{"全部法術技能等級#"}));
  EXPECT_EQ(stats::valueMovedForms("全部法術技能等級#"), (Forms{"#全部法術技能等級"}));
  EXPECT_EQ(stats::valueMovedForms("#%冰冷抗性"), (Forms{"冰冷抗性#%"}));
  // With a value at both ends each move gives its own form, the leading one first. Moving "#%" to
  // the end drops the blank behind it and gives "冰冷抗性#" + "#%"; moving the last "#" to the front
  // gives "#" + "#% 冰冷抗性".
  EXPECT_EQ(stats::valueMovedForms("#% 冰冷抗性#"), (Forms{"冰冷抗性##%", "##% 冰冷抗性"}));
  // Nothing to move: no value at either end, a value alone, or English text.
  EXPECT_TRUE(stats::valueMovedForms("增加#%施法速度").empty());
  EXPECT_TRUE(stats::valueMovedForms("#%").empty());
  EXPECT_TRUE(stats::valueMovedForms("#uses remaining").empty());
}

TEST(GrantedSkillForm, ALevelSlotForSkillsWithoutOne) {
  // The level slot goes right after the prefix, in the language of the line. An empty result means
  // there is no other form to try: the slot is already there, no skill name follows, or the prefix
  // differs.
  const Case cases[] = {
      {"grants skill: parry", "grants skill: level#parry"},
      {"賦予技能: 長矛投擲", "賦予技能: 等級#長矛投擲"},
      {"grants skill: level#raise shield", ""},
      {"賦予技能: 等級#拋法者", ""},
      {"grants skill: ", ""},
      {"grants skills to allies", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(stats::grantedSkillForm(c.input), c.expected) << c.input;
}

// The normal form computed one pattern after another, each run with RE2. The real
// implementation scans by hand; it must agree with this on every real text.
std::string referenceNormalize(std::string_view input) {
  static const RE2 unscalable("\\s*[—–-]+\\s*(Unscalable Value|無法變動的值)\\s*$");
  // Knows no thousands separators: "1,234" becomes "#,#" here but "#" in the real implementation.
  static const RE2 number("[+-]?\\d+(?:\\.\\d+)?");
  static const RE2 blankAfter("#\\s+");
  static const RE2 blankBefore("\\s+#");
  static const RE2 run("\\s+");
  // RE2's \s matches ASCII white space only, so no-break spaces must become plain blanks before
  // the patterns run.
  std::string s = text::replaceAll(text::trim(input), "\xC2\xA0", " ");
  RE2::Replace(&s, unscalable, "");
  RE2::GlobalReplace(&s, number, "#");
  s = text::replaceAll(s, "+#", "#");
  // Has to come before the blanks around "#" are dropped. Otherwise "+ 5" would go from "+ #" to
  // "+#" and keep its plus.
  s = text::replaceAll(s, "+ #", "#");
  RE2::GlobalReplace(&s, blankAfter, "#");
  RE2::GlobalReplace(&s, blankBefore, "#");
  // Runs must shrink to one blank before the next two steps, which look for exactly one: "Slow \t
  // ," becomes "Slow ," and then "Slow,".
  RE2::GlobalReplace(&s, run, " ");
  s = text::replaceAll(s, " ,", ",");
  s = text::replaceAll(s, " .", ".");
  // Lower-casing comes last because the suffix pattern above is case-sensitive.
  return stats::unicodeLower(text::trim(s));
}

std::string referenceStrip(std::string_view input) {
  static const RE2 qualifier("\\s*[\\(（][^()（）]*[)）]\\s*$");
  std::string cur(input);
  if (cur.empty()) return cur;
  // Removes one group per pass and stops when a pass changes nothing. Trimming is part of the
  // pass, since a wide blank that \s does not match could hide a group from the pattern until the
  // next round.
  for (;;) {
    std::string next = cur;
    RE2::Replace(&next, qualifier, "");
    next = std::string(text::trim(next));
    if (next == cur) return cur;
    cur = next;
  }
}

std::vector<std::string> realTexts() {
  std::vector<std::string> texts;
  for (const char* lang : {"en", "zh"}) {
    const auto data = json::parseStrict(testsupport::readDataFile(std::string("builtin/stats_") + lang + ".json"));
    // A list that does not parse adds no texts, so callers have to check how many they got.
    if (!data.value) continue;
    for (const auto& group : (*data.value)["result"]) {
      for (const auto& entry : group["entries"]) texts.push_back(entry["text"].get<std::string>());
    }
  }
  return texts;
}

TEST(NormalizeStatText, AgreesWithThePatternsOnEveryRealStatText) {
  // Also matches "1,2345", which both versions treat alike. Skipping slightly too much is harmless
  // here.
  static const RE2 thousands("\\d,\\d{3}");
  const std::vector<std::string> texts = realTexts();
  ASSERT_GT(texts.size(), 10000u);
  std::size_t compared = 0;
  for (const std::string& t : texts) {
    // The second variant puts a signed number in front and a decimal and a qualifier behind: " 3.5
    // (x)" normalizes to "#(x)", which gives the strip comparison a group to remove.
    for (const std::string& variant : {t, "+12 " + t + " 3.5 (x)", t + " — Unscalable Value"}) {
      if (RE2::PartialMatch(variant, thousands)) continue;  // the one intended difference
      const std::string normal = stats::NormalizeStatText(variant);
      ASSERT_EQ(normal, referenceNormalize(variant)) << variant;
      ASSERT_EQ(stats::stripQualifiers(normal), referenceStrip(normal)) << normal;
      ++compared;
    }
  }
  // Guards against a pass in which the skip above swallowed most of the texts. At three variants
  // each, it takes more than 10000 texts' worth of comparisons.
  EXPECT_GT(compared, 30000u);
}

}  // namespace
