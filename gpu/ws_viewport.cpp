// Local viewports, split-screen detection and widened draw bounds. The
// geometry is derived per call from the display registers, the draw area and
// the split ages; nothing here is stored.
#include "gpu/ws_viewport.h"

#include <algorithm>

#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_state.h"
#include "gpu/ws_config.h"
#include "gpu/ws_mode.h"

namespace {

// A split screen counts as recent while both halves were drawn within this
// many frames.
constexpr uint8_t kSplitRecentFrames = 8;

struct ViewportGeometry {
  WsViewportFit fit;
  int32_t x, display_y, lines;
};

// The geometry when its preconditions hold (extra may still be too small).
bool viewport_geometry(ViewportGeometry* g) {
  if (!g_ws_netplay_local_viewport || ws_mode != 2) return false;
  if (ws_cfg_den * 4 >= ws_cfg_num * 3) return false;
  if (!gpu_last_frame_vertical_split_screen()) return false;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (d.display_disabled || d.is_24bit) return false;
  if (!ws_local_viewport_fit((int32_t)d.width, (int32_t)d.lines, ws_cfg_num, ws_cfg_den, &g->fit)) return false;
  g->x = (int32_t)d.x + (g_ws_netplay_local_slot == 1 ? g->fit.half : 0);
  g->display_y = (int32_t)d.y;
  g->lines = (int32_t)d.lines;
  return true;
}

bool viewport_applies(ViewportGeometry* g) {
  return viewport_geometry(g) && g->fit.extra > 1 && g->fit.half < g->fit.total;
}

// A wide draw target is active for the current draw area.
bool wide_target_active(void) {
  int32_t x;
  if (ws_local_viewport_draw_target(&x) || ws_display_viewport_draw_target(&x)) return true;
  for (int32_t i = 0; i < ws_fb_n; i++)
    if (ws_fb_base[i] == draw_area_left) return true;
  return false;
}

}  // namespace

int gpu_last_frame_vertical_split_screen(void) {
  return split_recent_left_age <= kSplitRecentFrames && split_recent_right_age <= kSplitRecentFrames ? 1 : 0;
}

void gpu_vertical_split_debug(int* split, int* left_age, int* right_age) {
  if (split) *split = gpu_last_frame_vertical_split_screen();
  if (left_age) *left_age = split_recent_left_age;
  if (right_age) *right_age = split_recent_right_age;
}

int ws_local_viewport_fit(int32_t width, int32_t lines, int num, int den, WsViewportFit* fit) {
  if (width <= 1 || (width & 1) != 0 || lines == 0 || den <= 0) return 0;
  const int32_t wide = (num * lines + den / 2) / den;
  fit->half = width / 2;
  fit->extra = std::max(wide, fit->half) - fit->half;
  fit->margin = fit->extra / 2;
  fit->total = fit->half + 2 * fit->margin;
  return 1;
}

int ws_local_viewport_layout(int32_t* x, int32_t* half, int32_t* total, int32_t* margin) {
  ViewportGeometry g;
  if (!viewport_geometry(&g)) return 0;
  if (x) *x = g.x;
  if (half) *half = g.fit.half;
  if (total) *total = g.fit.total;
  if (margin) *margin = g.fit.margin;
  return g.fit.extra > 1 && g.fit.half < g.fit.total ? 1 : 0;
}

int32_t gpu_ws_netplay_local_viewport_width(void) {
  ViewportGeometry g;
  return viewport_applies(&g) ? g.fit.total : 0;
}

int32_t gpu_ws_netplay_local_viewport_base_x(void) {
  ViewportGeometry g;
  return viewport_geometry(&g) && g.fit.extra >= 2 ? g.x : 0;
}

int32_t ws_disp_x(void) { return gpu_ws_netplay_local_viewport_base_x(); }

int ws_local_viewport_draw_target(int32_t* x) {
  ViewportGeometry g;
  if (!viewport_applies(&g)) return 0;
  const bool overlap = (int32_t)draw_area_right >= g.x && (int32_t)draw_area_left < g.x + g.fit.half &&
                       (int32_t)draw_area_bottom >= g.display_y && (int32_t)draw_area_top < g.display_y + g.lines;
  if (!overlap) return 0;
  if (x) *x = g.x;
  return 1;
}

int32_t ws_view_width(int32_t* base) {
  ViewportGeometry g;
  if (viewport_applies(&g)) {
    if (base) *base = g.x;
    return g.fit.half;
  }
  if (base) *base = 0;
  const int32_t w = (int32_t)gpu_display_width();
  return w != 0 ? w : 320;
}

void draw_area_host_x_bounds(int32_t* left, int32_t* right) {
  *left = (int32_t)draw_area_left;
  *right = (int32_t)draw_area_right;
  if (ws_mode != 2 || gpu_ws_present_native_43() || !wide_target_active()) return;
  const int32_t o = ws_nw_offset();
  if (o <= 0) return;
  const int32_t w = ws_view_width(nullptr);
  const int32_t l = *left;
  *left = l - o;
  *right = std::max(*right, l + o + w - 1);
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
