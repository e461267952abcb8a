// The shell with the real App behind it: a Ctrl+D over an item in the (fake) game, or a copy seen
// by the watch, ends as an event on the page's stream; the tray's watch entry and the advanced
// copy setting reach the App's settings. The trade sites are the fakes on loopback.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/startup.h"
#include "json/json.h"
#include "shell/app_link.h"
#include "shell/desktop_shell.h"
#include "shell_fake_desktop.h"
#include "store/files.h"
#include "support/fake_trade_site.h"
#include "support/temp_folder.h"
#include "support/trade_sites.h"

namespace {

using namespace shelltest;

class ShellWithApp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = cache_.path();
    app_ = app::NewApp(dir_, sites_.servers(), app::loadCurrencyRates(dir_));
    link_ = shell::linkApp(*app_);
    shell_ = std::make_unique<shell::DesktopShell>(d_, *link_, "http://127.0.0.1:5000/");
    stream_ = app_->subscribe();
    // The game: Ctrl+C gives the plain text, Ctrl+Alt+C the advanced one, 50 ms later.
    d_.onInput = [this](const std::vector<KeyEvent>& keys) {
      bool alt = false;
      for (const KeyEvent& k : keys) {
        if (k.key == shell::vk::Menu) alt = !k.up;
        if (k.key == shell::vk::C && !k.up) {
          const std::string text = alt ? advanced_ : plain_;
          d_.at(d_.elapsed + 50ms, [this, text] { d_.copy(text); });
        }
      }
    };
    shell_->noteClipboard();
  }

  std::vector<json::Value> events() {
    std::vector<json::Value> out;
    while (auto e = stream_->pop(std::chrono::milliseconds(0))) out.push_back(*json::parseStrict(*e).value);
    return out;
  }

  testsupport::TradeSites sites_;
  testsupport::TempFolder cache_{"orrelin-shell-"};
  FakeDesktop d_;
  std::string dir_;
  std::unique_ptr<app::App> app_;
  std::unique_ptr<shell::AppLink> link_;
  std::unique_ptr<shell::DesktopShell> shell_;
  app::Subscriber stream_;
  const std::string plain_ = testsupport::readItemText("en/boots-rare-dunerunner-sandals.txt");
  const std::string advanced_ = testsupport::readItemText("zh/spear-rare-soaring-spear.txt");
};

TEST_F(ShellWithApp, HotkeyGivesOneItemEventWithTheAdvancedText) {
  ASSERT_TRUE(link_->AdvancedCopy()) << "on by default";
  shell_->hotkeyPressed();
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0]["type"], "item");
  EXPECT_EQ(ev[0]["source"], "hotkey");
  EXPECT_EQ(ev[0]["seq"], 1);
  EXPECT_EQ(ev[0]["text"], advanced_);
  EXPECT_EQ(ev[0]["item"]["name"], "活屍 刀鋒");
}

TEST_F(ShellWithApp, AdvancedCopyOffSendsPlainCtrlC) {
  app_->updateSettings([](app::Config& cfg) { cfg.AdvancedCopy = false; });
  EXPECT_FALSE(link_->AdvancedCopy());
  shell_->hotkeyPressed();
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0]["text"], plain_);
  for (const auto& batch : d_.sent) {
    for (const KeyEvent& k : batch) EXPECT_NE(k.key, shell::vk::Menu);
  }
}

TEST_F(ShellWithApp, NotItemTextFromTheHotkeyIsANotice) {
  d_.onInput = nullptr;  // the mouse was over no item: the clipboard keeps the chat line
  d_.copy("gg");
  shell_->noteClipboard();
  shell_->hotkeyPressed();
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0]["type"], "notice");
  EXPECT_EQ(ev[0]["source"], "hotkey");
  EXPECT_EQ(d_.elapsed, 1200ms);
}

TEST_F(ShellWithApp, WatchFromTheTrayMenu) {
  shell_->toggleWatch();
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], json::Value::object({{"type", "watch"}, {"enabled", true}}));
  EXPECT_TRUE(app_->WatchEnabled());
  EXPECT_NE(store::readFile(dir_ + "/config.json").value_or("").find("\"auto_watch_clipboard\": true"), std::string::npos);

  d_.copy("ordinary text");
  shell_->checkClipboard();
  d_.copy(plain_);
  shell_->checkClipboard();
  shell_->checkClipboard();
  ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0]["type"], "item");
  EXPECT_EQ(ev[0]["source"], "watch");
  EXPECT_EQ(ev[0]["text"], plain_);

  shell_->toggleWatch();
  EXPECT_FALSE(app_->WatchEnabled()) << "twice returns it to where it was";
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(ShellWithApp, CacheFolderAndPreload) {
  EXPECT_EQ(link_->CacheDir(), dir_);
  auto& intl = sites_.intl;
  intl.reset();
  link_->Preload();
  EXPECT_EQ(intl.requestCount("/api/trade2/data/leagues"), 1) << "the configured site's leagues";
  EXPECT_EQ(intl.requestCount("/api/trade2/data/stats"), 1) << "and the English stat list";
}

}  // namespace
