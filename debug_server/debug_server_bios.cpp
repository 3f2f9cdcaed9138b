// Commands about the BIOS: the server's BIOS-call ring, the core's
// high-level-emulation call ring and the descriptor of the BIOS image in use.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/bios_hle.h"
#include "core/memory.h"
#include "core/psx_bios_backend.h"
#include "debug_server/bioscall_ring.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"

namespace {

constexpr size_t kBioscallTextBytes = 2u << 20;
// Both bioscall limits are tested before an entry is added. They lie 256 and 512 bytes below the 2
// MiB text size, which leaves room for the last entry begun and for the closing brackets.
constexpr size_t kBioscallCountsLimit = 2096896;
constexpr size_t kBioscallTailLimit = 2096640;
constexpr size_t kHleTextBytes = 8u << 20;
// Lies 512 bytes below the 8 MiB text size, for the last entry and the closing with its truncated
// flag.
constexpr size_t kHleTextLimit = 8388096;

// The filters of bioscall_dump: a function number (when 0 or more) and a
// table (when given).
struct BioscallFilter {
  int index;
  bool has_table;
  uint32_t table;
  // Both conditions must hold, and a filter that was not given passes everything. A negative index
  // counts as not given.
  bool matches(uint32_t t, uint32_t i) const {
    return (index < 0 || i == (uint32_t)index) && (!has_table || t == table);
  }
};

}  // namespace

// Without a positive tail the answer lists the per-pair counts; with one it lists the newest
// recorded calls. The same filter applies to both forms.
void cmd_bioscall_dump(int id, const char* req) {
  const int tail = json_get_int(req, "tail", 0);
  BioscallFilter filter{json_get_int(req, "index", -1), false, 0};
  uint64_t table = 0;
  const int got = debug_get_u64(req, "table", &table);
  // The table is read as 64 bits so that a value above 32 bits is refused instead of being cut to
  // a different table. The check comes before the text is opened, so this early return leaves no
  // buffer behind.
  if (got < 0 || table > 0xFFFFFFFFu) return debug_send_error(id, "invalid table");
  filter.has_table = got > 0;
  filter.table = (uint32_t)table;
  DebugText t;
  if (!debug_text_open(id, &t, kBioscallTextBytes, "oom")) return;
  const uint64_t total = bioscall_total();
  int emitted = 0;
  if (tail < 1) {
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id, (unsigned long long)total,
          bioscall_unique_count());
    // Walks the hash table in slot order, so the counts come out sorted neither by table nor by
    // frequency.
    for (uint32_t i = 0; i < kBiosCallUniqueSlots && t.len <= kBioscallCountsLimit; ++i) {
      const BiosCallCount& c = *bioscall_count_slot(i);
      if (c.count == 0 || !filter.matches(c.table, c.index)) continue;
      t.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", emitted++ ? "," : "", c.table, c.index,
            (unsigned long long)c.count);
    }
  } else {
    // The range is cut first to the calls made, then to the ring size. With 70,000 calls and a
    // tail of 100,000, shown becomes 70,000, then 65,536, and the listing starts at sequence
    // 4,464.
    uint64_t shown = (uint64_t)tail < total ? (uint64_t)tail : total;
    if (shown > kBiosCallRingSize) shown = kBiosCallRingSize;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id, (unsigned long long)total,
          (int)shown);
    for (uint64_t seq = total - shown; seq < total && t.len <= kBioscallTailLimit; ++seq) {
      const BiosCallRecord& r = *bioscall_slot(seq);
      // Filtering happens after the range is chosen, so fewer entries than the reported "tail" may
      // be listed.
      if (!filter.matches(r.table, r.index)) continue;
      t.add("%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\","
            "\"in_exc\":%u,\"frame\":%u}",
            emitted++ ? "," : "", (unsigned long long)r.seq, r.table, r.index, r.func, r.a0, r.a1, r.a2, r.a3,
            r.ra, r.current_func, (unsigned)r.in_exc, r.frame);
    }
  }
  t.add("]}\n");
  debug_text_send(&t);
}

// A tail of 0 or less gives only a status line about the backend, so since, fn and route have an
// effect only together with a positive tail.
void cmd_hle_dump(int id, const char* req) {
  const int tail = json_get_int(req, "tail", 0);
  const int fn = json_get_int(req, "fn", -1);
  const int route = json_get_int(req, "route", -1);
  const int since = json_get_int(req, "since", -1);
  const uint64_t total = psx_hle_ring_seq();
  if (tail <= 0) {
    char line[256];
    snprintf(line, sizeof line, "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,"
             "\"boot_turbo_active\":%d,\"total\":%llu}\n",
             id, psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(),
             (unsigned long long)total);
    debug_server_send_line(line);
    return;
  }
  uint64_t back = (uint64_t)tail < total ? (uint64_t)tail : total;
  if (back > PSX_HLE_RING_SIZE) back = PSX_HLE_RING_SIZE;
  uint64_t start = total - back;
  // A given since replaces the start computed from tail. With 20,000 calls and since 100, the
  // start is raised to 3,616, the oldest call still held. A since at or beyond the total gives an
  // empty list.
  if (since >= 0) {
    start = (uint64_t)since;
    // The ring holds only the newest 16,384 calls.
    if (total > PSX_HLE_RING_SIZE && start < total - PSX_HLE_RING_SIZE) start = total - PSX_HLE_RING_SIZE;
  }
  DebugText t;
  if (!debug_text_open(id, &t, kHleTextBytes, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)start);
  int truncated = 0;
  int emitted = 0;
  for (uint64_t seq = start; seq < total; ++seq) {
    const PsxHleRingEntry* e = psx_hle_ring_entry(seq);
    if (!e) continue;
    // The filters run before the length check, so truncated is set only when a matching entry was
    // actually left out. The route filter compares against the entry's status field.
    if (fn >= 0 && e->function != (uint32_t)fn) continue;
    if (route >= 0 && e->status != (uint32_t)route) continue;
    if (t.len > kHleTextLimit) {
      truncated = 1;
      break;
    }
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
          "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
          emitted++ ? "," : "", (unsigned long long)e->seq, (unsigned long long)e->first_cycle,
          (unsigned long long)e->last_cycle, e->target, e->function, e->args[0], e->args[1], e->args[2], e->args[3],
          e->ra, e->result, e->repeats, e->tcb, (unsigned)e->in_exception, (unsigned)e->status);
  }
  t.add("],\"truncated\":%d}\n", truncated);
  debug_text_send(&t);
}

// Prints the descriptor's fields beside the checksum of the BIOS in memory; match is 1 when that
// checksum equals the descriptor's image_wordsum. Missing id or hash strings are printed as empty
// text, since a null pointer must not reach %s.
void cmd_bios_info(int id, const char*) {
  const PsxBiosImage& img = psx_bios_image;
  const uint32_t loaded = memory_get_bios_checksum();
  char line[1024];
  snprintf(line, sizeof line,
           "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,"
           "\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
           "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
           "\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
           id, img.image_id ? img.image_id : "", img.sha256 ? img.sha256 : "", img.crc32, img.size, (int)img.bundled,
           img.kbless_ram_lo, img.kbless_ram_hi, img.kbless_rom_off, img.shell_entry_phys, img.deliver_event_ret,
           img.image_wordsum, loaded, loaded == img.image_wordsum ? 1 : 0);
  debug_server_send_line(line);
}
