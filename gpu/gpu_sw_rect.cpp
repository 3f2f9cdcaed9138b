// Rectangles and sprites: flat, textured, and textured with a stretched span.
#include "gpu/gpu_sw_raster.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_sw_wide.h"

namespace {

// Rows and columns of a rectangle inside a target's clip, as a half-open
// range; false when nothing remains.
struct RectSpan {
  int x0, x1, y0, y1;
};

bool clip_rect(const RasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, RectSpan* r) {
  int bx1, by1, bx2, by2;
  if (w <= 0 || h <= 0 || !sw_target_bounds(t, &bx1, &by1, &bx2, &by2)) return false;
  const int64_t x0 = std::max<int64_t>(x, bx1), x1 = std::min<int64_t>(x + w, int64_t{bx2} + 1);
  const int64_t y0 = std::max<int64_t>(y, by1), y1 = std::min<int64_t>(y + h, int64_t{by2} + 1);
  if (x0 >= x1 || y0 >= y1) return false;
  *r = RectSpan{static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0),
                static_cast<int>(y1)};
  return true;
}

// Texel to source colour and pixel write, shared by both textured rectangles.
inline bool put_texel(uint16_t* p, uint16_t texel) {
  if (texel == 0) return false;
  const uint16_t colour =
      g_raw_texture ? static_cast<uint16_t>(texel & 0x7FFF) : sw_modulate8(texel, g_mod_r, g_mod_g, g_mod_b);
  return sw_plot_texel(p, colour, texel, g_semi_trans_enabled != 0);
}

// (a * j) / w truncating toward zero, without overflow for any int a and
// 64-bit j, w.
int64_t mul_div(int64_t a, int64_t j, int64_t w) {
  if (a >= -(int64_t{1} << 28) && a <= (int64_t{1} << 28) && j <= (int64_t{1} << 34))
    return a * j / w;
  return static_cast<int64_t>(static_cast<__int128>(a) * j / w);
}

}  // namespace

void raster_flat_rect(const RasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h,
                      uint16_t colour) {
  RectSpan r;
  if (!clip_rect(t, x, y, w, h, &r)) return;
  const bool semi = g_semi_trans_enabled != 0;
  const bool direct = !semi && !g_mask_check_bit;
  const uint16_t fill = g_mask_set_bit ? static_cast<uint16_t>(colour | 0x8000) : colour;
  for (int yy = r.y0; yy < r.y1; ++yy) {
    uint16_t* row = sw_row(t, yy);
    bool any = false;
    if (direct) {
      std::fill(row + r.x0, row + r.x1, fill);
      any = true;
    } else {
      for (int xx = r.x0; xx < r.x1; ++xx) any |= sw_plot(row + xx, colour, semi);
    }
    if (any) sw_mark_row(t, yy);
  }
}

namespace {

// Draws the clipped pixels of a textured rectangle; texel(i, k) gives the
// texel of row i and column k of the rectangle.
template <class Texel>
void textured_rect_pixels(const RasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h,
                          Texel&& texel) {
  RectSpan r;
  if (!clip_rect(t, x, y, w, h, &r)) return;
  for (int yy = r.y0; yy < r.y1; ++yy) {
    uint16_t* row = sw_row(t, yy);
    bool any = false;
    for (int xx = r.x0; xx < r.x1; ++xx) any |= put_texel(row + xx, texel(yy - y, xx - x));
    if (any) sw_mark_row(t, yy);
  }
}

}  // namespace

void raster_textured_rect(const RasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, int u,
                          int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  const TexSource src = sw_tex_source(texpage, clut_x, clut_y);
  const int64_t s = std::max(t.scale, 1);
  const float fs = static_cast<float>(s), bias = sw_filter_bias(t.scale);
  if (g_texture_filter) {
    textured_rect_pixels(t, x, y, w, h, [&](int64_t i, int64_t k) {
      return sw_tex_fetch_bilinear(src, static_cast<float>(u) + static_cast<float>(k) / fs + bias,
                                   static_cast<float>(v) + static_cast<float>(i) / fs + bias);
    });
  } else {
    textured_rect_pixels(t, x, y, w, h, [&](int64_t i, int64_t k) {
      return sw_tex_fetch(src, static_cast<unsigned>((u + k / s) & 255),
                          static_cast<unsigned>((v + i / s) & 255));
    });
  }
}

void raster_textured_rect_scaled(const RasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h,
                                 int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                                 uint16_t texpage) {
  const TexSource src = sw_tex_source(texpage, clut_x, clut_y);
  const float bias = sw_filter_bias(t.scale);
  const int64_t du = int64_t{u1} - u0, dv = int64_t{v1} - v0;
  if (g_texture_filter) {
    const float fdu = static_cast<float>(du), fdv = static_cast<float>(dv);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    textured_rect_pixels(t, x, y, w, h, [&](int64_t i, int64_t j) {
      return sw_tex_fetch_bilinear(
          src, static_cast<float>(u0) + fdu * static_cast<float>(j) / fw + bias,
          static_cast<float>(v0) + fdv * static_cast<float>(i) / fh + bias);
    });
  } else {
    textured_rect_pixels(t, x, y, w, h, [&](int64_t i, int64_t j) {
      return sw_tex_fetch(src, static_cast<unsigned>((u0 + mul_div(du, j, w)) & 255),
                          static_cast<unsigned>((v0 + mul_div(dv, i, h)) & 255));
    });
  }
}

void raster_textured_rect_stretched(const RasterTarget& t, const PlaneFrame& f, int64_t tx,
                                    int64_t ty, int64_t tw, int64_t th, int x, int y, int w, int h,
                                    int u0, int v0, int u1, int v1, uint16_t clut_x,
                                    uint16_t clut_y, uint16_t texpage) {
  const TexSource src = sw_tex_source(texpage, clut_x, clut_y);
  // The span's texel limits, as the filter's clamp takes them.
  int saved[4], lim[4];
  std::copy(g_uv_lim, g_uv_lim + 4, saved);
  sw_uv_clamp_rect_scaled(u0, v0, u1, v1);
  std::copy(g_uv_lim, g_uv_lim + 4, lim);
  std::copy(saved, saved + 4, g_uv_lim);
  const int64_t s = f.scale, du = int64_t{u1} - u0, dv = int64_t{v1} - v0;
  auto coord = [&](int64_t c0, int64_t d, int64_t j, int64_t n, int lo, int hi) {
    const int c = static_cast<int>((c0 + mul_div(d, j, n)) & 255);
    return static_cast<unsigned>(src.window_on ? c : std::clamp(c, lo, hi));
  };
  textured_rect_pixels(t, tx, ty, tw, th, [&](int64_t i, int64_t k) {
    const int64_t col = sw_plane_column(f, tx + k) - int64_t{x} * s;
    const int64_t row = ty + i - int64_t{y} * s;
    return sw_tex_fetch(src, coord(u0, du, col, int64_t{w} * s, lim[0], lim[2]),
                        coord(v0, dv, row, int64_t{h} * s, lim[1], lim[3]));
  });
}

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  raster_flat_rect(sw_vram_target(), x, y, w, h, colour);
  if (g_hr) {
    const int64_t s = g_scale;
    raster_flat_rect(sw_scaled_target(), x * s, y * s, w * s, h * s, colour);
  }
  sw_wide_flat_rect(x, y, w, h, colour);
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t texpage) {
  if (g_texture_filter) sw_uv_clamp_rect(u, v, w, h);
  raster_textured_rect(sw_vram_target(), x, y, w, h, u, v, clut_x, clut_y, texpage);
  if (g_hr) {
    const int64_t s = g_scale;
    raster_textured_rect(sw_scaled_target(), x * s, y * s, w * s, h * s, u, v, clut_x, clut_y,
                         texpage);
  }
  // Wild sizes must not overflow: the far corner is computed wide and wraps.
  sw_wide_textured_rect(x, y, w, h, u, v, static_cast<int>(int64_t{u} + w),
                        static_cast<int>(int64_t{v} + h), clut_x, clut_y, texpage, false);
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  if (w < 1 || h < 1) return;
  if (g_texture_filter) sw_uv_clamp_rect_scaled(u0, v0, u1, v1);
  raster_textured_rect_scaled(sw_vram_target(), x, y, w, h, u0, v0, u1, v1, clut_x, clut_y,
                              texpage);
  if (g_hr) {
    const int64_t s = g_scale;
    raster_textured_rect_scaled(sw_scaled_target(), x * s, y * s, w * s, h * s, u0, v0, u1, v1,
                                clut_x, clut_y, texpage);
  }
  sw_wide_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage, true);
}
