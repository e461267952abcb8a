// The tray host of Windows: one instance per session, a hidden window that receives every
// message of the shell, the notification-area icon and its menu, the Ctrl+D hot key, the 400 ms
// watch timer, and the message loop that keeps the main thread until the user quits.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/app_link.h"
#include "shell/desktop_shell.h"
#include "shell/platform.h"
#include "shell/tray_host.h"
#include "shell/win32/desktop_win32.h"
#include "shell/win32/icon_win32.h"

namespace shell {

static_assert(sizeof(WNDCLASSEXW) == 80, "the window class is registered with the 64-bit size");
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the tray icon is described in its full 64-bit size");
static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace {

struct winApp {
  std::unique_ptr<AppLink> app;
  std::unique_ptr<DesktopShell> core;
  HWND hwnd = nullptr;
  HICON icon = nullptr;
  NOTIFYICONDATAW nid = {};
  UINT taskbarCreated = 0;
};

// The window procedure's only way to the shell; set before the window exists, and read on the
// main thread only.
winApp* activeShell = nullptr;

std::wstring wide(std::string_view text) { return wideArg(text).value_or(std::wstring()); }

void messageBox(std::string_view text) {
  MessageBoxW(nullptr, wide(text).c_str(), wide(kMessageCaption).c_str(), MB_ICONINFORMATION);
}

void addTray(winApp& w) {
  w.nid = {};
  w.nid.cbSize = sizeof(NOTIFYICONDATAW);
  w.nid.hWnd = w.hwnd;
  w.nid.uID = kTrayIconId;
  w.nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  w.nid.uCallbackMessage = kTrayCallbackMessage;
  w.nid.hIcon = w.icon;
  setTip(reinterpret_cast<char16_t*>(w.nid.szTip), kTooltip);
  Shell_NotifyIconW(NIM_ADD, &w.nid);
}

void removeTray(winApp& w) { Shell_NotifyIconW(NIM_DELETE, &w.nid); }

void showMenu(winApp& w) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kMenuOpen, wide(kMenuOpenText).c_str());
  AppendMenuW(menu, MF_STRING | (w.app->WatchEnabled() ? MF_CHECKED : 0), kMenuWatch, wide(kMenuWatchText).c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kMenuQuit, wide(kMenuQuitText).c_str());
  POINT pt = {};
  GetCursorPos(&pt);
  // The menu closes on a click elsewhere only when its owner is the foreground window.
  SetForegroundWindow(w.hwnd);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, w.hwnd, nullptr);
  PostMessageW(w.hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  winApp* w = activeShell;
  if (!w) return DefWindowProcW(hwnd, msg, wp, lp);
  if (w->taskbarCreated != 0 && msg == w->taskbarCreated) {
    // The notification area was made anew (Explorer restarted): the icon must be added again.
    addTray(*w);
    return 0;
  }
  switch (msg) {
    case WM_DESTROY:
      removeTray(*w);
      UnregisterHotKey(hwnd, kHotkeyId);
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kMenuOpen:
          w->core->launchUI(true);
          break;
        case kMenuWatch:
          w->core->toggleWatch();
          break;
        case kMenuQuit:
          DestroyWindow(hwnd);
          break;
      }
      return 0;
    case WM_TIMER:
      if (wp == kTimerId) w->core->onTimer();
      return 0;
    case WM_HOTKEY:
      if (wp == static_cast<WPARAM>(kHotkeyId)) w->core->onHotkey();
      return 0;
    case kTrayCallbackMessage:
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
          w->core->launchUI(true);
          break;
        case WM_RBUTTONUP:
          showMenu(*w);
          break;
      }
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int runPlatform(app::App& app, const std::string& baseURL) {
  // This thread is the shell's from here on: the window, the hot key, the timer and the loop
  // belong to it, as Windows delivers their messages to the thread that made them.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(kSingletonMutex).c_str());
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    messageBox(kAlreadyRunningMessage);
    return 0;
  }
  // The handle stays open for the life of the process: it is what the next copy finds.

  HINSTANCE instance = GetModuleHandleW(nullptr);
  static Win32Desktop desktop;
  static winApp shellApp;
  shellApp.app = linkApp(app);
  shellApp.core = std::make_unique<DesktopShell>(desktop, *shellApp.app, baseURL);
  shellApp.icon = loadIcon();
  activeShell = &shellApp;

  const std::wstring className = wide(kWindowClass);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = instance;
  wc.hIcon = shellApp.icon;
  wc.lpszClassName = className.c_str();
  RegisterClassExW(&wc);

  shellApp.hwnd = CreateWindowExW(0, className.c_str(), wide(kWindowName).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
  if (!shellApp.hwnd) {
    messageBox(kNoWindowMessage);
    return 0;
  }
  shellApp.taskbarCreated = RegisterWindowMessageW(wide(kTaskbarCreated).c_str());
  addTray(shellApp);

  if (!RegisterHotKey(shellApp.hwnd, kHotkeyId, MOD_CONTROL | MOD_NOREPEAT, 'D')) {
    messageBox(kHotkeyTakenMessage);
  }
  shellApp.core->noteClipboard();
  SetTimer(shellApp.hwnd, kTimerId, kTimerMillis, nullptr);
  shellApp.core->startPreload();
  shellApp.core->launchUI(false);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace shell
