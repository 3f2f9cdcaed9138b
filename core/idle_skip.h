#pragma once
// Idle skip: detects guest loops that only wait for the next event.
#include <cstdint>

// After a state restore: no candidate, streak 0, no snapshot, progress
// register -2, and cycle as the detector's last cycle.
void psx_idle_skip_resync_after_restore(uint64_t cycle);
