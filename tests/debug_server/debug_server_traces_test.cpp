// The dispatch, function and thread trace commands through a loopback client
// against an in-process server whose emulation thread only polls. The rings
// are filled here, standing in for their writers; expected answers are
// written out by hand from the command rules, and every answer is also read
// back with Python's json module.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/psx_tcb.h"
#include "debug/call_rings.h"
#include "debug/fntrace.h"
#include "debug/thread_traces.h"
#include "debug_server/debug_server_traces.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/expected_answers.h"
#include "tests/debug_server/in_process_server.h"
#include "tests/debug_server/py_checks.h"

namespace {

// Every trace these commands read starts empty.
void empty_traces() {
  // Zeroing a sequence counter is enough to empty its ring: the commands take what is held from
  // the counter, so old records left in the slots are out of reach. A new trace read by these
  // commands needs its counter added here, or records from one test will show in the next.
  g_fn_entry_seq = g_fn_exit_seq = g_call_focus_seq = 0;
  // The widest window with recording off, the state the fn_stats answer below spells out.
  g_fn_trace_filter_lo = 0;
  g_fn_trace_filter_hi = 0xFFFFFFFFu;
  g_fn_trace_active = 0;
  // This table is wiped whole, not emptied through a counter.
  memset(g_dispatch_unique, 0, sizeof g_dispatch_unique);
  g_fntrace_seq = 0;
  // The list of armed targets is separate from the ring's counter; a target left armed would
  // change the armed counts the tests expect.
  fntrace_arm_clear();
  g_thread_trace_seq = g_restore_trace_seq = g_sreg_trace_seq = 0;
  g_thread_ctx_ring_seq = 0;
  g_spdom_seq = 0;
}

class TraceCommands : public InProcessServer {
 protected:
  // Takes the server's start in two steps, with the clearing between them: until polling starts,
  // no request is answered, so no command can read the counters half cleared.
  void SetUp() override {
    // A fatal assertion inside start_server returns from that function alone; the wrapper makes
    // SetUp stop as well.
    ASSERT_NO_FATAL_FAILURE(start_server());
    empty_traces();
    start_polling();
  }
};

// The rows run in order on one server, so a row that changed state would affect those after it.
// The answers also fix how keys are echoed with nothing recorded: fn_exit_dump keeps the asked
// seq_lo of 5 but brings seq_hi from 9 down to the total, 0. Arming target 0 is accepted with a
// plain ok, whereas leaving the target out is an error.
TEST_F(TraceCommands, EmptyTracesAnswerTheirTotalsAndCapacities) {
  struct Row {
    const char* request;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {R"({"cmd":"fn_stats","id":1})",
       "{\"id\":1,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,\"unmatched_returns\":0,"
       "\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":262144,\"exit_capacity\":262144,"
       "\"filter_lo\":\"0x00000000\",\"filter_hi\":\"0xFFFFFFFF\",\"active\":0,\"direct_seen\":0,"
       "\"direct_no_cpu\":0,\"direct_filtered\":0}\n\n"},
      {R"({"cmd":"fn_entry_tail","id":2})", "{\"id\":2,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}\n"},
      {R"({"cmd":"fn_entry_dump","id":3})",
       "{\"id\":3,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
      {R"({"cmd":"fn_exit_dump","id":4,"seq_lo":"5","seq_hi":"9"})",
       "{\"id\":4,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":5,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
      {R"({"cmd":"call_focus_stats","id":5})",
       "{\"id\":5,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0}\n"},
      {R"({"cmd":"call_focus_dump","id":6})",
       "{\"id\":6,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],"
       "\"emitted\":0}\n"},
      {R"({"cmd":"fntrace_dump","id":7})",
       "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"seq_lo\":0,\"seq_hi\":0,\"target_lo\":\"0x00000000\","
       "\"target_hi\":\"0xFFFFFFFF\",\"armed\":0,\"entries\":[],\"emitted\":0}\n\n"},
      {R"({"cmd":"dispatch_tail","id":8,"count":9})", "{\"id\":8,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n\n"},
      {R"({"cmd":"dispatch_check","id":9,"addr":"0x80010000"})",
       "{\"id\":9,\"ok\":true,\"addr\":\"0x80010000\",\"found\":false,\"total\":0}\n\n"},
      {R"({"cmd":"unknown_dispatch_log","id":10})", "{\"id\":10,\"ok\":true,\"total\":0,\"unique\":0,\"summary\":[]}\n\n"},
      {R"({"cmd":"unknown_dispatch_log","id":11,"tail":5})",
       "{\"id\":11,\"ok\":true,\"total\":0,\"unique\":0,\"tail\":0,\"entries\":[]}\n\n"},
      {R"({"cmd":"fntrace_armed","id":12})", "{\"id\":12,\"ok\":true,\"count\":0,\"targets\":[]}\n"},
      {R"({"cmd":"thread_trace","id":13})",
       "{\"id\":13,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}\n"},
      {R"({"cmd":"restore_trace","id":14})", "{\"id\":14,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
      {R"({"cmd":"restore_trace_window","id":15,"byte_seq":5})",
       "{\"id\":15,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":5,\"entries\":[],\"emitted\":0}\n"},
      {R"({"cmd":"sreg_trace_stats","id":16})",
       "{\"id\":16,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}\n"},
      {R"({"cmd":"sreg_trace_dump","id":17})",
       "{\"id\":17,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}\n"},
      {R"({"cmd":"sreg_trace_find","id":18,"window":500})",
       "{\"id\":18,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n"},
      {R"({"cmd":"thread_ctx_ring","id":19})", "{\"id\":19,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n"},
      {R"({"cmd":"sp_ring","id":20})", "{\"id\":20,\"ok\":true,\"total\":0,\"entries\":[]}\n"},
      {R"({"cmd":"fn_disable","id":21})", "{\"id\":21,\"ok\":true,\"active\":0}\n\n"},
      {R"({"cmd":"fn_clear","id":22})", ok_answer(22)},
      {R"({"cmd":"call_focus_reset","id":23})", ok_answer(23)},
      {R"({"cmd":"fntrace_clear","id":24})", ok_answer(24)},
      {R"({"cmd":"fntrace_arm_clear","id":25})", ok_answer(25)},
      {R"({"cmd":"thread_trace_clear","id":26})", ok_answer(26)},
      {R"({"cmd":"restore_trace_clear","id":27})", ok_answer(27)},
      {R"({"cmd":"sreg_trace_clear","id":28})", ok_answer(28)},
      {R"({"cmd":"fntrace_arm","id":29})", error_answer(29, "missing target")},
      {R"({"cmd":"restore_trace_window","id":30})", error_answer(30, "missing byte_seq")},
      {R"({"cmd":"fntrace_arm","id":31,"target":"0"})", ok_answer(31)},
  };
  // Collects the answers one to a line. Some contain newlines of their own, which are dropped on
  // the way so that a line in the file is a whole answer.
  std::ofstream lines(dir_.file("answers.txt"));
  for (const Row& r : rows) {
    const std::string a = ask(r.request);
    EXPECT_EQ(a, r.answer) << r.request;
    for (char c : a)
      if (c != '\n') lines << c;
    lines << '\n';
  }
  // Flushes the buffered text to disk before the Python process opens the file.
  lines.close();
  // Each answer, its lines joined, is one JSON document.
  EXPECT_EQ(python(dir_.path(), kJsonCheck, {"answers.txt"}), std::to_string(rows.size()) + " ");
}

// Read by key through Python instead of compared as text, so further fields in the answer would
// not break this test.
TEST_F(TraceCommands, DispatchStatsReadTheUnknownDispatchRing) {
  const std::string a = ask(R"({"cmd":"dispatch_stats","id":3})");
  EXPECT_EQ(py(a, "[d['id'], d['ok'], d['miss_total'], d['miss_unique']]"), "[3, true, 0, 0]") << a;
}

// Calls the parser directly, with no server. Without keys the range ends at the total and starts
// at most 1048576 before it, so a total of 2000000 gives 951424 and a total of exactly 1048576
// gives 0. The count defaults to 256 and is held between 1 and 2048, so -3 becomes 1 and 5000
// becomes 2048.
TEST(FnDumpParse, DefaultsAndClamps) {
  struct Row {
    const char* req;
    uint64_t total;
    FnDumpKeys want;
  };
  // The expected keys are in the order seq_lo, seq_hi, addr_lo, addr_hi, count. Sequence numbers
  // follow C prefixes, so "010" is octal 8, while an address without a prefix is still read as
  // hex. Sequence keys that were given are not held to the total or put in order here: 16 and 8
  // both pass with a total of 5.
  const Row rows[] = {
      {"{}", 5, {0, 5, 0, 0xFFFFFFFFu, 256}},
      {"{}", 2000000, {2000000 - 1048576, 2000000, 0, 0xFFFFFFFFu, 256}},
      {"{}", 1048576, {0, 1048576, 0, 0xFFFFFFFFu, 256}},
      {R"({"seq_lo":"0x10","seq_hi":"010","count":5000})", 5, {16, 8, 0, 0xFFFFFFFFu, 2048}},
      {R"({"seq_lo":12,"count":0})", 5, {12, 5, 0, 0xFFFFFFFFu, 1}},
      {R"({"count":-3,"addr_lo":"0X80010000","addr_hi":"80020000"})", 5, {0, 5, 0x80010000u, 0x80020000u, 1}},
      // No number: the default stays (the command then refuses the key).
      {R"({"count":17,"addr_lo":"0x8001zz"})", 5, {0, 5, 0, 0xFFFFFFFFu, 17}},
  };
  for (const Row& r : rows) {
    // Starts from zeros, so a key the parser failed to set would show as 0 against defaults such
    // as 256 and 0xFFFFFFFF.
    FnDumpKeys k{};
    fn_dump_parse(r.req, r.total, &k);
    EXPECT_EQ(k.seq_lo, r.want.seq_lo) << r.req;
    EXPECT_EQ(k.seq_hi, r.want.seq_hi) << r.req;
    EXPECT_EQ(k.addr_lo, r.want.addr_lo) << r.req;
    EXPECT_EQ(k.addr_hi, r.want.addr_hi) << r.req;
    EXPECT_EQ(k.count, r.want.count) << r.req;
  }
}

TEST_F(TraceCommands, EntryDumpStartsAtTheOldestHeldRecordAndFiltersByAddress) {
  // 262,154 entries written: the oldest held is 10.
  const uint64_t total = kFnEntryRingSize + 10;
  // Starts at 10 because the first ten records would have been overwritten: sequences 262144 to
  // 262153 wrap round to slots 0 to 9.
  for (uint64_t seq = 10; seq < total; seq++) {
    FnEntryRecord& e = g_fn_entry[seq % kFnEntryRingSize];
    e = FnEntryRecord{};
    e.seq = seq;
    // Four function addresses in rotation, so the address of a record follows from its sequence
    // number modulo 4.
    e.func = 0x80010000u + (uint32_t)(seq % 4) * 0x100;
  }
  // The commands work out the oldest held record from this counter: the total less the ring size,
  // here 10.
  g_fn_entry_seq = total;
  std::string a = ask(R"({"cmd":"fn_entry_dump","id":1,"seq_lo":"0","count":3})");
  EXPECT_EQ(py(a, "[d['total'], d['oldest'], d['seq_lo'], d['seq_hi'], [e['seq'] for e in d['entries']], d['emitted']]"),
            "[262154, 10, 10, 262154, [10, 11, 12], 3]")
      << a.substr(0, 300);
  // The upper address is exclusive, so just the records with remainder 1 match: 13, 17 and 21, but
  // not 14 at 0x80010200. The count limits matches, not records looked at, or three records would
  // have given a single match.
  a = ask(R"({"cmd":"fn_entry_dump","id":2,"seq_lo":"0","addr_lo":"0x80010100","addr_hi":"0x80010200","count":3})");
  EXPECT_EQ(py(a, "[[e['seq'] for e in d['entries']], [e['func'] for e in d['entries']]]"),
            "[[13, 17, 21], [\"0x80010100\", \"0x80010100\", \"0x80010100\"]]");
  // Equal bounds make an empty window, not a search for one address.
  a = ask(R"({"cmd":"fn_entry_dump","id":3,"addr_lo":"0x80010100","addr_hi":"0x80010100"})");
  EXPECT_EQ(py(a, "d['emitted']"), "0");
  // The count is held to 2048, so the dump runs from 10 to 2057.
  a = ask(R"({"cmd":"fn_entry_dump","id":4,"count":5000})");
  EXPECT_EQ(py(a, "[d['emitted'], d['entries'][0]['seq'], d['entries'][-1]['seq']]"), "[2048, 10, 2057]");
  a = ask(R"({"cmd":"fn_entry_tail","id":5,"count":2})");
  EXPECT_EQ(py(a, "[d['total'], [e['seq'] for e in d['entries']], d['emitted']]"), "[262154, [262152, 262153], 2]");
}

// Six records over three functions. The first request gives both an exact function and a window
// that leaves it out; getting 0, 2 and 4 shows that the window was ignored, since alone it picks
// 1, 3 and 5, as the second request confirms.
TEST_F(TraceCommands, CallFocusFuncKeyOverridesTheFunctionWindow) {
  const uint32_t funcs[] = {0x80020000u, 0x80030000u, 0x80020000u, 0x80040000u, 0x80020000u, 0x80030000u};
  // Six records are far fewer than the ring holds, so the sequence number serves directly as the
  // slot.
  for (uint64_t seq = 0; seq < 6; seq++) {
    CallFocusRecord& r = g_call_focus[seq];
    r = CallFocusRecord{};
    r.seq = seq;
    r.func = funcs[seq];
    r.frame = 100 + (uint32_t)seq;
  }
  g_call_focus_seq = 6;
  std::string a = ask(R"({"cmd":"call_focus_dump","id":1,"func":"0x80020000","func_lo":"0x80030000","func_hi":"0x80040001"})");
  EXPECT_EQ(py(a, "[[e['seq'] for e in d['entries']], d['emitted'], len(d['entries'][0])]"), "[[0, 2, 4], 3, 51]")
      << a.substr(0, 300);
  // The window ends one past 0x80040000, which keeps record 3 inside it.
  a = ask(R"({"cmd":"call_focus_dump","id":2,"func_lo":"0x80030000","func_hi":"0x80040001"})");
  EXPECT_EQ(py(a, "[e['seq'] for e in d['entries']]"), "[1, 3, 5]");
  // With newest set, the search begins at the end, so a count of 1 gives the last match, 4,
  // instead of the first, 0.
  a = ask(R"({"cmd":"call_focus_dump","id":3,"func":"0x80020000","newest":1,"count":1})");
  EXPECT_EQ(py(a, "[e['seq'] for e in d['entries']]"), "[4]");
  // The frame bounds are both inclusive, unlike the upper address of the entry dump: frames 101
  // and 102 are records 1 and 2.
  a = ask(R"({"cmd":"call_focus_dump","id":4,"frame_lo":"101","frame_hi":"102"})");
  EXPECT_EQ(py(a, "[e['seq'] for e in d['entries']]"), "[1, 2]");
}

// Without a filter a count of 2 gives the newest two, still oldest first. Once a filter is given
// the scan starts at the oldest record, even if the filter lets everything through: frame_hi 100
// matches all six records, yet the answer is 0 and 1.
TEST_F(TraceCommands, ThreadTraceFiltersStartAtTheOldestRecord) {
  for (uint64_t seq = 0; seq < 6; seq++) {
    ThreadTraceRecord& r = g_thread_trace[seq];
    r = ThreadTraceRecord{};
    r.seq = seq;
    r.kind = seq % 2 ? 2 : 1;
    // Three thread records 0xC0 apart in rotation, so 0x800F00C0 is current in records 1 and 4 and
    // 0x800F0180 in 2 and 5. The target is always the first one, so the tcb row can match through
    // the current thread alone.
    r.current_tcb = 0x800F0000u + (uint32_t)(seq % 3) * 0xC0;
    r.target_tcb = 0x800F0000u;
    r.frame = 10 + (uint32_t)seq;
  }
  g_thread_trace_seq = 6;
  struct Row {
    const char* request;
    const char* seqs;
  };
  const Row rows[] = {
      {R"({"cmd":"thread_trace","id":1,"count":2})", "[4, 5]"},
      {R"({"cmd":"thread_trace","id":1,"count":2,"frame_hi":"100"})", "[0, 1]"},
      {R"({"cmd":"thread_trace","id":1,"count":2,"kind":"2"})", "[1, 3]"},
      {R"({"cmd":"thread_trace","id":1,"count":9,"current_tcb":"0x800F00C0"})", "[1, 4]"},
      {R"({"cmd":"thread_trace","id":1,"tcb":"0x800F0180","newest":1})", "[5, 2]"},
      {R"({"cmd":"thread_trace","id":1,"frame_lo":"12","frame_hi":"13"})", "[2, 3]"},
      {R"({"cmd":"thread_trace","id":1,"seq_lo":"4"})", "[4, 5]"},
      {R"({"cmd":"thread_trace","id":1,"count":0})", "[]"},
  };
  for (const Row& r : rows) {
    const std::string a = ask(r.request);
    EXPECT_EQ(py(a, "[e['seq'] for e in d['entries']]"), r.seqs) << r.request;
    // Holds for each row: emitted counts the entries listed, while the total and the oldest
    // sequence describe the ring and are not changed by filters.
    EXPECT_EQ(py(a, "d['emitted'] == len(d['entries']) and d['total'] == 6 and d['oldest_seq'] == 0"), "true") << a;
  }
}

// Three kinds of bounds are checked: a window around a byte sequence that would begin below zero,
// a find window larger than allowed, and one that runs past the newest record.
TEST_F(TraceCommands, RestoreWindowAndSavedRegisterFindKeepTheirBounds) {
  for (uint64_t seq = 0; seq < 30; seq++) {
    RestoreTraceRecord& r = g_restore_trace[seq];
    r = RestoreTraceRecord{};
    r.seq = seq;
    r.kind = 3;
    r.byte_seq = (uint32_t)seq;
  }
  g_restore_trace_seq = 30;
  // Eight before 5 would be -3, so the window starts at 0. The end was not given and comes out 16
  // past the centre, at 21, which makes 22 entries.
  std::string a = ask(R"({"cmd":"restore_trace_window","id":1,"byte_seq":5,"before":8})");
  EXPECT_EQ(py(a, "[d['emitted'], d['entries'][0]['byte_seq'], d['entries'][-1]['byte_seq'], d['entries'][0]['name']]"),
            "[22, 0, 21, \"restore_resume\"]");
  a = ask(R"({"cmd":"restore_trace","id":2,"count":3})");
  EXPECT_EQ(py(a, "[d['total'], d['available'], [e['seq'] for e in d['entries']]]"), "[30, 30, [27, 28, 29]]");

  for (uint64_t seq = 0; seq < 200; seq++) {
    SregTraceRecord& r = g_sreg_trace[seq];
    r = SregTraceRecord{};
    r.seq = seq;
    r.func = 0x80050000u;
    r.s0 = 1;
    r.frame = (uint32_t)seq;
  }
  // The one record that a find with default keys can stop at; the others have a nonzero s0 and
  // another function.
  g_sreg_trace[100].func = 0x800223E0u;
  g_sreg_trace[100].s0 = 0;
  g_sreg_trace_seq = 200;
  // The window of 500 is held to 80 on each side: 20 to 180 around the match at 100, or 161
  // entries.
  a = ask(R"({"cmd":"sreg_trace_find","id":3,"window":500})");
  EXPECT_EQ(py(a, "[d['found'], d['match_seq'], d['match_frame'], len(d['entries']), d['entries'][0]['seq'], "
                  "d['entries'][-1]['seq']]"),
            "[true, 100, 100, 161, 20, 180]");
  // Turning both default conditions off lets the newest record match. Nothing follows 199, so the
  // window has just the two records before it and the match itself.
  a = ask(R"({"cmd":"sreg_trace_find","id":4,"window":2,"zero":0,"yield_only":0,"newest":1})");
  EXPECT_EQ(py(a, "[d['match_seq'], [e['seq'] for e in d['entries']]]"), "[199, [197, 198, 199]]");
  // This lower bound admits every record, but as a filter it moves the start to the oldest, giving
  // 0 and 1. The same dump without it gives the newest two.
  a = ask(R"({"cmd":"sreg_trace_dump","id":5,"count":2,"func_lo":"0x80022000"})");
  EXPECT_EQ(py(a, "[e['seq'] for e in d['entries']]"), "[0, 1]");
  a = ask(R"({"cmd":"sreg_trace_dump","id":6,"count":2})");
  EXPECT_EQ(py(a, "[e['seq'] for e in d['entries']]"), "[198, 199]");
}

// The value 0xFFFFFFFF turns on recording of every function, yet it also takes a place in the list
// beside the single target, so the armed count becomes 2. Arming 0 then empties the list, the
// special value included.
TEST_F(TraceCommands, ArmingEveryFunctionIsListedAsItsTarget) {
  EXPECT_EQ(ask(R"({"cmd":"fntrace_arm","id":1,"target":"0x80010000"})"),
            "{\"id\":1,\"ok\":true,\"target\":\"0x80010000\",\"armed\":1}\n");
  EXPECT_EQ(ask(R"({"cmd":"fntrace_arm","id":2,"target":"0xFFFFFFFF"})"),
            "{\"id\":2,\"ok\":true,\"target\":\"0xFFFFFFFF\",\"armed\":2}\n");
  EXPECT_EQ(fntrace_arm_record_all(), 1);
  EXPECT_EQ(ask(R"({"cmd":"fntrace_armed","id":3})"),
            "{\"id\":3,\"ok\":true,\"count\":2,\"targets\":[\"0x80010000\",\"0xFFFFFFFF\"]}\n");
  EXPECT_EQ(ask(R"({"cmd":"fntrace_arm","id":4,"target":"0"})"), ok_answer(4));
  EXPECT_EQ(ask(R"({"cmd":"fntrace_armed","id":5})"), "{\"id\":5,\"ok\":true,\"count\":0,\"targets\":[]}\n");
}

TEST_F(TraceCommands, FntraceDumpRangeWalksOldestFirstAndNewestModeBackwards) {
  for (uint64_t seq = 0; seq < 5; seq++) {
    // No sequence number is stored in these entries; the ones in the answers come from the
    // position in the ring. The pc set below is what the dump prints as target.
    g_fntrace_ring[seq] = FntraceEntry{};
    g_fntrace_ring[seq].pc = 0x80010000u + (uint32_t)seq * 4;
  }
  g_fntrace_seq = 5;
  // Giving the sequence keys selects the oldest-first walk, and a seq_hi of 0 stands for the
  // total, so it is answered as 5.
  std::string a = ask(R"({"cmd":"fntrace_dump","id":1,"seq_lo":"0","seq_hi":"0"})");
  EXPECT_EQ(py(a, "[d['seq_lo'], d['seq_hi'], [e['seq'] for e in d['entries']], d['entries'][1]['target']]"),
            "[0, 5, [0, 1, 2, 3, 4], \"0x80010004\"]");
  // Without sequence keys the dump goes backwards from the newest entry and echoes both bounds as
  // 0.
  a = ask(R"({"cmd":"fntrace_dump","id":2,"count":2})");
  EXPECT_EQ(py(a, "[d['seq_lo'], d['seq_hi'], [e['seq'] for e in d['entries']]]"), "[0, 0, [4, 3]]");
  // Entry 1 is inside the sequence range, but its target, 0x80010004, lies below target_lo, so the
  // list begins at 2.
  a = ask(R"({"cmd":"fntrace_dump","id":3,"seq_lo":"1","target_lo":"0x80010008"})");
  EXPECT_EQ(py(a, "[e['seq'] for e in d['entries']]"), "[2, 3, 4]");
}

}  // namespace
