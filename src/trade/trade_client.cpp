#include "trade/trade_client.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "text/utf8.h"

namespace trade {

namespace {

using Clock = TradeClient::Clock;

constexpr std::int64_t kDefaultRetryAfter = 60;

// now + seconds, saturating instead of overflowing the clock's range.
Clock::time_point addSeconds(Clock::time_point t, std::int64_t seconds) {
  using Rep = Clock::duration::rep;
  constexpr std::int64_t perSecond =
      std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
  const Rep maxRep = std::numeric_limits<Rep>::max();
  const Rep minRep = std::numeric_limits<Rep>::min();
  Rep base = t.time_since_epoch().count();
  Rep delta;
  if (seconds > maxRep / perSecond) delta = maxRep;
  else if (seconds < minRep / perSecond) delta = minRep;
  else delta = static_cast<Rep>(seconds) * perSecond;
  Rep sum;
  if (delta > 0 && base > maxRep - delta) sum = maxRep;
  else if (delta < 0 && base < minRep - delta) sum = minRep;
  else sum = base + delta;
  return Clock::time_point(Clock::duration(sum));
}

std::int64_t readTriplePart(std::string_view part) {
  part = text::trim(part);
  if (part.empty()) return 0;
  bool neg = false;
  std::string_view digits = part;
  if (digits.front() == '+' || digits.front() == '-') {
    neg = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  std::uint64_t v = 0;
  const std::uint64_t limit =
      neg ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
          : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (char c : digits) {
    unsigned d = static_cast<unsigned>(c - '0');
    if (v > (limit - d) / 10) return neg ? std::numeric_limits<std::int64_t>::min()
                                         : std::numeric_limits<std::int64_t>::max();
    v = v * 10 + d;
  }
  if (neg) return v == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
  return static_cast<std::int64_t>(v);
}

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
    if (values.empty()) out += name + '\n';
  }
  return text::asciiLower(out);
}

// Sets a header of the request once under its canonical name; a later value replaces an earlier.
void setHeader(std::vector<std::pair<std::string, std::string>>& headers, std::string_view name,
               std::string_view value) {
  std::string key = canonicalHeaderKey(name);
  for (auto& [k, v] : headers) {
    if (k == key) {
      v = std::string(value);
      return;
    }
  }
  headers.emplace_back(std::move(key), std::string(value));
}

// Retry-After in whole seconds (cut toward zero, kept inside 64 bits); 60 when it is missing or
// no number.
std::int64_t retryAfterSeconds(const HeaderMap& header) {
  auto ra = headerGet(header, "Retry-After");
  if (!ra) return kDefaultRetryAfter;
  auto d = json::parseDouble(text::trim(*ra));
  if (!d) return kDefaultRetryAfter;
  const double t = std::trunc(*d);
  if (t >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (t <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

// A refusal by the site's bot protection: 403 and 503 always; an HTML page (a 404 aside) when it
// names Cloudflare or carries a cf- header.
bool isBotProtectionRefusal(const httpResp& resp) {
  const bool blockStatus = resp.Status == 403 || resp.Status == 503;
  if (blockStatus) return true;
  const std::string contentType = headerGet(resp.Header, "Content-Type").value_or("");
  if (contentType.find("text/html") == std::string::npos || resp.Status == 404) return false;
  if (text::asciiLower(resp.Body).find("cloudflare") != std::string::npos) return true;
  return headerDump(resp.Header).find("cf-") != std::string::npos;
}

// A status of 400 or more, with the site's own message when its body carries one.
TradeError siteError(const httpResp& resp) {
  std::string detail;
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
  if (RetryAfter != 0) w.key("retry_after").integer(RetryAfter);
  if (!FallbackURL.empty()) w.key("fallback_url").string(FallbackURL);
  w.endObject();
  return w.take();
}

json::ParseResult httpResp::json() const { return json::parseReply(Body); }

std::vector<RateTriple> parseTriples(std::string_view header) {
  std::vector<RateTriple> out;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = header.find(',', start);
    std::string_view elem =
        header.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::int64_t parts[3] = {0, 0, 0};
    std::size_t p = 0;
    for (int i = 0; i < 3; ++i) {
      std::size_t colon = elem.find(':', p);
      parts[i] = readTriplePart(
          elem.substr(p, colon == std::string_view::npos ? std::string_view::npos : colon - p));
      if (colon == std::string_view::npos) break;
      p = colon + 1;
    }
    out.push_back({parts[0], parts[1], parts[2]});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

TradeClient::TradeClient(std::string server, ServerTable servers, std::string cacheDir,
                         std::shared_ptr<Transport> http, NowFn now, std::shared_ptr<Transport> referenceHttp)
    : http_(std::move(http)),
      referenceHttp_(std::move(referenceHttp)),
      servers_(std::move(servers)),
      server_(serverKeyOrDefault(server)),
      cacheDir_(std::move(cacheDir)),
      now_(std::move(now)) {
  if (auto it = servers_.find(server_); it != servers_.end()) {
    host_ = it->second.Host;
    apiLang_ = it->second.APILang;
  }
  if (!referenceHttp_) referenceHttp_ = http_ ? http_ : makeTransport({});
  if (!http_) http_ = makeTransport({});
  if (!now_) now_ = [] { return Clock::now(); };
}

TradeClient::Clock::time_point TradeClient::blockedUntil() const {
  std::lock_guard<std::mutex> lock(rateMu_);
  return blockedUntil_;
}

Result<httpResp> TradeClient::request(std::string_view method, const std::string& url,
                                      const std::optional<std::string>& body,
                                      const std::map<std::string, std::string>* extraHeaders) {
  std::lock_guard<std::mutex> lock(requestMu_);
  return exchange(method, url, body, extraHeaders, *http_);
}

Result<httpResp> TradeClient::exchange(std::string_view method, const std::string& url,
                                       const std::optional<std::string>& body,
                                       const std::map<std::string, std::string>* extraHeaders, Transport& via) {
  if (auto refused = refusalWhileBlocked()) return std::move(*refused);
  Result<httpResp> sent = send(method, url, body, extraHeaders, via);
  if (!sent.ok()) return sent;
  const httpResp& resp = *sent;
  // The site's counters come with every reply, error statuses included.
  updateRateLimit(resp.Header);
  if (resp.Status == 429) return blockAfterTooManyRequests(resp.Header);
  if (isBotProtectionRefusal(resp)) return makeError(std::string(kMsgCloudflare), kKindCloudflare);
  if (resp.Status >= 400) return siteError(resp);
  return sent;
}

std::optional<TradeError> TradeClient::refusalWhileBlocked() const {
  const Clock::time_point t = now_();
  const Clock::time_point until = blockedUntil();
  if (t >= until) return std::nullopt;
  // Whole seconds left, rounded up: the page tells the user a wait that is never too short.
  const double whole = std::trunc(std::chrono::duration<double>(until - t).count());
  std::int64_t wait = whole >= 9.0e18 ? std::numeric_limits<std::int64_t>::max() - 1 : static_cast<std::int64_t>(whole);
  wait += 1;
  return makeError(formatWithNumber(kMsgBlocked, wait), kKindRateLimit, wait);
}

Result<httpResp> TradeClient::send(std::string_view method, const std::string& url,
                                   const std::optional<std::string>& body,
                                   const std::map<std::string, std::string>* extraHeaders, Transport& via) {
  TransportRequest req;
  req.method = std::string(method);
  req.url = url;
  req.body = body;
  setHeader(req.headers, "User-Agent", kUserAgent);
  setHeader(req.headers, "Accept", kAccept);
  setHeader(req.headers, "Accept-Language", kAcceptLanguage);
  if (extraHeaders != nullptr) {
    for (const auto& [k, v] : *extraHeaders) setHeader(req.headers, k, v);
  }

  // The transport caps the body and keeps what it read on a late failure.
  TransportResult sent = via.send(req);
  if (!sent.ok()) {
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

TradeError TradeClient::blockAfterTooManyRequests(const HeaderMap& header) {
  const std::int64_t wait = retryAfterSeconds(header);
  {
    std::lock_guard<std::mutex> lock(rateMu_);
    blockedUntil_ = addSeconds(now_(), wait);
  }
  return makeError(formatWithNumber(kMsg429, wait), kKindRateLimit, wait);
}

void TradeClient::updateRateLimit(const HeaderMap& header) {
  auto rules = headerGet(header, "X-Rate-Limit-Ip");
  auto state = headerGet(header, "X-Rate-Limit-Ip-State");
  if (!rules || !state || rules->empty() || state->empty()) return;
  std::vector<RateTriple> r = parseTriples(*rules);
  std::vector<RateTriple> s = parseTriples(*state);
  std::int64_t wait = 0;
  for (std::size_t i = 0; i < std::min(r.size(), s.size()); ++i) {
    if (s[i].c != 0) {
      wait = std::max(wait, s[i].c);
    } else if ((r[i].a == std::numeric_limits<std::int64_t>::min() || s[i].a >= r[i].a - 1) &&
               r[i].c != 0) {
      wait = std::max(wait, std::min(r[i].b, r[i].c));
    }
  }
  if (wait < 1) return;
  std::lock_guard<std::mutex> lock(rateMu_);
  Clock::time_point until = addSeconds(now_(), wait);
  if (until > blockedUntil_) blockedUntil_ = until;
}

}  // namespace trade
