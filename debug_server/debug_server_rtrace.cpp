// The I/O traces: reads of the I/O registers inside the read-trace ranges,
// every write to an I/O register, and the probe trace, with the commands
// that arm, count, list and clear them.
#include <cstdint>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/frame_count.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/debug_server_wtrace.h"
#include "debug_server/server.h"

namespace {

struct MmioTraceEntry {
  uint64_t seq;
  uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3;
  uint32_t sr, epc, i_stat, i_mask;
  uint32_t frame;
  uint8_t w;
};
static_assert(sizeof(MmioTraceEntry) == 80);

struct ProbeTraceEntry {
  uint64_t seq;
  uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3;
  uint32_t sr, epc, istat, imask;
  uint32_t frame;
  uint8_t in_exc;
};
static_assert(sizeof(ProbeTraceEntry) == 80);

constexpr uint32_t kMmioRingSize = 262144;
constexpr uint32_t kProbeRingSize = 65536;
constexpr uint32_t kRtraceRangeMax = 8;
constexpr size_t kMmioEntryChars = 512;

// An I/O ring with its head: the oldest entry sits at the head once full.
struct MmioRing {
  MmioTraceEntry* entries;
  uint64_t seq;
  uint32_t head;
};

TraceRange s_mmio_rtrace_ranges[kRtraceRangeMax];
int s_mmio_rtrace_range_count = 0;
MmioRing s_mmio_rtrace = {};  // reads inside the ranges
MmioRing s_mmio_trace = {};   // every write

ProbeTraceEntry s_probe_trace[kProbeRingSize];
uint64_t s_probe_trace_seq = 0;

void record(MmioRing* ring, uint32_t addr, uint32_t value, uint32_t width) {
  if (!ring->entries) return;
  MmioTraceEntry& e = ring->entries[ring->head];
  memset(&e, 0, sizeof e);
  e.seq = ring->seq++;
  e.addr = addr;
  e.val = value;
  e.func = g_debug_current_func_addr;
  e.pc = g_debug_last_store_pc;
  e.i_stat = i_stat;
  e.i_mask = i_mask;
  e.frame = (uint32_t)s_frame_count;
  e.w = (uint8_t)width;
  if (const CPUState* c = debug_cpu_ptr) {
    e.cpu_pc = c->pc;
    e.ra = c->gpr[PSX_REG_RA];
    e.sp = c->gpr[PSX_REG_SP];
    e.a0 = c->gpr[4], e.a1 = c->gpr[5], e.a2 = c->gpr[6], e.a3 = c->gpr[7];
    e.sr = c->cop0[PSX_COP0_SR];
    e.epc = c->cop0[PSX_COP0_EPC];
  }
  ring->head = (ring->head + 1) % kMmioRingSize;
}

// The bus's I/O read feed: a read inside a read-trace range is kept.
void mmio_read(uint32_t addr, uint32_t value, uint32_t width) {
  for (int i = 0; i < s_mmio_rtrace_range_count; i++) {
    if (addr >= s_mmio_rtrace_ranges[i].lo && addr < s_mmio_rtrace_ranges[i].hi) {
      record(&s_mmio_rtrace, addr, value, width);
      return;
    }
  }
}

// The bus's I/O write feed: every write, before its device sees it.
void mmio_write(uint32_t addr, uint32_t value, uint32_t width) { record(&s_mmio_trace, addr, value, width); }

void clear_ring(MmioRing* ring) {
  ring->seq = 0;
  ring->head = 0;
  trace_store_zero(ring->entries, sizeof(MmioTraceEntry) * kMmioRingSize);
}

void dump_ring(int id, const char* req, const MmioRing& ring, const char* missing) {
  if (!ring.entries) return debug_send_error(id, missing);
  uint32_t addr = 0;
  const int by_addr = debug_get_hex(req, "addr", &addr);
  if (by_addr < 0) return debug_send_error(id, "invalid addr");
  const int64_t frame_lo = json_get_int(req, "frame_lo", -1);
  const int64_t frame_hi = json_get_int(req, "frame_hi", -1);
  const int count = trace_clamp(json_get_int(req, "count", 65536), 1, (int)kMmioRingSize);
  const bool newest = json_get_int(req, "newest", 0) != 0;
  DebugText t;
  if (!debug_text_open(id, &t, trace_text_cap(count, kMmioEntryChars), "oom")) return;
  const uint64_t total = ring.seq;
  const uint64_t available = total < kMmioRingSize ? total : kMmioRingSize;
  const uint32_t start = total < kMmioRingSize ? 0 : ring.head;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)available);
  int emitted = 0;
  for (uint64_t i = 0; i < available && emitted < count; i++) {
    if (!trace_text_room(t, kMmioEntryChars)) break;
    const uint32_t slot = newest ? (uint32_t)((ring.head + kMmioRingSize - 1 - i) % kMmioRingSize)
                                 : (uint32_t)((start + i) % kMmioRingSize);
    const MmioTraceEntry& e = ring.entries[slot];
    if (by_addr && e.addr != addr) continue;
    if ((frame_lo >= 0 && e.frame < frame_lo) || (frame_hi >= 0 && e.frame > frame_hi)) continue;
    t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
          "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
          "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
          "\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
          emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.val, e.func, e.pc, e.cpu_pc, e.ra, e.sp, e.a0,
          e.a1, e.a2, e.a3, e.sr, e.epc, e.i_stat, e.i_mask, e.frame, (unsigned)e.w);
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

}  // namespace

void debug_rtrace_start(void) {
  for (MmioRing* ring : {&s_mmio_rtrace, &s_mmio_trace}) {
    if (!ring->entries) {
      ring->entries = static_cast<MmioTraceEntry*>(trace_store_alloc(sizeof(MmioTraceEntry) * kMmioRingSize));
    }
    ring->seq = 0;
    ring->head = 0;
  }
  // The CD-ROM controller's registers, and the interrupt status and mask.
  s_mmio_rtrace_ranges[0] = TraceRange{0x1F801800, 0x1F801804};
  s_mmio_rtrace_ranges[1] = TraceRange{0x1F801070, 0x1F801078};
  s_mmio_rtrace_range_count = 2;
  io_read_trace_clear_ranges();
  for (int i = 0; i < s_mmio_rtrace_range_count; i++)
    io_read_trace_add_range(s_mmio_rtrace_ranges[i].lo, s_mmio_rtrace_ranges[i].hi);
  g_diag_hooks.trace_mmio_read = mmio_read;
  g_diag_hooks.trace_mmio_write = mmio_write;
}

void debug_server_log_probe(void) {}

void cmd_rtrace_arm(int id, const char* req) {
  if (s_mmio_rtrace_range_count >= (int)kRtraceRangeMax) return debug_send_error(id, "max ranges reached");
  uint32_t lo = 0, hi = 0;
  if (!debug_require_hex(id, req, "lo", &lo) || !debug_require_hex(id, req, "hi", &hi)) return;
  lo &= 0x1FFFFFFFu;
  hi &= 0x1FFFFFFFu;
  const int slot = s_mmio_rtrace_range_count++;
  s_mmio_rtrace_ranges[slot] = TraceRange{lo, hi};
  io_read_trace_add_range(lo, hi);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void cmd_rtrace_ranges(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_mmio_rtrace_range_count);
  for (int i = 0; i < s_mmio_rtrace_range_count; i++) {
    if (i) debug_server_send_line(",");
    debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, s_mmio_rtrace_ranges[i].lo,
                          s_mmio_rtrace_ranges[i].hi);
  }
  debug_server_send_line("]}");
}

void cmd_rtrace_stats(int id, const char*) {
  const uint64_t total = s_mmio_rtrace.seq;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%d}",
      id, (unsigned long long)total, (unsigned)kMmioRingSize,
      (unsigned long long)(total < kMmioRingSize ? 0 : total - kMmioRingSize),
      (unsigned long long)(total ? total - 1 : 0), s_mmio_rtrace_range_count);
}

void cmd_rtrace_dump(int id, const char* req) { dump_ring(id, req, s_mmio_rtrace, "rtrace not initialized"); }

void cmd_rtrace_clear(int id, const char*) {
  clear_ring(&s_mmio_rtrace);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_mmio_dump(int id, const char* req) { dump_ring(id, req, s_mmio_trace, "mmio trace not initialized"); }

void cmd_mmio_clear(int id, const char*) {
  clear_ring(&s_mmio_trace);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_probe_trace(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 200), 0, (int)kProbeRingSize);
  const uint64_t total = s_probe_trace_seq;
  const uint64_t available = total < kProbeRingSize ? total : kProbeRingSize;
  const uint64_t n = available < (uint64_t)count ? available : (uint64_t)count;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                        (unsigned long long)total, (unsigned long long)available);
  for (uint64_t seq = total - n; seq < total; seq++) {
    const ProbeTraceEntry& e = s_probe_trace[seq % kProbeRingSize];
    debug_server_send_fmt(
        "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,"
        "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
        "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
        seq == total - n ? "" : ",", (unsigned long long)e.seq, e.pc, e.func, e.store_pc, e.byte_seq, e.ra, e.sp,
        e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.sr, e.epc, e.istat, e.imask, e.frame, (unsigned)e.in_exc);
  }
  debug_server_send_fmt("]}\n");
}

void cmd_probe_clear(int id, const char*) {
  s_probe_trace_seq = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
