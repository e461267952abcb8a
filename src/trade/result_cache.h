// The answers of recent price checks of one trade client, so that the same search made again
// within a few minutes (the player pressing the hot key on the same item, a second page) costs
// the site nothing and the player no wait.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace trade {

struct PriceCheckResult;

class ResultCache {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kCapacity = 64;
  // An answer older than this is asked for again.
  static constexpr std::chrono::minutes kFreshFor{5};

  struct Hit {
    std::shared_ptr<const PriceCheckResult> result;
    Clock::duration age;  // since the site answered
  };

  // The answer stored under key, while it is fresh at now.
  std::optional<Hit> find(const std::string& key, Clock::time_point now);
  // Stores the answer the site gave at answered; beyond kCapacity the oldest stored goes.
  void store(const std::string& key, std::shared_ptr<const PriceCheckResult> result, Clock::time_point answered);
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<const PriceCheckResult> result;
    Clock::time_point answered;
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;
  std::deque<std::string> order_;  // keys of entries_, oldest stored first
};

}  // namespace trade
