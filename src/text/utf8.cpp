/*
 * Decodes, encodes and trims UTF-8 and converts it to and from UTF-16. decodeAt alone judges the
 * bytes for counting, validating, left trimming and the conversion to UTF-16: those loops step by
 * the len it sets, which is at least 1, so they end on any input. trimRight instead compares raw
 * bytes from the back. Nothing here keeps state, and the trim functions return views into the
 * caller's text, which must outlive them.
 */
#include "text/utf8.h"

namespace text {

char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t need;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only open an overlong form of ASCII, and F5 upwards would pass 0x10FFFF, so
  // neither group is taken as a lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  // The lead byte and need more must fit: E4 B8 at the end of the text leaves 2 bytes with need =
  // 2, so it is refused before s[i + k] can run past the end.
  if (s.size() - i <= need) return kInvalid;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min catches overlong forms that the lead byte lets through: E0 80 80 gives cp = 0, below
  // 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  // Set only on success. Each failure above leaves len at 1, so the caller resumes at the very
  // next byte, which may begin a good sequence.
  len = need + 1;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // For example U+7B49: 7 goes into E7, the middle six bits 0x2D into AD, and the low six bits
    // 0x09 into 89.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isUnicodeSpace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {

// Only these first bytes can open a Unicode space (ASCII blanks, then the lead bytes of U+0085,
// U+00A0, U+1680, U+2000..U+205F and U+3000); most lines skip the decode.
bool mayOpenSpace(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xC2 || (c >= 0xE1 && c <= 0xE3);
}

}  // namespace

std::string_view trimLeft(std::string_view s) {
  if (s.empty() || !mayOpenSpace(static_cast<unsigned char>(s.front()))) return s;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    const char32_t cp = decodeAt(s, i, len);
    if (cp == kInvalid || !isUnicodeSpace(cp)) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trimRight(std::string_view s) {
  // Cut from the back, matching the spaces beyond ASCII byte by byte: each is a complete
  // sequence that begins with a lead byte, which no earlier byte can take as its continuation,
  // so a sequence found at the end is exactly a code point that a decode from the start finds.
  // Most lines of Chinese texts end in an ideograph, which the last byte already rejects.
  auto byteAt = [&](std::size_t back) { return static_cast<unsigned char>(s[s.size() - back]); };
  while (!s.empty()) {
    const unsigned char c = byteAt(1);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      s.remove_suffix(1);
      continue;
    }
    if (c < 0x80) break;
    // U+0085 is C2 85 and U+00A0 is C2 A0. The C2 must be checked, since the same last byte also
    // ends other characters.
    if (s.size() >= 2 && byteAt(2) == 0xC2 && (c == 0x85 || c == 0xA0)) {
      s.remove_suffix(2);
      continue;
    }
    if (s.size() < 3) break;
    const unsigned char lead = byteAt(3);
    const unsigned char mid = byteAt(2);
    bool wide = false;
    // E2 80 80 to E2 80 8A are U+2000 to U+200A; A8, A9 and AF end U+2028, U+2029 and U+202F. The
    // branches below match U+205F, U+1680 and U+3000. This list must stay in step with
    // isUnicodeSpace, or the two trims disagree.
    if (lead == 0xE2 && mid == 0x80) {
      wide = c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF;  // c is at least 0x80 here
    } else if (lead == 0xE2 && mid == 0x81) {
      wide = c == 0x9F;
    } else if (lead == 0xE1) {
      wide = mid == 0x9A && c == 0x80;
    } else if (lead == 0xE3) {
      wide = mid == 0x80 && c == 0x80;
    }
    if (!wide) break;
    s.remove_suffix(3);
  }
  return s;
}

std::string_view trim(std::string_view s) { return trimRight(trimLeft(s)); }

std::size_t codePointCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    decodeAt(s, i, len);
    i += len;
    ++n;
  }
  return n;
}

bool isValid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    if (decodeAt(s, i, len) == kInvalid) return false;
    i += len;
  }
  return true;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  // An empty from would be found at pos again and again without moving it, and the loop would not
  // end.
  if (from.empty()) return std::string(s);
  out.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // The search goes on behind the hit in s, so inserted text is not searched again: "aaa" with
    // "aa" to "b" gives "ba".
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes from 0x80 up are left alone, so multi-byte characters stay intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

template <class Unit>
std::basic_string<Unit> encodeUtf16(std::string_view s) {
  std::basic_string<Unit> out;
  // Enough for any input, since no code point takes more UTF-16 units than it takes bytes.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    char32_t cp = decodeAt(s, i, len);
    i += len;
    if (cp == kInvalid) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper ten bits 0x3D give D83D, its lower ten 0x200
      // give DE00.
      cp -= 0x10000;
      out.push_back(static_cast<Unit>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<Unit>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<Unit>(cp));
    }
  }
  return out;
}

template <class Unit>
std::string decodeUtf16(std::basic_string_view<Unit> s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = static_cast<char16_t>(s[i]);
    // At the last unit next is 0, which is no low surrogate, so a high one standing there becomes
    // U+FFFD.
    const char32_t next = i + 1 < s.size() ? static_cast<char16_t>(s[i + 1]) : 0;
    if (cp >= 0xD800 && cp <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

}  // namespace

std::u16string toUtf16(std::string_view s) { return encodeUtf16<char16_t>(s); }
std::string fromUtf16(std::u16string_view s) { return decodeUtf16(s); }

#if WCHAR_MAX <= 0xFFFF
std::wstring toWide(std::string_view s) { return encodeUtf16<wchar_t>(s); }
std::string fromWide(std::wstring_view s) { return decodeUtf16(s); }
#endif

}  // namespace text
