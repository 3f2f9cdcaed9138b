// GP0 primitive executors: triangles, quads (split into two triangles or
// recognised as rectangles), lines and rectangles, with the size limits, the
// drawing-area test, the drawing offset, the widescreen transforms and the
// precise-vertex and perspective preparation of every triangle.
#include "gpu/gpu_prim.h"

#include <algorithm>
#include <cstdlib>

#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_mode.h"
#include "gpu/ws_ui_group.h"
#include "gpu/ws_viewport.h"

static uint32_t s_texture_correction_enabled = 0;
// Texture correction: calls, applied, disabled, no source, no depth.
static uint64_t s_texcorr[5];

// ---- command decoding ------------------------------------------------------

static inline uint32_t cmd_word(int i) { return gp0_cmd_buf[i]; }
static inline int cmd_semi(void) { return (int)((gp0_cmd_buf[0] >> 25) & 1); }
static inline int cmd_raw(void) { return (int)((gp0_cmd_buf[0] >> 24) & 1); }

static void set_semi(void) { gr_set_semi_transparency(cmd_semi(), (int)semi_transparency); }

static void set_modulation(void) {
  const uint32_t c = gp0_cmd_buf[0];
  gr_set_color_modulation((int)(c & 0xFF), (int)((c >> 8) & 0xFF), (int)((c >> 16) & 0xFF),
                          cmd_raw());
}

static inline uint16_t clut_x(uint32_t t0) { return (uint16_t)(((t0 >> 16) & 0x3F) * 16); }
static inline uint16_t clut_y(uint32_t t0) { return (uint16_t)((t0 >> 22) & 0x1FF); }
static inline int tex_u(uint32_t t) { return (int)(t & 0xFF); }
static inline int tex_v(uint32_t t) { return (int)((t >> 8) & 0xFF); }

// A polygon's page attribute (bits 16-24 of its second texture word) becomes
// the draw mode GPUSTAT reports, even when the polygon is then dropped.
static void take_page_attribute(uint32_t t1) {
  const uint32_t p = (t1 >> 16) & 0x1FF;
  texpage_x = p & 0xF;
  texpage_y = (p >> 4) & 1;
  semi_transparency = (p >> 5) & 3;
  texpage_colors = (p >> 7) & 3;
}

int gp0_polygon_vertex_words(uint8_t opcode, int32_t idx[4]) {
  const int32_t stride = 1 + ((opcode & 0x10) ? 1 : 0) + ((opcode & 0x04) ? 1 : 0);
  for (int i = 0; i < 4; i++) idx[i] = 1 + i * stride;
  return (opcode & 0x08) ? 4 : 3;
}

// ---- geometry helpers ------------------------------------------------------

// Wide presentation: the gate lets the frame be widened.
static inline bool wide_presentation(void) { return !gpu_ws_present_native_43(); }
static inline bool native_wide_now(void) { return ws_mode == 2 && wide_presentation(); }

// Raw vertices over 1023 columns or 511 rows are not drawn.
static bool within_size_limit(const int32_t* xs, const int32_t* ys, int a, int b, int c) {
  const int32_t x0 = std::min(xs[a], std::min(xs[b], xs[c]));
  const int32_t x1 = std::max(xs[a], std::max(xs[b], xs[c]));
  const int32_t y0 = std::min(ys[a], std::min(ys[b], ys[c]));
  const int32_t y1 = std::max(ys[a], std::max(ys[b], ys[c]));
  return x1 - x0 <= 1023 && y1 - y0 <= 511;
}

static void add_offset(int32_t* xs, int32_t* ys, int n) {
  for (int i = 0; i < n; i++) {
    xs[i] += draw_offset_x;
    ys[i] += draw_offset_y;
  }
}

// Native-wide HUD shift of n x values by the element's x range.
static void hud_shift_xs(int32_t* xs, int n) {
  if (!native_wide_now()) return;
  int32_t lo = xs[0], hi = xs[0];
  for (int i = 1; i < n; i++) {
    lo = std::min(lo, xs[i]);
    hi = std::max(hi, xs[i]);
  }
  const int32_t shift = ws_nw_hud_shift(lo, hi - lo);
  for (int i = 0; i < n; i++) xs[i] += shift;
}

void ws_nw_hud_shift_vertices(int32_t* xs) { hud_shift_xs(xs, 3); }

// x narrowed about anchor a by the squash ratio, rounding half away from a.
static int32_t squash_about(int32_t x, int32_t a) {
  const int32_t d = x - a;
  const int32_t half = d >= 0 ? ws_xden / 2 : -(ws_xden / 2);
  return a + (ws_xnum * d + half) / ws_xden;
}

static int32_t squash_width(int32_t w) { return std::max(1, (ws_xden / 2 + w * ws_xnum) / ws_xden); }

static int32_t visible_lines(void) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info.lines ? (int32_t)info.lines : 240;
}

// Rectangles: outside when wholly left, right, above or below the draw area.
static bool rect_outside(int32_t x, int32_t y, int32_t w, int32_t h) {
  int32_t left, right;
  draw_area_host_x_bounds(&left, &right);
  return left >= x + w || right < x || (int32_t)draw_area_top >= y + h ||
         (int32_t)draw_area_bottom < y;
}

// ---- precise vertices and perspective -------------------------------------

void prepare_precise_triangle(int32_t i0, int32_t i1, int32_t i2, const int32_t xs[3],
                              const int32_t ys[3]) {
  gr_set_perspective_triangle(0, 0, 0, 0);
  if (!g_gpu_machine_ports.geometry_correction_enabled()) {
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    return;
  }
  const int32_t idx[3] = {i0, i1, i2};
  int32_t px[3], py[3];
  bool any = false;
  for (int k = 0; k < 3; k++) {
    const uint32_t word = gp0_cmd_buf[idx[k]];
    const int32_t rx = gpu_vertex_x(word), ry = gpu_vertex_y(word);
    const uint32_t source =
        gp0_cmd_source_addr == 0xFFFFFFFFu ? 0xFFFFFFFFu : gp0_cmd_source_addr + 4u * (uint32_t)idx[k];
    int32_t fx, fy;
    int16_t depth;
    if (g_gpu_machine_ports.precise_vertex(source, word, rx, ry, &fx, &fy, &depth)) {
      any = true;
    } else {
      fx = (int32_t)((uint32_t)rx << 16);
      fy = (int32_t)((uint32_t)ry << 16);
    }
    // The offset and widescreen shifts carry over to the fraction-exact position.
    px[k] = (int32_t)((uint32_t)(xs[k] - rx) << 16) + fx;
    py[k] = (int32_t)((uint32_t)(ys[k] - ry) << 16) + fy;
  }
  if (any) gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
  else gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

void prepare_texture_triangle(int32_t i0, int32_t i1, int32_t i2) {
  gr_set_perspective_triangle(0, 0, 0, 0);
  s_texcorr[0]++;
  if (!s_texture_correction_enabled) {
    s_texcorr[2]++;
    return;
  }
  if (gp0_cmd_source_addr == 0xFFFFFFFFu) {
    s_texcorr[3]++;
    return;
  }
  const int32_t idx[3] = {i0, i1, i2};
  float w[3];
  for (int k = 0; k < 3; k++) {
    uint16_t z = 0;
    const uint32_t addr = (gp0_cmd_source_addr + 4u * (uint32_t)idx[k]) & 0x1FFFFCu;
    if (!g_gpu_machine_ports.precision_load_word(addr, gp0_cmd_buf[idx[k]], nullptr, nullptr, &z) || z == 0) {
      s_texcorr[4]++;
      return;
    }
    w[k] = 1.0f / (float)z;
  }
  const float m = std::max(w[0], std::max(w[1], w[2]));
  gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
  s_texcorr[1]++;
}

void gpu_texture_correction_set(int32_t on) {
  s_texture_correction_enabled = on != 0;
  gpu_pgxp_rederive_enable();
}

void gpu_pgxp_rederive_enable(void) {
  if (s_texture_correction_enabled) g_gpu_machine_ports.precision_set_enabled(1);
  else g_gpu_machine_ports.precision_set_enabled(g_gpu_machine_ports.geometry_correction_enabled() || ws_precise_nclip_cfg ? 1 : 0);
}

int gpu_texture_correction_enabled(void) { return (int)s_texture_correction_enabled; }
int gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t* calls, uint64_t* applied, uint64_t* disabled,
                                  uint64_t* no_source, uint64_t* no_depth) {
  uint64_t* out[5] = {calls, applied, disabled, no_source, no_depth};
  for (int i = 0; i < 5; i++)
    if (out[i]) *out[i] = s_texcorr[i];
}

// ---- polygons --------------------------------------------------------------

// One triangle of polygon op from its vertices a, b, c (0-3): the precise and
// texture preparation, then the draw operation of the kind.
static void draw_polygon_triangle(uint8_t op, const int32_t idx[4], int a, int b, int c,
                                  const int32_t* xs, const int32_t* ys) {
  const bool shaded = op & 0x10, textured = op & 0x04;
  const int32_t sx[3] = {xs[a], xs[b], xs[c]}, sy[3] = {ys[a], ys[b], ys[c]};
  prepare_precise_triangle(idx[a], idx[b], idx[c], sx, sy);
  if (textured) prepare_texture_triangle(idx[a], idx[b], idx[c]);

  if (!textured) {
    if (shaded) {
      gr_draw_gouraud_triangle(sx[0], sy[0], cmd_word(idx[a] - 1) & 0xFFFFFF, sx[1], sy[1],
                               cmd_word(idx[b] - 1) & 0xFFFFFF, sx[2], sy[2],
                               cmd_word(idx[c] - 1) & 0xFFFFFF);
    } else {
      gr_draw_flat_triangle(sx[0], sy[0], sx[1], sy[1], sx[2], sy[2], gpu_colour15(cmd_word(0)));
    }
    return;
  }
  const uint32_t t0 = cmd_word(idx[0] + 1);
  const uint16_t page = (uint16_t)((cmd_word(idx[1] + 1) >> 16) & 0x1FF);
  const uint32_t ta = cmd_word(idx[a] + 1), tb = cmd_word(idx[b] + 1), tc = cmd_word(idx[c] + 1);
  if (shaded) {
    gr_draw_shaded_textured_triangle(sx[0], sy[0], tex_u(ta), tex_v(ta), cmd_word(idx[a] - 1) & 0xFFFFFF,
                                     sx[1], sy[1], tex_u(tb), tex_v(tb), cmd_word(idx[b] - 1) & 0xFFFFFF,
                                     sx[2], sy[2], tex_u(tc), tex_v(tc), cmd_word(idx[c] - 1) & 0xFFFFFF,
                                     clut_x(t0), clut_y(t0), page, cmd_raw());
  } else {
    gr_draw_textured_triangle(sx[0], sy[0], tex_u(ta), tex_v(ta), sx[1], sy[1], tex_u(tb), tex_v(tb),
                              sx[2], sy[2], tex_u(tc), tex_v(tc), clut_x(t0), clut_y(t0), page);
  }
}

// A polygon's vertex word indices and raw vertices; a textured polygon first
// takes its page attribute into the draw mode.
static void decode_polygon(uint8_t op, int32_t idx[4], int32_t* xs, int32_t* ys) {
  const int n = gp0_polygon_vertex_words(op, idx);
  if (op & 0x04) take_page_attribute(cmd_word(idx[1] + 1));
  for (int i = 0; i < n; i++) {
    xs[i] = gpu_vertex_x(cmd_word(idx[i]));
    ys[i] = gpu_vertex_y(cmd_word(idx[i]));
  }
}

static void exec_triangle(uint8_t op) {
  const bool shaded = op & 0x10, textured = op & 0x04;
  int32_t idx[4], xs[3], ys[3];
  decode_polygon(op, idx, xs, ys);
  if (!within_size_limit(xs, ys, 0, 1, 2)) return;
  if (!ws_anchor_addr) ws_nw_hud_shift_vertices(xs);
  add_offset(xs, ys, 3);
  if (draw_area_out_bbox(xs, ys)) return;
  if (textured && !shaded) set_modulation();
  set_semi();
  draw_polygon_triangle(op, idx, 0, 1, 2, xs, ys);
}

// A flat quad in the standard corner order that covers the whole display is
// one rectangle, drawn without the drawing-area test.
static bool draw_full_display_quad(int32_t* xs, int32_t* ys) {
  if (!(xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3])) return false;
  if (!(xs[0] < xs[1] && ys[0] < ys[2])) return false;
  if (!(xs[0] <= 0 && xs[1] >= ws_disp_w() && ys[0] <= 0 && ys[2] >= visible_lines())) return false;
  int32_t x = xs[0] + draw_offset_x, w = xs[1] - xs[0];
  if (native_wide_now()) {
    const int32_t o = ws_nw_offset();
    int32_t vx = 0, half = 0;
    const bool viewport = ws_local_viewport_layout(&vx, &half, nullptr, nullptr) != 0;
    if (o > 0 && (!viewport || (xs[0] <= vx && xs[1] >= vx + half))) {
      x -= o;
      w += 2 * o;
    }
  }
  set_semi();
  gr_draw_flat_rect(x, ys[0] + draw_offset_y, w, ys[2] - ys[0], gpu_colour15(cmd_word(0)));
  return true;
}

// A textured quad whose corners and texture coordinates form matching
// rectangles is one sprite; false when it is not one.
static bool draw_quad_as_sprite(const int32_t idx[4], const int32_t* xs, const int32_t* ys) {
  int u[4], v[4];
  for (int i = 0; i < 4; i++) {
    u[i] = tex_u(cmd_word(idx[i] + 1));
    v[i] = tex_v(cmd_word(idx[i] + 1));
  }
  if (!(xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3])) return false;
  if (!(u[0] == u[2] && u[1] == u[3] && v[0] == v[1] && v[2] == v[3])) return false;
  const int32_t w = std::abs(xs[1] - xs[0]), h = std::abs(ys[2] - ys[0]);
  if (w == 0 || h == 0) return false;
  const bool left_first = xs[0] < xs[1], top_first = ys[0] < ys[2];
  const int lu = left_first ? u[0] : u[1], ru = left_first ? u[1] : u[0];
  const int tv = top_first ? v[0] : v[2], bv = top_first ? v[2] : v[0];
  const int32_t x = std::min(xs[0], xs[1]), y = std::min(ys[0], ys[2]);
  const uint32_t t0 = cmd_word(idx[0] + 1);
  const uint16_t page = (uint16_t)((cmd_word(idx[1] + 1) >> 16) & 0x1FF);
  if (ru - lu == w && bv - tv == h)
    gr_draw_textured_rect(x, y, w, h, lu, tv, clut_x(t0), clut_y(t0), page);
  else
    gr_draw_textured_rect_scaled(x, y, w, h, lu, tv, ru, bv, clut_x(t0), clut_y(t0), page);
  return true;
}

// Quads: triangle A (v0, v1, v2) then triangle B (v2, v1, v3), each kept only
// within the size limit, unless the quad is drawn as one rectangle.
static void exec_quad(uint8_t op) {
  const bool shaded = op & 0x10, textured = op & 0x04;
  int32_t idx[4], xs[4], ys[4];
  decode_polygon(op, idx, xs, ys);
  const bool draw_a = within_size_limit(xs, ys, 0, 1, 2);
  const bool draw_b = within_size_limit(xs, ys, 2, 1, 3);
  if (!draw_a && !draw_b) return;
  if (!shaded && !textured && draw_full_display_quad(xs, ys)) return;

  int32_t anchor;
  if (textured && !shaded && ws_tagged_anchor(&anchor))
    for (int i = 0; i < 4; i++) xs[i] = squash_about(xs[i], anchor);
  if (textured) ws_auto_ui_transform_quad(xs, ys);
  if (!(shaded && textured) && ws_nw_backdrop && native_wide_now()) ws_nw_backdrop_stretch_quad(xs, ys);
  if (!ws_anchor_addr) hud_shift_xs(xs, 4);

  add_offset(xs, ys, 4);
  if (draw_area_out_points(xs, ys, 4)) return;

  if (textured && !shaded) {
    set_modulation();
    set_semi();
    if (draw_quad_as_sprite(idx, xs, ys)) return;
  } else if (!textured && !shaded) {
    set_semi();
    if (cmd_semi() && ws_axis_aligned_quad(xs, ys)) {
      const int32_t x0 = std::min(std::min(xs[0], xs[1]), std::min(xs[2], xs[3]));
      const int32_t x1 = std::max(std::max(xs[0], xs[1]), std::max(xs[2], xs[3]));
      const int32_t y0 = std::min(std::min(ys[0], ys[1]), std::min(ys[2], ys[3]));
      const int32_t y1 = std::max(std::max(ys[0], ys[1]), std::max(ys[2], ys[3]));
      gr_draw_flat_rect(x0, y0, x1 - x0, y1 - y0, gpu_colour15(cmd_word(0)));
      return;
    }
  } else if (shaded && !textured) {
    const uint32_t colours[4] = {cmd_word(0) & 0xFFFFFF, cmd_word(2) & 0xFFFFFF,
                                 cmd_word(4) & 0xFFFFFF, cmd_word(6) & 0xFFFFFF};
    gpu_diag_shaded_quad(xs, ys, colours);
    set_semi();
  } else {
    set_semi();
  }
  if (draw_a) draw_polygon_triangle(op, idx, 0, 1, 2, xs, ys);
  if (draw_b) draw_polygon_triangle(op, idx, 2, 1, 3, xs, ys);
}

void gp0_exec_mono_quad(void) { exec_quad(0x28); }
void gp0_exec_textured_quad(void) { exec_quad(0x2C); }
void gp0_exec_shaded_quad(void) { exec_quad(0x38); }
void gp0_exec_shaded_textured_quad(void) { exec_quad(0x3C); }

// ---- lines -----------------------------------------------------------------

static void exec_line(uint8_t op) {
  const bool shaded = op & 0x10;
  const int i1 = shaded ? 3 : 2;
  int32_t xs[2] = {gpu_vertex_x(cmd_word(1)), gpu_vertex_x(cmd_word(i1))};
  int32_t ys[2] = {gpu_vertex_y(cmd_word(1)), gpu_vertex_y(cmd_word(i1))};
  if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
  if (!ws_anchor_addr) hud_shift_xs(xs, 2);
  add_offset(xs, ys, 2);
  if (draw_area_out_points(xs, ys, 2)) return;
  set_semi();
  if (shaded)
    gr_draw_shaded_line(xs[0], ys[0], cmd_word(0) & 0xFFFFFF, xs[1], ys[1], cmd_word(2) & 0xFFFFFF);
  else
    gr_draw_line(xs[0], ys[0], xs[1], ys[1], gpu_colour15(cmd_word(0)));
}

// ---- rectangles ------------------------------------------------------------

// 0x60-0x63: size from a word, 1023 wide when any of bits 10-15 is set.
static void exec_flat_rect(void) {
  const uint32_t s = cmd_word(2);
  int32_t x = gpu_vertex_x(cmd_word(1)), y = gpu_vertex_y(cmd_word(1));
  int32_t w = (s & 0xFC00) ? 1023 : (int32_t)(s & 0xFFFF);
  const int32_t h = s > 0x1FFFFFF ? 511 : (int32_t)(s >> 16);
  if (w < 1 || h == 0) return;
  if (native_wide_now()) {
    const int32_t dx = ws_disp_x();
    if (x <= dx && x + w >= dx + ws_disp_w() && y <= 0 && y + h >= visible_lines()) {
      const int32_t o = ws_nw_offset();
      x -= o;
      w += 2 * o;
    }
  }
  if (ws_xnum != ws_xden) ws_auto_ui_transform_rect(&x, y, &w, h);
  if (native_wide_now()) x += ws_nw_hud_shift(x, w);
  x += draw_offset_x;
  y += draw_offset_y;
  if (rect_outside(x, y, w, h)) return;
  set_semi();
  gr_draw_flat_rect(x, y, w, h, gpu_colour15(cmd_word(0)));
}

// 0x64-0x67: the page comes from the current draw mode.
void gp0_exec_textured_rect(void) {
  const uint32_t t = cmd_word(2), s = cmd_word(3);
  int32_t x = gpu_vertex_x(cmd_word(1)), y = gpu_vertex_y(cmd_word(1));
  const int32_t w = (int32_t)(s & 0x3FF), h = (int32_t)((s >> 16) & 0x1FF);
  if (w == 0 || h == 0) return;
  int32_t drawn_w = w;
  if (ws_xnum != ws_xden && wide_presentation()) {
    int32_t anchor;
    if (ws_tagged_anchor(&anchor)) {
      x = squash_about(x, anchor);
      drawn_w = squash_width(w);
    } else if (!ws_auto_ui_transform_rect(&x, y, &drawn_w, h) && ws_hud_sprt) {
      const int32_t squashed = ws_hud_sprite_squash(&x, w);
      if (squashed) drawn_w = squashed;
    }
  }
  if (native_wide_now()) x += ws_nw_hud_shift(x, drawn_w);
  x += draw_offset_x;
  y += draw_offset_y;
  if (rect_outside(x, y, drawn_w, h)) return;
  set_modulation();
  set_semi();
  const int u = tex_u(t), v = tex_v(t);
  if (drawn_w != w)
    gr_draw_textured_rect_scaled(x, y, drawn_w, h, u, v, u + w, v + h, clut_x(t), clut_y(t),
                                 gpu_draw_mode_texpage());
  else
    gr_draw_textured_rect(x, y, w, h, u, v, clut_x(t), clut_y(t), gpu_draw_mode_texpage());
}

// 0x68-0x7F: 1 x 1 dots, 8 x 8 and 16 x 16 sprites.
static void exec_fixed_rect(uint8_t op) {
  static const int32_t kSize[4] = {0, 1, 8, 16};
  const int32_t n = kSize[(op >> 3) & 3];
  const bool textured = op & 0x04;
  int32_t x = gpu_vertex_x(cmd_word(1)), y = gpu_vertex_y(cmd_word(1));
  int32_t w = n;
  if (n > 1) {
    if (ws_xnum != ws_xden && wide_presentation()) {
      const int32_t squashed = ws_sprt_fixed_transform(&x, y, n);
      if (squashed != 0 && squashed != n) w = squashed;
    }
    if (w < 1) return;
    if (native_wide_now()) x += ws_nw_hud_shift(x, w);
  }
  x += draw_offset_x;
  y += draw_offset_y;
  if (n == 1) {
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    if (!textured && !(left <= x && x <= right && (int32_t)draw_area_top <= y &&
                       y <= (int32_t)draw_area_bottom))
      return;
  } else if (textured || n == 8) {
    if (rect_outside(x, y, w, n)) return;
  }
  if (!textured) {
    set_semi();
    gr_draw_flat_rect(x, y, w, n, gpu_colour15(cmd_word(0)));
    return;
  }
  const uint32_t t = cmd_word(2);
  const int u = tex_u(t), v = tex_v(t);
  set_modulation();
  set_semi();
  if (w != n)
    gr_draw_textured_rect_scaled(x, y, w, n, u, v, u + n, v + n, clut_x(t), clut_y(t),
                                 gpu_draw_mode_texpage());
  else
    gr_draw_textured_rect(x, y, n, n, u, v, clut_x(t), clut_y(t), gpu_draw_mode_texpage());
}

void gp0_exec_draw(uint8_t op) {
  if (op < 0x40) {
    if (op & 0x08) exec_quad(op);
    else exec_triangle(op);
  } else if (op < 0x60) {
    exec_line(op);  // polylines never arrive here
  } else if (op < 0x64) {
    exec_flat_rect();
  } else if (op < 0x68) {
    gp0_exec_textured_rect();
  } else {
    exec_fixed_rect(op);
  }
}
