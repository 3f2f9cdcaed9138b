// Local viewports in their resting state (none applies) and the draw-area
// bounds, which are the draw area's own while no wide target is active.
#include "gpu/ws_viewport.h"

#include "gpu/gpu_state.h"

int ws_local_viewport_layout(int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
int32_t ws_disp_x(void) { return 0; }
int ws_local_viewport_draw_target(int32_t*) { return 0; }

void draw_area_host_x_bounds(int32_t* left, int32_t* right) {
  *left = (int32_t)draw_area_left;
  *right = (int32_t)draw_area_right;
}

int draw_area_out_bbox(const int32_t* xs, const int32_t* ys) { return draw_area_out_points(xs, ys, 3); }

int draw_area_out_points(const int32_t* xs, const int32_t* ys, int n) {
  int32_t left, right;
  draw_area_host_x_bounds(&left, &right);
  int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
  for (int i = 1; i < n; i++) {
    if (xs[i] < x0) x0 = xs[i];
    if (xs[i] > x1) x1 = xs[i];
    if (ys[i] < y0) y0 = ys[i];
    if (ys[i] > y1) y1 = ys[i];
  }
  const bool inside = left <= x1 && x0 <= right && (int32_t)draw_area_top <= y1 &&
                      y0 <= (int32_t)draw_area_bottom;
  return inside ? 0 : 1;
}
