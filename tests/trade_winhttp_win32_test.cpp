// The WinHTTP transport against the fake trade site on loopback (plain HTTP), run under Wine:
// what only this backend can get wrong, beside the shared transport tests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/fake_trade_site.h"
#include "trade/transport.h"

using testsupport::FakeTradeSite;
using testsupport::Reply;
using trade::TransportOptions;
using trade::TransportRequest;

namespace {

// Runs the WinHTTP backend through real exchanges with the local site and checks the result as
// well as the request the site recorded. The tests cover repeated headers, connection reuse, URL
// escaping, replaced headers, the total deadline and the split between network and URL errors.
// Replies are registered on the site before the request that needs them is sent. The last test
// needs no site, since its URLs must fail by themselves.
TransportRequest get(const std::string& url) {
  TransportRequest r;
  r.method = "GET";
  r.url = url;
  return r;
}

// Only the timeout is set; the other options keep their defaults. Each call makes a new transport,
// so a test that counts connections must hold on to one.
std::unique_ptr<trade::Transport> transportWith(std::chrono::milliseconds timeout) {
  TransportOptions o;
  o.timeout = timeout;
  return trade::makeTransport(o);
}

TEST(WinHttpTransport, KnownBodyStatusAndRateLimitHeaders) {
  FakeTradeSite site;
  ASSERT_TRUE(site.listening());
  Reply limited = Reply::json(R"({"error":{"code":3,"message":"Rate limit exceeded"}})", 429);
  limited.headers = testsupport::readHeaderFile("search.429.synthesised.txt");
  // Added after the assignment above, which replaces the whole list. The two spellings must end up
  // under one key, with both values in this order.
  limited.headers.emplace_back("set-cookie", "a=1; Path=/");
  limited.headers.emplace_back("Set-Cookie", "b=2; Path=/");
  site.on("/api/trade2/search/poe2/Standard", limited);

  auto t = transportWith(std::chrono::seconds(10));
  auto ok = t->send(get(site.origin() + "/api/trade2/data/leagues"));
  ASSERT_TRUE(ok.ok()) << ok.error.message;
  EXPECT_EQ(ok.response->status, 200);
  EXPECT_EQ(ok.response->body, testsupport::readTradeFile("leagues.en.json"));

  TransportRequest post;
  post.method = "POST";
  post.url = site.origin() + "/api/trade2/search/poe2/Standard";
  post.body = R"({"query":{}})";
  post.headers = {{"Content-Type", "application/json"}};
  auto res = t->send(post);
  // A 429 is still ok(): an HTTP error status is an answer, not a transport failure, so its body
  // and headers stay readable.
  ASSERT_TRUE(res.ok()) << res.error.message;
  EXPECT_EQ(res.response->status, 429);
  EXPECT_EQ(res.response->body, R"({"error":{"code":3,"message":"Rate limit exceeded"}})");
  const trade::HeaderMap& h = res.response->header;
  EXPECT_EQ(h.at("X-Rate-Limit-Policy"), std::vector<std::string>{"trade-search-request-limit"});
  EXPECT_EQ(h.at("X-Rate-Limit-Rules"), std::vector<std::string>{"Ip"});
  // Comparing the whole vector shows that the commas inside a value do not split it into several.
  EXPECT_EQ(h.at("X-Rate-Limit-Ip"), std::vector<std::string>{"5:10:60,15:60:300,30:300:1800,600:21600:3600"});
  EXPECT_EQ(h.at("X-Rate-Limit-Ip-State"), std::vector<std::string>{"6:10:60,6:60:0,6:300:0,6:21600:0"});
  EXPECT_EQ(h.at("Retry-After"), std::vector<std::string>{"60"});
  EXPECT_EQ(h.at("Set-Cookie"), (std::vector<std::string>{"a=1; Path=/", "b=2; Path=/"}));
  EXPECT_EQ(h.count("x-rate-limit-ip"), 0u);

  // The cookies of that reply are not sent back, and the kept connection carried all three.
  auto again = t->send(get(site.origin() + "/api/trade2/data/leagues"));
  ASSERT_TRUE(again.ok()) << again.error.message;
  // The path was requested twice. The latest record is the one sent after the cookies arrived, so
  // only it can show whether they were sent back.
  auto rec = site.lastRequest("/api/trade2/data/leagues");
  ASSERT_TRUE(rec);
  EXPECT_FALSE(rec->hasHeader("Cookie"));
  EXPECT_EQ(site.requestCount(), 3);
  EXPECT_EQ(site.connectionCount(), 1);
}

TEST(WinHttpTransport, CallerHeadersReplaceTheSessionsAndTheURLGoesOutEscaped) {
  FakeTradeSite site;
  auto t = transportWith(std::chrono::seconds(10));
  // The query as the caller escaped it, raw non-ASCII escaped as UTF-8, the fragment dropped.
  TransportRequest r = get(site.origin() + "/api/trade2/fetch/a,b?query=%E6%B8%AC%2B&league=標準&realm=poe2#frag");
  // The caller's User-Agent must take the place of the session's, and a header with an empty value
  // must not make the send fail.
  r.headers = {{"User-Agent", "OAuth orrelin/1.0 (contact: test@example.invalid)"}, {"X-Empty", ""}};
  auto res = t->send(r);
  ASSERT_TRUE(res.ok()) << res.error.message;
  auto rec = site.lastRequest();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->path, "/api/trade2/fetch/a,b");
  EXPECT_EQ(rec->query, "query=%E6%B8%AC%2B&league=%E6%A8%99%E6%BA%96&realm=poe2");
  EXPECT_EQ(rec->header("User-Agent"), "OAuth orrelin/1.0 (contact: test@example.invalid)");
  int agents = 0;
  // header() yields a single value and would not reveal a second User-Agent, so the raw list is
  // counted under both spellings.
  for (const auto& [name, value] : rec->headers) agents += (name == "User-Agent" || name == "user-agent");
  EXPECT_EQ(agents, 1);
}

TEST(WinHttpTransport, DeadlineIsATotalAcrossPhases) {
  FakeTradeSite site;
  Reply late = Reply::json("{}");
  late.delay = std::chrono::seconds(5);
  site.on("/late", late);
  // A body that stalls: the first piece at once, the next long after the deadline.
  Reply stall = Reply::json(std::string(3000, ' ') + "{}");
  // 3002 bytes make four pieces, 3 s apart. The first arrives within the 400 ms, so the status and
  // part of the body are already there when time runs out.
  stall.chunkSize = 1000;
  stall.chunkDelay = std::chrono::seconds(3);
  site.on("/stall", stall);

  // WinHTTP's own time-outs apply to single phases such as connecting or receiving, so one limit
  // for the whole request has to be carried across them.
  auto t = transportWith(std::chrono::milliseconds(400));
  auto headers = t->send(get(site.origin() + "/late"));
  ASSERT_FALSE(headers.ok());
  EXPECT_EQ(headers.error.kind, trade::TransportErrorKind::Network);
  EXPECT_NE(headers.error.message.find("timed out"), std::string::npos) << headers.error.message;

  // A reply that runs into the deadline mid-body is a time-out too, not a short body.
  auto body = t->send(get(site.origin() + "/stall"));
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error.kind, trade::TransportErrorKind::Network);
  EXPECT_NE(body.error.message.find("timed out"), std::string::npos) << body.error.message;
}

TEST(WinHttpTransport, SchemesOtherThanHttpAreNetworkErrors) {
  auto t = transportWith(std::chrono::seconds(5));
  // Both URLs are well formed; only the scheme is not served, which counts as Network.
  for (const char* url : {"ftp://127.0.0.1/x", "file:///C:/windows/win.ini"}) {
    auto res = t->send(get(url));
    ASSERT_FALSE(res.ok()) << url;
    EXPECT_EQ(res.error.kind, trade::TransportErrorKind::Network) << url;
  }
  // A port above 65535, a port that is not a number, user information before the host, and an
  // empty host: here the URL itself is refused, hence BadURL.
  for (const char* url : {"http://127.0.0.1:99999/", "http://127.0.0.1:x/", "http://user@127.0.0.1/", "http:///path"}) {
    auto res = t->send(get(url));
    ASSERT_FALSE(res.ok()) << url;
    EXPECT_EQ(res.error.kind, trade::TransportErrorKind::BadURL) << url;
  }
}

}  // namespace
