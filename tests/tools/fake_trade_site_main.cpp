// The fake trade sites as a program of their own, for tests that drive the real orrelin binary
// from outside (browser tests, payload comparisons): the international and the Taiwan site on
// loopback, serving the real replies of the shared data folder, fetches answered one result per
// requested id. Prints "intl ORIGIN" and "tw ORIGIN" on standard output, then serves until its
// standard input closes (or it is killed).
//
// Each site also answers POST /__control, which lets a test outside this process set up a
// scenario (a trade error, no listings, listings with whispers, a reply held back) and read what
// the site received. The body is one JSON object:
//
//   {"path": P, "replies": [R, ...]}    requests to path P get R1, then R2, ..., the last one for
//   {"prefix": P, "replies": [R, ...]}  every later request; "prefix": every path starting with P
//   {"count": P}                        answers {"count": N}, the requests P has received
//   {"release": true}                   held replies go out now
//   {"reset": true}                     back to the real replies, counters cleared, held released
//
//   R = {"status": 200, "body": "...", "file": "fetch.with-whisper.json", "headers": "search.200.txt",
//        "delay_ms": 0, "hold": false}
//
// "body" is sent as it stands; "file" names a file of the trade data folder instead; "hold"
// keeps the reply back until a release, so a test decides when a search ends instead of hoping
// a delay is long enough. Every control request answers {"ok": true} or {"error": "..."} (400).
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "json/json.h"
#include "support/data_files.h"
#include "support/fake_trade_site.h"
#include "support/trade_sites.h"

using namespace testsupport;

namespace {

struct ScriptedReply {
  Reply reply;
  bool hold = false;
};

// Held replies wait here. A generation counter rather than a flag: a release lets out every
// reply held before it, and a reply held after it waits for the next one.
class Gate {
 public:
  void wait() {
    std::unique_lock<std::mutex> lock(mu_);
    const unsigned long long gen = generation_;
    cv_.wait(lock, [&] { return generation_ != gen || closed_; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++generation_;
    }
    cv_.notify_all();
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  unsigned long long generation_ = 0;
  bool closed_ = false;
};

Reply controlError(const std::string& message) {
  return Reply::json(json::encode(json::Value::object({{"error", message}})).value_or("{}"), 400);
}

// One reply of a control request, or a message saying what is wrong with it.
bool readScriptedReply(const json::Value& v, ScriptedReply& out, std::string& error) {
  if (!v.is_object()) {
    error = "a reply must be an object";
    return false;
  }
  if (auto it = v.find("file"); it != v.end() && it->is_string()) {
    out.reply = Reply::json(readTradeFile(it->get<std::string>()));
    if (out.reply.body.empty()) {
      error = "no such data file: " + it->get<std::string>();
      return false;
    }
  } else if (auto b = v.find("body"); b != v.end() && b->is_string()) {
    out.reply = Reply::json(b->get<std::string>());
  } else {
    error = "a reply needs \"body\" or \"file\"";
    return false;
  }
  if (auto it = v.find("status"); it != v.end() && it->is_number_integer()) out.reply.status = it->get<int>();
  if (auto it = v.find("headers"); it != v.end() && it->is_string())
    out.reply.headers = readHeaderFile(it->get<std::string>());
  if (auto it = v.find("delay_ms"); it != v.end() && it->is_number_integer())
    out.reply.delay = std::chrono::milliseconds(it->get<long long>());
  if (auto it = v.find("hold"); it != v.end() && it->is_boolean()) out.hold = it->get<bool>();
  return true;
}

class ControlledSite {
 public:
  explicit ControlledSite(FakeTradeSite& site, Gate& gate) : site_(site), gate_(gate) { install(); }

 private:
  // The handlers every scenario starts from; reset() on the site drops them with the rest.
  void install() {
    site_.onPrefix("/api/trade2/fetch/", realFetchReply);
    site_.on("/__control", FakeTradeSite::Handler([this](const RecordedRequest& req) { return control(req); }));
  }

  Reply control(const RecordedRequest& req) {
    auto body = json::parseObject(req.body);
    if (!body) return controlError("the body must be a JSON object");
    const json::Value v(*body);
    if (v.contains("reset")) {
      gate_.release();
      site_.reset();
      install();
      return ok();
    }
    if (v.contains("release")) {
      gate_.release();
      return ok();
    }
    if (auto it = v.find("count"); it != v.end() && it->is_string()) {
      return Reply::json(
          json::encode(json::Value::object({{"count", site_.requestCount(it->get<std::string>())}})).value_or("{}"));
    }
    const bool prefix = v.contains("prefix");
    auto path = v.find(prefix ? "prefix" : "path");
    auto wanted = v.find("replies");
    if (path == v.end() || !path->is_string() || wanted == v.end() || !wanted->is_array() || wanted->empty())
      return controlError("expected \"path\" or \"prefix\" with a non-empty \"replies\" list");
    auto replies = std::make_shared<std::vector<ScriptedReply>>();
    for (const auto& r : *wanted) {
      ScriptedReply scripted;
      std::string error;
      if (!readScriptedReply(r, scripted, error)) return controlError(error);
      replies->push_back(std::move(scripted));
    }
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    Gate* gate = &gate_;
    FakeTradeSite::Handler h = [replies, next, gate](const RecordedRequest&) {
      const std::size_t i = std::min(next->fetch_add(1), replies->size() - 1);
      const ScriptedReply& reply = (*replies)[i];
      if (reply.hold) gate->wait();
      return reply.reply;
    };
    if (prefix) {
      site_.onPrefix(path->get<std::string>(), std::move(h));
    } else {
      site_.on(path->get<std::string>(), std::move(h));
    }
    return ok();
  }

  static Reply ok() { return Reply::json(R"({"ok":true})"); }

  FakeTradeSite& site_;
  Gate& gate_;
};

}  // namespace

int main() {
  Gate gate;
  FakeTradeSite intl;
  FakeTradeSite tw{FakeTradeSite::Options{"zh", "", ""}};
  if (!intl.listening() || !tw.listening()) {
    std::fprintf(stderr, "fake_trade_site: cannot listen\n");
    return 1;
  }
  ControlledSite intlControl(intl, gate);
  ControlledSite twControl(tw, gate);
  std::printf("intl %s\ntw %s\n", intl.origin().c_str(), tw.origin().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  // Held replies must not keep the sites' threads from stopping.
  gate.close();
  return 0;
}
