/*
 * Reads and sleeps on CLOCK_MONOTONIC in nanoseconds, so a reading plus an interval is a valid
 * wake time.
 */
#include "platform/posix/monotonic_clock.h"

#include <errno.h>
#include <time.h>

namespace vant {

std::int64_t MonotonicClock::NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

void MonotonicClock::SleepUntilNs(std::int64_t t) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(t / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(t % kNsPerSecond);
  // The deadline is absolute, so retrying after a signal adds no drift.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

} // namespace vant
