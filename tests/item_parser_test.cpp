// ParseItem over small fixtures that show each stage, over the real item texts, and over hostile
// input; and the item JSON form.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "item/item_json.h"
#include "item/parser.h"
#include "support/data_files.h"

using namespace item;

namespace {

using testsupport::kZhRareAmuletFracturedDesecrated;

std::string sample(const std::string& rel) { return testsupport::readItemText(rel); }

// "en/…" and "zh/…" names of every real item text.
std::vector<std::string> allSamples() {
  std::vector<std::string> out = testsupport::itemFiles("en");
  for (auto& f : testsupport::itemFiles("zh")) out.push_back(std::move(f));
  return out;
}

// Puts '\r' before every '\n'. The input should have bare '\n' breaks, since "\r\n" would turn
// into "\r\r\n".
std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The expected part of a modifier. The last three fields have defaults, so rows for lines without
// an advanced header can stop after the values. Raw and RollRanges are not part of it and need
// their own checks.
struct WantMod {
  std::string text;
  std::string kind;
  std::vector<double> values;
  std::optional<std::int64_t> tier = std::nullopt;
  std::string affix = "";
  std::string name = "";
};

// Compares count, order and fields. A wrong count returns from this helper only, before the loop
// can index past the end; the calling test carries on. The streamed index tells which modifier
// differed.
void expectMods(const ParsedItem& it, const std::vector<WantMod>& want) {
  ASSERT_EQ(it.Mods.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& m = it.Mods[i];
    EXPECT_EQ(m.Text, want[i].text) << i;
    EXPECT_EQ(m.Kind, want[i].kind) << i;
    EXPECT_EQ(m.Values, want[i].values) << i;
    EXPECT_EQ(m.Tier, want[i].tier) << i;
    EXPECT_EQ(m.Affix, want[i].affix) << i;
    EXPECT_EQ(m.Name, want[i].name) << i;
  }
}

// One section for each stage: header, requirements, item level, implicit, explicit lines, marker.
// The line break test parses this text too, so a change here reaches both tests.
const char* kPlainRing =
    "Item Class: Rings\nRarity: Rare\nDoom Loop\nRuby Ring\n--------\nRequires: Level 20\n--------\n"
    "Item Level: 75\n--------\n+10% to Fire Resistance (implicit)\n--------\n+25 to maximum Life\n"
    "+12% to Cold Resistance\n--------\nCorrupted\n";

TEST(ParseItem, PlainEnglishRing) {
  const ParsedItem it = ParseItem(kPlainRing);
  EXPECT_EQ(it.Language, "en");
  EXPECT_EQ(it.ItemClass, "Rings");
  EXPECT_EQ(it.Rarity, "Rare");
  // A rare item has two name lines: the first is its name, the second its base type.
  EXPECT_EQ(it.Name, "Doom Loop");
  EXPECT_EQ(it.DisplayName, "Doom Loop");
  EXPECT_EQ(it.BaseType, "Ruby Ring");
  // Compares the whole map, so it also shows that the item level line is not stored as a property.
  EXPECT_EQ(it.Properties, (std::map<std::string, std::string>{{"Requires", "Level 20"}}));
  EXPECT_EQ(it.ItemLevel, 75);
  expectMods(it, {{"+10% to Fire Resistance", "implicit", {10}},
                  {"+25 to maximum Life", "explicit", {25}},
                  {"+12% to Cold Resistance", "explicit", {12}}});
  EXPECT_TRUE(it.Corrupted);
  EXPECT_FALSE(it.TwiceCorrupted);
  EXPECT_TRUE(it.Identified);
  EXPECT_FALSE(it.Advanced);
  EXPECT_EQ(it.RawText, kPlainRing);
}

TEST(ParseItem, PlainChineseRing) {
  const ParsedItem it = ParseItem(
      "物品種類： 戒指\n稀有度: 稀有\n末日 迴圈\n紅玉戒指\n--------\n需求: 等級 20\n--------\n物品等級: 75\n--------\n"
      "+10%火焰抗性 (implicit)\n--------\n+25最大生命\n+12%冰冷抗性\n--------\n雙重 Corrupted\n");
  EXPECT_EQ(it.Language, "zh");
  EXPECT_EQ(it.ItemClass, "戒指");
  // The rarity is translated to its English name whatever the language, while class, name and base
  // type stay as written.
  EXPECT_EQ(it.Rarity, "Rare");
  EXPECT_EQ(it.Name, "末日 迴圈");
  EXPECT_EQ(it.BaseType, "紅玉戒指");
  EXPECT_TRUE(it.Properties.empty());  // the one-line 需求 section is ignored
  EXPECT_EQ(it.ItemLevel, 75);
  expectMods(it, {{"+10%火焰抗性", "implicit", {10}}, {"+25最大生命", "explicit", {25}}, {"+12%冰冷抗性", "explicit", {12}}});
  // The one marker "雙重 Corrupted" has to set both flags.
  EXPECT_TRUE(it.Corrupted);
  EXPECT_TRUE(it.TwiceCorrupted);
}

TEST(ParseItem, DegenerateTexts) {
  // Nothing in these texts is a header, so the fields keep their defaults, but RawText still holds
  // the input with its blanks and byte order mark.
  for (const std::string text : {"", "   \n\t", "----\n--------\n ------ \n", "\xEF\xBB\xBF\r\n\r\n"}) {
    const ParsedItem it = ParseItem(text);
    EXPECT_EQ(it.Rarity, "Normal");
    EXPECT_TRUE(it.Name.empty());
    EXPECT_TRUE(it.Mods.empty());
    EXPECT_TRUE(it.Identified);
    EXPECT_EQ(it.RawText, text);
  }
  // Without a separator everything belongs to the header, which takes two name lines; the modifier
  // line after them is dropped, not read as a modifier or property.
  const ParsedItem noSeparators = ParseItem("Item Class: Rings\nRarity: Rare\nA\nB\n+25 to maximum Life");
  EXPECT_EQ(noSeparators.Name, "A");
  EXPECT_EQ(noSeparators.BaseType, "B");
  EXPECT_TRUE(noSeparators.Mods.empty());
  EXPECT_TRUE(noSeparators.Properties.empty());
}

TEST(ParseItem, HeaderVariants) {
  // Warning before the header; markup and a BOM; item class label of the other language.
  const ParsedItem warned = ParseItem("You cannot use this item.\n--------\nItem Class: Rings\nRarity: Magic\nIron Ring");
  EXPECT_EQ(warned.ItemClass, "Rings");
  EXPECT_EQ(warned.Rarity, "Magic");
  EXPECT_EQ(warned.Name, "Iron Ring");

  // The byte order mark must not hide the first label, and markup is removed from the name: of
  // "[1.00E|裂紋怪客]" only the part after the bar remains.
  const ParsedItem zh = ParseItem("\xEF\xBB\xBF物品種類: 戒指\n稀有度: 傳奇\n[1.00E|裂紋怪客]\n藍寶石戒指\n--------\n物品等級: 80");
  EXPECT_EQ(zh.Rarity, "Unique");
  EXPECT_EQ(zh.Name, "裂紋怪客");
  EXPECT_EQ(zh.BaseType, "藍寶石戒指");

  const ParsedItem mixed = ParseItem("物品種類: Rings\nRarity: Rare\nA\nB");
  EXPECT_EQ(mixed.Language, "zh");
  EXPECT_EQ(mixed.ItemClass, "Rings");
  EXPECT_EQ(mixed.Rarity, "Normal");      // only the item's own rarity label counts
  EXPECT_EQ(mixed.Name, "Rarity: Rare");  // so that line is a name line

  // A rarity missing from the label table is kept as written. With a single name line, that line
  // is the base type as well.
  const ParsedItem unknownRarity = ParseItem("Item Class: X\nRarity: Relic\nName");
  EXPECT_EQ(unknownRarity.Rarity, "Relic");
  EXPECT_EQ(unknownRarity.BaseType, "Name");
  // Some words share a rarity: the tables map both "Quest" and "中" to "Normal".
  EXPECT_EQ(ParseItem("Rarity: Quest\nOrb").Rarity, "Normal");
  EXPECT_EQ(ParseItem("稀有度: 中\n寶珠").Rarity, "Normal");
}

TEST(ParseItem, SectionKinds) {
  const std::string head = "Item Class: Rings\nRarity: Rare\nA\nRuby Ring\n--------\n";
  {
    // A note next to a marker does not turn the section into modifiers, and several markers may
    // share a section.
    const ParsedItem it = ParseItem(head + "Corrupted\nNote: ~b/o 1 chaos\n--------\nMirrored\nSanctified\nFractured Item");
    EXPECT_TRUE(it.Corrupted);
    EXPECT_TRUE(it.Mirrored);
    EXPECT_TRUE(it.Sanctified);
    EXPECT_TRUE(it.Fractured);
    EXPECT_TRUE(it.Mods.empty());
  }
  {  // four marker lines are no marker section: they become modifier candidates
    const ParsedItem it = ParseItem(head + "Item Level: 1\n--------\nCorrupted\nMirrored\nSanctified\nUnidentified");
    EXPECT_FALSE(it.Corrupted);
    EXPECT_TRUE(it.Identified);
    EXPECT_EQ(it.Mods.size(), 4u);
  }
  {
    // "Twice Corrupted" implies Corrupted, and the tier behind "Unidentified" does not stop it
    // from being a marker.
    const ParsedItem it = ParseItem(head + "Twice Corrupted\n--------\nUnidentified (Tier 4)");
    EXPECT_TRUE(it.Corrupted);
    EXPECT_TRUE(it.TwiceCorrupted);
    EXPECT_FALSE(it.Identified);
  }
  {  // quality, stack size and sockets before the item level; a fractured tag is only a kind
    const ParsedItem it = ParseItem(head + "Quality: +20% (augmented)\nStack Size: 3/40\n--------\nSockets: S S S\n"
                                           "--------\nItem Level: 80\n--------\n+1 to Life (fractured)");
    // Quality is kept twice: as the number 20 here and as the full text in Properties below.
    EXPECT_EQ(it.Quality, 20);
    EXPECT_EQ(it.StackSize, 3);
    // Counts the socket letters: "S S S" is 3.
    EXPECT_EQ(it.Sockets, 3);
    EXPECT_EQ(it.Properties.at("Quality"), "+20% (augmented)");
    EXPECT_FALSE(it.Fractured);
    ASSERT_EQ(it.Mods.size(), 1u);
    EXPECT_EQ(it.Mods[0].Kind, "fractured");
  }
  {  // sockets among other properties is a property; after the item level quality is skipped
    const ParsedItem it = ParseItem(head + "Sockets: S S S\nArmour: 10\n--------\nItem Level: 80\n--------\n"
                                           "Quality: +20%\nLevel: 3\n+5 to Life");
    EXPECT_FALSE(it.Sockets.has_value());
    EXPECT_EQ(it.Properties.at("Sockets"), "S S S");
    EXPECT_FALSE(it.Quality.has_value());
    // The quality and level lines after the item level must not turn into modifiers either, so one
    // modifier remains.
    ASSERT_EQ(it.Mods.size(), 1u);
    EXPECT_EQ(it.Mods[0].Text, "+5 to Life");
  }
  {  // a requirements block is ignored, also for a gem
    const ParsedItem it = ParseItem("Rarity: Gem\nFireball\n--------\nRequirements:\nLevel: 45\nStr: 80\n--------\nLevel: 20");
    // Both blocks contain a "Level:" line. The 45 belongs to the requirements, so the gem's own
    // level is the 20 from the later section.
    EXPECT_EQ(it.GemLevel, 20);
    EXPECT_FALSE(it.Properties.count("Str"));
  }
  // The same line on an item that is no gem gives no gem level.
  EXPECT_FALSE(ParseItem("Rarity: Rare\nX\n--------\nLevel: 20").GemLevel.has_value());
}

TEST(ParseItem, WaystoneTier) {
  // The tier is taken from the bracket in the base type when no line states it.
  const ParsedItem fromBase = ParseItem("Item Class: Waystones\nRarity: Rare\nA\nWaystone (Tier 15)\n--------\nItem Level: 80");
  EXPECT_EQ(fromBase.WaystoneTier, 15);
  const ParsedItem fromLine = ParseItem(
      "Item Class: Waystones\nRarity: Rare\nA\nWaystone (Tier 15)\n--------\nWaystone Tier: 16\nPack Size: +20%\n"
      "Monster Pack Size: +5%\n--------\nItem Level: 80");
  // A "Waystone Tier" line beats the bracket: 16, not 15.
  EXPECT_EQ(fromLine.WaystoneTier, 16);
  // The whole map is compared: the tier line has its own field and "Monster Pack Size" is left
  // out, so one entry remains.
  EXPECT_EQ(fromLine.Properties, (std::map<std::string, std::string>{{"Pack Size", "+20%"}}));
  // The Chinese form has full-width brackets and no colon between word and number.
  EXPECT_EQ(ParseItem("物品種類: 換界石\n稀有度: 稀有\n甲\n換界石（階級 7）").WaystoneTier, 7);
}

TEST(ParseItem, MagicAndNormalBaseTypes) {
  // A magic name wraps the base type in affix words, so the base is looked up inside it; Name
  // keeps the full line.
  EXPECT_EQ(ParseItem("Item Class: Rings\nRarity: Magic\nHeavy Iron Ring of Fire").BaseType, "Iron Ring");
  EXPECT_EQ(ParseItem("Item Class: Rings\nRarity: Magic\nHeavy Iron Ring of Fire").Name, "Heavy Iron Ring of Fire");
  EXPECT_EQ(ParseItem("Item Class: Helmets\nRarity: Normal\nSuperior Divine Crown").BaseType, "Divine Crown");
  // Only magic and normal items have their base looked up. For a rare item the line is kept whole,
  // "Superior" included.
  EXPECT_EQ(ParseItem("Item Class: Helmets\nRarity: Rare\nSuperior Divine Crown").BaseType, "Superior Divine Crown");
  // Two known bases of four characters each stand in this name; the one that ends it wins.
  EXPECT_EQ(ParseItem("物品種類: 碑牌\n稀有度: 魔法\n昇華的幻像異界之譫妄碑牌").BaseType, "譫妄碑牌");
}

TEST(ParseItem, AdvancedHeadersAndSkips) {
  // A header applies to the lines below it until the next header or the end of the section, so "+7
  // to Strength" in the new section has no tier or affix. A prefix header gives the kind
  // "explicit". In these rows "(crafted)" and "(mutated)" do not change the header's kind, but
  // "(implicit)" does. The reminder, the bare "Desecrated Prefix", the scourge line, the lone
  // marker and the note give no modifier.
  const ParsedItem it = ParseItem(
      "Item Class: Rings\nRarity: Rare\nA\nRuby Ring\n--------\nItem Level: 80\n--------\n"
      "{ Prefix Modifier \"Hale\" (Tier: 2) — Life }\n+25(20-30) to maximum Life\n+5 to Armour (crafted)\n"
      "+3 to Spirit (implicit)\n(Reminder text)\nDesecrated Prefix\nGone (scourge)\n— Unscalable Value\n"
      "Note: hi\n--------\n+7 to Strength\n{ Desecrated Suffix Modifier \"of Ash\" }\n+1 to Dex (mutated)");
  EXPECT_TRUE(it.Advanced);
  expectMods(it, {{"+25 to maximum Life", "explicit", {25}, 2, "prefix", "Hale"},
                  {"+5 to Armour", "explicit", {5}, 2, "prefix", "Hale"},
                  {"+3 to Spirit", "implicit", {3}, 2, "prefix", "Hale"},
                  {"+7 to Strength", "explicit", {7}},
                  {"+1 to Dex", "desecrated", {1}, std::nullopt, "suffix", "of Ash"}});
  ASSERT_EQ(it.Mods[0].RollRanges.size(), 1u);
  EXPECT_EQ(it.Mods[0].RollRanges[0].Min, 20);
  // Raw keeps the line with its roll range, while Text has it removed.
  EXPECT_EQ(it.Mods[0].Raw, "+25(20-30) to maximum Life");
  // Flask state and usage help are dropped, lore stays as an explicit line.
  const ParsedItem flask = ParseItem(
      "Item Class: Flasks\nRarity: Magic\nX\n--------\nRecovers 10 Life over 2 Seconds\nCurrently has 5 Charges\n"
      "--------\nItem Level: 1\n--------\nRight click to drink.\n--------\nOld words");
  expectMods(flask, {{"Old words", "explicit", {}}});
}

TEST(ParseItem, LineBreakStyles) {
  const std::string lf = kPlainRing;
  std::string cr = lf;
  for (char& c : cr) c = c == '\n' ? '\r' : c;
  // Compares JSON and not the parsed items, because RawText keeps the line breaks as given and
  // would differ; the JSON form leaves it out.
  EXPECT_EQ(itemJSON(ParseItem(crlf(lf))), itemJSON(ParseItem(lf)));
  EXPECT_EQ(itemJSON(ParseItem(cr)), itemJSON(ParseItem(lf)));
}

TEST(ParseItem, HostileInputNeverHangs) {
  // One mebibyte on a single line. The texts below reach the same size with line breaks, dashes,
  // base type names, markup and sections, so a step that takes quadratic time would show as a
  // hang.
  const std::string mib(1u << 20, 'a');
  // The order matters: the last check of this test picks the "Iron Ring" text by its index, 3. New
  // texts belong at the end.
  std::vector<std::string> texts = {
      mib,
      std::string(1u << 20, '\n'),
      std::string(1u << 20, '-'),
      "Item Class: X\nRarity: Magic\n" + [] {
        std::string s;
        while (s.size() < (1u << 20)) s += "Iron Ring ";
        return s;
      }(),
      "物品種類: X\n稀有度: 魔法\n" + [] {
        std::string s;
        while (s.size() < (1u << 20)) s += "幻像異界";
        return s;
      }(),
      "Rarity: Rare\nA\nB\n--------\nItem Level: 1\n--------\n" + [] {
        // Puts values, ranges, tags and all bracket kinds on one line without a break, so each
        // line helper gets the full size at once.
        std::string s;
        while (s.size() < (1u << 20)) s += "+1(1-2)% (implicit) [a|b] <x> {y} (3-4)";
        return s;
      }(),
      [] {
        // Many tiny sections, each with a header and a property line, load the section handling
        // instead of the line helpers.
        std::string s;
        while (s.size() < (1u << 20)) s += "----\n{ Prefix }\nx: y\n";
        return s;
      }(),
  };
  std::string binary;
  // 131 is odd, so the formula runs through all 256 byte values in every 256 steps, NUL and line
  // breaks included. The bytes start 7, 138, 13.
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>((i * 131 + 7) % 256));
  texts.push_back(binary);
  for (const auto& t : texts) {
    const ParsedItem it = ParseItem(t);
    // Holds for any input: a line that is empty after cleaning must not become a modifier.
    for (const auto& m : it.Mods) EXPECT_FALSE(m.Text.empty());
    EXPECT_FALSE(itemJSON(it).empty());
  }
  EXPECT_EQ(ParseItem(texts[3]).BaseType, "Iron Ring");
}

TEST(RealSamples, AllParse) {
  const auto files = allSamples();
  // Adding or removing a sample file means changing this number; it also catches a data folder
  // that was found only in part.
  ASSERT_EQ(files.size(), 79u);
  // English names for both languages, since the parser translates the rarity.
  const std::set<std::string> rarities = {"Normal", "Magic", "Rare", "Unique", "Gem", "Currency", "Divination Card"};
  for (const auto& f : files) {
    const std::string text = sample(f);
    const ParsedItem it = ParseItem(text);
    // The folder in front of the first slash names the language that must be detected.
    const std::string lang = f.substr(0, f.find('/'));
    EXPECT_EQ(it.Language, lang) << f;
    EXPECT_TRUE(rarities.count(it.Rarity)) << f;
    EXPECT_FALSE(it.DisplayName.empty()) << f;
    EXPECT_FALSE(it.BaseType.empty()) << f;
    // Gems, currency and map fragments may lack an item level; any other sample without one means
    // that its line was missed.
    EXPECT_TRUE(it.ItemLevel.has_value() || it.IsGem() || it.IsCurrency() || it.ItemClass == "Map Fragments") << f;
    for (const auto& m : it.Mods) {
      EXPECT_FALSE(m.Text.empty()) << f;
      // The marker must be gone from the text in both languages, because it is not part of the
      // modifier's wording.
      EXPECT_EQ(m.Text.find("Unscalable Value"), std::string::npos) << f;
      EXPECT_EQ(m.Text.find("無法變動的值"), std::string::npos) << f;
    }
    // Repeats the line break check on real texts, through JSON because RawText differs.
    EXPECT_EQ(itemJSON(ParseItem(crlf(text))), itemJSON(it)) << f;
  }
}

TEST(RealSamples, PlainRare) {
  const ParsedItem it = ParseItem(sample("en/boots-rare-victory-hoof.txt"));
  EXPECT_EQ(it.ItemClass, "Boots");
  EXPECT_EQ(it.Name, "Victory Hoof");
  EXPECT_EQ(it.BaseType, "Bastion Sabatons");
  EXPECT_EQ(it.Quality, 20);
  EXPECT_EQ(it.Sockets, 1);
  EXPECT_EQ(it.ItemLevel, 66);
  EXPECT_EQ(it.Properties.at("Requires"), "Level 59, 44 Str, 44 Dex");
  // Together with the single lookup above, the count catches a stray line stored as a property.
  EXPECT_EQ(it.Properties.size(), 4u);
  EXPECT_FALSE(it.Advanced);
  expectMods(it, {{"+14% to Fire Resistance", "rune", {14}},
                  {"25% increased Movement Speed", "explicit", {25}},
                  {"+83 to maximum Life", "explicit", {83}},
                  {"+20% to Fire Resistance", "explicit", {20}},
                  {"+22% to Cold Resistance", "explicit", {22}},
                  {"+34% to Lightning Resistance", "explicit", {34}},
                  {"+32 to Armour", "desecrated", {32}},
                  {"+14 to Evasion Rating", "desecrated", {14}}});
}

TEST(RealSamples, AdvancedRare) {
  const ParsedItem it = ParseItem(sample("en/helmet-rare-advanced.txt"));
  EXPECT_EQ(it.Name, "Plague Halo");
  EXPECT_EQ(it.BaseType, "Druidic Crown");
  EXPECT_EQ(it.ItemLevel, 82);
  EXPECT_EQ(it.Sockets, 1);
  EXPECT_FALSE(it.Quality.has_value());
  EXPECT_TRUE(it.Advanced);
  expectMods(it, {{"+74 to maximum Mana", "explicit", {74}, 5, "prefix", "Aqua"},
                  {"+128 to Accuracy Rating", "explicit", {128}, 5, "prefix", "Consistent"},
                  {"+23% to Fire Resistance", "explicit", {23}, 5, "suffix", "of the Kiln"},
                  {"+31% to Lightning Resistance", "explicit", {31}, 3, "suffix", "of the Maelstrom"},
                  {"22% increased Rarity of Items found", "explicit", {22}, 1, "suffix", "of Windfall"}});
  // The value rolled is 22 but the range ends at 25, so the range comes from the header's tier
  // text and not from the value.
  EXPECT_EQ(it.Mods[4].RollRanges[0].Max, 25);

  // Tiered kinds and a crafted unscalable line from another advanced sample.
  const ParsedItem belt = ParseItem(sample("en/belts-rare-gloom-lash.txt"));
  ASSERT_EQ(belt.Mods.size(), 8u);
  EXPECT_EQ(belt.Mods[1].Text, "Has 1 Charm Slot");
  EXPECT_EQ(belt.Mods[1].Kind, "implicit");
  EXPECT_EQ(belt.Mods[2].Kind, "desecrated");
  // A line with two numbers stays one modifier with two values, in the order of the text.
  EXPECT_EQ(belt.Mods[3].Values, (std::vector<double>{136, 154}));
  EXPECT_EQ(belt.Mods[4].Text, "22% increased Explicit Resistance Modifier magnitudes");
  EXPECT_EQ(belt.Mods[4].Kind, "crafted");
  // A header without a tier leaves the field empty, not 0.
  EXPECT_FALSE(belt.Mods[4].Tier.has_value());
}

TEST(RealSamples, UniqueWithLore) {
  const ParsedItem it = ParseItem(sample("en/boots-unique-atziri-s-step.txt"));
  EXPECT_EQ(it.Rarity, "Unique");
  EXPECT_EQ(it.Name, "Atziri's Step");
  EXPECT_EQ(it.BaseType, "Cinched Boots");
  EXPECT_TRUE(it.Corrupted);
  // The count includes the lore: its lines have no mark that sets them apart, so they follow the
  // real modifiers as explicit entries, from index 9 on.
  ASSERT_EQ(it.Mods.size(), 12u);
  EXPECT_EQ(it.Mods[0].Kind, "enchant");
  EXPECT_EQ(it.Mods[2].Kind, "rune");
  // The sign belongs to the value, so a reduced resistance stays negative.
  EXPECT_EQ(it.Mods[7].Values, std::vector<double>{-9});
  EXPECT_EQ(it.Mods[8].Text, "Cannot be Light Stunned by Deflected Hits");
  EXPECT_EQ(it.Mods[9].Text, "\"Those who dance are considered insane");
  EXPECT_EQ(it.Mods[11].Text, "Atziri, Queen of the Vaal");
}

TEST(RealSamples, MagicItems) {
  const ParsedItem buckler = ParseItem(sample("en/bucklers-magic-hale-wooden-buckler.txt"));
  EXPECT_EQ(buckler.Rarity, "Magic");
  EXPECT_EQ(buckler.Name, "Hale Wooden Buckler");
  EXPECT_EQ(buckler.BaseType, "Wooden Buckler");
  EXPECT_EQ(buckler.ItemLevel, 5);
  // "Grants Skill: Parry" looks like a property because of its colon, but it is kept as a modifier
  // without values.
  expectMods(buckler, {{"Grants Skill: Parry", "explicit", {}}, {"+12 to maximum Life", "explicit", {12}}});

  const ParsedItem ring = ParseItem(sample("en/rings-magic-sapphire-ring.txt"));
  EXPECT_EQ(ring.BaseType, "Sapphire Ring");
  // An unidentified item still shows its implicit line, and that one must be parsed.
  EXPECT_FALSE(ring.Identified);
  expectMods(ring, {{"+23% to Cold Resistance", "implicit", {23}}});

  const ParsedItem crown = ParseItem(sample("en/helmets-normal-superior-divine-crown.txt"));
  EXPECT_EQ(crown.Rarity, "Normal");
  // "Superior" stays in the name and is dropped only from the base type.
  EXPECT_EQ(crown.Name, "Superior Divine Crown");
  EXPECT_EQ(crown.BaseType, "Divine Crown");
  EXPECT_EQ(crown.Quality, 9);
}

TEST(RealSamples, Waystone) {
  const ParsedItem it = ParseItem(sample("en/waystone-rare-t15.txt"));
  EXPECT_TRUE(it.IsWaystone());
  EXPECT_EQ(it.WaystoneTier, 15);
  EXPECT_EQ(it.ItemLevel, 80);
  // The tier is missing from this map because it has its own field. Values stay text,
  // "(augmented)" included.
  EXPECT_EQ(it.Properties, (std::map<std::string, std::string>{{"Item Rarity", "+145% (augmented)"},
                                                               {"Revives Available", "0 (augmented)"},
                                                               {"Waystone Drop Chance", "+95% (augmented)"}}));
  ASSERT_EQ(it.Mods.size(), 9u);
  EXPECT_EQ(it.Mods[0].Text, "Players in Area are 30% Delirious");
  EXPECT_EQ(it.Mods[0].Kind, "enchant");
  EXPECT_EQ(it.Mods[1].Text, "Players are periodically Cursed with Elemental Weakness");
  EXPECT_EQ(it.Mods[1].Name, "Eroding");
  EXPECT_EQ(it.Mods[4].Values, std::vector<double>{36});  // the help line is gone
}

TEST(RealSamples, GemKeepsLevelAndQuality) {
  const ParsedItem it = ParseItem(sample("en/item-gem-cast-on-critical.txt"));
  EXPECT_TRUE(it.IsGem());
  EXPECT_EQ(it.Name, "Cast on Critical");
  // Read as 20 although the property text is "20 (augmented)".
  EXPECT_EQ(it.GemLevel, 20);
  EXPECT_EQ(it.Quality, 20);
  EXPECT_EQ(it.Sockets, 5);
  EXPECT_TRUE(it.Corrupted);
  EXPECT_EQ(it.Properties, (std::map<std::string, std::string>{{"Level", "20 (augmented)"},
                                                               {"Quality", "+20% (augmented)"},
                                                               {"Requires", "Level 84, 147 Int"},
                                                               {"Reservation", "100 Spirit"}}));
  // This line explains the gem's level and is not a modifier, so it must not be listed as one.
  for (const auto& m : it.Mods) EXPECT_NE(m.Text, "19 Levels from Gem");
  EXPECT_EQ(ParseItem(sample("en/item-gem-mirage-archer.txt")).GemLevel, 14);
}

TEST(RealSamples, Currency) {
  const ParsedItem it = ParseItem(sample("en/stackable-currency-currency-swift-alloy.txt"));
  EXPECT_TRUE(it.IsCurrency());
  EXPECT_EQ(it.BaseType, "Swift Alloy");
  EXPECT_EQ(it.StackSize, 6);
  // Slot names such as "Gloves:" end in a colon, yet these lines are modifiers and keep the slot
  // in their text. A figure like 0.88 is what cleanModLine makes of a bare range of 0.75 to 1.
  expectMods(it, {{"Removes a random modifier and augments a Rare item with a new guaranteed modifier", "explicit", {}},
                  {"Gloves: 10.5% increased Cast Speed", "explicit", {10.5}},
                  {"Ring: 8% increased Attack Speed", "explicit", {8}},
                  {"Belt: Flasks gain 0.88 charges per Second", "explicit", {0.88}},
                  {"Shield or Focus: 39.5% increased Totem Placement speed", "explicit", {39.5}}});
}

TEST(RealSamples, ChineseAdvanced) {
  const ParsedItem it = ParseItem(sample(kZhRareAmuletFracturedDesecrated));
  EXPECT_EQ(it.Language, "zh");
  EXPECT_EQ(it.ItemClass, "項鍊");
  EXPECT_EQ(it.Rarity, "Rare");
  EXPECT_EQ(it.Name, "宿敵 魔偶");
  EXPECT_EQ(it.BaseType, "血石項鍊");
  EXPECT_EQ(it.ItemLevel, 82);
  EXPECT_TRUE(it.Properties.empty());
  EXPECT_TRUE(it.Fractured);
  EXPECT_TRUE(it.Advanced);
  // Kind and affix differ for the special modifiers: the fractured and the desecrated one are both
  // suffixes. Values are found although no blank separates them from the Chinese text.
  expectMods(it, {{"+35最大生命", "implicit", {35}},
                  {"+13最大魔力", "explicit", {13}, 13, "prefix", "綠寶石的"},
                  {"增加42%最大能量護盾", "explicit", {42}, 2, "prefix", "無法征服的"},
                  {"+307命中值", "explicit", {307}, 2, "prefix", "狩獵者的"},
                  {"承受的12%傷害補償為生命", "fractured", {12}, 5, "suffix", "修補之"},
                  {"+3全部法術技能等級", "explicit", {3}, 1, "suffix", "巫師之"},
                  {"增加48%魔力回復率", "desecrated", {48}, 3, "suffix", "極樂之"}});

  const ParsedItem belt = ParseItem(sample("zh/belt-unique-cat-o-nine-tails.txt"));
  // Only the entry at index 5 is checked, so at least six have to exist.
  ASSERT_GE(belt.Mods.size(), 6u);
  EXPECT_EQ(belt.Mods[5].Text, "藥劑以外的生命恢復無法使生命恢復到高於貧血狀態");
  const ParsedItem wand = ParseItem(sample("zh/wand-rare-dueling-wand.txt"));
  EXPECT_EQ(wand.Quality, 20);
  EXPECT_EQ(wand.Sockets, 1);
  // Property names stay in the language of the item, here "品質", while the number goes to Quality
  // as for English texts.
  EXPECT_EQ(wand.Properties, (std::map<std::string, std::string>{{"品質", "+20% (augmented)"}}));
}

TEST(ItemJSON, EmptyItem) {
  // Compares the whole output, so names, order and spacing of the fields are fixed. A missing
  // number is written as null and not left out, and empty lists and maps still appear. The raw
  // literals join into one string without line breaks.
  EXPECT_EQ(itemJSON(ParseItem("")),
            R"({"language":"en","item_class":"","rarity":"Normal","name":"","base_type":"","display_name":"",)"
            R"("item_level":null,"quality":null,"sockets":null,"waystone_tier":null,"stack_size":null,"gem_level":null,)"
            R"("corrupted":false,"twice_corrupted":false,"mirrored":false,"identified":true,"sanctified":false,)"
            R"("fractured":false,"advanced":false,"mods":[],"properties":{}})");
}

TEST(ItemJSON, FieldsInOrder) {
  ParsedItem it;
  it.Language = "zh";
  it.Name = "<A & B>";
  it.ItemLevel = 80;
  // Given as b, a but written as a, b: the map sorts its keys, which keeps the output stable.
  it.Properties = {{"b", "2"}, {"a", "1"}};
  Mod m;
  m.Text = "+4.5 x";
  m.Kind = "explicit";
  // A whole number is written without a decimal point: -3, not -3.0.
  m.Values = {4.5, -3};
  m.Tier = 2;
  m.Affix = "prefix";
  m.Name = "Q";
  // Raw and RawText both contain "written", so one search further down shows that neither reaches
  // the JSON.
  m.Raw = "not written";
  m.RollRanges = {{1, 2}};
  it.Mods.push_back(m);
  it.RawText = "not written either";
  const std::string j = itemJSON(it);
  EXPECT_NE(j.find(R"("name":"\u003cA \u0026 B\u003e")"), std::string::npos) << j;
  EXPECT_NE(j.find(R"("item_level":80,)"), std::string::npos) << j;
  EXPECT_NE(j.find(R"("mods":[{"text":"+4.5 x","kind":"explicit","values":[4.5,-3],"tier":2,"affix":"prefix","name":"Q"}])"),
            std::string::npos)
      << j;
  EXPECT_NE(j.find(R"("properties":{"a":"1","b":"2"}})"), std::string::npos) << j;
  EXPECT_EQ(j.find("written"), std::string::npos) << j;
  // No "min" key means that the roll ranges set above are left out as well.
  EXPECT_EQ(j.find("min"), std::string::npos) << j;

  // A modifier with just text and kind still writes all six fields: an empty list, null for the
  // tier and empty strings.
  Mod bare;
  bare.Text = "x";
  bare.Kind = "explicit";
  json::Writer w;
  writeMod(w, bare);
  EXPECT_EQ(w.str(), R"({"text":"x","kind":"explicit","values":[],"tier":null,"affix":"","name":""})");
}

}  // namespace
