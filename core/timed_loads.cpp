#include "core/timed_loads.h"

#include <array>
#include <iterator>

#include "core/dma_context.h"
#include "core/env_switch.h"
#include "debug/debug_server.h"

enum : uint32_t {
  kPhysMask = 0x1FFFFFFFu,
  kScratchLo = 0x1F800000u,
  kScratchHi = 0x1F8003FFu,
  kIoLo = 0x1F801000u,
};

// PSX_LOAD_DELAY and PSX_MMIO_WAIT: on unless they begin with "0".
int psx_load_delay_enabled(void) {
  static int s_load_delay = -1;
  return psx_env_on_unless_0(s_load_delay, "PSX_LOAD_DELAY") ? 1 : 0;
}

static int mmio_wait_enabled(void) {
  static int s_mmio_wait = -1;
  return psx_env_on_unless_0(s_mmio_wait, "PSX_MMIO_WAIT") ? 1 : 0;
}

// PSX_POLL_PROOF: extra cycles for every out-of-line RAM load (atoi; unset 0).
[[gnu::always_inline]] static inline int poll_proof_cycles(void) {
  static int s_poll_proof = -1;
  return psx_env_count(s_poll_proof, "PSX_POLL_PROOF", 0, 0);
}

static inline bool is_scratchpad(uint32_t addr) {
  uint32_t p = addr & kPhysMask;
  return p >= kScratchLo && p <= kScratchHi;
}

struct IoWait {
  uint32_t lo, hi;
  uint8_t wait[4];  // word, half, byte, LWC2
};

// Per-device waits of the I/O window, tested in this order.
static constexpr IoWait kIoWaits[] = {
    {0x1F801C00u, 0x1F801FFFu, {38, 18, 18, 37}},  // SPU
    {0x1F801800u, 0x1F80180Fu, {26, 14, 8, 25}},   // CD-ROM
    {0x1F801810u, 0x1F801817u, {3, 3, 3, 2}},      // GPU
    {0x1F801820u, 0x1F801827u, {3, 3, 3, 2}},      // MDEC
    {0x1F801000u, 0x1F801023u, {3, 3, 3, 2}},      // memory control
    {0x1F801040u, 0x1F80105Fu, {3, 3, 3, 2}},      // serial port
    {0x1F801070u, 0x1F801077u, {3, 3, 3, 2}},      // interrupt controller
    {0x1F801080u, 0x1F80113Fu, {3, 3, 3, 2}},      // DMA and root counters
};

// The device of each word of the I/O window's first 4 KiB (every range above
// starts and ends on a word): its index in kIoWaits plus 1, 0 for none. A
// register a game polls costs one lookup instead of a walk of the ranges.
constexpr uint32_t kIoDeviceWords = 0x1000u / 4;
static constexpr auto kIoDeviceOfWord = [] {
  std::array<uint8_t, kIoDeviceWords> t{};
  for (uint32_t w = 0; w < kIoDeviceWords; w++) {
    const uint32_t p = kIoLo + 4 * w;
    for (uint32_t i = 0; i < std::size(kIoWaits); i++) {
      if (p >= kIoWaits[i].lo && p <= kIoWaits[i].hi) {
        t[w] = (uint8_t)(i + 1);
        break;
      }
    }
  }
  return t;
}();

[[gnu::always_inline]] static inline uint32_t bus_wait(uint32_t addr, PsxLoadKind kind) {
  const uint32_t p = addr & kPhysMask;
  const uint32_t plain = kind == PSX_LOAD_LWC2 ? 1 : 2;
  if (p >= kScratchLo && p <= kScratchHi) return 0;
  if (psx_addr_is_ram(addr)) return kind == PSX_LOAD_LWC2 ? 4 : 5;
  if (p >= 0x1FC00000u && p <= 0x1FC7FFFFu) return plain;  // BIOS ROM
  if (p >= 0x1F000000u && p <= 0x1F7FFFFFu) return plain;  // expansion
  if (p - kIoLo < 4 * kIoDeviceWords && mmio_wait_enabled()) {
    const uint32_t device = kIoDeviceOfWord[(p - kIoLo) >> 2];
    if (device != 0) return kIoWaits[device - 1].wait[kind];
  }
  return plain;
}

uint32_t psx_load_bus_wait(uint32_t addr, PsxLoadKind kind) { return bus_wait(addr, kind); }

int psx_poll_proof_enabled(void) { return poll_proof_cycles() > 0 ? 1 : 0; }

[[gnu::always_inline]] static inline void charge_poll_proof(uint32_t addr) {
  int n = poll_proof_cycles();
  if (n > 0 && psx_addr_is_ram(addr) && !g_ls_replay_active) psx_advance_cycles((uint32_t)n);
}

// The timing of a word, half or byte load (everything but the read); inline
// in each out-of-line load, which a game's register polls go through.
[[gnu::always_inline]] static inline void load_timing(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask, PsxLoadKind kind) {
  if (is_scratchpad(addr)) {
    psx_cyc_load_step(ctx, rt, mask);
    ctx->load_delay_wait = 0;
    ctx->load_delay_pending = (uint8_t)rt;
    return;
  }
  psx_cyc_load_timing(ctx, rt, mask, bus_wait(addr, kind));
  charge_poll_proof(addr);
}

uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  if (psx_load_delay_enabled()) load_timing(ctx, addr, rt, mask, PSX_LOAD_WORD);
  return psx_read_word(addr);
}

// The bus wait of a word read from the interrupt controller.
static constexpr uint8_t kIrqWordWait = kIoWaits[kIoDeviceOfWord[(0x1F801070u - kIoLo) >> 2] - 1].wait[PSX_LOAD_WORD];

uint32_t psx_cyc_load_irq_word(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  if ((g_ls_mode | g_ds_recording) != 0) return psx_cyc_load_word_slow(ctx, addr, rt, mask);
  if (psx_load_delay_enabled()) psx_cyc_load_timing(ctx, rt, mask, mmio_wait_enabled() ? kIrqWordWait : 2u);
  // The bus's route for this word: no mod pool lies over the I/O window.
  static_assert(PSX_MOD_POOL_SIZE <= 0x801070u);
  return mmio_read_irq32(addr & kPhysMask);
}

uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  if (psx_load_delay_enabled()) load_timing(ctx, addr, rt, mask, PSX_LOAD_HALF);
  return psx_read_half(addr);
}

void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  if (psx_load_delay_enabled()) load_timing(ctx, addr, rt, mask, PSX_LOAD_WORD);
}

// Nothing observes RAM reads: they may bypass the bus.
[[gnu::always_inline]] static inline bool ram_read_unobserved(uint32_t addr) {
  return g_ls_mode == 0 && !g_ls_replay_active && !g_ds_recording && g_dma_exec_depth <= 0 &&
         !g_ram_read_watch_active && addr <= 0xBFFFFFFFu && psx_addr_is_ram(addr);
}

uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  if (psx_load_delay_enabled()) {
    if (psx_addr_is_ram(addr)) {
      // load_timing's result for RAM (bus wait 5), without its region lookup.
      psx_cyc_load_timing(ctx, rt, mask, 5);
      charge_poll_proof(addr);
    } else {
      load_timing(ctx, addr, rt, mask, PSX_LOAD_BYTE);
    }
  }
  if (ram_read_unobserved(addr)) return ram[addr & 0x1FFFFFu];
  return psx_read_byte(addr);
}

uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr) {
  ctx->load_delay[ctx->load_delay_cur] = 0;
  ctx->load_delay_cur = 0;
  if (is_scratchpad(addr)) {
    ctx->load_delay_pending = PSX_LOAD_DELAY_NONE;
    ctx->load_delay_wait = 0;
  } else {
    uint32_t w = psx_load_bus_wait(addr, PSX_LOAD_LWC2);
    ctx->load_delay_wait = w;
    psx_advance_cycles(ctx->load_delay_last == PSX_LOAD_DELAY_NONE ? w + 2 : w);
    ctx->load_delay_pending = PSX_LOAD_DELAY_NONE;
    charge_poll_proof(addr);
  }
  uint32_t off = addr & 0x1FFFFFu;
  if (ram_read_unobserved(addr) && off <= 0x1FFFFCu) {
    return (uint32_t)ram[off] | (uint32_t)ram[off + 1] << 8 | (uint32_t)ram[off + 2] << 16 |
           (uint32_t)ram[off + 3] << 24;
  }
  return psx_read_word(addr);
}
