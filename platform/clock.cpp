/*
 * Reads CLOCK_MONOTONIC as a single 64-bit nanosecond count and sleeps against absolute deadlines
 * on that clock; a relative sleep is first turned into a deadline.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace {
constexpr uint64_t kNsPerSecond = 1000000000ull;

timespec to_timespec(uint64_t ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  return ts;
}
}  // namespace

uint64_t plat_monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * kNsPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t plat_ticks_ms() { return plat_monotonic_ns() / 1000000ull; }

void plat_sleep_until_ns(uint64_t deadline_ns) {
  const timespec ts = to_timespec(deadline_ns);
  // The error comes back as the return value, not in errno. Because the deadline is absolute, a
  // retry after a signal does not lengthen the sleep.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void plat_sleep_ns(uint64_t ns) { plat_sleep_until_ns(plat_monotonic_ns() + ns); }
