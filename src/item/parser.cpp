#include "item/parser.h"

#include <algorithm>
#include <array>
#include <forward_list>
#include <span>

#include "item/labels.h"
#include "item/mod_line.h"
#include "item/names.h"
#include "item/re_util.h"
#include "item/scan.h"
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
    if (detail::hasPrefix(trimmed, w)) return true;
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
    if (detail::hasPrefix(s, w)) return true;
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

// One call's working state. Lines are views into the raw text (or lfText_) or, for the few lines
// that markup removal or colon normalisation changes, into the arena (a forward_list never moves its
// elements and costs nothing while empty). Sections are index ranges over one line list.
class Parser {
 public:
  explicit Parser(std::string_view text) { item_.RawText = std::string(text); }

  ParsedItem run();

 private:
  using Lines = std::span<const std::string_view>;
  struct Range {
    std::size_t begin;
    std::size_t end;
  };

  std::string_view norm(std::string_view s) {
    if (s.find(detail::kFullColon) == std::string_view::npos) return s;
    return own(detail::normColons(s));
  }
  std::string_view own(std::string s) {
    arena_.push_front(std::move(s));
    return arena_.front();
  }
  Lines lines(const Range& r) const { return Lines(lines_.data() + r.begin, r.end - r.begin); }

  // The raw text with every line break as "\n", without byte-order marks and without the empty
  // lines around it.
  std::string_view itemBody();
  // The client language and its labels (and the other language's, which some lines carry).
  void chooseLabels(std::string_view body);
  // The lines, markup removed and right-trimmed, split at separator lines; sections that hold
  // only blank lines are dropped.
  std::vector<Range> splitSections(std::string_view body);
  // A first section that holds the warning that the character cannot use the item is a note
  // above the header: the warning lines go and the section after it joins the header.
  void mergeUnusableWarning(std::vector<Range>& sections);
  // When no section gave the tier, a waystone's base type names it.
  void readWaystoneTierFromBaseType();
  void readHeader(Lines sec);
  void readSection(Lines sec);
  bool readMarkers(Lines nl);
  bool readLevelLines(Lines nl);
  void readProperty(std::string_view nl);
  void readMods();

  ParsedItem item_;
  const LangStrings* labels_ = nullptr;
  const LangStrings* other_ = nullptr;
  bool zh_ = false;
  bool levelSeen_ = false;
  std::string lfText_;  // the raw text with "\r\n" and "\r" made "\n"; empty when it had none
  std::vector<std::string_view> lines_;
  std::vector<std::string_view> trimmed_;     // the current section, trimmed, without blanks
  std::vector<std::string_view> normalised_;  // the same, colon-normalised
  std::vector<std::string_view> modLines_;    // modifier lines, section by section
  std::vector<std::string_view> modNormalised_;  // the same, colon-normalised
  std::vector<Range> modSections_;
  std::forward_list<std::string> arena_;
};

ParsedItem Parser::run() {
  const std::string_view body = itemBody();
  chooseLabels(body);
  std::vector<Range> sections = splitSections(body);
  if (sections.empty()) return std::move(item_);
  mergeUnusableWarning(sections);
  readHeader(lines(sections[0]));
  for (std::size_t i = 1; i < sections.size(); ++i) readSection(lines(sections[i]));
  readWaystoneTierFromBaseType();
  readMods();
  return std::move(item_);
}

std::string_view Parser::itemBody() {
  const std::string_view raw = item_.RawText;
  std::string_view body = raw;
  if (raw.find('\r') != std::string_view::npos) {
    lfText_.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r') {
        lfText_.push_back('\n');
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      } else {
        lfText_.push_back(raw[i]);
      }
    }
    body = lfText_;
  }
  while (detail::hasPrefix(body, kBom)) body.remove_prefix(kBom.size());
  while (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  return body;
}

void Parser::chooseLabels(std::string_view body) {
  item_.Language = DetectLanguage(body);
  zh_ = item_.Language == "zh";
  labels_ = &labelsFor(item_.Language);
  other_ = &labelsFor(zh_ ? "en" : "zh");
}

std::vector<Parser::Range> Parser::splitSections(std::string_view body) {
  std::vector<Range> sections;
  sections.push_back({0, 0});
  lines_.reserve(static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1);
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
      sections.push_back({lines_.size(), lines_.size()});
    } else {
      lines_.push_back(line);
      sections.back().end = lines_.size();
    }
  }
  std::erase_if(sections, [&](const Range& r) {
    for (auto l : lines(r)) {
      if (!isBlank(l)) return false;
    }
    return true;
  });
  return sections;
}

void Parser::mergeUnusableWarning(std::vector<Range>& sections) {
  if (sections.size() < 2) return;
  bool warned = false;
  for (auto l : lines(sections[0])) warned = warned || isUnusableWarning(text::trim(l));
  if (!warned) return;
  std::vector<std::string_view> merged;
  for (auto l : lines(sections[0])) {
    if (!isUnusableWarning(text::trim(l))) merged.push_back(l);
  }
  for (auto l : lines(sections[1])) merged.push_back(l);
  sections[0] = {lines_.size(), lines_.size() + merged.size()};
  lines_.insert(lines_.end(), merged.begin(), merged.end());
  sections.erase(sections.begin() + 1);
}

void Parser::readWaystoneTierFromBaseType() {
  if (item_.WaystoneTier) return;
  item_.WaystoneTier = firstGroupInt(reWaystoneEn(), item_.BaseType);
  if (!item_.WaystoneTier) item_.WaystoneTier = firstGroupInt(reWaystoneZh(), item_.BaseType);
}

void Parser::readHeader(Lines sec) {
  std::vector<std::string_view> hl;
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
  std::vector<std::string_view> names;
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

bool Parser::readMarkers(Lines nl) {
  if (nl.size() > 3) return false;
  const LangStrings& L = *labels_;
  // Both patterns are anchored at the start on their word, so other lines need no search.
  auto unidentified = [&](std::string_view l) {
    return (detail::hasPrefix(l, "Unidentified") || detail::hasPrefix(l, "未鑑定")) &&
           re2::RE2::PartialMatch(sp(l), *L.unidentifiedRe);
  };
  for (auto l : nl) {
    const bool marker = equalsAny(l, L.corrupted) || equalsAny(l, L.mirrored) || equalsAny(l, L.sanctified) ||
                        equalsAny(l, L.fracturedItem) || unidentified(l) ||
                        detail::hasPrefix(l, L.note);
    if (!marker) return false;
  }
  for (auto l : nl) {
    if (equalsAny(l, L.corrupted)) {
      item_.Corrupted = true;
      if (text::contains(l, "Twice") || text::contains(l, "雙重")) item_.TwiceCorrupted = true;
    }
    if (equalsAny(l, L.mirrored)) item_.Mirrored = true;
    if (unidentified(l)) item_.Identified = false;
    if (equalsAny(l, L.sanctified)) item_.Sanctified = true;
    if (equalsAny(l, L.fracturedItem)) item_.Fractured = true;
  }
  return true;
}

bool Parser::readLevelLines(Lines nl) {
  const LangStrings& L = *labels_;
  bool any = false;
  for (auto l : nl) {
    if (detail::hasPrefix(l, L.itemLevel)) {
      item_.ItemLevel = intAfterColon(l);
      levelSeen_ = true;
      any = true;
    } else if (detail::hasPrefix(l, L.waystoneTier)) {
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
  if (detail::hasPrefix(key, labels_->quality)) {
    if (auto q = detail::percentDigits(value)) item_.Quality = detail::digitsClamped(*q);
  }
  if (item_.Rarity == "Gem" && (key == "Level" || key == "等級")) {
    if (auto g = detail::firstDigits(value)) item_.GemLevel = detail::digitsClamped(*g);
  }
  if (detail::hasPrefix(std::string(key) + ":", labels_->stackSize)) {
    item_.StackSize = intAfterColon(l);
  }
}

void Parser::readSection(Lines sec) {
  trimmed_.clear();
  normalised_.clear();
  for (auto l : sec) {
    const auto t = text::trim(l);
    if (t.empty()) continue;
    trimmed_.push_back(t);
    normalised_.push_back(norm(t));
  }
  if (trimmed_.empty()) return;
  const Lines nl(normalised_);

  if (readMarkers(nl)) return;
  if (readLevelLines(nl)) return;
  if (detail::hasPrefix(nl[0], "Requirements") || (zh_ && detail::hasPrefix(nl[0], "需求"))) return;
  if (nl.size() == 1 && detail::hasPrefix(nl[0], labels_->sockets)) {
    item_.Sockets = countWords(nl[0].substr(labels_->sockets.size()));
    return;
  }
  if (!levelSeen_) {
    std::size_t props = 0;
    bool header = false;
    for (auto l : nl) {
      props += detail::isPropertyLine(l) ? 1 : 0;
      // The line is trimmed, so parseAdvancedHeader would accept exactly these.
      header = header || detail::maybeAdvancedHeader(l);
    }
    // A gem's first section opens with its tag line and holds lines such as "19 Levels from
    // Gem": it still carries the gem's level and quality, so for gems any property line counts.
    const bool gem = item_.Rarity == "Gem" && props > 0;
    if (!header && (props == nl.size() || gem)) {
      for (auto l : nl) {
        if (props == nl.size() || detail::isPropertyLine(l)) readProperty(l);
      }
      return;
    }
  }
  // Flask state lines and usage help lines carry no modifier: both are dropped here, and a
  // section that holds nothing else goes with them.
  const std::size_t begin = modLines_.size();
  for (std::size_t i = 0; i < trimmed_.size(); ++i) {
    const auto l = trimmed_[i];
    if (!isFlaskStateLine(l) && !isHelpText(l)) {
      modLines_.push_back(l);
      modNormalised_.push_back(normalised_[i]);
    }
  }
  if (modLines_.size() > begin) modSections_.push_back({begin, modLines_.size()});
}

void Parser::readMods() {
  item_.Mods.reserve(modLines_.size());
  for (const auto& r : modSections_) {
    std::optional<advHeader> governing;
    for (std::size_t i = r.begin; i < r.end; ++i) {
      const std::string_view line = modLines_[i];
      if (detail::maybeAdvancedHeader(line)) {
        if (auto h = parseAdvancedHeader(line)) {
          item_.Advanced = true;
          governing = std::move(h);
          continue;
        }
      }
      if (isReminderLine(line)) continue;
      const std::string_view nl = modNormalised_[i];
      if (zh_ ? startsWithAny(nl, kModSkipZh) : startsWithAny(nl, kModSkipEn)) continue;
      if (detail::hasPrefix(nl, labels_->note)) continue;
      if (equalsAny(nl, kUnrevealed)) continue;

      auto [base, tag] = detail::splitSuffixTagView(line);
      auto [cleaned, ranges] = cleanModLine(base);
      if (cleaned.empty() || tag == "scourge") continue;

      Mod m;
      if (governing) {
        if (tag == "implicit" || tag == "enchant" || tag == "rune") {
          m.Kind = std::string(tag);
        } else if (governing->kind == "unique" || governing->kind == "prefix" || governing->kind == "suffix") {
          m.Kind = "explicit";
        } else {
          m.Kind = governing->kind;
        }
        m.Tier = governing->tier;
        m.Affix = governing->affix;
        m.Name = governing->name;
      } else {
        m.Kind = tag.empty() || tag == "mutated" ? std::string("explicit") : std::string(tag);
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
