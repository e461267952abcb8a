// The desktop of Windows: user32, shell32 and kernel32, every text in UTF-16 at the call.
#pragma once
#include "shell/desktop.h"

namespace shell {

class Win32Desktop : public Desktop {
 public:
  std::uint32_t clipboardSequence() override;
  bool openClipboard() override;
  void closeClipboard() override;
  bool withClipboardText(const std::function<void(std::u16string_view block)>& use) override;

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
  char pathSeparator() const override { return '\\'; }
  char pathListSeparator() const override { return ';'; }

  Clock::time_point now() override;
  void sleep(std::chrono::milliseconds d) override;
  void startTask(std::function<void()> task) override;
};

// The text as a zero-terminated wide string for a call; nullopt when it holds a zero byte.
std::optional<std::wstring> wideArg(std::string_view text);

}  // namespace shell
