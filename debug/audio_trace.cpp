// The audio trace's taps, event ring and WAV writer.
//
// Tap 2 has two writers (the host frame's pump and SDL's audio thread), so
// every tap append takes the tap's own spin flag; an uncontended flag costs
// one atomic exchange per call, not per frame. Counters that another thread
// reads are relaxed atomics: a reader may see a total that runs ahead of the
// ring contents by one call's frames, never a torn word.
#include "debug/audio_trace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Frame n of a tap's history sits at slot n modulo AUDIO_TRACE_TAP_FRAMES, left sample at 2 * slot
// and right after it. Ring accesses hold busy; statistics and events read the counters without it.
struct AudioTap {
  int16_t ring[AUDIO_TRACE_TAP_FRAMES * 2];
  std::atomic<uint64_t> total;
  std::atomic<uint64_t> nonsilent;
  std::atomic<uint64_t> loud;
  std::atomic<uint32_t> peak;
  std::atomic_flag busy;
};

AudioTap s_taps[AUDIO_TRACE_TAPS];
std::atomic<int> s_tap_rate[AUDIO_TRACE_TAPS] = {44100, 44100, 44100, 44100};

AudioTraceEvent s_events[AUDIO_TRACE_EVENTS];
std::atomic<uint64_t> s_event_head{0};
std::atomic<uint32_t> s_noted_frame{0};
std::atomic<uint64_t> s_pump_calls{0};
std::atomic<uint64_t> s_pump_skips{0};
std::atomic<uint64_t> s_underruns{0};
std::atomic<uint64_t> s_mute_events{0};
std::atomic<uint64_t> s_unmute_events{0};
std::atomic<uint32_t> s_queue_hiwater{0};
// Starts at the largest value so that the first lower pump level replaces it;
// audio_trace_get_stats reports 0 while it still stands.
std::atomic<uint32_t> s_queue_lowater{0xFFFFFFFFu};

constexpr auto kRelaxed = std::memory_order_relaxed;

// The acquire here and the release in the destructor make one holder's ring writes visible to the
// next. The flag is not recursive: a second TapLock on the same tap in one thread would spin
// forever.
struct TapLock {
  explicit TapLock(AudioTap& t) : tap(t) {
    while (tap.busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~TapLock() { tap.busy.clear(std::memory_order_release); }
  AudioTap& tap;
};

// Stores byte by byte, low byte first, so the WAV output is little-endian on any host.
void put_u16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  put_u16(p, v);
  put_u16(p + 2, v >> 16);
}

}  // namespace

// Tap rates are left as set. Old ring frames need no clearing: audio_trace_dump_wav bounds its
// range by total, so with total back at 0 they cannot be reached.
void audio_trace_init(void) {
  for (AudioTap& t : s_taps) {
    TapLock lock(t);
    t.total.store(0, kRelaxed);
    t.nonsilent.store(0, kRelaxed);
    t.loud.store(0, kRelaxed);
    t.peak.store(0, kRelaxed);
  }
  s_event_head.store(0, kRelaxed);
  s_noted_frame.store(0, kRelaxed);
  s_pump_calls.store(0, kRelaxed);
  s_pump_skips.store(0, kRelaxed);
  s_underruns.store(0, kRelaxed);
  s_mute_events.store(0, kRelaxed);
  s_unmute_events.store(0, kRelaxed);
  s_queue_hiwater.store(0, kRelaxed);
  s_queue_lowater.store(0xFFFFFFFFu, kRelaxed);
}

void audio_trace_set_tap_rate(unsigned tap, int rate) {
  if (tap < AUDIO_TRACE_TAPS && rate != 0) s_tap_rate[tap].store(rate, kRelaxed);
}

int audio_trace_tap_rate(unsigned tap) { return tap < AUDIO_TRACE_TAPS ? s_tap_rate[tap].load(kRelaxed) : 44100; }

void audio_trace_note_frame(int frame) { s_noted_frame.store((uint32_t)frame, kRelaxed); }

void audio_trace_pcm(unsigned tap, const int16_t* frames, int count) {
  if (tap >= AUDIO_TRACE_TAPS || frames == nullptr || count <= 0) return;
  AudioTap& t = s_taps[tap];
  TapLock lock(t);
  const uint64_t total = t.total.load(kRelaxed);
  uint64_t nonsilent = 0, loud = 0;
  uint32_t peak = t.peak.load(kRelaxed);
  for (int i = 0; i < count; i++) {
    const int16_t l = frames[2 * i], r = frames[2 * i + 1];
    // The slot wraps at the ring's end: with total 4,194,303 the first frame goes to the last slot
    // and the second to slot 0.
    const uint64_t slot = (total + (uint64_t)i) % AUDIO_TRACE_TAP_FRAMES;
    t.ring[2 * slot] = l;
    t.ring[2 * slot + 1] = r;
    // Widened before negation because -32768 has no positive 16-bit counterpart; it gives 32768,
    // which the peak can reach.
    const uint32_t al = (uint32_t)(l < 0 ? -(int32_t)l : l);
    const uint32_t ar = (uint32_t)(r < 0 ? -(int32_t)r : r);
    const uint32_t m = al > ar ? al : ar;
    if (m > 0) nonsilent++;
    // A frame peaking at 256 counts as nonsilent only; one at 257 counts as loud too.
    if (m > 256) loud++;
    if (m > peak) peak = m;
  }
  t.nonsilent.fetch_add(nonsilent, kRelaxed);
  t.loud.fetch_add(loud, kRelaxed);
  t.peak.store(peak, kRelaxed);
  t.total.store(total + (uint64_t)count, kRelaxed);
}

// Each event carries tap 0's total, which ties it to a position in that tap's audio: passing tap0
// as start to audio_trace_dump_wav begins the file at the next frame appended after the event,
// while it is still held. Types outside 2 to 6 go to the ring without touching a counter.
void audio_trace_event(unsigned type, int value, unsigned aux) {
  const uint64_t head = s_event_head.load(kRelaxed);
  AudioTraceEvent& e = s_events[head % AUDIO_TRACE_EVENTS];
  e.seq = head;
  e.tap0 = s_taps[0].total.load(kRelaxed);
  e.frame = s_noted_frame.load(kRelaxed);
  e.type = (uint16_t)type;
  e.reserved = 0;
  e.value = value;
  e.aux = aux;
  s_event_head.store(head + 1, kRelaxed);
  switch (type) {
    case 2:
      s_pump_calls.fetch_add(1, kRelaxed);
      if (aux > s_queue_hiwater.load(kRelaxed)) s_queue_hiwater.store(aux, kRelaxed);
      if (aux < s_queue_lowater.load(kRelaxed)) s_queue_lowater.store(aux, kRelaxed);
      break;
    case 3:
      s_pump_skips.fetch_add(1, kRelaxed);
      break;
    case 4:
      s_underruns.fetch_add(1, kRelaxed);
      break;
    case 5:
      s_mute_events.fetch_add(1, kRelaxed);
      break;
    case 6:
      s_unmute_events.fetch_add(1, kRelaxed);
      break;
    default:
      break;
  }
}

void audio_trace_get_stats(AudioTraceStats* out) {
  if (out == nullptr) return;
  for (unsigned i = 0; i < AUDIO_TRACE_TAPS; i++) {
    out->tap_total[i] = s_taps[i].total.load(kRelaxed);
    out->tap_nonsilent[i] = s_taps[i].nonsilent.load(kRelaxed);
    out->tap_loud[i] = s_taps[i].loud.load(kRelaxed);
    out->tap_peak[i] = s_taps[i].peak.load(kRelaxed);
  }
  out->pump_calls = s_pump_calls.load(kRelaxed);
  out->pump_skips = s_pump_skips.load(kRelaxed);
  out->underruns = s_underruns.load(kRelaxed);
  out->queue_hiwater = s_queue_hiwater.load(kRelaxed);
  const uint32_t low = s_queue_lowater.load(kRelaxed);
  out->queue_lowater = low == 0xFFFFFFFFu ? 0 : low;
  out->mute_events = s_mute_events.load(kRelaxed);
  out->unmute_events = s_unmute_events.load(kRelaxed);
  out->events = s_event_head.load(kRelaxed);
}

uint64_t audio_trace_tap_total(unsigned tap) {
  return tap < AUDIO_TRACE_TAPS ? s_taps[tap].total.load(kRelaxed) : 0;
}

uint64_t audio_trace_events_total(void) { return s_event_head.load(kRelaxed); }

unsigned audio_trace_events_get(AudioTraceEvent* out, unsigned count) {
  const uint64_t head = s_event_head.load(kRelaxed);
  if (out == nullptr || count == 0 || head == 0) return 0;
  const uint64_t held = head < AUDIO_TRACE_EVENTS ? head : AUDIO_TRACE_EVENTS;
  const uint64_t n = count < held ? count : held;
  // n never exceeds head, so head - n cannot go below zero. With head 524,290 and count 4 the copy
  // takes events 524,286 to 524,289 from slots 524,286, 524,287, 0 and 1.
  for (uint64_t i = 0; i < n; i++) out[i] = s_events[(head - n + i) % AUDIO_TRACE_EVENTS];
  return (unsigned)n;
}

uint64_t audio_trace_dump_wav(unsigned tap, const char* path, int64_t start, uint64_t max_frames) {
  const uint64_t kFail = ~0ull;
  if (tap >= AUDIO_TRACE_TAPS || path == nullptr || path[0] == '\0') return kFail;
  AudioTap& t = s_taps[tap];
  const uint64_t total = t.total.load(kRelaxed);
  if (total == 0) return kFail;
  // With total 5,000,000 the ring holds frames 805,696 to 4,999,999: start 100 is raised to
  // 805,696, and start 4,999,000 with max_frames 0 gives 1,000 frames.
  const uint64_t held = total < AUDIO_TRACE_TAP_FRAMES ? total : AUDIO_TRACE_TAP_FRAMES;
  const uint64_t oldest = total - held;
  uint64_t begin, frames;
  if (start < 0) {
    begin = oldest;
    // A max_frames of 0 or above what is held means everything held; a smaller one keeps the
    // oldest frames, not the newest.
    frames = max_frames >= 1 && max_frames <= held ? max_frames : held;
  } else {
    begin = (uint64_t)start > oldest ? (uint64_t)start : oldest;
    if (begin >= total) return kFail;
    const uint64_t avail = total - begin;
    frames = max_frames >= 1 && max_frames <= avail ? max_frames : avail;
  }
  if (frames > AUDIO_TRACE_TAP_FRAMES) frames = AUDIO_TRACE_TAP_FRAMES;

  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return kFail;
  const int rate = audio_trace_tap_rate(tap);
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 36 more header bytes plus 4 per frame. A full
  // ring gives 16,777,252, well inside 32 bits.
  put_u32(h + 4, (uint32_t)(frames * 4 + 36));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);
  put_u16(h + 22, 2);
  put_u32(h + 24, (uint32_t)rate);
  put_u32(h + 28, (uint32_t)rate * 4u);
  put_u16(h + 32, 4);
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, (uint32_t)(frames * 4));
  bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;

  // Runs stop at the ring's end and at a chunk that is copied out under the
  // tap's flag, so the audio thread is never held up for a whole dump.
  constexpr uint64_t kChunk = 16384;
  // Static buffers are shared by all calls, so two dumps must not run at once.
  static int16_t s_chunk[kChunk * 2];
  static uint8_t s_bytes[kChunk * 4];  // the emulation thread may run on a small fiber stack
  uint64_t done = 0;
  while (ok && done < frames) {
    const uint64_t slot = (begin + done) % AUDIO_TRACE_TAP_FRAMES;
    uint64_t run = frames - done;
    // From slot 4,194,000 with 1,000 frames left, this pass takes 304 up to the ring's end and the
    // next takes 696 from slot 0.
    if (run > AUDIO_TRACE_TAP_FRAMES - slot) run = AUDIO_TRACE_TAP_FRAMES - slot;
    if (run > kChunk) run = kChunk;
    {
      TapLock lock(t);
      std::memcpy(s_chunk, &t.ring[2 * slot], (size_t)run * 4);
    }
    for (uint64_t i = 0; i < run * 2; i++) put_u16(s_bytes + 2 * i, (uint16_t)s_chunk[i]);
    ok = std::fwrite(s_bytes, 4, (size_t)run, f) == run;
    if (ok) done += run;
  }
  // Saved at once, since fclose and remove can change errno.
  const int err = ok ? 0 : errno;
  // fclose writes out what stdio still buffers, so a full disk may show up only here; that counts
  // as a failed dump.
  if (std::fclose(f) != 0 && ok) ok = false;
  if (!ok) {
    std::remove(path);
    std::fprintf(stderr, "audio_trace: WAV dump of tap %u to '%s' failed after %llu of %llu frames (%s); file removed\n",
                 tap, path, (unsigned long long)done, (unsigned long long)frames,
                 std::strerror(err != 0 ? err : errno));
    return kFail;
  }
  return frames;
}
