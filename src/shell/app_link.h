// What the shell needs of the application, and nothing more. The shell's logic talks to this
// interface; app_link.cpp is the one file that knows App, so a change in App's methods touches
// only that file, and tests hand the logic a recording fake instead.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace app {
class App;
}

namespace shell {

class AppLink {
 public:
  virtual ~AppLink() = default;
  // Item text from the hot key ("hotkey") or the clipboard watch ("watch"): an item event for
  // every open page, or a notice when it is no item text.
  virtual void HandleItemText(std::string_view text, std::string_view source) = 0;
  virtual bool WatchEnabled() = 0;
  // Sets the clipboard watch, saves the settings and tells every page.
  virtual void SetWatch(bool on) = 0;
  // The hot key copies with Ctrl+Alt+C (the advanced text) rather than Ctrl+C.
  virtual bool AdvancedCopy() = 0;
  // The cache folder, home of the browser profile.
  virtual std::string CacheDir() = 0;
  // Fills the trade caches of the configured site: its leagues and the English stat list.
  // Blocking; errors are absorbed.
  virtual void Preload() = 0;
  // A notice for every open page (the hot key could not be had, say).
  virtual void Notice(std::string_view message) = 0;
};

std::unique_ptr<AppLink> linkApp(app::App& app);

}  // namespace shell
