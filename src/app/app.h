// The one application object that the local server's routes and the desktop shell share: the
// settings behind one lock, the trade clients, the currency table, the last item text and the
// fan-out of events to the page's event streams.
#pragma once
#include <cstdint>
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
#include "trade/trade_client.h"

namespace app {

class App {
 public:
  // Guards cfg, subs, lastText, lastSeq and clients; held only for their reads and writes (and
  // the write of config.json), never across a network call or a broadcast.
  std::mutex mu;
  Config cfg;
  // One client per server key, made on first use and kept for the life of the process.
  std::map<std::string, std::shared_ptr<trade::TradeClient>> clients;
  // Read-only after start-up; every reader accepts an absent table.
  std::shared_ptr<const prices::CurrencyRates> rates;
  std::set<Subscriber> subs;
  std::string lastText;
  std::int64_t lastSeq = 0;

  // Reads config.json over the defaults; a file that cannot be used leaves every default.
  void loadConfig();
  // Writes cfg to config.json (the caller holds mu). Failures are not reported.
  void saveConfig();

  bool WatchEnabled();
  // Sets the clipboard watch, saves the settings and tells every page, even when unchanged.
  void SetWatch(bool on);

  Subscriber subscribe();
  void unsubscribe(const Subscriber& q);
  // Offers the event, encoded once, to every open stream; a full queue loses it for that stream.
  void broadcast(const json::Value& event);

  std::size_t subscriberCount();

  // The trade client of a server key (a text that is no server key stands for "intl_en"),
  // made under mu on first use so that at most one exists per key.
  std::shared_ptr<trade::TradeClient> client(std::string_view serverKey);
};

// The App with the defaults, the currency table, then config.json.
std::unique_ptr<App> NewApp();

// The event that tells the page the clipboard watch is now on or off.
json::Value watchEvent(bool enabled);

}  // namespace app
