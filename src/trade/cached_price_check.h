// A price check answered from the client's result cache when the same search (league, status,
// query and number of listings) was answered by the site within the last five minutes.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "trade/price_check.h"

namespace trade {

struct CheckedPrices {
  PriceCheckResult result;
  bool cached = false;        // answered from memory: nothing was sent to the site
  std::int64_t ageSeconds = 0;  // when cached: whole seconds since the site answered
};

// The cache key of a search: everything the site's answer depends on.
std::string resultCacheKey(std::string_view league, std::string_view status, std::int64_t wanted,
                           const json::Value& query);

// PriceCheck, or its stored answer. Only answers are stored, never an error.
Result<CheckedPrices> CachedPriceCheck(TradeClient& client, const item::ParsedItem& item,
                                       const std::vector<ModRow>& rows, std::string_view league,
                                       std::string_view status, std::int64_t wanted,
                                       const prices::CurrencyRates* rates, ExchangeRates* exchange = nullptr);

}  // namespace trade
