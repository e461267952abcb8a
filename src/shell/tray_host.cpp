/*
 * Prepares text and icon bytes for platform calls and makes none itself. The icon part walks the
 * file's directory and returns a view into the caller's bytes, so those must outlive the result.
 */
#include "shell/tray_host.h"

#include <algorithm>

#include "text/utf8.h"

namespace shell {

void setTip(char16_t* buf, std::string_view text) {
  std::fill(buf, buf + kTipUnits, u'\0');
  const std::u16string wide = text::toUtf16(text);
  std::copy_n(wide.begin(), std::min(wide.size(), kTipUnits - 1), buf);
}

std::optional<std::u16string> utf16Ptr(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return text::toUtf16(text);
}

namespace {

std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// The size and offset are 64 bits wide so that the sum of two 32-bit values from the file cannot
// wrap past the final bounds check.
struct IconEntry {
  std::uint32_t width = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

}  // namespace

std::optional<std::string_view> chooseIconImage(std::string_view file) {
  constexpr std::size_t kHeader = 6;
  constexpr std::size_t kEntry = 16;
  if (file.size() <= kHeader + kEntry) return std::nullopt;
  const std::uint32_t count = le16(file, 4);
  std::optional<IconEntry> chosen;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kHeader + kEntry * i;
    // The count may claim more entries than the file holds; the walk stops after the last whole
    // one.
    if (at + kEntry > file.size()) break;
    IconEntry e;
    e.width = static_cast<unsigned char>(file[at]);
    // A width of 256 does not fit in the byte and is stored as 0.
    if (e.width == 0) e.width = 256;
    e.size = le32(file, at + 8);
    e.offset = le32(file, at + 12);
    if (!chosen) {
      chosen = e;
      continue;
    }
    const std::uint32_t w = chosen->width;
    // Widths 16, 48, 32 choose 16, then 48, then 32. On equal widths the earlier entry stays.
    if ((e.width >= 32 && (w < 32 || e.width < w)) || (w < 32 && e.width > w)) chosen = e;
  }
  if (!chosen || chosen->offset + chosen->size > file.size()) return std::nullopt;
  return file.substr(static_cast<std::size_t>(chosen->offset), static_cast<std::size_t>(chosen->size));
}

}  // namespace shell
