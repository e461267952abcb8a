// The per-user cache folder and the small file helpers every room uses for it: settings, cached
// trade data and currency names live directly in this folder.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.h"

namespace store {

// The cache folder path. Set from defaultCacheDir() on first use; replaced at most by the
// fallback of ensureCacheDir (or by a test). Safe to read and replace from any thread.
std::string cacheDir();
void setCacheDir(std::string dir);

// ORRELIN_CACHE_DIR when set and not empty; else LOCALAPPDATA/Orrelin; else the per-user cache
// folder/Orrelin; else Orrelin_cache beside the executable (relative when that is unknown).
std::string defaultCacheDir();

// Creates the cache folder and its parents; on failure falls back to Orrelin_cache beside the
// executable. Reports nothing.
void ensureCacheDir();

// dir joined with name using the platform's separator.
std::string joinPath(std::string_view dir, std::string_view name);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// Writes bytes to path + ".tmp", then renames it over path. False when either step failed; a
// failed write leaves the file at path untouched.
bool writeFileReplacing(const std::string& path, std::string_view bytes);

// The file decoded as a JSON object (strict reading, numbers as doubles); nullopt for a missing
// or unreadable file, invalid JSON, a top-level value that is not an object or null.
std::optional<json::Object> readJSONFile(const std::string& path);

// ensureCacheDir, then the value encoded compactly and written through writeFileReplacing.
// Failures are not reported.
void writeJSONFile(const std::string& path, const json::Value& value);

// Seconds since the file's last modification (negative for a time in the future), and false
// when the file cannot be examined.
std::pair<double, bool> fileAgeSeconds(const std::string& path);

}  // namespace store
