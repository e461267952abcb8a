// The parse, leagues and search routes and the item events, through the real loopback server
// with two fake trade sites standing in for the international and the Taiwan site.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/item_payload.h"
#include "app/server.h"
#include "item/item_json.h"
#include "item/parser.h"
#include "json/json.h"
#include "app/startup.h"
#include "support/temp_folder.h"
#include "support/trade_sites.h"
#include "trade/price_check.h"
#include "trade/server_table.h"

namespace fs = std::filesystem;
using testsupport::FakeTradeSite;
using testsupport::Reply;
using namespace std::chrono_literals;

namespace {

using testsupport::kLeaguesPath;
using testsupport::kSearchPrefix;

struct Reply2 {
  int status = 0;
  json::Value body;
  std::string raw;
};

class RoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fetch answers one real result per id asked for, as the site does.
    sites_.resetWithRealFetches();
    ASSERT_FALSE(dir_.empty());
    // The currency names come from the cache folder, as the program keeps them.
    for (const char* f : {"static_en.json", "static_zh.json"}) cache_.write(f, testsupport::readTradeFile(f));
    app_ = app::NewApp(dir_, sites_.servers(), app::loadCurrencyRates(dir_));
    app::StartResult started = app::StartServer(*app_);
    ASSERT_TRUE(started.server) << started.error;
    server_ = std::move(started.server);
    cli_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    cli_->set_read_timeout(30, 0);
  }
  void TearDown() override {
    cli_.reset();
    if (server_) server_->stop();
  }

  static Reply2 decode(const httplib::Result& r) {
    Reply2 out;
    if (!r) return out;
    out.status = r->status;
    out.raw = r->body;
    auto v = json::parseStrict(r->body);
    if (v.value) out.body = *v.value;
    return out;
  }
  Reply2 post(const std::string& path, const json::Value& body) {
    return decode(cli_->Post(path, *json::encode(body), "application/json"));
  }
  Reply2 get(const std::string& path) { return decode(cli_->Get(path)); }

  // The query the site received for the last search of the league.
  json::Value postedQuery(const std::string& league) {
    auto req = sites().intl.lastRequest(kSearchPrefix + league);
    if (!req) req = sites().tw.lastRequest(kSearchPrefix + league);
    if (!req) return nullptr;
    return *json::parseStrict(req->body).value;
  }

  testsupport::TradeSites& sites() { return sites_; }

  testsupport::TradeSites sites_;
  testsupport::TempFolder cache_{"orrelin-routes-"};
  const std::string dir_ = cache_.path();
  std::unique_ptr<app::App> app_;
  std::unique_ptr<app::LocalServer> server_;
  std::unique_ptr<httplib::Client> cli_;
};

const std::string kRare = "en/helmet-rare-advanced.txt";

TEST_F(RoutesTest, ParseAnswersThePayloadAndKeepsTheText) {
  std::string text = testsupport::readItemText(kRare);
  // Windows line breaks, as the clipboard under Wine gives them, stay in "text".
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  Reply2 r = post("/api/parse", {{"text", crlf}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.raw.back(), '\n');
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"is_currency", "is_waystone", "item", "rows", "text", "warnings"}));
  EXPECT_EQ(r.body["text"], crlf);
  EXPECT_EQ(r.body["is_currency"], false);
  EXPECT_EQ(r.body["warnings"], json::Value::array());
  EXPECT_EQ(r.body["item"]["base_type"], "Druidic Crown");
  // Records keep their field order inside the sorted map.
  const auto item = item::ParseItem(crlf);
  EXPECT_NE(r.raw.find("\"item\":" + item::itemJSON(item) + ","), std::string::npos);
  const json::Value& rows = r.body["rows"];
  ASSERT_EQ(rows.size(), 6u);  // five lines and the total of the fire and lightning resistances
  EXPECT_EQ(rows[0]["text"], "+74 to maximum Mana");
  EXPECT_EQ(rows[0]["min"], 62);  // 74 x 85 / 100, the fraction dropped
  EXPECT_EQ(rows[0]["enabled"], true);
  EXPECT_NE(r.raw.find("\"rows\":[{\"mod\":{"), std::string::npos);

  EXPECT_EQ(app_->lastText(), crlf);
  EXPECT_EQ(app_->lastSeq(), 0);
}

TEST_F(RoutesTest, ParseRefusesTextThatIsNoItem) {
  const std::string msg = "剪貼簿內容不是 PoE 2 物品文字。請在遊戲中把滑鼠移到物品上按 Ctrl+C。";
  const json::Value bodies[] = {json::Value::object(), {{"text", "hello world"}}, {{"text", 5}}, {{"text", ""}}};
  for (const auto& b : bodies) {
    Reply2 r = post("/api/parse", b);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, json::Value::object({{"error", msg}})) << r.raw;
  }
  EXPECT_EQ(get("/api/parse").status, 405) << "parse takes a JSON POST only";
  EXPECT_EQ(app_->lastText(), "");
}

TEST_F(RoutesTest, ParseWarningsFollowTheChosenSite) {
  // A Chinese unique whose name the tables lack warns on the international site only; an
  // empty server is the one of the settings.
  const std::string text = testsupport::readItemText("zh/body-unique-reverie.txt");
  const json::Value warned = json::Value::array({"找不到傳奇「綺夢」的英文名稱。"});
  Reply2 intl = post("/api/parse", {{"text", text}, {"server", "intl_en"}});
  ASSERT_EQ(intl.status, 200);
  EXPECT_EQ(intl.body["warnings"], warned);
  EXPECT_EQ(post("/api/parse", {{"text", text}}).body["warnings"], warned);
  Reply2 tw = post("/api/parse", {{"text", text}, {"server", "tw"}});
  EXPECT_EQ(tw.body["warnings"], json::Value::array());
  app_->updateSettings([](app::Config& cfg) { cfg.Server = "tw"; });
  EXPECT_EQ(post("/api/parse", {{"text", text}}).body["warnings"], json::Value::array());
  // Rows use the stat list of the item's language on either site.
  EXPECT_EQ(intl.body["rows"], tw.body["rows"]);
  EXPECT_FALSE(intl.body["rows"].empty());
}

TEST_F(RoutesTest, CurrencyHasNoRows) {
  Reply2 r = post("/api/parse", {{"text", testsupport::readItemText("en/stackable-currency-currency-swift-alloy.txt")}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["is_currency"], true);
  EXPECT_EQ(r.body["rows"], json::Value::array());
  EXPECT_EQ(r.body["is_waystone"], false);
  Reply2 w = post("/api/parse", {{"text", testsupport::readItemText("en/waystone-rare-t15.txt")}});
  EXPECT_EQ(w.body["is_waystone"], true);
}

TEST_F(RoutesTest, ItemEventsCarryDistinctSequenceNumbers) {
  app::Subscriber q = app_->subscribe();
  const std::string rare = testsupport::readItemText(kRare);
  const std::string magic = testsupport::readItemText("en/rings-magic-sapphire-ring.txt");
  EXPECT_TRUE(app::HandleItemText(*app_, rare, "hotkey"));
  ASSERT_EQ(post("/api/parse", {{"text", magic}}).status, 200);  // neither broadcasts nor counts
  EXPECT_FALSE(app::HandleItemText(*app_, "copied from a web page", "watch"));
  EXPECT_TRUE(app::HandleItemText(*app_, magic, "watch"));

  std::vector<json::Value> events;
  while (auto e = q->pop(0ms)) events.push_back(*json::parseStrict(*e).value);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["type"], "item");
  EXPECT_EQ(events[0]["seq"], 1);
  EXPECT_EQ(events[0]["source"], "hotkey");
  EXPECT_EQ(events[0]["text"], rare);
  EXPECT_EQ(events[0]["rows"].size(), 6u);
  EXPECT_EQ(events[1], json::Value::object({{"type", "notice"},
                                            {"source", "watch"},
                                            {"message", std::string(app::kNotItemTextMessage)}}));
  EXPECT_EQ(events[2]["seq"], 2);
  EXPECT_EQ(events[2]["source"], "watch");
  app_->unsubscribe(q);

  // A notice keeps the last item.
  EXPECT_FALSE(app::HandleItemText(*app_, "", "hotkey"));
  EXPECT_EQ(app_->lastText(), magic);
  EXPECT_EQ(app_->lastSeq(), 2);
}

TEST_F(RoutesTest, ItemEventsUseTheMinimumPercentOfTheSettings) {
  app_->updateSettings([](app::Config& cfg) { cfg.MinPercent = 50; });
  app::Subscriber q = app_->subscribe();
  ASSERT_TRUE(app::HandleItemText(*app_, testsupport::readItemText(kRare), "hotkey"));
  auto e = q->pop(0ms);
  ASSERT_TRUE(e);
  EXPECT_EQ(json::parseStrict(*e).value->at("rows")[0]["min"], 37);
  app_->unsubscribe(q);
}

TEST_F(RoutesTest, LeaguesSelectTheSavedLeagueOnlyWhenListed) {
  const std::string def = app_->client("intl_en")->DefaultLeague();
  Reply2 r = get("/api/leagues");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["server"], "intl_en");
  ASSERT_EQ(r.body["leagues"].size(), 4u);
  EXPECT_EQ(r.body["leagues"][2], json::Value::object({{"id", "Standard"}, {"text", "Standard"}}));
  EXPECT_EQ(r.body["default"], def);
  EXPECT_EQ(r.body["selected"], def);

  struct Case {
    std::string saved, selected;
  };
  for (const Case& c : {Case{"Hardcore", "Hardcore"}, Case{"Ended League", def}, Case{"standard", def}, Case{"", def}}) {
    app_->updateSettings([&](app::Config& cfg) { cfg.Leagues["intl_en"] = c.saved; });
    EXPECT_EQ(get("/api/leagues?server=intl_en").body["selected"], c.selected) << c.saved;
  }

  // A text that is no server key: the international list, the saved league under that text.
  app_->updateSettings([](app::Config& cfg) { cfg.Leagues["Bogus"] = "Standard"; });
  Reply2 bogus = get("/api/leagues?server=Bogus");
  EXPECT_EQ(bogus.body["server"], "Bogus");
  EXPECT_EQ(bogus.body["leagues"], r.body["leagues"]);
  EXPECT_EQ(bogus.body["selected"], "Standard");
}

TEST_F(RoutesTest, LeaguesReloadOnlyForRefreshOne) {
  get("/api/leagues?server=tw");
  const int first = sites().tw.requestCount(kLeaguesPath);
  for (const char* q : {"", "&refresh=true", "&refresh=01", "&refresh=", "&refresh=11"}) {
    get(std::string("/api/leagues?server=tw") + q);
    EXPECT_EQ(sites().tw.requestCount(kLeaguesPath), first) << q;
  }
  Reply2 r = get("/api/leagues?server=tw&refresh=1");
  EXPECT_EQ(sites().tw.requestCount(kLeaguesPath), first + 1);
  EXPECT_EQ(r.body["server"], "tw");
}

TEST_F(RoutesTest, SearchWithoutRowsMatchesAtEightyFivePercent) {
  app_->updateSettings([](app::Config& cfg) { cfg.MinPercent = 50; });  // the setting is for new items, not for this fallback
  const std::string def = app_->client("intl_en")->DefaultLeague();
  Reply2 r = post("/api/search", {{"text", testsupport::readItemText(kRare)}, {"league", ""}});
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_FALSE(r.body.contains("error")) << r.raw;
  EXPECT_EQ(r.body["league"], def);
  const json::Value q = postedQuery(def);
  const json::Value& filters = q["query"]["stats"][0]["filters"];
  ASSERT_FALSE(filters.empty());
  EXPECT_EQ(filters[0]["value"]["min"], 62);
  EXPECT_EQ(r.body["payload"], q);
  EXPECT_EQ(r.body["total"], 11);
  EXPECT_EQ(r.body["listings"].size(), 11u);  // all 11 matches: the default result count is 12
  EXPECT_EQ(r.body["summary"]["count"], 11);
  // The currency names of the cache folder reach the summary.
  EXPECT_EQ(r.body["summary"]["currency"], "alch");
  EXPECT_EQ(r.body["summary"]["min_text"], "1 " + app_->rates()->NamesZh.at("alch"));
  EXPECT_NE(r.body["url"].get<std::string>().find("/trade2/search/poe2/"), std::string::npos);
  // The search changes no settings and no item state.
  EXPECT_EQ(app_->lastText(), "");
  EXPECT_TRUE(app_->settings().Leagues.empty());
}

TEST_F(RoutesTest, SearchWithAmountsNearTheLargestDoubleAnswersAFiniteMedian) {
  // Two listings whose sum overflows a double: the median once came out infinite, the reply
  // could not be written and the route answered 200 with an empty body.
  sites().intl.onPrefix(testsupport::kFetchPrefix, [](const testsupport::RecordedRequest&) {
    const std::string listing = R"({"id":"a","listing":{"price":{"amount":1.7e308,"currency":"exalted"}},"item":{}})";
    return Reply::json(R"({"result":[)" + listing + "," + listing + "]}");
  });
  Reply2 r = post("/api/search", {{"text", testsupport::readItemText(kRare)}, {"league", "Standard"}});
  ASSERT_EQ(r.status, 200);
  ASSERT_FALSE(r.raw.empty());
  EXPECT_EQ(r.body["summary"]["median"], 1.7e308) << r.raw;
  EXPECT_EQ(r.body["summary"]["min"], 1.7e308);
}

TEST_F(RoutesTest, SearchUsesThePageRowsAsSent) {
  struct Case {
    const char* name;
    json::Value rows;
    json::Value filters;
  };
  const json::Value id = "explicit.stat_3299347043";
  const Case cases[] = {
      {"no rows", json::Value::array(), json::Value::array()},
      {"text bounds", json::Value::array({{{"stat_id", id}, {"enabled", true}, {"min", "12"}, {"max", ""}}}),
       json::Value::array({{{"id", id}, {"value", {{"min", 12}}}}})},
      {"enabled as text", json::Value::array({{{"stat_id", id}, {"enabled", "true"}, {"min", 5}}}),
       json::Value::array()},
      {"not an object", json::Value::array({7, nullptr}), json::Value::array()},
      {"blank min, number max",
       json::Value::array({{{"stat_id", id}, {"enabled", true}, {"min", "  "}, {"max", 2.555}}}),
       json::Value::array({{{"id", id}, {"value", {{"max", 2.56}}}}})},
      // Too large to round at two decimals: sent as typed, not reported as a bad site reply.
      {"huge typed bound", json::Value::array({{{"stat_id", id}, {"enabled", true}, {"min", "1e307"}}}),
       json::Value::array({{{"id", id}, {"value", {{"min", 1e307}}}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply2 r = post("/api/search", {{"text", testsupport::readItemText(kRare)}, {"league", "Standard"}, {"rows", c.rows}});
    ASSERT_EQ(r.status, 200);
    EXPECT_FALSE(r.body.contains("error")) << r.raw;
    // The query of the reply: a case that makes the query of an earlier one is answered from
    // the result cache without a new post.
    EXPECT_EQ(r.body["payload"]["query"]["stats"][0]["filters"], c.filters);
  }
}

// A repeated search within five minutes is answered from the result cache: the same reply with
// "age_s" and "cached" in front, nothing sent to the site. The first reply has neither key.
TEST_F(RoutesTest, RepeatedSearchIsAnsweredFromTheCache) {
  const json::Value body = {{"text", testsupport::readItemText(kRare)}, {"league", "Standard"}};
  Reply2 fresh = post("/api/search", body);
  ASSERT_EQ(fresh.status, 200);
  ASSERT_TRUE(fresh.body.contains("listings")) << fresh.raw;
  EXPECT_FALSE(fresh.body.contains("cached"));
  EXPECT_FALSE(fresh.body.contains("age_s"));
  const int sent = sites().intl.requestCount();

  Reply2 cached = post("/api/search", body);
  EXPECT_EQ(sites().intl.requestCount(), sent);
  ASSERT_EQ(cached.raw.rfind(R"({"age_s":0,"cached":true,)", 0), 0u) << cached.raw.substr(0, 80);
  EXPECT_EQ("{" + cached.raw.substr(std::string(R"({"age_s":0,"cached":true,)").size()), fresh.raw);
}

TEST_F(RoutesTest, SearchNeedsItemText) {
  for (const json::Value& b : {json::Value::object(), json::Value{{"text", ""}}, json::Value{{"text", true}}}) {
    Reply2 r = post("/api/search", b);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, json::Value::object({{"error", "尚未載入物品。"}}));
  }
  EXPECT_EQ(sites().intl.requestCount(), 0);
}

TEST_F(RoutesTest, TradeFailuresAre200RepliesWithTheLink) {
  sites().intl.on(kSearchPrefix + "Standard", [](const testsupport::RecordedRequest&) {
    Reply r = Reply::json(R"({"error":{"code":3,"message":"Rate limit exceeded"}})", 429);
    r.headers = testsupport::readHeaderFile("search.429.synthesised.txt");
    return r;
  });
  const json::Value body = {{"text", testsupport::readItemText(kRare)}, {"league", "Standard"}, {"rows", json::Value::array()}};
  Reply2 r = post("/api/search", body);
  ASSERT_EQ(r.status, 200);
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"error", "kind", "retry_after", "url"}));
  EXPECT_EQ(r.body["kind"], "rate_limit");
  EXPECT_EQ(r.body["retry_after"], 60);
  const json::Value query = postedQuery("Standard");
  EXPECT_EQ(r.body["url"], trade::TradeURL(sites().intl.origin(), "Standard", "", &query));

  // Blocked now: the next search fails before it reaches the site, still with a link.
  const int sent = sites().intl.requestCount();
  Reply2 again = post("/api/search", body);
  EXPECT_EQ(again.body["kind"], "rate_limit");
  EXPECT_GT(again.body["retry_after"].get<int>(), 0);
  EXPECT_EQ(again.body["url"], r.body["url"]);
  EXPECT_EQ(sites().intl.requestCount(), sent);
}

TEST_F(RoutesTest, UnidentifiedUniqueIsSearchedByItsBaseType) {
  const std::string text = testsupport::readItemText("zh/jewel-unique-unid-sapphire.txt");
  for (const char* server : {"intl_en", "tw"}) {
    SCOPED_TRACE(server);
    Reply2 p = post("/api/parse", {{"text", text}, {"server", server}});
    ASSERT_EQ(p.status, 200);
    EXPECT_EQ(p.body["warnings"], json::Value::array());
    Reply2 r = post("/api/search", {{"text", text}, {"server", server}, {"league", "Standard"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_FALSE(r.body.contains("error")) << r.raw;
    const json::Value& q = r.body["payload"]["query"];
    EXPECT_FALSE(q.contains("name"));
    EXPECT_EQ(q["type"], std::string(server) == "tw" ? "藍寶石" : "Sapphire");
  }
}

}  // namespace

// What a page of another site can make the player's browser send: no-cors GETs (<img>,
// <script>) without an Origin but with Sec-Fetch-Site, form posts, and malformed headers. None
// may reach the trade site or the settings; a local client without browser headers still works.
TEST_F(RoutesTest, CrossSiteRequestsReachNeitherTheSiteNorTheSettings) {
  const std::string own = "127.0.0.1:" + std::to_string(server_->port());
  const std::string search = *json::encode(json::Value::object(
      {{"text", testsupport::readItemText(kRare)}, {"league", "Standard"}}));
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    const char* type;
    int status;
  };
  const Case cases[] = {
      {"img of the leagues", "GET", "/api/leagues?refresh=1", {{"Sec-Fetch-Site", "cross-site"}}, "", "", 403},
      {"script from a sibling site", "GET", "/api/leagues?refresh=1", {{"Sec-Fetch-Site", "same-site"}}, "", "", 403},
      {"img of the event stream", "GET", "/api/events", {{"Sec-Fetch-Site", "cross-site"}}, "", "", 403},
      {"form post of a search", "POST", "/api/search", {{"Sec-Fetch-Site", "cross-site"}}, search, "text/plain", 403},
      {"search as text", "POST", "/api/search", {}, search, "text/plain", 415},
      {"search by GET", "GET", "/api/search", {}, "", "", 405},
      {"settings by GET", "GET", "/api/settings?server=tw", {}, "", "", 405},
      {"parse by GET", "GET", "/api/parse", {}, "", "", 405},
      {"empty Origin", "POST", "/api/settings", {{"Origin", ""}}, R"({"server":"tw"})", "application/json", 403},
      {"two Origins", "POST", "/api/settings",
       {{"Origin", "http://" + own}, {"Origin", "http://attacker.example"}}, R"({"server":"tw"})", "application/json", 400},
      {"two Hosts", "POST", "/api/search", {{"Host", own}, {"Host", "attacker.example"}}, search, "application/json", 400},
  };
  for (const auto& c : cases) {
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.headers = c.headers;
    if (!c.body.empty()) {
      req.body = c.body;
      req.set_header("Content-Type", c.type);
    }
    auto r = cli_->send(req);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
  }
  EXPECT_EQ(sites().intl.requestCount(), 0) << "nothing sent to the trade site";
  EXPECT_EQ(sites().tw.requestCount(), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/config.json")) << "nothing saved";
  EXPECT_EQ(app_->settings().Server, "intl_en");
  EXPECT_EQ(app_->subscriberCount(), 0u);

  // The page itself (same-origin), an address opened from the shell (none) and plain clients.
  for (const char* site : {"same-origin", "none", "Same-Origin"}) {
    auto r = cli_->Get("/api/leagues?refresh=1", {{"Sec-Fetch-Site", site}});
    ASSERT_TRUE(r) << site;
    EXPECT_EQ(r->status, 200) << site;
  }
  EXPECT_EQ(sites().intl.requestCount(kLeaguesPath), 3);
  EXPECT_EQ(post("/api/search", *json::parseStrict(search).value).status, 200);
  EXPECT_EQ(sites().intl.requestCount(kSearchPrefix + "Standard"), 1);
  EXPECT_EQ(post("/api/settings", {{"server", "tw"}}).status, 200);
  EXPECT_EQ(app_->settings().Server, "tw");
}
