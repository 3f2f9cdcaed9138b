// Lines: one walk of points, both ends included, plotted in every pass.
#include "gpu/gpu_sw_raster.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_sw_wide.h"

namespace {

// Plots the s x s block of VRAM point (x, y) into a scaled target, so that
// lines keep their thickness when upscaled.
void plot_block(const RasterTarget& t, int64_t x, int64_t y, uint16_t colour, bool semi) {
  const int64_t s = t.scale;
  for (int64_t by = 0; by < s; ++by)
    for (int64_t bx = 0; bx < s; ++bx) sw_put_pixel(t, x * s + bx, y * s + by, colour, semi);
}

// Plots a point into VRAM and, while they exist, into the scaled surface and
// (shifted by d columns) the current wide surface.
void plot_passes(const RasterTarget& vt, const RasterTarget* st, const RasterTarget* wt, int d,
                 int x, int y, uint16_t colour, bool semi) {
  sw_put_pixel(vt, x, y, colour, semi);
  if (st) plot_block(*st, x, y, colour, semi);
  if (wt) plot_block(*wt, int64_t{x} + d, y, colour, semi);
}

// Walks a line and plots its k-th point with colour_at(k) into every pass.
template <class Colour>
void draw_line_passes(int x0, int y0, int x1, int y1, Colour&& colour_at) {
  if (!sw_coord_ok(x0) || !sw_coord_ok(y0) || !sw_coord_ok(x1) || !sw_coord_ok(y1)) return;
  const RasterTarget vt = sw_vram_target();
  RasterTarget st{};
  if (g_hr) st = sw_scaled_target();
  const RasterTarget* stp = g_hr ? &st : nullptr;
  RasterTarget wt{};
  if (sw_wide_active()) wt = sw_wide_target();
  const RasterTarget* wtp = sw_wide_active() ? &wt : nullptr;
  const int d = sw_wide_shift();
  const bool semi = g_semi_trans_enabled != 0;
  sw_walk_line(x0, y0, x1, y1, [&](int x, int y, int64_t k) {
    plot_passes(vt, stp, wtp, d, x, y, colour_at(k), semi);
  });
}

}  // namespace

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  draw_line_passes(x0, y0, x1, y1, [colour](int64_t) { return colour; });
}

void sw_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
  const SwLineShade shade(x0, y0, c0, x1, y1, c1);
  draw_line_passes(x0, y0, x1, y1, [&shade](int64_t k) { return shade.at(k); });
}
