/*
 * Routes each request by path to one handler and holds the page, state and settings handlers with
 * the JSON helpers they share. The dispatch function picks the table entry; entries wrapped by
 * postJSONOnly check method and content type before their handler runs. A settings change goes
 * through App::updateSettings first, is then announced if the clipboard watch flipped, and is
 * answered with the state read afresh.
 */
#include "app/routes.h"

#include "app/body_member.h"
#include "app/item_payload.h"
#include "app/trade_routes.h"
#include "app/web_assets.h"
#include "text/utf8.h"
#include "trade/server_table.h"

namespace app {

namespace {

// "application/json" as the media type, parameters (a charset) aside, in any case.
bool isJSONContentType(std::string_view type) {
  // Without a ';' find gives npos and the whole value stays. "Application/JSON ; charset=utf-8" is
  // cut to "Application/JSON ", then trimmed and lowercased to match.
  type = type.substr(0, type.find(';'));
  return text::asciiLower(text::trim(type)) == "application/json";
}

}  // namespace

Route postJSONOnly(Route route) {
  return [route = std::move(route)](App& app, const RouteRequest& req, httplib::Response& res) {
    // The method is checked first, so a GET without a content type gets 405, not 415.
    if (req.http.method != "POST") {
      res.set_header("Allow", "POST");
      writeJSON(res, 405, json::Value::object({{"error", "method not allowed"}}));
      return;
    }
    // A missing header reads as an empty string and so gets 415 too.
    if (!isJSONContentType(req.http.get_header_value("Content-Type"))) {
      writeJSON(res, 415, json::Value::object({{"error", "unsupported media type"}}));
      return;
    }
    route(app, req, res);
  };
}

RouteTable Handler(const RouteOptions& opts) {
  RouteTable t;
  t["/"] = pageRoute;
  t["/api/state"] = stateRoute;
  t["/api/leagues"] = leaguesRoute;
  t["/api/settings"] = postJSONOnly(settingsRoute);
  t["/api/parse"] = postJSONOnly(parseRoute);
  t["/api/search"] = postJSONOnly(searchRoute);
  t["/api/events"] = eventsRoute(opts);
  return t;
}

void dispatch(const RouteTable& table, App& app, const RouteRequest& req, httplib::Response& res) {
  auto it = table.find(req.http.path);
  // The match is exact: "/api/state/" is not "/api/state", so it falls to the "/" entry, where
  // pageRoute answers 404. A table without "/" leaves the response untouched.
  if (it == table.end()) it = table.find("/");
  if (it == table.end()) return;
  it->second(app, req, res);
}

void writeJSON(httplib::Response& res, int status, const json::Value& value) {
  res.status = status;
  // A value that cannot be encoded gives an empty body, without the line break, under the same
  // status.
  std::string body = json::encode(value).value_or("");
  if (!body.empty()) body.push_back('\n');
  res.set_content(body, "application/json; charset=utf-8");
}

json::Object readBody(const RouteRequest& req) {
  // A cut-off body is dropped unparsed, since its first part could by chance be valid JSON.
  if (req.truncated) return {};
  return json::parseObject(req.body).value_or(json::Object{});
}

json::Value stateJSON(App& app) {
  json::Value state = json::Value::object();
  state["config"] = json::raw(encodeConfig(app.settings()));
  state["last_text"] = app.lastText();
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
  // As the "/" entry, this route also receives every unmatched path, so it must tell the page's
  // two paths from the rest. A missing embedded page ends in the same 404.
  if (path == "/" || path == "/index.html") {
    if (auto page = embed::app_file("index.html")) {
      res.status = 200;
      // Served from a provider of known length, which cpp-httplib sends as it stands: a body
      // set with set_content is compressed for every request that accepts it (brotli at its
      // slowest setting), which cost each page load some 70 ms on loopback.
      const std::string_view doc = *page;
      res.set_content_provider(doc.size(), "text/html; charset=utf-8",
                               [doc](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // May be called several times, each with the next offset. The
                                 // closure holds only a view, so the page's bytes must outlive the
                                 // response.
                                 sink.write(doc.data() + offset, length);
                                 return true;
                               });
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
  // A null lookup leaves its setting alone, so a request can carry just what it changes; an empty
  // body changes nothing and still gets the state.
  const Config after = app.updateSettings([&](Config& cfg) {
    const std::string* server = textMember(body, "server");
    if (server && trade::isServerKey(*server)) cfg.Server = *server;
    if (const std::string* league = textMember(body, "league")) {
      // Stored under the server the request names, even one that is no server key.
      const std::string key = (server && !server->empty()) ? *server : cfg.Server;
      // {"server": "tw", "league": "X"} stores X under "tw"; {"league": "X"} alone stores it under
      // the current server. An empty league is stored too, unlike an empty status.
      cfg.Leagues[key] = *league;
    }
    if (const std::string* status = textMember(body, "status"); status && !status->empty()) cfg.Status = *status;
    if (const bool* autoSearch = boolMember(body, "auto_search")) cfg.AutoSearch = *autoSearch;
    if (const bool* pseudo = boolMember(body, "pseudo_rows")) cfg.PseudoRows = *pseudo;
    if (const bool* advanced = boolMember(body, "advanced_copy")) cfg.AdvancedCopy = *advanced;
    // Compared with the current value, so sending the same value again causes no broadcast.
    if (const bool* w = boolMember(body, "auto_watch_clipboard"); w && *w != cfg.Watch) {
      cfg.Watch = *w;
      watchChanged = true;
    }
  });
  if (watchChanged) app.broadcast(watchEvent(after.Watch));
  writeJSON(res, 200, stateJSON(app));
}

}  // namespace app
