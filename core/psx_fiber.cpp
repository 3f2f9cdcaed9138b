#include "core/psx_fiber.h"

#include <cstdlib>
#include <cstring>

#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/interrupt_check.h"
#include "core/psx_scheduler.h"
#include "core/psx_tcb.h"
#include "core/traps.h"

PsxFiberState g_psx_fibers = {};
static int32_t s_fiber_kb = -1;

enum : uint32_t { kDefaultStackKb = 1024, kMinStackKb = 256 };

PsxFiber psx_fiber_convert_thread(void) { return plat_fiber_convert_thread(); }
PsxFiber psx_fiber_current(void) { return plat_fiber_current(); }
PsxFiber psx_fiber_create(size_t stack_bytes, PsxFiberEntry entry, void* param) {
  return plat_fiber_create(stack_bytes, entry, param);
}
void psx_fiber_switch(PsxFiber fiber) { plat_fiber_switch(fiber); }
void psx_fiber_destroy(PsxFiber fiber) {
  if (fiber) plat_fiber_delete(fiber);
}

PsxFiber psx_fiber_self(void) {
  PsxFiber f = psx_fiber_current();
  return f ? f : psx_fiber_convert_thread();
}

uint32_t psx_fiber_stack_kb(void) {
  if (s_fiber_kb < 0) {
    const char* v = std::getenv("PSX_FIBER_STACK_KB");
    long kb = (v != nullptr && v[0] != '\0') ? std::atol(v) : (long)kDefaultStackKb;
    if (kb < (long)kMinStackKb) kb = kMinStackKb;
    if (kb > 0x100000) kb = 0x100000;  // 1 GiB: a typo must not overflow the byte count
    s_fiber_kb = (int32_t)kb;
  }
  return (uint32_t)s_fiber_kb;
}

static PsxHostThread* entry_for_tcb(uint32_t tcb) {
  for (PsxHostThread& e : g_psx_fibers.host_threads) {
    if (e.in_use && e.tcb == tcb) return &e;
  }
  return nullptr;
}

static PsxHostThread* entry_for_fiber(PsxFiber fiber) {
  for (PsxHostThread& e : g_psx_fibers.host_threads) {
    if (e.in_use && e.fiber == fiber) return &e;
  }
  return nullptr;
}

[[noreturn]] static void table_full(void) { trap_crash("BIOS thread fiber table full"); }

static PsxHostThread* take_free_entry(void) {
  for (PsxHostThread& e : g_psx_fibers.host_threads) {
    if (!e.in_use) {
      std::memset(&e, 0, sizeof e);
      e.in_use = 1;
      return &e;
    }
  }
  table_full();
}

// Drops an entry whose thread has ended. Its fiber is freed when it was
// created here and is not the running one; no entry keeps it as the fiber to
// return to, so nothing can switch into freed memory.
static void discard_entry(PsxHostThread* e, PsxFiber self) {
  PsxFiber f = e->fiber;
  if (f && e->owns_fiber && f != self) {
    for (PsxHostThread& other : g_psx_fibers.host_threads) {
      if (other.return_fiber == f) other.return_fiber = nullptr;
    }
    psx_fiber_destroy(f);
  }
  std::memset(e, 0, sizeof *e);
}

void psx_thread_fiber_entry(void* param) {
  PsxHostThread* e = static_cast<PsxHostThread*>(param);
  CPUState* ctx = e->ctx;
  psx_sched_set_current_tcb(ctx, e->tcb);
  if (ctx->read32(e->tcb + PSX_TCB_EPC) == PSX_EXC_RETURN_SENTINEL) {
    psx_tcb_sentinel_stop(e->tcb, "thread_fiber_entry dispatch");
  }
  const uint32_t pc = psx_restore_context_from_tcb(ctx, e->tcb);
  if (pc != 0) psx_dispatch(ctx, pc);
  e->finished = 1;
  if (e->return_fiber) {
    if (psx_tcb_valid(ctx, e->return_tcb)) {
      psx_sched_set_current_tcb(ctx, e->return_tcb);
      psx_restore_context_from_tcb(ctx, e->return_tcb);
    }
    psx_fiber_switch(e->return_fiber);
  }
  trap_crash("BIOS thread fiber returned with no scheduler target");
}

int psx_fiber_change_thread(CPUState* ctx, uint32_t cur, uint32_t a1) {
  if (!g_psx_fibers.main_fiber) {
    g_psx_fibers.main_fiber = psx_fiber_convert_thread();
    if (!g_psx_fibers.main_fiber) trap_crash("psx_fiber_convert_thread failed");
  }
  const PsxFiber self = psx_fiber_self();

  PsxHostThread* caller = entry_for_tcb(cur);
  if (!caller) caller = take_free_entry();
  caller->tcb = cur;
  caller->fiber = self;
  caller->ctx = ctx;
  caller->in_use = 1;
  caller->owns_fiber = self != g_psx_fibers.main_fiber;
  caller->finished = 0;

  bool saved = false;
  const uint32_t status = psx_tcb_status(ctx, cur);
  if (status == PSX_TCB_IN_USE) {
    psx_save_context_to_tcb(ctx, cur, ctx->gpr[PSX_REG_RA]);
    saved = true;
  } else if (status == PSX_TCB_FREE) {
    caller->finished = 1;
  }

  PsxHostThread* target = entry_for_tcb(a1);
  // A thread whose code has ended starts afresh; so does one whose fiber is
  // the running one (its old frames were abandoned when the loop restarted).
  if (target && (target->finished || plat_fiber_finished(target->fiber) || target->fiber == self)) {
    discard_entry(target, self);
    target = nullptr;
  }
  if (!target) {
    if (psx_tcb_status(ctx, a1) != PSX_TCB_IN_USE) return psx_sched_context_resume(ctx);
    target = take_free_entry();
    target->tcb = a1;
    target->ctx = ctx;
    target->owns_fiber = 1;
    target->fiber = psx_fiber_create((size_t)psx_fiber_stack_kb() * 1024u, psx_thread_fiber_entry, target);
    if (!target->fiber) trap_crash("psx_fiber_create failed for BIOS thread");
  }
  target->return_fiber = caller->fiber;
  target->return_tcb = cur;
  psx_sched_set_current_tcb(ctx, a1);
  psx_restore_context_from_tcb(ctx, a1);
  psx_fiber_switch(target->fiber);

  // Some thread switched back to this one.
  if (saved && psx_tcb_valid(ctx, cur)) {
    psx_sched_set_current_tcb(ctx, cur);
    psx_restore_context_from_tcb(ctx, cur);
  }
  psx_fiber_take_pending_jumps();
  g_pc0_reason = PSX_PC0_FROM_FIBER;
  ctx->pc = 0;
  return 0;
}

void psx_fiber_take_pending_jumps(void) {
  psx_scheduler_take_handed_jump();
  psx_exception_take_handed_jump();
}

void psx_fiber_hand_over(PsxFiber owner, uint32_t* pending) {
  const PsxFiber self = psx_fiber_self();
  if (owner && owner != self && !plat_fiber_finished(owner)) psx_fiber_switch(owner);
  if (!owner || plat_fiber_finished(owner)) *pending = 0;  // nobody left to take it
  // Resumed: a jump handed to this fiber is taken on its own stack.
  psx_fiber_take_pending_jumps();
  // The frames below are abandoned: the guest thread continues from its TCB.
  PsxHostThread* e = entry_for_fiber(self);
  if (e && e->owns_fiber) psx_thread_fiber_entry(e);
  psx_scheduler_restart_current_thread();
}
