#pragma once
// Capture snapshots: a copy of main RAM and of the executed and dispatch-entry
// word bitmaps, with the pages selected for writing. Taken on the main thread
// with plain copies; the writers work only on their snapshot.
#include <cstdint>

enum : uint32_t {
  kCaptureRamBytes = 0x200000,
  kCaptureBitmapWords = 0x4000,  // one bit per RAM word
  kCapturePages = 512,
};

struct CaptureSnapshot {
  uint8_t* ram;              // 2 MiB
  uint32_t* dispatch_bits;   // dispatch-entry word bits
  uint32_t* exec_bits;       // executed word bits
  uint32_t* page_bits;       // pages selected for writing, bit p = page p
  uint32_t page_word_count;  // 16
  uint64_t result;           // signature of the committed file; 0 until committed
  uint64_t generation;
  uint64_t retry_frame;      // autocapture: not written again before this frame
  uint32_t retries;          // autocapture: failed writes
  CaptureSnapshot* next;     // preserve queue
  uint32_t failures;         // preserve writer: failed attempts
};

// Pages from lo >> 12 to (hi - 1) >> 12 whose executed-word bits are not all
// zero; with margin also the page before (unless page 0) and the page after
// (at most 511). Nothing when lo >= hi.
void capture_executed_pages(uint32_t* out, uint32_t word_count, const uint32_t* exec_bits, uint32_t lo, uint32_t hi,
                            int margin);
// The next snapshot generation; the first is 1. Any thread.
uint64_t capture_next_generation(void);

// Copies RAM and both bitmaps, selects pages over [lo, hi) with the margin
// and draws a generation; null when memory is short.
CaptureSnapshot* capture_snapshot_create(uint32_t lo, uint32_t hi);
// Any thread; null is allowed. Freed snapshots are kept for the next ones,
// as many as can be in use at once (the preserve queue's depth, the one
// being written and autocapture's).
void capture_snapshot_free(CaptureSnapshot* snapshot);
// Makes sure two snapshots' memory is allocated and touched, so the first
// snapshots, one taken while the other is being written included, cost the
// game no more than the later ones.
void capture_snapshot_reserve(void);
// The snapshots kept for reuse.
int capture_snapshot_spare_count(void);
