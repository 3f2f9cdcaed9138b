#pragma once
// Netplay local viewports, vertical split-screen detection and the horizontal
// draw-area bounds widened for a wide draw target. The local viewport shows
// one player's half of a vertically split screen widened to the target
// aspect; it applies only while a netplay session switches it on.
#include <cstdint>

// 1 when the draw areas of the last frames covered both halves of the
// display (both split ages at most 8).
int gpu_last_frame_vertical_split_screen(void);
// The same flag and both ages; null pointers are skipped.
void gpu_vertical_split_debug(int* split, int* left_age, int* right_age);

// A width x lines display split vertically, one half widened to a num:den
// picture: the half width, the widened total, the margin on each side and
// the extra width. 0 (nothing written) for an odd width, a width under 2 or
// no lines.
struct WsViewportFit {
  int32_t half, total, margin, extra;
};
int ws_local_viewport_fit(int32_t width, int32_t lines, int num, int den, WsViewportFit* fit);
// 1 when a local viewport applies, with its geometry; out-pointers may be null.
int ws_local_viewport_layout(int32_t* x, int32_t* half, int32_t* total, int32_t* margin);
// Total width and base x of the local viewport, 0 without one.
int32_t gpu_ws_netplay_local_viewport_width(void);
int32_t gpu_ws_netplay_local_viewport_base_x(void);
int32_t ws_disp_x(void);
// 1 and the base x when a local viewport applies and the draw area overlaps it.
int ws_local_viewport_draw_target(int32_t* x);
// Width of the picture the widescreen layer places things in: the local
// viewport's half width, else the display width (320 while the display
// reports none); its left edge through base (0 without a local viewport).
int32_t ws_view_width(int32_t* base);

// Horizontal draw-area bounds, widened for a wide target.
void draw_area_host_x_bounds(int32_t* left, int32_t* right);
// 1 when the bounding box of three vertices lies wholly outside the draw area.
int draw_area_out_bbox(const int32_t* xs, const int32_t* ys);
// The same test for the bounding box of n points (lines 2, quads 4).
int draw_area_out_points(const int32_t* xs, const int32_t* ys, int n);
