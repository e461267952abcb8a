// What each platform's desktop does with the running App: runPlatform takes over the main
// thread until the user quits and returns the exit status.
#pragma once
#include <string>

#include "app/app.h"

namespace shell {

int runPlatform(app::App& app, const std::string& baseURL);

}  // namespace shell
