/*
 * Traces thread events of the emulated machine into one ring and reads of watched words into
 * another, with each watched word's last writer attached. Configuration picks the thread, trigger
 * value and addresses, and arming starts the recording. parity_trace_note_write keeps the latest
 * writer per watch slot, and the two record paths copy those notes into their entries. An event
 * whose value equals the trigger freezes both rings and the writer notes until parity_trace_reset.
 */
#include "debug/parity_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_server.h"

namespace {

// Drops the top three address bits, so 0x8006D9AC and 0xA006D9AC both compare as 0x0006D9AC.
constexpr uint32_t kPhysMask = 0x1FFFFFFF;
// The BIOS keeps a pointer to its current-thread record here.
constexpr uint32_t kCurrentThreadPtrAddr = 0x108;

int s_armed;
int s_frozen;
// 0 means events of any thread are recorded, and the epc and state words are then stored as 0.
uint32_t s_watched_tcb;
uint32_t s_trigger;
int s_epc_off;
int s_state_off;
uint32_t s_watch[kParityWatchMax];
int s_watch_count;
uint32_t s_wpc[kParityWatchMax];
uint64_t s_wcycle[kParityWatchMax];
uint32_t s_wframe[kParityWatchMax];
uint32_t s_wtcb[kParityWatchMax];
// The current thread as last seen by parity_trace_record; write notes use it because they have no
// memory reader of their own.
uint32_t s_last_current_tcb;
ParityTraceRecord s_ring[kParityRingSize];
uint64_t s_seq;
ParityTraceRecord s_rring[kParityRingSize];
uint64_t s_rseq;

void clear_writer_notes() {
  memset(s_wpc, 0, sizeof s_wpc);
  memset(s_wcycle, 0, sizeof s_wcycle);
  memset(s_wframe, 0, sizeof s_wframe);
  memset(s_wtcb, 0, sizeof s_wtcb);
}

void copy_writer_notes(ParityTraceRecord& r, int slot) {
  r.writer_pc[slot] = s_wpc[slot];
  r.writer_cycle[slot] = s_wcycle[slot];
  r.writer_frame[slot] = s_wframe[slot];
  r.writer_tcb[slot] = s_wtcb[slot];
}

// Does the watched word at slot overlap [a, a + len)?
bool slot_overlaps(int slot, uint32_t a, uint32_t len) {
  const uint32_t w = s_watch[slot];
  if (w == 0) return false;
  const uint64_t lo = w & kPhysMask;
  // Half-open ranges in 64 bits, so the sums cannot wrap. For a word at 0x100, a one-byte write at
  // 0x103 overlaps and one at 0x104 does not.
  return lo < (uint64_t)a + len && (uint64_t)a < lo + 4;
}

bool noting() { return s_armed && !s_frozen && s_watch_count > 0; }

uint32_t copy_newest(ParityTraceRecord* out, uint32_t max, const ParityTraceRecord* ring, uint64_t seq) {
  if (!out || max == 0) return 0;
  uint64_t n = seq < kParityRingSize ? seq : kParityRingSize;
  if (n > max) n = max;
  // Copies oldest first: with seq 10 and max 3 the caller gets records 7, 8 and 9.
  for (uint64_t i = 0; i < n; ++i) out[i] = ring[(seq - n + i) % kParityRingSize];
  return (uint32_t)n;
}

}  // namespace

uint32_t parity_host_frame(void) { return (uint32_t)diag_frame_count(); }
uint64_t parity_host_cycle(void) { return diag_cycle_count(); }

int parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int epc_off, int state_off, const uint32_t* watch,
                        int count) {
  if (count < 0) count = 0;
  if (count > kParityWatchMax) count = kParityWatchMax;
  if (!watch) count = 0;
  s_watched_tcb = watched_tcb;
  s_trigger = trigger;
  s_epc_off = epc_off;
  s_state_off = state_off;
  for (int i = 0; i < kParityWatchMax; ++i) s_watch[i] = i < count ? watch[i] : 0;
  s_watch_count = count;
  clear_writer_notes();
  // Only the read ring restarts here; the event ring, the armed flag and a freeze survive a new
  // configuration.
  s_rseq = 0;
  return count;
}

void parity_trace_arm(int flag) {
  s_armed = flag != 0;
  ram_store_feed_arm(kStoreFeedParity, s_armed);
}

void parity_trace_reset(void) {
  // Old records stay in memory but become unreachable once the counts are 0. The configuration and
  // the armed flag are kept.
  s_seq = 0;
  s_rseq = 0;
  s_frozen = 0;
  clear_writer_notes();
  s_last_current_tcb = 0;
}

int parity_trace_is_armed(void) { return s_armed; }
int parity_trace_is_frozen(void) { return s_frozen; }
uint64_t parity_trace_total(void) { return s_seq; }

const char* parity_kind_str(uint32_t kind) {
  static const char* const kNames[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value, ParityReadWordFn reader,
                         void* ctx) {
  if (!s_armed || s_frozen || !reader) return;
  const uint32_t ptr = reader(ctx, kCurrentThreadPtrAddr);
  uint32_t current = 0;
  if (ptr != 0) {
    current = reader(ctx, ptr);
    // Set before the thread filter, so write notes name the running thread even when its own
    // events are filtered out.
    s_last_current_tcb = current;
    // The comparison uses the full address: a watched 0xA000E35C does not match a current pointer
    // of 0x8000E35C.
    if (s_watched_tcb != 0 && s_watched_tcb != current) return;
  } else {
    s_last_current_tcb = 0;
    if (s_watched_tcb != 0) return;
  }
  ParityTraceRecord& r = s_ring[s_seq % kParityRingSize];
  r.seq = s_seq;
  r.frame = parity_host_frame();
  r.kind = (uint32_t)kind;
  r.cycle = parity_host_cycle();
  r.current_tcb = current;
  r.pc = pc;
  r.ra = ra;
  r.sp = sp;
  r.value = value;
  // The cast lets a negative offset work through unsigned wrap-around.
  r.epc_word = s_watched_tcb ? reader(ctx, s_watched_tcb + (uint32_t)s_epc_off) : 0;
  r.state_word = s_watched_tcb ? reader(ctx, s_watched_tcb + (uint32_t)s_state_off) : 0;
  for (int i = 0; i < kParityWatchMax; ++i) {
    r.watch_value[i] = (i < s_watch_count && s_watch[i] != 0) ? reader(ctx, s_watch[i]) : 0;
    copy_writer_notes(r, i);
  }
  s_seq++;
  // Tested after the record is filled and counted, so the triggering event is the last one kept;
  // its original kind is replaced.
  if (s_trigger != 0 && value == s_trigger) {
    s_frozen = 1;
    r.kind = PARITY_TRIGGER;
  }
}

void parity_trace_note_write(uint32_t address, uint32_t length, uint32_t writer_pc) {
  if (!noting()) return;
  const uint32_t a = address & kPhysMask;
  // A length of 0 is treated as one byte.
  const uint32_t len = length ? length : 1;
  for (int i = 0; i < s_watch_count; ++i) {
    // The loop goes on after a match because one write can cover several slots, such as eight
    // bytes at 0x800CD3F8 over two adjacent words.
    if (!slot_overlaps(i, a, len)) continue;
    s_wpc[i] = writer_pc;
    s_wcycle[i] = parity_host_cycle();
    s_wframe[i] = parity_host_frame();
    s_wtcb[i] = s_last_current_tcb;
  }
}

void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc) {
  if (!noting()) return;
  const uint32_t a = address & kPhysMask;
  int slot = -1;
  // A read is credited to the first overlapping slot only.
  for (int i = 0; i < s_watch_count && slot < 0; ++i)
    if (slot_overlaps(i, a, 4)) slot = i;
  if (slot < 0) return;
  ParityTraceRecord& r = s_rring[s_rseq % kParityRingSize];
  // The slot may hold an older record, so it is cleared first; the watch slots other than the
  // matching one stay 0.
  r = ParityTraceRecord{};
  r.seq = s_rseq;
  r.frame = parity_host_frame();
  r.cycle = parity_host_cycle();
  r.kind = PARITY_DISPATCH;
  r.pc = pc;
  // In read records this field carries the address that was read, in its unmasked form.
  r.epc_word = address;
  r.value = value;
  r.watch_value[slot] = value;
  copy_writer_notes(r, slot);
  s_rseq++;
}

uint32_t parity_trace_get(ParityTraceRecord* out, uint32_t max) { return copy_newest(out, max, s_ring, s_seq); }
uint64_t parity_trace_reads_total(void) { return s_rseq; }
uint32_t parity_trace_reads_get(ParityTraceRecord* out, uint32_t max) { return copy_newest(out, max, s_rring, s_rseq); }

void parity_trace_install_hooks(void) {
  g_diag_hooks.parity_armed = parity_trace_is_armed;
  g_diag_hooks.parity_record = parity_trace_record;
}

int diag_trace_env_on(const char* name) {
  const char* v = getenv(name);
  // Only an unset variable or one beginning with 0 is off, so "0x1" also counts as off.
  return v && v[0] != '0';
}

namespace {

uint32_t env_number(const char* name, uint32_t fallback) {
  const char* v = getenv(name);
  // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "010" gives 8.
  return v && *v ? (uint32_t)strtoul(v, nullptr, 0) : fallback;
}

}  // namespace

int parity_trace_startup_from_env(void) {
  if (!diag_trace_env_on("PSX_PARITY_TRACE")) return 0;
  static const uint32_t kDefaultWatch[kParityWatchMax] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8,
                                                          0x800CD3FC, 0x800CD404, 0x800200F4};
  uint32_t watch[kParityWatchMax];
  int count = 0;
  const char* list = getenv("PSX_PARITY_WATCH");
  if (list && *list) {
    const char* p = list;
    while (*p && count < kParityWatchMax) {
      char* end = nullptr;
      const unsigned long v = strtoul(p, &end, 0);
      // Text without a number ends the list and keeps the entries read so far. "0x100,0x200" gives
      // two watches; "0x100 0x200" gives one, since only a comma continues.
      if (end == p) break;
      watch[count++] = (uint32_t)v;
      p = end;
      if (*p != ',') break;
      p++;
    }
  } else {
    memcpy(watch, kDefaultWatch, sizeof watch);
    count = kParityWatchMax;
  }
  const uint32_t tcb = env_number("PSX_PARITY_TCB", 0xA000E35C);
  const uint32_t trigger = env_number("PSX_PARITY_TRIGGER", 0x800CD3F8);
  // Configured before arming, so recording never starts with old settings. With the default thread
  // record 0xA000E35C, the epc word is read at 0xA000E3E4 and the state word at the record's
  // start.
  parity_trace_config(tcb, trigger, 0x88, 0, watch, count);
  parity_trace_arm(1);
  printf("kestrom: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
  return 1;
}
