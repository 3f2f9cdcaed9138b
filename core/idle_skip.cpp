#include "core/idle_skip.h"

#include <cstdlib>

#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "core/interrupts.h"
#include "core/ls_shadow.h"
#include "core/machine_ports.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/psx_selfcheck.h"

int g_idle_skip_enabled = -1;
int g_idle_note_suppress = 0;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;

enum : int32_t {
  kProgressUndecided = -2,
  kProgressNone = -1,  // no register changes between visits
};

static uint32_t s_idle_pc = 0;
static uint32_t s_idle_streak = 0;
static uint32_t s_idle_quantum = 0;
static int32_t s_idle_progress_reg = kProgressUndecided;
static int32_t s_idle_progress_delta = 0;
static int s_idle_have_snap = 0;
static uint32_t s_idle_gpr[32];
static uint32_t s_idle_hi = 0, s_idle_lo = 0;
static uint64_t s_idle_last_cycle = 0;
static uint64_t s_idle_last_stores = 0;
static uint64_t s_idle_last_mmio = 0;

// PSX_IDLE_SKIP: -1 unread, 0 unset, 1 set and on ("1..."), 2 set and off.
static int s_env_idle_skip = -1;

static int env_idle_skip(void) {
  if (s_env_idle_skip < 0) {
    const char* v = std::getenv("PSX_IDLE_SKIP");
    s_env_idle_skip = v == nullptr ? 0 : (v[0] == '1' ? 1 : 2);
  }
  return s_env_idle_skip;
}

int psx_idle_skip_is_enabled(void) {
  if (g_psx_netplay_active || psx_selfcheck_enabled()) return 0;
  if (g_idle_skip_enabled < 0) g_idle_skip_enabled = env_idle_skip() == 1 ? 1 : 0;
  return g_idle_skip_enabled;
}

int psx_idle_skip_startup(int config_idle_skip, FILE* out) {
  const int env = env_idle_skip();
  g_idle_skip_enabled = env != 0 ? (env == 1 ? 1 : 0) : (config_idle_skip ? 1 : 0);
  std::fprintf(out, "kestrom: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
               env != 0 ? " (environment override)" : "");
  if (g_psx_netplay_active) {
    g_idle_skip_enabled = 0;
    std::fprintf(out, "kestrom: netplay \u2014 idle_skip forced off\n");
  }
  if (psx_selfcheck_enabled()) {
    g_idle_skip_enabled = 0;
    std::fprintf(out, "kestrom: selfcheck \u2014 idle_skip forced off\n");
  }
  std::fflush(out);
  return g_idle_skip_enabled;
}

static inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

uint32_t psx_idle_cycles_to_next_observable_event(void) {
  const PsxSchedulerDevices& d = g_psx_sched_dev;
  const uint32_t mask = i_mask;
  uint32_t e = interrupts_cycles_to_vblank();
  e = min_u32(e, d.timers_cycles_to_irq(mask));
  e = min_u32(e, d.cdrom_cycles_to_irq(mask));
  e = min_u32(e, g_psx_machine_ports.dma_cycles_to_deliverable_irq(mask));
  e = min_u32(e, d.sio_cycles_to_irq(mask));
  if (mask & (1u << PSX_IRQ_SPU)) e = min_u32(e, psx_spu_sample_event_cycles_to_next());
  return e == 0 ? 1 : e;
}

static void forget_candidate(void) {
  s_idle_pc = 0;
  s_idle_streak = 0;
  s_idle_have_snap = 0;
}

static void take_snapshot(const CPUState* ctx) {
  for (int r = 1; r < 32; r++) s_idle_gpr[r] = ctx->gpr[r];
  s_idle_hi = ctx->hi;
  s_idle_lo = ctx->lo;
  s_idle_have_snap = 1;
  s_idle_last_cycle = psx_cycle_count;
  s_idle_last_stores = g_guest_store_count;
  s_idle_last_mmio = g_mmio_access_count;
}

static void clear_pattern(void) {
  s_idle_streak = 0;
  s_idle_quantum = 0;
  s_idle_progress_reg = kProgressUndecided;
  s_idle_progress_delta = 0;
}

// Compares the registers with the snapshot: true with the progress register
// (-1: none) when nothing changed or one register went down by exactly one.
static bool registers_show_pattern(const CPUState* ctx, int32_t* reg, int32_t* delta) {
  if (ctx->hi != s_idle_hi || ctx->lo != s_idle_lo) return false;
  int32_t changed = kProgressNone;
  for (int r = 1; r < 32; r++) {
    if (ctx->gpr[r] == s_idle_gpr[r]) continue;
    if (changed != kProgressNone || ctx->gpr[r] != s_idle_gpr[r] - 1u) return false;
    changed = r;
  }
  *reg = changed;
  *delta = changed == kProgressNone ? 0 : -1;
  return true;
}

// The skip in cycles for the current pattern, 0 when refused. A countdown
// register is lowered so that at least one iteration still runs for real.
static uint64_t plan_skip(CPUState* ctx) {
  const uint64_t q = s_idle_quantum;
  // The devices answer from where they were last brought up to date, up to
  // a service period behind: measured from there the skip would overshoot.
  psx_devices_mmio_sync();
  const uint64_t d = psx_idle_cycles_to_next_observable_event();
  if (q >= d) return 0;  // the event comes within one iteration
  const uint64_t n = (d + q - 1) / q;
  if (s_idle_progress_reg > 0) {
    const uint32_t k = (uint32_t)s_idle_progress_reg;
    const uint64_t c = ctx->gpr[k];
    if (c <= 1) return 0;
    const uint64_t m = c - 1 < n ? c - 1 : n;
    if (m == 0 || q * m > PSX_IDLE_MAX_SKIP) return 0;
    ctx->gpr[k] = (uint32_t)(c - m);
    return q * m;
  }
  if (q * n > PSX_IDLE_MAX_SKIP) return 0;
  return q * n;
}

void psx_idle_note_check(CPUState* ctx, uint32_t a) {
  if (g_ls_replay_active || g_psx_netplay_active || psx_selfcheck_enabled()) return;
  if (g_idle_skip_enabled < 0) psx_idle_skip_is_enabled();
  if (g_idle_skip_enabled <= 0 || g_idle_note_suppress) return;
  if (a == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode) {
    forget_candidate();
    return;
  }
  if (a != s_idle_pc || g_guest_store_count != s_idle_last_stores || g_mmio_access_count != s_idle_last_mmio) {
    s_idle_pc = a;
    clear_pattern();
    s_idle_have_snap = 0;
    s_idle_last_cycle = psx_cycle_count;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
    return;
  }
  if (!s_idle_have_snap) {
    clear_pattern();
    take_snapshot(ctx);
    return;
  }
  int32_t reg = kProgressUndecided, delta = 0;
  const uint32_t q = (uint32_t)(psx_cycle_count - s_idle_last_cycle);
  if (!registers_show_pattern(ctx, &reg, &delta) || q == 0 || q > PSX_IDLE_MAX_QUANTUM) {
    clear_pattern();
    take_snapshot(ctx);
    return;
  }
  if (q == s_idle_quantum && reg == s_idle_progress_reg && delta == s_idle_progress_delta) {
    if (s_idle_streak < PSX_IDLE_STREAK_CAP) s_idle_streak++;
  } else {
    s_idle_quantum = q;
    s_idle_progress_reg = reg;
    s_idle_progress_delta = delta;
    s_idle_streak = 1;
  }
  take_snapshot(ctx);
  if (s_idle_streak < PSX_IDLE_STREAK_TO_SKIP) return;
  const uint64_t skip = plan_skip(ctx);
  if (skip == 0) return;  // refused: the streak stays, the next visit tries again
  g_idle_skip_cycles += skip;
  g_idle_skip_last_pc = a;
  g_idle_skip_count++;
  g_idle_skip_last_quantum = s_idle_quantum;
  psx_advance_cycles((uint32_t)skip);
  s_idle_streak = 0;
  take_snapshot(ctx);
}

void psx_idle_skip_resync_after_restore(uint64_t cycle) {
  forget_candidate();
  s_idle_progress_reg = kProgressUndecided;
  s_idle_last_cycle = cycle;
}
