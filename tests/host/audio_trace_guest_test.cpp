// A guest's tone through the audio trace, headless with SDL's dummy driver:
// the SPU's mixed output (tap 0) dumped as WAV reads back through Python's
// wave module with the rate, layout, frame count and samples that were fed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include "debug/audio_trace.h"
#include "devices/spu.h"
#include "gpu/gpu.h"
#include "host/audio_output.h"
#include "host/frontend_config.h"
#include "host/host_volume.h"
#include "tests/core/interp_harness.h"
#include "tests/debug/diag_test_util.h"

namespace {

std::vector<int16_t> s_fed;  // what the SPU handed to tap 0

void record_and_trace(unsigned tap, const int16_t* frames, int count) {
  if (tap == 0) s_fed.insert(s_fed.end(), frames, frames + 2 * count);
  audio_trace_pcm(tap, frames, count);
}

void frame_end(void) { sdl_audio_update(0, 0); }

// Python's wave module reads the file: prints [rate, channels, width, frames]
// and writes the frames' bytes to raw_path.
std::string wave_read(const std::string& wav, const std::string& raw_path) {
  return run_python(wav + ".py",
                    "import wave,sys,json\n"
                    "w=wave.open(sys.argv[1],'rb')\n"
                    "n=w.getnframes()\n"
                    "open(sys.argv[2],'wb').write(w.readframes(n))\n"
                    "print(json.dumps([w.getframerate(),w.getnchannels(),w.getsampwidth(),n]))\n",
                    {wav, raw_path});
}

TEST(AudioTraceGuest, TheGuestsToneDumpedFromTapZeroReadsBackAsFed) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("KESTROM_AUDIO_LEGACY");
  InterpMachine m;
  m.boot();
  spu_init();
  ASSERT_TRUE(m.load("spu_tone"));
  audio_trace_init();
  s_fed.clear();
  g_spu_audio_trace.pcm = record_and_trace;
  sdl_audio_run_reset();
  host_volume_set(100);
  g_audio_freq = 44100;
  ASSERT_EQ(sdl_audio_open_device(), 1) << SDL_GetError();
  gpu_set_vblank_callback(frame_end);
  m.run(m.entry());
  gpu_set_vblank_callback(nullptr);
  frame_end();
  sdl_audio_close_device();
  g_spu_audio_trace.pcm = nullptr;

  const uint64_t total = s_fed.size() / 2;
  ASSERT_GT(total, 10000u);
  ASSERT_EQ(audio_trace_tap_total(0), total);
  TempDir dir;
  struct Row {
    int64_t start;
    uint64_t max;
    uint64_t first;   // first frame written
    uint64_t frames;  // by the start and maximum rules
  };
  const uint64_t third = total / 3;
  for (const Row& r : {Row{-1, 0, 0, total}, Row{(int64_t)third, 4410, third, 4410},
                       Row{(int64_t)third, total, third, total - third}}) {
    const std::string wav = dir.file("tap0.wav"), raw = dir.file("tap0.raw");
    ASSERT_EQ(audio_trace_dump_wav(0, wav.c_str(), r.start, r.max), r.frames);
    EXPECT_EQ(wave_read(wav, raw), "[44100, 2, 2, " + std::to_string(r.frames) + "]");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kestrom_read_file(raw, &bytes));
    ASSERT_EQ(bytes.size(), r.frames * 4);
    size_t mismatches = 0;
    for (uint64_t i = 0; i < r.frames * 2; i++) {
      const int16_t got = (int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
      if (got != s_fed[2 * r.first + i]) mismatches++;
    }
    EXPECT_EQ(mismatches, 0u) << "start " << r.start;
  }
  // The tone is there: samples well away from silence.
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  EXPECT_GT(s.tap_peak[0], 3000u);

  // A file system that fills part-way: the dump fails and leaves no file.
  const int status = run_child(dir.path().string(), [] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(20);
    const bool failed = audio_trace_dump_wav(0, "full.wav", -1, 0) == ~0ull;
    fflush(stderr);
    _exit(failed ? 0 : 21);
  });
  EXPECT_EQ(exit_code_of(status), 0);
  EXPECT_NE(access(dir.file("full.wav").c_str(), F_OK), 0);
}

}  // namespace
