// The price check against the fake trade site: the posted search body, fetch batching and its
// URLs, the result object, and every failure with or without the fallback link.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "item/parser.h"
#include "json/json.h"
#include "support/temp_folder.h"
#include "support/trade_sites.h"
#include "trade/listing.h"
#include "trade/price_check.h"
#include "trade/server_table.h"

using testsupport::FakeTradeSite;
using testsupport::RecordedRequest;
using testsupport::Reply;
using trade::TradeClient;
using namespace std::chrono_literals;

namespace {

using testsupport::kFetchPrefix;
using testsupport::kSearchPrefix;
using testsupport::kZhRareAmuletFracturedDesecrated;

// Parsed once and kept for the whole run, so the reference stays valid and the handlers can index
// it freely.
const json::Array& realResults() {
  static const json::Array r = [] {
    auto v = json::parseReply(testsupport::readTradeFile("fetch.2026-01.json"));
    return v.value->at("result").get<json::Array>();
  }();
  return r;
}

std::vector<std::string> makeIds(int n) {
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) ids.push_back("id" + std::to_string(i));
  return ids;
}

// Builds a search reply in which the total is raw JSON text, so a caller decides exactly how the
// number is written. An empty total or id leaves that key out.
std::string searchReply(const std::vector<std::string>& ids, const std::string& total = "",
                        const std::string& id = "Q1") {
  json::Value r = json::Value::object();
  if (!id.empty()) r["id"] = id;
  r["result"] = ids;
  std::string body = *json::encode(r);
  // Inserts before the closing brace: {"id":"Q1","result":["id0"]} with total 5 ends in
  // ["id0"],"total":5}.
  if (!total.empty()) body.insert(body.size() - 1, ",\"total\":" + total);
  return body;
}

// Runs whole checks against the fake international site. The handler set up here records each
// fetch in batches and queries; a test that calls site().reset() or sets its own fetch handler no
// longer gets these records.
class PriceCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trade::TransportOptions o;
    o.timeout = 5s;
    client = newClient(trade::makeTransport(o));
    // The fetch answers every id it is asked for, in order: the real results by the id's
    // number (id7 is the real result 7), null for the ids in `gone`.
    site().onPrefix(kFetchPrefix, [this](const RecordedRequest& req) {
      std::vector<std::string> batch;
      std::stringstream ss(req.path.substr(kFetchPrefix.size()));
      for (std::string id; std::getline(ss, id, ',');) batch.push_back(id);
      json::Array result;
      for (const auto& id : batch) {
        // The leading "0" keeps stoul from throwing when nothing follows "id"; an id without that
        // prefix, such as "..", maps to result 0. The remainder wraps large numbers: with 20 real
        // results, id23 gives result 3.
        std::size_t n = id.rfind("id", 0) == 0 ? std::stoul("0" + id.substr(2)) : 0;
        result.push_back(gone.count(id) ? json::Value(nullptr) : realResults()[n % realResults().size()]);
      }
      {
        // Handlers run while a check is under way and outside the test's own code, so both records
        // share one mutex with the readers below.
        std::lock_guard<std::mutex> lock(batchMu);
        batches.push_back(batch);
        queries.push_back(req.query);
      }
      return Reply::json(*json::encode(json::Object{{"result", result}}));
    });
    rare = item::ParseItem(testsupport::readItemText("en/helmet-rare-advanced.txt"));
  }

  // The stat lists of either language come from the fake site of that language and are cached
  // in this test's own folder.
  std::unique_ptr<TradeClient> newClient(std::shared_ptr<trade::Transport> http = nullptr) {
    return newClient(sites_.servers(), std::move(http));
  }
  // Clients made here share one cache folder but not their rate-limit state, so a test can start
  // over with a new client without losing the cached stat lists.
  std::unique_ptr<TradeClient> newClient(trade::ServerTable servers, std::shared_ptr<trade::Transport> http = nullptr) {
    return std::make_unique<TradeClient>("intl_en", std::move(servers), cache_.path(), std::move(http));
  }

  testsupport::TradeSites& sites() { return sites_; }
  FakeTradeSite& site() { return sites_.intl; }

  // The path is built from league at the time of the call, so a test that changes the league has
  // to do so first.
  void answerSearch(const std::string& body, int status = 200) {
    site().on(kSearchPrefix + league, Reply::json(body, status));
  }

  // Passes no currency names and leaves out the rates service, so these tests do not depend on
  // exchange rates.
  trade::Result<trade::PriceCheckResult> check(std::int64_t wanted = 12, const std::vector<trade::ModRow>& rows = {}) {
    return trade::PriceCheck(*client, rare, rows, league, "online", wanted, nullptr);
  }

  // Copies the sizes under the lock, so the result can be compared without holding it.
  std::vector<std::size_t> batchSizes() {
    std::lock_guard<std::mutex> lock(batchMu);
    std::vector<std::size_t> out;
    for (const auto& b : batches) out.push_back(b.size());
    return out;
  }

  std::string league = "Standard";
  testsupport::TradeSites sites_;
  testsupport::TempFolder cache_{"orrelin-pricecheck-"};
  std::unique_ptr<TradeClient> client;
  item::ParsedItem rare;
  std::set<std::string> gone;
  std::mutex batchMu;
  std::vector<std::vector<std::string>> batches;
  std::vector<std::string> queries;
};

TEST_F(PriceCheckTest, FetchesTheWantedCountInBatchesOfTen) {
  struct Case {
    int ids;
    std::int64_t wanted;
    std::vector<std::size_t> batches;
  };
  // The count is kept between 1 and 20 and then cut to the ids found: 25 wanted of 25 gives 10 and
  // 10, 0 and -7 give one listing, and 12 of 15 gives 10 and 2. With exactly 10 ids there is no
  // empty second batch.
  const Case cases[] = {
      {25, 25, {10, 10}}, {25, 0, {1}}, {25, -7, {1}}, {15, 12, {10, 2}}, {3, 99, {3}}, {10, 10, {10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ids) + " ids, " + std::to_string(c.wanted) + " wanted");
    {
      // Only the batches are cleared between cases. After the loop they belong to the last case,
      // while the first recorded query is still that of the first case.
      std::lock_guard<std::mutex> lock(batchMu);
      batches.clear();
    }
    answerSearch(searchReply(makeIds(c.ids), std::to_string(c.ids)));
    auto r = check(c.wanted);
    ASSERT_TRUE(r.ok()) << r.error().Message;
    EXPECT_EQ(batchSizes(), c.batches);
    std::size_t sum = 0;
    for (auto n : c.batches) sum += n;
    EXPECT_EQ(r->Listings.size(), sum);
    EXPECT_EQ(r->Total, c.ids);
  }
  // Batches go in order, and each names the search.
  std::lock_guard<std::mutex> lock(batchMu);
  EXPECT_EQ(batches.front().front(), "id0");
  EXPECT_EQ(queries.front(), "query=Q1&realm=poe2");
}

TEST_F(PriceCheckTest, ResultHoldsListingsInFetchOrderSummaryLinkAndPayload) {
  answerSearch(testsupport::readTradeFile("search.json"));
  gone = {};
  auto r = check(12);
  ASSERT_TRUE(r.ok()) << r.error().Message;
  const trade::PriceCheckResult& v = *r;
  const std::string realId = json::parseReply(testsupport::readTradeFile("search.json")).value->at("id");
  EXPECT_EQ(v.QueryID, realId);
  // The search id is part of the path here, so it is encoded as a segment. In the fetch URL the
  // same id is a query value and is encoded differently.
  EXPECT_EQ(v.URL, site().origin() + "/trade2/search/poe2/Standard/" + trade::encodePathSegment(realId));
  EXPECT_EQ(v.Total, 11);
  // The result carries the query that was posted, so it must equal one built separately from the
  // same item and rows.
  EXPECT_EQ(v.Query, trade::BuildQuery(*client, rare, {}, "online"));
  EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{10, 1}));
  ASSERT_EQ(v.Listings.size(), 11u);
  EXPECT_EQ(v.Summary.Count, 11);
  EXPECT_EQ(v.Summary.Total, 11);
}

TEST_F(PriceCheckTest, NullFetchResultsAreDropped) {
  answerSearch(searchReply(makeIds(5), "5"));
  gone = {"id1", "id3"};
  auto r = check(5);
  ASSERT_TRUE(r.ok());
  const std::vector<trade::Listing>& listings = r->Listings;
  ASSERT_EQ(listings.size(), 3u);
  // With id1 gone the second listing is real result 2: the listings that remain close the gap and
  // keep their order.
  EXPECT_EQ(listings[1], trade::ParseListing(realResults()[2]));
  EXPECT_EQ(listings[2], trade::ParseListing(realResults()[4]));
  // The summary counts the listings that came back, whereas the total below stays what the search
  // reported.
  EXPECT_EQ(r->Summary.Count, 3);
  EXPECT_EQ(r->Total, 5);
}

TEST_F(PriceCheckTest, NoMatchMeansNoFetch) {
  answerSearch(R"({"id":"Q0","result":[],"total":0})");
  auto r = check();
  ASSERT_TRUE(r.ok());
  // The one request is the search itself; without ids there is nothing to fetch.
  EXPECT_EQ(site().requestCount(), 1);
  EXPECT_TRUE(r->Listings.empty());
  EXPECT_EQ(r->Summary.Mode, prices::SummaryMode::None);
  EXPECT_EQ(r->Total, 0);
}

TEST_F(PriceCheckTest, TotalAndSearchIdRules) {
  struct Case {
    std::string reply;
    std::int64_t total;
    std::string queryId;
    std::vector<std::size_t> batches;
  };
  // A total may be a number or numeric text and is cut toward zero: "7.9" gives 7 and -3.9 gives
  // -3. 1e300 is held at the largest 64-bit value. Other types, such as true, count as no total. A
  // search id that is not a string becomes empty, and a result that is not a list holds no ids, so
  // nothing is fetched.
  const Case cases[] = {
      // No total: the string ids are counted; other elements are no ids.
      {R"({"id":"Q","result":["id0",5,null,"id1",{"x":1}]})", 2, "Q", {2}},
      {R"({"id":"Q","result":["id0"],"total":"7.9"})", 7, "Q", {1}},
      {R"({"id":"Q","result":["id0"],"total":-3.9})", -3, "Q", {1}},
      {R"({"id":"Q","result":["id0"],"total":1e300})", INT64_MAX, "Q", {1}},
      {R"({"id":"Q","result":["id0","id1"],"total":true})", 2, "Q", {2}},
      {R"({"id":42,"result":"id0","total":100000})", 100000, "", {}},
      {R"({"result":["id0"],"total":1})", 1, "", {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    {
      std::lock_guard<std::mutex> lock(batchMu);
      batches.clear();
      queries.clear();
    }
    answerSearch(c.reply);
    auto r = check();
    ASSERT_TRUE(r.ok()) << r.error().Message;
    EXPECT_EQ(r->Total, c.total);
    EXPECT_EQ(r->Summary.Total, c.total);
    EXPECT_EQ(r->QueryID, c.queryId);
    EXPECT_EQ(batchSizes(), c.batches);
    // Without a search id the link leads to the league's search page. Fetches still go out, with
    // an empty query value; no query was recorded when there were no ids either.
    if (c.queryId.empty()) {
      EXPECT_EQ(r->URL, site().origin() + "/trade2/search/poe2/Standard");
      std::lock_guard<std::mutex> lock(batchMu);
      if (!queries.empty()) {
        EXPECT_EQ(queries.front(), "query=&realm=poe2");
      }
    }
  }
}

TEST_F(PriceCheckTest, SearchFailuresCarryTheLinkWithTheWholeQuery) {
  struct Case {
    std::string body;
    int status;
    std::string message;  // empty: whatever request() says
    std::string kind;
  };
  // The first three show that an error key makes a reply with status 200 a failure, even beside a
  // usable id and result list. The next three are no JSON object at all. The last two fail by
  // their status.
  const Case cases[] = {
      {R"({"error":{"code":2,"message":"Invalid query"}})", 200, "官方市集錯誤：Invalid query", "error"},
      {R"({"error":{"code":2}})", 200, "官方市集錯誤：", "error"},
      {R"({"error":"broken","id":"Q","result":["id0"]})", 200, "官方市集錯誤：", "error"},
      {"<html>busy</html>", 200, "官方市集回應格式錯誤。", "error"},
      {R"(["id0"])", 200, "官方市集回應格式錯誤。", "error"},
      {"", 200, "官方市集回應格式錯誤。", "error"},
      {R"({"error":{"code":2,"message":"Invalid query"}})", 400, "", "error"},
      {R"({"error":{"code":3,"message":"Rate limit exceeded"}})", 429, "", "rate_limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    client = newClient();  // a fresh rate-limit state
    // Drops the handler and the counts of the case before, so the single request checked at the
    // end belongs to this case alone.
    site().reset();
    answerSearch(c.body, c.status);
    std::vector<trade::ModRow> rows(1);
    rows[0].StatID = "explicit.stat_3299347043";
    rows[0].Enabled = true;
    rows[0].Min = 38;
    auto r = check(12, rows);
    ASSERT_FALSE(r.ok());
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().Message, c.message);
    }
    EXPECT_EQ(r.error().Kind, c.kind);
    const json::Value query = trade::BuildQuery(*client, rare, rows, "online");
    // The search gave no id, so the link has to carry the whole query. It is rebuilt from the same
    // rows, which shows that the user's filters are in it.
    EXPECT_EQ(r.error().FallbackURL, trade::TradeURL(client->host(), "Standard", "", &query));
    // The encoded text is the start of the query object, {"query", placed in the q parameter.
    EXPECT_NE(r.error().FallbackURL.find("?q=%7B%22query%22"), std::string::npos);
    EXPECT_EQ(site().requestCount(), 1) << "no fetch after a failed search";
  }
}

TEST_F(PriceCheckTest, SearchNetworkFailureCarriesTheLink) {
  trade::TransportOptions o;
  o.timeout = 2s;
  // Only the international site is replaced by an address that refuses connections; the Taiwan one
  // keeps working.
  client = newClient(trade::makeServerTable(testsupport::refusedOrigin(), sites().tw.origin()), trade::makeTransport(o));
  auto r = check();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Kind, "network");
  // rfind with position 0 tests for a prefix: the link names this host and league and goes on with
  // the query.
  EXPECT_EQ(r.error().FallbackURL.rfind(client->host() + "/trade2/search/poe2/Standard?q=", 0), 0u);
}

TEST_F(PriceCheckTest, FetchFailuresCarryNoLinkAndDropEarlierBatches) {
  answerSearch(searchReply(makeIds(15), "15"));
  struct Case {
    Reply reply;
    std::string message;
    std::string kind;
  };
  // An empty message is not compared, so for the two failures by status only the kind is checked.
  const Case cases[] = {
      {Reply::json("not json", 200), "官方市集回應格式錯誤。", "error"},
      {Reply::json(R"({"error":{"code":6,"message":"Forbidden"}})", 500), "", "error"},
      {Reply::html("<html>Just a moment...</html>", 403), "", "cloudflare"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.body);
    client = newClient();
    site().reset();
    answerSearch(searchReply(makeIds(15), "15"));
    // The first batch goes through, the second fails.
    std::atomic<int> n{0};
    Reply failing = c.reply;
    site().onPrefix(kFetchPrefix, [&n, failing](const RecordedRequest&) {
      // The counter begins at 0 in every case, so the first fetch gets a full real reply and later
      // ones the failure.
      if (n++ == 0) return Reply::dataFile("fetch.2026-01.json");
      return failing;
    });
    auto r = check(12);
    // The first batch delivered its listings, yet the check reports an error instead of a partial
    // result.
    ASSERT_FALSE(r.ok());
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().Message, c.message);
    }
    EXPECT_EQ(r.error().Kind, c.kind);
    EXPECT_EQ(r.error().FallbackURL, "");
    // Twelve wanted of fifteen ids makes two batches: both were sent, and the failed one was not
    // repeated.
    EXPECT_EQ(n.load(), 2);
  }
}

TEST_F(PriceCheckTest, FetchReplyWithoutResultListAddsNothing) {
  answerSearch(searchReply(makeIds(15), "15"));
  std::atomic<int> n{0};
  site().onPrefix(kFetchPrefix, [&n](const RecordedRequest&) {
    // Both replies are valid JSON without a list under "result". Unlike text that does not parse,
    // this is no failure: the batch just adds no listings, and the next one is still fetched.
    if (n++ == 0) return Reply::json(R"({"result":{"a":1}})");
    return Reply::json(R"([1,2])");
  });
  auto r = check(12);
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(n.load(), 2);
  EXPECT_TRUE(r->Listings.empty());
  EXPECT_EQ(r->Summary.Count, 0);
}

TEST_F(PriceCheckTest, IdsFromTheSiteStayInsideTheirPathSegment) {
  const std::vector<std::string> ids = {"a/b", "..", "x?y#z", "c d", "ok,2", "."};
  // Commas separate the ids, so one inside an id has to become %2C or it would split the id in
  // two. Dots are encoded where the whole id is "." or "..", which URL handling would otherwise
  // resolve as a folder step. The search id is a query value, where a space becomes "+".
  EXPECT_EQ(trade::fetchURL(*client, ids, 0, ids.size(), "Q&1 2/é"),
            site().origin() + "/api/trade2/fetch/a%2Fb,%2E%2E,x%3Fy%23z,c%20d,ok%2C2,%2E"
                              "?query=Q%261+2%2F%C3%A9&realm=poe2");
  // Through the site: a ".." id cannot move the request out of the fetch folder, and a search
  // id with reserved characters arrives as one query value.
  answerSearch(searchReply({".."}, "1", "Q&x=1 2"));
  auto r = check(1);
  ASSERT_TRUE(r.ok()) << r.error().Message;
  ASSERT_EQ(batchSizes(), (std::vector<std::size_t>{1}));
  std::lock_guard<std::mutex> lock(batchMu);
  // The fake site sees the id as ".." again, so the encoding kept it within the fetch path and did
  // not change it.
  EXPECT_EQ(batches[0][0], "..");
  EXPECT_EQ(queries[0], "query=Q%26x%3D1+2&realm=poe2");
}

TEST_F(PriceCheckTest, PostsTheQueryAsSortedCompactJSONWithHtmlEscaping) {
  // Set before the search is answered, because the handler's path contains the league.
  league = "Fate of the Vaal";
  answerSearch(R"({"id":"Q","result":[],"total":0})");
  std::vector<trade::ModRow> rows(2);
  rows[0].StatID = "explicit.stat_3299347043";
  rows[0].Enabled = true;
  rows[0].Min = "<b>&";
  rows[0].Max = 12.5;
  rows[1].StatID = "explicit.stat_off";  // off: left out
  auto r = check(12, rows);
  ASSERT_TRUE(r.ok()) << r.error().Message;
  auto req = site().lastRequest(kSearchPrefix + league);
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->header("Content-Type"), "application/json");
  // Compared as text and not as parsed JSON, because key order, missing spaces and escapes are
  // what is tested. The row that is off leaves no trace in the filters.
  EXPECT_EQ(req->body,
            R"({"query":{"filters":{"type_filters":{"filters":{"rarity":{"option":"nonunique"}}}},)"
            R"("stats":[{"filters":[{"id":"explicit.stat_3299347043","value":{"max":12.5,"min":"\u003cb\u003e\u0026"}}],)"
            R"("type":"and"}],"status":{"option":"online"},"type":"Druidic Crown"},"sort":{"price":"asc"}})");
  // The link is the league's page: spaces in the league are encoded.
  EXPECT_EQ(r->URL, site().origin() + "/trade2/search/poe2/Fate%20of%20the%20Vaal/Q");
}

TEST_F(PriceCheckTest, OneCheckUsesOneConnection) {
  answerSearch(searchReply(makeIds(25), "25"));
  auto r = check(20);
  ASSERT_TRUE(r.ok());
  // One search and two fetches of ten: 20 of the 25 ids are wanted.
  EXPECT_EQ(site().requestCount(), 3);
#if defined(_WIN32)
  // WinHTTP keeps idle connections in a pool for the whole process, so this check may ride on a
  // connection an earlier test opened: at most one new one.
  EXPECT_LE(site().connectionCount(), 1);
#else
  EXPECT_EQ(site().connectionCount(), 1);
#endif
}

TEST_F(PriceCheckTest, ChecksOnOneClientSendOneRequestAtATime) {
  answerSearch(searchReply(makeIds(15), "15"));
  std::atomic<int> inFlight{0}, most{0};
  // Wraps a reply in a handler that counts how many requests are being answered at the same
  // moment. The reply is copied into the handler, while the counters are shared by reference and
  // live until the threads have been joined.
  auto track = [&](Reply reply) {
    return [&, reply](const RecordedRequest&) {
      int now = ++inFlight;
      int prev = most.load();
      // Raises the maximum without a lock. When another thread changed it in between, the exchange
      // fails and loads the new value into prev, so the loop ends once now is stored or no longer
      // larger.
      while (now > prev && !most.compare_exchange_weak(prev, now)) {
      }
      // Keeps each request open for a moment, so that requests sent in parallel would overlap and
      // show up in the count.
      std::this_thread::sleep_for(5ms);
      --inFlight;
      return reply;
    };
  };
  site().on(kSearchPrefix + league, track(Reply::json(searchReply(makeIds(15), "15"))));
  site().onPrefix(kFetchPrefix, track(Reply::dataFile("fetch.2026-01.json")));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      // The threads only count successes; the assertions run in the test body after all of them
      // have been joined.
      if (check(12).ok()) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
  // Four checks of one search and two fetches each make 12, so no check was skipped or answered
  // from another one's result.
  EXPECT_EQ(site().requestCount(), 12);
  // The four checks may take turns in any order, but the client they share lets a single request
  // out at a time.
  EXPECT_EQ(most.load(), 1);
}

TEST_F(PriceCheckTest, RowsComeFromTheStatListOfTheItemLanguage) {
  // Chinese item text on the international site: matched on the Taiwan list.
  const auto zh = item::ParseItem(testsupport::readItemText(kZhRareAmuletFracturedDesecrated));
  ASSERT_EQ(zh.Language, "zh");
  const auto rows = trade::MatchMods(*client, zh, 85);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].StatID, "implicit.stat_3299347043");  // +35 最大生命
  // The minimum is below the rolled value: 85 percent of 35 is 29.75, and the whole part is 29.
  EXPECT_EQ(rows[0].Min, 29);
  // The row of the implicit line starts switched off, in contrast to the first row of the rare
  // helmet below, which starts switched on.
  EXPECT_FALSE(rows[0].Enabled);
  EXPECT_NE(rows[0].StatText.find("最大生命"), std::string::npos) << "the Taiwan list's text";

  const auto en = trade::MatchMods(*client, rare, 85);
  ASSERT_EQ(en.size(), 6u);  // five lines and the total elemental resistance
  EXPECT_EQ(en[0].Text, "+74 to maximum Mana");
  EXPECT_FALSE(en[0].StatID.empty());
  EXPECT_TRUE(en[0].Enabled);

  // Currency is searched by name: no rows and no stat list loaded for it.
  site().reset();
  // The client used so far may already hold its stat lists. A new one makes the request count
  // below meaningful.
  auto fresh = newClient();
  EXPECT_TRUE(trade::MatchMods(*fresh, item::ParseItem(testsupport::readItemText("en/stackable-currency-currency-swift-alloy.txt")), 85)
                  .empty());
  EXPECT_EQ(site().requestCount(), 0);
}

TEST_F(PriceCheckTest, FlavourLinesOfAUniqueAreLeftOut) {
  const auto unique = item::ParseItem(testsupport::readItemText("en/boots-unique-atziri-s-step.txt"));
  const auto lore = trade::flavourLines(*client, unique);
  // Without this check an empty set would let the loop below pass without testing anything.
  EXPECT_FALSE(lore.empty());
  for (const auto& row : trade::MatchMods(*client, unique, 85)) EXPECT_EQ(lore.count(row.Text), 0u) << row.Text;
  // A rare item has no flavour text, so no line of it may be taken for lore.
  EXPECT_TRUE(trade::flavourLines(*client, rare).empty());
}

}  // namespace

namespace {

// Answers every request with an empty search reply and keeps the URLs it was asked for.
class RecordingTransport : public trade::Transport {
 public:
  trade::TransportResult send(const trade::TransportRequest& req) override {
    // The URL is kept as the client passed it on, before any HTTP library could normalise dots or
    // escapes in the path.
    urls.push_back(req.url);
    trade::TransportResult r;
    r.response = trade::TransportResponse{200, {}, R"({"id":"","result":[],"total":0})"};
    return r;
  }
  std::vector<std::string> urls;
};

TEST(SearchPath, LeagueStaysOnePathSegment) {
  auto transport = std::make_shared<RecordingTransport>();
  trade::TradeClient client("intl_en", trade::makeServerTable("https://trade.example"), "", transport);
  struct Case {
    std::string league, path;
  };
  // Encoding the slash is enough for "../fetch", since "..%2Ffetch" is no longer a folder step,
  // and its dots stay. A league that is just ".." has no slash to encode, so the dots themselves
  // become %2E.
  const Case cases[] = {
      {"Fate of the Vaal", "/api/trade2/search/poe2/Fate%20of%20the%20Vaal"},
      {"標準模式", "/api/trade2/search/poe2/%E6%A8%99%E6%BA%96%E6%A8%A1%E5%BC%8F"},
      {"../fetch/x?y#z", "/api/trade2/search/poe2/..%2Ffetch%2Fx%3Fy%23z"},
      {"..", "/api/trade2/search/poe2/%2E%2E"},
  };
  for (const auto& c : cases) {
    auto r = trade::Search(client, c.league, json::Value::object());
    ASSERT_TRUE(r.ok()) << c.league;
    // Compares the last URL with host and path together, so anything added after the league would
    // fail too.
    EXPECT_EQ(transport->urls.back(), client.host() + c.path) << c.league;
  }
}

}  // namespace
