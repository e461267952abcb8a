// Looks at and pokes the Windows side for the Wine smoke test, where X tools cannot reach:
//   command ID          posts WM_COMMAND ID to the tray host's hidden window
//   tray MOUSEMSG       posts the tray icon's callback (0x8001, icon 1) with that mouse message,
//                       as the notification area does after a click on the icon
//   menu SECONDS        waits for a popup menu to be open, then cancels it and waits for it to close
//   close-box SECONDS   waits for the message box captioned "Vessamar", prints its text, presses OK
//   foreground          prints the title of the foreground window
//   activate TITLE      makes the top-level window with that title the foreground window
//   close TITLE         asks the top-level window with that title to close
//   minimise TITLE      minimises the top-level window with that title
//   iconic TITLE        prints 1 when that window is minimised, else 0
//   exe-icons PATH      prints how many icons the executable's resources hold
//   hold-hotkey SECONDS registers Ctrl+D for itself, prints "held" and keeps it that long
//   with-env NAME VALUE PROGRAM
//                       runs PROGRAM with the environment variable set and ends with its exit
//                       status (Wine sets some variables, LOCALAPPDATA among them, from its own
//                       registry whatever the Linux environment says)
// Output is UTF-8 on standard output; the exit status is 0 when the thing looked for was there.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "helper_common.h"

namespace {

void print(const std::string& s) {
  DWORD written = 0;
  const std::string line = s + "\n";
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

HWND trayWindow() { return FindWindowW(L"OrrelinTrayWindow", nullptr); }

std::wstring windowText(HWND h) {
  wchar_t buf[1024] = {};
  GetWindowTextW(h, buf, 1024);
  return buf;
}

BOOL CALLBACK collectText(HWND child, LPARAM lp) {
  wchar_t cls[64] = {};
  GetClassNameW(child, cls, 64);
  if (lstrcmpiW(cls, L"Static") == 0) {
    const std::wstring t = windowText(child);
    if (!t.empty()) *reinterpret_cast<std::wstring*>(lp) += t;
  }
  return TRUE;
}

int closeBox(int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (HWND box = FindWindowW(L"#32770", L"Vessamar")) {
      std::wstring text;
      EnumChildWindows(box, collectText, reinterpret_cast<LPARAM>(&text));
      print(helper::utf8(text));
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return 0;
    }
    Sleep(100);
  }
  print("no message box");
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring cmd = argv[1];
  if (cmd == L"command" && argc == 3) {
    HWND w = trayWindow();
    if (!w) return 1;
    return PostMessageW(w, WM_COMMAND, static_cast<WPARAM>(_wtoi(argv[2])), 0) ? 0 : 1;
  }
  if (cmd == L"tray" && argc == 3) {
    HWND w = trayWindow();
    if (!w) return 1;
    return PostMessageW(w, 0x8001, 1, static_cast<LPARAM>(wcstol(argv[2], nullptr, 0))) ? 0 : 1;
  }
  if (cmd == L"menu" && argc == 3) {
    for (int i = 0; i < _wtoi(argv[2]) * 10; ++i) {
      HWND menu = FindWindowW(L"#32768", nullptr);
      if (menu && IsWindowVisible(menu)) {
        // The owner ends its menu mode on WM_CANCELMODE, as when another window takes the focus.
        PostMessageW(trayWindow(), WM_CANCELMODE, 0, 0);
        for (int j = 0; j < 50; ++j) {
          if (!IsWindow(menu) || !IsWindowVisible(menu)) return 0;
          Sleep(100);
        }
        return 3;
      }
      Sleep(100);
    }
    return 1;
  }
  if (cmd == L"close-box" && argc == 3) return closeBox(_wtoi(argv[2]));
  if (cmd == L"foreground") {
    print(helper::utf8(windowText(GetForegroundWindow())));
    return 0;
  }
  if ((cmd == L"activate" || cmd == L"close" || cmd == L"minimise" || cmd == L"iconic") && argc == 3) {
    HWND w = FindWindowW(nullptr, argv[2]);
    if (!w) return 1;
    if (cmd == L"activate") {
      return SetForegroundWindow(w) ? 0 : 1;
    } else if (cmd == L"close") {
      return PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
    } else if (cmd == L"minimise") {
      ShowWindow(w, SW_MINIMIZE);
    } else {
      print(IsIconic(w) ? "1" : "0");
    }
    return 0;
  }
  if (cmd == L"hold-hotkey" && argc == 3) {
    if (!RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_NOREPEAT, 'D')) return 1;
    print("held");
    Sleep(static_cast<DWORD>(_wtoi(argv[2])) * 1000);
    return 0;
  }
  if (cmd == L"with-env" && argc == 5) {
    SetEnvironmentVariableW(argv[2], argv[3]);
    std::wstring line = L"\"" + std::wstring(argv[4]) + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(argv[4], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 127;
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    return static_cast<int>(status);
  }
  if (cmd == L"exe-icons" && argc == 3) {
    print(std::to_string(ExtractIconExW(argv[2], -1, nullptr, nullptr, 0)));
    return 0;
  }
  return 2;
}
