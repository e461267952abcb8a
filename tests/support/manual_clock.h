// A steady-clock stand-in that a test moves by hand, for code that takes an injected clock; it
// starts well after the zero time.
#pragma once
#include <atomic>
#include <chrono>

namespace testsupport {

struct ManualClock {
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> ticks{std::chrono::duration_cast<Clock::duration>(std::chrono::hours(1000)).count()};
  Clock::time_point now() const { return Clock::time_point(Clock::duration(ticks.load())); }
  void advance(Clock::duration d) { ticks += d.count(); }
};

}  // namespace testsupport
