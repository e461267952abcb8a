/*
 * Serves exchange rates from memory while one worker thread refreshes them. ratesFor returns the
 * current snapshot at once and queues a job when something is due; run fetches it, applyLocked
 * merges the outcome into the entry, and a changed entry is written to its file. The server "tw"
 * is asked currency by currency through a trade client, while for others one overview brings the
 * whole table. mu_ guards the entries, the queue and the flags; it is released for requests and
 * file writes, but held while an entry's file is first read.
 */
#include "trade/exchange_rates.h"

#include <cmath>
#include <utility>

#include "store/files.h"
#include "trade/price_check.h"
#include "trade/query.h"

namespace trade {

namespace {

using Time = ExchangeRates::WallClock::time_point;

double unixSeconds(Time t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

std::optional<Time> fromUnixSeconds(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double s = v->get<double>();
  // Within a few thousand years either side of 1970: beyond that the duration cast overflows.
  if (!std::isfinite(s) || std::fabs(s) > 1e11) return std::nullopt;
  return Time(std::chrono::duration_cast<ExchangeRates::WallClock::duration>(std::chrono::duration<double>(s)));
}

// An age in [0, limit): a moment in the future (the clock was set back) counts as old.
bool within(Time now, std::optional<Time> then, std::chrono::seconds limit) {
  return then && now >= *then && now - *then < limit;
}

bool isTaiwan(std::string_view server) { return server == "tw"; }

std::string exchangeBody(const std::string& want) {
  json::Value q = json::Value::object();
  q["query"] = json::Value::object({{"status", json::Value::object({{"option", "online"}})},
                                    {"have", json::Value::array({"exalted"})},
                                    {"want", json::Value::array({want})}});
  q["sort"] = json::Value::object({{"have", "asc"}});
  q["engine"] = "new";
  return json::encode(q).value_or("{}");
}

}  // namespace

std::string ratesFileName(std::string_view server, std::string_view league) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "rates_";
  name += server;
  name += '_';
  for (const char ch : league) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-') {
      name.push_back(ch);
    } else {
      // The underscore is escaped as well, so that different leagues cannot give the same name: "A
      // B" becomes "A_20B" and "A_20B" becomes "A_5F20B". Separators and dots are escaped too, and
      // a character beyond ASCII byte by byte.
      name.push_back('_');
      name.push_back(kHex[c >> 4]);
      name.push_back(kHex[c & 0xF]);
    }
  }
  return name + ".json";
}

ExchangeRates::ExchangeRates(Options opts, ClientFor clientFor)
    : opts_(std::move(opts)), clientFor_(std::move(clientFor)) {
  if (opts_.overviewOrigin.empty()) opts_.overviewOrigin = std::string(kRatesOrigin);
  if (!opts_.http) opts_.http = makeTransport();
  if (!opts_.now) opts_.now = [] { return WallClock::now(); };
  // Started last, once the defaults are filled in, because run uses opts_ from the other thread.
  worker_ = std::thread([this] { run(); });
}

ExchangeRates::~ExchangeRates() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock so that the worker cannot miss it between testing its condition and going
    // to sleep. A job under way is still finished before the join returns; queued ones are
    // dropped.
    stop_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::shared_ptr<const prices::RateTable> ExchangeRates::ratesFor(std::string_view server, std::string_view league,
                                                                 const std::set<std::string>& currencies) {
  const std::string site(server), name(league);
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = entryLocked(site, name);
  // One job per site and league at a time. Currencies asked for while it is pending are not added
  // to it; a later call finds them still due. The snapshot returned may be old, or null when
  // nothing has been loaded yet.
  if (currencies.empty() || e.queued || stop_) return e.snapshot;
  const Time now = opts_.now();
  Job job{site, name, {}};
  if (isTaiwan(site)) {
    for (const std::string& c : currencies) {
      // Rates are expressed in exalted, so it needs none itself.
      if (c == "exalted") continue;
      const auto known = e.rates.find(c);
      if (known != e.rates.end() && within(now, known->second.fetchedAt, kRatesFreshFor)) continue;
      const auto failed = e.currencyFailedAt.find(c);
      // A recent failure holds back the next attempt, so repeated price checks do not repeat a
      // failing request.
      if (failed != e.currencyFailedAt.end() && within(now, failed->second, kRatesRetryAfterFailure)) continue;
      job.currencies.push_back(c);
    }
    if (job.currencies.empty()) return e.snapshot;
  } else if (within(now, e.overviewAt, kRatesFreshFor) || within(now, e.overviewFailedAt, kRatesRetryAfterFailure)) {
    return e.snapshot;
  }
  e.queued = true;
  jobs_.push_back(std::move(job));
  cv_.notify_one();
  return e.snapshot;
}

void ExchangeRates::waitIdle() {
  std::unique_lock<std::mutex> lock(mu_);
  // An empty queue is not enough: the worker takes a job off before it fetches, and only busy_
  // shows that it is still at work. stop_ releases waiters at shutdown.
  idleCv_.wait(lock, [this] { return (jobs_.empty() && !busy_) || stop_; });
}

ExchangeRates::Entry& ExchangeRates::entryLocked(const std::string& server, const std::string& league) {
  Entry& e = entries_[{server, league}];
  if (!e.loaded) {
    // Set before the read, so a missing or unreadable file is not tried again on every call.
    e.loaded = true;
    // A file of a few kilobytes, read once per site and league: the first check of a league
    // pays for it instead of a network request.
    loadFileLocked(e, server, league);
  }
  return e;
}

void ExchangeRates::loadFileLocked(Entry& e, const std::string& server, const std::string& league) {
  const auto file = store::readJSONFile(store::joinPath(opts_.cacheDir, ratesFileName(server, league)));
  if (!file) return;
  if (auto it = file->find("fetched_at"); it != file->end()) e.overviewAt = fromUnixSeconds(&it->second);
  const auto rates = file->find("rates");
  if (rates == file->end() || !rates->second.is_object()) return;
  for (const auto& [id, v] : rates->second.items()) {
    const auto value = v.is_object() ? v.find("exalted") : v.end();
    const auto at = v.is_object() ? fromUnixSeconds(v.contains("fetched_at") ? &v.at("fetched_at") : nullptr)
                                  : std::nullopt;
    // A rate without its own time is dropped, since its age could not be judged.
    if (value == v.end() || !value->is_number() || !at) continue;
    const double x = value->get<double>();
    // The file is checked as a reply is: an edited or damaged file is no better a source.
    if (!prices::saneRate(x) || id == "exalted") continue;
    if (id == "divine" && (x < prices::kMinExaltedPerDivine || x > prices::kMaxExaltedPerDivine)) continue;
    e.rates[id] = Rate{x, *at};
  }
  refreshSnapshot(e);
}

void ExchangeRates::refreshSnapshot(Entry& e) {
  // A new table is built and the pointer swapped, never the old table edited: callers read their
  // snapshot without the lock and keep it unchanged for as long as they hold it.
  auto table = std::make_shared<prices::RateTable>();
  for (const auto& [id, r] : e.rates) (*table)[id] = r.value;
  e.snapshot = std::move(table);
}

json::Value ExchangeRates::fileValueLocked(const Entry& e) const {
  json::Value rates = json::Value::object();
  for (const auto& [id, r] : e.rates) {
    // Each rate carries its own time because "tw" currencies are fetched separately.
    // loadFileLocked reads the same layout, so ages carry over a restart.
    rates[id] = json::Value::object({{"exalted", r.value}, {"fetched_at", unixSeconds(r.fetchedAt)}});
  }
  json::Value v = json::Value::object();
  if (e.overviewAt) v["fetched_at"] = unixSeconds(*e.overviewAt);
  v["rates"] = std::move(rates);
  return v;
}

bool ExchangeRates::applyLocked(const Job& job, Outcome out, Time now) {
  Entry& e = entryLocked(job.server, job.league);
  // Cleared on failure too; otherwise ratesFor would never queue this league again.
  e.queued = false;
  bool changed = false;
  if (!isTaiwan(job.server)) {
    if (!out.overview) {
      e.overviewFailedAt = now;  // the stale table, if any, keeps serving
      return false;
    }
    changed = true;
    // An overview replaces the whole table, so a currency it no longer lists disappears. The other
    // branch merges, and a currency that failed keeps its old rate.
    e.rates.clear();
    for (const auto& [id, value] : *out.overview) e.rates[id] = Rate{value, now};
    e.overviewAt = now;
    e.overviewFailedAt.reset();
  } else {
    for (auto& [id, value] : out.perCurrency) {
      if (value) {
        e.rates[id] = Rate{*value, now};
        e.currencyFailedAt.erase(id);
        changed = true;
      } else {
        e.currencyFailedAt[id] = now;
      }
    }
  }
  if (changed) refreshSnapshot(e);
  return changed;
}

ExchangeRates::Outcome ExchangeRates::fetchOverview(const Job& job) {
  Outcome out;
  TransportRequest req;
  req.method = "GET";
  req.url = opts_.overviewOrigin + std::string(kOverviewPath) + "?league=" + queryEscape(job.league) +
            "&type=Currency";
  req.headers = {{"User-Agent", std::string(kUserAgent)}, {"Accept", std::string(kAccept)}};
  const TransportResult res = opts_.http->send(req);
  // An empty overview is the sign of failure: applyLocked then notes the time and keeps the old
  // rates.
  if (!res.ok() || res.response->status != 200) return out;
  const json::ParseResult parsed = json::parseReply(res.response->body);
  if (parsed.value) out.overview = prices::ratesFromOverview(*parsed.value);
  return out;
}

ExchangeRates::Outcome ExchangeRates::fetchExchange(const Job& job) {
  Outcome out;
  std::shared_ptr<TradeClient> client = clientFor_ ? clientFor_(job.server) : nullptr;
  static const std::map<std::string, std::string> extra{{"Content-Type", "application/json"}};
  bool blocked = client == nullptr;
  for (const std::string& want : job.currencies) {
    if (blocked) {
      // Every currency of the job gets an entry, even those not sent, so that applyLocked records
      // a failure time for each and ratesFor waits before asking again.
      out.perCurrency[want] = std::nullopt;
      continue;
    }
    const std::string url = client->host() + std::string(kExchangePath) + encodePathSegment(job.league);
    // One request at a time under the client's request lock, as a search is, so that price
    // checks' requests can come in between the currencies.
    Result<httpResp> resp = client->request("POST", url, exchangeBody(want), &extra);
    if (!resp.ok()) {
      // The site's block now holds every request of this client: the rest would be refused too.
      blocked = resp.error().Kind == kKindRateLimit;
      out.perCurrency[want] = std::nullopt;
      continue;
    }
    out.perCurrency[want] = prices::rateFromExchangeReply(resp->Body, want);
  }
  return out;
}

void ExchangeRates::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set under the same lock as the removal above, so waitIdle cannot see an empty queue and an
    // idle worker in between.
    busy_ = true;
    lock.unlock();
    Outcome out = isTaiwan(job.server) ? fetchExchange(job) : fetchOverview(job);
    lock.lock();
    if (applyLocked(job, std::move(out), opts_.now())) {
      // Built under the lock as a value of its own, so the write below does not touch the entry
      // while other threads use it.
      const json::Value file = fileValueLocked(entryLocked(job.server, job.league));
      lock.unlock();
      // Only the worker writes these files, so writing outside the lock races with nobody.
      store::writeJSONFile(store::joinPath(opts_.cacheDir, ratesFileName(job.server, job.league)), file);
      lock.lock();
    }
    // Cleared only after the write, so waitIdle does not return in normal running while the file
    // is still being written.
    busy_ = false;
    idleCv_.notify_all();
  }
  busy_ = false;
  idleCv_.notify_all();
}

}  // namespace trade
