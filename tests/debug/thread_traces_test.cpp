// The kind names of the thread and restore traces and the JSON form of one
// thread record.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "debug/thread_traces.h"
#include "tests/debug/diag_test_util.h"

namespace {

// Pins the names that trace kind numbers map to, including the fallback "unknown", and checks that
// appended thread records form valid JSON when Python parses them. The records are written into a
// caller's buffer, each call returning the position where the next one continues.
TEST(ThreadTraces, EveryThreadKindHasItsNameAndOthersAreUnknown) {
  struct Row {
    uint32_t kind;
    const char* name;
  };
  // The unknown kinds probe the edges of the named ranges: 14 follows 13, 19 precedes 20, 25 lies
  // between 24 and 26, and 34 follows 33.
  const Row rows[] = {
      {1, "save"}, {2, "restore"}, {3, "change_enter"}, {4, "invalid"}, {5, "same"},
      {6, "inactive_current"}, {7, "target_missing"}, {8, "switch_to"}, {9, "switch_back"},
      {10, "fiber_entry"}, {11, "fiber_done"}, {12, "fiber_return_restore"}, {13, "fiber_dispatch_exit"},
      {20, "syscall3_enter"}, {24, "syscall3_enter_in_exc"}, {26, "fiber_dispatch_exit_in_exc"},
      {30, "inexc_switch_escape"}, {31, "inexc_switch_defer"}, {32, "deferred_switch_escape"},
      {33, "deferred_switch_stale"},
      {0, "unknown"}, {14, "unknown"}, {34, "unknown"}, {19, "unknown"}, {25, "unknown"}, {0xFFFFFFFFu, "unknown"},
  };
  for (const Row& r : rows) EXPECT_STREQ(thread_kind_name(r.kind), r.name) << r.kind;
}

TEST(ThreadTraces, RestoreKindsHaveTheirNames) {
  const char* names[] = {"unknown", "restore_escape", "rfe_escape", "restore_resume", "rfe_resume", "unknown"};
  for (uint32_t k = 0; k < 6; k++) EXPECT_STREQ(restore_kind_name(k), names[k]) << k;
}

TEST(ThreadTraces, AThreadRecordIsAppendedAsOneJsonObject) {
  ThreadTraceRecord r{};
  r.seq = 7;
  r.kind = 24;
  r.current_tcb = 0x800FE000u;
  r.target_tcb = 0x800FE0C0u;
  r.saved_sr = 0x40000401u;
  r.frame = 12;
  r.in_exc = 1;
  char buf[4096];
  buf[0] = '[';
  // The caller supplies the brackets. The last argument is 1 for the first element and 0 for a
  // later one, which must bring its own comma for the array to parse.
  size_t pos = append_thread_entry(buf, 1, sizeof buf, &r, 1);
  pos = append_thread_entry(buf, pos, sizeof buf, &r, 0);
  ASSERT_LT(pos + 2, sizeof buf);
  buf[pos] = ']';
  buf[pos + 1] = '\0';
  TempDir dir;
  const std::string path = dir.file("rec.json");
  std::ofstream(path) << buf;
  // The final 43 is the number of keys in a record, so adding or dropping a field means changing
  // it here.
  EXPECT_EQ(py_json(path, "[len(d), d[1]['name'], d[0]['seq'], d[0]['current_tcb'], d[0]['target_tcb'], "
                          "d[0]['saved_sr'], d[0]['frame'], d[0]['in_exc'], len(d[0])]"),
            "[2, \"syscall3_enter_in_exc\", 7, \"0x800FE000\", \"0x800FE0C0\", \"0x40000401\", 12, 1, 43]");
  // A buffer too small cuts the text and never writes past its end.
  char small[40];
  // On a cut the returned position is that of the terminator, 39 in this 40-byte buffer.
  EXPECT_EQ(append_thread_entry(small, 0, sizeof small, &r, 1), sizeof small - 1);
  EXPECT_EQ(small[sizeof small - 1], '\0');
}

}  // namespace
