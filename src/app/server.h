// The local HTTP server on the loopback interface that the page talks to.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.h"
#include "app/connection.h"
#include "app/routes.h"

namespace httplib {
class Server;
}

namespace app {

// Runs a connection's work on a new thread of its own; throws std::system_error when none can
// be made (tests inject one that fails).
using ThreadStarter = std::function<void(std::function<void()>)>;

struct ServerOptions {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: a port chosen by the system
  RouteOptions routes;
  ServerLimits limits;
  ThreadStarter startThread;  // empty: a detached std::thread
};

// A running server; serves on a thread of its own until stop() or destruction.
class LocalServer {
 public:
  LocalServer(std::unique_ptr<httplib::Server> svr, std::string address, int port);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // "http://" + address:port + "/"
  std::string baseURL() const;
  int port() const { return port_; }

  // Stops accepting, ends open event streams and waits for every connection to finish.
  void stop();

 private:
  std::unique_ptr<httplib::Server> svr_;
  std::string address_;
  int port_;
  std::thread thread_;
};

struct StartResult {
  std::unique_ptr<LocalServer> server;  // null on failure
  std::string error;                    // why listening failed
};

// Listens on address:port (the loopback address, a system-chosen port by default) and serves
// the route table of Handler on a thread of its own.
StartResult StartServer(App& app, const ServerOptions& opts = {});

// Only the server's own page may use the API: the Host must name this server on the loopback
// address or localhost (no DNS rebinding), and an Origin, when sent, must be this server's own
// (no cross-site requests from other pages in the user's browser, an empty Origin included).
// Browsers send no Origin with the GETs of <img>, <script> or <link>, but they send
// Sec-Fetch-Site with every request: when present it must be "same-origin" or "none" (an address
// typed or opened by the shell). Clients without these headers (scripts, tests) pass.
bool requestAllowed(const httplib::Request& req, int port);

// A request that names two hosts or two origins is malformed, whichever one would be checked.
bool requestAmbiguous(const httplib::Request& req);

// The one diagnostic: written to the standard error stream when the server cannot listen.
std::string startupFailureMessage(std::string_view error);

}  // namespace app
