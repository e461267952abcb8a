/*
 * Adapts captured replies to what a test asks: the fetch handler shortens the result list to the
 * number of ids requested, and the exchange function rewrites which sellers are online.
 */
#include "support/trade_sites.h"

#include <algorithm>

#include "json/json.h"

namespace testsupport {

void TradeSites::resetWithRealFetches() {
  for (FakeTradeSite* site : {&intl, &tw}) {
    // Must come first: reset() also clears the prefix handlers.
    site->reset();
    site->onPrefix(kFetchPrefix, realFetchReply);
  }
}

std::string realExchangeWithOnline(const std::vector<int>& online) {
  // Read and written in order: the program's decoded objects are sorted maps and would lose it.
  auto reply = nlohmann::ordered_json::parse(readRatesFile("trade-exchange.2026-07.json"));
  int i = 0;
  for (auto& [key, entry] : reply["result"].items()) {
    // i++ numbers the entries in file order, so {0, 3} marks the first and fourth; the others get
    // null.
    const bool on = std::find(online.begin(), online.end(), i++) != online.end();
    entry["listing"]["account"]["online"] =
        on ? nlohmann::ordered_json::object({{"league", "Standard"}}) : nlohmann::ordered_json();
  }
  return reply.dump();
}

Reply realFetchReply(const RecordedRequest& req) {
  static const json::Array real = [] {
    auto v = json::parseReply(readTradeFile("fetch.2026-01.json"));
    return v.value && v.value->contains("result") ? v.value->at("result").get<json::Array>() : json::Array{};
  }();
  const std::string ids = req.path.substr(req.path.rfind('/') + 1);
  // "a,b,c" has two commas and gives 3. Only the number counts: the results keep their captured
  // ids, and min stops at those available.
  const std::size_t n = static_cast<std::size_t>(std::count(ids.begin(), ids.end(), ',')) + 1;
  json::Array out(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(std::min(n, real.size())));
  return Reply::json(json::encode(json::Object{{"result", out}}).value_or("{}"));
}

}  // namespace testsupport
