#pragma once
// Display geometry: what the display registers show, for presentation,
// screenshots, the widescreen adaptations and diagnostics; and the 24-bit
// display bookkeeping that CPU-to-VRAM uploads and GP1 07/08 keep.
#include <cstdint>

struct GpuDisplayInfo {
  uint32_t x;              // VRAM x of the display start
  uint32_t y;              // VRAM y of the display start
  uint32_t width;          // displayed width in pixels
  uint32_t lines;          // picture lines shown
  uint32_t height;         // height of the output frame in lines
  uint32_t blank_top;      // black lines above the picture
  uint32_t cut_top;        // programmed lines above the first visible scanline
  int32_t center_offset;   // vertical offset of the picture centre
  uint32_t is_24bit;
  uint32_t display_disabled;
};

// Fills all ten fields; returns center_offset.
int32_t gpu_get_display_info(GpuDisplayInfo* out);
// Displayed width in pixels from the horizontal range and resolution codes.
uint32_t gpu_display_width(void);

// 24-bit display bookkeeping.
extern uint32_t s_d24_upload_x1;    // right edge of the columns uploaded 256 wide or more
extern int32_t s_d24_present_hold;  // frames the presenter keeps the previous picture
extern uint32_t s_d24_prev_disp_h;  // height of the last non-empty vertical range
