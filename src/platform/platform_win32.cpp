#include <windows.h>

#include <vector>

#include "store/platform.h"
#include "text/utf8.h"

namespace store {

std::wstring wideText(std::string_view utf8) {
  const std::u16string u = text::toUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string utf8Text(std::wstring_view wide) {
  // wchar_t is UTF-16 on Windows, the same code units as char16_t.
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return text::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

namespace {
std::wstring wide(std::string_view s) { return wideText(s); }
std::string narrow(std::wstring_view w) { return utf8Text(w); }
}  // namespace

std::optional<std::string> getEnv(const char* name) {
  const std::wstring wname = wide(name);
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::vector<wchar_t> buf(n);
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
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
