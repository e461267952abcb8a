// The labels and marker words of each client language, and the two whole-text tests: is this
// clipboard text an item, and which client wrote it.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace item {

// One client language's labels. Every label is written with the ASCII colon; lines are compared
// as if each "：" were ":".
struct LangStrings {
  std::string itemClass;
  std::string rarity;
  std::string itemLevel;
  std::string quality;  // no colon: a property key matches when it begins with it
  std::string sockets;
  std::string stackSize;
  std::string waystoneTier;
  std::string note;
  std::map<std::string, std::string> rarityMap;  // rarity value -> canonical English rarity
  std::vector<std::string> corrupted;
  std::vector<std::string> mirrored;
  std::vector<std::string> sanctified;
  std::vector<std::string> fracturedItem;
  std::string unidentified;                    // the pattern's text
  const re2::RE2* unidentifiedRe = nullptr;    // compiled once, lives for the process
  std::vector<std::string> waystoneProps;
};

// "en" and "zh" rows, built on first use and read-only afterwards.
const std::map<std::string, LangStrings>& labelTables();

// The labels of "zh" for "zh", of "en" for anything else.
const LangStrings& labelsFor(std::string_view language);

// "zh" or "en".
std::string DetectLanguage(std::string_view text);

bool IsPoeItemText(std::string_view text);

}  // namespace item
