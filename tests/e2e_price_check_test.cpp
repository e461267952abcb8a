// The price check through the HTTP API of the running program: the real binary as a child
// process, its trade sites replaced by fake sites in this test process. Real item texts go to
// /api/parse and /api/search; the test checks what the program answers and what the sites got.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "item/names.h"
#include "item/parser.h"
#include "json/json.h"
#include "support/temp_folder.h"
#include "support/trade_sites.h"
#include "trade/listing.h"
#include "trade/query.h"

extern char** environ;

namespace fs = std::filesystem;
using testsupport::FakeTradeSite;
using testsupport::RecordedRequest;
using testsupport::Reply;
using namespace std::chrono_literals;

namespace {

using testsupport::kFetchPrefix;
using testsupport::kSearchPrefix;
using testsupport::kZhRareAmuletFracturedDesecrated;

// The program as a child process. Its first line on standard output is the page's URL; the
// destructor stops it with SIGTERM (SIGKILL when it does not end) and waits for it, so every
// way out of a test ends it. Should this process die first, the child gets SIGKILL.
class Program {
 public:
  Program(const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string kv = *e;
      const auto eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : all) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = ORRELIN_BINARY;
    char* argv[] = {path.data(), nullptr};

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec: the test process has threads.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    if (pid_ < 0) return;
    readFirstLine(20s);
  }
  ~Program() { stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // "http://127.0.0.1:PORT/", or empty when the program gave no URL in time.
  const std::string& url() const { return url_; }
  int port() const {
    const auto colon = url_.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(url_.c_str() + colon + 1);
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (!waitFor(10s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

 private:
  void readFirstLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string got;
    while (got.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
      char buf[256];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return;
      got.append(buf, static_cast<std::size_t>(n));
    }
    url_ = got.substr(0, got.find('\n'));
  }

  bool waitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
      usleep(10000);
    }
    return false;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string url_;
};

struct Answer {
  int status = 0;
  json::Value body;
  std::string raw;
};

class E2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    sites_.resetWithRealFetches();
    ASSERT_FALSE(cache_.path().empty());
    // The currency names, as the program keeps them in its cache folder.
    for (const char* f : {"static_en.json", "static_zh.json"}) cache_.write(f, testsupport::readTradeFile(f));
  }
  void TearDown() override { program_.reset(); }

  testsupport::TradeSites& sites() { return sites_; }

  // Starts the program; the Taiwan origin may be replaced (a port that refuses connections).
  void start(const std::string& twOrigin = "") {
    program_ = std::make_unique<Program>(std::map<std::string, std::string>{
        {"ORRELIN_NO_BROWSER", "1"},
        {"ORRELIN_CACHE_DIR", cache_.path()},
        {"ORRELIN_TRADE_ORIGIN_INTL", sites().intl.origin()},
        {"ORRELIN_TRADE_ORIGIN_TW", twOrigin.empty() ? sites().tw.origin() : twOrigin},
        // Unscripted, the fake site answers the rates path with 404: summaries without rates.
        {"ORRELIN_RATES_ORIGIN", sites().intl.origin()},
    });
    ASSERT_EQ(program_->url().rfind("http://127.0.0.1:", 0), 0u) << "no URL line: " << program_->url();
    cli_ = std::make_unique<httplib::Client>("127.0.0.1", program_->port());
    cli_->set_read_timeout(60, 0);
  }

  Answer post(const std::string& path, const json::Value& body) {
    Answer a;
    auto r = cli_->Post(path, *json::encode(body), "application/json");
    if (!r) return a;
    a.status = r->status;
    a.raw = r->body;
    if (auto v = json::parseStrict(r->body); v.value) a.body = *v.value;
    return a;
  }

  // What the site received for the last search in the league.
  static std::string postedBody(FakeTradeSite& site, const std::string& league) {
    auto req = site.lastRequest(kSearchPrefix + league);
    return req ? req->body : std::string();
  }

  testsupport::TradeSites sites_;
  testsupport::TempFolder cache_{"orrelin-e2e-"};
  std::unique_ptr<Program> program_;
  std::unique_ptr<httplib::Client> cli_;
};

const json::Array& realFetchResults() {
  static const json::Array r =
      json::parseReply(testsupport::readTradeFile("fetch.2026-01.json")).value->at("result").get<json::Array>();
  return r;
}

TEST_F(E2ETest, ParsesRealItemTextsIntoRows) {
  start();
  struct Expect {
    std::string text, statId;
    json::Value min;
    bool enabled;
  };
  struct Case {
    std::string file;
    std::size_t rows;
    std::vector<Expect> first;
  };
  const Case cases[] = {
      {"en/helmet-rare-advanced.txt", 6,
       {{"+74 to maximum Mana", "explicit.stat_1050105434", 62, true},
        {"+128 to Accuracy Rating", "explicit.stat_803737631", 108, true}}},
      {"en/rings-magic-sapphire-ring.txt", 1, {{"+23% to Cold Resistance", "implicit.stat_4220027924", 19, false}}},
      // Chinese text on the international site: matched on the Taiwan stat list.
      {kZhRareAmuletFracturedDesecrated, 7, {{"+35最大生命", "implicit.stat_3299347043", 29, false}}},
      {"en/stackable-currency-currency-swift-alloy.txt", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Answer a = post("/api/parse", {{"text", testsupport::readItemText(c.file)}});
    ASSERT_EQ(a.status, 200) << a.raw;
    const json::Value& rows = a.body["rows"];
    ASSERT_EQ(rows.size(), c.rows) << a.raw;
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(rows[i]["text"], c.first[i].text);
      EXPECT_EQ(rows[i]["stat_id"], c.first[i].statId);
      EXPECT_EQ(rows[i]["min"], c.first[i].min);
      EXPECT_EQ(rows[i]["enabled"], c.first[i].enabled);
    }
  }
  Answer bad = post("/api/parse", {{"text", "Hello from a chat window"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body["error"], "剪貼簿內容不是 PoE 2 物品文字。請在遊戲中把滑鼠移到物品上按 Ctrl+C。");
}

TEST_F(E2ETest, PricesAnEnglishRareOnTheInternationalSite) {
  start();
  const std::string text = testsupport::readItemText("en/helmet-rare-advanced.txt");
  Answer parsed = post("/api/parse", {{"text", text}});
  ASSERT_EQ(parsed.status, 200);
  // The page sends the rows back as it got them, with one bound edited by the user and the
  // rarity row switched off.
  json::Value rows = parsed.body["rows"];
  rows[1]["min"] = "100";
  rows[4]["enabled"] = false;
  Answer a = post("/api/search",
                  {{"text", text}, {"server", "intl_en"}, {"league", "Standard"}, {"status", "securable"}, {"rows", rows}});
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_FALSE(a.body.contains("error")) << a.raw;

  EXPECT_EQ(postedBody(sites().intl, "Standard"),
            R"({"query":{"filters":{"type_filters":{"filters":{"rarity":{"option":"nonunique"}}}},)"
            R"("stats":[{"filters":[{"id":"explicit.stat_1050105434","value":{"min":62}},)"
            R"({"id":"explicit.stat_803737631","value":{"min":100}},)"
            R"({"id":"pseudo.pseudo_total_elemental_resistance","value":{"min":45}}],"type":"and"}],)"
            R"("status":{"option":"securable"},"type":"Druidic Crown"},"sort":{"price":"asc"}})");
  auto req = sites().intl.lastRequest(kSearchPrefix + "Standard");
  EXPECT_EQ(req->header("Content-Type"), "application/json");

  const std::string id = json::parseReply(testsupport::readTradeFile("search.json")).value->at("id");
  EXPECT_EQ(a.body["query_id"], id);
  EXPECT_EQ(a.body["url"], sites().intl.origin() + "/trade2/search/poe2/Standard/" + id);
  EXPECT_EQ(a.body["league"], "Standard");
  EXPECT_EQ(a.body["total"], 11);
  // Written with the keys of every object in ascending order and numbers in their shortest
  // form: the reply reads back and writes again to the same bytes.
  EXPECT_EQ(a.raw, *json::encode(a.body) + "\n");
  // 11 matches, 12 wanted: one fetch of 10 and one of 1.
  ASSERT_EQ(a.body["listings"].size(), 11u);
  for (std::size_t i = 0; i < 11; ++i) {
    // As written on the wire: the number texts of the reply come out as plain numbers.
    const json::Value want = *json::parseStrict(trade::encodeListing(trade::ParseListing(realFetchResults()[i % 10]))).value;
    EXPECT_EQ(a.body["listings"][i], want) << i;
  }
  const json::Value& summary = a.body["summary"];
  EXPECT_EQ(summary["mode"], "same_currency");
  EXPECT_EQ(summary["currency"], "alch");
  EXPECT_EQ(summary["count"], 11);
  EXPECT_EQ(summary["total"], 11);
  EXPECT_EQ(summary["min"], 1);
  // The Chinese currency name of the cache folder's static data, and the regal listings
  // left out of the count.
  const auto zh = json::parseReply(testsupport::readTradeFile("static_zh.json"));
  std::string alch;
  for (const auto& group : zh.value->at("result")) {
    for (const auto& e : group.at("entries")) {
      if (e.value("id", "") == "alch") alch = e.value("text", "");
    }
  }
  ASSERT_FALSE(alch.empty());
  EXPECT_EQ(summary["min_text"], "1 " + alch);
  EXPECT_EQ(summary["note"], "（僅統計以" + alch + "標價的 9 筆）");
  EXPECT_EQ(sites().intl.requestCount(kSearchPrefix + "Standard"), 1);
  EXPECT_EQ(sites().tw.requestCount(kSearchPrefix + "Standard"), 0);
}

TEST_F(E2ETest, PricesChineseItemsOnTheInternationalSiteInEnglish) {
  start();
  // A rare: its base type is put into English, its rows come from the Taiwan stat list.
  const std::string rare = testsupport::readItemText(kZhRareAmuletFracturedDesecrated);
  Answer a = post("/api/search", {{"text", rare}, {"server", "intl_en"}, {"league", "Standard"}});
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_FALSE(a.body.contains("error")) << a.raw;
  const json::Value q = json::parseStrict(postedBody(sites().intl, "Standard")).value.value_or(nullptr);
  EXPECT_EQ(q["query"]["type"], "Bloodstone Amulet");
  EXPECT_FALSE(q["query"].contains("name"));
  const json::Value& filters = q["query"]["stats"][0]["filters"];
  ASSERT_FALSE(filters.empty());
  // Without rows from the page the program matched them itself at 85 percent: the explicit
  // +13 最大魔力 is the first filter that is on.
  EXPECT_EQ(filters[0], json::Value({{"id", "explicit.stat_1050105434"}, {"value", {{"min", 11}}}}));
  EXPECT_EQ(a.body["payload"], q);

  // A unique whose name the tables lack: the parse warns, the search names the type alone.
  const std::string unique = testsupport::readItemText("zh/body-unique-reverie.txt");
  Answer parsed = post("/api/parse", {{"text", unique}, {"server", "intl_en"}});
  EXPECT_EQ(parsed.body["warnings"], json::Value::array({"找不到傳奇「綺夢」的英文名稱。"}));
  Answer u = post("/api/search", {{"text", unique}, {"league", "Standard"}, {"rows", json::Value::array()}});
  ASSERT_FALSE(u.body.contains("error")) << u.raw;
  EXPECT_EQ(postedBody(sites().intl, "Standard"),
            R"({"query":{"stats":[{"filters":[],"type":"and"}],"status":{"option":"online"},)"
            R"("type":"Shaman Mantle"},"sort":{"price":"asc"}})");
}

TEST_F(E2ETest, PricesAnEnglishItemOnTheTaiwanSiteUntranslated) {
  start();
  cli_->set_read_timeout(60, 0);
  auto leagues = cli_->Get("/api/leagues?server=tw");
  ASSERT_TRUE(leagues);
  const json::Value l = json::parseStrict(leagues->body).value.value_or(nullptr);
  EXPECT_EQ(l["server"], "tw");
  const std::string def = l["default"];
  ASSERT_FALSE(def.empty());
  EXPECT_EQ(l["selected"], def);

  const std::string text = testsupport::readItemText("en/rings-magic-sapphire-ring.txt");
  Answer a = post("/api/search", {{"text", text}, {"server", "tw"}});
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_FALSE(a.body.contains("error")) << a.raw;
  EXPECT_EQ(a.body["league"], def);
  // The implicit row is off on a magic item, so the search names the base type alone.
  EXPECT_EQ(postedBody(sites().tw, def),
            R"({"query":{"filters":{"type_filters":{"filters":{"rarity":{"option":"nonunique"}}}},)"
            R"("stats":[{"filters":[],"type":"and"}],"status":{"option":"online"},"type":"Sapphire Ring"},)"
            R"("sort":{"price":"asc"}})");
  EXPECT_EQ(a.body["url"].get<std::string>().rfind(sites().tw.origin() + "/trade2/search/poe2/", 0), 0u);
  EXPECT_EQ(sites().intl.requestCount(kSearchPrefix + def), 0);
}

TEST_F(E2ETest, TradeFailuresReachThePageAsReplies) {
  start();
  const std::string text = testsupport::readItemText("en/helmet-rare-advanced.txt");
  const json::Value search = {{"text", text}, {"league", "Standard"}, {"rows", json::Value::array()}};
  const json::Value query = json::parseStrict(
      R"({"query":{"filters":{"type_filters":{"filters":{"rarity":{"option":"nonunique"}}}},)"
      R"("stats":[{"filters":[],"type":"and"}],"status":{"option":"online"},"type":"Druidic Crown"},)"
      R"("sort":{"price":"asc"}})").value.value();
  const std::string link = trade::TradeURL(sites().intl.origin(), "Standard", "", &query);

  // Bot protection first (a refusal does not block later requests), then the rate limit.
  sites().intl.on(kSearchPrefix + "Standard",
                  Reply::html("<!DOCTYPE html><title>Just a moment...</title>cf-chl", 403));
  Answer cf = post("/api/search", search);
  ASSERT_EQ(cf.status, 200);
  EXPECT_EQ(cf.body, json::Value({{"error",
                                   "官方市集拒絕了程式的請求（可能是 Cloudflare 驗證或暫時封鎖）。"
                                   "請改用「在瀏覽器開啟官方市集」。"},
                                  {"kind", "cloudflare"},
                                  {"retry_after", 0},
                                  {"url", link}}));

  sites().intl.on(kSearchPrefix + "Standard", [](const RecordedRequest&) {
    Reply r = Reply::json(R"({"error":{"code":3,"message":"Rate limit exceeded"}})", 429);
    r.headers = testsupport::readHeaderFile("search.429.synthesised.txt");
    return r;
  });
  Answer rl = post("/api/search", search);
  ASSERT_EQ(rl.status, 200);
  EXPECT_EQ(rl.body, json::Value({{"error", "查詢太頻繁（HTTP 429），官方市集要求等待 60 秒。可改用「在瀏覽器開啟官方市集」。"},
                                  {"kind", "rate_limit"},
                                  {"retry_after", 60},
                                  {"url", link}}));
  EXPECT_EQ(sites().intl.requestCount(kFetchPrefix), 0);
}

TEST_F(E2ETest, NetworkFailureReachesThePageWithTheLink) {
  const std::string refused = testsupport::refusedOrigin();
  start(refused);
  Answer a = post("/api/search", {{"text", testsupport::readItemText("en/helmet-rare-advanced.txt")},
                                  {"server", "tw"},
                                  {"league", "Standard"},
                                  {"rows", json::Value::array()}});
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["kind"], "network");
  EXPECT_EQ(a.body["error"].get<std::string>().rfind("網路連線失敗：", 0), 0u) << a.raw;
  EXPECT_EQ(a.body["retry_after"], 0);
  EXPECT_EQ(a.body["url"].get<std::string>().rfind(refused + "/trade2/search/poe2/Standard?q=%7B%22query%22", 0), 0u);

  // The same program still prices on the other site.
  Answer ok = post("/api/search", {{"text", testsupport::readItemText("en/helmet-rare-advanced.txt")},
                                   {"server", "intl_en"},
                                   {"league", "Standard"},
                                   {"rows", json::Value::array()}});
  EXPECT_FALSE(ok.body.contains("error")) << ok.raw;
  EXPECT_EQ(ok.body["listings"].size(), 11u);
}

}  // namespace
