// The Linux desktop: no tray and no hot key, only the page. Announces the page, then runs until
// SIGINT or SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "shell/page_announce.h"
#include "shell/platform.h"
#include "shell/posix/xdg_open.h"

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

}  // namespace

int runPlatform(app::App&, const std::string& baseURL) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 1;
  wakeFd = fds[1];
  struct sigaction sa = {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  // Installed before the URL is printed: whoever reads it may stop us at once.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  XdgOpen opener;
  announcePage(stdout, baseURL, [](const char* name) { return platform::getEnv(name); }, opener);

  char b;
  while (read(fds[0], &b, 1) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace shell
