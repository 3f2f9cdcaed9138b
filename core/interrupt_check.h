#pragma once
// Interrupt check and exception delivery: the safe point at every block
// boundary where interrupts are delivered and the host polls run.
#include <cstdint>

#include "core/cpu_state.h"

extern int32_t dispatch_count;  // checks outside an exception since the last vblank

void psx_check_interrupts(CPUState* ctx);
// The check with next_pc as the compiled resume point for its duration.
void psx_check_interrupts_at(CPUState* ctx, uint32_t next_pc);
// The same, skipped when the last full check was at this cycle and pc.
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
// Called by the dispatcher after every call: leaves a handler run after RFE.
void psx_rfe_escape_check(CPUState* ctx);
// RFE of generated code and the interpreter; returns in_exception.
uint32_t psx_rfe_mark_escape(void);
// After a routine that reloads a whole register context; 0 outside a handler.
uint32_t psx_restore_state_escape(void);
uint32_t psx_get_in_exception(void);
// Clears the delivery state (boot) and resynchronises it after a state load.
void psx_interrupt_check_reset(void);
void psx_interrupt_check_resync_after_restore(void);
