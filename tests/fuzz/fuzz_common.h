// Shared pieces of the fuzz targets: invariant checks that abort with a message (so libFuzzer
// keeps the input as a crash), and the stat databases of the built-in lists, built once.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.h"
#include "stats/stat_database.h"
#include "trade/builtin_stats.h"
#include "trade/transport.h"

namespace fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "INVARIANT BROKEN: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail (%zu bytes): %.*s\n", detail.size(),
                 static_cast<int>(detail.size() > 2000 ? 2000 : detail.size()), detail.data());
  }
  std::abort();
}

#define FUZZ_CHECK(cond, detail)            \
  do {                                      \
    if (!(cond)) ::fuzz::fail(#cond, detail); \
  } while (0)

// Output of a JSON writer must read back as one strict JSON value.
inline json::Value parsesBack(std::string_view encoded, const char* what) {
  json::ParseResult back = json::parseStrict(encoded, /*keepNumberText=*/true);
  if (!back.value) {
    std::fprintf(stderr, "%s does not parse back: %s\n", what, back.error.c_str());
    fail("writer output parses back with json::parseStrict", encoded);
  }
  return std::move(*back.value);
}

// The stat database of a built-in list ("data/stats_en.json" or "data/stats_zh.json").
inline std::shared_ptr<const stats::StatDatabase> builtinDB(const char* name) {
  auto bytes = embed::trade_file(name);
  if (!bytes) fail("built-in stat list present", name);
  json::ParseResult parsed = json::parseStrict(*bytes);
  if (!parsed.value) fail("built-in stat list parses", name);
  return stats::NewStatDatabase(&*parsed.value);
}

inline const stats::StatDatabase& dbEn() {
  static const auto db = builtinDB("data/stats_en.json");
  return *db;
}
inline const stats::StatDatabase& dbZh() {
  static const auto db = builtinDB("data/stats_zh.json");
  return *db;
}

// A fresh folder under /tmp for the files of one fuzzing process, removed when it exits.
inline std::string tempDir(const char* name) {
  static std::string dir;
  std::string templ = std::string("/tmp/orrelin-fuzz-") + name + "-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) fail("temporary folder");
  dir = templ;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  return dir;
}

// Every byte of a URL that goes out is printable ASCII, and untrusted text added no query or
// fragment of its own.
inline void checkOutgoingURL(const std::string& url) {
  std::size_t marks = 0;
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f || c == '#') fail("outgoing URL holds only URL-safe bytes", url);
    if (c == '?') ++marks;
  }
  if (marks > 1) fail("outgoing URL has one query at most", url);
  const std::string_view fetch = "/api/trade2/fetch/";
  if (auto at = url.find(fetch); at != std::string::npos) {
    std::string_view ids = std::string_view(url).substr(at + fetch.size());
    ids = ids.substr(0, ids.find('?'));
    if (ids.find('/') != std::string_view::npos) fail("fetch ids stay in one path segment", url);
  }
}

// A trade site in memory: the search answers with one body, the fetch and every other GET with
// another; each URL sent is checked.
class FakeSite : public trade::Transport {
 public:
  std::string searchBody;
  std::string fetchBody;
  std::string getBody;
  trade::HeaderMap headers;
  int status = 200;

  trade::TransportResult send(const trade::TransportRequest& req) override {
    checkOutgoingURL(req.url);
    trade::TransportResponse resp;
    resp.status = status;
    resp.header = headers;
    if (req.method == "POST") resp.body = searchBody;
    else if (req.url.find("/api/trade2/fetch/") != std::string::npos) resp.body = fetchBody;
    else resp.body = getBody;
    return {std::move(resp), {}};
  }
};

}  // namespace fuzz
