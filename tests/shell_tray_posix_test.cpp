// The Linux tray's menu against the fake desktop and app: its entries, the watch entry's mark
// following the setting from either side, the quit path, and the icon's pixels.
#include <gtest/gtest.h>

#include "shell/posix/tray_menu.h"
#include "shell/shell_assets.h"
#include "shell/tray_host.h"
#include "shell_fake_desktop.h"

namespace {

using shell::TrayEntry;
using shelltest::FakeApp;
using shelltest::FakeDesktop;

struct FakeView : shell::TrayView {
  std::vector<bool> marks;
  int quits = 0;
  void setWatchChecked(bool on) override { marks.push_back(on); }
  void quit() override { ++quits; }
};

struct Tray {
  FakeDesktop desktop;
  FakeApp app;
  shell::DesktopShell shell{desktop, app, "http://127.0.0.1:8765/", {.browsersOnPath = true}};
  FakeView view;
  shell::TrayMenu menu{shell, view};
};

TEST(TrayMenu, TheWindowsEntriesInTheirOrder) {
  const auto& e = shell::trayEntries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].id, shell::kMenuOpen);
  EXPECT_EQ(e[0].text, "開啟查價視窗");
  EXPECT_EQ(e[0].kind, TrayEntry::Kind::plain);
  EXPECT_EQ(e[1].id, shell::kMenuWatch);
  EXPECT_EQ(e[1].text, "自動監聽剪貼簿");
  EXPECT_EQ(e[1].kind, TrayEntry::Kind::check);
  EXPECT_EQ(e[2].kind, TrayEntry::Kind::separator);
  EXPECT_EQ(e[3].id, shell::kMenuQuit);
  EXPECT_EQ(e[3].text, "結束");
  EXPECT_EQ(e[3].kind, TrayEntry::Kind::plain);
}

TEST(TrayMenu, OpenRaisesThePageAndQuitEndsTheLoopOnly) {
  Tray t;
  const auto page = t.desktop.addWindow("Vessamar", true);
  t.menu.activate(shell::kMenuOpen);
  EXPECT_EQ(t.desktop.windows[page].raises, 1);
  EXPECT_EQ(t.desktop.windows[page].restores, 1);
  EXPECT_EQ(t.view.quits, 0);
  t.menu.activate(shell::kMenuQuit);
  EXPECT_EQ(t.view.quits, 1);
  EXPECT_TRUE(t.app.watchSets.empty());
  EXPECT_TRUE(t.desktop.starts.empty());
}

TEST(TrayMenu, AClickOnTheMarkSetsTheWatchAndTheEchoedMarkDoesNot) {
  Tray t;
  t.menu.watchToggled(true);  // the user's click: the mark went on
  EXPECT_EQ(t.app.watchSets, std::vector<bool>{true});
  t.menu.syncWatch();         // the App's watch event comes back
  ASSERT_EQ(t.view.marks, std::vector<bool>{true});
  t.menu.watchToggled(true);  // GTK reports the mark it was given: no second change
  EXPECT_EQ(t.app.watchSets, std::vector<bool>{true});
  t.menu.watchToggled(false);
  EXPECT_EQ(t.app.watchSets, (std::vector<bool>{true, false}));
}

TEST(TrayMenu, ThePageTurningTheWatchMovesTheMarkToTheSettingAsItIsNow) {
  Tray t;
  t.app.watch = true;  // the page turned it on ...
  t.menu.syncWatch();
  t.app.watch = false;  // ... and off again before the first event was handled
  t.menu.syncWatch();
  t.menu.syncWatch();
  EXPECT_EQ(t.view.marks, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(t.app.watchSets.empty()) << "following the page never sets the watch";
}

TEST(TrayMenu, OnlyWatchEventsOfTheStreamCount) {
  struct Case {
    std::string_view event;
    bool watch;
  } cases[] = {
      {R"({"enabled":true,"type":"watch"})", true},
      {R"({"enabled":false,"type":"watch"})", true},
      {R"({"type":"item","source":"watch"})", false},
      {R"({"message":"watch","type":"notice"})", false},
      {R"({"type":1})", false},
      {R"(["watch"])", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::isWatchEvent(c.event), c.watch) << c.event;
}

TEST(TrayIcon, The32PixelImageTopDownAsRgba) {
  const auto image = shell::chooseIconImage(*embed::shell_file("orrelin.ico"));
  ASSERT_TRUE(image);
  const auto rgba = shell::iconRgba(*image);
  ASSERT_TRUE(rgba);
  ASSERT_EQ(rgba->size, 32);
  ASSERT_EQ(rgba->pixels.size(), 32u * 32 * 4);
  auto px = [&](int x, int y, int c) { return static_cast<unsigned char>(rgba->pixels[(y * 32 + x) * 4 + c]); };
  // The same image, read from the bitmap's bottom-up BGRA rows.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const std::size_t at = 40 + (static_cast<std::size_t>(31 - y) * 32 + x) * 4;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(px(x, y, c), static_cast<unsigned char>((*image)[at + 2 - c]));
      ASSERT_EQ(px(x, y, 3), static_cast<unsigned char>((*image)[at + 3]));
    }
  }
  EXPECT_EQ(px(0, 0, 3), 0) << "a transparent corner";
  EXPECT_GT(px(10, 16, 0), 200) << "amber left of the bar: red high";
  EXPECT_LT(px(10, 16, 2), 80) << "and blue low";
}

TEST(TrayIcon, OtherImagesAreRefused) {
  const std::string good(*shell::chooseIconImage(*embed::shell_file("orrelin.ico")));
  auto patched = [&](std::size_t at, char v) {
    std::string s = good;
    s[at] = v;
    return s;
  };
  const std::string cases[] = {
      "",
      good.substr(0, 39),
      good.substr(0, 40 + 32 * 32 * 4 - 1),  // the last pixel cut
      patched(0, 12),                          // not a 40-byte header
      patched(8, 32),                          // height without the mask: not square
      patched(14, 24),                         // 24 bits per pixel
      patched(4, 0),                           // no width
  };
  for (const auto& c : cases) EXPECT_FALSE(shell::iconRgba(c)) << c.size();
}

}  // namespace
