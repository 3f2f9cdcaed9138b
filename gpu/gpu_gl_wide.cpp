// OpenGL wide surfaces: up to four framebuffers wider than the 4:3
// framebuffer by a margin on each side, one per framebuffer base. Every
// batch drawn into the scaled target is drawn again into the current wide
// surface, shifted so that the framebuffer's column 0 lands at the margin;
// 2D backdrops can be stretched over the margins, and under the fast centre
// batches inside the framebuffer are left out and the centre is copied from
// the scaled target before the surface is read.
//
// Every change of wide target, and every clear or configuration, first
// draws both queued batches: primitives queued before the change belong to
// the surface that was current when they were queued, as in the software
// renderer, which draws each primitive at once.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gpu/gpu_gl_wide_internal.h"
#include "gpu/gpu_wide_stretch.h"
#include "gpu/ws_hud_tags.h"

namespace {

constexpr int kSlots = 4;

// While set, flat-batch flushes skip the wide pass.
int s_wide_suppress = 0;
// Backdrop gate of the pass in progress.
int s_bd_gate = 0;

int inner_w() { return g_gl.wide_w - 2 * g_gl.wide_off; }

void free_slot(int i) {
  if (g_gl.wide_fbo[i]) glf.DeleteFramebuffers(1, &g_gl.wide_fbo[i]);
  if (g_gl.wide_tex[i]) glDeleteTextures(1, &g_gl.wide_tex[i]);
  if (g_gl.wide_rb[i]) glf.DeleteRenderbuffers(1, &g_gl.wide_rb[i]);
  g_gl.wide_fbo[i] = g_gl.wide_tex[i] = g_gl.wide_rb[i] = 0;
  g_gl.wide_base[i] = -1;
}

void wide_free_all() {
  for (int i = 0; i < kSlots; ++i) free_slot(i);
  g_gl.wide_cur = 0;
}

// Clears a rectangle of surface pixels of fbo to a 15-bit colour (the mask
// bit in alpha and the stencil), as drawn pixels hold it.
void clear_rect(GLuint fbo, int x, int y, int w, int h, uint16_t colour) {
  if (w <= 0 || h <= 0) return;
  auto ch = [](int c) { return static_cast<float>(c << 3) / 255.0f; };
  glf.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, w, h);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(ch(colour & 31), ch((colour >> 5) & 31), ch((colour >> 10) & 31),
               (colour & 0x8000) ? 1.0f : 0.0f);
  glClearStencil((colour & 0x8000) ? 1 : 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The slot framebuffer of base, created (cleared to zero) in the first free
// slot when there is none; 0 when the width is off, every slot belongs to
// another base (none is evicted), or the framebuffer cannot be assembled.
GLuint wide_fbo_for(int base) {
  if (g_gl.wide_w <= 0) return 0;
  for (int i = 0; i < kSlots; ++i)
    if (g_gl.wide_fbo[i] && g_gl.wide_base[i] == base) return g_gl.wide_fbo[i];
  for (int i = 0; i < kSlots; ++i) {
    if (g_gl.wide_fbo[i]) continue;
    const int s = g_gl.scale, w = g_gl.wide_w * s, h = 512 * s;
    bool ok = make_texture(&g_gl.wide_tex[i], GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    if (ok) {
      glf.GenRenderbuffers(1, &g_gl.wide_rb[i]);
      glf.BindRenderbuffer(GL_RENDERBUFFER, g_gl.wide_rb[i]);
      glf.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
      glf.BindRenderbuffer(GL_RENDERBUFFER, 0);
      ok = make_fbo(&g_gl.wide_fbo[i], g_gl.wide_tex[i], g_gl.wide_rb[i]) != 0;
    }
    if (!ok) {
      free_slot(i);
      return 0;
    }
    clear_rect(g_gl.wide_fbo[i], 0, 0, w, h, 0);
    g_gl.wide_base[i] = base;
    return g_gl.wide_fbo[i];
  }
  return 0;
}

int slot_of(int base) {
  for (int i = 0; i < kSlots; ++i)
    if (g_gl.wide_fbo[i] && g_gl.wide_base[i] == base) return i;
  return -1;
}

// Surface rows of the drawing area (the wide surface has no columns to clip
// by it): the scissor of every draw into a wide surface.
void scissor_area_rows() {
  const int s = g_gl.scale;
  const int y0 = std::max(g_gl.area_y1, 0);
  const int rows = std::max(g_gl.area_y2 >= 512 ? 512 - y0 : g_gl.area_y2 + 1 - y0, 0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, y0 * s, g_gl.wide_w * s, rows * s);
}

// The pass's backdrop stretch.
WideBackdrop pass_stretch() {
  if (!g_ws_bd_stretch_on) return WideBackdrop{};
  return wide_backdrop_for(s_bd_gate, g_gl.wide_w, inner_w(), g_gl.wide_cur_base);
}

// Moves the batch's vertices (n of stride floats, x first) to their
// stretched columns, as the software renderer places them, and sets the
// pass's shift and stretch for the programs, whose fragments take their
// pixel back through the stretch to sample the planes.
void wide_set_bd_scale(float* verts, int n, int stride) {
  const WideBackdrop b = pass_stretch();
  float k = 1.0f;
  if (b.gate == 2) {
    k = -b.k;
    ++g_gl.bdg_applied;
  } else if (b.gate == 1) {
    k = b.k;
    if (b.k != 1.0f) ++g_gl.bdg_applied;
  }
  if (b.gate != 0)
    for (int i = 0; i < n; ++i) {
      float* x = verts + static_cast<size_t>(i) * stride;
      *x = static_cast<float>(wide_backdrop_x(b, *x));
    }
  gl_prims_set_wide_xform(static_cast<float>(g_gl.wide_off - g_gl.wide_cur_base), k, b.c, b.edge);
}

// Whether the x positions of n vertices of stride floats lie inside the
// centre: such a batch is not drawn into the wide surface under the fast
// centre.
bool inside_centre(const float* verts, int n, int stride) {
  float mn = verts[0], mx = verts[0];
  for (int i = 1; i < n; ++i) {
    const float x = verts[static_cast<size_t>(i) * stride];
    mn = std::min(mn, x);
    mx = std::max(mx, x);
  }
  const int base = g_gl.wide_cur_base;
  return std::floor(mn) >= static_cast<float>(base) &&
         std::ceil(mx) < static_cast<float>(base + inner_w());
}

// Reads rows y0 .. y0 + rows - 1 of base's surface into out (one row every
// stride bytes) after the centre is brought up to date; false when there is
// no such surface or no buffer.
bool read_rows(int slot, int base, int y0, int rows, uint32_t* out, size_t stride) {
  const int w = g_gl.wide_w * g_gl.scale;
  uint32_t* tmp = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(w) * rows * 4));
  if (!tmp) return false;
  flush_batches();
  deliver_uploads();
  wide_blit_center(g_gl.wide_fbo[slot], base);
  glFinish();
  glf.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.wide_fbo[slot]);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, y0, w, rows, GL_BGRA, GL_UNSIGNED_BYTE, tmp);
  glf.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (int r = 0; r < rows; ++r) {
    uint32_t* o = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(out) + r * stride);
    const uint32_t* in = tmp + static_cast<size_t>(r) * w;
    for (int j = 0; j < w; ++j) o[j] = gl_shown_pixel(in[j]);
  }
  std::free(tmp);
  return true;
}

// The slot of base for a read-out, or -1.
int readable_slot(int base) {
  if (!g_gl.raster_ok || !g_gl.ctx || g_gl.wide_w <= 0) return -1;
  return slot_of(base);
}

}  // namespace

bool gl_wide_pass_begin(int gate, bool flat, float* verts, int n, int stride) {
  if (!g_gl.wide_cur || g_gl.ws_ablate == 1 || (flat && s_wide_suppress) || n <= 0) return false;
  const bool ungated = flat ? !g_ws_bd_stretch_on : gate == 0;
  // Once a backdrop is stretched no centre is copied, so every batch is drawn.
  const bool fast = g_gl.wide_fast && !g_gl.bdg_applied && !g_gl.bd_stretched_last;
  if (fast && inner_w() > 0 && ungated && inside_centre(verts, n, stride)) return false;
  s_bd_gate = gate;
  g_gl.bdg_prims += n / 3;
  if (g_gl.ws_ablate != 3) glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.wide_cur);
  scissor_area_rows();
  wide_set_bd_scale(verts, n, stride);
  if (g_gl.ws_ablate == 2) {
    gl_wide_pass_end();
    return false;
  }
  return true;
}

void gl_wide_pass_end() {
  gl_prims_end_wide_xform();
  if (g_gl.ws_ablate != 3) glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.hr_fbo);
}

int gl_wide_backdrop_gate(const int* xs, int n) {
  return wide_backdrop_gate(g_gl.wide_w, inner_w(), g_gl.wide_cur_base, xs, n);
}

int gl_wide_line_gate(const int*) {
  return g_gl.wide_w >= 1 && g_ws_bd_stretch_on && gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0;
}

bool gl_wide_full_width(int x, int w) {
  const int in = inner_w(), base = g_gl.wide_cur_base;
  return g_gl.raster_ok && g_gl.wide_cur && g_gl.ws_ablate != 1 && g_gl.wide_w > 0 && in > 0 &&
         x <= base && int64_t{x} + w - base >= in;
}

void gl_wide_full_rect(int y, int h, uint16_t colour) {
  // The rectangle's own triangles go to the scaled target only: the wide
  // surface receives it once, across its whole width.
  s_wide_suppress = 1;
  flush_batches();
  s_wide_suppress = 0;
  glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.wide_cur);
  scissor_area_rows();
  gl_prims_draw_flat_quad(0.0f, static_cast<float>(y), static_cast<float>(g_gl.wide_w),
                          static_cast<float>(y + h), colour);
  glStencilMask(0xFF);
  restore_raster_state();
}

void gl_wide_rebuild_stencil() {
  // The program reads a copy of the colour (a surface cannot be read while
  // it is drawn into), made in pieces as wide as the scratch texture.
  const int s = g_gl.scale, w = g_gl.wide_w * s, h = 512 * s, piece = 1024 * s;
  glEnable(GL_SCISSOR_TEST);
  for (int i = 0; i < kSlots; ++i) {
    if (!g_gl.wide_fbo[i]) continue;
    for (int x0 = 0; x0 < w; x0 += piece) {
      const int pw = std::min(piece, w - x0);
      glDisable(GL_SCISSOR_TEST);
      glf.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.wide_fbo[i]);
      glf.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.scratch_fbo);
      glf.BlitFramebuffer(x0, 0, x0 + pw, h, 0, 0, pw, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.wide_fbo[i]);
      glViewport(0, 0, w, h);
      glEnable(GL_SCISSOR_TEST);
      glScissor(x0, 0, pw, h);
      glClear(GL_STENCIL_BUFFER_BIT);
      glf.Uniform2i(g_gl.stencil_uOff, x0, 0);
      gl_draw_triangles(3);
    }
  }
  glDisable(GL_SCISSOR_TEST);
  glf.Uniform2i(g_gl.stencil_uOff, 0, 0);
  glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.hr_fbo);
}

void glb_wide_configure(int width, int off) {
  if (!g_gl.raster_ok) return;
  flush_batches();
  if (width <= 0) {
    wide_free_all();
    g_gl.wide_w = 0;
    g_gl.wide_off = 0;
    return;
  }
  if (width != g_gl.wide_w) wide_free_all();
  g_gl.wide_w = width;
  g_gl.wide_off = off;
}

void glb_wide_set_target(int base) {
  if (!g_gl.raster_ok) {
    g_gl.wide_cur = 0;
    return;
  }
  flush_batches();
  g_gl.wide_cur = wide_fbo_for(base);
  g_gl.wide_cur_base = base;
}

void glb_wide_disable_target() {
  flush_batches();
  g_gl.wide_cur = 0;
}

namespace {

// The slot of base (created when missing) and the surface rows of VRAM rows
// y .. y + h - 1 for a clear; 0 when there is nothing to clear.
GLuint clear_target(int base, int y, int h, int* r0, int* r1) {
  if (!g_gl.raster_ok || g_gl.ws_ablate == 1) return 0;
  flush_batches();
  const GLuint fbo = wide_fbo_for(base);
  const int64_t s = g_gl.scale;
  *r0 = static_cast<int>(std::max<int64_t>(y * s, 0));
  *r1 = static_cast<int>(std::min<int64_t>((int64_t{y} + h) * s, 512 * s));
  return *r0 < *r1 ? fbo : 0;
}

}  // namespace

void glb_wide_clear(int base, int y, int h, uint16_t colour) {
  int r0, r1;
  const GLuint fbo = clear_target(base, y, h, &r0, &r1);
  if (fbo) clear_rect(fbo, 0, r0, g_gl.wide_w * g_gl.scale, r1 - r0, colour);
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides) {
  int r0, r1;
  const GLuint fbo = clear_target(base, y, h, &r0, &r1);
  const int s = g_gl.scale, m = g_gl.wide_off * s, w = g_gl.wide_w * s;
  if (!fbo || m <= 0 || 2 * m >= w) return;
  if (sides & 1) clear_rect(fbo, 0, r0, m, r1 - r0, colour);
  if (sides & 2) clear_rect(fbo, w - m, r0, m, r1 - r0, colour);
}

int glb_render_wide_display(uint32_t* out, int stride, int base, int y, int h) {
  const int slot = readable_slot(base);
  if (slot < 0) return 0;
  const int64_t s = g_gl.scale;
  const int y0 = static_cast<int>(std::max<int64_t>(y * s, 0));
  const int rows = static_cast<int>(std::min<int64_t>(h * s, 512 * s - y0));
  if (rows <= 0 || !read_rows(slot, base, y0, rows, out, static_cast<size_t>(stride))) return 0;
  return rows * g_gl.wide_w * g_gl.scale;
}

int glb_wide_dump_full(uint32_t* out, int max_pixels, int* out_w, int* out_h, int base) {
  const int slot = readable_slot(base);
  if (slot < 0) return 0;
  const int w = g_gl.wide_w * g_gl.scale;
  int h = 512 * g_gl.scale;
  if (max_pixels > 0 && int64_t{max_pixels} < int64_t{w} * h) h = max_pixels / w;
  if (h < 1 || !read_rows(slot, base, 0, h, out, static_cast<size_t>(w) * 4)) return 0;
  if (out_w) *out_w = w;
  if (out_h) *out_h = h;
  return w * h;
}
