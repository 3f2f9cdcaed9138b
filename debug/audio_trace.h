#pragma once
// The audio trace: an always-on recorder of the audio path. Four taps keep
// the newest stereo 16-bit frames that pass four points of the chain, with
// running totals, peak and activity counts; an event ring records what
// happened around them (pumps, skips, underruns, mutes, SPU writes, CD and XA
// deliveries). Recording never allocates.
//
// Taps: 0 the SPU's mixed output, 1 CD audio handed to the SPU, 2 the host
// audio output (written by the audio pump and by SDL's audio thread), 3 a
// second stream of the SPU's render.
#include <cstdint>

inline constexpr uint32_t AUDIO_TRACE_TAPS = 4;
inline constexpr uint64_t AUDIO_TRACE_TAP_FRAMES = 4194304;  // frames held per tap
inline constexpr uint64_t AUDIO_TRACE_EVENTS = 524288;       // events held

// AudioTraceEventType: 1 SPU register write, 2 audio pump call (aux = output
// queue level), 3 pump skip, 4 output underrun, 5 output muted, 6 output
// unmuted, 7 CD audio pushed to the SPU (value = cycle count), 8 and 11 DMA
// transfer (aux = address & 0x1FFFFC), 9 XA audio delivery, 10 audio pump.
struct AudioTraceEvent {
  uint64_t seq;
  uint64_t tap0;   // tap 0's total at the time
  uint32_t frame;  // the frame last given to audio_trace_note_frame
  uint16_t type;
  uint16_t reserved;
  int32_t value;
  uint32_t aux;
};

// What audio_trace_get_stats fills, in this order.
struct AudioTraceStats {
  uint64_t tap_total[4];
  uint64_t tap_nonsilent[4];
  uint64_t tap_loud[4];
  uint32_t tap_peak[4];
  uint64_t pump_calls;
  uint64_t pump_skips;
  uint64_t underruns;
  uint32_t queue_hiwater;
  uint32_t queue_lowater;  // 0 when no pump call was seen
  uint64_t mute_events;
  uint64_t unmute_events;
  uint64_t events;
};

// Zeroes every tap's counters (the ring contents stay), the event head, the
// noted frame and all counters. Start-up calls it before the run.
void audio_trace_init(void);
// Stores a non-zero rate for tap 0-3; other calls do nothing.
void audio_trace_set_tap_rate(unsigned tap, int rate);
// The tap's rate (44,100 until set); 44,100 for a tap above 3.
int audio_trace_tap_rate(unsigned tap);
void audio_trace_note_frame(int frame);
// Appends count stereo frames (left, right interleaved) to the tap; ignored
// for a tap above 3, a null pointer or a count <= 0.
void audio_trace_pcm(unsigned tap, const int16_t* frames, int count);
void audio_trace_event(unsigned type, int value, unsigned aux);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(unsigned tap);
uint64_t audio_trace_events_total(void);
// Copies the newest min(count, held) events, oldest first; returns the count.
unsigned audio_trace_events_get(AudioTraceEvent* out, unsigned count);
// Writes frames of the tap as a 16-bit stereo WAV file: start < 0 from the
// oldest frame held, else from max(start, oldest held); max_frames in
// 1..available limits the count. Returns the frames written, or all ones
// when the tap, path or range is bad or the file cannot be written; a file
// whose write fails part-way is removed and the failure reported on
// standard error.
uint64_t audio_trace_dump_wav(unsigned tap, const char* path, int64_t start, uint64_t max_frames);
