// The timer: a tick count advancing 1193182/65536 times a second, as the PC's timer does.
#pragma once

#include <cstdint>

namespace vant {

class TickClock {
 public:
  // One tick is 65536 periods of the timer's 1193182 Hz input clock, about 54.925 ms.
  static constexpr std::int64_t kTimerHz = 1193182;
  static constexpr std::int64_t kPeriodsPerTick = 65536;

  virtual ~TickClock() = default;

  // Monotonic time in nanoseconds since the clock's origin.
  virtual std::int64_t NowNs() = 0;

  // Blocks, without spinning, until NowNs() >= t.
  virtual void SleepUntilNs(std::int64_t t) = 0;

  // The number of whole ticks since the origin.
  std::uint64_t TickCount() { return TickAt(NowNs()); }

  static std::uint64_t TickAt(std::int64_t ns) {
    if (ns <= 0) return 0;
    // Split into seconds and the rest so that nothing overflows for centuries; the nested
    // floors give exactly floor(ns * 1193182 / (65536 * 10^9)).
    const std::int64_t s = ns / kNsPerSecond;
    const std::int64_t r = ns % kNsPerSecond;
    const std::int64_t periods = s * kTimerHz + r * kTimerHz / kNsPerSecond;
    return static_cast<std::uint64_t>(periods / kPeriodsPerTick);
  }

  // The first nanosecond at which the tick count is tick.
  static std::int64_t TickStartNs(std::uint64_t tick) {
    const std::int64_t periods = static_cast<std::int64_t>(tick) * kPeriodsPerTick;
    const std::int64_t q = periods / kTimerHz;
    const std::int64_t rem = periods % kTimerHz;
    return q * kNsPerSecond + (rem * kNsPerSecond + kTimerHz - 1) / kTimerHz;
  }

  static constexpr std::int64_t kNsPerSecond = 1'000'000'000;
};

} // namespace vant
