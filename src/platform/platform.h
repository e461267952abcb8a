// What the cache folder needs from the operating system, one small file per platform
// (platform_posix.cpp, platform_win32.cpp). Texts are UTF-8 on every platform.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace store {

// An environment variable; nullopt when unset.
std::optional<std::string> getEnv(const char* name);

// The full path of the running executable; nullopt when it cannot be found.
std::optional<std::string> executablePath();

// The platform's per-user cache folder (XDG_CACHE_HOME or ~/.cache on Linux); nullopt when none.
std::optional<std::string> userCacheBase();

// Renames from over to, replacing an existing file. False on failure.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// UTF-8 text <-> filesystem path (wide on Windows, bytes elsewhere).
std::filesystem::path fsPath(std::string_view utf8);
std::string utf8Path(const std::filesystem::path& p);

#if defined(_WIN32)
// UTF-8 <-> the UTF-16 text every Windows call takes (invalid UTF-8 becomes U+FFFD).
std::wstring wideText(std::string_view utf8);
std::string utf8Text(std::wstring_view wide);
#endif

}  // namespace store
