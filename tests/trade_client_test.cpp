// TradeClient::request against the fake trade site: every row of the failure table, the
// rate-limit state with an injected clock, the common headers and the JSON form of TradeError.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "json/json.h"
#include "support/fake_trade_site.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"
#include "trade/server_table.h"
#include "trade/trade_client.h"

using testsupport::FakeTradeSite;
using testsupport::Reply;
using testsupport::readHeaderFile;
using testsupport::readTradeFile;
using trade::TradeClient;
using Clock = TradeClient::Clock;
using testsupport::ManualClock;
using namespace std::chrono_literals;

namespace {

const std::string kPath = testsupport::kSearchPrefix + "Standard";

class TradeClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.listening());
    trade::TransportOptions o;
    o.timeout = 2s;
    http = trade::makeTransport(o);
    client = makeClient();
  }

  // Its rate-limit waits move the test's clock instead of sleeping, and are remembered.
  std::unique_ptr<TradeClient> makeClient() {
    auto c = std::make_unique<TradeClient>("intl_en", servers(), cache.path(), http, [this] { return clock.now(); });
    c->setSleep([this](Clock::duration d) {
      sleeps.push_back(d);
      clock.advance(d);
    });
    return c;
  }
  // Both server keys on this test's site.
  trade::ServerTable servers() const { return trade::makeServerTable(site.origin(), site.origin()); }

  trade::Result<trade::httpResp> post(const std::string& path = kPath) {
    std::map<std::string, std::string> extra{{"Content-Type", "application/json"}};
    return client->request("POST", site.origin() + path, std::string("{}"), &extra);
  }

  // Seconds the client is blocked for from now (0 when not blocked).
  double blockedFor() const {
    return std::chrono::duration<double>(client->blockedUntil() - clock.now()).count();
  }

  FakeTradeSite site;
  testsupport::TempFolder cache{"orrelin-client-"};
  ManualClock clock;
  std::vector<Clock::duration> sleeps;
  std::shared_ptr<trade::Transport> http;
  std::unique_ptr<TradeClient> client;
};

Reply withHeaders(Reply r, testsupport::HeaderList h) {
  r.headers = std::move(h);
  return r;
}

}  // namespace

TEST_F(TradeClientTest, TakesOriginAndLanguageFromServerTable) {
  const trade::ServerTable table = trade::makeServerTable("http://intl.example/", "http://tw.example//");
  TradeClient tw("tw", table, cache.path(), http);
  EXPECT_EQ(tw.server(), "tw");
  EXPECT_EQ(tw.apiLang(), "zh");
  EXPECT_EQ(tw.host(), "http://tw.example");
  TradeClient other("xx", table, cache.path(), http);
  EXPECT_EQ(other.server(), "intl_en");
  EXPECT_EQ(other.apiLang(), "en");
  EXPECT_EQ(other.host(), "http://intl.example");
  EXPECT_LT(other.blockedUntil(), Clock::now());  // the zero time

  const trade::ServerTable official = trade::makeServerTable();
  EXPECT_EQ(official.at("intl_en").Host, "https://www.pathofexile.com");
  EXPECT_EQ(official.at("tw").Host, "https://pathofexile.tw");
  EXPECT_EQ(official.at("tw").Label, "台服（繁體中文）");
}

TEST_F(TradeClientTest, SendsTheCommonHeadersAndLetsExtraHeadersReplaceThem) {
  auto ok = post();
  ASSERT_TRUE(ok.ok()) << ok.error().Message;
  EXPECT_EQ(ok->Status, 200);
  EXPECT_EQ(ok->Body, readTradeFile("search.json"));
  auto rec = site.lastRequest(kPath);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/128.0 Safari/537.36 Orrelin/1.0.0");
  EXPECT_EQ(rec->header("Accept"), "application/json");
  EXPECT_EQ(rec->header("Accept-Language"), "en-US,en;q=0.9");
  EXPECT_EQ(rec->header("Content-Type"), "application/json");
  EXPECT_EQ(rec->body, "{}");

  std::map<std::string, std::string> extra{{"accept", "text/plain"}};
  ASSERT_TRUE(client->request("GET", site.origin() + testsupport::kLeaguesPath, std::nullopt, &extra).ok());
  rec = site.lastRequest(testsupport::kLeaguesPath);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->header("Accept"), "text/plain");
  int accepts = 0;
  for (const auto& [k, v] : rec->headers) accepts += (k == "Accept" || k == "accept");
  EXPECT_EQ(accepts, 1);
  EXPECT_EQ(rec->method, "GET");
  EXPECT_TRUE(rec->body.empty());
}

TEST_F(TradeClientTest, RepliesAreDecodedWithNumberTextsKept) {
  auto r = client->request("GET", site.origin() + "/api/trade2/fetch/a?query=q&realm=poe2");
  ASSERT_TRUE(r.ok());
  auto parsed = r->json();
  ASSERT_TRUE(parsed.value) << parsed.error;
  const auto& first = (*parsed.value)["result"][0];
  ASSERT_TRUE(first.is_object());
  const auto& amount = first["listing"]["price"]["amount"];
  EXPECT_TRUE(json::isNumberText(amount));
  EXPECT_TRUE(json::toFloatAny(amount).second);
  EXPECT_EQ(trade::headerGet(r->Header, "X-Rate-Limit-Ip").value_or(""),
            "12:4:10,16:12:300,50:300:300,1000:21600:1800");

  trade::httpResp empty;
  EXPECT_FALSE(empty.json().value);
  trade::httpResp trailing{200, {}, R"({"a":1} trailing)"};
  ASSERT_TRUE(trailing.json().value);
  EXPECT_EQ(json::numberTextOf((*trailing.json().value)["a"]), "1");
}

// The failure table, one reply of the site per row.
TEST_F(TradeClientTest, EveryFailureOfTheSiteBecomesItsTradeError) {
  const std::string kCloudflare =
      "官方市集拒絕了程式的請求（可能是 Cloudflare 驗證或暫時封鎖）。請改用「在瀏覽器開啟官方市集」。";
  const std::string cfPage =
      "<html><title>Just a moment...</title><body>Checking your browser. "
      "Performance &amp; security by CloudFlare</body></html>";
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
    std::string kind;
    std::string message;
  };
  std::vector<Case> cases = {
      {"403 JSON", Reply::json(R"({"error":{"code":6,"message":"Forbidden"}})", 403), false, "cloudflare", kCloudflare},
      {"403 HTML", Reply::html("<html>denied</html>", 403), false, "cloudflare", kCloudflare},
      {"503 JSON", Reply::json(R"({"error":{"code":0,"message":"Down"}})", 503), false, "cloudflare", kCloudflare},
      {"503 HTML", Reply::html("<html>maintenance</html>", 503), false, "cloudflare", kCloudflare},
      {"200 HTML naming the protection", Reply::html(cfPage, 200), false, "cloudflare", kCloudflare},
      {"200 HTML with a cf- header", withHeaders(Reply::html("<html>hi</html>", 200), {{"CF-RAY", "8a1b-AMS"}}),
       false, "cloudflare", kCloudflare},
      {"200 HTML, no mention", Reply::html("<html>just a page</html>", 200), true, "", ""},
      {"404 HTML naming the protection", Reply::html(cfPage, 404), false, "error", "官方市集回應錯誤 HTTP 404"},
      {"400 error object", Reply::json(R"({"error":{"code":2,"message":"Invalid query"}})", 400), false, "error",
       "官方市集回應錯誤 HTTP 400 Invalid query"},
      {"400 message not text", Reply::json(R"({"error":{"message":42}})", 400), false, "error",
       "官方市集回應錯誤 HTTP 400"},
      {"400 error not an object", Reply::json(R"({"error":"Invalid query"})", 400), false, "error",
       "官方市集回應錯誤 HTTP 400"},
      {"500 non-JSON", Reply::json("Internal Server Error", 500), false, "error", "官方市集回應錯誤 HTTP 500"},
      {"502 truncated JSON", Reply::json(R"({"error":{"message":"Bad gat)", 502), false, "error",
       "官方市集回應錯誤 HTTP 502"},
      {"422 detail with blanks", Reply::json(R"({"error":{"message":"  Unknown item name  "}})", 422), false,
       "error", "官方市集回應錯誤 HTTP 422   Unknown item name"},
      {"200 non-JSON", Reply::json("not json at all"), true, "", ""},
      {"200 empty", Reply::json(""), true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.on(kPath, c.reply);
    auto r = post();
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().Message);
    if (c.ok) {
      EXPECT_EQ(r->Status, c.reply.status);
      EXPECT_EQ(r->Body, c.reply.body);
      continue;
    }
    EXPECT_EQ(r.error().Kind, c.kind);
    EXPECT_EQ(r.error().Message, c.message);
    EXPECT_EQ(r.error().RetryAfter, 0);
    EXPECT_EQ(r.error().Error(), c.message);
  }
  EXPECT_LE(blockedFor(), 0.0);  // none of these blocked the client
}

TEST_F(TradeClientTest, NoReplyAndBadURLAreNetworkAndURLErrors) {
  auto refused = client->request("GET", testsupport::refusedOrigin() + testsupport::kLeaguesPath);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Kind, "network");
  EXPECT_EQ(refused.error().Message.rfind("網路連線失敗：", 0), 0u) << refused.error().Message;
  EXPECT_GT(refused.error().Message.size(), std::string("網路連線失敗：").size());

  trade::TransportOptions quick;
  quick.timeout = 300ms;
  TradeClient impatient("intl_en", servers(), cache.path(), trade::makeTransport(quick));
  Reply slow = Reply::json("{}");
  slow.delay = 3s;
  site.on("/slow", slow);
  auto late = impatient.request("GET", site.origin() + "/slow");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().Kind, "network");
  EXPECT_EQ(late.error().Message.rfind("網路連線失敗：", 0), 0u);
  // A reply that starts in time and runs into the deadline mid-body is the same time-out, not a
  // reply the site got wrong.
  Reply trickle = Reply::json(R"({"result":[)" + std::string(4000, ' ') + "]}");
  trickle.chunkSize = 500;
  trickle.chunkDelay = 200ms;
  site.on("/trickle", trickle);
  auto midBody = impatient.request("GET", site.origin() + "/trickle");
  ASSERT_FALSE(midBody.ok());
  EXPECT_EQ(midBody.error().Kind, "network");
  EXPECT_EQ(midBody.error().Message.rfind("網路連線失敗：", 0), 0u) << midBody.error().Message;
  EXPECT_NE(midBody.error().Message.find("timed out"), std::string::npos) << midBody.error().Message;

  const int before = site.requestCount();
  auto bad = client->request("GET", "::not a url");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Kind, "error");
  EXPECT_EQ(bad.error().Message.rfind("網址錯誤：", 0), 0u) << bad.error().Message;
  EXPECT_GT(bad.error().Message.size(), std::string("網址錯誤：").size());
  EXPECT_EQ(site.requestCount(), before);
}

TEST_F(TradeClientTest, BodiesPastTheCapOrCutShortAreKept) {
  trade::TransportOptions small;
  small.timeout = 2s;
  small.maxBodyBytes = 64;
  TradeClient capped("intl_en", servers(), cache.path(), trade::makeTransport(small));
  Reply big = Reply::json(std::string(4096, '7'));
  big.contentType = "application/octet-stream";
  site.on("/big", big);
  auto r = capped.request("GET", site.origin() + "/big");
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(r->Body, std::string(64, '7'));

  Reply cut = Reply::json(readTradeFile("fetch.2026-01.json"));
  cut.cutAfter = 1000;
  site.on("/cut", cut);
  auto c = client->request("GET", site.origin() + "/cut");
  ASSERT_TRUE(c.ok()) << c.error().Message;
  EXPECT_EQ(c->Body.size(), 1000u);
  EXPECT_FALSE(c->json().value);  // the caller reports the format error itself
}

TEST(ParseTriples, ReadsEveryElement) {
  using T = trade::RateTriple;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* header;
    std::vector<T> want;
  };
  const Case cases[] = {
      {"5:10:60,15:60:300", {{5, 10, 60}, {15, 60, 300}}},
      {"1:2", {{1, 2, 0}}},
      {"a:b:c", {{0, 0, 0}}},
      {" 3 : 4 : 5 ", {{3, 4, 5}}},
      {"+7:-8:9:10:11", {{7, -8, 9}}},
      {"", {{0, 0, 0}}},
      {"1:2:3,,4", {{1, 2, 3}, {0, 0, 0}, {4, 0, 0}}},
      {"99999999999999999999:-99999999999999999999:1", {{kMax, kMin, 1}}},
      {"1.5:0x10:+", {{0, 0, 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trade::parseTriples(c.header), c.want) << c.header;
  }
}

// Each row: the reply's headers, and the block in whole seconds that the client is left with.
TEST_F(TradeClientTest, RateLimitHeadersBlockAsTheSiteAsks) {
  struct Case {
    const char* name;
    int status;
    testsupport::HeaderList headers;
    int blockSeconds;
  };
  const Case cases[] = {
      {"one hit before the limit", 200, {{"X-Rate-Limit-Ip", "5:10:60"}, {"X-Rate-Limit-Ip-State", "4:10:0"}}, 10},
      {"two hits before", 200, {{"X-Rate-Limit-Ip", "5:10:60"}, {"X-Rate-Limit-Ip-State", "3:10:0"}}, 0},
      {"no penalty", 200, {{"X-Rate-Limit-Ip", "5:10:0"}, {"X-Rate-Limit-Ip-State", "4:10:0"}}, 0},
      {"example, near", 200,
       {{"X-Rate-Limit-Ip", "8:10:60,15:60:120"}, {"X-Rate-Limit-Ip-State", "7:10:0,3:60:0"}}, 10},
      {"example, restricted", 200,
       {{"X-Rate-Limit-Ip", "8:10:60,15:60:120"}, {"X-Rate-Limit-Ip-State", "8:10:45,3:60:0"}}, 45},
      {"penalty shorter than period", 200, {{"X-Rate-Limit-Ip", "5:60:7"}, {"X-Rate-Limit-Ip-State", "5:60:0"}}, 7},
      {"rules alone", 200, {{"X-Rate-Limit-Ip", "5:10:60"}}, 0},
      {"state alone", 200, {{"X-Rate-Limit-Ip-State", "8:10:45"}}, 0},
      {"empty rules", 200, {{"X-Rate-Limit-Ip", ""}, {"X-Rate-Limit-Ip-State", "8:10:45"}}, 0},
      {"extra rule ignored", 200,
       {{"X-Rate-Limit-Ip", "5:10:60,1:1:100"}, {"X-Rate-Limit-Ip-State", "4:10:0"}}, 10},
      {"lower-case names", 200, {{"x-rate-limit-ip", "5:10:60"}, {"x-rate-limit-ip-state", "9:10:30"}}, 30},
      {"real search headers", 200, readHeaderFile("search.200.txt"), 0},
      {"real fetch headers", 200, readHeaderFile("fetch.200.txt"), 0},
      {"on an error status too", 400, {{"X-Rate-Limit-Ip", "5:10:60"}, {"X-Rate-Limit-Ip-State", "4:10:0"}}, 10},
      {"429 without Retry-After", 429, {}, 60},
      {"429 Retry-After 12.9", 429, {{"Retry-After", "12.9"}}, 12},
      {"429 Retry-After empty", 429, {{"Retry-After", ""}}, 60},
      {"429 Retry-After not a number", 429, {{"Retry-After", "soon"}}, 60},
      {"429 replaces a longer block", 429,
       {{"Retry-After", "5"}, {"X-Rate-Limit-Ip", "5:10:60"}, {"X-Rate-Limit-Ip-State", "6:10:120"}}, 5},
      {"429 real synthesised headers", 429, readHeaderFile("search.429.synthesised.txt"), 60},
      {"429 Retry-After negative", 429, {{"Retry-After", "-5"}}, 60},
      {"429 Retry-After endless", 429, {{"Retry-After", "1e30"}}, 3600},
      {"429 Retry-After over an hour", 429, {{"Retry-After", "7200"}}, 3600},
      {"429 Retry-After infinite", 429, {{"Retry-After", "inf"}}, 60},
      {"429 Retry-After a date", 429, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 60},
      {"restriction over an hour", 200, {{"X-Rate-Limit-Ip", "5:10:60"}, {"X-Rate-Limit-Ip-State", "1:10:99999999999"}},
       3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client = makeClient();
    Reply r = Reply::json(c.status == 429 ? R"({"error":{"code":3,"message":"Rate limit exceeded"}})" : "{}",
                          c.status);
    r.headers = c.headers;
    site.on(kPath, r);
    auto res = post();
    EXPECT_EQ(res.ok(), c.status < 400);
    if (c.status == 429) {
      ASSERT_FALSE(res.ok());
      EXPECT_EQ(res.error().Kind, "rate_limit");
      EXPECT_EQ(res.error().RetryAfter, c.blockSeconds);
      EXPECT_EQ(res.error().Message, "查詢太頻繁（HTTP 429），官方市集要求等待 " + std::to_string(c.blockSeconds) +
                                         " 秒。可改用「在瀏覽器開啟官方市集」。");
    }
    if (c.blockSeconds == 0) {
      EXPECT_LT(client->blockedUntil(), clock.now());
    } else {
      EXPECT_EQ(client->blockedUntil() - clock.now(), std::chrono::seconds(c.blockSeconds));
    }
  }
}

// A block of 10 s: refused while more than 5 s of it remain (nothing sent, the wait rounded up),
// waited out and sent once 5 s or less remain.
TEST_F(TradeClientTest, ShortWaitsAreWaitedAndLongOnesRefused) {
  Reply r = Reply::json("{}", 429);
  r.headers = {{"Retry-After", "10"}};
  site.on(kPath, r);
  ASSERT_FALSE(post().ok());
  ASSERT_EQ(site.requestCount(kPath), 1);
  site.on(kPath, Reply::json("{}"));

  struct Step {
    int at;             // milliseconds after the 429
    bool sent;
    std::int64_t wait;  // RetryAfter of the refusal
  };
  const Step steps[] = {{0, false, 11}, {700, false, 10}, {4800, false, 6}, {4999, false, 6}, {5000, true, 0}};
  int t = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    clock.advance(std::chrono::milliseconds(s.at - t));
    t = s.at;
    auto res = post();
    EXPECT_EQ(site.requestCount(kPath), s.sent ? 2 : 1);
    ASSERT_EQ(res.ok(), s.sent);
    if (!s.sent) {
      EXPECT_EQ(res.error().Kind, "rate_limit");
      EXPECT_EQ(res.error().RetryAfter, s.wait);
      EXPECT_EQ(res.error().Message, "查詢頻率受限，請等待約 " + std::to_string(s.wait) + " 秒後再試。");
      EXPECT_TRUE(sleeps.empty());
    }
  }
  // The request waited the 5 s left on the injected clock, and went out when the block ended.
  EXPECT_EQ(sleeps, std::vector<Clock::duration>{5s});
  EXPECT_EQ(site.lastRequest(kPath)->method, "POST");
}

const std::string kFetchPath = testsupport::kFetchPrefix + "a,b";

// Each kind of request keeps to the policy the site names for it: a block of one policy stops
// only that policy's requests, and a kind that has not had a reply shares the unknown state.
TEST_F(TradeClientTest, EachPolicyIsBlockedOnItsOwn) {
  const testsupport::HeaderList searchRules = readHeaderFile("search.200.txt");
  const testsupport::HeaderList fetchRules = readHeaderFile("fetch.200.txt");
  auto with = [](testsupport::HeaderList h, const std::string& name, const std::string& value) {
    for (auto& [k, v] : h) {
      if (k == name) v = value;
    }
    return h;
  };
  auto fetch = [&] { return client->request("GET", site.origin() + kFetchPath + "?query=q&realm=poe2"); };
  auto leagues = [&] { return client->request("GET", site.origin() + testsupport::kLeaguesPath); };

  // The fourth search of ten seconds: one before the limit of 5, so searches wait 10 s.
  site.on(kPath, withHeaders(Reply::json("{}"), with(searchRules, "x-rate-limit-ip-state", "4:10:0,4:60:0,4:300:0,4:21600:0")));
  site.on(kFetchPath, withHeaders(Reply::json("{}"), fetchRules));
  ASSERT_TRUE(post().ok());
  EXPECT_EQ(client->rateLimits().policyOf("search"), "trade-search-request-limit");
  EXPECT_EQ(client->blockedUntil("search") - clock.now(), 10s);
  ASSERT_TRUE(fetch().ok()) << "the fetch waited for the search policy";
  EXPECT_EQ(client->rateLimits().policyOf("fetch"), "trade-fetch-request-limit");
  EXPECT_FALSE(post().ok());
  EXPECT_EQ(site.requestCount(kPath), 1);

  // The reverse: a 429 to a fetch blocks fetches, and searches go out once their block ends.
  clock.advance(10s);
  Reply tooMany = withHeaders(Reply::json(R"({"error":{"code":3}})", 429), fetchRules);
  tooMany.headers.emplace_back("Retry-After", "30");
  site.on(kFetchPath, tooMany);
  site.on(kPath, withHeaders(Reply::json("{}"), searchRules));
  EXPECT_FALSE(fetch().ok());
  EXPECT_EQ(client->blockedUntil("fetch") - clock.now(), 30s);
  ASSERT_TRUE(post().ok()) << "the search waited for the fetch policy";
  auto refused = fetch();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().RetryAfter, 31);
  EXPECT_EQ(site.requestCount(kFetchPath), 2);

  // A data list has had no reply yet: it shares the unknown state, which a reply without a
  // policy name blocks; the two named policies are not touched by it.
  site.on(testsupport::kLeaguesPath, withHeaders(Reply::json("{}"), {{"X-Rate-Limit-Ip", "5:10:60"}, {"X-Rate-Limit-Ip-State", "1:10:45"}}));
  ASSERT_TRUE(leagues().ok());
  EXPECT_EQ(client->rateLimits().policyOf("data"), "");
  EXPECT_FALSE(leagues().ok());
  EXPECT_EQ(site.requestCount(testsupport::kLeaguesPath), 1);
  EXPECT_TRUE(post().ok());
}

// Every rule set of X-Rate-Limit-Rules counts: a restriction announced in the Account set blocks
// as one in the Ip set does.
TEST_F(TradeClientTest, EveryRuleSetNamedCounts) {
  site.on(kPath, withHeaders(Reply::json("{}"), {{"X-Rate-Limit-Policy", "trade-search-request-limit"},
                                                 {"X-Rate-Limit-Rules", "Ip,Account"},
                                                 {"X-Rate-Limit-Ip", "5:10:60"},
                                                 {"X-Rate-Limit-Ip-State", "1:10:0"},
                                                 {"X-Rate-Limit-Account", "3:5:60"},
                                                 {"X-Rate-Limit-Account-State", "1:5:20"}}));
  ASSERT_TRUE(post().ok());
  EXPECT_EQ(client->blockedUntil("search") - clock.now(), 20s);
}

// Before each send the recent sends of the policy are held against its announced rules: the
// request that would break one waits for the moment it would not (or is refused when that is
// more than 5 s away), and the site's own count of hits Orrelin did not send counts too.
TEST_F(TradeClientTest, RequestsThatWouldBreakARuleWaitForTheirTurn) {
  // Three per ten seconds, no penalty (so only the prediction holds requests back).
  const testsupport::HeaderList rules = {{"X-Rate-Limit-Policy", "trade-search-request-limit"},
                                         {"X-Rate-Limit-Rules", "Ip"},
                                         {"X-Rate-Limit-Ip", "3:10:0"},
                                         {"X-Rate-Limit-Ip-State", "1:10:0"}};
  site.on(kPath, withHeaders(Reply::json("{}"), rules));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(post().ok()) << i;
    clock.advance(1s);
  }
  // At 3 s the first send leaves the window at 10 s: too far.
  auto refused = post();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Kind, "rate_limit");
  EXPECT_EQ(refused.error().RetryAfter, 8);
  EXPECT_EQ(site.requestCount(kPath), 3);
  // At 6 s the wait is 4 s: waited, then sent at 10 s exactly.
  clock.advance(3s);
  ASSERT_TRUE(post().ok());
  EXPECT_EQ(sleeps, std::vector<Clock::duration>{4s});
  EXPECT_EQ(site.requestCount(kPath), 4);

  // The site counts 3 hits of its own where Orrelin sent one: the window is full for 10 s.
  client = makeClient();
  sleeps.clear();
  site.on(kPath, withHeaders(Reply::json("{}"), {{"X-Rate-Limit-Ip", "3:10:0"}, {"X-Rate-Limit-Ip-State", "3:10:0"}}));
  ASSERT_TRUE(post().ok());
  auto full = post();
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().RetryAfter, 11);
  EXPECT_EQ(site.requestCount(kPath), 5);
}

TEST_F(TradeClientTest, RateLimitHeadersOnlyExtendTheBlock) {
  Reply longBlock = Reply::json("{}");
  longBlock.headers = {{"X-Rate-Limit-Ip", "5:10:60"}, {"X-Rate-Limit-Ip-State", "1:10:45"}};
  site.on(kPath, longBlock);
  ASSERT_TRUE(post().ok());
  auto until = client->blockedUntil();
  EXPECT_EQ(until - clock.now(), 45s);
  // A reference download that does not wait for the block itself still reports shorter waits.
  trade::HeaderMap shorter;
  trade::addHeader(shorter, "x-rate-limit-ip", "5:10:60");
  trade::addHeader(shorter, "x-rate-limit-ip-state", "4:10:0");
  client->updateRateLimit(shorter);
  EXPECT_EQ(client->blockedUntil(), until);
  clock.advance(40s);
  client->updateRateLimit(shorter);
  EXPECT_EQ(client->blockedUntil() - clock.now(), 10s);
}

TEST_F(TradeClientTest, ThreeRequestsOfOneClientUseOneConnection) {
  ASSERT_TRUE(client->request("GET", site.origin() + testsupport::kLeaguesPath).ok());
  ASSERT_TRUE(post().ok());
  ASSERT_TRUE(client->request("GET", site.origin() + "/api/trade2/fetch/a,b?query=q&realm=poe2").ok());
  EXPECT_EQ(site.requestCount(), 3);
  EXPECT_EQ(site.connectionCount(), 1);
}

// The warm-up opens the connection with a HEAD outside the API, and the search then travels on
// it; a connection used within the last 30 s is left alone.
TEST_F(TradeClientTest, WarmUpOpensTheConnectionTheNextRequestUses) {
  client->warmUp().wait();
  ASSERT_EQ(site.requestCount("/"), 1);
  EXPECT_EQ(site.lastRequest("/")->method, "HEAD");
  ASSERT_TRUE(post().ok());
#if !defined(_WIN32)
  // Wine's WinHTTP does not give the connection of a HEAD back to its pool (the search opens a
  // second one there); curl does, and so is held to it.
  EXPECT_EQ(site.connectionCount(), 1);
#endif
  client->warmUp().wait();
  EXPECT_EQ(site.requestCount("/"), 1);
  clock.advance(31s);
  client->warmUp().wait();
  EXPECT_EQ(site.requestCount("/"), 2);
  EXPECT_EQ(site.requestCount(kPath), 1);
}

// Holds every POST until released; answers anything else at once. The platform transport sends
// one request at a time on its one connection, which would hide the client's own locking.
class GateTransport : public trade::Transport {
 public:
  trade::TransportResult send(const trade::TransportRequest& req) override {
    if (req.method == "POST") {
      ++posts;
      released.wait_for(10s);
    }
    trade::TransportResult r;
    r.response = trade::TransportResponse{200, {}, "{}"};
    return r;
  }
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> posts{0};
};

// request() holds the client's request lock for the whole exchange; a reference download does not
// take it, so a league list goes out while a search of the same client waits for its reply, and
// a second search waits for the first.
TEST_F(TradeClientTest, RequestsTakeTheRequestLockAndReferenceDownloadsDoNot) {
  auto gate = std::make_shared<GateTransport>();
  TradeClient c("intl_en", servers(), cache.path(), gate);
  std::atomic<int> searchesDone{0};
  auto search = [&] {
    c.request("POST", site.origin() + kPath, std::string("{}"));
    ++searchesDone;
  };
  std::thread first(search);
  const auto deadline = Clock::now() + 10s;
  while (gate->posts == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(gate->posts, 1);
  std::thread second(search);

  auto leagues = c.getJSONCached(testsupport::kLeaguesPath, "leagues_en.json", "", true);
  EXPECT_TRUE(leagues.ok()) << leagues.error().Message;
  EXPECT_EQ(searchesDone, 0) << "the download waited for the search";
  EXPECT_EQ(gate->posts, 1) << "the second search went out beside the first";
  gate->release.set_value();
  first.join();
  second.join();
  EXPECT_EQ(gate->posts, 2);
  EXPECT_EQ(searchesDone, 2);
}

TEST(TradeErrorTest, JSONFormLeavesOutEmptyFields) {
  trade::TradeError plain{"官方市集回應格式錯誤。", "error", 0, ""};
  EXPECT_EQ(plain.toJSON(), R"({"message":"官方市集回應格式錯誤。","kind":"error"})");
  trade::TradeError full{"a<b", "rate_limit", 12, "https://x/trade2/search/poe2/Standard?q={\"a\":1}&b"};
  EXPECT_EQ(full.toJSON(),
            R"({"message":"a\u003cb","kind":"rate_limit","retry_after":12,)"
            R"("fallback_url":"https://x/trade2/search/poe2/Standard?q={\"a\":1}\u0026b"})");
  auto wrapped = trade::asTradeError(full);
  EXPECT_EQ(wrapped.Kind, "rate_limit");
  EXPECT_EQ(wrapped.RetryAfter, 12);
  auto other = trade::asTradeError("disk full");
  EXPECT_EQ(other.Message, "disk full");
  EXPECT_EQ(other.Kind, "error");
}
