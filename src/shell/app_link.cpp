// The shell's only door into App.
#include "shell/app_link.h"

#include <mutex>

#include "app/app.h"
#include "app/item_payload.h"
#include "store/files.h"

namespace shell {

namespace {

class AppAdapter : public AppLink {
 public:
  explicit AppAdapter(app::App& a) : app_(a) {}

  void HandleItemText(std::string_view text, std::string_view source) override {
    app::HandleItemText(app_, text, source);
  }
  bool WatchEnabled() override { return app_.WatchEnabled(); }
  void SetWatch(bool on) override { app_.SetWatch(on); }
  bool AdvancedCopy() override {
    std::lock_guard<std::mutex> lock(app_.mu);
    return app_.cfg.AdvancedCopy;
  }
  std::string CacheDir() override { return store::cacheDir(); }
  void Preload() override {
    std::string server;
    {
      std::lock_guard<std::mutex> lock(app_.mu);
      server = app_.cfg.Server;
    }
    auto client = app_.client(server);
    client->GetLeagues(false);
    client->StatsDB("en");
  }

 private:
  app::App& app_;
};

}  // namespace

std::unique_ptr<AppLink> linkApp(app::App& app) { return std::make_unique<AppAdapter>(app); }

}  // namespace shell
