// The desktop of X11 (and XWayland): Xlib for windows and the hot key, XTest for the synthetic
// keys, XFixes for the clipboard's change notices. One connection serves the shell's requests
// under a lock; the event thread has one of its own, and each clipboard read opens another, so
// that a read's selection events never meet the hot key's.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/desktop.h"

namespace shell {

class X11Desktop : public Desktop {
 public:
  // Connects to the display; null when it cannot be opened.
  static std::unique_ptr<X11Desktop> connect();
  ~X11Desktop() override;

  std::uint32_t clipboardSequence() override;
  bool openClipboard() override;
  void closeClipboard() override;
  bool withClipboardText(const std::function<void(std::u16string_view block)>& use) override;
  std::optional<bool> waitClipboardChange(std::uint32_t noted, std::chrono::milliseconds timeout) override;

  bool keyHeld(std::uint16_t key) override;
  void sendInput(const std::vector<KeyEvent>& keys) override;

  WindowHandle findWindow(std::string_view title) override;
  bool isMinimised(WindowHandle w) override;
  void restoreWindow(WindowHandle w) override;
  void setForegroundWindow(WindowHandle w) override;

  std::optional<ProcessHandle> startProcess(const std::string& exe, const std::vector<std::string>& args) override;
  void waitProcess(ProcessHandle p) override;
  void openURL(const std::string& url) override;

  std::optional<std::string> getEnv(const std::string& name) override;
  FileStatus fileStatus(const std::string& path) override;
  bool createFolders(const std::string& path) override;
  char pathSeparator() const override { return '/'; }
  char pathListSeparator() const override { return ':'; }

  Clock::time_point now() override;
  void sleep(std::chrono::milliseconds d) override;
  void startTask(std::function<void()> task) override;

  // Grabs Ctrl+D on the root window (with and without Lock and NumLock); false when another
  // program holds it.
  bool grabHotkey();
  // Runs the event thread until the process ends: onHotkey once per press of Ctrl+D, onChange
  // after each change of the CLIPBOARD's owner and on a slow tick (a change that arrived while
  // the last check still ran is then not left waiting for the next copy).
  void startEvents(std::function<void()> onHotkey, std::function<void()> onChange);

 private:
  struct Impl;
  explicit X11Desktop(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
