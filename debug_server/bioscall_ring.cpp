// The BIOS-call ring and its count table: static arrays, so recording a call
// allocates nothing and probes at most every count slot once.
#include "debug_server/bioscall_ring.h"

#include "core/dispatch.h"
#include "core/frame_count.h"
#include "core/interrupt_check.h"

static BiosCallRecord s_bioscall_ring[kBiosCallRingSize];
static uint64_t s_bioscall_seq = 0;
static BiosCallCount s_bioscall_unique[kBiosCallUniqueSlots];
static int32_t s_bioscall_unique_count = 0;

// Linear probing from a hash of the pair. For table 0xA0 and index 1 the hash is 0x9E377999, whose
// remainder by 2,048 is slot 409; a collision moves on to 410, wrapping after 2,047.
static void count_pair(uint32_t table, uint32_t index) {
  const uint32_t h = (index * 0x9E3779B1u) ^ (table >> 2);
  for (uint32_t probe = 0; probe < kBiosCallUniqueSlots; ++probe) {
    BiosCallCount& slot = s_bioscall_unique[(h + probe) % kBiosCallUniqueSlots];
    // An empty slot proves the pair is new, because slots are never emptied and an earlier insert
    // would have stopped here. Clearing single slots would break this.
    if (slot.count == 0) {
      slot.table = table;
      slot.index = index;
      slot.count = 1;
      ++s_bioscall_unique_count;
      return;
    }
    if (slot.table == table && slot.index == index) {
      ++slot.count;
      return;
    }
  }
}

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra) {
  // The counter is both the next sequence number and the total. Call 65,536 reuses slot 0, so
  // readers must stay within the newest 65,536.
  const uint64_t seq = s_bioscall_seq++;
  BiosCallRecord& r = s_bioscall_ring[seq % kBiosCallRingSize];
  r.seq = seq;
  r.table = table;
  r.index = index;
  r.func = func;
  r.a0 = a0;
  r.a1 = a1;
  r.a2 = a2;
  r.a3 = a3;
  r.ra = ra;
  r.current_func = g_debug_current_func_addr;
  r.frame = (uint32_t)s_frame_count;
  r.in_exc = psx_get_in_exception() ? 1 : 0;
  count_pair(table, index);
}

uint64_t bioscall_total(void) { return s_bioscall_seq; }
int32_t bioscall_unique_count(void) { return s_bioscall_unique_count; }
const BiosCallRecord* bioscall_slot(uint64_t seq) { return &s_bioscall_ring[seq % kBiosCallRingSize]; }
const BiosCallCount* bioscall_count_slot(uint32_t i) { return &s_bioscall_unique[i % kBiosCallUniqueSlots]; }
