// The write traces: guest stores into the armed address ranges, kept in a
// main ring with the registers at the store, an all-writes ring of short
// records, a ring of the stores that changed a value and the boot store
// (debug_server_wtrace_boot.cpp); the range table and the commands that arm,
// count, list and clear them.
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/dma_context.h"
#include "core/frame_count.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "debug/freeze_dump_out.h"
#include "debug_server/debug_server_freeze_export.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/debug_server_wtrace.h"
#include "debug_server/server.h"

namespace {

// One short record per store. It keeps no old value and no registers beyond ra, so a store that
// rewrites the same value is still listed here but can't be told from a change.
struct WriteAllEntry {
  uint64_t seq;
  uint32_t addr, new_value, pc, ra, frame;
  uint8_t w;
};
// 8 + 5 * 4 + 1 gives 29 bytes, padded to 32 because seq needs 8-byte alignment. A larger field
// would change the ring's memory use and trip this check.
static_assert(sizeof(WriteAllEntry) == 32);

// A store whose value differed from the old one, with enough registers and two stack words to
// identify the caller. Its slot in the ring is seq modulo the ring size, which is why this ring
// has no head.
struct WriteTransEntry {
  uint64_t seq;
  uint32_t addr, old, new_value, pc, func, ra, sp, s0, s1, s2, s3;
  uint32_t stk20, stk40;  // guest words at sp + 0x20 and sp + 0x40
  uint32_t frame;
  uint8_t w;
};
// 8 + 14 * 4 + 1 gives 65 bytes, padded to 72 by the alignment of seq.
static_assert(sizeof(WriteTransEntry) == 72);

// The 22 ranges of guest RAM loaded when the server starts.
constexpr TraceRange kDefaultRanges[] = {
    {0x00079EB0, 0x00079EC0}, {0x00079DF0, 0x00079E04}, {0x0000E044, 0x0000E054}, {0x00066940, 0x00066954},
    {0x001B6810, 0x001B6830}, {0x00007514, 0x00007518}, {0x00007528, 0x00007530}, {0x0000755A, 0x0000755C},
    {0x00007520, 0x00007524}, {0x000074A4, 0x000074A8}, {0x000075C0, 0x000075C8}, {0x000074B8, 0x000074C0},
    {0x000072F0, 0x000072F4}, {0x0000B9D0, 0x0000B9F0}, {0x00066BC0, 0x00066BD0}, {0x00097420, 0x00097430},
    {0x000B4E2C, 0x000B4E40}, {0x000B4E50, 0x000B4E68}, {0x000B4ECC, 0x000B4ED4}, {0x000E3880, 0x000E3888},
    {0x0013AF50, 0x0013AF60}, {0x00007260, 0x00007270},
};

// Longest entry texts, so that a buffer sized for count entries holds them.
constexpr size_t kMainEntryChars = 640;
constexpr size_t kAllEntryChars = 200;
constexpr size_t kTransEntryChars = 448;

// Only the first s_wtrace_range_count slots are live and they stay packed. Each range is
// half-open, lo included and hi excluded. Any change to the table or the count must be followed by
// ranges_changed(), or the store feed keeps working from the old set.
TraceRange s_wtrace_ranges[kWtraceRangeMax];
int s_wtrace_range_count = 0;

// Null until debug_wtrace_start() allocates it, and still null if that fails, so users of the ring
// test it first.
WriteTraceEntry* s_wtrace = nullptr;
// Stores recorded since the last clear, and also the number the next one gets. It moves and is
// reset together with the head, which is the next slot to write; the dumps rely on the two
// agreeing.
uint64_t s_wtrace_seq = 0;
uint32_t s_wtrace_head = 0;

WriteAllEntry* s_wtrace_all = nullptr;
uint64_t s_wtrace_all_seq = 0;
uint32_t s_wtrace_all_head = 0;

WriteTransEntry* s_wtrace_trans = nullptr;
uint64_t s_wtrace_trans_seq = 0;
uint32_t s_wtrace_trans_range_count = 0;

// Tests only the address at which the store begins. With the range 0x7514 to 0x7518, a store at
// 0x7514 matches and one at 0x7518 does not. A range with lo at or above hi matches nothing.
bool in_ranges(uint32_t addr) {
  for (int i = 0; i < s_wtrace_range_count; i++) {
    if (addr >= s_wtrace_ranges[i].lo && addr < s_wtrace_ranges[i].hi) return true;
  }
  return false;
}

// A table with ranges in it needs the bus's RAM store feeds, for the RAM
// pages its ranges touch (physical RAM and its mirrors below 8 MiB).
void ranges_changed() {
  constexpr uint32_t kRamBytes = 2u * 1024 * 1024;
  constexpr uint32_t kRamWindowEnd = 0x00800000;
  // The page set is rebuilt from the whole table each time, so pages of a removed range drop out
  // unless another range still touches them.
  uint32_t pages[kStoreFeedPageWords] = {};
  for (int i = 0; i < s_wtrace_range_count; i++) {
    const uint32_t lo = s_wtrace_ranges[i].lo;
    const uint32_t hi = s_wtrace_ranges[i].hi < kRamWindowEnd ? s_wtrace_ranges[i].hi : kRamWindowEnd;
    // Skips empty and inverted ranges and those that begin at or above 8 MiB. They add no page,
    // but still count towards arming the feed below.
    if (lo >= hi) continue;
    // 2 MiB of addresses already reach every RAM page through the mirrors, so a longer walk would
    // only set the same bits again.
    const uint32_t span = hi - lo >= kRamBytes ? kRamBytes : hi - lo;
    // Starts at the page boundary at or below lo, so that a range beginning in mid-page still
    // marks its first page.
    for (uint32_t a = lo & ~((1u << kStoreFeedPageShift) - 1); a < lo + span; a += 1u << kStoreFeedPageShift) {
      // Folds a mirror onto physical RAM: 0x00207514 becomes 0x00007514 before the shift.
      const uint32_t page = (a & (kRamBytes - 1)) >> kStoreFeedPageShift;
      // One bit per page in 32-bit words: page 37 is bit 5 of word 1.
      pages[page >> 5] |= 1u << (page & 31);
    }
  }
  // The pages are handed over before the feed is armed, so arming never works with the set of the
  // previous table.
  ram_store_feed_set_trace_pages(pages);
  ram_store_feed_arm(kStoreFeedWriteTrace, s_wtrace_range_count > 0);
}

// Fills everything except seq, which stays 0 until the caller assigns it. The registers are those
// of the moment of the store.
void fill_entry(WriteTraceEntry* e, uint32_t addr, uint32_t old, uint32_t value, uint32_t width) {
  memset(e, 0, sizeof *e);
  e->addr = addr;
  e->old = old;
  e->new_value = value;
  e->func = g_debug_current_func_addr;
  e->pc = g_debug_last_store_pc;
  e->frame = (uint32_t)s_frame_count;
  e->w = (uint8_t)width;
  // -1 marks a store made while no DMA transfer was executing; otherwise this is the channel being
  // run.
  e->dma_ch = g_dma_exec_depth > 0 ? (int8_t)g_dma_cur_ch : (int8_t)-1;
  const CPUState* c = debug_cpu_ptr;
  // Without a CPU state the register fields keep the zeros from the memset, while address, values,
  // pc and frame are still valid.
  if (!c) return;
  const uint32_t* r = c->gpr;
  // Indexes follow the MIPS register numbering: 31 is ra, 29 sp, 2-3 v0-v1, 4-7 a0-a3, 8-9 t0-t1
  // and 16-21 s0-s5.
  e->ra = r[31];
  e->cpu_pc = c->pc;
  e->sp = r[29];
  e->v0 = r[2], e->v1 = r[3];
  e->a0 = r[4], e->a1 = r[5], e->a2 = r[6], e->a3 = r[7];
  e->t0 = r[8], e->t1 = r[9];
  e->s0 = r[16], e->s1 = r[17], e->s2 = r[18], e->s3 = r[19], e->s4 = r[20], e->s5 = r[21];
}

// The write check behind the bus's feed: every store of 1, 2 or 4 bytes to
// RAM or the scratchpad, before it lands.
void write_check(uint32_t addr, uint32_t old, uint32_t value, uint32_t width) {
  // Runs for each store fed here, so stores outside the ranges leave before an entry is built.
  if (s_wtrace_range_count == 0 || !in_ranges(addr)) return;
  // Built once on the stack; all the traces below take their fields from this one entry and so
  // agree on pc, ra and frame.
  WriteTraceEntry e;
  fill_entry(&e, addr, old, value, width);
  if (s_wtrace) {
    // Numbered before wtrace_boot_note() sees the entry, so the boot trace gets the main ring's
    // sequence number, or 0 when that ring was not allocated.
    e.seq = s_wtrace_seq++;
    s_wtrace[s_wtrace_head] = e;
    s_wtrace_head = (s_wtrace_head + 1) % kWtraceRingSize;
  }
  wtrace_boot_note(e);
  if (s_wtrace_all) {
    // Has its own counter, so after a reset of one ring the same store carries different numbers
    // in the two.
    s_wtrace_all[s_wtrace_all_head] =
        WriteAllEntry{s_wtrace_all_seq++, addr, value, e.pc, e.ra, e.frame, (uint8_t)width};
    s_wtrace_all_head = (s_wtrace_all_head + 1) % kWtraceAllSize;
  }
  // Stores that leave the value as it was are dropped here and use up no transition number.
  if (s_wtrace_trans && old != value) {
    const uint64_t seq = s_wtrace_trans_seq++;
    // The slot must come from seq alone, because cmd_wtrace_trans_dump() finds entries by the same
    // modulo.
    s_wtrace_trans[seq % kWtraceTransSize] =
        WriteTransEntry{seq,  addr, old,  value, e.pc, e.func, e.ra,
                        e.sp, e.s0, e.s1, e.s2,  e.s3, diag_guest_word(e.sp + 0x20),
                        diag_guest_word(e.sp + 0x40), e.frame, (uint8_t)width};
  }
}

// Keeps a ring that already exists, so a second start reuses the memory. Its old entries are not
// erased; resetting the counters is what hides them. Returns null when the mapping fails.
template <typename T>
T* alloc_store(T* p, uint32_t n) {
  return p ? p : static_cast<T*>(trace_store_alloc(sizeof(T) * n));
}

// "available", the oldest sequence still held and the newest one.
struct RingSpan {
  uint64_t available, oldest, newest;
};
// With capacity 4, a total of 10 gives available 4, oldest 6, newest 9, and a total of 3 gives 3,
// 0, 2. An empty ring and a ring with one entry both report 0 for oldest and newest, so only
// available or the total tells them apart.
RingSpan ring_span(uint64_t total, uint64_t capacity) {
  return {total < capacity ? total : capacity, total < capacity ? 0 : total - capacity, total ? total - 1 : 0};
}

// The listing keys every write dump reads.
struct DumpKeys {
  // The defaults select everything below the top address. addr_hi is exclusive, whereas frame_hi
  // is inclusive and a negative frame bound means no bound. The 64-bit frame bounds let the
  // unsigned frame numbers be compared without wrapping.
  uint32_t addr_lo = 0, addr_hi = 0xFFFFFFFFu;
  int64_t frame_lo = -1, frame_hi = -1;
  int count = 256;
  bool newest = false;
};

// Reads the address bounds, count (default 256, 1..max) and "newest";
// false after answering a malformed address.
bool read_dump_keys(int id, const char* req, int max, DumpKeys* k) {
  // A negative result means the error reply is already sent, so the caller must just return. A
  // missing key gives 0 and leaves the default in place.
  if (trace_key_phys(id, req, "addr_lo", &k->addr_lo) < 0) return false;
  if (trace_key_phys(id, req, "addr_hi", &k->addr_hi) < 0) return false;
  // The lower limit of 1 matters beyond the listing: the count is later cast to an unsigned size
  // to work out the text buffer.
  k->count = trace_clamp(json_get_int(req, "count", 256), 1, max);
  k->newest = json_get_int(req, "newest", 0) != 0;
  return true;
}

// Both ends are included: frame_lo 100 with frame_hi 100 selects exactly frame 100.
bool frame_within(const DumpKeys& k, uint32_t frame) {
  return (k.frame_lo < 0 || frame >= k.frame_lo) && (k.frame_hi < 0 || frame <= k.frame_hi);
}

// Walks a ring with a head (main and all-writes rings) in the listing's
// order: at most `available` slots, stopping after count printed entries or
// when the text has no room for another; print returns 1 when it printed.
template <typename T, typename Print>
int walk_headed_ring(const T* ring, uint32_t capacity, uint64_t total, uint32_t head, const DumpKeys& k,
                     DebugText* t, size_t entry_chars, Print print) {
  const uint64_t available = ring_span(total, capacity).available;
  // Until the ring has filled, the oldest entry is in slot 0; after that it is in the slot about
  // to be overwritten, the head.
  const uint32_t start = total < capacity ? 0 : head;
  int emitted = 0;
  // Only printed entries count towards the limit, so a narrow filter may walk the whole ring to
  // find its matches.
  for (uint64_t i = 0; i < available && emitted < k.count; i++) {
    if (!trace_text_room(*t, entry_chars)) break;
    // Capacity is added before subtracting to keep the unsigned sum from going below zero. With
    // head 2 and capacity 8, the newest-first order is slot 1, 0, 7, 6.
    const uint32_t slot = k.newest ? (uint32_t)((head + capacity - 1 - i % capacity) % capacity)
                                   : (uint32_t)((start + i) % capacity);
    // The separator depends on what was printed, not on i, since the first slots visited may have
    // been filtered out.
    emitted += print(ring[slot], emitted == 0);
  }
  return emitted;
}

}  // namespace

// --- Shared helpers ---------------------------------------------------------

void* trace_store_alloc(size_t bytes) {
  // Fresh anonymous pages read as zero and take physical memory only when touched. Failure is
  // reported as MAP_FAILED, turned into null here so that callers can use a plain pointer test.
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void trace_store_zero(void* p, size_t bytes) {
  // The reset commands call this without checking whether their ring was ever allocated.
  if (!p) return;
  // Private anonymous pages read as zero again once handed back.
  if (madvise(p, bytes, MADV_DONTNEED) != 0) memset(p, 0, bytes);
}

// Room for count entries plus 512 bytes for the text around them, at most 60 MiB. For 256 main
// entries that is 256 * 640 + 512 = 164352 bytes.
size_t trace_text_cap(int count, size_t entry_chars) {
  constexpr size_t kMax = 60u << 20;
  const size_t want = (size_t)count * entry_chars + 512;
  return want < kMax ? want : kMax;
}

// Keeps 256 bytes in reserve beyond the next entry, so a listing cut short for lack of room can
// still be closed with its final bracket and count.
int trace_text_room(const DebugText& t, size_t entry_chars) { return t.len + entry_chars + 256 <= t.cap; }

// Returns 1 with the address in out, 0 when the key is absent and out is untouched, or -1 once an
// error has been sent. The top three bits are masked off, so 0x80097420 and 0xA0097420 both become
// 0x00097420.
int trace_key_phys(int id, const char* req, const char* key, uint32_t* out) {
  uint32_t v;
  const int got = debug_get_hex(req, key, &v);
  if (got == 0) return 0;
  if (got < 0) {
    char text[64];
    snprintf(text, sizeof text, "invalid %s", key);
    debug_send_error(id, text);
    return -1;
  }
  *out = v & 0x1FFFFFFFu;
  return 1;
}

void debug_wtrace_start(void) {
  s_wtrace = alloc_store(s_wtrace, kWtraceRingSize);
  s_wtrace_seq = 0;
  s_wtrace_head = 0;
  s_wtrace_all = alloc_store(s_wtrace_all, kWtraceAllSize);
  // Counters go back to zero even when the ring memory was kept from an earlier start, which makes
  // its old contents unreachable.
  s_wtrace_all_seq = 0;
  s_wtrace_all_head = 0;
  s_wtrace_trans = alloc_store(s_wtrace_trans, kWtraceTransSize);
  s_wtrace_trans_seq = 0;
  s_wtrace_trans_range_count = 1;
  wtrace_boot_start();
  // Copies over the front of the table; the count set next has to match, as slots beyond it are
  // ignored.
  memcpy(s_wtrace_ranges, kDefaultRanges, sizeof kDefaultRanges);
  s_wtrace_range_count = (int)(sizeof kDefaultRanges / sizeof kDefaultRanges[0]);
  ranges_changed();
  // Installed last, once the rings, counters and ranges are ready for the first store.
  g_diag_hooks.trace_write_check = write_check;
}

// --- Range table ------------------------------------------------------------

void cmd_wtrace_add(int id, const char* req) {
  if (s_wtrace_range_count >= (int)kWtraceRangeMax) return debug_send_error(id, "range table full (64 ranges)");
  uint32_t lo = 0, hi = 0;
  // The helper answers a missing or bad key itself. Both keys are read before the table is
  // touched, so a refused request leaves it unchanged.
  if (!debug_require_hex(id, req, "lo", &lo) || !debug_require_hex(id, req, "hi", &hi)) return;
  // Reduced to physical form like the dump keys, so a range given as 0x80007514 is stored as
  // 0x00007514.
  lo &= 0x1FFFFFFFu;
  hi &= 0x1FFFFFFFu;
  // New ranges go at the end, so the slot reported is the index that cmd_wtrace_del() takes.
  const int slot = s_wtrace_range_count++;
  s_wtrace_ranges[slot] = TraceRange{lo, hi};
  ranges_changed();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

// Later ranges move down by one, so slot numbers change: after deleting slot 1 of four, the former
// slots 2 and 3 are 1 and 2. List the ranges again before deleting another.
void cmd_wtrace_del(int id, const char* req) {
  const int slot = json_get_int(req, "slot", -1);
  if (slot < 0 || slot >= s_wtrace_range_count) return debug_send_error(id, "invalid slot");
  // Source and destination overlap, which memmove allows. For the last slot the length is 0.
  memmove(&s_wtrace_ranges[slot], &s_wtrace_ranges[slot + 1],
          sizeof(TraceRange) * (size_t)(s_wtrace_range_count - slot - 1));
  s_wtrace_range_count--;
  ranges_changed();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Replaces the whole table with a single range rather than adding one; equal bounds leave it empty
// and disarm the feed.
void cmd_wtrace_range(int id, const char* req) {
  uint32_t lo = 0, hi = 0;
  if (!debug_require_hex(id, req, "lo", &lo) || !debug_require_hex(id, req, "hi", &hi)) return;
  lo &= 0x1FFFFFFFu;
  hi &= 0x1FFFFFFFu;
  s_wtrace_ranges[0] = TraceRange{lo, hi};
  s_wtrace_range_count = lo != hi ? 1 : 0;
  ranges_changed();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void cmd_wtrace_ranges(int id, const char*) {
  DebugText t;
  // 64 bytes per range suffice: the longest entry, with its comma and a two-digit slot, takes 48.
  if (!debug_text_open(id, &t, (size_t)s_wtrace_range_count * 64 + 128, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_wtrace_range_count);
  for (int i = 0; i < s_wtrace_range_count; i++) {
    t.add("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, s_wtrace_ranges[i].lo,
          s_wtrace_ranges[i].hi);
  }
  t.add("]}");
  debug_text_send(&t);
}

void cmd_wtrace_disarm_all(int id, const char*) {
  // Dropping the count is enough to empty the table. Recorded entries stay in the rings and can
  // still be dumped.
  s_wtrace_range_count = 0;
  ranges_changed();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// --- Main write ring ----------------------------------------------------------

void cmd_wtrace_clear(int id, const char*) {
  // Numbering restarts at 0, so sequence numbers noted before a clear no longer identify the same
  // stores. The ranges stay armed.
  s_wtrace_seq = 0;
  s_wtrace_head = 0;
  trace_store_zero(s_wtrace, sizeof(WriteTraceEntry) * kWtraceRingSize);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_wtrace_stats(int id, const char*) {
  // Uses only the counter, so it also answers when the ring was not allocated.
  const RingSpan s = ring_span(s_wtrace_seq, kWtraceRingSize);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%d}",
      id, (unsigned long long)s_wtrace_seq, (unsigned)kWtraceRingSize, (unsigned long long)s.oldest,
      (unsigned long long)s.newest, s_wtrace_range_count);
}

void cmd_wtrace_dump(int id, const char* req) {
  if (!s_wtrace) return debug_send_error(id, "trace not initialized");
  DumpKeys k;
  if (!read_dump_keys(id, req, 2048, &k)) return;
  // Only this dump reads the frame bounds; the two others filter by address alone.
  k.frame_lo = json_get_int(req, "frame_lo", -1);
  k.frame_hi = json_get_int(req, "frame_hi", -1);
  DebugText t;
  if (!debug_text_open(id, &t, trace_text_cap(k.count, kMainEntryChars), "oom")) return;
  // Taken once, so that the header and the walk describe the same state of the ring.
  const uint64_t total = s_wtrace_seq;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)ring_span(total, kWtraceRingSize).available);
  const int emitted = walk_headed_ring(
      s_wtrace, kWtraceRingSize, total, s_wtrace_head, k, &t, kMainEntryChars,
      [&](const WriteTraceEntry& e, bool first) {
        // Returning 0 tells the walk that nothing was printed, so the entry uses neither the count
        // nor a comma.
        if (e.addr < k.addr_lo || e.addr >= k.addr_hi || !frame_within(k, e.frame)) return 0;
        t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
              "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
              "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
              "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
              "\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"frame\":%u,\"w\":%u,\"dma_ch\":%d}",
              first ? "" : ",", (unsigned long long)e.seq, e.addr, e.old, e.new_value, e.ra, e.func, e.pc,
              e.cpu_pc, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.s0, e.s1, e.s2, e.s3, e.s4, e.s5,
              e.frame, (unsigned)e.w, (int)e.dma_ch);
        return 1;
      });
  // The number printed is known only now, so it follows the list. It can be below the count asked
  // for, through filtering or lack of room.
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

// --- All-writes ring ----------------------------------------------------------

void cmd_wtrace_all_reset(int id, const char*) {
  // Affects this ring alone; the main and transition rings keep their entries and numbering.
  s_wtrace_all_seq = 0;
  s_wtrace_all_head = 0;
  trace_store_zero(s_wtrace_all, sizeof(WriteAllEntry) * kWtraceAllSize);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_wtrace_all_stats(int id, const char*) {
  const RingSpan s = ring_span(s_wtrace_all_seq, kWtraceAllSize);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"oldest_seq\":%llu,\"newest_seq\":%llu}", id,
      (unsigned long long)s_wtrace_all_seq, (unsigned)kWtraceAllSize, (unsigned long long)s.oldest,
      (unsigned long long)s.newest);
}

void cmd_wtrace_all_dump(int id, const char* req) {
  if (!s_wtrace_all) return debug_send_error(id, "wtrace_all not initialized");
  DumpKeys k;
  if (!read_dump_keys(id, req, 2048, &k)) return;
  DebugText t;
  if (!debug_text_open(id, &t, trace_text_cap(k.count, kAllEntryChars), "oom")) return;
  const uint64_t total = s_wtrace_all_seq;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)ring_span(total, kWtraceAllSize).available);
  const int emitted = walk_headed_ring(
      s_wtrace_all, kWtraceAllSize, total, s_wtrace_all_head, k, &t, kAllEntryChars,
      [&](const WriteAllEntry& e, bool first) {
        if (e.addr < k.addr_lo || e.addr >= k.addr_hi) return 0;
        t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
              "\"frame\":%u,\"w\":%u}",
              first ? "" : ",", (unsigned long long)e.seq, e.addr, e.new_value, e.pc, e.ra, e.frame, (unsigned)e.w);
        return 1;
      });
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

// --- Transition ring ----------------------------------------------------------

void cmd_wtrace_trans_reset(int id, const char*) {
  // Clearing the counter also puts the next write at slot 0, as the slot is derived from it.
  s_wtrace_trans_seq = 0;
  trace_store_zero(s_wtrace_trans, sizeof(WriteTransEntry) * kWtraceTransSize);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_wtrace_trans_stats(int id, const char*) {
  const RingSpan s = ring_span(s_wtrace_trans_seq, kWtraceTransSize);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%u}",
      id, (unsigned long long)s_wtrace_trans_seq, (unsigned)kWtraceTransSize, (unsigned long long)s.oldest,
      (unsigned long long)s.newest, s_wtrace_trans_range_count);
}

void cmd_wtrace_trans_dump(int id, const char* req) {
  if (!s_wtrace_trans) return debug_send_error(id, "wtrace_trans not initialized");
  DumpKeys k;
  if (!read_dump_keys(id, req, 2048, &k)) return;
  const uint64_t total = s_wtrace_trans_seq;
  // Equals the oldest sequence still held, and 0 for an empty ring. total itself is one past the
  // newest.
  const uint64_t oldest = total - ring_span(total, kWtraceTransSize).available;
  uint64_t seq_lo = oldest;
  trace_key_u64(req, "seq_lo", &seq_lo);
  if (debug_key_refused(id)) return;
  // Overwritten entries are skipped and a start past the end becomes total. With total 100, seq_lo
  // 150 turns into 100 and gives an empty list instead of an unsigned wrap in the length below.
  if (seq_lo < oldest) seq_lo = oldest;
  if (seq_lo > total) seq_lo = total;
  DebugText t;
  if (!debug_text_open(id, &t, trace_text_cap(k.count, kTransEntryChars), "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)(total - oldest));
  int emitted = 0;
  // Newest-first ignores seq_lo and may go back to the oldest entry. Oldest-first starts at
  // seq_lo, so a client can continue a listing from the last seq it received plus one.
  const uint64_t n = k.newest ? total - oldest : total - seq_lo;
  for (uint64_t i = 0; i < n && emitted < k.count; i++) {
    if (!trace_text_room(t, kTransEntryChars)) break;
    const uint64_t seq = k.newest ? total - 1 - i : seq_lo + i;
    const WriteTransEntry& e = s_wtrace_trans[seq % kWtraceTransSize];
    if (e.addr < k.addr_lo || e.addr >= k.addr_hi) continue;
    t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
          "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
          "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
          emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.old, e.new_value, e.pc, e.func, e.ra, e.sp,
          e.s0, e.s1, e.s2, e.s3, e.stk20, e.stk40, e.frame, (unsigned)e.w);
    // Counts printed entries only, and also decides whether the next one needs a comma.
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

// The freeze dumps' views of the two rings with a head: the newest
// min(total, capacity, count) entries, oldest first, read entry by entry
// while the emulation thread may still be storing.
namespace {

template <typename Entry, typename Print>
void export_headed_ring(FreezeDumpFile* f, const Entry* ring, uint64_t total, uint32_t head, uint32_t capacity,
                        uint32_t count, Print print) {
  uint64_t n = total < capacity ? total : capacity;
  if (count < n) n = count;
  freeze_dump_put(f, "[");
  // A ring that was not allocated still yields a valid empty list.
  if (ring) {
    // Steps back n slots from the head: head 5, capacity 8 and n 3 give slots 2, 3, 4. When n
    // equals the capacity the remainder is 0 and the walk starts at the head, the oldest slot.
    const uint32_t start = (uint32_t)((head + capacity - n % capacity) % capacity);
    for (uint64_t i = 0; i < n; ++i) {
      Entry e;
      // print gets this local copy and never the live slot, so a store arriving during formatting
      // can't alter the text.
      diag_relaxed_copy(&e, &ring[(start + i) % capacity], sizeof e);
      print(i == 0 ? "" : ",", e);
    }
  }
  freeze_dump_put(f, "]");
}

}  // namespace

void debug_server_freeze_dump_wtrace_all_json(FreezeDumpFile* f, uint32_t count) {
  if (!f) return;
  // Pointer, counter and head are each read once, as arguments, so the export keeps to one set of
  // bounds however many stores arrive meanwhile.
  export_headed_ring(f, diag_relaxed(s_wtrace_all), diag_relaxed(s_wtrace_all_seq), diag_relaxed(s_wtrace_all_head),
                     kWtraceAllSize, count, [f](const char* sep, const WriteAllEntry& e) {
                       freeze_dump_printf(f,
                                          "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
                                          "\"ra\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                                          sep, (unsigned long long)e.seq, e.addr, e.new_value, e.pc, e.ra, e.frame, e.w);
                     });
}

// Writes the main ring with fewer fields than cmd_wtrace_dump(): s0 to s5 and dma_ch are left out,
// and no address or frame filter applies.
void debug_server_freeze_dump_wtrace_json(FreezeDumpFile* f, uint32_t count) {
  if (!f) return;
  export_headed_ring(f, diag_relaxed(s_wtrace), diag_relaxed(s_wtrace_seq), diag_relaxed(s_wtrace_head),
                     kWtraceRingSize, count, [f](const char* sep, const WriteTraceEntry& e) {
                       freeze_dump_printf(
                           f,
                           "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\","
                           "\"ra\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                           "\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
                           "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
                           "\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                           sep, (unsigned long long)e.seq, e.addr, e.old, e.new_value, e.ra, e.func, e.pc, e.cpu_pc,
                           e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.frame, e.w);
                     });
}
