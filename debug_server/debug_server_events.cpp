// Commands about interrupts and the diagnostic traces: the interrupt
// registers, the interrupt-context ring and the I_MASK write trace, the event
// ring's control and dumps, and the parity and device traces' control and
// dumps.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/irq_context_ring.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "debug/parity_trace.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"
#include "devices/dma.h"

namespace {

// The dumps write into one text buffer of this size and stop near its end.
constexpr size_t kDumpTextBytes = 12u << 20;
// 2048 bytes below kDumpTextBytes. The limit is tested before an element is added, so this is the
// room left for that element and the closing text.
constexpr size_t kParityDumpLimit = 12580864;
// 256 bytes below kDumpTextBytes; the elements of this dump are much shorter than the parity ones.
constexpr size_t kDevtraceDumpLimit = 12582656;
// Room the interrupt-context list gives each record: the longest element
// (every number at its widest) is 579 characters plus its comma, so every
// record considered is listed whole.
constexpr size_t kIrqctxBytesPerEntry = 600;

// Requests pass through here before their counts are cast to unsigned or used as sizes, so a
// negative count becomes the lower bound and not a huge number.
int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Reads key as an unsigned 64-bit number in any C base; fallback when absent
// (a value that is no such number is noted for debug_key_refused).
uint64_t json_get_u64(const char* req, const char* key, uint64_t fallback) {
  uint64_t v = fallback;
  // A bad value is only noted, not answered. The caller reads all its keys and then has to call
  // debug_key_refused once before it uses any of them.
  if (debug_get_u64(req, key, &v) < 0) debug_key_note_refused(key);
  return v;
}

// Compares only the epc word, the state word and the whole watch array. Sequence, frame, cycle,
// registers and writer details may differ between records that count as equal, so folding a run
// loses those of the earlier records. Other kinds than dispatch never match, not even themselves.
bool same_dispatch_state(const ParityTraceRecord& a, const ParityTraceRecord& b) {
  return a.kind == PARITY_DISPATCH && b.kind == PARITY_DISPATCH && a.epc_word == b.epc_word &&
         a.state_word == b.state_word && memcmp(a.watch_value, b.watch_value, sizeof a.watch_value) == 0;
}

// The caller passes first for the element that opens the list, since the comma goes in front of an
// element and not behind it. The five arrays share one index: entry i of w, wwpc, wwcy, wwf and
// wwt belongs to the same watch slot.
void add_parity_element(DebugText* t, const ParityTraceRecord& r, uint32_t reps, bool first) {
  t->add("%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
         "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
         "\"target\":\"0x%08X\",\"w\":[",
         first ? "" : ",", (unsigned long long)r.seq, r.frame, (unsigned long long)r.cycle, reps,
         parity_kind_str(r.kind), r.current_tcb, r.pc, r.ra, r.sp, r.epc_word, r.state_word, r.value);
  for (int i = 0; i < kParityWatchMax; ++i) t->add("%s\"0x%08X\"", i ? "," : "", r.watch_value[i]);
  t->add("],\"wwpc\":[");
  for (int i = 0; i < kParityWatchMax; ++i) t->add("%s\"0x%08X\"", i ? "," : "", r.writer_pc[i]);
  t->add("],\"wwcy\":[");
  for (int i = 0; i < kParityWatchMax; ++i) t->add("%s%llu", i ? "," : "", (unsigned long long)r.writer_cycle[i]);
  t->add("],\"wwf\":[");
  for (int i = 0; i < kParityWatchMax; ++i) t->add("%s%u", i ? "," : "", r.writer_frame[i]);
  t->add("],\"wwt\":[");
  for (int i = 0; i < kParityWatchMax; ++i) t->add("%s\"0x%08X\"", i ? "," : "", r.writer_tcb[i]);
  t->add("]}");
}

}  // namespace

// --- Interrupts -------------------------------------------------------------

void cmd_irq_state(int id, const char*) {
  // Without a CPU pointer the status register reads as 0, so IEc, IM2 and BEV are 0 too, while the
  // interrupt and DMA registers are still real.
  const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[PSX_COP0_SR] : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                        "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\","
                        "\"dicr\":\"0x%08X\"}",
                        id, i_stat, i_mask, i_stat & i_mask, sr, (int)(sr & 1), (int)((sr >> 10) & 1),
                        (int)((sr >> 22) & 1), dma_get_dpcr(), dma_get_dicr());
}

void cmd_irqctx_ring(int id, const char* req) {
  const int frame_lo = json_get_int(req, "frame_lo", -1);
  const int frame_hi = json_get_int(req, "frame_hi", -1);
  const int count = clamp_int(json_get_int(req, "count", 128), 1, (int)IRQCTX_RING_SIZE);
  const uint64_t total = g_irqctx_seq;
  uint64_t shown = total < IRQCTX_RING_SIZE ? total : (uint64_t)IRQCTX_RING_SIZE;
  if (shown > (uint64_t)count) shown = (uint64_t)count;
  const size_t room = (size_t)shown * kIrqctxBytesPerEntry;
  // The 512 bytes beyond room hold the header and the closing text.
  DebugText t;
  if (!debug_text_open(id, &t, room + 512, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  int emitted = 0;
  // Only the newest "count" records are considered; the frame bounds filter those.
  for (uint64_t seq = total - shown; seq < total && t.len < room; ++seq) {
    const IrqCtxEntry& e = *irqctx_ring_get(seq);
    const int32_t frame = (int32_t)e.frame;
    // A negative bound means no limit on that side, and both bounds are inclusive: frame_lo 100
    // with frame_hi 100 keeps frame 100 alone.
    if (frame_lo < 0) {
      if (frame_hi >= 0 && frame > frame_hi) continue;
    } else if (frame < frame_lo || (frame_hi >= 0 && frame > frame_hi)) {
      continue;
    }
    // The comma depends on emitted and not on seq, because the frame filter may have skipped the
    // first records.
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
          "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
          "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
          "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
          "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u}",
          emitted ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame, e.vblank_pending,
          e.game_word, e.cdrom_dma_active, (int)e.dma_depth, e.sr, e.i_stat, e.i_mask, e.resume_pc, e.epc,
          e.exit_pc, e.reason, e.same_thread, e.restored, e.v0_exit, e.v0_saved, e.v1_exit, e.v1_saved, e.ra_exit,
          e.ra_saved, e.restore_count, e.sp, e.snapshot_site);
    ++emitted;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

void cmd_imask_trace(int id, const char* req) {
  int count = json_get_int(req, "count", 64);
  const bool only_b7c = json_get_int(req, "only_b7c", 0) != 0;
  uint32_t next = 0;
  uint64_t total = 0;
  const ImaskTraceEntry* ring = memory_get_imask_trace(&next, &total);
  const uint64_t held = total < PSX_IMASK_TRACE_SIZE ? total : (uint64_t)PSX_IMASK_TRACE_SIZE;
  // Compared as signed 64-bit numbers, so a negative count stays negative and is raised to 1 below
  // instead of passing for a huge one.
  if ((int64_t)count > (int64_t)held) count = (int)held;
  if (count < 1) count = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,"
                        "\"entries\":[",
                        id, (int)memory_get_imask_bit7_set_count(), (int)memory_get_imask_bit7_clear_count(),
                        (int)total, count);
  bool first = true;
  // next is taken as the slot after the newest record. Adding the ring size first keeps the
  // unsigned subtraction from wrapping: with next 3 and count 5 the walk starts at size - 2 and
  // runs through size - 1, 0, 1 and 2.
  const uint32_t first_slot = (next + PSX_IMASK_TRACE_SIZE - (uint32_t)count) % PSX_IMASK_TRACE_SIZE;
  for (int k = 0; k < count; ++k) {
    const ImaskTraceEntry& e = ring[(first_slot + (uint32_t)k) % PSX_IMASK_TRACE_SIZE];
    // The filter runs after count was applied and printed, so the list can be shorter than the
    // count in the header.
    if (only_b7c && !e.b7c) continue;
    if (!first) debug_server_send_line(",");
    first = false;
    debug_server_send_fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,"
                          "\"b7s\":%d,\"b7c\":%d,\"exc\":%d}",
                          e.old_mask, e.new_mask, e.func, e.pc, (int)e.w, (int)e.b7s, (int)e.b7c, (int)e.exc);
  }
  debug_server_send_line("]}\n");
}

// --- Event ring -------------------------------------------------------------

void cmd_event_ring_tail(int id, const char* req) {
  const int n = clamp_int(json_get_int(req, "n", 64), 1, 4000);
  DebugText t;
  // 256 bytes for each event and two more shares for the wrapping text: n of 64 gives 66 * 256 =
  // 16896 bytes.
  if (!debug_text_open(id, &t, (size_t)(n + 2) * 256, "alloc failed")) return;
  t.add("{\"id\":%d,\"ok\":true,\"ring\":", id);
  // The ring writes straight into the free part of the buffer, so the length has to be moved on by
  // hand; otherwise the closing brace would overwrite the list. One byte is held back from the
  // space offered.
  t.len += (size_t)event_ring_dump_json(t.buf + t.len, (int)(t.cap - t.len - 1), n);
  t.add("}");
  debug_text_send(&t);
}

void cmd_event_ring_dump(int id, const char* req) {
  char path[256];
  // On failure the error has already been answered, so the command just returns. Without a path
  // key the file is event_ring.json in the working folder.
  if (!debug_require_path(id, req, "path", "event_ring.json", path, sizeof path)) return;
  const uint32_t written = event_ring_dump_file(path);
  // All ones is the failure mark; 0 is an ordinary result and is reported as zero entries.
  if (written == 0xFFFFFFFFu) return debug_send_error(id, "event_ring file open failed");
  char shown[1024];
  // The path comes from the client and goes back inside a JSON string, so it is escaped first.
  json_escape_string(shown, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%u}\n", id, shown, written);
}

void cmd_event_ring_clear(int id, const char*) {
  event_ring_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}

// --- Parity trace -----------------------------------------------------------

void cmd_parity_ctl(int id, const char* req) {
  // Reset comes before arm, so one request with both starts from a reset trace. The state is read
  // after both steps, and a request with neither key is a plain status query.
  if (json_get_int(req, "reset", 0) != 0) parity_trace_reset();
  const int arm = json_get_int(req, "arm", -1);
  // Any value but 0 and 1 is ignored, including the -1 that stands for an absent key.
  if (arm == 0 || arm == 1) parity_trace_arm(arm);
  char line[160];
  snprintf(line, sizeof line, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
           parity_trace_is_armed(), parity_trace_is_frozen(), (unsigned long long)parity_trace_total());
  debug_server_send_line(line);
}

void cmd_parity_dump(int id, const char* req) {
  const uint32_t count = (uint32_t)clamp_int(json_get_int(req, "count", (int)kParityRingSize), 1, (int)kParityRingSize);
  const bool transitions = json_get_int(req, "transitions", 0) != 0;
  // Records are copied out before they are formatted. From here on each way out has to free recs;
  // the text buffer is freed by debug_text_send.
  ParityTraceRecord* recs = (ParityTraceRecord*)malloc((size_t)count * sizeof(ParityTraceRecord));
  if (!recs) return debug_send_error(id, "oom");
  DebugText t;
  if (!debug_text_open(id, &t, kDumpTextBytes, "oom")) {
    free(recs);
    return;
  }
  const uint32_t n = parity_trace_get(recs, count);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
        (unsigned long long)parity_trace_total(), parity_trace_is_armed(), parity_trace_is_frozen(), n);
  uint32_t emitted = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (t.len > kParityDumpLimit) break;
    uint32_t reps = 1;
    if (transitions) {
      // A run of identical dispatch records is shown once, as its last record.
      while (i + 1 < n && same_dispatch_state(recs[i], recs[i + 1])) {
        ++i;
        ++reps;
      }
    }
    add_parity_element(&t, recs[i], reps, emitted == 0);
    ++emitted;
  }
  // emitted falls below count when runs were folded or the text limit ended the loop.
  t.add("],\"emitted\":%u}\n", emitted);
  free(recs);
  debug_text_send(&t);
}

// --- Device trace -----------------------------------------------------------

void cmd_devtrace_ctl(int id, const char* req) {
  // Same order as in cmd_parity_ctl: reset, then arm, then the state for the answer.
  if (json_get_int(req, "reset", 0) != 0) device_trace_reset();
  const int arm = json_get_int(req, "arm", -1);
  if (arm == 0 || arm == 1) device_trace_arm(arm);
  char line[128];
  snprintf(line, sizeof line, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
           (unsigned long long)device_trace_total());
  debug_server_send_line(line);
}

void cmd_devtrace_dump(int id, const char* req) {
  const uint32_t count =
      (uint32_t)clamp_int(json_get_int(req, "count", 65536), 1, (int)kDeviceTraceRingSize);
  const uint64_t cyc_lo = json_get_u64(req, "cyc_lo", 0);
  const uint64_t cyc_hi = json_get_u64(req, "cyc_hi", ~0ull);
  // One check covers both cycle keys, and it stands before the allocations so that returning here
  // leaves nothing to free.
  if (debug_key_refused(id)) return;
  const int src = json_get_int(req, "src", -1);
  DeviceTraceRecord* recs = (DeviceTraceRecord*)malloc((size_t)count * sizeof(DeviceTraceRecord));
  if (!recs) return debug_send_error(id, "oom");
  DebugText t;
  if (!debug_text_open(id, &t, kDumpTextBytes, "oom")) {
    free(recs);
    return;
  }
  // count limits the records fetched, not the matches: the cycle window and src only filter these
  // n records.
  const uint32_t n = device_trace_get(recs, count);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
        (unsigned long long)device_trace_total(), device_trace_is_armed(), n);
  uint32_t emitted = 0;
  for (uint32_t i = 0; i < n && t.len <= kDevtraceDumpLimit; ++i) {
    const DeviceTraceRecord& r = recs[i];
    // The lower bound is inclusive and the upper one exclusive, so adjoining windows such as 0 to
    // 1000 and 1000 to 2000 list no record twice.
    if (r.cycle < cyc_lo || r.cycle >= cyc_hi) continue;
    // A negative src, the default, lets every source through.
    if (src >= 0 && r.source != (uint32_t)src) continue;
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
          emitted ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame, r.source,
          device_source_str(r.source), r.value);
    ++emitted;
  }
  t.add("],\"emitted\":%u}\n", emitted);
  free(recs);
  debug_text_send(&t);
}
