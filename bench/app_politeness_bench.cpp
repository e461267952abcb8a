// What the player waits for and what the trade site sees, through the real /api/search route of
// an App on loopback against the fake trade site:
//
//  - the latency floor of one price check (search and two fetches for 12 listings) with every
//    reply of the site held back by a simulated round trip of 100 ms, on a cold connection and
//    on one the item event warmed up, and a cached repeat;
//  - a burst of 20 price checks of different items within 30 s against a site that counts with
//    its real rules (the ones of ../shared/data/trade/headers) and answers 429 beyond them: how
//    many got listings, how many Orrelin refused, how many 429s the site sent, the longest check.
//
// A new connection to the real site costs a TCP and a TLS handshake (two round trips) before the
// first request; on loopback it costs nearly nothing, so the site is reached through a small TCP
// relay that holds every new connection back by 200 ms.
//
// Wall times are taken by hand (UseManualTime); the counters carry the figures. Linux only, like
// every benchmark here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/server.h"
#include "json/json.h"
#include "prices/currency_rates.h"
#include "support/data_files.h"
#include "support/temp_folder.h"
#include "support/trade_sites.h"
#include "trade/rate_limits.h"

using testsupport::FakeTradeSite;
using testsupport::RecordedRequest;
using testsupport::Reply;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kRoundTrip = 100ms;
constexpr auto kHandshake = 200ms;

// Forwards every connection to target after kHandshake.
class SlowConnectRelay {
 public:
  explicit SlowConnectRelay(int targetPort) : target_(targetPort) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 64);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    std::thread([this] { acceptLoop(); }).detach();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Without this the relay's own small writes would wait for delayed acknowledgements.
  static void noDelay(int s) {
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  static void pump(int from, int to) {
    char buf[16384];
    for (ssize_t n; (n = ::recv(from, buf, sizeof buf, 0)) > 0;) {
      if (::send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::shutdown(to, SHUT_WR);
  }
  void acceptLoop() {
    for (int c; (c = ::accept(listen_, nullptr, nullptr)) >= 0;) {
      std::thread([this, c] {
        std::this_thread::sleep_for(kHandshake);
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(target_));
        noDelay(c);
        noDelay(s);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          std::thread up(pump, c, s);
          pump(s, c);
          up.join();
        }
        ::close(s);
        ::close(c);
      }).detach();
    }
  }
  int target_;
  int listen_ = -1;
  int port_ = 0;
};

// One policy of the site as the site keeps it: every request is a hit; beyond a rule's hits per
// period the policy is restricted for the rule's penalty and answered 429.
class SitePolicy {
 public:
  SitePolicy(std::string name, const testsupport::HeaderList& headers) : name_(std::move(name)) {
    for (const auto& [k, v] : headers) {
      if (k == "x-rate-limit-ip") rulesText_ = v;
    }
    rules_ = trade::parseTriples(rulesText_);
  }
  // The reply's rate-limit headers, and whether the request is refused.
  bool hit(testsupport::HeaderList& headers, std::string& retryAfter) {
    std::lock_guard<std::mutex> lock(mu_);
    const Clock::time_point now = Clock::now();
    hits_.push_back(now);
    std::string state;
    for (const auto& r : rules_) {
      const auto period = std::chrono::seconds(r.b);
      const auto n = std::count_if(hits_.begin(), hits_.end(), [&](auto t) { return t > now - period; });
      if (n > r.a && restrictedUntil_ < now + std::chrono::seconds(r.c)) restrictedUntil_ = now + std::chrono::seconds(r.c);
      if (!state.empty()) state += ',';
      const auto left = restrictedUntil_ > now ? std::chrono::ceil<std::chrono::seconds>(restrictedUntil_ - now).count() : 0;
      state += std::to_string(n) + ":" + std::to_string(r.b) + ":" + std::to_string(left);
    }
    headers = {{"X-Rate-Limit-Policy", name_},
               {"X-Rate-Limit-Rules", "Ip"},
               {"X-Rate-Limit-Ip", rulesText_},
               {"X-Rate-Limit-Ip-State", state}};
    if (restrictedUntil_ <= now) return false;
    retryAfter = std::to_string(std::chrono::ceil<std::chrono::seconds>(restrictedUntil_ - now).count());
    ++refused_;
    return true;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mu_);
    hits_.clear();
    restrictedUntil_ = {};
    refused_ = 0;
  }
  int refused() {
    std::lock_guard<std::mutex> lock(mu_);
    return refused_;
  }

 private:
  std::string name_, rulesText_;
  std::vector<trade::RateTriple> rules_;
  std::mutex mu_;
  std::deque<Clock::time_point> hits_;
  Clock::time_point restrictedUntil_{};
  int refused_ = 0;
};

struct Bench {
  testsupport::TradeSites sites;
  SitePolicy search{"trade-search-request-limit", testsupport::readHeaderFile("search.200.txt")};
  SitePolicy fetch{"trade-fetch-request-limit", testsupport::readHeaderFile("fetch.200.txt")};
  SlowConnectRelay relay{sites.intl.port()};
  testsupport::TempFolder cache{"orrelin-politeness-bench-"};

  Bench() {
    const std::string searchBody = testsupport::readTradeFile("search.json");
    sites.intl.onPrefix(testsupport::kSearchPrefix, [this, searchBody](const RecordedRequest&) {
      return answer(search, Reply::json(searchBody));
    });
    sites.intl.onPrefix(testsupport::kFetchPrefix, [this](const RecordedRequest& req) {
      return answer(fetch, testsupport::realFetchReply(req));
    });
    sites.intl.on("/", Reply::json("", 404));  // the warm-up's HEAD
    for (const char* f : {"static_en.json", "static_zh.json"}) {
      std::filesystem::copy_file(std::string(ORRELIN_DATA_DIR) + "/trade/" + f, cache.path() + "/" + f);
    }
    // The stat lists downloaded once into the cache folder: every App after this one reads them
    // from there, and no download opens the connection a cold check is to open itself.
    newApp();
  }
  static Reply answer(SitePolicy& policy, Reply r) {
    testsupport::HeaderList headers;
    std::string retryAfter;
    if (policy.hit(headers, retryAfter)) {
      r = Reply::json(R"({"error":{"code":3,"message":"Rate limit exceeded; please slow down"}})", 429);
      headers.emplace_back("Retry-After", retryAfter);
    }
    r.headers = std::move(headers);
    r.delay = kRoundTrip;
    return r;
  }
  void resetCounts() {
    search.reset();
    fetch.reset();
  }
  // An App whose international site is behind the relay, with the stat list already built (as
  // the start-up preload leaves it) so that only the check itself is timed.
  std::unique_ptr<app::App> newApp() {
    auto a = app::NewApp(cache.path(), trade::makeServerTable(relay.origin(), sites.tw.origin()),
                         prices::NewCurrencyRates());
    a->client("intl_en")->StatsDB("en");
    a->client("intl_en")->StatsDB("zh");
    return a;
  }
};

Bench& bench() {
  static Bench* b = new Bench();
  return *b;
}

std::vector<std::string> itemTexts() {
  std::vector<std::string> out;
  for (const char* lang : {"en", "zh"}) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(std::string(ORRELIN_DATA_DIR) + "/items/" + lang)) {
      files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& p : files) out.push_back(testsupport::readItemText(std::string(lang) + "/" + p.filename().string()));
  }
  return out;
}

struct Answer {
  json::Value body;
  double ms = 0;
};

Answer searchVia(httplib::Client& cli, const std::string& text) {
  const json::Value req = {{"text", text}, {"server", "intl_en"}, {"league", "Standard"}, {"status", "any"}};
  const auto t0 = Clock::now();
  auto res = cli.Post("/api/search", *json::encode(req), "application/json");
  Answer a;
  a.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (res) a.body = json::parseStrict(res->body).value.value_or(json::Value());
  return a;
}

void latency(benchmark::State& state, bool warm) {
  Bench& b = bench();
  // One item throughout (a search and fetches of 10 and 2); each App's cache starts empty.
  const std::string text = testsupport::readItemText("en/helmet-rare-advanced.txt");
  for (auto _ : state) {
    b.resetCounts();
    auto a = b.newApp();
    auto started = app::StartServer(*a);
    httplib::Client cli("127.0.0.1", started.server->port());
    cli.set_read_timeout(60, 0);
    if (warm) a->client("intl_en")->warmUp().wait();  // what the item event starts
    Answer ans = searchVia(cli, text);
    state.SetIterationTime(ans.ms / 1000);
    if (!ans.body.contains("listings")) state.SkipWithError("no listings");
    started.server->stop();
  }
  state.counters["round_trips"] = benchmark::Counter(3);
}
void BM_PriceCheckCold(benchmark::State& state) { latency(state, false); }
BENCHMARK(BM_PriceCheckCold)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
void BM_PriceCheckWarm(benchmark::State& state) { latency(state, true); }
BENCHMARK(BM_PriceCheckWarm)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_PriceCheckCachedRepeat(benchmark::State& state) {
  Bench& b = bench();
  b.resetCounts();
  auto a = b.newApp();
  auto started = app::StartServer(*a);
  httplib::Client cli("127.0.0.1", started.server->port());
  const std::string text = itemTexts().front();
  searchVia(cli, text);
  for (auto _ : state) {
    Answer ans = searchVia(cli, text);
    state.SetIterationTime(ans.ms / 1000);
    if (!ans.body.value("cached", false)) state.SkipWithError("not cached");
  }
  started.server->stop();
}
BENCHMARK(BM_PriceCheckCachedRepeat)->UseManualTime()->Unit(benchmark::kMillisecond);

// 20 different items, one every 1.5 s, each check on a task of its own as the page would post it.
void BM_BurstOfTwentyChecks(benchmark::State& state) {
  Bench& b = bench();
  const std::vector<std::string> texts = itemTexts();
  for (auto _ : state) {
    b.resetCounts();
    auto a = b.newApp();
    auto started = app::StartServer(*a);
    std::mutex mu;
    int listings = 0, refused = 0, otherErrors = 0;
    double longest = 0;
    std::vector<std::thread> checks;
    const auto t0 = Clock::now();
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_until(t0 + i * 1500ms);
      checks.emplace_back([&, i] {
        httplib::Client cli("127.0.0.1", started.server->port());
        cli.set_read_timeout(60, 0);
        Answer ans = searchVia(cli, texts[(static_cast<std::size_t>(i) * 3) % texts.size()]);
        std::lock_guard<std::mutex> lock(mu);
        longest = std::max(longest, ans.ms);
        if (ans.body.contains("listings")) ++listings;
        else if (ans.body.value("kind", "") == "rate_limit") ++refused;
        else ++otherErrors;
      });
    }
    for (auto& t : checks) t.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    state.counters["with_listings"] = listings;
    state.counters["refused"] = refused;
    state.counters["other_errors"] = otherErrors;
    state.counters["site_429s"] = b.search.refused() + b.fetch.refused();
    state.counters["longest_check_ms"] = longest;
    started.server->stop();
  }
}
BENCHMARK(BM_BurstOfTwentyChecks)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
