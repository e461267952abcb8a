// The one application object that the local server's routes and the desktop shell share: the
// settings behind one lock, the trade clients, the currency table, the last item text and the
// fan-out of events to the page's event streams.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "app/config.h"
#include "app/subscriber_queue.h"
#include "json/json.h"
#include "prices/currency_rates.h"
#include "trade/exchange_rates.h"
#include "trade/server_table.h"
#include "trade/trade_client.h"

namespace app {

class App {
 public:
  // The defaults as settings, no trade client yet. cacheDir holds config.json and the trade
  // clients' reference data; servers is the table every client is made from; rates may be null.
  App(std::string cacheDir, trade::ServerTable servers, std::shared_ptr<const prices::CurrencyRates> rates);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Reads config.json over the defaults; a file that cannot be used leaves every default. A file
  // that was read but did not decode is moved aside to config.json.bad by the first save, which
  // would otherwise overwrite what the player wrote in it.
  void loadConfig();
  // True from a loadConfig that found a config.json it could not decode until the save that
  // moved it aside.
  bool configRejected();

  // A copy of the current settings.
  Config settings();
  // Runs edit on the settings under the lock, then writes them to config.json (a failed write is
  // not reported); the settings after the edit. edit must not call back into the App.
  Config updateSettings(const std::function<void(Config&)>& edit);

  bool WatchEnabled();
  // Sets the clipboard watch, saves the settings and tells every page, even when unchanged.
  void SetWatch(bool on);

  // The last item text accepted (empty at start) and the sequence number of the last item event.
  std::string lastText();
  std::int64_t lastSeq();
  void setLastText(std::string_view text);
  // Takes text as the last text and returns the next sequence number, both under one lock so that
  // each item event carries its own number with its own text.
  std::int64_t acceptItemText(std::string_view text);

  Subscriber subscribe();
  void unsubscribe(const Subscriber& q);
  // Offers the event, encoded once, to every open stream; a full queue loses it for that stream.
  void broadcast(const json::Value& event);

  std::size_t subscriberCount();

  // The trade client of a server key (a text that is no server key stands for "intl_en"),
  // made under the lock on first use so that at most one exists per key, and kept.
  std::shared_ptr<trade::TradeClient> client(std::string_view serverKey);
  std::size_t clientCount();

  // Read-only after start-up; may be null, and every reader accepts that.
  const prices::CurrencyRates* rates() const { return rates_.get(); }
  const std::string& cacheDir() const { return cacheDir_; }
  const trade::ServerTable& servers() const { return servers_; }

  // The exchange rates of the trade sites, set once by start-up before the server starts; null
  // without them, and then summaries convert exalted orbs only.
  void setExchangeRates(std::unique_ptr<trade::ExchangeRates> exchange) { exchange_ = std::move(exchange); }
  trade::ExchangeRates* exchangeRates() const { return exchange_.get(); }

 private:
  // Writes cfg_ to config.json; the caller holds mu_. Failures are not reported.
  void saveConfig();

  const std::string cacheDir_;
  const trade::ServerTable servers_;
  const std::shared_ptr<const prices::CurrencyRates> rates_;

  // Guards cfg_, configRejected_, subs_, lastText_, lastSeq_ and clients_; held only for their reads and writes
  // (and the write of config.json), never across a network call or a broadcast.
  std::mutex mu_;
  Config cfg_;
  bool configRejected_ = false;
  std::map<std::string, std::shared_ptr<trade::TradeClient>> clients_;
  std::set<Subscriber> subs_;
  std::string lastText_;
  std::int64_t lastSeq_ = 0;

  // Last, so it goes first: its worker asks client() for the Taiwan site's client.
  std::unique_ptr<trade::ExchangeRates> exchange_;
};

// The App with the defaults and rates, then config.json of cacheDir.
std::unique_ptr<App> NewApp(std::string cacheDir, trade::ServerTable servers,
                            std::shared_ptr<const prices::CurrencyRates> rates);

// The event that tells the page the clipboard watch is now on or off.
json::Value watchEvent(bool enabled);

}  // namespace app
