/*
 * Runs a price check from an item and its filter rows to a summary of what others ask. PriceCheck
 * builds the query, posts it through Search, hands the ids and search id it got to Fetch, flattens
 * the results into listings and sums up their prices with the rates known at that moment. Failures
 * travel as TradeError inside Result, and the first one ends the check. The smaller functions bind
 * a client's language, host or stat database to functions that need no client.
 */
#include "trade/price_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "prices/summary.h"
#include "stats/stat_database.h"
#include "trade/exchange_rates.h"
#include "trade/listing.h"

namespace trade {

namespace {

// The reference returned may point into the database that hold owns, so the caller has to keep
// hold alive for as long as it uses the reference. Without a database an empty one stands in, and
// lines then simply match nothing. Any language other than "zh" takes the English list.
const stats::StatDatabase& databaseFor(TradeClient& client, const item::ParsedItem& item,
                                       std::shared_ptr<const stats::StatDatabase>& hold) {
  hold = client.StatsDB(item.Language == "zh" ? "zh" : "en");
  static const stats::StatDatabase empty;
  return hold ? *hold : empty;
}

TradeError badReply() { return TradeError{std::string(kBadReplyMessage), std::string(kKindError), 0, {}}; }

// A count the site sent, cut toward zero and kept inside 64 bits.
std::int64_t truncatedCount(double x) {
  // NaN compares false with both limits below and would reach the cast, which is undefined for it.
  if (std::isnan(x)) return 0;
  // Just under 2^63 (about 9.223e18), so whatever passes both checks fits the cast. 12.9 gives 12,
  // and 1e30 gives the largest 64-bit value.
  constexpr double lim = 9.2e18;
  if (x >= lim) return std::numeric_limits<std::int64_t>::max();
  if (x <= -lim) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(x));
}

// The search reply: an error the site reports, else its id, item ids and total.
Result<SearchResult> readSearchReply(const json::Object& reply) {
  // An "error" that is null counts as no error. One without a readable message still fails the
  // search, with the prefix alone as its text.
  if (auto it = reply.find("error"); it != reply.end() && !it->second.is_null()) {
    std::string message(kSiteErrorPrefix);
    if (it->second.is_object()) {
      if (auto m = it->second.find("message"); m != it->second.end() && m->is_string()) {
        message += m->get_ref<const std::string&>();
      }
    }
    return TradeError{std::move(message), std::string(kKindError), 0, {}};
  }
  SearchResult found;
  if (auto it = reply.find("id"); it != reply.end() && it->second.is_string()) found.ID = it->second.get<std::string>();
  if (auto it = reply.find("result"); it != reply.end() && it->second.is_array()) {
    for (const auto& v : it->second) {
      if (v.is_string()) found.ItemIDs.push_back(v.get<std::string>());
    }
  }
  // The number of ids kept is the fallback; a "total" that converts to a number replaces it. With
  // 100 ids and a total of 2500 the result says 2500, without a total it says 100.
  found.Total = static_cast<std::int64_t>(found.ItemIDs.size());
  if (auto it = reply.find("total"); it != reply.end()) {
    if (const auto [x, ok] = json::toFloatAny(it->second); ok) found.Total = truncatedCount(x);
  }
  return found;
}

std::vector<prices::Price> pricesOf(const std::vector<Listing>& listings) {
  std::vector<prices::Price> out;
  out.reserve(listings.size());
  for (const auto& l : listings) out.push_back(l.Price);
  return out;
}

// Each currency once, however many listings use it; a listing without a currency adds nothing.
std::set<std::string> currenciesOf(const std::vector<Listing>& listings) {
  std::set<std::string> out;
  for (const auto& l : listings) {
    if (l.Price.Currency) out.insert(*l.Price.Currency);
  }
  return out;
}

}  // namespace

std::vector<ModRow> MatchMods(TradeClient& client, const item::ParsedItem& item, std::int64_t percent, bool pseudoRows) {
  // Currency is searched by name: no stat list is loaded for it.
  if (item.Rarity == "Currency") return {};
  // Lives until the rows are built. They hold copies of the modifiers and texts, so they may
  // outlive the database.
  std::shared_ptr<const stats::StatDatabase> hold;
  return matchModsWith(databaseFor(client, item, hold), item, percent, pseudoRows);
}

std::set<std::string> flavourLines(TradeClient& client, const item::ParsedItem& item) {
  // These cases have no lore lines to find, and leaving here avoids asking the client for a stat
  // list.
  if (item.Rarity != "Unique" || item.Mods.empty()) return {};
  std::shared_ptr<const stats::StatDatabase> hold;
  return flavourLinesWith(databaseFor(client, item, hold), item);
}

QueryNamesResult QueryNames(const TradeClient& client, const item::ParsedItem& item) {
  return QueryNames(client.apiLang(), item);
}

json::Value BuildQuery(const TradeClient& client, const item::ParsedItem& item, const std::vector<ModRow>& rows,
                       std::string_view status) {
  return BuildQuery(client.apiLang(), item, rows, status);
}

std::string TradeURL(const TradeClient& client, std::string_view league, std::string_view queryId,
                     const json::Value* query) {
  return TradeURL(client.host(), league, queryId, query);
}

std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else if (c == ' ') {
      // This is the form style of a query string: "a b/c" becomes "a+b%2Fc". A path segment goes
      // through encodePathSegment instead.
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Covers ids from begin up to but not including end. The commas between ids are written bare,
// since they separate the ids, while each id is encoded on its own.
std::string fetchURL(const TradeClient& client, const std::vector<std::string>& ids, std::size_t begin,
                     std::size_t end, std::string_view searchId) {
  std::string url = client.host();
  url += "/api/trade2/fetch/";
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) url += ',';
    // Ids come from the network: each stays one segment whatever it holds.
    url += encodePathSegment(ids[i]);
  }
  url += "?query=";
  url += queryEscape(searchId);
  url += "&realm=poe2";
  return url;
}

Result<SearchResult> Search(TradeClient& client, std::string_view league, const json::Value& query) {
  // The league comes from the page or the site's list: one path segment, whatever it holds.
  const std::string url = client.host() + std::string(kSearchPath) + encodePathSegment(league);
  std::optional<std::string> body = json::encode(query);
  // A query holds no non-finite number (bounds pass numJSON); should one slip in, the site
  // would refuse the text anyway.
  if (!body) return badReply();
  static const std::map<std::string, std::string> extra{{"Content-Type", "application/json"}};
  Result<httpResp> resp = client.request("POST", url, body, &extra);
  if (!resp.ok()) return resp.error();

  json::ParseResult parsed = resp->json();
  // A body that is no JSON and one that is JSON but no object end the same way.
  if (!parsed.value || !parsed.value->is_object()) return badReply();
  return readSearchReply(parsed.value->get_ref<const json::Object&>());
}

// Asks for the ids in slices of kFetchBatch, one request after another; if that were 10, 25 ids
// would take slices of 10, 10 and 5. A failed request or a body that does not parse drops what
// earlier slices brought, whereas a reply without a "result" array merely adds nothing. No ids
// means no request.
Result<json::Array> Fetch(TradeClient& client, const std::vector<std::string>& ids, std::string_view searchId) {
  json::Array out;
  for (std::size_t begin = 0; begin < ids.size(); begin += kFetchBatch) {
    const std::size_t end = std::min(ids.size(), begin + kFetchBatch);
    const std::string url = fetchURL(client, ids, begin, end, searchId);
    Result<httpResp> resp = client.request("GET", url);
    if (!resp.ok()) return resp.error();
    json::ParseResult parsed = resp->json();
    if (!parsed.value) return badReply();
    json::Value& reply = *parsed.value;
    if (!reply.is_object()) continue;
    auto it = reply.find("result");
    if (it == reply.end() || !it->is_array()) continue;
    for (auto& r : *it) {
      // Null entries are left out, so the output can be shorter than ids and positions in the two
      // need not match.
      if (!r.is_null()) out.push_back(std::move(r));
    }
  }
  return out;
}

Result<PriceCheckResult> PriceCheck(TradeClient& client, const item::ParsedItem& item,
                                    const std::vector<ModRow>& rows, std::string_view league,
                                    std::string_view status, std::int64_t wanted,
                                    const prices::CurrencyRates* rates, ExchangeRates* exchange) {
  json::Value query = BuildQuery(client, item, rows, status);
  Result<SearchResult> searched = Search(client, league, query);
  if (!searched.ok()) {
    TradeError e = asTradeError(searched.error());
    // A failed search has no id to link to, so the link is made from the query itself.
    e.FallbackURL = TradeURL(client, league, "", &query);
    return e;
  }
  SearchResult& found = *searched;

  PriceCheckResult result;
  result.URL = TradeURL(client, league, found.ID, nullptr);
  result.Total = found.Total;
  // A search that found nothing skips the fetch but still gets a link and a summary, made from an
  // empty list.
  if (!found.ItemIDs.empty()) {
    // The clamp comes before the cast to an unsigned size, where a negative number would turn
    // huge: -5 and 0 both become 1. The min below keeps resize from padding the list with empty
    // ids.
    const std::int64_t limit = std::clamp<std::int64_t>(wanted, 1, kMaxResults);
    found.ItemIDs.resize(std::min(found.ItemIDs.size(), static_cast<std::size_t>(limit)));
    Result<json::Array> fetched = Fetch(client, found.ItemIDs, found.ID);
    if (!fetched.ok()) return fetched.error();
    result.Listings.reserve(fetched->size());
    for (const auto& r : *fetched) result.Listings.push_back(ParseListing(r));
  }
  std::shared_ptr<const prices::RateTable> known;
  // The answer comes at once from what is already known, so missing rates do not hold up this
  // check; they may be there for a later one. known keeps the table alive while the summary reads
  // it through a plain pointer, which is null without an exchange.
  if (exchange != nullptr) known = exchange->ratesFor(client.server(), league, currenciesOf(result.Listings));
  result.Summary = prices::SummarizePrices(pricesOf(result.Listings), result.Total, rates, known.get());
  // Moved only now, because the link and the fetch above needed the id and the search needed the
  // query.
  result.QueryID = std::move(found.ID);
  result.Query = std::move(query);
  return result;
}

}  // namespace trade
