// The Linux tray's menu apart from the toolkit that draws it: its entries, what each one does,
// the watch entry's check mark, which follows the App's setting whoever changes it, and the
// pixels of the tray icon.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/desktop_shell.h"

namespace shell {

// What the menu needs of the toolkit. Called on the toolkit's thread only.
class TrayView {
 public:
  virtual ~TrayView() = default;
  virtual void setWatchChecked(bool on) = 0;
  // Ends the tray's loop; the process then ends with status 0.
  virtual void quit() = 0;
};

struct TrayEntry {
  enum class Kind { plain, check, separator };
  int id = 0;  // kMenuOpen, kMenuWatch, kMenuQuit; 0 for the separator
  std::string_view text;
  Kind kind = Kind::plain;
};

// The entries in menu order, the same as the Windows tray's menu.
const std::vector<TrayEntry>& trayEntries();

class TrayMenu {
 public:
  TrayMenu(DesktopShell& shell, TrayView& view) : shell_(shell), view_(view) {}

  // A plain entry chosen: kMenuOpen raises or opens the page, kMenuQuit ends the tray.
  void activate(int id);
  // The watch entry's mark as it now stands, after a click or after setWatchChecked. The
  // setting changes only when it differs from the mark, so the mark set from a watch change
  // does not toggle the watch back.
  void watchToggled(bool checked);
  // The mark set to the App's setting as it is now (after a watch event, whose value may be
  // older than the setting by the time the toolkit's thread gets to it).
  void syncWatch();

 private:
  DesktopShell& shell_;
  TrayView& view_;
};

// True for an encoded event of the App's event stream that tells of a watch change.
bool isWatchEvent(std::string_view encoded);

// The pixels of an icon file's image (a 32-bit bitmap, rows bottom-up as blue, green, red,
// alpha) as rows top-down of red, green, blue, alpha, the layout of a PNG. nullopt for any
// other image (no 40-byte header, not square, not 32 bits, or cut short).
struct RgbaImage {
  int size = 0;
  std::string pixels;
};
std::optional<RgbaImage> iconRgba(std::string_view bitmap);

}  // namespace shell
