// Calls from interpreted code and the interrupt checks at its safe points:
// a JAL/JALR runs translated or native-overlay code as a nested host call,
// runs an interpretable callee in the caller's own loop, or dispatches it as a
// nested call; a callee that does not come back like a call raises the bail
// that unwinds every interpreter frame up to the matching call site.
#include <pthread.h>

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatch.h"
#include "core/dispatch_tables.h"
#include "core/env_switch.h"
#include "core/exec_hooks.h"
#include "core/exec_probes.h"
#include "core/interp_internal.h"
#include "core/interrupt_check.h"
#include "core/lockstep_replay.h"
#include "core/ls_shadow.h"
#include "core/traps.h"
#include "platform/fiber.h"

namespace {

enum : uint32_t {
  kMixedStackKbDefault = 700,
  kMixedStackKbMin = 64,
  kWordAllOnes = 0xFFFFFFFFu,
  kWordAllOnesButOne = 0xFFFFFFFDu,
  // Call/return ring outcomes.
  kCallNotMade = 1,
  kCallNativeBail = 2,
  kCallNativeLeft = 3,
  kCallNativeBroke = 4,
  kCallNativeReturned = 5,
  kCallOverlayBase = 7,  // the same five cases for a native overlay callee
  kCallInCallerLoop = 14,
  kCallRedirected = 0x100,
};

// PSX_MIXED_OWNER: on unless it begins with "0".
bool mixed_owner_on() {
  static int s_on = -1;
  return psx_env_on_unless_0(s_on, "PSX_MIXED_OWNER");
}

// PSX_MIXED_STACK_KB: host stack a nested native call may find in use.
size_t mixed_stack_limit_bytes() {
  static int s_kb = -1;
  return (size_t)psx_env_count(s_kb, "PSX_MIXED_STACK_KB", (int)kMixedStackKbDefault,
                               (int)kMixedStackKbMin) *
         1024u;
}

uintptr_t thread_stack_top() {
  thread_local uintptr_t s_top = 0;
  if (s_top == 0) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* base = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &base, &size) == 0) s_top = (uintptr_t)base + size;
      pthread_attr_destroy(&attr);
    }
  }
  return s_top;
}

// Host stack in use on the running stack (a guest-thread fiber's own, or the thread's).
size_t host_stack_in_use() {
  const uintptr_t here = (uintptr_t)__builtin_frame_address(0);
  const PlatFiber* fiber = plat_fiber_current();
  const void* fiber_top = fiber ? plat_fiber_stack_top(fiber) : nullptr;
  const uintptr_t top = fiber_top ? (uintptr_t)fiber_top : thread_stack_top();
  return top > here ? top - here : 0;
}

inline bool low29_eq(uint32_t a, uint32_t b) { return ((a ^ b) & kPhysMask) == 0; }

// After translated or overlay code ran for a call: 0 with *out_next = the
// return address when it came back as a call should, else 1.
uint32_t after_native_call(CPUState* ctx, uint32_t ret, uint32_t sp_at_call, bool check_contract,
                           uint32_t* out_next, uint32_t* outcome) {
  if (g_psx_call_bail) {
    *outcome = kCallNativeBail;
    return kInterpTransfer;
  }
  if (ctx->pc != 0) {
    *outcome = kCallNativeLeft;
    return kInterpTransfer;
  }
  if (check_contract && psx_call_contract(ctx, ret, sp_at_call) != 0) {
    *outcome = kCallNativeBroke;
    return kInterpTransfer;
  }
  if (dirty_ram_pump_boundary(ctx, ret, 5) != 0) {
    *outcome = kCallNativeReturned | kCallRedirected;
    return kInterpTransfer;
  }
  *out_next = ret;
  *outcome = kCallNativeReturned;
  return kInterpContinue;
}

// A callee that the interpreter runs itself, in the caller's dispatch loop:
// changed RAM code, and without a translated BIOS unit any code it can fetch.
bool callee_runs_in_caller_loop(uint32_t target, bool is_jalr) {
  const uint32_t phys = target & kPhysMask;
  if (phys < kKernelAreaEnd) return false;
  const bool interpretable =
      dirty_ram_interprets_everything() ? interp_code_ptr(target) != nullptr : dirty_ram_is_dirty(phys) != 0;
  if (!interpretable) return false;
  if (is_jalr) return true;
  const uint32_t w = fetch_word(target);
  return w != kWordAllOnes && w != kWordAllOnesButOne && dirty_ram_word_looks_decodable(w);
}

}  // namespace

size_t psx_host_stack_in_use(void) { return host_stack_in_use(); }

bool interp_irq_deliverable(const CPUState* ctx) {
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  const bool sw = (sr & ctx->cop0[PSX_COP0_CAUSE] & kSwIrqBits) != 0;
  const bool pending = (i_stat & i_mask) != 0 || sw;
  return pending && psx_get_in_exception() == 0 && (sr & kSrIEc) != 0 && ((sr & kSrIm2) != 0 || sw);
}

void interp_check_interrupts_at(CPUState* ctx, uint32_t resume_pc, uint32_t site) {
  const uint32_t saved_pc = g_dirty_handoff.safe_resume_pc;
  const uint32_t saved_site = g_dirty_handoff.pump_site;
  g_dirty_handoff.safe_resume_pc = resume_pc;
  g_dirty_handoff.pump_site = site;
  psx_check_interrupts(ctx);
  g_dirty_handoff.safe_resume_pc = saved_pc;
  g_dirty_handoff.pump_site = saved_site;
}

void interp_pump_long_gap(CPUState* ctx, uint32_t site) {
  const uint32_t resume = ctx->pc;
  if (interp_irq_pending(ctx)) interp_ld_commit(ctx);
  g_interp_pump.last_dirty_irq_pump_insns = g_dirty_ram_stats.insns_run;
  interp_check_interrupts_at(ctx, resume, site);
  if (ctx->pc == 0) ctx->pc = resume;
}

uint32_t dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, uint32_t site) {
  g_interp_pump.last_dirty_irq_pump_insns = g_dirty_ram_stats.insns_run;
  if (!psx_interrupts_checked_at_current_cycle(pc)) {
    // An interrupt taken here sees the kernel-area load that is still on its way.
    if (interp_irq_pending(ctx)) interp_ld_commit(ctx);
    interp_check_interrupts_at(ctx, pc, site);
  }
  if (g_psx_call_bail) return 1;
  if (ctx->pc != 0 && !low29_eq(ctx->pc, pc)) return 1;
  if (ctx->pc == 0 && pc != 0) g_dirty_ram_stats.async_rfe_fire_count++;
  ctx->pc = pc;
  return 0;
}

void interp_count_watched_entry(void) { dirty_ram_site_count(&g_site_interp); }

int interp_enter_compiled(CPUState* ctx, uint32_t target) {
  if ((target & kPhysMask) == kInterpWatchedEntry) interp_count_watched_entry();
  if (!psx_game_text_native_ok(target)) return 0;
  if (mixed_owner_on() && host_stack_in_use() > mixed_stack_limit_bytes()) {
    // Too deep to nest safely: unwind and let the dispatcher enter it.
    ctx->pc = target;
    g_psx_call_bail = 1;
    return 1;
  }
  return interp_run_translated(ctx, target);
}

int interp_run_translated(CPUState* ctx, uint32_t target) {
  g_dirty_handoff.mixed_depth++;
  ls_func_enter(target, ctx);
  const int saved_phase = psx_exec_phase_enter(PSX_EXEC_PHASE_NESTED_CALL);
  const int ran = psx_dispatch_game_compiled(ctx, target);
  psx_exec_phase_leave(saved_phase);
  ls_func_exit(target, ctx, ran);
  g_dirty_handoff.mixed_depth--;
  return ran;
}

uint32_t dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t return_pc, uint32_t* out_next) {
  const int saved_phase = psx_exec_phase_enter(PSX_EXEC_PHASE_NESTED_CALL);
  ctx->pc = 0;
  psx_dispatch_call_entered(ctx, target, return_pc);
  psx_exec_phase_leave(saved_phase);
  if (g_psx_call_bail) {
    g_dirty_handoff.nl_exit_code = PSX_NESTED_CALL_BAIL;
    return kInterpTransfer;
  }
  if (ctx->pc != 0) {
    g_dirty_handoff.nl_exit_code = PSX_NESTED_CALL_LEFT;
    return kInterpTransfer;
  }
  g_dirty_handoff.nl_exit_code = PSX_NESTED_CALL_RETURNED;
  ctx->pc = return_pc;
  if (dirty_ram_pump_boundary(ctx, return_pc, 5) != 0) return kInterpTransfer;
  *out_next = return_pc;
  return kInterpContinue;
}

uint32_t psx_call_contract(CPUState* ctx, uint32_t return_pc, uint32_t sp_at_call) {
  const uint32_t sp = ctx->gpr[kRegSp];
  if (g_psx_call_bail) {
    if (low29_eq(ctx->pc, return_pc) && sp == sp_at_call) {
      ctx->pc = 0;
      g_psx_call_bail = 0;
      g_psx_bail_resolved++;
      return 0;
    }
    return 1;
  }
  const uint32_t ra = ctx->gpr[kRegRa];
  if (sp == sp_at_call && low29_eq(ra, return_pc)) return 0;
  g_psx_bail_first++;
  g_psx_call_bail = 1;
  psx_bail_record(return_pc, sp_at_call, ra, sp);
  ctx->pc = ra;
  return 1;
}

uint32_t interp_call(CPUState* ctx, uint32_t pc, uint32_t target, bool is_jalr, bool check_contract,
                     uint32_t* out_next) {
  const uint32_t ret = pc + 8;
  const bool ring = is_jalr && callret_armed() && callret_in_window(pc);
  const uint32_t ring_index = ring ? callret_begin(ctx, pc, target) : 0;
  uint32_t outcome = 0;
  uint32_t res;
  if (g_slice_record.precise_mode || g_ls_replay_active) {
    // Slices and replays never nest: the callee is dispatched like a jump.
    ctx->pc = target;
    outcome = kCallNotMade;
    res = kInterpTransfer;
  } else {
    interp_ld_commit(ctx);
    exec_hooks_call_entry(ctx, target);
    const uint32_t sp_at_call = ctx->gpr[kRegSp];
    ctx->pc = 0;
    if (interp_enter_compiled(ctx, target)) {
      res = after_native_call(ctx, ret, sp_at_call, check_contract, out_next, &outcome);
    } else if (g_exec_hooks.overlay_call_native != nullptr && exec_hooks_overlay_entry_possible(target & 0x1FFFFFFFu) &&
               g_exec_hooks.overlay_call_native(ctx, target)) {
      res = after_native_call(ctx, ret, sp_at_call, check_contract, out_next, &outcome);
      outcome += kCallOverlayBase - kCallNativeBail;
    } else if (callee_runs_in_caller_loop(target, is_jalr)) {
      ctx->pc = target;
      outcome = kCallInCallerLoop;
      res = kInterpTransfer;
    } else {
      res = dispatch_nonlocal_call(ctx, target, ret, out_next);
      outcome = (uint32_t)g_dirty_handoff.nl_exit_code;
      if (res != kInterpContinue && g_dirty_handoff.nl_exit_code == PSX_NESTED_CALL_RETURNED)
        outcome |= kCallRedirected;
    }
  }
  if (ring) callret_end(ring_index, ctx, outcome);
  return res;
}
