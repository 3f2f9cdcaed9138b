#pragma once
// Dispatch by MIPS address: generated functions leave the next address in the
// record's pc and return; the dispatcher turns it into the next code to run
// (BIOS high-level emulation, a vector stub, native game code, the
// interpreter or a generated BIOS function) and loops until the dispatch
// returns.
#include <cstdint>

#include "core/cpu_state.h"

// Hook of the BIOS high-level emulation: non-zero when it served the call at
// the physical address e (the dispatcher then continues at r31).
typedef int (*PsxBiosHleHook)(CPUState* ctx, uint32_t e);

extern int32_t g_psx_dispatch_depth;       // dispatcher activations on the stack
extern uint32_t g_psx_call_bail;           // a lost return is being unwound
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_dispatch_static_hits;    // calls made through the BIOS table
extern uint32_t g_debug_current_func_addr; // key of the latest BIOS table hit
extern PsxBiosHleHook g_psx_bios_hle_hook;

// Run guest code from target until the dispatch returns, through the active
// BIOS backend; nothing happens while no backend is active.
void psx_dispatch(CPUState* ctx, uint32_t target);
// The same for a call whose return address is known; the call-entry
// listeners run first.
void psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t expected_return);
// psx_dispatch_call for a caller that has already run the call-entry listeners.
void psx_dispatch_call_entered(CPUState* ctx, uint32_t target, uint32_t expected_return);
// The dispatcher loop itself (expected_return 0: none).
void psx_dispatch_impl(CPUState* ctx, uint32_t target, uint32_t expected_return);

// The BIOS table key of a target: RAM targets by their offset in the 2 MiB
// mirror (the shell copy moved to its ROM home), others by their physical
// address (the kernel copy in ROM moved to its RAM home).
uint32_t psx_dispatch_key(uint32_t target);

// The BIOS unit's dispatch pair, as its backend hands them out.
void OpenBIOS_psx_dispatch(CPUState* ctx, uint32_t target);
void OpenBIOS_psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t expected_return);

struct PsxBiosBackend;
// The BIOS unit's backend record.
extern const PsxBiosBackend OpenBIOS_psx_bios_backend;
