// One price check against a trade site: the search, the fetch of the cheapest listings and the
// price summary, plus the client-bound forms of the row, name and query helpers (the stat
// database of the item's language, the client's API language and origin).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "item/parsed_item.h"
#include "json/json.h"
#include "prices/currency_rates.h"
#include "prices/summary.h"
#include "trade/listing.h"
#include "trade/mod_rows.h"
#include "trade/query.h"
#include "trade/trade_client.h"

namespace trade {

// Results fetched by one fetch request; the site refuses more.
inline constexpr std::size_t kFetchBatch = 10;
// Most listings one price check fetches.
inline constexpr std::int64_t kMaxResults = 20;

inline constexpr std::string_view kSiteErrorPrefix = "官方市集錯誤：";

// Request paths of a league's search and of its bulk currency exchange, each followed by the
// league as one path segment.
inline constexpr std::string_view kSearchPath = "/api/trade2/search/poe2/";
inline constexpr std::string_view kExchangePath = "/api/trade2/exchange/poe2/";

class ExchangeRates;

// The rows of the item, matched on the stat list of the item's own language ("zh" for Chinese
// item text, else "en"), whichever site the client searches; pseudoRows is the "pseudo_rows" setting.
std::vector<ModRow> MatchMods(TradeClient& client, const item::ParsedItem& item, std::int64_t percent,
                              bool pseudoRows = true);
std::set<std::string> flavourLines(TradeClient& client, const item::ParsedItem& item);

QueryNamesResult QueryNames(const TradeClient& client, const item::ParsedItem& item);
json::Value BuildQuery(const TradeClient& client, const item::ParsedItem& item,
                       const std::vector<ModRow>& rows, std::string_view status);
std::string TradeURL(const TradeClient& client, std::string_view league, std::string_view queryId,
                     const json::Value* query);

// A query value: letters, digits and - . _ ~ stay, a space becomes "+", every other byte %XX.
std::string queryEscape(std::string_view s);

// The fetch URL of one batch: ids as path segments joined by commas, then query and realm.
std::string fetchURL(const TradeClient& client, const std::vector<std::string>& ids,
                     std::size_t begin, std::size_t end, std::string_view searchId);

// The search reply as the price check reads it.
struct SearchResult {
  std::string ID;                    // the search id, for the fetch and the link; "" when none
  std::vector<std::string> ItemIDs;  // the string elements of the reply's result, cheapest first
  // The reply's total cut toward zero when it reads as a number, else the number of ItemIDs.
  std::int64_t Total = 0;
};

// Posts the query to the league's search; the reply, or the site's error.
Result<SearchResult> Search(TradeClient& client, std::string_view league, const json::Value& query);

// The non-null results for the ids, in order, fetched kFetchBatch at a time. Any failure drops
// what earlier batches brought.
Result<json::Array> Fetch(TradeClient& client, const std::vector<std::string>& ids, std::string_view searchId);

struct PriceCheckResult {
  std::string QueryID;  // the search id; "" when the reply had none
  std::string URL;      // the trade site's page of the search (the league's page without an id)
  json::Value Query;    // the search query as posted
  std::int64_t Total = 0;
  std::vector<Listing> Listings;  // in fetch order
  prices::PriceSummary Summary;
};

// A failed search carries the link with the whole query as FallbackURL; a failed fetch carries
// no link. rates may be null. exchange, when given, supplies the rates of the client's site and
// league known at this moment (it never waits for a source) and is told the currencies of the
// listings, so that missing rates are fetched for later checks.
Result<PriceCheckResult> PriceCheck(TradeClient& client, const item::ParsedItem& item,
                                    const std::vector<ModRow>& rows, std::string_view league,
                                    std::string_view status, std::int64_t wanted,
                                    const prices::CurrencyRates* rates, ExchangeRates* exchange = nullptr);

}  // namespace trade
