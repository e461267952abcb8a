#include "trade/server_table.h"

#include "platform/platform.h"

namespace trade {

namespace {
std::string originFromEnv(const char* name, const char* fallback) {
  auto v = platform::getEnv(name);
  if (!v || v->empty()) return fallback;
  std::string origin = *v;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}
}  // namespace

const std::map<std::string, ServerInfo>& serverTable() {
  static const std::map<std::string, ServerInfo> table = {
      {"intl_en", {originFromEnv("ORRELIN_TRADE_ORIGIN_INTL", "https://www.pathofexile.com"), "en", "國際服（英文）"}},
      {"tw", {originFromEnv("ORRELIN_TRADE_ORIGIN_TW", "https://pathofexile.tw"), "zh", "台服（繁體中文）"}},
  };
  return table;
}

bool isServerKey(std::string_view key) { return key == "intl_en" || key == "tw"; }

std::string serverKeyOrDefault(std::string_view key) { return isServerKey(key) ? std::string(key) : "intl_en"; }

}  // namespace trade
