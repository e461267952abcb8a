/*
 * Keeps the check mark and the App's watch setting in step, with the App's setting deciding: a
 * click carries the mark's state to the setting, a watch event carries the setting back to the
 * mark. The icon code shares nothing with the menu and works only on the bytes it is given.
 */
#include "shell/posix/tray_menu.h"

#include <cstddef>
#include <cstdint>

#include "json/json.h"
#include "shell/tray_host.h"

namespace shell {

const std::vector<TrayEntry>& trayEntries() {
  static const std::vector<TrayEntry> entries = {
      {kMenuOpen, kMenuOpenText, TrayEntry::Kind::plain},
      {kMenuWatch, kMenuWatchText, TrayEntry::Kind::check},
      {0, {}, TrayEntry::Kind::separator},
      {kMenuQuit, kMenuQuitText, TrayEntry::Kind::plain},
  };
  return entries;
}

void TrayMenu::activate(int id) {
  if (id == kMenuOpen) shell_.launchUI(true);
  if (id == kMenuQuit) view_.quit();
}

void TrayMenu::watchToggled(bool checked) {
  if (checked != shell_.app().WatchEnabled()) shell_.toggleWatch();
}

void TrayMenu::syncWatch() { view_.setWatchChecked(shell_.app().WatchEnabled()); }

bool isWatchEvent(std::string_view encoded) {
  const auto event = json::parseObject(encoded);
  if (!event) return false;
  const auto type = event->find("type");
  // The type is tested before it is read as a string, so a missing or non-string type gives false.
  return type != event->end() && type->second.is_string() && type->second.get<std::string>() == "watch";
}

namespace {

// Starts at the highest byte so that the first ends up lowest: 28 00 00 00 gives 40. The caller
// must have checked that all the bytes lie inside b.
std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

std::optional<RgbaImage> iconRgba(std::string_view bitmap) {
  constexpr std::size_t kHeader = 40;
  if (bitmap.size() < kHeader || le(bitmap, 0, 4) != kHeader) return std::nullopt;
  const std::uint32_t size = le(bitmap, 4, 4);
  // The height counts the colour rows and the mask rows.
  if (size == 0 || size > 256 || le(bitmap, 8, 4) != size * 2 || le(bitmap, 14, 2) != 32) return std::nullopt;
  const std::size_t row = std::size_t{size} * 4;
  // With size capped at 256, row * size is at most 262144. Only the colour rows must be present,
  // as the mask is not read.
  if (bitmap.size() < kHeader + row * size) return std::nullopt;
  RgbaImage out{static_cast<int>(size), std::string(row * size, '\0')};
  for (std::size_t y = 0; y < size; ++y) {
    // For size 32, y = 0 takes source row 31, at 40 + 31 * 128 = 4008.
    const std::string_view from = bitmap.substr(kHeader + (size - 1 - y) * row, row);
    for (std::size_t x = 0; x < row; x += 4) {
      out.pixels[y * row + x] = from[x + 2];
      out.pixels[y * row + x + 1] = from[x + 1];
      out.pixels[y * row + x + 2] = from[x];
      out.pixels[y * row + x + 3] = from[x + 3];
    }
  }
  return out;
}

}  // namespace shell
