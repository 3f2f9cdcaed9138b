#pragma once
// State of the boundary probe behind its interface, shared with its tests.
#include <cstdint>

#include "core/exec_probes.h"

// The probe's watch list and the counts of the frame being counted, one
// record shared by the probe and its tests.
struct ExecProbeState {
  uint32_t xprobe_watch[XPROBE_WATCH_MAX] = {};  // watched physical addresses
  int xprobe_watch_n = 0;
  int xprobe_watch_env_done = 0;  // PSX_XPROBE_WATCH was read, or a list was set
  int xprobe_tripped = 0;
  uint32_t xprobe_trip_frame = 0;
  uint32_t xf_frame = 0xFFFFFFFFu;  // 0xFFFFFFFF before the first crossing
  uint32_t xf_crossings = 0;
  uint32_t xf_a954 = 0;
  uint32_t xf_depth_max = 0;
  uint32_t xf_stk_max_kb = 0;
  uint64_t xf_cyc_start = 0;
  uint32_t xf_first_depth_frame = 0xFFFFFFFFu;  // until a nested crossing was seen
  uint64_t xf_first_depth_cycle = 0;
};
extern ExecProbeState g_exec_probe;

