/*
 * Stores raw clock stamps for recent host frames in a fixed ring and formats them as JSON
 * statistics or a per-frame list. latency_ring_frame_begin claims the next slot, marks then write
 * into that newest slot, and both JSON writers walk sequence numbers back from s_head, checking
 * that each slot still holds the frame they expect. Stamps stay in counter ticks and are converted
 * only when read, so the clock has to be set before the frames it should measure. All state is
 * unlocked statics.
 */
#include "debug/latency_ring.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct LatencyFrame {
  uint64_t stamp[4];  // 0 = not stamped
  uint64_t seq;
};

LatencyFrame s_ring[LATENCY_RING_FRAMES];
// The sequence number of the next frame, which is also the count of frames opened since the last
// reset; the newest frame is s_head - 1.
uint64_t s_head = 0;
char s_backend[16] = "?";
int s_present_mode = 1;
// Scratch filled by collect and sorted by append_stats, so each set must be formatted before the
// next collect overwrites it.
double s_samples[LATENCY_RING_FRAMES];

uint64_t monotonic_ns(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}
uint64_t (*s_counter)(void) = monotonic_ns;
uint64_t s_frequency = 1000000000ull;

LatencyFrame* newest(void) {
  if (s_head == 0) return nullptr;
  return &s_ring[(s_head - 1) % LATENCY_RING_FRAMES];
}

// The frame with sequence seq while its slot still holds it.
const LatencyFrame* held(uint64_t seq) {
  const LatencyFrame& f = s_ring[seq % LATENCY_RING_FRAMES];
  // A zeroed slot 0 has seq 0 and would pass for frame 0, hence the s_head test. After 5000
  // frames, seq 800 finds frame 4896 in its slot and yields null.
  return f.seq == seq && seq < s_head ? &f : nullptr;
}

// Counter ticks b - a in microseconds (negative when b is earlier).
double to_us(uint64_t b, uint64_t a) { return (double)(int64_t)(b - a) * 1000000.0 / (double)s_frequency; }

// Samples of the last w frames: the frame period (a = b = -1) or the
// interval from stamp a to stamp b.
int collect(int w, int a, int b) {
  // Clamping to s_head keeps s_head - n from wrapping below zero.
  const uint64_t n = std::min<uint64_t>((uint64_t)w, s_head);
  int count = 0;
  for (uint64_t seq = s_head - n; seq < s_head && count < (int)LATENCY_RING_FRAMES; seq++) {
    const LatencyFrame* f = held(seq);
    if (!f) continue;
    if (a < 0) {
      // The predecessor may lie just outside the window, so w frames can give w periods; once its
      // slot is overwritten, that period is skipped.
      const LatencyFrame* p = seq > 0 ? held(seq - 1) : nullptr;
      if (p && p->stamp[0] != 0 && p->stamp[0] <= f->stamp[0]) s_samples[count++] = to_us(f->stamp[0], p->stamp[0]);
    } else if (f->stamp[a] != 0 && f->stamp[b] != 0 && f->stamp[b] >= f->stamp[a]) {
      s_samples[count++] = to_us(f->stamp[b], f->stamp[a]);
    }
  }
  return count;
}

int append_stats(char* buf, int size, int len, const char* name, int n) {
  double mean = 0, lo = 0, hi = 0, p50 = 0, p95 = 0;
  if (n > 0) {
    std::sort(s_samples, s_samples + n);
    double sum = 0;
    for (int i = 0; i < n; i++) sum += s_samples[i];
    mean = sum / n;
    lo = s_samples[0];
    hi = s_samples[n - 1];
    // The index is truncated and stays below n: with n = 10, p50 is sample 5 and p95 sample 9 (9.5
    // cut).
    p50 = s_samples[(int)(0.5 * n)];
    p95 = s_samples[(int)(0.95 * n)];
  }
  if (len >= size) return len;
  // snprintf returns the length it wanted to write, so len can pass size; later appends then do
  // nothing.
  return len + std::snprintf(buf + len, (size_t)(size - len),
                             "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,"
                             "\"p95_us\":%.1f,\"n\":%d}",
                             name, mean, lo, hi, p50, p95, n);
}

int put(char* buf, int size, int len, const char* text) {
  if (len >= size) return len;
  return len + std::snprintf(buf + len, (size_t)(size - len), "%s", text);
}

}  // namespace

void latency_ring_set_clock(uint64_t (*counter)(void), uint64_t frequency) {
  s_counter = counter ? counter : monotonic_ns;
  // The frequency counts only together with a counter, and zero falls back to 1e9, so to_us never
  // divides by zero.
  s_frequency = counter && frequency ? frequency : 1000000000ull;
}

uint64_t latency_ring_frame_begin(void) {
  LatencyFrame& f = s_ring[s_head % LATENCY_RING_FRAMES];
  // Without clearing, a point not marked in this frame would keep the stamp of the frame that used
  // the slot before.
  std::memset(f.stamp, 0, sizeof f.stamp);
  f.seq = s_head;
  s_head++;
  f.stamp[LATENCY_MARK_INPUT] = s_counter();
  return f.stamp[LATENCY_MARK_INPUT];
}

void latency_ring_mark(int point) {
  if (point < LATENCY_MARK_PACED || point > LATENCY_MARK_SWAP_END) return;
  if (LatencyFrame* f = newest()) f->stamp[point] = s_counter();
}

void latency_ring_restamp_input(void) {
  // The frame period is measured between input stamps, so restamping shifts that figure as well as
  // the input intervals.
  if (LatencyFrame* f = newest()) f->stamp[LATENCY_MARK_INPUT] = s_counter();
}

void latency_ring_set_backend(const char* name) {
  if (name) std::snprintf(s_backend, sizeof s_backend, "%s", name);
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

void latency_ring_reset(void) {
  std::memset(s_ring, 0, sizeof s_ring);
  s_head = 0;
}

int latency_ring_summary_json(char* buf, int size, int window) {
  if (buf == nullptr || size <= 0) return 0;
  const int w = window <= 0 ? 240 : window;
  int len = std::snprintf(buf, (size_t)size, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend,
                          s_present_mode, (unsigned long long)s_head);
  len = append_stats(buf, size, len, "frame_period", collect(w, -1, -1));
  len = put(buf, size, len, ",");
  len = append_stats(buf, size, len, "input_to_swap", collect(w, LATENCY_MARK_INPUT, LATENCY_MARK_SWAP_BEGIN));
  len = put(buf, size, len, ",");
  len = append_stats(buf, size, len, "swap_block", collect(w, LATENCY_MARK_SWAP_BEGIN, LATENCY_MARK_SWAP_END));
  len = put(buf, size, len, ",");
  len = append_stats(buf, size, len, "input_to_paced", collect(w, LATENCY_MARK_INPUT, LATENCY_MARK_PACED));
  len = put(buf, size, len, "}");
  // Truncated output reports the characters actually stored, without the terminator.
  return std::min(len, size - 1);
}

int latency_ring_dump_json(char* buf, int size, int count) {
  if (buf == nullptr || size <= 0) return 0;
  const uint64_t n = std::min<uint64_t>((uint64_t)(count <= 0 ? 120 : count), s_head);
  int len = put(buf, size, 0, "[");
  bool first = true;
  uint64_t origin = 0;
  for (uint64_t seq = s_head - n; seq < s_head; seq++) {
    const LatencyFrame* f = held(seq);
    if (!f) continue;
    // Ends the list early when space runs low, leaving room for the closing bracket.
    if (size - len < 128) break;
    if (first) origin = f->stamp[0];
    double t[4];
    t[0] = first ? 0.0 : to_us(f->stamp[0], origin);
    // -1.0 stands for a point that was not stamped.
    for (int k = 1; k < 4; k++) t[k] = f->stamp[k] == 0 ? -1.0 : to_us(f->stamp[k], origin);
    len += std::snprintf(buf + len, (size_t)(size - len),
                         "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                         first ? "" : ",", (unsigned long long)seq, t[0], t[1], t[2], t[3]);
    first = false;
  }
  len = put(buf, size, len, "]");
  return std::min(len, size - 1);
}
