// Debug commands over the GPU's command traffic: the GP0 command ring with
// its per-opcode counters, and the GP1 trace, a ring of GP1 writes the server
// allocates when it starts (nothing records into it yet).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"
#include "gpu/gpu_diag.h"

namespace {

struct Gp1TraceEntry {
  uint64_t seq;
  uint32_t val, func, pc, cpu_pc, ra, sp, a0, a1, sr, epc, frame;
};

// On a 64-bit build an entry takes 56 bytes (8 for seq, 44 for the eleven words, 4 of padding), so
// the whole ring is 28 MiB.
constexpr uint32_t kGp1TraceSize = 524288;
constexpr int kFrameDumpDefault = 8192;
constexpr int kFrameDumpMax = 65536;
constexpr int kGp1LargeCount = 262144;
// Equals kGp1LargeCount entries at 512 bytes each: 262144 * 512 = 134217728. Larger counts share
// this size, so a full-ring dump does not ask for 256 MiB.
constexpr size_t kGp1LargeText = 134217728;

Gp1TraceEntry* s_gp1_trace = nullptr;
uint64_t s_gp1_trace_seq = 0;
// Slot after the newest entry; once the ring has wrapped it is also the slot of the oldest one.
uint32_t s_gp1_trace_head = 0;

}  // namespace

// The block is allocated once and kept by later calls. Zeroing the counters is enough to empty the
// ring, because cmd_gp1_dump works out from the sequence count how many slots it may read. After a
// failed calloc the pointer stays null and that command answers an error.
void debug_gpu_rings_start(void) {
  if (!s_gp1_trace) s_gp1_trace = (Gp1TraceEntry*)calloc(kGp1TraceSize, sizeof(Gp1TraceEntry));
  s_gp1_trace_seq = 0;
  s_gp1_trace_head = 0;
}

void cmd_gpu_ring_stats(int id, const char*) {
  uint32_t oldest = 0, newest = 0;
  gpu_gp0_ring_frame_span(&oldest, &newest);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
                        "\"newest_frame\":%u}",
                        id, (unsigned long long)gpu_gp0_ring_total(), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(),
                        oldest, newest);
}

void cmd_gpu_opcodes(int id, const char*) {
  // 256 non-zero counters need at most 256 * 20 bytes, so the answer is never cut.
  char out[8192];
  DebugText t{out, sizeof out, 0};
  t.add("{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
  // Zero counters are skipped, so the opcode number cannot decide the comma: if 0x20 is the first
  // non-zero one, it must still come without a comma.
  bool first = true;
  for (uint32_t op = 0; op < 256; op++) {
    const uint32_t n = gpu_get_opcode_count(op);
    if (!n) continue;
    t.add("%s\"0x%02X\":%u", first ? "" : ",", op, n);
    first = false;
  }
  t.add("}}");
  debug_server_send_line(out);
}

void cmd_gpu_frame_dump(int id, const char* req) {
  const int frame = json_get_int(req, "frame", -1);
  if (frame < 0) {
    debug_send_error(id, "missing frame");
    return;
  }
  int count = json_get_int(req, "count", kFrameDumpDefault);
  if (count <= 0) count = 1;
  if (count > kFrameDumpMax) count = kFrameDumpMax;
  GP0RingEntry* entries = (GP0RingEntry*)malloc((size_t)count * sizeof(GP0RingEntry));
  if (!entries) {
    debug_send_error(id, "alloc failed");
    return;
  }
  int n = gpu_gp0_ring_dump_frame((uint32_t)frame, entries, count);
  // A negative result counts as no entries; otherwise the cast to size_t below would turn it into
  // a huge buffer size.
  if (n < 0) n = 0;
  // Entries stop at n * 400 bytes; the room past it takes the entry in
  // progress and the closing brackets.
  const size_t limit = (size_t)n * 400;
  const size_t cap = limit + 1024;
  char* out = (char*)malloc(cap);
  if (!out) {
    free(entries);
    debug_send_error(id, "alloc failed");
    return;
  }
  DebugText t{out, cap, 0};
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id, (uint32_t)frame, n,
        gpu_gp0_ring_max_words());
  // The length is checked before an entry starts, so the last one may run past limit into the 1024
  // spare bytes.
  for (int i = 0; i < n && t.len < limit; i++) {
    const GP0RingEntry& e = entries[i];
    t.add("%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"w\":[",
          i ? "," : "", e.seq, e.opcode, e.word_count, e.source, e.ot_rank, e.store_pc, e.function, e.return_addr);
    // "n" reports the full word_count while "w" lists at most twelve: an entry of 16 words prints
    // "n":16 and its first 12.
    const unsigned words = e.word_count < 12 ? e.word_count : 12;
    // Stopping at limit + 224 leaves 800 bytes for the fields and brackets that follow the list.
    for (unsigned k = 0; k < words && t.len < limit + 224; k++) t.add("%s\"0x%08X\"", k ? "," : "", e.words[k]);
    t.add("]");
    // Only this opcode adds the stack pointer and backtrace; the backtrace list ends at its first
    // zero address or after six.
    if (e.opcode == 0x80) {
      t.add(",\"csp\":\"0x%08X\",\"bld\":[", e.sp);
      for (unsigned k = 0; k < 6 && e.backtrace[k] && t.len < limit + 224; k++) {
        t.add("%s\"0x%08X\"", k ? "," : "", e.backtrace[k]);
      }
      t.add("]");
    }
    t.add("}");
  }
  t.add("]}");
  debug_server_send_line(out);
  free(out);
  free(entries);
}

void cmd_gp1_dump(int id, const char* req) {
  if (!s_gp1_trace) {
    debug_send_error(id, "gp1 trace not initialized");
    return;
  }
  const int frame_lo = json_get_int(req, "frame_lo", 0);
  const int frame_hi = json_get_int(req, "frame_hi", 2147483647);
  int count = json_get_int(req, "count", 4096);
  if (count < 1) count = 1;
  if (count > (int)kGp1TraceSize) count = (int)kGp1TraceSize;
  const int newest = json_get_int(req, "newest", 0);
  const bool large = count >= kGp1LargeCount;
  const size_t cap = large ? kGp1LargeText : (size_t)count * 512 + 256;
  const size_t limit = large ? kGp1LargeText - 256 : (size_t)count * 512;
  char* out = (char*)malloc(cap);
  if (!out) {
    debug_send_error(id, "oom");
    return;
  }
  const uint64_t total = s_gp1_trace_seq;
  const uint32_t available = total < kGp1TraceSize ? (uint32_t)total : kGp1TraceSize;
  DebugText t{out, cap, 0};
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)total,
        available);
  // Before the ring wraps, its entries start at slot 0; afterwards the head slot holds the oldest.
  const uint32_t oldest = total < kGp1TraceSize ? 0 : s_gp1_trace_head;
  uint32_t emitted = 0;
  for (uint32_t scanned = 0; scanned < available && emitted < (uint32_t)count && t.len < limit; scanned++) {
    // Adding the ring size first keeps the unsigned subtraction from going below zero: with head 0
    // and scanned 0 the newest slot is 524287.
    const uint32_t slot = newest ? (s_gp1_trace_head + kGp1TraceSize - 1 - scanned) % kGp1TraceSize
                                 : (oldest + scanned) % kGp1TraceSize;
    const Gp1TraceEntry& e = s_gp1_trace[slot];
    // Entries outside the frame range do not use up count, so the scan goes on past them until
    // enough have matched or the held entries run out.
    if ((int32_t)e.frame < frame_lo || (int32_t)e.frame > frame_hi) continue;
    t.add("%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
          "\"frame\":%u}",
          emitted ? "," : "", (unsigned long long)e.seq, e.val, e.func, e.pc, e.cpu_pc, e.ra, e.sp, e.a0, e.a1, e.sr,
          e.epc, e.frame);
    emitted++;
  }
  t.add("],\"emitted\":%u}", emitted);
  debug_server_send_line(out);
  free(out);
}
