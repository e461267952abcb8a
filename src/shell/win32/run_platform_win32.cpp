// Placeholder desktop for Windows until the tray host arrives: the server runs until the
// process is ended.
#include <chrono>
#include <thread>

#include "shell/platform.h"

namespace shell {

int runPlatform(app::App&, const std::string&) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace shell
