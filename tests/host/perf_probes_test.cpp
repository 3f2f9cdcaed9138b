// The runtime performance probes in-process: the cadence line at counter
// values of the test's own, the post-load probe's line schedule with and
// without a stall (GP0 commands written by the test), the stack profile's
// JSON and the load-transition reader.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "debug/audio_trace.h"
#include "gpu/gpu.h"
#include "host/frame_decisions.h"
#include "host/host_frame.h"
#include "host/perf_probes.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) out.push_back(text.substr(at, lf - at));
  return out;
}

TEST(PerfProbes, TheFirstCadenceTickTakesTheBaselineAndTheNextReportsRates) {
  g_runtime_perf.enabled = true;
  g_runtime_perf.frequency = 1000;  // one tick a millisecond
  g_runtime_perf.interval_ms = 250;
  runtime_perf_diag_reset();
  audio_trace_init();
  s_frame_count = 100;
  testing::internal::CaptureStdout();
  runtime_perf_diag_tick_at(10000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the first call prints nothing";
  // 2 s later: 120 frames and 88,200 SPU frames -> 60 Hz and 44,100 Hz.
  s_frame_count = 220;
  std::vector<int16_t> pcm(88200 * 2, 0);
  audio_trace_pcm(0, pcm.data(), 88200);
  testing::internal::CaptureStdout();
  runtime_perf_diag_tick_at(10249);  // before the interval: nothing
  runtime_perf_diag_tick_at(12000);
  runtime_perf_diag_tick_at(12100);  // the new baseline is 12,000
  const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rfind("kestrom: runtime cadence: guest=60.00 Hz, spu=44100.0 Hz, audio_fill=", 0), 0u) << out[0];
  EXPECT_TRUE(std::regex_search(out[0], std::regex("; capture triggers=\\+\\d+ overlays=\\+-?\\d+ "
                                                   "last_dispatch_delta=\\d+$")))
      << out[0];
  g_runtime_perf.enabled = false;
  s_frame_count = 0;
}

// Writes n GP0 no-ops (each counts as one GP0 command).
void gp0(int n) {
  for (int i = 0; i < n; i++) gpu_write_gp0(0);
}

std::vector<std::string> probe_run(const std::vector<int>& gp0_per_vblank) {
  testing::internal::CaptureStderr();
  post_load_probe_arm();
  for (int g : gp0_per_vblank) {
    gp0(g);
    post_load_probe_on_vblank(0, 1);
  }
  post_load_probe_on_vblank(0, 1);  // no vblanks remain: nothing
  return lines(testing::internal::GetCapturedStderr());
}

// The probe numbers of the "post_load_probe #n:" lines.
std::vector<int> numbered(const std::vector<std::string>& out) {
  std::vector<int> n;
  static const std::regex line("^post_load_probe #(\\d+): live=.* gp0=(\\d+) .*hz\\(n=\\d+ cyc=\\d+\\)$");
  for (const std::string& l : out) {
    std::smatch m;
    if (std::regex_match(l, m, line)) n.push_back(std::stoi(m[1]));
  }
  return n;
}

TEST(PerfProbes, AProbeWithoutAStallPrintsTheFirst32EveryFifteenthAndTheLast) {
  const std::vector<std::string> out = probe_run(std::vector<int>(300, 1));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)");
  std::vector<int> want;
  for (int n = 1; n <= 300; n++)
    if (n <= 32 || n % 15 == 0) want.push_back(n);  // 300 is itself a multiple of 15
  EXPECT_EQ(numbered(out), want);
  EXPECT_EQ(out.back(), "post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=300");
  EXPECT_EQ(out.size(), want.size() + 2);
}

TEST(PerfProbes, AStallPrintsEveryStalledVblankAndAnEndBlockWhenCommandsResume) {
  // Progress for 40 vblanks, none for vblanks 41-44, then progress again.
  std::vector<int> g(300, 2);
  for (int n = 41; n <= 44; n++) g[(size_t)n - 1] = 0;
  const std::vector<std::string> out = probe_run(g);
  std::vector<int> want;
  for (int n = 1; n <= 300; n++)
    if (n <= 32 || n % 15 == 0 || (n >= 41 && n <= 44)) want.push_back(n);
  EXPECT_EQ(numbered(out), want);
  size_t end = 0;
  while (end < out.size() && out[end].rfind("post_load_probe STALL_END", 0) != 0) end++;
  ASSERT_LT(end, out.size());
  EXPECT_EQ(out[end].rfind("post_load_probe STALL_END at #45 after 4 vblanks (irq_pc=0x", 0), 0u) << out[end];
  EXPECT_EQ(out[end - 1].rfind("post_load_probe #44:", 0), 0u);
  EXPECT_EQ(out.back(), "post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=592");
}

TEST(PerfProbes, AProbeThatEndsStalledSaysSo) {
  std::vector<int> g(300, 1);
  g[299] = 0;
  const std::vector<std::string> out = probe_run(g);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2].rfind("post_load_probe #300:", 0), 0u) << out[out.size() - 2];
  EXPECT_EQ(out.back(), "post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=299");
}

TEST(PerfProbes, StackProfileBeforeTheFirstSampleAndAfterAWrap) {
  g_stack_prof_seq = 0;
  g_stack_frame_now = 5;
  g_stack_used_now_kb = 7;
  g_stack_used_max_kb = 9;
  char buf[24576];
  int n = stack_profile_json(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, (size_t)n),
            "{\"now\":{\"f\":5,\"kb\":7},\"max_kb\":9,\"stride\":128,\"count\":0,\"samples\":[]}");
  for (uint32_t i = 0; i < 514; i++) g_stack_prof[i % 512] = {i * 128, i};
  g_stack_prof_seq = 514;
  n = stack_profile_json(buf, sizeof buf);
  const std::string all(buf, (size_t)n);
  EXPECT_EQ(all.rfind("{\"now\":{\"f\":5,\"kb\":7},\"max_kb\":9,\"stride\":128,\"count\":512,\"samples\":[{\"f\":256,"
                      "\"kb\":2},",
                      0),
            0u)
      << all.substr(0, 120);
  EXPECT_TRUE(all.ends_with(",{\"f\":65664,\"kb\":513}]}")) << all.substr(all.size() - 40);
  // A small buffer keeps 48 bytes free and still closes the list.
  n = stack_profile_json(buf, 200);
  EXPECT_EQ(std::string(buf + n - 2, 2), "]}");
  g_stack_prof_seq = 0;
}

TEST(PerfProbes, LoadTransitionsAreHeldFor512Entries) {
  for (int i = 0; i < 600; i++) load_transition_note((uint32_t)i, 0, i & 1, 0, 0);
  const uint64_t total = load_transition_total();
  ASSERT_GE(total, 600u);
  LoadTransitionEntry e;
  ASSERT_EQ(load_transition_get(total - 1, &e), 1);
  EXPECT_EQ(e.frame, 599u);
  ASSERT_EQ(load_transition_get(total - 512, &e), 1);
  EXPECT_EQ(e.frame, 88u);
  EXPECT_EQ(load_transition_get(total - 513, &e), 0);
  EXPECT_EQ(load_transition_get(total, &e), 0);
}

}  // namespace
