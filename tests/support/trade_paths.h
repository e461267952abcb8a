// The trade site's paths, as the tests and the fake trade site name them.
#pragma once
#include <string>

namespace testsupport {

inline const std::string kLeaguesPath = "/api/trade2/data/leagues";
inline const std::string kStatsPath = "/api/trade2/data/stats";
inline const std::string kStaticPath = "/api/trade2/data/static";
// Followed by the league (one path segment).
inline const std::string kSearchPrefix = "/api/trade2/search/poe2/";
// Followed by the ids of one batch, joined by commas, then ?query=…&realm=poe2.
inline const std::string kFetchPrefix = "/api/trade2/fetch/";
// Followed by the league: the bulk currency exchange, which the Taiwan site's rates come from.
inline const std::string kExchangePrefix = "/api/trade2/exchange/poe2/";
// poe.ninja's economy overview (?league=…&type=Currency), served by a fake site as the rates origin.
inline const std::string kRatesOverviewPath = "/poe2/api/economy/exchange/current/overview";

}  // namespace testsupport
