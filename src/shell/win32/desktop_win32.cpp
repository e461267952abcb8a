/*
 * Answers the shell's desktop requests with Windows calls and the standard library, keeping no
 * state between them. Windows and processes go out as opaque handles and are cast back when they
 * return. Two sequences matter: the clipboard is opened, read and closed in that order, and a
 * process handle from startProcess stays open until waitProcess closes it.
 */
#include "shell/win32/desktop_win32.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "shell/command_line.h"
#include "shell/tray_host.h"
#include "platform/platform.h"

namespace shell {

static_assert(sizeof(INPUT) == 40, "SendInput is told the 64-bit size of INPUT");

std::optional<std::wstring> wideArg(std::string_view text) {
  auto u = utf16Ptr(text);
  if (!u) return std::nullopt;
  return std::wstring(u->begin(), u->end());
}

namespace {
HWND hwndOf(WindowHandle w) { return reinterpret_cast<HWND>(w); }
}  // namespace

std::uint32_t Win32Desktop::clipboardSequence() { return GetClipboardSequenceNumber(); }

// Fails while another window has the clipboard open, so a false result may be only momentary.
bool Win32Desktop::openClipboard() { return OpenClipboard(nullptr) != 0; }

void Win32Desktop::closeClipboard() { CloseClipboard(); }

// The clipboard must already be open on this thread. The block handed to use is valid only during
// that call, since the memory is unlocked on return.
bool Win32Desktop::withClipboardText(const std::function<void(std::u16string_view block)>& use) {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return false;
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  if (!h) return false;
  const void* p = GlobalLock(h);
  if (!p) return false;
  // A destructor does the unlocking so that it also happens when use throws. The handle is not
  // freed, as it belongs to the clipboard.
  struct Unlock {
    HANDLE h;
    ~Unlock() { GlobalUnlock(h); }
  } unlock{h};
  // The block's own size bounds the read: a text without its zero must not be read past its end.
  const SIZE_T units = GlobalSize(h) / sizeof(char16_t);
  // The block can include the terminating zero and spare units after it, so use has to find the
  // end of the text itself.
  use(std::u16string_view(static_cast<const char16_t*>(p), units));
  return true;
}

// The high bit means the key is down now; the mask drops the low bit, which concerns earlier
// presses.
bool Win32Desktop::keyHeld(std::uint16_t key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

void Win32Desktop::sendInput(const std::vector<KeyEvent>& keys) {
  std::vector<INPUT> inputs(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    inputs[i] = {};
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = keys[i].key;
    inputs[i].ki.dwFlags = keys[i].up ? KEYEVENTF_KEYUP : 0;
  }
  // One call sends the whole batch, so the user's own keystrokes cannot fall between a key's press
  // and its release.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

WindowHandle Win32Desktop::findWindow(std::string_view title) {
  auto t = wideArg(title);
  if (!t) return 0;
  return reinterpret_cast<WindowHandle>(FindWindowW(nullptr, t->c_str()));
}

bool Win32Desktop::isMinimised(WindowHandle w) { return IsIconic(hwndOf(w)) != 0; }

void Win32Desktop::restoreWindow(WindowHandle w) { ShowWindow(hwndOf(w), SW_RESTORE); }

void Win32Desktop::setForegroundWindow(WindowHandle w) { SetForegroundWindow(hwndOf(w)); }

std::optional<ProcessHandle> Win32Desktop::startProcess(const std::string& exe, const std::vector<std::string>& args) {
  auto app = wideArg(exe);
  // CreateProcessW may write into its command line, so it gets the buffer of this local string.
  auto line = wideArg(windowsCommandLine(exe, args));
  if (!app || !line) return std::nullopt;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // No handles inherited: the browser gets no standard input or output of ours.
  if (!CreateProcessW(app->c_str(), line->data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                      nullptr, &si, &pi)) {
    return std::nullopt;
  }
  // Closing the thread handle does not stop the thread. The process handle passes to the caller.
  CloseHandle(pi.hThread);
  return reinterpret_cast<ProcessHandle>(pi.hProcess);
}

// Blocks without a time limit and then closes the handle, so call it once per handle and do not
// use the handle afterwards.
void Win32Desktop::waitProcess(ProcessHandle p) {
  HANDLE h = reinterpret_cast<HANDLE>(p);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
}

void Win32Desktop::openURL(const std::string& url) {
  auto u = wideArg(url);
  if (!u) return;
  ShellExecuteW(nullptr, L"open", u->c_str(), nullptr, nullptr, SW_SHOW);
}

std::optional<std::string> Win32Desktop::getEnv(const std::string& name) { return platform::getEnv(name.c_str()); }

FileStatus Win32Desktop::fileStatus(const std::string& path) {
  auto p = wideArg(path);
  if (!p) return {};
  const DWORD attrs = GetFileAttributesW(p->c_str());
  // A path that cannot be queried gives the same default status as one holding a zero byte.
  if (attrs == INVALID_FILE_ATTRIBUTES) return {};
  return {true, (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

bool Win32Desktop::createFolders(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  std::error_code ec;
  const auto p = platform::fsPath(path);
  std::filesystem::create_directories(p, ec);
  // The directory test decides the result, because create_directories also returns false when the
  // folder already exists. A plain file at the path gives false.
  return std::filesystem::is_directory(p, ec);
}

Desktop::Clock::time_point Win32Desktop::now() { return Clock::now(); }

void Win32Desktop::sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// The thread is detached and cannot be joined, so whatever the task refers to must outlive it. An
// exception that escapes the task ends the process.
void Win32Desktop::startTask(std::function<void()> task) { std::thread(std::move(task)).detach(); }

}  // namespace shell
