// Software wide surfaces: beside VRAM, up to four surfaces wider than the
// framebuffer, one per framebuffer base, into which every triangle,
// rectangle and line is drawn a third time while one is current, shifted so
// that the framebuffer's column 0 lands at the margin. Primitives left and
// right of the framebuffer land in the margins instead of being lost. VRAM
// never reads them back.
#include <cstdlib>

#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_sw_wide.h"
#include "gpu/gpu_wide_stretch.h"
#include "gpu/ws_hud_tags.h"

namespace {

constexpr int kSlots = 4;

int g_wide_w = 0;    // surface width in VRAM pixels; 0: off
int g_wide_off = 0;  // left margin in VRAM pixels
uint16_t* g_wide_surf[kSlots] = {nullptr, nullptr, nullptr, nullptr};
int g_wide_base[kSlots] = {0, 0, 0, 0};  // each used slot's framebuffer x
uint16_t* g_wide_cur = nullptr;
int g_wide_cur_base = 0;

int surf_w() { return g_wide_w * g_scale; }
int surf_h() { return kVramHeight * g_scale; }

// The used slot keyed base_x, or -1.
int slot_of(int base_x) {
  for (int i = 0; i < kSlots; ++i)
    if (g_wide_surf[i] && g_wide_base[i] == base_x) return i;
  return -1;
}

// The surface of base_x, allocated zero-filled in the first free slot when
// there is none; null when the width is off, every slot belongs to another
// base, or the allocation fails.
uint16_t* wide_surf_for(int base_x) {
  if (g_wide_w <= 0) return nullptr;
  const int found = slot_of(base_x);
  if (found >= 0) return g_wide_surf[found];
  for (int i = 0; i < kSlots; ++i) {
    if (g_wide_surf[i]) continue;
    g_wide_surf[i] = static_cast<uint16_t*>(std::calloc(
        static_cast<size_t>(surf_w()) * static_cast<size_t>(surf_h()), sizeof(uint16_t)));
    if (g_wide_surf[i]) g_wide_base[i] = base_x;
    return g_wide_surf[i];
  }
  return nullptr;
}

// Surface rows of VRAM rows y .. y + h - 1, clamped to the surface.
bool surface_rows(int y, int h, int* r0, int* r1) {
  const int64_t s = g_scale;
  *r0 = static_cast<int>(std::max<int64_t>(y * s, 0));
  *r1 = static_cast<int>(std::min<int64_t>((int64_t{y} + h) * s, surf_h()));
  return *r0 < *r1;
}

void fill_columns(uint16_t* surf, int r0, int r1, int c0, int c1, uint16_t colour) {
  const size_t w = static_cast<size_t>(surf_w());
  for (int r = r0; r < r1; ++r) std::fill(surf + r * w + c0, surf + r * w + c1, colour);
}

// VRAM x to the current surface's x before scaling.
int shift() { return g_wide_off - g_wide_cur_base; }

int inner_w() { return g_wide_w - 2 * g_wide_off; }

// The backdrop stretch of the triangle or rectangle being drawn, whose
// vertex x positions are xs.
WideBackdrop backdrop_stretch(const int* xs, int n) {
  const int gate = wide_backdrop_gate(g_wide_w, inner_w(), g_wide_cur_base, xs, n);
  return wide_backdrop_for(gate, g_wide_w, inner_w(), g_wide_cur_base);
}

// Both edges of a rectangle of width w from x, stretched when the backdrop
// stretch applies: surface x and width, before scaling.
void rect_columns(int x, int w, const WideBackdrop& b, int64_t* sx, int64_t* sw) {
  if (b.gate != 0) {
    const int x1 = wide_backdrop_x(b, static_cast<float>(x));
    const int x2 = wide_backdrop_x(b, static_cast<float>(int64_t{x} + w));
    *sx = int64_t{x1} + shift();
    *sw = int64_t{x2} - x1;
  } else {
    *sx = int64_t{x} + shift();
    *sw = w;
  }
}

void convert_row(uint32_t* out, const uint16_t* row, int w) {
  for (int j = 0; j < w; ++j) out[j] = sw_widen(row[j]);
}

}  // namespace

bool sw_wide_active() { return g_wide_cur != nullptr; }

RasterTarget sw_wide_target() {
  const int s = g_scale;
  return RasterTarget{g_wide_cur, surf_w(),         surf_h(),
                      s,          0,                g_clip_y1 * s,
                      surf_w() - 1, g_clip_y2 * s + s - 1};
}

int sw_wide_shift() { return shift(); }

bool sw_wide_triangle(int x0, int y0, int x1, int y1, int x2, int y2, SwWideXY* out) {
  if (!g_wide_cur) return false;
  const int s = g_scale, d = shift();
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  out->frame = PlaneFrame{};
  out->frame.scale = s;
  out->frame.shift = d * s;
  if (g_precise_valid) {
    for (int i = 0; i < 3; ++i) {
      out->x[i] = sw_precise_scaled(g_precise_x16[i], s) + d * s;
      out->y[i] = sw_precise_scaled(g_precise_y16[i], s);
    }
    return true;
  }
  const WideBackdrop b = backdrop_stretch(xs, 3);
  out->frame.stretch = b;
  for (int i = 0; i < 3; ++i) {
    out->x[i] = (wide_backdrop_x(b, static_cast<float>(xs[i])) + d) * s;
    out->y[i] = ys[i] * s;
  }
  return true;
}

void sw_wide_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  if (!g_wide_cur) return;
  const int64_t s = g_scale;
  const int i = inner_w();
  // A rectangle spanning the whole framebuffer (the game clearing its
  // background) covers the whole surface.
  if (x <= g_wide_cur_base && i > 0 && int64_t{x} + w - g_wide_cur_base >= i) {
    raster_flat_rect(sw_wide_target(), 0, y * s, surf_w(), h * s, colour);
    return;
  }
  const int xs[2] = {x, static_cast<int>(int64_t{x} + w)};
  const WideBackdrop b = backdrop_stretch(xs, 2);
  int64_t sx, sw;
  rect_columns(x, w, b, &sx, &sw);
  raster_flat_rect(sw_wide_target(), sx * s, y * s, sw * s, h * s, colour);
}

void sw_wide_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                           uint16_t clut_x, uint16_t clut_y, uint16_t texpage, bool span_given) {
  if (!g_wide_cur) return;
  const int64_t s = g_scale;
  const int xs[2] = {x, static_cast<int>(int64_t{x} + w)};
  const WideBackdrop b = backdrop_stretch(xs, 2);
  int64_t sx, sw;
  rect_columns(x, w, b, &sx, &sw);
  if (b.gate != 0 && !g_texture_filter) {
    if (sw * s <= 0 || h * s <= 0) return;
    PlaneFrame f;
    f.scale = static_cast<int>(s);
    f.shift = shift() * static_cast<int>(s);
    f.stretch = b;
    raster_textured_rect_stretched(sw_wide_target(), f, sx * s, y * s, sw * s, h * s, x, y, w, h,
                                   u0, v0, u1, v1, clut_x, clut_y, texpage);
  } else if (b.gate != 0 || span_given) {
    if (sw * s <= 0 || h * s <= 0) return;
    raster_textured_rect_scaled(sw_wide_target(), sx * s, y * s, sw * s, h * s, u0, v0, u1, v1,
                                clut_x, clut_y, texpage);
  } else {
    raster_textured_rect(sw_wide_target(), sx * s, y * s, sw * s, h * s, u0, v0, clut_x, clut_y,
                         texpage);
  }
}

void sw_wide_free_all() {
  for (int i = 0; i < kSlots; ++i) {
    std::free(g_wide_surf[i]);
    g_wide_surf[i] = nullptr;
    g_wide_base[i] = -1;
  }
  g_wide_cur = nullptr;
}

void sw_wide_configure(int width, int margin) {
  if (width <= 0) {
    sw_wide_free_all();
    g_wide_w = 0;
    g_wide_off = 0;
    return;
  }
  if (width != g_wide_w) sw_wide_free_all();
  g_wide_w = width;
  g_wide_off = margin;
}

void sw_wide_set_target(int base_x) {
  g_wide_cur_base = base_x;
  g_wide_cur = wide_surf_for(base_x);
}

void sw_wide_disable_target() { g_wide_cur = nullptr; }

void sw_wide_clear(int base_x, int y, int h, uint16_t colour) {
  uint16_t* surf = wide_surf_for(base_x);
  int r0, r1;
  if (!surf || !surface_rows(y, h, &r0, &r1)) return;
  fill_columns(surf, r0, r1, 0, surf_w(), colour);
}

void sw_wide_clear_margins(int base_x, int y, int h, uint16_t colour, int sides) {
  uint16_t* surf = wide_surf_for(base_x);
  int r0, r1;
  if (!surf || !surface_rows(y, h, &r0, &r1)) return;
  const int m = g_wide_off * g_scale, W = surf_w();
  if (m <= 0 || 2 * m >= W) return;
  if (sides & 1) fill_columns(surf, r0, r1, 0, m, colour);
  if (sides & 2) fill_columns(surf, r0, r1, W - m, W, colour);
}

int sw_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h) {
  const int slot = slot_of(base_x);
  const int64_t rows = int64_t{h} * g_scale;
  if (slot < 0 || g_wide_w <= 0 || rows <= 0) return 0;
  const int W = surf_w(), H = surf_h();
  for (int64_t r = 0; r < rows; ++r) {
    // Rows above and below the surface repeat its first and last row.
    const int64_t src = std::clamp<int64_t>(int64_t{y} * g_scale + r, 0, H - 1);
    uint32_t* o = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(out) + r * pitch);
    convert_row(o, g_wide_surf[slot] + src * W, W);
  }
  return static_cast<int>(rows * W);
}

int sw_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int base_x) {
  const int slot = slot_of(base_x);
  if (slot < 0 || g_wide_w <= 0) return 0;
  const int W = surf_w(), H = surf_h();
  if (int64_t{capacity} < int64_t{W} * H) return 0;
  for (int r = 0; r < H; ++r)
    convert_row(out + static_cast<size_t>(r) * W, g_wide_surf[slot] + static_cast<size_t>(r) * W, W);
  if (out_w) *out_w = W;
  if (out_h) *out_h = H;
  return W * H;
}

int sw_wide_width() { return g_wide_w; }

void sw_wide_emit_tile(int top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y,
                       uint16_t texpage, uint32_t colour, int semi, int mode, int raw) {
  if (!g_wide_cur) return;
  sw_set_color_modulation(static_cast<int>(colour & 0xF8), static_cast<int>((colour >> 8) & 0xF8),
                          static_cast<int>((colour >> 16) & 0xF8), raw != 0);
  sw_set_semi_transparency(semi != 0, mode & 3);
  const int64_t s = g_scale;
  RasterTarget t = sw_wide_target();
  t.clip_y1 = static_cast<int>(int64_t{top} * s);
  t.clip_y2 = static_cast<int>((int64_t{top} + 240) * s - 1);
  raster_textured_rect(t, (int64_t{x} + shift()) * s, y * s, 16 * s, 16 * s, u, v, clut_x, clut_y,
                       texpage);
}
