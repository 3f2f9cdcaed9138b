// The serial-port command family's pieces on their own: a card transaction's
// answer lines, the card-manager trace's choice of sequence numbers, and the
// name tables. Answers are read back through Python's json module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug/card_data_writes.h"
#include "debug/card_read_summary.h"
#include "debug_server/debug_server_sio.h"
#include "devices/sio.h"
#include "devices/sio_internal.h"
#include "tests/debug_server/answer_json.h"
#include "tests/debug_server/in_process_server.h"
#include "tests/devices/sio_script.h"

namespace {

// Fills the two arrays in opposite directions, ascending for sent and descending for received, so
// an answer that swaps them or starts at the wrong end shows up in a single value. The arrays are
// filled to 256 whatever bytes says, so a caller may pass a larger count, as the 301-byte test
// does. Fields not set here stay zero from the memset.
CardTxn make_txn(uint16_t bytes) {
  CardTxn t;
  memset(&t, 0, sizeof t);
  t.seq = 7;
  t.port = 1;
  t.cmd = 0x57;
  // Comes out as "0xFFFF" in the answer: the sector is printed as 16 bits of hex, not as a
  // negative number.
  t.sector = -1;
  t.bytes = bytes;
  t.close_reason = 6;
  t.close_state = 14;
  for (int i = 0; i < 256; i++) t.sent[i] = (uint8_t)i, t.received[i] = (uint8_t)(255 - i);
  return t;
}

// Puts a newline after each line, the last one included. JSON allows whitespace between values, so
// the joined text still parses as one document.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The byte count runs past the 256 values kept for each direction. The lists must stop at 256
// while the bytes field still reports 301, which is how a reader can tell that the tail was cut.
TEST(SioTxnLines, A301ByteTransactionPrints256ValuesEachWay) {
  TempDir dir;
  const std::vector<std::string> lines = card_txn_lines(make_txn(301), false);
  // Head, 256 values with 255 comma lines, the rx opener, 256 + 255 again, close.
  ASSERT_EQ(lines.size(), 1u + 511 + 1 + 511 + 1);
  EXPECT_EQ(lines[1], "\"0x00\"");
  EXPECT_EQ(lines[2], ",");
  EXPECT_EQ(lines[512], "],\"rx\":[");
  EXPECT_EQ(lines.back(), "]}");
  const std::string answer = joined(lines);
  EXPECT_EQ(answer_json(dir, answer, "[len(d['tx']), len(d['rx']), d['bytes'], d['tx'][255], d['rx'][0]]"),
            "[256, 256, 301, \"0xFF\", \"0xFF\"]");
  EXPECT_EQ(answer_json(dir, answer, "[d['txn_seq'], d['slot'], d['cmd'], d['sector'], d['end_reason'], "
                                     "d['terminal_state'], d['live']]"),
            "[7, 1, \"0x57\", \"0xFFFF\", \"abort_other\", 14, false]");
}

// With no bytes, just the head, the rx opener and the close remain. The second argument of
// card_txn_lines is what the answer gives as live; the test above passes false.
TEST(SioTxnLines, AnEmptyTransactionPrintsTwoEmptyArrays) {
  TempDir dir;
  const std::vector<std::string> lines = card_txn_lines(make_txn(0), true);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(answer_json(dir, joined(lines), "[d['tx'], d['rx'], d['live']]"), "[[], [], true]");
}

// Each table has its own word for a value outside it: "?" for handoff kinds, "unknown" for
// interrupt sources and end reasons, "n/a" for burst breaks. Zero is not outside everywhere, since
// end reason 0 means "open". The rows probe both sides of the table ends, such as handoff kinds 10
// and 11.
TEST(SioNames, TablesAndTheirOutsideValues) {
  struct Row {
    const char* got;
    const char* want;
  };
  const Row rows[] = {
      {sio_handoff_kind_name(0), "?"},          {sio_handoff_kind_name(1), "probe_abort"},
      {sio_handoff_kind_name(8), "ack_deferred_istat7"}, {sio_handoff_kind_name(10), "b7_hold"},
      {sio_handoff_kind_name(11), "?"},         {sio_irq_source_name(1), "card"},
      {sio_irq_source_name(2), "pad"},          {sio_irq_source_name(0), "unknown"},
      {sio_txn_end_reason_name(0), "open"},     {sio_txn_end_reason_name(1), "success"},
      {sio_txn_end_reason_name(5), "abort_bad_cmd"}, {sio_txn_end_reason_name(6), "abort_other"},
      {sio_txn_end_reason_name(7), "unknown"},  {sio_burst_break_name(1), "idle"},
      {sio_burst_break_name(2), "mode_clear"},  {sio_burst_break_name(3), "capped"},
      {sio_burst_break_name(0), "n/a"},         {sio_burst_break_name(4), "n/a"},
  };
  // Compares the characters; EXPECT_EQ on two const char pointers would compare addresses.
  for (const Row& r : rows) EXPECT_STREQ(r.got, r.want);
}

TEST(CardMgrTracePick, WindowsOverTheRing) {
  struct Case {
    // Counts records ever made, so it is also the next sequence number: a total of 5 means
    // sequences 0 to 4.
    uint64_t total;
    int count, newest;
    // Signed so that -1 can stand for no bound, which must differ from 0, a bound with nothing
    // before it. The bound is exclusive: with 20 recorded, before 15 and two asked newest first,
    // the pick is 14, then 13.
    int64_t before;
    std::vector<uint64_t> want;
  };
  // A ring of 8 slots: with 20 recorded, 12..19 are held.
  const Case cases[] = {
      {0, 256, 0, -1, {}},                  // nothing recorded
      {5, 3, 0, -1, {2, 3, 4}},             // the newest three, oldest first
      {5, 3, 1, -1, {4, 3, 2}},             // newest first
      {5, 9, 0, -1, {0, 1, 2, 3, 4}},       // more asked than held
      {5, 9, 0, 0, {}},                     // before 0 lists nothing
      {5, 2, 0, 3, {1, 2}},                 // ending before sequence 3
      {5, 9, 0, 99, {0, 1, 2, 3, 4}},       // before past the total: up to the newest
      {20, 3, 0, -1, {17, 18, 19}},
      {20, 30, 0, -1, {12, 13, 14, 15, 16, 17, 18, 19}},
      {20, 30, 0, 5, {}},                   // before the oldest held
      {20, 2, 1, 15, {14, 13}},
  };
  for (const Case& c : cases) {
    uint64_t out[16];
    const uint32_t n = card_mgr_trace_pick(c.total, 8, c.count, c.newest, c.before, out, 16);
    EXPECT_EQ(std::vector<uint64_t>(out, out + n), c.want) << c.total << " " << c.count << " " << c.before;
  }
}

// The commands against an in-process server whose emulation thread only
// polls; the port is driven from the test thread before each request.
class SioCommands : public InProcessServer {
 protected:
  // The port and card records are global to the process, so they are reset ahead of the base
  // class's setup. The zero totals expected in the first test depend on this, whichever test ran
  // before.
  void SetUp() override {
    sio_fresh(dir_);
    card_read_summary_reset();
    card_data_writes_reset();
    InProcessServer::SetUp();
  }
};

// The answers are compared byte for byte, including the newline inside some empty lists and the
// one or two newlines at the end, which differ between commands.
TEST_F(SioCommands, NoTrafficAnswersZeroTotalsAndEmptyLists) {
  EXPECT_EQ(ask("{\"cmd\":\"sio_trace\",\"count\":0,\"id\":1}"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"entries\":[\n]}\n\n");
  EXPECT_EQ(ask("{\"cmd\":\"card_mgr_trace\",\"id\":2}"),
            "{\"id\":2,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}\n");
  EXPECT_EQ(ask("{\"cmd\":\"card_mgr_clear\",\"id\":3}"), "{\"id\":3,\"ok\":true}\n");
  EXPECT_EQ(ask("{\"cmd\":\"sio_ctrl_reg_trace\",\"id\":4}"),
            "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n");
  EXPECT_EQ(ask("{\"cmd\":\"sio_ctrl_reg_clear\",\"id\":5}"), "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(ask("{\"cmd\":\"chain_trace\",\"id\":6}"),
            "{\"id\":6,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n");
  // The count of 70000 comes back held to 65536, and giving addr_lo alone is enough to report the
  // dump as filtered.
  EXPECT_EQ(ask("{\"cmd\":\"card_trace_dump\",\"count\":70000,\"addr_lo\":\"0x10\",\"id\":7}"),
            "{\"id\":7,\"ok\":true,\"total\":0,\"count\":65536,\"filtered\":1,\"entries\":[]}\n\n");
  EXPECT_EQ(ask("{\"cmd\":\"card_read_summary\",\"id\":8}"),
            "{\"id\":8,\"ok\":true,\"count\":0,\"cap\":32,\"entries\":[]}\n");
  struct Missing {
    const char* cmd;
    const char* error;
  };
  const Missing missing[] = {{"sio_trace_window", "missing seq"},
                             {"sio_irq_window", "missing byte_seq"},
                             {"sio_ctrl_reg_window", "missing byte_seq"},
                             {"sio_pc_window", "missing byte_seq"}};
  for (const Missing& m : missing)
    EXPECT_EQ(ask(std::string("{\"cmd\":\"") + m.cmd + "\",\"id\":9}"),
              std::string("{\"id\":9,\"ok\":false,\"error\":\"") + m.error + "\"}\n");
}

// An open transaction is listed but not counted: count and total_closed stay 0 while emitted is 1.
TEST_F(SioCommands, AnOpenTransactionIsListedLive) {
  sio_write(SIO_BASE + 0xA, kCtrlSelectPort0);
  EXPECT_EQ(sio_exchange(0x81).rx, 0xFF);
  EXPECT_EQ(sio_exchange(0x52).rx, 0x08);  // a fresh card's flag byte
  const std::string a = ask("{\"cmd\":\"card_txn_dump\",\"id\":10}");
  EXPECT_EQ(py(a, "[d['total_closed'], d['open'], d['count'], d['emitted']]"), "[0, true, 0, 1]") << a;
  EXPECT_EQ(py(a, "[d['entries'][0][k] for k in ('live', 'end_reason', 'bytes', 'tx', 'rx')]"),
            "[true, \"open\", 2, [\"0x81\", \"0x52\"], [\"0xFF\", \"0x08\"]]");
  // Deselects the port, so the transaction is not left open when the test ends.
  sio_write(SIO_BASE + 0xA, 0);
}

TEST_F(SioCommands, ArmAuditAnswersPerDeviceInCardPadNoneOrder) {
  // Two writes while the card was addressed (one armed), one while the pad was.
  sio_card_arm_audit_record(SIO_DEV_CARD, 0x1003, 0x0005, 0x0087, 1, 40);
  // The status after this write has bit 7 clear, so it is the one counted as no_ack; the first
  // write's 0x0087 has it set. Being the later card write, it also supplies the three "last"
  // values.
  sio_card_arm_audit_record(SIO_DEV_CARD, 0x1403, 0x0007, 0x0005, 0, 12);
  // Recorded after the card writes with a countdown of 0, to show that a pad write leaves
  // countdown_after_last_card at 12.
  sio_card_arm_audit_record(SIO_DEV_PAD, 0x1003, 0x0005, 0x0085, 0, 0);
  const std::string a = ask("{\"cmd\":\"sio_arm_audit\",\"id\":11}");
  // Python's json keeps the keys in document order, so taking the list of by_device checks the
  // order in which the devices are printed.
  EXPECT_EQ(py(a, "[d['countdown_after_last_card'], list(d['by_device'])]"), "[12, [\"card\", \"pad\", \"none\"]]")
      << a;
  EXPECT_EQ(py(a, "[d['by_device']['card'][k] for k in ('tx_total', 'armed', 'no_ack', 'no_ackirqen', 'ctrl_last', "
                  "'stat_pre_last', 'stat_post_last')]"),
            "[2, 1, 1, 0, \"0x1403\", \"0x0007\", \"0x0005\"]");
  // STAT bit 7 set but CTRL bit 12 clear would count no_ackirqen; here CTRL had it.
  EXPECT_EQ(py(a, "[d['by_device']['pad']['tx_total'], d['by_device']['pad']['armed'], d['by_device']['none']['tx_total']]"),
            "[1, 0, 0]");
}

}  // namespace
