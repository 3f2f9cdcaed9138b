// The freeze heartbeat's wedge classification and the freeze-dump policy,
// from synthetic samples and observations whose outcomes are worked out by
// hand; and heartbeat ticks in a child process of their own writing the
// status file and the dumps the policy grants.
#include "debug/freeze_heartbeat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "debug/crash_trace.h"
#include "debug/diag_hooks.h"
#include "debug/freeze_dump_policy.h"
#include "tests/debug/diag_test_util.h"
#include "tests/debug/freeze_dumps_in.h"

namespace {

struct Window {
  uint64_t frames;          // frame advance over the window
  uint64_t reentry_from;    // re-entry blocks in the oldest sample
  uint64_t reentry_to;      // ... in the newest
  bool same_fn, same_store, same_dirty;
  int held;
  uint32_t kind;
};

TEST(FreezeClassify, KindsFromTwoSamples) {
  const Window rows[] = {
      {0, 0, 50000000, false, false, false, 64, kWedgeHardFreeze},   // no frame advance, whatever else
      {0, 0, 0, true, true, true, 20, kWedgeHardFreeze},
      {100, 0, 2000001, false, false, false, 20, kWedgeNone},        // 20,000 per frame: not a storm
      {100, 0, 2000100, false, false, false, 20, kWedgeReentryStorm},  // 20,001 per frame
      {100, 7, 2000107, true, true, true, 20, kWedgeReentryStorm},   // the storm comes before the spin
      {5, 0, 0, false, false, false, 20, kWedgeSlowFrames},
      {9, 0, 0, true, true, true, 20, kWedgeSlowFrames},
      {10, 0, 0, false, false, false, 20, kWedgeNone},
      {60, 0, 0, true, true, true, 20, kWedgeSpinFreeze},            // nothing changed
      {60, 0, 0, false, true, true, 20, kWedgeNone},                 // any one change clears it
      {60, 0, 0, true, false, true, 20, kWedgeNone},
      {60, 0, 0, true, true, false, 20, kWedgeNone},
      {60, 5000000, 0, true, true, true, 20, kWedgeSpinFreeze},      // counter went down: storm test skipped
      {0, 0, 0, true, true, true, 19, kWedgeNone},                   // fewer than 20 samples
      {5, 0, 0, false, false, false, 1, kWedgeNone},
  };
  for (const Window& w : rows) {
    HeartbeatSample o = {}, n = {};
    o.frame = 1000;
    n.frame = 1000 + w.frames;
    o.exc_reentry_blocks = w.reentry_from;
    n.exc_reentry_blocks = w.reentry_to;
    o.cur_fn = 0x80010000;
    n.cur_fn = w.same_fn ? o.cur_fn : 0x80020000;
    o.store_pc = 0x80011000;
    n.store_pc = w.same_store ? o.store_pc : 0x80011004;
    o.dirty_insns = 77;
    n.dirty_insns = w.same_dirty ? 77 : 78;
    EXPECT_EQ(freeze_heartbeat_classify(o, n, w.held), w.kind)
        << "frames +" << w.frames << " reentry " << w.reentry_from << "->" << w.reentry_to << " held " << w.held;
  }
  // A frame counter that went backwards is a hard freeze too.
  HeartbeatSample o = {}, n = {};
  o.frame = 500;
  n.frame = 400;
  EXPECT_EQ(freeze_heartbeat_classify(o, n, 64), kWedgeHardFreeze);
}

// Observations as a string of kinds, one character each; returns the grants
// as a string of the same length ('1' granted, '.' not).
std::string observe(FreezeDumpPolicy* p, const std::string& kinds, int fatal = 0) {
  std::string out;
  for (char c : kinds) out += freeze_dump_policy_observe(p, (uint32_t)(c - '0'), fatal) ? '1' : '.';
  return out;
}

std::string quiet(int n) { return std::string((size_t)n, '0'); }

TEST(FreezePolicy, OneDumpPerEpisodeThenTheClassIsDone) {
  FreezeDumpPolicy p = {};
  EXPECT_EQ(observe(&p, "33"), "1.");
  freeze_dump_policy_record_result(&p, 1);
  EXPECT_EQ(observe(&p, "3" + quiet(19) + "3"), std::string(21, '.'));  // 19 quiet ticks keep the episode
  EXPECT_EQ(p.suppressed, 0u);
  EXPECT_EQ(observe(&p, quiet(20) + "3"), std::string(21, '.'));  // a new episode, class done
  EXPECT_EQ(p.suppressed, 1u);
  EXPECT_EQ(p.dumps_written, 1u);
  // Other kinds share the class; hard freezes have their own.
  EXPECT_EQ(observe(&p, quiet(20) + "5"), std::string(21, '.'));
  EXPECT_EQ(p.suppressed, 2u);
  EXPECT_EQ(observe(&p, quiet(20) + "1"), std::string(20, '.') + "1");
}

TEST(FreezePolicy, UpgradeToHardFreezeDumpsOnce) {
  FreezeDumpPolicy p = {};
  EXPECT_EQ(observe(&p, "5"), "1");
  freeze_dump_policy_record_result(&p, 1);
  EXPECT_EQ(observe(&p, "51"), ".1");
  EXPECT_EQ(p.episode_kind, kWedgeHardFreeze);
  freeze_dump_policy_record_result(&p, 1);
  EXPECT_EQ(observe(&p, "1515"), "....");
  EXPECT_EQ(p.dumps_written, 2u);
  EXPECT_EQ(p.suppressed, 0u);
}

TEST(FreezePolicy, ThreeFailuresCloseAClass) {
  FreezeDumpPolicy p = {};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(observe(&p, "1"), "1") << "attempt " << i;
    freeze_dump_policy_record_result(&p, 0);
    EXPECT_EQ(p.in_episode, 0u);  // a failure closes the episode: the next wedge tries again
  }
  EXPECT_EQ(p.dumps_failed, 3u);
  EXPECT_EQ(p.hard_done, 1u);
  EXPECT_EQ(observe(&p, "1"), ".");
  EXPECT_EQ(p.suppressed, 1u);
  EXPECT_EQ(observe(&p, quiet(20) + "2"), std::string(20, '.') + "1");  // the other class is untouched
}

TEST(FreezePolicy, NothingOnceFatalAndKindFourNeverDumps) {
  FreezeDumpPolicy p = {};
  EXPECT_EQ(observe(&p, "1235", 1), "....");
  EXPECT_EQ(p.in_episode, 0u);
  EXPECT_EQ(p.suppressed, 0u);
  EXPECT_EQ(observe(&p, "44"), "..");
  EXPECT_EQ(p.in_episode, 0u);
  EXPECT_EQ(freeze_dump_policy_observe(nullptr, 1, 0), 0);
  freeze_dump_policy_record_result(&p, 1);  // nothing pending: nothing counted
  EXPECT_EQ(p.dumps_written, 0u);
}

TEST(FreezePolicy, DumpNames) {
  char name[128];
  ASSERT_EQ(freeze_dump_format_path(name, sizeof name, "psx-runtime", 1700000000ull, 3), 1);
  EXPECT_STREQ(name, "psx_freeze_dump_psx-runtime_1700000000_3.json");
  char small[16];
  EXPECT_EQ(freeze_dump_format_path(small, sizeof small, "psx-runtime", 1, 0), 0);
  EXPECT_EQ(freeze_dump_format_path(nullptr, 10, "x", 1, 0), 0);
  EXPECT_EQ(freeze_dump_format_path(name, sizeof name, nullptr, 1, 0), 0);
  EXPECT_EQ(freeze_dump_format_path(name, 0, "x", 1, 0), 0);
  EXPECT_STREQ(wedge_kind_name(4), "fatal");
  EXPECT_STREQ(wedge_kind_name(5), "spin_freeze");
  EXPECT_STREQ(wedge_kind_name(6), "unknown");
}

// The values a test hands the heartbeat: frames advance by s_step per tick.
uint64_t s_frame = 0;
uint64_t s_step = 0;
void test_values(DiagFreezeValues* v) {
  *v = DiagFreezeValues{};
  s_frame += s_step;
  v->frame = s_frame;
  v->current_func = 0x80010000;
  v->dirty_ram_insns = s_frame;  // moves whenever frames do
  v->sio_stat = 0x0005;
  v->sio_ctrl = 0x1003;
  v->t1_mode = 0x0110;  // clock source 1, interrupt on target
}

TEST(FreezeHeartbeat, TicksWriteTheFileAndOneDumpPerEpisode) {
  TempDir dir;
  const int status = run_child(dir.path().string(), [] {
    g_diag_hooks.freeze_values = test_values;
    s_step = 0;  // frozen from the start
    for (int i = 0; i < 19; ++i)
      if (heartbeat_write() != 0) _exit(10);
    if (!freeze_dumps_in(".").empty()) _exit(11);  // nothing is classified before the 20th sample
    for (int i = 0; i < 30; ++i) heartbeat_write();  // the 20th tick dumps, the rest of the episode does not
    _exit(0);
  });
  ASSERT_EQ(exit_code_of(status), 0);
  const std::vector<std::string> dumps = freeze_dumps_in(dir.path());
  ASSERT_EQ(dumps.size(), 1u);
  const std::string hb = dir.file("psx_freeze_heartbeat.json");
  EXPECT_FALSE(std::filesystem::exists(dir.file("psx_freeze_heartbeat.json.tmp")));
  EXPECT_EQ(py_json(hb, "[d['backend'], len(d['ring']), d['automatic_freeze_dumps'], d['automatic_freeze_dump_limit'],"
                        " d['fatal'], d['t1_clock_src'], d['t1_irq_on_target'], d['t1_mode'], d['sio_ctrl'],"
                        " d['ring'][-1]['sio_ctrl'], len(d['scratchpad']), d['cpu']['gpr'][31],"
                        " d['ram_peeks']['jal_target']['len']]"),
            "[\"psx-runtime\", 49, 1, 2, null, 1, 1, \"0x0110\", \"0x1003\", \"0x1003\", 0, \"0x00000000\", 0]");
  const std::string dump = dir.file(dumps[0]);
  EXPECT_EQ(py_json(dump, "[d['wedge_kind'], d['wedge_kind_name'], len(d['heartbeat_ring']), d['wtrace_all'],"
                          " d['fn_entry'], d['main_stack_samples'], d['caps']['frames'], d['cpu']['pc']]"),
            "[1, \"hard_freeze\", 20, [], [], [], 3600, \"0x00000000\"]");
}

TEST(FreezeHeartbeat, RingKeepsTheNewest64AndFatalIsEscaped) {
  TempDir dir;
  const int status = run_child(dir.path().string(), [] {
    g_diag_hooks.freeze_values = test_values;
    s_step = 100;  // healthy
    for (int i = 0; i < 70; ++i) heartbeat_write();
    g_psx_fatal_reason.store("bad \"word\" \\ at\tpc");
    s_step = 0;  // frozen, but a fatal stop allows no automatic dump
    for (int i = 0; i < 25; ++i) heartbeat_write();
    _exit(0);
  });
  ASSERT_EQ(exit_code_of(status), 0);
  EXPECT_TRUE(freeze_dumps_in(dir.path()).empty());
  EXPECT_EQ(py_json(dir.file("psx_freeze_heartbeat.json"),
                    "[len(d['ring']), d['ring'][0]['frame'], d['ring'][-1]['frame'], d['fatal']]"),
            "[64, 3200, 7000, \"bad \\\"word\\\" \\\\ at pc\"]");
}

TEST(FreezeHeartbeat, FatalDumpOncePerProcessWhateverThePolicy) {
  TempDir dir;
  const int status = run_child(dir.path().string(), [] {
    g_diag_hooks.freeze_values = test_values;
    s_step = 0;
    for (int i = 0; i < 20; ++i) heartbeat_write();  // one automatic dump
    g_psx_fatal_reason.store("stop");
    freeze_heartbeat_fatal_dump("stop");
    freeze_heartbeat_fatal_dump("stop");
    _exit(0);
  });
  ASSERT_EQ(exit_code_of(status), 0);
  std::vector<std::string> dumps = freeze_dumps_in(dir.path());
  ASSERT_EQ(dumps.size(), 2u);
  std::sort(dumps.begin(), dumps.end());
  // Same second or not, the sequence number orders them: the fatal one is _1.
  const std::string fatal = dumps[0].find("_1.json") != std::string::npos ? dumps[0] : dumps[1];
  EXPECT_NE(fatal.find("_1.json"), std::string::npos);
  EXPECT_EQ(py_json(dir.file(fatal), "[d['wedge_kind'], d['wedge_kind_name'], d['main_stack'], d['main_stack_samples']]"),
            "[4, \"fatal\", [], []]");
}

TEST(FreezeHeartbeat, SecondStartKeepsTheFirstName) {
  TempDir dir;
  const int status = run_child(dir.path().string(), [] {
    g_diag_hooks.freeze_values = test_values;
    s_step = 100;
    const uintptr_t first = freeze_heartbeat_start("first-backend");
    if (first == 0 || first == 1) _exit(10);
    if (freeze_heartbeat_start("second") != 1) _exit(11);
    if (std::string(freeze_heartbeat_backend()) != "first-backend") _exit(12);
    _exit(0);
  });
  EXPECT_EQ(exit_code_of(status), 0);
}

}  // namespace
