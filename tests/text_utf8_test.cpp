// Trimming and the UTF-16 conversions of the text module, on any bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace {

// Trimming by its definition: decode from the start, drop the white space code points at both
// ends. trimRight reads only the end of the text; it must agree with this on every input.
std::string_view referenceTrim(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    const char32_t cp = text::decodeAt(s, i, len);
    if (cp == text::kInvalid || !text::isUnicodeSpace(cp)) {
      if (!seen) begin = i;
      seen = true;
      end = i + len;
    }
    i += len;
  }
  return seen ? s.substr(begin, end - begin) : s.substr(s.size());
}

TEST(Trim, AgreesWithADecodeFromTheStart) {
  // Every Unicode space, characters that share their lead bytes (U+200B, "、", U+1681), lone and
  // cut lead bytes, and continuation bytes that could be misread as the end of a space.
  const std::vector<std::string> atoms = {
      " ",        "\t",       "\v",       "\r\n",     "a",        "中",       "\u0085",   "\u00a0",
      "\u1680",   "\u2000",   "\u200a",   "\u2028",   "\u2029",   "\u202f",   "\u205f",   "\u3000",
      "\u200b",   "\u3001",   "\u1681",   "\u00a1",   "\xff",     "\xc2",     "\xe2",     "\xe2\x80",
      "\xe3\x80", "\x80",     "\xa0",     "\xf0\x9f", "😀",       "\xe1\x9a"};
  std::mt19937 rng(11);
  for (int n = 0; n < 30000; ++n) {
    std::string s;
    const int len = static_cast<int>(rng() % 10);
    for (int i = 0; i < len; ++i) s += atoms[rng() % atoms.size()];
    const std::string_view want = referenceTrim(s);
    ASSERT_EQ(text::trim(s), want) << s;
    ASSERT_EQ(text::trimRight(text::trimLeft(s)), want) << s;
    // A view into the same bytes, not a copy: callers take offsets from it.
    ASSERT_TRUE(text::trim(s).empty() || text::trim(s).data() == want.data()) << s;
  }
}

struct Utf16Case {
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf16, ConvertsBothWaysAndReplacesWhatIsInvalid) {
  const Utf16Case roundTrips[] = {
      {"", u""},
      {"Orrelin", u"Orrelin"},
      {"王小明\xF0\x9F\x98\x80", u"\u738B\u5C0F\u660E\xD83D\xDE00"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\xFFFF\xDBFF\xDFFF"},
  };
  for (const auto& c : roundTrips) {
    EXPECT_EQ(text::toUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(text::fromUtf16(c.utf16), c.utf8) << c.utf8;
  }
  // Each invalid byte and each unpaired surrogate becomes one U+FFFD.
  EXPECT_EQ(text::toUtf16("a\xFF\xC2" "b\xED\xA0\x80"), u"a\xFFFD\xFFFD" u"b\xFFFD\xFFFD\xFFFD");
  const Utf16Case unpaired[] = {
      {"\xEF\xBF\xBDx", u"\xD800x"},
      {"x\xEF\xBF\xBD", u"x\xDC00"},
      {"\xEF\xBF\xBD\xEF\xBF\xBD", u"\xDC00\xD800"},
      {"a\xEF\xBF\xBD", u"a\xDBFF"},
  };
  for (const auto& c : unpaired) EXPECT_EQ(text::fromUtf16(c.utf16), c.utf8) << c.utf8;
}

#if WCHAR_MAX <= 0xFFFF
TEST(Utf16, WideTextIsTheSameUtf16) {
  EXPECT_EQ(text::toWide("王小明\xF0\x9F\x98\x80"), std::wstring(L"\u738B\u5C0F\u660E\xD83D\xDE00"));
  EXPECT_EQ(text::fromWide(L"\u738B\u5C0F\u660E\xD83D\xDE00"), "王小明\xF0\x9F\x98\x80");
  EXPECT_EQ(text::toWide("\xFF"), std::wstring(L"\xFFFD"));
  EXPECT_EQ(text::fromWide(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}
#endif

}  // namespace
