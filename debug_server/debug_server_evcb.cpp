// Snapshots of the BIOS event control blocks (EvCBs): the snapshot ring the
// server allocates when it starts, and the commands that take a snapshot
// from guest memory and list the ring.
#include <cstdint>
#include <cstdlib>

#include "core/cpu_state.h"
#include "core/frame_count.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"

namespace {

// Keeps every EvCB snapshot in one form, EvcbSnapshot, and turns it into JSON through one writer,
// whether it was just read from guest memory or sits in the ring. debug_evcb_start has to run
// before the ring can be listed, while a snapshot on request needs only the CPU pointer and leaves
// the ring alone. A record's slot is its sequence number modulo 4096, so s_evcb_ring_seq decides
// which slots are listed.
constexpr uint32_t kEvcbRingSize = 4096;
constexpr uint32_t kEvcbMaxEntries = 32;
// Distance between two guest blocks: seven words of 4 bytes, the same layout as EvcbEntry.
constexpr uint32_t kEvcbBytes = 28;
constexpr uint32_t kRamBytes = 0x200000;
// The BIOS's pointer to its EvCB table and the table's size in bytes.
constexpr uint32_t kEvcbTablePtr = 0x120;
constexpr uint32_t kEvcbTableSize = 0x124;

// Seven words of one guest EvCB; the first five are shown.
struct EvcbEntry {
  uint32_t evclass, status, spec, mode, fhandler;
  uint32_t unused[2];
};

struct EvcbSnapshot {
  uint64_t seq;
  uint64_t fn_entry_seq;
  uint32_t tag;  // 0 entry, otherwise exit
  uint32_t evcb_base;
  uint32_t evcb_total_bytes;
  uint32_t entry_count;
  uint32_t a0, a1, v0;
  uint32_t counter_7514;
  uint32_t flag_755A;
  uint32_t flag_75C0;
  uint32_t frame;
  EvcbEntry entries[kEvcbMaxEntries];
};

EvcbSnapshot* s_evcb_ring = nullptr;
uint64_t s_evcb_ring_seq = 0;
uint64_t s_evcb_ring_entry_count = 0;
uint64_t s_evcb_ring_exit_count = 0;
uint64_t s_evcb_unwound_count = 0;
int32_t s_evcb_pending_active = 0;

// A little-endian guest word read byte by byte, so no alignment or device
// side effect of a word access applies.
uint32_t guest_word(uint32_t addr) {
  uint32_t v = 0;
  // The lowest address gives the low bits: bytes 78 56 34 12 become 0x12345678. The mask keeps
  // anything above the low 8 bits of a read out of the neighbouring bytes.
  for (uint32_t i = 0; i < 4; ++i) v |= (psx_read_byte(addr + i) & 0xFFu) << (8 * i);
  return v;
}

void emit_evcb_snapshot_json(const EvcbSnapshot& s) {
  debug_server_send_fmt("{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\","
                        "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                        "\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\","
                        "\"frame\":%u,\"entries\":[",
                        (unsigned long long)s.seq, (unsigned long long)s.fn_entry_seq, s.tag ? "exit" : "entry",
                        s.evcb_base, s.evcb_total_bytes, s.entry_count, s.a0, s.a1, s.v0, s.counter_7514,
                        s.flag_755A, s.flag_75C0, s.frame);
  // Capped here as well, because the index runs over a fixed array of 32 whatever count the
  // snapshot carries.
  const uint32_t n = s.entry_count < kEvcbMaxEntries ? s.entry_count : kEvcbMaxEntries;
  for (uint32_t i = 0; i < n; ++i) {
    if (i) debug_server_send_line(",");
    const EvcbEntry& e = s.entries[i];
    debug_server_send_fmt("{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\","
                          "\"mode\":\"0x%08X\",\"fhandler\":\"0x%08X\"}",
                          i, e.evclass, e.status, e.spec, e.mode, e.fhandler);
  }
  debug_server_send_line("]}");
}

}  // namespace

void debug_evcb_start(void) {
  // A second call keeps the ring and its records. If calloc fails the pointer stays null, and
  // cmd_evcb_walk_dump answers with an error.
  if (!s_evcb_ring) s_evcb_ring = static_cast<EvcbSnapshot*>(calloc(kEvcbRingSize, sizeof(EvcbSnapshot)));
}

void cmd_evcb_snapshot(int id, const char*) {
  const CPUState* cpu = debug_cpu_ptr;
  if (!cpu) return debug_send_error(id, "no cpu ptr");
  // Zeroed first, so the two unused words, and blocks the loop below does not reach, are zero
  // instead of stack contents.
  EvcbSnapshot s{};
  // All ones marks a snapshot that has no place in the ring's numbering; it is printed as
  // 18446744073709551615.
  s.seq = ~0ull;
  s.fn_entry_seq = ~0ull;
  s.tag = 0;
  s.evcb_base = guest_word(kEvcbTablePtr);
  // A size that is no multiple of 28 is rounded down below: 100 bytes give 3 blocks.
  s.evcb_total_bytes = guest_word(kEvcbTableSize);
  s.counter_7514 = guest_word(0x7514);
  s.flag_755A = psx_read_byte(0x755A) & 0xFFu;
  s.flag_75C0 = guest_word(0x75C0);
  // By the MIPS register convention, 4 and 5 are a0 and a1, and 2 is v0.
  s.a0 = cpu->gpr[4];
  s.a1 = cpu->gpr[5];
  s.v0 = cpu->gpr[2];
  s.frame = (uint32_t)s_frame_count;
  // 924 bytes (33 blocks) or more: the snapshot holds the first 32.
  s.entry_count = s.evcb_total_bytes > 923 ? kEvcbMaxEntries : s.evcb_total_bytes / kEvcbBytes;
  // Drops the segment bits and keeps the offset into the 2 MB of RAM: 0xA000E028 becomes
  // 0x0000E028. The answer still shows the pointer as the guest stored it.
  const uint32_t base = s.evcb_base & 0x1FFFFFu;
  for (uint32_t i = 0; i < s.entry_count; ++i) {
    const uint32_t at = base + kEvcbBytes * i;
    // entry_count is not lowered here, so the blocks that were not read are still listed, as
    // zeros.
    if (at + kEvcbBytes > kRamBytes) break;  // the rest would pass the end of RAM
    EvcbEntry& e = s.entries[i];
    e.evclass = guest_word(at);
    e.status = guest_word(at + 4);
    e.spec = guest_word(at + 8);
    e.mode = guest_word(at + 12);
    e.fhandler = guest_word(at + 16);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
  emit_evcb_snapshot_json(s);
  debug_server_send_line("}\n");
}

void cmd_evcb_walk_dump(int id, const char* req) {
  if (!s_evcb_ring) return debug_send_error(id, "evcb ring not allocated");
  int count = json_get_int(req, "count", 8);
  count = count < 1 ? 1 : count > (int)kEvcbRingSize ? (int)kEvcbRingSize : count;
  const uint64_t total = s_evcb_ring_seq;
  uint64_t shown = total < kEvcbRingSize ? total : kEvcbRingSize;
  // With a total of 10 and a count of 8, shown is 8 and the loop lists sequence numbers 2 to 9,
  // oldest first.
  if (shown > (uint64_t)count) shown = (uint64_t)count;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                        "\"shown\":%d,\"snapshots\":[",
                        id, (unsigned long long)total, (unsigned long long)s_evcb_ring_entry_count,
                        (unsigned long long)s_evcb_ring_exit_count, (int)shown);
  for (uint64_t seq = total - shown; seq < total; ++seq) {
    if (seq != total - shown) debug_server_send_line(",");
    emit_evcb_snapshot_json(s_evcb_ring[seq % kEvcbRingSize]);
  }
  debug_server_send_line("]}\n");
}

void cmd_evcb_walk_stats(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                        "\"unwound_count\":%llu,\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}\n",
                        id, (unsigned long long)s_evcb_ring_seq, (unsigned long long)s_evcb_ring_entry_count,
                        (unsigned long long)s_evcb_ring_exit_count, (unsigned long long)s_evcb_unwound_count,
                        s_evcb_pending_active, (int)kEvcbRingSize, (int)kEvcbMaxEntries);
}
