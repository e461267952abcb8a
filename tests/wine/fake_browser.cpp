// Stands in for msedge.exe in the Wine smoke test: records the arguments it was started with,
// one JSON array per start, in launches.jsonl beside itself, then shows a window titled as the
// page ("Vessamar") until it is closed, as an app-mode browser window would.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "helper_common.h"

namespace {

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int wmain() {
  // The program's own split of its command line: what a real browser would see.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string line = "[";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ",";
    line += helper::jsonText(helper::utf8(argv[i]));
  }
  line += "]\n";
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  dir = dir.substr(0, dir.find_last_of(L'\\') + 1);
  helper::appendFile(dir + L"launches.jsonl", line);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = instance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"OrrelinFakeBrowser";
  RegisterClassExW(&wc);
  if (!CreateWindowExW(0, wc.lpszClassName, L"Vessamar", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 50, 540, 780, nullptr,
                       nullptr, instance, nullptr)) {
    return 4;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
