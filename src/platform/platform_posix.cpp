/*
 * Answers the platform questions through the C library and Linux's /proc, passing path bytes
 * through without conversion.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace platform {

std::optional<std::string> getEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> executablePath() {
  std::vector<char> buf(4096);
  // readlink adds no terminating null, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::optional<std::string> userCacheBase() {
  if (auto x = getEnv("XDG_CACHE_HOME"); x && !x->empty() && x->front() == '/') return *x;
  if (auto h = getEnv("HOME"); h && !h->empty()) return *h + "/.cache";
  return std::nullopt;
}

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename replaces an existing target in one step, but fails when the two paths lie on different
  // file systems.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::filesystem::path fsPath(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }
std::string utf8Path(const std::filesystem::path& p) { return p.string(); }

}  // namespace platform
