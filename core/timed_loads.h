#pragma once
// Timed loads: one call performs the load instruction's step, charges the bus
// wait of the region it reads, records the wait as overlap credit for the
// destination register, and reads the value through the bus (which syncs the
// devices first for I/O addresses).
#include <cstdint>
#include <cstring>

#include "core/cpu_state.h"
#include "core/data_shards.h"
#include "core/dma_context.h"
#include "core/ls_shadow.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"

enum PsxLoadKind : uint32_t { PSX_LOAD_WORD = 0, PSX_LOAD_HALF = 1, PSX_LOAD_BYTE = 2, PSX_LOAD_LWC2 = 3 };

// Bus wait in cycles of a load of the given kind at addr (0 for the scratchpad).
uint32_t psx_load_bus_wait(uint32_t addr, PsxLoadKind kind);
// 1 when the load timing is on (PSX_LOAD_DELAY not beginning with "0").
int psx_load_delay_enabled(void);

// Out-of-line loads. rt is the destination register (0-31), mask the
// registers the instruction reads, as psx_cyc_step takes it. Half and byte
// results are zero-extended; the caller extends them for LH and LB.
uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
// psx_cyc_load_word_slow for an aligned address below KSEG2 that names I_STAT
// or I_MASK (the registers a game polls while it waits), without the walk of
// the bus regions.
uint32_t psx_cyc_load_irq_word(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
// All the timing effects of a word load, without the read.
void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
// LWC2's read, after its step and psx_gte_stall: no general register gets credit.
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr);

// RAM: bits 23-28 clear (the 8 MiB mirror window in any segment).
static inline bool psx_addr_is_ram(uint32_t addr) { return (addr & 0x1F800000u) == 0; }
// What the fast forms read from the RAM array themselves: RAM outside KSEG2
// (which the bus answers with 0) whose bytes lie inside the 2 MiB array.
static inline bool psx_fast_ram(uint32_t addr, uint32_t last_offset) {
  return psx_addr_is_ram(addr) && addr <= 0xBFFFFFFFu && (addr & 0x1FFFFFu) <= last_offset;
}

// The load instruction's own step and the end of all outstanding overlap:
// the credit of the previous load is never armed, the running one ends.
// Returns that previous load's destination (32 when none).
[[gnu::always_inline]] static inline uint8_t psx_cyc_load_step(CPUState* ctx, uint32_t rt, uint32_t mask) {
  uint8_t* credit = ctx->load_delay;
  uint8_t cur = ctx->load_delay_cur;
  if (credit[cur] > 0) {
    credit[cur]--;
  } else {
    psx_cyc_charge(1);
  }
  for (uint32_t m = mask & ~1u; m != 0; m &= m - 1) credit[__builtin_ctz(m)] = 0;
  uint8_t t = ctx->load_delay_pending;
  if (t < PSX_LOAD_DELAY_NONE) credit[t] = 0;
  credit[ctx->load_delay_cur] = 0;
  ctx->load_delay_last = (t == rt) ? 0 : t;
  ctx->load_delay_pending = PSX_LOAD_DELAY_NONE;
  ctx->load_delay_cur = 0;
  return t;
}

// Timing of a load outside the scratchpad with bus wait w: the step, the
// charge (2 more when no timed load or GTE read came right before), and the
// credit w pending for rt.
[[gnu::always_inline]] static inline void psx_cyc_load_timing(CPUState* ctx, uint32_t rt, uint32_t mask, uint32_t w) {
  uint8_t t = psx_cyc_load_step(ctx, rt, mask);
  ctx->load_delay_wait = w;
  psx_advance_cycles(t == PSX_LOAD_DELAY_NONE ? w + 2 : w);
  ctx->load_delay_pending = (uint8_t)rt;
}

// Per-unit copy of the cached switch.
static int s_psx_rt_load_delay = -1;

static inline bool psx_rt_load_delay_on(void) {
  if (s_psx_rt_load_delay < 0) s_psx_rt_load_delay = psx_load_delay_enabled();
  return s_psx_rt_load_delay != 0;
}

// LW of generated code: RAM is read here, everything else goes out of line
// (a word whose last bytes would lie past the 2 MiB array too: the bus
// assembles it within bounds).
// The _inline forms are the same, always inlined (the interpreter's step).
[[gnu::always_inline]] static inline uint32_t psx_cyc_load_word_inline(CPUState* ctx, uint32_t addr, uint32_t rt,
                                                                       uint32_t mask) {
  if ((g_ls_mode | g_ds_recording) != 0 || !psx_fast_ram(addr, 0x1FFFFCu)) {
    return psx_cyc_load_word_slow(ctx, addr, rt, mask);
  }
  if (psx_rt_load_delay_on()) psx_cyc_load_timing(ctx, rt, mask, 5);
  uint32_t v;
  std::memcpy(&v, ram + (addr & 0x1FFFFFu), 4);
  return v;
}
static inline uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  return psx_cyc_load_word_inline(ctx, addr, rt, mask);
}

// LH/LHU of generated code; the result is the zero-extended half.
[[gnu::always_inline]] static inline uint32_t psx_cyc_load_half_inline(CPUState* ctx, uint32_t addr, uint32_t rt,
                                                                       uint32_t mask) {
  if ((g_ls_mode | g_ds_recording) != 0 || !psx_fast_ram(addr, 0x1FFFFEu)) {
    return psx_cyc_load_half_slow(ctx, addr, rt, mask);
  }
  if (psx_rt_load_delay_on()) psx_cyc_load_timing(ctx, rt, mask, 5);
  uint16_t v;
  std::memcpy(&v, ram + (addr & 0x1FFFFFu), 2);
  return v;
}
static inline uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  return psx_cyc_load_half_inline(ctx, addr, rt, mask);
}

// PSX_POLL_PROOF in effect (a positive count): out-of-line RAM loads charge it.
int psx_poll_proof_enabled(void);
static int s_psx_rt_poll_proof = -1;

// LB/LBU of the interpreter: psx_cyc_load_byte with its RAM path inlined. The
// timing comes first, since servicing the devices on its charge may start a
// transfer or a watch that observes the read.
[[gnu::always_inline]] static inline uint32_t psx_cyc_load_byte_inline(CPUState* ctx, uint32_t addr, uint32_t rt,
                                                                       uint32_t mask) {
  if (s_psx_rt_poll_proof < 0) s_psx_rt_poll_proof = psx_poll_proof_enabled();
  if (s_psx_rt_poll_proof != 0 || !psx_fast_ram(addr, 0x1FFFFFu)) return psx_cyc_load_byte(ctx, addr, rt, mask);
  if (psx_rt_load_delay_on()) psx_cyc_load_timing(ctx, rt, mask, 5);
  if ((g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active) == 0 && g_dma_exec_depth <= 0) {
    return ram[addr & 0x1FFFFFu];
  }
  return psx_read_byte(addr);
}

// LWL/LWR: the aligned word with the word load's timing, merged into the old
// register value as the R3000 does in little-endian mode.
static inline uint32_t psx_lwl(CPUState* ctx, uint32_t addr, uint32_t old, uint32_t rt, uint32_t mask) {
  uint32_t w = psx_cyc_load_word(ctx, addr & ~3u, rt, mask);
  switch (addr & 3) {
    case 0: return (old & 0x00FFFFFFu) | (w << 24);
    case 1: return (old & 0x0000FFFFu) | (w << 16);
    case 2: return (old & 0x000000FFu) | (w << 8);
    default: return w;
  }
}
static inline uint32_t psx_lwr(CPUState* ctx, uint32_t addr, uint32_t old, uint32_t rt, uint32_t mask) {
  uint32_t w = psx_cyc_load_word(ctx, addr & ~3u, rt, mask);
  switch (addr & 3) {
    case 0: return w;
    case 1: return (old & 0xFF000000u) | (w >> 8);
    case 2: return (old & 0xFFFF0000u) | (w >> 16);
    default: return (old & 0xFFFFFF00u) | (w >> 24);
  }
}

// SWL/SWR: read the aligned word through read32 (no timing), merge, write back.
static inline void psx_swl(CPUState* ctx, uint32_t addr, uint32_t value) {
  uint32_t a = addr & ~3u;
  uint32_t mem = ctx->read32(a);
  uint32_t v;
  switch (addr & 3) {
    case 0: v = (mem & 0xFFFFFF00u) | (value >> 24); break;
    case 1: v = (mem & 0xFFFF0000u) | (value >> 16); break;
    case 2: v = (mem & 0xFF000000u) | (value >> 8); break;
    default: v = value; break;
  }
  ctx->write32(a, v);
}
static inline void psx_swr(CPUState* ctx, uint32_t addr, uint32_t value) {
  uint32_t a = addr & ~3u;
  uint32_t mem = ctx->read32(a);
  uint32_t v;
  switch (addr & 3) {
    case 0: v = value; break;
    case 1: v = (mem & 0x000000FFu) | (value << 8); break;
    case 2: v = (mem & 0x0000FFFFu) | (value << 16); break;
    default: v = (mem & 0x00FFFFFFu) | (value << 24); break;
  }
  ctx->write32(a, v);
}
