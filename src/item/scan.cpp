#include "item/scan.h"

#include <re2/re2.h>

#include "item/re_util.h"

namespace item::detail {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t digitRun(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && isDigit(s[j])) ++j;
  return j - i;
}

}  // namespace

const re2::RE2& numberPattern() {
  static const re2::RE2 re(R"([+-]?\d+(?:[.,]\d+)?)");
  return re;
}
const re2::RE2& digitsPattern() {
  static const re2::RE2 re(R"((\d+))");
  return re;
}
const re2::RE2& afterColonPattern() {
  static const re2::RE2 re(R"([:：]\s*\+?(\d+))");
  return re;
}
const re2::RE2& percentPattern() {
  static const re2::RE2 re(R"(\+?(\d+)\s*%)");
  return re;
}
const re2::RE2& propertyLinePattern() {
  static const re2::RE2 re("^[^:：]{1,40}[:：]");
  return re;
}

std::size_t numberAt(std::string_view s, std::size_t i) {
  std::size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  const std::size_t d = digitRun(s, j);
  if (d == 0) return 0;
  j += d;
  // The optional fraction is taken when it matches: a separator followed by a digit.
  if (j + 1 < s.size() && (s[j] == '.' || s[j] == ',') && isDigit(s[j + 1])) j += 1 + digitRun(s, j + 1);
  return j - i;
}

std::size_t nextNumber(std::string_view s, std::size_t pos, std::size_t& len) {
  // A match begins at a digit or at a sign right before one; the first digit from pos decides,
  // since a sign can only take the digit that follows it.
  for (std::size_t i = pos; i < s.size(); ++i) {
    if (!isDigit(s[i])) continue;
    const std::size_t start = i > pos && (s[i - 1] == '+' || s[i - 1] == '-') ? i - 1 : i;
    len = numberAt(s, start);
    return start;
  }
  return std::string_view::npos;
}

std::optional<std::string_view> firstDigits(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (isDigit(s[i])) return s.substr(i, digitRun(s, i));
  }
  return std::nullopt;
}

std::optional<std::string_view> digitsAfterColon(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::size_t j;
    if (s[i] == ':') {
      j = i + 1;
    } else if (s[i] == '\xEF' && s.substr(i, kFullColon.size()) == kFullColon) {
      j = i + kFullColon.size();
    } else {
      continue;
    }
    while (j < s.size() && isReSpace(s[j])) ++j;
    if (j < s.size() && s[j] == '+') ++j;
    if (const std::size_t d = digitRun(s, j)) return s.substr(j, d);
  }
  return std::nullopt;
}

std::optional<std::string_view> percentDigits(std::string_view s) {
  // The group ends where its run of digits ends (white space and "%" follow, no digit), and the
  // leftmost match takes the run from its first digit.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!isDigit(s[i])) continue;
    const std::size_t d = digitRun(s, i);
    std::size_t j = i + d;
    while (j < s.size() && isReSpace(s[j])) ++j;
    if (j < s.size() && s[j] == '%') return s.substr(i, d);
    i += d - 1;
  }
  return std::nullopt;
}

bool isPropertyLine(std::string_view s) {
  for (std::size_t i = 0; i < s.size() && i <= 40; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) break;
    if (c == ':') return i >= 1;
  }
  return re2::RE2::PartialMatch(sp(s), propertyLinePattern());
}

}  // namespace item::detail
