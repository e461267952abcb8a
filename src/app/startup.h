// Start-up: what the program decides once before the page can be served (the cache folder, the
// trade sites, the currency names), the App made from it and the local server listening, handed
// to the desktop shell.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/server.h"
#include "prices/currency_rates.h"
#include "trade/server_table.h"

namespace app {

// The server table, with ORRELIN_TRADE_ORIGIN_INTL and ORRELIN_TRADE_ORIGIN_TW, when set and not
// empty, in place of the official origins (test servers, mirrors).
trade::ServerTable serverTableFromEnvironment();

// ORRELIN_RATES_ORIGIN when set and not empty (a test server or mirror of poe.ninja), else "".
std::string ratesOriginFromEnvironment();

// The exchange rates of app's trade sites: the overview from ratesOrigin (empty: poe.ninja), the
// Taiwan exchange through app's client of that site, the files in app's cache folder.
std::unique_ptr<trade::ExchangeRates> makeExchangeRates(App& app, std::string ratesOrigin);

// The currency table with the names of static_en.json and static_zh.json in cacheDir (no names
// unless both decode as objects).
std::shared_ptr<const prices::CurrencyRates> loadCurrencyRates(const std::string& cacheDir);

struct Started {
  std::unique_ptr<App> app;
  std::unique_ptr<LocalServer> server;  // null when it could not listen
  std::string error;                    // why, then
};

// The cache folder (defaultCacheDir, made, or its fallback beside the executable), the server
// table, the currency names, the App with config.json and the exchange rates, and the local
// server on the loopback address at a port the system chooses.
Started Start();

// The desktop: takes over the main thread with the running App and the page's base URL until
// the user quits, and returns the exit status.
using Shell = std::function<int(App& app, const std::string& baseURL)>;

// The line on the standard error stream at start when config.json could not be decoded.
std::string rejectedConfigMessage(std::string_view configPath);

// Start(), then the shell (after rejectedConfigMessage when it applies). When the server cannot listen: the start-up failure message on the
// standard error stream and exit status 1. When the shell returns, the process ends with its
// status at once, with the server and every task still running under the App.
int runMain(const Shell& shell);

}  // namespace app
