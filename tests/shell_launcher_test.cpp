// Finding the browser and opening, raising or restoring the page's window, against a fake
// desktop with Windows-like paths.
#include <gtest/gtest.h>

#include "shell/desktop_shell.h"
#include "shell/launcher.h"
#include "shell_fake_desktop.h"

namespace {

using namespace shelltest;

// Checks how the browser is found and how the page's window is opened, raised or left alone,
// through shell::findBrowser and DesktopShell::launchUI. A browser exists here when a test enters
// its path in the fake's files map, and the results are read back from the fake's records of
// starts, opened URLs, window counts and queued tasks. launchUI itself just queues the waiting and
// raising, so their effects show after runTasks. The clock stands still unless a task sleeps or a
// test adds to elapsed directly.
const std::string kX86 = "C:\\Program Files (x86)";
const std::string kPF = "C:\\Program Files";
const std::string kLocal = "C:\\Users\\王小明\\AppData\\Local";
// These paths are joined from the folder strings above during static initialisation, which runs in
// order of definition within one source file. The folders must therefore stay above them.
const std::string kEdgeX86 = kX86 + "\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kEdgePF = kPF + "\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kEdgeLocal = kLocal + "\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kChromePF = kPF + "\\Google\\Chrome\\Application\\chrome.exe";
const std::string kChromeX86 = kX86 + "\\Google\\Chrome\\Application\\chrome.exe";
const std::string kChromeLocal = kLocal + "\\Google\\Chrome\\Application\\chrome.exe";

// PATH is left out on purpose: tests that need it add it, so the other searches end after the
// three folders.
std::map<std::string, std::string> standardEnv() {
  return {{"ProgramFiles(x86)", kX86}, {"ProgramFiles", kPF}, {"LOCALAPPDATA", kLocal}};
}

TEST(FindBrowser, SearchOrder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::map<std::string, bool> files;  // path -> is a directory
    std::optional<std::string> want;
  };
  const auto env = standardEnv();
  // Works on a copy and overwrites by key, so a case can blank a standard variable as well as add
  // PATH.
  auto envWith = [&](std::map<std::string, std::string> more) {
    auto e = env;
    for (auto& [k, v] : more) e[k] = v;
    return e;
  };
  // Edge is looked for in its folders and on PATH before Chrome is considered. Edge prefers the
  // x86 folder, Chrome the plain Program Files one. In the empty variable's row a file sits at the
  // bare relative path, so a search that joined an empty folder to the rest would pick it instead
  // of kEdgePF.
  const Case cases[] = {
      {"Edge under both Program Files folders: the x86 one", env, {{kEdgeX86, false}, {kEdgePF, false}}, kEdgeX86},
      {"Edge only under the user's folder", env, {{kEdgeLocal, false}, {kChromePF, false}}, kEdgeLocal},
      {"no Edge, Chrome under both: the Program Files one", env, {{kChromeX86, false}, {kChromePF, false}}, kChromePF},
      {"Chrome only under the user's folder", env, {{kChromeLocal, false}}, kChromeLocal},
      {"a folder named msedge.exe is skipped", env, {{kEdgeX86, true}, {kEdgePF, false}}, kEdgePF},
      {"an empty variable is skipped like an unset one", envWith({{"ProgramFiles(x86)", ""}}),
       {{"Microsoft\\Edge\\Application\\msedge.exe", false}, {kEdgePF, false}}, kEdgePF},
      {"unset variables", {}, {{kEdgePF, false}}, std::nullopt},
      {"Edge on PATH before Chrome in Program Files", envWith({{"PATH", "C:\\Tools;D:\\Edge"}}),
       {{"D:\\Edge\\msedge.exe", false}, {kChromePF, false}}, "D:\\Edge\\msedge.exe"},
      {"PATH: empty and quoted entries", envWith({{"PATH", ";;\"C:\\My Tools\";"}}),
       {{"C:\\My Tools\\chrome.exe", false}}, "C:\\My Tools\\chrome.exe"},
      {"PATH: a directory named chrome.exe is skipped", envWith({{"PATH", "C:\\A;C:\\B\\"}}),
       {{"C:\\A\\chrome.exe", true}, {"C:\\B\\chrome.exe", false}}, "C:\\B\\chrome.exe"},
      {"a folder value ending in a separator", {{"ProgramFiles", "D:\\"}},
       {{"D:\\Microsoft\\Edge\\Application\\msedge.exe", false}}, "D:\\Microsoft\\Edge\\Application\\msedge.exe"},
      {"nothing installed", envWith({{"PATH", "C:\\Windows"}}), {}, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeDesktop d;
    d.env = c.env;
    d.files = c.files;
    EXPECT_EQ(shell::findBrowser(d), c.want) << c.name;
  }
}

TEST(FindBrowser, LooksInExactlyThisOrder) {
  FakeDesktop d;
  d.env = standardEnv();
  d.env["PATH"] = "C:\\Windows;C:\\Tools";
  EXPECT_EQ(shell::findBrowser(d), std::nullopt);
  // Nothing is installed, so the search runs to its end: three folders and two PATH entries for
  // each of two browsers make ten lookups. The fake notes a path even when it is absent, so
  // comparing the whole list also catches a repeated or extra lookup.
  const std::vector<std::string> want = {
      kEdgeX86, kEdgePF, kEdgeLocal, "C:\\Windows\\msedge.exe", "C:\\Tools\\msedge.exe",
      kChromePF, kChromeX86, kChromeLocal, "C:\\Windows\\chrome.exe", "C:\\Tools\\chrome.exe",
  };
  EXPECT_EQ(d.statted, want);
}

// The shell is built from d, app and url, and members are initialised in order of declaration, so
// it must stay last. The variables are set in the constructor's body, after the shell exists,
// which works because the search happens at launchUI. No browser is installed until a test asks
// for one.
struct Rig {
  FakeDesktop d;
  FakeApp app;
  const std::string url = "http://127.0.0.1:5000/";
  shell::DesktopShell shell{d, app, url};
  Rig() { d.env = standardEnv(); }
  void installEdge() { d.files[kEdgeX86] = false; }
};

// Linux: browsers by name on PATH, in their fixed order, never Windows' folders.
TEST(LaunchUI, BrowsersOnPath) {
  struct Case {
    const char* name;
    std::map<std::string, bool> files;
    std::optional<std::string> want;
  };
  // The name decides before the folder does: in the second row brave-browser lies in the first
  // PATH entry, yet google-chrome-stable from the last one wins.
  const Case cases[] = {
      {"chromium before all others", {{"/opt/b/chromium", false}, {"/usr/bin/google-chrome", false}},
       "/opt/b/chromium"},
      {"an earlier PATH entry does not beat an earlier name",
       {{"/usr/local/bin/brave-browser", false}, {"/usr/bin/google-chrome-stable", false}},
       "/usr/bin/google-chrome-stable"},
      {"edge, then brave", {{"/usr/bin/microsoft-edge", false}, {"/usr/bin/brave-browser", false}},
       "/usr/bin/microsoft-edge"},
      {"a directory named chromium is skipped", {{"/usr/local/bin/chromium", true}, {"/usr/bin/chromium", false}},
       "/usr/bin/chromium"},
      {"msedge.exe means nothing here", {{"/usr/bin/msedge.exe", false}}, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeDesktop d;
    FakeApp app;
    app.cacheDir = "/home/王 小明/.cache/orrelin";
    d.separator = '/';
    d.listSeparator = ':';
    d.env = standardEnv();
    // The empty entry between the two colons must be passed over without ending the search; the
    // first case finds its browser in the entry right after it.
    d.env["PATH"] = "/usr/local/bin::/opt/b:/usr/bin";
    d.files = c.files;
    // Windows' Edge is present and its folder variables are set, so a search that ignored
    // browsersOnPath would start it and fail the cases.
    d.files[kEdgeX86] = false;
    shell::DesktopShell shell{d, app, "http://127.0.0.1:5000/", {.browsersOnPath = true}};
    shell.launchUI(false);
    if (!c.want) {
      EXPECT_TRUE(d.starts.empty()) << c.name;
      EXPECT_EQ(d.openedURLs, std::vector<std::string>{"http://127.0.0.1:5000/"}) << c.name << ": xdg-open";
      continue;
    }
    // An assertion that stops the test, because the next lines index into starts.
    ASSERT_EQ(d.starts.size(), 1u) << c.name;
    EXPECT_EQ(d.starts[0].exe, *c.want) << c.name;
    EXPECT_EQ(d.starts[0].args[2], "--user-data-dir=/home/王 小明/.cache/orrelin/browser-profile") << c.name;
  }
}

TEST(LaunchUI, NoBrowserOnlyRaisesAnOpenWindow) {
  FakeDesktop d;
  FakeApp app;
  d.env = standardEnv();
  // Edge is installed, so the missing start below comes from openBrowser being false and not from
  // a failed search.
  d.files[kEdgeX86] = false;
  shell::DesktopShell shell{d, app, "http://127.0.0.1:5000/", {.openBrowser = false}};
  shell.launchUI(true);
  EXPECT_TRUE(d.starts.empty());
  EXPECT_TRUE(d.openedURLs.empty());
  EXPECT_EQ(d.tasksStarted, 0) << "no raise task for a window nobody opens";
  // The same shell is asked again once a window exists: without permission to open a browser it
  // must still restore and raise.
  const WindowHandle page = d.addWindow("Vessamar", /*minimised=*/true);
  shell.launchUI(true);
  EXPECT_EQ(d.windows[page].restores, 1);
  EXPECT_EQ(d.windows[page].raises, 1);
  EXPECT_TRUE(d.starts.empty());
}

TEST(LaunchUI, AnOpenPageWindow) {
  for (bool raise : {true, false}) {
    Rig r;
    r.installEdge();
    const WindowHandle page = r.d.addWindow("Vessamar", /*minimised=*/true);
    // A decoy with another title: if the shell looked for this one, the page's counts would stay
    // at 0 in the raising round.
    r.d.addWindow("Orrelin");
    r.shell.launchUI(raise);
    const auto& w = r.d.windows[page];
    EXPECT_EQ(w.restores, raise ? 1 : 0) << raise;
    EXPECT_EQ(w.raises, raise ? 1 : 0) << raise;
    EXPECT_EQ(w.minimised, !raise) << raise << ": the start-up call leaves an open window untouched";
    EXPECT_TRUE(r.d.starts.empty()) << "an open page is never opened a second time";
    EXPECT_TRUE(r.d.openedURLs.empty());
  }
}

TEST(LaunchUI, ARaisedWindowThatIsNotMinimisedIsOnlyBroughtForward) {
  Rig r;
  const WindowHandle page = r.d.addWindow("Vessamar");
  r.shell.launchUI(true);
  EXPECT_EQ(r.d.windows[page].restores, 0);
  EXPECT_EQ(r.d.windows[page].raises, 1);
}

TEST(LaunchUI, StartsTheBrowserWithItsFiveArguments) {
  Rig r;
  r.installEdge();
  // The space in the folder must reach the argument list unquoted, since quoting belongs to the
  // building of the command line.
  r.app.cacheDir = "C:\\Users\\王 小明\\AppData\\Local\\Orrelin";
  r.shell.launchUI(false);
  ASSERT_EQ(r.d.starts.size(), 1u);
  EXPECT_EQ(r.d.starts[0].exe, kEdgeX86);
  const std::string profile = "C:\\Users\\王 小明\\AppData\\Local\\Orrelin\\browser-profile";
  EXPECT_EQ(r.d.starts[0].args, (std::vector<std::string>{"--app=http://127.0.0.1:5000/", "--window-size=540,780",
                                                         "--user-data-dir=" + profile, "--no-first-run",
                                                         "--no-default-browser-check"}));
  EXPECT_EQ(r.d.createdFolders, std::vector<std::string>{profile});
  EXPECT_EQ(r.d.tasksStarted, 1) << "only the wait task: nothing to raise";
  r.d.runTasks();
  EXPECT_EQ(r.d.waited.size(), 1u) << "the browser process is waited for, so its handle is released";
  EXPECT_TRUE(r.d.openedURLs.empty());
}

TEST(LaunchUI, RaisesTheNewWindowAsSoonAsItAppears) {
  Rig r;
  r.installEdge();
  WindowHandle page = 0;
  // Runs inside startProcess, at 0 ms, and sets the window to appear at 500 ms. The variable page
  // is captured by reference and filled in while runTasks sleeps past that moment.
  r.d.onStart = [&r, &page] { r.d.at(r.d.elapsed + 500ms, [&r, &page] { page = r.d.addWindow("Vessamar"); }); };
  r.shell.launchUI(true);
  EXPECT_EQ(r.d.tasksStarted, 2) << "the wait task and the raise task";
  r.d.runTasks();
  ASSERT_NE(page, 0u);
  EXPECT_EQ(r.d.windows[page].raises, 1);
  // The raise task looks again every 150 ms. At 450 ms there is no window yet; the next sleep
  // passes 500 ms, where it appears, and ends at 600 ms.
  EXPECT_EQ(r.d.elapsed, 600ms) << "found at the first look after it appeared";
}

TEST(LaunchUI, TheRaiseTaskGivesUpAfterSixSeconds) {
  Rig r;
  r.installEdge();
  r.shell.launchUI(true);
  r.d.runTasks();
  // No window ever comes, so the task sleeps 40 times 150 ms and then ends. Without this limit
  // runTasks would not return.
  EXPECT_EQ(r.d.elapsed, 6000ms);
  EXPECT_EQ(r.d.sleeps.size(), 40u);
}

TEST(LaunchUI, AStartInProgressIsNotRepeated) {
  Rig r;
  r.installEdge();
  r.shell.launchUI(false);  // at start-up, no raise
  r.d.runTasks();
  // Moves the clock without a sleep, so the first start is one second old at the next call.
  r.d.elapsed += 1000ms;
  WindowHandle page = 0;
  // Due at 3000 ms. The second call's raise task begins at 1000 ms and looks in steps of 150 ms,
  // so it finds the window at 3100 ms.
  r.d.at(r.d.elapsed + 2000ms, [&r, &page] { page = r.d.addWindow("Vessamar"); });
  r.shell.launchUI(true);  // a hot key while the browser is still coming up
  EXPECT_EQ(r.d.starts.size(), 1u) << "no second browser";
  r.d.runTasks();
  ASSERT_NE(page, 0u);
  EXPECT_EQ(r.d.windows[page].raises, 1) << "the window of the first start is raised when it appears";

  // A start whose window never came up is forgotten after the 6 seconds: the next call starts anew.
  Rig s;
  s.installEdge();
  s.shell.launchUI(false);
  // The limit is checked from both sides: at 5999 ms the start still counts as in progress, at
  // 6000 ms it does not. The refused call in between must not renew the start's time, or the last
  // call would be refused too.
  s.d.elapsed += 5999ms;
  s.shell.launchUI(false);
  EXPECT_EQ(s.d.starts.size(), 1u);
  s.d.elapsed += 1ms;
  s.shell.launchUI(false);
  EXPECT_EQ(s.d.starts.size(), 2u);
}

TEST(LaunchUI, FallsBackToTheDefaultHandler) {
  struct Case {
    const char* name;
    bool installed;
    bool startFails;
  };
  // Both ways end alike: with no browser nothing is tried, and with startFails the fake returns
  // nullopt before recording a start.
  for (const Case& c : {Case{"no browser", false, false}, Case{"the start fails", true, true}}) {
    Rig r;
    if (c.installed) r.installEdge();
    r.d.startFails = c.startFails;
    r.shell.launchUI(true);
    EXPECT_EQ(r.d.openedURLs, std::vector<std::string>{r.url}) << c.name;
    // Even with raise set to true, no task is queued: there is no process to wait for, and the
    // raise task belongs to a browser the shell started.
    EXPECT_EQ(r.d.tasksStarted, 0) << c.name;
    // Nothing was started, so nothing is in progress: the next call tries again.
    r.shell.launchUI(true);
    EXPECT_EQ(r.d.openedURLs.size(), 2u) << c.name;
  }
}

}  // namespace
