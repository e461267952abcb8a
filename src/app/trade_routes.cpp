#include "app/trade_routes.h"

#include <string>
#include <vector>

#include "app/body_member.h"
#include "item/parser.h"
#include "trade/price_check.h"

namespace app {

namespace {

// The search percentage when the page sends no rows: fixed, not the setting, so that a search
// without rows is the same whatever the user set for new items.
constexpr std::int64_t kDefaultSearchPercent = 85;

std::string textField(const json::Object& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->second.is_string() ? it->second.get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> encodePriceCheck(const trade::PriceCheckResult& result, std::string_view league,
                                            std::optional<std::int64_t> cachedAgeSeconds) {
  json::Writer w;
  w.beginObject();
  if (cachedAgeSeconds) {
    w.key("age_s").integer(*cachedAgeSeconds);
    w.key("cached").boolean(true);
  }
  w.key("league").string(league);
  w.key("listings").beginArray();
  for (const auto& l : result.Listings) trade::writeListing(w, l);
  w.endArray();
  w.key("payload").value(result.Query);
  w.key("query_id").string(result.QueryID);
  w.key("summary");
  prices::writePriceSummary(w, result.Summary);
  w.key("total").integer(result.Total);
  w.key("url").string(result.URL);
  w.endObject();
  if (!w.ok()) return std::nullopt;
  return w.take();
}

json::Value tradeErrorJSON(const trade::TradeError& e) {
  json::Value v = json::Value::object();
  v["error"] = e.Message;
  v["kind"] = e.Kind;
  v["url"] = e.FallbackURL;
  v["retry_after"] = e.RetryAfter;
  return v;
}

void leaguesRoute(App& app, const RouteRequest& req, httplib::Response& res) {
  const Config cfg = app.settings();
  std::string server = req.http.get_param_value("server");
  if (server.empty()) server = cfg.Server;
  std::shared_ptr<trade::TradeClient> client = app.client(server);
  const bool refresh = req.http.get_param_value("refresh") == "1";
  const std::vector<json::Object> leagues = client->GetLeagues(refresh);
  const std::string def = client->DefaultLeague();

  std::string saved;
  {
    // Looked up under the text the page asked for, not the client's fallback key.
    const Config now = app.settings();
    if (auto it = now.Leagues.find(server); it != now.Leagues.end()) saved = it->second;
  }

  json::Value list = json::Value::array();
  std::string selected = def;
  for (const auto& l : leagues) {
    std::string id = textField(l, "id");
    if (!saved.empty() && id == saved) selected = saved;
    list.push_back(json::Value::object({{"id", std::move(id)}, {"text", textField(l, "text")}}));
  }

  json::Value reply = json::Value::object();
  reply["server"] = std::move(server);
  reply["leagues"] = std::move(list);
  reply["default"] = def;
  reply["selected"] = std::move(selected);
  writeJSON(res, 200, reply);
}

void searchRoute(App& app, const RouteRequest& req, httplib::Response& res) {
  const json::Object body = readBody(req);
  const std::string text(textOf(body, "text"));
  std::string server(textOf(body, "server"));
  std::string league(textOf(body, "league"));
  std::string status(textOf(body, "status"));
  if (text.empty()) {
    writeJSON(res, 400, json::Value::object({{"error", std::string(kNoItemMessage)}}));
    return;
  }
  // Whatever the parser makes of the text is searched: the page sends back what it showed.
  const item::ParsedItem parsed = item::ParseItem(text);

  const Config cfg = app.settings();
  if (server.empty()) server = cfg.Server;
  if (status.empty()) status = cfg.Status;
  const std::int64_t wanted = cfg.ResultCount;
  const bool pseudoRows = cfg.PseudoRows;
  std::shared_ptr<trade::TradeClient> client = app.client(server);
  if (league.empty()) league = client->DefaultLeague();

  std::vector<trade::ModRow> rows;
  if (auto it = body.find("rows"); it != body.end() && it->second.is_array()) {
    // The page's rows exactly as sent, edited bounds included.
    rows.reserve(it->second.size());
    for (const auto& r : it->second) rows.push_back(trade::modRowFromPage(r));
  } else {
    rows = trade::MatchMods(*client, parsed, kDefaultSearchPercent, pseudoRows);
  }

  trade::Result<trade::CheckedPrices> result =
      trade::CachedPriceCheck(*client, parsed, rows, league, status, wanted, app.rates(),
                              app.exchangeRates());
  if (!result.ok()) {
    writeJSON(res, 200, tradeErrorJSON(trade::asTradeError(result.error())));
    return;
  }
  // A reply that cannot be written goes out as an empty body, as writeJSON sends any value that
  // does not encode.
  const std::optional<std::int64_t> age =
      result->cached ? std::optional<std::int64_t>(result->ageSeconds) : std::nullopt;
  writeJSON(res, 200, json::raw(encodePriceCheck(result->result, league, age).value_or(std::string())));
}

}  // namespace app
