// UTF-8 helpers shared by every module: decoding code points, Unicode white space, trimming,
// UTF-16 at the Windows boundary. Item text, request bodies and trade replies are untrusted;
// every function here accepts any bytes, treating an invalid byte as one code point of its own.
#pragma once
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the code point at s[i]; sets len to the bytes it takes (1 for an invalid byte, whose
// result is kInvalid). i must be below s.size().
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& len);

// Appends the UTF-8 form of cp (U+FFFD for a value that is no scalar value).
void appendUtf8(std::string& out, char32_t cp);

// White space in the Unicode sense (the White_Space property): what trimming removes.
bool isUnicodeSpace(char32_t cp);

// Trims Unicode white space from both ends, from the left, from the right. The result is what a
// decode from the start would give (an invalid byte is never white space); trimRight reads only
// the end of the text, since trimming is the item parser's most frequent call.
std::string_view trim(std::string_view s);
std::string_view trimLeft(std::string_view s);
std::string_view trimRight(std::string_view s);

// Number of code points (an invalid byte counts as one).
std::size_t codePointCount(std::string_view s);

// True when s is well-formed UTF-8.
bool isValid(std::string_view s);

// Every occurrence of from replaced by to, left to right without overlaps.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view part);

// ASCII-only lower case, for keys and labels that are ASCII by definition.
std::string asciiLower(std::string_view s);

// UTF-8 <-> UTF-16, the text of the Windows clipboard and of every wide Windows call. Invalid
// UTF-8 and unpaired surrogates become U+FFFD.
std::u16string toUtf16(std::string_view s);
std::string fromUtf16(std::u16string_view s);

#if WCHAR_MAX <= 0xFFFF
// The same with wchar_t, where it is a UTF-16 code unit (Windows): what the wide calls take.
std::wstring toWide(std::string_view s);
std::string fromWide(std::wstring_view s);
#endif

}  // namespace text
