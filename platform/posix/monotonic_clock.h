// The host's monotonic clock as the timer: CLOCK_MONOTONIC, and sleeps to an absolute time on it.
#pragma once

#include "platform/clock.h"

namespace vant {

class MonotonicClock final : public TickClock {
 public:
  std::int64_t NowNs() override;
  // Sleeps without spinning; a signal that interrupts the sleep does not end it.
  void SleepUntilNs(std::int64_t t) override;
};

} // namespace vant
