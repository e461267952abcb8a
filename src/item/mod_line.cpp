#include "item/mod_line.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "item/re_util.h"
#include "item/scan.h"
#include "json/json.h"
#include "text/utf8.h"

namespace item {

using detail::sp;
using detail::sv;

namespace detail {

std::string normColons(std::string_view s) {
  if (s.find(kFullColon) == std::string_view::npos) return std::string(s);
  return text::replaceAll(s, kFullColon, ":");
}
}  // namespace detail

namespace {

struct KindWords {
  std::string_view kind;
  std::array<std::string_view, 5> words;  // unused slots are empty
};

// Tried in this order; the first kind listing the tag wins.
constexpr std::array<KindWords, 9> kKindTags = {{
    {"implicit", {"implicit", "固定", "固有", "基底"}},
    {"enchant", {"enchant", "附魔"}},
    {"rune", {"rune", "augment", "符文", "增幅", "鑲嵌"}},
    {"added_rune", {"added rune"}},
    {"fractured", {"fractured", "破裂", "已破裂"}},
    {"crafted", {"crafted", "工藝", "已工藝"}},
    {"desecrated", {"desecrated", "褻瀆", "已褻瀆"}},
    {"scourge", {"scourge"}},
    {"mutated", {"mutated"}},
}};

constexpr std::array<KindWords, 9> kAdvKinds = {{
    {"implicit", {"Implicit Modifier", "固定詞綴"}},
    {"enchant", {"Corruption Enhancement", "汙染附魔", "污染附魔", "Enhancement", "附魔"}},
    {"unique", {"Vaal Unique Modifier", "Unique Modifier", "瓦爾傳奇", "傳奇詞綴"}},
    {"fractured", {"Fractured", "破裂"}},
    {"desecrated", {"Desecrated", "褻瀆"}},
    {"crafted", {"Crafted", "工藝"}},
    {"rune", {"Rune", "Augment", "符文"}},
    {"prefix", {"Prefix Modifier", "前綴"}},
    {"suffix", {"Suffix Modifier", "後綴"}},
}};

constexpr std::array<std::string_view, 21> kHelpTextPrefixes = {
    "Right click", "Right-click", "Place into", "Place this", "Can be used in", "Left click",
    "Shift click", "點擊右鍵",   "按右鍵",     "右鍵點擊",   "放置到",         "將此",
    "將這個",      "可用於",     "左鍵",       "點擊左鍵",   "放進",           "Place one",
    "Travel to",   "Can be used", "可以使用",
};

#define NUM "[+-]?\\d+(?:[.,]\\d+)?"

const re2::RE2& reLinkPair() {
  static const re2::RE2 re(R"(\[([^\[\]|]*)\|([^\[\]]*)\])");
  return re;
}
const re2::RE2& reLinkOne() {
  static const re2::RE2 re(R"(\[([^\[\]|]*)\])");
  return re;
}
const re2::RE2& reAngle() {
  static const re2::RE2 re("<<[^>]*>>|<[^>]*>");
  return re;
}
const re2::RE2& reValueRange() {
  static const re2::RE2 re("(" NUM ")\\(\\s*(" NUM ")\\s*[-–]\\s*(" NUM ")\\s*\\)");
  return re;
}
const re2::RE2& reBareRange() {
  static const re2::RE2 re("\\(\\s*(" NUM ")\\s*[-–]\\s*(" NUM ")\\s*\\)");
  return re;
}
const re2::RE2& reUnscalable() {
  static const re2::RE2 re(R"(\s*[—–-]+\s*(Unscalable Value|無法變動的值|不可變動的值)\s*$)");
  return re;
}
const re2::RE2& reSuffixTag() {
  static const re2::RE2 re(R"(\s*[\(（]([^()（）]{1,20})[\)）]\s*$)");
  return re;
}
const re2::RE2& reFlaskState() {
  static const re2::RE2 re(
      R"(^(Recovers .+ over .+ Seconds?|Consumes .+ Charges? on use|Currently has \d+ Charges?|恢復 .+|消耗 .+ 充能.*|目前有 \d+ 充能次數)$)");
  return re;
}

#undef NUM

// Calls fn(groups) for every non-overlapping match left to right and writes to out the text with
// each match replaced by what fn appended; false, with out untouched, when nothing matched. The
// patterns used here never match empty and always hold a "(".
template <int N, typename Fn>
bool replaceEach(std::string_view s, const re2::RE2& re, bool anchoredAtParen, std::string& out, Fn&& fn) {
  re2::StringPiece g[N];
  const re2::StringPiece whole = sp(s);
  std::size_t pos = 0;
  for (;;) {
    // Every pattern given here needs a "(", so the search ends where none is left. A pattern
    // that begins with "(" can only match at one; the value pattern may begin earlier, at the
    // run of number characters before one.
    const std::size_t paren = s.find('(', pos);
    if (paren == std::string_view::npos) break;
    bool found;
    if (anchoredAtParen) {
      found = false;
      for (std::size_t at = paren; at != std::string_view::npos && !found; at = s.find('(', at + 1)) {
        found = re.Match(whole, at, s.size(), re2::RE2::ANCHOR_START, g, N);
      }
    } else {
      std::size_t start = paren;
      while (start > pos && ((s[start - 1] >= '0' && s[start - 1] <= '9') || s[start - 1] == '.' || s[start - 1] == ',')) --start;
      if (start > pos && (s[start - 1] == '+' || s[start - 1] == '-')) --start;
      found = re.Match(whole, start, s.size(), re2::RE2::UNANCHORED, g, N);
    }
    if (!found) break;
    if (pos == 0) {
      out.clear();
      out.reserve(s.size());
    }
    const auto mstart = static_cast<std::size_t>(g[0].data() - s.data());
    out.append(s.substr(pos, mstart - pos));
    fn(out, g);
    pos = mstart + g[0].size();
  }
  if (pos == 0) return false;
  out.append(s.substr(pos));
  return true;
}

// Positions of "(" or "（" from a position on.
std::size_t nextOpenBracket(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == '(') return i;
    if (s[i] == '\xEF' && s.substr(i, 3) == "（") return i;
  }
  return std::string_view::npos;
}


const re2::RE2& reQuoted() {
  static const re2::RE2 re("\"([^\"]*)\"");
  return re;
}

// Well-formed UTF-8 without line breaks: text every pattern character class reads as it stands.
bool isPlainUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '\n') return false;
      ++i;
      continue;
    }
    std::size_t len;
    if (text::decodeAt(s, i, len) == text::kInvalid) return false;
    i += len;
  }
  return true;
}

// Byte length of the dash ("-", "—" or "–") at i; 0 when none is there.
std::size_t dashAt(std::string_view s, std::size_t i) {
  const std::string_view rest = s.substr(std::min(i, s.size()));
  if (detail::hasPrefix(rest, "-")) return 1;
  if (detail::hasPrefix(rest, "—") || detail::hasPrefix(rest, "–")) return 3;
  return 0;
}

// A tier note "(Tier: 3)" opening at the bracket at i (either bracket and colon width, white
// space around the colon, the two Chinese words): its digits, or nothing.
std::optional<std::string_view> tierDigitsAt(std::string_view s, std::size_t i) {
  std::size_t j = i + (s[i] == '(' ? 1 : 3);
  const std::string_view rest = s.substr(j);
  if (detail::hasPrefix(rest, "Tier")) {
    j += 4;
  } else if (detail::hasPrefix(rest, "階層") || detail::hasPrefix(rest, "階級")) {
    j += 6;
  } else {
    return std::nullopt;
  }
  while (j < s.size() && detail::isReSpace(s[j])) ++j;
  if (j < s.size() && s[j] == ':') {
    ++j;
  } else if (detail::hasPrefix(s.substr(j), detail::kFullColon)) {
    j += detail::kFullColon.size();
  } else {
    return std::nullopt;
  }
  while (j < s.size() && detail::isReSpace(s[j])) ++j;
  std::size_t end = j;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  if (end == j) return std::nullopt;
  const std::string_view after = s.substr(end);
  if (!detail::hasPrefix(after, ")") && !detail::hasPrefix(after, "）")) return std::nullopt;
  return s.substr(j, end - j);
}

// Middle of a bare range as the cleaned line shows it: an integer without a point, otherwise
// rounded to two decimals in the shortest form that reads back, never with an exponent.
void appendMiddle(std::string& out, double mid) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  char buf[400];
  if (mid > -kLimit && mid < kLimit && mid == std::trunc(mid)) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(mid));
    out.append(buf, r.ptr);
    return;
  }
  const double v = pyRound(mid, 2);
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec == std::errc()) out.append(buf, r.ptr);
}

// Lower case for tag words. The words are ASCII or ideographs, so besides ASCII only the two
// letters whose lower case is an ASCII letter matter: U+0130 (İ -> i) and U+212A (Kelvin -> k).
std::string lowerTag(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len;
    const char32_t cp = text::decodeAt(s, i, len);
    if (cp == 0x130) {
      out.push_back('i');
    } else if (cp == 0x212A) {
      out.push_back('k');
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace

double toFloat(std::string_view s) {
  std::size_t commas = 0;
  for (char c : s) commas += c == ',';
  if (commas == 0) return json::parseDouble(s).value_or(0.0);
  std::string buf;
  buf.reserve(s.size());
  if (commas == 1) {
    const std::size_t at = s.find(',');
    buf.append(s.substr(0, at));
    if (s.size() - at - 1 != 3) buf.push_back('.');
    buf.append(s.substr(at + 1));
  } else {
    for (char c : s) {
      if (c != ',') buf.push_back(c);
    }
  }
  return json::parseDouble(buf).value_or(0.0);
}

std::vector<double> extractNumbers(std::string_view s) {
  std::vector<double> out;
  std::size_t len = 0;
  for (std::size_t at = detail::nextNumber(s, 0, len); at != std::string_view::npos;
       at = detail::nextNumber(s, at + len, len)) {
    out.push_back(toFloat(s.substr(at, len)));
  }
  return out;
}

std::string stripMarkup(std::string_view line) {
  const bool square = line.find('[') != std::string_view::npos;
  const bool angle = line.find('<') != std::string_view::npos;
  if (!square && !angle) return std::string(line);
  std::string s(line);
  if (square) {
    re2::RE2::GlobalReplace(&s, reLinkPair(), "\\2");
    re2::RE2::GlobalReplace(&s, reLinkOne(), "\\1");
  }
  if (angle) re2::RE2::GlobalReplace(&s, reAngle(), "");
  return s;
}

std::pair<std::string, std::vector<RollRange>> cleanModLine(std::string_view line) {
  std::vector<RollRange> ranges;
  std::string s;
  if (line.find('(') == std::string_view::npos) {
    s.assign(line);
  } else {
    std::string withValues;
    const bool values = replaceEach<4>(line, reValueRange(), /*anchoredAtParen=*/false, withValues, [&](std::string& out, const re2::StringPiece* g) {
      out.append(sv(g[1]));
      ranges.push_back({toFloat(sv(g[2])), toFloat(sv(g[3]))});
    });
    const std::string_view mid = values ? std::string_view(withValues) : line;
    const bool bare = replaceEach<3>(mid, reBareRange(), /*anchoredAtParen=*/true, s, [&](std::string& out, const re2::StringPiece* g) {
      const RollRange r{toFloat(sv(g[1])), toFloat(sv(g[2]))};
      ranges.push_back(r);
      appendMiddle(out, (r.Min + r.Max) * 0.5);
    });
    if (!bare) {
      if (values) {
        s = std::move(withValues);
      } else {
        s.assign(line);
      }
    }
  }
  // The suffix pattern is anchored at the end, after "\s*": only a line whose text ends in one of
  // its words can match.
  std::string_view body = s;
  while (!body.empty() && detail::isReSpace(body.back())) body.remove_suffix(1);
  if (text::endsWith(body, "Unscalable Value") || text::endsWith(body, "無法變動的值") ||
      text::endsWith(body, "不可變動的值")) {
    re2::RE2::Replace(&s, reUnscalable(), "");
  }
  const std::string_view t = text::trim(s);
  if (t.size() != s.size()) {
    const auto start = static_cast<std::size_t>(t.data() - s.data());
    s.erase(start + t.size());
    s.erase(0, start);
  }
  return {std::move(s), std::move(ranges)};
}

namespace detail {

std::pair<std::string_view, std::string_view> splitSuffixTagView(std::string_view line) {
  // The tag must close the line: skip the search unless the last non-blank character is a
  // closing bracket.
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\n' ||
                     line[end - 1] == '\f' || line[end - 1] == '\r')) {
    --end;
  }
  const std::string_view body = line.substr(0, end);
  if (!(text::endsWith(body, ")") || text::endsWith(body, "）"))) return {line, {}};

  // The tag holds no bracket, so a match can only open at the last opening bracket.
  std::size_t open = std::string_view::npos;
  for (std::size_t at = nextOpenBracket(line, 0); at != std::string_view::npos; at = nextOpenBracket(line, at + 1)) open = at;
  re2::StringPiece g[2];
  if (open == std::string_view::npos ||
      !reSuffixTag().Match(sp(line), open, line.size(), re2::RE2::ANCHOR_START, g, 2)) {
    return {line, {}};
  }
  const std::string tag = lowerTag(text::trim(sv(g[1])));
  for (const auto& row : kKindTags) {
    for (std::string_view w : row.words) {
      if (!w.empty() && w == tag) {
        const auto start = static_cast<std::size_t>(g[0].data() - line.data());
        const std::string_view kind = row.kind == "added_rune" ? std::string_view("rune") : row.kind;
        return {text::trim(line.substr(0, start)), kind};
      }
    }
  }
  return {line, {}};
}

}  // namespace detail

std::pair<std::string, std::string> splitSuffixTag(std::string_view line) {
  auto [text, kind] = detail::splitSuffixTagView(line);
  return {std::string(text), std::string(kind)};
}

std::optional<advHeader> parseAdvancedHeader(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') return std::nullopt;
  const std::string_view inner = text::trim(t.substr(1, t.size() - 2));

  // The head ends at the first separator: white space, a dash, white space again. A match
  // found from inside a run of white space would take the same dash, so only the run's first
  // character needs testing.
  std::string_view head = inner;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (!detail::isReSpace(inner[i]) || (i > 0 && detail::isReSpace(inner[i - 1]))) continue;
    std::size_t j = i;
    while (j < inner.size() && detail::isReSpace(inner[j])) ++j;
    const std::size_t dash = dashAt(inner, j);
    if (dash != 0 && j + dash < inner.size() && detail::isReSpace(inner[j + dash])) {
      head = inner.substr(0, i);
      break;
    }
    i = j - 1;
  }
  head = text::trim(head);

  // Bytes of the head, so that the keyword table is searched only for words whose first two
  // bytes occur in it: headers are parsed for every modifier group.
  std::array<bool, 256> present{};
  for (char c : head) present[static_cast<unsigned char>(c)] = true;
  auto has = [&](std::string_view w) {
    return w.size() >= 2 && present[static_cast<unsigned char>(w[0])] && present[static_cast<unsigned char>(w[1])] &&
           head.find(w) != std::string_view::npos;
  };

  advHeader h;
  h.kind = "explicit";
  for (const auto& row : kAdvKinds) {
    bool hit = false;
    for (std::string_view w : row.words) hit = hit || has(w);
    if (hit) {
      h.kind = std::string(row.kind);
      break;
    }
  }
  if (has("Prefix") || has("前綴")) {
    h.affix = "prefix";
  } else if (has("Suffix") || has("後綴")) {
    h.affix = "suffix";
  }
  // The name runs from the first quote to the next one. The pattern reads UTF-8, so a name with
  // a byte it cannot read (a line cut inside a character) is left to it.
  const std::size_t quote = head.find('"');
  if (quote != std::string_view::npos) {
    const std::size_t close = head.find('"', quote + 1);
    if (close != std::string_view::npos) {
      const std::string_view name = head.substr(quote + 1, close - quote - 1);
      if (isPlainUtf8(name)) {
        h.name = std::string(name);
      } else {
        re2::StringPiece g[2];
        if (reQuoted().Match(sp(head), quote, head.size(), re2::RE2::ANCHOR_START, g, 2)) h.name = std::string(sv(g[1]));
      }
    }
  }
  const bool tiered = has("Tier") || has("階層") || has("階級");
  if (tiered) {
    for (std::size_t at = nextOpenBracket(head, 0); at != std::string_view::npos; at = nextOpenBracket(head, at + 1)) {
      if (auto digits = tierDigitsAt(head, at)) {
        h.tier = detail::digitsClamped(*digits);
        break;
      }
    }
  }
  return h;
}

bool isReminderLine(std::string_view line) {
  const std::string_view t = text::trim(line);
  return detail::hasPrefix(t, "(") || detail::hasPrefix(t, "（");
}

std::optional<std::int64_t> intAfterColon(std::string_view line) {
  // The pattern takes both colons, so the colon-normalised copy would match at the same place.
  if (auto d = detail::digitsAfterColon(line)) return detail::digitsClamped(*d);
  return std::nullopt;
}

bool isFlaskStateLine(std::string_view line) {
  const std::string_view t = text::trim(line);
  // Every alternative of the anchored pattern begins with one of these words.
  static constexpr std::string_view kStarts[] = {"Recovers ", "Consumes ", "Currently has ", "恢復 ", "消耗 ", "目前有 "};
  bool maybe = false;
  for (auto w : kStarts) maybe = maybe || detail::hasPrefix(t, w);
  if (!maybe) return false;
  return re2::RE2::PartialMatch(sp(t), reFlaskState());
}

bool isHelpText(std::string_view line) {
  const std::string_view t = text::trim(line);
  for (std::string_view p : kHelpTextPrefixes) {
    if (detail::hasPrefix(t, p)) return true;
  }
  return false;
}

double pyRound(double x, int n) {
  const double p = std::pow(10.0, n);
  const double y = x * p;
  const double f = std::floor(y);
  const double d = y - f;
  if (d > 0.500000001) return (f + 1) / p;
  if (d < 0.499999999) return f / p;
  return std::fmod(f, 2.0) == 0 ? f / p : (f + 1) / p;
}

}  // namespace item
