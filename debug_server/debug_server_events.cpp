// Commands about interrupts and the diagnostic traces: the interrupt
// registers, the event ring's control and dumps, and the parity and device
// traces' control and dumps.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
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
constexpr size_t kParityDumpLimit = 12580864;
constexpr size_t kDevtraceDumpLimit = 12582656;

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Reads key as an unsigned 64-bit number in any C base; fallback when absent.
uint64_t json_get_u64(const char* req, const char* key, uint64_t fallback) {
  char text[64];
  if (!json_get_str(req, key, text, sizeof text) || !text[0]) return fallback;
  return strtoull(text, nullptr, 0);
}

bool same_dispatch_state(const ParityTraceRecord& a, const ParityTraceRecord& b) {
  return a.kind == PARITY_DISPATCH && b.kind == PARITY_DISPATCH && a.epc_word == b.epc_word &&
         a.state_word == b.state_word && memcmp(a.watch_value, b.watch_value, sizeof a.watch_value) == 0;
}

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
  const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[PSX_COP0_SR] : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                        "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\","
                        "\"dicr\":\"0x%08X\"}",
                        id, i_stat, i_mask, i_stat & i_mask, sr, (int)(sr & 1), (int)((sr >> 10) & 1),
                        (int)((sr >> 22) & 1), dma_get_dpcr(), dma_get_dicr());
}

// --- Event ring -------------------------------------------------------------

void cmd_event_ring_tail(int id, const char* req) {
  const int n = clamp_int(json_get_int(req, "n", 64), 1, 4000);
  DebugText t;
  if (!debug_text_open(id, &t, (size_t)(n + 2) * 256, "alloc failed")) return;
  t.add("{\"id\":%d,\"ok\":true,\"ring\":", id);
  t.len += (size_t)event_ring_dump_json(t.buf + t.len, (int)(t.cap - t.len - 1), n);
  t.add("}");
  debug_text_send(&t);
}

void cmd_event_ring_dump(int id, const char* req) {
  char path[256];
  if (!debug_require_path(id, req, "path", "event_ring.json", path, sizeof path)) return;
  const uint32_t written = event_ring_dump_file(path);
  if (written == 0xFFFFFFFFu) return debug_send_error(id, "event_ring file open failed");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%u}", id, path, written);
}

void cmd_event_ring_clear(int id, const char*) {
  event_ring_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}", id);
}

// --- Parity trace -----------------------------------------------------------

void cmd_parity_ctl(int id, const char* req) {
  if (json_get_int(req, "reset", 0) != 0) parity_trace_reset();
  const int arm = json_get_int(req, "arm", -1);
  if (arm == 0 || arm == 1) parity_trace_arm(arm);
  char line[160];
  snprintf(line, sizeof line, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}", id,
           parity_trace_is_armed(), parity_trace_is_frozen(), (unsigned long long)parity_trace_total());
  debug_server_send_line(line);
}

void cmd_parity_dump(int id, const char* req) {
  const uint32_t count = (uint32_t)clamp_int(json_get_int(req, "count", (int)kParityRingSize), 1, (int)kParityRingSize);
  const bool transitions = json_get_int(req, "transitions", 0) != 0;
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
  t.add("],\"emitted\":%u}", emitted);
  free(recs);
  debug_text_send(&t);
}

// --- Device trace -----------------------------------------------------------

void cmd_devtrace_ctl(int id, const char* req) {
  if (json_get_int(req, "reset", 0) != 0) device_trace_reset();
  const int arm = json_get_int(req, "arm", -1);
  if (arm == 0 || arm == 1) device_trace_arm(arm);
  char line[128];
  snprintf(line, sizeof line, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}", id, device_trace_is_armed(),
           (unsigned long long)device_trace_total());
  debug_server_send_line(line);
}

void cmd_devtrace_dump(int id, const char* req) {
  const uint32_t count =
      (uint32_t)clamp_int(json_get_int(req, "count", 65536), 1, (int)kDeviceTraceRingSize);
  const uint64_t cyc_lo = json_get_u64(req, "cyc_lo", 0);
  const uint64_t cyc_hi = json_get_u64(req, "cyc_hi", ~0ull);
  const int src = json_get_int(req, "src", -1);
  DeviceTraceRecord* recs = (DeviceTraceRecord*)malloc((size_t)count * sizeof(DeviceTraceRecord));
  if (!recs) return debug_send_error(id, "oom");
  DebugText t;
  if (!debug_text_open(id, &t, kDumpTextBytes, "oom")) {
    free(recs);
    return;
  }
  const uint32_t n = device_trace_get(recs, count);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
        (unsigned long long)device_trace_total(), device_trace_is_armed(), n);
  uint32_t emitted = 0;
  for (uint32_t i = 0; i < n && t.len <= kDevtraceDumpLimit; ++i) {
    const DeviceTraceRecord& r = recs[i];
    if (r.cycle < cyc_lo || r.cycle >= cyc_hi) continue;
    if (src >= 0 && r.source != (uint32_t)src) continue;
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
          emitted ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame, r.source,
          device_source_str(r.source), r.value);
    ++emitted;
  }
  t.add("],\"emitted\":%u}", emitted);
  free(recs);
  debug_text_send(&t);
}
