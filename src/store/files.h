// The per-user cache folder and the small file helpers the modules above use for it: settings,
// cached trade data and currency names live directly in this folder. Start-up decides the folder
// once (defaultCacheDir, then ensureCacheDir) and hands the path to whatever keeps files there.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.h"

namespace store {

// ORRELIN_CACHE_DIR when set and not empty; else LOCALAPPDATA/Orrelin; else the per-user cache
// folder/Orrelin; else Orrelin_cache beside the executable (relative when that is unknown).
std::string defaultCacheDir();

// Creates dir and its parents and returns the folder to use: dir itself, or, when it cannot be
// made, Orrelin_cache beside the executable (made too, a failure ignored). dir stays when the
// executable's path is unknown. Reports nothing.
std::string ensureCacheDir(const std::string& dir);

// Creates dir and every missing parent (0755 under the user's mask); true when dir is a folder
// afterwards. An existing folder keeps its mode.
bool makeFolders(const std::string& dir);

// dir joined with name using the platform's separator.
std::string joinPath(std::string_view dir, std::string_view name);

// Cache files (stat lists, leagues, currency names) are read up to this size.
inline constexpr std::size_t kMaxCacheFileBytes = 64u * 1024u * 1024u;

// Reads a whole regular file of at most maxBytes; nullopt when it cannot be read, is no regular
// file (a FIFO, a device, a link to either) or is larger. Special files are never opened, so a
// FIFO cannot stall the reader and a device cannot feed it without end.
std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes = kMaxCacheFileBytes);

// Writes bytes to path + ".tmp", then renames it over path. False when either step failed; a
// failed write leaves the file at path untouched.
bool writeFileReplacing(const std::string& path, std::string_view bytes);

// Renames the file at from over to (an existing file at to is replaced); false on failure.
bool moveFileReplacing(const std::string& from, const std::string& to);

// The file decoded as a JSON object (strict reading, numbers as doubles); nullopt for a missing
// or unreadable file (readFile with the cache file cap), invalid JSON, a top-level value that is
// not an object or null.
std::optional<json::Object> readJSONFile(const std::string& path);

// The folder of path made if missing, then the value encoded compactly and written through
// writeFileReplacing. Failures are not reported.
void writeJSONFile(const std::string& path, const json::Value& value);

// Seconds since the file's last modification (negative for a time in the future), and false
// when the file cannot be examined.
std::pair<double, bool> fileAgeSeconds(const std::string& path);

}  // namespace store
