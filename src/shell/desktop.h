// What the shell's capture and launcher need from the desktop they run on: the clipboard, the
// keyboard, top-level windows, processes, the environment, files, a clock and tasks. Each
// platform implements it once (win32/desktop_win32.cpp, x11/desktop_x11_posix.cpp); the algorithms over it (capture.h,
// launcher.h, desktop_shell.h) are plain code, run in tests against a fake desktop whose clock
// only moves when the code sleeps.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Opaque handles of the platform: 0 is no window.
using WindowHandle = std::uintptr_t;
using ProcessHandle = std::uintptr_t;

// Virtual key codes as Windows numbers them; other backends translate.
namespace vk {
inline constexpr std::uint16_t Shift = 0x10;
inline constexpr std::uint16_t Control = 0x11;
inline constexpr std::uint16_t Menu = 0x12;  // Alt
inline constexpr std::uint16_t LWin = 0x5B;
inline constexpr std::uint16_t RWin = 0x5C;
inline constexpr std::uint16_t C = 0x43;
}  // namespace vk

// One synthetic key event: key down, or key up.
struct KeyEvent {
  std::uint16_t key = 0;
  bool up = false;
  bool operator==(const KeyEvent&) const = default;
};

struct FileStatus {
  bool exists = false;
  bool directory = false;
};

class Desktop {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~Desktop() = default;

  // The clipboard's change counter; it moves on every change, whoever made it.
  virtual std::uint32_t clipboardSequence() = 0;
  // One attempt to open the clipboard for reading; false when another program holds it.
  virtual bool openClipboard() = 0;
  virtual void closeClipboard() = 0;
  // While the clipboard is open: calls use with the memory block of its Unicode text, every unit
  // the block holds (the text ends at its first zero unit, if there is one). False, without a
  // call, when there is no Unicode text or its memory cannot be locked.
  virtual bool withClipboardText(const std::function<void(std::u16string_view block)>& use) = 0;
  // A desktop that is told of clipboard changes waits here, up to timeout, for the counter to
  // leave noted: true when it did. nullopt from a desktop without such notices, whose callers
  // then look at the counter again and again.
  virtual std::optional<bool> waitClipboardChange(std::uint32_t /*noted*/, std::chrono::milliseconds /*timeout*/) {
    return std::nullopt;
  }

  // The key is down right now (whichever program has the keyboard).
  virtual bool keyHeld(std::uint16_t key) = 0;
  // Sends the events, in order, as one batch into the foreground window. Not empty.
  virtual void sendInput(const std::vector<KeyEvent>& keys) = 0;

  // The top-level window whose title is exactly title; 0 when there is none.
  virtual WindowHandle findWindow(std::string_view title) = 0;
  virtual bool isMinimised(WindowHandle w) = 0;
  virtual void restoreWindow(WindowHandle w) = 0;
  virtual void setForegroundWindow(WindowHandle w) = 0;

  // Starts exe with the arguments, each reaching the program as one argument, with no standard
  // input or output; nullopt when it could not start.
  virtual std::optional<ProcessHandle> startProcess(const std::string& exe, const std::vector<std::string>& args) = 0;
  // Blocks until the process ends, then releases its handle.
  virtual void waitProcess(ProcessHandle p) = 0;
  // Hands the URL to the system's handler for web addresses; the outcome is not known.
  virtual void openURL(const std::string& url) = 0;

  // An environment variable; nullopt when unset.
  virtual std::optional<std::string> getEnv(const std::string& name) = 0;
  virtual FileStatus fileStatus(const std::string& path) = 0;
  // Creates the folder and its missing parents; an existing folder is success.
  virtual bool createFolders(const std::string& path) = 0;
  // The separator between a path's parts, and between the entries of PATH.
  virtual char pathSeparator() const = 0;
  virtual char pathListSeparator() const = 0;

  virtual Clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;
  // Runs the task on a thread of its own, without waiting for it.
  virtual void startTask(std::function<void()> task) = 0;
};

}  // namespace shell
