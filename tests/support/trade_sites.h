// The two fake trade sites that stand in for the international and the Taiwan site in tests that
// go through the server table, and the real item texts of the shared data folder.
#pragma once
#include <string>

#include "support/fake_trade_site.h"

namespace testsupport {

struct TradeSites {
  FakeTradeSite intl;
  FakeTradeSite tw{FakeTradeSite::Options{"zh", "", ""}};
};

// Made on first use, with ORRELIN_TRADE_ORIGIN_INTL and ORRELIN_TRADE_ORIGIN_TW set to their
// origins, and left running to the end of the program: the server table reads the origins once,
// so this must come before anything asks for the table.
TradeSites& tradeSites();

// A fetch answered as the site does: one result per requested id (the ids of the path, joined
// by commas), taken in order from the real fetch reply. For onPrefix("/api/trade2/fetch/", ...).
Reply realFetchReply(const RecordedRequest& req);

// An item text of the shared data folder, e.g. "en/helmet-rare-advanced.txt"; empty when missing.
std::string readItemText(const std::string& rel);

}  // namespace testsupport
