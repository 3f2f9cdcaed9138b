#pragma once
// Interrupt checks from shard code (callback slots 1 and 2): the core's check
// behind a gate that skips it inside native functions called as a unit from
// the interpreter and when nothing could be delivered, counting every outcome.
#include <cstdint>

struct CPUState;

// Slot 1: the check without a resume address.
void overlay_ci_wrapper(CPUState* ctx);
// Slot 2: the check at a block end whose next address is next_pc.
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t next_pc);

// Outcome counters: skipped inside a call unit, suppressed, nothing pending,
// masked by the status register, no delivery needed, entered (each may be null).
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none, uint64_t* status_masked,
                                     uint64_t* no_delivery, uint64_t* entered);
