// Exchange rates per (site, league), loaded in the background so that a price check never waits
// for them: the international site's from poe.ninja's economy overview (one request per league
// for every currency), the Taiwan site's from its own bulk exchange, through that site's trade
// client and its rate limits, one request for each currency of a search's listings that lacks a
// rate. Rates are kept in memory and in the cache folder (rates_<site>_<league>.json), fresh for
// an hour; a stale table keeps serving while it is refreshed and when its source fails.
//
// It lives in the trade module because both sources are reached through the trade module's
// transport (the Taiwan one through TradeClient::request); the reading of the replies and the
// arithmetic are the prices module's (prices/rate_table.h).
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "prices/rate_table.h"
#include "trade/trade_client.h"
#include "trade/transport.h"

namespace trade {

inline constexpr std::string_view kRatesOrigin = "https://poe.ninja";
// Followed by ?league=<league>&type=Currency.
inline constexpr std::string_view kOverviewPath = "/poe2/api/economy/exchange/current/overview";

// How long fetched rates count as fresh, and how long a source that failed is left alone before
// it is asked again (a price check every few seconds must not become a request every few seconds).
inline constexpr std::chrono::seconds kRatesFreshFor{3600};
inline constexpr std::chrono::seconds kRatesRetryAfterFailure{300};

// The cache file of one site and league: letters, digits and "-" of the league stay, every other
// byte becomes "_" and two hexadecimal digits, so that any league text is one safe file name and
// two leagues never share a file.
std::string ratesFileName(std::string_view server, std::string_view league);

class ExchangeRates {
 public:
  using WallClock = std::chrono::system_clock;
  using NowFn = std::function<WallClock::time_point()>;
  // The trade client of a server key, for the Taiwan exchange.
  using ClientFor = std::function<std::shared_ptr<TradeClient>(std::string_view server)>;

  struct Options {
    std::string overviewOrigin;        // empty: poe.ninja; no trailing slash
    std::string cacheDir;              // where the rates files live
    std::shared_ptr<Transport> http;   // for the overview; null: the platform transport
    NowFn now;                         // wall clock, also written into the files; null: the system's
  };

  // Starts the one background worker that makes every request, one after another.
  ExchangeRates(Options opts, ClientFor clientFor);
  // Stops the worker after the request it is making, if any; queued work is dropped.
  ~ExchangeRates();
  ExchangeRates(const ExchangeRates&) = delete;
  ExchangeRates& operator=(const ExchangeRates&) = delete;

  // The rates known now for the site and league (what memory or the cache file holds, stale or
  // not; an empty table when nothing is known), at once. When they are stale or missing, or,
  // for the Taiwan site, some of currencies lack a rate, the worker is asked to fetch them.
  std::shared_ptr<const prices::RateTable> ratesFor(std::string_view server, std::string_view league,
                                                    const std::set<std::string>& currencies);

  // Blocks until the worker has nothing left to do (tests, benchmarks).
  void waitIdle();

 private:
  using Time = WallClock::time_point;
  struct Rate {
    double value = 0;
    Time fetchedAt;
  };
  struct Entry {
    bool loaded = false;
    std::map<std::string, Rate> rates;
    std::optional<Time> overviewAt;                // the international site: the last overview
    std::optional<Time> overviewFailedAt;
    std::map<std::string, Time> currencyFailedAt;  // the Taiwan site: per currency
    bool queued = false;
    std::shared_ptr<const prices::RateTable> snapshot = std::make_shared<prices::RateTable>();
  };
  struct Job {
    std::string server, league;
    std::vector<std::string> currencies;  // the Taiwan site only
  };
  // What one job brought: the overview's table (nullopt: failed), or one rate per currency.
  struct Outcome {
    std::optional<prices::RateTable> overview;
    std::map<std::string, std::optional<double>> perCurrency;
  };

  Entry& entryLocked(const std::string& server, const std::string& league);
  void loadFileLocked(Entry& e, const std::string& server, const std::string& league);
  // Takes the outcome into the entry; true when the rates changed (and the file is to be written).
  bool applyLocked(const Job& job, Outcome out, Time now);
  json::Value fileValueLocked(const Entry& e) const;
  static void refreshSnapshot(Entry& e);

  Outcome fetchOverview(const Job& job);
  Outcome fetchExchange(const Job& job);
  void run();

  Options opts_;
  ClientFor clientFor_;

  std::mutex mu_;  // guards everything below; never held across a request or a file write
  std::condition_variable cv_;
  std::condition_variable idleCv_;
  std::map<std::pair<std::string, std::string>, Entry> entries_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stop_ = false;

  std::thread worker_;  // last: started once everything above exists
};

}  // namespace trade
