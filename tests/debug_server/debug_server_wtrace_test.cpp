// The write traces, the I/O and probe traces, the PC probes, the cycle
// watch and the freeze checks through a loopback client against an
// in-process server whose emulation thread only polls. The bus's feeds are
// called as the bus calls them. Every answer, its lines rejoined, must parse
// with Python's json module; values are read back the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/dispatch.h"
#include "core/frame_count.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/call_rings.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "debug/freeze_dump_out.h"
#include "debug_server/debug_server_freeze_export.h"
#include "debug_server/server.h"
#include "host/debug_server_host.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/answer_json.h"
#include "tests/debug_server/debug_server_client.h"
#include "tests/debug_server/expected_answers.h"
#include "tests/debug_server/in_process_server.h"
#include "tests/debug_server/py_checks.h"

namespace {

// Fixture for the command tests in this file. Its ask stores each answer a test receives, and
// TearDown feeds the stored answers to a JSON parser, so a test that compares only a few values
// still fails when the rest of an answer is malformed.
class WriteTraceCommands : public InProcessServer {
 protected:
  // The CPU record that tests pass to debug_server_set_cpu is a local of the test body and no
  // longer exists when this runs, so the server's pointer to it is dropped here, before another
  // test can use it.
  void TearDown() override {
    InProcessServer::TearDown();
    debug_server_set_cpu(nullptr);
    // Every answer of the test is one JSON document once its lines are joined.
    const std::string path = dir_.file("answers.jsonl");
    std::ofstream out(path);
    for (const std::string& a : answers_) {
      // Some answers carry line feeds between their entries. Dropping them puts one answer on one
      // line of the file, which is what a line-by-line reader needs.
      for (char c : a)
        if (c != '\n') out << c;
      out << '\n';
    }
    // The stream buffers its output, so it is closed before the Python process opens the file;
    // otherwise the last answers could still be in memory.
    out.close();
    // The expected text is built from the number of stored answers, so 3 answers must give "3 ".
    EXPECT_EQ(python(dir_.path(), kJsonCheck, {"answers.jsonl"}), std::to_string(answers_.size()) + " ");
  }
  // Hides the base class's ask, so a plain ask in a test records its answer as well. It returns a
  // copy, which stays valid when later requests grow the vector.
  std::string ask(const std::string& line) {
    answers_.push_back(InProcessServer::ask(line));
    return answers_.back();
  }

  // Answers in the order they were asked, error answers included, kept until TearDown has checked
  // them.
  std::vector<std::string> answers_;
};

// --- Write traces -------------------------------------------------------------

TEST_F(WriteTraceCommands, WriteTraceStartsWithTheDefaultRangesAndEmptyStores) {
  EXPECT_NE(g_diag_hooks.trace_write_check, nullptr);
  EXPECT_NE(g_ram_store_feeds_armed, 0);  // the bus offers RAM stores to the ranges
  // Only the first and last default slots are compared in full. The two counts, the stated one and
  // the length of the list, must both be 22.
  EXPECT_EQ(py(ask(R"({"cmd":"wtrace_ranges","id":1})"),
               "[d['count'], len(d['ranges']), d['ranges'][0], d['ranges'][21]]"),
            "[22, 22, {\"slot\": 0, \"lo\": \"0x00079EB0\", \"hi\": \"0x00079EC0\"}, "
            "{\"slot\": 21, \"lo\": \"0x00007260\", \"hi\": \"0x00007270\"}]");
  ask(R"({"cmd":"wtrace_clear","id":2})");
  // An empty store reports 0 for both sequence numbers. Numbering starts at 0, so a store holding
  // a single record reports the same pair; only total tells the two cases apart.
  EXPECT_EQ(ask(R"({"cmd":"wtrace_stats","id":3})"),
            "{\"id\":3,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":22}\n");
  EXPECT_EQ(ask(R"({"cmd":"wtrace_dump","id":4})"),
            "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n");
  EXPECT_EQ(ask(R"({"cmd":"wtrace_boot_stats","id":5})"),
            "{\"id\":5,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,\"ranges\":1,"
            "\"full\":false}\n");
  EXPECT_EQ(ask(R"({"cmd":"wtrace_all_stats","id":6})"),
            "{\"id\":6,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0}\n");
  EXPECT_EQ(ask(R"({"cmd":"wtrace_trans_stats","id":7})"),
            "{\"id\":7,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":1}\n");
  EXPECT_EQ(ask(R"({"cmd":"wtrace_boot_summary","id":8})"),
            "{\"id\":8,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}\n");
  // 22 defaults leave room for 42 more.
  for (int i = 0; i < 42; i++) {
    // The same bounds are added 42 times and each request gets a slot of its own, 22 up to 63: the
    // table does not merge duplicates. ASSERT ends the test at the first wrong slot, since later
    // slot numbers would be wrong too.
    ASSERT_EQ(ask(R"({"cmd":"wtrace_add","id":9,"lo":"0x100","hi":"0x200"})"),
              "{\"id\":9,\"ok\":true,\"slot\":" + std::to_string(22 + i) +
                  ",\"lo\":\"0x00000100\",\"hi\":\"0x00000200\"}\n");
  }
  EXPECT_EQ(ask(R"({"cmd":"wtrace_add","id":10,"lo":"0x100","hi":"0x200"})"), error_answer(10, "range table full (64 ranges)"));
  // The refused request leaves the table as it was, with 64 ranges counted and 64 listed.
  EXPECT_EQ(py(ask(R"({"cmd":"wtrace_ranges","id":11})"), "[d['count'], len(d['ranges'])]"), "[64, 64]");
}

TEST_F(WriteTraceCommands, RangeTableEditsAndAddressForms) {
  // Empties the table of its defaults, so the slot numbers below start at 0.
  EXPECT_EQ(ask(R"({"cmd":"wtrace_disarm_all","id":1})"), ok_answer(1));
  EXPECT_EQ(g_ram_store_feeds_armed, 0);  // no range left: the bus stops offering stores
  for (const char* lo : {"0x1000", "0x2000", "0x3000"}) {
    // The three ranges share their upper bound, so the lower bound alone shows which of them
    // survive the deletion and in what order.
    ask(std::string("{\"cmd\":\"wtrace_arm\",\"id\":2,\"lo\":\"") + lo + "\",\"hi\":\"0x4000\"}");
  }
  // Deleting slot 0 of three moves the other two down.
  EXPECT_NE(g_ram_store_feeds_armed, 0);
  EXPECT_EQ(ask(R"({"cmd":"wtrace_del","id":3,"slot":0})"), ok_answer(3));
  EXPECT_EQ(ask(R"({"cmd":"wtrace_ranges","id":4})"),
            "{\"id\":4,\"ok\":true,\"count\":2,\"ranges\":[{\"slot\":0,\"lo\":\"0x00002000\",\"hi\":\"0x00004000\"},"
            "{\"slot\":1,\"lo\":\"0x00003000\",\"hi\":\"0x00004000\"}]}\n");
  struct Row {
    const char* req;
    std::string want;
  };
  // The rows run in order against one table. Two ranges are left at the start, so slot 2 is the
  // first invalid one. wtrace_range replaces the whole table, which is why id 14 lists one range
  // and not three. 499012 is 0x79D44 in decimal, and 0xA0079D48 masked to 29 bits is 0x00079D48.
  // In id 15 both bounds become 0x79D44; the earlier range is gone and the empty one is not kept,
  // so id 16 counts 0.
  const Row rows[] = {
      {R"({"cmd":"wtrace_disarm","id":5,"slot":2})", error_answer(5, "invalid slot")},  // equal to the count
      {R"({"cmd":"wtrace_del","id":6,"slot":-1})", error_answer(6, "invalid slot")},
      {R"({"cmd":"wtrace_del","id":7})", error_answer(7, "invalid slot")},
      {R"({"cmd":"wtrace_add","id":8,"hi":"0x10"})", error_answer(8, "missing lo")},
      {R"({"cmd":"wtrace_add","id":9,"lo":"0x10"})", error_answer(9, "missing hi")},
      {R"({"cmd":"wtrace_range","id":10,"hi":"0x10"})", error_answer(10, "missing lo")},
      {R"({"cmd":"wtrace_add","id":11,"lo":"0x1G","hi":"0x10"})", error_answer(11, "invalid lo")},
      // Hexadecimal with and without "0x", the same value as a bare decimal,
      // and an address above 0x1FFFFFFF masked to 29 bits.
      {R"({"cmd":"wtrace_range","id":12,"lo":"0x79D44","hi":"79D48"})",
       "{\"id\":12,\"ok\":true,\"lo\":\"0x00079D44\",\"hi\":\"0x00079D48\"}\n"},
      {R"({"cmd":"wtrace_range","id":13,"lo":499012,"hi":"0xA0079D48"})",
       "{\"id\":13,\"ok\":true,\"lo\":\"0x00079D44\",\"hi\":\"0x00079D48\"}\n"},
      {R"({"cmd":"wtrace_ranges","id":14})",
       "{\"id\":14,\"ok\":true,\"count\":1,\"ranges\":[{\"slot\":0,\"lo\":\"0x00079D44\",\"hi\":\"0x00079D48\"}]}\n"},
      // Equal bounds leave no range armed.
      {R"({"cmd":"wtrace_range","id":15,"lo":"0x80079D44","hi":"0x79D44"})",
       "{\"id\":15,\"ok\":true,\"lo\":\"0x00079D44\",\"hi\":\"0x00079D44\"}\n"},
      {R"({"cmd":"wtrace_ranges","id":16})", "{\"id\":16,\"ok\":true,\"count\":0,\"ranges\":[]}\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(ask(r.req), r.want) << r.req;
}

TEST_F(WriteTraceCommands, StoresInsideTheRangesFillTheFourStores) {
  CPUState cpu{};
  // Each register holds 0x100 plus its own number, so a value in an answer names its source: 0x11F
  // is r31 and 0x110 is r16. A field filled from the wrong register shows at once.
  for (int r = 1; r < 32; r++) cpu.gpr[r] = 0x100u + (uint32_t)r;
  cpu.pc = 0x80011000u;
  debug_server_set_cpu(&cpu);
  // The store PC, the current function and the CPU record's pc get three different values, so the
  // test notices if the trace mixes up func, pc and cpu_pc.
  g_debug_last_store_pc = 0x80012340u;
  g_debug_current_func_addr = 0x80012000u;
  s_frame_count = 7;
  ask(R"({"cmd":"wtrace_range","id":1,"lo":"0x1000","hi":"0x1010"})");
  // Each of the four stores numbers its own records. Resetting them together makes them start at 0
  // for the stores below.
  for (const char* c : {"wtrace_clear", "wtrace_all_reset", "wtrace_trans_reset", "wtrace_boot_reset"}) {
    EXPECT_EQ(ask(std::string("{\"cmd\":\"") + c + "\",\"id\":2}"), ok_answer(2));
  }
  // As the bus reports them: address, old value, new value, width.
  debug_server_trace_write_check(0x1000, 0, 5, 4);
  debug_server_trace_write_check(0x1010, 1, 2, 4);  // at hi: outside
  debug_server_trace_write_check(0x0FFC, 1, 2, 4);  // below lo
  debug_server_trace_write_check(0x1004, 7, 7, 2);  // unchanged value
  // Moves to the next frame so the frame filters have something to split: records 0 and 1 belong
  // to frame 7, records 2 to 4 to frame 8.
  s_frame_count = 8;
  debug_server_trace_write_check(0x1000, 5, 9, 4);
  debug_server_trace_write_check(0x1008, 0, 0xFF, 1);
  debug_server_trace_write_check(0x1008, 0xFF, 0, 1);

  // Seven stores were reported and five lie in the range. Rejected stores use up no sequence
  // number: the store to 0x1004 is the fourth call but record 1, and the newest record is 4.
  EXPECT_EQ(ask(R"({"cmd":"wtrace_stats","id":3})"),
            "{\"id\":3,\"ok\":true,\"total\":5,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":4,\"ranges\":1}\n");
  const std::string dump = ask(R"({"cmd":"wtrace_dump","id":4})");
  EXPECT_EQ(py(dump, "[d['total'], d['available'], d['emitted'], "
                     "[(e['seq'], e['addr'], e['old'], e['new'], e['frame'], e['w']) for e in d['entries']]]"),
            "[5, 5, 5, [[0, \"0x00001000\", \"0x00000000\", \"0x00000005\", 7, 4], "
            "[1, \"0x00001004\", \"0x00000007\", \"0x00000007\", 7, 2], "
            "[2, \"0x00001000\", \"0x00000005\", \"0x00000009\", 8, 4], "
            "[3, \"0x00001008\", \"0x00000000\", \"0x000000FF\", 8, 1], "
            "[4, \"0x00001008\", \"0x000000FF\", \"0x00000000\", 8, 1]]]");
  // The registers at the store: r31, the function, the store PC, the CPU
  // record's pc, r29, r2..r9, r16..r21, no DMA.
  EXPECT_EQ(py(dump, "[d['entries'][0][k] for k in ('ra', 'func', 'pc', 'cpu_pc', 'sp', 'v0', 'v1', 'a0', 'a3', "
                     "'t0', 't1', 's0', 's5', 'dma_ch')]"),
            "[\"0x0000011F\", \"0x80012000\", \"0x80012340\", \"0x80011000\", \"0x0000011D\", \"0x00000102\", "
            "\"0x00000103\", \"0x00000104\", \"0x00000107\", \"0x00000108\", \"0x00000109\", \"0x00000110\", "
            "\"0x00000115\", -1]");
  // A request, a Python expression over d, the parsed answer, and the expression's expected value
  // written as JSON. Python tuples therefore appear as lists in want.
  struct Row {
    const char* req;
    const char* expr;
    const char* want;
  };
  // Rules shown by the rows: a count of 0 is raised to 1; addr_hi is exclusive, so 0x1004 to
  // 0x1008 finds only record 1; frame_lo and frame_hi are both inclusive. The all-writes ring also
  // ends at record 4, so the two stores outside the range are not in it. total in an answer counts
  // the ring's records, not the matches, as id 15 shows with 4 against 0. The seq_lo of id 16
  // filters nothing out, where a bound of 16 would leave no record.
  const Row rows[] = {
      {R"({"cmd":"wtrace_dump","id":5,"newest":1,"count":2})", "[e['seq'] for e in d['entries']]", "[4, 3]"},
      {R"({"cmd":"wtrace_dump","id":6,"count":0})", "[d['emitted'], len(d['entries'])]", "[1, 1]"},
      {R"({"cmd":"wtrace_dump","id":7,"count":5000})", "d['emitted']", "5"},
      {R"({"cmd":"wtrace_dump","id":8,"addr_lo":"0x1004","addr_hi":"0x1008"})", "[e['seq'] for e in d['entries']]",
       "[1]"},
      {R"({"cmd":"wtrace_dump","id":9,"frame_lo":8,"frame_hi":8})", "[e['seq'] for e in d['entries']]", "[2, 3, 4]"},
      {R"({"cmd":"wtrace_dump","id":10,"frame_hi":7})", "[e['seq'] for e in d['entries']]", "[0, 1]"},
      {R"({"cmd":"wtrace_all_dump","id":11})", "[(e['seq'], e['new'], e['pc'], e['ra']) for e in d['entries']][:2]",
       "[[0, \"0x00000005\", \"0x80012340\", \"0x0000011F\"], [1, \"0x00000007\", \"0x80012340\", \"0x0000011F\"]]"},
      {R"({"cmd":"wtrace_all_dump","id":12,"newest":1,"count":1})", "[e['seq'] for e in d['entries']]", "[4]"},
      // The transition ring keeps the four stores that changed a value.
      {R"({"cmd":"wtrace_trans_dump","id":13})", "[(e['seq'], e['addr'], e['new']) for e in d['entries']]",
       "[[0, \"0x00001000\", \"0x00000005\"], [1, \"0x00001000\", \"0x00000009\"], [2, \"0x00001008\", "
       "\"0x000000FF\"], [3, \"0x00001008\", \"0x00000000\"]]"},
      {R"({"cmd":"wtrace_trans_dump","id":14,"seq_lo":"2"})", "[e['seq'] for e in d['entries']]", "[2, 3]"},
      {R"({"cmd":"wtrace_trans_dump","id":15,"seq_lo":4})", "[d['total'], d['emitted']]", "[4, 0]"},
      {R"({"cmd":"wtrace_trans_dump","id":16,"seq_lo":"0x10","newest":1})", "[e['seq'] for e in d['entries']]",
       "[3, 2, 1, 0]"},
      {R"({"cmd":"wtrace_boot_stats","id":17})", "[d['total'], d['stored'], d['newest_seq'], d['full']]",
       "[5, 5, 4, false]"},
      {R"({"cmd":"wtrace_boot_dump","id":18,"newest":1,"count":2})",
       "[(e['seq'], e['new'], 's0' in e, 'dma_ch' in e) for e in d['entries']]",
       "[[4, \"0x00000000\", false, false], [3, \"0x000000FF\", false, false]]"},
      {R"({"cmd":"wtrace_boot_dump","id":19,"count":5000})", "d['emitted']", "5"},
  };
  for (const Row& r : rows) EXPECT_EQ(py(ask(r.req), r.expr), r.want) << r.req;

  // A freeze dump's views of the main and all-writes rings: the newest count
  // entries, oldest first, in the dump's shorter layouts.
  const auto exported = [&](void (*x)(FreezeDumpFile*, uint32_t), uint32_t count) {
    const std::string path = dir_.file("ring.json");
    // The three exports below reuse one path. Without O_TRUNC, the final "[]" would be followed by
    // the tail of the longer export before it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buf[4096];
    FreezeDumpFile f = freeze_dump_file(fd, buf, sizeof buf);
    x(&f, count);
    // The writer collects text in buf, so what is left there must be flushed before the descriptor
    // is closed and the file read back.
    EXPECT_TRUE(freeze_dump_flush(&f));
    close(fd);
    return read_text(path);
  };
  const std::string main_ring = exported(debug_server_freeze_dump_wtrace_json, 2);
  EXPECT_EQ(py(main_ring, "[(e['seq'], e['old'], e['new'], e['cpu_pc'], e['t1'], 's0' in e) for e in d]"),
            "[[3, \"0x00000000\", \"0x000000FF\", \"0x80011000\", \"0x00000109\", false], "
            "[4, \"0x000000FF\", \"0x00000000\", \"0x80011000\", \"0x00000109\", false]]");
  // A count above the number of records is no error: asking for 100 gives the five that exist.
  EXPECT_EQ(py(exported(debug_server_freeze_dump_wtrace_all_json, 100), "[(e['seq'], e['new'], e['w']) for e in d]"),
            "[[0, \"0x00000005\", 4], [1, \"0x00000007\", 2], [2, \"0x00000009\", 4], [3, \"0x000000FF\", 1], "
            "[4, \"0x00000000\", 1]]");
  // Here a count of 0 really means no entries, unlike wtrace_dump, where 0 is raised to 1.
  EXPECT_EQ(exported(debug_server_freeze_dump_wtrace_json, 0), "[]");
}

TEST_F(WriteTraceCommands, BootSummaryFollowsEachAddress) {
  CPUState cpu{};
  debug_server_set_cpu(&cpu);
  g_debug_last_store_pc = 0x80010000u;
  s_frame_count = 3;
  ask(R"({"cmd":"wtrace_range","id":1,"lo":"0x2000","hi":"0x2100"})");
  // Starts the boot store empty, so the sequence numbers in the summary are the indices of the
  // stores array below.
  ask(R"({"cmd":"wtrace_boot_reset","id":2})");
  // 0x2000: 5, 9, 9 (two transitions); 0x2004: 0xFFFF; 0x2008: 0, 0xFF, 0.
  const uint32_t stores[][2] = {{0x2000, 5}, {0x2004, 0xFFFF}, {0x2008, 0}, {0x2000, 9},
                                {0x2008, 0xFF}, {0x2000, 9}, {0x2008, 0}};
  for (const auto& s : stores) {
    // Every store gets a PC of its own: store n, counted from 0, runs at 0x80010004 + 4n. The last
    // write to 0x2000 is store 5, hence its last_pc of 0x80010018.
    g_debug_last_store_pc += 4;
    // The old value is passed as 0 each time, so the expected transitions can only come from
    // comparing an address's new values with each other. The second 9 at 0x2000 adds none although
    // its old value is 0, and the first value counts as one: 0, 0xFF, 0 at 0x2008 makes three.
    debug_server_trace_write_check(s[0], 0, s[1], 4);
  }
  const std::string all = ask(R"({"cmd":"wtrace_boot_summary","id":3})");
  EXPECT_EQ(py(all, "[d['total'], d['stored'], d['distinct'], d['overflow'], [e['addr'] for e in d['entries']]]"),
            "[7, 7, 3, false, [\"0x00002000\", \"0x00002004\", \"0x00002008\"]]");
  // For 0x2000 the values 5, 9 and 9 give a minimum of 5, a maximum of 9 and an OR of 0xD. The
  // 0xFFFF at 0x2004 sets has_ffff but not has_ff, so has_ff does not react to a low byte of 0xFF
  // inside a wider value.
  EXPECT_EQ(py(all, "[(e['writes'], e['first_seq'], e['last_seq'], e['first_new'], e['last_new'], e['first_pc'], "
                    "e['last_pc'], e['min_new'], e['max_new'], e['or_new'], e['nonzero_writes'], e['transitions'], "
                    "e['transition_count'], e['has_ff'], e['has_ffff']) for e in d['entries']]"),
            "[[3, 0, 5, \"0x00000005\", \"0x00000009\", \"0x80010004\", \"0x80010018\", \"0x00000005\", "
            "\"0x00000009\", \"0x0000000D\", 3, [\"0x00000005\", \"0x00000009\"], 2, false, false], "
            "[1, 1, 1, \"0x0000FFFF\", \"0x0000FFFF\", \"0x80010008\", \"0x80010008\", \"0x0000FFFF\", "
            "\"0x0000FFFF\", \"0x0000FFFF\", 1, [\"0x0000FFFF\"], 1, false, true], "
            "[3, 2, 6, \"0x00000000\", \"0x00000000\", \"0x8001000C\", \"0x8001001C\", \"0x00000000\", "
            "\"0x000000FF\", \"0x000000FF\", 1, [\"0x00000000\", \"0x000000FF\", \"0x00000000\"], 3, true, false]]");
  // The first non-zero write is listed only where there was one.
  EXPECT_EQ(py(all, "[(e.get('first_nonzero_seq'), e.get('first_nonzero_new'), e.get('first_nonzero_pc')) "
                    "for e in d['entries']]"),
            "[[0, \"0x00000005\", \"0x80010004\"], [1, \"0x0000FFFF\", \"0x80010008\"], "
            "[4, \"0x000000FF\", \"0x80010014\"]]");
  // A limit of 0 is raised to 1. Once the list is full, a new address only sets overflow, while an
  // address already listed goes on counting, so 0x2000 still shows its three writes.
  EXPECT_EQ(py(ask(R"({"cmd":"wtrace_boot_summary","id":4,"max_addrs":0})"),
               "[d['distinct'], d['overflow'], [(e['addr'], e['writes']) for e in d['entries']]]"),
            "[1, true, [[\"0x00002000\", 3]]]");
  // The upper bound is exclusive here as well: 0x2008 is left out.
  EXPECT_EQ(py(ask(R"({"cmd":"wtrace_boot_summary","id":5,"addr_lo":"0x2004","addr_hi":"0x2008"})"),
               "[d['distinct'], [e['addr'] for e in d['entries']]]"),
            "[1, [\"0x00002004\"]]");
}

// --- I/O and probe traces -----------------------------------------------------

TEST_F(WriteTraceCommands, ReadRangesAndIoTraces) {
  EXPECT_NE(g_diag_hooks.trace_mmio_read, nullptr);
  EXPECT_NE(g_diag_hooks.trace_mmio_write, nullptr);
  EXPECT_EQ(ask(R"({"cmd":"rtrace_ranges","id":1})"),
            "{\"id\":1,\"ok\":true,\"count\":2,\"ranges\":[\n{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n"
            ",\n{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n]}\n");
  ask(R"({"cmd":"rtrace_clear","id":2})");
  ask(R"({"cmd":"mmio_clear","id":3})");
  // Clearing drops the records but not the armed ranges: both defaults are still counted.
  EXPECT_EQ(ask(R"({"cmd":"rtrace_stats","id":4})"),
            "{\"id\":4,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":2}\n");
  s_frame_count = 11;
  g_debug_last_store_pc = 0x80020000u;
  // Reads are kept only inside an armed range, writes without any range check. So the four reads
  // leave two records, while both writes below are kept.
  debug_server_trace_mmio_read(0x1F801070, 0x5, 2);     // in the interrupt range
  debug_server_trace_mmio_read(0x1F801100, 0x77, 2);    // no range
  debug_server_trace_mmio_read(0x1F801803, 0x18, 1);    // CD-ROM range
  debug_server_trace_mmio_read(0x1F801804, 0x18, 1);    // at hi: outside
  debug_server_trace_mmio_write(0x1F801104, 0x1234, 2);  // every write
  debug_server_trace_mmio_write(0x1F801074, 0xD, 4);
  struct Row {
    const char* req;
    const char* expr;
    const char* want;
  };
  // A filter address may come without "0x", a negative count is raised to 1, and a frame_lo of 12
  // finds nothing because the reads happened in frame 11. The mmio_dump rows also show that a
  // write record takes its PC from g_debug_last_store_pc.
  const Row rows[] = {
      {R"({"cmd":"rtrace_dump","id":5})", "[(e['addr'], e['val'], e['w'], e['frame']) for e in d['entries']]",
       "[[\"0x1F801070\", \"0x00000005\", 2, 11], [\"0x1F801803\", \"0x00000018\", 1, 11]]"},
      {R"({"cmd":"rtrace_dump","id":6,"addr":"1F801803"})", "[e['seq'] for e in d['entries']]", "[1]"},
      {R"({"cmd":"rtrace_dump","id":7,"count":-5})", "[d['total'], d['emitted']]", "[2, 1]"},
      {R"({"cmd":"rtrace_dump","id":8,"newest":1})", "[e['seq'] for e in d['entries']]", "[1, 0]"},
      {R"({"cmd":"rtrace_dump","id":9,"frame_lo":12})", "d['emitted']", "0"},
      {R"({"cmd":"mmio_dump","id":10})", "[(e['addr'], e['val'], e['pc'], e['w']) for e in d['entries']]",
       "[[\"0x1F801104\", \"0x00001234\", \"0x80020000\", 2], [\"0x1F801074\", \"0x0000000D\", \"0x80020000\", 4]]"},
      {R"({"cmd":"mmio_dump","id":11,"addr":"0x1F801074"})", "[e['seq'] for e in d['entries']]", "[1]"},
      {R"({"cmd":"rtrace_stats","id":12})", "[d['total'], d['newest_seq']]", "[2, 1]"},
  };
  for (const Row& r : rows) EXPECT_EQ(py(ask(r.req), r.expr), r.want) << r.req;
  EXPECT_EQ(ask(R"({"cmd":"mmio_clear","id":13})"), ok_answer(13));
  EXPECT_EQ(ask(R"({"cmd":"mmio_dump","id":14})"),
            "{\"id\":14,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n");
  // Six more read ranges fit, the seventh does not.
  for (int i = 0; i < 6; i++) {
    // The lower bound 0xBF801100 is masked to 29 bits and reads back as 0x1F801100. With two
    // defaults armed, the six requests take slots 2 to 7, so the table holds eight; identical
    // ranges are again not merged.
    EXPECT_EQ(py(ask(R"({"cmd":"rtrace_arm","id":15,"lo":"0xBF801100","hi":"0x1F801110"})"), "[d['slot'], d['lo']]"),
              "[" + std::to_string(2 + i) + ", \"0x1F801100\"]");
  }
  EXPECT_EQ(ask(R"({"cmd":"rtrace_arm","id":16,"lo":"0x1F801100","hi":"0x1F801110"})"),
            error_answer(16, "max ranges reached"));
  // This answer ends in two line feeds, and the comparison covers them both.
  EXPECT_EQ(ask(R"({"cmd":"probe_trace","id":17,"count":0})"),
            "{\"id\":17,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n");
  EXPECT_EQ(ask(R"({"cmd":"probe_clear","id":18})"), ok_answer(18));
}

// The bus asks its tables before it calls a trace: RAM stores reach the feeds
// only on the 4 KiB pages of armed write ranges, I/O reads reach the read
// trace only in the 16-byte blocks of armed read ranges (and, beyond the I/O
// registers, only once a range lies there).
int g_reads_offered = 0;
TEST_F(WriteTraceCommands, OnlyArmedPagesAndBlocksReachTheTraces) {
  // The 22 default write ranges: their pages, no others.
  const uint32_t armed[] = {0x79EB0, 0x79000, 0x79FFC, 0x07514, 0x0E044, 0x1B6810, 0x13AF50, 0x200000 + 0x79EB0};
  // The first three addresses share page 0x79: a range of 16 bytes arms its whole 4 KiB page. The
  // last one lies 2 MiB higher and is masked down to the same page.
  for (uint32_t a : armed) EXPECT_TRUE(ram_store_feed_wanted(a & 0x1FFFFF)) << std::hex << a;
  // 0x78FFC and 0x7A000 are the words just before and just after the armed page 0x79.
  const uint32_t plain[] = {0x100000, 0x7A000, 0x78FFC, 0x1FF000, 0x10000, 0x00000};
  for (uint32_t a : plain) EXPECT_FALSE(ram_store_feed_wanted(a)) << std::hex << a;
  // The exclusive end 0x102001 reaches one byte into page 0x102, so pages 0x100, 0x101 and 0x102
  // are armed and 0x103 is not.
  ask(R"({"cmd":"wtrace_add","id":1,"lo":"0x100000","hi":"0x102001"})");
  for (uint32_t a : {0x100000u, 0x101FFCu, 0x102000u}) EXPECT_TRUE(ram_store_feed_wanted(a)) << std::hex << a;
  EXPECT_FALSE(ram_store_feed_wanted(0x103000));
  ask(R"({"cmd":"wtrace_disarm_all","id":2})");
  // Disarming takes the pages out of the bus's table too, so this default address is no longer
  // wanted.
  EXPECT_FALSE(ram_store_feed_wanted(0x79EB0));

  // The hook table is shared by the whole process, so it is copied here and put back at the end.
  // The checks in between are EXPECTs, which do not leave the function on failure, so the restore
  // is still reached.
  const DiagHooks saved = g_diag_hooks;
  // Stands in for the server's read trace and only counts calls, which shows what passes the block
  // table before any range is compared. The lambda captures nothing, so the count lives in a
  // global.
  g_diag_hooks.trace_mmio_read = [](uint32_t, uint32_t, uint32_t) { g_reads_offered++; };
  g_reads_offered = 0;
  struct Read {
    uint32_t addr;
    int offered;  // the hook's calls so far
  };
  // The counts are running totals, so a read that must not be offered repeats the number before
  // it. 0x1F80107C is outside the range that ends at 0x1F801078 but inside its 16-byte block, so
  // it is offered; 0x1F801080 starts the next block and is not.
  const Read before[] = {{0x1F801070, 1}, {0x1F801074, 2}, {0x1F80107C, 3} /* same block, the trace decides */,
                         {0x1F801100, 3}, {0x1F801080, 3}, {0x1F801814, 3}, {0x1F801800, 4},
                         {0x1FA00000, 4}, {0x1F802040, 4}};
  for (const Read& r : before) {
    debug_server_trace_mmio_read(r.addr, 0, 4);
    EXPECT_EQ(g_reads_offered, r.offered) << std::hex << r.addr;
  }
  // The three new ranges arm one block inside the I/O registers and two places beyond them. The
  // totals go on from 4: 0x1F801100 makes 5, 0x1F801110 in the next block adds nothing, then
  // 0x1F802040 and 0x1FA00000 make 6 and 7.
  ask(R"({"cmd":"rtrace_arm","id":3,"lo":"0x1F801100","hi":"0x1F801104"})");
  ask(R"({"cmd":"rtrace_arm","id":4,"lo":"0x1F802040","hi":"0x1F802041"})");
  ask(R"({"cmd":"rtrace_arm","id":5,"lo":"0x1FA00000","hi":"0x1FA00004"})");
  const Read after[] = {{0x1F801100, 5}, {0x1F801110, 5}, {0x1F802040, 6}, {0x1FA00000, 7}, {0x1F801080, 7}};
  for (const Read& r : after) {
    debug_server_trace_mmio_read(r.addr, 0, 4);
    EXPECT_EQ(g_reads_offered, r.offered) << std::hex << r.addr;
  }
  g_diag_hooks = saved;
}

// The bus's feeds with no server behind them: nothing is kept and nothing
// breaks (one test per feed while the slot is empty).
TEST(TraceFeeds, EmptySlotsDoNothing) {
  // Other tests in this process rely on these slots, so they are saved and put back afterwards.
  const DiagHooks saved = g_diag_hooks;
  g_diag_hooks.trace_write_check = nullptr;
  g_diag_hooks.trace_mmio_read = nullptr;
  g_diag_hooks.trace_mmio_write = nullptr;
  // No expectation follows these calls: the test passes when all three return with their slots
  // empty.
  debug_server_trace_write_check(0x79EB0, 0, 1, 4);
  debug_server_trace_mmio_read(0x1F801070, 0, 4);
  debug_server_trace_mmio_write(0x1F801070, 0, 4);
  g_diag_hooks = saved;
}

// --- PC probes, cycle watch, store ring, freeze mark and check ------------------

TEST_F(WriteTraceCommands, PcProbeArmingAndListing) {
  struct Row {
    const char* req;
    std::string want;
  };
  // The list accepts commas and spaces as separators. The first row offers 8 + 10 = 18 different
  // PCs and stops at 16. The sample count n is held between 1 and 64, so 0 becomes 1 and 100
  // becomes 64, and it is 32 when not given. A list holding only PC 0 arms nothing and gets the
  // same error as no list at all.
  const Row rows[] = {
      // Preset 3 (eight PCs), then one of them again and ten new: 16 fit.
      {R"({"cmd":"pc_probe_arm","id":1,"zq_intro":3,"pcs":"0x8006A52C,0x80010000 0x80010004,0x80010008 0x8001000C,0x80010010,0x80010014,0x80010018,0x8001001C,0x80010020,0x80010024"})",
       "{\"id\":1,\"ok\":true,\"armed\":1,\"n_pcs\":16,\"sample_max\":32,\"zq_intro\":3,\"sampled\":false,\"reason\":\"nothing in this build samples it\"}\n"},
      {R"({"cmd":"pc_probe_arm","id":2,"zq_intro":2,"pcs":"0x80044580 0x80099000"})",
       "{\"id\":2,\"ok\":true,\"armed\":1,\"n_pcs\":9,\"sample_max\":32,\"zq_intro\":2,\"sampled\":false,\"reason\":\"nothing in this build samples it\"}\n"},
      {R"({"cmd":"pc_probe_arm","id":3,"zq_intro":7,"n":0})",
       "{\"id\":3,\"ok\":true,\"armed\":1,\"n_pcs\":9,\"sample_max\":1,\"zq_intro\":7,\"sampled\":false,\"reason\":\"nothing in this build samples it\"}\n"},
      {R"({"cmd":"pc_probe_arm","id":4,"n":100,"pcs":"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"})",
       "{\"id\":4,\"ok\":true,\"armed\":1,\"n_pcs\":16,\"sample_max\":64,\"zq_intro\":0,\"sampled\":false,\"reason\":\"nothing in this build samples it\"}\n"},
      {R"({"cmd":"pc_probe_arm","id":5})", error_answer(5, "pc_probe_arm needs pcs=... and/or zq_intro=1..5")},
      {R"({"cmd":"pc_probe_arm","id":6,"pcs":"0"})", error_answer(6, "pc_probe_arm needs pcs=... and/or zq_intro=1..5")},
  };
  for (const Row& r : rows) EXPECT_EQ(ask(r.req), r.want) << r.req;
  ask(R"({"cmd":"pc_probe_arm","id":7,"zq_intro":7})");
  // The PCs are listed as 29-bit addresses, without the segment bits they may have been given
  // with.
  EXPECT_EQ(py(ask(R"({"cmd":"pc_probe_dump","id":8})"), "[d['armed'], d['n_pcs'], [s['pc'] for s in d['slots']]]"),
            "[1, 9, [\"0x00044580\", \"0x00044C80\", \"0x00044CB0\", \"0x00044CDC\", \"0x00044D10\", \"0x00044D18\", "
            "\"0x00044DA4\", \"0x00044E58\", \"0x00044EC8\"]]");
  EXPECT_EQ(ask(R"({"cmd":"pc_probe_clear","id":9})"), ok_answer(9));
  EXPECT_EQ(ask(R"({"cmd":"pc_probe_dump","id":10})"),
            "{\"id\":10,\"ok\":true,\"armed\":0,\"n_pcs\":0,\"sample_max\":32,\"samples_n\":0,\"slots\":[\n"
            "],\"samples\":[\n]}\n");
}

// At server start the environment arms the probes: a preset, then a list
// through the same parser (one PC already in the preset).
TEST(PcProbeEnvironment, ServerStartArmsThePresetAndTheList) {
  // The variables are read when the server starts, so they must be set before debug_server_start.
  setenv("PSX_ZQ_INTRO_PROBE", "4", 1);
  setenv("PSX_PC_PROBE", "0x80044580 0x80011000,0x80011004", 1);
  const int port = debug_test_free_port();
  testing::internal::CaptureStdout();
  ASSERT_EQ(debug_server_start(port), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  // Removed as soon as the start has read them, so that later server starts in this process do not
  // arm the probes.
  unsetenv("PSX_ZQ_INTRO_PROBE");
  unsetenv("PSX_PC_PROBE");
  // The preset fills slots 0 to 8. 0x80044580 is already among them, so the list adds two PCs, in
  // slots 9 and 10, which makes 11. The start prints other lines too, so this one is searched for.
  EXPECT_NE(out.find("kestrom: pc_probe armed (11 pcs)\n"), std::string::npos) << out;
  {
    // Commands are answered by whichever thread polls, so the request needs a running poller. The
    // inner block ends the poller before the server is shut down.
    PollThread poller;
    TempDir dir;
    EXPECT_EQ(answer_json(dir, debug_test_request(port, "{\"cmd\":\"pc_probe_dump\",\"id\":1}\n"),
                          "[d['armed'], d['n_pcs'], d['sample_max'], d['slots'][0]['pc'], d['slots'][9]['pc'], "
                          "d['slots'][10]['pc']]"),
              "[1, 11, 48, \"0x0006A608\", \"0x00011000\", \"0x00011004\"]");
  }
  debug_server_shutdown();
}

TEST_F(WriteTraceCommands, CycleWatchSinglePcAndRegion) {
  CPUState cpu{};
  EXPECT_EQ(ask(R"({"cmd":"cyc_watch","id":1,"n":4})"), error_answer(1, "cyc_watch requires pc"));
  // The end 0xE0000000 masks to 0, which counts as no end: the watch stays in single-PC mode with
  // region 0. A hit limit of 0 is raised to 1.
  EXPECT_EQ(ask(R"({"cmd":"cyc_watch","id":2,"pc":"0x80010000","n":0,"end":"0xE0000000"})"),
            "{\"id\":2,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0xE0000000\","
            "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":1,\"sampled\":false,"
            "\"reason\":\"nothing in this build samples it\"}\n");
  // Single-PC mode with two hits: the second pass records hit 1 and disarms.
  ask(R"({"cmd":"cyc_watch","id":3,"pc":"80010000","n":2})");
  const std::pair<uint64_t, uint32_t> single[] = {
      {100, 0x80010000u}, {100, 0x80010000u} /* same PC, same cycle */, {180, 0x80010004u},
      {250, 0xA0010000u}, {400, 0x80010000u} /* disarmed */};
  for (const auto& [cycle, pc] : single) {
    // A hit takes its time from the global cycle counter, so that is set before each call.
    // 0xA0010000 masks to the same physical address as the anchor, which is why the pass at cycle
    // 250 is hit 1.
    psx_cycle_count = cycle;
    debug_server_dirty_break_maybe_pause(pc, &cpu);
  }
  EXPECT_EQ(ask(R"({"cmd":"cyc_watch_dump","id":4})"),
            "{\"id\":4,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x00000000\","
            "\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":0,\"max_hits\":2,\"hits\":2,\"entries\":[\n"
            "{\"hit_index\":0,\"pc\":\"0x00010000\",\"cycles\":100}\n,{\"hit_index\":1,\"pc\":\"0x00010000\","
            "\"cycles\":250}\n]}\n");
  // Region mode: cycles from the anchor to the end; an anchor inside the
  // region and an end outside one change nothing.
  ask(R"({"cmd":"cyc_watch","id":5,"pc":"0x80010000","end":"0x80010040","n":4})");
  // The end at 1000 has no anchor yet and is ignored. The anchor at 1010 opens the region, the one
  // at 1020 does not restart it, and the end at 1035 gives 25 cycles. The end at 1050 finds
  // nothing open; 1060 to 1100 gives 40. That is two of four hits, so the watch stays armed, and
  // the anchor at 1200 has no end to complete it.
  const std::pair<uint64_t, uint32_t> region[] = {{1000, 0x80010040u}, {1010, 0x80010000u}, {1020, 0x80010000u},
                                                  {1035, 0x80010040u}, {1050, 0x80010040u}, {1060, 0x80010000u},
                                                  {1100, 0x80010040u}, {1200, 0x80010000u}};
  for (const auto& [cycle, pc] : region) {
    psx_cycle_count = cycle;
    debug_server_dirty_break_maybe_pause(pc, &cpu);
  }
  EXPECT_EQ(py(ask(R"({"cmd":"cyc_watch_dump","id":6})"),
               "[d['region'], d['armed'], d['hits'], [(e['hit_index'], e['pc'], e['cycles']) for e in d['entries']]]"),
            "[1, 1, 2, [[0, \"0x00010040\", 25], [1, \"0x00010040\", 40]]]");
  EXPECT_EQ(ask(R"({"cmd":"cyc_watch_clear","id":7})"), ok_answer(7));
  // Clearing disarms the watch and wipes the anchor and hits, but the limit of 4 from the last
  // request stays.
  EXPECT_EQ(py(ask(R"({"cmd":"cyc_watch_dump","id":8})"), "[d['armed'], d['hits'], d['anchor'], d['max_hits']]"),
            "[0, 0, \"0x00000000\", 4]");
  // The cycle counter is global, so it goes back to 0 for the tests that follow.
  psx_cycle_count = 0;
}

TEST_F(WriteTraceCommands, StoreRingFreezeMarkAndFreezeCheck) {
  // The bus's ring of stores to 0x79D44 after 34 records: the 32 newest,
  // oldest first.
  std::memset(g_d44_ring, 0, sizeof g_d44_ring);
  // Records 32 and 33 overwrite records 0 and 1, so the oldest one left is 2: old value 2, new
  // value 3, PC 0xBFC00100 + 8 and frame 2 / 2 = 1.
  for (uint32_t s = 0; s < 34; s++) {
    g_d44_ring[s % PSX_D44_RING_SIZE] = D44WriteRecord{s, s + 1, s, 0xBFC00100u + 4 * s, 0, -1, 0, 0, s / 2};
  }
  // g_d44_seq is the number of records written so far, one more than the newest sequence number.
  g_d44_seq = 34;
  EXPECT_EQ(py(ask(R"({"cmd":"d44_ring","id":1})"),
               "[d['total'], len(d['entries']), d['entries'][0], d['entries'][-1]['seq']]"),
            "[34, 32, {\"seq\": 2, \"frame\": 1, \"old\": \"0x00000002\", \"new\": \"0x00000003\", \"store_pc\": "
            "\"0xBFC00108\", \"dma_depth\": 0, \"dma_ch\": -1, \"dma_madr\": \"0x00000000\", \"dma_bcr\": "
            "\"0x00000000\"}, 33]");
  // The ring's memory still holds its records; the count of 0 alone makes the answer empty.
  g_d44_seq = 0;
  EXPECT_EQ(ask(R"({"cmd":"d44_ring","id":2})"), "{\"id\":2,\"ok\":true,\"total\":0,\"entries\":[]}\n");

  s_frame_count = 50;
  struct Row {
    const char* req;
    std::string want;
  };
  // The game is at frame 50. A mark of 0 means no mark, so nothing is frozen; 50 is reached
  // already and 51 is not. A request without a frame keeps the mark and reports it, so the last
  // row still shows 51.
  const Row marks[] = {
      {R"({"cmd":"capture_freeze","id":3,"frame":0})",
       "{\"id\":3,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":50,\"frozen\":0}\n"},
      {R"({"cmd":"capture_freeze","id":4,"frame":50})",
       "{\"id\":4,\"ok\":true,\"freeze_frame\":50,\"cur_frame\":50,\"frozen\":1}\n"},
      {R"({"cmd":"capture_freeze","id":5,"frame":51})",
       "{\"id\":5,\"ok\":true,\"freeze_frame\":51,\"cur_frame\":50,\"frozen\":0}\n"},
      {R"({"cmd":"capture_freeze","id":6})", "{\"id\":6,\"ok\":true,\"freeze_frame\":51,\"cur_frame\":50,\"frozen\":0}\n"},
  };
  for (const Row& r : marks) EXPECT_EQ(ask(r.req), r.want) << r.req;

  // An empty entry ring: no recent functions, an empty histogram.
  ASSERT_NE(g_fn_entry, nullptr);
  g_fn_entry_seq = 0;
  const std::string empty = ask(R"({"cmd":"freeze_check","id":7,"window":0})");
  // A window of 0 is raised to 1. The final 66 is the number of keys in the answer, so adding or
  // removing a field fails here.
  EXPECT_EQ(py(empty, "[d['window'], d['recent_total'], d['recent_func_min'], d['recent_func_max'], d['hist'], "
                      "d['fn_entry_total'], d['frame_count'], len(d)]"),
            "[1, 0, \"0x00000000\", \"0x00000000\", [], 0, 50, 66]");
  // Seventeen distinct functions seen once each: the 17th takes the first
  // slot. Then two more passes of one function lead the histogram.
  for (uint32_t s = 0; s < 17; s++) g_fn_entry[s].func = 0x80020000u + 0x100u * s;
  g_fn_entry_seq = 17;
  // The histogram has 16 slots, so the 17th function, 0x80021000, replaces 0x80020000 in slot 0.
  // The minimum is still 0x80020000, because the range covers every record in the window and not
  // just the slots. Equal counts stay in slot order.
  EXPECT_EQ(py(ask(R"({"cmd":"freeze_check","id":8})"),
               "[d['recent_total'], d['recent_func_min'], d['recent_func_max'], len(d['hist']), d['hist'][0], "
               "d['hist'][1]['func'], d['hist'][15]['func']]"),
            "[17, \"0x80020000\", \"0x80021000\", 16, {\"func\": \"0x80021000\", \"count\": 1}, \"0x80020100\", "
            "\"0x80020F00\"]");
  g_fn_entry[17].func = 0x80020500u;
  g_fn_entry[18].func = 0x80020500u;
  g_fn_entry_seq = 19;
  // The window takes the newest three records, 16 to 18: 0x80021000 once and 0x80020500 twice. The
  // higher count comes first although its function was seen later.
  EXPECT_EQ(py(ask(R"({"cmd":"freeze_check","id":9,"window":3})"), "[d['window'], d['recent_total'], d['hist']]"),
            "[3, 3, [{\"func\": \"0x80020500\", \"count\": 2}, {\"func\": \"0x80021000\", \"count\": 1}]]");
  g_fn_entry_seq = 0;
  // Wipes the entries this test wrote, 0 to 18, so the shared ring starts blank for other tests.
  // g_fn_entry is a pointer, so the size is computed from the record type.
  std::memset(g_fn_entry, 0, sizeof(FnEntryRecord) * 32);
}

}  // namespace
