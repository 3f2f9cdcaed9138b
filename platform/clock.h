#pragma once
// Monotonic host time and sleeping, in nanoseconds.
#include <cstdint>

// Nanoseconds on CLOCK_MONOTONIC (stands in for QueryPerformanceCounter).
uint64_t plat_monotonic_ns();
// Milliseconds on CLOCK_MONOTONIC (stands in for GetTickCount64).
uint64_t plat_ticks_ms();
// Sleeps at least ns nanoseconds, resuming after signals.
void plat_sleep_ns(uint64_t ns);
// Sleeps until the monotonic clock reaches deadline_ns (returns at once if past).
void plat_sleep_until_ns(uint64_t deadline_ns);
