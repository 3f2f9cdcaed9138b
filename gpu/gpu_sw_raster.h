#pragma once
// Internals of the software back end shared by its triangle, rectangle, line
// and VRAM files: the drawing state, raster targets, the pixel write and the
// texture fetch.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>

#include "gpu/gpu_vram_dirty.h"
#include "gpu/gpu_wide_stretch.h"

// One drawing pass: the surface, its size and scale, and an inclusive clip.
struct RasterTarget {
  uint16_t* pixels;
  int width;  // pixels per row, also the row stride
  int height;
  int scale;  // 1 for VRAM
  int clip_x1, clip_y1, clip_x2, clip_y2;
};

// Drawing state (sw_renderer_init resets the first group).
extern uint16_t* g_vram;
extern int g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
extern int g_semi_trans_enabled;
extern int g_semi_trans_mode;
extern int g_mask_set_bit;
extern int g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
// The flat modulation colour, 8 bits a channel (128 neutral).
extern uint8_t g_mod_r, g_mod_g, g_mod_b;
extern int g_raw_texture;
extern int g_texture_filter;
// Texel clamp of the bilinear filter: u min, v min, u max, v max.
extern int g_uv_lim[4];
// One-shot data of the next triangle.
extern int g_precise_valid;
extern int g_precise_x16[3], g_precise_y16[3];
extern int g_perspective_valid;
extern float g_perspective_q[3];
extern int g_perspective_triangles;
// Scaled surface: null while the scale is 1.
extern int g_scale;
extern uint16_t* g_hr;
extern int g_hr_w, g_hr_h;

// Vertex coordinates beyond this magnitude lie thousands of surfaces away;
// triangles and lines that have one are not drawn, which keeps the 32.32 edge
// arithmetic and the line walk free of overflow.
constexpr int kSwMaxCoord = 1 << 24;

inline bool sw_coord_ok(int c) { return c >= -kSwMaxCoord && c <= kSwMaxCoord; }

// A 16.16 precise position times scale s, rounded to the nearest integer
// with halves away from zero: the vertex position of a precise triangle in a
// scaled pass.
int sw_precise_scaled(int p, int s);

RasterTarget sw_vram_target();
// Only while g_hr exists.
RasterTarget sw_scaled_target();

// The clip rectangle of a target intersected with its size; false when empty.
inline bool sw_target_bounds(const RasterTarget& t, int* x1, int* y1, int* x2, int* y2) {
  *x1 = std::max(t.clip_x1, 0);
  *y1 = std::max(t.clip_y1, 0);
  *x2 = std::min(t.clip_x2, t.width - 1);
  *y2 = std::min(t.clip_y2, t.height - 1);
  return *x1 <= *x2 && *y1 <= *y2;
}

inline uint16_t* sw_row(const RasterTarget& t, int y) {
  return t.pixels + static_cast<size_t>(y) * static_cast<size_t>(t.width);
}

// Marks a row of a target dirty when the target is VRAM and tracking is on.
inline void sw_mark_row(const RasterTarget& t, int y) {
  if (g_psx_vram_dirty_tracking && t.pixels == g_vram) gpu_vram_dirty_mark_row_impl(y);
}

// Semi-transparent blend of source F over surface B, per 5-bit channel;
// bit 15 of the result is clear.
inline uint16_t sw_blend(uint16_t b, uint16_t f, int mode) {
  const int br = b & 31, bg = (b >> 5) & 31, bb = (b >> 10) & 31;
  const int fr = f & 31, fg = (f >> 5) & 31, fb = (f >> 10) & 31;
  int r, g, bl;
  switch (mode) {
    case 0:
      r = (br + fr) >> 1;
      g = (bg + fg) >> 1;
      bl = (bb + fb) >> 1;
      break;
    case 1:
      r = std::min(br + fr, 31);
      g = std::min(bg + fg, 31);
      bl = std::min(bb + fb, 31);
      break;
    case 2:
      r = std::max(br - fr, 0);
      g = std::max(bg - fg, 0);
      bl = std::max(bb - fb, 0);
      break;
    default:
      r = std::min(br + (fr >> 2), 31);
      g = std::min(bg + (fg >> 2), 31);
      bl = std::min(bb + (fb >> 2), 31);
      break;
  }
  return static_cast<uint16_t>(r | (g << 5) | (bl << 10));
}

// The pixel write at a position already inside the target and its clip:
// mask check, semi-transparency, mask set. Returns true when stored.
inline bool sw_plot(uint16_t* p, uint16_t src, bool semi) {
  const uint16_t b = *p;
  if (g_mask_check_bit && (b & 0x8000)) return false;
  uint16_t c = semi ? sw_blend(b, src, g_semi_trans_mode) : src;
  if (g_mask_set_bit) c |= 0x8000;
  *p = c;
  return true;
}

// The pixel write of a textured pixel: semi-transparency only for texels with
// bit 15, and the stored bit 15 is the texel's own OR the mask-set bit.
inline bool sw_plot_texel(uint16_t* p, uint16_t colour, uint16_t texel, bool semi_on) {
  const uint16_t b = *p;
  if (g_mask_check_bit && (b & 0x8000)) return false;
  uint16_t c = (semi_on && (texel & 0x8000)) ? sw_blend(b, colour, g_semi_trans_mode) : colour;
  c |= texel & 0x8000;
  if (g_mask_set_bit) c |= 0x8000;
  *p = c;
  return true;
}

// The pixel write at any position: skipped outside the target or its clip.
inline void sw_put_pixel(const RasterTarget& t, int64_t x, int64_t y, uint16_t src, bool semi) {
  int x1, y1, x2, y2;
  if (!sw_target_bounds(t, &x1, &y1, &x2, &y2)) return;
  if (x < x1 || x > x2 || y < y1 || y > y2) return;
  if (sw_plot(sw_row(t, static_cast<int>(y)) + x, src, semi)) sw_mark_row(t, static_cast<int>(y));
}

// A VRAM pixel as a 32-bit display pixel 0xFFRRGGBB, each 5-bit channel c
// widened to (c << 3) | (c >> 2).
inline uint32_t sw_widen(uint16_t p) {
  auto c8 = [](unsigned c) { return (c << 3) | (c >> 2); };
  return 0xFF000000u | (c8(p & 31u) << 16) | (c8((p >> 5) & 31u) << 8) | c8((p >> 10) & 31u);
}

// Texture modulation by an 8-bit colour, flat or shaded alike: each channel
// (texel * colour) >> 7, capped at 31; a colour of 128 leaves the texel
// unchanged. Bit 15 of the result is clear.
inline uint16_t sw_modulate8(uint16_t texel, int r, int g, int b) {
  const int cr = std::min(((texel & 31) * r) >> 7, 31);
  const int cg = std::min((((texel >> 5) & 31) * g) >> 7, 31);
  const int cb = std::min((((texel >> 10) & 31) * b) >> 7, 31);
  return static_cast<uint16_t>(cr | (cg << 5) | (cb << 10));
}

// Truncation toward zero of a float that may be far out of range or NaN
// (NaN gives 0, magnitudes are capped at 2^30).
inline int sw_trunc(float f) {
  if (!(f > -1073741824.0f)) return f != f ? 0 : -1073741824;
  if (f > 1073741824.0f) return 1073741824;
  return static_cast<int>(f);
}

// The geometry shared by every interpolated value of one triangle: the
// vertex offsets from vertex 0, the doubled signed area and the origin, the
// topmost vertex (leftmost among equals), so that the result does not depend
// on the order in which the vertices are given. Both renderers shade and
// texture with these planes, always made from the triangle's 1x vertices.
struct PlaneGeometry {
  int64_t dx1, dy1, dx2, dy2, area;
  int origin;  // index 0..2
  int ox, oy;
};

inline PlaneGeometry sw_plane_geometry(int x0, int y0, int x1, int y1, int x2, int y2) {
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  PlaneGeometry g;
  g.dx1 = int64_t{x1} - x0;
  g.dy1 = int64_t{y1} - y0;
  g.dx2 = int64_t{x2} - x0;
  g.dy2 = int64_t{y2} - y0;
  g.area = g.dx1 * g.dy2 - g.dx2 * g.dy1;
  g.origin = 0;
  for (int i = 1; i < 3; ++i)
    if (ys[i] < ys[g.origin] || (ys[i] == ys[g.origin] && xs[i] < xs[g.origin])) g.origin = i;
  g.ox = xs[g.origin];
  g.oy = ys[g.origin];
  return g;
}

// How the pixels of one drawing pass sample a triangle's 1x planes. At
// scale s the pass draws the 1x rule at s x s sample positions per VRAM
// pixel: target pixel f lies in VRAM pixel p at sub-sample sub (f = p s +
// sub + shift, sub in 0..s-1), and there a value is the plane at p plus sub
// steps of its gradient / s (truncated toward zero). The first sample of
// each block is the 1x pixel itself, so a down-sampled picture is the 1x
// one. A wide pass under the backdrop stretch first takes its column back
// through the stretch (see sw_plane_column).
struct PlaneFrame {
  int scale = 1;
  int shift = 0;  // target column of VRAM column 0
  WideBackdrop stretch;
};

// The scaled-target column (before the shift) whose sample a column fx of a
// stretched wide pass takes: its centre taken back through the stretch.
inline int64_t sw_plane_column(const PlaneFrame& f, int64_t fx) {
  const float s = static_cast<float>(f.scale);
  const WideBackdrop& b = f.stretch;
  float x = (static_cast<float>(fx) + 0.5f) / s - static_cast<float>(f.shift) / s;
  if (b.gate == 1) {
    x = b.c + (x - b.c) / b.k;
  } else {
    const float lo = b.c - b.edge, hi = b.c + b.edge;
    x = x < lo ? lo + (x - lo) / b.k : (x > hi ? hi + (x - hi) / b.k : x);
  }
  return static_cast<int64_t>(std::floor(x * s));
}

// a / b rounded toward minus infinity, b > 0.
inline int64_t sw_floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A value interpolated over a triangle the way the console does it: constant
// gradients in 16.16 fixed point, truncated toward zero, from the plane
// through the three vertex values, evaluated from the origin vertex with half
// a unit added so that the integer part is the value rounded. The sums wrap
// in 64 bits, which keeps their low bits exact when far-away vertices make the
// full sum overflow; the values themselves are 8-bit, so every gradient fits.
struct Plane {
  int64_t dx = 0, dy = 0;
  uint64_t origin = 0;
  int ox = 0, oy = 0;

  Plane(const PlaneGeometry& g, int a0, int a1, int a2) : ox(g.ox), oy(g.oy) {
    const int a[3] = {a0, a1, a2};
    origin = static_cast<uint64_t>(int64_t{a[g.origin]} * 65536 + 0x8000);
    if (g.area == 0) return;
    const int64_t d1 = int64_t{a1} - a0, d2 = int64_t{a2} - a0;
    dx = (d1 * g.dy2 - d2 * g.dy1) * 65536 / g.area;
    dy = (d2 * g.dx1 - d1 * g.dx2) * 65536 / g.area;
  }
  // The 16.16 value at VRAM pixel (x, y).
  uint64_t at(int64_t x, int64_t y) const {
    return origin + static_cast<uint64_t>(dx) * static_cast<uint64_t>(x - ox) +
           static_cast<uint64_t>(dy) * static_cast<uint64_t>(y - oy);
  }
  // The 16.16 value at scaled-target pixel (x, y) of scale s (see PlaneFrame).
  uint64_t at_scaled(int64_t x, int64_t y, int64_t s) const {
    const int64_t px = sw_floor_div(x, s), py = sw_floor_div(y, s);
    return at(px, py) + static_cast<uint64_t>(dx / s) * static_cast<uint64_t>(x - px * s) +
           static_cast<uint64_t>(dy / s) * static_cast<uint64_t>(y - py * s);
  }
};

// Whether a pass samples the planes of its triangles one step a pixel.
inline bool sw_plane_linear(const PlaneFrame& f) { return f.scale == 1 && f.stretch.gate == 0; }

// A plane along one row of a pass, pixel by pixel from column x. The 1x
// pass (kLinear: scale 1, no stretch) steps by the gradient alone; scaled
// passes count sub-pixels, and a stretched wide pass evaluates each pixel
// afresh.
template <bool kLinear>
struct PlaneRow {
  const Plane* p;
  const PlaneFrame* f;
  int64_t y;     // scaled-target row
  int s;         // scale
  int sub = 0;   // the current pixel's sub-sample
  bool stretched;
  uint64_t acc;  // value at the current pixel
  uint64_t step_sub = 0, step_block;

  PlaneRow(const Plane& plane, const PlaneFrame& frame, int tx, int ty)
      : p(&plane), f(&frame), y(ty), s(frame.scale), stretched(frame.stretch.gate != 0) {
    step_block = static_cast<uint64_t>(plane.dx);
    if (s == 1 && !stretched) {
      acc = plane.at(int64_t{tx} - frame.shift, y);
      return;
    }
    const int64_t x = stretched ? sw_plane_column(frame, tx) : int64_t{tx} - frame.shift;
    sub = static_cast<int>(x - sw_floor_div(x, s) * s);
    acc = plane.at_scaled(x, y, s);
    step_sub = static_cast<uint64_t>(plane.dx / s);
    step_block -= static_cast<uint64_t>(s - 1) * step_sub;
  }
  // Moves to the next target column tx + 1.
  void next(int tx) {
    if constexpr (kLinear) {
      (void)tx;
      acc += step_block;
    } else if (stretched) {
      acc = p->at_scaled(sw_plane_column(*f, int64_t{tx} + 1), y, s);
    } else if (++sub >= s) {
      sub = 0;
      acc += step_block;
    } else {
      acc += step_sub;
    }
  }
};

// Whether the console walks a line from its second end point: it steps
// every line from its left end, and a vertical one from its second point.
inline bool sw_line_reversed(int x0, int y0, int x1, int y1) {
  return x0 > x1 || (x0 == x1 && y0 != y1);
}

// The points of a line from (x0, y0) to (x1, y1), both ends included, as the
// console steps them: from the end sw_line_reversed picks, one point per
// step of the longer axis, the other axis at the nearest pixel to the exact
// line. At a half-way point a row goes toward the far end of the walk and a
// column stays left. Calls plot(x, y, k) for the k-th point; both renderers
// step lines with it, so they plot the same pixels.
template <class Plot>
void sw_walk_line(int x0, int y0, int x1, int y1, Plot&& plot) {
  if (sw_line_reversed(x0, y0, x1, y1)) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int64_t dx = int64_t{x1} - x0;  // never negative here
  const int64_t dy = std::abs(int64_t{y1} - y0);
  const int sy = y0 < y1 ? 1 : -1;
  const int64_t n = std::max(dx, dy);
  if (n == 0) {
    plot(x0, y0, int64_t{0});
    return;
  }
  for (int64_t k = 0; k <= n; ++k) {
    if (dx >= dy) {
      // k * dy / n rounded, half-way toward the far end.
      const int64_t off = (2 * k * dy + n) / (2 * n);
      plot(static_cast<int>(x0 + k), static_cast<int>(y0 + sy * off), k);
    } else {
      // k * dx / n rounded, half-way to the left.
      const int64_t off = (2 * k * dx + n - 1) / (2 * n);
      plot(static_cast<int>(x0 + off), static_cast<int>(y0 + sy * k), k);
    }
  }
}

// The colour of the k-th point of a shaded line, k counted along
// sw_walk_line's walk: each 8-bit channel steps by (c1 - c0) / n per point in
// 16.16 fixed point, truncated toward zero, from c0 plus half a unit (c0 and
// c1 the colours of the walk's first and last points), n the longer axis;
// the integer part, cut to 5 bits, is written.
struct SwLineShade {
  int64_t start[3], step[3];

  SwLineShade(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    if (sw_line_reversed(x0, y0, x1, y1)) std::swap(c0, c1);
    const int64_t n =
        std::max({std::abs(int64_t{x1} - x0), std::abs(int64_t{y1} - y0), int64_t{1}});
    for (int i = 0; i < 3; ++i) {
      const int64_t a = (c0 >> (8 * i)) & 255, b = (c1 >> (8 * i)) & 255;
      start[i] = a * 65536 + 0x8000;
      step[i] = (b - a) * 65536 / n;
    }
  }
  uint16_t at(int64_t k) const {
    int c[3];
    for (int i = 0; i < 3; ++i)
      c[i] = static_cast<int>(std::clamp<int64_t>((start[i] + step[i] * k) >> 16, 0, 255)) >> 3;
    return static_cast<uint16_t>(c[0] | (c[1] << 5) | (c[2] << 10));
  }
};

// Everything a texel fetch needs, decoded once per primitive.
struct TexSource {
  const uint16_t* vram;
  const uint16_t* clut_row;
  unsigned clut_x;
  unsigned page_x;  // in pixels
  unsigned page_y;  // 0 or 256
  int depth;        // 0 4-bit, 1 8-bit, 2 15-bit
  unsigned and_u, or_u, and_v, or_v;  // texture window
  bool window_on;
};

TexSource sw_tex_source(uint16_t texpage, uint16_t clut_x, uint16_t clut_y);

// The texel at 8-bit coordinates (u, v) after the texture window, for a
// colour depth known at compile time (0 4-bit, 1 8-bit, 2 15-bit).
template <int kDepth>
inline uint16_t sw_tex_fetch_depth(const TexSource& s, unsigned u, unsigned v) {
  u = (u & s.and_u) | s.or_u;
  v = (v & s.and_v) | s.or_v;
  const uint16_t* row = s.vram + (static_cast<size_t>((v + s.page_y) & 511u) << 10);
  if constexpr (kDepth == 0) {
    const unsigned word = row[(s.page_x + (u >> 2)) & 1023u];
    return s.clut_row[(s.clut_x + ((word >> ((u & 3u) * 4u)) & 15u)) & 1023u];
  } else if constexpr (kDepth == 1) {
    const unsigned word = row[(s.page_x + (u >> 1)) & 1023u];
    return s.clut_row[(s.clut_x + ((word >> ((u & 1u) * 8u)) & 255u)) & 1023u];
  } else {
    return row[(s.page_x + u) & 1023u];
  }
}

inline uint16_t sw_tex_fetch(const TexSource& s, unsigned u, unsigned v) {
  switch (s.depth) {
    case 0: return sw_tex_fetch_depth<0>(s, u, v);
    case 1: return sw_tex_fetch_depth<1>(s, u, v);
    default: return sw_tex_fetch_depth<2>(s, u, v);
  }
}

// Bilinear sample at float texel coordinates (the sample offset already
// added), clamped into g_uv_lim while the texture window is off.
uint16_t sw_tex_fetch_bilinear(const TexSource& s, float u, float v);

// The filter's sample offset for a target of scale s: 0.5/s - 1/64.
inline float sw_filter_bias(int scale) {
  return 0.5f / static_cast<float>(std::max(scale, 1)) - 1.0f / 64.0f;
}

// Texel clamps of the bilinear filter, written to g_uv_lim.
void sw_uv_clamp_triangle(int x0, int y0, int x1, int y1, int x2, int y2, int u0, int v0, int u1,
                          int v1, int u2, int v2);
void sw_uv_clamp_rect(int u, int v, int64_t w, int64_t h);
void sw_uv_clamp_rect_scaled(int u0, int v0, int u1, int v1);

uint16_t texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
uint16_t texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x,
                              uint16_t clut_y);

void raster_flat_triangle(const RasterTarget& t, int x0, int y0, int x1, int y1, int x2, int y2,
                          uint16_t colour);
// The triangles with planes take the 1x vertices the planes are made from
// and how the pass samples them.
struct PlaneSource {
  int x[3], y[3];
  PlaneFrame frame;
};
// c0..c2 are 24-bit colours (red bits 0-7, green 8-15, blue 16-23).
void raster_gouraud_triangle(const RasterTarget& t, const PlaneSource& ps, int x0, int y0,
                             uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2);
void raster_textured_triangle(const RasterTarget& t, const PlaneSource& ps, int x0, int y0, int u0,
                              int v0, int x1,
                              int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                              uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int perspective,
                              float q0, float q1, float q2);
// r, g, b are 8-bit channels.
void raster_shaded_textured_triangle(const RasterTarget& t, const PlaneSource& ps, int x0, int y0,
                                     int u0, int v0, int r0,
                                     int g0, int b0, int x1, int y1, int u1, int v1, int r1,
                                     int g1, int b1, int x2, int y2, int u2, int v2, int r2,
                                     int g2, int b2, uint16_t clut_x, uint16_t clut_y,
                                     uint16_t texpage, int raw, int perspective, float q0,
                                     float q1, float q2);

// Rectangles take 64-bit positions and sizes so that scaled huge arguments
// clip instead of overflowing.
void raster_flat_rect(const RasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h,
                      uint16_t colour);
void raster_textured_rect(const RasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, int u,
                          int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
// A point-sampled textured rectangle (x, y, w, h in VRAM pixels, texture
// span u0, v0 to u1, v1) under a wide pass's backdrop stretch, covering
// target pixels tx .. tx + tw - 1, ty .. ty + th - 1: each column takes
// the span's texel at its column taken back through the stretch (see
// sw_plane_column), clamped into the span's limits unless a texture window
// is on, as the OpenGL renderer samples it.
void raster_textured_rect_stretched(const RasterTarget& t, const PlaneFrame& f, int64_t tx,
                                    int64_t ty, int64_t tw, int64_t th, int x, int y, int w, int h,
                                    int u0, int v0, int u1, int v1, uint16_t clut_x,
                                    uint16_t clut_y, uint16_t texpage);
void raster_textured_rect_scaled(const RasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h,
                                 int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                                 uint16_t texpage);
