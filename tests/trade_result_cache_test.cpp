// The result cache of price checks against the fake trade site, with an injected clock: a repeat
// answered from memory, a miss after five minutes or for another search, the oldest entry out
// first, and no error kept.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "item/parser.h"
#include "support/data_files.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"
#include "support/trade_sites.h"
#include "trade/cached_price_check.h"
#include "trade/result_cache.h"

using testsupport::Reply;
using trade::TradeClient;
using Clock = TradeClient::Clock;
using testsupport::ManualClock;
using namespace std::chrono_literals;

namespace {

class ResultCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sites.resetWithRealFetches();
    client = std::make_unique<TradeClient>("intl_en", sites.servers(), cache.path(), nullptr,
                                           [this] { return clock.now(); });
    rare = item::ParseItem(testsupport::readItemText("en/helmet-rare-advanced.txt"));
  }

  trade::Result<trade::CheckedPrices> check(const std::string& league = "Standard", const std::string& status = "online",
                                            std::int64_t wanted = 12) {
    return trade::CachedPriceCheck(*client, rare, {}, league, status, wanted, nullptr);
  }
  int searches(const std::string& league = "Standard") { return sites.intl.requestCount(testsupport::kSearchPrefix + league); }

  testsupport::TradeSites sites;
  testsupport::TempFolder cache{"orrelin-resultcache-"};
  ManualClock clock;
  std::unique_ptr<TradeClient> client;
  item::ParsedItem rare;
};

}  // namespace

TEST_F(ResultCacheTest, RepeatWithinFiveMinutesIsAnsweredFromMemory) {
  auto first = check();
  ASSERT_TRUE(first.ok()) << first.error().Message;
  EXPECT_FALSE(first->cached);
  const int sent = sites.intl.requestCount();
  ASSERT_GT(sent, 1);  // the search and its fetch

  clock.advance(4min + 59s);
  auto again = check();
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->cached);
  EXPECT_EQ(again->ageSeconds, 299);
  EXPECT_EQ(sites.intl.requestCount(), sent) << "a cached answer sent something";
  EXPECT_EQ(again->result.QueryID, first->result.QueryID);
  EXPECT_EQ(again->result.Listings.size(), first->result.Listings.size());
  EXPECT_EQ(again->result.Query, first->result.Query);

  // Another league, status or number of listings is another search.
  for (const auto& [league, status, wanted] :
       {std::tuple{"Hardcore", "online", 12}, std::tuple{"Standard", "any", 12}, std::tuple{"Standard", "online", 5}}) {
    SCOPED_TRACE(std::string(league) + "/" + status + "/" + std::to_string(wanted));
    auto other = check(league, status, wanted);
    ASSERT_TRUE(other.ok()) << other.error().Message;
    EXPECT_FALSE(other->cached);
  }

  // Five minutes after the site answered, the site is asked again.
  clock.advance(1s);
  const int before = searches();
  auto stale = check();
  ASSERT_TRUE(stale.ok());
  EXPECT_FALSE(stale->cached);
  EXPECT_EQ(searches(), before + 1);
}

TEST_F(ResultCacheTest, ErrorsAreNeverKept) {
  sites.intl.on(testsupport::kSearchPrefix + "Standard", Reply::json(R"({"error":{"message":"Invalid query"}})", 400));
  auto failed = check();
  ASSERT_FALSE(failed.ok());
  sites.resetWithRealFetches();
  auto fresh = check();
  ASSERT_TRUE(fresh.ok()) << fresh.error().Message;
  EXPECT_FALSE(fresh->cached);
  EXPECT_EQ(searches(), 1);

  // A failed fetch after a good search keeps nothing either.
  sites.intl.onPrefix(testsupport::kFetchPrefix, [](const testsupport::RecordedRequest&) { return Reply::json("x", 500); });
  ASSERT_FALSE(check("Hardcore").ok());
  sites.resetWithRealFetches();
  auto retried = check("Hardcore");
  ASSERT_TRUE(retried.ok());
  EXPECT_FALSE(retried->cached);
}

TEST(ResultCache, HoldsSixtyFourEntriesOldestOutFirst) {
  trade::ResultCache cache;
  const Clock::time_point t0{std::chrono::hours(1)};
  for (int i = 0; i <= 64; ++i) {
    cache.store("k" + std::to_string(i), std::make_shared<const trade::PriceCheckResult>(), t0 + std::chrono::seconds(i));
  }
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_FALSE(cache.find("k0", t0 + 70s));
  EXPECT_TRUE(cache.find("k1", t0 + 70s));
  EXPECT_TRUE(cache.find("k64", t0 + 70s));
  // Storing a key again makes it the newest: the next store drops k2, not k1.
  cache.store("k1", std::make_shared<const trade::PriceCheckResult>(), t0 + 80s);
  cache.store("k65", std::make_shared<const trade::PriceCheckResult>(), t0 + 81s);
  EXPECT_TRUE(cache.find("k1", t0 + 90s));
  EXPECT_FALSE(cache.find("k2", t0 + 90s));
  EXPECT_EQ(cache.find("k1", t0 + 90s)->age, 10s);
}
