#include "app/routes.h"

#include "app/body_member.h"
#include "app/item_payload.h"
#include "app/trade_routes.h"
#include "app/web_assets.h"
#include "trade/server_table.h"

namespace app {

RouteTable Handler(const RouteOptions& opts) {
  RouteTable t;
  t["/"] = pageRoute;
  t["/api/state"] = stateRoute;
  t["/api/leagues"] = leaguesRoute;
  t["/api/settings"] = settingsRoute;
  t["/api/parse"] = parseRoute;
  t["/api/search"] = searchRoute;
  t["/api/events"] = eventsRoute(opts);
  return t;
}

void dispatch(const RouteTable& table, App& app, const RouteRequest& req, httplib::Response& res) {
  auto it = table.find(req.http.path);
  if (it == table.end()) it = table.find("/");
  if (it == table.end()) return;
  it->second(app, req, res);
}

void writeJSON(httplib::Response& res, int status, const json::Value& value) {
  res.status = status;
  std::string body = json::encode(value).value_or("");
  if (!body.empty()) body.push_back('\n');
  res.set_content(body, "application/json; charset=utf-8");
}

json::Object readBody(const RouteRequest& req) {
  if (req.truncated) return {};
  return json::parseObject(req.body).value_or(json::Object{});
}

json::Value stateJSON(App& app) {
  Config cfg;
  std::string lastText;
  {
    std::lock_guard<std::mutex> lock(app.mu);
    cfg = app.cfg;
    lastText = app.lastText;
  }
  json::Value state = json::Value::object();
  state["config"] = json::raw(encodeConfig(cfg));
  state["last_text"] = std::move(lastText);
  // The page's own short labels, in this order whatever the current server is.
  state["servers"] = json::Value::array({
      json::Value::object({{"id", "intl_en"}, {"label", "國際服"}}),
      json::Value::object({{"id", "tw"}, {"label", "台服"}}),
  });
  state["version"] = "1.0.0";
  return state;
}

void pageRoute(App&, const RouteRequest& req, httplib::Response& res) {
  const std::string& path = req.http.path;
  if (path == "/" || path == "/index.html") {
    if (auto page = embed::app_file("index.html")) {
      res.status = 200;
      res.set_content(page->data(), page->size(), "text/html; charset=utf-8");
      return;
    }
  }
  res.status = 404;
  res.set_content("404 page not found\n", "text/plain; charset=utf-8");
}

void stateRoute(App& app, const RouteRequest&, httplib::Response& res) { writeJSON(res, 200, stateJSON(app)); }

void settingsRoute(App& app, const RouteRequest& req, httplib::Response& res) {
  const json::Object body = readBody(req);
  bool watchChanged = false;
  bool watch = false;
  {
    std::lock_guard<std::mutex> lock(app.mu);
    Config& cfg = app.cfg;
    const std::string* server = textMember(body, "server");
    if (server && trade::isServerKey(*server)) cfg.Server = *server;
    if (const std::string* league = textMember(body, "league")) {
      // Stored under the server the request names, even one that is no server key.
      const std::string key = (server && !server->empty()) ? *server : cfg.Server;
      cfg.Leagues[key] = *league;
    }
    if (const std::string* status = textMember(body, "status"); status && !status->empty()) cfg.Status = *status;
    if (const bool* autoSearch = boolMember(body, "auto_search")) cfg.AutoSearch = *autoSearch;
    if (const bool* advanced = boolMember(body, "advanced_copy")) cfg.AdvancedCopy = *advanced;
    if (const bool* w = boolMember(body, "auto_watch_clipboard"); w && *w != cfg.Watch) {
      cfg.Watch = *w;
      watchChanged = true;
      watch = *w;
    }
    app.saveConfig();
  }
  if (watchChanged) app.broadcast(watchEvent(watch));
  writeJSON(res, 200, stateJSON(app));
}

}  // namespace app
