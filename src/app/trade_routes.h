// The routes that reach the trade sites: the league list of a server and the price check.
#pragma once
#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/routes.h"
#include "json/json.h"
#include "trade/cached_price_check.h"
#include "trade/price_check.h"
#include "trade/trade_error.h"

namespace app {

inline constexpr std::string_view kNoItemMessage = "尚未載入物品。";

// {"default", "leagues", "selected", "server"}; query parameters "server" and "refresh" (only
// the text 1 reloads).
void leaguesRoute(App& app, const RouteRequest& req, httplib::Response& res);

// The price check of {"text", "server", "league", "status", "rows"}: the result with "league",
// a trade failure as a 200 reply (tradeErrorJSON), 400 without item text.
void searchRoute(App& app, const RouteRequest& req, httplib::Response& res);

// The reply of a price check: {"league", "listings", "payload", "query_id", "summary",
// "total", "url"}, keys in ascending order. An answer from the result cache (cachedAgeSeconds
// set) also carries "age_s" (whole seconds since the site answered) and "cached": true.
// nullopt when a figure is not finite.
std::optional<std::string> encodePriceCheck(const trade::PriceCheckResult& result, std::string_view league,
                                            std::optional<std::int64_t> cachedAgeSeconds = std::nullopt);

// {"error", "kind", "retry_after", "url"}: how the page is told of a trade failure.
json::Value tradeErrorJSON(const trade::TradeError& e);

}  // namespace app
