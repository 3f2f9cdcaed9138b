/*
 * Runs a guest function twice from one start state, first in the interpreter on the real CPU state
 * and then natively on a copy, and compares registers, cycles and recorded accesses. The guest
 * keeps the interpreter's registers; the native copy is only compared. Agreement adds to the
 * candidate's passes, while a divergence clears them and is recorded. Whatever enter() switches
 * must be put back on every way out: a normal end calls restore_switches and leave, and a jump out
 * of the run is cleaned up through the two escape fixups. The state is static, so only one run can
 * be open at a time.
 */
#include "overlay/overlay_shadow_diff.h"

#include <cstdlib>

#include "core/cpu_state.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "core/ls_shadow.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_candidates.h"
#include "overlay/overlay_dispatch.h"
#include "overlay/overlay_index.h"
#include "overlay/overlay_irq.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_shard_call.h"
#include "overlay/overlay_shard_load.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// Bounds the native half: code that keeps continuing without reaching ra is stopped and judged in
// the state it has by then.
constexpr int kMaxContinuations = 8192;

// What a run saves when it starts; the escape clean-up puts all of it back.
struct ShadowSaved {
  int mmio_watch;
  int native_exec;
  int exec_phase;
  uint32_t call_bail;
  uint32_t func_addr;
  OverlayIrqShadowSave irq;
};

// The parts of a run that are open and must be closed by whoever ends it.
struct ShadowOpen {
  int cycle_replay;
  int sandbox;
};

OverlayGteSandboxHooks s_gte{};
int s_diff_mode = 0;
// 0 means no address filter.
uint32_t s_diff_addr = 0;
int s_in_shadow = 0;
// Holds the candidate only while its native half runs and is -1 during the interpreter half; the
// escape clean-up and the thread-switch bail tell the halves apart by it.
int s_shadow_cand = -1;
uint64_t s_shadow_epoch = 0;
// Set when the native half asked for a thread switch. It stops the continuation loop and rules out
// a pass even if the end states agree.
int s_shadow_scheduler_bail = 0;
ShadowSaved s_saved{};
ShadowOpen s_open{};
OverlayShadowStats s_stats{};
OverlayShadowDetail s_detail{};
ShadowDivergence s_sdiv[kShadowDivergenceCap];
int s_sdiv_n = 0;
// The start state, the interpreter's end state and the native run's state:
// static, so that a jump out of the native part leaves nothing behind.
CPUState s_start;
CPUState s_interp;
CPUState s_native;

// Set, not empty and not beginning with "0".
bool env_on(const char* v) { return v != nullptr && v[0] != '\0' && v[0] != '0'; }

void enter(void) {
  s_shadow_epoch = psx_exception_setjmp_epoch();
  ExecHookState& h = g_exec_hooks;
  // The save has to come before the switches below are changed, or the clean-up would put back the
  // run's own values.
  s_saved = ShadowSaved{h.overlay_shadow_mmio_watch, overlay_loader_get_native_exec(), g_exec_phase,
                        g_psx_call_bail, g_debug_current_func_addr, overlay_irq_shadow_save()};
  overlay_irq_set_suppress_switch(1);
  // Native execution stays off for both halves; run_native calls the candidate's function
  // directly.
  overlay_loader_set_native_exec(0);
  s_shadow_scheduler_bail = 0;
  s_open = ShadowOpen{0, 0};
  s_in_shadow = 1;
  overlay_irq_note_shadow_run(1);
  h.overlay_shadow_mmio_watch = 1;
}

void restore_switches(void) {
  overlay_irq_set_suppress_switch(s_saved.irq.suppress);
  overlay_loader_set_native_exec(s_saved.native_exec);
}

void leave(void) {
  s_in_shadow = 0;
  overlay_irq_note_shadow_run(0);
  g_exec_hooks.overlay_shadow_mmio_watch = s_saved.mmio_watch;
}

// The flag is cleared before the hook runs, so repeated calls from run_native, the main path and
// the escape clean-up end the sandbox once.
void close_sandbox(void) {
  if (!s_open.sandbox) return;
  s_open.sandbox = 0;
  if (s_gte.sandbox_end != nullptr) s_gte.sandbox_end();
}

// Runs and clears the shard flush a jump left behind.
void flush_pending(void) {
  void (*const flush)(void) = g_exec_hooks.overlay_flush_pending_cycles;
  // Cleared before the call, so that a flush which itself comes back here is not run twice.
  g_exec_hooks.overlay_flush_pending_cycles = nullptr;
  if (flush != nullptr) flush();
}

// Ends a run that was left by a jump, from either half. It does the work of the normal end and
// also closes whatever the open flags still show. The candidate index is copied first because
// s_shadow_cand is reset on the way.
void escape_cleanup(void) {
  const int cand = s_shadow_cand;
  if (OverlayCandidate* c = overlay_candidate_edit(cand)) {
    c->device_touch = 1;
    c->shadow_passes = 0;
  }
  close_sandbox();
  if (s_open.cycle_replay) {
    s_open.cycle_replay = 0;
    (void)psx_cycle_replay_end();
  }
  psx_icache_shadow_abort();
  ls_shadow_abort();
  s_stats.escapes++;
  // The jump came out of native code, so it is counted separately and the speculative-end hook is
  // called as well.
  if (cand >= 0) {
    s_stats.escapes_native++;
    if (s_gte.speculative_end != nullptr) s_gte.speculative_end();
  }
  leave();
  s_shadow_cand = -1;
  restore_switches();
  // Only a jump needs this restore: on the normal way run_native puts the phase back itself.
  g_exec_phase = s_saved.exec_phase;
  g_psx_call_bail = s_saved.call_bail;
  g_debug_current_func_addr = s_saved.func_addr;
  overlay_irq_restore_counts(s_saved.irq);
}

// The first difference between the native (n) and the interpreter's (i) end
// states, or 0. d gets the kind's index, register and the two values.
struct Difference {
  int32_t kind;
  int32_t index;
  uint32_t native;
  uint32_t interp;
};

// Stops at the lowest differing index: if elements 4 and 7 both differ, 4 is reported.
template <typename T>
bool first_in(const T* n, const T* i, int count, int32_t kind, Difference* d) {
  for (int k = 0; k < count; k++) {
    if (n[k] == i[k]) continue;
    *d = Difference{kind, k, (uint32_t)n[k], (uint32_t)i[k]};
    return true;
  }
  return false;
}

// The values are compared at full width but reported in 32 bits, so cycle counts 0x100000005 and 5
// differ although both are reported as 5.
template <typename T>
bool differs(T n, T i, int32_t kind, Difference* d) {
  if (n == i) return false;
  *d = Difference{kind, -1, (uint32_t)n, (uint32_t)i};
  return true;
}

// The order of the tests decides which kind is reported when several parts differ. Cycles come
// last, so a cycle divergence means that all the state compared before it agreed.
Difference compare(const CPUState& n, const CPUState& i, uint64_t cycles_native, uint64_t cycles_interp) {
  Difference d{0, -1, 0, 0};
  if (differs(n.pc, i.pc, SHADOW_DIV_PC, &d) || first_in(n.gpr, i.gpr, 32, SHADOW_DIV_GPR, &d) ||
      differs(n.hi, i.hi, SHADOW_DIV_HI, &d) || differs(n.lo, i.lo, SHADOW_DIV_LO, &d) ||
      first_in(n.cop0, i.cop0, 32, SHADOW_DIV_COP0, &d) ||
      first_in(n.gte_data, i.gte_data, 32, SHADOW_DIV_GTE_DATA, &d) ||
      first_in(n.gte_ctrl, i.gte_ctrl, 32, SHADOW_DIV_GTE_CTRL, &d) ||
      differs(n.muldiv_ready_cycle, i.muldiv_ready_cycle, SHADOW_DIV_MULDIV_READY, &d) ||
      differs(n.gte_ready_cycle, i.gte_ready_cycle, SHADOW_DIV_GTE_READY, &d) ||
      first_in(n.load_delay, i.load_delay, 33, SHADOW_DIV_LOAD_DELAY, &d) ||
      differs(n.load_delay_cur, i.load_delay_cur, SHADOW_DIV_LOAD_DELAY_CUR, &d) ||
      differs(n.load_delay_last, i.load_delay_last, SHADOW_DIV_LOAD_DELAY_LAST, &d) ||
      differs(n.load_delay_pending, i.load_delay_pending, SHADOW_DIV_LOAD_DELAY_PENDING, &d) ||
      differs(n.load_delay_wait, i.load_delay_wait, SHADOW_DIV_LOAD_DELAY_WAIT, &d) ||
      differs(cycles_native, cycles_interp, SHADOW_DIV_CYCLES, &d)) {
    return d;
  }
  return Difference{0, -1, 0, 0};
}

// The replay's account of the accesses.
struct ReplayReport {
  int recorded;
  int replayed;
  int kind;
  uint32_t pc;
  uint32_t addr;
  uint32_t expected;
  uint32_t actual;
};

void append_record(const OverlayCandidate& c, const Difference& d, int64_t cycle_native, int64_t cycle_interp,
                   const ReplayReport& r) {
  if (s_sdiv_n >= kShadowDivergenceCap) return;
  int same_entry = 0;
  // The limit per entry keeps one function that diverges on every run from filling the table. Runs
  // left out here still count in s_stats.divergences.
  for (int k = 0; k < s_sdiv_n; k++) same_entry += s_sdiv[k].addr == c.entry;
  if (same_entry >= kShadowDivergencesPerEntry) return;
  ShadowDivergence& s = s_sdiv[s_sdiv_n++];
  s = ShadowDivergence{};
  s.seq = s_stats.calls;
  s.addr = c.entry;
  s.kind = d.kind;
  // Only the array kinds have a meaningful index; the others store -1.
  const bool indexed = d.kind == SHADOW_DIV_GPR || d.kind == SHADOW_DIV_COP0 || d.kind == SHADOW_DIV_GTE_DATA ||
                       d.kind == SHADOW_DIV_GTE_CTRL || d.kind == SHADOW_DIV_LOAD_DELAY;
  s.index = indexed ? d.index : -1;
  s.cycle_native = cycle_native;
  s.cycle_interp = cycle_interp;
  s.trace_ops = (uint32_t)r.recorded;
  s.replay_ops = (uint32_t)r.replayed;
  s.trace_kind = (uint32_t)r.kind;
  s.trace_pc = r.pc;
  s.trace_addr = r.addr;
  s.trace_expected = r.expected;
  s.trace_actual = r.actual;
  s.reg = d.kind == SHADOW_DIV_GPR ? d.index : -1;
  s.reg_native = d.native;
  s.reg_interp = d.interp;
  s.hi = d.kind == SHADOW_DIV_HI;
  s.lo = d.kind == SHADOW_DIV_LO;
  s.ram_off = -1;
}

void capture_detail(uint32_t entry) {
  // The first divergence is kept, and later ones do not overwrite it until a reset.
  if (s_detail.captured) return;
  s_detail.captured = 1;
  s_detail.addr = entry;
  for (int r = 0; r < 32; r++) {
    s_detail.native_gpr[r] = s_native.gpr[r];
    s_detail.interp_gpr[r] = s_interp.gpr[r];
  }
  s_detail.native_hi = s_native.hi;
  s_detail.native_lo = s_native.lo;
  s_detail.interp_hi = s_interp.hi;
  s_detail.interp_lo = s_interp.lo;
}

// Steps 9 to 12 of a run that ended with a verdict.
void judge(int ci, const Difference& d, int64_t cycle_native, int64_t cycle_interp, const ReplayReport& r) {
  OverlayCandidate& c = *overlay_candidate_edit(ci);
  s_stats.divergences++;
  c.device_touch = 1;
  c.shadow_passes = 0;
  // Of the divergences judged here, only those with a scheduler bail retire the candidate, and not
  // when it is already marked self-modified.
  if (s_shadow_scheduler_bail && c.state != CANDIDATE_SELF_MODIFIED) {
    overlay_candidate_retire(ci);
    overlay_loader_set_msg("blacklist shadow scheduler divergence 0x%08X", c.entry);
  }
  capture_detail(c.entry);
  append_record(c, d, cycle_native, cycle_interp, r);
}

// Starts the replay side; 0 when any part could not start.
bool begin_replay(uint64_t start_cycle) {
  // A part that fails leaves the earlier ones running. The caller closes them all: the cycle
  // replay by its flag in s_open, the access and cache replays unconditionally. Without a sandbox
  // hook the start counts as failed.
  if (!ls_shadow_replay_begin()) return false;
  if (!psx_icache_shadow_replay_begin()) return false;
  s_open.cycle_replay = psx_cycle_replay_begin(start_cycle);
  if (!s_open.cycle_replay) return false;
  s_open.sandbox = s_gte.sandbox_begin != nullptr ? s_gte.sandbox_begin() : 0;
  return s_open.sandbox != 0;
}

// The native function on the copy, continued through the dispatcher until it
// returns to ra, bails or gives up.
void run_native(int ci, uint32_t ra) {
  const OverlayCandidate& c = *overlay_candidate_at(ci);
  s_shadow_cand = ci;
  const int saved_phase = g_exec_phase;
  overlay_shard_call(&s_native, c.native, overlay_loader_owner_flush(c.owner));
  // The return test ignores the segment bits, so pc 0x00012340 matches ra 0x80012340.
  for (int n = 0; n < kMaxContinuations && s_native.pc != 0 && !s_shadow_scheduler_bail && !g_psx_call_bail &&
                  ((s_native.pc ^ ra) & kPhysMask) != 0;
       n++) {
    const uint32_t next = s_native.pc;
    // pc is cleared before each step, so a zero afterwards means that no continuation was left,
    // and the loop ends.
    s_native.pc = 0;
    g_exec_phase = PSX_EXEC_PHASE_NESTED_CALL;
    // A continuation inside the function, not a call: no call-entry listener.
    psx_dispatch_call_entered(&s_native, next, ra);
  }
  // An entry the shard had no block for is this run's business only.
  g_native_bad_entry = 0;
  s_shadow_cand = -1;
  g_exec_phase = saved_phase;
  close_sandbox();
}

}  // namespace

// The hooks are copied, so the caller's structure need not outlive the call; null removes them
// all.
void overlay_set_gte_sandbox_hooks(const OverlayGteSandboxHooks* hooks) {
  s_gte = hooks != nullptr ? *hooks : OverlayGteSandboxHooks{};
}

int overlay_loader_set_diff_mode(int flag) {
  s_diff_mode = flag != 0;
  return s_diff_mode;
}
int overlay_shadow_diff_mode(void) { return s_diff_mode; }
uint32_t overlay_shadow_diff_addr(void) { return s_diff_addr; }
void overlay_shadow_set_diff_addr(uint32_t address) { s_diff_addr = address; }

void overlay_shadow_configure_from_env(void) {
  if (env_on(std::getenv("PSX_OVERLAY_DIFF"))) {
    overlay_loader_set_diff_mode(1);
    overlay_loader_set_msg("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
  }
  const char* addr = std::getenv("PSX_OVERLAY_DIFF_ADDR");
  if (addr != nullptr && addr[0] != '\0') {
    // Base 0 accepts hexadecimal with 0x, octal with a leading 0, and decimal. Text that is not a
    // number gives 0, which is no filter.
    s_diff_addr = (uint32_t)std::strtoul(addr, nullptr, 0);
    overlay_loader_set_msg("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", s_diff_addr);
  }
}

int cand_selected_for_diff(int ci) {
  const OverlayCandidate* c = overlay_candidate_at(ci);
  if (c == nullptr) return 0;
  if (s_diff_addr == 0) return 1;
  const uint32_t a = s_diff_addr & kPhysMask;
  if (c->entry == a || overlay_candidate_contains(*c, a)) return 1;
  // If other candidates start at the filter address, a candidate that shares code bytes with one
  // of them is selected too, even when it does not contain the address.
  for (int32_t k = overlay_index_exact_first(a); k >= 0; k = overlay_candidate_at(k)->next) {
    const OverlayCandidate& at = *overlay_candidate_at(k);
    for (int32_t r = 0; r < at.range_count; r++)
      if (overlay_candidate_overlaps(ci, at.range_start[r], at.range_len[r])) return 1;
  }
  return 0;
}

// Without an address filter a candidate stops being compared once it has kShadowPassesTrusted
// passes; with one it is compared on every call. A pc in the first 64 KB is refused here.
int overlay_shadow_gate(int ci, uint32_t pc) {
  if (!s_diff_mode || pc <= 0xFFFFu) return 0;
  const OverlayCandidate* c = overlay_candidate_at(ci);
  if (c == nullptr || (s_diff_addr == 0 && c->shadow_passes >= kShadowPassesTrusted)) return 0;
  return cand_selected_for_diff(ci);
}

void run_shadow_diff(CPUState* ctx, int ci, uint32_t pc) {
  enter();
  // The clock with nothing pending, so that both halves start from one count.
  psx_advance_cycles(0);
  s_start = *ctx;
  const uint32_t ra = ctx->gpr[PSX_REG_RA];
  const uint64_t start_cycle = psx_get_cycle_count();

  // The guest still needs the function's effects when recording cannot start, so it is interpreted
  // once and the run is counted as skipped, without a verdict.
  if (!psx_icache_shadow_record_begin() || !ls_shadow_record_begin()) {
    dirty_ram_dispatch(ctx, pc, ra);
    s_stats.calls++;
    s_stats.skipped_device++;
    psx_icache_shadow_abort();
    restore_switches();
    leave();
    return;
  }
  dirty_ram_dispatch(ctx, pc, ra);
  ReplayReport report{};
  int saw_exception = 0;
  const int recorded = ls_shadow_record_end(&report.recorded, &saw_exception);
  s_stats.calls++;
  s_interp = *ctx;
  const uint64_t interp_end = psx_get_cycle_count();
  // An incomplete recording or an exception leaves nothing to replay against. The interpreter's
  // result stands, and the candidate neither gains nor loses passes.
  if (!recorded || saw_exception) {
    s_stats.skipped_device++;
    psx_icache_shadow_abort();
    restore_switches();
    leave();
    return;
  }
  psx_advance_cycles(0);

  s_native = s_start;
  Difference d{0, -1, 0, 0};
  uint64_t native_end = start_cycle;
  if (begin_replay(start_cycle)) run_native(ci, ra);
  else d.kind = SHADOW_DIV_REPLAY;
  close_sandbox();
  // Also closes a cycle replay that was opened before a later part of begin_replay failed. If it
  // was never opened, native_end stays at the start count.
  if (s_open.cycle_replay) {
    s_open.cycle_replay = 0;
    native_end = psx_cycle_replay_end();
  }
  psx_icache_shadow_replay_end();
  const int replay_ok = ls_shadow_replay_end(&report.replayed, &report.kind, &report.pc, &report.addr,
                                             &report.expected, &report.actual);
  psx_icache_shadow_abort();
  // These return to their values from enter(), so what the native half did to them does not reach
  // the guest.
  g_debug_current_func_addr = s_saved.func_addr;
  g_psx_call_bail = s_saved.call_bail;
  overlay_irq_restore_counts(s_saved.irq);
  // A failed replay takes precedence, and the end states are then not compared.
  if (d.kind == 0 && !replay_ok) d.kind = SHADOW_DIV_REPLAY;

  // Both lengths are counted from the same start: with a start of 1000 and ends of 1058 and 1060,
  // native took 58 cycles and the interpreter 60, which compare reports as a cycle difference.
  const int64_t cycle_native = (int64_t)(native_end - start_cycle);
  const int64_t cycle_interp = (int64_t)(interp_end - start_cycle);
  if (d.kind == 0) d = compare(s_native, s_interp, (uint64_t)cycle_native, (uint64_t)cycle_interp);
  if (d.kind == 0 && !s_shadow_scheduler_bail) {
    OverlayCandidate& c = *overlay_candidate_edit(ci);
    if (c.shadow_passes < (uint32_t)kShadowPassesTrusted) c.shadow_passes++;
    restore_switches();
    leave();
    return;
  }
  // The states agree but the native half was cut short by the scheduler, so the run is judged a
  // thread-switch divergence rather than a pass.
  if (d.kind == 0) d = Difference{SHADOW_DIV_THREAD_SWITCH, -1, 0, 0};
  judge(ci, d, cycle_native, cycle_interp, report);
  restore_switches();
  leave();
}

int overlay_shadow_in_progress(void) { return s_in_shadow; }
int overlay_shadow_candidate(void) { return s_shadow_cand; }

void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
  flush_pending();
  // Only a run entered at or after epoch is ended: for epoch 5 a run from epoch 5 or 6 is cleaned
  // up and one from 4 stays open. The pending flush runs in either case.
  if (s_in_shadow && s_shadow_epoch >= epoch) escape_cleanup();
}

// Takes no epoch: any open run is ended.
void overlay_loader_shadow_scheduler_escape_fixup(void) {
  flush_pending();
  if (s_in_shadow) escape_cleanup();
}

// Acts only in the native half, where both flags make run_native stop after the current step. In
// the interpreter half, or with no run open, it changes nothing and returns 0.
int overlay_loader_shadow_native_thread_switch_bail(void) {
  if (!s_in_shadow || s_shadow_cand < 0) return 0;
  s_shadow_scheduler_bail = 1;
  g_psx_call_bail = 1;
  return 1;
}

const OverlayShadowStats& overlay_shadow_stats(void) { return s_stats; }
const OverlayShadowDetail& overlay_shadow_detail(void) { return s_detail; }
int overlay_shadow_divergence_count(void) { return s_sdiv_n; }
const ShadowDivergence* overlay_shadow_divergence_at(int index) {
  return index >= 0 && index < s_sdiv_n ? &s_sdiv[index] : nullptr;
}

// Each output may be null. The address is 0 until a divergence has been captured.
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* captured_addr) {
  if (calls != nullptr) *calls = s_stats.calls;
  if (divergences != nullptr) *divergences = s_stats.divergences;
  if (captured_addr != nullptr) *captured_addr = s_detail.captured ? s_detail.addr : 0;
}

// Clears the bookkeeping only: no end hook is called and no saved switch is put back, so no run
// may be open. The sandbox hooks stay registered.
void overlay_shadow_reset(void) {
  s_diff_mode = 0;
  s_diff_addr = 0;
  s_in_shadow = 0;
  overlay_irq_note_shadow_run(0);
  s_shadow_cand = -1;
  s_shadow_scheduler_bail = 0;
  s_open = ShadowOpen{0, 0};
  s_stats = OverlayShadowStats{};
  s_detail = OverlayShadowDetail{};
  s_sdiv_n = 0;
}
