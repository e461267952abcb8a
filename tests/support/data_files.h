// Readers of the shared real data folder (the build's ORRELIN_DATA_DIR): the built-in lists, the
// real replies of the trade site with their headers, and the real item texts.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The data folder, e.g. "<checkout>/../shared/data".
const std::string& dataDir();

// A file of the data folder, whole (read once per program, then kept); empty when missing.
// rel: "builtin/stats_en.json".
std::string readDataFile(const std::string& rel);
// A file of trade/: "search.json", "fetch.2026-01.json", "static_en.json".
std::string readTradeFile(const std::string& name);
// A file of rates/: "ninja-exchange-overview.2026-07.json", "trade-exchange.2026-07.json".
std::string readRatesFile(const std::string& name);
// An item text of items/: "en/helmet-rare-advanced.txt".
std::string readItemText(const std::string& rel);
// A Chinese rare amulet in the advanced format with a fractured and a desecrated modifier.
inline const std::string kZhRareAmuletFracturedDesecrated = "zh/amulet-rare-issue24.txt";

// The item files of one language folder ("en", "zh") as names for readItemText, sorted.
std::vector<std::string> itemFiles(const std::string& lang);
// The "name: value" lines of a file of trade/headers/, e.g. "search.200.txt".
HeaderList readHeaderFile(const std::string& name);

}  // namespace testsupport
