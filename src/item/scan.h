// Hand-written matchers for the simplest patterns of the hot path, each exactly equivalent to
// the RE2 pattern it stands for (the tests compare them on generated lines). An RE2 search costs
// some 150 ns before it reads a byte, and a modifier line needs one per number, which alone would
// double the time of a parse. Internal to the item module.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace re2 {
class RE2;
}

namespace item::detail {

// "[+-]?\d+(?:[.,]\d+)?": length of the match anchored at i, 0 when there is none.
std::size_t numberAt(std::string_view s, std::size_t i);

// The leftmost match of that pattern at or after pos; npos when none.
std::size_t nextNumber(std::string_view s, std::size_t pos, std::size_t& len);

// "(\d+)": the first run of digits.
std::optional<std::string_view> firstDigits(std::string_view s);

// "[:：]\s*\+?(\d+)": the digits of the first match.
std::optional<std::string_view> digitsAfterColon(std::string_view s);

// "\+?(\d+)\s*%": the digits of the first match.
std::optional<std::string_view> percentDigits(std::string_view s);

// "^[^:：]{1,40}[:：]" for lines whose first colon comes after at most 40 ASCII bytes; other lines
// go to RE2, whose reading of non-ASCII and invalid bytes is the reference.
bool isPropertyLine(std::string_view s);

// The patterns themselves, for the comparison in the tests.
const re2::RE2& numberPattern();
const re2::RE2& digitsPattern();
const re2::RE2& afterColonPattern();
const re2::RE2& percentPattern();
const re2::RE2& propertyLinePattern();

}  // namespace item::detail
