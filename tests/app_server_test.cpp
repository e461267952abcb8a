// The local server through real loopback connections: httplib::Client for ordinary requests,
// a raw socket where a test needs its own headers or must watch an event stream as it arrives.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/server.h"
#include "app/web_assets.h"
#include "store/files.h"
#include "support/temp_folder.h"
#include "trade/server_table.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kGenerous = 10s;  // a bound for "answers at once" that no loaded machine misses

// Owns one blocking socket for as long as the object lives. Whatever the reads take from it is
// appended to got_ and never cleared, so a search also finds text that came in earlier. Copying is
// deleted because two owners would close the same descriptor.
class RawConn {
 public:
  // A constructor cannot use the ASSERT macros, so the result of connect is only stored. Tests
  // that depend on the connection check connected() themselves.
  explicit RawConn(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConn() { close(); }
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;

  bool connected() const { return connected_; }
  // ::send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
  // peer into an error return; without it SIGPIPE would end the whole test process. False
  // therefore means that the connection can no longer be written to.
  bool send(std::string_view s) {
    while (!s.empty()) {
      const ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads until `needle` occurs in everything received so far, the peer closes, or time runs out.
  bool readUntil(std::string_view needle, std::chrono::milliseconds limit = kGenerous) {
    // The deadline is fixed once, before the first read, so a peer that keeps sending small pieces
    // without the needle cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got_.find(needle) == std::string::npos) {
      if (readSome(deadline) <= 0) return got_.find(needle) != std::string::npos;
    }
    return true;
  }
  // A reference to the live buffer, not a snapshot: a caller that keeps it sees what later
  // readUntil and waitClosed calls add.
  const std::string& received() const { return got_; }
  // Reads until the peer closes the connection; false when it is still open after the limit.
  bool waitClosed(std::chrono::milliseconds limit = kGenerous) {
    // Bytes that arrive during the wait are kept in got_ and do not end it. With a limit of 0ms
    // this is a probe: it takes what is already there, then tells at once whether the peer has
    // closed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const int r = readSome(deadline);
      if (r < 0) return false;
      if (r == 0) return true;
    }
  }
  // The client's half-close: no more bytes will come, the reply can still be read.
  void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
  // Setting fd_ to -1 makes a second call harmless. The destructor calls this again after an
  // explicit close, and by then the number may belong to another socket.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // One read by the deadline: 1 when bytes came, 0 when the peer closed, -1 when time ran out.
  int readSome(std::chrono::steady_clock::time_point deadline) {
    // May be negative once the deadline has passed. poll takes a negative time-out as "wait for
    // ever", so 3 ms too late must become 0, which still picks up bytes that are already waiting.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) return -1;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // An error counts as closed too: a server that closes with unread input can cause a reset here
    // instead of an orderly end.
    if (n <= 0) return 0;
    got_.append(buf, static_cast<std::size_t>(n));
    return 1;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string got_;
};

// Polls a condition that another thread makes true, failing only after a generous bound.
template <class F>
bool eventually(F cond) {
  // The condition is tested before the clock, so one that already holds returns without a sleep. A
  // condition that blocks for a while itself can push the total past the bound, as the clock is
  // read only between calls.
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// SetUp makes only the app; each test calls start() when it is ready, so it can first prepare
// settings or choose limits. The order of the members matters: dir_ is initialised from cache_,
// and server_ comes after app_ so that it is destroyed before the app it was started on.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    // The null pointer stands where the routes test passes the loaded currency rates; the tests
    // here run no price search.
    app_ = app::NewApp(dir_, trade::makeServerTable(), nullptr);
  }
  void TearDown() override {
    // server_ is null when the test never got a server, for example after a failed start.
    if (server_) server_->stop();
  }
  void start(app::RouteOptions routes = {}) {
    app::ServerOptions opts;
    opts.routes = routes;
    start(opts);
  }
  // Both overloads return void because ASSERT_TRUE needs that. It leaves only this function, not
  // the calling test.
  void start(const app::ServerOptions& opts) {
    auto r = app::StartServer(*app_, opts);
    ASSERT_TRUE(r.server) << r.error;
    server_ = std::move(r.server);
    port_ = server_->port();
  }
  std::unique_ptr<httplib::Client> client() {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_read_timeout(kGenerous);
    return c;
  }
  std::string hostHeader() const { return "127.0.0.1:" + std::to_string(port_); }
  // Each header in extraHeaders must bring its own line break, since the next header follows
  // directly. Content-Length is added only for a body that is not empty. "Connection: close" makes
  // the server end the connection after an ordinary reply, which is what lets callers use
  // waitClosed().
  std::string request(const std::string& method, const std::string& path, const std::string& extraHeaders = "",
                      const std::string& body = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: " + hostHeader() + "\r\n" + extraHeaders +
           (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
           "Connection: close\r\n\r\n" + body;
  }
  // Opens an event stream and waits for its hello.
  std::unique_ptr<RawConn> openStream() {
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value. The
    // hello shows that the server has taken the connection and runs the stream route on it, so
    // from here on the stream occupies one of the allowed connections.
    auto c = std::make_unique<RawConn>(port_);
    EXPECT_TRUE(c->connected());
    c->send(request("GET", "/api/events"));
    EXPECT_TRUE(c->readUntil("event: hello\ndata: {ok:true}\n\n"));
    return c;
  }
  // The marker differs from the content of an empty file, so a test can tell "never written" from
  // "written empty".
  std::string configFile() const { return store::readFile(dir_ + "/config.json").value_or("<missing>"); }

  testsupport::TempFolder cache_{"orrelin-srv-"};
  const std::string dir_ = cache_.path();
  std::unique_ptr<app::App> app_;
  std::unique_ptr<app::LocalServer> server_;
  int port_ = 0;
};

TEST_F(ServerTest, BaseUrlNamesTheLoopbackPort) {
  start();
  EXPECT_GT(port_, 0);
  EXPECT_EQ(server_->baseURL(), "http://127.0.0.1:" + std::to_string(port_) + "/");
}

TEST_F(ServerTest, PageAndNotFound) {
  start();
  auto c = client();
  const std::string page(*embed::app_file("index.html"));
  for (const char* path : {"/", "/index.html"}) {
    auto r = c->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r->body, page);
  }
  EXPECT_NE(page.find("<title>Vessamar</title>"), std::string::npos);
  auto posted = c->Post("/", "x", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200) << "no route looks at the method";

  // Paths must match exactly: a missing letter, a trailing slash or upper case gives a 404. The
  // path of 7001 characters shows that a long one gets the same plain reply and no error about its
  // length.
  for (const std::string& path : {std::string("/nope"), std::string("/index.htm"), std::string("/api/state/"),
                                 std::string("/API/STATE"), "/" + std::string(7000, 'a')}) {
    auto r = c->Get(path.c_str());
    ASSERT_TRUE(r) << path.substr(0, 40);
    EXPECT_EQ(r->status, 404) << path.substr(0, 40);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r->body, "404 page not found\n");
  }
}

TEST_F(ServerTest, StateReply) {
  app_->setLastText("Item Class: Rings");
  app_->updateSettings([](app::Config& cfg) { cfg.Server = "tw"; });
  fs::remove(dir_ + "/config.json");  // what follows must write none
  start();
  auto c = client();
  // Compared as raw text, so the order of the fields, the unescaped Chinese labels and the final
  // line break are all part of what is checked. Only the server and last_text come from the steps
  // above; the other settings are the defaults.
  const std::string want =
      R"({"config":{"server":"tw","leagues":{},"auto_watch_clipboard":false,"auto_search":true,"status":"online",)"
      R"("min_roll_percent":85,"result_count":12,"pseudo_rows":true,"always_on_top":false,"advanced_copy":true},)"
      R"("last_text":"Item Class: Rings",)"
      R"("servers":[{"id":"intl_en","label":"國際服"},{"id":"tw","label":"台服"}],"version":"1.0.0"})"
      "\n";
  auto r = c->Get("/api/state");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r->body, want);
  auto p = c->Post("/api/state", R"({"server":"intl_en"})", "application/json");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->body, want) << "the state route reads no body";
  EXPECT_EQ(configFile(), "<missing>") << "the state route writes nothing";
}

TEST_F(ServerTest, SettingsSteps) {
  start();
  // The default values describe settings that nothing has changed, so a row lists only the fields
  // up to the last one that differs. "watch on" must therefore spell out "online" and true before
  // it reaches its own true for wantWatch.
  struct Case {
    const char* name;
    std::string body;
    std::string wantServer;
    std::map<std::string, std::string> wantLeagues;
    std::string wantStatus = "online";
    bool wantAutoSearch = true;
    bool wantWatch = false;
    bool wantPseudoRows = true;
    bool wantAdvancedCopy = true;
  };
  // The padding alone is kMaxBodyBytes long, so the JSON around it takes the body over the limit.
  // The text is valid and names a known server; if the server stays intl_en, the size is the
  // reason.
  const std::string big = R"({"server":"tw","pad":")" + std::string(app::kMaxBodyBytes, 'x') + "\"}";
  // A league is stored under the server key that was sent, even an unknown one: "eu" with "X"
  // gives {"eu": "X"} while the server stays intl_en. An empty or absent server key means the
  // current server. Values of the wrong type are ignored and bodies that cannot be used change
  // nothing, yet each case gets a 200 and a saved file.
  const Case cases[] = {
      {"empty body", "", "intl_en", {}},
      {"server and league together", R"({"server":"tw","league":"Dawn"})", "tw", {{"tw", "Dawn"}}},
      {"league under the current server", R"({"league":"Std"})", "intl_en", {{"intl_en", "Std"}}},
      {"empty league is stored", R"({"league":""})", "intl_en", {{"intl_en", ""}}},
      {"unknown server keeps the server, stores the league",
       R"({"server":"eu","league":"X"})", "intl_en", {{"eu", "X"}}},
      {"server in the wrong case", R"({"server":"TW"})", "intl_en", {}},
      {"empty server falls back to the current one", R"({"server":"","league":"L"})", "intl_en", {{"intl_en", "L"}}},
      {"league of the wrong type", R"({"league":5})", "intl_en", {}},
      {"status", R"({"status":"any"})", "intl_en", {}, "any"},
      {"empty status ignored", R"({"status":""})", "intl_en", {}},
      {"auto_search as a bool", R"({"auto_search":false})", "intl_en", {}, "online", false},
      {"auto_search as a text ignored", R"({"auto_search":"false"})", "intl_en", {}},
      {"file-only settings ignored", R"({"min_roll_percent":5,"result_count":3,"always_on_top":true})", "intl_en", {}},
      {"watch on", R"({"auto_watch_clipboard":true})", "intl_en", {}, "online", true, true},
      {"pseudo rows off", R"({"pseudo_rows":false})", "intl_en", {}, "online", true, false, false},
      {"advanced_copy off", R"({"advanced_copy":false})", "intl_en", {}, "online", true, false, true, false},
      {"advanced_copy as a text ignored", R"({"advanced_copy":"false"})", "intl_en", {}},
      {"malformed body", R"({"server":"tw",)", "intl_en", {}},
      {"top-level array", R"(["tw"])", "intl_en", {}},
      {"body over the limit", big, "intl_en", {}},
  };
  for (const auto& c : cases) {
    app_->updateSettings([](app::Config& cfg) { cfg = app::defaultConfig; });
    // Removed after the reset, so that the file read below can only come from the request, whether
    // or not the reset wrote one.
    fs::remove(dir_ + "/config.json");
    auto r = client()->Post("/api/settings", c.body, "application/json");
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, 200) << c.name;
    // Starting from the defaults and comparing the whole encoded configuration also catches a
    // setting that changed without being asked for, not just a wrong value in the field under
    // test.
    app::Config want = app::defaultConfig;
    want.Server = c.wantServer;
    want.Leagues = c.wantLeagues;
    want.Status = c.wantStatus;
    want.AutoSearch = c.wantAutoSearch;
    want.Watch = c.wantWatch;
    want.PseudoRows = c.wantPseudoRows;
    want.AdvancedCopy = c.wantAdvancedCopy;
    EXPECT_EQ(app::encodeConfig(app_->settings()), app::encodeConfig(want)) << c.name;
    EXPECT_EQ(configFile(), app::encodeConfig(want, 2)) << c.name << ": always saved";
    // The reply is the state as it is after the change, followed by a line break, so the page
    // needs no second request to learn what was accepted.
    EXPECT_EQ(r->body, *json::encode(app::stateJSON(*app_)) + "\n") << c.name;
  }
}

TEST_F(ServerTest, SettingsOnlyAsJSONPostWhateverTheFraming) {
  start();
  // A settings change by GET or PUT, or with a body that is not declared JSON, is what a page
  // of another site can send without a preflight: refused, nothing written.
  auto g = client()->Get("/api/settings");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->status, 405);
  EXPECT_EQ(g->get_header_value("Allow"), "POST");
  auto put = client()->Put("/api/settings", R"({"status":"any"})", "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 405);
  // "text/json" and "application/jsonx" show that the media type has to match as a whole; a
  // similar name or a common beginning is not enough. An empty type is refused as well.
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded", "text/json",
                           "application/jsonx", ""}) {
    auto plain = client()->Post("/api/settings", R"({"status":"any"})", type);
    ASSERT_TRUE(plain) << type;
    EXPECT_EQ(plain->status, 415) << type;
  }
  EXPECT_EQ(app_->settings().Status, "online");
  EXPECT_EQ(configFile(), "<missing>");

  // The media type is compared without regard to case, and a parameter such as the charset does
  // not matter.
  auto typed = client()->Post("/api/settings", R"({"status":"any"})", "Application/JSON; charset=UTF-8");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->status, 200);
  EXPECT_EQ(app_->settings().Status, "any");

  RawConn raw(port_);
  const std::string body = R"({"server":"tw"})";
  // The 15 bytes of the body travel as two chunks, 5 and then 10, which is "a" in the hexadecimal
  // chunk size. The cut falls inside the key "server", so the setting changes only if the chunks
  // are joined before parsing.
  raw.send("POST /api/settings HTTP/1.1\r\nHost: " + hostHeader() +
           "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
           "5\r\n" + body.substr(0, 5) + "\r\n" + "a\r\n" + body.substr(5) + "\r\n0\r\n\r\n");
  // "version" is the last key of the state reply, so finding it with the closing brace and line
  // break means that the whole reply has arrived.
  EXPECT_TRUE(raw.readUntil("\"version\":\"1.0.0\"}\n"));
  EXPECT_EQ(app_->settings().Server, "tw");

  RawConn noLength(port_);  // a POST without length or chunks has no body: answered at once
  noLength.send("POST /api/settings HTTP/1.1\r\nHost: " + hostHeader() + "\r\nContent-Type: application/json\r\n\r\n");
  EXPECT_TRUE(noLength.readUntil("\"version\":\"1.0.0\"}\n", 3s));
}

TEST_F(ServerTest, BodyThatDidNotArriveWholeChangesNothing) {
  app::ServerOptions opts;
  // Short, so that the stalled cases end quickly; the half-closed ones need not wait for it.
  opts.limits.bodyDeadline = 300ms;
  start(opts);
  const std::string head = "POST /api/settings HTTP/1.1\r\nHost: " + hostHeader() +
                           "\r\nContent-Type: application/json\r\n";
  const std::string body = R"({"server":"tw"})";
  struct Case {
    const char* name;
    std::string bytes;
    bool halfClose;  // else the client stalls past the body deadline
  };
  // In each case the bytes that do arrive hold the complete 15-byte JSON text, so a server that
  // parsed what it had would switch to "tw". What is missing is the framing: 15 of 40 bytes, no
  // closing zero chunk, or 15 bytes of a chunk announced as hexadecimal 20, which is 32.
  const Case cases[] = {
      {"length not met, half-closed", head + "Content-Length: 40\r\n\r\n" + body, true},
      {"length not met, stalled", head + "Content-Length: 40\r\n\r\n" + body, false},
      {"no last chunk, half-closed", head + "Transfer-Encoding: chunked\r\n\r\nf\r\n" + body + "\r\n", true},
      {"no last chunk, stalled", head + "Transfer-Encoding: chunked\r\n\r\nf\r\n" + body + "\r\n", false},
      {"chunk cut short", head + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + body, true},
  };
  for (const auto& c : cases) {
    RawConn raw(port_);
    ASSERT_TRUE(raw.connected());
    raw.send(c.bytes);
    if (c.halfClose) raw.shutdownWrite();
    ASSERT_TRUE(raw.readUntil("\r\n\r\n")) << c.name;
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The same test is used for the status lines further down.
    EXPECT_EQ(raw.received().rfind("HTTP/1.1 400", 0), 0u) << c.name << ": " << raw.received();
  }
  EXPECT_EQ(app_->settings().Server, "intl_en");
  EXPECT_EQ(configFile(), "<missing>") << "nothing applied, nothing saved";
}

TEST_F(ServerTest, HeaderAndBodyDeadlinesHoldWhateverTheTrickle) {
  app::ServerOptions opts;
  opts.limits.headDeadline = 300ms;
  opts.limits.bodyDeadline = 300ms;
  start(opts);
  // One byte every 50 ms would keep a read time-out that restarts with each byte going for ever;
  // the client gives up after 10 s, far past the deadlines.
  const auto trickle = [&](const std::string& prefix, const std::string& drip) {
    RawConn raw(port_);
    EXPECT_TRUE(raw.connected());
    raw.send(prefix);
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(50ms);
      if (!raw.send(drip) || raw.waitClosed(0ms)) return true;
    }
    return false;
  };
  EXPECT_TRUE(trickle("GET /api/state HTTP/1.1\r\nHost: " + hostHeader() + "\r\nX-Slow: ", "a"))
      << "the header block has a total deadline";
  EXPECT_TRUE(trickle("POST /api/settings HTTP/1.1\r\nHost: " + hostHeader() +
                          "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{\"status\":\"",
                      "a"))
      << "the body has a total deadline";
  EXPECT_EQ(app_->settings().Status, "online");
  EXPECT_EQ(configFile(), "<missing>");

  // An established event stream reads nothing and is not bound by either deadline.
  auto stream = openStream();
  // Three times either deadline, so a stream still bound by one of them would be gone before the
  // broadcast.
  std::this_thread::sleep_for(900ms);
  app_->broadcast(json::Value::object({{"type", "notice"}, {"message", "still here"}}));
  EXPECT_TRUE(stream->readUntil("\"still here\""));
}

TEST_F(ServerTest, HeaderBlockOverTheLimitsIs431) {
  start();
  // Together with Host and Connection from request() this makes 103 headers, while the 98 below
  // make exactly 100, the largest number expected to pass.
  std::string many;
  for (int i = 0; i < 101; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
  std::string large;
  // Nine lines of 8008 bytes are 72072 bytes, above 64 KB (65536), but with only 11 headers in
  // all. The refusal must then come from the size and not from the count.
  for (int i = 0; i < 9; ++i) large += "X-L" + std::to_string(i) + ": " + std::string(8000, 'a') + "\r\n";
  std::string hundred;
  for (int i = 0; i < 98; ++i) hundred += "X-H" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* name;
    std::string extra;
    const char* status;
  };
  const Case cases[] = {
      {"101 headers", many, "HTTP/1.1 431"},
      {"over 64 KB", large, "HTTP/1.1 431"},
      {"a block that never ends", std::string(70000, 'a'), "HTTP/1.1 431"},
      {"100 headers", hundred, "HTTP/1.1 200"},  // with Host and Connection
  };
  for (const auto& c : cases) {
    RawConn raw(port_);
    ASSERT_TRUE(raw.connected());
    raw.send(request("GET", "/api/state", c.extra));
    ASSERT_TRUE(raw.readUntil("\r\n\r\n")) << c.name;
    EXPECT_EQ(raw.received().rfind(c.status, 0), 0u) << c.name << ": " << raw.received().substr(0, 40);
    EXPECT_TRUE(raw.waitClosed()) << c.name;
  }
  // The refused blocks must not have harmed the server: an ordinary request still gets its reply.
  auto r = client()->Get("/api/state");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(ServerTest, ConnectionsBeyondTheCapAreTurnedAway) {
  app::ServerOptions opts;
  opts.limits.maxConnections = 4;
  start(opts);
  std::vector<std::unique_ptr<RawConn>> streams;
  // Each stream keeps its connection for as long as it is open, and openStream waits for the
  // hello, so all four places are taken before the fifth client connects.
  for (int i = 0; i < 4; ++i) streams.push_back(openStream());
  RawConn fifth(port_);
  ASSERT_TRUE(fifth.connected());
  fifth.send(request("GET", "/api/state"));
  ASSERT_TRUE(fifth.readUntil("\r\n\r\n"));
  // Being turned away still means a proper HTTP reply: the connection is accepted, answered with
  // 503 and closed.
  EXPECT_EQ(fifth.received().rfind("HTTP/1.1 503", 0), 0u) << fifth.received();
  EXPECT_TRUE(fifth.waitClosed());

  streams.back()->close();  // the page went away: its place is free again
  ASSERT_TRUE(eventually([&] { return app_->subscriberCount() == 3; }));
  // Tried again until it works, because the subscriber may be gone a moment before the
  // connection's place is free. An attempt that is turned away returns false and closes its socket
  // on leaving the lambda.
  ASSERT_TRUE(eventually([&] {
    RawConn again(port_);
    again.send(request("GET", "/api/state"));
    return again.readUntil("\"version\":\"1.0.0\"}\n", 1s);
  }));
}

TEST_F(ServerTest, NoThreadForAConnectionIs503AndAcceptingGoesOn) {
  app::ServerOptions opts;
  // The counter is shared because std::function needs a copyable callable and an atomic cannot be
  // copied; each copy of the lambda then counts down the same number.
  auto refusals = std::make_shared<std::atomic<int>>(2);
  opts.startThread = [refusals](std::function<void()> fn) {
    // fetch_sub gives the value before the subtraction: 2 and 1 throw, 0 and everything below
    // start a thread. std::system_error with this code is what std::thread itself throws when the
    // system has no thread to give.
    if (refusals->fetch_sub(1) > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(fn)).detach();
  };
  start(opts);
  for (int i = 0; i < 2; ++i) {
    RawConn raw(port_);
    raw.send(request("GET", "/api/state"));
    ASSERT_TRUE(raw.readUntil("\r\n\r\n"));
    EXPECT_EQ(raw.received().rfind("HTTP/1.1 503", 0), 0u) << raw.received();
    EXPECT_TRUE(raw.waitClosed());
  }
  // A connection that never sends must not hold up the ones after it.
  RawConn silent(port_);
  ASSERT_TRUE(silent.connected());
  auto r = client()->Get("/api/state");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(ServerTest, SettingsWatchEventOnlyOnChange) {
  start();
  auto stream = openStream();
  auto c = client();
  // Watching is off by default, so of the three posts only the second changes anything.
  ASSERT_TRUE(c->Post("/api/settings", R"({"auto_watch_clipboard":false})", "application/json"));
  ASSERT_TRUE(c->Post("/api/settings", R"({"auto_watch_clipboard":true})", "application/json"));
  ASSERT_TRUE(c->Post("/api/settings", R"({"auto_watch_clipboard":true})", "application/json"));
  // Serves as an end mark: once it has arrived on the stream, a watch event sent for any of the
  // posts must already be in the buffer, and its absence can be checked without a waiting time.
  app_->broadcast(json::Value::object({{"type", "notice"}, {"message", "end"}}));
  ASSERT_TRUE(stream->readUntil("\"end\""));
  const std::string& got = stream->received();
  const std::string on = "data: {\"enabled\":true,\"type\":\"watch\"}\n\n";
  const auto first = got.find(on);
  ASSERT_NE(first, std::string::npos);
  // The search starts behind the first event, so a second one for the repeated "true" would be
  // found.
  EXPECT_EQ(got.find("\"type\":\"watch\"", first + on.size()), std::string::npos) << "one watch event, for the change";
  EXPECT_EQ(got.find("\"enabled\":false"), std::string::npos);
}

TEST_F(ServerTest, EventStreamFraming) {
  start();
  RawConn c(port_);
  ASSERT_TRUE(c.connected());
  c.send(request("POST", "/api/events", "", "{}"));  // any method opens a stream
  // 13 bytes for the event line, 16 for the data line and 1 for the empty line make 30, which is
  // 1e in hexadecimal: the chunk size expected in front of it below.
  const std::string hello = "event: hello\ndata: {ok:true}\n\n";
  ASSERT_TRUE(c.readUntil(hello));
  const std::string& got = c.received();
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  const auto headersEnd = got.find("\r\n\r\n");
  const std::string headers = got.substr(0, headersEnd);
  EXPECT_NE(headers.find("Content-Type: text/event-stream\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Cache-Control: no-cache\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Connection: keep-alive"), std::string::npos);
  // The first chunk of the body is the hello event.
  EXPECT_EQ(got.substr(headersEnd + 4, 4 + hello.size()), "1e\r\n" + hello);

  // Wait for the subscription, so that the broadcast has a receiver.
  ASSERT_TRUE(eventually([&] { return app_->subscriberCount() == 1; }));
  app_->broadcast(json::Value::object({{"type", "notice"}, {"message", "two\nlines <b>"}}));
  EXPECT_TRUE(c.readUntil("data: {\"message\":\"two\\nlines \\u003cb\\u003e\",\"type\":\"notice\"}\n\n"));
  app_->SetWatch(true);
  EXPECT_TRUE(c.readUntil("data: {\"enabled\":true,\"type\":\"watch\"}\n\n"));
  EXPECT_EQ(got.find(": ping"), std::string::npos) << "no ping before its period";
}

TEST_F(ServerTest, PingAfterThePeriod) {
  // The named fields belong to RouteOptions, so this picks the overload that leaves all other
  // server options at their defaults.
  start({.pingPeriod = 50ms, .pollSlice = 20ms});
  auto s = openStream();
  // A line that begins with a colon is a comment in an event stream: it keeps the connection busy
  // without causing an event in the page.
  EXPECT_TRUE(s->readUntil(": ping\n\n"));
  const auto firstPing = s->received().find(": ping\n\n");
  EXPECT_TRUE(s->readUntil(std::string(": ping\n\n") + "\r\n"));  // framed as its own chunk
  EXPECT_GT(firstPing, s->received().find("event: hello"));
}

TEST_F(ServerTest, ClosedPageIsUnsubscribed) {
  start();
  auto s = openStream();
  ASSERT_TRUE(eventually([&] { return app_->subscriberCount() == 1; }));
  auto s2 = openStream();
  ASSERT_TRUE(eventually([&] { return app_->subscriberCount() == 2; }));
  // Nothing is broadcast after the close, so the count cannot fall because an event failed to be
  // written; the server has to notice the closed connection without one.
  s->close();
  EXPECT_TRUE(eventually([&] { return app_->subscriberCount() == 1; }));
  s2->close();
  EXPECT_TRUE(eventually([&] { return app_->subscriberCount() == 0; }));
}

TEST_F(ServerTest, OpenStreamsDoNotStarveOtherRequests) {
  start();
  std::vector<std::unique_ptr<RawConn>> streams;
  for (int i = 0; i < 64; ++i) {
    streams.push_back(std::make_unique<RawConn>(port_));
    streams.back()->send(request("GET", "/api/events"));
  }
  // One bound for all, so that a server that serves too few at once fails in seconds.
  ASSERT_TRUE(eventually([&] { return app_->subscriberCount() == 64; }));
  auto c = client();
  c->set_connection_timeout(kGenerous);
  auto r = c->Get("/api/state");
  ASSERT_TRUE(r) << "the API must answer while 64 pages hold streams open";
  EXPECT_EQ(r->status, 200);
  app_->broadcast(json::Value::object({{"type", "notice"}, {"message", "all"}}));
  for (auto& s : streams) EXPECT_TRUE(s->readUntil("\"all\""));
}

TEST_F(ServerTest, ForeignHostOrOriginIsRefused) {
  start();
  const std::string p = std::to_string(port_);
  struct Case {
    std::string head;  // request line and headers, without the final blank line
    bool allowed;
  };
  // Host must be one of the two loopback names with exactly this port. The port with a "0"
  // appended, say 400000 for 40000, would pass a comparison of the beginning only. A request
  // without Host is refused as well. An Origin, when sent, must be the server's own http address,
  // so "null" and the https form fail.
  const Case cases[] = {
      {"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p, true},
      {"GET /api/state HTTP/1.1\r\nHost: localhost:" + p, true},
      {"GET /api/state HTTP/1.1\r\nHost: localhost:" + p + "\r\nOrigin: http://localhost:" + p, true},
      {"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p, true},
      {"GET /api/state HTTP/1.1\r\nHost: attacker.example:" + p, false},
      {"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1", false},
      {"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_ + 1), false},
      {"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "0", false},
      {"GET /api/state HTTP/1.0", false},
      {"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: http://attacker.example", false},
      {"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: null", false},
      {"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: https://127.0.0.1:" + p, false},
      {"GET / HTTP/1.1\r\nHost: attacker.example", false},
      {"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: http://attacker.example", false},
      {"POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1:" + p +
           "\r\nOrigin: http://attacker.example\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n"
           "{\"server\":\"tw\"}",
       false},
  };
  for (const auto& c : cases) {
    RawConn raw(port_);
    ASSERT_TRUE(raw.connected());
    // The POST case already contains its blank line and body and goes out as it stands. The others
    // still need the end of their header block.
    const bool hasBody = c.head.find("\r\n\r\n") != std::string::npos;
    raw.send(hasBody ? c.head : c.head + "\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(raw.readUntil("\r\n\r\n")) << c.head;
    if (c.allowed) {
      EXPECT_EQ(raw.received().rfind("HTTP/1.1 200", 0), 0u) << c.head;
    } else {
      EXPECT_EQ(raw.received().rfind("HTTP/1.1 403", 0), 0u) << c.head;
      EXPECT_TRUE(raw.readUntil("{\"error\":\"forbidden\"}\n")) << c.head;
    }
  }
  EXPECT_EQ(app_->settings().Server, "intl_en");
  EXPECT_EQ(configFile(), "<missing>") << "a refused request changes nothing";
  // The refused event stream must not leave a subscriber behind.
  EXPECT_EQ(app_->subscriberCount(), 0u);
}

TEST(StartServer, ListenFailureGivesTheError) {
  testsupport::TempFolder cache("orrelin-srv-");
  auto a = app::NewApp(cache.path(), trade::makeServerTable(), nullptr);
  auto first = app::StartServer(*a);
  ASSERT_TRUE(first.server);

  app::ServerOptions taken;
  // The first server still listens on this port, so the second start must fail, and its error has
  // to name the address and port for the user.
  taken.port = first.server->port();
  auto second = app::StartServer(*a, taken);
  EXPECT_FALSE(second.server);
  EXPECT_NE(second.error.find("127.0.0.1:" + std::to_string(taken.port)), std::string::npos) << second.error;

  app::ServerOptions bad;
  // 256 does not fit into one part of an IPv4 address, so this start fails on any machine,
  // whatever ports are free.
  bad.address = "256.0.0.1";
  auto third = app::StartServer(*a, bad);
  EXPECT_FALSE(third.server);
  EXPECT_FALSE(third.error.empty());

  EXPECT_EQ(app::startupFailureMessage(second.error), "無法啟動本機伺服器： " + second.error + "\n");
  // Stopped by hand, as this test has no fixture whose TearDown would do it.
  first.server->stop();
}

}  // namespace
