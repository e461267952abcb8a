/*
 * Puts the client's result cache in front of PriceCheck. The key is made from the league, status,
 * number and built query; a hit returns a copy of the stored answer with its age, and a miss runs
 * the check and stores its answer.
 */
#include "trade/cached_price_check.h"

#include <algorithm>
#include <memory>

namespace trade {

std::string resultCacheKey(std::string_view league, std::string_view status, std::int64_t wanted,
                           const json::Value& query) {
  // The number fetched changes the listings and the summary, so it is part of the search.
  std::string key(league);
  key += '\n';
  key += status;
  key += '\n';
  // Clamped so that equivalent numbers share an entry: 0 and 1 both give "1".
  key += std::to_string(std::clamp<std::int64_t>(wanted, 1, kMaxResults));
  key += '\n';
  key += json::encode(query).value_or(std::string());
  return key;
}

Result<CheckedPrices> CachedPriceCheck(TradeClient& client, const item::ParsedItem& item,
                                       const std::vector<ModRow>& rows, std::string_view league,
                                       std::string_view status, std::int64_t wanted,
                                       const prices::CurrencyRates* rates, ExchangeRates* exchange) {
  const std::string key = resultCacheKey(league, status, wanted, BuildQuery(client, item, rows, status));
  if (auto hit = client.results().find(key, client.now())) {
    CheckedPrices out{*hit->result, true,
                      std::chrono::duration_cast<std::chrono::seconds>(hit->age).count()};
    return out;
  }
  Result<PriceCheckResult> fresh = PriceCheck(client, item, rows, league, status, wanted, rates, exchange);
  if (!fresh.ok()) return fresh.error();
  // The cache gets its own copy, made before the next line moves the result out. The clock is read
  // anew, so the age does not include the time the check took.
  client.results().store(key, std::make_shared<const PriceCheckResult>(*fresh), client.now());
  return CheckedPrices{std::move(*fresh), false, 0};
}

}  // namespace trade
