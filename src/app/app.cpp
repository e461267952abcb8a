#include "app/app.h"

#include "store/files.h"

namespace app {

App::App(std::string cacheDir, trade::ServerTable servers, std::shared_ptr<const prices::CurrencyRates> rates)
    : cacheDir_(std::move(cacheDir)), servers_(std::move(servers)), rates_(std::move(rates)), cfg_(defaultConfig) {}

void App::loadConfig() {
  auto text = store::readFile(configPath(cacheDir_), kMaxConfigBytes);
  if (!text) return;
  auto loaded = configFromText(*text);
  std::lock_guard<std::mutex> lock(mu_);
  if (loaded) {
    cfg_ = std::move(*loaded);
  } else {
    configRejected_ = true;
  }
}

bool App::configRejected() {
  std::lock_guard<std::mutex> lock(mu_);
  return configRejected_;
}

void App::saveConfig() {
  const std::string bytes = encodeConfig(cfg_, 2);
  // Made again if it went away while the program runs.
  store::makeFolders(cacheDir_);
  if (configRejected_) {
    // Whatever stands there now is the player's file (or a newer edit of it): the newest one
    // replaces an older config.json.bad. Tried once; a failure leaves the save to replace it.
    const std::string path = configPath(cacheDir_);
    store::moveFileReplacing(path, path + ".bad");
    configRejected_ = false;
  }
  // Through a temporary file and a rename: a crash or a full disk mid-write must not leave a
  // truncated config.json, which the next start would silently read as all defaults.
  store::writeFileReplacing(configPath(cacheDir_), bytes);
}

Config App::settings() {
  std::lock_guard<std::mutex> lock(mu_);
  return cfg_;
}

Config App::updateSettings(const std::function<void(Config&)>& edit) {
  std::lock_guard<std::mutex> lock(mu_);
  edit(cfg_);
  saveConfig();
  return cfg_;
}

bool App::WatchEnabled() {
  std::lock_guard<std::mutex> lock(mu_);
  return cfg_.Watch;
}

void App::SetWatch(bool on) {
  updateSettings([on](Config& cfg) { cfg.Watch = on; });
  broadcast(watchEvent(on));
}

std::string App::lastText() {
  std::lock_guard<std::mutex> lock(mu_);
  return lastText_;
}

std::int64_t App::lastSeq() {
  std::lock_guard<std::mutex> lock(mu_);
  return lastSeq_;
}

void App::setLastText(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  lastText_ = std::string(text);
}

std::int64_t App::acceptItemText(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  lastText_ = std::string(text);
  return ++lastSeq_;
}

Subscriber App::subscribe() {
  auto q = std::make_shared<SubscriberQueue>();
  std::lock_guard<std::mutex> lock(mu_);
  subs_.insert(q);
  return q;
}

void App::unsubscribe(const Subscriber& q) {
  std::lock_guard<std::mutex> lock(mu_);
  subs_.erase(q);
}

void App::broadcast(const json::Value& event) {
  auto bytes = json::encode(event);
  if (!bytes) return;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& q : subs_) q->offer(*bytes);
}

std::size_t App::subscriberCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return subs_.size();
}

std::shared_ptr<trade::TradeClient> App::client(std::string_view serverKey) {
  const std::string key = trade::serverKeyOrDefault(serverKey);
  std::lock_guard<std::mutex> lock(mu_);
  auto& slot = clients_[key];
  if (!slot) slot = std::make_shared<trade::TradeClient>(key, servers_, cacheDir_);
  return slot;
}

std::size_t App::clientCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return clients_.size();
}

std::unique_ptr<App> NewApp(std::string cacheDir, trade::ServerTable servers,
                            std::shared_ptr<const prices::CurrencyRates> rates) {
  auto a = std::make_unique<App>(std::move(cacheDir), std::move(servers), std::move(rates));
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
