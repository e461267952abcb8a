// The tray host's portable pieces: the tooltip buffer, the UTF-16 texts of its calls, the icon
// file built into the program and the choice of its image.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/command_line.h"
#include "shell/shell_assets.h"
#include "shell/tray_host.h"
#include "text/utf8.h"

namespace {

// Checks the tray host's plain functions, which need no desktop: filling the tooltip buffer,
// converting texts to UTF-16, choosing an image from an icon file and quoting a Windows command
// line. The built-in icon's bytes are read directly with le and compared with what chooseIconImage
// returns, while iconFile builds small files in memory for the choices and damage the real icon
// cannot show. Tooltips are read back up to their first zero, so the buffer must hold one.
std::u16string tipOf(const char16_t* buf) { return std::u16string(buf, std::char_traits<char16_t>::length(buf)); }

TEST(SetTip, CutsAt127UnitsAndAlwaysEndsWithAZero) {
  struct Case {
    const char* name;
    std::string text;
    std::u16string want;
  };
  // This character takes three bytes in UTF-8, so the text is 381 bytes long but 127 units: a cut
  // that counted bytes would shorten it.
  const std::u16string cjk127(127, u'價');
  const Case cases[] = {
      {"the tray's own tooltip", std::string(shell::kTooltip), u"Vessamar（Ctrl+D 查價）"},
      {"empty", "", u""},
      {"exactly 127 units", text::fromUtf16(cjk127), cjk127},
      {"128 units lose the last", text::fromUtf16(cjk127 + u"X"), cjk127},
      {"a long text is cut", std::string(500, 'a'), std::u16string(127, u'a')},
      // An astral character takes two units: at the cut only its first half fits.
      {"a pair at the cut", std::string(126, 'a') + "\U0001F48E", std::u16string(126, u'a') + u"\xD83D"},
  };
  for (const auto& c : cases) {
    char16_t buf[shell::kTipUnits];
    std::fill(std::begin(buf), std::end(buf), u'#');  // whatever was there before
    shell::setTip(buf, c.text);
    EXPECT_EQ(buf[shell::kTipUnits - 1], u'\0') << c.name;
    EXPECT_EQ(tipOf(buf), c.want) << c.name;
    // The rest of the buffer must be zero too, so that none of the '#' filling survives behind a
    // short text.
    for (std::size_t i = c.want.size(); i < shell::kTipUnits; ++i) ASSERT_EQ(buf[i], u'\0') << c.name << " at " << i;
  }
}

TEST(Utf16Ptr, RefusesTextsWithAZeroByte) {
  EXPECT_EQ(shell::utf16Ptr("Local\\OrrelinSingleton"), std::u16string(u"Local\\OrrelinSingleton"));
  EXPECT_EQ(shell::utf16Ptr("結束"), std::u16string(u"結束"));
  EXPECT_EQ(shell::utf16Ptr(""), std::u16string());
  // The length 6 is given because a plain literal would end at its zero byte. A text like this is
  // refused, since a call that takes a zero-terminated string would silently see just "C:\a".
  EXPECT_EQ(shell::utf16Ptr(std::string("C:\\a\0b", 6)), std::nullopt);
}

// Reads a little-endian number by starting at its highest byte: the bytes 20 01 (hex) give 0x120,
// which is 288. The cast keeps bytes above 0x7F from being sign-extended into the upper bits. The
// caller must make sure that the bytes lie inside b, and at most four fit the result.
std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

TEST(BuiltInIcon, ThreeImagesAndThe32PixelOneIsChosen) {
  const auto file = embed::shell_file("orrelin.ico");
  ASSERT_TRUE(file);
  // 54 bytes of header and entries, then images of 1128, 4264 and 9640 bytes. For 32 pixels that
  // is 40 for the bitmap header, 4096 for the colours and 128 for the one-bit mask.
  EXPECT_EQ(file->size(), 15086u);
  EXPECT_EQ(le(*file, 2, 2), 1u) << "an icon, not a cursor";
  ASSERT_EQ(le(*file, 4, 2), 3u);
  const std::uint32_t widths[] = {16, 32, 48};
  for (int i = 0; i < 3; ++i) {
    // The file header takes 6 bytes and a directory entry 16, so the entries start at 6, 22 and
    // 38.
    const std::size_t e = 6 + 16 * i;
    EXPECT_EQ(le(*file, e, 1), widths[i]);
    EXPECT_EQ(le(*file, e + 6, 2), 32u) << "32 bits per pixel";
    const std::uint32_t size = le(*file, e + 8, 4), offset = le(*file, e + 12, 4);
    // Stops the test here, because the reads below index at offset without a bounds check.
    ASSERT_LE(offset + size, file->size());
    EXPECT_EQ(le(*file, offset, 4), 40u) << "a bitmap header";
    EXPECT_EQ(le(*file, offset + 4, 4), widths[i]);
    EXPECT_EQ(le(*file, offset + 8, 4), widths[i] * 2) << "colour and mask";
  }
  const auto image = shell::chooseIconImage(*file);
  ASSERT_TRUE(image);
  EXPECT_EQ(le(*image, 4, 4), 32u);
  // Byte 30 is the size field of the second entry, the 32 pixel one, so the returned image must
  // span exactly what the directory states.
  EXPECT_EQ(image->size(), le(*file, 6 + 16 + 8, 4));
}

TEST(BuiltInIcon, AnAmberDiamondWithADarkBorderAndBar) {
  const auto image = shell::chooseIconImage(*embed::shell_file("orrelin.ico"));
  ASSERT_TRUE(image);
  // Rows are stored bottom-up as blue, green, red, alpha.
  auto pixel = [&](int x, int y) {
    // Skips the 40-byte header and flips the row: (0, 0), the top left, is in the last stored row,
    // at 40 + 31 * 32 * 4 = 4008.
    const std::size_t at = 40 + (static_cast<std::size_t>(31 - y) * 32 + x) * 4;
    struct {
      int b, g, r, a;
    } p{static_cast<unsigned char>((*image)[at]), static_cast<unsigned char>((*image)[at + 1]),
        static_cast<unsigned char>((*image)[at + 2]), static_cast<unsigned char>((*image)[at + 3])};
    return p;
  };
  auto amber = [](auto p) { return p.a == 255 && p.r > 200 && p.g > 120 && p.g < 200 && p.b < 80; };
  // Full alpha is required so that a transparent pixel with dark colour bytes does not pass for
  // the border.
  auto dark = [](auto p) { return p.a == 255 && p.r < 80 && p.g < 80 && p.b < 80; };
  EXPECT_EQ(pixel(0, 0).a, 0) << "the corners are transparent";
  EXPECT_EQ(pixel(31, 31).a, 0);
  EXPECT_TRUE(dark(pixel(16, 16))) << "the bar in the middle";
  EXPECT_TRUE(dark(pixel(16, 12)));
  EXPECT_TRUE(amber(pixel(10, 16))) << "left of the bar";
  EXPECT_TRUE(amber(pixel(22, 16))) << "right of the bar";
  EXPECT_TRUE(dark(pixel(1, 16))) << "the border at the left tip";
  EXPECT_TRUE(dark(pixel(16, 1))) << "and at the top";
}

// An icon file with the given entry widths (0 for 256), each image a few marked bytes.
std::string iconFile(const std::vector<int>& widths, std::size_t cutTo = std::string::npos) {
  std::string f;
  auto put = [&f](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  put(0, 2);
  put(1, 2);
  put(static_cast<std::uint32_t>(widths.size()), 2);
  const std::uint32_t imageSize = 8;
  // Images follow directly after the directory: with three widths they start at 54, 62 and 70.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(widths.size());
  for (int w : widths) {
    put(static_cast<std::uint32_t>(w), 1);
    put(static_cast<std::uint32_t>(w), 1);
    put(0, 2);
    put(1, 2);
    put(32, 2);
    put(imageSize, 4);
    put(offset, 4);
    offset += imageSize;
  }
  for (int w : widths) {
    // The images are text, not bitmaps, so the choice has to rest on the directory alone. Padding
    // with dots to 8 bytes keeps the sizes equal, from "img16..." to "img256..".
    std::string marker = "img" + std::to_string(w == 0 ? 256 : w);
    marker.resize(imageSize, '.');
    f += marker;
  }
  return f.substr(0, cutTo);
}

TEST(ChooseIconImage, SmallestOfAtLeast32ElseLargest) {
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> want;  // the chosen image's marker
  };
  // In the cut files the directory must be whole, and so must the chosen image. The first keeps 38
  // bytes, two entries of a stated three, and is refused although the entry for 32 is intact. The
  // second is cut at 50, while its 32 pixel image runs from 46 to 54.
  const Case cases[] = {
      {"16, 32, 48", iconFile({16, 32, 48}), "img32"},
      {"48 first, then 16", iconFile({48, 16}), "img48"},
      {"64, 256, 40", iconFile({64, 0, 40}), "img40"},
      {"0 means 256", iconFile({0, 16}), "img256"},
      {"all below 32: the largest", iconFile({16, 24, 20}), "img24"},
      {"32 beats a later 48", iconFile({32, 48}), "img32"},
      {"a single small image", iconFile({16}), "img16"},
      {"the file ends inside the directory", iconFile({16, 32, 48}).substr(0, 6 + 16 * 2), std::nullopt},
      {"the chosen image runs past the end", iconFile({16, 32}, 6 + 32 + 8 + 4), std::nullopt},
      {"only the header and one entry: 22 bytes", iconFile({32}).substr(0, 22), std::nullopt},
      {"no entries", std::string("\0\0\1\0\0\0", 6) + std::string(40, 'x'), std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = shell::chooseIconImage(c.file);
    if (!c.want) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->substr(0, c.want->size()), *c.want) << c.name;
    EXPECT_EQ(got->size(), 8u) << c.name;
  }
}

TEST(WindowsCommandLine, EachArgumentSplitsBackAsOne) {
  struct Case {
    const char* name;
    std::string arg;
    std::string want;
  };
  // Quotes are added when an argument is empty or holds a space, a tab or a quote. Backslashes
  // matter just before a quote: two followed by a quote become four, plus one that escapes the
  // quote. At the end of a quoted argument they are doubled, or the last would escape the closing
  // quote.
  const Case cases[] = {
      {"plain", "--no-first-run", "--no-first-run"},
      {"empty", "", "\"\""},
      {"a space", "--user-data-dir=C:\\Users\\王 小明\\Orrelin\\browser-profile",
       "\"--user-data-dir=C:\\Users\\王 小明\\Orrelin\\browser-profile\""},
      {"a tab", "a\tb", "\"a\tb\""},
      {"backslashes not before a quote stay", "C:\\a\\b", "C:\\a\\b"},
      {"a quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"backslashes before a quote are doubled", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"trailing backslashes in a quoted argument are doubled", "C:\\My Dir\\", "\"C:\\My Dir\\\\\""},
      {"a lone quote", "\"", "\"\\\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::windowsCommandLine("C:\\Program Files\\b.exe", {c.arg}), "\"C:\\Program Files\\b.exe\" " + c.want)
        << c.name;
  }
  // The program's path is quoted even without a space in it, unlike the arguments.
  EXPECT_EQ(shell::windowsCommandLine("C:\\b.exe", {}), "\"C:\\b.exe\"");
  // The empty argument must stay visible as a pair of quotes, or "y z" would move up one place.
  EXPECT_EQ(shell::windowsCommandLine("C:\\b.exe", {"x", "", "y z"}), "\"C:\\b.exe\" x \"\" \"y z\"");
}

}  // namespace
