/*
 * Answers the platform questions through the wide Windows API, converting UTF-8 to UTF-16 on the
 * way in and back on the way out.
 */
#include <windows.h>

#include <vector>

#include "platform/platform.h"
#include "text/utf8.h"

namespace platform {

std::optional<std::string> getEnv(const char* name) {
  const std::wstring wname = text::toWide(name);
  // With no buffer the call returns the size including the terminating null, so a variable set to
  // empty gives 1, not 0.
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::vector<wchar_t> buf(n);
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  // The second call's count excludes the null; a count of n or more means the variable grew
  // between the calls.
  if (got >= n) return std::nullopt;
  return text::fromWide(std::wstring_view(buf.data(), got));
}

std::optional<std::string> executablePath() {
  std::vector<wchar_t> buf(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  // A count equal to the buffer size means the path was cut off.
  if (n == 0 || n >= buf.size()) return std::nullopt;
  return text::fromWide(std::wstring_view(buf.data(), n));
}

std::optional<std::string> userCacheBase() {
  // The per-user cache folder of Windows is the environment variable LOCALAPPDATA, which the
  // caller reads through getEnv.
  return std::nullopt;
}

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without this flag the move fails when the target exists.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::filesystem::path fsPath(std::string_view utf8) { return std::filesystem::path(text::toWide(utf8)); }
std::string utf8Path(const std::filesystem::path& p) { return text::fromWide(p.native()); }

}  // namespace platform
