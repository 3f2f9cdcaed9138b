#pragma once
// The software back end's wide pass: what the triangle, rectangle and line
// files call after drawing a primitive into VRAM and the scaled surface, so
// that it is drawn a third time into the current wide surface.
#include <cstdint>

#include "gpu/gpu_sw_raster.h"

// Surface positions of a triangle's vertices in the current wide surface,
// and how the surface's pixels sample the triangle's planes.
struct SwWideXY {
  int x[3], y[3];
  PlaneFrame frame;
};

// The current wide surface as a raster target: the whole width, the drawing
// area's rows. Only while sw_wide_active().
RasterTarget sw_wide_target();
// True while a wide target is current.
bool sw_wide_active();
// The wide positions of a triangle (precise positions when they apply, else
// the backdrop stretch when it applies, else the shift); false without a
// wide target.
bool sw_wide_triangle(int x0, int y0, int x1, int y1, int x2, int y2, SwWideXY* out);
// The wide pass of the rectangle kinds.
void sw_wide_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_wide_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                           uint16_t clut_x, uint16_t clut_y, uint16_t texpage, bool span_given);
// Wide x of VRAM column x (no stretch): lines plot their points there.
int sw_wide_shift();
// Frees every surface and makes no target current (a new scale or width).
void sw_wide_free_all();
