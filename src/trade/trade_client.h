// TradeClient: the client of one trade site. Every exchange with the site (reference data,
// search, fetch) goes through one path that keeps Orrelin inside the rate limits the site
// announces, recognises a bot-protection refusal and turns every failure into a TradeError.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "trade/server_table.h"
#include "trade/trade_error.h"
#include "trade/transport.h"

namespace stats {
class StatDatabase;
}

namespace trade {

// The headers every request carries, before the caller's extra headers.
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/128.0 Safari/537.36 Orrelin/1.0.0";
inline constexpr std::string_view kAccept = "application/json";
inline constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.9";

// Message of a reply below 400 that the caller could not decode.
inline constexpr std::string_view kBadReplyMessage = "官方市集回應格式錯誤。";

// One reply as request() hands it back.
struct httpResp {
  int Status = 0;
  HeaderMap Header;  // canonical names
  std::string Body;  // at most 64 MiB

  // The body as one JSON value from its start (numbers as number texts, trailing text ignored);
  // an empty body is an error.
  json::ParseResult json() const;
};

// One element of a rate-limit header: max hits / period / penalty for a rule, hits so far /
// period / restriction running for a state.
struct RateTriple {
  std::int64_t a = 0, b = 0, c = 0;
  bool operator==(const RateTriple&) const = default;
};

// Every comma-separated element of the header as a triple (missing or unreadable parts are 0,
// numbers beyond 64 bits saturate; parts after the third are ignored).
std::vector<RateTriple> parseTriples(std::string_view header);

// League names used when the site gives no usable list, per API language.
const std::map<std::string, std::vector<std::string>>& fallbackLeagues();

class TradeClient {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFn = std::function<Clock::time_point()>;

  // host() and apiLang() come from the servers entry of server (intl_en when server is no
  // server key); the stat lists of each language come from the site of that language in
  // servers. Reference data is cached in cacheDir. A null http gets the platform transport with
  // its 20-second deadline; a null now uses the steady clock (tests inject both).
  // Reference downloads (leagues, stat lists) go through referenceHttp, a connection of their
  // own, so that a search never waits behind one; when null it is a second platform transport,
  // or http itself when http was given.
  TradeClient(std::string server, ServerTable servers, std::string cacheDir,
              std::shared_ptr<Transport> http = nullptr, NowFn now = nullptr,
              std::shared_ptr<Transport> referenceHttp = nullptr);
  TradeClient(const TradeClient&) = delete;
  TradeClient& operator=(const TradeClient&) = delete;

  const std::string& server() const { return server_; }
  const std::string& host() const { return host_; }  // origin without trailing slash
  const std::string& apiLang() const { return apiLang_; }  // "en" or "zh"
  const std::string& cacheDir() const { return cacheDir_; }

  // One exchange with the site, under this client's request lock held for the whole of it,
  // network wait included: the searches and fetch batches of concurrent price checks against one
  // site go out one at a time.
  Result<httpResp> request(std::string_view method, const std::string& url,
                           const std::optional<std::string>& body = std::nullopt,
                           const std::map<std::string, std::string>* extraHeaders = nullptr);

  // Extends blockedUntil from the X-Rate-Limit-Ip rules and X-Rate-Limit-Ip-State.
  void updateRateLimit(const HeaderMap& header);

  // No request is sent before this moment (the zero time at creation).
  Clock::time_point blockedUntil() const;
  Clock::time_point now() const { return now_(); }

  // Reference data with its file cache and built-in fallbacks.
  Result<json::Object> getJSONCached(std::string_view path, std::string_view cacheName,
                                     std::string_view builtinName, bool refresh);
  std::vector<json::Object> GetLeagues(bool refresh);
  std::string DefaultLeague();
  std::shared_ptr<const ::stats::StatDatabase> StatsDB(std::string_view lang);

 private:
  // The exchange itself without the request lock, through the transport via: reference-data
  // downloads go through here on their own transport, so that a league or stat list neither
  // waits for a price check's lock nor holds a search behind its transfer.
  Result<httpResp> exchange(std::string_view method, const std::string& url,
                            const std::optional<std::string>& body,
                            const std::map<std::string, std::string>* extraHeaders, Transport& via);
  // The refusal while the site's block runs (nothing is sent), or nullopt.
  std::optional<TradeError> refusalWhileBlocked() const;
  // The request with the common headers, through the transport; a transport failure becomes a
  // bad-URL or network error.
  Result<httpResp> send(std::string_view method, const std::string& url, const std::optional<std::string>& body,
                        const std::map<std::string, std::string>* extraHeaders, Transport& via);
  // A 429: the block replaced outright by the site's Retry-After (60 s without one); the error.
  TradeError blockAfterTooManyRequests(const HeaderMap& header);

  Result<json::Object> getJSONCachedFrom(const std::string& origin, std::string_view path,
                                         std::string_view cacheName, std::string_view builtinName,
                                         bool refresh);

  std::shared_ptr<Transport> http_;
  std::shared_ptr<Transport> referenceHttp_;  // reference downloads only
  ServerTable servers_;
  std::string server_;
  std::string host_;
  std::string apiLang_;
  std::string cacheDir_;
  NowFn now_;

  std::mutex requestMu_;  // held by request() for one whole exchange

  mutable std::mutex rateMu_;  // guards blockedUntil_
  Clock::time_point blockedUntil_{};

  std::mutex cacheMu_;  // guards stats and leagues, never across a download
  std::map<std::string, std::shared_ptr<const ::stats::StatDatabase>> stats;
  std::map<std::string, std::vector<json::Object>> leagues;
};

}  // namespace trade
