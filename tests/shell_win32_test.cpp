// The Windows desktop behind the shell's logic, run under Wine: the clipboard read with its limits,
// the tray icon made from the built-in file, command lines split back by the system's own parser,
// processes, files under a Chinese folder name, and a window found, minimised and restored.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "shell/capture.h"
#include "shell/command_line.h"
#include "shell/launcher.h"
#include "shell/win32/desktop_win32.h"
#include "shell/win32/icon_win32.h"
#include "platform/platform.h"

namespace {

// A window of this test's own, owner of what it puts on the clipboard (a clipboard emptied
// without an owner refuses new data).
HWND ownWindow(const wchar_t* title, DWORD style = 0) {
  static bool registered = false;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!registered) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"OrrelinShellTest";
    RegisterClassExW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, L"OrrelinShellTest", title, style, 10, 10, 200, 100, nullptr, nullptr, instance, nullptr);
}

// Puts the units on the clipboard as CF_UNICODETEXT: terminated by a zero unless noZero, which
// leaves the memory block exactly the size of the units.
void putUnits(HWND owner, const std::u16string& units, bool noZero = false) {
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  const std::size_t count = units.size() + (noZero ? 0 : 1);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, count * sizeof(char16_t));
  ASSERT_NE(mem, nullptr);
  auto* p = static_cast<char16_t*>(GlobalLock(mem));
  std::copy(units.begin(), units.end(), p);
  if (!noZero) p[units.size()] = 0;
  GlobalUnlock(mem);
  EXPECT_NE(SetClipboardData(CF_UNICODETEXT, mem), nullptr);
  CloseClipboard();
}

TEST(Win32Desktop, ReadsTheClipboardWithItsLimits) {
  shell::Win32Desktop d;
  HWND owner = ownWindow(L"clipboard owner");
  ASSERT_NE(owner, nullptr);
  const std::uint32_t before = d.clipboardSequence();
  putUnits(owner, u"物品種類: 長矛\r\n稀有度: 稀有");
  EXPECT_NE(d.clipboardSequence(), before) << "every change moves the sequence number";
  EXPECT_EQ(shell::readClipboard(d), "物品種類: 長矛\r\n稀有度: 稀有");

  putUnits(owner, u"a\xD800" u"b\xDC00");
  EXPECT_EQ(shell::readClipboard(d), "a\uFFFD" "b\uFFFD") << "unpaired surrogates";

  putUnits(owner, std::u16string(shell::kClipboardMaxUnits + 7, u'x'));
  EXPECT_EQ(shell::readClipboard(d), std::string(shell::kClipboardMaxUnits, 'x'));

  // A block without its zero is read no further than its end (Wine even writes a zero over its
  // last unit, so the text may lose that one).
  putUnits(owner, u"no zero at the end", /*noZero=*/true);
  const std::string unterminated = shell::readClipboard(d);
  EXPECT_GE(unterminated.size(), 17u);
  EXPECT_LE(unterminated.size(), 18u);
  EXPECT_EQ(std::string("no zero at the end").rfind(unterminated, 0), 0u) << unterminated;

  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(shell::readClipboard(d), "") << "no text on the clipboard";

  // Held open by this thread's window, the clipboard still opens for the same thread; another
  // thread must wait, and gets nothing after its ten attempts.
  ASSERT_TRUE(OpenClipboard(owner));
  std::string fromOther = "unset";
  DWORD took = 0;
  std::thread other([&] {
    const DWORD t0 = GetTickCount();
    fromOther = shell::readClipboard(d);
    took = GetTickCount() - t0;
  });
  other.join();
  CloseClipboard();
  EXPECT_EQ(fromOther, "");
  EXPECT_GE(took, 250u) << "ten attempts 30 ms apart";
  DestroyWindow(owner);
}

TEST(Win32Desktop, TrayIconIsTheBuiltIn32PixelImage) {
  HICON icon = shell::loadIcon();
  ASSERT_NE(icon, nullptr);
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  ASSERT_NE(info.hbmColor, nullptr);
  BITMAP bm = {};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, 32);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 32;
  bi.bmiHeader.biHeight = -32;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  DWORD px[32 * 32] = {};
  HDC dc = GetDC(nullptr);
  ASSERT_EQ(GetDIBits(dc, info.hbmColor, 0, 32, px, &bi, DIB_RGB_COLORS), 32);
  ReleaseDC(nullptr, dc);
  auto rgb = [&](int x, int y) { return px[y * 32 + x] & 0xFFFFFF; };
  auto red = [](DWORD c) { return (c >> 16) & 0xFF; };
  auto green = [](DWORD c) { return (c >> 8) & 0xFF; };
  EXPECT_GT(red(rgb(10, 16)), 200u) << "amber left of the bar, so not the standard icon";
  EXPECT_GT(green(rgb(10, 16)), 120u);
  EXPECT_LT(red(rgb(16, 16)), 80u) << "the dark bar in the middle";
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

TEST(Win32Desktop, CommandLinesSplitBackIntoTheSameArguments) {
  const std::vector<std::string> args = {
      "--app=http://127.0.0.1:5000/",
      "--user-data-dir=C:\\Users\\王 小明\\AppData\\Local\\Orrelin\\browser-profile",
      "",
      "say \"hi\"",
      "C:\\trailing\\",
      "C:\\with space\\",
      "a\\\\\"b",
      "tab\there",
  };
  const std::string line = shell::windowsCommandLine("C:\\Program Files\\Edge\\msedge.exe", args);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(platform::fsPath(line).wstring().c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(argc, static_cast<int>(args.size()) + 1);
  EXPECT_EQ(platform::utf8Path(std::filesystem::path(argv[0])), "C:\\Program Files\\Edge\\msedge.exe");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(platform::utf8Path(std::filesystem::path(argv[i + 1])), args[i]) << i;
  LocalFree(argv);
}

TEST(Win32Desktop, StartsAndWaitsForAProcess) {
  shell::Win32Desktop d;
  const std::string cmd = *d.getEnv("SystemRoot") + "\\system32\\cmd.exe";
  auto p = d.startProcess(cmd, {"/c", "exit 3"});
  ASSERT_TRUE(p);
  d.waitProcess(*p);  // returns once it ended
  EXPECT_FALSE(d.startProcess("C:\\no such folder\\msedge.exe", {"--no-first-run"}));
}

TEST(Win32Desktop, FilesUnderAChineseFolderName) {
  shell::Win32Desktop d;
  const std::string base = platform::utf8Path(std::filesystem::temp_directory_path()) + "\\orrelin 殼層 測試";
  const std::string deep = shell::joinPath(d, base, {"Orrelin", "browser-profile"});
  EXPECT_EQ(d.fileStatus(deep).exists, false);
  EXPECT_TRUE(d.createFolders(deep));
  EXPECT_TRUE(d.createFolders(deep)) << "an existing folder is success";
  EXPECT_TRUE(d.fileStatus(deep).exists);
  EXPECT_TRUE(d.fileStatus(deep).directory);
  const std::string file = shell::joinPath(d, base, {"msedge.exe"});
  CloseHandle(CreateFileW(platform::fsPath(file).wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  EXPECT_TRUE(d.fileStatus(file).exists);
  EXPECT_FALSE(d.fileStatus(file).directory);
  std::error_code ec;
  std::filesystem::remove_all(platform::fsPath(base), ec);
}

TEST(Win32Desktop, FindsMinimisesAndRestoresAWindow) {
  shell::Win32Desktop d;
  HWND w = ownWindow(L"Orrelin 測試視窗", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_NE(w, nullptr);
  const shell::WindowHandle h = d.findWindow("Orrelin 測試視窗");
  EXPECT_EQ(h, reinterpret_cast<shell::WindowHandle>(w));
  EXPECT_EQ(d.findWindow("Orrelin 測試"), 0u) << "the whole title must match";
  ShowWindow(w, SW_MINIMIZE);
  EXPECT_TRUE(d.isMinimised(h));
  shell::bringToFront(d, h);
  EXPECT_FALSE(d.isMinimised(h));
  DestroyWindow(w);
}

}  // namespace
