#include "item/mod_line.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "item/re_util.h"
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

const re2::RE2& reNumber() {
  static const re2::RE2 re(NUM);
  return re;
}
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
const re2::RE2& reAdvSplit() {
  static const re2::RE2 re(R"(\s+[—–]\s+|\s+-\s+)");
  return re;
}
const re2::RE2& reQuoted() {
  static const re2::RE2 re("\"([^\"]*)\"");
  return re;
}
const re2::RE2& reTier() {
  static const re2::RE2 re(R"([\(（](?:Tier|階層|階級)\s*[:：]\s*(\d+)[\)）])");
  return re;
}
const re2::RE2& reAfterColon() {
  static const re2::RE2 re(R"([:：]\s*\+?(\d+))");
  return re;
}
const re2::RE2& reFlaskState() {
  static const re2::RE2 re(
      R"(^(Recovers .+ over .+ Seconds?|Consumes .+ Charges? on use|Currently has \d+ Charges?|恢復 .+|消耗 .+ 充能.*|目前有 \d+ 充能次數)$)");
  return re;
}

#undef NUM

bool hasDigit(std::string_view s) {
  for (char c : s) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

// Calls fn(groups) for every non-overlapping match left to right and returns the text with each
// match replaced by what fn appended to the output. The patterns used here never match empty.
template <int N, typename Fn>
std::string replaceEach(std::string_view s, const re2::RE2& re, Fn&& fn) {
  std::string out;
  out.reserve(s.size());
  re2::StringPiece g[N];
  const re2::StringPiece whole = sp(s);
  std::size_t pos = 0;
  while (pos < s.size() && re.Match(whole, pos, s.size(), re2::RE2::UNANCHORED, g, N)) {
    const auto start = static_cast<std::size_t>(g[0].data() - s.data());
    out.append(s.substr(pos, start - pos));
    fn(out, g);
    pos = start + g[0].size();
    if (g[0].empty()) {  // defensive: never loop on an empty match
      if (pos < s.size()) out.push_back(s[pos]);
      ++pos;
    }
  }
  if (pos < s.size()) out.append(s.substr(pos));
  return out;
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
  if (!hasDigit(s)) return out;
  const re2::RE2& re = reNumber();
  const re2::StringPiece whole = sp(s);
  re2::StringPiece m;
  std::size_t pos = 0;
  while (pos < s.size() && re.Match(whole, pos, s.size(), re2::RE2::UNANCHORED, &m, 1)) {
    out.push_back(toFloat(sv(m)));
    pos = static_cast<std::size_t>(m.data() - s.data()) + m.size();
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
    const std::string withValues = replaceEach<4>(line, reValueRange(), [&](std::string& out, const re2::StringPiece* g) {
      out.append(sv(g[1]));
      ranges.push_back({toFloat(sv(g[2])), toFloat(sv(g[3]))});
    });
    s = replaceEach<3>(withValues, reBareRange(), [&](std::string& out, const re2::StringPiece* g) {
      const RollRange r{toFloat(sv(g[1])), toFloat(sv(g[2]))};
      ranges.push_back(r);
      appendMiddle(out, (r.Min + r.Max) * 0.5);
    });
  }
  if (s.find("Unscalable Value") != std::string::npos || s.find("無法變動的值") != std::string::npos ||
      s.find("不可變動的值") != std::string::npos) {
    re2::RE2::Replace(&s, reUnscalable(), "");
  }
  const std::string_view t = text::trim(s);
  if (t.size() != s.size()) s = std::string(t);
  return {std::move(s), std::move(ranges)};
}

std::pair<std::string, std::string> splitSuffixTag(std::string_view line) {
  // The tag must close the line: skip the search unless the last non-blank character is a
  // closing bracket.
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\n' ||
                     line[end - 1] == '\f' || line[end - 1] == '\r')) {
    --end;
  }
  const std::string_view body = line.substr(0, end);
  if (!(text::endsWith(body, ")") || text::endsWith(body, "）"))) return {std::string(line), ""};

  re2::StringPiece g[2];
  if (!reSuffixTag().Match(sp(line), 0, line.size(), re2::RE2::UNANCHORED, g, 2)) {
    return {std::string(line), ""};
  }
  const std::string tag = lowerTag(text::trim(sv(g[1])));
  for (const auto& row : kKindTags) {
    for (std::string_view w : row.words) {
      if (!w.empty() && w == tag) {
        const auto start = static_cast<std::size_t>(g[0].data() - line.data());
        const std::string_view kind = row.kind == "added_rune" ? std::string_view("rune") : row.kind;
        return {std::string(text::trim(line.substr(0, start))), std::string(kind)};
      }
    }
  }
  return {std::string(line), ""};
}

std::optional<advHeader> parseAdvancedHeader(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') return std::nullopt;
  const std::string_view inner = text::trim(t.substr(1, t.size() - 2));

  std::string_view head = inner;
  re2::StringPiece m;
  if (reAdvSplit().Match(sp(inner), 0, inner.size(), re2::RE2::UNANCHORED, &m, 1)) {
    head = inner.substr(0, static_cast<std::size_t>(m.data() - inner.data()));
  }
  head = text::trim(head);

  advHeader h;
  h.kind = "explicit";
  for (const auto& row : kAdvKinds) {
    bool hit = false;
    for (std::string_view w : row.words) hit = hit || (!w.empty() && text::contains(head, w));
    if (hit) {
      h.kind = std::string(row.kind);
      break;
    }
  }
  if (text::contains(head, "Prefix") || text::contains(head, "前綴")) {
    h.affix = "prefix";
  } else if (text::contains(head, "Suffix") || text::contains(head, "後綴")) {
    h.affix = "suffix";
  }
  re2::StringPiece g[2];
  if (reQuoted().Match(sp(head), 0, head.size(), re2::RE2::UNANCHORED, g, 2)) h.name = std::string(sv(g[1]));
  if (reTier().Match(sp(head), 0, head.size(), re2::RE2::UNANCHORED, g, 2)) h.tier = detail::digitsClamped(sv(g[1]));
  return h;
}

bool isReminderLine(std::string_view line) {
  const std::string_view t = text::trim(line);
  return text::startsWith(t, "(") || text::startsWith(t, "（");
}

std::optional<std::int64_t> intAfterColon(std::string_view line) {
  // The pattern takes both colons, so the colon-normalised copy would match at the same place.
  re2::StringPiece g[2];
  if (!reAfterColon().Match(sp(line), 0, line.size(), re2::RE2::UNANCHORED, g, 2)) return std::nullopt;
  return detail::digitsClamped(sv(g[1]));
}

bool isFlaskStateLine(std::string_view line) {
  const std::string_view t = text::trim(line);
  return re2::RE2::PartialMatch(sp(t), reFlaskState());
}

bool isHelpText(std::string_view line) {
  const std::string_view t = text::trim(line);
  for (std::string_view p : kHelpTextPrefixes) {
    if (text::startsWith(t, p)) return true;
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
