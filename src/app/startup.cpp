/*
 * Brings the program up in a fixed order and hands it to the desktop shell. Environment variables
 * and the cache folder feed the App, which gets its exchange rates before the server starts;
 * runMain reports failures and ends the process.
 */
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "store/files.h"

namespace app {

namespace {
// Unset and empty look the same to the callers.
std::string envOrEmpty(const char* name) { return platform::getEnv(name).value_or(""); }

void writeStderr(const std::string& msg) {
  std::fwrite(msg.data(), 1, msg.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

trade::ServerTable serverTableFromEnvironment() {
  return trade::makeServerTable(envOrEmpty("ORRELIN_TRADE_ORIGIN_INTL"), envOrEmpty("ORRELIN_TRADE_ORIGIN_TW"));
}

std::string ratesOriginFromEnvironment() {
  std::string origin = envOrEmpty("ORRELIN_RATES_ORIGIN");
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  // A value made only of slashes has become empty by now, the same as unset.
  return origin;
}

std::unique_ptr<trade::ExchangeRates> makeExchangeRates(App& app, std::string ratesOrigin) {
  trade::ExchangeRates::Options opts;
  opts.overviewOrigin = std::move(ratesOrigin);
  opts.cacheDir = app.cacheDir();
  // The callback keeps a reference to the App, which must therefore outlive the rates object.
  return std::make_unique<trade::ExchangeRates>(std::move(opts),
                                                [&app](std::string_view server) { return app.client(server); });
}

std::shared_ptr<const prices::CurrencyRates> loadCurrencyRates(const std::string& cacheDir) {
  return prices::NewCurrencyRates(store::readJSONFile(store::joinPath(cacheDir, "static_en.json")),
                                  store::readJSONFile(store::joinPath(cacheDir, "static_zh.json")));
}

Started Start() {
  Started s;
  const std::string cacheDir = store::ensureCacheDir(store::defaultCacheDir());
  s.app = NewApp(cacheDir, serverTableFromEnvironment(), loadCurrencyRates(cacheDir));
  // Needs the finished App, and comes before StartServer so that no request meets an App without
  // its rates. The App sits behind a unique_ptr, so moving Started does not invalidate the
  // references to it.
  s.app->setExchangeRates(makeExchangeRates(*s.app, ratesOriginFromEnvironment()));
  StartResult listening = StartServer(*s.app);
  s.server = std::move(listening.server);
  s.error = std::move(listening.error);
  return s;
}

std::string rejectedConfigMessage(std::string_view configPath) {
  const std::string path(configPath);
  return "設定檔 " + path + " 無法讀取，已改用預設設定；下次儲存設定時，原檔將保留為 " + path + ".bad。\n";
}

int runMain(const Shell& shell) {
  Started started = Start();
  // Reported before the server check, so a rejected config is mentioned even when listening fails
  // as well.
  if (started.app->configRejected()) writeStderr(rejectedConfigMessage(configPath(started.app->cacheDir())));
  if (!started.server) {
    writeStderr(startupFailureMessage(started.error));
    return 1;
  }
  const int status = shell(*started.app, started.server->baseURL());
  // The server and its connections are still running, as the App and every task are meant to
  // live to the end: leave without running static destructors under them.
  std::fflush(nullptr);
  // _Exit need not flush open streams, hence the fflush before it. It never returns, so the
  // destructors of started do not run here, unlike on the failure path above.
  std::_Exit(status);
}

}  // namespace app
