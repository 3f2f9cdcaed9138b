// Autocapture scheduling with injected counters, frames and clock: the gates,
// pressure, snapshot and sample spacing, write retries, provider retries and
// the futility back-off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/dirty_ram_interp.h"
#include "overlay/autocapture.h"
#include "overlay/code_provider.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_capture_internal.h"
#include "platform/clock.h"
#include "tests/overlay/capture_test_util.h"

namespace fs = std::filesystem;

namespace {

uint64_t s_frame = 0;
uint64_t s_ms = 0;
int s_cd_loading = 0;
int s_registered = 0;
int s_busy = 0;
int s_accept = 1;
int s_requests = 0;

int provider_busy(void) { return s_busy; }
int provider_request(void) {
  s_requests++;
  return s_accept;
}
const CodeProvider kProvider = {"test", nullptr, provider_request, provider_busy, nullptr};

const AutocaptureInputs kInputs = {
    [] { return s_frame; }, [] { return s_ms; }, [] { return s_cd_loading; }, [] { return s_registered; },
    [] { return &kProvider; }};

struct Gates {
  int active, write_state, job, provider_pending;
  uint32_t retries, attempts;
};

Gates gates() {
  Gates g{};
  overlay_autocapture_get_gates(&g.active, &g.write_state, &g.job, &g.retries, &g.provider_pending, &g.attempts);
  return g;
}

class Autocapture : public testing::Test {
 protected:
  void SetUp() override {
    capture_start_fresh(dir);
    overlay_autocapture_set_inputs(&kInputs);
    overlay_autocapture_set_enabled(1);
    s_frame = 0;
    s_ms = 1000;
    s_cd_loading = s_registered = s_busy = s_requests = 0;
    s_accept = 1;
    g_dirty_window_dispatches = 0;
    g_dirty_ram_insns_run = 0;
  }
  void TearDown() override {
    capture_finish();
    overlay_autocapture_set_inputs(nullptr);
  }
  // Advances the clocks and ticks once; the gate the tick ended at.
  std::string tick_at(uint64_t frame, uint64_t ms) {
    s_frame = frame;
    s_ms = ms;
    overlay_autocapture_tick();
    return overlay_autocapture_gate_name();
  }
  // Code ran from RAM: the same words each time, with pressure above the line.
  void pressure(uint64_t dispatches = 128, uint64_t insns = 0) {
    mark_executed(0xC8000);
    mark_dispatched(0xC8000);
    g_dirty_window_dispatches += dispatches;
    g_dirty_ram_insns_run += insns;
  }
  bool writing() { return gates().write_state != 0 || gates().job != 0; }
  // Waits for the writer thread, then joins it with a tick at the current
  // frame (the provider is asked in the same tick).
  void join_write() {
    for (int i = 0; i < 30000 && gates().write_state != 2; ++i) plat_sleep_ns(1000000);
    ASSERT_EQ(2, gates().write_state);
    EXPECT_EQ("write-join", tick_at(s_frame, s_ms));
  }
  // A snapshot at (frame, ms), written and handed to the provider.
  void snapshot_at(uint64_t frame, uint64_t ms) {
    pressure();
    EXPECT_EQ("none", tick_at(frame, ms));
    ASSERT_TRUE(writing());
    join_write();
  }
  TempDir dir;
};

struct PressureCase {
  uint64_t dispatches, insns;
  bool snapshot;
};

TEST_F(Autocapture, PressureDecidesWhetherASampleTakesASnapshot) {
  // The counters only grow: each sample looks at their increase since the last.
  uint64_t frame = 0;
  for (const PressureCase& c : {PressureCase{127, 99999, false}, PressureCase{128, 0, true},
                                PressureCase{0, 100000, true}, PressureCase{0, 0, false},
                                PressureCase{127, 99999, false}}) {
    frame += 100000;
    pressure(c.dispatches, c.insns);
    EXPECT_EQ("none", tick_at(frame, 1000));
    uint64_t delta = 0;
    overlay_autocapture_get_status(nullptr, nullptr, &delta);
    EXPECT_EQ(c.dispatches, delta);
    EXPECT_EQ(c.insns, overlay_autocapture_last_insns_delta());
    EXPECT_EQ(c.snapshot, writing()) << c.dispatches << " " << c.insns;
    if (c.snapshot) {
      // The marks start again from nothing once the writer runs.
      EXPECT_EQ(0u, g_dirty_ram_exec_pc_bitmap[0xC8000 >> 7]);
      EXPECT_EQ(0u, g_dirty_ram_dispatch_pc_bitmap[0xC8000 >> 7]);
      EXPECT_EQ(0u, psx_page_bit_test(g_dirty_ram_exec_page_bitmap, 200));
      join_write();
    }
  }
}

TEST_F(Autocapture, SamplesComeEvery120FramesUnless2SecondsPassFirst) {
  EXPECT_EQ("none", tick_at(120, 1000));
  EXPECT_EQ(0u, overlay_autocapture_ms_since_sample());
  EXPECT_EQ("interval", tick_at(239, 2999));
  EXPECT_EQ(1999u, overlay_autocapture_ms_since_sample());
  EXPECT_EQ("none", tick_at(240, 2999));  // 120 frames
  EXPECT_EQ("interval", tick_at(241, 4998));
  EXPECT_EQ("none", tick_at(242, 4999));  // 2 s
}

TEST_F(Autocapture, GatesStopTheTickInOrder) {
  overlay_autocapture_set_enabled(0);
  EXPECT_EQ("disabled", tick_at(120, 1000));
  int enabled = -1;
  overlay_autocapture_get_status(&enabled, nullptr, nullptr);
  EXPECT_EQ(0, enabled);
  overlay_autocapture_set_enabled(1);
  overlay_capture_set_enabled(0);
  EXPECT_EQ("disabled", tick_at(120, 1000));
  EXPECT_EQ(0, gates().active);
  overlay_capture_set_enabled(1);
  EXPECT_EQ(1, gates().active);
  // While a CD-ROM data load runs, or the provider compiles, no snapshot.
  s_cd_loading = 1;
  pressure();
  EXPECT_EQ("none", tick_at(120, 1000));
  EXPECT_FALSE(writing());
  s_cd_loading = 0;
  s_busy = 1;
  pressure();
  EXPECT_EQ("none", tick_at(240, 1000));
  EXPECT_FALSE(writing());
  s_busy = 0;
  pressure();
  EXPECT_EQ("none", tick_at(360, 1000));
  EXPECT_TRUE(writing());
  join_write();
  EXPECT_EQ(1, s_requests);
}

TEST_F(Autocapture, SnapshotsAreAtLeast300FramesOr5SecondsApart) {
  snapshot_at(120, 1000);
  ASSERT_EQ(1, s_requests);
  s_registered = 1;  // something new each time, so no request is futile
  pressure();
  EXPECT_EQ("none", tick_at(419, 3000));
  EXPECT_FALSE(writing());
  pressure();
  EXPECT_EQ("none", tick_at(420, 5000));  // 300 frames
  EXPECT_TRUE(writing());
  join_write();
  s_registered = 2;
  pressure();
  EXPECT_EQ("none", tick_at(421, 9999));
  EXPECT_FALSE(writing());
  pressure();
  EXPECT_EQ("none", tick_at(541, 10000));  // 5 s, with only 121 frames
  EXPECT_TRUE(writing());
  join_write();
  uint32_t triggers = 0;
  overlay_autocapture_get_status(nullptr, &triggers, nullptr);
  EXPECT_EQ(3u, triggers);
}

TEST_F(Autocapture, RepeatingTheLastRequestBacksOffUpToFactor64) {
  snapshot_at(120, 1000);  // accepted
  uint32_t backoff = 0, futile = 0;
  overlay_autocapture_get_futility(&backoff, &futile);
  EXPECT_EQ(1u, backoff);
  // The same content again, nothing new registered: futile, factor 2.
  snapshot_at(100000, 1000000);
  overlay_autocapture_get_futility(&backoff, &futile);
  EXPECT_EQ(2u, backoff);
  EXPECT_EQ(1u, futile);
  EXPECT_EQ(1, s_requests);
  // 600 frames ...
  pressure();
  EXPECT_EQ("none", tick_at(100599, 1002000));
  EXPECT_FALSE(writing());
  pressure();
  EXPECT_EQ("none", tick_at(100600, 1004000));
  EXPECT_TRUE(writing());
  join_write();  // futile again: factor 4
  // ... or 10 s at factor 2: checked again from a fresh factor-2 state below.
  const std::vector<uint32_t> expected = {8, 16, 32, 64, 64};
  uint64_t frame = 200000, ms = 2000000;
  for (uint32_t want : expected) {
    snapshot_at(frame, ms);
    overlay_autocapture_get_futility(&backoff, &futile);
    EXPECT_EQ(want, backoff);
    frame += 100000;
    ms += 1000000;
  }
  EXPECT_EQ(7u, futile);
  // At factor 64: 19,200 frames (or 320 s).
  const uint64_t j = s_frame, t = s_ms;
  pressure();
  EXPECT_EQ("none", tick_at(j + 19199, t + 2000));
  EXPECT_FALSE(writing());
  pressure();
  EXPECT_EQ("none", tick_at(j + 19200, t + 4000));
  EXPECT_TRUE(writing());
  // A newly registered candidate makes the request worth making: accepted,
  // and the factor is 1 again.
  s_registered = 5;
  join_write();
  overlay_autocapture_get_futility(&backoff, &futile);
  EXPECT_EQ(1u, backoff);
  EXPECT_EQ(2, s_requests);
}

TEST_F(Autocapture, Factor2WaitsTenSeconds) {
  snapshot_at(120, 1000);
  snapshot_at(100000, 1000000);  // futile: the next snapshot from 1,010,000 ms
  pressure();
  EXPECT_EQ("none", tick_at(100121, 1009999));
  EXPECT_FALSE(writing());
  pressure();
  EXPECT_EQ("none", tick_at(100241, 1010000));
  EXPECT_TRUE(writing());
}

TEST_F(Autocapture, ARefusedRequestIsRetriedAfter6To60Frames) {
  s_accept = 0;
  snapshot_at(120, 1000);
  EXPECT_EQ(1, s_requests);
  EXPECT_EQ(1u, gates().attempts);
  uint64_t f = 120;
  int requests = 1;
  for (uint64_t spacing : {6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 60}) {
    EXPECT_EQ("provider-pending", tick_at(f + spacing - 1, s_ms));
    EXPECT_EQ(requests, s_requests) << spacing;
    EXPECT_EQ("provider-pending", tick_at(f + spacing, s_ms));
    EXPECT_EQ(++requests, s_requests) << spacing;
    f += spacing;
  }
  // A busy provider is waited for without counting an attempt.
  const uint32_t attempts = gates().attempts;
  s_busy = 1;
  tick_at(f + 60, s_ms);
  EXPECT_EQ(requests, s_requests);
  EXPECT_EQ(attempts, gates().attempts);
  s_busy = 0;
  s_accept = 1;
  tick_at(f + 60, s_ms);
  EXPECT_EQ(0, gates().provider_pending);
}

TEST_F(Autocapture, AFailedWriteIsRetriedAfter6Then12Then18Frames) {
  kestrom_write_file(dir.file("blocked"), std::string("x"));
  ASSERT_EQ(1, overlay_capture_set_path(dir.file("blocked/overlay_captures.json").c_str()));
  testing::internal::CaptureStderr();
  pressure();
  tick_at(120, 1000);
  uint64_t f = 120;
  for (uint32_t failure = 1; failure <= 3; ++failure) {
    join_write();
    EXPECT_EQ(failure, gates().retries);
    EXPECT_EQ(0, gates().provider_pending);
    EXPECT_EQ("write-retry", tick_at(f + 6 * failure - 1, s_ms));
    EXPECT_EQ(0, gates().write_state);
    if (failure == 3) {
      fs::remove(dir.file("blocked"));
      fs::create_directories(dir.file("blocked"));
    }
    EXPECT_EQ("write-retry", tick_at(f + 6 * failure, s_ms));
    EXPECT_NE(0, gates().write_state);
    f += 6 * failure;
  }
  join_write();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, gates().job);
  EXPECT_EQ(1, s_requests);
  EXPECT_TRUE(fs::exists(dir.file("blocked/overlay_captures.json")));
}

TEST_F(Autocapture, AJobWaitingForItsRetryAtExitIsWrittenByThePreserveWriter) {
  kestrom_write_file(dir.file("blocked"), std::string("x"));
  ASSERT_EQ(1, overlay_capture_set_path(dir.file("blocked/overlay_captures.json").c_str()));
  testing::internal::CaptureStdout();
  overlay_capture_configure_history(1, nullptr, "G");
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  pressure();
  tick_at(120, 1000);
  join_write();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(1, gates().job);
  fs::remove(dir.file("blocked"));
  fs::create_directories(dir.file("blocked"));
  overlay_autocapture_shutdown();  // leaves a job that waits for its retry
  EXPECT_EQ(1, gates().job);
  overlay_capture_wait_pending();
  EXPECT_EQ(0, gates().job);
  const std::string addendum = read_text(dir.file("blocked/overlay_captures.addendum.jsonl"));
  EXPECT_NE(std::string::npos, addendum.find("\"reason\":\"preserve-outgoing\"")) << addendum;
  const std::vector<std::string> records = capture_check(
      {"regions", dir.file("blocked/overlay_captures.json"), dir.path().string()});
  EXPECT_EQ(std::vector<std::string>{"0x800C8000 4100 0x800C8000 0x800C8000 0x800C8000 0 kestrom overlay capture v2"},
            records);
}

TEST_F(Autocapture, ShutdownWaitsForARunningWrite) {
  pressure();
  tick_at(120, 1000);
  ASSERT_NE(0, gates().write_state);
  overlay_autocapture_shutdown();
  EXPECT_EQ(0, gates().write_state);
  EXPECT_EQ(0, gates().job);
  EXPECT_TRUE(fs::exists(dir.file("overlay_captures.json")));
}

}  // namespace
