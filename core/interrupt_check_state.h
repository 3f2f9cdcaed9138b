#pragma once
// State the interrupt check and the exception delivery share (main thread
// only). Not for other modules: they use the functions of interrupt_check.h.
#include <cstdint>

#include "core/cop0_sr.h"
#include "core/cpu_state.h"
#include "core/idle_skip.h"
#include "core/machine_ports.h"
#include "core/memory.h"

// Gate state: why the last evaluation refused (logged once per change).
enum : uint16_t {
  IRQ_GATE_NONE = 0,
  IRQ_GATE_DELIVERED = 0x100,
  IRQ_GATE_NESTED = 0x201,
  IRQ_GATE_COOLDOWN = 0x202,
  IRQ_GATE_DISABLED = 0x203,
  IRQ_GATE_NO_SOURCE = 0x204,
};

enum : uint32_t {
  IRQ_MAINTENANCE_PERIOD_MASK = 0x3FFF,  // host polls every 16,384th check
  IRQ_COOLDOWN_SAME_PENDING = 0x2000,
  IRQ_COOLDOWN_AFTER_HANDLER = 0x80,
  IRQ_NEVER_CYCLE_LO = 0xFFFFFFFFu,
};

struct IrqCheckState {
  RelaxedWord<uint32_t> in_exception;  // the phase sampler reads it
  int32_t exception_nest_depth;
  uint64_t exception_entries_total;
  uint64_t exception_reentry_blocks;
  uint64_t post_exception_cooldown_until;  // 0 = none
  uint32_t compiled_resume_pc;             // s_compiled_interrupt_resume_pc
  uint32_t last_check_pc;                  // s_last_interrupt_check_pc
  uint64_t last_check_cycle;               // all ones = never
  uint32_t defer_switch_pending;
  uint32_t defer_switch_from;
  uint32_t defer_switch_target;
  uint64_t total_checks;
  uint32_t fast_maintenance;
  uint16_t gate_state;
  uint32_t last_seen_istat;  // for the I_STAT change note
  uint32_t runs_open;        // handler runs whose set-jump is armed
  uint32_t ls_suppress_held; // load/store log suppressions this check holds
  // Counters.
  uint64_t entries;
  uint64_t fast_sr_masked;
  uint64_t fast_nothing;
  uint64_t evaluations;
  uint64_t deliveries;
  uint64_t deliveries_vblank;
  uint64_t deliveries_cdrom;
  uint64_t lost_return_anomalies;
  uint64_t need_deferred;
  uint64_t need_yes;
  uint64_t need_nothing;
  uint64_t need_sr_masked;
  uint64_t need_cooldown;
  uint64_t need_nested;
};

extern IrqCheckState g_irqchk;

// The check's commonest outcomes, decided without a call once the cycle batch
// is committed: outside a handler, no deferred thread switch, no netplay
// session, and either nothing pending (idle skipping off) or a pending
// interrupt that SR masks. Such a check only counts itself and its
// maintenance. IRQ_QUIET_NO, with nothing done, when the full check must run;
// IRQ_QUIET_POLL when the maintenance polls are due (the caller runs them).
enum IrqQuiet : uint32_t { IRQ_QUIET_NO = 0, IRQ_QUIET_DONE = 1, IRQ_QUIET_POLL = 2 };
[[gnu::always_inline]] inline uint32_t irq_check_quiet(const CPUState* ctx) {
  IrqCheckState& s = g_irqchk;
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  const uint32_t pending = i_stat & i_mask;
  if ((g_psx_netplay_active | s.in_exception | s.defer_switch_pending) != 0) return IRQ_QUIET_NO;
  if (pending == 0) {
    if ((sr & ctx->cop0[PSX_COP0_CAUSE] & PSX_SR_IM_SW) != 0 || g_idle_skip_enabled != 0) return IRQ_QUIET_NO;
    s.entries++;
    s.fast_nothing++;
  } else {
    // A masked hardware line does not hide a software request.
    if ((sr & PSX_SR_IEC) != 0 && ((sr & PSX_SR_IM2) != 0 || (sr & ctx->cop0[PSX_COP0_CAUSE] & PSX_SR_IM_SW) != 0))
      return IRQ_QUIET_NO;
    s.entries++;
    s.fast_sr_masked++;
  }
  if ((++s.fast_maintenance & IRQ_MAINTENANCE_PERIOD_MASK) == 0) [[unlikely]]
    return IRQ_QUIET_POLL;
  return IRQ_QUIET_DONE;
}

// The check's resume pc: the interpreter's safe resume pc when set, else the
// compiled one.
uint32_t irq_check_resume_pc(void);
// Refusal of a delivery: logs the gate once per change.
void irq_gate_refuse(uint16_t gate);
// Steps of a delivery (exception_delivery.cpp).
void irq_deliver(CPUState* ctx);
// Clears what a delivery leaves behind (boot and state load).
void irq_delivery_reset(void);
// Ends the check by a jump into the thread scheduler (thread switch).
[[noreturn]] void irq_switch_thread_now(CPUState* ctx, uint32_t target_tcb);
