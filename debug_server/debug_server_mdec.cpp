// MDEC and FMV commands: the decoder's counters and event ring, and the host's
// FMV-skip settings beside the counters that movie playback moves. Also the
// FMV-quiet flag.
#include <cstdlib>

#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_mdec.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "disc/cdrom.h"

namespace {

// Reports the MDEC decoder's state and trace events and the host's FMV settings, and keeps the
// flag that quiets other debug work during movies. The state handlers copy the decoder's state
// into a local struct and format that. The trace handler picks a window of sequence numbers,
// copies those events to the heap, and writes them into a text sized from the number copied. The
// quiet flag is separate from the commands: one function sets it through an environment gate and
// another reads it.
constexpr uint64_t kDefaultSpan = 256;
// Bytes budgeted for each event in the answer; buffer size and loop limit both derive from it, so
// a longer entry format needs it raised.
constexpr size_t kEntryText = 384;
constexpr size_t kEntryReserve = 128;
constexpr size_t kClosing = 32;  // room kept for the listing's closing

int s_fmv_quiet;
int s_fmv_quiet_gate = -1;  // PSX_DEBUG_FMV_QUIET read once: 1 open, 0 closed

// The table is indexed by the event kind, so its order must match the decoder's numbering. Kind 11
// gives "read_underflow"; 12 and above give "unknown", the same as kind 0.
const char* event_name(uint32_t kind) {
  static const char* const kNames[] = {"unknown",       "reset",        "ctrl_write",    "cmd_begin",
                                       "cmd_done",      "decode_done",  "dma_in_start",  "dma_in_end",
                                       "dma_out_start", "dma_out_end",  "output_drained", "read_underflow"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "unknown";
}

}  // namespace

int debug_server_set_fmv_quiet(int on) {
  // The gate is looked up on the first call only; a later change to the variable has no effect in
  // the running process.
  if (s_fmv_quiet_gate < 0) {
    const char* v = getenv("PSX_DEBUG_FMV_QUIET");
    s_fmv_quiet_gate = v && v[0] == '0' ? 0 : 1;
  }
  // Any non-zero on is stored as 1, and a closed gate forces 0, so callers can rely on exactly 0
  // or 1.
  s_fmv_quiet = on && s_fmv_quiet_gate ? 1 : 0;
  return s_fmv_quiet;
}

int debug_server_fmv_quiet(void) { return s_fmv_quiet; }

void handle_mdec_state(int id, const char*) {
  MDECDebugState s;
  mdec_debug_get_state(&s);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,"
      "\"output_size\":%u,\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,"
      "\"busy\":%u,\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\","
      "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,"
      "\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,"
      "\"trace_total\":%llu}",
      id, s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos, s.output_depth,
      s.output_signed, s.output_bit15, s.busy, s.input_full, s.enable_dma_in, s.enable_dma_out, s.last_status,
      s.decode_macroblocks, s.decode_blocks, s.decode_stop_reason, s.decode_input_pos, s.decode_input_end,
      s.dma_in_words, s.dma_out_words, s.dma_read_underflows, (unsigned long long)mdec_debug_get_event_total());
}

void handle_mdec_trace(int id, const char* req) {
  // Read once, so that the default window, the clamps and the answer agree on one total.
  const uint64_t total = mdec_debug_get_event_total();
  // Sequence number of the oldest event the ring can still hold. Both subtractions are guarded
  // because the unsigned values would wrap while few events exist.
  const uint64_t oldest = total < MDEC_TRACE_EVENTS ? 0 : total - MDEC_TRACE_EVENTS;
  // The last 256 events by default: a total of 1000 gives lo 744, a total of 100 gives 0.
  uint64_t lo = total < kDefaultSpan ? 0 : total - kDefaultSpan;
  uint64_t hi = total;
  trace_key_u64(req, "seq_lo", &lo);
  trace_key_u64(req, "seq_hi", &hi);
  if (debug_key_refused(id)) return;
  // Clamped after the keys are read, so a request cannot reach overwritten or future events, and
  // the answer echoes the bounds really used.
  if (lo < oldest) lo = oldest;
  if (hi > total) hi = total;
  // At least 1 and at most the ring's size, which keeps the allocation below non-zero and bounded.
  const int count = trace_clamp(json_get_int(req, "count", 256), 1, (int)MDEC_TRACE_EVENTS);
  MDECTraceEvent* events = (MDECTraceEvent*)malloc((size_t)count * sizeof(MDECTraceEvent));
  if (!events) return debug_send_error(id, "oom");
  // c may be smaller than count, and everything from here on is sized by c.
  const uint32_t c = mdec_debug_copy_events(lo, hi, events, (uint32_t)count);
  DebugText t;
  if (!debug_text_open(id, &t, (size_t)c * kEntryText + 256, "oom")) {
    // The event copy belongs to this function, so this early return has to free it too.
    free(events);
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
        (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)lo, (unsigned long long)hi);
  // Signed on purpose: with c at 0 the limit is -128, which would wrap to a huge number if
  // unsigned. For 10 events the text gets 4096 bytes and entries may start below 3712.
  const long long limit = (long long)c * (long long)kEntryText - (long long)kEntryReserve;
  uint32_t emitted = 0;
  for (uint32_t i = 0; i < c && (long long)t.len < limit; i++) {
    const MDECTraceEvent& e = events[i];
    // Remembers where the entry starts, so that debug_text_keep_entry can judge it against the
    // room needed for the closing.
    const size_t at = t.len;
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\","
          "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,"
          "\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
          i ? "," : "", (unsigned long long)e.seq, e.frame, event_name(e.kind), e.value, e.command, e.input_count,
          e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks, e.stop_reason, e.underruns);
    // An entry that is not kept ends the list and is not counted, so emitted matches what was
    // listed.
    if (!debug_text_keep_entry(&t, at, kClosing)) break;
    emitted++;
  }
  t.add("],\"emitted\":%u}", emitted);
  free(events);
  debug_text_send(&t);
}

void handle_mdec_trace_clear(int id, const char*) {
  mdec_debug_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_fmv_state(int id, const char*) {
  // Zeroed first, because the host may supply no ports or no fmv_config; the settings then read as
  // 0 and the path as the text "(null)".
  DebugFmvConfig cfg{};
  const DebugServerHostPorts* host = debug_host_ports();
  if (host && host->fmv_config) host->fmv_config(&cfg);
  char path[1024];
  json_escape_string(path, cfg.config_path ? cfg.config_path : "(null)");
  MDECDebugState s;
  mdec_debug_get_state(&s);
  // The pad value is cut to 16 bits to fit its four hex digits.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
      "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
      "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,"
      "\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
      id, path, cfg.auto_skip_fmv, cfg.fmv_skip_no_xa_hold, cfg.fmv_skip_total_table, cfg.fmv_skip_movie_id,
      mdec_get_decode_count(), s.decode_macroblocks, s.dma_out_words, cdrom_xa_stream_active(),
      (unsigned long long)cdrom_get_dataready_fires(), (unsigned long long)g_cdrom_deliver_count,
      sio_get_pad_buttons() & 0xFFFF);
}
