// The SYSCALL trap: critical sections, ChangeThread and the MIPS system-call
// exception.
#include <cstdio>

#include "core/cop0_sr.h"
#include "core/data_shards.h"
#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "core/psx_fiber.h"
#include "core/psx_scheduler.h"
#include "core/psx_tcb.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"

enum : uint32_t {
  kRegV0 = 2,
  kRegA0 = 4,
  kRegA1 = 5,
  kParityThreadSwitch = 3,
  kChangeThread = 3,
  kThreadEventSyscall3 = 20,       // debug server thread-event kinds
  kThreadEventSyscall3InExc = 24,
};

int psx_sched_context_resume(CPUState* ctx) {
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  const uint32_t cur = psx_sched_current_tcb(ctx);
  if (cur == 0) {
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    ctx->pc = ctx->cop0[PSX_COP0_EPC];
  } else {
    for (uint32_t r = 1; r < 32; r++) ctx->gpr[r] = ctx->read32(cur + PSX_TCB_GPR + 4 * r);
    ctx->hi = ctx->read32(cur + PSX_TCB_HI);
    ctx->lo = ctx->read32(cur + PSX_TCB_LO);
    ctx->pc = ctx->read32(cur + PSX_TCB_EPC);
    sr = psx_sr_pop_mode(ctx->read32(cur + PSX_TCB_SR));
  }
  if (psx_get_in_exception()) {
    // The handler's routine reloaded a whole context: its run ends here.
    g_exc_escape_reason = PSX_EXC_REASON_CONTEXT_RELOAD;
    g_rfe_escape_pending = 0;
    psx_exception_longjmp();
  }
  return 1;
}

// Deterministic ChangeThread: the running thread is saved into its TCB and
// the loop resumes a1 from its TCB; no native frame of the old thread stays.
static int change_thread_deterministic(CPUState* ctx, uint32_t a1) {
  const uint32_t cur = psx_sched_current_tcb(ctx);
  if (!psx_tcb_valid(ctx, cur) || !psx_tcb_valid(ctx, a1)) return psx_sched_context_resume(ctx);
  if (a1 == cur) return 0;
  if (psx_tcb_status(ctx, a1) != PSX_TCB_IN_USE) return psx_sched_context_resume(ctx);
  if (exec_hooks_overlay_thread_switch_bail()) return 1;
  if (psx_tcb_status(ctx, cur) == PSX_TCB_IN_USE) {
    psx_save_context_to_tcb(ctx, cur, ctx->gpr[PSX_REG_RA]);
  }
  psx_sched_set_current_tcb(ctx, a1);
  g_sched_return_tcb = cur;
  psx_sched_escape_ring_record(ctx, PSX_SCHED_ESC_THREAD_SWITCH, cur, a1);
  const DiagHooks& h = g_diag_hooks;
  if (h.parity_armed && h.parity_record && h.parity_armed()) {
    h.parity_record(kParityThreadSwitch, ctx->pc, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_SP], a1,
                    traps_parity_rw, ctx);
  }
  psx_scheduler_escape(PSX_SCHED_ESC_THREAD_SWITCH, a1, 0);
}

static int change_thread_fibers(CPUState* ctx, uint32_t a1) {
  ds_note_thread_switch();
  const uint32_t cur = psx_sched_current_tcb(ctx);
  if (!psx_tcb_valid(ctx, cur) || !psx_tcb_valid(ctx, a1)) return psx_sched_context_resume(ctx);
  if (a1 == cur) {
    g_pc0_reason = PSX_PC0_SAME_THREAD;
    ctx->pc = 0;
    return 0;
  }
  if (exec_hooks_overlay_thread_switch_bail()) return 1;
  return psx_fiber_change_thread(ctx, cur, a1);
}

// Any other code: the BIOS's exception handler serves it, run nested.
static int raise_syscall_exception(CPUState* ctx) {
  if (ctx->read32(PSX_EXC_VECTOR_RAM) == 0) {
    char text[96];
    std::snprintf(text, sizeof text, "SYSCALL %u with no handler @ PC=0x%08X", ctx->gpr[kRegA0], ctx->pc);
    trap_crash(text);
  }
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  const bool bev = (sr & PSX_SR_BEV) != 0;
  ctx->cop0[PSX_COP0_EPC] = ctx->pc;
  ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & PSX_CAUSE_EXC_CLEAR) | PSX_CAUSE_EXC_SYSCALL;
  sr = psx_sr_push_mode(sr);
  psx_dispatch(ctx, bev ? PSX_EXC_VECTOR_ROM : PSX_EXC_VECTOR_RAM);
  return 1;
}

int psx_syscall(CPUState* ctx) {
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  switch (ctx->gpr[kRegA0]) {
    case 1:  // enter critical section: v0 = interrupts were enabled
      ctx->gpr[kRegV0] = sr & PSX_SR_IEC;
      sr &= ~PSX_SR_IEC;
      g_pc0_reason = PSX_PC0_CRITICAL_SECTION;
      ctx->pc = 0;
      return 0;
    case 2:  // exit critical section
      ctx->gpr[kRegV0] = 0;
      sr |= PSX_SR_IM2 | PSX_SR_IEC;
      g_pc0_reason = PSX_PC0_CRITICAL_SECTION;
      ctx->pc = 0;
      return 0;
    case kChangeThread: {
      const uint32_t a1 = ctx->gpr[kRegA1];
      const uint32_t in_exc = psx_get_in_exception();
      debug_server_log_thread_event(in_exc ? kThreadEventSyscall3InExc : kThreadEventSyscall3, ctx,
                                    psx_sched_current_tcb(ctx), a1, ctx->pc);
      if (in_exc) return psx_sched_context_resume(ctx);
      if (psx_hle_scheduler_enabled()) return change_thread_deterministic(ctx, a1);
      return change_thread_fibers(ctx, a1);
    }
    default:
      return raise_syscall_exception(ctx);
  }
}
