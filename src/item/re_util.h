// Small pieces shared by the item text files: RE2 views, colon-tolerant label prefixes and
// clamped digit reading. Internal to the item module.
#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <re2/re2.h>

namespace item::detail {

inline re2::StringPiece sp(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }
inline std::string_view sv(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

inline constexpr std::string_view kFullColon = "\xEF\xBC\x9A";  // "："

// Byte length of the prefix of s that equals label once every "：" of s is read as ":";
// npos when s does not begin with label in that reading. Saves building a colon-normalised copy
// of every line just to test its label.
inline std::size_t labelPrefix(std::string_view s, std::string_view label) {
  std::size_t i = 0;
  for (char c : label) {
    if (i < s.size() && s[i] == c) {
      ++i;
    } else if (c == ':' && s.substr(i, kFullColon.size()) == kFullColon) {
      i += kFullColon.size();
    } else {
      return std::string_view::npos;
    }
  }
  return i;
}

inline bool hasLabel(std::string_view s, std::string_view label) {
  return labelPrefix(s, label) != std::string_view::npos;
}

// "\s" of the patterns: ASCII white space without the vertical tab.
inline bool isReSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Inline prefix and equality tests: the parser makes dozens per line against fixed tables, and
// the first byte rejects nearly all of them.
inline bool hasPrefix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && (p.empty() || s[0] == p[0]) && s.compare(0, p.size(), p) == 0;
}

// splitSuffixTag without copies: the text is a view into line, the kind a static text.
std::pair<std::string_view, std::string_view> splitSuffixTagView(std::string_view line);

// The first test of parseAdvancedHeader, for lines that are already trimmed.
inline bool maybeAdvancedHeader(std::string_view trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == '{' && trimmed.back() == '}';
}

// Every "：" replaced by ":".
std::string normColons(std::string_view s);

// Decimal digits as an integer; a run too long for int64 gives the largest int64.
inline std::int64_t digitsClamped(std::string_view digits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  for (char c : digits) {
    const int d = c - '0';
    if (v > (kMax - d) / 10) return kMax;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace item::detail
