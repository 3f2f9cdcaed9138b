#pragma once
// Dirty-RAM dispatch and precise slicing: when guest code runs in the
// interpreter instead of as native code.
#include <cstdint>

#include "core/cpu_state.h"

// The dispatcher's fallback: 0 when it declines, 1 when it handled target
// (pc then holds the next address, or 0 when this dispatch ended).
int dirty_ram_dispatch(CPUState* ctx, uint32_t target, uint32_t expected_return);
// Start of every game block while slicing is on: 1 when the interpreter ran
// the block (pc says where to go on), 0 to run it natively.
int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t instruction_count, int force);
// After a state restore: drop the interpreter's pending load delay and
// resynchronise its interrupt bookkeeping.
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
