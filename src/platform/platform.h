// What the program needs from the operating system outside the desktop and the network: the
// environment, its own path, the per-user folders, replacing a file, and paths made from UTF-8.
// One file per platform (platform_posix.cpp, platform_win32.cpp) implements it; the modules above
// see texts in UTF-8 on every platform and never include an OS header themselves.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An environment variable; nullopt when unset.
std::optional<std::string> getEnv(const char* name);

// The full path of the running executable; nullopt when it cannot be found.
std::optional<std::string> executablePath();

// The platform's per-user cache folder (XDG_CACHE_HOME when absolute, else ~/.cache on Linux);
// nullopt when there is none. Windows has none here: its cache folder is the environment
// variable LOCALAPPDATA, which the caller reads through getEnv.
std::optional<std::string> userCacheBase();

// Renames from over to, replacing an existing file. False on failure.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// UTF-8 text <-> filesystem path (wide on Windows, bytes elsewhere).
std::filesystem::path fsPath(std::string_view utf8);
std::string utf8Path(const std::filesystem::path& p);

}  // namespace platform
