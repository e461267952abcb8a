// Telling the world where the page is: its URL as the first line on standard output (for
// scripts and tests that start the program) and, on a desktop, a browser opened on it. The
// opener is an interface so that this logic runs in tests without launching anything.
#pragma once
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace shell {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the system's handler for the URL without waiting for it; false when it could not start.
  virtual bool open(const std::string& url) = 0;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// A display is present (DISPLAY or WAYLAND_DISPLAY set and not empty) and ORRELIN_NO_BROWSER
// is not "1".
bool shouldOpenBrowser(const EnvLookup& env);

// Writes the URL and a line break to out and flushes it, then opens the URL when
// shouldOpenBrowser says so. True when the opener was asked.
bool announcePage(std::FILE* out, const std::string& url, const EnvLookup& env, UrlOpener& opener);

}  // namespace shell
