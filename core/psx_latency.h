#pragma once
// Multiply/divide and GTE latency. Both units compute at once; the guest
// waits for them through their ready cycles in the CPU record, which are set
// against the committed clock (psx_cycle_count, without the pending batch).
#include <cstdint>

#include "core/cpu_state.h"

enum : uint32_t { PSX_DIV_LATENCY = 37 };

// Multiply latency by the count of leading zero bits of the operand.
extern const uint8_t PSX_MULT_TAB24[24];
// Latency minus one of each GTE function code (command & 0x3F).
extern const uint8_t PSX_GTE_LAT_M1[64];

// MULT: latency by rs, 7 below 0x800 in magnitude, 10 below 0x100000, else 14.
static inline uint32_t psx_mult_latency_s(int32_t x) {
  uint32_t v = (uint32_t)(x ^ (x >> 31)) | 0x400u;
  return PSX_MULT_TAB24[__builtin_clz(v)];
}
// MULTU: the same on the unsigned operand.
static inline uint32_t psx_mult_latency_u(uint32_t x) {
  return PSX_MULT_TAB24[__builtin_clz(x | 0x400u)];
}

// After MULT/MULTU (their latency) and DIV/DIVU (37).
void psx_muldiv_set(CPUState* ctx, uint32_t n);
// MFHI/MFLO, after the instruction's step: waits for the unit.
void psx_muldiv_stall(CPUState* ctx);

// The latency a GTE command hands to psx_gte_set.
uint32_t psx_gte_cmd_latency(uint32_t cmd);
// End of every GTE command: waits for the previous one, then marks the GTE
// busy for n cycles. Returns the new ready cycle.
uint64_t psx_gte_set(CPUState* ctx, uint32_t n);
// MTC2, CTC2, LWC2 and SWC2, after the instruction's step.
void psx_gte_stall(CPUState* ctx);
// MFC2 and CFC2, after the step and before the read: waits, and gives the
// destination register the waited cycles as overlap credit.
void psx_gte_read(CPUState* ctx, uint32_t dest);
