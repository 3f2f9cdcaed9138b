// The interrupt, event-ring, parity and device trace commands through a
// loopback client against an in-process server whose emulation thread only
// polls. Answers are read back through Python's json module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "debug/device_trace.h"
#include "debug/diag_hooks.h"
#include "debug/event_ring.h"
#include "debug/parity_trace.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/in_process_server.h"

namespace {

// Cycle count handed out by the hook installed in SetUp. It lives at namespace scope because that
// lambda captures nothing, and a test sets it before each note so that the cycle stamps are known
// in advance.
uint64_t g_cycle;

// Word reader given to parity_trace_record: it answers 0 for any address, so records can be made
// without guest memory.
uint32_t zero_word(void*, uint32_t) { return 0; }

class EventCommands : public InProcessServer {
 protected:
  void SetUp() override {
    g_cycle = 0;
    g_diag_hooks.cycle_count = [] { return g_cycle; };
    // The traces and the ring are process-wide, so they are disarmed and emptied before the server
    // starts; the totals that the tests expect count from 0.
    device_trace_arm(0);
    device_trace_reset();
    parity_trace_arm(0);
    parity_trace_reset();
    parity_trace_config(0, 0, 0x88, 0, nullptr, 0);
    event_ring_clear();
    InProcessServer::SetUp();
  }
  void TearDown() override {
    // The server goes down first, so no client request can reach the traces while they are being
    // emptied.
    InProcessServer::TearDown();
    device_trace_arm(0);
    device_trace_reset();
    parity_trace_arm(0);
    parity_trace_reset();
    event_ring_clear();
  }
};

TEST_F(EventCommands, DevtraceCtlArmsAndDumpFiltersBySource) {
  EXPECT_EQ(py(ask(R"({"cmd":"devtrace_ctl","id":1,"arm":1})"), "[d['armed'], d['total']]"), "[1, 0]");
  // Three frames of vblanks with a CD-ROM interrupt between them.
  const uint32_t sources[] = {0, 2, 0, 2, 0};
  for (uint32_t i = 0; i < 5; ++i) {
    // Note i gets cycle 1000 * (i + 1) and detail i, so the two entries from source 2 are i = 1
    // and i = 3, at cycles 2000 and 4000.
    g_cycle = 1000 * (i + 1);
    device_trace_note(sources[i], i);
  }
  const std::string all = ask(R"({"cmd":"devtrace_dump","id":2})");
  EXPECT_EQ(py(all, "[d['total'], d['count'], d['emitted'], [e['cycle'] for e in d['events']]]"),
            "[5, 5, 5, [1000, 2000, 3000, 4000, 5000]]");
  const std::string cd = ask(R"({"cmd":"devtrace_dump","id":3,"src":2})");
  EXPECT_EQ(py(cd, "[(e['srcn'], e['src'], e['detail']) for e in d['events']]"),
            "[[2, \"cdrom\", 1], [2, \"cdrom\", 3]]");
  // The bounds are sent as strings, one decimal and one hexadecimal. 0xFA0 is 4000, and the entry
  // at 4000 is missing from the answer: the lower bound is inclusive, the upper one exclusive.
  const std::string window = ask(R"({"cmd":"devtrace_dump","id":4,"cyc_lo":"2000","cyc_hi":"0xFA0"})");
  EXPECT_EQ(py(window, "[e['cycle'] for e in d['events']]"), "[2000, 3000]");
  EXPECT_EQ(py(ask(R"({"cmd":"devtrace_ctl","id":5,"arm":2,"reset":1})"), "[d['armed'], d['total']]"), "[1, 0]");
}

TEST_F(EventCommands, ParityDumpMergesIdenticalDispatchesAndEndsAtTheTrigger) {
  parity_trace_config(0, 0x800CD3F8, 0x88, 0, nullptr, 0);
  EXPECT_EQ(py(ask(R"({"cmd":"parity_ctl","id":1,"arm":1})"), "[d['armed'], d['frozen'], d['total']]"),
            "[1, 0, 0]");
  // Five dispatches differ only in their address, 0x80010000 to 0x80010010. The merged dump folds
  // them into one entry with reps 5 that shows the last address.
  for (int i = 0; i < 5; ++i) parity_trace_record(PARITY_DISPATCH, 0x80010000u + 4u * i, 0, 0, 1, zero_word, nullptr);
  parity_trace_record(PARITY_YIELD, 0x80020000, 0, 0, 2, zero_word, nullptr);
  // The fifth argument equals the value configured above, so this record is listed as the trigger
  // and freezes the trace. The dispatch after it is not counted: 5 + 1 + 1 = 7.
  parity_trace_record(PARITY_DISPATCH, 0x80030000, 0, 0, 0x800CD3F8, zero_word, nullptr);
  parity_trace_record(PARITY_DISPATCH, 0x80040000, 0, 0, 3, zero_word, nullptr);
  const std::string merged = ask(R"({"cmd":"parity_dump","id":2,"transitions":1})");
  EXPECT_EQ(py(merged, "[d['total'], d['frozen'], [(e['kind'], e['reps'], e['pc']) for e in d['entries']]]"),
            "[7, 1, [[\"dispatch\", 5, \"0x80010010\"], [\"yield\", 1, \"0x80020000\"], "
            "[\"trigger\", 1, \"0x80030000\"]]]");
  const std::string plain = ask(R"({"cmd":"parity_dump","id":3,"count":3})");
  EXPECT_EQ(py(plain, "[d['count'], d['emitted'], [e['reps'] for e in d['entries']]]"), "[3, 3, [1, 1, 1]]");
  // Arming with 2 keeps what was recorded: the trace stays frozen with its 7 records, and armed
  // reads back as 1.
  EXPECT_EQ(py(ask(R"({"cmd":"parity_ctl","id":4,"arm":2})"), "[d['armed'], d['frozen'], d['total']]"),
            "[1, 1, 7]");
}

TEST_F(EventCommands, EventRingDumpWritesARelativeFileOrAnswersTheError) {
  char old_dir[4096];
  ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
  // The server runs in this process, so changing the directory here also decides where its
  // relative paths lead. The answers and the check for a leftover file are collected before
  // changing back, and judged afterwards.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  for (int i = 0; i < 3; ++i) event_ring_append(EVRING_ENQ, i, 0);
  const std::string ok = ask(R"({"cmd":"event_ring_dump","id":1,"path":"ring.json"})");
  const std::string bad = ask(R"({"cmd":"event_ring_dump","id":2,"path":"no/such/ring.json"})");
  const std::string up = ask(R"({"cmd":"event_ring_dump","id":3,"path":"../ring.json"})");
  const std::string parsed = py_json(dir_.file("ring.json"), "len(d)");
  const bool bad_left = access("no/such/ring.json", F_OK) == 0;
  ASSERT_EQ(chdir(old_dir), 0);
  EXPECT_EQ(py(ok, "[d['ok'], d['file'], d['entries']]"), "[true, \"ring.json\", 3]");
  EXPECT_EQ(parsed, "3");
  EXPECT_EQ(py(bad, "[d['ok'], d['error']]"), "[false, \"event_ring file open failed\"]");
  EXPECT_FALSE(bad_left);
  EXPECT_EQ(py(up, "d['ok']"), "false");
  EXPECT_EQ(py(ask(R"({"cmd":"event_ring_clear","id":4})"), "d['cleared']"), "true");
  EXPECT_EQ(py(ask(R"({"cmd":"event_ring_tail","id":5})"), "d['ring']['total']"), "0");
}

}  // namespace
