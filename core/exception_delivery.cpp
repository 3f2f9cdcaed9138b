// Delivery of an interrupt as a MIPS exception: the BIOS handler runs nested
// inside the current native call under a set-jump, and is left by a normal
// return, RFE (status 1) or a whole-context reload (status 2).
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/cop0_sr.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/env_switch.h"
#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "core/interrupt_check_state.h"
#include "core/interrupts.h"
#include "core/irq_context_ring.h"
#include "core/ls_shadow.h"
#include "core/machine_ports.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_fiber.h"
#include "core/psx_scheduler.h"
#include "core/psx_tcb.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"
#include "debug/psx_selfcheck.h"

uint32_t g_rfe_escape_pending = 0;
uint32_t g_exc_escape_reason = 0;
uint32_t g_exception_real_epc = 0;
jmp_buf exception_jmpbuf;
uint64_t g_exc_setjmp_epoch = 0;
PsxFiber g_exception_owner_fiber = nullptr;
uint32_t g_pending_exception_longjmp = 0;

enum : uint32_t {
  kPhysMask = 0x1FFFFFFFu,
  kRomLo = 0x1FC00000u,
  kRomHi = 0x1FC7FFFFu,
  kRamEnd = 0x00200000u,
  kSioBit = 1u << PSX_IRQ_SIO,
  kRegV0 = 2,
  kRegV1 = 3,
  // Restore-trace kinds of the debug server.
  kRestoreEscape = 1,
  kRfeEscape = 2,
  kRestoreResume = 3,
};

static inline bool low29_eq(uint32_t a, uint32_t b) { return ((a ^ b) & kPhysMask) == 0; }

// PSX_SAME_THREAD_RESTORE (atoi): 0..3 fixed; unset, empty or anything else
// automatic (-1). Read once; -2 until then.
static int32_t same_thread_restore_mode(void) {
  static int32_t s_env = -2;
  if (s_env == -2) {
    const char* v = std::getenv("PSX_SAME_THREAD_RESTORE");
    int m = (v != nullptr && v[0] != '\0') ? std::atoi(v) : -1;
    s_env = (m < -1 || m > 3) ? -1 : m;
  }
  if (s_env >= 0) return s_env;
  return (g_psx_netplay_active || psx_selfcheck_enabled()) ? 3 : 1;
}

// PSX_DEFER_SWITCH: on unless it begins with '0'.
static bool defer_switch_on(void) {
  static int s_defer = -1;
  return psx_env_on_unless_0(s_defer, "PSX_DEFER_SWITCH");
}

// PSX_EXC_CLEAR_RESUME_LATCH (atoi): non-zero clears the interpreter's safe
// resume pc while a handler runs; unset or empty means 1.
static bool clear_resume_latch_on(void) {
  static int32_t s_clear = -1;
  if (s_clear < 0) {
    const char* v = std::getenv("PSX_EXC_CLEAR_RESUME_LATCH");
    s_clear = (v == nullptr || v[0] == '\0' || std::atoi(v) != 0) ? 1 : 0;
  }
  return s_clear == 1;
}

// An EPC the handler's return can be dispatched to: word-aligned, neither 0
// (which would read as "nothing to dispatch") nor the sentinel, in BIOS ROM
// or in the 2 MiB of RAM.
static bool epc_candidate_valid(uint32_t pc) {
  if ((pc & 3) != 0 || !psx_is_dispatchable(pc)) return false;
  const uint32_t phys = pc & kPhysMask;
  return (phys >= kRomLo && phys <= kRomHi) || phys < kRamEnd;
}

// Where the vector sends the exception: the ROM vector with BEV, otherwise
// the address the RAM vector's lui/addiu pair builds (into its register).
static uint32_t handler_address(CPUState* ctx, uint32_t sr_before) {
  if (sr_before & PSX_SR_BEV) return PSX_EXC_VECTOR_ROM;
  const uint32_t w0 = ctx->read32(PSX_EXC_VECTOR_RAM);
  const uint32_t w1 = ctx->read32(PSX_EXC_VECTOR_RAM + 4);
  const uint32_t handler = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFF);
  const uint32_t rt = (w1 >> 16) & 31;
  if (rt != 0) ctx->gpr[rt] = handler;
  return handler;
}

// The nested run under exception_jmpbuf. Kept apart so that nothing the
// caller holds in registers lives across the set-jump.
__attribute__((noinline)) static void run_handler(CPUState* ctx, uint32_t handler, IrqCtxEntry* ring) {
  volatile uint32_t target = handler;
  for (;;) {
    switch (setjmp(exception_jmpbuf)) {
      case 0:
        psx_dispatch(ctx, target);
        return;
      case 2:  // a whole context was reloaded: run on from the record's pc
        ring->restore_count++;
        g_psx_dispatch_depth = 0;
        target = ctx->pc;
        debug_server_log_restore_event(kRestoreResume, ctx->pc, 2);
        break;
      default:  // RFE
        g_psx_dispatch_depth = 0;
        return;
    }
  }
}

// The interrupted context as the delivery found it.
struct Interrupted {
  uint32_t gpr[32];
  uint32_t hi;
  uint32_t lo;
  uint32_t sr;
  uint32_t epc;
  uint32_t from_tcb;
  uint32_t prev_in_exception;
  uint32_t prev_istat;
  int32_t dispatch_depth;
};

static void put_back_registers(CPUState* ctx, const Interrupted& in) {
  std::memcpy(ctx->gpr, in.gpr, sizeof ctx->gpr);
  ctx->hi = in.hi;
  ctx->lo = in.lo;
}

// Which interrupted registers come back after the handler, and where the
// top-level case resumes.
static void decide_registers(CPUState* ctx, const Interrupted& in, uint32_t to_tcb, IrqCtxEntry* ring) {
  const bool same = in.from_tcb != 0 && in.from_tcb == to_tcb;
  const uint32_t reason = g_exc_escape_reason;
  const bool left = reason == PSX_EXC_REASON_RFE || reason == PSX_EXC_REASON_CONTEXT_RELOAD;
  const bool sentinel_case = reason == PSX_EXC_REASON_SENTINEL;
  const bool top_level = in.epc == PSX_EXC_RETURN_SENTINEL && same && left;
  const bool at_epc = in.epc != 0 && low29_eq(ctx->pc, in.epc);
  bool restore;
  switch (same_thread_restore_mode()) {
    case 0:
      restore = top_level || sentinel_case;
      break;
    case 2:
      restore = sentinel_case || (at_epc && same) || top_level;
      break;
    case 3:
      restore = (left && same) || sentinel_case;
      break;
    default:
      restore = sentinel_case || top_level || at_epc;
      break;
  }
  ring->v0_exit = ctx->gpr[kRegV0];
  ring->v0_saved = in.gpr[kRegV0];
  ring->v1_exit = ctx->gpr[kRegV1];
  ring->v1_saved = in.gpr[kRegV1];
  ring->ra_exit = ctx->gpr[PSX_REG_RA];
  ring->ra_saved = in.gpr[PSX_REG_RA];
  if (restore) {
    put_back_registers(ctx, in);
    if (top_level) {
      if (g_sched_top_level_resume) {
        const IrqCheckState& s = g_irqchk;
        if (s.compiled_resume_pc != 0) {
          ctx->pc = s.compiled_resume_pc;
        } else if (s.last_check_pc != 0) {
          ctx->pc = s.last_check_pc;
        }
      } else {
        ctx->pc = 0;
      }
    }
  }
  ring->exit_pc = ctx->pc;
  ring->reason = reason;
  ring->same_thread = same;
  ring->restored = restore;
}

static void set_cooldown(const Interrupted& in) {
  const uint32_t pending = i_stat & i_mask;
  const uint64_t now = psx_get_cycle_count();
  const bool sio_acked = (in.prev_istat & kSioBit) && !(i_stat & kSioBit);
  uint64_t until;
  if (pending != 0 && i_stat == in.prev_istat) {
    until = now + IRQ_COOLDOWN_SAME_PENDING;
  } else if (sio_acked || (pending & kSioBit)) {
    until = 0;
  } else {
    until = now + IRQ_COOLDOWN_AFTER_HANDLER;
  }
  g_irqchk.post_exception_cooldown_until = until;
}

// A thread switch the handler made (deterministic scheduler only). It is
// deferred while native frames of the interrupted context are open and the
// interrupted code can be resumed at EPC; otherwise it happens now.
static void handler_thread_switch(CPUState* ctx, const Interrupted& in, uint32_t to_tcb) {
  if (in.prev_in_exception || !psx_hle_scheduler_enabled()) return;
  if (in.from_tcb == 0 || to_tcb == 0 || in.from_tcb == to_tcb) return;
  if (psx_tcb_status(ctx, to_tcb) != PSX_TCB_IN_USE) return;
  if (exec_hooks_overlay_thread_switch_bail()) return;
  const uint32_t epc = in.epc;
  const bool frames_open = in.dispatch_depth > 0 || g_exec_hooks.overlay_call_depth > 0;
  if (defer_switch_on() && (epc & kPhysMask) > 0xFFFF && frames_open && epc != 0 && (epc & 3) == 0 &&
      psx_is_dispatchable(epc)) {
    put_back_registers(ctx, in);
    ctx->cop0[PSX_COP0_SR] = in.sr;
    ctx->pc = epc;
    psx_sched_set_current_tcb(ctx, in.from_tcb);
    IrqCheckState& s = g_irqchk;
    s.defer_switch_pending = 1;
    s.defer_switch_from = in.from_tcb;
    s.defer_switch_target = to_tcb;
    s.compiled_resume_pc = 0;
    return;
  }
  irq_switch_thread_now(ctx, to_tcb);
}

void irq_deliver(CPUState* ctx) {
  IrqCheckState& s = g_irqchk;
  const uint32_t pending = i_stat & i_mask;
  const uint32_t resume_pc = irq_check_resume_pc();
  s.gate_state = IRQ_GATE_DELIVERED;
  event_ring_record_aux(EVRING_IRQ_DELIVER, 0, resume_pc);
  s.deliveries++;
  if (pending & (1u << PSX_IRQ_VBLANK)) s.deliveries_vblank++;
  if (pending & (1u << PSX_IRQ_CDROM)) s.deliveries_cdrom++;
  IrqCtxEntry* ring = irqctx_ring_open(ctx);
  ls_note_exception_entry();

  Interrupted in;
  in.prev_in_exception = s.in_exception;
  in.prev_istat = i_stat;
  s.in_exception = 1;
  s.exception_nest_depth++;
  s.exception_entries_total++;
  // Cause.BD when the interrupt came in the delay slot of the branch that EPC
  // names (the branch then runs again after the handler).
  const bool in_slot = g_dirty_safe_resume_bd != 0 && resume_pc != 0 && resume_pc == g_dirty_safe_resume_pc;
  g_dirty_safe_resume_bd = 0;
  ctx->cop0[PSX_COP0_CAUSE] &= PSX_CAUSE_EXC_CLEAR & ~PSX_CAUSE_BD;
  psx_irq_refresh_cause_ip2();
  g_rfe_escape_pending = 0;
  in.sr = ctx->cop0[PSX_COP0_SR];
  ctx->cop0[PSX_COP0_SR] = psx_sr_push_mode(in.sr);

  uint32_t candidate = resume_pc;
  if (candidate == 0 && g_sched_top_level_resume) candidate = ctx->pc;
  if (epc_candidate_valid(candidate)) {
    in.epc = candidate;
    g_exc_escape_reason = PSX_EXC_REASON_RETURN;
  } else {
    // Nowhere to resume: the handler's return lands on the sentinel (a nop).
    ctx->write32(PSX_EXC_RETURN_SENTINEL, 0);
    in.epc = PSX_EXC_RETURN_SENTINEL;
    g_exc_escape_reason = PSX_EXC_REASON_SENTINEL;
  }
  ctx->cop0[PSX_COP0_EPC] = in.epc;
  if (in_slot && in.epc == resume_pc) ctx->cop0[PSX_COP0_CAUSE] |= PSX_CAUSE_BD;
  g_exception_real_epc = in.epc;
  ring->resume_pc = candidate;
  ring->epc = in.epc;
  ring->sp = ctx->gpr[PSX_REG_SP];
  ring->snapshot_site = g_cosim_dirty_pump_site;

  std::memcpy(in.gpr, ctx->gpr, sizeof in.gpr);
  in.hi = ctx->hi;
  in.lo = ctx->lo;
  in.from_tcb = psx_sched_current_tcb(ctx);
  const uint32_t handler = handler_address(ctx, in.sr);

  const PsxFiber saved_owner = g_exception_owner_fiber;
  const uint32_t saved_pending_jump = g_pending_exception_longjmp;
  g_exception_owner_fiber = psx_fiber_self();
  g_pending_exception_longjmp = 0;
  if (g_psx_call_bail) {
    g_psx_call_bail = 0;
    s.lost_return_anomalies++;
  }
  const PsxExecMode saved_exec = g_exec_mode;
  g_exec_mode = {PSX_EXEC_PHASE_NESTED_CALL, 0};
  const bool clear_latch = clear_resume_latch_on();
  const uint32_t saved_latch = g_dirty_safe_resume_pc;
  if (clear_latch) g_dirty_safe_resume_pc = 0;

  jmp_buf saved_buf;
  std::memcpy(saved_buf, exception_jmpbuf, sizeof saved_buf);
  in.dispatch_depth = g_psx_dispatch_depth;
  g_psx_dispatch_depth = 0;
  g_exc_setjmp_epoch++;
  s.runs_open++;
  run_handler(ctx, handler, ring);
  s.runs_open--;

  std::memcpy(exception_jmpbuf, saved_buf, sizeof saved_buf);
  g_exception_owner_fiber = saved_owner;
  g_pending_exception_longjmp = saved_pending_jump;
  g_exec_mode = saved_exec;
  if (clear_latch) g_dirty_safe_resume_pc = saved_latch;
  g_psx_dispatch_depth = in.dispatch_depth;

  const uint32_t to_tcb = psx_sched_current_tcb(ctx);
  decide_registers(ctx, in, to_tcb, ring);
  g_rfe_escape_pending = 0;
  g_exc_escape_reason = PSX_EXC_REASON_RETURN;
  if ((ctx->cop0[PSX_COP0_SR] & PSX_SR_IEC) == 0) ctx->cop0[PSX_COP0_SR] = psx_sr_pop_mode(ctx->cop0[PSX_COP0_SR]);
  s.in_exception = in.prev_in_exception;
  if (s.exception_nest_depth > 0) s.exception_nest_depth--;
  set_cooldown(in);
  handler_thread_switch(ctx, in, to_tcb);
}

// ---- leaving a handler run ------------------------------------------------------

// Jumps out of the innermost handler run; from another fiber than the one
// that armed it, the jump is handed to that fiber.
[[noreturn]] static void leave_handler_run(uint32_t status) {
  if (g_exec_hooks.overlay_escape_fixup != nullptr) g_exec_hooks.overlay_escape_fixup(g_exc_setjmp_epoch);
  if (g_irqchk.runs_open == 0) trap_crash("exception escape with no handler run open");
  if (g_exception_owner_fiber && psx_fiber_self() != g_exception_owner_fiber) {
    g_pending_exception_longjmp = status;
    psx_fiber_hand_over(g_exception_owner_fiber, &g_pending_exception_longjmp);
  }
  longjmp(exception_jmpbuf, (int)status);
}

uint32_t psx_rfe_mark_escape(void) {
  if (g_irqchk.in_exception) {
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != PSX_EXC_REASON_SENTINEL) g_exc_escape_reason = PSX_EXC_REASON_RFE;
  }
  return g_irqchk.in_exception;
}

void psx_rfe_escape_check(CPUState* ctx) {
  if (!g_rfe_escape_pending) return;
  if (!g_irqchk.in_exception || ctx->pc == PSX_EXC_RETURN_SENTINEL) return;
  if (psx_fiber_self() != g_exception_owner_fiber) return;
  g_rfe_escape_pending = 0;
  if (g_exc_escape_reason == PSX_EXC_REASON_SENTINEL) g_exc_escape_reason = PSX_EXC_REASON_RFE;
  debug_server_log_restore_event(kRfeEscape, ctx->pc, 1);
  leave_handler_run(1);
}

void psx_exception_longjmp(void) { leave_handler_run(1); }

uint32_t psx_restore_state_escape(void) {
  if (!g_irqchk.in_exception) return 0;
  debug_server_log_restore_event(kRestoreEscape, 0, 2);
  leave_handler_run(2);
}

void psx_exception_take_handed_jump(void) {
  const uint32_t status = g_pending_exception_longjmp;
  if (status == 0 || g_irqchk.runs_open == 0 || psx_fiber_self() != g_exception_owner_fiber) return;
  g_pending_exception_longjmp = 0;
  if (g_exec_hooks.overlay_escape_fixup != nullptr) g_exec_hooks.overlay_escape_fixup(g_exc_setjmp_epoch);
  longjmp(exception_jmpbuf, (int)status);
}

void irq_delivery_reset(void) {
  g_rfe_escape_pending = 0;
  g_exc_escape_reason = PSX_EXC_REASON_RETURN;
  g_exception_owner_fiber = nullptr;
  g_pending_exception_longjmp = 0;
}
