// The interpreter and dirty-RAM commands through a loopback client against an
// in-process server whose emulation thread only polls. The interpreter's
// records are set here, standing in for their writers; expected answers are
// written out by hand from the command rules, and answers are also read back
// with Python's json module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "core/exec_probes.h"
#include "debug/diag_hooks.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug_server/in_process_server.h"

namespace {

// The records are globals of the process, so they are emptied before each test and again after it.
// A new global that these commands read or write must be added here, or its value leaks into the
// next test.
void empty_records() {
  g_dirty_ram_block_log = DirtyBlockLogRecord{};
  g_dirty_ram_block_log_seq = 0;
  g_dirty_ram_insn_log = DirtyInsnLogRecord{};
  g_dirty_ram_insn_log_seq = 0;
  g_dirty_ram_flow_log = DirtyFlowLogRecord{};
  g_dirty_ram_flow_log_seq = 0;
  g_insn_freeze_addr = g_insn_freeze_nth = g_insn_freeze_count = 0;
  g_insn_log_frozen = 0;
  g_s3_smear_lo = g_s3_smear_hi = g_s3_smear_excl = 0;
  g_s3_smear_valid = 0;
  memset(g_dirty_ram_pc_table, 0, sizeof g_dirty_ram_pc_table);
  // The dirty-page bitmap is replaced through its setter. Sixteen words of 32 bits cover 512
  // pages.
  const uint32_t zero[16] = {};
  dirty_ram_set_bitmap_words(zero, 16);
}

// Tests fill the interpreter's globals directly and then ask for them over the connection. The
// fixture keeps the working folder inside the temporary folder for the whole test, because the
// dump commands take relative paths.
class InterpCommands : public InProcessServer {
 protected:
  void SetUp() override {
    // The file commands write relative to the working folder.
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    // Comes before the server starts, so that a file command can only write below the temporary
    // folder.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(start_server());
    // Placed before start_polling(), so the first command answered already sees empty records.
    empty_records();
    start_polling();
  }
  void TearDown() override {
    // The server goes down before its records are wiped. The old folder comes back last, and
    // before dir_ is destroyed, since dir_ outlives this method.
    InProcessServer::TearDown();
    empty_records();
    EXPECT_EQ(chdir(old_cwd_), 0);
  }

  char old_cwd_[4096] = {};
};

TEST_F(InterpCommands, EmptyBlockLogListsNothingAndItsFileHoldsAnEmptyList) {
  // Without bounds in the request the window runs from 0 to 0xFFFFFFFF.
  EXPECT_EQ(ask(R"({"id":1,"cmd":"dirty_block_log"})"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000000\","
            "\"target_hi\":\"0xFFFFFFFF\",\"entries\":[],\"emitted\":0}\n\n");
  EXPECT_EQ(ask(R"({"id":2,"cmd":"dirty_block_dump_file"})"),
            "{\"id\":2,\"ok\":true,\"file\":\"dirty_block_log.json\",\"entries\":0}\n\n");
  EXPECT_EQ(read_text(dir_.file("dirty_block_log.json")), "[]\n");
}

TEST_F(InterpCommands, HeldBlockRecordIsListedInsideTheWindowAndWrittenToItsFile) {
  // The initialiser follows the struct's order, with t0 to t2 (5, 6, 7) before sp, while the JSON
  // below prints sp before t0. Distinct values make a swapped field visible.
  g_dirty_ram_block_log = DirtyBlockLogRecord{6, 0x80098000u, 0x80010010u, 1, 2, 3, 4, 5, 6, 7, 0x801FFF00u, 9};
  // The counter is one past the held record's number: seven blocks were logged, numbered 0 to 6,
  // and only the last one is kept. That is why total is 7 while available is 1.
  g_dirty_ram_block_log_seq = 7;
  const std::string rec =
      "{\"seq\":6,\"target\":\"0x80098000\",\"ra\":\"0x80010010\",\"a0\":\"0x00000001\",\"a1\":\"0x00000002\","
      "\"a2\":\"0x00000003\",\"a3\":\"0x00000004\",\"sp\":\"0x801FFF00\",\"t0\":\"0x00000005\",\"t1\":\"0x00000006\","
      "\"t2\":\"0x00000007\",\"frame\":9}";
  // A target equal to lo is inside the window.
  EXPECT_EQ(ask(R"({"id":3,"cmd":"dirty_block_log","target_lo":"0x80098000","target_hi":"0x80098004"})"),
            "{\"id\":3,\"ok\":true,\"total\":7,\"available\":1,\"target_lo\":\"0x80098000\","
            "\"target_hi\":\"0x80098004\",\"entries\":[" + rec + "],\"emitted\":1}\n\n");
  // The window is half-open: a target equal to hi is left out.
  EXPECT_EQ(ask(R"({"id":4,"cmd":"dirty_block_log","target_hi":"0x80098000"})"),
            "{\"id\":4,\"ok\":true,\"total\":7,\"available\":1,\"target_lo\":\"0x00000000\","
            "\"target_hi\":\"0x80098000\",\"entries\":[],\"emitted\":0}\n\n");
  EXPECT_EQ(ask(R"({"id":5,"cmd":"dirty_block_dump_file","path":"logs.json"})"),
            "{\"id\":5,\"ok\":true,\"file\":\"logs.json\",\"entries\":1}\n\n");
  // py() parses the text and evaluates the expression with the parsed value as d, which shows that
  // the file is valid JSON and not merely similar text.
  EXPECT_EQ(py(read_text(dir_.file("logs.json")), "[d[0]['seq'], d[0]['sp'], d[0]['t0'], len(d)]"),
            "[6, \"0x801FFF00\", \"0x00000005\", 1]");
}

TEST_F(InterpCommands, FlowLogListsItsRecordByTarget) {
  g_dirty_ram_flow_log = DirtyFlowLogRecord{2, 0x80010000u, 0x80098000u, 0x80010008u, 1, 2, 3, 4, 0x801FFF00u, 5};
  g_dirty_ram_flow_log_seq = 3;
  EXPECT_EQ(ask(R"({"id":20,"cmd":"dirty_flow_log","target_lo":"0x80098000"})"),
            "{\"id\":20,\"ok\":true,\"total\":3,\"available\":1,\"target_lo\":\"0x80098000\","
            "\"target_hi\":\"0xFFFFFFFF\",\"entries\":[{\"seq\":2,\"pc\":\"0x80010000\",\"target\":\"0x80098000\","
            "\"ra\":\"0x80010008\",\"a0\":\"0x00000001\",\"a1\":\"0x00000002\",\"a2\":\"0x00000003\","
            "\"a3\":\"0x00000004\",\"sp\":\"0x801FFF00\",\"frame\":5}],\"emitted\":1}\n\n");
  // The lower bound is one byte past the target, so nothing is listed.
  EXPECT_EQ(py(ask(R"({"id":21,"cmd":"dirty_flow_log","target_lo":"0x80098001"})"), "[d['emitted'], d['entries']]"),
            "[0, []]");
}

TEST_F(InterpCommands, CrashReportReadsTheSameBlockRecord) {
  g_dirty_ram_block_log = DirtyBlockLogRecord{6, 0x80098000u, 0x80010010u, 1, 2, 3, 4, 5, 6, 7, 0x801FFF00u, 9};
  g_dirty_ram_block_log_seq = 7;
  // Fatal, because the next lines call through this pointer. The crash report gets the record by
  // this hook and not by a server command.
  ASSERT_NE(g_diag_hooks.dirty_block_log, nullptr);
  // Starts zeroed, and every value expected below is nonzero, so a field the hook does not fill
  // fails its check.
  DiagDirtyBlockLog d = {};
  g_diag_hooks.dirty_block_log(&d);
  EXPECT_EQ(d.total, 7u);
  EXPECT_EQ(d.seq, 6u);
  EXPECT_EQ(d.target, 0x80098000u);
  EXPECT_EQ(d.ra, 0x80010010u);
  EXPECT_EQ(d.a0, 1u);
  EXPECT_EQ(d.a1, 2u);
  EXPECT_EQ(d.frame, 9u);
}

TEST_F(InterpCommands, LogFilesOutsideTheWorkingFolderAreRefused) {
  // The third path begins inside the working folder and climbs out of it with its second "..", so
  // looking only at the start of a path would miss it.
  for (const char* path : {"/tmp/x.json", "../x.json", "a/../../x.json"}) {
    const std::string answer = ask(std::string(R"({"id":6,"cmd":"dirty_insn_dump_file","path":")") + path + "\"}");
    EXPECT_NE(answer.find("\"ok\":false"), std::string::npos) << path;
  }
  // This path is allowed but its folder does not exist. The command does not create it and reports
  // the failed open, and the error answer ends in one newline where a success ends in two.
  EXPECT_EQ(ask(R"({"id":7,"cmd":"dirty_insn_dump_file","path":"no_such_dir/x.json"})"),
            "{\"id\":7,\"ok\":false,\"error\":\"open failed\"}\n");
}

TEST_F(InterpCommands, InsnLogFiltersOnPcAndOnAChangedS0) {
  g_dirty_ram_insn_log = DirtyInsnLogRecord{};
  g_dirty_ram_insn_log.pc = 0x1000;
  g_dirty_ram_insn_log.before_s0 = g_dirty_ram_insn_log.after_s0 = 5;
  g_dirty_ram_insn_log_seq = 1;
  struct Row {
    const char* keys;
    const char* emitted;
  } rows[] = {
      {"", "1"},
      {R"(,"changed_only":1)", "0"},  // s0 unchanged
      {R"(,"pc_lo":"0x1004")", "0"},
      {R"(,"pc_hi":"0x1001")", "1"},
  };
  // The keys are pasted in after the command name. With pc 0x1000, a lower bound of 0x1004 leaves
  // the record out and an upper bound of 0x1001 lets it through. The available count stays 1 in
  // each row, since filters affect only what is listed.
  for (const Row& r : rows) {
    const std::string answer = ask(std::string(R"({"id":8,"cmd":"dirty_insn_log")") + r.keys + "}");
    EXPECT_EQ(py(answer, "[d['emitted'], len(d['entries']), d['available']]"),
              std::string("[") + r.emitted + ", " + r.emitted + ", 1]")
        << r.keys;
  }
}

TEST_F(InterpCommands, FreezeStoresThePhysicalAddressAndRearms) {
  // Nonzero values that the command has to reset; otherwise the zeros checked below would prove
  // nothing.
  g_insn_freeze_count = 4;
  g_insn_log_frozen = 1;
  // The address is stored without its segment bits: 0x80098010 becomes 0x00098010.
  EXPECT_EQ(ask(R"({"id":9,"cmd":"insn_freeze","addr":"0x80098010","nth":3})"),
            "{\"id\":9,\"ok\":true,\"freeze_addr\":\"0x00098010\",\"nth\":3}\n\n");
  EXPECT_EQ(g_insn_freeze_count, 0u);
  EXPECT_EQ(g_insn_log_frozen, 0);
  // Made nonzero again, so the count of 0 in the status answer shows that the command rearms even
  // without an address.
  g_insn_freeze_count = 2;
  // Without "addr" the address stays; nth falls back to 1.
  EXPECT_EQ(ask(R"({"id":10,"cmd":"insn_freeze"})"),
            "{\"id\":10,\"ok\":true,\"freeze_addr\":\"0x00098010\",\"nth\":1}\n\n");
  EXPECT_EQ(ask(R"({"id":11,"cmd":"insn_freeze_status"})"),
            "{\"id\":11,\"ok\":true,\"freeze_addr\":\"0x00098010\",\"nth\":1,\"count\":0,\"frozen\":0,"
            "\"insn_log_seq\":0}\n\n");
}

TEST_F(InterpCommands, S3WatchWithOnlyLoIsNotArmed) {
  // A leftover hit from an earlier watch; the answer's "valid":0 shows that setting a watch
  // discards it.
  g_s3_smear_valid = 1;
  EXPECT_EQ(ask(R"({"id":12,"cmd":"s3_smear_watch","lo":"0x100"})"),
            "{\"id\":12,\"ok\":true,\"armed\":false,\"lo\":\"0x00000100\",\"hi\":\"0x00000000\",\"excl\":\"0x00000000\","
            "\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"s3_old\":\"0x00000000\",\"s3_new\":\"0x00000000\","
            "\"call_target\":\"0x00000000\",\"frame\":0}\n\n");
  // With both bounds given, the same command arms the watch.
  const std::string armed = ask(R"({"id":13,"cmd":"s3_smear_watch","lo":"0x100","hi":"0x200","excl":"0x180"})");
  EXPECT_EQ(py(armed, "[d['armed'], d['hi'], d['excl']]"), "[true, \"0x00000200\", \"0x00000180\"]");
}

TEST_F(InterpCommands, RegisterMembersNameAll32RegistersInOrder) {
  // Each register holds 0x100 plus its number, so ra (31) must read 0x11F and fp (30) 0x11E. A
  // shifted or swapped name would show the wrong value.
  for (uint32_t i = 0; i < 32; i++) g_ra_load_snap_gpr[i] = 0x100 + i;
  // The snapshot is printed even while valid is 0, so a client has to look at valid before using
  // the registers.
  const std::string answer = ask(R"({"id":14,"cmd":"ra_load_watch","value":"0x80010000"})");
  EXPECT_EQ(py(answer, "[d['watch'], d['valid'], len(d['regs']), list(d['regs'])[0], d['regs']['ra'], "
                       "d['regs']['fp']]"),
            "[\"0x80010000\", 0, 32, \"zero\", \"0x0000011F\", \"0x0000011E\"]");
  // Checks the raw text for the order and spelling of the first two members. Both searches must
  // find the same position; if the longer text were absent, its search would return npos.
  EXPECT_EQ(answer.find("\"regs\":{\"zero\":\"0x00000100\",\"at\":\"0x00000101\""), answer.find("\"regs\""));
}

TEST_F(InterpCommands, StatsListUsedEntriesAndSixteenWordsPerBitmap) {
  // The slots used are far apart, so the listing has to walk past empty entries rather than stop
  // at the first one.
  g_dirty_ram_pc_table[5] = DirtyRamPcEntry{0x98000u, 3, 40, 2};
  g_dirty_ram_pc_table[9] = DirtyRamPcEntry{0x98100u, 0, 0, 0};  // no hits: not listed
  g_dirty_ram_pc_table[70] = DirtyRamPcEntry{0x99000u, 1, 7, 1};
  uint32_t words[16] = {};
  // Word 4 covers pages 128 to 159, so bits 24 and 25 stand for 128 + 24 and 128 + 25.
  words[4] = 0x03000000u;  // pages 152 and 153
  dirty_ram_set_bitmap_words(words, 16);
  const std::string answer = ask(R"({"id":15,"cmd":"dirty_ram_stats"})");
  EXPECT_EQ(py(answer, "[d['per_pc'], len(d['dirty_bitmap_words']), d['dirty_bitmap_words'][4], "
                       "len(d['text_modified_bitmap_words']), len(d['text_diverged_bitmap_words'])]"),
            "[[{\"pc\": \"0x00098000\", \"hits\": 3, \"insns\": 40, \"entries\": 2}, "
            "{\"pc\": \"0x00099000\", \"hits\": 1, \"insns\": 7, \"entries\": 1}], 16, \"0x03000000\", 16, 16]");
}

}  // namespace
