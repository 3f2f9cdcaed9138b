#pragma once
// The latency ring: four performance-counter stamps of every host frame
// (input sampled, pacing wait done, buffer swap begun, buffer swap ended),
// summarised over the last frames or listed frame by frame. All calls come
// from the emulation thread (host frame, presenters, debug commands).
#include <cstdint>

enum : uint32_t { LATENCY_RING_FRAMES = 4096 };

// LatencyRingMark points: 0 input (stamped by latency_ring_frame_begin),
// 1 paced, 2 swap begin, 3 swap end.
enum LatencyRingMark : int {
  LATENCY_MARK_INPUT = 0,
  LATENCY_MARK_PACED = 1,
  LATENCY_MARK_SWAP_BEGIN = 2,
  LATENCY_MARK_SWAP_END = 3,
};

// The counter that stamps the frames and its ticks per second. Start-up
// gives the host's performance counter; tests give a clock of their own.
// Null restores the monotonic clock in nanoseconds.
void latency_ring_set_clock(uint64_t (*counter)(void), uint64_t frequency);

// Opens the next frame: its stamps cleared, input stamped now; returns the stamp.
uint64_t latency_ring_frame_begin(void);
// Points 1-3 stamp the newest frame now; other points, or no frame yet, do nothing.
void latency_ring_mark(int point);
// Stamps the newest frame's input again (input sampled late in the frame).
void latency_ring_restamp_input(void);
// The renderer backend's name (at most 15 characters kept); null is ignored.
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
// The summary object over the last `window` frames (<= 0: 240).
int latency_ring_summary_json(char* buf, int size, int window);
// The last `count` frames (<= 0: 120) as a JSON list, times in microseconds
// relative to the first listed frame's input.
int latency_ring_dump_json(char* buf, int size, int count);
// Forgets every frame (tests).
void latency_ring_reset(void);
