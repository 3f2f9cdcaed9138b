// CD-ROM controller commands: the live registers and last sector, the
// controller's register-access trace, its command history and its delivered
// sector history. The controller keeps the rings; these commands only read
// and format them.
#include <cstdlib>
#include <cstring>

#include "debug_server/debug_server_cdrom.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"
#include "disc/cdrom.h"

namespace {

// Upper bound of the "len" a sector dump accepts, which also bounds its two allocations.
constexpr int kSectorDumpMax = 2340;
constexpr int kPreviewMax = 128;
// The closing with its emitted count takes at most 24 characters and a terminator, so 32 is
// enough.
constexpr size_t kClosing = 32;  // room kept for a listing's closing

// A listing's budget: a text of count x per_entry + 256 characters, and an
// entry begun only while the text is below count x per_entry - reserve.
struct ListBudget {
  // The reserve must stay smaller than per_entry: the subtraction in list_limit is unsigned and
  // would wrap for a count of 1.
  size_t per_entry, reserve;
};
constexpr ListBudget kTraceBudget = {360, 144};
constexpr ListBudget kCommandBudget = {640, 384};
constexpr ListBudget kSectorBudget = {760, 504};

// The gap between capacity and limit is reserve + 256 whatever the count. A trace listing of one
// entry gets 616 characters and a limit of 216, so an entry begun just below the limit still has
// 400 left.
size_t list_cap(const ListBudget& b, int count) { return (size_t)count * b.per_entry + 256; }
size_t list_limit(const ListBudget& b, int count) { return (size_t)count * b.per_entry - b.reserve; }

// Lower-case hexadecimal byte pairs, each appended only while three more
// characters fit.
void add_hex_bytes(DebugText* t, const uint8_t* bytes, uint32_t n) {
  static const char kHex[] = "0123456789abcdef";
  // Three characters are two digits and the terminator, so a byte is written whole or not at all.
  // A full buffer ends the text early without an error.
  for (uint32_t i = 0; i < n && t->len + 3 < t->cap; i++) {
    t->buf[t->len++] = kHex[bytes[i] >> 4];
    t->buf[t->len++] = kHex[bytes[i] & 15];
  }
  // The digits are stored directly and not through add, so the terminator has to be put back here,
  // even when n is 0.
  t->buf[t->len] = 0;
}

// "frame_lo"/"frame_hi" (-1 = no bound), inclusive.
struct FrameBounds {
  int lo, hi;
  // The sign is tested before the cast, because a bound of -1 cast to unsigned would become the
  // largest frame number. Bounds of 100 and 200 pass frames 100 and 200 themselves.
  bool pass(uint32_t frame) const {
    return (lo < 0 || frame >= (uint32_t)lo) && (hi < 0 || frame <= (uint32_t)hi);
  }
};
FrameBounds frame_bounds(const char* req) {
  return FrameBounds{json_get_int(req, "frame_lo", -1), json_get_int(req, "frame_hi", -1)};
}

// Kinds are letters and their case matters: 'S' is a sector while 's' is a skipped one, and 'F'
// and 'f' differ in the same way.
const char* trace_kind_name(uint8_t kind) {
  switch (kind) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
  }
}

const char* command_kind_name(uint8_t kind) { return kind == 'C' ? "exec" : kind == 'Q' ? "queued" : "unknown"; }

// "lba" as text read as hexadecimal ("0x" optional); a bare number arrives
// already rewritten as hexadecimal text, so it keeps its decimal value.
// 1 with the value, 0 when absent, -1 after answering "invalid lba".
int lba_filter(int id, const char* req, int32_t* lba) {
  uint32_t v = 0;
  const int got = debug_get_hex(req, "lba", &v);
  // The first read only detects the malformed value; reading the key again through
  // debug_require_hex is what sends the error reply.
  if (got < 0) debug_require_hex(id, req, "lba", &v);
  // The cast lets a request name a negative sector address: 0xFFFFFFFF becomes -1, which can then
  // equal a record's signed lba.
  if (got > 0) *lba = (int32_t)v;
  return got;
}

}  // namespace

// Takes one snapshot and formats it in a single reply, so the handler never reads the controller
// field by field. Some reply names differ from the snapshot's: "seq" is trace_seq, "has_disc" is
// disc_ready, and in "pending" the delay comes from pending_in and the phase from pending_flag2.
void handle_cdrom_state(int id, const char*) {
  CdromDebugSnapshot s;
  cdrom_debug_snapshot(&s);
  // The controller keeps no read-hold counters: a delivery that has to wait
  // for the reader is retried at the next advance, so both read 0.
  const unsigned long long read_hold_cycles = 0, read_hold_events = 0;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
      "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,"
      "\"response_read\":%d,\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,"
      "\"sector_size\":%d,\"reading\":%d,\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,"
      "\"read_hold_cycles\":%llu,\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,"
      "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,"
      "\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,"
      "\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
      "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
      "\"i_stat\":\"0x%08X\"}",
      id, (unsigned long long)s.trace_seq, s.disc_ready, s.index, s.stat, s.request, s.irq_enable, s.irq_flag,
      s.mode, s.param_count, s.response_read, s.response_count, s.sector_available, s.sector_read_pos,
      s.sector_size, s.reading, s.read_min, s.read_sec, s.read_sect, s.read_cmd, s.read_delay, read_hold_cycles,
      read_hold_events, (unsigned long long)s.int1_pended, (unsigned long long)s.int1_lost,
      (unsigned)s.pending_dataready, (unsigned long long)s.accel_consumer_waits,
      (unsigned long long)s.accel_consumer_wait_cycles, (unsigned long long)s.ring_starved,
      (unsigned long long)s.ring_dropped, s.filter_file, s.filter_channel, s.muted, s.seek_min, s.seek_sec,
      s.seek_sect, s.pending_cmd, s.pending_active, (int)s.pending_in, s.pending_flag2, s.last_lba, s.last_size,
      s.last_frame, s.last_mode, s.last_have_raw, s.i_stat);
}

// Copies part of the last sector into a temporary buffer, then prints it as hexadecimal with the
// details that came from the same copy call. A negative offset is treated as 0 and len is held
// between 1 and 2,340.
void handle_cdrom_sector_dump(int id, const char* req) {
  int offset = json_get_int(req, "offset", 0);
  if (offset < 0) offset = 0;
  const int len = trace_clamp(json_get_int(req, "len", 128), 1, kSectorDumpMax);
  uint8_t* bytes = (uint8_t*)malloc((size_t)len);
  if (!bytes) return debug_send_error(id, "oom");
  DebugText t;
  // Two characters per byte, plus 512 for the fields around them. The byte buffer belongs to this
  // function, so the failure path has to free it too.
  if (!debug_text_open(id, &t, (size_t)len * 2 + 512, "oom")) {
    free(bytes);
    return;
  }
  CdromLastSectorInfo info;
  // The count returned by the copy, not the requested length, sets both the reported "len" and the
  // number of bytes printed.
  const uint32_t n = cdrom_debug_copy_last_sector((uint32_t)offset, (uint32_t)len, bytes, &info);
  t.add("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},"
        "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
        "\"offset\":%d,\"len\":%u,\"hex\":\"",
        id, (int)info.has_unread, (int)info.read_pos, (int)info.size, (int)info.last_lba, (int)info.last_size,
        info.last_frame, info.last_mode, info.last_have_raw, offset, n);
  add_hex_bytes(&t, bytes, n);
  t.add("\"}");
  free(bytes);
  debug_text_send(&t);
}

// Lists delivered sectors newest first, optionally only those with one lba. The filter is applied
// while walking back, so count limits the matches and not the records looked at.
void handle_cdrom_sector_history(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 64), 1, (int)kCdSectorEntries);
  int32_t lba = 0;
  const int by_lba = lba_filter(id, req, &lba);
  // The filter has already answered the request with an error, so nothing more may be sent.
  if (by_lba < 0) return;
  DebugText t;
  if (!debug_text_open(id, &t, list_cap(kSectorBudget, count), "oom")) return;
  const CdSectorRecord* ring = nullptr;
  const uint64_t total = cdrom_debug_get_sector_history(&ring);
  const uint64_t oldest = debug_ring_oldest(total, kCdSectorEntries);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)oldest);
  int emitted = 0;
  const size_t limit = list_limit(kSectorBudget, count);
  // s stays one above the sequence being read, so the unsigned counter can stop at 0 without
  // wrapping. With a total of 3 and an oldest of 0, it visits records 2, 1 and 0.
  for (uint64_t s = total; s > oldest && emitted < count && t.len < limit; s--) {
    const CdSectorRecord& r = ring[(s - 1) % kCdSectorEntries];
    // A slot whose stored sequence differs does not hold the wanted record and is passed over.
    // by_lba is needed as a separate flag because 0 is a valid lba to ask for.
    if (r.seq != s - 1 || (by_lba && r.lba != lba)) continue;
    // Cuts the preview to 128 bytes; "bytes_len" reports this shortened length, while "size" keeps
    // the sector's own.
    const uint32_t shown = r.preview_len < kPreviewMax ? r.preview_len : kPreviewMax;
    const size_t at = t.len;
    t.add("%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
          "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
          "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
          "\"bytes_len\":%u,\"hex\":\"",
          emitted ? "," : "", (unsigned long long)r.seq, r.lba, r.length, r.frame, r.mode, r.have_raw, r.raw_mode,
          r.xa_file, r.xa_channel, r.xa_submode, r.xa_coding, r.delivered, r.xa_played, r.not_delivered, shown);
    add_hex_bytes(&t, r.preview, shown);
    t.add("\"}");
    // Only entries accepted here are counted, so "emitted" agrees with the list. A refusal ends
    // the walk, and the closing is still added below.
    if (!debug_text_keep_entry(&t, at, kClosing)) break;
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

void handle_cdrom_sector_history_clear(int id, const char*) {
  cdrom_debug_clear_sector_history();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Works like the sector listing: newest first, with the frame bounds tested on the way back
// through the ring. Old matching commands are therefore found even when many newer ones lie
// outside the bounds.
void handle_cdrom_command_history(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 128), 1, (int)kCdCommandEntries);
  const FrameBounds frames = frame_bounds(req);
  DebugText t;
  if (!debug_text_open(id, &t, list_cap(kCommandBudget, count), "oom")) return;
  const CdCommandRecord* ring = nullptr;
  const uint64_t total = cdrom_debug_get_command_history(&ring);
  const uint64_t oldest = debug_ring_oldest(total, kCdCommandEntries);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)oldest);
  int emitted = 0;
  const size_t limit = list_limit(kCommandBudget, count);
  for (uint64_t s = total; s > oldest && emitted < count && t.len < limit; s--) {
    const CdCommandRecord& r = ring[(s - 1) % kCdCommandEntries];
    if (r.seq != s - 1 || !frames.pass(r.frame)) continue;
    const size_t at = t.len;
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
          "\"params\":[",
          emitted ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame,
          command_kind_name(r.kind), r.cmd, r.param_count);
    // At most 16 parameters are printed, while "param_count" shows the recorded number unchanged.
    const unsigned params = r.param_count < 16 ? r.param_count : 16;
    // A parameter takes up to seven characters with its comma and quotes; with the terminator that
    // makes the eight tested for.
    for (unsigned i = 0; i < params && t.len + 8 < t.cap; i++) t.add("%s\"0x%02X\"", i ? "," : "", r.params[i]);
    t.add("],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
          "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
          "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
          "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\"}",
          r.stat, r.request, r.irq_enable, r.irq_flag, r.mode, r.seek_min, r.seek_sec, r.seek_sect, r.read_min,
          r.read_sec, r.read_sect, r.read_cmd, r.reading, r.pending_cmd, r.pending_active, r.queued_cmd,
          r.queued_busy, r.func, r.store_pc, r.i_stat);
    if (!debug_text_keep_entry(&t, at, kClosing)) break;
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

void handle_cdrom_command_history_clear(int id, const char*) {
  cdrom_debug_clear_command_history();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Unlike the two histories, this runs oldest first over a window fixed in advance. The frame
// bounds only thin out that window, so matches older than the newest count entries are not found.
void handle_cdrom_trace_dump(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 256), 1, (int)kCdTraceEntries);
  const FrameBounds frames = frame_bounds(req);
  DebugText t;
  if (!debug_text_open(id, &t, list_cap(kTraceBudget, count), "oom")) return;
  const CdTraceEntry* ring = nullptr;
  const uint64_t total = cdrom_debug_get_trace(&ring);
  const uint64_t oldest = debug_ring_oldest(total, kCdTraceEntries);
  // The first comparison keeps the unsigned subtraction from wrapping when fewer entries exist
  // than were asked for. With a total of 1,000 and a count of 256 the window starts at 744, or at
  // oldest if that is later.
  const uint64_t first = total > (uint64_t)count && total - (uint64_t)count > oldest ? total - (uint64_t)count : oldest;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)oldest);
  int emitted = 0;
  const size_t limit = list_limit(kTraceBudget, count);
  for (uint64_t s = first; s < total && emitted < count && t.len < limit; s++) {
    const CdTraceEntry& e = ring[s % kCdTraceEntries];
    // Requiring the stored sequence to equal s keeps a slot holding some other entry out of the
    // listing.
    if (e.seq != s || !frames.pass(e.frame)) continue;
    const size_t at = t.len;
    // The "w" field prints the entry's extra value, and "pending_delay" prints pending_in.
    t.add("%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
          "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
          "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
          "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,"
          "\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
          "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
          emitted ? "," : "", (unsigned long long)e.seq, trace_kind_name(e.kind), e.address, e.value, e.extra, e.func,
          e.store_pc, e.frame, e.i_stat, e.index_reg, e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag,
          e.mode_reg, e.param_count, e.response_read, e.response_count, e.sector_available, (int)e.sector_read_pos,
          (int)e.sector_size, e.pending_cmd, e.pending_active, (int)e.pending_in, e.reading, e.read_cmd,
          e.read_delay);
    if (!debug_text_keep_entry(&t, at, kClosing)) break;
    emitted++;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

// The controller owns the ring, so clearing is delegated to it; the reply is a bare
// acknowledgement with no count.
void handle_cdrom_trace_clear(int id, const char*) {
  cdrom_debug_clear_trace();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
