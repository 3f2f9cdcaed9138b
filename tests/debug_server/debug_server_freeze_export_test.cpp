// The freeze dumps' ring exporters on rings filled by hand: which entries
// each writes (newest count, oldest first, overwritten slots skipped), the
// elements read back with Python's json, and "[]" for a count of 0.
#include "debug_server/debug_server_freeze_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/cpu_state.h"
#include "core/exec_probes.h"
#include "core/frame_count.h"
#include "debug/call_rings.h"
#include "debug/debug_server.h"
#include "debug/diag_hooks.h"
#include "debug/freeze_dump_out.h"
#include "debug/thread_traces.h"
#include "debug_server/debug_server_internal.h"
#include "debug_server/server.h"
#include "tests/debug/diag_test_util.h"

namespace {

using Exporter = void (*)(FreezeDumpFile*, uint32_t);

// What an exporter writes, through a small buffer so that it is flushed
// several times along the way.
std::string exported(Exporter x, uint32_t count) {
  TempDir dir;
  const std::string path = dir.file("out.json");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  char buf[4096];
  FreezeDumpFile f = freeze_dump_file(fd, buf, sizeof buf);
  x(&f, count);
  // Text still waiting in the buffer reaches the file only through this flush, so it has to come
  // before the file is read back.
  EXPECT_TRUE(freeze_dump_flush(&f));
  close(fd);
  return read_text(path);
}

// Python's reading of an exporter's text: json.dumps of expr over the array a.
std::string py_array(const std::string& text, const std::string& expr) {
  TempDir dir;
  const std::string path = dir.file("a.json");
  FILE* out = fopen(path.c_str(), "w");
  fputs(text.c_str(), out);
  fclose(out);
  // An empty expression stands for the whole document.
  return py_json(path, expr.empty() ? "d" : expr);
}

// The rings and their sequence counters are globals shared by the tests. Setting a counter to 0
// makes its ring count as empty, so each test starts from there and fills in only the records it
// needs.
class FreezeExport : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(g_thread_trace, 0, sizeof g_thread_trace);
    memset(g_restore_trace, 0, sizeof g_restore_trace);
    g_thread_trace_seq = 0;
    g_restore_trace_seq = 0;
    call_rings_alloc();
    g_fn_entry_seq = 0;
    g_dirty_ram_block_log_seq = 0;
  }
};

TEST_F(FreezeExport, ThreadTraceNewestCountOldestFirst) {
  // Sequence s goes to slot s % 65536, so the last 4464 writes replace the oldest records and
  // sequences 4464 to 69999 remain.
  for (uint64_t s = 0; s < 70000; ++s) {  // wraps the 65,536-entry ring
    ThreadTraceRecord& r = g_thread_trace[s % kThreadTraceSize];
    r = ThreadTraceRecord{};
    r.seq = s;
    r.kind = (uint32_t)(s % 3);
    // The address follows from the sequence, which ties each exported element to its record: 69997
    // * 4 is 0x445B4, giving 0x800445B4.
    r.target_pc = 0x80000000u + (uint32_t)s * 4;
    r.frame = (uint32_t)s / 10;
    r.in_exc = (uint8_t)(s & 1);
  }
  g_thread_trace_seq = 70000;
  EXPECT_EQ(py_array(exported(debug_server_freeze_dump_thread_trace_json, 3),
                     "[[e['seq'], e['kind'], e['target_pc'], e['frame'], e['in_exc']] for e in d]"),
            "[[69997, 1, \"0x800445B4\", 6999, 1], [69998, 2, \"0x800445B8\", 6999, 0], "
            "[69999, 0, \"0x800445BC\", 6999, 1]]");
  // A count above the ring size is cut down to the 65,536 records held, starting at 70000 - 65536
  // = 4464. The kinds cycle through 0, 1 and 2, and the set shows that some of them have a name
  // while others come out as unknown.
  EXPECT_EQ(py_array(exported(debug_server_freeze_dump_thread_trace_json, 100000),
                     "[len(d), d[0]['seq'], d[-1]['seq'], sorted(set(e['name'] == 'unknown' for e in d))]"),
            "[65536, 4464, 69999, [false, true]]");
}

TEST_F(FreezeExport, RestoreTraceNamesItsKinds) {
  // Kinds 1 to 4 have names of their own; 9 has none and falls back to unknown. The differing
  // byte_seq values show that each name stays with its own record.
  const uint32_t kinds[] = {1, 2, 3, 4, 9};
  for (uint64_t s = 0; s < 5; ++s) {
    RestoreTraceRecord& r = g_restore_trace[s];
    r = RestoreTraceRecord{};
    r.seq = s;
    r.kind = kinds[s];
    r.byte_seq = 40 + (uint32_t)s;
  }
  g_restore_trace_seq = 5;
  EXPECT_EQ(py_array(exported(debug_server_freeze_dump_restore_trace_json, 65536), "[[e['name'], e['byte_seq']] for e in d]"),
            "[[\"restore_escape\", 40], [\"rfe_escape\", 41], [\"restore_resume\", 42], [\"rfe_resume\", 43], "
            "[\"unknown\", 44]]");
}

TEST_F(FreezeExport, FnEntrySkipsSlotsNoLongerHoldingTheirSequence) {
  ASSERT_NE(g_fn_entry, nullptr);
  for (uint64_t s = 0; s < 6; ++s) {
    FnEntryRecord& r = g_fn_entry[s];
    r = FnEntryRecord{};
    r.seq = s;
    r.func = 0x80010000u + (uint32_t)s;
    r.t1 = 0x100u + (uint32_t)s;
  }
  // 262148 is 262144 + 4, a sequence that lands in the same slot one lap later. A count of 4
  // covers sequences 2 to 5; slot 4 no longer matches and is left out, and sequence 1 is not
  // brought in to replace it, so three elements remain.
  g_fn_entry[4].seq = 262148;  // overwritten by a later lap
  g_fn_entry_seq = 6;
  EXPECT_EQ(py_array(exported(debug_server_freeze_dump_fn_entry_json, 4), "[[e['seq'], e['func'], e['t1']] for e in d]"),
            "[[2, \"0x80010002\", \"0x00000102\"], [3, \"0x80010003\", \"0x00000103\"], "
            "[5, \"0x80010005\", \"0x00000105\"]]");
}

TEST_F(FreezeExport, DirtyBlockWritesTheOneRecordWhenItIsTheNewest) {
  // With the counter at 0 nothing has been logged yet, so even a large count gives an empty array.
  EXPECT_EQ(exported(debug_server_freeze_dump_dirty_block_json, 262144), "[]");
  g_dirty_ram_block_log = DirtyBlockLogRecord{};
  g_dirty_ram_block_log.seq = 8;
  g_dirty_ram_block_log.target = 0x80030000;
  g_dirty_ram_block_log.sp = 0x801FFF00;
  g_dirty_ram_block_log.frame = 12;
  // The counter is one past the newest sequence: at 9 the newest is 8, which is the one the record
  // holds.
  g_dirty_ram_block_log_seq = 9;
  EXPECT_EQ(py_array(exported(debug_server_freeze_dump_dirty_block_json, 262144), ""),
            "[{\"seq\": 8, \"target\": \"0x80030000\", \"ra\": \"0x00000000\", \"a0\": \"0x00000000\", "
            "\"a1\": \"0x00000000\", \"a2\": \"0x00000000\", \"a3\": \"0x00000000\", \"t0\": \"0x00000000\", "
            "\"t1\": \"0x00000000\", \"sp\": \"0x801FFF00\", \"frame\": 12}]");
  g_dirty_ram_block_log_seq = 10;  // the record is older than the log's count
  EXPECT_EQ(exported(debug_server_freeze_dump_dirty_block_json, 262144), "[]");
}

TEST_F(FreezeExport, FrameHistoryHoldsTheRecordedFrames) {
  static CPUState cpu;
  cpu = CPUState{};
  // A recognisable status register value, expected back as sr in each exported frame.
  cpu.cop0[PSX_COP0_SR] = 0x40000401;
  debug_server_set_cpu(&cpu);
  // Counting from 0, the five recorded frames are numbered 0 to 4, so the newest three are 2, 3
  // and 4.
  s_frame_count = 0;
  debug_frames_start();
  for (int i = 0; i < 5; ++i) debug_server_record_frame();
  EXPECT_EQ(py_array(exported(debug_server_freeze_dump_frame_history_json, 3),
                     "[[e['frame'], e['sr'], e['verify'], e['last_func']] for e in d]"),
            "[[2, \"0x40000401\", -1, \"(no tracking)\"], [3, \"0x40000401\", -1, \"(no tracking)\"], "
            "[4, \"0x40000401\", -1, \"(no tracking)\"]]");
  // Detaches the CPU state again so that later tests do not run with this one's registers.
  debug_server_set_cpu(nullptr);
}

TEST_F(FreezeExport, EveryExporterGivenCountZeroWritesAnEmptyArray) {
  // Every ring holds something, so the empty arrays come from the count.
  g_thread_trace[0].seq = 0;
  g_thread_trace_seq = 1;
  g_restore_trace_seq = 1;
  g_fn_entry[0] = FnEntryRecord{};
  g_fn_entry_seq = 1;
  g_dirty_ram_block_log.seq = 0;
  g_dirty_ram_block_log_seq = 1;
  debug_frames_start();
  debug_freeze_export_start();
  // The exporters are taken from the hook table, not called by name, so the test also shows that
  // the start call above filled in each of these entries.
  const DiagFreezeExporters& x = g_diag_hooks.freeze_exporters;
  const Exporter all[] = {x.wtrace_all, x.wtrace, x.frame_history, x.sio_pc,
                          x.thread_trace, x.restore_trace, x.fn_entry, x.dirty_block};
  for (Exporter e : all) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(exported(e, 0), "[]");
    e(nullptr, 10);  // no file: nothing happens
  }
  // The counterpart to the loop: the same ring with a count of 1 does give an element, so the
  // empty arrays were not due to an empty ring.
  EXPECT_NE(exported(x.thread_trace, 1), "[]");
}

}  // namespace
