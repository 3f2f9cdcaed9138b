// Display geometry. The width rule is complete; the vertical geometry is not
// built yet, so the lines, frame height, blanking and centring read 0 (callers
// take 0 lines as the 240-line default).
#include "gpu/gpu_display.h"

#include "gpu/gpu_state.h"

uint32_t s_d24_upload_x1 = 0;
int32_t s_d24_present_hold = 0;
uint32_t s_d24_prev_disp_h = 0;

uint32_t gpu_display_width(void) {
  static const uint32_t kNominal[4] = {256, 320, 512, 640};
  static const uint32_t kDivider[4] = {10, 8, 5, 4};
  const uint32_t nominal = hres2 ? 368 : kNominal[hres1 & 3];
  const uint32_t divider = hres2 ? 7 : kDivider[hres1 & 3];
  if (h_display_x1 >= h_display_x2) return nominal;
  uint32_t w = ((h_display_x2 - h_display_x1) / divider + 2) & ~3u;
  if (w == 0) w = 4;
  return w > 640 ? 640 : w;
}

int32_t gpu_get_display_info(GpuDisplayInfo* out) {
  *out = GpuDisplayInfo{};
  out->x = display_area_x;
  out->y = display_area_y;
  out->width = gpu_display_width();
  out->is_24bit = display_depth & 1;
  out->display_disabled = display_disabled;
  return out->center_offset;
}
