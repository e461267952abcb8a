// The libcurl transport against the fake trade site on loopback, and over real TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "json/json.h"
#include "support/fake_trade_site.h"
#include "support/temp_folder.h"
#include "support/transport_helpers.h"
#include "trade/transport.h"

using testsupport::FakeTradeSite;
using testsupport::Reply;
using trade::TransportOptions;
using trade::TransportRequest;

using testsupport::transportWith;

namespace {
// Drives the transport end to end: most tests start a local site, send requests through a
// transport, then check both the result and what the site recorded on its side. The first two
// tests need no network and pin down how header names and raw header lines are stored. A result is
// either ok() with a response or carries an error with a kind and a message, so tests assert ok()
// before they dereference the response. Connection reuse belongs to one transport object, so tests
// that count connections keep a single one for their requests.
trade::TransportRequest get(const std::string& url) { return testsupport::getRequest(url); }
}  // namespace

TEST(CanonicalHeaderKey, FollowsTheUsualForm) {
  EXPECT_EQ(trade::canonicalHeaderKey("x-rate-limit-ip-state"), "X-Rate-Limit-Ip-State");
  EXPECT_EQ(trade::canonicalHeaderKey("CONTENT-TYPE"), "Content-Type");
  EXPECT_EQ(trade::canonicalHeaderKey("retry-after"), "Retry-After");
  EXPECT_EQ(trade::canonicalHeaderKey("cf-ray"), "Cf-Ray");
  EXPECT_EQ(trade::canonicalHeaderKey("bad name"), "bad name");  // not a token: as received
  trade::HeaderMap h;
  // Both spellings fold into one key and the values keep their order of arrival. headerGet finds
  // the key by any spelling but gives only the first value, here "a=1".
  trade::addHeader(h, "set-cookie", "a=1");
  trade::addHeader(h, "Set-Cookie", "b=2");
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h["Set-Cookie"], (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(trade::headerGet(h, "SET-COOKIE").value_or(""), "a=1");
  EXPECT_FALSE(trade::headerGet(h, "Location").has_value());
}

TEST(HeaderLine, BothBackendsReadReceivedLinesAlike) {
  trade::HeaderMap h;
  // The name ends at the first colon, so "12:4:10" keeps its own colons. Spaces, tabs and the line
  // end around name and value are dropped. An empty value still makes an entry, while a line
  // without a colon or with an empty name adds nothing.
  for (const char* line : {"x-rate-limit-ip: 12:4:10\r\n", "Location:\thttp://127.0.0.1:8123/a \r\n",
                           "  retry-after :60", "X-Empty:\r\n", "no colon here\r\n", ": no name", "\r\n"}) {
    trade::addHeaderLine(h, line);
  }
  const trade::HeaderMap want = {{"X-Rate-Limit-Ip", {"12:4:10"}},
                                 {"Location", {"http://127.0.0.1:8123/a"}},
                                 {"Retry-After", {"60"}},
                                 {"X-Empty", {""}}};
  EXPECT_EQ(h, want);
}

TEST(CurlTransport, ServesRealRepliesWithCanonicalHeadersAndDecodedCompression) {
  FakeTradeSite site;
  ASSERT_TRUE(site.listening());
  Reply fetch = Reply::dataFile("fetch.2026-01.json", "fetch.200.txt");
  fetch.contentType = "application/json";  // compressed by the site
  site.onPrefix("/api/trade2/fetch/", [fetch](const testsupport::RecordedRequest&) { return fetch; });
  auto t = transportWith(std::chrono::seconds(5));
  auto res = t->send(get(site.origin() + "/api/trade2/fetch/a,b?query=xyz&realm=poe2"));
  ASSERT_TRUE(res.ok()) << res.error.message;
  EXPECT_EQ(res.response->status, 200);
  // Equality with the plain file shows the caller gets decoded bytes, whatever encoding the reply
  // travelled in.
  EXPECT_EQ(res.response->body, testsupport::readTradeFile("fetch.2026-01.json"));
  const auto& h = res.response->header;
  ASSERT_TRUE(h.count("X-Rate-Limit-Ip"));
  EXPECT_EQ(h.at("X-Rate-Limit-Ip").front(), "12:4:10,16:12:300,50:300:300,1000:21600:1800");
  EXPECT_EQ(h.at("X-Rate-Limit-Ip-State").front(), "1:4:0,1:12:0,1:300:0,1:21600:0");
  // Lookup in the map itself is by exact spelling, so code that bypasses headerGet must use the
  // canonical form.
  EXPECT_EQ(h.count("x-rate-limit-ip"), 0u);
  // The site compressed the 44 KB reply because the transport offered to decode it. (Wine's
  // WinHTTP lacks the decompression option, so there the reply comes plain.)
#if !defined(_WIN32)
  EXPECT_FALSE(trade::headerGet(h, "Content-Encoding").value_or("").empty());
#endif
  auto rec = site.lastRequest();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->path, "/api/trade2/fetch/a,b");
  EXPECT_EQ(rec->query, "query=xyz&realm=poe2");
  EXPECT_FALSE(rec->hasHeader("Cookie"));
}

TEST(CurlTransport, SendsTheURLAsTheSharedCheckWritesIt) {
  // Both backends put the same bytes on the wire: the caller's escapes kept, bytes outside ASCII
  // escaped as UTF-8, no fragment.
  FakeTradeSite site;
  auto res = transportWith(std::chrono::seconds(5))
                 ->send(get(site.origin() + "/api/trade2/fetch/a,b?query=%E6%B8%AC%2B&league=標準&realm=poe2#frag"));
  ASSERT_TRUE(res.ok()) << res.error.message;
  auto rec = site.lastRequest();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->path, "/api/trade2/fetch/a,b");
  // Escaping the query again would turn each % into %25, and decoding %2B would leave a bare plus,
  // which many servers read as a space.
  EXPECT_EQ(rec->query, "query=%E6%B8%AC%2B&league=%E6%A8%99%E6%BA%96&realm=poe2");
}

TEST(CurlTransport, PostsBodyAndHeadersAsGiven) {
  FakeTradeSite site;
  auto t = transportWith(std::chrono::seconds(5));
  TransportRequest r;
  r.method = "POST";
  r.url = site.origin() + "/api/trade2/search/poe2/Standard";
  r.body = R"({"query":{"status":{"option":"online"}}})";
  r.headers = {{"Content-Type", "application/json"}, {"X-Probe", "1"}};
  auto res = t->send(r);
  ASSERT_TRUE(res.ok()) << res.error.message;
  EXPECT_EQ(res.response->body, testsupport::readTradeFile("search.json"));
  auto rec = site.lastRequest("/api/trade2/search/poe2/Standard");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->method, "POST");
  EXPECT_EQ(rec->body, *r.body);
  EXPECT_EQ(rec->header("Content-Type"), "application/json");
  EXPECT_EQ(rec->header("X-Probe"), "1");
  // libcurl can add "Expect: 100-continue" to a POST by itself and then wait for the interim
  // reply. This request must go out without it.
  EXPECT_FALSE(rec->hasHeader("Expect"));
}

TEST(CurlTransport, ThreeRequestsShareOneConnection) {
  FakeTradeSite site;
  auto t = transportWith(std::chrono::seconds(5));
  // A connection can be reused only once the previous reply has been read to its end. The GET,
  // POST, GET order also checks that a change of method does not force a new connection.
  ASSERT_TRUE(t->send(get(site.origin() + "/api/trade2/data/leagues")).ok());
  TransportRequest post;
  post.method = "POST";
  post.url = site.origin() + "/api/trade2/search/poe2/Standard";
  post.body = "{}";
  ASSERT_TRUE(t->send(post).ok());
  ASSERT_TRUE(t->send(get(site.origin() + "/api/trade2/fetch/a?query=q&realm=poe2")).ok());
  EXPECT_EQ(site.requestCount(), 3);
  EXPECT_EQ(site.connectionCount(), 1);
}

TEST(CurlTransport, FollowsRedirects) {
  FakeTradeSite site;
  Reply moved = Reply::json("", 302);
  // The target is relative, so it must be resolved against the site's origin. The caller sees only
  // the final reply: status 200, not the 302.
  moved.headers = {{"Location", "/api/trade2/data/leagues"}};
  site.on("/old", moved);
  auto res = transportWith(std::chrono::seconds(5))->send(get(site.origin() + "/old"));
  ASSERT_TRUE(res.ok()) << res.error.message;
  EXPECT_EQ(res.response->status, 200);
  EXPECT_EQ(res.response->body, testsupport::readTradeFile("leagues.en.json"));
  EXPECT_EQ(site.requestCount("/api/trade2/data/leagues"), 1);
}

TEST(CurlTransport, BodyIsCappedAndTheRestIsNotRead) {
  FakeTradeSite site;
  std::string big(50000, 'x');
  // A changing pattern makes the position of each byte matter: big[999] is 'l' (999 % 26 = 11), so
  // a body taken from a wrong offset would not match the prefix.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  Reply r = Reply::json(big);
  r.contentType = "application/octet-stream";  // not compressed: the cap counts what arrives
  site.on("/big", r);
  // The second argument is the body cap in bytes. Reaching it is not an error: the result is ok()
  // with exactly the first 1000 of the 50000 bytes.
  auto res = transportWith(std::chrono::seconds(5), 1000)->send(get(site.origin() + "/big"));
  ASSERT_TRUE(res.ok()) << res.error.message;
  EXPECT_EQ(res.response->status, 200);
  EXPECT_EQ(res.response->body, big.substr(0, 1000));
}

TEST(CurlTransport, ConnectionCutMidBodyKeepsWhatArrived) {
  FakeTradeSite site;
  Reply r = Reply::json(testsupport::readTradeFile("search.json"));
  // The site drops the connection after 100 body bytes. The result is still ok() with status 200,
  // so a caller cannot take ok() as proof that the body is complete.
  r.cutAfter = 100;
  site.on("/cut", r);
  auto res = transportWith(std::chrono::seconds(5))->send(get(site.origin() + "/cut"));
  ASSERT_TRUE(res.ok()) << res.error.message;
  EXPECT_EQ(res.response->status, 200);
  EXPECT_EQ(res.response->body, testsupport::readTradeFile("search.json").substr(0, 100));
}

TEST(CurlTransport, DeadlineCoversTheWaitForHeaders) {
  FakeTradeSite site;
  Reply slow = Reply::json("{}");
  slow.delay = std::chrono::seconds(5);
  site.on("/slow", slow);
  auto res = transportWith(std::chrono::milliseconds(300))->send(get(site.origin() + "/slow"));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error.kind, trade::TransportErrorKind::Network);
  // A time-out has no kind of its own. It shares Network with a refused connection, and only the
  // message tells them apart here.
  EXPECT_NE(res.error.message.find("timed out"), std::string::npos) << res.error.message;
}

TEST(CurlTransport, DeadlineCoversTheBody) {
  // Each piece arrives well inside the deadline, the whole body does not: the deadline is a
  // total, and a reply that runs into it mid-body is a time-out, not a short body.
  FakeTradeSite site;
  // 2002 bytes in pieces of 100 make 21 pieces, about 2 s at 100 ms apart, against a deadline of
  // 500 ms. Unlike a cut connection, running out of time discards the part that arrived.
  Reply drip = Reply::json(std::string(2000, ' ') + "{}");
  drip.chunkSize = 100;
  drip.chunkDelay = std::chrono::milliseconds(100);
  site.on("/drip", drip);
  auto res = transportWith(std::chrono::milliseconds(500))->send(get(site.origin() + "/drip"));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error.kind, trade::TransportErrorKind::Network);
  EXPECT_NE(res.error.message.find("timed out"), std::string::npos) << res.error.message;
}

TEST(CurlTransport, RefusedConnectionAndBadURLAreTold) {
  auto t = transportWith(std::chrono::seconds(5));
  auto refused = t->send(get(testsupport::refusedOrigin() + "/api/trade2/data/leagues"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error.kind, trade::TransportErrorKind::Network);
  EXPECT_FALSE(refused.error.message.empty());

  // No scheme, a space in the host, an empty string, an unclosed IPv6 bracket, and user
  // information before the host. The last is valid URL syntax but is refused all the same.
  for (const char* url : {"://no-scheme", "http://bad host/", "", "http://[::1/", "http://user@127.0.0.1/"}) {
    auto bad = t->send(get(url));
    ASSERT_FALSE(bad.ok()) << url;
    EXPECT_EQ(bad.error.kind, trade::TransportErrorKind::BadURL) << url;
    EXPECT_FALSE(bad.error.message.empty());
  }
  // The URL is well formed and only its scheme is unsupported, so the kind is Network, not BadURL.
  auto ftp = t->send(get("ftp://127.0.0.1/x"));
  ASSERT_FALSE(ftp.ok());
  EXPECT_EQ(ftp.error.kind, trade::TransportErrorKind::Network);
}

TEST(CurlTransport, VerifiesTlsAndTrustsOnlyAGivenTestAuthority) {
#if defined(_WIN32)
  // GTEST_SKIP returns from the test body, so on Windows the rest is compiled but not run.
  GTEST_SKIP() << "the Windows build has no TLS test server (httplib without OpenSSL)";
#endif
  testsupport::TempFolder dir("orrelin-tls-");
  ASSERT_FALSE(dir.path().empty());
  auto certs = testsupport::makeTestCertificates(dir.path());
  ASSERT_TRUE(certs.ok()) << "openssl could not make the test certificates";
  FakeTradeSite::Options o;
  o.certFile = certs.certFile;
  o.keyFile = certs.keyFile;
  {
    // The site is destroyed at the end of this block, while the folder holding its certificate and
    // key still exists.
    FakeTradeSite site(o);
    ASSERT_TRUE(site.listening());
    // rfind with position 0 is a prefix test. Without it the test could run over plain HTTP and
    // prove nothing about certificates.
    ASSERT_EQ(site.origin().rfind("https://", 0), 0u);
    const std::string url = site.origin() + "/api/trade2/data/leagues";

    // This transport is not told of the test authority, so verification must fail. It is a
    // temporary with its own connection, which the count at the end includes.
    auto untrusted = transportWith(std::chrono::seconds(5))->send(get(url));
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.error.kind, trade::TransportErrorKind::Network);
    EXPECT_NE(untrusted.error.message.find("certificate"), std::string::npos) << untrusted.error.message;

    TransportOptions trusted;
    trusted.timeout = std::chrono::seconds(5);
    trusted.caFile = certs.caFile;
    auto t = trade::makeTransport(trusted);
    for (int i = 0; i < 3; ++i) {
      auto res = t->send(get(url));
      ASSERT_TRUE(res.ok()) << res.error.message;
      EXPECT_EQ(res.response->body, testsupport::readTradeFile("leagues.en.json"));
    }
    // One TLS handshake for the three requests (plus the refused one above).
    EXPECT_EQ(site.connectionCount(), 2);
  }
}

TEST(CurlTransport, ConcurrentCallersShareTheHandleOneAtATime) {
  FakeTradeSite site;
  auto t = transportWith(std::chrono::seconds(5));
  // The threads only count successes in an atomic; the checks run on the main thread after the
  // join.
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run. The site,
    // the transport and the counter are shared by reference and outlive the threads.
    threads.emplace_back([&, i] {
      for (int j = 0; j < 4; ++j) {
        auto res = t->send(get(site.origin() + "/api/trade2/fetch/id" + std::to_string(i) + "?query=q&realm=poe2"));
        if (res.ok() && res.response->body == testsupport::readTradeFile("fetch.2026-01.json")) ++ok;
      }
    });
  }
  // Joining comes before the counts are read and before the captured locals go out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 24);
  EXPECT_EQ(site.requestCount(), 24);
  // Six threads with four requests each give 24 requests. Two sends in flight together would have
  // needed a second connection, so a count of 1 shows they took turns.
  EXPECT_EQ(site.connectionCount(), 1);
}
