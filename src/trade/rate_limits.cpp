#include "trade/rate_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "json/json.h"
#include "text/utf8.h"

namespace trade {

namespace {

using Clock = RateLimits::Clock;

// Send times kept per rule at most: a rule of more hits than this cannot be broken by the ones
// kept, and a header announcing absurd counts costs no more memory than this.
constexpr std::size_t kMaxKeptHits = 10000;
// Periods beyond this are taken as this long, so that no time computation overflows.
constexpr std::int64_t kMaxPeriodSeconds = 10LL * 365 * 24 * 3600;

Clock::duration periodOf(std::int64_t seconds) {
  return std::chrono::seconds(std::min(seconds, kMaxPeriodSeconds));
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

// The rule set names of X-Rate-Limit-Rules, lower case; the Ip set alone when the reply lists
// none (sites and replies that send only the Ip headers).
std::vector<std::string> ruleSets(const HeaderMap& header, bool& listed) {
  std::vector<std::string> out;
  if (auto rules = headerGet(header, "X-Rate-Limit-Rules")) {
    std::string_view rest = *rules;
    while (true) {
      const std::size_t comma = rest.find(',');
      std::string_view name = text::trim(rest.substr(0, comma));
      if (!name.empty()) {
        std::string lower = text::asciiLower(name);
        if (std::find(out.begin(), out.end(), lower) == out.end()) out.push_back(std::move(lower));
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  listed = !out.empty();
  if (!listed) out.push_back("ip");
  return out;
}

// The wait the site's counters ask for: a restriction running, or a counter one hit before a
// rule that carries a penalty (the smaller of its period and penalty).
std::int64_t waitFromCounters(const std::vector<RateTriple>& r, const std::vector<RateTriple>& s) {
  std::int64_t wait = 0;
  for (std::size_t i = 0; i < std::min(r.size(), s.size()); ++i) {
    if (s[i].c != 0) {
      wait = std::max(wait, s[i].c);
    } else if ((r[i].a == std::numeric_limits<std::int64_t>::min() || s[i].a >= r[i].a - 1) && r[i].c != 0) {
      wait = std::max(wait, std::min(r[i].b, r[i].c));
    }
  }
  return wait;
}

}  // namespace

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

std::string requestKind(std::string_view url) {
  constexpr std::string_view kApi = "/api/trade2/";
  const std::size_t at = url.find(kApi);
  if (at == std::string_view::npos) return "data";
  std::string_view rest = url.substr(at + kApi.size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  return rest.empty() ? "data" : std::string(rest);
}

std::int64_t retryAfterSeconds(const HeaderMap& header) {
  auto ra = headerGet(header, "Retry-After");
  if (!ra) return kDefaultRetryAfter;
  auto d = json::parseDouble(text::trim(*ra));
  // A date, a negative or an endless wait reads as no usable value.
  if (!d || !std::isfinite(*d) || *d < 0) return kDefaultRetryAfter;
  const double t = std::trunc(*d);
  if (t >= static_cast<double>(kMaxRateWait.count())) return kMaxRateWait.count();
  return static_cast<std::int64_t>(t);
}

RateLimits::Policy& RateLimits::policyFor(std::string_view kind) {
  auto it = policyOfKind_.find(kind);
  const std::string name = it == policyOfKind_.end() ? std::string() : it->second;
  return policies_[name];
}

const RateLimits::Policy* RateLimits::findPolicy(std::string_view kind) const {
  auto it = policyOfKind_.find(kind);
  auto p = policies_.find(it == policyOfKind_.end() ? std::string_view() : std::string_view(it->second));
  return p == policies_.end() ? nullptr : &p->second;
}

Clock::duration RateLimits::admit(std::string_view kind, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  Policy& policy = policyFor(kind);
  Clock::duration wait = std::max(Clock::duration::zero(), policy.blockedUntil - now);
  for (auto& [name, rules] : policy.sets) {
    for (RuleWindow& rule : rules) {
      const Clock::duration period = periodOf(rule.periodSeconds);
      while (!rule.hits.empty() && rule.hits.front() + period <= now) rule.hits.pop_front();
      if (rule.hits.size() < static_cast<std::uint64_t>(rule.maxHits)) continue;
      // The hit that must leave the window before one more fits.
      const Clock::time_point free = rule.hits[rule.hits.size() - static_cast<std::size_t>(rule.maxHits)] + period;
      wait = std::max(wait, free - now);
    }
  }
  if (wait > Clock::duration::zero()) return std::min<Clock::duration>(wait, kMaxRateWait);
  for (auto& [name, rules] : policy.sets) {
    for (RuleWindow& rule : rules) {
      rule.hits.push_back(now);
      while (rule.hits.size() > static_cast<std::uint64_t>(rule.maxHits)) rule.hits.pop_front();
    }
  }
  return Clock::duration::zero();
}

void RateLimits::takeRules(Policy& policy, const std::string& set, std::string_view rulesText,
                           std::string_view stateText, Clock::time_point now) {
  const std::vector<RateTriple> rules = parseTriples(rulesText);
  const std::vector<RateTriple> state = parseTriples(stateText);
  std::vector<RuleWindow>& old = policy.sets[set];
  std::vector<RuleWindow> next;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const RateTriple& r = rules[i];
    // A rule of no hits or no period says nothing that can be kept to.
    if (r.a < 1 || r.b < 1) continue;
    RuleWindow w;
    w.maxHits = std::min<std::int64_t>(r.a, static_cast<std::int64_t>(kMaxKeptHits));
    w.periodSeconds = r.b;
    for (RuleWindow& o : old) {
      if (o.periodSeconds == r.b && o.maxHits == w.maxHits) {
        w.hits = std::move(o.hits);
        o.maxHits = 0;  // taken
        break;
      }
    }
    const Clock::duration period = periodOf(w.periodSeconds);
    while (!w.hits.empty() && w.hits.front() + period <= now) w.hits.pop_front();
    // The site counts more than Orrelin sent (requests of another program, or made before this
    // one started): those count too, as sent now.
    if (i < state.size() && state[i].a > static_cast<std::int64_t>(w.hits.size())) {
      const auto extra = static_cast<std::size_t>(
          std::min<std::int64_t>(state[i].a - static_cast<std::int64_t>(w.hits.size()), w.maxHits));
      w.hits.insert(std::upper_bound(w.hits.begin(), w.hits.end(), now), extra, now);
    }
    while (w.hits.size() > static_cast<std::uint64_t>(w.maxHits)) w.hits.pop_front();
    next.push_back(std::move(w));
  }
  old = std::move(next);
}

void RateLimits::update(std::string_view kind, const HeaderMap& header, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto named = headerGet(header, "X-Rate-Limit-Policy")) {
    const std::string_view name = text::trim(*named);
    if (!name.empty()) policyOfKind_[std::string(kind)] = std::string(name);
  }
  Policy& policy = policyFor(kind);
  bool listed = false;
  const std::vector<std::string> sets = ruleSets(header, listed);
  std::int64_t wait = 0;
  for (const std::string& set : sets) {
    auto rules = headerGet(header, "X-Rate-Limit-" + set);
    auto state = headerGet(header, "X-Rate-Limit-" + set + "-State");
    if (!rules || !state || rules->empty() || state->empty()) continue;
    wait = std::max(wait, waitFromCounters(parseTriples(*rules), parseTriples(*state)));
    takeRules(policy, set, *rules, *state, now);
  }
  // A reply that lists its sets lists all of them: rules of a set it no longer names are dropped.
  if (listed) {
    std::erase_if(policy.sets, [&](const auto& kv) {
      return std::find(sets.begin(), sets.end(), kv.first) == sets.end();
    });
  }
  if (wait < 1) return;
  const Clock::time_point until = now + std::chrono::seconds(std::min(wait, kMaxRateWait.count()));
  if (until > policy.blockedUntil) policy.blockedUntil = until;
}

std::int64_t RateLimits::blockAfterTooManyRequests(std::string_view kind, const HeaderMap& header,
                                                   Clock::time_point now) {
  const std::int64_t wait = retryAfterSeconds(header);
  std::lock_guard<std::mutex> lock(mu_);
  policyFor(kind).blockedUntil = now + std::chrono::seconds(wait);
  return wait;
}

Clock::time_point RateLimits::blockedUntil(std::string_view kind) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Policy* p = findPolicy(kind);
  return p == nullptr ? Clock::time_point{} : p->blockedUntil;
}

Clock::time_point RateLimits::blockedUntil() const {
  std::lock_guard<std::mutex> lock(mu_);
  Clock::time_point latest{};
  for (const auto& [name, p] : policies_) latest = std::max(latest, p.blockedUntil);
  return latest;
}

std::string RateLimits::policyOf(std::string_view kind) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = policyOfKind_.find(kind);
  return it == policyOfKind_.end() ? std::string() : it->second;
}

}  // namespace trade
