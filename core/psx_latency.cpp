#include "core/psx_latency.h"

#include "core/psx_cycles.h"

const uint8_t PSX_MULT_TAB24[24] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0-11 leading zeros
    10, 10, 10, 10, 10, 10, 10, 10, 10,              // 12-20
    7,  7,  7,                                       // 21-23
};

const uint8_t PSX_GTE_LAT_M1[64] = {
    // 0x00-0x0F
    14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    // 0x10-0x1F: DPCS, INTPL, MVMVA, NCDS, CDP, -, NCDT, -, -, -, 0x1A, NCCS, CC, -, NCS, -
    7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    // 0x20-0x2F: NCT, ..., SQR, DPCL, DPCT, -, -, AVSZ3, AVSZ4, -
    29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    // 0x30-0x3F: RTPT, ..., GPF, GPL, NCCT
    22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
};

void psx_muldiv_set(CPUState* ctx, uint32_t n) { ctx->muldiv_ready_cycle = psx_cycle_count + n; }

void psx_muldiv_stall(CPUState* ctx) {
  const uint64_t now = psx_cycle_count;
  const uint64_t r = ctx->muldiv_ready_cycle;
  if (now >= r) return;
  if (r == now + 1) {
    ctx->muldiv_ready_cycle = now;
    return;
  }
  const uint32_t s = (uint32_t)(r - now);
  uint8_t& credit = ctx->load_delay[ctx->load_delay_cur];
  credit = s >= credit ? 0 : (uint8_t)(credit - s);
  psx_advance_cycles(s);
}

uint32_t psx_gte_cmd_latency(uint32_t cmd) { return PSX_GTE_LAT_M1[cmd & 0x3F]; }

// Waits until the GTE is free (the batch is committed with the wait).
static inline void gte_wait_ready(CPUState* ctx) {
  if (psx_cycle_count < ctx->gte_ready_cycle) {
    psx_advance_cycles((uint32_t)(ctx->gte_ready_cycle - psx_cycle_count));
  }
}

uint64_t psx_gte_set(CPUState* ctx, uint32_t n) {
  gte_wait_ready(ctx);
  ctx->gte_ready_cycle = psx_cycle_count + n;
  return ctx->gte_ready_cycle;
}

void psx_gte_stall(CPUState* ctx) { gte_wait_ready(ctx); }

void psx_gte_read(CPUState* ctx, uint32_t dest) {
  if (psx_cycle_count < ctx->gte_ready_cycle) {
    const uint32_t s = (uint32_t)(ctx->gte_ready_cycle - psx_cycle_count);
    ctx->load_delay_wait = s;
    psx_advance_cycles(s);
  } else {
    ctx->load_delay_wait = 0;
  }
  ctx->load_delay_pending = (uint8_t)dest;
}
