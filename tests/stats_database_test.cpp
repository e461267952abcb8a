// The stat database: building from stats data, look-ups, local/global choice, kind order,
// opposite wordings, and matching real item lines against the built-in lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"
#include "stats/normalize.h"
#include "stats/stat_database.h"
#include "support/data_files.h"

namespace {

using stats::NewStatDatabase;
using stats::StatDatabase;

std::shared_ptr<const StatDatabase> fromJson(std::string_view text, bool asReply = false) {
  const json::ParseResult parsed = asReply ? json::parseReply(text) : json::parseStrict(text);
  EXPECT_TRUE(parsed.value) << parsed.error;
  return NewStatDatabase(parsed.value ? &*parsed.value : nullptr);
}

// A small list shaped like the site's reply, holding the cases the matching tells apart (local
// and global stats, increases and reductions, pseudo stats).
constexpr std::string_view kFixture = R"json({"result":[
  {"id":"pseudo","label":"Pseudo","entries":[
    {"id":"pseudo.total_life","text":"+# total maximum Life","type":"pseudo"}]},
  {"id":"explicit","label":"Explicit","entries":[
    {"id":"explicit.armour_inc","text":"#% increased Armour","type":"explicit"},
    {"id":"explicit.armour_inc_local","text":"#% increased Armour (Local)","type":"explicit"},
    {"id":"explicit.evasion_flat_local","text":"# to Evasion Rating (Local)","type":"explicit"},
    {"id":"explicit.fire_res","text":"+#% to Fire Resistance","type":"explicit"},
    {"id":"explicit.move","text":"#% increased Movement Speed","type":"explicit"},
    {"id":"explicit.cast","text":"#% increased Cast Speed","type":"explicit"},
    {"id":"explicit.cast_less","text":"#% reduced Cast Speed","type":"explicit"},
    {"id":"explicit.extra","text":"Gain #% of Damage\nas Extra Cold Damage","type":"explicit"},
    {"id":"explicit.adds","text":"Adds # to # Fire Damage","type":"explicit"},
    {"id":"explicit.life","text":"+# to maximum Life","type":"explicit"},
    {"id":"explicit.cold_zh","text":"#% 冰冷抗性","type":"explicit"},
    {"id":"explicit.mana_regen_zh","text":"增加 #% 魔力回復率","type":"explicit"},
    {"id":"explicit.only_here","text":"#% increased Rarity of Items found","type":"explicit"},
    {"id":"explicit.spirit_zh","text":"#% 精魂","type":"explicit"},
    {"id":"explicit.evasion_less_zh","text":"減少 #% 閃避","type":"explicit"},
    {"id":"explicit.fire_res","text":"a second text for the same id","type":"explicit"}]},
  {"id":"implicit","label":"Implicit","entries":[
    {"id":"implicit.life","text":"+# to maximum Life","type":"implicit"},
    {"id":"implicit.spirit_zh","text":"#%精魂","type":"implicit"},
    {"id":"implicit.evasion_zh","text":"增加 #%閃避","type":"implicit"}]},
  {"id":"skill","label":"Skill","entries":[
    {"id":"skill.compact_only","text":"#% increased Rarity of Itemsfound","type":"skill"}]},
  {"id":"enchant","label":"Enchant","entries":[
    {"id":"enchant.life","text":"+# to maximum Life","type":"enchant"}]}
]})json";

class StatDatabaseTest : public ::testing::Test {
 protected:
  static std::shared_ptr<const StatDatabase> db() {
    static const auto built = fromJson(kFixture);
    return built;
  }
  static item::ParsedItem ofClass(const char* itemClass) {
    item::ParsedItem parsed;
    parsed.ItemClass = itemClass;
    return parsed;
  }
};

TEST_F(StatDatabaseTest, MatchTable) {
  const item::ParsedItem helmet = ofClass("Helmets");
  const item::ParsedItem ring = ofClass("Rings");
  struct MatchCase {
    const char* text;
    const char* kind;
    const item::ParsedItem* item;
    const char* id;
    bool negated;
  };
  const MatchCase cases[] = {
      // Local or global by the item's class; without an item the first (global) candidate.
      {"30% increased Armour", "explicit", &helmet, "explicit.armour_inc_local", false},
      {"30% increased Armour", "explicit", &ring, "explicit.armour_inc", false},
      {"30% increased Armour", "explicit", nullptr, "explicit.armour_inc", false},
      // Only a local stat exists: found through the bracket-free key, whatever the item.
      {"+40 to Evasion Rating", "explicit", &ring, "explicit.evasion_flat_local", false},
      {"+40 to Evasion Rating", "explicit", nullptr, "explicit.evasion_flat_local", false},
      // Kind order: an implicit finds the implicit stat first, an explicit the explicit one,
      // an enchant its own group first.
      {"+50 to maximum Life", "implicit", nullptr, "implicit.life", false},
      {"+50 to maximum Life", "explicit", nullptr, "explicit.life", false},
      {"+50 to maximum Life", "enchant", nullptr, "enchant.life", false},
      {"+25% to Fire Resistance", "implicit", nullptr, "explicit.fire_res", false},
      // Unknown kinds use the explicit row; pseudo is never tried.
      {"+50 to maximum Life", "weird", nullptr, "explicit.life", false},
      {"+50 to maximum Life", "", nullptr, "explicit.life", false},
      {"+50 total maximum Life", "explicit", nullptr, "", false},
      // A decrease through the increase, unless the list words the decrease itself.
      {"10% reduced Movement Speed", "explicit", nullptr, "explicit.move", true},
      {"8% reduced Cast Speed", "explicit", nullptr, "explicit.cast_less", false},
      {"8% increased Cast Speed", "explicit", nullptr, "explicit.cast", false},
      // A stat text with a line break meets the one-line modifier.
      {"Gain 20% of Damage as Extra Cold Damage", "explicit", nullptr, "explicit.extra", false},
      // The Chinese client's spacing meets the Taiwan site's through the compact index.
      {"+18%冰冷抗性", "explicit", nullptr, "explicit.cold_zh", false},
      {"增加48%魔力回復率", "implicit", nullptr, "explicit.mana_regen_zh", false},
      {"減少12%魔力回復率", "explicit", nullptr, "explicit.mana_regen_zh", true},
      // Thousands separators: one number, one placeholder.
      {"Adds 1,100 to 2,345 Fire Damage", "explicit", nullptr, "explicit.adds", false},
      // The compact index is a last resort: a direct match in a later kind (skill) never
      // loses to it, and it never beats a direct match in an earlier kind either.
      {"10% increased Rarity of Itemsfound", "explicit", nullptr, "skill.compact_only", false},
      {"10% increased Rarity of Items found", "explicit", nullptr, "explicit.only_here", false},
      {"+5%精魂", "explicit", nullptr, "implicit.spirit_zh", false},
      {"+5% 精魂", "explicit", nullptr, "explicit.spirit_zh", false},
      {"+5%精魂", "fractured", nullptr, "explicit.spirit_zh", false},
      // A swapped wording found directly beats a compact one.
      {"減少5%閃避", "explicit", nullptr, "implicit.evasion_zh", true},
      {"Nothing like this", "explicit", nullptr, "", false},
  };
  for (const MatchCase& c : cases) {
    const stats::StatMatch m = db()->Match(c.text, c.kind, c.item);
    EXPECT_EQ(m.id, c.id) << c.text << " / " << c.kind;
    EXPECT_EQ(m.negated, c.negated) << c.text;
    const std::string* text = db()->idText(c.id);
    EXPECT_EQ(m.text, text ? *text : std::string()) << c.text;
  }
}

TEST_F(StatDatabaseTest, Lookup) {
  using Ids = std::vector<std::string>;
  // An exact hit with a local twin brings the twin along.
  EXPECT_EQ(db()->lookup("explicit", "#% increased armour"), (Ids{"explicit.armour_inc", "explicit.armour_inc_local"}));
  EXPECT_EQ(db()->lookup("explicit", "#% increased armour (local)"),
            (Ids{"explicit.armour_inc_local", "explicit.armour_inc"}));
  // Without an exact hit, the bracket-free key alone.
  EXPECT_EQ(db()->lookup("explicit", "#to evasion rating"), (Ids{"explicit.evasion_flat_local"}));
  // Both spellings of a multi-line text land on one key: the id is listed twice.
  EXPECT_EQ(db()->lookup("explicit", "gain#% of damage as extra cold damage"), (Ids{"explicit.extra", "explicit.extra"}));
  EXPECT_EQ(db()->lookup("explicit", "#to maximum life"), (Ids{"explicit.life"}));
  EXPECT_EQ(db()->lookup("crafted", "#to maximum life"), Ids{});
  // The compact index is not part of a look-up.
  EXPECT_EQ(db()->lookup("explicit", "#%冰冷抗性"), Ids{});
}

TEST_F(StatDatabaseTest, PreferAndIdText) {
  const item::ParsedItem body = ofClass("Body Armours");
  const std::vector<std::string> both{"explicit.armour_inc", "explicit.armour_inc", "explicit.armour_inc_local"};
  EXPECT_EQ(db()->prefer(both, &body), "explicit.armour_inc_local");
  EXPECT_EQ(db()->prefer(both, nullptr), "explicit.armour_inc");
  EXPECT_EQ(db()->prefer({"explicit.armour_inc_local", "explicit.armour_inc"}, nullptr), "explicit.armour_inc_local");
  EXPECT_EQ(db()->prefer({"unknown.id", "explicit.armour_inc_local"}, &body), "explicit.armour_inc_local");
  EXPECT_EQ(db()->prefer({}, &body), "");

  // The first text of an id listed twice wins.
  ASSERT_NE(db()->idText("explicit.fire_res"), nullptr);
  EXPECT_EQ(*db()->idText("explicit.fire_res"), "+#% to Fire Resistance");
  EXPECT_EQ(db()->idText("explicit.nothing"), nullptr);
}

TEST_F(StatDatabaseTest, HostileLinesAreMatchedInOnePass) {
  std::string line;
  for (int i = 0; i < 20000; ++i) line += "reduced less 減少 更少 1,000 (x) \xC2\xA0 # + ";
  line += "— Unscalable Value";
  EXPECT_EQ(db()->Match(line, "explicit", nullptr).id, "");
  EXPECT_EQ(db()->Match(std::string(300000, '('), "explicit", nullptr).id, "");
  EXPECT_EQ(db()->Match(std::string(300000, '\xE8'), "explicit", nullptr).id, "");
}

TEST(StatDatabase, MalformedOrEmptyDataMatchesNothing) {
  const char* inputs[] = {
      "null", "[]", R"({"result":{}})", R"({"result":[1,"x",null]})", R"({"result":[{"id":"explicit","entries":7}]})",
      R"({"nothing":[]})",
  };
  for (const char* input : inputs) {
    const auto db = fromJson(input);
    ASSERT_TRUE(db) << input;
    EXPECT_EQ(db->Match("+50 to maximum Life", "explicit", nullptr).id, "") << input;
    EXPECT_TRUE(db->lookup("explicit", "#to maximum life").empty()) << input;
  }
  const auto none = NewStatDatabase(nullptr);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(none->Match("anything", "explicit", nullptr).id, "");
  EXPECT_EQ(none->idText("explicit.x"), nullptr);
}

TEST(StatDatabase, MalformedMembersReadAsEmptyText) {
  const auto db = fromJson(R"({"result":[
    {"id":"explicit","entries":[5, {"id":"explicit.num","text":12}, {"id":"explicit.ok","text":"# to Strength"},
                                {"text":"# to Dexterity"}]}]})");
  EXPECT_EQ(db->Match("+5 to Strength", "explicit", nullptr).id, "explicit.ok");
  ASSERT_NE(db->idText("explicit.num"), nullptr);
  EXPECT_EQ(*db->idText("explicit.num"), "");
  // An entry without an id still takes its text's key; its id is empty, so the line is unmatched.
  EXPECT_EQ(db->Match("+5 to Dexterity", "explicit", nullptr).id, "");
}

TEST(StatDatabase, LaterGroupOfTheSameKindReplacesTheEarlier) {
  const auto db = fromJson(R"({"result":[
    {"id":"explicit","entries":[{"id":"explicit.old","text":"# to Strength"},{"id":"explicit.gone","text":"# to Dexterity"}]},
    {"id":"explicit","entries":[{"id":"explicit.new","text":"# to Strength"}]}]})");
  EXPECT_EQ(db->Match("+5 to Strength", "explicit", nullptr).id, "explicit.new");
  EXPECT_EQ(db->Match("+5 to Dexterity", "explicit", nullptr).id, "");
  // The replaced group's ids keep their texts.
  ASSERT_NE(db->idText("explicit.gone"), nullptr);
  EXPECT_EQ(*db->idText("explicit.gone"), "# to Dexterity");
}

TEST(StatDatabase, NumberTextsAndDoublesReadAlike) {
  const std::string_view data = R"({"result":[{"id":"explicit","count":3.50,"entries":[
    {"id":"explicit.str","text":"# to Strength","option":{"options":[{"id":1.0}]}}]}]})";
  for (bool asReply : {false, true}) {
    const auto db = fromJson(data, asReply);
    EXPECT_EQ(db->Match("+5 to Strength", "explicit", nullptr).id, "explicit.str") << asReply;
  }
}

std::shared_ptr<const StatDatabase> builtin(const char* lang) {
  const std::string body = testsupport::readDataFile(std::string("builtin/stats_") + lang + ".json");
  return fromJson(body, true);
}

// Lines as the game clients write them, against the real built-in lists.
TEST(StatDatabase, RealListsMatchRealLines) {
  struct RealCase {
    const char* lang;
    const char* text;
    const char* kind;
    const char* itemClass;
    const char* id;  // empty: no match
    bool negated;
  };
  const RealCase cases[] = {
      {"en", "+25% to Fire Resistance", "explicit", "Rings", "explicit.stat_3372524247", false},
      {"en", "+25% to Fire Resistance", "implicit", "Rings", "implicit.stat_3372524247", false},
      {"en", "40% increased Armour", "explicit", "Body Armours", "explicit.stat_1062208444", false},
      {"en", "40% increased Armour", "explicit", "Amulets", "explicit.stat_2866361420", false},
      {"en", "+120 to Armour", "explicit", "Helmets", "explicit.stat_3484657501", false},
      {"en", "+120 to Armour", "explicit", "Belts", "explicit.stat_809229260", false},
      {"en", "12% increased Attack Speed", "explicit", "Bows", "explicit.stat_210067635", false},
      {"en", "12% increased Attack Speed", "explicit", "Gloves", "explicit.stat_681332047", false},
      {"en", "10% reduced Movement Speed", "explicit", "Boots", "explicit.stat_2250533757", true},
      {"zh", "+18%冰冷抗性", "explicit", "戒指", "explicit.stat_4220027924", false},
      {"zh", "增加48%魔力回復率", "explicit", "項鍊", "explicit.stat_789117908", false},
      {"zh", "增加25%移動速度", "explicit", "鞋子", "explicit.stat_2250533757", false},
      {"zh", "增加30%護甲值", "explicit", "胸甲", "explicit.stat_1062208444", false},
      {"zh", "增加30%護甲值", "explicit", "項鍊", "explicit.stat_2866361420", false},
      // The fallbacks, each with the real lines that need it and real lines that must not match
      // through it.
      // Plurals and articles (en/belt-normal-heavy-belt.txt, en/crossbows-rare-dragon-core.txt).
      {"en", "Has 3 Charm Slots", "implicit", "Belts", "implicit.stat_1416292992", false},
      {"en", "Loads 2 additional bolts", "explicit", "Crossbows", "explicit.stat_1967051901", false},
      // Synonym and plural together: "Your Maps contain an additional Rare Chest".
      {"en", "Map contains 3 additional Rare Chests", "explicit", "Tablet", "explicit.stat_231864447", false},
      {"en", "Deferring Favours at Ritual Altars in Map costs 28% reduced Tribute", "explicit", "Tablet",
       "explicit.stat_1345835998", true},
      // Granted skills: without a level through the site's "Level #" wording, with one directly.
      {"en", "Grants Skill: Parry", "explicit", "Bucklers", "skill.parry", false},
      {"en", "Grants Skill: Raise Shield", "explicit", "Shields", "skill.shield_block", false},
      {"en", "Grants Skill: Level 11 Raise Shield", "explicit", "Shields", "skill.shield_block", false},
      {"zh", "賦予技能: 招架", "explicit", "盾", "skill.parry", false},
      // The Taiwan client's value position (zh/amulet-rare-issue24.txt, zh/wand-rare-issue25.txt).
      {"zh", "+3全部法術技能等級", "explicit", "項鍊", "explicit.stat_124131830", false},
      {"zh", "+1全部法術技能等級", "rune", "法杖", "rune.stat_124131830", false},
      {"zh", "+5全部冰冷法術技能等級", "explicit", "法杖", "explicit.stat_2254480358", false},
      // Client and site synonyms (zh/wand-rare-dueling-wand.txt, zh/amulet-unique-oduuns-idol.txt).
      {"zh", "獲得等同於傷害28%的額外冰冷傷害", "explicit", "法杖", "explicit.stat_2505884597", false},
      {"zh", "增加27%施法速度", "crafted", "法杖", "explicit.stat_2891184298", false},
      {"zh", "減少24%存在範圍的範圍效果", "explicit", "項鍊", "explicit.stat_101878827", true},
      // No such stat: a skill the list lacks, a regeneration the list does not word this way, a
      // near wording of another stat, and one line of a two-line stat on its own.
      {"en", "Grants Skill: Spear Throw", "explicit", "Spears", "", false},
      {"zh", "賦予技能: 長矛投擲", "explicit", "長矛", "", false},
      {"zh", "若你近期被擊中，每秒回復5%最大生命", "explicit", "腰帶", "", false},
      {"en", "Unique Monsters have 1 additional Modifier", "enchant", "Waystones", "", false},
      {"en", "Adds Ritual Altars to a Map", "implicit", "Tablet", "", false},
      {"en", "10 uses remaining", "implicit", "Tablet", "", false},
  };
  const auto en = builtin("en");
  const auto zh = builtin("zh");
  EXPECT_GT(en->size(), 5000u);
  EXPECT_GT(zh->size(), 4000u);
  for (const RealCase& c : cases) {
    item::ParsedItem parsed;
    parsed.ItemClass = c.itemClass;
    const auto& db = std::string_view(c.lang) == "en" ? en : zh;
    const stats::StatMatch m = db->Match(c.text, c.kind, &parsed);
    EXPECT_EQ(m.id, c.id) << c.text << " / " << c.itemClass;
    EXPECT_EQ(m.negated, c.negated) << c.text;
  }
}

TEST(StatDatabase, FallbacksTakeOnlyAnUnambiguousStat) {
  const auto db = fromJson(R"json({"result":[{"id":"explicit","entries":[
    {"id":"explicit.bolt","text":"Loads an additional bolt"},
    {"id":"explicit.bolts","text":"Loads # additional bolt"},
    {"id":"explicit.slot","text":"Has # Charm Slot"},
    {"id":"explicit.armour","text":"+# to Armour"},
    {"id":"explicit.armour_local","text":"+# to Armour (Local)"},
    {"id":"explicit.spell","text":"全部法術技能等級 #"},
    {"id":"explicit.spell_front","text":"# 全部法術技能等級"}]}]})json");
  item::ParsedItem helmet;
  helmet.ItemClass = "Helmets";
  item::ParsedItem ring;
  ring.ItemClass = "Rings";
  // Two stats fold to the key of the line: neither is taken.
  EXPECT_EQ(db->Match("Loads 2 additional bolts", "explicit", nullptr).id, "");
  EXPECT_EQ(db->Match("Has 2 Charm Slots", "explicit", nullptr).id, "explicit.slot");
  // A local and a global stat are one candidate pair, decided by the item's class.
  EXPECT_EQ(db->Match("+40 to Armours", "explicit", &helmet).id, "explicit.armour_local");
  EXPECT_EQ(db->Match("+40 to Armours", "explicit", &ring).id, "explicit.armour");
  // The direct look-up stands: the line's own wording wins over any moved value.
  EXPECT_EQ(db->Match("+3 全部法術技能等級", "explicit", nullptr).id, "explicit.spell_front");
  EXPECT_EQ(db->Match("全部法術技能等級 +3", "explicit", nullptr).id, "explicit.spell");
}

TEST(StatDatabase, MatchLinesTakesOnlyTwoLineStats) {
  const auto en = builtin("en");
  item::ParsedItem tablet;
  tablet.ItemClass = "Tablet";
  const stats::StatMatch altars = en->MatchLines("Adds Ritual Altars to a Map", "5 uses remaining", "implicit", &tablet);
  EXPECT_EQ(altars.id, "implicit.stat_3166002380");
  EXPECT_EQ(altars.text, "Adds Ritual Altars to a Map \n# use remaining");
  EXPECT_EQ(en->MatchLines("Adds an Otherworldy Breach to a Map", "10 uses remaining", "implicit", &tablet).id,
            "implicit.stat_2219129443");
  EXPECT_EQ(en->MatchLines("+23% to Fire Resistance", "+31% to Lightning Resistance", "explicit", nullptr).id, "");

  const auto db = fromJson(kFixture);
  EXPECT_EQ(db->MatchLines("Gain 10% of Damage", "as Extra Cold Damage", "explicit", nullptr).id, "explicit.extra");
  // Two lines that join into a one-line stat are no two-line stat.
  EXPECT_EQ(db->MatchLines("10% increased", "Movement Speed", "explicit", nullptr).id, "");
  EXPECT_EQ(StatDatabase().MatchLines("Gain 10% of Damage", "as Extra Cold Damage", "explicit", nullptr).id, "");
}

}  // namespace
