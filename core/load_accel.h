#pragma once
// Load acceleration: the VSync-query high-level emulation.
//
// Games poll their VSync query function (called with -1, it returns a counter
// word in RAM) in loops while they wait for the CD-ROM. When the function is
// configured, the dispatcher offers every call of a compiled game function
// here first: a call of that function with -1 runs a native rendition of its
// path with the generated code's cycle charges, and, while a CD-ROM load runs
// and the call comes from a registered waiting site, first moves the clock to
// the next event. Any other call runs the generated function. Main thread only.
#include <cstdint>

#include "core/cpu_state.h"

enum : uint32_t {
  PSX_VSYNC_HLE_MAX_SITES = 48,
  PSX_VSYNC_HLE_GPUSTAT_ADDR = 0x1F801814u,
  PSX_VSYNC_HLE_TIMER1_ADDR = 0x1F801110u,
  PSX_VSYNC_HLE_HORIZON_MIN = 65,       // a nearer event is not worth a skip
  PSX_VSYNC_HLE_HORIZON_MAX = 1200000,  // a further one is not skipped at all
};

// 1 when the call to the game function at addr was served without running it
// (pc then holds the return address), else 0.
int psx_vsync_query_hle_try(CPUState* ctx, uint32_t addr);
// The same for the given function and data addresses, without the check that
// addr is the configured function.
int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
// The function and its data addresses (func 0 turns the facility off).
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);

// Switches; each returns the stored flag (0 or 1).
int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);

// Waiting sites (return addresses of the calls). 0 and addresses already
// present are ignored, and so is everything past 48 sites.
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ret_addr);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ret_addr);

// The counters as the inside of a JSON object; returns what snprintf does.
int psx_vsync_query_hle_stats_json(char* buf, int size);
// Sums of both site lists' hits and skipped cycles; either pointer may be null.
void psx_vsync_query_hle_horizon_totals(uint64_t* out_hits, uint64_t* out_cycles);

// Where the rendition asks whether a CD-ROM load is in progress; null
// restores the CD-ROM controller's own answer (the machine's ports). Tests
// install a fake.
typedef int (*PsxLoadProbe)(void);
void psx_vsync_query_hle_set_load_probe(PsxLoadProbe probe);
