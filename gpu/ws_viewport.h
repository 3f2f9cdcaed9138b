#pragma once
// Netplay local viewports and the horizontal draw-area bounds widened for a
// wide draw target. No netplay session runs, so no local viewport applies;
// the bounds stay the draw area's own until native-wide drawing is built.
#include <cstdint>

// 1 when a local viewport applies, with its geometry; out-pointers may be null.
int ws_local_viewport_layout(int32_t* x, int32_t* half, int32_t* total, int32_t* margin);
// Base x of the local viewport, 0 without one.
int32_t ws_disp_x(void);
// 1 and the base x when a local viewport applies and the draw area overlaps it.
int ws_local_viewport_draw_target(int32_t* x);
// Horizontal draw-area bounds, widened for a wide target.
void draw_area_host_x_bounds(int32_t* left, int32_t* right);
// 1 when the bounding box of three vertices lies wholly outside the draw area.
int draw_area_out_bbox(const int32_t* xs, const int32_t* ys);
// The same test for the bounding box of n points (lines 2, quads 4).
int draw_area_out_points(const int32_t* xs, const int32_t* ys, int n);
