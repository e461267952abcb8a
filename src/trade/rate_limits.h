// The rate-limit state of one trade client, kept per policy of the site.
//
// The site counts each kind of request (search, fetch, the data lists, ...) under a policy it
// names in X-Rate-Limit-Policy, with rule sets listed in X-Rate-Limit-Rules ("Ip", maybe
// "Account"), each set's rules in X-Rate-Limit-<Set> and its counters in
// X-Rate-Limit-<Set>-State. A kind learns its policy from its first reply; until then it shares
// the state of the unknown policy with every other kind not yet answered. A block (the site's
// counters one hit from a limit, or a 429) stops only its own policy, so a fetch still goes out
// while searches wait, and the reverse.
//
// Besides the site's counters, every admitted request is remembered per rule, so that a request
// that would break a rule waits for the moment it would not, instead of being refused by the site.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "trade/transport.h"

namespace trade {

// The longest wait Orrelin keeps or tells: a site asking for more is taken at one hour.
inline constexpr std::chrono::seconds kMaxRateWait{3600};
// Retry-After when a 429 carries none that reads as a non-negative number.
inline constexpr std::int64_t kDefaultRetryAfter = 60;

// One element of a rate-limit header: max hits / period / penalty for a rule, hits so far /
// period / restriction running for a state.
struct RateTriple {
  std::int64_t a = 0, b = 0, c = 0;
  bool operator==(const RateTriple&) const = default;
};

// Every comma-separated element of the header as a triple (missing or unreadable parts are 0,
// numbers beyond 64 bits saturate; parts after the third are ignored).
std::vector<RateTriple> parseTriples(std::string_view header);

// The kind of request a URL makes: the path segment after "/api/trade2/" ("search", "fetch",
// "data", "exchange", ...); "data" for any other path.
std::string requestKind(std::string_view url);

// Retry-After in whole seconds, cut toward zero and capped at kMaxRateWait; kDefaultRetryAfter
// when it is missing, empty, negative or no finite number.
std::int64_t retryAfterSeconds(const HeaderMap& header);

class RateLimits {
 public:
  using Clock = std::chrono::steady_clock;

  // Zero when a request of kind may go out at now; its send is then counted against every rule
  // of its policy, in the same step, so two callers never take the last free hit both. Otherwise
  // the time until it may (the policy's block or the earliest moment no rule is broken), at
  // most kMaxRateWait, and nothing is counted.
  Clock::duration admit(std::string_view kind, Clock::time_point now);

  // A reply to a request of kind: learns the kind's policy, takes the rules and the site's
  // counters of every set named, and extends (never shortens) the policy's block when a
  // counter is restricted or one hit from a rule with a penalty. A wait below 1 s is ignored.
  void update(std::string_view kind, const HeaderMap& header, Clock::time_point now);

  // A 429 to a request of kind: its policy is blocked for Retry-After, replacing any block it
  // had; the wait in seconds.
  std::int64_t blockAfterTooManyRequests(std::string_view kind, const HeaderMap& header, Clock::time_point now);

  // The end of the block of kind's policy; blockedUntil() the latest of every policy.
  Clock::time_point blockedUntil(std::string_view kind) const;
  Clock::time_point blockedUntil() const;
  // The policy the site named for kind; "" while no reply of the kind named one.
  std::string policyOf(std::string_view kind) const;

 private:
  // One rule (hits per period) with the send times that still count against it, oldest first;
  // never more than maxHits of them, the only ones the rule can be broken by.
  struct RuleWindow {
    std::int64_t maxHits = 0;
    std::int64_t periodSeconds = 0;
    std::deque<Clock::time_point> hits;
  };
  struct Policy {
    Clock::time_point blockedUntil{};
    std::map<std::string, std::vector<RuleWindow>> sets;  // by rule set name, lower case
  };

  Policy& policyFor(std::string_view kind);
  const Policy* findPolicy(std::string_view kind) const;
  static void takeRules(Policy& policy, const std::string& set, std::string_view rules, std::string_view state,
                        Clock::time_point now);

  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> policyOfKind_;
  std::map<std::string, Policy, std::less<>> policies_;  // "" is the unknown policy
};

}  // namespace trade
