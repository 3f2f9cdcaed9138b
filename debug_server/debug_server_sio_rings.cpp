// The two serial-port rings the debug server keeps itself: the card-manager
// trace and the SIO control-register trace, with their commands. Nothing
// records into them yet, so their listings answer zero totals and empty
// lists until a recorder is attached; the clear commands still work.
#include <cstdint>
#include <cstring>

#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_sio.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"

namespace {

// Both rings file the record with sequence number s in slot s % kRingSlots, so numbers 0 and 65536
// share slot 0 and the later one replaces the earlier.
constexpr uint32_t kRingSlots = 65536;

// seq is the record's own sequence number; the listing compares it with the number it expects
// before trusting the slot. The other fields are printed under their own names.
struct CardMgrTraceEntry {
  uint64_t seq;
  uint32_t func, ra, pc;
  uint32_t a0, a1, a2, a3;
  uint32_t v0, t0, t1;
  uint32_t frame;
  uint32_t s9f20, s9f24, s9f28, s9f2c, s9f30, s9f34;
  uint32_t s7258, s725c, s7264, s74bc, s7500, s7504, s7508, s750c, s7510, s7514, s7518, s751c, s7520, s7528,
      s752c, s7558, s7568, s756c;
  uint32_t rep;
  uint8_t src;
};

// byte_seq is the value that handle_sio_ctrl_reg_window searches by; it is separate from seq,
// which numbers the records themselves.
struct SioCtrlRegTraceEntry {
  uint64_t seq;
  uint32_t pc, func, value, byte_seq, cpu_pc, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask;
  uint8_t width, in_exc, ctr;
};

// Static storage starts zeroed. At 160 bytes an entry on common ABIs this ring takes about 10 MB,
// and the 80-byte control-register entries take about 5 MB more.
CardMgrTraceEntry s_card_mgr_trace[kRingSlots];
// Counts the records made since the last clear and is also the next sequence number, so valid
// numbers run from 0 to this value minus one.
uint64_t s_card_mgr_trace_seq;
SioCtrlRegTraceEntry s_sio_ctrl_reg_trace[kRingSlots];
uint64_t s_sio_ctrl_reg_trace_seq;

// Room one card-manager element may take in the answer: its longest form
// (every number at its widest) is about 800 characters.
constexpr size_t kCardMgrEntryBytes = 1024;

// The three add calls build one JSON object: only the first opens it and only the last closes it,
// so they must stay together and in order. A new field also counts against kCardMgrEntryBytes.
void add_card_mgr_entry(DebugText* t, const CardMgrTraceEntry& e, bool first) {
  t->add("%s{\"seq\":%llu,\"src\":%u,\"rep\":%u,\"frame\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
         "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
         "\"v0\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",",
         first ? "" : ",", (unsigned long long)e.seq, e.src, e.rep, e.frame, e.func, e.pc, e.ra, e.a0, e.a1, e.a2,
         e.a3, e.v0, e.t0, e.t1);
  t->add("\"s9f20\":\"0x%08X\",\"s9f24\":\"0x%08X\",\"s9f28\":\"0x%08X\",\"s9f2c\":\"0x%08X\","
         "\"s9f30\":\"0x%08X\",\"s9f34\":\"0x%08X\",",
         e.s9f20, e.s9f24, e.s9f28, e.s9f2c, e.s9f30, e.s9f34);
  t->add("\"s7258\":\"0x%08X\",\"s725c\":\"0x%08X\",\"s7264\":\"0x%08X\",\"s74bc\":\"0x%08X\","
         "\"s7500\":\"0x%08X\",\"s7504\":\"0x%08X\",\"s7508\":\"0x%08X\",\"s750c\":\"0x%08X\","
         "\"s7510\":\"0x%08X\",\"s7514\":\"0x%08X\",\"s7518\":\"0x%08X\",\"s751c\":\"0x%08X\","
         "\"s7520\":\"0x%08X\",\"s7528\":\"0x%08X\",\"s752c\":\"0x%08X\",\"s7558\":\"0x%08X\","
         "\"s7568\":\"0x%08X\",\"s756c\":\"0x%08X\"}",
         e.s7258, e.s725c, e.s7264, e.s74bc, e.s7500, e.s7504, e.s7508, e.s750c, e.s7510, e.s7514, e.s7518, e.s751c,
         e.s7520, e.s7528, e.s752c, e.s7558, e.s7568, e.s756c);
}

// Sends the element straight out instead of collecting it in a DebugText, so the control-register
// commands need no buffer sized for the whole answer.
void send_ctrl_reg_entry(const SioCtrlRegTraceEntry& e, bool first) {
  debug_server_send_fmt("%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"value\":\"0x%08X\",\"byte_seq\":%u,"
                        "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
                        "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                        "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                        "\"width\":%u,\"in_exc\":%u,\"ctr\":%u}",
                        first ? "" : ",", (unsigned long long)e.seq, e.pc, e.func, e.value, e.byte_seq, e.cpu_pc,
                        e.ra, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.sr, e.epc, e.istat, e.imask, e.width,
                        e.in_exc, e.ctr);
}

// The count of records still held: 300 recorded gives 300, 70000 recorded gives 65536. The cast
// loses nothing, because it is reached only below kRingSlots.
uint32_t ctrl_reg_available() {
  return s_sio_ctrl_reg_trace_seq < kRingSlots ? (uint32_t)s_sio_ctrl_reg_trace_seq : kRingSlots;
}

}  // namespace

// Chooses sequence numbers from the half-open range oldest to end, without touching the ring. With
// total 70000, cap 65536 and count 3, oldest is 4464; newest set gives 69999, 69998, 69997, and
// otherwise 69997, 69998, 69999.
uint32_t card_mgr_trace_pick(uint64_t total, uint32_t cap, int count, int newest, int64_t before, uint64_t* out,
                             uint32_t max) {
  const uint64_t oldest = total >= cap ? total - cap : 0;
  // before is exclusive, so a client pages back by passing the lowest number it has received. A
  // negative value, or one at or past total, means no bound.
  uint64_t end = before >= 0 && (uint64_t)before < total ? (uint64_t)before : total;
  // A bound older than the ring would make the unsigned subtraction below wrap; raising it to
  // oldest gives an empty page instead.
  if (end < oldest) end = oldest;
  const uint64_t available = end - oldest;
  uint64_t n = count > 0 ? (uint64_t)count : 0;
  if (n > available) n = available;
  // out has room for max numbers only, whatever count asks for.
  if (n > max) n = max;
  for (uint64_t k = 0; k < n; k++) out[k] = newest ? end - 1 - k : end - n + k;
  return (uint32_t)n;
}

void handle_card_mgr_trace(int id, const char* req) {
  const int count = trace_clamp(json_get_int(req, "count", 256), 1, (int)kRingSlots);
  const int newest = json_get_int(req, "newest", 0);
  const int before = json_get_int(req, "before", -1);
  const uint64_t total = s_card_mgr_trace_seq;
  const uint64_t oldest = total >= kRingSlots ? total - kRingSlots : 0;
  // 65536 numbers of 8 bytes make 512 KB, a heavy load for a stack. Being static, the array is
  // overwritten by each call.
  static uint64_t picked[kRingSlots];
  const uint32_t n = card_mgr_trace_pick(total, kRingSlots, count, newest, before, picked, kRingSlots);
  DebugText t;
  if (!debug_text_open(id, &t, (size_t)n * kCardMgrEntryBytes + 256, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)oldest);
  bool first = true;
  // Stops while a full element's room is still left, so the list may end before n entries.
  for (uint32_t k = 0; k < n && t.cap - t.len >= kCardMgrEntryBytes; k++) {
    const CardMgrTraceEntry& e = s_card_mgr_trace[picked[k] % kRingSlots];
    if (e.seq != picked[k]) continue;  // overwritten since
    add_card_mgr_entry(&t, e, first);
    // Cleared only after an element was written; a skipped slot must not use up the place without
    // a leading comma.
    first = false;
  }
  t.add("]}");
  debug_text_send(&t);
}

// Only the counter goes back to 0. The old entries stay in the array, but listings are bounded by
// the counter and so no longer reach them.
void handle_card_mgr_clear(int id, const char*) {
  s_card_mgr_trace_seq = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_sio_ctrl_reg_trace(int id, const char* req) {
  int count = json_get_int(req, "count", 200);
  if (count < 0) count = 0;
  if (count > (int)kRingSlots) count = (int)kRingSlots;
  const uint64_t total = s_sio_ctrl_reg_trace_seq;
  const uint32_t available = ctrl_reg_available();
  const uint32_t n = (uint32_t)count < available ? (uint32_t)count : available;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                        (unsigned long long)total, available);
  // Runs oldest first and ends at the latest record. With total 70000 and n 200 it covers 69800 to
  // 69999, starting in slot 4264.
  for (uint32_t k = 0; k < n; k++) send_ctrl_reg_entry(s_sio_ctrl_reg_trace[(total - n + k) % kRingSlots], k == 0);
  debug_server_send_fmt("]}\n");
}

void handle_sio_ctrl_reg_window(int id, const char* req) {
  const int byte_seq = json_get_int(req, "byte_seq", -1);
  // -1 stands for an absent key, so any negative byte_seq gets the same answer.
  if (byte_seq < 0) {
    debug_send_error(id, "missing byte_seq");
    return;
  }
  int before = json_get_int(req, "before", 8);
  if (before < 0) before = 0;
  const int after = json_get_int(req, "after", 16);
  const uint64_t total = s_sio_ctrl_reg_trace_seq;
  const uint32_t available = ctrl_reg_available();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"byte_seq\":%d,\"entries\":[", id,
                        (unsigned long long)total, available, byte_seq);
  // The window includes both ends: byte_seq 100 with the defaults covers 92 to 116, while byte_seq
  // 5 starts at 0. The 64-bit type keeps the sum for hi from overflowing an int.
  const int64_t lo = before < byte_seq ? (int64_t)byte_seq - before : 0;
  const int64_t hi = (int64_t)byte_seq + (after < 0 ? 0 : after);
  int emitted = 0;
  // byte_seq is no index into the ring, so every held record is tested, and matches come out in
  // recording order.
  for (uint32_t k = 0; k < available; k++) {
    const SioCtrlRegTraceEntry& e = s_sio_ctrl_reg_trace[(total - available + k) % kRingSlots];
    if ((int64_t)e.byte_seq < lo || (int64_t)e.byte_seq > hi) continue;
    send_ctrl_reg_entry(e, emitted++ == 0);
  }
  // The number of matches is known only after the scan, which is why emitted follows the list.
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_sio_ctrl_reg_clear(int id, const char*) {
  s_sio_ctrl_reg_trace_seq = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
