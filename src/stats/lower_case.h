// Lower case for stat texts and item classes, by the Unicode simple case mapping.
//
// Hand-made on purpose: the C and C++ locale functions and wchar_t differ between glibc and the
// Windows C runtime (and Wine), and matching must give the same answer on every platform. Stat
// texts of both trade sites use ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters at
// most, plus full-width Latin in Chinese texts; every other code point (Chinese included) is
// left as it is, and so is every invalid byte.
#pragma once
#include <string>
#include <string_view>

namespace stats {

// The lower-case counterpart of cp, or cp itself.
char32_t lowerCodePoint(char32_t cp);

// s with every letter of the covered ranges lower-cased.
std::string unicodeLower(std::string_view s);

// Lower-cases s where it stands: no mapped letter is longer in UTF-8 than its capital.
void lowerInPlace(std::string& s);

}  // namespace stats
