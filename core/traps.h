#pragma once
// CPU traps and fatal stops: guest events with no emulated continuation (a
// BREAK, an arithmetic overflow, a misaligned access in BIOS code, a dispatch
// to an address with no code) write "psx_crash.txt" and stop through
// psx_fatal_halt. Also the wild-jump ledger and the return-address tripwire.
#include <cstdint>

#include "core/cpu_state.h"

// Writes text and a newline to "psx_crash.txt" (replacing an older file;
// skipped when it cannot be opened), then stops through psx_fatal_halt.
[[noreturn]] void trap_crash(const char* text);

// A dispatch to an address with no code, from the dispatcher (target and its
// BIOS-table key) or from a generated placeholder (its address and physical
// address). Target 0, the exception-return sentinel, the empty kernel routine
// and short jump stubs leave pc at the place to continue; anything else is
// recorded and stops the run, or with PSX_FAIL_FAST_UNKNOWN_DISPATCH=0
// leaves pc = 0 (a lost return to the dispatcher).
void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t key);

// BREAK at pc; code is the instruction's 20-bit code field (bits 6-25).
void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);

// ADD, ADDI and SUB overflow. Generated code clears pc on entry, so it stores
// the faulting instruction's address into pc before the call (as BIOS units
// do for SYSCALL); when pc is still 0 the report names the entry of the
// generated function that ran last (g_psx_last_fn_entry).
void psx_arith_overflow(CPUState* ctx);

// Misaligned word or halfword access at address by the BIOS code at pc.
void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc);

// ---- wild-jump ledger ---------------------------------------------------------

enum : uint32_t {
  PSX_BAIL_LEDGER_SLOTS = 1024,
  PSX_BAIL_LEDGER_PROBES = 16,  // the home slot and the next 15
};

// Notes a wild jump: a call at site (stack site_sp) that came back at target
// with the guest stack at guest_sp.
void psx_bail_record(uint32_t site, uint32_t site_sp, uint32_t target, uint32_t guest_sp);
// The pair with the highest count (the first in slot order on ties; zeros
// when the ledger is empty) and the number of used slots; any pointer may be null.
void psx_bail_ledger_top(uint32_t* out_site, uint32_t* out_target, uint32_t* out_site_sp,
                         uint32_t* out_guest_sp, uint64_t* out_count, uint32_t* out_unique);

// The first wild jump ever noted.
extern uint32_t g_bail_first_wild_pc;
extern uint32_t g_bail_first_site_ra;
extern uint32_t g_bail_first_site_sp;
extern uint32_t g_bail_first_guest_sp;
extern uint32_t g_bail_first_frame;
extern uint32_t g_bail_first_in_exc;

// ---- return-address tripwire ----------------------------------------------------

// Latches once, when r31 has become 1 and prev_ra was not 1.
void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site);
extern uint32_t g_ra_tw_latched;
extern uint32_t g_ra_tw_prev_ra;
extern uint32_t g_ra_tw_pc;
extern uint32_t g_ra_tw_site;
extern uint32_t g_ra_tw_frame;
extern uint32_t g_ra_tw_in_exc;
extern uint32_t g_ra_tw_sp;
