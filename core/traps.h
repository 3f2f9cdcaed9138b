#pragma once
// CPU traps and fatal stops.
#include <cstdint>

#include "core/cpu_state.h"

// A dispatch to an address with no code: a short stub is followed, the
// exception-return sentinel served, or the run stopped with a report (pc = 0
// when the stop is switched off).
void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t key);
void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState* ctx);
void psx_unaligned_access(CPUState* ctx, uint32_t addr, uint32_t pc);
// Writes text and a newline to "psx_crash.txt" (replacing an older file;
// skipped when it cannot be opened), then stops through psx_fatal_halt.
[[noreturn]] void trap_crash(const char* text);
// Notes a wild jump: a call at site (stack site_sp) that came back at target
// with the guest stack at guest_sp.
void psx_bail_record(uint32_t site, uint32_t site_sp, uint32_t target, uint32_t guest_sp);
