#pragma once
// The DMA controller's state, shared by its source files only.
#include <cstdint>

#include "devices/dma.h"
#include "devices/dma_gpu_ll.h"

enum : uint32_t {
  DMA_CHANNELS = 7,
  DMA_CH_MDEC_IN = 0,
  DMA_CH_MDEC_OUT = 1,
  DMA_CH_GPU = 2,
  DMA_CH_CDROM = 3,
  DMA_CH_SPU = 4,
  DMA_CH_PIO = 5,
  DMA_CH_OTC = 6,
  DMA_REG_BASE = 0x1F801080u,
  DMA_REG_DPCR = 0x1F8010F0u,
  DMA_REG_DICR = 0x1F8010F4u,
  DMA_RAM_MASK = 0x1FFFFCu,
  DMA_MADR_MASK = 0x00FFFFFFu,  // the register holds address bits 0-23
  DMA_CHCR_BUSY = 1u << 24,
  DMA_CHCR_TRIGGER = 1u << 28,
  DMA_CHCR_DONE_MASK = 0xEEFFFFFFu,
  DMA_DICR_FORCE = 1u << 15,
  DMA_DICR_MASTER = 1u << 23,
  DMA_DICR_FLAGS = 0x7F000000u,
  DMA_DPCR_RESET = 0x07654321u,
  DMA_MAX_WORDS = 0x80000u,
  DMA_SPU_CYCLES_PER_WORD = 48u,
  DMA_MDEC_OUT_CYCLES_PER_WORD = 14u,
};

struct DmaChannel {
  uint32_t madr;
  uint32_t bcr;
  uint32_t chcr;
};

// A transfer paced by dma_advance (MDEC in, MDEC out, CD-ROM).
struct DmaAsyncTransfer {
  uint8_t active;
  // MDEC: the transfer was opened. CD-ROM: a manual burst start, which moves
  // its words without waiting for the drive's data request.
  uint8_t started;
  uint32_t total_words;
  uint32_t remaining_words;
  uint32_t cycles_accum;  // credited, not yet spent on words; saturates
  uint32_t start_addr;
  // CD-ROM: the sector the drive held when the first words moved (the one
  // delivered); -1 before that. Not kept in save states.
  int32_t lba = -1;
};

// A transfer whose words have all moved but whose channel stays busy.
struct DmaDelayedCompletion {
  uint8_t active;
  uint32_t total_words;
  uint32_t cycles_left;
};

struct DmaState {
  DmaChannel channels[DMA_CHANNELS];
  uint32_t dpcr;
  uint32_t dicr;  // as stored: bit 31 is computed on reads
  DmaAsyncTransfer mdec_async[2];
  DmaAsyncTransfer cdrom_async;
  GpuLinkedListWalker gpu_linked_list;
  DmaDelayedCompletion delayed_complete[DMA_CHANNELS];
  uint32_t ch_initiator_pc[DMA_CHANNELS];
};

extern DmaState g_dma;
extern const GpuLinkedListOps gpu_ll_ops;

inline bool dma_channel_enabled(uint32_t ch) { return (g_dma.dpcr >> (4 * ch + 3)) & 1u; }
inline bool dma_channel_busy(uint32_t ch) { return (g_dma.channels[ch].chcr & DMA_CHCR_BUSY) != 0; }
inline uint32_t dma_sync_mode(uint32_t chcr) { return (chcr >> 9) & 3u; }
inline uint32_t dma_block_size(uint32_t bcr) { return (bcr & 0xFFFFu) ? (bcr & 0xFFFFu) : 0x10000u; }
inline uint32_t dma_block_count(uint32_t bcr) { return (bcr >> 16) ? (bcr >> 16) : 1u; }
inline uint32_t dma_step(uint32_t chcr) { return (chcr & 2u) ? 0xFFFFFFFCu : 4u; }
// DICR as a read returns it: bit 31 from the force bit, or the master bit
// and a flag whose enable is set.
inline uint32_t dma_dicr_line(uint32_t d) {
  return ((d & DMA_DICR_FORCE) || ((d & DMA_DICR_MASTER) && (d & (d << 8) & DMA_DICR_FLAGS))) ? 1u : 0u;
}
inline uint32_t dma_dicr_read_value(uint32_t d) { return (d & 0x7FFFFFFFu) | (dma_dicr_line(d) << 31); }

// Register side.
void dma_try_execute(uint32_t ch);
void dma_complete_transfer(uint32_t ch);
void dma_cancel_async_transfer(uint32_t ch);
// Brackets a transfer's register-level context for the memory write path.
inline void dma_context_enter(uint32_t ch, uint32_t madr) {
  g_dma_cur_ch = (int32_t)ch;
  g_dma_cur_madr = madr;
  g_dma_cur_bcr = g_dma.channels[ch].bcr;
  g_dma_initiator_pc = g_dma.ch_initiator_pc[ch];
  g_dma_exec_depth++;
}
inline void dma_context_leave(void) {
  g_dma_exec_depth--;
  g_dma_cur_ch = -1;
}

// Diagnostics.
enum : uint32_t { DMA_TRACE_START = 0x53, DMA_TRACE_COMPLETE = 0x43, DMA_TRACE_DICR_WRITE = 0x57 };
// dicr_before is DICR as read before the event; I_STAT likewise.
void dma_trace_channel(uint32_t kind, uint32_t ch, uint32_t words, uint32_t dicr_before, uint32_t i_stat_before);
void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before);
void dma_trace_reset(void);
void dma_cdrom_capture_open(uint32_t position, uint32_t requested_words);
void dma_cdrom_capture_word(uint32_t word);
void dma_cdrom_capture_words(const uint32_t* words, uint32_t n);  // as n single words
void dma_cdrom_capture_close(uint32_t final_addr, int completed);
int dma_cdrom_capture_is_open(void);
void dma_cd_log_append(int32_t lba, uint32_t dest, uint32_t size);
void dma_cdrom_history_reset(void);

// Paced channels.
void dma_advance_mdec_channel(uint32_t ch, uint32_t cycles);
void dma_advance_cdrom(uint32_t cycles);
