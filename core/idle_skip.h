#pragma once
// Idle skip: detects guest loops that only wait for the next event.
//
// The interrupt check feeds the detector the resume address of every check
// made while nothing is pending. When the guest comes back to the same
// address again and again at the same cycle distance, storing nothing,
// touching no I/O, with its registers unchanged (or one register counting
// down by one), the clock moves forward to the next event that can raise an
// enabled interrupt, in whole iterations of the loop. Off unless switched on.
// Main thread only.
#include <cstdint>
#include <cstdio>

#include "core/cpu_state.h"

enum : uint32_t {
  PSX_IDLE_MAX_QUANTUM = 32768,     // visits further apart form no pattern
  PSX_IDLE_MAX_SKIP = 1200000,      // a longer skip is refused outright
  PSX_IDLE_STREAK_TO_SKIP = 4,      // pattern repeats before the first skip
  PSX_IDLE_STREAK_CAP = 1000000,
};

extern int g_idle_skip_enabled;   // -1 undecided, 1 on, 0 off
extern int g_idle_note_suppress;  // non-zero: the detector does nothing
extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

// The detector, with the resume address of the interrupt check; may commit
// skipped cycles (servicing the devices) and lower a countdown register.
void psx_idle_note_check(CPUState* ctx, uint32_t pc);
// 0 while netplay or the self-check is active; otherwise the switch, decided
// from PSX_IDLE_SKIP (on only when it begins with "1") while still undecided.
int psx_idle_skip_is_enabled(void);
// Cycles to the nearest event that can raise an enabled interrupt (at least 1).
uint32_t psx_idle_cycles_to_next_observable_event(void);

// Start-up's decision, before the game runs: PSX_IDLE_SKIP wins when set,
// otherwise config_idle_skip (the runtime configuration's idle_skip flag).
// Prints the "kestrom: idle_skip ..." line to out, and forces the switch off
// while netplay or the self-check is active. Returns the switch.
int psx_idle_skip_startup(int config_idle_skip, FILE* out);

// After a state restore: no candidate, streak 0, no snapshot, progress
// register -2, and cycle as the detector's last cycle.
void psx_idle_skip_resync_after_restore(uint64_t cycle);
