// Language detection, the item-text test and the item predicates.
#include <gtest/gtest.h>

#include <string>

#include "item/labels.h"
#include "item/parsed_item.h"

using namespace item;

namespace {

// Repeats the whole string, not bytes, so repeat("中", 3) is 3 code points in 9 bytes. Zero or a
// negative n gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Labels decide first. Without one, the rows fit two bounds that must both be passed: more than 3
// ideographs, and more than a tenth of the code points. So 11 of 100 is "zh" and 10 of 100 is
// "en", while 3 of 10 fails on the count alone.
TEST(DetectLanguage, Table) {
  const struct {
    std::string in;
    const char* want;
  } cases[] = {
      {"", "en"},
      {"稀有度：稀有", "zh"},
      {"Rarity: Rare\n稀有度: 稀有", "zh"},
      {"Item Class: Rings", "en"},
      {"物品等級: 80", "zh"},
      {"物品種類 : " + repeat("x", 40), "en"},  // a space before the colon is no label; 4 of 47
      {"abcdefg" + repeat("中", 3), "en"},  // 10 code points, 3 ideographs: not above 3
      {"abcdef" + repeat("中", 4), "zh"},   // 4 of 10
      {repeat("a", 89) + repeat("中", 11), "zh"},
      {repeat("a", 90) + repeat("中", 10), "en"},
      {repeat("\xff", 7) + repeat("中", 3), "en"},  // invalid bytes count as code points
      {"\u9fff\u9fff\u9fff\u9fff", "zh"},
      {"\ua000\ua000\ua000\ua000", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectLanguage(c.in), c.want) << c.in;
}

// A label counts only at the start of a line, after optional blanks (U+3000 too) or a byte order
// mark, with a half- or full-width colon right behind it.
TEST(IsPoeItemText, Table) {
  const struct {
    std::string in;
    bool want;
  } cases[] = {
      {"", false},
      {" \n\t\u3000 ", false},
      {"\xEF\xBB\xBFItem Class: Rings\nRarity: Rare", true},
      {"  Item Class：Rings", true},
      {"物品種類: 項鍊", true},
      {"Some name\n   Rarity: Rare", true},
      {"Some name\r\n\tRarity：Rare", true},
      {"Rarity: Magic", true},
      {"\u3000稀有度: 稀有", true},
      {"Some name\nRarity : Rare", false},
      {"Some name Rarity: Rare", false},
      {"hello world", false},
      {"Item Class", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPoeItemText(c.in), c.want) << c.in;
}

TEST(LabelTables, RowsAndPatterns) {
  const auto& t = labelTables();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t.at("zh").rarityMap.at("中"), "Normal");
  EXPECT_EQ(t.at("en").rarityMap.at("Quest"), "Normal");
  EXPECT_EQ(t.at("zh").corrupted.back(), "雙重 Corrupted");
  EXPECT_NE(t.at("en").unidentifiedRe, nullptr);
  // Compares addresses: an unknown language gets the English row itself, not a copy.
  EXPECT_EQ(&labelsFor("fr"), &t.at("en"));
}

TEST(ItemPredicates, WaystoneCurrencyGem) {
  ParsedItem it;
  EXPECT_FALSE(it.IsWaystone());
  it.ItemClass = "Waystones";
  EXPECT_TRUE(it.IsWaystone());
  it.ItemClass = "換界石";
  EXPECT_TRUE(it.IsWaystone());
  it.ItemClass = "Rings";
  it.WaystoneTier = 3;
  // The tier alone is enough here, since the class is "Rings".
  EXPECT_TRUE(it.IsWaystone());

  it.Rarity = "currency";
  EXPECT_FALSE(it.IsCurrency());
  it.Rarity = "Currency";
  EXPECT_TRUE(it.IsCurrency());
  EXPECT_FALSE(it.IsGem());
  it.Rarity = "Gem";
  EXPECT_TRUE(it.IsGem());
}

TEST(WholeText, MegabyteInputs) {
  const std::string big(1u << 20, 'x');
  EXPECT_EQ(DetectLanguage(big), "en");
  EXPECT_FALSE(IsPoeItemText(big));
  const std::string zh = repeat("稀有度", 100000) + "\nRarity: x";
  EXPECT_EQ(DetectLanguage(zh), "en");  // no Chinese label, then "Rarity:"
  EXPECT_TRUE(IsPoeItemText(zh));
}

}  // namespace
