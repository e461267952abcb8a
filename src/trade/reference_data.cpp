// Reference data of the trade site (leagues, stat lists): a 12-hour file cache in the cache
// folder, the site, a stale file, then built-in data.
#include <string>

#include "stats/stat_database.h"
#include "store/files.h"
#include "text/utf8.h"
#include "trade/builtin_stats.h"
#include "trade/trade_client.h"

namespace trade {

namespace {

constexpr double kFreshSeconds = 43200;  // 12 hours

// The file as an object, or nothing when it is missing, unreadable or holds anything else.
std::optional<json::Object> readCacheFile(const std::string& path) { return store::readJSONFile(path); }

json::Object leagueFromName(const std::string& name) {
  json::Object o;
  o["id"] = name;
  o["text"] = name;
  o["realm"] = "poe2";
  return o;
}

std::string idOf(const json::Object& league) {
  auto it = league.find("id");
  if (it != league.end() && it->second.is_string()) return it->second.get<std::string>();
  return {};
}

}  // namespace

const std::map<std::string, std::vector<std::string>>& fallbackLeagues() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"en", {"Conquerors of Wraeclast", "HC Conquerors of Wraeclast", "Standard", "Hardcore"}},
      {"zh", {"瓦爾克拉斯征服者", "專家模式 瓦爾克拉斯征服者", "標準模式", "專家模式"}},
  };
  return table;
}

Result<json::Object> TradeClient::getJSONCached(std::string_view path, std::string_view cacheName,
                                                std::string_view builtinName, bool refresh) {
  return getJSONCachedFrom(host_, path, cacheName, builtinName, refresh);
}

Result<json::Object> TradeClient::getJSONCachedFrom(const std::string& origin, std::string_view path,
                                                    std::string_view cacheName,
                                                    std::string_view builtinName, bool refresh) {
  const std::string file = store::joinPath(cacheDir_, cacheName);

  if (!refresh) {
    auto [age, known] = store::fileAgeSeconds(file);
    if (known && age < kFreshSeconds) {
      if (auto cached = readCacheFile(file)) return std::move(*cached);
    }
  }

  std::optional<TradeError> failure;
  // Not under the request lock and on a connection of its own: a download neither waits for a
  // price check nor makes one wait behind it.
  Result<httpResp> reply = exchange("GET", origin + std::string(path), std::nullopt, nullptr, *referenceHttp_);
  if (reply.ok()) {
    json::ParseResult parsed = reply->json();
    if (parsed.value && parsed.value->is_object()) {
      store::writeJSONFile(file, *parsed.value);
      return std::move(parsed.value->get_ref<json::Object&>());
    }
  } else {
    failure = reply.error();
  }

  if (auto stale = readCacheFile(file)) return std::move(*stale);

  if (!builtinName.empty()) {
    std::string name = "data/" + std::string(builtinName);
    if (auto bytes = embed::trade_file(name)) {
      if (auto obj = json::parseObject(*bytes)) return std::move(*obj);
    }
  }

  if (failure) return *failure;
  return TradeError{std::string(kBadReplyMessage), std::string(kKindError), 0, {}};
}

std::vector<json::Object> TradeClient::GetLeagues(bool refresh) {
  if (!refresh) {
    std::lock_guard<std::mutex> lock(cacheMu_);
    auto it = leagues.find(apiLang_);
    if (it != leagues.end()) return it->second;
  }

  std::vector<json::Object> list;
  Result<json::Object> got =
      getJSONCached("/api/trade2/data/leagues", "leagues_" + apiLang_ + ".json", "", refresh);
  if (got.ok()) {
    auto res = got->find("result");
    if (res != got->end() && res->second.is_array()) {
      for (auto& el : res->second) {
        if (!el.is_object()) continue;
        auto realm = el.find("realm");
        if (realm != el.end() && realm->is_string() && realm->get<std::string>() != "poe2") continue;
        list.push_back(std::move(el.get_ref<json::Object&>()));
      }
    }
  }
  if (list.empty()) {
    auto fb = fallbackLeagues().find(apiLang_);
    if (fb != fallbackLeagues().end()) {
      for (const auto& name : fb->second) list.push_back(leagueFromName(name));
    }
  }

  std::lock_guard<std::mutex> lock(cacheMu_);
  leagues[apiLang_] = list;
  return list;
}

std::string TradeClient::DefaultLeague() {
  std::vector<json::Object> list = GetLeagues(false);
  for (const auto& league : list) {
    std::string id = idOf(league);
    if (text::startsWith(id, "HC ") || text::startsWith(id, "專家模式")) continue;
    if (id == "Standard" || id == "Hardcore" || id == "標準模式" || id == "專家模式") continue;
    return id;
  }
  if (!list.empty()) return idOf(list.front());
  auto fb = fallbackLeagues().find(apiLang_);
  if (fb != fallbackLeagues().end() && !fb->second.empty()) return fb->second.front();
  return {};
}

std::shared_ptr<const ::stats::StatDatabase> TradeClient::StatsDB(std::string_view lang) {
  const std::string key(lang);
  {
    std::lock_guard<std::mutex> lock(cacheMu_);
    if (auto it = stats.find(key); it != stats.end()) return it->second;
  }

  // The stat texts follow the item's language, so the list comes from the site of that language
  // whichever site this client searches; host() stays as it is for the other tasks.
  const bool zh = key == "zh";
  const std::string name = zh ? "stats_zh.json" : "stats_en.json";
  std::string origin;
  if (auto it = servers_.find(zh ? "tw" : "intl_en"); it != servers_.end()) origin = it->second.Host;

  Result<json::Object> got = getJSONCachedFrom(origin, "/api/trade2/data/stats", name, name, false);
  std::shared_ptr<const ::stats::StatDatabase> db;
  if (got.ok()) {
    json::Value v(std::move(*got));
    db = ::stats::NewStatDatabase(&v);
  } else {
    db = ::stats::NewStatDatabase(nullptr);
  }

  std::lock_guard<std::mutex> lock(cacheMu_);
  stats[key] = db;
  return db;
}

}  // namespace trade
