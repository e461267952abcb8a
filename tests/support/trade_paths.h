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

}  // namespace testsupport
