// DMA controller commands: the channel registers, the register-write trace
// and the history of CD-ROM transfers into RAM. The DMA controller keeps the
// rings; these commands only read and format them.
#include <cstdio>

#include "debug_server/debug_server_cdrom.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"
#include "devices/dma_debug.h"

namespace {

constexpr size_t kStateText = 2048;
constexpr size_t kStateMoreChannels = 1855;  // a further channel only while the text is this short

constexpr size_t kTracePerEntry = 512, kTraceReserve = 256;
constexpr size_t kCdPerEntry = 1152, kCdReserve = 896;
constexpr size_t kClosing = 32;  // room kept for a listing's closing

const char* trace_kind_name(uint32_t kind) {
  return kind == 'S' ? "start" : kind == 'W' ? "write" : kind == 'C' ? "complete" : "unknown";
}

uint64_t newest_start(uint64_t total, uint64_t oldest, int count) {
  return total > (uint64_t)count && total - (uint64_t)count > oldest ? total - (uint64_t)count : oldest;
}

}  // namespace

void handle_dma_state(int id, const char*) {
  DMADebugState s;
  dma_debug_get_state(&s);
  char text[kStateText];
  size_t len = (size_t)snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[",
                                id, s.dpcr, s.dicr);
  for (int ch = 0; ch < 7 && len <= kStateMoreChannels; ch++) {
    const DMADebugChannel& c = s.ch[ch];
    const int n = snprintf(text + len, sizeof text - len,
                           "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                           "\"remaining_words\":%u,\"cycles_accum\":%u}",
                           ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.active, c.remaining_words, c.cycles_accum);
    if (n < 0 || len + (size_t)n >= sizeof text) break;
    len += (size_t)n;
  }
  snprintf(text + len, sizeof text - len, "]}");
  debug_server_send_line(text);
}

void handle_dma_trace_dump(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 256), 1, (int)DMA_TRACE_SIZE);
  DebugText t;
  if (!debug_text_open(id, &t, (size_t)count * kTracePerEntry + 256, "oom")) return;
  const DMATraceEntry* ring = nullptr;
  const uint64_t total = dma_debug_get_trace(&ring);
  const uint64_t oldest = debug_ring_oldest(total, DMA_TRACE_SIZE);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)oldest);
  int emitted = 0;
  const size_t limit = (size_t)count * kTracePerEntry - kTraceReserve;
  for (uint64_t s = newest_start(total, oldest, count); s < total && emitted < count && t.len < limit; s++) {
    const DMATraceEntry& e = ring[s % DMA_TRACE_SIZE];
    if (e.seq != s) continue;
    const size_t at = t.len;
    // A DICR write carries channel -1, printed as its unsigned value.
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
          "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
          "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
          emitted ? "," : "", (unsigned long long)e.seq, e.frame, trace_kind_name(e.kind), (uint32_t)e.ch, e.words,
          e.madr, e.bcr, e.chcr, e.dpcr, e.dicr_before, e.dicr_after, e.i_stat_before, e.i_stat_after, e.func, e.pc);
    if (!debug_text_keep_entry(&t, at, kClosing)) break;
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

void handle_dma_trace_clear(int id, const char*) {
  dma_debug_clear_trace();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_dma_cdrom_history(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 256), 1, (int)DMA_CD_HISTORY_SIZE);
  const int frame_lo = json_get_int(req, "frame_lo", -1);
  const int frame_hi = json_get_int(req, "frame_hi", -1);
  const bool newest = json_get_int(req, "newest", 0) != 0;
  DebugText t;
  if (!debug_text_open(id, &t, (size_t)count * kCdPerEntry + 256, "oom")) return;
  const CDDMACapture* ring = nullptr;
  const uint64_t total = dma_debug_get_cdrom_history(&ring);
  const uint64_t oldest = debug_ring_oldest(total, DMA_CD_HISTORY_SIZE);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)oldest);
  int emitted = 0;
  const size_t limit = (size_t)count * kCdPerEntry - kCdReserve;
  const uint64_t first = newest ? newest_start(total, oldest, count) : oldest;
  for (uint64_t s = first; s < total && emitted < count && t.len < limit; s++) {
    const CDDMACapture& r = ring[s % DMA_CD_HISTORY_SIZE];
    if (r.seq != s) continue;
    if (frame_lo >= 0 && r.frame_start < (uint32_t)frame_lo) continue;
    if (frame_hi >= 0 && r.frame_start > (uint32_t)frame_hi) continue;
    const size_t at = t.len;
    t.add("%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
          "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
          "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
          "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
          "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,"
          "\"sector_available_end\":%u,\"completed\":%u,\"first_words\":",
          emitted ? "," : "", (unsigned long long)r.seq, r.frame_start, r.frame_end, r.start_addr, r.final_addr,
          r.requested_words, r.moved_words, r.bcr, r.chcr, r.dpcr, r.dicr_start, r.dicr_end, r.i_stat_start,
          r.i_stat_end, r.func, r.pc, r.lba, r.sector_size, r.sector_read_pos_start, r.sector_read_pos_end, r.mode,
          r.sector_available_start, r.sector_available_end, r.completed);
    append_word_array(t.buf, t.cap, &t.len, r.first_words, r.first_count < 16 ? r.first_count : 16);
    t.add(",\"last_words\":");
    append_word_array(t.buf, t.cap, &t.len, r.last_words, r.last_count < 16 ? r.last_count : 16);
    t.add("}");
    if (!debug_text_keep_entry(&t, at, kClosing)) break;
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}
