/*
 * Passes events in arrival order between threads under one mutex; a full queue refuses the new
 * event and keeps the old ones.
 */
#include "app/subscriber_queue.h"

namespace app {

bool SubscriberQueue::offer(const std::string& event) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (events_.size() >= kCapacity) return false;
    events_.push_back(event);
  }
  cv_.notify_one();
  return true;
}

std::optional<std::string> SubscriberQueue::pop(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate covers spurious wake-ups and events queued before the wait began.
  if (!cv_.wait_for(lock, wait, [this] { return !events_.empty(); })) return std::nullopt;
  std::string e = std::move(events_.front());
  events_.pop_front();
  return e;
}

std::size_t SubscriberQueue::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_.size();
}

}  // namespace app
