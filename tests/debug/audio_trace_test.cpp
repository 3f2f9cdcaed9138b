// The audio trace: tap counters, the event ring and the WAV writer, with the
// expected frames and header bytes worked out from the recording rules.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "debug/audio_trace.h"
#include "tests/debug/diag_test_util.h"
#include "tests/support/fixtures.h"

namespace {

// Frame n of the test pattern: left n mod 32768, right its negation.
void pattern(uint64_t first, int count, std::vector<int16_t>* out) {
  out->resize((size_t)count * 2);
  for (int i = 0; i < count; i++) {
    const int16_t v = (int16_t)((first + (uint64_t)i) % 32768);
    (*out)[2 * (size_t)i] = v;
    (*out)[2 * (size_t)i + 1] = (int16_t)-v;
  }
}

void feed(unsigned tap, uint64_t frames) {
  std::vector<int16_t> buf;
  for (uint64_t done = 0; done < frames;) {
    const int n = (int)std::min<uint64_t>(65536, frames - done);
    pattern(done, n, &buf);
    audio_trace_pcm(tap, buf.data(), n);
    done += (uint64_t)n;
  }
}

uint32_t le32(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] | (uint32_t)(uint8_t)s[at + 1] << 8 | (uint32_t)(uint8_t)s[at + 2] << 16 |
         (uint32_t)(uint8_t)s[at + 3] << 24;
}
int16_t le16s(const std::string& s, size_t at) { return (int16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); }

TEST(AudioTrace, FiveMillionFramesKeepTheNewestAndTheDumpStartsAtTheOldestHeld) {
  audio_trace_init();
  feed(1, 5000000);
  EXPECT_EQ(audio_trace_tap_total(1), 5000000u);
  TempDir dir;
  const std::string path = dir.file("tap1.wav");
  ASSERT_EQ(audio_trace_dump_wav(1, path.c_str(), -1, 0), 4194304u);
  const std::string wav = read_text(path);
  ASSERT_EQ(wav.size(), 44u + 4194304u * 4);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(wav, 4), 4194304u * 4 + 36);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 24), 44100u);
  EXPECT_EQ(le32(wav, 28), 176400u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(wav, 40), 4194304u * 4);
  // The first frame written is frame 805,696 (5,000,000 - 4,194,304); the
  // last is frame 4,999,999.
  EXPECT_EQ(le16s(wav, 44), (int16_t)(805696 % 32768));
  EXPECT_EQ(le16s(wav, 46), (int16_t)-(805696 % 32768));
  EXPECT_EQ(le16s(wav, wav.size() - 4), (int16_t)(4999999 % 32768));
}

TEST(AudioTrace, StartAndMaximumChooseTheFramesOrFail) {
  audio_trace_init();
  feed(3, 1000);
  struct Row {
    int64_t start;
    uint64_t max;
    uint64_t frames;  // ~0: fails
    int16_t first;
  };
  const Row rows[] = {
      {-1, 0, 1000, 0},   {-1, 10, 10, 0},    {-1, 1001, 1000, 0}, {100, 0, 900, 100},
      {100, 50, 50, 100}, {999, 0, 1, 999},   {1000, 0, ~0ull, 0}, {5000, 3, ~0ull, 0},
      {100, 901, 900, 100},
  };
  TempDir dir;
  for (const Row& r : rows) {
    const std::string path = dir.file("t.wav");
    std::remove(path.c_str());
    EXPECT_EQ(audio_trace_dump_wav(3, path.c_str(), r.start, r.max), r.frames) << r.start << " " << r.max;
    if (r.frames == ~0ull) {
      EXPECT_NE(access(path.c_str(), F_OK), 0) << "a refused dump creates no file";
      continue;
    }
    const std::string wav = read_text(path);
    ASSERT_EQ(wav.size(), 44 + r.frames * 4);
    EXPECT_EQ(le16s(wav, 44), r.first);
  }
}

TEST(AudioTrace, AnEmptyTapABadTapOrPathWritesNothing) {
  audio_trace_init();
  TempDir dir;
  const std::string path = dir.file("empty.wav");
  EXPECT_EQ(audio_trace_dump_wav(0, path.c_str(), -1, 0), ~0ull);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  feed(0, 4);
  EXPECT_EQ(audio_trace_dump_wav(4, path.c_str(), -1, 0), ~0ull);
  EXPECT_EQ(audio_trace_dump_wav(0, "", -1, 0), ~0ull);
  EXPECT_EQ(audio_trace_dump_wav(0, nullptr, -1, 0), ~0ull);
  EXPECT_EQ(audio_trace_dump_wav(0, dir.file("no/such/dir.wav").c_str(), -1, 0), ~0ull);
}

TEST(AudioTrace, PeakLoudAndNonsilentFollowTheLargerChannel) {
  audio_trace_init();
  const int16_t frames[] = {0, 0, -32768, 0, 0, 256, 0, -257, 3, 0};
  audio_trace_pcm(2, frames, 5);
  audio_trace_pcm(2, frames, 0);
  audio_trace_pcm(2, nullptr, 5);
  audio_trace_pcm(7, frames, 5);
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.tap_total[2], 5u);
  EXPECT_EQ(s.tap_nonsilent[2], 4u);
  EXPECT_EQ(s.tap_loud[2], 2u);  // 32,768 and 257; 256 is not above 256
  EXPECT_EQ(s.tap_peak[2], 32768u);
}

TEST(AudioTrace, EventsCountByTypeAndReadBackOldestFirst) {
  audio_trace_init();
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.queue_lowater, 0u) << "no pump call yet";
  EXPECT_EQ(s.queue_hiwater, 0u);
  const int16_t f[] = {1, 1, 2, 2};
  audio_trace_pcm(0, f, 2);
  audio_trace_note_frame(77);
  audio_trace_event(2, 10, 40);
  audio_trace_event(2, 10, 15);
  audio_trace_event(5, 0, 0);
  audio_trace_event(9, -3, 0x3FFF);
  audio_trace_event(3, 1, 0);
  audio_trace_event(4, 1, 0);
  audio_trace_event(6, 1, 0);
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.pump_calls, 2u);
  EXPECT_EQ(s.queue_hiwater, 40u);
  EXPECT_EQ(s.queue_lowater, 15u);
  EXPECT_EQ(s.pump_skips, 1u);
  EXPECT_EQ(s.underruns, 1u);
  EXPECT_EQ(s.mute_events, 1u);
  EXPECT_EQ(s.unmute_events, 1u);
  EXPECT_EQ(s.events, 7u);
  AudioTraceEvent e[10];
  ASSERT_EQ(audio_trace_events_get(e, 3), 3u);
  EXPECT_EQ(e[0].seq, 4u);
  EXPECT_EQ(e[0].type, 3u);
  EXPECT_EQ(e[2].type, 6u);
  audio_trace_init();
  audio_trace_event(1, 5, 6);
  audio_trace_event(7, 8, 9);
  audio_trace_event(9, -3, 0x3FFF);
  ASSERT_EQ(audio_trace_events_get(e, 10), 3u);
  EXPECT_EQ(e[0].seq, 0u);
  EXPECT_EQ(e[2].value, -3);
  EXPECT_EQ(e[2].aux, 0x3FFFu);
  EXPECT_EQ(audio_trace_events_get(e, 0), 0u);
  EXPECT_EQ(audio_trace_events_get(nullptr, 3), 0u);
}

TEST(AudioTrace, EventsCarryTheNotedFrameAndTapZerosPosition) {
  audio_trace_init();
  const int16_t f[] = {1, 1, 2, 2, 3, 3};
  audio_trace_pcm(0, f, 3);
  audio_trace_note_frame(12);
  audio_trace_event(10, 1, 2);
  AudioTraceEvent e;
  ASSERT_EQ(audio_trace_events_get(&e, 1), 1u);
  EXPECT_EQ(e.tap0, 3u);
  EXPECT_EQ(e.frame, 12u);
  EXPECT_EQ(e.reserved, 0u);
}

TEST(AudioTrace, TapRatesKeepNonZeroValuesOfTheFourTaps) {
  audio_trace_set_tap_rate(2, 48000);
  audio_trace_set_tap_rate(2, 0);
  audio_trace_set_tap_rate(9, 22050);
  EXPECT_EQ(audio_trace_tap_rate(2), 48000);
  EXPECT_EQ(audio_trace_tap_rate(9), 44100);
  audio_trace_init();
  feed(2, 8);
  TempDir dir;
  const std::string path = dir.file("r.wav");
  ASSERT_EQ(audio_trace_dump_wav(2, path.c_str(), -1, 0), 8u);
  const std::string wav = read_text(path);
  EXPECT_EQ(le32(wav, 24), 48000u);
  EXPECT_EQ(le32(wav, 28), 192000u);
  audio_trace_set_tap_rate(2, 44100);
}

// A file system that takes only part of the dump: the writer reports the
// failure and leaves no file behind.
TEST(AudioTrace, ADumpThatCannotBeWrittenWholeIsRemoved) {
  audio_trace_init();
  feed(0, 100000);
  TempDir dir;
  const std::string err = dir.file("stderr.txt");
  const int status = run_child(
      dir.path().string(),
      [] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim = {65536, 65536};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(20);
        const bool failed = audio_trace_dump_wav(0, "full.wav", -1, 0) == ~0ull;
        fflush(stderr);
        _exit(failed ? 0 : 21);
      },
      err);
  EXPECT_EQ(exit_code_of(status), 0);
  EXPECT_NE(access(dir.file("full.wav").c_str(), F_OK), 0) << "the partial file is removed";
  EXPECT_NE(read_text(err).find("file removed"), std::string::npos) << read_text(err);
}

// Tap 2's two writers (the audio thread and the pump) take turns: every frame
// of both lands and the counts add up.
TEST(AudioTrace, TwoWritersOfOneTapLoseNothing) {
  audio_trace_init();
  const int16_t loud[] = {1000, 1000, 1000, 1000};
  auto writer = [&] {
    for (int i = 0; i < 20000; i++) audio_trace_pcm(2, loud, 2);
  };
  std::thread a(writer), b(writer);
  a.join();
  b.join();
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.tap_total[2], 80000u);
  EXPECT_EQ(s.tap_loud[2], 80000u);
}

}  // namespace
