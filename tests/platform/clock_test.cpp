#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, MonotonicNeverGoesBack) {
  uint64_t last = plat_monotonic_ns();
  for (int i = 0; i < 10000; ++i) {
    const uint64_t now = plat_monotonic_ns();
    ASSERT_GE(now, last);
    last = now;
  }
}

TEST(Clock, SleepWaitsAtLeastTheDuration) {
  const uint64_t start = plat_monotonic_ns();
  plat_sleep_ns(5000000);
  EXPECT_GE(plat_monotonic_ns() - start, 5000000u);
}

TEST(Clock, SleepUntilPastDeadlineReturnsAtOnce) {
  const uint64_t start = plat_monotonic_ns();
  plat_sleep_until_ns(start - 1000000);
  EXPECT_LT(plat_monotonic_ns() - start, 1000000000u);
}

TEST(Clock, TicksAreMilliseconds) {
  const uint64_t ns = plat_monotonic_ns();
  const uint64_t ms = plat_ticks_ms();
  EXPECT_LE(ns / 1000000u, ms);
  EXPECT_LT(ms - ns / 1000000u, 1000u);
}
