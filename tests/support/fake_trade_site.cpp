/*
 * Runs an httplib server on loopback whose catch-all routes pass requests to Impl::handle, which
 * records the request, chooses a handler under mu and builds the answer after releasing it. An
 * exact path is preferred, then the longest matching prefix, then the default replies read from
 * the data folder. Delays wait on a condition variable, so stop() can wake them before it joins
 * the serving thread. If the server cannot be set up, the constructor returns with port_ still 0,
 * which listening() reports.
 */
#include "support/fake_trade_site.h"

#include <httplib.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace testsupport {

namespace {

bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter for bytes above 127: where char is signed they would reach tolower
           // as negative values, which it does not accept.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Counts the connections the server accepts: httplib hands every accepted socket to its task
// queue once, and keeps serving that socket's kept-alive requests inside that one task.
class CountingQueue : public httplib::TaskQueue {
 public:
  CountingQueue(std::atomic<int>& count, std::size_t threads) : count_(count), pool_(threads) {}
  void enqueue(std::function<void()> fn) override {
    ++count_;
    pool_.enqueue(std::move(fn));
  }
  // Waits for the pool's workers, so the serving thread ends only after running handlers have
  // returned. This is why stop() wakes paused replies first.
  void shutdown() override { pool_.shutdown(); }

 private:
  // Borrowed from Impl, which must outlive the queue; stop() joins the serving thread before Impl
  // is destroyed.
  std::atomic<int>& count_;
  httplib::ThreadPool pool_;
};

}  // namespace

Reply Reply::json(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::html(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = "text/html; charset=UTF-8";
  return r;
}

Reply Reply::dataFile(const std::string& name, const std::string& headerFile) {
  // A missing file is not reported here: the reply is then a 200 with an empty body.
  Reply r = json(readTradeFile(name));
  if (!headerFile.empty()) r.headers = readHeaderFile(headerFile);
  return r;
}

Reply Reply::ratesFile(const std::string& name) { return json(readRatesFile(name)); }

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& kv) { return iequals(kv.first, name); });
}

struct FakeTradeSite::Impl {
  Options opts;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;

  // Guards the handler tables and the request records. connections is atomic instead, because
  // CountingQueue raises it without this lock.
  mutable std::mutex mu;
  std::map<std::string, Handler> exact;
  std::vector<std::pair<std::string, Handler>> prefixes;
  std::map<std::string, int> counts;
  int total = 0;
  std::map<std::string, RecordedRequest> last;
  std::optional<RecordedRequest> lastAny;
  std::atomic<int> connections{0};

  std::mutex stopMu;
  std::condition_variable stopCv;
  bool stopping = false;

  // False when the site is stopping.
  bool pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) return true;
    std::unique_lock<std::mutex> lock(stopMu);
    // wait_for returns the predicate's final value: a 500 ms pause that runs out gives false, so
    // the result is true. Once stopping is set, positive pauses end at once with false.
    return !stopCv.wait_for(lock, d, [this] { return stopping; });
  }

  Reply defaultReply(const RecordedRequest& req) const {
    const std::string& p = req.path;
    bool zh = opts.lang == "zh";
    if (p == kLeaguesPath) return Reply::dataFile("leagues.en.json");
    // dataFile reads below trade/, so the Chinese list is reached by stepping up to the sibling
    // folder builtin/.
    if (p == kStatsPath) return Reply::dataFile(zh ? "../builtin/stats_zh.json" : "stats.en.2026-02.json");
    if (p == kStaticPath) return Reply::dataFile(zh ? "static_zh.json" : "static_en.json");
    // rfind with position 0 tests only the start of the path. A search by another method than POST
    // falls through to the 404, while a fetch is answered for any method.
    if (p.rfind(kSearchPrefix, 0) == 0 && req.method == "POST") return Reply::dataFile("search.json", "search.200.txt");
    if (p.rfind(kFetchPrefix, 0) == 0) return Reply::dataFile("fetch.2026-01.json", "fetch.200.txt");
    return Reply::json(R"({"error":{"code":0,"message":"Resource not found"}})", 404);
  }

  void handle(const httplib::Request& hreq, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = hreq.method;
    rec.path = hreq.path;
    // httplib's path comes without the query, so it is cut from the raw target: "/a?x=1" gives
    // "x=1".
    auto q = hreq.target.find('?');
    if (q != std::string::npos) rec.query = hreq.target.substr(q + 1);
    for (const auto& [k, v] : hreq.headers) rec.headers.emplace_back(k, v);
    rec.body = hreq.body;

    // A copy, called after mu is released: a handler can then use on() or requestCount() on this
    // site without deadlock, and reset() can drop the stored one while it runs.
    Handler handler;
    {
      // Recorded before the handler and the delay, so a test can see a request whose reply is
      // still waiting.
      std::lock_guard<std::mutex> lock(mu);
      ++counts[rec.path];
      ++total;
      last[rec.path] = rec;
      lastAny = rec;
      if (auto it = exact.find(rec.path); it != exact.end()) {
        handler = it->second;
      } else {
        std::size_t best = 0;
        for (const auto& [prefix, h] : prefixes) {
          // With prefixes "/a/" and "/a/b/", the path "/a/b/c" goes to the second in whatever
          // order they were added. The >= lets a later prefix of equal length replace an earlier
          // one.
          if (rec.path.rfind(prefix, 0) == 0 && prefix.size() >= best) {
            best = prefix.size();
            handler = h;
          }
        }
      }
    }
    Reply r = handler ? handler(rec) : defaultReply(rec);

    if (!pause(r.delay)) {
      res.status = 503;
      return;
    }
    res.status = r.status;
    for (const auto& [k, v] : r.headers) res.set_header(k, v);

    if (r.chunkDelay.count() > 0 || r.cutAfter) {
      // The provider runs after this function has returned, so it shares ownership of the body
      // instead of referring to the local reply.
      auto body = std::make_shared<std::string>(std::move(r.body));
      // At least one byte per piece, or a chunkSize of 0 would never advance.
      std::size_t chunk = std::max<std::size_t>(1, r.chunkSize);
      std::size_t cut = r.cutAfter.value_or(body->size());
      auto delay = r.chunkDelay;
      res.set_content_provider(
          body->size(), r.contentType.empty() ? "application/octet-stream" : r.contentType,
          [this, body, chunk, cut, delay](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= cut) return false;  // drops the connection mid-body
            // For a 3000-byte body with chunkSize 1024 and cutAfter 1500, the pieces are 1024 and
            // 476 bytes; the next call, at offset 1500, ends the connection.
            std::size_t n = std::min({chunk, length, cut - offset});
            sink.write(body->data() + offset, n);
            // No pause follows the last piece, so a complete body is not held back once it is
            // written.
            if (offset + n < body->size() && !pause(delay)) return false;
            return true;
          });
      return;
    }
    if (r.contentType.empty()) {
      // Set directly because set_content would add a Content-Type header.
      res.body = std::move(r.body);
    } else {
      res.set_content(std::move(r.body), r.contentType.c_str());
    }
  }
};

FakeTradeSite::FakeTradeSite() : FakeTradeSite(Options{}) {}

FakeTradeSite::FakeTradeSite(Options opts) : impl_(std::make_unique<Impl>()) {
  impl_->opts = std::move(opts);
  // HTTPS needs both files; with only one of them the site serves plain HTTP.
  tls_ = !impl_->opts.certFile.empty() && !impl_->opts.keyFile.empty();
  if (tls_) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    impl_->server = std::make_unique<httplib::SSLServer>(impl_->opts.certFile.c_str(), impl_->opts.keyFile.c_str());
#else
    return;  // this build's httplib has no TLS: the site does not listen
#endif
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& svr = *impl_->server;
  if (!svr.is_valid()) return;
  // The server's callbacks keep this raw pointer. It stays valid because Impl is on the heap and
  // the serving thread is joined before it is freed.
  Impl* impl = impl_.get();
  // The server takes ownership of the queue. An open connection occupies one of the 16 workers, so
  // a seventeenth is counted at once but waits to be served.
  svr.new_task_queue = [impl] { return new CountingQueue(impl->connections, 16); };
  // Short enough that stop() does not linger on idle kept-alive connections, long enough for
  // a test's consecutive requests to share one connection.
  svr.set_keep_alive_timeout(2);
  // High enough that a long run of requests is not split over new connections, which would raise
  // connectionCount().
  svr.set_keep_alive_max_count(1000);
  // Headers and body go out in separate writes; without this, Nagle and delayed ACKs add 40 ms.
  svr.set_tcp_nodelay(true);
  auto h = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  svr.Get(".*", h);
  svr.Post(".*", h);
  svr.Put(".*", h);
  svr.Delete(".*", h);
  svr.Patch(".*", h);
  svr.Options(".*", h);
  // Bound on the constructing thread, so port_ is settled before the serving thread starts.
  int port = svr.bind_to_any_port("127.0.0.1");
  if (port <= 0) return;
  port_ = port;
  impl_->thread = std::thread([&svr] { svr.listen_after_bind(); });
  // listen_after_bind sets is_running() once it is accepting; bounded wait.
  for (int i = 0; i < 2000 && !svr.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeTradeSite::~FakeTradeSite() { stop(); }

void FakeTradeSite::stop() {
  if (!impl_) return;
  {
    // Changing the flag under stopMu keeps a pause from missing the wake-up between its check and
    // its wait.
    std::lock_guard<std::mutex> lock(impl_->stopMu);
    impl_->stopping = true;
  }
  impl_->stopCv.notify_all();
  if (impl_->server) impl_->server->stop();
  // The joinable test allows a second call, as when a test stops the site and the destructor
  // follows.
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeTradeSite::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeTradeSite::on(const std::string& path, Reply reply) {
  // Each request gets its own copy of the reply, since handle() moves the body out of what it
  // receives.
  on(path, Handler([reply](const RecordedRequest&) { return reply; }));
}

void FakeTradeSite::on(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->exact[path] = std::move(handler);
}

void FakeTradeSite::onPrefix(const std::string& prefix, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->prefixes.emplace_back(prefix, std::move(handler));
}

void FakeTradeSite::reset() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->exact.clear();
  impl_->prefixes.clear();
  impl_->counts.clear();
  impl_->total = 0;
  impl_->last.clear();
  impl_->lastAny.reset();
  // Connections still open are not counted again: requests that reuse one after a reset leave the
  // count at 0.
  impl_->connections = 0;
}

int FakeTradeSite::requestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}

int FakeTradeSite::requestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->total;
}

int FakeTradeSite::connectionCount() const { return impl_->connections.load(); }

std::optional<RecordedRequest> FakeTradeSite::lastRequest(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->last.find(path);
  if (it == impl_->last.end()) return std::nullopt;
  return it->second;
}

std::optional<RecordedRequest> FakeTradeSite::lastRequest() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->lastAny;
}

std::string refusedOrigin() {
#if defined(_WIN32)
  // httplib.h has started Winsock for the whole program.
  SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const bool opened = fd != INVALID_SOCKET;
#else
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const bool opened = fd >= 0;
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one, which getsockname then reads back.
  addr.sin_port = 0;
  int port = 9;  // discard: closed on any sane test machine
  if (opened && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port = ntohs(addr.sin_port);
  }
  // Bound but never listening, then closed: connections are refused.
#if defined(_WIN32)
  if (opened) ::closesocket(fd);
#else
  if (opened) ::close(fd);
#endif
  return "http://127.0.0.1:" + std::to_string(port);
}

TestCertificates makeTestCertificates(const std::string& dir) {
#if defined(_WIN32)
  (void)dir;
  return {};  // no openssl command (nor a TLS server) in the Windows build
#else
  const std::string q = "'" + dir + "'";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(dir + "/ext.cnf") << "basicConstraints=CA:FALSE\n"
                                     "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // Three steps joined by &&: a self-signed authority, a server key with its request, then the
  // request signed by that authority. The cd affects only the child shell.
  const std::string cmd =
      "cd " + q + " && openssl req -x509" + ec +
      " -keyout ca.key -out ca.crt -days 2 -subj '/CN=Orrelin Test CA'"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
      " && openssl req" + ec + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"
      " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
      " -out server.crt -days 2 -extfile ext.cnf";
  TestCertificates out;
  // The parentheses make the redirection cover the whole chain. Paths are filled in only on
  // success, which ok() relies on.
  if (std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) != 0) return out;
  out.caFile = dir + "/ca.crt";
  out.certFile = dir + "/server.crt";
  out.keyFile = dir + "/server.key";
  return out;
#endif
}

}  // namespace testsupport
