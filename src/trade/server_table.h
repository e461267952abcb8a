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

// Server key -> ServerInfo; made once at start-up and only read afterwards.
using ServerTable = std::map<std::string, ServerInfo>;

inline constexpr std::string_view kIntlOrigin = "https://www.pathofexile.com";
inline constexpr std::string_view kTwOrigin = "https://pathofexile.tw";

// "intl_en" and "tw" with the given origins (trailing slashes dropped); an empty origin stands
// for the official one. Other origins serve test servers and mirrors.
ServerTable makeServerTable(std::string_view intlOrigin = {}, std::string_view twOrigin = {});

// True when key is exactly one of the two server keys.
bool isServerKey(std::string_view key);

// key itself when it is a server key, else "intl_en".
std::string serverKeyOrDefault(std::string_view key);

}  // namespace trade
