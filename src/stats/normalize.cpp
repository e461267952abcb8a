#include "stats/normalize.h"

#include <algorithm>
#include <array>
#include <utility>

#include <re2/re2.h>

#include "stats/lower_case.h"
#include "text/utf8.h"

namespace stats {

namespace {

// Matched with RE2 only on texts that can match at all (a cheap test first), so building a
// database of thousands of texts never runs it needlessly.
const RE2& unscalablePattern() {
  static const RE2 re("\\s*[—–-]+\\s*(Unscalable Value|無法變動的值)\\s*$");
  return re;
}

// RE2's \s: tab, line feed, form feed, carriage return and space (no vertical tab).
constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every pass below rewrites the text in place: each only shortens it (a number to "#", a run of
// blanks to one space or none, a letter to a lower-case letter of at most the same length), so
// one buffer serves the whole normal form.

// Numbers become "#". This is the pattern "[+-]?\d+(?:\.\d+)?" scanned leftmost-first, with one
// addition RE2 cannot express (it has no look-ahead): a comma followed by exactly three digits
// joins the number, so the item's "1,234" meets the stat's "#" as one value, while "1,5" and
// "1,2345" stay two numbers around the comma.
void replaceNumbers(std::string& s) {
  const std::size_t n = s.size();
  std::size_t out = 0;
  std::size_t i = 0;
  while (i < n) {
    std::size_t j;
    if ((s[i] == '+' || s[i] == '-') && i + 1 < n && isDigit(s[i + 1])) {
      j = i + 1;
    } else if (isDigit(s[i])) {
      j = i;
    } else {
      s[out++] = s[i++];
      continue;
    }
    while (j < n && isDigit(s[j])) ++j;
    while (j + 3 < n && s[j] == ',' && isDigit(s[j + 1]) && isDigit(s[j + 2]) && isDigit(s[j + 3]) &&
           !(j + 4 < n && isDigit(s[j + 4]))) {
      j += 4;
    }
    if (j + 1 < n && s[j] == '.' && isDigit(s[j + 1])) {
      j += 2;
      while (j < n && isDigit(s[j])) ++j;
    }
    s[out++] = '#';
    i = j;
  }
  s.resize(out);
}

// Every occurrence of from replaced by the shorter to, left to right without overlaps.
void replaceShrinking(std::string& s, std::string_view from, std::string_view to) {
  std::size_t found = s.find(from);
  if (found == std::string::npos) return;
  std::size_t out = found;
  std::size_t i = found;
  while (found != std::string::npos) {
    if (out != i) std::copy(s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(found),
                            s.begin() + static_cast<std::ptrdiff_t>(out));
    out += found - i;
    std::copy(to.begin(), to.end(), s.begin() + static_cast<std::ptrdiff_t>(out));
    out += to.size();
    i = found + from.size();
    found = s.find(from, i);
  }
  std::copy(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), s.begin() + static_cast<std::ptrdiff_t>(out));
  s.resize(out + (s.size() - i));
}

// White space, in one pass: a run next to a placeholder goes ("#\s+" and "\s+#" removed), a run
// before a comma or a full stop goes (" ," and " ." after collapsing), any other run becomes
// one space. Removing a run never brings two runs together, so one pass equals the sequence.
void tidyBlanks(std::string& s) {
  const std::size_t n = s.size();
  std::size_t out = 0;
  std::size_t i = 0;
  while (i < n) {
    if (!isBlank(s[i])) {
      s[out++] = s[i++];
      continue;
    }
    const bool afterPlaceholder = i > 0 && s[i - 1] == '#';  // s[i - 1] is not yet overwritten
    std::size_t j = i;
    while (j < n && isBlank(s[j])) ++j;
    const char next = j < n ? s[j] : '\0';
    if (!afterPlaceholder && next != '#' && next != ',' && next != '.') s[out++] = ' ';
    i = j;
  }
  s.resize(out);
}

bool mayHaveUnscalableSuffix(std::string_view s) {
  return text::contains(s, "Unscalable Value") || text::contains(s, "無法變動的值");
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kNegationPairs{{
    {"reduced", "increased"},
    {"less", "more"},
    {"減少", "增加"},
    {"更少", "更多"},
}};

constexpr std::array<std::string_view, 3> kLocalMarkers{"(Local)", "(部分)", "（部分）"};

struct LocalRule {
  std::vector<std::string_view> keywords;
  std::vector<std::string_view> classFragments;
};

const std::vector<LocalRule>& localStatRules() {
  static const std::vector<LocalRule> rules{
      {{"energy shield", "armour", "evasion", "能量護盾", "護甲", "閃避"},
       {"body armour", "helmet", "glove", "boot", "shield", "buckler", "focus", "胸甲", "頭部", "手套", "鞋子",
        "盾", "法器"}},
      {{"attack speed", "accuracy", "攻擊速度", "命中"},
       {"claw", "dagger", "sword", "axe", "mace", "spear", "flail", "bow", "crossbow", "staff", "quarterstaff",
        "talisman", "trap", "weapon", "爪", "匕首", "劍", "斧", "錘", "矛", "連枷", "弓", "長杖", "細杖", "魔符",
        "陷阱"}},
      {{"block", "格擋"}, {"shield", "buckler", "盾"}},
  };
  return rules;
}

}  // namespace

std::string NormalizeStatText(std::string_view input) {
  std::string s(text::trim(input));
  replaceShrinking(s, "\xC2\xA0", " ");
  if (mayHaveUnscalableSuffix(s)) RE2::Replace(&s, unscalablePattern(), "");
  replaceNumbers(s);
  if (s.find('+') != std::string::npos) {
    replaceShrinking(s, "+#", "#");
    replaceShrinking(s, "+ #", "#");
  }
  tidyBlanks(s);
  lowerInPlace(s);
  const std::string_view trimmed = text::trim(s);
  if (trimmed.size() != s.size()) {
    const auto from = static_cast<std::size_t>(trimmed.data() - s.data());
    s = s.substr(from, trimmed.size());
  }
  return s;
}

std::string stripQualifiers(std::string_view input) {
  // The passes of "\s*[\(（][^()（）]*[)）]\s*$" read from the end: each pass removes the group that
  // closes the text (an opening bracket, no bracket of either kind inside, a closing bracket)
  // with the blanks before it, then trims. Scanning back from the end keeps a line of a
  // thousand groups linear, where re-running the pattern over the whole text per group would
  // be quadratic. A text that is trimmed first reaches the same fixed point, since the pattern
  // only ever touches the end.
  std::string_view cur = text::trim(input);
  for (;;) {
    std::size_t close = 0;
    if (text::endsWith(cur, ")")) {
      close = 1;
    } else if (text::endsWith(cur, "）")) {
      close = 3;
    } else {
      break;
    }
    std::size_t i = cur.size() - close;
    std::size_t open = std::string_view::npos;
    while (i > 0) {
      const char c = cur[i - 1];
      if (c == '(') {
        open = i - 1;
        break;
      }
      if (c == ')') break;
      if (i >= 3 && cur.substr(i - 3, 3) == "（") {
        open = i - 3;
        break;
      }
      if (i >= 3 && cur.substr(i - 3, 3) == "）") break;
      --i;
    }
    if (open == std::string_view::npos) break;
    while (open > 0 && isBlank(cur[open - 1])) --open;
    cur = text::trim(cur.substr(0, open));
  }
  return std::string(cur);
}

std::vector<std::string> swappedVariants(std::string_view normalForm) {
  std::vector<std::string> out;
  for (const auto& [search, replacement] : kNegationPairs) {
    if (text::contains(normalForm, search)) out.push_back(text::replaceAll(normalForm, search, replacement));
  }
  return out;
}

bool isLocalText(std::string_view s) {
  for (std::string_view marker : kLocalMarkers) {
    if (text::contains(s, marker)) return true;
  }
  return false;
}

bool wantsLocal(std::string_view s, const item::ParsedItem* item) {
  const std::string lowered = unicodeLower(s);
  const std::string itemClass = item ? unicodeLower(item->ItemClass) : std::string();
  for (const LocalRule& rule : localStatRules()) {
    bool hit = false;
    for (std::string_view keyword : rule.keywords) hit = hit || text::contains(lowered, keyword);
    if (!hit) continue;
    for (std::string_view fragment : rule.classFragments) {
      if (text::contains(itemClass, fragment)) return true;
    }
    return false;
  }
  return false;
}

const std::vector<std::string>& statKindOrder(std::string_view modKind) {
  using Row = std::vector<std::string>;
  static const Row implicitRow{"implicit", "explicit", "enchant", "rune"};
  static const Row enchantRow{"enchant", "implicit", "explicit"};
  static const Row runeRow{"rune", "explicit", "implicit"};
  static const Row fracturedRow{"fractured", "explicit"};
  static const Row craftedRow{"crafted", "explicit"};
  static const Row desecratedRow{"desecrated", "explicit"};
  static const Row explicitRow{"explicit", "fractured", "desecrated", "crafted", "implicit",
                               "enchant",  "rune",      "skill",      "sanctum"};
  if (modKind == "implicit") return implicitRow;
  if (modKind == "enchant") return enchantRow;
  if (modKind == "rune") return runeRow;
  if (modKind == "fractured") return fracturedRow;
  if (modKind == "crafted") return craftedRow;
  if (modKind == "desecrated") return desecratedRow;
  return explicitRow;
}

std::string compactForm(std::string_view normalForm) {
  std::string out;
  out.reserve(normalForm.size());
  std::size_t copied = 0;  // normalForm[copied, i) is still to be copied
  std::size_t i = 0;
  while (i < normalForm.size()) {
    const auto b = static_cast<unsigned char>(normalForm[i]);
    std::size_t len = 1;
    bool space = false;
    if (b < 0x80) {
      space = b == ' ' || (b >= 0x09 && b <= 0x0D);
    } else if (b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3) {
      // Only these lead bytes begin a white space code point (U+0085, U+00A0, U+1680,
      // U+2000.., U+3000); anything else is copied without decoding.
      const char32_t cp = text::decodeAt(normalForm, i, len);
      space = cp != text::kInvalid && text::isUnicodeSpace(cp);
    }
    if (space) {
      out.append(normalForm.substr(copied, i - copied));
      copied = i + len;
    }
    i += len;
  }
  out.append(normalForm.substr(copied));
  return out;
}

namespace {

constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One word without its plural or verb ending. Dropping a final "e" after the "s" makes "charges"
// and "charge" (or "uses" and "use") one key; a word ending in "ss" ("less") keeps it.
void appendFolded(std::string& out, std::string_view w) {
  if (w.size() >= 4 && text::endsWith(w, "ies")) {
    out.append(w.substr(0, w.size() - 3)).push_back('y');
    return;
  }
  if (w.size() >= 3 && w.back() == 's' && w[w.size() - 2] != 's') w.remove_suffix(1);
  if (w.size() >= 3 && w.back() == 'e') w.remove_suffix(1);
  out.append(w);
}

bool hasNonAscii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The length of the value ("#" or "#%") that begins s, or 0.
std::size_t leadingValue(std::string_view s) {
  if (text::startsWith(s, "#%")) return 2;
  return text::startsWith(s, "#") ? 1 : 0;
}

std::size_t trailingValue(std::string_view s) {
  if (text::endsWith(s, "#%")) return 2;
  return text::endsWith(s, "#") ? 1 : 0;
}

struct GrantedSkillWording {
  std::string_view prefix;  // the line's beginning, in normal form
  std::string_view level;   // what the site's skill stats write after it
};

constexpr std::array<GrantedSkillWording, 2> kGrantedSkill{{
    {"grants skill: ", "level#"},
    {"賦予技能: ", "等級#"},
}};

}  // namespace

std::string pluralFold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (!isAsciiLetter(s[i])) {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && isAsciiLetter(s[j])) ++j;
    const std::string_view word = s.substr(i, j - i);
    i = j;
    if (word != "a" && word != "an") {
      appendFolded(out, word);
      continue;
    }
    // An article is a value slot, with no blank beside it as beside any "#"; before a value
    // ("a #% chance") it is only dropped, so "a #" and "#" meet.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    if (i < s.size() && s[i] == ' ') ++i;
    if ((i < s.size() && s[i] == '#') || (!out.empty() && out.back() == '#')) continue;
    out.push_back('#');
  }
  return out;
}

std::vector<std::string> valueMovedForms(std::string_view s) {
  std::vector<std::string> out;
  if (!hasNonAscii(s)) return out;
  if (const std::size_t n = leadingValue(s)) {
    const std::string_view rest = text::trim(s.substr(n));
    if (!rest.empty()) out.push_back(std::string(rest).append(s.substr(0, n)));
  }
  if (const std::size_t n = trailingValue(s)) {
    const std::string_view rest = text::trim(s.substr(0, s.size() - n));
    if (!rest.empty()) out.push_back(std::string(s.substr(s.size() - n)).append(rest));
  }
  return out;
}

std::string grantedSkillForm(std::string_view s) {
  for (const GrantedSkillWording& w : kGrantedSkill) {
    if (!text::startsWith(s, w.prefix)) continue;
    const std::string_view name = s.substr(w.prefix.size());
    if (name.empty() || text::startsWith(name, w.level)) return {};
    return std::string(w.prefix).append(w.level).append(name);
  }
  return {};
}

}  // namespace stats
