/*
 * Keeps recent answers in a map, with a deque of the same keys in storing order, both changed
 * together under one mutex. A lookup removes nothing: a stale entry stays until its key is stored
 * again or it is evicted as the oldest.
 */
#include "trade/result_cache.h"

#include <algorithm>

namespace trade {

std::optional<ResultCache::Hit> ResultCache::find(const std::string& key, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  const Clock::duration age = now - it->second.answered;
  if (age >= kFreshFor) return std::nullopt;
  // The age is negative when answered lies after the caller's now; it is reported as zero.
  return Hit{it->second.result, std::max(age, Clock::duration::zero())};
}

void ResultCache::store(const std::string& key, std::shared_ptr<const PriceCheckResult> result,
                        Clock::time_point answered) {
  std::lock_guard<std::mutex> lock(mu_);
  // Removing the old entry first keeps each key once in order_, and a replacement in a full cache
  // evicts no other key.
  if (auto it = entries_.find(key); it != entries_.end()) {
    // A fresh answer for a stale key counts as stored now.
    order_.erase(std::find(order_.begin(), order_.end(), key));
    entries_.erase(it);
  }
  while (entries_.size() >= kCapacity && !order_.empty()) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
  entries_.emplace(key, Entry{std::move(result), answered});
  order_.push_back(key);
}

std::size_t ResultCache::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

}  // namespace trade
