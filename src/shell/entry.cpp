#include "shell/entry.h"

#include <cstdio>
#include <cstdlib>

#include "app/server.h"
#include "shell/platform.h"
#include "store/files.h"

namespace shell {

int runMain() {
  store::ensureCacheDir();
  auto app = app::NewApp();
  auto started = app::StartServer(*app);
  if (!started.server) {
    const std::string msg = app::startupFailureMessage(started.error);
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    std::fflush(stderr);
    return 1;
  }
  const int status = runPlatform(*app, started.server->baseURL());
  // The process ends with the server and its connections still running, as the App and every
  // task are meant to live to the end: leave without running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace shell
