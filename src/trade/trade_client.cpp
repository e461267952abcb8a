/*
 * Carries requests to a trade site and turns each outcome into a reply or a TradeError. request()
 * and exchange() share one path: admit() waits or refuses by the rate limits, then sendAdmitted()
 * sends, feeds the reply's headers back into those limits and judges the status. request() does
 * this under requestMu_, exchange() without it, yet both draw on the same rateLimits_. The time of
 * the last exchange over http_ is kept so that warmUp() can skip a connection in recent use.
 */
#include "trade/trade_client.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include "text/utf8.h"

namespace trade {

namespace {

using Clock = TradeClient::Clock;

// Replaces the first "%d" only; in a pattern without one the number ends up at the end.
std::string formatWithNumber(std::string_view pattern, std::int64_t n) {
  std::string out;
  auto pos = pattern.find("%d");
  out.append(pattern.substr(0, pos));
  out += std::to_string(n);
  if (pos != std::string_view::npos) out.append(pattern.substr(pos + 2));
  return out;
}

constexpr std::string_view kMsgBlocked = "查詢頻率受限，請等待約 %d 秒後再試。";
constexpr std::string_view kMsgBadURL = "網址錯誤：";
constexpr std::string_view kMsgNetwork = "網路連線失敗：";
constexpr std::string_view kMsg429 =
    "查詢太頻繁（HTTP 429），官方市集要求等待 %d 秒。可改用「在瀏覽器開啟官方市集」。";
constexpr std::string_view kMsgCloudflare =
    "官方市集拒絕了程式的請求（可能是 Cloudflare 驗證或暫時封鎖）。請改用「在瀏覽器開啟官方市集」。";

TradeError makeError(std::string message, std::string_view kind, std::int64_t retryAfter = 0) {
  return TradeError{std::move(message), std::string(kind), retryAfter, {}};
}

// Every header name and value, lower-cased, for the bot-protection test.
std::string headerDump(const HeaderMap& h) {
  std::string out;
  for (const auto& [name, values] : h) {
    for (const auto& v : values) {
      out += name;
      out += ": ";
      out += v;
      out += '\n';
    }
    // A header without values still shows its name, so a bare cf- header is found as well.
    if (values.empty()) out += name + '\n';
  }
  return text::asciiLower(out);
}

// Sets a header of the request once under its canonical name; a later value replaces an earlier.
void setHeader(std::vector<std::pair<std::string, std::string>>& headers, std::string_view name,
               std::string_view value) {
  // Canonical names make the comparison independent of case: a caller's "accept" replaces the
  // default "Accept".
  std::string key = canonicalHeaderKey(name);
  for (auto& [k, v] : headers) {
    if (k == key) {
      v = std::string(value);
      return;
    }
  }
  headers.emplace_back(std::move(key), std::string(value));
}

// A refusal by the site's bot protection: 403 and 503 always; an HTML page (a 404 aside) when it
// names Cloudflare or carries a cf- header.
bool isBotProtectionRefusal(const httpResp& resp) {
  const bool blockStatus = resp.Status == 403 || resp.Status == 503;
  if (blockStatus) return true;
  const std::string contentType = headerGet(resp.Header, "Content-Type").value_or("");
  // An HTML 404 is left to siteError() as an ordinary missing page.
  if (contentType.find("text/html") == std::string::npos || resp.Status == 404) return false;
  if (text::asciiLower(resp.Body).find("cloudflare") != std::string::npos) return true;
  return headerDump(resp.Header).find("cf-") != std::string::npos;
}

// A status of 400 or more, with the site's own message when its body carries one.
TradeError siteError(const httpResp& resp) {
  std::string detail;
  // A body that is not JSON, or lacks error.message as a string, leaves detail empty; the trim
  // below then drops the space after the status.
  json::ParseResult parsed = resp.json();
  if (parsed.value && parsed.value->is_object()) {
    auto e = parsed.value->find("error");
    if (e != parsed.value->end() && e->is_object()) {
      auto m = e->find("message");
      if (m != e->end() && m->is_string()) detail = m->get<std::string>();
    }
  }
  std::string msg = "官方市集回應錯誤 HTTP " + std::to_string(resp.Status) + " " + detail;
  return makeError(std::string(text::trim(msg)), kKindError);
}

}  // namespace

std::string TradeError::toJSON() const {
  json::Writer w;
  w.beginObject().key("message").string(Message).key("kind").string(Kind);
  // Zero and empty mean "not given", so these two keys are left out of the object.
  if (RetryAfter != 0) w.key("retry_after").integer(RetryAfter);
  if (!FallbackURL.empty()) w.key("fallback_url").string(FallbackURL);
  w.endObject();
  return w.take();
}

json::ParseResult httpResp::json() const { return json::parseReply(Body); }

TradeClient::TradeClient(std::string server, ServerTable servers, std::string cacheDir,
                         std::shared_ptr<Transport> http, NowFn now, std::shared_ptr<Transport> referenceHttp)
    : http_(std::move(http)),
      referenceHttp_(std::move(referenceHttp)),
      servers_(std::move(servers)),
      server_(serverKeyOrDefault(server)),
      cacheDir_(std::move(cacheDir)),
      now_(std::move(now)) {
  // If the table has no entry for server_, host_ and apiLang_ stay empty.
  if (auto it = servers_.find(server_); it != servers_.end()) {
    host_ = it->second.Host;
    apiLang_ = it->second.APILang;
  }
  // Must come before http_ is filled in: with both null, two separate transports are made, while a
  // given http alone serves both uses.
  if (!referenceHttp_) referenceHttp_ = http_ ? http_ : makeTransport({});
  if (!http_) http_ = makeTransport({});
  if (!now_) now_ = [] { return Clock::now(); };
  sleep_ = [](Clock::duration d) { std::this_thread::sleep_for(d); };
}

void TradeClient::setSleep(SleepFn sleep) {
  // An empty function is ignored, so sleep_ can be called at all times.
  if (sleep) sleep_ = std::move(sleep);
}

TradeClient::Clock::time_point TradeClient::blockedUntil() const { return rateLimits_.blockedUntil(); }

TradeClient::Clock::time_point TradeClient::blockedUntil(std::string_view kind) const {
  return rateLimits_.blockedUntil(kind);
}

Result<httpResp> TradeClient::request(std::string_view method, const std::string& url,
                                      const std::optional<std::string>& body,
                                      const std::map<std::string, std::string>* extraHeaders) {
  // Taken before the lock, so time spent queueing behind other requests counts against the
  // deadline that admit() checks.
  const Clock::time_point deadline = now_() + kRequestDeadline;
  const std::string kind = requestKind(url);
  std::unique_lock<std::mutex> lock(requestMu_);
  // admit() may release the lock while it sleeps but returns with it held, so the send below runs
  // under it.
  if (auto refused = admit(kind, deadline, &lock)) return std::move(*refused);
  return sendAdmitted(kind, method, url, body, extraHeaders, *http_);
}

Result<httpResp> TradeClient::exchange(std::string_view method, const std::string& url,
                                       const std::optional<std::string>& body,
                                       const std::map<std::string, std::string>* extraHeaders, Transport& via) {
  const Clock::time_point deadline = now_() + kRequestDeadline;
  const std::string kind = requestKind(url);
  if (auto refused = admit(kind, deadline, nullptr)) return std::move(*refused);
  return sendAdmitted(kind, method, url, body, extraHeaders, via);
}

std::optional<TradeError> TradeClient::admit(std::string_view kind, Clock::time_point deadline,
                                             std::unique_lock<std::mutex>* requestLock) {
  // Each round either sends, refuses or lets time pass; the bound only guards against a sleep
  // that lets none pass.
  constexpr int kMaxRounds = 1000;
  Clock::duration wait{};
  for (int round = 0; round < kMaxRounds; ++round) {
    const Clock::time_point t = now_();
    // A zero wait means the send has been counted, so the caller must go on to send. After a sleep
    // the question is put again, since another request may have used the free place meanwhile.
    wait = rateLimits_.admit(kind, t);
    if (wait == Clock::duration::zero()) return std::nullopt;
    // A wait of exactly 5 s is still slept through, unless it would end past the deadline: with 18
    // s of the 20 gone, a 3 s wait is refused at once.
    if (wait > kShortRateWait || t + wait > deadline) break;
    if (requestLock != nullptr) requestLock->unlock();
    sleep_(wait);
    if (requestLock != nullptr) requestLock->lock();
  }
  return refusalWhileBlocked(wait);
}

Result<httpResp> TradeClient::sendAdmitted(std::string_view kind, std::string_view method, const std::string& url,
                                           const std::optional<std::string>& body,
                                           const std::map<std::string, std::string>* extraHeaders,
                                           Transport& via) {
  Result<httpResp> sent = send(method, url, body, extraHeaders, via);
  // A transport failure brings no headers, so neither the limits nor lastExchange_ change.
  if (!sent.ok()) return sent;
  // Only the search transport's use tells whether its connection is warm.
  if (&via == http_.get()) lastExchange_ = now_().time_since_epoch().count();
  const httpResp& resp = *sent;
  // The site's counters come with every reply, error statuses included.
  updateRateLimit(resp.Header, kind);
  // The order decides the error kind: 429 and the bot-protection statuses are also 400 or more,
  // and siteError() would swallow them if it came first.
  if (resp.Status == 429) return blockAfterTooManyRequests(kind, resp.Header);
  if (isBotProtectionRefusal(resp)) return makeError(std::string(kMsgCloudflare), kKindCloudflare);
  if (resp.Status >= 400) return siteError(resp);
  return sent;
}

TradeError TradeClient::refusalWhileBlocked(Clock::duration wait) {
  // Whole seconds left, rounded up: the page tells the user a wait that is never too short (and
  // never more than the longest wait kept).
  const double whole = std::trunc(std::chrono::duration<double>(wait).count());
  // One is added to the whole seconds, so 2.3 s is told as 3, and an exact 2 s as 3 too. The 1e15
  // bound keeps the conversion to an integer in range.
  const std::int64_t seconds =
      std::min<std::int64_t>(static_cast<std::int64_t>(std::min(whole, 1e15)) + 1, kMaxRateWait.count());
  return makeError(formatWithNumber(kMsgBlocked, seconds), kKindRateLimit, seconds);
}

Result<httpResp> TradeClient::send(std::string_view method, const std::string& url,
                                   const std::optional<std::string>& body,
                                   const std::map<std::string, std::string>* extraHeaders, Transport& via) {
  TransportRequest req;
  req.method = std::string(method);
  req.url = url;
  req.body = body;
  // The defaults go in first so that the caller's extra headers can replace them.
  setHeader(req.headers, "User-Agent", kUserAgent);
  setHeader(req.headers, "Accept", kAccept);
  setHeader(req.headers, "Accept-Language", kAcceptLanguage);
  if (extraHeaders != nullptr) {
    for (const auto& [k, v] : *extraHeaders) setHeader(req.headers, k, v);
  }

  // The transport caps the body and keeps what it read on a late failure.
  TransportResult sent = via.send(req);
  if (!sent.ok()) {
    // A bad URL is told apart from a network failure, because its cause lies in the request and
    // not in the connection.
    if (sent.error.kind == TransportErrorKind::BadURL)
      return makeError(std::string(kMsgBadURL) + sent.error.message, kKindError);
    return makeError(std::string(kMsgNetwork) + sent.error.message, kKindNetwork);
  }
  httpResp resp;
  resp.Status = sent.response->status;
  resp.Header = std::move(sent.response->header);
  resp.Body = std::move(sent.response->body);
  return resp;
}

TradeError TradeClient::blockAfterTooManyRequests(std::string_view kind, const HeaderMap& header) {
  // Runs after updateRateLimit() has read the same headers, so the block set here is the one that
  // stands. The user is told the same number of seconds.
  const std::int64_t wait = rateLimits_.blockAfterTooManyRequests(kind, header, now_());
  return makeError(formatWithNumber(kMsg429, wait), kKindRateLimit, wait);
}

void TradeClient::updateRateLimit(const HeaderMap& header, std::string_view kind) {
  rateLimits_.update(kind, header, now_());
}

std::shared_future<void> TradeClient::warmUp() {
  // Shared because the detached thread may fulfil the promise after this call has returned. Each
  // path must set it, or a waiting caller would get a broken promise.
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> ready = done->get_future().share();
  const Clock::rep ticks = lastExchange_.load();
  // kNeverExchanged is tested first: it is the smallest tick count, and subtracting it from now
  // could overflow.
  const bool recent = ticks != kNeverExchanged && now_() - Clock::time_point(Clock::duration(ticks)) < kWarmConnectionAge;
  // exchange(true) tests and sets in one step, so of two simultaneous callers only one starts a
  // thread. When recent is true the flag is not touched.
  if (recent || warming_->exchange(true)) {
    done->set_value();
    return ready;
  }
  // The thread holds what it uses, not the client.
  std::thread([http = http_, origin = host_, flag = warming_, done] {
    http->warm(origin);
    *flag = false;
    // Set after the flag is cleared, so a caller woken by the future can start another warm-up at
    // once.
    done->set_value();
  }).detach();
  return ready;
}

}  // namespace trade
