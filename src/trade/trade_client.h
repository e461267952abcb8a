// TradeClient: the client of one trade site. Every exchange with the site (reference data,
// search, fetch) goes through one path that keeps Orrelin inside the rate limits the site
// announces, recognises a bot-protection refusal and turns every failure into a TradeError.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "trade/rate_limits.h"
#include "trade/result_cache.h"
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

// League names used when the site gives no usable list, per API language.
const std::map<std::string, std::vector<std::string>>& fallbackLeagues();

// A request whose policy is blocked, or would break an announced rule, for at most this long
// waits and is then sent; a longer wait is refused at once.
inline constexpr std::chrono::seconds kShortRateWait{5};
// The whole of one request, waiting included: a wait that would end later is refused.
inline constexpr std::chrono::seconds kRequestDeadline{20};
// A connection used this recently counts as open: warmUp() leaves it alone.
inline constexpr std::chrono::seconds kWarmConnectionAge{30};

class TradeClient {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFn = std::function<Clock::time_point()>;
  using SleepFn = std::function<void(Clock::duration)>;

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

  // How a rate-limit wait is waited (a real sleep unless a test sets its own, which moves its
  // clock instead). Set before the client is used.
  void setSleep(SleepFn sleep);

  // One exchange with the site, under this client's request lock held for the whole of it,
  // network wait included: the searches and fetch batches of concurrent price checks against one
  // site go out one at a time. A short rate-limit wait is waited without the lock, so requests
  // of another policy go out meanwhile.
  Result<httpResp> request(std::string_view method, const std::string& url,
                           const std::optional<std::string>& body = std::nullopt,
                           const std::map<std::string, std::string>* extraHeaders = nullptr);

  // The reply headers of a request of kind (requestKind of its URL) into the rate-limit state.
  void updateRateLimit(const HeaderMap& header, std::string_view kind = "data");

  // No request of kind is sent before this moment (the zero time at creation); without a kind,
  // the latest block of any policy.
  Clock::time_point blockedUntil() const;
  Clock::time_point blockedUntil(std::string_view kind) const;
  const RateLimits& rateLimits() const { return rateLimits_; }
  Clock::time_point now() const { return now_(); }

  // Recent price-check answers of this site (CachedPriceCheck).
  ResultCache& results() { return results_; }

  // Opens the connection to the site in the background, unless one was used in the last
  // kWarmConnectionAge or a warm-up is running, so that the player's first search does not
  // pay for the TLS handshake. Ready when the attempt has ended, whatever its outcome.
  std::shared_future<void> warmUp();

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
  // Until the request may go out: short waits are slept through (with requestLock, when given,
  // released meanwhile and held again on return); nullopt once the send is counted, else the
  // refusal for a wait that is too long or would outlast deadline.
  std::optional<TradeError> admit(std::string_view kind, Clock::time_point deadline,
                                  std::unique_lock<std::mutex>* requestLock);
  // The exchange once admitted: send, rate-limit headers, the reply's verdict.
  Result<httpResp> sendAdmitted(std::string_view kind, std::string_view method, const std::string& url,
                                const std::optional<std::string>& body,
                                const std::map<std::string, std::string>* extraHeaders, Transport& via);
  // The refusal of a request that would have to wait this long (nothing is sent).
  static TradeError refusalWhileBlocked(Clock::duration wait);
  // The request with the common headers, through the transport; a transport failure becomes a
  // bad-URL or network error.
  Result<httpResp> send(std::string_view method, const std::string& url, const std::optional<std::string>& body,
                        const std::map<std::string, std::string>* extraHeaders, Transport& via);
  // A 429: the policy's block replaced outright by the site's Retry-After (60 s without one);
  // the error.
  TradeError blockAfterTooManyRequests(std::string_view kind, const HeaderMap& header);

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
  SleepFn sleep_;

  std::mutex requestMu_;  // held by request() for one whole exchange

  RateLimits rateLimits_;  // locks itself
  ResultCache results_;    // locks itself
  // The clock's ticks when the transport last carried an exchange (for warmUp).
  static constexpr Clock::rep kNeverExchanged = std::numeric_limits<Clock::rep>::min();
  std::atomic<Clock::rep> lastExchange_{kNeverExchanged};
  // Set while a warm-up runs; shared with its thread, which may outlive the client.
  std::shared_ptr<std::atomic<bool>> warming_ = std::make_shared<std::atomic<bool>>(false);

  std::mutex cacheMu_;  // guards stats and leagues, never across a download
  std::map<std::string, std::shared_ptr<const ::stats::StatDatabase>> stats;
  std::map<std::string, std::vector<json::Object>> leagues;
};

}  // namespace trade
