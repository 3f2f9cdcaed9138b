// Serial-port commands: the live port registers and counters, the card
// images' headers, the bus byte trace and the IRQ 7 ring the port keeps, the
// acknowledge-arming audit, the pacing counters, and the traces the system
// does not keep (always answered empty).
#include <cstdint>
#include <cstdlib>

#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_sio.h"
#include "debug_server/debug_server_traces.h"
#include "debug_server/server.h"
#include "devices/memcard.h"
#include "devices/sio.h"

namespace {

// A "card_trace_dump" answer is assembled in a buffer this large.
constexpr size_t kCardTraceTextBytes = 2u << 20;

// Start slot of the n newest entries of a ring whose next write goes to index.
uint32_t newest_start(uint32_t index, uint32_t n, uint32_t cap) { return (index + cap - n) % cap; }

// lo of a window around seq: seq - before while that stays at or above floor
// (before below zero counts as zero), else floor.
int64_t window_lo(int64_t seq, int before, int64_t floor) {
  const int64_t b = before < 0 ? 0 : before;
  // Testing b < seq first keeps the difference positive before it is held against floor. With seq
  // 100, before 8 and floor 0 the result is 92; with floor 95 it is 95; with seq 5 and before 8 it
  // is floor. A seq below floor also yields floor, so the window may start past the number asked
  // for.
  return b < seq && seq - b >= floor ? seq - b : floor;
}

// Sends one bus-trace entry as a bare object without a comma. Callers run send_separator first,
// and only for an entry that has passed their filters.
void send_trace_entry(const SIOTraceEntry& e) {
  debug_server_send_fmt("{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,"
                        "\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,"
                        "\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                        e.seq, e.tx, e.rx, e.card_state_before, e.card_state_after, e.device_before, e.device_after,
                        e.ctrl, e.func, e.card_abort, e.countdown, e.in_exception, e.game_byte_7514, e.sr,
                        e.parked_state[0], e.parked_state[1]);
}

// The answer's "byte_seq" is the entry's trace_seq, which handle_sio_irq_window selects by, while
// "seq" is the interrupt's own number. ctrl is masked because %04X sets a minimum width and would
// print higher bits as extra digits.
void send_irq_entry(const SIOIRQEntry& e) {
  debug_server_send_fmt("{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                        "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                        "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                        e.irq_seq, sio_irq_source_name(e.source), e.port, e.delay, e.trace_seq, e.card_state,
                        e.device, e.ctrl & 0xFFFFu, e.func, e.game_byte_7514, e.istat_before, e.istat_after);
}

// One list element of an L answer: a line holding only a comma before every
// element but the first.
void send_separator(int* emitted) {
  // The old value decides about the comma and the increment counts the element. Handlers that
  // report "emitted" print this same counter, so calling this for an entry that is then skipped
  // would leave a stray comma and a wrong total.
  if ((*emitted)++ > 0) debug_server_send_line(",");
}

// Formats one port's status object into out and sends nothing; handle_mc_status places two such
// texts inside its answer.
void send_slot_status(char* out, size_t cap, uint32_t port) {
  const char* path = nullptr;
  uint8_t first2[2] = {0, 0};
  uint32_t present = 0, dirty = 0;
  memcard_debug_info(port, &path, first2, &present, &dirty);
  // json_escape_string takes no capacity and may write up to 1024 bytes including the terminator,
  // so its target must be at least this large. escaped_magic has the same size for that reason,
  // although two characters escape to at most four.
  char escaped_path[1024];
  json_escape_string(escaped_path, path ? path : "");
  // A printable '"' or '\' would end or break the JSON string: the magic goes
  // through the same escaping as the path.
  char magic[3];
  for (int i = 0; i < 2; i++) magic[i] = first2[i] >= 32 && first2[i] <= 126 ? (char)first2[i] : '?';
  magic[2] = '\0';
  char escaped_magic[1024];
  json_escape_string(escaped_magic, magic);
  snprintf(out, cap, "{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\",\"magic_hex\":\"%02X%02X\"}",
           present ? "true" : "false", dirty ? "true" : "false", escaped_path, escaped_magic, first2[0], first2[1]);
}

}  // namespace

// The position in the table is the kind's number: 4 gives "tx" and 10 gives "b7_hold". Kind 0
// shares "?" with numbers from 11 up, so the two cannot be told apart in an answer. A new name
// goes at the end, or the existing numbers change meaning.
const char* sio_handoff_kind_name(uint32_t kind) {
  static const char* const kNames[] = {"?",        "probe_abort", "b7_set",           "b7_clear",
                                       "tx",       "card_ack",    "unstick",          "select_flush_ack",
                                       "ack_deferred_istat7", "nest_irq_pulse", "b7_hold"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

const char* sio_irq_source_name(uint32_t src) { return src == 1 ? "card" : src == 2 ? "pad" : "unknown"; }

// Reasons 0 to 6 index the table; 7 and above read "unknown". card_txn_lines uses this for
// finished and live transactions alike.
const char* sio_txn_end_reason_name(uint32_t reason) {
  static const char* const kNames[] = {"open",        "success",       "abort_reselect", "abort_reset",
                                       "abort_slot",  "abort_bad_cmd", "abort_other"};
  return reason < sizeof kNames / sizeof kNames[0] ? kNames[reason] : "unknown";
}

// Takes 64 bits because handle_sio_burst_stats passes a raw counter word. Zero and values above 3
// give "n/a".
const char* sio_burst_break_name(uint64_t reason) {
  return reason == 1 ? "idle" : reason == 2 ? "mode_clear" : reason == 3 ? "capped" : "n/a";
}

// --- Live state -------------------------------------------------------------

void handle_sio_state(int id, const char*) {
  // Arguments follow the format's order strictly, and the int casts match %d. Values printed with
  // %04X are masked where they could carry more than 16 bits, which would otherwise widen the
  // field. The buttons are those of pad slot 0.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
      "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,"
      "\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,"
      "\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,"
      "\"last_ctrl_on_tx\":\"0x%04X\"}",
      id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons_slot(0) & 0xFFFFu,
      (int)sio_get_mc_probe_count(), (int)sio_get_mc_ack_count(), (int)sio_get_mc_cmd_count(),
      (int)sio_get_mc_read_count(), (int)sio_get_mc_read_done(), sio_get_mc_last_caller(),
      (int)sio_get_mc_abort_count(), (int)sio_get_mc_abort_state(), sio_get_mc_abort_ctrl() & 0xFFFFu,
      (int)sio_get_mc_max_state(), (int)sio_get_tx_writes(), (int)sio_get_tx_gated(), sio_get_last_ctrl_on_tx());
}

void handle_mc_status(int id, const char*) {
  // Each text needs room for an escaped path of up to 1023 characters, at most four for the magic,
  // and under 100 of fixed text.
  char slot0[2400], slot1[2400];
  send_slot_status(slot0, sizeof slot0, 0);
  send_slot_status(slot1, sizeof slot1, 1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot0\":%s,\"slot1\":%s}", id, slot0, slot1);
}

// --- Bus trace --------------------------------------------------------------

void handle_sio_trace(int id, const char* req) {
  // The fallback of 64 applies when "count" is absent or does not start like a number; the limits
  // passed are 1 and the ring's capacity.
  const uint32_t count = (uint32_t)trace_clamp(json_get_int(req, "count", 64), 1, (int)SIO_TRACE_SIZE);
  const SIOTraceEntry* ring = nullptr;
  uint32_t index = 0;
  const uint32_t total = sio_get_trace(&ring, &index);
  // total counts what was ever recorded, so it can exceed the ring once old entries are
  // overwritten. With total 10 and count 64, ten entries are sent.
  uint32_t n = count < total ? count : total;
  if (n > SIO_TRACE_SIZE) n = SIO_TRACE_SIZE;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id, total, n);
  // newest_start adds the capacity before subtracting so the unsigned difference cannot wrap,
  // which requires n to be no larger than the capacity. For a ring of 8 with index 3 and n 5 it
  // gives slot 6, and the loop reads 6, 7, 0, 1, 2, oldest first.
  const uint32_t start = newest_start(index, n, SIO_TRACE_SIZE);
  int emitted = 0;
  for (uint32_t k = 0; k < n; k++) {
    send_separator(&emitted);
    send_trace_entry(ring[(start + k) % SIO_TRACE_SIZE]);
  }
  debug_server_send_fmt("]}\n");
}

void handle_sio_trace_window(int id, const char* req) {
  const int seq = json_get_int(req, "seq", -1);
  // The fallback of -1 marks a missing key, so a negative seq sent by the client gets the same
  // error.
  if (seq < 0) {
    debug_send_error(id, "missing seq");
    return;
  }
  const int before = json_get_int(req, "before", 8);
  const int after = json_get_int(req, "after", 16);
  const SIOTraceEntry* ring = nullptr;
  // The write index is not requested: slots are computed from the sequence numbers below.
  const uint32_t total = sio_get_trace(&ring, nullptr);
  // Lowest sequence number the ring can still hold. With a capacity of 8 and total 10 that is 2,
  // leaving 2 to 9.
  const int64_t oldest = total >= SIO_TRACE_SIZE ? (int64_t)total - SIO_TRACE_SIZE : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%llu,\"seq\":%d,\"entries\":[", id, total,
                        (unsigned long long)oldest, seq);
  int emitted = 0;
  if (total > 0) {
    const int64_t lo = window_lo(seq, before, oldest);
    // The sum is made in 64 bits because json_get_int can return INT_MAX for both values. For
    // total 100, seq 98 and after 16, the end is cut from 114 to 99. A seq well past the newest
    // entry leaves lo above hi and gives an empty list.
    int64_t hi = (int64_t)seq + (after < 0 ? 0 : after);
    if (hi > (int64_t)total - 1) hi = (int64_t)total - 1;
    for (int64_t s = lo; s <= hi; s++) {
      // Relies on entry s being stored in slot s modulo the ring size.
      const SIOTraceEntry& e = ring[s % SIO_TRACE_SIZE];
      // A slot holding a different sequence number is skipped, so "emitted" can be smaller than
      // the window's width.
      if (e.seq != (uint32_t)s) continue;
      send_separator(&emitted);
      send_trace_entry(e);
    }
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// --- IRQ 7 ring -------------------------------------------------------------

void handle_sio_irq_dump(int id, const char* req) {
  const int asked = json_get_int(req, "count", 64);
  const uint32_t count = asked <= 0 ? 1u : asked > (int)SIO_IRQ_RING_SIZE ? SIO_IRQ_RING_SIZE : (uint32_t)asked;
  // A negative src means no filter.
  const int src = json_get_int(req, "src", -1);
  const SIOIRQEntry* ring = nullptr;
  uint32_t index = 0;
  const uint32_t total = sio_get_irq_ring(&ring, &index);
  uint32_t n = count < total ? count : total;
  if (n > SIO_IRQ_RING_SIZE) n = SIO_IRQ_RING_SIZE;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id,
                        total, (int)n, src);
  const uint32_t start = newest_start(index, n, SIO_IRQ_RING_SIZE);
  int emitted = 0;
  for (uint32_t k = 0; k < n; k++) {
    const SIOIRQEntry& e = ring[(start + k) % SIO_IRQ_RING_SIZE];
    // The filter runs after the newest n were chosen, so count limits the entries examined, not
    // those sent: "shown" may be 64 while "emitted" is 10.
    if (src >= 0 && e.source != (uint32_t)src) continue;
    send_separator(&emitted);
    send_irq_entry(e);
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_sio_irq_window(int id, const char* req) {
  // This is a position in the bus trace, not an interrupt number; the window is matched against
  // each entry's trace_seq.
  const int byte_seq = json_get_int(req, "byte_seq", -1);
  if (byte_seq < 0) {
    debug_send_error(id, "missing byte_seq");
    return;
  }
  const int before = json_get_int(req, "before", 8);
  const int after = json_get_int(req, "after", 16);
  const int src = json_get_int(req, "src", -1);
  const SIOIRQEntry* ring = nullptr;
  const uint32_t total = sio_get_irq_ring(&ring, nullptr);
  const uint32_t available = total < SIO_IRQ_RING_SIZE ? total : SIO_IRQ_RING_SIZE;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[", id,
      total, available, byte_seq, src);
  // The floor is 0, not the oldest retained interrupt, because the bounds are bus-trace numbers.
  // For byte_seq 100 and the default widths the window is 92 to 116, both ends included.
  const int64_t lo = window_lo(byte_seq, before, 0);
  const int64_t hi = (int64_t)byte_seq + (after < 0 ? 0 : after);
  int emitted = 0;
  // The retained ring is scanned in full, since a trace_seq does not tell which slot holds it.
  for (uint32_t k = 0; total > 0 && k < available; k++) {
    // Starts at the oldest retained entry: with a ring of 8 and total 10, k = 0 gives slot 2.
    // Before the ring has filled, available equals total and the slot is simply k. This needs
    // entry number i to sit in slot i modulo the size.
    const SIOIRQEntry& e = ring[(total + k - available) % SIO_IRQ_RING_SIZE];
    if ((int64_t)e.trace_seq < lo || (int64_t)e.trace_seq > hi) continue;
    if (src >= 0 && e.source != (uint32_t)src) continue;
    send_separator(&emitted);
    send_irq_entry(e);
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// --- Traces the system does not keep ---------------------------------------

void handle_sio_pc_trace(int id, const char* req) {
  char lo[32], hi[32];
  (void)json_get_int(req, "count", 200);
  (void)json_get_str(req, "addr_lo", lo, sizeof lo);
  (void)json_get_str(req, "addr_hi", hi, sizeof hi);
  // The request's values are read and dropped, so no argument changes this answer.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
  debug_server_send_fmt("]}\n");
}

void handle_sio_pc_window(int id, const char* req) {
  const int byte_seq = json_get_int(req, "byte_seq", -1);
  // byte_seq is still required and echoed although the list is empty, so a request without it gets
  // an error as in handle_sio_irq_window.
  if (byte_seq < 0) {
    debug_send_error(id, "missing byte_seq");
    return;
  }
  char lo[32], hi[32];
  (void)json_get_int(req, "before", 8);
  (void)json_get_int(req, "after", 16);
  (void)json_get_str(req, "addr_lo", lo, sizeof lo);
  (void)json_get_str(req, "addr_hi", hi, sizeof hi);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[", id,
                        byte_seq);
  debug_server_send_fmt("],\"emitted\":%d}\n", 0);
}

void handle_chain_trace(int id, const char* req) {
  (void)json_get_int(req, "count", 200);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void handle_card_trace_dump(int id, const char* req) {
  int count = json_get_int(req, "count", 200);
  // Bounded from above only; the number is merely echoed, so zero or a negative count comes back
  // unchanged.
  if (count > 65536) count = 65536;
  char lo[32], hi[32];
  // Only the presence of a bound matters, even with an empty value. When addr_lo is found, addr_hi
  // is not looked up, and neither text is used further.
  const bool filtered = json_get_str(req, "addr_lo", lo, sizeof lo) != nullptr ||
                        json_get_str(req, "addr_hi", hi, sizeof hi) != nullptr;
  DebugText t;
  if (!debug_text_open(id, &t, kCardTraceTextBytes, "oom")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id, count,
        filtered ? 1 : 0);
  debug_text_send(&t);
}

// --- Acknowledge arming and pacing -----------------------------------------

void handle_sio_arm_audit(int id, const char*) {
  static const char* const kDevices[3] = {"card", "pad", "none"};
  // The array's order must match kDevices: 0 is card, 1 is pad, 2 is none. The getter receives
  // just a pointer, so the length of 3 has to agree with what it fills.
  CardArmAudit audit[3];
  sio_get_card_arm_audit(audit);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                        (int)sio_get_card_arm_countdown_after());
  for (int d = 0; d < 3; d++) {
    if (d > 0) debug_server_send_line(",");
    const CardArmAudit& a = audit[d];
    // Several labels differ from the fields behind them: tx_total is sync_writes, no_ack is
    // no_ack_level and no_ackirqen is level_no_irq_enable.
    debug_server_send_fmt("\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,"
                          "\"ctrl_last\":\"0x%04X\",\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                          kDevices[d], a.sync_writes, a.armed, a.no_ack_level, a.level_no_irq_enable,
                          a.last_ctrl & 0xFFFFu, a.stat_before & 0xFFFFu, a.stat_after & 0xFFFFu);
  }
  // Closes by_device and then the answer.
  debug_server_send_fmt("}}\n");
}

void handle_sio_burst_stats(int id, const char*) {
  SIOBurstStats s;
  sio_get_burst_stats(&s);
  // The counters are taken by position, 0 for "calls" through 7 for "last_iters", and position 8
  // is turned into a name. Reordering them in the port would mislabel the answer without a compile
  // error.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
                        "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,"
                        "\"fires_in_burst\":%llu,\"last_iters\":%llu,\"last_break_reason\":\"%s\"}\n",
                        id, (unsigned long long)s.w[0], (unsigned long long)s.w[1], (unsigned long long)s.w[2],
                        (unsigned long long)s.w[3], (unsigned long long)s.w[4], (unsigned long long)s.w[5],
                        (unsigned long long)s.w[6], (unsigned long long)s.w[7], sio_burst_break_name(s.w[8]));
}
