// The built-in names document: Chinese-to-English item names and the base type lists, decoded
// once on first use; the translation and the base type search inside a magic item's name.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace item {

// Byte trie over one base type list: finds, from one position of a name, every base type that
// starts there, so the base type search stays linear in the name's length.
class BaseTrie {
 public:
  void add(std::string_view word);
  // Calls onMatch(length) for each base type that is a prefix of s, shortest first.
  template <typename Fn>
  void prefixes(std::string_view s, Fn&& onMatch) const {
    std::int32_t node = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      node = child(node, static_cast<unsigned char>(s[i]));
      if (node < 0) return;
      if (nodes_[static_cast<std::size_t>(node)].terminal) onMatch(i + 1);
    }
  }
  std::size_t maxLength() const { return maxLength_; }

 private:
  struct Node {
    std::vector<std::pair<unsigned char, std::int32_t>> kids;  // sorted by byte
    bool terminal = false;
  };
  std::int32_t child(std::int32_t node, unsigned char b) const;
  std::vector<Node> nodes_{Node{}};
  std::size_t maxLength_ = 0;
};

struct namesData {
  std::map<std::string, std::string> ZhToEn;
  std::vector<std::string> BasesEn;
  std::vector<std::string> BasesZh;
  std::vector<std::string> GemsEn;
  std::vector<std::string> GemsZh;
  std::set<std::string, std::less<>> basesEnSet;
  std::set<std::string, std::less<>> basesZhSet;
  BaseTrie basesEnTrie;
  BaseTrie basesZhTrie;
};

// Builds a namesData from a names document; a document that does not decode gives empty tables.
namesData decodeNames(std::string_view document);

// The process's names, from the embedded document; thread-safe, decoded once.
const namesData& loadNames();

// The English name of a Traditional Chinese name (bracket variants tried), or "".
std::string TranslateZhToEn(std::string_view name);
std::string TranslateZhToEn(const namesData& names, std::string_view name);

// The longest base type inside a magic item's name line, or the name itself.
std::string magicBaseType(std::string_view name, std::string_view language);
std::string magicBaseType(const namesData& names, std::string_view name, std::string_view language);

}  // namespace item
