// The load/store shadow log through the real bus: recording, the overflow at
// 65,536 entries, replays that match and that do not, the three mismatch
// kinds, shadow-run ownership and the suppression count.
#include <gtest/gtest.h>

#include <cstring>

#include "core/interrupts.h"
#include "core/ls_shadow.h"
#include "core/ls_shadow_internal.h"
#include "core/lockstep_replay_internal.h"
#include "core/memory.h"
#include "tests/core/memory_test_support.h"

namespace {

uint32_t ram_word(uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, ram + offset, 4);
  return v;
}

class LsShadow : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    ls_shadow_abort();
    g_ls_suppress_record = 0;
    g_ls_arm.func_active = 0;
    g_ls_arm.func_recording = 0;
    g_ls_arm.prev_valid = 0;
    g_ls_shadow.cur_pc = 0;
  }
  void TearDown() override {
    ls_shadow_abort();
    BusTest::TearDown();
  }

  // The native side: a store, two loads of another width, a byte store.
  void native_run() {
    psx_write_word(0x80001000u, 0x11223344u);
    (void)psx_read_word(0x80001000u);
    (void)psx_read_half(0x80001002u);
    psx_write_byte(0x80001004u, 0xAB);
  }

  // Records native_run and leaves the log ready for a replay.
  void record_native() {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    native_run();
    int count = -1, saw = -1;
    ASSERT_EQ(ls_shadow_record_end(&count, &saw), 1);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(saw, 0);
  }

  struct ReplayEnd {
    int ok, cursor, kind;
    uint32_t pc, addr, expected, actual;
  };
  ReplayEnd replay_end() {
    ReplayEnd r{};
    r.ok = ls_shadow_replay_end(&r.cursor, &r.kind, &r.pc, &r.addr, &r.expected, &r.actual);
    return r;
  }
};

TEST_F(LsShadow, RecordingLogsEveryAccessInOrderAndMemoryChanges) {
  record_native();
  const LsTraceEntry want[] = {{1, 4, 0x80001000u, 0x11223344u},
                               {0, 4, 0x80001000u, 0x11223344u},
                               {0, 2, 0x80001002u, 0x1122u},
                               {1, 1, 0x80001004u, 0xABu}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(g_ls_shadow.trace[i].kind, want[i].kind) << i;
    EXPECT_EQ(g_ls_shadow.trace[i].width, want[i].width) << i;
    EXPECT_EQ(g_ls_shadow.trace[i].addr, want[i].addr) << i;
    EXPECT_EQ(g_ls_shadow.trace[i].value, want[i].value) << i;
  }
  EXPECT_EQ(ram_word(0x1000), 0x11223344u);
  EXPECT_EQ(ram[0x1004], 0xAB);
  EXPECT_EQ(g_ls_mode, 0);
}

TEST_F(LsShadow, ExactReplayIsAcceptedAndTouchesNoMemory) {
  record_native();
  std::memset(ram + 0x1000, 0x5A, 8);  // what the replay reads comes from the log
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  EXPECT_EQ(g_ls_replay_active, 1);
  EXPECT_EQ(g_ls_mode, 2);
  psx_write_word(0x80001000u, 0x11223344u);
  EXPECT_EQ(psx_read_word(0x80001000u), 0x11223344u);
  EXPECT_EQ(psx_read_half(0x80001002u), 0x1122u);
  psx_write_byte(0x80001004u, 0xAB);
  const ReplayEnd r = replay_end();
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.cursor, 4);
  EXPECT_EQ(r.kind, 0);
  EXPECT_EQ(ram_word(0x1000), 0x5A5A5A5Au);
  EXPECT_EQ(ram[0x1004], 0x5A);
  EXPECT_EQ(g_ls_replay_active, 0);
  EXPECT_EQ(g_ls_mode, 0);
  // The log survives: the same replay can run again.
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  native_run();
  EXPECT_EQ(replay_end().ok, 1);
}

TEST_F(LsShadow, OneAccessTooManyIsRefused) {
  record_native();
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  native_run();
  EXPECT_EQ(psx_read_word(0x80001000u), 0u) << "past the log a load answers 0";
  EXPECT_EQ(g_ls_shadow.replay_done, 1);
  const ReplayEnd r = replay_end();
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.cursor, 4);
  EXPECT_EQ(r.kind, 0) << "running past the log is no mismatch";
}

TEST_F(LsShadow, OneStoreTooManyIsRefused) {
  record_native();
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  native_run();
  psx_write_word(0x80001008u, 1);
  EXPECT_EQ(g_ls_shadow.replay_done, 1);
  EXPECT_EQ(replay_end().ok, 0);
  EXPECT_EQ(ram_word(0x1008), 0u);
}

TEST_F(LsShadow, OneAccessTooFewIsRefused) {
  record_native();
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  psx_write_word(0x80001000u, 0x11223344u);
  (void)psx_read_word(0x80001000u);
  (void)psx_read_half(0x80001002u);
  const ReplayEnd r = replay_end();
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.cursor, 3);
  EXPECT_EQ(r.kind, 0);
}

// Each replay makes the logged accesses but one; the log holds
// W4 80001000=11223344, R4 80001000, R2 80001002, W1 80001004=AB.
struct MismatchCase {
  const char* name;
  void (*replay)();
  int kind;
  uint32_t addr, expected, actual;
  int cursor_after_it;  // cursor right after the mismatching access
};

const MismatchCase kMismatchCases[] = {
    {"store_other_value",
     [] { psx_write_word(0x80001000u, 0x99u); },
     LS_MISMATCH_STORE_VALUE, 0x80001000u, 0x99u, 0x11223344u, 1},  // the cursor advances
    {"store_other_address",
     [] { psx_write_word(0x80001010u, 0x11223344u); },
     LS_MISMATCH_STORE_ORDER, 0x80001010u, 0x80001010u, 0x80001000u, 0},
    {"store_other_width",
     [] { psx_write_half(0x80001000u, 0x3344u); },
     LS_MISMATCH_STORE_ORDER, 0x80001000u, 0x80001000u, 0x80001000u, 0},
    {"load_where_a_store_was",
     [] { (void)psx_read_word(0x80001000u); },
     LS_MISMATCH_LOAD, 0x80001000u, 0x80001000u, 0x80001000u, 0},
    {"load_other_address",
     [] {
       psx_write_word(0x80001000u, 0x11223344u);
       (void)psx_read_word(0x80001020u);
     },
     LS_MISMATCH_LOAD, 0x80001020u, 0x80001020u, 0x80001000u, 1},  // the cursor stays at 1
    {"load_other_width",
     [] {
       psx_write_word(0x80001000u, 0x11223344u);
       (void)psx_read_byte(0x80001000u);
     },
     LS_MISMATCH_LOAD, 0x80001000u, 0x80001000u, 0x80001000u, 1},
    {"store_where_a_load_was",
     [] {
       psx_write_word(0x80001000u, 0x11223344u);
       psx_write_word(0x80001000u, 0x11223344u);
     },
     LS_MISMATCH_STORE_ORDER, 0x80001000u, 0x80001000u, 0x80001000u, 1},
};

class LsMismatch : public LsShadow, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(LsMismatch, RecordsTheFirstMismatchOnly) {
  const MismatchCase& c = GetParam();
  record_native();
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  g_ls_shadow.cur_pc = 0x80012340u;
  c.replay();
  EXPECT_EQ(g_ls_shadow.trace_idx, c.cursor_after_it);
  // A second, different fault afterwards is ignored.
  g_ls_shadow.cur_pc = 0x80099990u;
  psx_write_word(0x80005000u, 1);
  const ReplayEnd r = replay_end();
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.kind, c.kind);
  EXPECT_EQ(r.pc, 0x80012340u);
  EXPECT_EQ(r.addr, c.addr);
  EXPECT_EQ(r.expected, c.expected);
  EXPECT_EQ(r.actual, c.actual);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LsMismatch, ::testing::ValuesIn(kMismatchCases),
                         [](const ::testing::TestParamInfo<MismatchCase>& i) { return std::string(i.param.name); });

TEST_F(LsShadow, LoadMismatchAnswersZeroAndTheReplayCanGoOn) {
  record_native();
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  psx_write_word(0x80001000u, 0x11223344u);
  EXPECT_EQ(psx_read_word(0x80001040u), 0u);
  EXPECT_EQ(psx_read_word(0x80001000u), 0x11223344u) << "the cursor did not move";
  EXPECT_EQ(replay_end().ok, 0);
}

TEST_F(LsShadow, FullLogThenOverflow) {
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  for (uint32_t i = 0; i < 65536; i++) ls_read_hook(0x80000000u + 4 * (i & 0xFFFF), 4, i);
  EXPECT_EQ(g_ls_shadow.trace_n, 65536);
  EXPECT_EQ(g_ls_shadow.overflow, 0);
  EXPECT_EQ(g_ls_shadow.trace[65535].value, 65535u);
  EXPECT_EQ(ls_read_hook(0x80000000u, 4, 7), 7u) << "the read hook still returns the value";
  EXPECT_EQ(g_ls_shadow.overflow, 1);
  ls_write_hook(0x80000000u, 4, 7);
  EXPECT_EQ(g_ls_shadow.trace_n, 65536);
  int count = 0;
  EXPECT_EQ(ls_shadow_record_end(&count, nullptr), 0);
  EXPECT_EQ(count, 65536);
  EXPECT_EQ(ls_shadow_replay_begin(), 0) << "an overflowed log is never replayed";
  EXPECT_EQ(g_ls_mode, 0);
  // A new recording starts empty again.
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  EXPECT_EQ(g_ls_shadow.trace_n, 0);
  EXPECT_EQ(g_ls_shadow.overflow, 0);
  EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);
}

TEST_F(LsShadow, ModeZeroHooksPassTheValueAndLogNothing) {
  record_native();
  EXPECT_EQ(ls_read_hook(0x80000000u, 4, 0xCAFEu), 0xCAFEu);
  ls_write_hook(0x80000000u, 4, 1);
  EXPECT_EQ(g_ls_shadow.trace_n, 4);
  psx_write_word(0x80002000u, 1);
  EXPECT_EQ(g_ls_shadow.trace_n, 4);
}

// Begin and end refuse with the state untouched while another user owns the
// mode or nothing is open.
TEST_F(LsShadow, BeginsRefuseWhileAnotherUserOwnsTheLog) {
  EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);
  EXPECT_EQ(replay_end().ok, 0);
  int count = 123;
  EXPECT_EQ(ls_shadow_record_end(&count, nullptr), 0);
  EXPECT_EQ(count, 123);

  ASSERT_EQ(ls_shadow_record_begin(), 1);
  EXPECT_EQ(ls_shadow_record_begin(), 0);
  EXPECT_EQ(ls_shadow_replay_begin(), 0);
  EXPECT_EQ(replay_end().ok, 0);
  EXPECT_EQ(g_ls_mode, 1);
  ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);

  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  EXPECT_EQ(ls_shadow_record_begin(), 0);
  EXPECT_EQ(ls_shadow_replay_begin(), 0);
  EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);
  EXPECT_EQ(g_ls_mode, 2);
  ls_shadow_abort();

  struct Owner {
    int* flag;
    int value;
  };
  for (Owner o : {Owner{&g_ls_mode, 1}, Owner{&g_ls_mode, 2}, Owner{&g_ls_replay_active, 1},
                  Owner{&g_ls_arm.func_active, 1}, Owner{&g_ls_arm.prev_valid, 1}}) {
    *o.flag = o.value;
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    *o.flag = 0;
  }
  for (Owner o : {Owner{&g_ls_mode, 1}, Owner{&g_ls_replay_active, 1}}) {
    *o.flag = o.value;
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    *o.flag = 0;
  }
  EXPECT_EQ(g_ls_shadow.shadow_owner, 0);
}

TEST_F(LsShadow, ExceptionDuringRecordingIsReported) {
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  ls_note_exception_entry();
  int saw = 0;
  EXPECT_EQ(ls_shadow_record_end(nullptr, &saw), 1);
  EXPECT_EQ(saw, 1);
  // Outside a recording an exception is not noted; a new recording clears it.
  ls_note_exception_entry();
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  EXPECT_EQ(ls_shadow_record_end(nullptr, &saw), 1);
  EXPECT_EQ(saw, 0);
  // An armed function check notes it for itself.
  g_ls_arm.func_active = 1;
  g_ls_arm.func_saw_irq = 0;
  ls_note_exception_entry();
  EXPECT_EQ(g_ls_arm.func_saw_irq, 1);
  g_ls_arm.func_active = 0;
}

TEST_F(LsShadow, AbortEndsAnyRunAndClearsTheExceptionFlag) {
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  ls_note_exception_entry();
  ls_shadow_abort();
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(g_ls_shadow.shadow_owner, 0);
  EXPECT_EQ(g_ls_shadow.shadow_saw_exception, 0);
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  ls_shadow_abort();
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(g_ls_replay_active, 0);
  EXPECT_EQ(ls_shadow_record_begin(), 1);
}

TEST_F(LsShadow, SuppressCountNeverGoesBelowZero) {
  ls_suppress_end();
  EXPECT_EQ(g_ls_suppress_record, 0);
  ls_suppress_begin();
  ls_suppress_begin();
  EXPECT_EQ(g_ls_suppress_record, 2);
  ls_suppress_end();
  EXPECT_EQ(g_ls_suppress_record, 1);
  // Suppressed host reads are not logged.
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  (void)psx_read_word(0x80001000u);
  ls_suppress_end();
  ls_suppress_end();
  EXPECT_EQ(g_ls_suppress_record, 0);
  (void)psx_read_word(0x80001000u);
  int count = 0;
  ls_shadow_record_end(&count, nullptr);
  EXPECT_EQ(count, 1);
}

TEST_F(LsShadow, StateRestoreClearsTheSuppressCount) {
  ls_suppress_begin();
  ls_suppress_begin();
  interrupts_resync_after_restore();
  EXPECT_EQ(g_ls_suppress_record, 0);
}

}  // namespace
