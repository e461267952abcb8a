// The local API's route table and the helpers every JSON route uses.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include <httplib.h>

#include "app/app.h"
#include "json/json.h"

namespace app {

// Request bodies are read up to this many bytes; a longer one reads as an empty object.
inline constexpr std::size_t kMaxBodyBytes = 1048576;

// What a route sees of one request: the request itself and its body as far as it was read.
struct RouteRequest {
  const httplib::Request& http;
  std::string body;        // at most kMaxBodyBytes
  bool truncated = false;  // the body ran past kMaxBodyBytes
};

using Route = std::function<void(App&, const RouteRequest&, httplib::Response&)>;

// Paths matched exactly; "/" takes every path that no other entry takes.
using RouteTable = std::map<std::string, Route>;

struct RouteOptions {
  std::chrono::milliseconds pingPeriod{20000};  // keep-alive comment on an idle event stream
  std::chrono::milliseconds pollSlice{250};     // how soon an event stream notices a closed page
};

// The route for POST requests with a JSON body only; any other method gets 405, any other
// content type 415, and the route does not run. The routes that change settings or reach the
// trade site take this form: a browser sends a cross-site POST with a JSON type only after a
// preflight, which this server never grants.
Route postJSONOnly(Route route);

// Every route of the local API, registered in this one place.
RouteTable Handler(const RouteOptions& opts = {});

// Runs the route of the request's path (or the "/" entry) whatever the method.
void dispatch(const RouteTable& table, App& app, const RouteRequest& req, httplib::Response& res);

// A JSON reply: compact, followed by one line break.
void writeJSON(httplib::Response& res, int status, const json::Value& value);

// The body as a JSON object; empty for an empty, malformed, non-object or oversized body.
json::Object readBody(const RouteRequest& req);

// {"config", "last_text", "servers", "version"}, from a copy taken under mu.
json::Value stateJSON(App& app);

void pageRoute(App& app, const RouteRequest& req, httplib::Response& res);
void stateRoute(App& app, const RouteRequest& req, httplib::Response& res);
void settingsRoute(App& app, const RouteRequest& req, httplib::Response& res);
Route eventsRoute(const RouteOptions& opts);

}  // namespace app
