/*
 * Decides at the safe points of running code whether a pending interrupt may be delivered now, and
 * passes those that may to irq_deliver. A check first tries the quiet test and the cheap exits in
 * check_body, and only then goes on to check_pending or check_full, which lead to evaluate and its
 * ordered refusal gates. All paths share g_irqchk, which holds the resume pc and cycle of the last
 * noted check, the deferred thread switch and the counters. The resume pc has to be set before the
 * check starts, because polls, idle skipping and thread switches read it from there.
 */
#include "core/interrupt_check.h"

#include <cassert>
#include <cstring>

#include "core/cop0_sr.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/game_constants.h"
#include "core/idle_skip.h"
#include "core/interrupt_check_state.h"
#include "core/interrupts.h"
#include "core/ls_shadow.h"
#include "core/machine_ports.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_scheduler.h"
#include "core/psx_tcb.h"
#include "debug/event_ring.h"

int32_t dispatch_count = 0;
IrqCheckState g_irqchk;

enum : uint32_t {
  kPhysMask = 0x1FFFFFFFu,
  kSioPumpPeriodMask = 0xFF,  // the card unstick step every 256th full check
};

static inline bool low29_eq(uint32_t a, uint32_t b) { return ((a ^ b) & kPhysMask) == 0; }
static inline uint32_t irq_pending(void) { return i_stat & i_mask; }
// Nonzero only for a software request whose own mask bit in SR is set too, so callers need not
// test those mask bits again.
static inline uint32_t sw_pending(const CPUState* ctx) {
  return ctx->cop0[PSX_COP0_CAUSE] & ctx->cop0[PSX_COP0_SR] & PSX_SR_IM_SW;
}
static inline bool sr_masks_irq(uint32_t sr) { return (sr & PSX_SR_IEC) == 0 || (sr & PSX_SR_IM2) == 0; }

// A pc published by the interpreter wins over the compiled one, which may be left from an earlier
// check. The result is 0 when neither is set.
uint32_t irq_check_resume_pc(void) {
  return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : g_irqchk.compiled_resume_pc;
}

// Only a change of gate is logged, so a refusal repeated at check after check gives one event.
// evaluate sets the state back to none when nothing is pending, and the same refusal is then
// logged afresh.
void irq_gate_refuse(uint16_t gate) {
  if (g_irqchk.gate_state == gate) return;
  g_irqchk.gate_state = gate;
  event_ring_record(EVRING_IRQ_GATE, gate & 0xFF);
}

// The registered polls, ordered by rank (constant-initialised: modules may
// register from their static initialisers).
namespace {
// The first count entries of both arrays belong together by index and stay in ascending rank;
// polls run in that order.
struct SafePointPollList {
  PsxSafePointPoll poll[PSX_SAFE_POINT_POLLS_MAX];
  uint32_t rank[PSX_SAFE_POINT_POLLS_MAX];
  uint32_t count;
};
SafePointPollList s_polls;
}  // namespace

// Registering a poll twice succeeds but keeps its first rank. A null poll or a full list gives 0
// and changes nothing.
int psx_safe_point_poll_register(PsxSafePointPoll poll, uint32_t rank) {
  if (poll == nullptr) return 0;
  SafePointPollList& l = s_polls;
  for (uint32_t i = 0; i < l.count; i++) {
    if (l.poll[i] == poll) return 1;
  }
  if (l.count == PSX_SAFE_POINT_POLLS_MAX) return 0;
  uint32_t at = l.count;
  // Higher ranks move up one slot to make room. The comparison is strict, so equal ranks keep
  // their order of registration: with ranks 10, 20, 20 a new 10 lands at index 1 and a new 20 at
  // index 3.
  while (at > 0 && l.rank[at - 1] > rank) {
    l.poll[at] = l.poll[at - 1];
    l.rank[at] = l.rank[at - 1];
    at--;
  }
  l.poll[at] = poll;
  l.rank[at] = rank;
  l.count++;
  assert(l.count <= PSX_SAFE_POINT_POLLS_MAX);
  return 1;
}

void psx_safe_point_poll_unregister(PsxSafePointPoll poll) {
  SafePointPollList& l = s_polls;
  for (uint32_t i = 0; i < l.count; i++) {
    if (l.poll[i] != poll) continue;
    for (uint32_t j = i + 1; j < l.count; j++) {
      l.poll[j - 1] = l.poll[j];
      l.rank[j - 1] = l.rank[j];
    }
    l.count--;
    return;
  }
}

void psx_safe_point_polls_run(CPUState* ctx, uint32_t pc) {
  // A poll may take itself or another off the list: the count is read afresh.
  for (uint32_t i = 0; i < s_polls.count; i++) s_polls.poll[i](ctx, pc);
}

static void host_polls(CPUState* ctx, uint32_t pc) { psx_safe_point_polls_run(ctx, pc); }

// The fast paths' polls resume where the check does: at interpreted code the
// compiled resume pc is not set (or left from an earlier check), and a poll
// that snapshots would name a stale address.
static void host_polls_at_resume(CPUState* ctx) { host_polls(ctx, irq_check_resume_pc()); }

// Pc and cycle are noted as a pair, which psx_interrupts_checked_at_current_cycle compares later.
// Quiet checks and the masked exit do not get here, so they do not count as a check already made.
static void note_check_point(void) {
  g_irqchk.last_check_pc = irq_check_resume_pc();
  g_irqchk.last_check_cycle = psx_get_cycle_count();
}

static void fast_maintenance(CPUState* ctx) {
  if ((++g_irqchk.fast_maintenance & IRQ_MAINTENANCE_PERIOD_MASK) == 0) {
    host_polls_at_resume(ctx);
  }
}

// Idle skipping's switch, decided on first use.
static bool idle_skip_on(void) {
  // A negative value means undecided; the call is made for its effect on the flag, which is read
  // again below.
  if (g_idle_skip_enabled < 0) psx_idle_skip_is_enabled();
  return g_idle_skip_enabled == 1;
}

static bool nothing_pending(const CPUState* ctx) {
  return irq_pending() == 0 && sw_pending(ctx) == 0 && !g_irqchk.defer_switch_pending;
}

void psx_irq_checks_abandoned(void) {
  // The interpreted frames that published a resume pc are gone: that pc must
  // not become the next delivery's EPC.
  g_dirty_safe_resume_pc = 0;
  g_dirty_safe_resume_bd = 0;
  // Nor may the load/store record stay suppressed for checks never finished.
  g_ls_suppress_record -= (int)g_irqchk.ls_suppress_held;
  g_irqchk.ls_suppress_held = 0;
}

void irq_switch_thread_now(CPUState* ctx, uint32_t target_tcb) {
  (void)ctx;
  // The resume state is cleared before the escape, because the interrupted frames may never run
  // again and must leave no pc or suppression count behind for the next thread.
  g_irqchk.compiled_resume_pc = 0;
  g_dirty_interp_active = 0;
  psx_irq_checks_abandoned();
  psx_scheduler_escape(PSX_SCHED_ESC_THREAD_SWITCH, target_tcb, 0);
}

// A thread switch a handler made earlier, completed at a safe full check.
static void complete_deferred_switch(CPUState* ctx) {
  IrqCheckState& s = g_irqchk;
  if (!s.defer_switch_pending || !psx_hle_scheduler_enabled()) return;
  const uint32_t from = s.defer_switch_from;
  const uint32_t target = s.defer_switch_target;
  // The request is dropped when either thread is unknown or the current thread is no longer the
  // one it was made for; saving this context under the old thread would overwrite the wrong
  // record.
  if (from == 0 || target == 0 || psx_sched_current_tcb(ctx) != from) {
    s.defer_switch_pending = s.defer_switch_from = s.defer_switch_target = 0;
    return;
  }
  const uint32_t pc = s.last_check_pc;
  // These refusals keep the request pending for a later full check. The pc is stored as the
  // thread's resume address, so it must be nonzero, word aligned and dispatchable, and no
  // interpreter frame may have published its own.
  if (pc == 0 || (pc & 3) || !psx_is_dispatchable(pc) || g_dirty_safe_resume_pc != 0) return;
  if (exec_hooks_overlay_thread_switch_bail()) return;
  // The request is cleared before the escape, or the next full check would find it again. The old
  // context is saved before the current thread changes.
  s.defer_switch_pending = s.defer_switch_from = s.defer_switch_target = 0;
  psx_save_context_to_tcb(ctx, from, pc);
  psx_sched_set_current_tcb(ctx, target);
  irq_switch_thread_now(ctx, target);
}

// Whether a delivery is allowed now; refusals are counted and logged.
static void evaluate(CPUState* ctx) {
  IrqCheckState& s = g_irqchk;
  s.evaluations++;
  const uint32_t pending = irq_pending();
  const uint32_t sw = sw_pending(ctx);
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  if (pending == 0 && sw == 0) {
    s.gate_state = IRQ_GATE_NONE;
    return;
  }
  // One handler level can be interrupted if it has enabled interrupts again: depth 1 with IEc set
  // passes, while depth 2 or a pending escape is refused.
  if (s.in_exception && (s.exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason != 0 ||
                         (sr & PSX_SR_IEC) == 0)) {
    s.exception_reentry_blocks++;
    irq_gate_refuse(IRQ_GATE_NESTED);
    return;
  }
  // Zero means no cooldown. With an end at cycle 1000, a check at 999 is refused; one at 1000
  // clears the mark and goes on. This gate comes before the IEc test, so it is the reason logged
  // when both apply.
  if (s.post_exception_cooldown_until != 0) {
    if (psx_get_cycle_count() < s.post_exception_cooldown_until) {
      irq_gate_refuse(IRQ_GATE_COOLDOWN);
      return;
    }
    s.post_exception_cooldown_until = 0;
  }
  if ((sr & PSX_SR_IEC) == 0) {
    irq_gate_refuse(IRQ_GATE_DISABLED);
    return;
  }
  // Hardware lines need IM2, while a software request has already passed its own mask bits in
  // sw_pending.
  if (!((pending != 0 && (sr & PSX_SR_IM2) != 0) || sw != 0)) {
    irq_gate_refuse(IRQ_GATE_NO_SOURCE);
    return;
  }
  irq_deliver(ctx);
}

// Safe point with something to evaluate: a pending, unmasked interrupt
// outside a handler.
[[gnu::noinline]] static void check_pending(CPUState* ctx) {
  IrqCheckState& s = g_irqchk;
  note_check_point();
  // Host polls run here just once a period; check_full runs them on every pass outside a handler.
  if ((++s.total_checks & IRQ_MAINTENANCE_PERIOD_MASK) == 0) host_polls(ctx, s.last_check_pc);
  // Nothing the handler does is recorded by the load/store log.
  g_ls_suppress_record++;
  // The held count mirrors the global one. If a delivery leaves without returning, the two
  // decrements below never run, and psx_irq_checks_abandoned uses this count to undo the
  // suppression.
  s.ls_suppress_held++;
  evaluate(ctx);
  s.ls_suppress_held--;
  g_ls_suppress_record--;
}

// The full path: a deferred switch, a handler running with interrupts
// enabled, or a software interrupt.
[[gnu::noinline]] static void check_full(CPUState* ctx) {
  IrqCheckState& s = g_irqchk;
  note_check_point();
  ++s.total_checks;
  if ((s.total_checks & kSioPumpPeriodMask) == 0) g_psx_machine_ports.sio_card_unstick_pump();
  // Notes serial-port progress; outside a handler also raises a due vblank.
  interrupts_service_scheduled_events();
  const bool idle = idle_skip_on();
  if (!s.in_exception) {
    // Idle skipping is told only when nothing at all waits, a deferred switch included, as
    // skipping ahead would delay that work.
    if (idle && nothing_pending(ctx)) psx_idle_note_check(ctx, s.last_check_pc);
    host_polls(ctx, s.last_check_pc);
    complete_deferred_switch(ctx);
    dispatch_count++;
  } else if (idle && nothing_pending(ctx)) {
    psx_idle_note_check(ctx, s.last_check_pc);
  }
  if (i_stat != s.last_seen_istat) {
    s.last_seen_istat = i_stat;
    event_ring_record(EVRING_ISTAT_CHANGE, (int)(i_stat & 0xFF));
  }
  evaluate(ctx);
}

// Cheapest exits come first. What remains for check_full is a software request with no hardware
// line pending, a deferred switch, or a handler that can be interrupted.
[[gnu::always_inline]] static inline void check_body(CPUState* ctx) {
  const uint32_t quiet = irq_check_quiet(ctx);
  if (quiet != IRQ_QUIET_NO) {
    if (quiet == IRQ_QUIET_POLL) host_polls_at_resume(ctx);
    return;
  }
  IrqCheckState& s = g_irqchk;
  s.entries++;
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  const uint32_t sw = sw_pending(ctx);
  if (!s.in_exception && !s.defer_switch_pending) {
    uint32_t pending = irq_pending();
    if (pending == 0 && sw == 0) {
      if (idle_skip_on()) {
        note_check_point();
        psx_idle_note_check(ctx, s.last_check_pc);
        // The idle step may have raised an interrupt, so the lines are read again; a new one then
        // takes the normal route below within this same check.
        pending = irq_pending();
      }
      if (pending == 0) {
        s.fast_nothing++;
        fast_maintenance(ctx);
        return;
      }
    }
    // A software request is taken whatever SR does to the hardware lines.
    if (pending != 0 && sw == 0 && sr_masks_irq(sr)) {
      s.fast_sr_masked++;
      fast_maintenance(ctx);
      return;
    }
    if (pending != 0) {
      check_pending(ctx);
      return;
    }
  } else if (!s.defer_switch_pending && (sr & PSX_SR_IEC) == 0 && sw == 0) {
    return;  // a handler runs with interrupts disabled: nothing can be taken
  }
  check_full(ctx);
}

// A check during a netplay session: the presents held for the session, and a
// vblank alone pending at the game's vblank loops left to the host.
[[gnu::noinline]] static void check_netplay(CPUState* ctx) {
  IrqCheckState& s = g_irqchk;
  bool flush_presents_at_end = false;
  const uint32_t resume = irq_check_resume_pc();
  if (resume != 0) s.last_check_pc = resume;
  if (!s.in_exception && !s.defer_switch_pending) {
    if (g_exec_hooks.present_flush != nullptr) g_exec_hooks.present_flush();
    // Asked before the check runs, because a delivery changes the very state this answer depends
    // on.
    flush_presents_at_end = psx_interrupt_delivery_needed(ctx) != 0;
  }
  // The test is for equality, so a vblank together with any other line is still checked normally.
  if (irq_pending() == (1u << PSX_IRQ_VBLANK) && game_netplay_vblank_loop_pc(s.last_check_pc)) {
    return;
  }
  check_body(ctx);
  if (flush_presents_at_end && !s.defer_switch_pending && g_exec_hooks.present_flush != nullptr) {
    g_exec_hooks.present_flush();
  }
}

// Batched cycles are flushed first because the cooldown and the noted check cycle depend on the
// cycle count. Callers of the committed form must have done this already.
void psx_check_interrupts(CPUState* ctx) {
  psx_cyc_batch_flush();
  psx_check_interrupts_committed(ctx);
}

void psx_check_interrupts_committed(CPUState* ctx) {
  if (g_psx_netplay_active) {
    check_netplay(ctx);
    return;
  }
  check_body(ctx);
}

// The previous resume pc is put back afterwards, so a check made inside another one does not
// disturb the outer one's address.
void psx_check_interrupts_at(CPUState* ctx, uint32_t next_pc) {
  const uint32_t saved = g_irqchk.compiled_resume_pc;
  g_irqchk.compiled_resume_pc = next_pc;
  psx_check_interrupts(ctx);
  g_irqchk.compiled_resume_pc = saved;
}

// Segment bits are ignored: 0x80010000 and 0x00010000 differ only above bit 28 and count as the
// same place.
int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
  return g_irqchk.last_check_cycle == psx_get_cycle_count() && low29_eq(g_irqchk.last_check_pc, pc);
}

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) {
  if (psx_interrupts_checked_at_current_cycle(pc)) return;
  psx_check_interrupts_at(ctx, pc);
}

// Predicts the outcome without delivering anything, and each call raises exactly one counter. Only
// hardware lines are weighed, and an expired cooldown is left for evaluate to clear.
int psx_interrupt_delivery_needed(CPUState* ctx) {
  IrqCheckState& s = g_irqchk;
  if (s.defer_switch_pending) {
    s.need_deferred++;
    return 1;
  }
  if (irq_pending() == 0) {
    s.need_nothing++;
    return 0;
  }
  if (sr_masks_irq(ctx->cop0[PSX_COP0_SR])) {
    s.need_sr_masked++;
    return 0;
  }
  if (s.post_exception_cooldown_until != 0 && psx_get_cycle_count() < s.post_exception_cooldown_until) {
    s.need_cooldown++;
    return 0;
  }
  if (s.in_exception && (s.exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason != 0)) {
    s.need_nested++;
    return 0;
  }
  s.need_yes++;
  return 1;
}

// ---- resume latches and save-state safety ------------------------------------

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
  // An unusable pc is ignored, which leaves the earlier latches standing.
  if (pc == 0 || (pc & 3)) return;
  g_irqchk.compiled_resume_pc = pc;
  g_irqchk.last_check_pc = pc;
}

void psx_irq_clear_resume_latches(void) {
  g_irqchk.compiled_resume_pc = 0;
  g_irqchk.last_check_pc = 0;
  // The largest cycle value serves as "no check yet", so the first check after a reset is not
  // taken for a repeat.
  g_irqchk.last_check_cycle = ~0ull;
}

uint32_t psx_compiled_irq_resume_pc(void) { return g_irqchk.compiled_resume_pc; }
uint32_t psx_last_irq_check_pc(void) { return g_irqchk.last_check_pc; }
uint64_t psx_last_irq_check_cycle(void) { return g_irqchk.last_check_cycle; }

// The interpreter holds a resume-context snapshot while it publishes a safe
// resume pc to the check.
uint32_t psx_irq_resume_context_snapshot_site(void) {
  return g_dirty_safe_resume_pc != 0 ? g_cosim_dirty_pump_site : 0;
}
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
  // With no published resume pc there is no interpreter snapshot to conflict with.
  if (g_dirty_safe_resume_pc == 0) return 1;
  const uint32_t site = g_cosim_dirty_pump_site;
  // Site 5 is left out: the interpreter passes it for the check after a call returns.
  const bool site_ok = (site >= 1 && site <= 4) || site == 6;
  return g_psx_dispatch_depth <= 1 && pc != 0 && (pc & 3) == 0 && !g_irqchk.in_exception &&
         g_exec_hooks.overlay_call_depth == 0 && low29_eq(pc, g_dirty_safe_resume_pc) && site_ok;
}

int psx_irq_resume_context_snapshot_safe(void) {
  return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc);
}

// ---- getters and diagnostics ------------------------------------------------

uint32_t psx_get_in_exception(void) { return g_irqchk.in_exception; }
uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
uint64_t psx_interrupt_total_checks(void) { return g_irqchk.total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return g_irqchk.fast_maintenance; }

template <typename T>
static inline void put(T* out, T v) {
  // Callers may pass null for figures they do not want.
  if (out) *out = v;
}

void psx_get_freeze_diag(uint64_t* total_checks, int32_t* dispatch_cnt, uint32_t* in_exc,
                         uint64_t* cooldown_left, uint64_t* deliveries, uint64_t* reentry_blocks) {
  const IrqCheckState& s = g_irqchk;
  const uint64_t now = psx_get_cycle_count();
  const uint64_t until = s.post_exception_cooldown_until;
  put(total_checks, s.total_checks);
  put(dispatch_cnt, dispatch_count);
  put(in_exc, s.in_exception.load());
  // The values are unsigned, so an end already past must give 0: 1000 minus 1200 would wrap to a
  // huge number.
  put(cooldown_left, until > now ? until - now : uint64_t(0));
  put(deliveries, s.exception_entries_total);
  put(reentry_blocks, s.exception_reentry_blocks);
}

void psx_interrupt_delivery_diag(uint64_t* deferred_switch, uint64_t* needed, uint64_t* nothing_pend,
                                 uint64_t* sr_masked, uint64_t* cooldown, uint64_t* nested) {
  const IrqCheckState& s = g_irqchk;
  put(deferred_switch, s.need_deferred);
  put(needed, s.need_yes);
  put(nothing_pend, s.need_nothing);
  put(sr_masked, s.need_sr_masked);
  put(cooldown, s.need_cooldown);
  put(nested, s.need_nested);
}

// Entries leave out quiet checks, and total checks count only those that got past the fast exits.
void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_sr_masked, uint64_t* fast_nothing,
                                   uint64_t* total_checks, uint64_t* evaluations, uint64_t* deliveries) {
  const IrqCheckState& s = g_irqchk;
  put(entries, s.entries);
  put(fast_sr_masked, s.fast_sr_masked);
  put(fast_nothing, s.fast_nothing);
  put(total_checks, s.total_checks);
  put(evaluations, s.evaluations);
  put(deliveries, s.deliveries);
}

// ---- boot and state load ------------------------------------------------------

static void clear_delivery_state(void) {
  IrqCheckState& s = g_irqchk;
  s.in_exception = 0;
  s.exception_nest_depth = 0;
  s.post_exception_cooldown_until = 0;
  s.defer_switch_pending = s.defer_switch_from = s.defer_switch_target = 0;
  s.gate_state = IRQ_GATE_NONE;
  s.runs_open = 0;
  s.ls_suppress_held = 0;
  // Taking the present value keeps the next full check from logging a change that never happened,
  // so i_stat must already hold its restored value here.
  s.last_seen_istat = i_stat;
  psx_irq_clear_resume_latches();
  g_dirty_safe_resume_pc = 0;
  g_dirty_safe_resume_bd = 0;
  g_exception_real_epc = 0;
  dispatch_count = 0;
  irq_delivery_reset();
}

// Clears the counters as well, whereas the resync after a state load keeps them and drops only the
// delivery state and latches.
void psx_interrupt_check_reset(void) {
  g_irqchk = IrqCheckState{};
  clear_delivery_state();
}

void psx_interrupt_check_resync_after_restore(void) { clear_delivery_state(); }
