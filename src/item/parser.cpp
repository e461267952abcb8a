#include "item/parser.h"

#include <array>
#include <deque>

#include "item/labels.h"
#include "item/mod_line.h"
#include "item/names.h"
#include "item/re_util.h"
#include "text/utf8.h"

namespace item {

using detail::sp;
using detail::sv;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

constexpr std::array<std::string_view, 11> kModSkipEn = {
    "Item Class:", "Rarity:", "Item Level:", "Requirements:", "Requires:", "Sockets:",
    "Stack Size:", "Note:",   "Quality",     "Level:",        "Corpse Level:"};
constexpr std::array<std::string_view, 9> kModSkipZh = {
    "物品種類:", "稀有度:", "物品等級:", "需求:", "插槽:", "堆疊數量:", "備註:", "品質", "等級:"};
constexpr std::array<std::string_view, 4> kUnrevealed = {"Desecrated Prefix", "Desecrated Suffix",
                                                        "褻瀆前綴", "褻瀆後綴"};
constexpr std::array<std::string_view, 2> kUnusable = {"You cannot use", "你無法使用"};

const re2::RE2& reSeparator() {
  static const re2::RE2 re(R"(^-{4,}\s*$)");
  return re;
}
const re2::RE2& rePropertyLine() {
  static const re2::RE2 re("^[^:：]{1,40}[:：]");
  return re;
}
const re2::RE2& reQuality() {
  static const re2::RE2 re(R"(\+?(\d+)\s*%)");
  return re;
}
const re2::RE2& reGemLevel() {
  static const re2::RE2 re(R"((\d+))");
  return re;
}
const re2::RE2& reWaystoneEn() {
  static const re2::RE2 re(R"(Waystone \(Tier (\d+)\))");
  return re;
}
const re2::RE2& reWaystoneZh() {
  static const re2::RE2 re(R"(換界石\s*[（(]\s*階級\s*(\d+)\s*[)）])");
  return re;
}

bool isUnusableWarning(std::string_view trimmed) {
  for (auto w : kUnusable) {
    if (text::startsWith(trimmed, w)) return true;
  }
  return false;
}

std::string_view trimRightAscii(std::string_view s) {
  while (!s.empty()) {
    const char c = s.back();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') break;
    s.remove_suffix(1);
  }
  return s;
}

bool isSeparator(std::string_view line) {
  const std::string_view t = text::trim(line);
  return !t.empty() && t.front() == '-' && re2::RE2::PartialMatch(sp(t), reSeparator());
}

bool isBlank(std::string_view line) { return text::trim(line).empty(); }

template <typename List>
bool equalsAny(std::string_view s, const List& words) {
  for (const auto& w : words) {
    if (s == w) return true;
  }
  return false;
}

template <typename List>
bool startsWithAny(std::string_view s, const List& words) {
  for (const auto& w : words) {
    if (text::startsWith(s, w)) return true;
  }
  return false;
}

// Number of words separated by (Unicode) white space.
std::int64_t countWords(std::string_view s) {
  std::int64_t words = 0;
  bool inWord = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    const char32_t cp = text::decodeAt(s, i, len);
    const bool space = cp != text::kInvalid && text::isUnicodeSpace(cp);
    if (!space && !inWord) ++words;
    inWord = !space;
    i += len;
  }
  return words;
}

std::optional<std::int64_t> firstGroupInt(const re2::RE2& re, std::string_view s) {
  re2::StringPiece g[2];
  if (!re.Match(sp(s), 0, s.size(), re2::RE2::UNANCHORED, g, 2)) return std::nullopt;
  return detail::digitsClamped(sv(g[1]));
}

// One call's working state: the colon-normalised copies live in an arena (a deque never moves
// its elements), so the rest of the parse can work on views.
class Parser {
 public:
  explicit Parser(std::string_view text) { item_.RawText = std::string(text); }

  ParsedItem run();

 private:
  using Section = std::vector<std::string_view>;

  std::string_view norm(std::string_view s) {
    if (s.find(detail::kFullColon) == std::string_view::npos) return s;
    return arena_.emplace_back(detail::normColons(s));
  }
  std::string_view own(std::string s) { return arena_.emplace_back(std::move(s)); }

  void readHeader(const Section& sec);
  void readSection(const Section& sec);
  bool readMarkers(const Section& nl);
  bool readLevelLines(const Section& nl);
  void readProperty(std::string_view nl);
  void readMods();

  ParsedItem item_;
  const LangStrings* labels_ = nullptr;
  const LangStrings* other_ = nullptr;
  bool zh_ = false;
  bool levelSeen_ = false;
  std::vector<Section> modSections_;
  std::deque<std::string> arena_;
};

ParsedItem Parser::run() {
  // Stage 1: line breaks, byte-order marks, surrounding empty lines.
  const std::string_view raw = item_.RawText;
  std::string normalised;
  normalised.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      normalised.push_back('\n');
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      normalised.push_back(raw[i]);
    }
  }
  std::string_view body = normalised;
  while (text::startsWith(body, kBom)) body.remove_prefix(kBom.size());
  while (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  while (!body.empty() && body.back() == '\n') body.remove_suffix(1);

  item_.Language = DetectLanguage(body);
  zh_ = item_.Language == "zh";
  labels_ = &labelsFor(item_.Language);
  other_ = &labelsFor(zh_ ? "en" : "zh");

  // Stage 3: lines and sections.
  std::vector<Section> sections(1);
  for (std::size_t pos = 0; pos <= body.size();) {
    std::size_t nl = body.find('\n', pos);
    if (nl == std::string_view::npos) nl = body.size();
    std::string_view line = body.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.find('[') != std::string_view::npos || line.find('<') != std::string_view::npos) {
      line = own(stripMarkup(line));
    }
    line = trimRightAscii(line);
    if (isSeparator(line)) {
      sections.emplace_back();
    } else {
      sections.back().push_back(line);
    }
  }
  std::erase_if(sections, [](const Section& s) {
    for (auto l : s) {
      if (!isBlank(l)) return false;
    }
    return true;
  });
  if (sections.empty()) return std::move(item_);

  if (sections.size() >= 2) {
    bool warned = false;
    for (auto l : sections[0]) warned = warned || isUnusableWarning(text::trim(l));
    if (warned) {
      Section merged;
      for (auto l : sections[0]) {
        if (!isUnusableWarning(text::trim(l))) merged.push_back(l);
      }
      merged.insert(merged.end(), sections[1].begin(), sections[1].end());
      sections[0] = std::move(merged);
      sections.erase(sections.begin() + 1);
    }
  }

  readHeader(sections[0]);
  for (std::size_t i = 1; i < sections.size(); ++i) readSection(sections[i]);

  // Stage 6: the waystone tier from the base type.
  if (!item_.WaystoneTier) {
    item_.WaystoneTier = firstGroupInt(reWaystoneEn(), item_.BaseType);
    if (!item_.WaystoneTier) item_.WaystoneTier = firstGroupInt(reWaystoneZh(), item_.BaseType);
  }

  // Stage 7: usage help is no modifier.
  for (auto& sec : modSections_) std::erase_if(sec, [](std::string_view l) { return isHelpText(l); });
  std::erase_if(modSections_, [](const Section& s) { return s.empty(); });

  readMods();
  return std::move(item_);
}

void Parser::readHeader(const Section& sec) {
  Section hl;
  for (auto l : sec) {
    const auto t = text::trim(l);
    if (!t.empty()) hl.push_back(t);
  }
  std::size_t p = 0;
  if (p < hl.size()) {
    std::size_t at = detail::labelPrefix(hl[p], labels_->itemClass);
    if (at == std::string_view::npos) at = detail::labelPrefix(hl[p], other_->itemClass);
    if (at != std::string_view::npos) {
      item_.ItemClass = std::string(text::trim(norm(hl[p].substr(at))));
      ++p;
    }
  }
  if (p < hl.size()) {
    const std::size_t at = detail::labelPrefix(hl[p], labels_->rarity);
    if (at != std::string_view::npos) {
      const std::string value(text::trim(norm(hl[p].substr(at))));
      const auto it = labels_->rarityMap.find(value);
      item_.Rarity = it != labels_->rarityMap.end() ? it->second : value;
      ++p;
    }
  }
  Section names;
  for (; p < hl.size(); ++p) {
    if (!isUnusableWarning(hl[p])) names.push_back(hl[p]);
  }
  if (names.size() >= 2) {
    item_.Name = std::string(names[0]);
    item_.BaseType = std::string(names[1]);
    item_.DisplayName = item_.Name;
  } else if (names.size() == 1) {
    item_.Name = std::string(names[0]);
    item_.DisplayName = item_.Name;
    // A normal item's one line may carry "Superior" before its base type; searching it like a
    // magic item's affixes leaves a line that is already a base type unchanged.
    if (item_.Rarity == "Magic" || item_.Rarity == "Normal") {
      item_.BaseType = magicBaseType(names[0], item_.Language);
    } else {
      item_.BaseType = item_.Name;
    }
  }
}

bool Parser::readMarkers(const Section& nl) {
  if (nl.size() > 3) return false;
  const LangStrings& L = *labels_;
  for (auto l : nl) {
    const bool marker = equalsAny(l, L.corrupted) || equalsAny(l, L.mirrored) || equalsAny(l, L.sanctified) ||
                        equalsAny(l, L.fracturedItem) || re2::RE2::PartialMatch(sp(l), *L.unidentifiedRe) ||
                        text::startsWith(l, L.note);
    if (!marker) return false;
  }
  for (auto l : nl) {
    if (equalsAny(l, L.corrupted)) {
      item_.Corrupted = true;
      if (text::contains(l, "Twice") || text::contains(l, "雙重")) item_.TwiceCorrupted = true;
    }
    if (equalsAny(l, L.mirrored)) item_.Mirrored = true;
    if (re2::RE2::PartialMatch(sp(l), *L.unidentifiedRe)) item_.Identified = false;
    if (equalsAny(l, L.sanctified)) item_.Sanctified = true;
    if (equalsAny(l, L.fracturedItem)) item_.Fractured = true;
  }
  return true;
}

bool Parser::readLevelLines(const Section& nl) {
  const LangStrings& L = *labels_;
  bool any = false;
  for (auto l : nl) {
    if (text::startsWith(l, L.itemLevel)) {
      item_.ItemLevel = intAfterColon(l);
      levelSeen_ = true;
      any = true;
    } else if (text::startsWith(l, L.waystoneTier)) {
      item_.WaystoneTier = intAfterColon(l);
      any = true;
    } else if (startsWithAny(l, L.waystoneProps)) {
      const std::size_t colon = l.find(':');
      const auto key = text::trim(l.substr(0, colon));
      const auto value = colon == std::string_view::npos ? std::string_view{} : text::trim(l.substr(colon + 1));
      item_.Properties[std::string(key)] = std::string(value);
      any = true;
    }
  }
  return any;
}

void Parser::readProperty(std::string_view l) {
  const std::size_t colon = l.find(':');
  const auto key = text::trim(l.substr(0, colon));
  const auto value = text::trim(l.substr(colon + 1));
  item_.Properties[std::string(key)] = std::string(value);
  if (text::startsWith(key, labels_->quality)) {
    if (auto q = firstGroupInt(reQuality(), value)) item_.Quality = q;
  }
  if (item_.Rarity == "Gem" && (key == "Level" || key == "等級")) {
    if (auto g = firstGroupInt(reGemLevel(), value)) item_.GemLevel = g;
  }
  if (text::startsWith(std::string(key) + ":", labels_->stackSize)) {
    item_.StackSize = intAfterColon(l);
  }
}

void Parser::readSection(const Section& sec) {
  Section tl;
  Section nl;
  for (auto l : sec) {
    const auto t = text::trim(l);
    if (t.empty()) continue;
    tl.push_back(t);
    nl.push_back(norm(t));
  }
  if (tl.empty()) return;

  if (readMarkers(nl)) return;
  if (readLevelLines(nl)) return;
  if (text::startsWith(nl[0], "Requirements") || (zh_ && text::startsWith(nl[0], "需求"))) return;
  if (nl.size() == 1 && text::startsWith(nl[0], labels_->sockets)) {
    item_.Sockets = countWords(nl[0].substr(labels_->sockets.size()));
    return;
  }
  if (!levelSeen_) {
    std::size_t props = 0;
    bool header = false;
    for (auto l : nl) {
      props += re2::RE2::PartialMatch(sp(l), rePropertyLine()) ? 1 : 0;
      header = header || parseAdvancedHeader(l).has_value();
    }
    // A gem's first section opens with its tag line and holds lines such as "19 Levels from
    // Gem": it still carries the gem's level and quality, so for gems any property line counts.
    const bool gem = item_.Rarity == "Gem" && props > 0;
    if (!header && (props == nl.size() || gem)) {
      for (auto l : nl) {
        if (props == nl.size() || re2::RE2::PartialMatch(sp(l), rePropertyLine())) readProperty(l);
      }
      return;
    }
  }
  Section mods;
  for (auto l : tl) {
    if (!isFlaskStateLine(l)) mods.push_back(l);
  }
  if (!mods.empty()) modSections_.push_back(std::move(mods));
}

void Parser::readMods() {
  for (const auto& sec : modSections_) {
    std::optional<advHeader> governing;
    for (auto line : sec) {
      if (!line.empty() && line.front() == '{') {
        if (auto h = parseAdvancedHeader(line)) {
          item_.Advanced = true;
          governing = std::move(h);
          continue;
        }
      }
      if (isReminderLine(line)) continue;
      const auto nl = norm(line);
      if (zh_ ? startsWithAny(nl, kModSkipZh) : startsWithAny(nl, kModSkipEn)) continue;
      if (text::startsWith(nl, labels_->note)) continue;
      if (equalsAny(nl, kUnrevealed)) continue;

      auto [base, tag] = splitSuffixTag(line);
      auto [cleaned, ranges] = cleanModLine(base);
      if (cleaned.empty() || tag == "scourge") continue;

      Mod m;
      if (governing) {
        if (tag == "implicit" || tag == "enchant" || tag == "rune") {
          m.Kind = tag;
        } else if (governing->kind == "unique" || governing->kind == "prefix" || governing->kind == "suffix") {
          m.Kind = "explicit";
        } else {
          m.Kind = governing->kind;
        }
        m.Tier = governing->tier;
        m.Affix = governing->affix;
        m.Name = governing->name;
      } else {
        m.Kind = tag.empty() || tag == "mutated" ? std::string("explicit") : tag;
      }
      m.Values = extractNumbers(cleaned);
      m.Text = std::move(cleaned);
      m.RollRanges = std::move(ranges);
      m.Raw = std::string(line);
      item_.Mods.push_back(std::move(m));
    }
  }
}

}  // namespace

ParsedItem ParseItem(std::string_view text) { return Parser(text).run(); }

}  // namespace item
