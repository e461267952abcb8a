/*
 * Tests how an app::App loads and saves its settings, queues events for its subscribers and hands
 * out trade clients. The fixture gives each test a temporary folder, and newApp() builds an App on
 * it. Settings are read when the App is made, so a test that needs a config.json must write it
 * first; changes reach the disk through updateSettings or SetWatch. Results are judged by encoded
 * settings, by the raw text of the file, or by what a drained queue holds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/config.h"
#include "app/startup.h"
#include "store/files.h"
#include "support/temp_folder.h"
#include "trade/server_table.h"

namespace fs = std::filesystem;

namespace {

// A fresh cache folder per test, so no test sees another's config.json.
class CacheDirTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
  // folder path, where path() would yield "/config.json".
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  // The App of this folder, on the official sites (no test here reaches them).
  std::unique_ptr<app::App> newApp() const { return app::NewApp(dir_, trade::makeServerTable(), nullptr); }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  void writeConfigFile(const std::string& text) const {
    // The temporary stream is closed at the end of the statement, so the text is on disk before an
    // App reads it. Binary mode keeps line endings as given, which the byte-for-byte comparisons
    // need on Windows.
    std::ofstream(path("config.json"), std::ios::binary) << text;
  }
  std::string readConfigFile() const {
    return store::readFile(path("config.json")).value_or("<missing>");
  }
  // Must stay declared before dir_: members are initialised in declaration order, and dir_ takes
  // its path from this one. It also has to live as long as the test uses the folder.
  testsupport::TempFolder cache_{"orrelin-app-"};
  const std::string dir_ = cache_.path();
};

using ConfigFile = CacheDirTest;

// Builds an expected Config as the defaults plus the edits of one case. The parameter is a plain
// function pointer, so only lambdas without captures can be passed.
app::Config withDefaults(void (*edit)(app::Config&)) {
  app::Config c = app::defaultConfig;
  edit(c);
  return c;
}

TEST_F(ConfigFile, MissingFileKeepsDefaultsAndWritesNothing) {
  auto a = newApp();
  // Configs are compared through their encoded text, which covers every member that is saved and
  // shows both versions when they differ.
  EXPECT_EQ(app::encodeConfig(a->settings()), app::encodeConfig(app::defaultConfig));
  EXPECT_FALSE(fs::exists(path("config.json")));
}

TEST_F(ConfigFile, EdgeCases) {
  struct Case {
    const char* name;
    std::string file;
    app::Config want;
  };
  // A file that counts for nothing leaves every default, auto_search (true) included.
  const app::Config defaults = app::defaultConfig;
  // A usable file without "auto_search" turns automatic search off.
  const app::Config usable = withDefaults([](app::Config& c) { c.AutoSearch = false; });
  // A case that expects defaults although its file lacks "auto_search" proves that the whole file
  // was rejected. With {"server":"tw","min_roll_percent":1.5}, skipping just the bad number would
  // leave Server "tw" and AutoSearch false. Where the file does say "auto_search":true, the case
  // shows a single value falling back, as with the server "eu".
  const Case cases[] = {
      {"full file", R"({"server":"tw","leagues":{"tw":"Dawn"},"auto_watch_clipboard":true,"auto_search":true,
          "status":"any","min_roll_percent":70,"result_count":20,"always_on_top":true})",
       withDefaults([](app::Config& c) {
         // AlwaysOnTop is not set here although the file says true: the value is never taken over,
         // yet a wrongly typed one still rejects the file, as a later case shows.
         c.Server = "tw";
         c.Leagues = {{"tw", "Dawn"}};
         c.Watch = true;
         c.Status = "any";
         c.MinPercent = 70;
         c.ResultCount = 20;
       })},
      {"server differs in case", R"({"server":"TW","auto_search":true})", defaults},
      {"member name differs in case", R"({"SERVER":"tw","Auto_Search":true})",
       withDefaults([](app::Config& c) { c.Server = "tw"; })},
      {"exact member name preferred", R"({"Server":"tw","server":"intl_en","auto_search":true})", defaults},
      {"wrongly typed member in another case", R"({"server":"tw","SERVER":1,"auto_search":true})", defaults},
      {"unknown server", R"({"server":"eu","auto_search":true})", defaults},
      {"result_count as text", R"({"server":"tw","result_count":"12","auto_search":true})", defaults},
      {"fraction for an integer", R"({"server":"tw","min_roll_percent":1.5})", defaults},
      {"integral fraction for an integer", R"({"server":"tw","min_roll_percent":85.0})", defaults},
      {"exponent for an integer", R"({"server":"tw","result_count":1e2})", defaults},
      {"integer out of range", R"({"server":"tw","result_count":9223372036854775808})", defaults},
      {"bool as text", R"({"server":"tw","auto_search":"true"})", defaults},
      {"always_on_top of the wrong type", R"({"server":"tw","always_on_top":1})", defaults},
      {"leagues of the wrong type", R"({"server":"tw","leagues":["Dawn"]})", defaults},
      {"league of the wrong type", R"({"server":"tw","leagues":{"tw":3}})", defaults},
      {"malformed JSON", R"({"server":"tw",})", defaults},
      {"trailing text", R"({"server":"tw"} x)", defaults},
      {"top-level array", R"(["tw"])", defaults},
      {"empty file", "", defaults},
      {"top-level null decodes as an empty record", "null", usable},
      {"empty object", "{}", usable},
      {"zero and negative percent", R"({"min_roll_percent":0,"result_count":-3,"auto_search":true})", defaults},
      {"no upper bound", R"({"min_roll_percent":150,"result_count":500,"auto_search":true})",
       withDefaults([](app::Config& c) {
         // Values below 1 fall back to the defaults, as the case above shows with 0 and -3, but
         // large ones pass unclamped.
         c.MinPercent = 150;
         c.ResultCount = 500;
       })},
      {"empty status", R"({"status":"","auto_search":true})", defaults},
      {"any other status taken", R"({"status":"securable","auto_search":true})",
       withDefaults([](app::Config& c) { c.Status = "securable"; })},
      {"null leagues", R"({"leagues":null,"auto_search":true})", defaults},
      {"null members are as absent", R"({"server":null,"min_roll_percent":null,"auto_search":true})", defaults},
      {"null league value", R"({"leagues":{"tw":null},"auto_search":true})",
       withDefaults([](app::Config& c) { c.Leagues = {{"tw", ""}}; })},
      {"always_on_top never read", R"({"always_on_top":true,"auto_search":true})", defaults},
      // Files written before pseudo_rows existed keep the pseudo totals on.
      {"pseudo_rows off", R"({"pseudo_rows":false,"auto_search":true})",
       withDefaults([](app::Config& c) { c.PseudoRows = false; })},
      {"pseudo_rows as text", R"({"pseudo_rows":"false","auto_search":true})", defaults},
      {"unknown members ignored", R"({"theme":"dark","auto_search":true,"extra":[1,{}]})", defaults},
      // advanced_copy came after files were written without it: missing or null keeps its default.
      {"advanced_copy off", R"({"auto_search":true,"advanced_copy":false})",
       withDefaults([](app::Config& c) { c.AdvancedCopy = false; })},
      {"advanced_copy null", R"({"auto_search":true,"advanced_copy":null})", defaults},
      {"advanced_copy as text", R"({"server":"tw","advanced_copy":"false"})", defaults},
  };
  // The cases share one folder, so each pass overwrites config.json and makes a new App to load
  // it. Nothing is saved in between, hence the file must still hold the exact text of its case.
  for (const auto& c : cases) {
    writeConfigFile(c.file);
    auto a = newApp();
    EXPECT_EQ(app::encodeConfig(a->settings()), app::encodeConfig(c.want)) << c.name;
    EXPECT_EQ(readConfigFile(), c.file) << c.name << ": loading must not rewrite the file";
  }
}

TEST_F(ConfigFile, SaveFormatIsExact) {
  auto a = newApp();
  // An edit that changes nothing still writes the file, which did not exist before this call.
  a->updateSettings([](app::Config&) {});
  EXPECT_EQ(readConfigFile(),
            "{\n"
            "  \"server\": \"intl_en\",\n"
            "  \"leagues\": {},\n"
            "  \"auto_watch_clipboard\": false,\n"
            "  \"auto_search\": true,\n"
            "  \"status\": \"online\",\n"
            "  \"min_roll_percent\": 85,\n"
            "  \"result_count\": 12,\n"
            "  \"pseudo_rows\": true,\n"
            "  \"always_on_top\": false,\n"
            "  \"advanced_copy\": true\n"
            "}");

  a->updateSettings([](app::Config& cfg) {
    cfg.Server = "tw";
    cfg.Leagues = {{"tw", "Rise <&> of"}, {"intl_en", "Standard"}};
    cfg.Status = "any";
    cfg.AlwaysOnTop = true;
    cfg.AdvancedCopy = false;
  });
  EXPECT_EQ(readConfigFile(),
            "{\n"
            "  \"server\": \"tw\",\n"
            "  \"leagues\": {\n"
            "    \"intl_en\": \"Standard\",\n"
            "    \"tw\": \"Rise \\u003c\\u0026\\u003e of\"\n"
            "  },\n"
            "  \"auto_watch_clipboard\": false,\n"
            "  \"auto_search\": true,\n"
            "  \"status\": \"any\",\n"
            "  \"min_roll_percent\": 85,\n"
            "  \"result_count\": 12,\n"
            "  \"pseudo_rows\": true,\n"
            "  \"always_on_top\": true,\n"
            "  \"advanced_copy\": false\n"
            "}");
  // The save goes by way of a ".tmp" file, which must not be left behind once it has succeeded.
  EXPECT_FALSE(fs::exists(path("config.json.tmp")));
}

// AlwaysOnTop lasts only for the session: it is written as set, but a load ignores it. Here the
// file starts with true, the first App holds false, and its save therefore writes false.
TEST_F(ConfigFile, SaveRoundTripsExceptAlwaysOnTop) {
  writeConfigFile(R"({"server":"tw","leagues":{"tw":"聯盟"},"auto_watch_clipboard":true,"auto_search":false,
      "status":"any","min_roll_percent":60,"result_count":7,"always_on_top":true})");
  auto a = newApp();
  a->updateSettings([](app::Config&) {});
  auto b = newApp();
  // Compares the first App's settings with those reloaded from its own save, so a member lost or
  // altered on the way to disk and back shows up, the non-ASCII league name included.
  EXPECT_EQ(app::encodeConfig(b->settings()), app::encodeConfig(a->settings()));
  EXPECT_FALSE(b->settings().AlwaysOnTop);
  EXPECT_NE(readConfigFile().find("\"always_on_top\": false"), std::string::npos);
}

TEST_F(ConfigFile, FailedSaveLeavesTheOldFile) {
  const std::string old = R"({"server":"tw","auto_search":true})";
  writeConfigFile(old);
  auto a = newApp();
  // Made after the App has loaded, so only the save is hindered. A directory holding the name
  // stops a file from being opened there, which is a simple way to force the failure.
  fs::create_directory(path("config.json.tmp"));  // the ".tmp" file cannot be created
  const app::Config after = a->updateSettings([](app::Config& cfg) { cfg.Server = "intl_en"; });
  EXPECT_EQ(readConfigFile(), old);
  // The returned copy carries the change even though it could not be saved.
  EXPECT_EQ(after.Server, "intl_en");
  EXPECT_EQ(a->settings().Server, "intl_en") << "the settings in memory stay as changed";
}

TEST_F(ConfigFile, UndecodableFileIsKeptAsBadBeforeTheFirstSave) {
  // The quoted "25" is what makes this file undecodable; it is otherwise well-formed JSON, with a
  // league name worth keeping.
  const std::string players = R"({"server":"tw","leagues":{"tw":"Mine"},"result_count":"25"})";
  writeConfigFile(players);
  // An older kept file is already in place, so the test also shows that the newer rejected one
  // replaces it.
  std::ofstream(path("config.json.bad"), std::ios::binary) << "an older bad file";
  auto a = newApp();
  EXPECT_EQ(app::encodeConfig(a->settings()), app::encodeConfig(app::defaultConfig));
  EXPECT_TRUE(a->configRejected());
  EXPECT_EQ(readConfigFile(), players) << "untouched until a save";

  // The first save has to put the rejected text aside before writing config.json, or the player's
  // own file would be lost.
  a->updateSettings([](app::Config& cfg) { cfg.Status = "any"; });
  EXPECT_EQ(store::readFile(path("config.json.bad")), players) << "the newest bad file, whole";
  EXPECT_EQ(readConfigFile(), app::encodeConfig(a->settings(), 2));
  EXPECT_FALSE(a->configRejected());
  // A second save must not repeat the copying: config.json now holds the App's own output, which
  // would overwrite the player's text in the ".bad" file.
  a->SetWatch(true);
  EXPECT_EQ(store::readFile(path("config.json.bad")), players) << "later saves leave it alone";

  // A file that decodes, or none at all, is never kept aside.
  fs::remove(path("config.json.bad"));
  // By now config.json is the file saved above, so this App loads one that decodes.
  auto good = newApp();
  EXPECT_FALSE(good->configRejected());
  good->SetWatch(false);
  EXPECT_FALSE(fs::exists(path("config.json.bad")));

  const std::string msg = app::rejectedConfigMessage(path("config.json"));
  EXPECT_NE(msg.find(path("config.json") + ".bad"), std::string::npos) << msg;
  EXPECT_EQ(msg.back(), '\n');
}

using AppEvents = CacheDirTest;

// Takes everything queued so far without waiting. That is enough because these tests broadcast on
// the same thread, before they drain.
std::vector<std::string> drain(const app::Subscriber& q) {
  std::vector<std::string> out;
  while (auto e = q->pop(std::chrono::milliseconds(0))) out.push_back(*e);
  return out;
}

TEST_F(AppEvents, FullQueueKeepsTheFirstSixteenForThatStreamOnly) {
  auto a = newApp();
  auto slow = a->subscribe();
  auto fast = a->subscribe();
  std::vector<std::string> fastSeen;
  // Four events more than a queue holds: slow keeps n = 0 to 15 and loses 16 to 19, the newest.
  // fast is emptied after each broadcast, so it never fills and sees all 20.
  for (int i = 0; i < 20; ++i) {
    a->broadcast(json::Value::object({{"type", "notice"}, {"n", i}}));
    for (auto& e : drain(fast)) fastSeen.push_back(e);
  }
  auto got = drain(slow);
  // Fatal on purpose, since front() and back() below need a vector that is not empty.
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got.front(), R"({"n":0,"type":"notice"})");
  EXPECT_EQ(got.back(), R"({"n":15,"type":"notice"})");
  EXPECT_EQ(fastSeen.size(), 20u);
}

TEST_F(AppEvents, EventIsOneLineOfCompactJson) {
  auto a = newApp();
  auto q = a->subscribe();
  a->broadcast(json::Value::object({{"type", "notice"}, {"message", "a\nb<"}}));
  auto got = drain(q);
  ASSERT_EQ(got.size(), 1u);
  // In the raw literal \n is a backslash and an n: the line break in the message must be escaped,
  // or the event would span two lines. Members come out in key order, "message" before "type".
  EXPECT_EQ(got[0], R"({"message":"a\nb\u003c","type":"notice"})");
}

TEST_F(AppEvents, UnsubscribedQueueGetsNothing) {
  auto a = newApp();
  a->broadcast(json::Value::object({{"type", "notice"}}));  // no stream open: dropped
  auto q = a->subscribe();
  EXPECT_EQ(a->subscriberCount(), 1u);
  a->unsubscribe(q);
  EXPECT_EQ(a->subscriberCount(), 0u);
  a->broadcast(json::Value::object({{"type", "notice"}}));
  // q is still held here, so it can be drained after leaving the App. Being empty, it shows both
  // that the event sent before subscribing was not replayed and that the one after unsubscribing
  // was not delivered.
  EXPECT_TRUE(drain(q).empty());
}

TEST_F(AppEvents, SetWatchSavesAndBroadcastsEvenWhenUnchanged) {
  auto a = newApp();
  auto q = a->subscribe();
  // Watching is already off by default, so this call changes nothing. No config.json exists yet
  // either, so finding the member in the file proves that the call saved.
  a->SetWatch(false);
  EXPECT_FALSE(a->WatchEnabled());
  EXPECT_NE(readConfigFile().find("\"auto_watch_clipboard\": false"), std::string::npos);
  a->SetWatch(true);
  EXPECT_TRUE(a->WatchEnabled());
  EXPECT_NE(readConfigFile().find("\"auto_watch_clipboard\": true"), std::string::npos);
  auto got = drain(q);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], R"({"enabled":false,"type":"watch"})");
  EXPECT_EQ(got[1], R"({"enabled":true,"type":"watch"})");
}

using AppClients = CacheDirTest;

TEST_F(AppClients, OneClientPerServerKeyAndUnknownKeysMeanIntl) {
  auto a = newApp();
  EXPECT_EQ(a->clientCount(), 0u);
  std::vector<std::shared_ptr<trade::TradeClient>> got(8);
  std::vector<std::thread> threads;
  // Eight threads ask for the same key at once, to provoke a double creation. Each writes only its
  // own slot of a vector sized beforehand, and all are joined before the slots are read, so the
  // test itself needs no lock.
  for (std::size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = a->client("tw"); });
  for (auto& t : threads) t.join();
  for (const auto& c : got) EXPECT_EQ(c, got[0]) << "made once, whoever asks first";
  EXPECT_EQ(got[0]->server(), "tw");
  EXPECT_EQ(got[0]->apiLang(), "zh");

  auto intl = a->client("intl_en");
  // Keys are matched exactly: "TW" is not "tw" and gets the intl_en client, the same object rather
  // than an equal one, as do "" and "eu". That leaves two clients in all.
  EXPECT_EQ(a->client("TW"), intl);
  EXPECT_EQ(a->client(""), intl);
  EXPECT_EQ(a->client("eu"), intl);
  EXPECT_EQ(intl->apiLang(), "en");
  EXPECT_EQ(a->clientCount(), 2u) << "unknown keys add no entry";
}

}  // namespace
