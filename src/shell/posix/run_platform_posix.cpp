// The Linux desktop. Every start prints the page's URL first (scripts and tests read it). With
// an X display (DISPLAY set, XWayland included) the shell runs as on Windows: Ctrl+D, the
// clipboard watch and the page window, through the X11 desktop. Without one it only announces
// the page. Either way it runs until SIGINT or SIGTERM, or with a tray until its 結束.
//
// Single instance: the server is already listening when the shell runs; a second start that
// finds the lock taken shows the first instance's page and returns at once, and start-up then
// ends the process, its server with it, before anything could reach it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/platform.h"
#include "shell/app_link.h"
#include "shell/desktop_shell.h"
#include "shell/launcher.h"
#include "shell/page_announce.h"
#include "shell/platform.h"
#include "shell/posix/single_instance.h"
#include "shell/posix/tray_gtk.h"
#include "shell/posix/xdg_open.h"
#include "shell/tray_host.h"
#include "shell/x11/desktop_x11.h"

namespace shell {

namespace {

int wakeFd = -1;

// Only async-signal-safe work here: one byte into the pipe that the main thread reads.
void onStopSignal(int) {
  const int saved = errno;
  const char b = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd, &b, 1);
  errno = saved;
}

bool hasDisplay() {
  const auto d = platform::getEnv("DISPLAY");
  return d && !d->empty();
}

bool browserWanted() { return platform::getEnv("ORRELIN_NO_BROWSER").value_or("") != "1"; }

void printLine(const std::string& text) {
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
}

void say(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

// The first instance's page, raised when its window is open, else opened anew (an app-mode
// browser given the same profile hands the URL to the running one).
int showRunningInstance(AppLink& app, const std::string& url) {
  printLine(url);
  if (!hasDisplay()) return 0;
  auto desktop = X11Desktop::connect();
  if (!desktop) return 0;
  DesktopShell shell(*desktop, app, url, {.browsersOnPath = true, .openBrowser = browserWanted()});
  if (WindowHandle w = findUIWindow(*desktop)) {
    bringToFront(*desktop, w);
  } else {
    shell.launchUI(false);
  }
  return 0;
}

}  // namespace

int runPlatform(app::App& app, const std::string& baseURL) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 1;
  wakeFd = fds[1];
  struct sigaction sa = {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  // Installed before the URL is printed: whoever reads it may stop us at once.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  static std::unique_ptr<AppLink> link = linkApp(app);
  const InstanceLock lock = takeInstanceLock(link->CacheDir(), baseURL);
  if (!lock.error.empty()) say("orrelin: single-instance lock: " + lock.error);
  if (!lock.first && !lock.runningURL.empty()) return showRunningInstance(*link, lock.runningURL);

  std::unique_ptr<X11Desktop> desktop;
  if (hasDisplay()) desktop = X11Desktop::connect();
  if (!desktop) {
    // No X display: the page is announced (xdg-open on a Wayland-only session) and that is all.
    XdgOpen opener;
    announcePage(stdout, baseURL, [](const char* name) { return platform::getEnv(name); }, opener);
  } else {
    printLine(baseURL);
    static std::unique_ptr<X11Desktop> keep = std::move(desktop);
    static DesktopShell shell(*keep, *link, baseURL, {.browsersOnPath = true, .openBrowser = browserWanted()});
    if (!keep->grabHotkey()) {
      say(kHotkeyTakenMessage);
      link->Notice(kHotkeyTakenMessage);
    }
    shell.noteClipboard();
    keep->startEvents([] { shell.onHotkey(); }, [] { shell.onTimer(); });
    shell.startPreload();
    shell.launchUI(false);
    if (const auto why = trayUnavailable()) {
      say("orrelin: no tray (" + *why + "); the hot key, the clipboard watch and the page work without it");
    } else {
      // Subscribed before the menu takes its first mark, so no watch change falls between the two.
      app::Subscriber events = app.subscribe();
      if (runTray(shell, events, fds[0])) return 0;
      app.unsubscribe(events);
      say("orrelin: no tray (GTK could not open the display); the hot key, the clipboard watch and the page "
          "work without it");
    }
  }

  char b;
  while (read(fds[0], &b, 1) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace shell
