#include "stats/lower_case.h"

#include "text/utf8.h"

namespace stats {

namespace {

// Pairs laid out as upper case at even, lower case at the next odd code point.
constexpr bool evenUpper(char32_t cp, char32_t first, char32_t last) {
  return cp >= first && cp <= last && (cp % 2) == (first % 2);
}

}  // namespace

char32_t lowerCodePoint(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (cp < 0x100) return (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ? cp + 32 : cp;
  if (cp < 0x180) {  // Latin Extended-A
    if (cp == 0x130) return 0x69;  // dotted capital I
    if (cp == 0x178) return 0xFF;
    if (evenUpper(cp, 0x100, 0x12E) || evenUpper(cp, 0x132, 0x136) || evenUpper(cp, 0x139, 0x147) ||
        evenUpper(cp, 0x14A, 0x176) || evenUpper(cp, 0x179, 0x17D)) {
      return cp + 1;
    }
    return cp;
  }
  if (cp >= 0x370 && cp < 0x400) {  // Greek
    if (cp == 0x370 || cp == 0x372 || cp == 0x376) return cp + 1;
    if (cp == 0x37F) return 0x3F3;
    if (cp == 0x386) return 0x3AC;
    if (cp >= 0x388 && cp <= 0x38A) return cp + 37;
    if (cp == 0x38C) return 0x3CC;
    if (cp == 0x38E || cp == 0x38F) return cp + 63;
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;
    if (cp == 0x3CF) return 0x3D7;
    if (evenUpper(cp, 0x3D8, 0x3EE)) return cp + 1;
    if (cp == 0x3F4) return 0x3B8;
    if (cp == 0x3F7 || cp == 0x3FA) return cp + 1;
    if (cp == 0x3F9) return 0x3F2;
    if (cp >= 0x3FD) return cp - 130;
    return cp;
  }
  if (cp >= 0x400 && cp < 0x530) {  // Cyrillic and its supplement
    if (cp < 0x410) return cp + 80;
    if (cp < 0x430) return cp + 32;
    if (evenUpper(cp, 0x460, 0x480) || evenUpper(cp, 0x48A, 0x4BE) || evenUpper(cp, 0x4D0, 0x52E)) {
      return cp + 1;
    }
    if (cp == 0x4C0) return 0x4CF;
    if (evenUpper(cp, 0x4C1, 0x4CD)) return cp + 1;
    return cp;
  }
  if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + 32;  // full-width Latin
  return cp;
}

void lowerInPlace(std::string& s) {
  std::size_t out = 0;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      s[out++] = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b);
      ++i;
      continue;
    }
    // Only lead bytes of U+00C0..U+052F and of the full-width block can start a mapped letter;
    // everything else (Chinese above all) is copied byte for byte.
    std::size_t len = 1;
    if ((b >= 0xC3 && b <= 0xD4) || b == 0xEF) {
      const char32_t cp = text::decodeAt(s, i, len);
      const char32_t lower = cp == text::kInvalid ? cp : lowerCodePoint(cp);
      if (lower != cp) {
        std::string encoded;
        text::appendUtf8(encoded, lower);
        for (char c : encoded) s[out++] = c;
        i += len;
        continue;
      }
    }
    for (std::size_t k = 0; k < len; ++k) s[out++] = s[i++];
  }
  s.resize(out);
}

std::string unicodeLower(std::string_view s) {
  std::string out(s);
  lowerInPlace(out);
  return out;
}

}  // namespace stats
