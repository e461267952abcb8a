// The hot-key capture and the clipboard watch against a fake desktop: the keys the game gets,
// how long each wait lasts on the fake clock, what is read from the clipboard and what reaches
// the application.
#include <algorithm>

#include <gtest/gtest.h>

#include "shell/capture.h"
#include "shell/desktop_shell.h"
#include "shell_fake_desktop.h"
#include "support/trade_sites.h"

namespace {

using namespace shelltest;
using shell::vk::C;
using shell::vk::Control;
using shell::vk::LWin;
using shell::vk::Menu;
using shell::vk::RWin;
using shell::vk::Shift;

const std::string kItem = testsupport::readItemText("en/boots-rare-dunerunner-sandals.txt");
const std::string kAdvancedItem = testsupport::readItemText("en/helmet-rare-advanced.txt");
const std::string kZhItem = testsupport::readItemText("zh/wand-rare-dueling-wand.txt");

TEST(SendCtrlC, KeysForEveryStateOfTheModifiers) {
  struct Case {
    const char* name;
    std::set<std::uint16_t> held;                             // at the start
    std::map<std::uint16_t, std::chrono::milliseconds> letGo;  // when the user lets a key go
    bool advanced;
    std::vector<KeyEvent> want;
    std::chrono::milliseconds waited;
  };
  const Case cases[] = {
      {"Ctrl+D released quickly: a whole Ctrl+C", {}, {}, false,
       {down(Control), down(C), up(C), up(Control)}, 0ms},
      {"Ctrl still held: only the C, under the user's Control", {Control}, {}, false, {down(C), up(C)}, 0ms},
      {"advanced copy, Ctrl released", {}, {}, true,
       {down(Control), down(Menu), down(C), up(C), up(Menu), up(Control)}, 0ms},
      {"advanced copy, Ctrl held", {Control}, {}, true, {down(Menu), down(C), up(C), up(Menu)}, 0ms},
      {"Shift let go after 300 ms is waited for", {Shift}, {{Shift, 300ms}}, false,
       {down(Control), down(C), up(C), up(Control)}, 300ms},
      {"Shift held throughout: 1.5 s, then released by a key-up", {Shift}, {}, false,
       {up(Shift), down(Control), down(C), up(C), up(Control)}, 1500ms},
      {"every modifier held, in the order Shift, Alt, Windows keys", {Shift, Menu, LWin, RWin, Control}, {}, true,
       {up(Shift), up(Menu), up(LWin), up(RWin), down(Menu), down(C), up(C), up(Menu)}, 1500ms},
      {"Alt let go, the right Windows key still held", {Menu, RWin}, {{Menu, 100ms}}, false,
       {up(RWin), down(Control), down(C), up(C), up(Control)}, 1500ms},
      {"Control is not waited for", {Control}, {{Control, 500ms}}, false, {down(C), up(C)}, 0ms},
  };
  for (const auto& c : cases) {
    FakeDesktop d;
    d.held = c.held;
    for (const auto& [key, when] : c.letGo) {
      const std::uint16_t k = key;
      d.at(when, [&d, k] { d.held.erase(k); });
    }
    const auto sentKeys = shell::sendCtrlC(d, c.advanced);
    ASSERT_EQ(d.sent.size(), 1u) << c.name << ": one batch";
    EXPECT_EQ(d.sent[0], c.want) << c.name;
    EXPECT_EQ(sentKeys, c.want) << c.name;
    EXPECT_EQ(d.elapsed, c.waited) << c.name;
    for (auto s : d.sleeps) EXPECT_EQ(s, 20ms) << c.name;
  }
}

TEST(SendKeys, AnEmptyListSendsNothing) {
  FakeDesktop d;
  shell::sendKeys(d, {});
  EXPECT_TRUE(d.sent.empty());
  shell::sendKeys(d, {down(C)});
  EXPECT_EQ(d.sent.size(), 1u);
}

TEST(ReadClipboard, LimitsAndConversion) {
  const std::size_t max = shell::kClipboardMaxUnits;
  struct Case {
    const char* name;
    std::u16string units;
    std::string want;
  };
  std::u16string pairAtCut(max - 1, u'x');
  pairAtCut += u"\U0001F48E";  // the pair straddles the cut: its first half is left alone
  const Case cases[] = {
      {"CJK and an astral character", u"物品\r\n\U0001F48E", "物品\r\n\U0001F48E"},
      {"ends at the first zero unit", std::u16string(u"abc\0def", 7), "abc"},
      {"a block without its zero is read to its end", u"no zero", "no zero"},
      {"lone high surrogate", u"a\xD800" u"b", "a\uFFFD" "b"},
      {"lone low surrogate at the end", u"a\xDC00", "a\uFFFD"},
      {"surrogates in the wrong order", u"\xDC00\xD800", "\uFFFD\uFFFD"},
      {"exactly the limit", std::u16string(max, u'x'), std::string(max, 'x')},
      {"over the limit is cut there", std::u16string(max + 5, u'y'), std::string(max, 'y')},
      {"a pair cut in half by the limit", pairAtCut, std::string(max - 1, 'x') + "\uFFFD"},
  };
  for (const auto& c : cases) {
    FakeDesktop d;
    d.copyUnits(c.units);
    EXPECT_EQ(shell::readClipboard(d), c.want) << c.name;
    EXPECT_EQ(d.openCount, 0) << c.name << ": closed again";
    EXPECT_TRUE(d.sleeps.empty()) << c.name;
  }
}

TEST(ReadClipboard, LockedOrEmptyClipboard) {
  struct Case {
    const char* name;
    int openFailures;
    bool hasText;
    bool lockFails;
    std::string want;
    int attempts;
    std::chrono::milliseconds waited;
  };
  const Case cases[] = {
      {"free at once", 0, true, false, "text", 1, 0ms},
      {"held by another program for 9 attempts", 9, true, false, "text", 10, 270ms},
      {"held for all 10 attempts", 10, true, false, "", 10, 300ms},
      {"no Unicode text", 0, false, false, "", 1, 0ms},
      {"the text cannot be locked", 0, true, true, "", 1, 0ms},
  };
  for (const auto& c : cases) {
    FakeDesktop d;
    d.copy("text");
    d.openFailures = c.openFailures;
    d.hasText = c.hasText;
    d.lockFails = c.lockFails;
    EXPECT_EQ(shell::readClipboard(d), c.want) << c.name;
    EXPECT_EQ(d.openAttempts, c.attempts) << c.name;
    EXPECT_EQ(d.elapsed, c.waited) << c.name;
    EXPECT_EQ(d.openCount, 0) << c.name << ": closed on every way out, and only when opened";
  }
}

// A shell over the fake desktop and application, with the game as the foreground program: it
// answers Ctrl+C (Ctrl+Alt+C: the advanced text) after copyDelay by putting its text on the
// clipboard.
struct Rig {
  FakeDesktop d;
  FakeApp app;
  shell::DesktopShell shell{d, app, "http://127.0.0.1:5000/"};
  std::chrono::milliseconds copyDelay = 100ms;
  bool gameAnswers = true;
  std::string plain = kItem, advanced = kAdvancedItem;
  std::vector<bool> copiesAsked;  // advanced or not, per copy the game was asked for

  Rig() {
    d.onInput = [this](const std::vector<KeyEvent>& keys) {
      bool ctrl = d.held.count(Control) != 0, alt = false, copy = false;
      for (const KeyEvent& k : keys) {
        if (k.key == Control) ctrl = !k.up;
        if (k.key == Menu) alt = !k.up;
        if (k.key == C && !k.up && ctrl) {
          copy = true;
          copiesAsked.push_back(alt);
        }
      }
      if (!copy || !gameAnswers) return;
      const std::string text = copiesAsked.back() ? advanced : plain;
      d.at(d.elapsed + copyDelay, [this, text] { d.copy(text); });
    };
    shell.noteClipboard();
  }
};

TEST(HotkeyPressed, CopiesTheHoveredItemAndRaisesThePage) {
  Rig r;
  const WindowHandle page = r.d.addWindow("Vessamar", /*minimised=*/true);
  r.shell.hotkeyPressed();
  ASSERT_EQ(r.app.handed.size(), 1u);
  EXPECT_EQ(r.app.handed[0], (FakeApp::Handed{kItem, "hotkey"}));
  EXPECT_EQ(r.copiesAsked, std::vector<bool>{false});
  // The copy lands at 100 ms, the third poll (120 ms) sees it, 30 ms more for the game to finish.
  EXPECT_EQ(r.d.elapsed, 150ms);
  EXPECT_EQ(r.shell.lastSeen(), r.d.seq) << "the watch must not report this copy again";
  EXPECT_EQ(r.d.windows[page].restores, 1);
  EXPECT_EQ(r.d.windows[page].raises, 1);
  EXPECT_TRUE(r.d.starts.empty());
}

TEST(HotkeyPressed, AdvancedCopyAsksForTheAdvancedText) {
  Rig r;
  r.app.advanced = true;
  r.shell.hotkeyPressed();
  EXPECT_EQ(r.copiesAsked, std::vector<bool>{true});
  ASSERT_EQ(r.app.handed.size(), 1u);
  EXPECT_EQ(r.app.handed[0].text, kAdvancedItem);
}

TEST(HotkeyPressed, WhenTheGameDoesNotCopy) {
  struct Case {
    const char* name;
    bool gameAnswers;
    int lockedOpens;  // opens failing once the copy is there
    std::string want;
    std::chrono::milliseconds elapsed;
  };
  const Case cases[] = {
      // Over empty space the game copies nothing: 30 polls of 40 ms, then the clipboard as it is.
      {"no change within 1.2 s", false, 0, "ordinary text", 1200ms},
      // The first read after the change gives nothing (10 attempts, 300 ms); the final re-read has it.
      {"clipboard locked for 10 attempts", true, 10, kItem, 150ms + 300ms},
  };
  for (const auto& c : cases) {
    Rig r;
    r.d.copy("ordinary text");
    r.shell.noteClipboard();
    r.gameAnswers = c.gameAnswers;
    if (c.lockedOpens) {
      r.d.at(r.copyDelay, [&r, n = c.lockedOpens] { r.d.openFailures = n; });
    }
    r.shell.hotkeyPressed();
    ASSERT_EQ(r.app.handed.size(), 1u) << c.name;
    EXPECT_EQ(r.app.handed[0], (FakeApp::Handed{c.want, "hotkey"})) << c.name << ": handed on whatever it is";
    EXPECT_EQ(r.d.elapsed, c.elapsed) << c.name;
    EXPECT_EQ(r.d.openedURLs.size(), 1u) << c.name << ": the page still comes up (no browser here)";
  }
}

TEST(HotkeyPressed, ADesktopWithChangeNoticesReadsOnTheNotice) {
  struct Case {
    const char* name;
    bool gameAnswers;
    std::string want;
    std::chrono::milliseconds elapsed;
  };
  const Case cases[] = {
      // The copy lands at 100 ms: read 30 ms later, with no poll rounding it up to 120 ms.
      {"the game copies", true, kItem, 130ms},
      // The wait ends at the same 1.2 s the polls would take.
      {"no copy", false, "ordinary text", 1200ms},
  };
  for (const auto& c : cases) {
    Rig r;
    r.d.changeNotices = true;
    r.d.copy("ordinary text");
    r.shell.noteClipboard();
    r.gameAnswers = c.gameAnswers;
    r.shell.hotkeyPressed();
    ASSERT_EQ(r.app.handed.size(), 1u) << c.name;
    EXPECT_EQ(r.app.handed[0], (FakeApp::Handed{c.want, "hotkey"})) << c.name;
    EXPECT_EQ(r.d.elapsed, c.elapsed) << c.name;
    EXPECT_EQ(r.d.noticeWaits, std::vector<std::chrono::milliseconds>{1200ms}) << c.name;
    EXPECT_EQ(std::count(r.d.sleeps.begin(), r.d.sleeps.end(), 40ms), 0) << c.name << ": no polling";
  }
}

TEST(HotkeyPressed, ANotItemClipboardStillReachesTheApplication) {
  Rig r;
  r.plain = "hello from the chat";
  r.shell.hotkeyPressed();
  ASSERT_EQ(r.app.handed.size(), 1u);
  EXPECT_EQ(r.app.handed[0], (FakeApp::Handed{"hello from the chat", "hotkey"}));
}

TEST(CheckClipboard, WatchOnReportsEachItemCopyOnce) {
  Rig r;
  r.app.watch = true;
  r.shell.checkClipboard();
  EXPECT_TRUE(r.app.handed.empty()) << "nothing copied since the start";

  r.d.copy("just some words");
  r.shell.checkClipboard();
  EXPECT_TRUE(r.app.handed.empty()) << "ordinary text is ignored without a message";

  r.d.copy(kZhItem);
  r.shell.checkClipboard();
  r.shell.checkClipboard();
  ASSERT_EQ(r.app.handed.size(), 1u);
  EXPECT_EQ(r.app.handed[0], (FakeApp::Handed{kZhItem, "watch"}));
  EXPECT_TRUE(r.d.openedURLs.empty() && r.d.starts.empty()) << "the watch does not bring the page up";
}

TEST(CheckClipboard, WatchOffFollowsTheClipboard) {
  Rig r;
  r.d.copy(kItem);
  r.shell.checkClipboard();
  EXPECT_EQ(r.shell.lastSeen(), r.d.seq);
  r.app.watch = true;
  r.shell.checkClipboard();
  EXPECT_TRUE(r.app.handed.empty()) << "what was copied while the watch was off is never reported";
  EXPECT_EQ(r.d.reads, 0);
}

TEST(CheckClipboard, OverlappingChecksHandleAChangeOnce) {
  Rig r;
  r.app.watch = true;
  r.d.copy(kItem);
  r.d.openFailures = 2;  // the first check waits on a held clipboard...
  r.d.at(10ms, [&r] { r.shell.checkClipboard(); });  // ...while a second tick looks
  r.shell.checkClipboard();
  ASSERT_EQ(r.app.handed.size(), 1u);
  EXPECT_EQ(r.d.reads, 1);
}

TEST(CheckClipboard, NoSecondReportOfTheCaptureOwnCopy) {
  Rig r;
  r.app.watch = true;
  // Timer ticks while the capture polls: right after the game's copy, and after the settle.
  r.d.at(110ms, [&r] { r.shell.checkClipboard(); });
  r.d.at(140ms, [&r] { r.shell.checkClipboard(); });
  r.shell.hotkeyPressed();
  r.shell.checkClipboard();  // the next tick after the capture
  ASSERT_EQ(r.app.handed.size(), 1u);
  EXPECT_EQ(r.app.handed[0].source, "hotkey");

  // The watch still reports the next copy made by someone else.
  r.d.copy(kZhItem);
  r.shell.checkClipboard();
  ASSERT_EQ(r.app.handed.size(), 2u);
  EXPECT_EQ(r.app.handed[1], (FakeApp::Handed{kZhItem, "watch"}));
}

TEST(OnTimer, SkipsTicksWhileTheLastCheckRuns) {
  Rig r;
  r.app.watch = true;
  r.d.copy(kItem);
  r.d.openFailures = 3;  // a slow read: ticks arrive meanwhile
  r.d.at(30ms, [&r] { r.shell.onTimer(); });
  r.d.at(60ms, [&r] { r.shell.onTimer(); });
  r.shell.onTimer();
  r.shell.onTimer();  // before the first task even ran
  EXPECT_EQ(r.d.tasksStarted, 1);
  r.d.runTasks();
  EXPECT_EQ(r.d.tasksStarted, 1) << "no tick of the slow check started another";
  EXPECT_EQ(r.app.handed.size(), 1u);

  r.d.copy(kZhItem);
  r.shell.onTimer();
  EXPECT_EQ(r.d.tasksStarted, 2) << "once it ended, the next tick checks again";
  r.d.runTasks();
  EXPECT_EQ(r.app.handed.size(), 2u);
}

TEST(OnHotkey, EachPressIsACaptureOfItsOwn) {
  Rig r;
  r.shell.onHotkey();
  r.shell.onHotkey();
  EXPECT_TRUE(r.d.sent.empty()) << "the window procedure only starts the tasks";
  r.d.runTasks();
  EXPECT_EQ(r.copiesAsked.size(), 2u);
  EXPECT_EQ(r.app.handed.size(), 2u);
}

TEST(MenuAndStart, WatchToggleAndPreload) {
  Rig r;
  r.shell.toggleWatch();
  r.shell.toggleWatch();
  EXPECT_EQ(r.app.watchSets, (std::vector<bool>{true, false})) << "twice returns it to where it was";
  r.shell.startPreload();
  EXPECT_EQ(r.app.preloads, 0) << "the preload runs on a task of its own";
  r.d.runTasks();
  EXPECT_EQ(r.app.preloads, 1);
}

}  // namespace
