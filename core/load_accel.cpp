/*
 * Answers a game's counter query without running its generated code, and may skip waiting time
 * first. psx_vsync_query_hle_try matches the called address with the configured function,
 * psx_vsync_query_hle_enter turns away the calls that must run normally, and run_rendition repeats
 * the query path on the live registers and stack with its cycle charges. Before the first
 * instruction it calls event_horizon, which may advance the clock if the return address is on a
 * waiting list. Configuration, switches, site lists and counters are statics without locking. A
 * result of 0 tells the caller that it still has to run the generated function.
 */
#include "core/load_accel.h"

#include <cstdio>

#include "core/dirty_ram_interp.h"
#include "core/interrupt_check.h"
#include "core/interrupts.h"
#include "core/machine_ports.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/timed_loads.h"

enum : uint32_t {
  kV0 = 2,
  kV1 = 3,
  kA0 = 4,
  kS0 = 16,
  kS1 = 17,
  kSp = PSX_REG_SP,
  kRa = PSX_REG_RA,
  kDataPage = 0x80090000u,  // what the function's LUIs load before each data word
  kQueryAll = 0xFFFFFFFFu,  // the argument that asks for the counter
};

// The kind selects both the switch that gates a skip and the pair of counters that records it.
// kSiteNone gets a skip only while s_horizon_any is set.
enum SiteKind { kSiteNone = 0, kSiteMain = 1, kSiteExtra = 2 };

// While this is 0, psx_vsync_query_hle_try declines every address.
static uint32_t s_cfg_func = 0;
static uint32_t s_cfg_counter = 0;
static uint32_t s_cfg_gpustat_ptr = 0;
static uint32_t s_cfg_timer1_ptr = 0;
static uint32_t s_cfg_timer1_cache = 0;

static int s_enabled = 1;
static int s_horizon_enabled = 1;
static int s_extra_horizon_enabled = 1;
// When set, unlisted callers may skip too, and extra sites may skip even with their own switch
// off.
static int s_horizon_any = 0;

static uint32_t s_horizon_sites[PSX_VSYNC_HLE_MAX_SITES];
static uint32_t s_horizon_site_count = 0;
static uint32_t s_extra_horizon_sites[PSX_VSYNC_HLE_MAX_SITES];
static uint32_t s_extra_horizon_site_count = 0;

// Each entry adds one here and one to exactly one of s_handled and the three fallback counters, so
// s_calls equals their sum.
static uint64_t s_calls = 0;
static uint64_t s_handled = 0;
static uint64_t s_fallback_mode = 0;
static uint64_t s_fallback_diagnostic = 0;
static uint64_t s_fallback_layout = 0;
static uint64_t s_horizon_hits = 0;
static uint64_t s_horizon_cycles = 0;
static uint64_t s_extra_horizon_hits = 0;
static uint64_t s_extra_horizon_cycles = 0;

// Null: the CD-ROM controller's own answer, through the machine's ports.
static PsxLoadProbe s_load_probe = nullptr;

void psx_vsync_query_hle_set_load_probe(PsxLoadProbe probe) { s_load_probe = probe; }

// ---- configuration -----------------------------------------------------------------

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
  s_cfg_func = func;
  s_cfg_counter = counter_addr;
  s_cfg_gpustat_ptr = gpustat_ptr_addr;
  s_cfg_timer1_ptr = timer1_ptr_addr;
  s_cfg_timer1_cache = timer1_cache_addr;
}

int psx_vsync_query_hle_set_enabled(int on) { return s_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_horizon_enabled(int on) { return s_horizon_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) { return s_extra_horizon_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_horizon_any(int on) { return s_horizon_any = on ? 1 : 0; }

static bool site_listed(const uint32_t* sites, uint32_t count, uint32_t a) {
  for (uint32_t i = 0; i < count; i++) {
    if (sites[i] == a) return true;
  }
  return false;
}

static void add_site(uint32_t* sites, uint32_t* count, uint32_t a) {
  if (a == 0 || *count >= PSX_VSYNC_HLE_MAX_SITES || site_listed(sites, *count, a)) return;
  sites[(*count)++] = a;
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t ret_addr) {
  add_site(s_horizon_sites, &s_horizon_site_count, ret_addr);
}

void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ret_addr) {
  add_site(s_extra_horizon_sites, &s_extra_horizon_site_count, ret_addr);
}

// ---- the rendition -----------------------------------------------------------------

static inline uint32_t bit(uint32_t r) { return 1u << r; }

// While a CD-ROM load runs and the call comes from a waiting site, the clock
// moves to the next event before the query runs.
static void event_horizon(SiteKind kind) {
  // This switch overrules the others: with it off, neither a listed site nor s_horizon_any moves
  // the clock.
  if (!s_horizon_enabled) return;
  if (!(s_load_probe ? s_load_probe() : g_psx_machine_ports.cdrom_load_in_progress())) return;
  if (!(s_horizon_any || kind == kSiteMain || (kind == kSiteExtra && s_extra_horizon_enabled))) return;
  psx_devices_mmio_sync();  // distances from now, not from the last service
  uint32_t d = cycles_to_next_event();
  // An event within 64 cycles is too near to skip to, so the CD-ROM's interrupt distance is tried
  // instead. With 40 cycles to the next event and 5000 to that interrupt, d becomes 5000 and the
  // clock passes the nearer event on the way.
  if (d <= 64) d = g_psx_sched_dev.cdrom_cycles_to_irq(0xFFFFFFFFu);
  // Both bounds are inclusive: distances of 65 and 1200000 are skipped, 64 and 1200001 are not.
  // The test also drops a CD-ROM distance that is still too short.
  if (d < PSX_VSYNC_HLE_HORIZON_MIN || d > PSX_VSYNC_HLE_HORIZON_MAX) return;
  psx_advance_cycles(d);
  // Skips that s_horizon_any grants to unlisted callers are counted with the main sites.
  if (kind == kSiteExtra) {
    s_extra_horizon_hits++;
    s_extra_horizon_cycles += d;
  } else {
    s_horizon_hits++;
    s_horizon_cycles += d;
  }
}

// The function's path for argument -1, instruction by instruction, with the
// charges its generated code makes.
static int run_rendition(CPUState* ctx, uint32_t f, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                         uint32_t timer1_cache) {
  // The rendition fits only while both pointer words hold the expected register addresses. The
  // test comes before any register or stack write, so the generated function can still run from
  // the state at the call.
  if (ctx->read32(gpustat_ptr) != PSX_VSYNC_HLE_GPUSTAT_ADDR || ctx->read32(timer1_ptr) != PSX_VSYNC_HLE_TIMER1_ADDR) {
    s_fallback_layout++;
    return 0;
  }
  s_handled++;
  uint32_t* r = ctx->gpr;
  const uint32_t ra = r[kRa];
  SiteKind kind = kSiteNone;
  // The return address identifies the caller. The main list is searched first, so an address on
  // both lists counts as a main site.
  if (site_listed(s_horizon_sites, s_horizon_site_count, ra)) {
    kind = kSiteMain;
  } else if (site_listed(s_extra_horizon_sites, s_extra_horizon_site_count, ra)) {
    kind = kSiteExtra;
  }
  event_horizon(kind);

  // The GPU-status and counter-1 register addresses.
  psx_icache_fetch(ctx, f);
  // Each psx_cyc_step stands for one instruction, and its mask names the registers involved, 0
  // meaning none. Each psx_icache_fetch precedes the instructions of its 16-byte group, so the
  // order of these calls is part of the timing.
  psx_cyc_step(ctx, bit(kV0));
  r[kV0] = kDataPage;
  r[kV0] = psx_cyc_load_word(ctx, gpustat_ptr, kV0, bit(kV0));
  psx_cyc_step(ctx, bit(kV1));
  r[kV1] = kDataPage;
  r[kV1] = psx_cyc_load_word(ctx, timer1_ptr, kV1, bit(kV1));

  // Frame of 32 bytes with ra, s1 and s0.
  psx_icache_fetch(ctx, f + 16);
  psx_cyc_step(ctx, bit(kSp));
  // The frame is really written to game memory, because the epilogue reloads from it. With sp at
  // 0x801FFF00 the frame starts at 0x801FFEE0 and ra is stored at 0x801FFEF8.
  r[kSp] -= 32;
  psx_cyc_step(ctx, bit(kRa) | bit(kSp));
  ctx->write32(r[kSp] + 24, r[kRa]);
  psx_cyc_step(ctx, bit(kS1) | bit(kSp));
  ctx->write32(r[kSp] + 20, r[kS1]);
  psx_cyc_step(ctx, bit(kS0) | bit(kSp));
  ctx->write32(r[kSp] + 16, r[kS0]);

  // The two register reads cost their bus time; their values serve only the
  // path for other arguments, so no device is touched.
  psx_icache_fetch(ctx, f + 32);
  psx_cyc_load_word_timing_only(ctx, PSX_VSYNC_HLE_GPUSTAT_ADDR, kS0, bit(kS0) | bit(kV0));
  // A placeholder: the epilogue reloads the caller's s0 from the frame.
  r[kS0] = 0;
  psx_cyc_load_word_timing_only(ctx, PSX_VSYNC_HLE_TIMER1_ADDR, kV0, bit(kV0) | bit(kV1));
  r[kV0] = 0;
  psx_cyc_step(ctx, bit(kV1));
  r[kV1] = kDataPage;
  r[kV1] = psx_cyc_load_word(ctx, timer1_cache, kV1, bit(kV1));

  psx_icache_fetch(ctx, f + 48);
  // The load delay slot between loading v1 and using it.
  psx_cyc_step(ctx, 0);
  psx_cyc_step(ctx, bit(kV0) | bit(kV1));
  // v0 is 0 here, so a cached word of 0x10 gives 0xFFFFFFF0 and then 0xFFF0 in s1. Neither
  // survives: v0 receives the counter word and s1 its saved value.
  r[kV0] = r[kV0] - r[kV1];
  psx_cyc_step(ctx, bit(kA0));  // the test of the argument
  psx_cyc_step(ctx, bit(kS1) | bit(kV0));
  r[kS1] = r[kV0] & 0xFFFFu;
  // This check precedes the counter load, so a change that an interrupt handler makes to the
  // counter here shows in the result.
  psx_check_interrupts_at(ctx, f + 64);

  // The result: the counter word.
  psx_icache_fetch(ctx, f + 64);
  psx_cyc_step(ctx, bit(kV0));
  r[kV0] = kDataPage;
  r[kV0] = psx_cyc_load_word(ctx, counter, kV0, bit(kV0));
  psx_cyc_step(ctx, 0);  // branch to the epilogue
  psx_cyc_step(ctx, 0);  // its delay slot
  psx_check_interrupts_at(ctx, f + 304);

  psx_icache_fetch(ctx, f + 304);
  r[kRa] = psx_cyc_load_word(ctx, r[kSp] + 24, kRa, bit(kRa) | bit(kSp));
  r[kS1] = psx_cyc_load_word(ctx, r[kSp] + 20, kS1, bit(kS1) | bit(kSp));
  r[kS0] = psx_cyc_load_word(ctx, r[kSp] + 16, kS0, bit(kS0) | bit(kSp));
  psx_cyc_step(ctx, bit(kSp));
  r[kSp] += 32;
  psx_icache_fetch(ctx, f + 320);
  psx_cyc_step(ctx, bit(kRa));  // jr ra
  psx_cyc_step(ctx, 0);         // its delay slot
  psx_check_interrupts_at(ctx, r[kRa]);
  // Written after the last interrupt check, because a result of 1 promises the caller that pc
  // holds the return address.
  ctx->pc = r[kRa];
  return 1;
}

int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
  s_calls++;
  if (!s_enabled || ctx->gpr[kA0] != kQueryAll) {
    s_fallback_mode++;
    return 0;
  }
  if (g_precise_mode) {
    s_fallback_diagnostic++;
    return 0;
  }
  return run_rendition(ctx, func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr);
}

int psx_vsync_query_hle_try(CPUState* ctx, uint32_t addr) {
  // The comparison is exact, with no address masking: a function configured as 0x80012340 is not
  // matched by a call to 0x00012340.
  if (s_cfg_func == 0 || s_cfg_func != addr) return 0;
  return psx_vsync_query_hle_enter(ctx, s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr,
                                   s_cfg_timer1_cache);
}

// ---- counters ----------------------------------------------------------------------

int psx_vsync_query_hle_stats_json(char* buf, int size) {
  typedef unsigned long long ull;
  // A size of 0 or less writes nothing. The result is the full length needed, so a value of size
  // or more means the text was cut.
  return std::snprintf(buf, size > 0 ? (size_t)size : 0,
                       "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                       "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
                       "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
                       "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
                       s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, (ull)s_calls,
                       (ull)s_handled, (ull)s_fallback_mode, (ull)s_fallback_diagnostic, (ull)s_fallback_layout,
                       s_horizon_site_count, (ull)s_horizon_hits, (ull)s_horizon_cycles, s_extra_horizon_site_count,
                       (ull)s_extra_horizon_hits, (ull)s_extra_horizon_cycles);
}

void psx_vsync_query_hle_horizon_totals(uint64_t* out_hits, uint64_t* out_cycles) {
  if (out_hits) *out_hits = s_horizon_hits + s_extra_horizon_hits;
  if (out_cycles) *out_cycles = s_horizon_cycles + s_extra_horizon_cycles;
}
