// Plays the game for the Wine smoke test: a focused window that answers Ctrl+C by putting an item
// text on the clipboard, and Ctrl+Alt+C by putting the advanced text there, as the game does
// (line breaks as \r\n). Each copy is logged with the moment its key arrived and the moment the
// clipboard was set. At its start it copies a line of its own, as a game running for a while
// has used the clipboard before: Wine's first clipboard use in a fresh prefix holds the clipboard
// for seconds, and that belongs to Wine's start-up, not to a capture.
// Usage: orrelin_game_helper PLAIN_FILE ADVANCED_FILE LOG_FILE [COPY_DELAY_MS]
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "helper_common.h"

namespace {

std::wstring plainText, advancedText, logPath;
DWORD copyDelay = 0;

std::wstring asGameCopies(const std::string& utf8) {
  std::string crlf;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r')) crlf.push_back('\r');
    crlf.push_back(utf8[i]);
  }
  return helper::wide(crlf);
}

bool putOnClipboard(HWND hwnd, const std::wstring& text) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(hwnd)) {
      EmptyClipboard();
      const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
      HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
      bool ok = false;
      if (mem) {
        void* p = GlobalLock(mem);
        std::memcpy(p, text.c_str(), bytes);
        GlobalUnlock(mem);
        ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
        if (!ok) GlobalFree(mem);
      }
      CloseClipboard();
      return ok;
    }
    Sleep(10);
  }
  return false;
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (wp == 'C' && GetKeyState(VK_CONTROL) < 0) {
        const double keyAt = helper::unixMillis();
        const bool advanced = GetKeyState(VK_MENU) < 0;
        if (copyDelay) Sleep(copyDelay);
        const bool ok = putOnClipboard(hwnd, advanced ? advancedText : plainText);
        char line[160];
        snprintf(line, sizeof line, "{\"key_ms\":%.3f,\"copied_ms\":%.3f,\"advanced\":%s,\"ok\":%s}\n", keyAt,
                 helper::unixMillis(), advanced ? "true" : "false", ok ? "true" : "false");
        helper::appendFile(logPath, line);
        return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  plainText = asGameCopies(helper::readFile(argv[1]));
  advancedText = asGameCopies(helper::readFile(argv[2]));
  logPath = argv[3];
  if (argc > 4) copyDelay = static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10));
  if (plainText.empty() || advancedText.empty()) return 3;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"OrrelinGameHelper";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Orrelin Game Helper", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                              400, 300, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 4;
  SetForegroundWindow(hwnd);
  char ready[96];
  snprintf(ready, sizeof ready, "{\"ready_ms\":%.3f,\"ok\":%s}\n", helper::unixMillis(),
           putOnClipboard(hwnd, L"Orrelin Game Helper ready") ? "true" : "false");
  helper::appendFile(logPath, ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
