#pragma once
// The block end and return that every hand-written unit of the core tests and
// benchmarks shares, in the form the recompiler emits them.
#include <cstdint>

#include "core/psx_runtime.h"

namespace unit_form {

// The register mask of a step.
constexpr uint32_t R(uint32_t reg) { return 1u << reg; }

// Block end: commit the batch, the interrupt check, then leave with pc = next.
inline uint64_t leave(CPUState* ctx, uint32_t next) {
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, next);
  ctx->pc = next;
  return (uint64_t)psx_cyc_bb_defer_end();
}

// jr <reg> with its delay slot (a nop), then leave for what reg holds after
// both steps.
inline uint64_t jr(CPUState* ctx, uint32_t reg) {
  psx_cyc_step(ctx, R(reg));
  psx_cyc_step(ctx, 1u);
  return leave(ctx, ctx->gpr[reg]);
}

}  // namespace unit_form
