// The two fake trade sites that stand in for the international and the Taiwan site, with the
// server table that points the trade clients at them.
#pragma once
#include <string>
#include <vector>

#include "support/fake_trade_site.h"
#include "trade/server_table.h"

namespace testsupport {

struct TradeSites {
  FakeTradeSite intl;
  FakeTradeSite tw{FakeTradeSite::Options{"zh", "", ""}};

  // Both back to their real replies, each fetch answered by realFetchReply.
  void resetWithRealFetches();
  // The server table with both sites' origins, as start-up makes it from the environment. Only
  // for tests that link the trade module.
  trade::ServerTable servers() const { return trade::makeServerTable(intl.origin(), tw.origin()); }
};

// A fetch answered as the site does: one result per requested id (the ids of the path, joined
// by commas), taken in order from the real fetch reply. For onPrefix(kFetchPrefix, ...).
Reply realFetchReply(const RecordedRequest& req);

// The real bulk exchange reply (rates/trade-exchange.2026-07.json, ten listings offering divine
// orbs) with the sellers at the given positions, in the site's order, online and every other
// seller offline, written in the site's order. Positions 0-3 ask 1 exalted per divine (3 is online
// in the capture), 4 and 5 ask chaos, 6 and 7 annulment orbs, 8 and 9 ask 630 exalted.
std::string realExchangeWithOnline(const std::vector<int>& online);

}  // namespace testsupport
