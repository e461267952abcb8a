#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <cstdint>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport {

TempFolder::TempFolder(const std::string& prefix) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return;
  // A random name, made with create_directory, which fails on a name that exists: two tests
  // running at once never share a folder.
  std::random_device rd;
  std::mt19937_64 rng((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path p = base / (prefix + std::to_string(rng() % 1000000000000ULL));
    if (fs::create_directory(p, ec)) {
      path_ = p.string();
      return;
    }
  }
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempFolder::file(std::string_view name) const { return (fs::path(path_) / fs::path(name)).string(); }

void TempFolder::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(fs::path(file(name)), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport
