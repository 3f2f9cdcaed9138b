// Memory-card commands: the transactions and hand-off log the serial port
// keeps, the bytes of the card images, and the read summary and data-write
// watch of the diagnostics.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "debug/card_data_writes.h"
#include "debug/card_read_summary.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/debug_server_sio.h"
#include "debug_server/server.h"
#include "devices/memcard.h"
#include "devices/sio.h"

namespace {

// Limit per direction. A transaction of 300 bytes still reports "bytes":300 but lists the first
// 256 sent and received.
constexpr uint32_t kTxnBytesShown = 256;
// Text buffers of the read summary and the data-write list, and the length
// past which no further element is added (room left for the closing).
constexpr size_t kSummaryTextBytes = 16384;
// The length is tested before an element is added, so the 513 bytes left at this point must hold
// one whole element plus the closing. A longer element format needs a lower limit.
constexpr size_t kSummaryStopAfter = 15871;
constexpr size_t kWritesTextBytes = 65536;
// Tested with <, so the last element starts at 65023 at the latest and has 513 bytes left for
// itself and the closing.
constexpr size_t kWritesStopAt = 65024;

// Appends 2n - 1 lines for n bytes, commas being lines of their own, and nothing for n = 0. A
// quoted byte takes six characters and a terminator, which fits text.
void add_byte_lines(std::vector<std::string>* lines, const uint8_t* bytes, uint32_t n) {
  char text[8];
  for (uint32_t i = 0; i < n; i++) {
    if (i > 0) lines->push_back(",");
    snprintf(text, sizeof text, "\"0x%02X\"", bytes[i]);
    lines->push_back(text);
  }
}

// imask is cut to its low 11 bits, which fit the three hexadecimal digits. The comma before an
// entry is the caller's task.
void send_handoff_entry(const CardHandoffEntry& e) {
  debug_server_send_fmt("{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
                        "\"func\":\"0x%08X\",\"a6c10\":\"0x%08X\",\"b4e30\":\"0x%08X\",\"b4e38\":\"0x%08X\","
                        "\"cyc\":%llu}",
                        sio_handoff_kind_name(e.kind), e.byte, e.imask & 0x7FFu, e.store_pc, e.func, e.w1, e.w2,
                        e.w3, (unsigned long long)e.cycle);
}

}  // namespace

std::vector<std::string> card_txn_lines(const CardTxn& txn, bool live) {
  std::vector<std::string> lines;
  char head[512];
  // live changes just the flag in this head; the byte lists are built the same way. The sector is
  // narrowed to 16 bits to keep it at four digits.
  snprintf(head, sizeof head,
           "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
           "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
           "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
           txn.seq, txn.port, txn.cmd, (uint16_t)txn.sector, txn.bytes, txn.acks, txn.trace_seq_first,
           txn.trace_seq_last, txn.func_start, txn.func_close, sio_txn_end_reason_name(txn.close_reason),
           txn.close_state, live ? "true" : "false");
  lines.push_back(head);
  // One length serves both lists, so tx and rx line up index by index. Three bytes give 13 lines:
  // head, five for tx, the middle, five for rx, and the end. Zero bytes give three lines with two
  // empty arrays.
  const uint32_t n = txn.bytes < kTxnBytesShown ? txn.bytes : kTxnBytesShown;
  add_byte_lines(&lines, txn.sent, n);
  lines.push_back("],\"rx\":[");
  add_byte_lines(&lines, txn.received, n);
  lines.push_back("]}");
  return lines;
}

// txn is dereferenced without a test, so it must not be null; handle_card_txn_dump checks the live
// one before passing it.
void emit_card_txn_json(const CardTxn* txn, bool live) {
  for (const std::string& line : card_txn_lines(*txn, live)) debug_server_send_line(line.c_str());
}

// --- Transactions and hand-off ---------------------------------------------

void handle_card_txn_dump(int id, const char* req) {
  const int asked = json_get_int(req, "count", 16);
  // Zero or a negative count is raised to 1, and a large one is cut to the ring's capacity.
  const uint32_t count =
      asked <= 0 ? 1u : asked > (int)SIO_CARD_TXN_RING_SIZE ? SIO_CARD_TXN_RING_SIZE : (uint32_t)asked;
  const int slot = json_get_int(req, "slot", -1);
  const CardTxn* ring = nullptr;
  uint32_t index = 0;
  int open = 0;
  const uint32_t total = sio_get_card_txns(&ring, &index, &open);
  uint32_t n = count < total ? count : total;
  if (n > SIO_CARD_TXN_RING_SIZE) n = SIO_CARD_TXN_RING_SIZE;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,"
                        "\"entries\":[",
                        id, total, open ? "true" : "false", slot, (int)n);
  // Slot of the oldest entry to show. Adding the capacity first avoids unsigned wrap: a ring of 8
  // with index 2 and n 4 starts at slot 6 and reads 6, 7, 0, 1.
  const uint32_t start = (index + SIO_CARD_TXN_RING_SIZE - n) % SIO_CARD_TXN_RING_SIZE;
  int emitted = 0;
  for (uint32_t k = 0; k < n; k++) {
    const CardTxn& t = ring[(start + k) % SIO_CARD_TXN_RING_SIZE];
    // Applied after the newest n were picked, so with a slot filter fewer than "count" entries may
    // follow.
    if (slot >= 0 && t.port != (uint32_t)slot) continue;
    if (emitted++ > 0) debug_server_send_line(",");
    emit_card_txn_json(&t, false);
  }
  // The transaction still in progress comes last, after the closed ones. It is not part of
  // "count", so "emitted" can be one higher than that. It obeys the same slot filter and needs its
  // own comma check, as the list may be empty so far.
  const CardTxn* live = sio_get_card_txn_live();
  if (live && (slot < 0 || live->port == (uint32_t)slot)) {
    if (emitted++ > 0) debug_server_send_line(",");
    emit_card_txn_json(live, true);
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_card_handoff(int id, const char* req) {
  const int asked = json_get_int(req, "count", 64);
  uint32_t index = 0, total = 0;
  const CardHandoffEntry* log = sio_get_card_handoff(&index, &total);
  const uint32_t cap = sio_card_handoff_cap();
  // Unlike in handle_card_txn_dump, zero or a negative count asks for no entries, which returns
  // just the totals. The later limits keep n within both the log's capacity and what was recorded.
  uint32_t n = asked <= 0 ? 0u : (uint32_t)asked;
  if (n > cap) n = cap;
  if (n > total) n = total;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                        sio_card_handoff_armed(), (int)total, (int)n);
  const uint32_t start = (index + cap - n) % cap;
  for (uint32_t k = 0; k < n; k++) {
    if (k > 0) debug_server_send_line(",");
    send_handoff_entry(log[(start + k) % cap]);
  }
  debug_server_send_fmt("]}\n");
}

// --- Card images ------------------------------------------------------------

void handle_card_buffer_dump(int id, const char* req) {
  const int slot = json_get_int(req, "slot", 0);
  // A negative offset turns into a huge unsigned number, -1 into 4294967295, and so fails the
  // range test below.
  const uint32_t offset = (uint32_t)json_get_int(req, "offset", 0);
  int len = json_get_int(req, "len", 256);
  if (slot != 0 && slot != 1) {
    debug_send_error(id, "bad slot");
    return;
  }
  // An offset equal to the image size passes here; size then becomes 0 and the request ends in the
  // read error further down.
  if (offset > MEMCARD_BYTES) {
    debug_send_error(id, "bad offset");
    return;
  }
  if (len <= 0) {
    debug_send_error(id, "bad len");
    return;
  }
  // The length is cut to the image size before the sum is formed, so with offset also within that
  // size the addition cannot wrap. Sixteen bytes before the end, a len of 256 becomes 16.
  uint32_t size = (uint32_t)len > MEMCARD_BYTES ? MEMCARD_BYTES : (uint32_t)len;
  if (offset + size > MEMCARD_BYTES) size = MEMCARD_BYTES - offset;
  // malloc(0) may return null, which would be reported as a failed allocation, so at least one
  // byte is requested.
  uint8_t* bytes = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
  if (!bytes) {
    debug_send_error(id, "alloc failed");
    return;
  }
  const uint32_t copied = size > 0 ? memcard_debug_read_buffer((uint32_t)slot, offset, size, bytes) : 0;
  if (copied == 0) {
    free(bytes);
    debug_send_error(id, "slot empty or read failed");
    return;
  }
  DebugText t;
  // Two digits per byte plus 256 for the head and the closing. bytes is still owned here, so the
  // failure path must free it.
  if (!debug_text_open(id, &t, 2 * (size_t)copied + 256, "alloc failed")) {
    free(bytes);
    return;
  }
  // "len" is the number of bytes really copied, which can be less than the client asked for.
  t.add("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id, slot, (int)offset,
        (int)copied);
  for (uint32_t i = 0; i < copied; i++) t.add("%02x", bytes[i]);
  t.add("\"}");
  // The text now holds the digits, so the raw copy can go before sending.
  free(bytes);
  debug_text_send(&t);
}

// --- Read summary and data-write watch -------------------------------------

void handle_card_read_summary(int id, const char*) {
  const CardReadSummaryEntry* e = nullptr;
  const uint32_t count = card_read_summary_get(&e);
  DebugText t;
  if (!debug_text_open(id, &t, kSummaryTextBytes, "alloc failed")) return;
  t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, count, (int)CARD_READ_SUMMARY_CAP);
  // "count" is already written when this loop stops on length, so the list may hold fewer entries
  // than it announces.
  for (uint32_t i = 0; i < count && t.len <= kSummaryStopAfter; i++) {
    const CardReadSummaryEntry& r = e[i];
    t.add("%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
          "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
          "\"data_peek\":\"",
          i ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.slot, r.cmd, r.sector, r.checksum,
          r.data_idx, r.current_func, r.last_store_pc, r.dest_ram);
    // Sixteen bytes run together as 32 digits without separators.
    for (int b = 0; b < 16; b++) t.add("%02X", r.data[b]);
    t.add("\"}");
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_card_read_summary_reset(int id, const char*) {
  card_read_summary_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_card_data_writes(int id, const char* req) {
  const int asked = json_get_int(req, "count", 256);
  const uint32_t count = asked <= 0 ? 1u : asked > (int)CARD_DATA_WRITES_CAP ? CARD_DATA_WRITES_CAP : (uint32_t)asked;
  const CardDataWriteEntry* ring = nullptr;
  uint64_t total = 0;
  uint32_t head = 0;
  const uint32_t avail = card_data_writes_get(&ring, &total, &head);
  const uint32_t n = count < avail ? count : avail;
  DebugText t;
  if (!debug_text_open(id, &t, kWritesTextBytes, "alloc failed")) return;
  t.add("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
        (unsigned long long)total, avail, (int)n);
  // head is taken as the next slot to be written, so the n slots before it are the newest.
  const uint32_t start = (head + CARD_DATA_WRITES_CAP - n) % CARD_DATA_WRITES_CAP;
  // Entries go oldest first, so if the text limit is reached the newest ones are left out, and
  // "count" stays at n. A smaller count in the request brings them back into view.
  for (uint32_t k = 0; k < n && t.len < kWritesStopAt; k++) {
    const CardDataWriteEntry& e = ring[(start + k) % CARD_DATA_WRITES_CAP];
    t.add("%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
          "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
          k ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.addr, e.value, e.width, e.state,
          e.idx, e.slot, e.store_pc, e.func);
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_card_data_writes_reset(int id, const char*) {
  card_data_writes_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}
