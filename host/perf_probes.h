#pragma once
// Runtime performance probes the host frame drives once per emulated frame:
// the periodic "runtime cadence" line, the post-load probe that follows 300
// vblanks after a state load, the stack profile's JSON and the reader of the
// load-transition ring. Emulation thread only.
#include <cstdint>

#include "host/frame_decisions.h"

// The counters the cadence line and the benchmark window compare.
struct RuntimePerfSnapshot {
  uint64_t tick;
  uint64_t frame;
  uint64_t work_guest, work_pacer, work_autocapture, work_provider_poll;
  uint64_t dirty_insns, dirty_dispatches;
  uint32_t overlay_loads, overlay_invalidations, overlay_unregistered;
  uint64_t overlay_native, overlay_interp, overlay_stale;
  uint32_t overlay_revalidations;
  uint32_t hot_native_addr;
  uint64_t hot_native_count;
  uint64_t shadow, shadow_divergences;
  uint32_t shadow_first_divergence;
  uint32_t capture_triggers;
  uint64_t capture_last_dispatch_delta;
  int captures;
};

// The host frame's performance record: the diag switch (PSX_RUNTIME_PERF_DIAG),
// the cadence interval, the counter frequency, the accumulated ticks of the
// host work phases and the benchmark window.
struct RuntimePerf {
  bool initialised = false;
  bool enabled = false;
  uint32_t interval_ms = 5000;
  uint64_t frequency = 1;
  uint64_t last_frame_end = 0;
  uint64_t guest_work_ticks = 0;
  uint64_t pacer_ticks = 0;
  uint64_t autocapture_ticks = 0;
  uint64_t provider_poll_ticks = 0;
  bool bench_armed = false;
  bool bench_started = false;
  bool bench_finished = false;
  uint64_t bench_start = 0;
  uint64_t bench_end = 0;
  RuntimePerfSnapshot start_snapshot = {};
};
extern RuntimePerf g_runtime_perf;

RuntimePerfSnapshot runtime_perf_snapshot(uint64_t tick);
// The diag switch as the environment sets it (PSX_RUNTIME_PERF_DIAG set and
// not beginning with '0'); the host frame turns the record on from it.
bool runtime_perf_diag_requested(void);
// Every host frame: with the switch on, one cadence line on standard output
// per interval (the first call only takes the baseline).
void runtime_perf_diag_tick(void);
// The same at a counter value of the caller's (tests).
void runtime_perf_diag_tick_at(uint64_t now);
// Forgets the cadence baseline.
void runtime_perf_diag_reset(void);

// A state load: when PSX_POST_LOAD_PROBE begins with '1' (read once), arms
// the probe for 300 vblanks.
void post_load_probe_on_state_loaded(void);
// Arms the probe whatever the switch says.
void post_load_probe_arm(void);
// Every vblank, with the frame's turbo flag and whether the game was reached.
void post_load_probe_on_vblank(int turbo, int reached);

int stack_profile_json(char* buf, int size);

uint64_t load_transition_total(void);
// 1 and the entry with sequence seq; 0 when seq is not below the total or is
// more than 512 entries old.
int load_transition_get(uint64_t seq, LoadTransitionEntry* out);
