#include "app/server.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include <httplib.h>

#include "app/connection.h"
#include "text/utf8.h"

namespace app {

namespace {

// Set on the accepting thread while it runs a connection's task itself to turn it away: the
// task queue is handed a closure, not the socket, so the closure learns it this way.
thread_local bool tlRefuseConnection = false;

// Each connection on a thread of its own. cpp-httplib's default pool has a fixed number of
// threads, and every open event stream keeps one busy for the life of its page: with as many
// pages open as threads, every other request would wait behind them. The number open at once is
// capped, event streams included; a connection beyond the cap, or one for which no thread can be
// made, is answered 503 and closed at once on the accepting thread, which goes on accepting.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  ThreadPerConnection(std::size_t cap, ThreadStarter start) : cap_(cap), start_(std::move(start)) {}

  void enqueue(std::function<void()> fn) override {
    bool admitted = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (active_ < cap_) {
        ++active_;
        admitted = true;
      }
    }
    auto task = std::make_shared<std::function<void()>>(std::move(fn));
    if (admitted) {
      try {
        start_([this, task] {
          (*task)();
          finished();
        });
        return;
      } catch (const std::system_error&) {
        finished();
      }
    }
    tlRefuseConnection = true;
    (*task)();
    tlRefuseConnection = false;
  }

  // Waits for every connection to end; open streams end once the server stops running.
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  void finished() {
    std::lock_guard<std::mutex> lock(mu_);
    --active_;
    cv_.notify_all();
  }

  const std::size_t cap_;
  const ThreadStarter start_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t active_ = 0;
};

// cpp-httplib's listener has a backlog of 5 connections: a burst of connects (a page reload
// with several requests, many pages at once) overflows it and the kernel drops connects that
// the client then retries a second or more later. Listening again on the bound socket raises
// the backlog; the socket calls come with cpp-httplib's own system headers.
//
// Each connection is served here rather than by cpp-httplib's own loop, which has no deadline
// for a whole header block or body and no limit on the number or size of headers: the header
// block is read and checked by GuardedStream first, then cpp-httplib parses and routes it.
class LoopbackServer : public httplib::Server {
 public:
  explicit LoopbackServer(ServerLimits limits) : limits_(limits) {}
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (tlRefuseConnection) {
      sendAndForget(sock, 503, "Service Unavailable");
      closeSocket(sock);
      return false;
    }
    const auto writeTimeout =
        std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_);
    GuardedStream strm(sock, std::chrono::duration_cast<std::chrono::milliseconds>(writeTimeout));
    bool ok = false;
    // As cpp-httplib's own loop: a few requests per connection, each after an idle wait.
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
      if (!strm.hasBuffered() && !waitSocket(sock, false, std::chrono::seconds(keep_alive_timeout_sec_))) break;
      if (!strm.readHead(limits_)) {
        // A trickle past the deadline or a closed connection gets no reply; a block over the
        // limits gets its status.
        if (strm.scan().state == HeadScan::State::TooLarge) {
          sendAndForget(sock, 431, "Request Header Fields Too Large");
        }
        ok = false;
        break;
      }
      const bool emptyOrigin = strm.scan().emptyOrigin;
      bool closed = false;
      ok = process_request(strm, left == 1, closed, [emptyOrigin](httplib::Request& req) {
        // cpp-httplib drops a header without a value; an empty Origin is still an Origin.
        if (emptyOrigin) req.headers.emplace("Origin", "");
      });
      if (!ok || closed) break;
    }
    closeSocket(sock);
    return ok;
  }

  static void closeSocket(socket_t sock) {
#if defined(_WIN32)
    ::shutdown(sock, SD_BOTH);
#else
    ::shutdown(sock, SHUT_RDWR);
#endif
    httplib::detail::close_socket(sock);
  }

  const ServerLimits limits_;
};

bool sameHostPort(std::string_view got, std::string_view host, std::string_view port) {
  return got.size() == host.size() + 1 + port.size() && text::asciiLower(got.substr(0, host.size())) == host &&
         got[host.size()] == ':' && got.substr(host.size() + 1) == port;
}

RouteRequest requestWithoutBody(const httplib::Request& req) {
  // cpp-httplib reads no body for GET, HEAD and OPTIONS, nor for a request without one.
  RouteRequest r{req, {}, false};
  return r;
}

// The request with its body, or nullopt when the body did not arrive whole: a Content-Length
// not met, chunks without the last one, a connection closed or the body deadline passed midway.
std::optional<RouteRequest> requestWithBody(const httplib::Request& req, const httplib::ContentReader& reader) {
  RouteRequest r{req, {}, false};
  // A request with neither a length nor chunked framing has no body (HTTP/1.1); reading on
  // would wait for the client to close the connection.
  const bool chunked = text::asciiLower(req.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos;
  if (!req.has_header("Content-Length") && !chunked) return r;
  if (req.is_multipart_form_data()) {
    // Never JSON: drain it so the connection stays in step, and read it as an empty body.
    if (!reader([](const httplib::MultipartFormData&) { return true; },
                [](const char*, std::size_t) { return true; })) {
      return std::nullopt;
    }
    return r;
  }
  // The whole body is consumed, so the connection stays usable, but only the first
  // kMaxBodyBytes are kept.
  const bool whole = reader([&r](const char* data, std::size_t n) {
    const std::size_t room = kMaxBodyBytes - r.body.size();
    if (n > room) {
      r.truncated = true;
      n = room;
    }
    r.body.append(data, n);
    return true;
  });
  if (!whole) return std::nullopt;
  return r;
}

}  // namespace

bool requestAllowed(const httplib::Request& req, int port) {
  const std::string p = std::to_string(port);
  const std::string host = req.get_header_value("Host");
  if (!sameHostPort(host, "127.0.0.1", p) && !sameHostPort(host, "localhost", p)) return false;
  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) return false;
  }
  if (req.has_header("Sec-Fetch-Site")) {
    const std::string site = text::asciiLower(req.get_header_value("Sec-Fetch-Site"));
    if (site != "same-origin" && site != "none") return false;
  }
  return true;
}

bool requestAmbiguous(const httplib::Request& req) {
  return req.get_header_value_count("Host") > 1 || req.get_header_value_count("Origin") > 1;
}

std::string startupFailureMessage(std::string_view error) {
  return "無法啟動本機伺服器： " + std::string(error) + "\n";
}

LocalServer::LocalServer(std::unique_ptr<httplib::Server> svr, std::string address, int port)
    : svr_(std::move(svr)), address_(std::move(address)), port_(port) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([s = svr_.get(), ended] {
    s->listen_after_bind();
    *ended = true;
  });
  // stop() only takes effect on a running server; wait the moment it takes to start.
  while (!svr_->is_running() && !*ended) std::this_thread::yield();
}

LocalServer::~LocalServer() { stop(); }

std::string LocalServer::baseURL() const { return "http://" + address_ + ":" + std::to_string(port_) + "/"; }

void LocalServer::stop() {
  if (!thread_.joinable()) return;
  svr_->stop();
  thread_.join();
}

StartResult StartServer(App& app, const ServerOptions& opts) {
  StartResult result;
  auto svr = std::make_unique<LoopbackServer>(opts.limits);
  ThreadStarter start = opts.startThread;
  if (!start) start = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };
  const std::size_t cap = opts.limits.maxConnections;
  svr->new_task_queue = [cap, start] { return new ThreadPerConnection(cap, start); };
  svr->set_tcp_nodelay(true);  // events are small writes that must leave at once
#if !defined(_WIN32)
  // cpp-httplib sets SO_REUSEPORT here, which would let another process of the same user bind
  // our port beside us and take a share of the page's connections. The listener needs no option.
  // (On Windows its SO_EXCLUSIVEADDRUSE is what we want and stays.)
  svr->set_socket_options([](socket_t) {});
#endif

  errno = 0;
  int port = opts.port;
  bool bound = false;
  if (port == 0) {
    port = svr->bind_to_any_port(opts.address);
    bound = port > 0;
  } else {
    bound = svr->bind_to_port(opts.address, port);
  }
  if (!bound) {
    const int err = errno;
    result.error = "listen tcp " + opts.address + ":" + std::to_string(opts.port) + ": " +
                   (err != 0 ? std::strerror(err) : "cannot listen on this address");
    return result;
  }

  svr->widenBacklog();

  svr->set_pre_routing_handler([port](const httplib::Request& req, httplib::Response& res) {
    if (requestAmbiguous(req)) {
      writeJSON(res, 400, json::Value::object({{"error", "bad request"}}));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (requestAllowed(req, port)) return httplib::Server::HandlerResponse::Unhandled;
    writeJSON(res, 403, json::Value::object({{"error", "forbidden"}}));
    return httplib::Server::HandlerResponse::Handled;
  });

  auto table = std::make_shared<const RouteTable>(Handler(opts.routes));
  App* a = &app;
  const httplib::Server::Handler plain = [a, table](const httplib::Request& req, httplib::Response& res) {
    dispatch(*table, *a, requestWithoutBody(req), res);
  };
  const httplib::Server::HandlerWithContentReader withBody =
      [a, table](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        auto got = requestWithBody(req, reader);
        if (!got) {
          res.set_header("Connection", "close");
          writeJSON(res, 400, json::Value::object({{"error", "incomplete body"}}));
          return;
        }
        dispatch(*table, *a, *got, res);
      };
  // No route looks at the method: every one answers them all the same way.
  const std::string any = ".*";
  svr->Get(any, plain);
  svr->Options(any, plain);
  svr->Post(any, withBody).Post(any, plain);
  svr->Put(any, withBody).Put(any, plain);
  svr->Patch(any, withBody).Patch(any, plain);
  svr->Delete(any, withBody).Delete(any, plain);

  result.server = std::make_unique<LocalServer>(std::move(svr), opts.address, port);
  return result;
}

}  // namespace app
