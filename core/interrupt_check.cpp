#include "core/interrupt_check.h"

#include "core/psx_cycles.h"

// Until exception delivery is built no handler ever runs: the check only
// brings the cycle batch up to date.
int32_t dispatch_count = 0;
static uint32_t in_exception = 0;
static uint32_t s_compiled_interrupt_resume_pc = 0;

void psx_check_interrupts(CPUState*) { psx_cyc_batch_flush(); }

void psx_check_interrupts_at(CPUState* ctx, uint32_t next_pc) {
  uint32_t saved = s_compiled_interrupt_resume_pc;
  s_compiled_interrupt_resume_pc = next_pc;
  psx_check_interrupts(ctx);
  s_compiled_interrupt_resume_pc = saved;
}

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) { psx_check_interrupts_at(ctx, pc); }

void psx_rfe_escape_check(CPUState*) {}
uint32_t psx_rfe_mark_escape(void) { return in_exception; }
uint32_t psx_restore_state_escape(void) { return 0; }
uint32_t psx_get_in_exception(void) { return in_exception; }

void psx_interrupt_check_reset(void) {
  in_exception = 0;
  dispatch_count = 0;
  s_compiled_interrupt_resume_pc = 0;
}

void psx_interrupt_check_resync_after_restore(void) {
  in_exception = 0;
  dispatch_count = 0;
  s_compiled_interrupt_resume_pc = 0;
}
