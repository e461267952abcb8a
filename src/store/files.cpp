#include "store/files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;
using platform::executablePath;
using platform::fsPath;
using platform::getEnv;
using platform::replaceFile;
using platform::userCacheBase;
using platform::utf8Path;

namespace store {

namespace {

std::optional<std::string> executableDir() {
  auto exe = executablePath();
  if (!exe) return std::nullopt;
  return utf8Path(fsPath(*exe).parent_path());
}

// Files and folders made here get 0644 and 0755 under the user's mask. The library makes them
// with 0666 and 0777 under it, which a group-writable mask (002) leaves writable for the group
// and others; taking write away from both gives exactly 0644 or 0755 under any mask.
void dropGroupAndOtherWrite(const fs::path& p) {
#if !defined(_WIN32)
  std::error_code ec;
  fs::permissions(p, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove, ec);
#else
  (void)p;
#endif
}

}  // namespace

bool makeFolders(const std::string& dir) {
  std::error_code ec;
  const fs::path p = fsPath(dir);
  // Level by level, so that every folder made here gets its mode (and no existing one changes).
  std::vector<fs::path> missing;
  for (fs::path q = p; !q.empty() && !fs::exists(q, ec); q = q.parent_path()) {
    missing.push_back(q);
    if (q == q.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (fs::create_directory(*it, ec)) dropGroupAndOtherWrite(*it);
  }
  return fs::is_directory(p, ec);
}

std::string defaultCacheDir() {
  if (auto v = getEnv("ORRELIN_CACHE_DIR"); v && !v->empty()) return *v;
  if (auto v = getEnv("LOCALAPPDATA"); v && !v->empty()) return joinPath(*v, "Orrelin");
  if (auto v = userCacheBase(); v && !v->empty()) return joinPath(*v, "Orrelin");
  auto dir = executableDir();
  if (!dir) return "Orrelin_cache";
  return joinPath(*dir, "Orrelin_cache");
}

std::string ensureCacheDir(const std::string& dir) {
  if (makeFolders(dir)) return dir;
  auto exeDir = executableDir();
  if (!exeDir) return dir;
  const std::string fallback = joinPath(*exeDir, "Orrelin_cache");
  makeFolders(fallback);
  return fallback;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  return utf8Path(fsPath(dir) / fsPath(name));
}

std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes) {
  const fs::path p = fsPath(path);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  const auto size = fs::file_size(p, ec);
  if (ec || size > maxBytes) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  // Read to the cap and one byte more: a file that grew since its size was taken is refused too.
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t got = 0;
  while (in && got < out.size()) {
    in.read(out.data() + got, static_cast<std::streamsize>(out.size() - got));
    got += static_cast<std::size_t>(in.gcount());
    if (got == out.size() && got <= maxBytes) out.resize(std::min(out.size() * 2, maxBytes + 1));
  }
  if (in.bad() || got > maxBytes) return std::nullopt;
  out.resize(got);
  return out;
}

bool writeFileReplacing(const std::string& path, std::string_view bytes) {
  const fs::path target = fsPath(path);
  fs::path tmp = target;
  tmp += fsPath(".tmp");
  std::error_code ec;
  const bool existed = fs::exists(tmp, ec);  // a truncated old file keeps its mode
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (out && !existed) dropGroupAndOtherWrite(tmp);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return false;
  }
  return replaceFile(tmp, target);
}

bool moveFileReplacing(const std::string& from, const std::string& to) { return replaceFile(fsPath(from), fsPath(to)); }

std::optional<json::Object> readJSONFile(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  return json::parseObject(*bytes);
}

void writeJSONFile(const std::string& path, const json::Value& value) {
  makeFolders(utf8Path(fsPath(path).parent_path()));
  auto bytes = json::encode(value);
  if (!bytes) return;
  writeFileReplacing(path, *bytes);
}

std::pair<double, bool> fileAgeSeconds(const std::string& path) {
  std::error_code ec;
  const auto mtime = fs::last_write_time(fsPath(path), ec);
  if (ec) return {0, false};
  const auto now = fs::file_time_type::clock::now();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - mtime).count();
  return {static_cast<double>(ns) / 1e9, true};
}

}  // namespace store
