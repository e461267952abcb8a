#include "shell/desktop_shell.h"

#include <utility>

#include "item/labels.h"
#include "shell/capture.h"
#include "shell/launcher.h"

namespace shell {

DesktopShell::DesktopShell(Desktop& desktop, AppLink& app, std::string url, ShellOptions options)
    : desktop_(desktop), app_(app), url_(std::move(url)), options_(options) {}

void DesktopShell::noteClipboard() {
  std::lock_guard<std::mutex> lock(watchMu_);
  lastSeq_ = desktop_.clipboardSequence();
}

std::uint32_t DesktopShell::lastSeen() {
  std::lock_guard<std::mutex> lock(watchMu_);
  return lastSeq_;
}

namespace {

// From the capture's start to the moment the clipboard it caused counts as seen, the watch
// leaves every change to the capture. Ends on every way out.
class CaptureScope {
 public:
  CaptureScope(Desktop& desktop, std::mutex& mu, std::uint32_t& lastSeq, bool& capturing)
      : desktop_(desktop), mu_(mu), lastSeq_(lastSeq), capturing_(capturing) {
    std::lock_guard<std::mutex> lock(mu_);
    capturing_ = true;
  }
  ~CaptureScope() {
    std::lock_guard<std::mutex> lock(mu_);
    lastSeq_ = desktop_.clipboardSequence();
    capturing_ = false;
  }

 private:
  Desktop& desktop_;
  std::mutex& mu_;
  std::uint32_t& lastSeq_;
  bool& capturing_;
};

}  // namespace

void DesktopShell::hotkeyPressed() {
  std::lock_guard<std::mutex> copy(copyMu_);
  std::string text;
  {
    CaptureScope scope(desktop_, watchMu_, lastSeq_, capturing_);
    const std::uint32_t noted = desktop_.clipboardSequence();
    sendCtrlC(desktop_, app_.AdvancedCopy());
    bool copied = false;
    if (auto told = desktop_.waitClipboardChange(noted, kCopyPolls * kCopyPollInterval)) {
      copied = *told;
    } else {
      for (int poll = 0; poll < kCopyPolls && !copied; ++poll) {
        desktop_.sleep(kCopyPollInterval);
        copied = desktop_.clipboardSequence() != noted;
      }
    }
    if (copied) {
      desktop_.sleep(kCopySettle);
      text = readClipboard(desktop_);
    }
    // No copy within the polls (the mouse was over no item) or nothing readable: whatever the
    // clipboard holds goes on, and a text that is no item becomes a notice on the page.
    if (text.empty()) text = readClipboard(desktop_);
  }
  app_.HandleItemText(text, "hotkey");
  launchUI(true);
}

void DesktopShell::checkClipboard() {
  if (!app_.WatchEnabled()) {
    // Follow the clipboard while the watch is off, so switching it on reports nothing old.
    std::lock_guard<std::mutex> lock(watchMu_);
    lastSeq_ = desktop_.clipboardSequence();
    return;
  }
  const std::uint32_t seq = desktop_.clipboardSequence();
  {
    std::lock_guard<std::mutex> lock(watchMu_);
    if (capturing_ || seq == lastSeq_) return;
    lastSeq_ = seq;
  }
  const std::string text = readClipboard(desktop_);
  if (item::IsPoeItemText(text)) app_.HandleItemText(text, "watch");
}

void DesktopShell::launchUI(bool raise) {
  if (WindowHandle w = findUIWindow(desktop_)) {
    if (raise) bringToFront(desktop_, w);
    return;
  }
  if (!options_.openBrowser) return;
  std::lock_guard<std::mutex> lock(launchMu_);
  if (browserStarted_ && desktop_.now() - *browserStarted_ < kStartInProgress) {
    // The browser is still bringing its window up: a second one would open a second window.
    if (raise) startRaiseTask();
    return;
  }
  if (auto exe = options_.browsersOnPath ? findBrowserOnPath(desktop_) : findBrowser(desktop_)) {
    const std::string profile = joinPath(desktop_, app_.CacheDir(), {kProfileFolder});
    desktop_.createFolders(profile);  // a failure is left to the browser
    if (auto process = desktop_.startProcess(*exe, browserArguments(url_, profile))) {
      browserStarted_ = desktop_.now();
      Desktop& d = desktop_;
      const ProcessHandle p = *process;
      d.startTask([&d, p] { d.waitProcess(p); });
      if (raise) startRaiseTask();
      return;
    }
  }
  desktop_.openURL(url_);
}

void DesktopShell::startRaiseTask() {
  Desktop& d = desktop_;
  d.startTask([&d] {
    for (int attempt = 0; attempt < kRaiseTries; ++attempt) {
      d.sleep(kRaiseInterval);
      if (WindowHandle w = findUIWindow(d)) {
        bringToFront(d, w);
        return;
      }
    }
  });
}

void DesktopShell::onHotkey() {
  desktop_.startTask([this] { hotkeyPressed(); });
}

void DesktopShell::onTimer() {
  if (checking_.exchange(true)) return;
  desktop_.startTask([this] {
    struct Done {
      std::atomic<bool>& flag;
      ~Done() { flag = false; }
    } done{checking_};
    checkClipboard();
  });
}

void DesktopShell::toggleWatch() { app_.SetWatch(!app_.WatchEnabled()); }

void DesktopShell::startPreload() {
  AppLink& a = app_;
  desktop_.startTask([&a] { a.Preload(); });
}

}  // namespace shell
