// The audio output in ring mode: what the pump takes of the frames the SPU
// produces by the guest clock, the backlog cut, a state load, the turbo sink
// and the mute without a device, then the real device path through SDL's
// dummy driver, whose thread pulls from the ring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <SDL.h>

#include "core/psx_cycles.h"
#include "devices/spu.h"
#include "host/audio_output.h"
#include "host/frontend_config.h"
#include "host/host_volume.h"
#include "tests/host/audio_test_util.h"

namespace {

const bool g_env = [] {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("KESTROM_AUDIO_LEGACY");
  return true;
}();

class AudioOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_env);
    ASSERT_EQ(audio_legacy_mode(), 0);
    audio_test_begin(1000.0, 12000.0, 352000);
    audio_test_restart_accounting(1000);
  }
  void TearDown() override { audio_test_end(); }
};

// The clock stands at 1,000 = 768 + 232: the SPU has passed boundary 1.
TEST_F(AudioOutput, ThePumpTakesOneFrameForEachBoundaryOf768CyclesTheClockPassed) {
  ASSERT_EQ(audio_spu_frames(), 0u) << "the restart renders nothing";
  struct Step {
    uint64_t advance;
    uint64_t frames;  // taken by this pump
  } steps[] = {
      {768 * 100 + 500, 100},  // 232 + 77,300: 100 boundaries, 732 past the last
      {36, 1},                 // onto boundary 102
      {767, 0},
      {1, 1},
      {768 * 3 + 767, 3},
      {768 * 2 + 2, 3},        // 767 + 1,538 = 3 x 768 + 1
      {0, 0},
  };
  uint64_t total = 0;
  for (const Step& s : steps) {
    psx_cycle_count += s.advance;
    g_capture.events.clear();
    sdl_audio_pump(false);
    total += s.frames;
    EXPECT_EQ(audio_spu_frames(), total) << "after advancing " << s.advance;
    EXPECT_EQ(spu_output_pending(), 0u);
    const auto pumps = g_capture.events_of(2);
    if (s.frames) {
      ASSERT_EQ(pumps.size(), 1u);
      EXPECT_EQ(pumps[0].value, s.frames);
    } else {
      EXPECT_TRUE(pumps.empty()) << "no pump event without a frame";
    }
  }
}

// The SPU does not wait for the host: an access produces the frames due, and
// the next pump takes them with the ones due since.
TEST_F(AudioOutput, FramesProducedAtAnSpuAccessWaitForThePump) {
  psx_cycle_count += 768 * 40;
  spu_read(SPU_BASE + 0x1AE);
  EXPECT_EQ(audio_spu_frames(), 40u);
  EXPECT_EQ(spu_output_pending(), 40u);
  psx_cycle_count += 768 * 2;
  sdl_audio_pump(false);
  EXPECT_EQ(audio_spu_frames(), 42u);
  EXPECT_EQ(spu_output_pending(), 0u);
  EXPECT_EQ(g_capture.events_of(2), (std::vector<AudioEvent>{{2, 42, 0}}));
}

TEST_F(AudioOutput, ABacklogBeyond2048FramesLosesItsOldestButTheSpuKeepsItsTime) {
  psx_cycle_count += 768 * 3000 + 700;  // 232 + 700 = 768 + 164: 3,001 frames
  sdl_audio_pump(false);
  EXPECT_EQ(audio_spu_frames(), 3001u) << "every frame due was produced";
  EXPECT_EQ(spu_output_pending(), 0u) << "the 953 oldest were dropped";
  const auto pumps = g_capture.events_of(2);
  ASSERT_EQ(pumps.size(), 1u);
  EXPECT_EQ(pumps[0].value, 2048u);
  psx_cycle_count += 603;  // 164 + 603 = 767
  sdl_audio_pump(false);
  EXPECT_EQ(audio_spu_frames(), 3001u);
  psx_cycle_count += 1;
  sdl_audio_pump(false);
  EXPECT_EQ(audio_spu_frames(), 3002u);
}

// A load restores the SPU's section after the clock's: the SPU stands at the
// restored clock and what it had produced before is not heard.
TEST_F(AudioOutput, AStateLoadStartsTheSpuAtTheRestoredClock) {
  std::vector<uint8_t> section(spu_snapshot_bytes());
  spu_snapshot_write(section.data());
  psx_cycle_count += 768 * 10 + 300;
  spu_catch_up();
  ASSERT_EQ(spu_output_pending(), 10u);
  psx_cycle_count = 5000;  // 6 x 768 + 392
  ASSERT_EQ(spu_snapshot_read(section.data(), (uint32_t)section.size()), 1);
  EXPECT_EQ(spu_output_pending(), 0u);
  g_audio_cycle_resync = 1;
  sdl_audio_pump(false);
  EXPECT_EQ(g_audio_cycle_resync, 0);
  EXPECT_EQ(g_audio_unmute_resync, 1) << "the underrun baseline is taken again";
  psx_cycle_count += 375;
  sdl_audio_pump(false);
  EXPECT_EQ(audio_spu_frames(), 10u);
  psx_cycle_count += 1;  // boundary 7
  sdl_audio_pump(false);
  EXPECT_EQ(audio_spu_frames(), 11u);
}

TEST_F(AudioOutput, TheTurboSinkTakesEverythingAndCountsIt) {
  psx_cycle_count += 768 * 5000;
  sdl_audio_update(0, 1);
  EXPECT_EQ(g_turbo_audio_sink_active, 1);
  EXPECT_EQ(audio_spu_frames(), 5000u) << "the sink takes the whole amount produced";
  EXPECT_EQ(g_turbo_audio_sink_frames, 5000u);
  EXPECT_EQ(g_capture.events_of(10), (std::vector<AudioEvent>{{10, 2048, 0}, {10, 2048, 0}, {10, 904, 0}}));
  EXPECT_EQ(g_capture.events_of(5), (std::vector<AudioEvent>{{5, 0, 2}}));
  psx_cycle_count += 768;
  sdl_audio_update(0, 1);
  EXPECT_EQ(g_turbo_audio_sink_frames, 5001u);
  EXPECT_EQ(g_capture.events_of(5).size(), 1u) << "the mute event marks only the first sink frame";
  // Leaving the sink: fade in from the next output, no more sink frames.
  psx_cycle_count += 768 * 2;
  sdl_audio_update(0, 0);
  EXPECT_EQ(g_turbo_audio_sink_active, 0);
  EXPECT_EQ(g_turbo_audio_sink_frames, 5001u);
  EXPECT_EQ(audio_spu_frames(), 5003u);
  EXPECT_EQ(g_capture.events_of(6), (std::vector<AudioEvent>{{6, 1764, 2}}));
  EXPECT_EQ(sdl_audio_fadein_left, 1764) << "nothing was output without a device";
  EXPECT_EQ(g_audio_unmute_resync, 1);
}

// A movie skip neither stops the SPU's time nor runs it ahead.
TEST_F(AudioOutput, WhileMutedTheSpuKeepsTheGuestsTime) {
  sdl_audio_update(1, 0);
  EXPECT_EQ(audio_spu_frames(), 0u) << "the fade-out renders nothing ahead of the clock";
  for (int i = 0; i < 12; ++i) {  // the skip, then the 8 frames of hangover
    psx_cycle_count += 768 * 10;
    sdl_audio_update(i < 3, 0);
    EXPECT_EQ(audio_spu_frames(), 10u * (uint64_t)(i + 1)) << "frame " << i;
    EXPECT_EQ(spu_output_pending(), 0u) << "the muted frames are dropped";
  }
  EXPECT_EQ(g_capture.events_of(5), (std::vector<AudioEvent>{{5, 1764, 0}}));
  EXPECT_EQ(g_capture.events_of(6), (std::vector<AudioEvent>{{6, 1764, 0}})) << "unmuted on the ninth frame after";
}

TEST_F(AudioOutput, StatisticsWithoutADevice) {
  double fill = -1, target = -1, corr = -1;
  uint64_t under = 9, over = 9;
  int32_t legacy = -1, rate = -1;
  EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate), 0);
  EXPECT_EQ(fill, 0.0);
  EXPECT_EQ(target, 0.0);
  EXPECT_EQ(under, 0u);
  EXPECT_EQ(over, 0u);
  EXPECT_EQ(legacy, 0);
  EXPECT_EQ(rate, 0);
  EXPECT_EQ(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// A host frame of guest time at 60 Hz, and the device pulling its 1,024-frame
// buffers at exactly its own rate: the tone arrives without an underrun once
// 180 ms are buffered. The test pulls in the device thread's place (the
// device stays paused), so neither the machine's load nor the dummy driver's
// sleeps decide the result.
TEST_F(AudioOutput, TheDeviceThreadPullsTheToneWithoutUnderruns) {
  g_audio_freq = 48000;  // the dummy driver grants the rate asked for: resample 44.1 -> 48 kHz
  ASSERT_EQ(sdl_audio_open_device(), 1) << SDL_GetError();
  g_audio_freq = 44100;
  ASSERT_EQ(g_audio_host_rate, 48000);
  ASSERT_NE(sdl_audio_device, 0u);
  ASSERT_EQ(sdl_audio_ring_ready(), 1);
  ASSERT_GT(g_audio_host_rate, 0);
  EXPECT_EQ(g_capture.tap_rate, (uint32_t)g_audio_host_rate);
  SDL_PauseAudioDevice(sdl_audio_device, 1);
  SDL_LockAudioDevice(sdl_audio_device);  // waits out a buffer the thread may be filling
  SDL_UnlockAudioDevice(sdl_audio_device);

  constexpr uint64_t kCyclesPerFrame = 33868800 / 60;
  constexpr uint64_t kBufferFrames = 1024;
  std::vector<uint8_t> buffer(kBufferFrames * 4);
  const uint64_t c0 = psx_cycle_count;
  uint64_t pulled = 0;  // device frames
  double fill = 0, target = 0, corr = 0;
  uint64_t under = 0, over = 0;
  int32_t legacy = -1, rate = 0;
  for (uint64_t frame = 1; frame <= 150; ++frame) {  // 2.5 s
    psx_cycle_count = c0 + frame * kCyclesPerFrame;
    sdl_audio_update(0, 0);
    // Each buffer is pulled when the device starts playing it.
    while (pulled * 60 <= frame * 48000) {
      sdl_drc_callback(nullptr, buffer.data(), (int)buffer.size());
      pulled += kBufferFrames;
    }
    ASSERT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate), 1);
    ASSERT_EQ(under, 0u) << "frame " << frame << ", fill " << fill;
  }
  EXPECT_EQ(target, 180.0);
  EXPECT_EQ(legacy, 0);
  EXPECT_EQ(rate, g_audio_host_rate);
  // Guest and device clocks agree exactly, so the fill stays about the
  // target: a buffer's worth (21 ms) either side and the control's slack.
  EXPECT_GT(fill, 150.0);
  EXPECT_LT(fill, 210.0);
  RecordProperty("fill_ms", std::to_string(fill));
  RecordProperty("overflow_drops", std::to_string(over));
  // The device's ring may correct vsync's 2% window plus 0.5% for its clock.
  EXPECT_LE(std::fabs(corr), 0.025);
  EXPECT_TRUE(g_capture.events_of(4).empty()) << "no underrun traced";

  const int host_rate = g_audio_host_rate;
  sdl_audio_close_device();
  EXPECT_EQ(sdl_audio_device, 0u);
  EXPECT_EQ(sdl_audio_ring_ready(), 0);

  std::lock_guard<std::mutex> g(g_capture.lock);
  const std::vector<int16_t>& host = g_capture.host;
  const size_t frames = host.size() / 2;
  ASSERT_GT(frames, (size_t)host_rate) << "over a second of output reached the device";
  // Silent until the ring first held 180 ms, then the tone: 1 kHz at the
  // device rate, the right channel at half the left.
  size_t first = 0;
  while (first < frames && host[2 * first] == 0 && host[2 * first + 1] == 0) ++first;
  EXPECT_GE(first, (size_t)(0.17 * host_rate));
  int peak = 0, crossings = 0;
  for (size_t i = first + 1000; i < frames; ++i) {
    peak = std::max(peak, std::abs((int)host[2 * i]));
    if (host[2 * (i - 1)] < 0 && host[2 * i] >= 0) ++crossings;
    ASSERT_NEAR(host[2 * i + 1], host[2 * i] / 2.0, 4.0) << "frame " << i;  // the SPU truncates each side alike
  }
  const double seconds = (double)(frames - first - 1000) / host_rate;
  EXPECT_NEAR(crossings / seconds, 1000.0, 10.0) << "the tone's pitch within the 0.5 % the control may move it";
  EXPECT_GT(peak, 6000) << "the tone is audible";
}

}  // namespace
