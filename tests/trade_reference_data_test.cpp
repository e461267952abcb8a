// The reference-data ladder (fresh file, site, stale file, built-in copy, error), the league list
// with its fallback and default, and the stat databases, against two fake trade sites that stand
// in for the international and the Taiwan site.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>
#include <filesystem>
#include <fstream>

#include "json/json.h"
#include "stats/stat_database.h"
#include "store/files.h"
#include "support/temp_folder.h"
#include "support/trade_sites.h"
#include "trade/server_table.h"
#include "trade/trade_client.h"

using testsupport::FakeTradeSite;
using testsupport::Reply;
using trade::TradeClient;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using testsupport::kLeaguesPath;
using testsupport::kStatsPath;

// A transport with no network at all.
class OfflineTransport : public trade::Transport {
 public:
  // Fails each request the same way without looking at it. The counter is a plain int, so this
  // suits tests whose requests don't overlap.
  trade::TransportResult send(const trade::TransportRequest&) override {
    trade::TransportResult r;
    r.error = {trade::TransportErrorKind::Network, "Could not resolve host"};
    ++calls;
    return r;
  }
  int calls = 0;
};

// Puts one realm on the whole list. The default "poe2" passes the client's realm filter, and
// another realm such as "pc" makes the whole list drop out.
std::string leaguesReply(const std::vector<std::string>& ids, const std::string& realm = "poe2") {
  json::Array result;
  for (const auto& id : ids) result.push_back(json::Object{{"id", id}, {"text", id}, {"realm", realm}});
  return *json::encode(json::Object{{"result", result}});
}

// Keeps the order of the list, which the tests compare. Each league must have a text id; a list
// with a numeric id can't go through here.
std::vector<std::string> idsOf(const std::vector<json::Object>& leagues) {
  std::vector<std::string> out;
  for (const auto& l : leagues) out.push_back(l.at("id").get<std::string>());
  return out;
}

// GoogleTest makes a new fixture object for each test, so each one starts with its own fake sites
// and cache folder. Clients made within one test share that folder but not their memory, which is
// how the tests tell the file cache from the in-memory one.
class ReferenceDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes cache files
    // under an empty folder path.
    ASSERT_FALSE(dir.empty());
    trade::TransportOptions o;
    o.timeout = 2s;
    http = trade::makeTransport(o);
  }

  // The client of a server key on the two fake sites, caching in this test's folder.
  TradeClient client(const std::string& server, std::shared_ptr<trade::Transport> transport = nullptr) {
    // Clients that bring no transport share the fixture's one, with its two-second timeout.
    return TradeClient(server, sites.servers(), dir, transport ? transport : http);
  }

  std::string file(const std::string& name) const { return store::joinPath(dir, name); }
  void writeFile(const std::string& name, const std::string& bytes, std::chrono::hours age = 0h) {
    // The unnamed stream closes at the end of this statement, so the bytes are on file before the
    // next line sets the age. A stream still open could write later and make the file look new.
    std::ofstream(file(name), std::ios::binary) << bytes;
    fs::last_write_time(file(name), fs::file_time_type::clock::now() - age);
  }
  // A missing file and an empty one both read as empty text, so tests that care about the
  // difference ask fs::exists.
  std::string readBack(const std::string& name) const { return store::readFile(file(name)).value_or(""); }

  FakeTradeSite& intl() { return sites.intl; }
  FakeTradeSite& tw() { return sites.tw; }

  testsupport::TradeSites sites;
  testsupport::TempFolder cache{"orrelin-cache-"};
  // Must stay below the temporary folder member: members are initialised in the order of
  // declaration, and this one reads its path.
  const std::string dir = cache.path();
  std::shared_ptr<trade::Transport> http;
};

const std::string kOneStat =
    R"({"result":[{"id":"explicit","label":"Explicit","entries":[)"
    R"({"id":"explicit.stat_from_file","text":"# to Testing","type":"explicit"}]}]})";

}  // namespace

TEST_F(ReferenceDataTest, FreshFileIsUsedWithoutAsking) {
  // One hour counts as fresh here, while the tests below use 13 hours for a file that has to be
  // asked for again.
  writeFile("stats_en.json", kOneStat, 1h);
  TradeClient c = client("intl_en");
  auto got = c.getJSONCached(kStatsPath, "stats_en.json", "stats_en.json", false);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(intl().requestCount(), 0);
  EXPECT_EQ((*got)["result"][0]["entries"][0]["id"], "explicit.stat_from_file");

  auto db = c.StatsDB("en");
  EXPECT_EQ(intl().requestCount(), 0);
  // The "#" in the stored text stands for the number, so "+5 to Testing" finds the entry. This id
  // exists in the test's file alone, which proves where the list came from.
  EXPECT_EQ(db->Match("+5 to Testing", "explicit", nullptr).id, "explicit.stat_from_file");
  EXPECT_EQ(db, c.StatsDB("en"));  // kept in memory
}

TEST_F(ReferenceDataTest, OldFileIsRefreshedAndWrittenWithNumbersAsReceived) {
  writeFile("leagues_en.json", leaguesReply({"Old League"}), 13h);
  // Both numbers would change if they passed through a double: 1.50 would be written as 1.5, and
  // the big one has more digits than a double holds and is beyond a signed 64-bit integer.
  const std::string reply = R"({"result":[{"id":"Fresh","text":"Fresh","realm":"poe2","n":1.50,"big":12345678901234567890}]})";
  intl().on(kLeaguesPath, Reply::json(reply));
  TradeClient c = client("intl_en");
  EXPECT_EQ(idsOf(c.GetLeagues(false)), std::vector<std::string>{"Fresh"});
  EXPECT_EQ(intl().requestCount(kLeaguesPath), 1);
  EXPECT_EQ(readBack("leagues_en.json"), *json::encode(*json::parseReply(reply).value));
  EXPECT_NE(readBack("leagues_en.json").find("\"n\":1.50"), std::string::npos);
  EXPECT_NE(readBack("leagues_en.json").find("12345678901234567890"), std::string::npos);
  // The temporary name must be gone once the download is stored.
  EXPECT_FALSE(fs::exists(file("leagues_en.json.tmp")));
}

TEST_F(ReferenceDataTest, SiteFailureFallsBackToTheOldFileThenTheBuiltInCopy) {
  struct Case {
    const char* name;
    Reply reply;
  };
  const Case failures[] = {
      {"bot protection", Reply::html("<html>cloudflare</html>", 503)},
      {"site error", Reply::json(R"({"error":{"message":"Invalid query"}})", 400)},
      {"rate limited", Reply::json("{}", 429)},
      {"not JSON", Reply::json("<<<")},
      {"a list", Reply::json(R"([{"id":"explicit"}])")},
      {"null", Reply::json("null")},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    intl().on(kStatsPath, f.reply);
    // Removes what the previous round left, so each kind of failure starts from the same state.
    fs::remove(file("stats_en.json"));

    // 13 hours old: asked again, and kept when the site fails.
    writeFile("stats_en.json", kOneStat, 13h);
    TradeClient c = client("intl_en");
    auto got = c.getJSONCached(kStatsPath, "stats_en.json", "stats_en.json", false);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ((*got)["result"][0]["entries"][0]["id"], "explicit.stat_from_file");
    EXPECT_EQ(readBack("stats_en.json"), kOneStat);  // a bad reply is never written

    // Unreadable (not JSON, or not an object) and missing files count as absent: the built-in copy.
    for (const char* bad : {"{\"result\":[", "[1,2,3]", ""}) {
      // One hour old, so it is the content that rules the file out and not its age.
      writeFile("stats_en.json", bad, 1h);
      TradeClient fresh = client("intl_en");
      auto builtin = fresh.getJSONCached(kStatsPath, "stats_en.json", "stats_en.json", false);
      ASSERT_TRUE(builtin.ok()) << bad;
      // The test's own list has a single group, so more than five can come only from the built-in
      // copy.
      EXPECT_GT((*builtin)["result"].size(), 5u);
      // Falling back to the built-in copy must leave the unreadable file as it was.
      EXPECT_EQ(readBack("stats_en.json"), bad);
    }
    fs::remove(file("stats_en.json"));
    TradeClient none = client("intl_en");
    auto builtin = none.getJSONCached(kStatsPath, "stats_en.json", "stats_en.json", false);
    ASSERT_TRUE(builtin.ok());
    EXPECT_FALSE(fs::exists(file("stats_en.json")));
  }
  // Each of the six failures is met by five new clients: one with the old file, three with
  // unreadable files and one with none. All 30 requests arrive, so a rate limit met by one client
  // does not hold back the next.
  EXPECT_EQ(intl().requestCount(kStatsPath), 6 * 5);
}

TEST_F(ReferenceDataTest, WithoutFileOrBuiltInTheErrorIsTold) {
  TradeClient c = client("intl_en");
  intl().on(kLeaguesPath, Reply::json(R"(["not","an","object"])"));
  // The built-in name is left empty, so the ladder has no last step and the error itself comes
  // back.
  auto shape = c.getJSONCached(kLeaguesPath, "leagues_en.json", "", false);
  ASSERT_FALSE(shape.ok());
  EXPECT_EQ(shape.error().Kind, "error");
  EXPECT_EQ(shape.error().Message, "官方市集回應格式錯誤。");

  Reply limited = Reply::json("{}", 429);
  // The seconds from this header must reach the caller in RetryAfter, and they also start the
  // block that the next calls run into.
  limited.headers = {{"Retry-After", "30"}};
  intl().on(kLeaguesPath, limited);
  auto site = c.getJSONCached(kLeaguesPath, "leagues_en.json", "", false);
  ASSERT_FALSE(site.ok());
  EXPECT_EQ(site.error().Kind, "rate_limit");
  EXPECT_EQ(site.error().RetryAfter, 30);

  // Blocked now: the next download is refused without traffic, and the stat list still comes
  // from the built-in copy.
  const int before = intl().requestCount();
  auto blocked = c.getJSONCached(kLeaguesPath, "leagues_en.json", "", false);
  ASSERT_FALSE(blocked.ok());
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(blocked.error().Message.rfind("查詢頻率受限", 0), 0u);
  EXPECT_GT(c.StatsDB("en")->size(), 1000u);
  EXPECT_EQ(intl().requestCount(), before);
}

TEST_F(ReferenceDataTest, OfflineWithAnEmptyCacheFolderEverythingStillWorks) {
  auto offline = std::make_shared<OfflineTransport>();
  TradeClient c = client("intl_en", offline);
  auto db = c.StatsDB("en");
  ASSERT_TRUE(db);
  EXPECT_FALSE(db->Match("+77 to maximum Life", "explicit", nullptr).id.empty());
  EXPECT_FALSE(db->Match("12% increased Movement Speed", "explicit", nullptr).id.empty());
  EXPECT_EQ(idsOf(c.GetLeagues(false)),
            (std::vector<std::string>{"Conquerors of Wraeclast", "HC Conquerors of Wraeclast", "Standard", "Hardcore"}));
  for (const auto& l : c.GetLeagues(false)) {
    EXPECT_EQ(l.at("text"), l.at("id"));
    EXPECT_EQ(l.at("realm"), "poe2");
  }
  EXPECT_EQ(c.DefaultLeague(), "Conquerors of Wraeclast");
  // One call was for the stat list and one for the leagues. The second GetLeagues and
  // DefaultLeague were answered from memory. The count is taken before the Taiwan client below
  // uses the same transport.
  EXPECT_EQ(offline->calls, 2);  // the fallback list is kept: no retry until a refresh

  TradeClient tw = client("tw", offline);
  EXPECT_EQ(idsOf(tw.GetLeagues(false)),
            (std::vector<std::string>{"瓦爾克拉斯征服者", "專家模式 瓦爾克拉斯征服者", "標準模式", "專家模式"}));
  EXPECT_EQ(tw.DefaultLeague(), "瓦爾克拉斯征服者");
  EXPECT_FALSE(tw.StatsDB("zh")->empty());
  // Neither the built-in stat list nor the fallback leagues may be saved as cache files, where
  // they would later pass for a fresh download.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ReferenceDataTest, LeagueListKeepsTheRealmAndPicksTheDefault) {
  struct Case {
    const char* name;
    std::string server;
    std::string reply;
    std::vector<std::string> want;
    std::string defaultLeague;
  };
  const std::vector<std::string> fallbackEn = {"Conquerors of Wraeclast", "HC Conquerors of Wraeclast", "Standard",
                                               "Hardcore"};
  // The default is the first league that is neither a standing one nor a hardcore variant: from
  // Standard, Hardcore, HC Foo, Foo it is Foo. If there is none, the first entry is taken. A
  // league with a missing or numeric realm is kept, one with another text realm is dropped, and
  // entries that aren't objects are skipped. When nothing is left, the fallback list steps in.
  const std::vector<Case> cases = {
      {"real reply", "intl_en", testsupport::readTradeFile("leagues.en.json"),
       {"Fate of the Vaal", "HC Fate of the Vaal", "Standard", "Hardcore"}, "Fate of the Vaal"},
      {"standing leagues first", "intl_en", leaguesReply({"Standard", "Hardcore", "HC Foo", "Foo"}),
       {"Standard", "Hardcore", "HC Foo", "Foo"}, "Foo"},
      {"only standing leagues", "intl_en", leaguesReply({"Standard", "Hardcore"}), {"Standard", "Hardcore"},
       "Standard"},
      {"Taiwan", "tw", leaguesReply({"標準模式", "專家模式 Foo", "Foo"}), {"標準模式", "專家模式 Foo", "Foo"}, "Foo"},
      {"other realm only", "intl_en", leaguesReply({"PoE1 League"}, "pc"), fallbackEn, "Conquerors of Wraeclast"},
      {"realm missing or not text", "intl_en",
       R"({"result":[{"id":"NoRealm"},{"id":"NumRealm","realm":2},{"id":"X","realm":"xbox"},7,"s",null]})",
       {"NoRealm", "NumRealm"}, "NoRealm"},
      {"empty list", "intl_en", R"({"result":[]})", fallbackEn, "Conquerors of Wraeclast"},
      {"result not a list", "intl_en", R"({"result":{"id":"Foo"}})", fallbackEn, "Conquerors of Wraeclast"},
      {"id not text", "intl_en", R"({"result":[{"id":5,"realm":"poe2"},{"id":"Standard"}]})", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTradeSite& site = c.server == "tw" ? tw() : intl();
    site.on(kLeaguesPath, Reply::json(c.reply));
    // Without this the file written by the previous case would still be fresh, and the site would
    // not be asked for the new reply.
    fs::remove(file(c.server == "tw" ? "leagues_zh.json" : "leagues_en.json"));
    TradeClient forServer = client(c.server);
    auto got = forServer.GetLeagues(false);
    // The case with a numeric id has no expected list, since idsOf can't read such an id; its
    // default league is checked all the same.
    if (!c.want.empty()) {
      EXPECT_EQ(idsOf(got), c.want);
    }
    EXPECT_EQ(forServer.DefaultLeague(), c.defaultLeague);
  }
}

TEST_F(ReferenceDataTest, RefreshAsksTheSiteEvenWhenFileAndMemoryAreFresh) {
  TradeClient c = client("intl_en");
  EXPECT_EQ(c.GetLeagues(false).size(), 4u);
  EXPECT_EQ(intl().requestCount(kLeaguesPath), 1);
  // Answered from memory, and the second client below from the file, so the count must still be 1.
  c.GetLeagues(false);
  TradeClient second = client("intl_en");
  second.GetLeagues(false);  // the file written by the first is fresh
  EXPECT_EQ(intl().requestCount(kLeaguesPath), 1);

  intl().on(kLeaguesPath, Reply::json(leaguesReply({"New"})));
  EXPECT_EQ(idsOf(c.GetLeagues(true)), std::vector<std::string>{"New"});
  EXPECT_EQ(intl().requestCount(kLeaguesPath), 2);
  // The refreshed list has replaced the one in memory, so a plain call sees it without another
  // request.
  EXPECT_EQ(idsOf(c.GetLeagues(false)), std::vector<std::string>{"New"});
  EXPECT_EQ(c.DefaultLeague(), "New");
  EXPECT_EQ(intl().requestCount(kLeaguesPath), 2);
}

TEST_F(ReferenceDataTest, StatListComesFromTheSiteOfItsLanguage) {
  // The international client asks the Taiwan site for the Chinese list, leaves its own host
  // alone, and its rate-limit state sees the Taiwan site's headers.
  Reply zh = Reply::dataFile("../builtin/stats_zh.json");
  // Five requests are allowed in ten seconds and four are already used, so the client has to hold
  // back early. The check on blockedUntil below expects a wait of more than five seconds.
  zh.headers = {{"X-Rate-Limit-Ip", "5:10:60"}, {"X-Rate-Limit-Ip-State", "4:10:0"}};
  tw().on(kStatsPath, zh);
  TradeClient c = client("intl_en");
  const std::string host = c.host();
  auto db = c.StatsDB("zh");
  EXPECT_EQ(tw().requestCount(kStatsPath), 1);
  EXPECT_EQ(intl().requestCount(), 0);
  // Fetching from the other site must not leave the client pointed at it.
  EXPECT_EQ(c.host(), host);
  EXPECT_GT(c.blockedUntil(), TradeClient::Clock::now() + 5s);
  EXPECT_TRUE(fs::exists(file("stats_zh.json")));
  EXPECT_FALSE(db->empty());

  // "en" and any other language: the international site (here blocked, so the built-in copy).
  auto en = c.StatsDB("en");
  EXPECT_EQ(intl().requestCount(), 0);
  EXPECT_FALSE(en->empty());
  // Compares pointers: a language the client doesn't know still gets one database that is kept,
  // not a new one for each call.
  EXPECT_EQ(c.StatsDB("xx"), c.StatsDB("xx"));

  // A new client has its own rate-limit state, so unlike the blocked one above it does reach the
  // international site, although its own server is the Taiwan one.
  TradeClient fresh = client("tw");
  fresh.StatsDB("en");
  EXPECT_EQ(intl().requestCount(kStatsPath), 1);
  EXPECT_TRUE(fs::exists(file("stats_en.json")));
}

TEST_F(ReferenceDataTest, SearchGoesOutWhileAReferenceDownloadRuns) {
  // The stat list download is held on the site until the test lets it go; the client is made as
  // the App makes it, with the platform's transports.
  std::promise<void> release;
  // A shared future can be copied, so the handler can hold it by value and wait on it each time it
  // is called.
  std::shared_future<void> released = release.get_future().share();
  intl().on(kStatsPath, [released](const testsupport::RecordedRequest&) {
    // The limit matters if the test returns early: the future from std::async waits for its task
    // when destroyed, and without a limit that could hang.
    released.wait_for(20s);
    return Reply::json(kOneStat);
  });
  TradeClient c("intl_en", sites.servers(), dir);
  auto download = std::async(std::launch::async, [&] { return c.StatsDB("en"); });
  // Waits up to ten seconds, 1000 times 10 ms, until the download has reached the site. A search
  // started before that would prove nothing about running beside it.
  for (int i = 0; i < 1000 && intl().requestCount(kStatsPath) == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(intl().requestCount(kStatsPath), 1);

  auto search = std::async(std::launch::async, [&] {
    return c.request("POST", intl().origin() + testsupport::kSearchPrefix + "Standard", std::string("{}"));
  });
  // Far longer than a search on loopback takes; a search queued behind the download waits for ever.
  const bool beside = search.wait_for(10s) == std::future_status::ready;
  // Comes before the checks and before either get, because the download can't finish until it is
  // released, nor could a search queued behind it.
  release.set_value();
  EXPECT_TRUE(beside) << "the search waited behind the download";
  auto searched = search.get();
  EXPECT_TRUE(searched.ok()) << (searched.ok() ? "" : searched.error().Message);
  // The held reply must still arrive whole, so the search has not disturbed the download it
  // overtook.
  EXPECT_EQ(download.get()->Match("+5 to Testing", "explicit", nullptr).id, "explicit.stat_from_file");
}
