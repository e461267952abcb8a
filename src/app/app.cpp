#include "app/app.h"

#include "store/files.h"
#include "trade/server_table.h"

namespace app {

void App::loadConfig() {
  store::ensureCacheDir();
  auto text = store::readFile(configPath());
  if (!text) return;
  if (auto loaded = configFromText(*text)) cfg = std::move(*loaded);
}

void App::saveConfig() {
  const std::string bytes = encodeConfig(cfg, 2);
  store::ensureCacheDir();
  // Through a temporary file and a rename: a crash or a full disk mid-write must not leave a
  // truncated config.json, which the next start would silently read as all defaults.
  store::writeFileReplacing(configPath(), bytes);
}

bool App::WatchEnabled() {
  std::lock_guard<std::mutex> lock(mu);
  return cfg.Watch;
}

void App::SetWatch(bool on) {
  {
    std::lock_guard<std::mutex> lock(mu);
    cfg.Watch = on;
    saveConfig();
  }
  broadcast(watchEvent(on));
}

Subscriber App::subscribe() {
  auto q = std::make_shared<SubscriberQueue>();
  std::lock_guard<std::mutex> lock(mu);
  subs.insert(q);
  return q;
}

void App::unsubscribe(const Subscriber& q) {
  std::lock_guard<std::mutex> lock(mu);
  subs.erase(q);
}

void App::broadcast(const json::Value& event) {
  auto bytes = json::encode(event);
  if (!bytes) return;
  std::lock_guard<std::mutex> lock(mu);
  for (const auto& q : subs) q->offer(*bytes);
}

std::size_t App::subscriberCount() {
  std::lock_guard<std::mutex> lock(mu);
  return subs.size();
}

std::shared_ptr<trade::TradeClient> App::client(std::string_view serverKey) {
  const std::string key = trade::serverKeyOrDefault(serverKey);
  std::lock_guard<std::mutex> lock(mu);
  auto& slot = clients[key];
  if (!slot) slot = std::make_shared<trade::TradeClient>(key);
  return slot;
}

std::unique_ptr<App> NewApp() {
  auto a = std::make_unique<App>();
  a->cfg = defaultConfig;
  a->rates = prices::NewCurrencyRates();
  a->loadConfig();
  return a;
}

json::Value watchEvent(bool enabled) {
  json::Value e = json::Value::object();
  e["type"] = "watch";
  e["enabled"] = enabled;
  return e;
}

}  // namespace app
