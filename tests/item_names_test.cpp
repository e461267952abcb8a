// The names document: decoding, translation with bracket variants, base type search.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "item/names.h"

using namespace item;

namespace {

const namesData& fixture() {
  static const namesData d = decodeNames(R"json({
    "zh_to_en": {"鍊（甲）": "Chain A", "鍊 (乙)": "Chain B", "丙(丁)": "Half", "血石項鍊": "Bloodstone Amulet"},
    "bases_en": ["Iron Ring", "Ring", "Gold Amulet", "Heavy Belt", "Belt Heavy"],
    "bases_zh": ["幻像異界", "譫妄碑牌", "戒指", "藍寶石戒指", "項鍊"],
    "gems_en": ["Fireball"], "gems_zh": ["火球"]
  })json");
  return d;
}

TEST(Names, DecodesDocument) {
  const auto& d = fixture();
  EXPECT_EQ(d.ZhToEn.size(), 4u);
  EXPECT_EQ(d.BasesEn.size(), 5u);
  EXPECT_EQ(d.GemsZh, std::vector<std::string>{"火球"});
  EXPECT_EQ(d.basesZhSet.count("戒指"), 1u);

  const namesData broken = decodeNames("{not json");
  EXPECT_TRUE(broken.ZhToEn.empty());
  EXPECT_TRUE(broken.basesEnSet.empty());
  const namesData nullMap = decodeNames(R"({"zh_to_en": null, "bases_en": ["Ring"]})");
  EXPECT_TRUE(nullMap.ZhToEn.empty());
  EXPECT_EQ(magicBaseType(nullMap, "Gold Ring", "en"), "Ring");
}

TEST(Names, BuiltInDocumentLoadsOnceAcrossThreads) {
  std::vector<const namesData*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &loadNames(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_GT(seen[0]->ZhToEn.size(), 3000u);
  EXPECT_GT(seen[0]->basesEnSet.size(), 2000u);
  EXPECT_GT(seen[0]->basesZhSet.size(), 2000u);
}

TEST(TranslateZhToEn, KeysAndBracketVariants) {
  const auto& d = fixture();
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"血石項鍊", "Bloodstone Amulet"},
      {"鍊(甲)", "Chain A"},   // half-width brackets find the full-width key (variant 3)
      {"鍊（乙）", "Chain B"},  // full-width brackets find " (" key (variant 2)
      {"丙（丁）", "Half"},     // variant 1
      {"鍊 (甲)", "Chain A"},  // variant 4
      {"不存在", ""},          // never the name itself
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateZhToEn(d, c.in), c.want) << c.in;

  EXPECT_EQ(TranslateZhToEn("血石項鍊"), "Bloodstone Amulet");
  EXPECT_EQ(TranslateZhToEn("奇術溶劑(等級10)"), "Thaumaturgic Flux (Level 10)");
}

TEST(MagicBaseType, Table) {
  const auto& d = fixture();
  const struct {
    const char* name;
    const char* lang;
    const char* want;
  } cases[] = {
      {"Heavy Iron Ring of Fire", "en", "Iron Ring"},
      {"Iron Ring", "en", "Iron Ring"},
      {"Ring", "en", "Ring"},                      // itself, though "Iron Ring" is longer
      {"Rings of Gold", "en", "Rings of Gold"},    // whole words only
      {"Heavy Belt Heavy", "en", "Heavy Belt"},    // equal length: the first one
      {"Gold  Amulet", "en", "Gold  Amulet"},      // two spaces make an empty word
      {"Nothing Here", "en", "Nothing Here"},
      {"", "en", ""},
      {"藍寶石戒指", "fr", "藍寶石戒指"},           // any other language uses the English list
      {"閃耀的藍寶石戒指之火", "zh", "藍寶石戒指"},
      {"火之戒指", "zh", "戒指"},
      // Equal lengths in Chinese: the one that ends the name.
      {"昇華的幻像異界之譫妄碑牌", "zh", "譫妄碑牌"},
      {"譫妄碑牌的幻像異界之物", "zh", "譫妄碑牌"},  // none ends the name: the first
      {"沒有基底", "zh", "沒有基底"},
  };
  for (const auto& c : cases) EXPECT_EQ(magicBaseType(d, c.name, c.lang), c.want) << c.name;

  EXPECT_EQ(magicBaseType("Hale Wooden Buckler", "en"), "Wooden Buckler");
  EXPECT_EQ(magicBaseType("Superior Divine Crown", "en"), "Divine Crown");
  EXPECT_EQ(magicBaseType("昇華的幻像異界之譫妄碑牌", "zh"), "譫妄碑牌");
}

TEST(MagicBaseType, MegabyteNameLineIsLinear) {
  // One name line of a megabyte: every start position is a candidate, so visiting all runs
  // would never end; with the length bound it takes milliseconds.
  std::string en;
  while (en.size() < (1u << 20)) en += "Iron Ring ";
  en += "of Fire";
  EXPECT_EQ(magicBaseType(en, "en"), "Iron Ring");
  std::string zh;
  while (zh.size() < (1u << 20)) zh += "幻像異界";
  zh += "譫妄碑牌";
  EXPECT_EQ(magicBaseType(zh, "zh"), "譫妄碑牌");
  const std::string junk(1u << 20, '\xe4');
  EXPECT_EQ(magicBaseType(junk, "zh"), junk);
  const std::string spaces(1u << 20, ' ');
  EXPECT_EQ(magicBaseType(spaces, "en"), spaces);
}

}  // namespace
