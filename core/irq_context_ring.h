#pragma once
// IRQ context ring: one entry per interrupt delivery, what the machine looked
// like when it was taken and how the handler run ended. Diagnostics only.
#include <cstdint>

struct IrqCtxEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t i_stat;
  uint32_t i_mask;
  uint32_t sr;
  uint32_t game_word;        // guest word at 0x80079D44
  uint32_t cdrom_dma_active;
  uint32_t vblank_pending;   // I_STAT & I_MASK & 1
  uint32_t dma_depth;
  // Filled in during the delivery.
  uint32_t resume_pc;
  uint32_t epc;
  uint32_t exit_pc;
  uint32_t reason;
  uint32_t same_thread;
  uint32_t restored;
  uint32_t v0_exit;
  uint32_t v0_saved;
  uint32_t v1_exit;
  uint32_t v1_saved;
  uint32_t ra_exit;
  uint32_t ra_saved;
  uint32_t restore_count;
  uint32_t sp;
  uint32_t snapshot_site;
};

enum : uint32_t { IRQCTX_RING_SIZE = 4096, IRQCTX_GAME_WORD = 0x80079D44u };

extern IrqCtxEntry g_irqctx_ring[IRQCTX_RING_SIZE];  // index = seq % 4096
extern uint64_t g_irqctx_seq;                        // entries ever written

// A new entry with its delivery-time fields; the rest zero.
struct CPUState;
IrqCtxEntry* irqctx_ring_open(const CPUState* ctx);
// The entry of sequence seq (whatever it holds now).
const IrqCtxEntry* irqctx_ring_get(uint64_t seq);
// Prints the newest entry with vblank pending (searching back at most 4,096
// entries) to standard error; tag "?" when null.
void interrupts_log_last_vblank_irqctx(const char* tag);
