// The two official trade sites: server key -> origin, API language and label.
#pragma once
#include <map>
#include <string>
#include <string_view>

namespace trade {

struct ServerInfo {
  std::string Host;     // https origin, no trailing slash
  std::string APILang;  // "en" or "zh"
  std::string Label;
};

// "intl_en" and "tw". Built once on first use; ORRELIN_TRADE_ORIGIN_INTL and
// ORRELIN_TRADE_ORIGIN_TW, when set and not empty, replace the origins (test servers, mirrors).
const std::map<std::string, ServerInfo>& serverTable();

// True when key is exactly one of the two server keys.
bool isServerKey(std::string_view key);

// key itself when it is a server key, else "intl_en".
std::string serverKeyOrDefault(std::string_view key);

}  // namespace trade
