// The present paths of the OpenGL presenter: VRAM rectangle, wide surface,
// CPU picture, blank frame and the held frame; unchanged frames are skipped
// by comparing the source with the last one and testing 16 x 16 tiles.
#include "gpu/gpu_gl_present.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "gpu/gpu_gl_internal.h"

GlPresentHostHooks g_gl_present_host = {};

void latency_mark(int stage) {
  if (g_gl_present_host.latency_mark) g_gl_present_host.latency_mark(stage);
}

namespace {

int osd_needs_present() {
  return g_gl_present_host.osd_needs_present ? g_gl_present_host.osd_needs_present() : 0;
}

int vsync_owns_cadence() {
  return g_gl_present_host.vsync_owns_cadence ? g_gl_present_host.vsync_owns_cadence() : 0;
}

bool interp_running() { return g_gl.interp_enabled && !g_gl.interp_suspended; }

// Inclusive VRAM rectangle of a display rectangle; false when empty. The
// display wraps past column 1023 to column 0, so x1 may reach 2046; rows
// are clipped.
bool clip_to_vram(int x, int y, int w, int h, int* x0, int* y0, int* x1, int* y1) {
  *x0 = std::max(x, 0);
  *y0 = std::max(y, 0);
  *x1 = std::min(x + w - 1, *x0 + 1023);
  *y1 = std::min(y + h - 1, 511);
  return *x0 <= 1023 && *x1 >= *x0 && *y1 >= *y0;
}

uint64_t tile_columns(int x0, int x1) {
  if (x1 > 1023) return tile_columns(x0, 1023) | tile_columns(0, x1 - 1024);
  const int c0 = x0 >> 4, c1 = x1 >> 4;
  const int n = c1 - c0 + 1;
  const uint64_t bits = n >= 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1);
  return bits << c0;
}

bool tiles_dirty(int x0, int y0, int x1, int y1) {
  const uint64_t cols = tile_columns(x0, x1);
  for (int r = y0 >> 4; r <= (y1 >> 4); ++r)
    if (g_gl.present_dirty[r] & cols) return true;
  return false;
}

void tiles_clear(int x0, int y0, int x1, int y1) {
  const uint64_t cols = tile_columns(x0, x1);
  for (int r = y0 >> 4; r <= (y1 >> 4); ++r) g_gl.present_dirty[r] &= ~cols;
}

// Tile rows of a line range clipped to VRAM; false when empty.
bool tile_rows(int y, int h, int* r0, int* r1) {
  const int y0 = std::max(y, 0), y1 = std::min(y + h - 1, 511);
  if (y1 < y0) return false;
  *r0 = y0 >> 4;
  *r1 = y1 >> 4;
  return true;
}

void count_forced_present() {
  if (g_gl.force_present_remaining > 0) --g_gl.force_present_remaining;
}

bool covers(const GlLetterbox& lb, int W, int H) {
  return lb.x == 0 && lb.y == 0 && lb.w == W && lb.h == H;
}

// Swap with the latency marks around it; counts the swap.
void swap_counted() {
  latency_mark(2);
  gl_swap_with_osd();
  latency_mark(3);
  ++g_gl.probe_swap;
}

}  // namespace

void gl_drawable_size(int* w, int* h) {
  *w = 0;
  *h = 0;
  if (g_gl.win) SDL_GL_GetDrawableSize(g_gl.win, w, h);
}

void present_begin_window(int W, int H) {
  glf.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, W, H);
}

void present_clear_black() {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

GlLetterbox gl_present_letterbox(int W, int H, int num, int den) {
  GlLetterbox lb{};
  if (num <= 0 || den <= 0) num = 4, den = 3;
  const int th = static_cast<int>(static_cast<int64_t>(W) * den / num);
  if (H < th) {
    lb.w = static_cast<int>(static_cast<int64_t>(H) * num / den);
    lb.h = H;
    lb.x = (W - lb.w) / 2;
    lb.y = 0;
  } else {
    lb.w = W;
    lb.h = th;
    lb.x = 0;
    lb.y = (H - th) / 2;
  }
  return lb;
}

// --- Hold ---------------------------------------------------------------------

void hold_ensure_tex(int w, int h) {
  if (!g_gl.hold_tex) glGenTextures(1, &g_gl.hold_tex);
  if (!g_gl.hold_fbo) glf.GenFramebuffers(1, &g_gl.hold_fbo);
  if (w == g_gl.hold_w && h == g_gl.hold_h) return;
  glBindTexture(GL_TEXTURE_2D, g_gl.hold_tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.hold_fbo);
  glf.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_gl.hold_tex, 0);
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
  g_gl.hold_w = w;
  g_gl.hold_h = h;
}

void hold_capture_drawable() {
  if (!g_gl.ctx) return;
  int W, H;
  gl_drawable_size(&W, &H);
  if (W <= 0 || H <= 0) return;
  hold_ensure_tex(W, H);
  glDisable(GL_SCISSOR_TEST);
  glf.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glf.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.hold_fbo);
  glf.BlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
  g_gl.hold_kind = 1;
  g_gl.hold_linear = 0;
  g_gl.hold_force_4_3 = 0;
}

int vram_columns_before_wrap(GLuint fbo, int x, int w) {
  return fbo == g_gl.hr_fbo && x + w > 1024 ? std::max(0, 1024 - x) : w;
}

void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear) {
  if (!g_gl.ctx || !fbo || w <= 0 || h <= 0) return;
  const int s = g_gl.scale;
  hold_ensure_tex(w * s, h * s);
  glDisable(GL_SCISSOR_TEST);
  glf.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glf.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.hold_fbo);
  // A VRAM rectangle past column 1023 continues at column 0.
  const int w1 = vram_columns_before_wrap(fbo, x, w);
  glf.BlitFramebuffer(x * s, y * s, (x + w1) * s, (y + h) * s, 0, 0, w1 * s, h * s,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (w1 < w)
    glf.BlitFramebuffer(0, y * s, (w - w1) * s, (y + h) * s, w1 * s, 0, w * s, h * s,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
  g_gl.hold_kind = 2;
  g_gl.hold_force_4_3 = force_4_3;
  g_gl.hold_linear = linear;
}

int gl_renderer_present_hold_last() {
  if (!g_gl.ctx || !g_gl.win || !g_gl.hold_kind || !g_gl.hold_tex) return 0;
  int W, H;
  gl_drawable_size(&W, &H);
  if (W <= 0 || H <= 0) return 0;
  present_begin_window(W, H);
  present_clear_black();
  const int tw = g_gl.hold_w, th = g_gl.hold_h;
  if (g_gl.hold_kind == 1) {
    // A window copy: keep its own aspect in a drawable of another shape.
    int vx = 0, vy = 0, vw = W, vh = H;
    const int64_t a = int64_t{tw} * H, b = int64_t{th} * W;
    if (a != b) {
      if (a < b) {
        vw = std::max<int>(1, static_cast<int>(a / th));
        vx = (W - vw) / 2;
      } else {
        vh = std::max<int>(1, static_cast<int>(b / tw));
        vy = (H - vh) / 2;
      }
    }
    present_target_quad(g_gl.hold_tex, tw, th, 0, 0, tw, th, 0, vx, vy, vw, vh, 0);
  } else {
    const GlLetterbox lb =
        g_gl.hold_force_4_3 ? gl_present_letterbox(W, H, 4, 3)
                         : gl_present_letterbox(W, H, g_gl.aspect_num, g_gl.aspect_den);
    present_target_quad(g_gl.hold_tex, tw, th, 0, 0, tw, th, g_gl.hold_linear, lb.x, lb.y, lb.w,
                        lb.h, 1);
    hold_capture_drawable();
  }
  swap_counted();
  return 1;
}

// --- VRAM present -------------------------------------------------------------

void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3) {
  if (!g_gl.ctx || !g_gl.raster_ok) return;
  gl_renderer_flush_cpu_uploads();
  int x0, y0, x1, y1;
  const bool area = clip_to_vram(x, y, w, h, &x0, &y0, &x1, &y1);

  if (g_gl.force_present_remaining < 1 && g_gl.last_present_path == 0 && x == g_gl.last_dx &&
      y == g_gl.last_dy && w == g_gl.last_dw && h == g_gl.last_dh &&
      !(area && tiles_dirty(x0, y0, x1, y1)) && !osd_needs_present() && !vsync_owns_cadence() &&
      !interp_running()) {
    ++g_gl.probe_skip;
    gl_perf_present_enter();
    return;
  }

  gl_perf_present_enter();
  int W, H;
  gl_drawable_size(&W, &H);
  const GlLetterbox lb = force_4_3 ? gl_present_letterbox(W, H, 4, 3)
                                   : gl_present_letterbox(W, H, g_gl.aspect_num, g_gl.aspect_den);
  present_begin_window(W, H);
  const bool boxed = !covers(lb, W, H);
  if (boxed) present_clear_black();

  const bool blend = interp_running() && g_gl.hr_fbo && w > 0 && h > 0;
  if (blend) {
    interp_capture(g_gl.hr_fbo, x, y, w, h, linear, force_4_3, 0);
    hold_capture_native_fbo(g_gl.hr_fbo, x, y, w, h, force_4_3, linear);
    interp_present_source_interval();
  } else {
    if (g_gl.bezel_tex && W > 0 && H > 0 && boxed) present_bezel(W, H);
    present_target_quad(g_gl.hr_tex, 1024, 512, x, y, w, h, linear, lb.x, lb.y, lb.w, lb.h, 1);
    pres_record(0, x, y, w, h, lb.x, lb.y, lb.w, lb.h);
    hold_capture_drawable();
    swap_counted();
  }
  if (area) tiles_clear(x0, y0, x1, y1);
  count_forced_present();
  g_gl.last_dx = x;
  g_gl.last_dy = y;
  g_gl.last_dw = w;
  g_gl.last_dh = h;
  g_gl.last_present_path = 0;
  if (!blend) coh_record(8, x, y, x + w - 1, y + h - 1);
}

// --- Wide present -------------------------------------------------------------

void wide_blit_center(GLuint fbo, int base) {
  const int inner = g_gl.wide_w - 2 * g_gl.wide_off;
  // A frame that stretched a backdrop has its whole picture in the wide
  // surface: the unstretched centre pasted over it would leave a seam.
  if (!g_gl.wide_fast || g_gl.bdg_applied > 0 || g_gl.wide_w <= 0 || inner <= 0) return;
  const int s = g_gl.scale;
  glDisable(GL_SCISSOR_TEST);
  glf.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
  glf.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glf.BlitFramebuffer(base * s, 0, (base + inner) * s, 512 * s, g_gl.wide_off * s, 0,
                      (g_gl.wide_off + inner) * s, 512 * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

int gl_renderer_present_wide_fbo(int base, int y, int h, int linear) {
  if (!g_gl.ctx || !g_gl.raster_ok || g_gl.wide_w <= 0) return 0;
  int slot = -1;
  for (int i = 0; i < 4; ++i)
    if (g_gl.wide_fbo[i] && g_gl.wide_base[i] == base) {
      slot = i;
      break;
    }
  if (slot < 0) return 0;
  gl_renderer_flush_cpu_uploads();
  int r0 = 0, r1 = -1;
  const bool rows = tile_rows(y, h, &r0, &r1);
  bool dirty = false;
  for (int r = r0; rows && r <= r1; ++r) dirty = dirty || g_gl.present_dirty[r] != 0;
  if (g_gl.force_present_remaining <= 0 && g_gl.last_present_path == 1 && base == g_gl.last_dx &&
      y == g_gl.last_dy && g_gl.wide_w == g_gl.last_dw && h == g_gl.last_dh && !dirty &&
      !osd_needs_present() && !vsync_owns_cadence() && !interp_running()) {
    ++g_gl.probe_skip;
    gl_perf_present_enter();
    return 1;
  }

  // Before the frame's counters are taken and reset: the blit depends on
  // whether this frame stretched a backdrop.
  wide_blit_center(g_gl.wide_fbo[slot], base);
  gl_perf_present_enter();
  int W, H;
  gl_drawable_size(&W, &H);
  const GlLetterbox lb = gl_present_letterbox(W, H, g_gl.aspect_num, g_gl.aspect_den);
  present_begin_window(W, H);
  if (!covers(lb, W, H)) present_clear_black();

  if (interp_running() && g_gl.wide_w > 0 && h > 0) {
    interp_capture(g_gl.wide_fbo[slot], 0, y, g_gl.wide_w, h, linear, 0, 1);
    hold_capture_native_fbo(g_gl.wide_fbo[slot], 0, y, g_gl.wide_w, h, 0, linear);
    interp_present_source_interval();
  } else {
    present_target_quad(g_gl.wide_tex[slot], g_gl.wide_w, 512, 0, y, g_gl.wide_w, h, linear, lb.x,
                        lb.y, lb.w, lb.h, 1);
    pres_record(1, base, y, g_gl.wide_w, h, lb.x, lb.y, lb.w, lb.h);
    hold_capture_drawable();
    swap_counted();
    coh_record(8, 0, y, g_gl.wide_w - 1, y + h - 1);
  }
  for (int r = r0; rows && r <= r1; ++r) g_gl.present_dirty[r] = 0;
  count_forced_present();
  g_gl.last_present_path = 1;
  g_gl.last_dx = base;
  g_gl.last_dy = y;
  g_gl.last_dw = g_gl.wide_w;
  g_gl.last_dh = h;
  return 1;
}

// --- CPU picture and blank -------------------------------------------------------

void gl_renderer_present(const uint32_t* pixels, int w, int h, int filtered, int force_4_3,
                         int visible_w) {
  if (!g_gl.ctx) return;
  interp_drop();
  int W, H;
  gl_drawable_size(&W, &H);
  present_begin_window(W, H);
  present_clear_black();
  GlLetterbox vp = force_4_3 ? gl_present_letterbox(W, H, 4, 3)
                             : gl_present_letterbox(W, H, g_gl.aspect_num, g_gl.aspect_den);
  if (h >= 1 && h <= 191) {
    // Short pictures keep their line height: h of 240 lines.
    const int nh = std::max(1, static_cast<int>(int64_t{h} * vp.h / 240));
    vp.y += (vp.h - nh) / 2;
    vp.h = nh;
  }
  float u = 1.0f;
  if (visible_w > 0 && visible_w < w) {
    vp.w = std::max(1, static_cast<int>(int64_t{visible_w} * vp.w / w));
    u = static_cast<float>(visible_w) / static_cast<float>(w);
  }
  int linear = 0, sharp = 0;
  if (filtered && g_gl.fmv_filter_cfg > 0) {
    linear = 1;
    sharp = g_gl.fmv_filter_cfg - 1;
  }
  glf.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.present_tex);
  if (pixels && w > 0 && h > 0) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w == g_gl.present_w && h == g_gl.present_h) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
      g_gl.present_w = w;
      g_gl.present_h = h;
    }
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);

  glViewport(vp.x, vp.y, vp.w, vp.h);
  glf.UseProgram(g_gl.present_prog);
  glf.Uniform1i(g_gl.present_uTex, 0);
  if (sharp > 0 && w >= 1 && h > 0) {
    glf.Uniform1i(g_gl.present_uSharp, sharp);
    glf.Uniform2f(g_gl.present_uTexSize, static_cast<float>(w), static_cast<float>(h));
    glf.Uniform2f(g_gl.present_uSharpScale, static_cast<float>(vp.w) / static_cast<float>(w),
                  static_cast<float>(vp.h) / static_cast<float>(h));
  } else {
    glf.Uniform1i(g_gl.present_uSharp, 0);
  }
  present_set_scanline(g_gl.present_uScanline, g_gl.present_uScanStrength, g_gl.present_uScanLines,
                       g_gl.present_uScanScale, h, h, vp.h);
  const float fw = static_cast<float>(w > 0 ? w : 1), fh = static_cast<float>(h > 0 ? h : 1);
  glf.Uniform4f(g_gl.present_uUvRect, 0.5f / fw, 0.5f / fh, u - 0.5f / fw, 1.0f - 0.5f / fh);
  glf.BindVertexArray(g_gl.present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glf.BindVertexArray(0);
  glf.UseProgram(0);

  pres_record(2, 0, 0, w, h, vp.x, vp.y, vp.w, vp.h);
  hold_capture_drawable();
  swap_counted();
  count_forced_present();
  g_gl.last_present_path = 2;
}

void gl_renderer_present_blank() {
  if (!g_gl.ctx) return;
  interp_drop();
  int W, H;
  gl_drawable_size(&W, &H);
  present_begin_window(W, H);
  present_clear_black();
  pres_record(3, 0, 0, 0, 0, 0, 0, W, H);
  hold_capture_drawable();
  swap_counted();
  count_forced_present();
  g_gl.last_present_path = 3;
}

// --- Invalidation and tile queries ---------------------------------------------

void gl_renderer_invalidate_present() {
  g_gl.last_present_path = -1;
  g_gl.force_present_remaining = 8;
  g_gl.hold_kind = 0;
  interp_drop();
  for (uint64_t& w : g_gl.present_dirty) w = ~uint64_t{0};
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
  if (!g_gl.raster_ok || w <= 0 || h <= 0) return 0;
  int x0, y0, x1, y1;
  if (!clip_to_vram(x, y, w, h, &x0, &y0, &x1, &y1)) return 0;
  return tiles_dirty(x0, y0, x1, y1) ? 1 : 0;
}

void gl_present_forget_objects() {
  g_gl.bezel_tex = 0;
  interp_drop();
  for (int i = 0; i < 4; ++i) {
    g_gl.wide_fbo[i] = g_gl.wide_tex[i] = g_gl.wide_rb[i] = 0;
    g_gl.wide_base[i] = -1;
  }
  g_gl.wide_cur = 0;
}
