/*
 * Prints the page's URL, then lets environment variables decide whether the opener is asked to
 * show it.
 */
#include "shell/page_announce.h"

namespace shell {

namespace {
bool setAndNotEmpty(const EnvLookup& env, const char* name) {
  auto v = env(name);
  return v && !v->empty();
}
}  // namespace

bool shouldOpenBrowser(const EnvLookup& env) {
  if (auto off = env("ORRELIN_NO_BROWSER"); off && *off == "1") return false;
  return setAndNotEmpty(env, "DISPLAY") || setAndNotEmpty(env, "WAYLAND_DISPLAY");
}

bool announcePage(std::FILE* out, const std::string& url, const EnvLookup& env, UrlOpener& opener) {
  std::fputs(url.c_str(), out);
  std::fputc('\n', out);
  // Without the flush, a fully buffered stream such as a pipe could keep the line from a waiting
  // script.
  std::fflush(out);
  if (!shouldOpenBrowser(env)) return false;
  opener.open(url);
  return true;
}

}  // namespace shell
