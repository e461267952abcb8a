/*
 * Builds the table of the two trade sites from optional origins and checks server keys, with
 * "intl_en" standing in for an unknown key.
 */
#include "trade/server_table.h"

namespace trade {

namespace {
std::string originOr(std::string_view origin, std::string_view official) {
  if (origin.empty()) return std::string(official);
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return std::string(origin);
}
}  // namespace

ServerTable makeServerTable(std::string_view intlOrigin, std::string_view twOrigin) {
  return {
      {"intl_en", {originOr(intlOrigin, kIntlOrigin), "en", "國際服（英文）"}},
      {"tw", {originOr(twOrigin, kTwOrigin), "zh", "台服（繁體中文）"}},
  };
}

bool isServerKey(std::string_view key) { return key == "intl_en" || key == "tw"; }

std::string serverKeyOrDefault(std::string_view key) { return isServerKey(key) ? std::string(key) : "intl_en"; }

}  // namespace trade
