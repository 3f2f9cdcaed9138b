#pragma once
// Advance mapping: small shards of the game's text region are mapped on a
// background thread some seconds after start, so that their first on-demand
// load does not stall the game on the file system. One atomic state word per
// cache index entry coordinates the thread with the main thread.
#include <atomic>
#include <cstdint>

enum : int32_t {
  WARM_IDLE = 0,
  WARM_QUEUED = 1,
  WARM_MAPPED = 2,
  WARM_CANCELLED = 3,
  WARM_FAILED = -1,
};

struct ImageWarmSlot {
  std::atomic<int32_t> state;
  std::atomic<void*> handle;
};

extern std::atomic<int32_t> g_overlay_image_warm_pending;
extern std::atomic<int32_t> g_overlay_image_warm_loaded;

// Reads PSX_OVERLAY_IMAGE_WARM and sets the earliest start to 5 s from now.
void overlay_image_warm_configure(void);
int overlay_image_warm_enabled(void);
// Queues the mappings and starts the thread (once, after the scan).
void overlay_image_warm_seed_boot_text(void);
// Main thread: cancels cache entry ci's slot (a held mapping is released).
void overlay_image_warm_cancel(int ci);
// Main thread: gives every advance mapping up for the run.
void overlay_image_warm_cancel_all(void);
int overlay_image_warm_given_up(void);
int32_t overlay_image_warm_state(int ci);
// Main thread: releases the advance mapping of a file that is now loaded or
// failed to load.
void overlay_image_warm_release(int ci);
// Waits until the thread has handled its list (tests and teardown).
void overlay_image_warm_wait_idle(void);
void overlay_image_warm_reset(void);
// The millisecond tick the thread waits on (null: the monotonic clock).
void overlay_image_warm_set_clock(uint64_t (*ticks_ms)(void));
