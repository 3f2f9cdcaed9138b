// The DMA controller's diagnostics: transfer trace, CD-ROM transfer captures,
// the CD-ROM sector log and the debug-server view of the registers. The
// trace, the captures and the log are kept while the debugger's records are
// on (debug/diag_records.h).
#include <algorithm>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/memory.h"
#include "debug/diag_hooks.h"
#include "debug/diag_records.h"
#include "devices/dma.h"
#include "devices/dma_debug.h"
#include "devices/dma_ports.h"
#include "devices/dma_state.h"

namespace {

DMATraceEntry s_trace[DMA_TRACE_SIZE];
uint64_t s_trace_seq = 0;

CDDMACapture s_cd_history[DMA_CD_HISTORY_SIZE];
CDDMACapture s_cd_active;
int s_cd_active_open = 0;
uint64_t s_cd_history_seq = 0;

struct CdLogEntry {
  int32_t lba;
  uint32_t dest;
  uint32_t size;
};
CdLogEntry s_cd_log[DMA_CD_LOG_SIZE];
uint32_t s_cd_log_head = 0;
uint32_t s_cd_log_total = 0;

uint32_t frame_now() { return (uint32_t)diag_frame_count(); }

DMATraceEntry& next_entry(uint32_t kind) {
  DMATraceEntry& e = s_trace[s_trace_seq & (DMA_TRACE_SIZE - 1)];
  e = DMATraceEntry{};
  e.seq = s_trace_seq++;
  e.frame = frame_now();
  e.kind = kind;
  e.dpcr = g_dma.dpcr;
  e.func = g_debug_current_func_addr;
  e.pc = g_debug_last_store_pc;
  return e;
}

}  // namespace

void dma_trace_channel(uint32_t kind, uint32_t ch, uint32_t words, uint32_t dicr_before, uint32_t i_stat_before) {
  if (!diag_records_on()) return;
  DMATraceEntry& e = next_entry(kind);
  const DmaChannel& c = g_dma.channels[ch];
  e.ch = (int32_t)ch;
  e.words = kind == DMA_TRACE_START ? words : 0;
  e.madr = c.madr;
  e.bcr = c.bcr;
  e.chcr = c.chcr;
  e.dicr_before = dicr_before;
  e.dicr_after = dma_get_dicr();
  e.i_stat_before = i_stat_before;
  e.i_stat_after = i_stat;
}

void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before) {
  if (!diag_records_on()) return;
  DMATraceEntry& e = next_entry(DMA_TRACE_DICR_WRITE);
  e.ch = -1;
  e.addr = DMA_REG_DICR;
  e.value = value;
  e.byte_mask = mask;
  e.dicr_before = dicr_before;
  e.dicr_after = dma_get_dicr();
  e.i_stat_before = i_stat_before;
  e.i_stat_after = i_stat;
}

void dma_trace_reset(void) { dma_debug_clear_trace(); }

uint64_t dma_debug_get_trace(const DMATraceEntry** out) {
  if (out) *out = s_trace;
  return s_trace_seq;
}

void dma_debug_clear_trace(void) {
  std::memset(s_trace, 0, sizeof s_trace);
  s_trace_seq = 0;
}

void dma_cdrom_capture_open(uint32_t position, uint32_t requested_words) {
  if (!diag_records_on()) return;  // no capture opens, so none is closed
  DmaCdromProbe probe{};
  g_dma_ports.cdrom_probe(&probe);
  const DmaChannel& c = g_dma.channels[DMA_CH_CDROM];
  CDDMACapture& r = s_cd_active;
  r = CDDMACapture{};
  r.seq = s_cd_history_seq++;
  r.frame_start = frame_now();
  r.start_addr = r.final_addr = position;
  r.requested_words = requested_words;
  r.bcr = c.bcr;
  r.chcr = c.chcr;
  r.dpcr = g_dma.dpcr;
  r.dicr_start = dma_get_dicr();
  r.i_stat_start = i_stat;
  r.func = g_debug_current_func_addr;
  r.pc = g_debug_last_store_pc;
  r.lba = probe.lba;
  r.sector_size = probe.sector_size;
  r.sector_read_pos_start = probe.read_pos;
  r.mode = probe.mode;
  r.sector_available_start = probe.available;
  s_cd_active_open = 1;
}

void dma_cdrom_capture_word(uint32_t word) {
  CDDMACapture& r = s_cd_active;
  if (r.first_count < 16) r.first_words[r.first_count++] = word;
  if (r.last_count < 16) {
    r.last_words[r.last_count++] = word;
  } else {
    std::memmove(r.last_words, r.last_words + 1, 15 * sizeof(uint32_t));
    r.last_words[15] = word;
  }
  r.moved_words++;
}

void dma_cdrom_capture_words(const uint32_t* words, uint32_t n) {
  CDDMACapture& r = s_cd_active;
  for (uint32_t i = 0; i < n && r.first_count < 16; i++) r.first_words[r.first_count++] = words[i];
  // The last 16 words seen: as many older ones as still fit, then the run's tail.
  const uint32_t tail = std::min(n, 16u);
  const uint32_t keep = std::min<uint32_t>((uint32_t)r.last_count, 16 - tail);
  std::memmove(r.last_words, r.last_words + (r.last_count - keep), keep * sizeof(uint32_t));
  std::memcpy(r.last_words + keep, words + (n - tail), tail * sizeof(uint32_t));
  r.last_count = (uint8_t)(keep + tail);
  r.moved_words += n;
}

void dma_cdrom_capture_close(uint32_t final_addr, int completed) {
  if (!s_cd_active_open) return;
  DmaCdromProbe probe{};
  g_dma_ports.cdrom_probe(&probe);
  CDDMACapture& r = s_cd_active;
  r.final_addr = final_addr;
  r.frame_end = frame_now();
  r.dicr_end = dma_get_dicr();
  r.i_stat_end = i_stat;
  r.sector_read_pos_end = probe.read_pos;
  r.sector_available_end = probe.available;
  r.completed = completed ? 1 : 0;
  s_cd_history[r.seq & (DMA_CD_HISTORY_SIZE - 1)] = r;
  s_cd_active_open = 0;
}

int dma_cdrom_capture_is_open(void) { return s_cd_active_open; }

void dma_cdrom_history_reset(void) { dma_debug_clear_cdrom_history(); }

uint64_t dma_debug_get_cdrom_history(const CDDMACapture** out) {
  if (out) *out = s_cd_history;
  return s_cd_history_seq;
}

// Only captures below the sequence are ever read: the slots are left as they
// are and overwritten as transfers come.
void dma_debug_clear_cdrom_history(void) {
  s_cd_active = CDDMACapture{};
  s_cd_active_open = 0;
  s_cd_history_seq = 0;
}

void dma_cd_log_append(int32_t lba, uint32_t dest, uint32_t size) {
  if (!diag_records_on()) return;
  s_cd_log[s_cd_log_head] = CdLogEntry{lba, dest, size};
  s_cd_log_head = (s_cd_log_head + 1) & (DMA_CD_LOG_SIZE - 1);
  s_cd_log_total++;
}

uint32_t cd_dma_log_get_total(void) { return s_cd_log_total; }

void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size) {
  const uint32_t total = s_cd_log_total;
  if (index < total && (total <= DMA_CD_LOG_SIZE || index >= total - DMA_CD_LOG_SIZE)) {
    const CdLogEntry& e = s_cd_log[index & (DMA_CD_LOG_SIZE - 1)];
    if (lba) *lba = e.lba;
    if (dest) *dest = e.dest;
    if (size) *size = e.size;
    return;
  }
  if (lba) *lba = -1;
}

void dma_debug_get_state(DMADebugState* out) {
  if (!out) return;
  out->dpcr = g_dma.dpcr;
  out->dicr = dma_get_dicr();
  for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++) {
    DMADebugChannel& o = out->ch[ch];
    const DmaChannel& c = g_dma.channels[ch];
    o.madr = c.madr;
    o.bcr = c.bcr;
    o.chcr = c.chcr;
    const DmaDelayedCompletion& d = g_dma.delayed_complete[ch];
    o.active = d.active;
    o.remaining_words = d.total_words;
    o.cycles_accum = d.cycles_left;
    const DmaAsyncTransfer* paced = ch == DMA_CH_CDROM ? &g_dma.cdrom_async
                                    : ch < 2            ? &g_dma.mdec_async[ch]
                                                        : nullptr;
    if (paced && paced->active) {
      o.active = 1;
      o.remaining_words = paced->remaining_words;
      o.cycles_accum = paced->cycles_accum;
    }
    const GpuLinkedListWalker& w = g_dma.gpu_linked_list;
    if (ch == DMA_CH_GPU && w.active) {
      o.active = 1;
      o.remaining_words = w.count;
      o.cycles_accum = w.cycles_left;
    }
  }
}
