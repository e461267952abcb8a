/*
 * Holds the label tables for the two client languages and uses label words to judge raw clipboard
 * text. The tables are built once, on the first call of labelTables, and labelsFor hands out
 * references into them. DetectLanguage and IsPoeItemText work on the text with words of their own
 * instead of the tables, so a label changed in a table has to be changed there as well.
 */
#include "item/labels.h"

#include <re2/re2.h>

#include "item/re_util.h"
#include "text/utf8.h"

namespace item {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::map<std::string, LangStrings> buildTables() {
  // Static because the rows keep plain pointers to these patterns, which must live as long as the
  // tables do. Group 1 is optional: "Unidentified Tier 3" captures "Tier 3", while "Unidentified"
  // alone matches with the group unset.
  static const re2::RE2 unidEn(R"(^Unidentified(?:\s*(Tier\s*\d+))?)");
  static const re2::RE2 unidZh(R"(^未鑑定(?:\s*(階級\s*\d+))?)");

  std::map<std::string, LangStrings> t;
  LangStrings& en = t["en"];
  en.itemClass = "Item Class:";
  en.rarity = "Rarity:";
  en.itemLevel = "Item Level:";
  en.quality = "Quality";
  en.sockets = "Sockets:";
  en.stackSize = "Stack Size:";
  en.waystoneTier = "Waystone Tier:";
  en.note = "Note:";
  en.rarityMap = {{"Normal", "Normal"}, {"Magic", "Magic"},       {"Rare", "Rare"},
                  {"Unique", "Unique"}, {"Gem", "Gem"},           {"Currency", "Currency"},
                  {"Divination Card", "Divination Card"},         {"Quest", "Normal"}};
  en.corrupted = {"Corrupted", "Twice Corrupted"};
  en.mirrored = {"Mirrored"};
  en.sanctified = {"Sanctified"};
  en.fracturedItem = {"Fractured Item"};
  en.unidentified = unidEn.pattern();
  en.unidentifiedRe = &unidEn;
  en.waystoneProps = {"Monster Level:",  "Revives Available:",    "Item Rarity:",
                      "Pack Size:",      "Monster Rarity:",       "Monster Effectiveness:",
                      "Waystone Drop Chance:", "Magic Monsters:", "Rare Monsters:"};

  LangStrings& zh = t["zh"];
  zh.itemClass = "物品種類:";
  zh.rarity = "稀有度:";
  zh.itemLevel = "物品等級:";
  zh.quality = "品質";
  zh.sockets = "插槽:";
  zh.stackSize = "堆疊數量:";
  zh.waystoneTier = "換界石階級:";
  zh.note = "備註:";
  zh.rarityMap = {{"普通", "Normal"}, {"中", "Normal"},   {"一般", "Normal"},
                  {"魔法", "Magic"},  {"稀有", "Rare"},   {"傳奇", "Unique"},
                  {"寶石", "Gem"},    {"通貨", "Currency"}, {"命運卡", "Divination Card"},
                  {"任務", "Normal"}};
  // Both 汙 and 污 are listed because they are different characters, and neither spelling would
  // match the other.
  zh.corrupted = {"已汙染", "已污染", "雙重汙染", "雙重污染", "雙重 Corrupted"};
  zh.mirrored = {"已複製"};
  zh.sanctified = {"聖化的", "已聖化"};
  zh.fracturedItem = {"破裂之物"};
  zh.unidentified = unidZh.pattern();
  zh.unidentifiedRe = &unidZh;
  zh.waystoneProps = {"怪物等級", "可用的復活數", "物品稀有度", "怪群大小", "怪物稀有度",
                      "怪物效能", "換界石掉落機率", "魔法怪物", "稀有怪物"};
  return t;
}

// True when text holds word followed by ":" or "："; the same as searching for word + ":" in a
// copy where every "：" is ":", without copying a clipboard that may be a megabyte.
bool containsLabel(std::string_view text, std::string_view word) {
  // A hit without a colon does not end the search, since the same word may appear again later as a
  // real label.
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::string_view rest = text.substr(at + word.size());
    if (detail::hasPrefix(rest, ":") || detail::hasPrefix(rest, detail::kFullColon)) return true;
  }
  return false;
}

}  // namespace

const std::map<std::string, LangStrings>& labelTables() {
  static const std::map<std::string, LangStrings> tables = buildTables();
  return tables;
}

const LangStrings& labelsFor(std::string_view language) {
  // Keeping references is sound because the tables are never modified after they are built.
  static const LangStrings& en = labelTables().at("en");
  static const LangStrings& zh = labelTables().at("zh");
  return language == "zh" ? zh : en;
}

// Labels decide first, Chinese before English, so text holding both kinds is "zh". Without labels
// the share of ideographs decides.
std::string DetectLanguage(std::string_view text) {
  if (containsLabel(text, "物品種類") || containsLabel(text, "稀有度") || containsLabel(text, "物品等級")) {
    return "zh";
  }
  if (containsLabel(text, "Item Class") || containsLabel(text, "Rarity")) return "en";

  // Counts characters, not bytes, so that a three-byte ideograph weighs the same as an ASCII
  // letter.
  std::size_t total = 0;
  std::size_t ideographs = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    ++total;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    const char32_t cp = text::decodeAt(text, i, len);
    if (cp >= 0x4E00 && cp < 0xA000) ++ideographs;
    i += len;
  }
  // More than a tenth must be ideographs, and at least four: 200 characters need 21, while a text
  // of 20 has its threshold raised from 2 to 3 and needs 4.
  std::size_t threshold = total / 10;
  if (threshold < 3) threshold = 3;
  return ideographs > threshold ? "zh" : "en";
}

bool IsPoeItemText(std::string_view text) {
  std::string_view t = text::trim(text);
  if (t.empty()) return false;
  while (detail::hasPrefix(t, kBom)) t.remove_prefix(kBom.size());

  // Without a line break find gives npos, and substr then takes the whole text as the first line.
  std::string_view first = t.substr(0, t.find('\n'));
  while (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  first = text::trim(first);
  if (detail::hasLabel(first, "Item Class:") || detail::hasLabel(first, "物品種類:")) return true;

  // Every "\r\n" keeps its "\n" and "\s" takes the "\r", so the pattern finds the same rarity
  // lines in the text as it stands; the colon class stands for the colon normalisation.
  static const re2::RE2 rarityLine("(^|\n)\\s*(Rarity|稀有度)(?::|：)");
  // Accepts a rarity label at the start of a later line too, so text that lacks the class line
  // still counts as an item.
  return re2::RE2::PartialMatch(detail::sp(t), rarityLine);
}

}  // namespace item
