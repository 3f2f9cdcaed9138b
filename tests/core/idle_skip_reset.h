#pragma once
// The idle-skip switch set, its counters zeroed and the detector reset, for
// the tests that drive it.
#include "core/idle_skip.h"
#include "core/psx_cycles.h"

inline void idle_skip_test_reset(int enabled) {
  g_idle_skip_enabled = enabled;
  g_idle_note_suppress = 0;
  g_idle_skip_count = 0;
  g_idle_skip_cycles = 0;
  g_idle_skip_last_pc = 0;
  g_idle_skip_last_quantum = 0;
  psx_idle_skip_resync_after_restore(psx_cycle_count);
}
