// The shell's own state and work, whatever the desktop: the hot-key capture, the clipboard
// watch and the page's window. A platform's tray host owns one, feeds it the hot key, the timer
// and the menu commands, and leaves the rest to it.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app_link.h"
#include "shell/desktop.h"

namespace shell {

// The hot-key capture looks for the game's copy this many times, this far apart, then lets the
// game finish writing before it reads.
inline constexpr int kCopyPolls = 30;
inline constexpr std::chrono::milliseconds kCopyPollInterval{40};
inline constexpr std::chrono::milliseconds kCopySettle{30};
// After a browser start the new page window is looked for this many times, this far apart.
inline constexpr int kRaiseTries = 40;
inline constexpr std::chrono::milliseconds kRaiseInterval{150};
// A browser start counts as in progress for as long as its window is looked for.
inline constexpr std::chrono::milliseconds kStartInProgress = kRaiseTries * kRaiseInterval;

// What differs between the desktops the shell runs on, beyond the Desktop itself.
struct ShellOptions {
  // Browsers by their names on PATH (findBrowserOnPath) rather than Windows' install folders.
  bool browsersOnPath = false;
  // False (ORRELIN_NO_BROWSER=1): no browser and no system handler is ever started; a page window
  // that is already open is still raised.
  bool openBrowser = true;
};

class DesktopShell {
 public:
  DesktopShell(Desktop& desktop, AppLink& app, std::string url, ShellOptions options = {});
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // The clipboard as it is now counts as seen: nothing copied before the start is an item.
  void noteClipboard();

  // One Ctrl+D: makes the game copy the hovered item, hands the text on and raises the page.
  // Captures run one at a time; a second press waits for the first and then makes its own.
  void hotkeyPressed();
  // One look at the clipboard for the watch: each change is handled once, a change made by a
  // running capture not at all (the capture reports it).
  void checkClipboard();
  // Opens the page: raises an open page window (raise on) or leaves it alone (raise off); else
  // starts a browser, unless one started less than kStartInProgress ago, whose window is then
  // raised when it appears; else the system's handler for web addresses.
  void launchUI(bool raise);

  // What the tray host's messages start. A hot key starts a capture task; a timer tick starts a
  // watch task unless the previous one still runs (a clipboard held by another program makes a
  // read take up to 300 ms, and ticks must not pile threads up behind it).
  void onHotkey();
  void onTimer();
  void toggleWatch();
  void startPreload();

  AppLink& app() { return app_; }
  std::uint32_t lastSeen();

 private:
  void startRaiseTask();

  Desktop& desktop_;
  AppLink& app_;
  const std::string url_;
  const ShellOptions options_;

  // Guards lastSeq_ and capturing_: the watch's test-and-set and the capture's end are atomic
  // with respect to each other.
  std::mutex watchMu_;
  std::uint32_t lastSeq_ = 0;
  bool capturing_ = false;
  // One hot-key capture at a time.
  std::mutex copyMu_;
  // A watch task is running.
  std::atomic<bool> checking_{false};
  // Guards browserStarted_, so that two calls cannot both start a browser.
  std::mutex launchMu_;
  std::optional<Desktop::Clock::time_point> browserStarted_;
};

}  // namespace shell
