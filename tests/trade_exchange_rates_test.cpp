// The exchange rates service against fake sites on loopback: poe.ninja's overview from a fake
// rates origin serving the real reply, the Taiwan site's bulk exchange through its trade client,
// the cache ladder with an injected clock, and a price check that does not wait for rates.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "item/parser.h"
#include "store/files.h"
#include "support/temp_folder.h"
#include "support/trade_sites.h"
#include "trade/exchange_rates.h"
#include "trade/price_check.h"

using testsupport::FakeTradeSite;
using testsupport::RecordedRequest;
using testsupport::Reply;
using trade::ExchangeRates;
using namespace std::chrono_literals;

namespace {

using testsupport::kExchangePrefix;
using testsupport::kRatesOverviewPath;

// The spaces in the name matter to the tests below: they come back as "+" in the overview query
// and as "_20" in the cache file name.
const std::string kLeague = "Runes of Aldur";
const char* kOverview = "ninja-exchange-overview.2026-07.json";

// A wall clock that moves only when the test moves it.
struct TestClock {
  // Atomic, because the service is handed a callback that reads this clock and it loads rates in
  // the background while the test body advances the time.
  std::atomic<std::int64_t> seconds{1'800'000'000};
  ExchangeRates::WallClock::time_point now() const {
    return ExchangeRates::WallClock::time_point(std::chrono::seconds(seconds.load()));
  }
  void advance(std::chrono::seconds d) { seconds += d.count(); }
};

// A reply the test lets out when it is done (or after a minute, so that a broken test ends).
class HeldReply {
 public:
  // Blocks the calling handler until release() or the time limit. answered_ is set under the same
  // lock in both cases, so answered() stays false for as long as the reply is held back.
  Reply wait(Reply r) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, 60s, [this] { return released_; });
    answered_ = true;
    return r;
  }
  // The flag changes under the mutex, so a waiter cannot check it, miss the notification and then
  // sleep. It is not set back: a later wait() returns at once, and a second call does no harm.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }
  bool answered() {
    std::lock_guard<std::mutex> lock(mu_);
    return answered_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  bool answered_ = false;
};

class ExchangeRatesTest : public ::testing::Test {
 protected:
  void SetUp() override { sites.resetWithRealFetches(); }

  // Makes one client per server on first use and hands out that same object afterwards. The
  // service gets its clients through here too, so a block it runs into can be seen by the test on
  // the client it asks for.
  std::shared_ptr<trade::TradeClient> clientOf(const std::string& server) {
    auto& slot = clients[server];
    if (!slot) {
      trade::TransportOptions o;
      o.timeout = 5s;
      slot = std::make_shared<trade::TradeClient>(server, sites.servers(), cache.path(), trade::makeTransport(o));
    }
    return slot;
  }

  // Every call builds a new service over the same cache folder, so a second call stands for a
  // restart of the program. An empty origin selects the fake rates site. The callbacks capture the
  // fixture, so the service has to be gone before the fixture is.
  std::unique_ptr<ExchangeRates> service(std::string origin = "") {
    ExchangeRates::Options opts;
    opts.overviewOrigin = origin.empty() ? rates.origin() : origin;
    opts.cacheDir = cache.path();
    trade::TransportOptions o;
    o.timeout = 5s;
    opts.http = trade::makeTransport(o);
    opts.now = [this] { return clock.now(); };
    return std::make_unique<ExchangeRates>(std::move(opts),
                                           [this](std::string_view server) { return clientOf(std::string(server)); });
  }

  // Writes the cache file of the international league as fetched `age` ago, with these rates.
  void writeCacheFile(std::chrono::seconds age, const json::Value& table) {
    // The age is taken from the test clock, not the real one: 10min gives 600 seconds, so with the
    // starting clock the stamp is 1,799,999,400.
    const double at = static_cast<double>(clock.seconds.load() - age.count());
    json::Value rs = json::Value::object();
    // Each rate carries its own time stamp beside the one for the whole file; both get the same
    // value here.
    for (const auto& [id, v] : table.items()) rs[id] = json::Value::object({{"exalted", v}, {"fetched_at", at}});
    store::writeJSONFile(cache.file(trade::ratesFileName("intl_en", kLeague)),
                         json::Value::object({{"fetched_at", at}, {"rates", rs}}));
  }

  // Members are destroyed in reverse order, so the clients go first, then the fake sites, and the
  // folder that the cached files live in goes last.
  testsupport::TempFolder cache{"orrelin-rates-"};
  testsupport::TradeSites sites;
  FakeTradeSite rates;  // the rates origin
  TestClock clock;
  std::map<std::string, std::shared_ptr<trade::TradeClient>> clients;
};

// Bytes other than ASCII letters and digits in the league become "_" and two hex digits. The
// underscore is escaped as well, which keeps "a b" (a_20b) and "a_b" (a_5Fb) apart. The escape
// works on UTF-8 bytes, so the two Chinese characters give six groups.
TEST(RatesFileName, OneSafeNamePerLeague) {
  EXPECT_EQ(trade::ratesFileName("intl_en", "Runes of Aldur"), "rates_intl_en_Runes_20of_20Aldur.json");
  EXPECT_EQ(trade::ratesFileName("tw", "../x_y"), "rates_tw__2E_2E_2Fx_5Fy.json");
  EXPECT_NE(trade::ratesFileName("tw", "a b"), trade::ratesFileName("tw", "a_b"));
  EXPECT_EQ(trade::ratesFileName("tw", "標準"), "rates_tw__E6_A8_99_E6_BA_96.json");
}

TEST_F(ExchangeRatesTest, OverviewLoadsInTheBackgroundAndIsKeptForAnHour) {
  rates.on(kRatesOverviewPath, Reply::ratesFile(kOverview));
  auto svc = service();
  // The first call returns what is known, which is nothing, and starts the load. That is why the
  // tests follow ratesFor with waitIdle before they look at rates or request counts.
  EXPECT_TRUE(svc->ratesFor("intl_en", kLeague, {"chaos"})->empty()) << "nothing known yet, and no wait";
  svc->waitIdle();
  const auto known = svc->ratesFor("intl_en", kLeague, {"chaos"});
  EXPECT_NEAR(known->at("chaos"), 51.16, 0.01);
  EXPECT_DOUBLE_EQ(known->at("divine"), 444.5);

  const auto req = rates.lastRequest(kRatesOverviewPath);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->query, "league=Runes+of+Aldur&type=Currency");
  EXPECT_EQ(req->header("User-Agent"), trade::kUserAgent);
  EXPECT_TRUE(std::filesystem::exists(cache.file("rates_intl_en_Runes_20of_20Aldur.json")));

  // The two steps bracket the limit: 59 minutes after the fetch the table is still used as it is,
  // and 61 minutes after it the next call asks the source again.
  clock.advance(59min);
  svc->ratesFor("intl_en", kLeague, {"chaos"});
  svc->waitIdle();
  EXPECT_EQ(rates.requestCount(kRatesOverviewPath), 1) << "fresh for an hour";
  clock.advance(2min);
  svc->ratesFor("intl_en", kLeague, {"chaos"});
  svc->waitIdle();
  EXPECT_EQ(rates.requestCount(kRatesOverviewPath), 2) << "stale after an hour";

  // A new start reads the file: rates at once, and no request while they are fresh.
  svc.reset();
  // The clock has not moved since the second fetch, so the file is fresh. The rate has to be there
  // on the very first call, before any waitIdle, which shows that it came from disk.
  auto again = service();
  EXPECT_NEAR(again->ratesFor("intl_en", kLeague, {"chaos"})->at("chaos"), 51.16, 0.01);
  again->waitIdle();
  EXPECT_EQ(rates.requestCount(kRatesOverviewPath), 2);
}

TEST_F(ExchangeRatesTest, UnknownLeagueIsAnEmptyAnswerKeptLikeAnyOther) {
  // The handler tells the leagues apart by the query, so an empty table for one and a full one for
  // the other can come from the same origin.
  rates.on(kRatesOverviewPath, [](const RecordedRequest& req) {
    if (req.query.find("league=Nowhere") != std::string::npos) {
      return Reply::json(R"({"core":{"items":[],"rates":{},"primary":"divine","secondary":"chaos"},"lines":[],"items":[]})");
    }
    return Reply::ratesFile(kOverview);
  });
  auto svc = service();
  svc->ratesFor("intl_en", "Nowhere", {"divine"});
  svc->waitIdle();
  // An empty table looks the same before and after a load, so the request count below is what
  // shows that the empty answer was kept: this second call must not send another request.
  EXPECT_TRUE(svc->ratesFor("intl_en", "Nowhere", {"divine"})->empty());
  svc->waitIdle();
  EXPECT_EQ(rates.requestCount(kRatesOverviewPath), 1);
  // Looks at the immediate answer only. The real overview for this league does hold a divine rate,
  // but its load has just been started by this call.
  EXPECT_FALSE(svc->ratesFor("intl_en", kLeague, {"divine"})->count("divine")) << "leagues are kept apart";
}

TEST_F(ExchangeRatesTest, CacheLadderFreshStaleMissing) {
  // The file says 40 for chaos and the good overview works out to 50, so the number alone tells
  // which of the two was served.
  const json::Value fileRates = json::Value::object({{"chaos", 40.0}, {"divine", 400.0}});
  // Prices are in the primary currency and have to be turned into exalted orbs: a divine is 500
  // exalted, and chaos at 0.1 divine gives 0.1 * 500 = 50.
  const std::string otherOverview =
      R"({"core":{"primary":"divine","rates":{"exalted":500}},"lines":[{"id":"divine","primaryValue":1},{"id":"chaos","primaryValue":0.1}]})";
  // Same shape, but a divine would be worth 0.2 exalted and chaos 0.02. Such a table is rejected
  // as a whole, so the old chaos rate of 40 stays.
  const std::string brokenOverview =
      R"({"core":{"primary":"divine","rates":{"exalted":0.2}},"lines":[{"id":"divine","primaryValue":1},{"id":"chaos","primaryValue":0.1}]})";
  struct Case {
    const char* name;
    std::optional<std::chrono::seconds> fileAge;  // none: no file
    std::optional<Reply> source;                  // none: the origin refuses connections
    // The chaos rate in the first answer and in the one after the load has ended; no value means
    // that chaos is missing from the table.
    std::optional<double> chaosBefore, chaosAfter;
    // Counted at the fake origin, so a refused connection leaves it at 0 although the service did
    // try.
    int requests;
  };
  const Case cases[] = {
      {"fresh file: served, source not asked", 10min, Reply::json(otherOverview), 40, 40, 0},
      {"stale file, source answers: replaced", 2h, Reply::json(otherOverview), 40, 50, 1},
      {"stale file, source fails: stale served", 2h, Reply::json("oops", 500), 40, 40, 1},
      {"stale file, source refuses: stale served", 2h, std::nullopt, 40, 40, 0},
      {"stale file, source out of bounds: stale served", 2h, Reply::json(brokenOverview), 40, 40, 1},
      {"stale file, source sends HTML", 2h, Reply::html("<html>cloudflare</html>", 200), 40, 40, 1},
      {"no file, source fails: nothing", std::nullopt, Reply::json("{}", 503), std::nullopt, std::nullopt, 1},
      {"no file, source answers", std::nullopt, Reply::json(otherOverview), std::nullopt, 50, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one cache folder and one fake origin, so the file, handlers and request
    // counts of the case before have to be cleared first.
    std::filesystem::remove(cache.file(trade::ratesFileName("intl_en", kLeague)));
    rates.reset();
    if (c.source) rates.on(kRatesOverviewPath, *c.source);
    if (c.fileAge) writeCacheFile(*c.fileAge, fileRates);
    auto svc = service(c.source ? "" : testsupport::refusedOrigin());

    const auto before = svc->ratesFor("intl_en", kLeague, {"chaos"});
    EXPECT_EQ(before->count("chaos") ? std::optional<double>(before->at("chaos")) : std::nullopt, c.chaosBefore);
    svc->waitIdle();
    // This second call is also the chance for a wrong early retry. The waitIdle after it lets such
    // a request arrive before the count is checked.
    const auto after = svc->ratesFor("intl_en", kLeague, {"chaos"});
    EXPECT_EQ(after->count("chaos") ? std::optional<double>(after->at("chaos")) : std::nullopt, c.chaosAfter);
    svc->waitIdle();
    EXPECT_EQ(rates.requestCount(kRatesOverviewPath), c.requests) << "a failure is not retried at once";

    // What the file holds now is what a new start serves.
    auto next = service();
    // Taken from the first answer of a new service, before its own load could matter. An empty id
    // list still returns the table that is known.
    const auto reread = next->ratesFor("intl_en", kLeague, {});
    EXPECT_EQ(reread->count("chaos") ? std::optional<double>(reread->at("chaos")) : std::nullopt, c.chaosAfter);
  }
}

TEST_F(ExchangeRatesTest, FailedSourceIsAskedAgainAfterFiveMinutes) {
  rates.on(kRatesOverviewPath, Reply::json("down", 500));
  auto svc = service();
  svc->ratesFor("intl_en", kLeague, {"chaos"});
  svc->waitIdle();
  // Four minutes after the failure the source is left alone; the later two make it six, past the
  // five minute pause. The working reply is put in place between the two, so the retry succeeds.
  clock.advance(4min);
  svc->ratesFor("intl_en", kLeague, {"chaos"});
  svc->waitIdle();
  EXPECT_EQ(rates.requestCount(kRatesOverviewPath), 1);
  rates.on(kRatesOverviewPath, Reply::ratesFile(kOverview));
  clock.advance(2min);
  svc->ratesFor("intl_en", kLeague, {"chaos"});
  svc->waitIdle();
  EXPECT_EQ(rates.requestCount(kRatesOverviewPath), 2);
  EXPECT_TRUE(svc->ratesFor("intl_en", kLeague, {"chaos"})->count("chaos"));
}

TEST_F(ExchangeRatesTest, DamagedCacheFileKeepsOnlySaneRates) {
  // Each rate is judged by itself: the negative chaos rate goes, a divine at 0.5 is too low
  // although a regal at 0.6 passes, and an entry for the exalted orb, the unit of the table, is
  // dropped.
  writeCacheFile(10min, json::Value::object({{"chaos", -3.0}, {"divine", 0.5}, {"regal", 0.6}, {"exalted", 9.0}}));
  auto svc = service();
  EXPECT_EQ(*svc->ratesFor("intl_en", kLeague, {}), (prices::RateTable{{"regal", 0.6}}));
  // A file that does not parse counts as no file: the next service starts with an empty table
  // instead of failing.
  cache.write(trade::ratesFileName("intl_en", kLeague), "{not json");
  auto other = service();
  EXPECT_TRUE(other->ratesFor("intl_en", kLeague, {})->empty());
}

TEST_F(ExchangeRatesTest, TaiwanAsksItsOwnExchangeForTheMissingCurrencies) {
  // The handler fills the list outside the test body, hence the lock there. The test reads the
  // list after waitIdle, when no request is under way.
  std::mutex mu;
  std::vector<json::Value> asked;
  sites.tw.onPrefix(kExchangePrefix, [&](const RecordedRequest& req) {
    json::Value body = json::Value::parse(req.body);
    {
      std::lock_guard<std::mutex> lock(mu);
      asked.push_back(body);
    }
    // One currency is asked per request, so the first wanted id decides the reply: offers for
    // divine, an empty list for chaos, and a rate limit for the others.
    const std::string want = body["query"]["want"][0].get<std::string>();
    if (want == "divine") return Reply::json(testsupport::realExchangeWithOnline({0, 4, 5, 8, 9}));
    if (want == "chaos") return Reply::json(R"({"id":"x","complexity":null,"result":[],"total":0})");
    Reply limited = Reply::json(R"({"error":{"code":3,"message":"Rate limit exceeded"}})", 429);
    limited.headers = {{"Retry-After", "30"}};
    return limited;
  });
  auto svc = service();
  EXPECT_TRUE(svc->ratesFor("tw", "Standard", {"divine", "chaos", "exalted"})->empty());
  svc->waitIdle();
  EXPECT_EQ(*svc->ratesFor("tw", "Standard", {"divine", "chaos"}), (prices::RateTable{{"divine", 630}}))
      << "online offers only; an empty [] result gives no rate";
  // Three currencies were named and two requests went out. Prices are in exalted orbs, so there is
  // nothing to ask about the exalted orb itself.
  ASSERT_EQ(asked.size(), 2u) << "the exalted orb is never asked";
  // Chaos went first although the caller named divine first, so the order of requests does not
  // follow the order of the call.
  EXPECT_EQ(asked[0], json::Value::parse(R"({"engine":"new","query":{"have":["exalted"],"status":{"option":"online"},"want":["chaos"]},"sort":{"have":"asc"}})"));
  EXPECT_EQ(sites.tw.lastRequest()->path, kExchangePrefix + "Standard");
  EXPECT_EQ(rates.requestCount(), 0) << "poe.ninja serves the international site only";

  // A 429 blocks the client: the next currency is not even sent, and checks see the block.
  svc->ratesFor("tw", "Standard", {"vaal", "alch"});
  svc->waitIdle();
  // Two earlier requests and one more: the first of the new pair got the 429, and the other was
  // held back.
  EXPECT_EQ(asked.size(), 3u);
  // clientOf returns the object that the service used, so the block lies on the client that a
  // price check for this server would share.
  EXPECT_GT(clientOf("tw")->blockedUntil(), clientOf("tw")->now());
  // Neither is asked again right away.
  svc->ratesFor("tw", "Standard", {"vaal", "alch", "chaos"});
  svc->waitIdle();
  // Chaos is in the list again because its empty result counts as an answer: it is remembered just
  // like a rate and not asked anew.
  EXPECT_EQ(asked.size(), 3u);
}

TEST_F(ExchangeRatesTest, PriceCheckDoesNotWaitForASlowRatesSource) {
  // Declared before the service, and so destroyed after it, because the handler refers to it while
  // the service may still be loading.
  HeldReply held;
  rates.on(kRatesOverviewPath, [&](const RecordedRequest&) { return held.wait(Reply::ratesFile(kOverview)); });
  auto svc = service();
  // Let out before the service goes, also when an assertion ends the test early.
  struct Release {
    HeldReply& h;
    ~Release() { h.release(); }
  } releaseAtEnd{held};
  // Twenty results, fetched as the real fetch reply gives them.
  sites.intl.onPrefix(testsupport::kSearchPrefix, [](const RecordedRequest&) {
    json::Value ids = json::Value::array();
    for (int i = 0; i < 20; ++i) ids.push_back("id" + std::to_string(i));
    return Reply::json(json::encode(json::Value::object({{"id", "Q"}, {"result", ids}, {"total", 20}})).value_or(""));
  });
  // Each id fetches the real result of its number: idN is result N.
  sites.intl.onPrefix(testsupport::kFetchPrefix, [](const RecordedRequest& req) {
    static const json::Array real =
        json::parseReply(testsupport::readTradeFile("fetch.2026-01.json")).value->at("result").get<json::Array>();
    json::Array out;
    std::stringstream ids(req.path.substr(testsupport::kFetchPrefix.size()));
    // Splits the comma separated ids after the prefix and uses the digits behind "id" as an index.
    // at() throws for a number past the real results rather than reading outside the list.
    for (std::string id; std::getline(ids, id, ',');) out.push_back(real.at(std::stoul(id.substr(2))));
    return Reply::json(json::encode(json::Object{{"result", out}}).value_or(""));
  });
  const auto names = prices::NewCurrencyRates();
  const item::ParsedItem rare = item::ParseItem(testsupport::readItemText("en/helmet-rare-advanced.txt"));
  auto client = clientOf("intl_en");
  // Both checks go through the same client and rates service, so what differs between them is
  // whether the rates have arrived.
  auto check = [&] { return trade::PriceCheck(*client, rare, {}, kLeague, "online", 20, names.get(), svc.get()); };

  auto first = check();
  EXPECT_FALSE(held.answered()) << "the check came back while the rates source still held its reply";
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->Listings.size(), 20u);  // regal, alch, exalted and vaal orbs
  // Three of the twenty listings are priced in exalted orbs and need no rate; the other 17 are the
  // ones counted in the note below.
  EXPECT_EQ(first->Summary.Converted, 3) << "only the exalted listings, as without rates";
  EXPECT_EQ(first->Summary.Note, "（17 筆使用無法換算的通貨，未列入統計）");

  held.release();
  // Releasing only lets the reply go out. The service still has to read it before the second check
  // can use the rates.
  svc->waitIdle();
  auto second = check();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->Summary.Mode, prices::SummaryMode::Exalted);
  EXPECT_EQ(second->Summary.Converted, 20);
  EXPECT_EQ(second->Summary.Note, "（20 筆由 4 種通貨換算為崇高石）");
  EXPECT_EQ(second->Listings[0].Price.Currency, "regal") << "listings keep the seller's currency";
  // Both checks together cost one overview request: the first started it, and the second found its
  // result still fresh.
  EXPECT_EQ(rates.requestCount(kRatesOverviewPath), 1);
}

}  // namespace
