#include "support/trade_sites.h"

#include <algorithm>

#include "json/json.h"

namespace testsupport {

TradeSites& tradeSites() {
  static TradeSites* s = [] {
    auto* sites = new TradeSites();
    setEnv("ORRELIN_TRADE_ORIGIN_INTL", sites->intl.origin());
    setEnv("ORRELIN_TRADE_ORIGIN_TW", sites->tw.origin());
    return sites;
  }();
  return *s;
}

Reply realFetchReply(const RecordedRequest& req) {
  static const json::Array real = [] {
    auto v = json::parseReply(FakeTradeSite::readDataFile("fetch.2026-01.json"));
    return v.value && v.value->contains("result") ? v.value->at("result").get<json::Array>() : json::Array{};
  }();
  const std::string ids = req.path.substr(req.path.rfind('/') + 1);
  const std::size_t n = static_cast<std::size_t>(std::count(ids.begin(), ids.end(), ',')) + 1;
  json::Array out(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(std::min(n, real.size())));
  return Reply::json(json::encode(json::Object{{"result", out}}).value_or("{}"));
}

std::string readItemText(const std::string& rel) { return FakeTradeSite::readDataFile("../items/" + rel); }

}  // namespace testsupport
