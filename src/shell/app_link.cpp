// The shell's only door into App.
#include "shell/app_link.h"

#include "app/app.h"
#include "app/item_payload.h"
#include "json/json.h"

namespace shell {

namespace {

// Keeps a plain reference and owns nothing, so the App must outlive this adapter.
class AppAdapter : public AppLink {
 public:
  explicit AppAdapter(app::App& a) : app_(a) {}

  void HandleItemText(std::string_view text, std::string_view source) override {
    app::HandleItemText(app_, text, source);
  }
  bool WatchEnabled() override { return app_.WatchEnabled(); }
  void SetWatch(bool on) override { app_.SetWatch(on); }
  bool AdvancedCopy() override { return app_.settings().AdvancedCopy; }
  std::string CacheDir() override { return app_.cacheDir(); }
  void Preload() override {
    // The Server setting is read at each call, and both requests go through the one client it
    // selects. Their results are dropped: only the filled caches matter.
    auto client = app_.client(app_.settings().Server);
    client->GetLeagues(false);
    client->StatsDB("en");
  }
  void Notice(std::string_view message) override {
    json::Value notice = json::Value::object();
    notice["type"] = "notice";
    // Copied into an owned string, so the event does not depend on the caller's buffer.
    notice["message"] = std::string(message);
    app_.broadcast(notice);
  }

 private:
  app::App& app_;
};

}  // namespace

std::unique_ptr<AppLink> linkApp(app::App& app) { return std::make_unique<AppAdapter>(app); }

}  // namespace shell
