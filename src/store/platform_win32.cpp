/*
 * Answers the store helpers' questions to Windows: environment variables, the program's own path,
 * and a rename over an existing file. Callers hold UTF-8 while the wide calls take UTF-16, so text
 * goes through wide on its way in and narrow on its way out.
 */
#include <windows.h>

#include <vector>

#include "store/platform.h"
#include "text/utf8.h"

namespace store {

namespace {
std::wstring wide(std::string_view s) {
  const std::u16string u = text::toUtf16(s);
  return std::wstring(u.begin(), u.end());
}
std::string narrow(std::wstring_view w) {
  return text::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}
}  // namespace

std::optional<std::string> getEnv(const char* name) {
  const std::wstring wname = wide(name);
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::vector<wchar_t> buf(n);
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  // n counts the terminating zero and got does not: a value of 5 units gives n = 6, then got = 5.
  // So got >= n means that the value grew between the two calls.
  if (got >= n) return std::nullopt;
  return narrow(std::wstring_view(buf.data(), got));
}

std::optional<std::string> executablePath() {
  std::vector<wchar_t> buf(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return std::nullopt;
  return narrow(std::wstring_view(buf.data(), n));
}

std::optional<std::string> userCacheBase() {
  // LOCALAPPDATA is the per-user cache folder of Windows; defaultCacheDir has already tried it.
  return std::nullopt;
}

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::filesystem::path fsPath(std::string_view utf8) { return std::filesystem::path(wide(utf8)); }
std::string utf8Path(const std::filesystem::path& p) { return narrow(p.native()); }

}  // namespace store
