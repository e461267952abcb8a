/*
 * Turns the names document into a translation map, lookup sets and byte tries, then answers two
 * questions from them: the English name for a Chinese one, and the base type inside a longer item
 * name. The overloads without a namesData argument work on the shared tables of loadNames, which
 * the first call builds. An exact lookup comes first in both searches; only when it misses are
 * bracket variants or the trie tried.
 */
#include "item/names.h"

#include <algorithm>

#include "item/names_data.h"
#include "json/json.h"
#include "text/utf8.h"

namespace item {

void BaseTrie::add(std::string_view word) {
  std::int32_t node = 0;
  for (char ch : word) {
    // Bytes of Chinese text are above 127, so the sort order needs unsigned values, the same as
    // child uses.
    const auto b = static_cast<unsigned char>(ch);
    auto& kids = nodes_[static_cast<std::size_t>(node)].kids;
    auto it = std::lower_bound(kids.begin(), kids.end(), b,
                               [](const auto& kid, unsigned char v) { return kid.first < v; });
    if (it != kids.end() && it->first == b) {
      node = it->second;
      continue;
    }
    const auto next = static_cast<std::int32_t>(nodes_.size());
    // Must precede emplace_back: growing nodes_ may move the nodes and leave kids dangling. The
    // index next is already right, being the size before the growth.
    kids.insert(it, {b, next});
    nodes_.emplace_back();
    node = next;
  }
  // An empty word would mark the root, which prefixes never reports because it tests a node only
  // after consuming a byte.
  nodes_[static_cast<std::size_t>(node)].terminal = true;
  maxLength_ = std::max(maxLength_, word.size());
}

// Returns -1 for a byte without a branch, which ends the walk in prefixes.
std::int32_t BaseTrie::child(std::int32_t node, unsigned char b) const {
  const auto& kids = nodes_[static_cast<std::size_t>(node)].kids;
  auto it = std::lower_bound(kids.begin(), kids.end(), b,
                             [](const auto& kid, unsigned char v) { return kid.first < v; });
  return it != kids.end() && it->first == b ? it->second : -1;
}

namespace {

void decodeList(const json::RecordReader& r, std::string_view key, std::vector<std::string>& out) {
  const json::Value* v = r.find(key);
  // A missing key or a value of another type leaves the list empty, and entries that are not
  // strings are skipped.
  if (v == nullptr || !v->is_array()) return;
  for (const auto& e : *v) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
}

}  // namespace

namesData decodeNames(std::string_view document) {
  namesData d;
  if (auto obj = json::parseObject(document)) {
    json::RecordReader r(*obj);
    bool present = true;
    r.textMap("zh_to_en", d.ZhToEn, present);
    decodeList(r, "bases_en", d.BasesEn);
    decodeList(r, "bases_zh", d.BasesZh);
    decodeList(r, "gems_en", d.GemsEn);
    decodeList(r, "gems_zh", d.GemsZh);
  }
  for (const auto& b : d.BasesEn) {
    d.basesEnSet.insert(b);
    d.basesEnTrie.add(b);
  }
  for (const auto& b : d.BasesZh) {
    d.basesZhSet.insert(b);
    d.basesZhTrie.add(b);
  }
  return d;
}

const namesData& loadNames() {
  static const namesData names = decodeNames(embed::item_file("names.json").value_or(std::string_view{}));
  return names;
}

std::string TranslateZhToEn(std::string_view name) { return TranslateZhToEn(loadNames(), name); }

std::string TranslateZhToEn(const namesData& names, std::string_view name) {
  if (name.empty()) return {};
  const auto& table = names.ZhToEn;
  if (auto it = table.find(std::string(name)); it != table.end()) return it->second;
  // Tried in order, the first hit winning. "A（B）" becomes "A(B)" and then "A (B)"; "A (B)" becomes
  // "A （B）" in the third form and "A（B）" in the fourth, which also drops the space.
  const std::string variants[] = {
      text::replaceAll(text::replaceAll(name, "（", "("), "）", ")"),
      text::replaceAll(text::replaceAll(name, "（", " ("), "）", ")"),
      text::replaceAll(text::replaceAll(name, "(", "（"), ")", "）"),
      text::replaceAll(text::replaceAll(name, " (", "（"), ")", "）"),
  };
  for (const auto& v : variants) {
    if (auto it = table.find(v); it != table.end()) return it->second;
  }
  return {};
}

std::string magicBaseType(const namesData& names, std::string_view name, std::string_view language) {
  const bool zh = language == "zh";
  const auto& set = zh ? names.basesZhSet : names.basesEnSet;
  if (set.find(name) != set.end()) return std::string(name);
  const BaseTrie& trie = zh ? names.basesZhTrie : names.basesEnTrie;

  // Candidates start at a code point (Chinese) or a word (English) and end at one. Walking the
  // trie from each start visits only the candidates that can be base types, none longer than
  // the longest base type, which gives the same best as visiting every run, in linear time.
  const std::size_t n = name.size();
  std::vector<bool> boundary;
  if (zh) {
    // One entry more than the bytes, since a candidate may end at n.
    boundary.assign(n + 1, false);
    for (std::size_t i = 0; i < n;) {
      boundary[i] = true;
      std::size_t len;
      text::decodeAt(name, i, len);
      i += len;
    }
    boundary[n] = true;
  }
  auto isStart = [&](std::size_t i) { return zh ? static_cast<bool>(boundary[i]) : (i == 0 || name[i - 1] == ' '); };
  auto isEnd = [&](std::size_t e) { return zh ? static_cast<bool>(boundary[e]) : (e == n || name[e] == ' '); };

  std::size_t bestStart = 0;
  std::size_t bestLen = 0;
  std::size_t endingLen = 0;  // longest base type that ends the name
  for (std::size_t s = 0; s < n; ++s) {
    if (!isStart(s)) continue;
    std::size_t longest = 0;
    trie.prefixes(name.substr(s, std::min(n - s, trie.maxLength())), [&](std::size_t len) {
      // Matches arrive shortest first, so the last one accepted is the longest; isEnd rejects
      // "Ring" inside "Ringmail".
      if (isEnd(s + len)) longest = len;
    });
    // Strictly greater, so the earliest of equally long candidates stays unless the Chinese rule
    // below moves it: with n = 12 and six-byte matches at 0 and 6, bestStart goes from 0 to 6.
    if (longest > bestLen) {
      bestLen = longest;
      bestStart = s;
    }
    if (longest > 0 && s + longest == n) endingLen = std::max(endingLen, longest);
  }
  if (bestLen == 0) return std::string(name);
  // Chinese names put the base type last: of two longest candidates, the one that ends the name.
  if (zh && endingLen == bestLen) bestStart = n - bestLen;
  return std::string(name.substr(bestStart, bestLen));
}

std::string magicBaseType(std::string_view name, std::string_view language) {
  return magicBaseType(loadNames(), name, language);
}

}  // namespace item
