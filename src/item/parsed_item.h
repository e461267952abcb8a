// The parsed item: what ParseItem makes of one item text, and its JSON form.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace item {

// One roll range as written after a value: Min is the first number even when it is larger.
struct RollRange {
  double Min = 0;
  double Max = 0;
};

// One modifier line.
struct Mod {
  std::string Text;                  // cleaned line; never empty
  std::string Kind;                  // explicit, implicit, enchant, rune, fractured, crafted, desecrated
  std::vector<double> Values;        // every number in Text, in order
  std::vector<RollRange> RollRanges; // not written
  std::optional<std::int64_t> Tier;  // from the governing advanced header
  std::string Affix;                 // prefix, suffix or empty
  std::string Name;                  // the modifier's own name from the advanced header
  std::string Raw;                   // the line after markup removal and trimming; not written
};

struct ParsedItem {
  std::string Language = "en";
  std::string ItemClass;
  std::string Rarity = "Normal";
  std::string Name;
  std::string BaseType;
  std::string DisplayName;
  std::optional<std::int64_t> ItemLevel;
  std::optional<std::int64_t> Quality;
  std::optional<std::int64_t> Sockets;
  std::optional<std::int64_t> WaystoneTier;
  std::optional<std::int64_t> StackSize;
  std::optional<std::int64_t> GemLevel;
  bool Corrupted = false;
  bool TwiceCorrupted = false;
  bool Mirrored = false;
  bool Identified = true;
  bool Sanctified = false;
  bool Fractured = false;
  bool Advanced = false;
  std::vector<Mod> Mods;
  std::map<std::string, std::string> Properties;  // written with sorted keys
  std::string RawText;                            // not written

  bool IsWaystone() const;
  bool IsCurrency() const { return Rarity == "Currency"; }
  bool IsGem() const { return Rarity == "Gem"; }
};

}  // namespace item
