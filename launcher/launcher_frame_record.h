#pragma once
// What the launcher last presented, kept so that a frame showing exactly the
// same picture (nothing moved, no input or model change reached the drawing)
// is neither rendered nor swapped again: with a software rasterizer a frame
// costs tens of milliseconds of CPU.
#include <imgui.h>

#include <cstddef>
#include <vector>

struct LauncherFrameRecord {
  std::vector<unsigned char> shown;  // the last presented frame, flattened
  std::vector<unsigned char> next;   // the frame being compared (kept to reuse its memory)
  bool valid = false;                // false: the next frame is presented whatever it shows
};

// True when the frame in `draw_data`, together with `extra` (whatever else
// the picture depends on: clear colour, texture contents), differs from the
// recorded one, or the record is not valid; the record then holds this
// frame. A draw callback counts by its function and data: one that draws
// differently with other state (none of the launcher's do) would have to
// pass that state as its data.
bool launcher_frame_record_changed(LauncherFrameRecord* record, const ImDrawData* draw_data, const void* extra,
                                   size_t extra_size);
// The next frame is presented whatever it shows (the window was exposed, a
// screenshot needs the back buffer).
inline void launcher_frame_record_invalidate(LauncherFrameRecord* record) { record->valid = false; }
