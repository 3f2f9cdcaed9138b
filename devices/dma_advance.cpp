// Spending elapsed cycles: the paced channels (MDEC in and out, CD-ROM), the
// GPU linked-list walker and the deferred completions; and the scheduler's
// questions about when the next of them falls due.
#include <algorithm>
#include <utility>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "devices/dma.h"
#include "devices/dma_gpu_channel.h"
#include "devices/dma_ports.h"
#include "devices/dma_state.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kRamBytes = 0x200000u;
constexpr uint32_t kCaptureLimit = 0x1C0000u;  // above it lie the stacks, not loaded code

inline uint32_t sat_add(uint32_t a, uint32_t b) { return a + b < a ? kNone : a + b; }

// Without branches or a loop: the scheduler asks after every step of a
// linked list.
template <size_t... I>
inline bool any_delayed_of(std::index_sequence<I...>) {
  return (g_dma.delayed_complete[I].active | ...) != 0;
}
inline bool any_delayed() { return any_delayed_of(std::make_index_sequence<DMA_CHANNELS>{}); }
inline uint32_t earliest_delayed(uint32_t channels) {
  uint32_t e = kNone;
  for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++) {
    const DmaDelayedCompletion& d = g_dma.delayed_complete[ch];
    const uint32_t v = (d.active && (channels >> ch & 1u)) ? d.cycles_left : kNone;
    e = v < e ? v : e;
  }
  return e;
}

void finish_mdec(uint32_t ch, uint32_t addr) {
  DmaAsyncTransfer& t = g_dma.mdec_async[ch];
  if (ch == DMA_CH_MDEC_IN)
    g_dma_ports.mdec_in_end(addr, t.total_words);
  else
    g_dma_ports.mdec_out_end(addr, t.total_words);
  t = DmaAsyncTransfer{};
  g_dma.delayed_complete[ch] = DmaDelayedCompletion{};
  dma_complete_transfer(ch);
}

bool wrong_direction(uint32_t ch) {
  const uint32_t to_device = g_dma.channels[ch].chcr & 1u;
  return ch == DMA_CH_MDEC_OUT || ch == DMA_CH_CDROM ? to_device != 0 : to_device == 0;
}

}  // namespace

void dma_advance_mdec_channel(uint32_t ch, uint32_t cycles) {
  if (!dma_channel_busy(ch) || !dma_channel_enabled(ch)) return;
  DmaChannel& c = g_dma.channels[ch];
  DmaAsyncTransfer& t = g_dma.mdec_async[ch];
  if (wrong_direction(ch)) {
    finish_mdec(ch, c.madr & DMA_RAM_MASK);
    return;
  }
  const bool in = ch == DMA_CH_MDEC_IN;
  if (!(in ? g_dma_ports.mdec_write_ready() : g_dma_ports.mdec_read_ready())) return;
  const uint32_t cost = in ? 1u : DMA_MDEC_OUT_CYCLES_PER_WORD;
  uint32_t acc = t.cycles_accum + cycles;
  uint32_t budget;
  if (acc < t.cycles_accum) {
    acc = kNone;
    budget = in ? kNone : 0x12492492u;
  } else {
    budget = acc / cost;
  }
  t.cycles_accum = acc;
  if (acc < cost) return;

  const uint32_t step = dma_step(c.chcr);
  uint32_t pos = c.madr & DMA_RAM_MASK;
  uint32_t moved = 0;
  if (in && step == 4) {
    // Whole runs straight from RAM while the decoder takes them.
    const uint8_t* ram = memory_get_ram_ptr();
    while (moved < budget && t.remaining_words) {
      const uint32_t n = std::min({budget - moved, t.remaining_words, (kRamBytes - pos) / 4});
      const uint32_t taken = g_dma_ports.mdec_write_words(reinterpret_cast<const uint32_t*>(ram + pos), n);
      if (taken == 0) break;
      pos = (pos + 4 * taken) & DMA_RAM_MASK;
      t.remaining_words -= taken;
      moved += taken;
    }
  } else if (in) {
    while (moved < budget && t.remaining_words && g_dma_ports.mdec_write_ready()) {
      g_dma_ports.mdec_write_word(psx_read_word(pos));
      pos = (pos + step) & DMA_RAM_MASK;
      t.remaining_words--;
      moved++;
    }
  } else {
    const int depth = g_dma_exec_depth;
    dma_context_enter(ch, pos);
    while (moved < budget && t.remaining_words && g_dma_ports.mdec_read_ready()) {
      g_dma_cur_madr = pos;
      psx_write_word(pos, g_dma_ports.mdec_read_word());
      pos = (pos + step) & DMA_RAM_MASK;
      t.remaining_words--;
      moved++;
    }
    g_dma_exec_depth = depth;
  }
  if (!moved) return;
  t.cycles_accum -= cost * moved;
  c.madr = pos;
  if (t.remaining_words == 0) finish_mdec(ch, pos);
}

void dma_advance_cdrom(uint32_t cycles) {
  DmaAsyncTransfer& t = g_dma.cdrom_async;
  DmaChannel& c = g_dma.channels[DMA_CH_CDROM];
  const uint32_t budget = sat_add(cycles, t.cycles_accum);
  t.cycles_accum = budget;
  const int depth = g_dma_exec_depth;
  uint32_t pos = c.madr & DMA_RAM_MASK;
  dma_context_enter(DMA_CH_CDROM, c.madr);
  if (t.remaining_words == t.total_words && budget && pos < kCaptureLimit)
    g_dma_ports.overlay_before_dma(pos, std::min(t.total_words * 4, kRamBytes - pos));
  const uint32_t step = dma_step(c.chcr);
  const bool blocks = step == 4;
  uint32_t moved = 0;
  if (t.lba < 0 && t.remaining_words == t.total_words && budget && (t.started || g_dma_ports.cdrom_ready())) {
    DmaCdromProbe probe{};
    g_dma_ports.cdrom_probe(&probe);
    t.lba = probe.lba;
  }
  while (moved < budget && t.remaining_words && (t.started || g_dma_ports.cdrom_ready())) {
    if (blocks) {
      // The sector's whole words straight from the drive's buffer, stored as
      // the bus would store them word by word (one cycle each, as below).
      uint32_t n = 0;
      const uint32_t want = std::min({budget - moved, t.remaining_words, (kRamBytes - pos) / 4});
      const uint32_t* words = g_dma_ports.cdrom_take_block(want, &n);
      if (n) {
        psx_dma_write_words(pos, words, n);
        if (dma_cdrom_capture_is_open()) dma_cdrom_capture_words(words, n);
        dirty_ram_mark_executable_range(pos, 4 * n);
        pos = (pos + 4 * n) & DMA_RAM_MASK;
        t.remaining_words -= n;
        moved += n;
        continue;
      }
    }
    const uint32_t w = g_dma_ports.cdrom_read();
    g_dma_cur_madr = pos;
    psx_write_word(pos, w);
    if (dma_cdrom_capture_is_open()) dma_cdrom_capture_word(w);
    dirty_ram_mark_executable_range(pos, 4);
    pos = (pos + step) & DMA_RAM_MASK;
    t.remaining_words--;
    moved++;
  }
  g_dma_exec_depth = depth;
  if (!moved) return;
  t.cycles_accum -= moved;
  c.madr = pos;
  if (t.remaining_words) return;
  dma_cdrom_capture_close(pos, 1);
  if (step == 4 && t.total_words && t.start_addr < kCaptureLimit) {
    const uint32_t len = std::min(t.total_words * 4, kRamBytes - t.start_addr);
    // The sector this transfer delivered, not the Setloc target: in a
    // streamed read they part after the first sector.
    const int32_t lba = t.lba;
    if (lba >= 0) dma_cd_log_append(lba, t.start_addr, len);
    g_dma_ports.overlay_on_dma(t.start_addr, len, memory_get_ram_ptr() + t.start_addr);
  }
  c.madr = pos;
  t = DmaAsyncTransfer{};
  g_dma.delayed_complete[DMA_CH_CDROM] = DmaDelayedCompletion{};
  dma_complete_transfer(DMA_CH_CDROM);
}

void dma_advance(uint32_t cycles) {
  if (cycles == 0) return;
  g_dma_exec_depth++;
  if (g_dma.mdec_async[0].active | g_dma.mdec_async[1].active) {
    if (g_dma.mdec_async[0].active) dma_advance_mdec_channel(DMA_CH_MDEC_IN, cycles);
    if (g_dma.mdec_async[1].active) dma_advance_mdec_channel(DMA_CH_MDEC_OUT, cycles);
  }
  GpuLinkedListWalker& w = g_dma.gpu_linked_list;
  if (w.active && dma_channel_busy(DMA_CH_GPU) && dma_channel_enabled(DMA_CH_GPU)) {
    const int depth = g_dma_exec_depth;
    dma_context_enter(DMA_CH_GPU, w.current);
    dma_gpu_ll_advance_channel(cycles);
    g_dma_exec_depth = depth;
  }
  const DmaChannel& cd = g_dma.channels[DMA_CH_CDROM];
  if (g_dma.cdrom_async.active && dma_channel_busy(DMA_CH_CDROM) && !(cd.chcr & 1u) &&
      dma_channel_enabled(DMA_CH_CDROM) && (g_dma.cdrom_async.started || g_dma_ports.cdrom_ready()))
    dma_advance_cdrom(cycles);
  if (any_delayed()) {
    for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++) {
      DmaDelayedCompletion& d = g_dma.delayed_complete[ch];
      if (!d.active) continue;
      if (d.cycles_left <= cycles) {
        d = DmaDelayedCompletion{};
        dma_complete_transfer(ch);
      } else {
        d.cycles_left -= cycles;
      }
    }
  }
  g_dma_exec_depth--;
  g_dma_cur_ch = -1;
}

// Earliest completion of each running transfer; only the channels in
// `channels` (bit ch) count.
static uint32_t earliest_completion(uint32_t channels) {
  uint32_t e = kNone;
  auto paced = [&](uint32_t ch, const DmaAsyncTransfer& t) {
    if (!(channels >> ch & 1u) || !t.active || !t.remaining_words) return;
    e = std::min(e, t.cycles_accum >= t.remaining_words ? 0u : t.remaining_words - t.cycles_accum);
  };
  paced(DMA_CH_MDEC_IN, g_dma.mdec_async[0]);
  paced(DMA_CH_MDEC_OUT, g_dma.mdec_async[1]);
  paced(DMA_CH_CDROM, g_dma.cdrom_async);
  if (channels >> DMA_CH_GPU & 1u) e = std::min(e, dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list));
  return std::min(e, earliest_delayed(channels));
}

uint32_t dma_cycles_to_irq(uint32_t mask) {
  if (!(mask & (1u << 3))) return kNone;
  return earliest_completion(0x7Fu);
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) {
  if (!(mask & (1u << 3)) || !(g_dma.dicr & DMA_DICR_MASTER)) return kNone;
  return earliest_completion((g_dma.dicr >> 16) & 0x7Fu);
}

uint32_t dma_cycles_to_internal_event(void) {
  uint32_t e = any_delayed() ? earliest_delayed(0x7Fu) : kNone;
  if (dma_channel_busy(DMA_CH_GPU) && dma_channel_enabled(DMA_CH_GPU))
    e = std::min(e, dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list));
  if (!(g_dma.mdec_async[0].active | g_dma.mdec_async[1].active | g_dma.cdrom_async.active)) return e;
  auto armed = [](uint32_t ch, const DmaAsyncTransfer& t) {
    return t.active && t.remaining_words && dma_channel_busy(ch) && dma_channel_enabled(ch);
  };
  if (armed(DMA_CH_MDEC_IN, g_dma.mdec_async[0]) &&
      (wrong_direction(DMA_CH_MDEC_IN) || g_dma_ports.mdec_write_ready()))
    e = std::min(e, 1u);
  const DmaAsyncTransfer& out = g_dma.mdec_async[1];
  if (armed(DMA_CH_MDEC_OUT, out)) {
    if (wrong_direction(DMA_CH_MDEC_OUT))
      e = std::min(e, 1u);
    else if (g_dma_ports.mdec_read_ready())
      e = std::min(e, out.cycles_accum > 13 ? 1u : DMA_MDEC_OUT_CYCLES_PER_WORD - out.cycles_accum);
  }
  const DmaAsyncTransfer& cd = g_dma.cdrom_async;
  if (armed(DMA_CH_CDROM, cd) && (wrong_direction(DMA_CH_CDROM) || cd.started || g_dma_ports.cdrom_ready()))
    e = std::min(e, 1u);
  return e;
}

int dma_cdrom_transfer_active(void) {
  const uint32_t chcr = g_dma.channels[DMA_CH_CDROM].chcr;
  return g_dma.cdrom_async.active && (chcr & DMA_CHCR_BUSY) && !(chcr & 1u) && dma_channel_enabled(DMA_CH_CDROM)
             ? 1
             : 0;
}
