/*
 * Turns names relative to the data folder into whole file contents, byte for byte. The trade,
 * rates and item readers only put their subfolder in front and go through readDataFile, whose
 * process-wide map keeps each result under its relative name. Header files take the same path and
 * are then split into pairs.
 */
#include "support/data_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace testsupport {

namespace {

std::string trimmed(std::string s) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

}  // namespace

const std::string& dataDir() {
  static const std::string dir = ORRELIN_DATA_DIR;
  return dir;
}

std::string readDataFile(const std::string& rel) {
  // The fake trade site serves the same large replies again and again: each file is read once.
  static std::mutex cacheMu;
  static std::map<std::string, std::string> cache;
  // Held during the disk read too, so two threads asking for one file cannot both read it.
  std::lock_guard<std::mutex> lock(cacheMu);
  if (auto it = cache.find(rel); it != cache.end()) return it->second;
  std::ifstream in(std::filesystem::path(dataDir()) / rel, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  // A file that cannot be opened gives an empty string, and that is kept as well: creating the
  // file later in the run changes nothing.
  return cache[rel] = ss.str();
}

std::string readTradeFile(const std::string& name) { return readDataFile("trade/" + name); }

std::string readRatesFile(const std::string& name) { return readDataFile("rates/" + name); }

std::string readItemText(const std::string& rel) { return readDataFile("items/" + rel); }

std::vector<std::string> itemFiles(const std::string& lang) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dataDir()) / "items" / lang, ec)) {
    if (e.path().extension() == ".txt") out.push_back(lang + "/" + e.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(out.begin(), out.end());
  return out;
}

HeaderList readHeaderFile(const std::string& name) {
  HeaderList out;
  std::istringstream in(readTradeFile("headers/" + name));
  std::string line;
  while (std::getline(in, line)) {
    // Only the first colon splits: "a: b:c" gives "a" and "b:c". Lines without one, such as a
    // status line, are skipped.
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    out.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  }
  return out;
}

}  // namespace testsupport
