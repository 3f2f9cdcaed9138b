#pragma once
// Records which of the 512 VRAM rows changed, so that a state snapshot which
// keeps its own copy of VRAM can save only those rows. Off unless switched on;
// while off every row counts as dirty.
#include <cstdint>

// Tested by every marking caller before it calls gpu_vram_dirty_mark_row_impl.
extern int g_psx_vram_dirty_tracking;

void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking();
// Sets the bit of row & 511 unconditionally; callers test the tracking flag.
void gpu_vram_dirty_mark_row_impl(int row);
void gpu_vram_dirty_mark_rows(int first, int count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all();
// Starts a new interval; returns the tracking flag.
int gpu_vram_dirty_clear();
int gpu_vram_dirty_any();
int gpu_vram_dirty_row_count();
// The 8 mask words: row r is dirty when bit (r & 63) of word (r >> 6) is set.
const uint64_t* gpu_vram_dirty_mask();
// PSX_NET_VRAM_DIRTY_VERIFY: compare the incremental copy with a full read-out.
int gpu_vram_dirty_verify_enabled();
