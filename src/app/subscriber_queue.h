// The queue between broadcast and one event stream: bounded, so a page that stops reading
// cannot make the server hold an ever growing backlog, and non-blocking on the writer's side.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app {

class SubscriberQueue {
 public:
  static constexpr std::size_t kCapacity = 16;

  // Appends an encoded event; false (and the event dropped) when the queue is full. Never waits.
  bool offer(const std::string& event);

  // The oldest event, waiting at most `wait` for one to arrive.
  std::optional<std::string> pop(std::chrono::milliseconds wait);

  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> events_;
};

using Subscriber = std::shared_ptr<SubscriberQueue>;

}  // namespace app
