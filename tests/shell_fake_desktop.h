// A desktop in memory for the shell's logic: its clock moves only when the code under test
// sleeps, actions can be set for given moments (a key let go, the game's copy arriving), tasks
// wait in a queue until the test runs them, and every key, window and process is recorded.
#pragma once
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_link.h"
#include "shell/desktop.h"
#include "text/utf8.h"

namespace shelltest {

using namespace std::chrono_literals;
using shell::KeyEvent;
using shell::WindowHandle;

class FakeDesktop : public shell::Desktop {
 public:
  // --- clock and timed actions
  std::chrono::milliseconds elapsed{0};
  std::vector<std::chrono::milliseconds> sleeps;

  // Runs action when the clock reaches `when` (from the start of the test).
  void at(std::chrono::milliseconds when, std::function<void()> action) {
    timed_.emplace(when, std::move(action));
  }
  Clock::time_point now() override { return Clock::time_point{} + 1h + elapsed; }
  void sleep(std::chrono::milliseconds d) override {
    sleeps.push_back(d);
    const auto until = elapsed + d;
    while (!timed_.empty() && timed_.begin()->first <= until) {
      auto node = timed_.extract(timed_.begin());
      elapsed = std::max(elapsed, node.key());
      node.mapped()();
    }
    elapsed = until;
  }

  // --- clipboard
  std::uint32_t seq = 100;
  std::u16string clipboard;
  bool hasText = true;
  bool lockFails = false;
  int openFailures = 0;  // the next this many opens fail (another program holds the clipboard)
  int openAttempts = 0;
  int openCount = 0;     // opens that succeeded and were not closed yet
  int reads = 0;

  void copy(const std::string& utf8) { copyUnits(text::toUtf16(utf8)); }
  void copyUnits(std::u16string units) {
    clipboard = std::move(units);
    hasText = true;
    ++seq;
  }

  std::uint32_t clipboardSequence() override { return seq; }
  bool openClipboard() override {
    ++openAttempts;
    if (openFailures > 0) {
      --openFailures;
      return false;
    }
    ++openCount;
    return true;
  }
  void closeClipboard() override { --openCount; }
  bool withClipboardText(const std::function<void(std::u16string_view)>& use) override {
    if (openCount <= 0) throw std::logic_error("clipboard read while closed");
    if (!hasText || lockFails) return false;
    ++reads;
    use(clipboard);
    return true;
  }

  // --- keyboard
  std::set<std::uint16_t> held;
  std::vector<std::vector<KeyEvent>> sent;
  // The foreground program's answer to a batch of keys (the game copying the item).
  std::function<void(const std::vector<KeyEvent>&)> onInput;

  bool keyHeld(std::uint16_t key) override { return held.count(key) != 0; }
  void sendInput(const std::vector<KeyEvent>& keys) override {
    if (keys.empty()) throw std::logic_error("an empty batch was sent");
    sent.push_back(keys);
    if (onInput) onInput(keys);
  }

  // --- windows
  struct Window {
    std::string title;
    bool minimised = false;
    int restores = 0;
    int raises = 0;
  };
  std::map<WindowHandle, Window> windows;
  WindowHandle addWindow(std::string title, bool minimised = false) {
    const WindowHandle h = 0x1000 + windows.size() * 0x10;
    windows[h] = Window{std::move(title), minimised};
    return h;
  }
  WindowHandle findWindow(std::string_view title) override {
    for (const auto& [h, w] : windows) {
      if (w.title == title) return h;
    }
    return 0;
  }
  bool isMinimised(WindowHandle h) override { return windows.at(h).minimised; }
  void restoreWindow(WindowHandle h) override {
    windows.at(h).minimised = false;
    ++windows.at(h).restores;
  }
  void setForegroundWindow(WindowHandle h) override { ++windows.at(h).raises; }

  // --- processes
  struct Start {
    std::string exe;
    std::vector<std::string> args;
  };
  std::vector<Start> starts;
  bool startFails = false;
  std::function<void()> onStart;  // the started program's effect (its window appearing later)
  std::vector<shell::ProcessHandle> waited;
  std::vector<std::string> openedURLs;

  std::optional<shell::ProcessHandle> startProcess(const std::string& exe, const std::vector<std::string>& args) override {
    if (startFails) return std::nullopt;
    starts.push_back({exe, args});
    if (onStart) onStart();
    return 0x500 + starts.size();
  }
  void waitProcess(shell::ProcessHandle p) override { waited.push_back(p); }
  void openURL(const std::string& url) override { openedURLs.push_back(url); }

  // --- environment and files (Windows-like separators)
  std::map<std::string, std::string> env;
  std::map<std::string, bool> files;  // path -> is a directory
  std::vector<std::string> statted;
  std::vector<std::string> createdFolders;

  std::optional<std::string> getEnv(const std::string& name) override {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  shell::FileStatus fileStatus(const std::string& path) override {
    statted.push_back(path);
    auto it = files.find(path);
    if (it == files.end()) return {};
    return {true, it->second};
  }
  bool createFolders(const std::string& path) override {
    createdFolders.push_back(path);
    return true;
  }
  char separator = '\\';
  char listSeparator = ';';
  char pathSeparator() const override { return separator; }
  char pathListSeparator() const override { return listSeparator; }

  // --- change notices: off, the desktop has none (as on Windows); on, a wait moves the clock a
  // millisecond at a time until the counter moves or the time-out passes.
  bool changeNotices = false;
  std::vector<std::chrono::milliseconds> noticeWaits;
  std::optional<bool> waitClipboardChange(std::uint32_t noted, std::chrono::milliseconds timeout) override {
    if (!changeNotices) return std::nullopt;
    noticeWaits.push_back(timeout);
    for (auto spent = 0ms; spent < timeout; spent += 1ms) {
      if (seq != noted) return true;
      sleep(1ms);
    }
    return seq != noted;
  }

  // --- tasks
  std::deque<std::function<void()>> tasks;
  int tasksStarted = 0;
  void startTask(std::function<void()> task) override {
    ++tasksStarted;
    tasks.push_back(std::move(task));
  }
  // Runs queued tasks, and the tasks they start, until none is left.
  void runTasks() {
    while (!tasks.empty()) {
      auto t = std::move(tasks.front());
      tasks.pop_front();
      t();
    }
  }

 private:
  std::multimap<std::chrono::milliseconds, std::function<void()>> timed_;
};

// The application side, recording what the shell hands it.
class FakeApp : public shell::AppLink {
 public:
  struct Handed {
    std::string text;
    std::string source;
    bool operator==(const Handed&) const = default;
  };
  std::vector<Handed> handed;
  bool watch = false;
  bool advanced = false;
  std::vector<bool> watchSets;
  int preloads = 0;
  std::vector<std::string> notices;
  std::string cacheDir = "C:\\Users\\王小明\\AppData\\Local\\Orrelin";

  void HandleItemText(std::string_view text, std::string_view source) override {
    handed.push_back({std::string(text), std::string(source)});
  }
  bool WatchEnabled() override { return watch; }
  void SetWatch(bool on) override {
    watch = on;
    watchSets.push_back(on);
  }
  bool AdvancedCopy() override { return advanced; }
  std::string CacheDir() override { return cacheDir; }
  void Preload() override { ++preloads; }
  void Notice(std::string_view message) override { notices.emplace_back(message); }
};

inline KeyEvent down(std::uint16_t key) { return {key, false}; }
inline KeyEvent up(std::uint16_t key) { return {key, true}; }

}  // namespace shelltest
