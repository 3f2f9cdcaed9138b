// MDEC diagnostics: the counters the debug server reports, the trace ring,
// the DMA notes and the movie-activity queries of the presentation code.
#include <cstring>

#include "core/psx_cycles.h"
#include "debug/diag_hooks.h"
#include "debug/diag_records.h"
#include "devices/mdec_state.h"

MDECTraceEvent mdec_trace[MDEC_TRACE_EVENTS];
uint64_t mdec_trace_seq;

void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t words) { mdec.dma_in_words += words; }

uint32_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

int mdec_recently_active(uint32_t n) {
  const uint64_t now = psx_cycle_count;
  if (now < mdec_last_color_decode_cycle) return 0;
  return now - mdec_last_color_decode_cycle <= (uint64_t)n * MDEC_ACTIVE_FRAME_CYCLES + MDEC_ACTIVE_SLACK_CYCLES;
}

int64_t mdec_color_age_cycles(void) {
  const uint64_t now = psx_cycle_count;
  if (mdec_last_color_decode_cycle == MDEC_NEVER_DECODED || mdec_last_color_decode_cycle > now) return -1;
  return (int64_t)(now - mdec_last_color_decode_cycle);
}

void mdec_debug_get_state(MDECDebugState* out) {
  if (!out) return;
  *out = MDECDebugState{mdec.command,          mdec.expected_halfwords, mdec.input_count,
                        mdec.output_size,      mdec.output_pos,         mdec.output_depth,
                        mdec.output_signed,    mdec.output_bit15,       mdec.busy,
                        mdec.input_full,       mdec.enable_dma_in,      mdec.enable_dma_out,
                        mdec.last_status,      mdec.decode_macroblocks, mdec.decode_blocks,
                        mdec.decode_stop_reason, mdec.decode_input_pos, mdec.decode_input_end,
                        mdec.dma_in_words,     mdec.dma_out_words,      mdec.dma_read_underflows};
}

uint64_t mdec_debug_get_event_total(void) { return mdec_trace_seq; }

uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MDECTraceEvent* out, uint32_t max) {
  if (!out || max == 0) return 0;
  const uint64_t total = mdec_trace_seq;
  const uint64_t oldest = total > MDEC_TRACE_EVENTS ? total - MDEC_TRACE_EVENTS : 0;
  const uint64_t first = from > oldest ? from : oldest;
  const uint64_t end = to < total ? to : total;
  uint32_t copied = 0;
  for (uint64_t seq = first; seq < end && copied < max; ++seq) out[copied++] = mdec_trace[seq % MDEC_TRACE_EVENTS];
  return copied;
}

void mdec_debug_clear(void) {
  std::memset(mdec_trace, 0, sizeof mdec_trace);
  mdec_trace_seq = 0;
}

void mdec_debug_record(uint32_t kind, uint32_t value) {
  if (!diag_records_on()) return;
  MDECTraceEvent& e = mdec_trace[mdec_trace_seq % MDEC_TRACE_EVENTS];
  e = MDECTraceEvent{mdec_trace_seq,          (uint32_t)diag_frame_count(), kind,
                     value,                   mdec.command,                 mdec.input_count,
                     mdec.expected_halfwords, mdec.output_size,             mdec.output_pos,
                     mdec.decode_macroblocks, mdec.decode_blocks,           mdec.decode_stop_reason,
                     mdec.dma_read_underflows};
  mdec_trace_seq++;
}
