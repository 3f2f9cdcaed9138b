#pragma once
// State of the boundary probe behind its interface, shared with its tests.
#include <cstdint>

#include "core/exec_probes.h"

extern uint32_t s_xprobe_watch[XPROBE_WATCH_MAX];  // watched physical addresses
extern int s_xprobe_watch_n;
extern int s_xprobe_watch_env_done;  // PSX_XPROBE_WATCH was read, or a list was set
extern int s_xprobe_tripped;
extern uint32_t s_xprobe_trip_frame;

// The frame being counted (0xFFFFFFFF before the first crossing).
extern uint32_t s_xf_frame;
extern uint32_t s_xf_crossings;
extern uint32_t s_xf_a954;
extern uint32_t s_xf_depth_max;
extern uint32_t s_xf_stk_max_kb;
extern uint64_t s_xf_cyc_start;
extern uint32_t s_xf_first_depth_frame;  // 0xFFFFFFFF until a nested crossing was seen
extern uint64_t s_xf_first_depth_cycle;
