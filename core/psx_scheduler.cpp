#include "core/psx_scheduler.h"

#include <cstdio>
#include <cstdlib>

#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/exec_hooks.h"
#include "core/interrupt_check.h"
#include "core/machine_ports.h"
#include "core/psx_cycles.h"
#include "core/psx_fiber.h"
#include "core/psx_tcb.h"
#include "core/traps.h"

jmp_buf g_scheduler_jmpbuf;
PsxSchedEscape g_sched_escape = {0, 0, 0};
uint32_t g_in_scheduler_run = 0;
uint32_t g_sched_return_tcb = 0;
uint32_t g_sched_top_level_resume = 0;
uint32_t g_return_to_lobby_req = 0;
uint32_t g_pc0_reason = 0;
PsxSchedEscapeEntry g_sched_escape_ring[PSX_SCHED_ESCAPE_RING_SIZE];
uint32_t g_sched_escape_seq = 0;

static int32_t s_sched_mode = -1;  // -1 unread, 1 deterministic, 0 fibers
static uint32_t s_hle_sched_default = 1;
static CPUState* s_loop_ctx = nullptr;
static PsxFiber s_loop_fiber = nullptr;  // the fiber that armed g_scheduler_jmpbuf
static uint32_t s_handed_jump = 0;      // a jump into the loop handed over by another fiber

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXC_RETURN_SENTINEL; }

uint32_t traps_parity_rw(void* ctx, uint32_t address) {
  return static_cast<CPUState*>(ctx)->read32(address);
}

void psx_sched_escape_ring_record(CPUState* ctx, uint32_t code, uint32_t current_tcb, uint32_t other_tcb) {
  PsxSchedEscapeEntry& e = g_sched_escape_ring[g_sched_escape_seq % PSX_SCHED_ESCAPE_RING_SIZE];
  e.seq = g_sched_escape_seq++;
  e.frame = psx_sched_frame_stamp();
  e.code = code;
  e.current_tcb = current_tcb;
  e.other_tcb = other_tcb;
  e.zero = 0;
  e.pc = ctx->pc;
  e.ra = ctx->gpr[PSX_REG_RA];
  e.sp = ctx->gpr[PSX_REG_SP];
}

void psx_hle_scheduler_set_default(int on) { s_hle_sched_default = on ? 1 : 0; }

int psx_hle_scheduler_enabled(void) {
  if (s_sched_mode < 0) {
    const char* v = std::getenv("PSX_HLE_SCHEDULER");
    if (v != nullptr && v[0] != '\0') {
      s_sched_mode = v[0] == '0' ? 0 : 1;
    } else {
      s_sched_mode = (int32_t)s_hle_sched_default;
    }
  }
  return s_sched_mode;
}

int psx_scheduler_on_loop_fiber(void) { return psx_fiber_self() == s_loop_fiber; }

void psx_scheduler_escape(uint32_t code, uint32_t thread, uint32_t pc) {
  if (!g_in_scheduler_run) {
    char text[96];
    std::snprintf(text, sizeof text, "scheduler: escape %u with no scheduler loop running", code);
    trap_crash(text);
  }
  g_sched_escape = {code, thread, pc};
  if (!psx_scheduler_on_loop_fiber()) {
    s_handed_jump = 1;
    psx_fiber_hand_over(s_loop_fiber, &s_handed_jump);
  }
  longjmp(g_scheduler_jmpbuf, 1);
}

void psx_scheduler_take_handed_jump(void) {
  if (s_handed_jump && g_in_scheduler_run && psx_scheduler_on_loop_fiber()) {
    s_handed_jump = 0;
    longjmp(g_scheduler_jmpbuf, 1);
  }
}

void psx_scheduler_restart_current_thread(void) {
  if (!g_in_scheduler_run || !psx_scheduler_on_loop_fiber()) {
    trap_crash("BIOS thread fiber resumed after handing over its long jump");
  }
  g_sched_escape = {PSX_SCHED_ESC_THREAD_SWITCH, 0, 0};
  longjmp(g_scheduler_jmpbuf, 1);
}

void psx_scheduler_resume_at(uint32_t pc) {
  if (!psx_is_dispatchable(pc)) {
    char text[96];
    std::snprintf(text, sizeof text, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
    trap_crash(text);
  }
  g_sched_top_level_resume = 1;
  psx_irq_arm_compiled_resume_pc(pc);
  psx_scheduler_escape(PSX_SCHED_ESC_RESUME_AT, 0, pc);
}

uint32_t psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

void psx_request_return_to_lobby(void) {
  g_return_to_lobby_req = 1;
  if (g_in_scheduler_run) psx_scheduler_escape(PSX_SCHED_ESC_LOBBY, 0, 0);
}
uint32_t psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

// Whatever the abandoned native frames had open is dropped.
static void arrived_by_jump(void) {
  if (g_exec_hooks.overlay_scheduler_escape_fixup != nullptr) g_exec_hooks.overlay_scheduler_escape_fixup();
  g_psx_call_bail = 0;
  g_psx_dispatch_depth = 0;
  psx_in_device_service = 0;
  g_exec_hooks.overlay_call_depth = 0;
  g_psx_cyc_bb_defer = 0;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  psx_irq_checks_abandoned();
}

// One pass of the loop: 1 to arm the loop again and go on, 0 when it ends.
static int run_pass(CPUState* ctx) {
  PsxSchedEscape& esc = g_sched_escape;
  if (esc.code == PSX_SCHED_ESC_END || esc.code == PSX_SCHED_ESC_LOBBY) {
    g_in_scheduler_run = 0;
    return 0;
  }
  if (esc.code == PSX_SCHED_ESC_FATAL) trap_crash("scheduler: structured FATAL escape");
  uint32_t pc;
  if (esc.code == PSX_SCHED_ESC_RESUME_AT && esc.pc != 0) {
    esc.code = PSX_SCHED_ESC_NONE;
    pc = esc.pc;
    psx_irq_arm_compiled_resume_pc(pc);
  } else {
    const uint32_t tcb = psx_sched_current_tcb(ctx);
    if (psx_tcb_valid(ctx, tcb)) {
      pc = psx_restore_context_from_tcb(ctx, tcb);
      if (!psx_is_dispatchable(pc)) {
        char text[96];
        std::snprintf(text, sizeof text, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, pc);
        trap_crash(text);
      }
    } else {
      pc = ctx->pc;
    }
    esc.code = PSX_SCHED_ESC_NONE;
  }

  psx_dispatch(ctx, pc);

  const uint32_t ret = g_sched_return_tcb;
  const uint32_t cur = psx_sched_current_tcb(ctx);
  if (psx_tcb_valid(ctx, ret) && ret != cur) {
    // The thread switched to has ended: its starter continues.
    g_sched_return_tcb = 0;
    psx_sched_set_current_tcb(ctx, ret);
    esc = {PSX_SCHED_ESC_THREAD_SWITCH, ret, 0};
    psx_sched_escape_ring_record(ctx, PSX_SCHED_ESC_THREAD_SWITCH, cur, ret);
    return 1;
  }
  uint32_t recover_pc = 0;
  if (g_exec_hooks.netplay_recover_null_pc != nullptr && g_exec_hooks.netplay_recover_null_pc(ctx, &recover_pc) &&
      recover_pc != 0) {
    esc = {PSX_SCHED_ESC_RESUME_AT, 0, recover_pc};
    return 1;
  }
  esc.code = PSX_SCHED_ESC_END;
  g_in_scheduler_run = 0;
  return 0;
}

void psx_scheduler_run(CPUState* ctx) {
  g_in_scheduler_run = 1;
  g_sched_escape.code = PSX_SCHED_ESC_NONE;
  s_loop_ctx = ctx;
  s_loop_fiber = psx_fiber_self();
  s_handed_jump = 0;
  for (;;) {
    if (setjmp(g_scheduler_jmpbuf) != 0) arrived_by_jump();
    if (!run_pass(s_loop_ctx)) return;
  }
}
