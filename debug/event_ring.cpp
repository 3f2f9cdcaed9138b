/*
 * Stamps events into a fixed array and turns them into JSON on request. The counter s_seq is both
 * the running total and the write position: an append takes the next number and overwrites the
 * slot at that number modulo the ring size. Both dumps walk from the oldest number wanted up to
 * s_seq and share one element formatter. No lock guards the array or the counter, so callers must
 * keep appends, clears and dumps from overlapping.
 */
#include "debug/event_ring.h"

#include <cstdio>
#include <cstring>

#include "debug/diag_hooks.h"

namespace {

EventRingEntry s_ring[kEventRingSize];
uint64_t s_seq = 0;

// Room kept free at the end of the JSON tail's buffer: one element (at most
// 512 bytes) plus the closing brackets always fit.
constexpr int kTailReserve = 600;

// The overlay test comes first, so a nonzero overlay wins even while the interpreter is active.
// With no interpreter hook installed the answer falls through to static.
int current_mode(uint32_t overlay) {
  if (overlay != 0) return EVRING_MODE_NATIVE_OVERLAY;
  if (g_diag_hooks.interp_active && g_diag_hooks.interp_active()) return EVRING_MODE_INTERP;
  return EVRING_MODE_STATIC;
}

// Returns snprintf's length, which leaves out the terminator; the JSON tail relies on it to copy
// the text without one.
int format_element(char* out, size_t cap, const EventRingEntry& e) {
  return snprintf(out, cap,
                  "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                  "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                  "\"detail\":%u,\"aux\":\"0x%08X\"}",
                  (unsigned long long)e.seq, (unsigned long long)e.cycle, event_ring_kind_name(e.kind),
                  event_ring_mode_name(e.mode), e.last_store_pc, e.current_func,
                  e.overlay_in_progress, e.i_stat, e.i_mask, (unsigned)e.detail, e.aux);
}

}  // namespace

const char* event_ring_kind_name(int kind) {
  switch (kind) {
    case EVRING_IRQ_DELIVER: return "IRQ_DELIVER";
    case EVRING_IRQ_GATE: return "IRQ_GATE";
    case EVRING_ISTAT_RAISE: return "ISTAT_RAISE";
    case EVRING_ISTAT_CHANGE: return "ISTAT_CHANGE";
    case EVRING_DMA_KICK: return "DMA_KICK";
    case EVRING_DMA_DONE: return "DMA_DONE";
    case EVRING_MODE: return "MODE";
    case EVRING_DMA_SCHED: return "DMA_SCHED";
    case EVRING_ENQ: return "ENQ";
    case EVRING_DEQ: return "DEQ";
    default: return "NONE";
  }
}

const char* event_ring_mode_name(int mode) {
  switch (mode) {
    case EVRING_MODE_STATIC: return "STATIC";
    case EVRING_MODE_NATIVE_OVERLAY: return "NATIVE_OVERLAY";
    case EVRING_MODE_INTERP: return "INTERP";
    default: return "UNKNOWN";
  }
}

int event_ring_append(int kind, int detail, uint32_t aux) {
  const DiagHooks& h = g_diag_hooks;
  const uint64_t seq = s_seq++;
  EventRingEntry& e = s_ring[seq % kEventRingSize];
  // Read once, so the stored overlay address and the mode derived from it agree.
  const uint32_t overlay = h.overlay_inprogress ? h.overlay_inprogress() : 0;
  const int mode = current_mode(overlay);
  e.seq = seq;
  e.cycle = diag_cycle_count();
  e.last_store_pc = h.last_store_pc ? h.last_store_pc() : 0;
  e.current_func = h.current_func_addr ? h.current_func_addr() : 0;
  e.overlay_in_progress = overlay;
  e.i_stat = h.i_stat ? h.i_stat() : 0;
  e.i_mask = h.i_mask ? h.i_mask() : 0;
  e.aux = aux;
  e.kind = (uint16_t)kind;
  e.mode = (uint8_t)mode;
  // Only the low 8 bits survive: a detail of 300 is stored as 44.
  e.detail = (uint8_t)detail;
  return mode;
}

void event_ring_clear(void) {
  s_seq = 0;
  memset(s_ring, 0, sizeof s_ring);
}

uint64_t event_ring_seq(void) { return s_seq; }

// The slot is not checked against seq: a number already overwritten yields the newer event there,
// so compare the returned seq field.
EventRingEntry event_ring_get(uint64_t seq) { return s_ring[seq % kEventRingSize]; }

uint32_t event_ring_dump_file(const char* path) {
  if (!path) path = "event_ring.json";
  FILE* f = fopen(path, "w");
  if (!f) return 0xFFFFFFFFu;
  // After 70000 appends the oldest event still held is 70000 - 65536 = 4464.
  const uint64_t first = s_seq > kEventRingSize ? s_seq - kEventRingSize : 0;
  uint32_t written = 0;
  char element[512];
  fputs("[", f);
  for (uint64_t seq = first; seq < s_seq; ++seq) {
    if (written) fputs(",\n", f);
    format_element(element, sizeof element, s_ring[seq % kEventRingSize]);
    fputs(element, f);
    ++written;
  }
  fputs("]\n", f);
  // Read before fclose, which ends the stream; fclose is tested too because its final flush can
  // fail.
  const bool failed = ferror(f) != 0;
  if (fclose(f) != 0 || failed) {
    // A half-written array would read as a valid but short dump.
    remove(path);
    return 0xFFFFFFFFu;
  }
  return written;
}

int event_ring_dump_json(char* buf, int size, int n) {
  if (!buf || size <= 0) return 0;
  if (n <= 0) n = 256;
  if (n > (int)kEventRingSize) n = kEventRingSize;
  int pos = snprintf(buf, (size_t)size, "{\"total\":%llu,\"events\":[", (unsigned long long)s_seq);
  // Too small for even an empty answer: leave an empty string, never a half object.
  if (pos < 0 || pos + 3 > size) {
    buf[0] = '\0';
    return 0;
  }
  const uint64_t first = s_seq > (uint64_t)n ? s_seq - (uint64_t)n : 0;
  char element[512];
  bool any = false;
  for (uint64_t seq = first; seq < s_seq; ++seq) {
    // Elements go in oldest first, so a short buffer loses the newest of the n events. With size
    // 1000, no further element starts once pos reaches 400.
    if (pos >= size - kTailReserve) break;
    const int len = format_element(element, sizeof element, s_ring[seq % kEventRingSize]);
    if (len < 0) break;
    const int need = len + (any ? 1 : 0);
    // The 3 covers the two closing brackets and the terminator.
    if (pos + need + 3 > size) break;
    if (any) buf[pos++] = ',';
    memcpy(buf + pos, element, (size_t)len);
    pos += len;
    any = true;
  }
  // Copies the terminator as well; the returned length excludes it.
  memcpy(buf + pos, "]}", 3);
  return pos + 2;
}
