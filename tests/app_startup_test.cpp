// Start-up: the server table and the cache folder read once from the environment, the currency
// names read from the cache folder, and the App with its server made from them.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "app/startup.h"
#include "support/data_files.h"
#include "support/env_guard.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using testsupport::EnvGuard;

TEST(StartupServerTable, OriginsFromTheEnvironment) {
  struct Case {
    const char* name;
    const char* intl;  // null: unset
    const char* tw;
    std::string wantIntl, wantTw;
  };
  const Case cases[] = {
      {"unset", nullptr, nullptr, "https://www.pathofexile.com", "https://pathofexile.tw"},
      {"empty counts as unset", "", "", "https://www.pathofexile.com", "https://pathofexile.tw"},
      {"replaced, trailing slashes dropped", "http://127.0.0.1:9/", "http://127.0.0.1:8//", "http://127.0.0.1:9",
       "http://127.0.0.1:8"},
      {"one of the two", nullptr, "http://mirror.example", "https://www.pathofexile.com", "http://mirror.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard env;
    // A null from the case goes straight through and means unset, so a value in the developer's
    // own shell cannot stand in for the default origin.
    env.set("ORRELIN_TRADE_ORIGIN_INTL", c.intl);
    env.set("ORRELIN_TRADE_ORIGIN_TW", c.tw);
    const trade::ServerTable table = app::serverTableFromEnvironment();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("intl_en").Host, c.wantIntl);
    // The language is the same in all four cases: replacing an origin changes the host and nothing
    // else in the entry.
    EXPECT_EQ(table.at("intl_en").APILang, "en");
    EXPECT_EQ(table.at("tw").Host, c.wantTw);
    EXPECT_EQ(table.at("tw").APILang, "zh");
  }
}

TEST(StartupCurrencyNames, ReadFromTheCacheFolderOnlyWhenBothFilesDecode) {
  struct Case {
    const char* name;
    bool en;
    const char* zhBytes;  // null: no Chinese file; "real": the real one
    bool named;
  };
  const Case cases[] = {
      {"both real files", true, "real", true},
      {"only English", true, nullptr, false},
      {"Chinese not JSON", true, "{\"result\": [", false},
      {"Chinese not an object", true, "[1, 2]", false},
      {"only Chinese", false, "real", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder cache("orrelin-startup-");
    if (c.en) cache.write("static_en.json", testsupport::readTradeFile("static_en.json"));
    if (c.zhBytes) {
      // Turning the pointer into a std::string makes == compare the text rather than the
      // addresses. Anything other than "real" is written to the file as it stands.
      const std::string zh = std::string(c.zhBytes) == "real" ? testsupport::readTradeFile("static_zh.json") : c.zhBytes;
      cache.write("static_zh.json", zh);
    }
    const auto rates = app::loadCurrencyRates(cache.path());
    // Missing or broken name files still give a rates object, with its one ToExalted entry; only
    // the names depend on the files.
    ASSERT_TRUE(rates);
    EXPECT_EQ(rates->ToExalted.size(), 1u);
    // The two name maps are filled together or not at all. In "only English" the English file is
    // good, yet named is false, so NamesEn must be empty too.
    EXPECT_EQ(rates->NamesEn.empty(), !c.named);
    EXPECT_EQ(rates->NamesZh.empty(), !c.named);
    if (c.named) {
      EXPECT_EQ(rates->NamesZh.at("divine"), "神聖石");
    }
  }
}

TEST(Startup, MakesTheCacheFolderAndServesTheAppFromTheEnvironment) {
  testsupport::TempFolder root("orrelin-startup-");
  const std::string cacheDir = root.file("a/b");  // made with its parent
  EnvGuard env;
  env.set("ORRELIN_CACHE_DIR", cacheDir.c_str());
  env.set("ORRELIN_TRADE_ORIGIN_INTL", "http://127.0.0.1:9");
  // Left unset on purpose: the Taiwan host below must come from the default while the
  // international one is replaced.
  env.set("ORRELIN_TRADE_ORIGIN_TW", nullptr);

  // The environment has to be complete before this call, since the folder and both origins are
  // taken from it here.
  app::Started started = app::Start();
  // Stops the test here on failure, because the lines below dereference both server and app.
  ASSERT_TRUE(started.server) << started.error;
  EXPECT_TRUE(fs::is_directory(cacheDir));
  EXPECT_EQ(started.app->cacheDir(), cacheDir);
  EXPECT_EQ(started.app->servers().at("intl_en").Host, "http://127.0.0.1:9");
  EXPECT_EQ(started.app->servers().at("tw").Host, "https://pathofexile.tw");
  EXPECT_EQ(started.app->client("intl_en")->host(), "http://127.0.0.1:9");
  EXPECT_EQ(started.app->client("tw")->cacheDir(), cacheDir);
  ASSERT_TRUE(started.app->rates());
  EXPECT_TRUE(started.app->rates()->NamesEn.empty()) << "no name files in a new cache folder";
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // port open.
  EXPECT_EQ(started.server->baseURL().rfind("http://127.0.0.1:", 0), 0u);
  started.server->stop();

  // A settings change lands in that folder.
  started.app->SetWatch(true);
  // Checked right after SetWatch returns, so the setting must be on disk by then, even with the
  // server stopped.
  EXPECT_TRUE(fs::exists(fs::path(cacheDir) / "config.json"));
}

#if !defined(_WIN32)
TEST(Startup, SpecialFilesInTheCacheFolderCountAsUnreadable) {
  // config.json a FIFO (no writer ever comes) and the currency names linked to /dev/zero: start-up
  // must neither wait for the FIFO nor read without end, and goes on with the defaults.
  testsupport::TempFolder cache("orrelin-startup-special-");
  // The owner may read and write it, so it is the kind of file, not its permissions, that makes it
  // unreadable. Opening a FIFO for reading normally blocks until a writer opens it.
  ASSERT_EQ(::mkfifo(cache.file("config.json").c_str(), 0600), 0);
  // The link leads to a device that yields zero bytes and never reports an end of file.
  fs::create_symlink("/dev/zero", cache.file("static_en.json"));
  ASSERT_EQ(::mkfifo(cache.file("static_zh.json").c_str(), 0600), 0);
  EnvGuard env;
  env.set("ORRELIN_CACHE_DIR", cache.path().c_str());
  // Start runs on its own thread so that the wait can time out. A deferred task would make
  // wait_for return deferred, never ready.
  auto started = std::async(std::launch::async, [] { return app::Start(); });
  // A bound that only a hang misses; start-up takes milliseconds.
  ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "start-up hangs";
  app::Started s = started.get();
  ASSERT_TRUE(s.server) << s.error;
  // Comparing the encoded texts covers every setting that is written out, without naming each one
  // here.
  EXPECT_EQ(app::encodeConfig(s.app->settings()), app::encodeConfig(app::defaultConfig));
  EXPECT_FALSE(s.app->configRejected()) << "unreadable is not undecodable: nothing to keep aside";
  ASSERT_TRUE(s.app->rates());
  EXPECT_TRUE(s.app->rates()->NamesEn.empty());
  s.server->stop();
}
#endif

}  // namespace
