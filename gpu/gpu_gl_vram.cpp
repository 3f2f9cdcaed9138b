// OpenGL renderer: VRAM ownership and coherence. The CPU copy (the GPU core's
// 1024 x 512 words) and the GL images are kept in step by queued uploads, a
// lazy pack of the scaled target into the raw 16-bit texture and full
// readbacks; the coherence ring and the present-dirty tiles record changes.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/frame_count.h"
#include "core/machine_ports.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_gl_internal.h"

// Statistics switch: set, non-empty and not starting with "0".
bool perf_diag_on() {
  static const int on = [] {
    const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG");
    return v && v[0] && v[0] != '0' ? 1 : 0;
  }();
  return on != 0;
}

namespace {

GLCoherenceEntry* s_coh_ring = nullptr;

// RGBA8 of a VRAM word: channels c << 3, alpha 255 with the mask bit.
inline uint32_t word_to_rgba(uint16_t w) {
  return (uint32_t{w & 31u} << 3) | (uint32_t{(w >> 5) & 31u} << 11) |
         (uint32_t{(w >> 10) & 31u} << 19) | (w & 0x8000u ? 0xFF000000u : 0u);
}

void convert_rect(int x1, int y1, int w, int h) {
  uint32_t* out = g_gl.conv;
  for (int y = y1; y < y1 + h; ++y) {
    const uint16_t* row = g_gl.vram + static_cast<size_t>(y) * 1024 + x1;
    int x = 0;
    for (; x + 8 <= w; x += 8) {
      out[0] = word_to_rgba(row[x + 0]);
      out[1] = word_to_rgba(row[x + 1]);
      out[2] = word_to_rgba(row[x + 2]);
      out[3] = word_to_rgba(row[x + 3]);
      out[4] = word_to_rgba(row[x + 4]);
      out[5] = word_to_rgba(row[x + 5]);
      out[6] = word_to_rgba(row[x + 6]);
      out[7] = word_to_rgba(row[x + 7]);
      out += 8;
    }
    for (; x < w; ++x) *out++ = word_to_rgba(row[x]);
  }
}

uint64_t ticks() { return perf_diag_on() ? SDL_GetPerformanceCounter() : 0; }

// The band of the 24-bit display: x1, y1, x2, y2 (inclusive) in VRAM pixels.
struct Band {
  int x0, y0, b, l;
};

Band display_band() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  Band band;
  band.b = std::max(8, static_cast<int>((info.width * 3 + 1) / 2));
  band.x0 = static_cast<int>(info.x & 1023);
  band.l = std::max(1, static_cast<int>(info.lines));
  band.y0 = static_cast<int>(info.y & 511);
  return band;
}

}  // namespace

void restore_raster_state() {
  glDisable(GL_BLEND);
  glf.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glf.UseProgram(0);
  glf.BindVertexArray(0);
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Two triangles over the native rectangle (x1, y1)-(x2+1, y2+1).
void blit_quad(int x1, int y1, int x2, int y2) {
  const float l = static_cast<float>(x1), t = static_cast<float>(y1);
  const float r = static_cast<float>(x2 + 1), b = static_cast<float>(y2 + 1);
  const float v[12] = {l, t, r, t, l, b, r, t, l, b, r, b};
  glf.BindBuffer(GL_ARRAY_BUFFER, g_gl.blit_vbo);
  glf.BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
  glf.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl_draw_triangles(6);
}

namespace {

// A fill is recorded unwrapped from its start inside VRAM; the parts past
// column 1023 and row 511 continue at column and row 0.
void mark_fill_tiles(int x1, int y1, int x2, int y2) {
  if (x2 > 1023 && x1 <= 1023) {
    mark_fill_tiles(x1, y1, 1023, y2);
    mark_fill_tiles(0, y1, std::min(x2 - 1024, 1023), y2);
  } else if (y2 > 511 && y1 <= 511) {
    mark_fill_tiles(x1, y1, x2, 511);
    mark_fill_tiles(x1, 0, x2, std::min(y2 - 512, 511));
  } else {
    mark_present_tiles(x1, y1, x2, y2);
  }
}

}  // namespace

void coh_record(int kind, int x1, int y1, int x2, int y2) {
  if (!s_coh_ring) {
    s_coh_ring = static_cast<GLCoherenceEntry*>(std::calloc(kGlCohRing, sizeof(GLCoherenceEntry)));
    if (!s_coh_ring) return;
  }
  GLCoherenceEntry& e = s_coh_ring[g_gl.coh_seq % kGlCohRing];
  e.frame = static_cast<uint32_t>(s_frame_count);
  e.kind = static_cast<uint8_t>(kind);
  e.x1 = static_cast<int16_t>(x1);
  e.y1 = static_cast<int16_t>(y1);
  e.x2 = static_cast<int16_t>(x2);
  e.y2 = static_cast<int16_t>(y2);
  ++g_gl.coh_seq;
  if (kind == 2)
    mark_fill_tiles(x1, y1, x2, y2);
  else if (kind == 1 || kind == 4 || kind == 5)
    mark_present_tiles(x1, y1, x2, y2);
}

void mark_present_tiles(int x1, int y1, int x2, int y2) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, 1023);
  y2 = std::min(y2, 511);
  if (x2 < x1 || y2 < y1) return;
  const uint64_t cols = tile_columns(x1 >> 4, x2 >> 4);
  for (int r = y1 >> 4; r <= (y2 >> 4); ++r) g_gl.present_dirty[r] |= cols;
  ++g_gl.present_probe_marks;
}

uint64_t gl_renderer_coh_total() { return g_gl.coh_seq; }

int gl_renderer_coh_get(uint64_t seq, GLCoherenceEntry* out) {
  if (!s_coh_ring || seq >= g_gl.coh_seq || g_gl.coh_seq - seq > kGlCohRing) return 0;
  *out = s_coh_ring[seq % kGlCohRing];
  return 1;
}

void up_add(int x1, int y1, int x2, int y2) {
  x2 = std::min(x2, 1023);
  y2 = std::min(y2, 511);
  if (x2 < x1 || y2 < y1) return;
  for (int i = 0; i < g_gl.up_nrects; ++i) {
    int32_t* q = g_gl.up_rects[i];
    if (q[0] <= x1 && q[1] <= y1 && q[2] >= x2 && q[3] >= y2) return;
    if (x1 <= q[0] && y1 <= q[1] && x2 >= q[2] && y2 >= q[3]) {
      q[0] = x1, q[1] = y1, q[2] = x2, q[3] = y2;
      return;
    }
    if (q[1] == y1 && q[3] == y2 && x2 >= q[0] - 1 && q[2] + 1 >= x1) {
      q[0] = std::min(q[0], x1);
      q[2] = std::max(q[2], x2);
      return;
    }
    if (q[0] == x1 && q[2] == x2 && y2 >= q[1] - 1 && q[3] + 1 >= y1) {
      q[1] = std::min(q[1], y1);
      q[3] = std::max(q[3], y2);
      return;
    }
  }
  if (g_gl.up_nrects == kGlMaxUpRects) {
    if (!g_gl.raster_ok) {
      int bx1 = x1, by1 = y1, bx2 = x2, by2 = y2;
      for (int i = 0; i < g_gl.up_nrects; ++i) {
        bx1 = std::min(bx1, g_gl.up_rects[i][0]);
        by1 = std::min(by1, g_gl.up_rects[i][1]);
        bx2 = std::max(bx2, g_gl.up_rects[i][2]);
        by2 = std::max(by2, g_gl.up_rects[i][3]);
      }
      g_gl.up_rects[0][0] = bx1, g_gl.up_rects[0][1] = by1, g_gl.up_rects[0][2] = bx2,
      g_gl.up_rects[0][3] = by2;
      g_gl.up_nrects = 1;
      return;
    }
    flush_cpu_upload();
  }
  int32_t* q = g_gl.up_rects[g_gl.up_nrects++];
  q[0] = x1, q[1] = y1, q[2] = x2, q[3] = y2;
}

void up_add_transfer(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  x &= 1023;
  y &= 511;
  w = std::min(w, 1024);
  h = std::min(h, 512);
  const int xe = std::min(x + w, 1024), ye = std::min(y + h, 512);
  const int wrap_w = x + w - 1024, wrap_h = y + h - 512;
  up_add(x, y, xe - 1, ye - 1);
  if (wrap_w > 0) up_add(0, y, wrap_w - 1, ye - 1);
  if (wrap_h > 0) up_add(x, 0, xe - 1, wrap_h - 1);
  if (wrap_w > 0 && wrap_h > 0) up_add(0, 0, wrap_w - 1, wrap_h - 1);
}

void flush_cpu_upload() {
  flush_batches();
  int32_t rects[kGlMaxUpRects][4];
  const int n = g_gl.up_nrects;
  std::memcpy(rects, g_gl.up_rects, sizeof rects);
  g_gl.up_nrects = 0;
  uint64_t t_conv = 0, t_up = 0, pixels = 0;

  for (int i = 0; i < n; ++i) {
    const int x1 = rects[i][0], y1 = rects[i][1];
    const int w = rects[i][2] - x1 + 1, h = rects[i][3] - y1 + 1;
    coh_record(1, x1, y1, rects[i][2], rects[i][3]);
    const uint64_t t0 = ticks();
    convert_rect(x1, y1, w, h);
    const uint64_t t1 = ticks();
    glBindTexture(GL_TEXTURE_2D, g_gl.up_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x1, y1, w, h, GL_RGBA, GL_UNSIGNED_BYTE, g_gl.conv);
    glBindTexture(GL_TEXTURE_2D, g_gl.raw_tex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x1, y1, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                    g_gl.vram + static_cast<size_t>(y1) * 1024 + x1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    t_conv += t1 - t0;
    t_up += ticks() - t1;
    pixels += static_cast<uint64_t>(w) * h;
  }

  const uint64_t t2 = ticks();
  const int s = g_gl.scale;
  glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.hr_fbo);
  glViewport(0, 0, 1024 * s, 512 * s);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glf.UseProgram(g_gl.blit_prog);
  glf.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.up_tex);
  glf.Uniform1i(g_gl.blit_uSrc, 0);
  glf.Uniform1i(g_gl.blit_uSrcDiv, s);
  glf.Uniform2i(g_gl.blit_uSrcOff, 0, 0);
  glf.Uniform1i(g_gl.blit_uMaskSet, 0);
  glf.BindVertexArray(g_gl.blit_vao);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  for (int i = 0; i < n; ++i) {
    const int x1 = rects[i][0], y1 = rects[i][1], x2 = rects[i][2], y2 = rects[i][3];
    glScissor(x1 * s, y1 * s, (x2 - x1 + 1) * s, (y2 - y1 + 1) * s);
    glStencilFunc(GL_ALWAYS, 0, 1);
    glf.Uniform1i(g_gl.blit_uStpPass, 1);
    blit_quad(x1, y1, x2, y2);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glf.Uniform1i(g_gl.blit_uStpPass, 2);
    blit_quad(x1, y1, x2, y2);
  }
  glStencilMask(0xFF);
  glBindTexture(GL_TEXTURE_2D, 0);
  restore_raster_state();

  if (perf_diag_on()) {
    g_gl.rt_up_diag[0] += 1;
    g_gl.rt_up_diag[1] += static_cast<uint64_t>(n);
    g_gl.rt_up_diag[2] += pixels;
    g_gl.rt_up_diag[3] += t_conv;
    g_gl.rt_up_diag[4] += t_up;
    g_gl.rt_up_diag[5] += ticks() - t2;
  }
}

void deliver_uploads() {
  // Before the table's init there is no CPU copy to send.
  if (g_gl.raster_ok && g_gl.up_nrects > 0 && g_gl.vram) flush_cpu_upload();
}

namespace {

// Grows box (x1, y1, x2, y2, valid) to hold the rectangle.
void box_extend(int32_t* box, int x1, int y1, int x2, int y2) {
  if (box[4]) {
    box[0] = std::min(box[0], x1);
    box[1] = std::min(box[1], y1);
    box[2] = std::max(box[2], x2);
    box[3] = std::max(box[3], y2);
  } else {
    box[0] = x1, box[1] = y1, box[2] = x2, box[3] = y2;
    box[4] = 1;
  }
}

}  // namespace

void pack_extend(int x1, int y1, int x2, int y2) {
  box_extend(g_gl.pack_dirty, x1, y1, x2, y2);
  box_extend(g_gl.cpu_stale, x1, y1, x2, y2);
}

void pack_flush() {
  const int x1 = g_gl.pack_dirty[0], y1 = g_gl.pack_dirty[1], x2 = g_gl.pack_dirty[2],
            y2 = g_gl.pack_dirty[3];
  g_gl.pack_dirty[4] = 0;
  coh_record(6, x1, y1, x2, y2);
  glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.raw_fbo);
  glViewport(0, 0, 1024, 512);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glf.UseProgram(g_gl.pack_prog);
  glf.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.hr_tex);
  glf.Uniform1i(g_gl.pack_uSrc, 0);
  glf.Uniform1i(g_gl.pack_uScale, g_gl.scale);
  glf.BindVertexArray(g_gl.empty_vao);
  gl_draw_triangles(3);
  glBindTexture(GL_TEXTURE_2D, 0);
  restore_raster_state();
}

namespace {

// Reads a rectangle of the raw texture as rows of pitch words (w when 0).
void read_raw(int x, int y, int w, int h, uint16_t* out, int pitch = 0) {
  glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.raw_fbo);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glPixelStorei(GL_PACK_ROW_LENGTH, pitch);
  glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws the queued primitives and delivers uploads, then packs the whole box
// (or the box grown by a rectangle).
void refresh_raw(int x1, int y1, int x2, int y2) {
  flush_batches();
  deliver_uploads();
  pack_extend(x1, y1, x2, y2);
  pack_flush();
}

}  // namespace

void ensure_cpu() {
  flush_batches();
  if (!g_gl.raster_ok) return;
  deliver_uploads();
  if (g_gl.pack_dirty[4]) pack_flush();
  // Movie frames of a 24-bit display are held back from the GL side, so the
  // band they went to is newer in the CPU copy: the readback keeps it.
  const bool keep_band = g_gl.d24_skip_fb[4] && g_gl.conv;
  const int bx = keep_band ? std::max<int>(g_gl.d24_skip_fb[0], 0) : 0;
  const int by = keep_band ? std::max<int>(g_gl.d24_skip_fb[1], 0) : 0;
  const int bw = keep_band ? std::min<int>(g_gl.d24_skip_fb[2], 1023) - bx + 1 : 0;
  const int bh = keep_band ? std::min<int>(g_gl.d24_skip_fb[3], 511) - by + 1 : 0;
  auto* band = reinterpret_cast<uint16_t*>(g_gl.conv);
  const bool kept = bw > 0 && bh > 0;
  for (int r = 0; kept && r < bh; ++r)
    std::memcpy(band + static_cast<size_t>(r) * bw,
                g_gl.vram + static_cast<size_t>(by + r) * 1024 + bx,
                static_cast<size_t>(bw) * sizeof(uint16_t));
  // Only what the GL side drew since the last readback is newer there.
  const int32_t* st = g_gl.cpu_stale;
  const int x1 = st[4] ? st[0] : 0, y1 = st[4] ? st[1] : 0;
  const int x2 = st[4] ? st[2] : 1023, y2 = st[4] ? st[3] : 511;
  read_raw(x1, y1, x2 - x1 + 1, y2 - y1 + 1, g_gl.vram + static_cast<size_t>(y1) * 1024 + x1,
           1024);
  for (int r = 0; kept && r < bh; ++r)
    std::memcpy(g_gl.vram + static_cast<size_t>(by + r) * 1024 + bx,
                band + static_cast<size_t>(r) * bw, static_cast<size_t>(bw) * sizeof(uint16_t));
  g_gl.gpu_dirty = 0;
  g_gl.cpu_stale[4] = 0;
  coh_record(7, x1, y1, x2, y2);
}

void make_cpu_current() {
  if (!g_gl.raster_ok || !g_gl.gpu_dirty) return;
  if (g_gl.cpu_auth_dual || g_psx_netplay_active) {
    g_gl.gpu_dirty = 0;
    return;
  }
  ensure_cpu();
}

void depth24_mark_scanout_band() {
  const Band band = display_band();
  const int x1 = band.x0, x2 = std::min(band.x0 + band.b - 1, 1023);
  const int y1 = band.y0, y2 = std::min(band.y0 + band.l - 1, 511);
  if (!g_gl.d24_skip_fb[4]) {
    g_gl.d24_skip_fb[0] = x1, g_gl.d24_skip_fb[1] = y1, g_gl.d24_skip_fb[2] = x2,
    g_gl.d24_skip_fb[3] = y2;
    g_gl.d24_skip_fb[4] = 1;
  } else {
    g_gl.d24_skip_fb[0] = std::min(g_gl.d24_skip_fb[0], x1);
    g_gl.d24_skip_fb[1] = std::min(g_gl.d24_skip_fb[1], y1);
    g_gl.d24_skip_fb[2] = std::max(g_gl.d24_skip_fb[2], x2);
    g_gl.d24_skip_fb[3] = std::max(g_gl.d24_skip_fb[3], y2);
  }
}

namespace {

// Wipes the band on the GL side: colour, alpha and stencil of the scaled
// target and the raw words.
void clear_band() {
  flush_batches();
  const int x1 = g_gl.d24_skip_fb[0], y1 = g_gl.d24_skip_fb[1];
  const int x2 = std::min<int>(g_gl.d24_skip_fb[2], 1023),
            y2 = std::min<int>(g_gl.d24_skip_fb[3], 511);
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w > 0 && h > 0) {
    const int s = g_gl.scale;
    glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x1 * s, y1 * s, w * s, h * s);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    std::memset(g_gl.conv, 0, static_cast<size_t>(w) * h * sizeof(uint16_t));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glBindTexture(GL_TEXTURE_2D, g_gl.raw_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x1, y1, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, g_gl.conv);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    restore_raster_state();
    pack_extend(std::max(x1, 0), std::max(y1, 0), x2, y2);
    mark_present_tiles(x1, y1, x2, y2);
  }
  g_gl.d24_skip_fb[4] = 0;
}

}  // namespace

void depth24_upload_policy() {
  const int now = gpu_display_is_depth24() ? 1 : 0;
  if (now && !g_gl.depth24_skip_up) {
    if (g_gl.raster_ok && g_gl.gpu_dirty) {
      if (g_gl.cpu_auth_dual || g_psx_netplay_active)
        g_gl.gpu_dirty = 0;
      else
        ensure_cpu();
    }
    g_gl.up_nrects = 0;
    g_gl.d24_skip_fb[4] = 0;
  } else if (!now && g_gl.depth24_skip_up) {
    if (g_gl.raster_ok) {
      if (g_gl.d24_skip_fb[4]) clear_band();
      deliver_uploads();
    }
    gpu_depth24_upload_span_reset();
    gl_renderer_invalidate_present();
  }
  g_gl.depth24_skip_up = now;
}

namespace {

// A transfer into the scanned-out band of a 24-bit display that looks like a
// movie frame.
bool movie_frame(int x, int y, int w, int h) {
  const Band band = display_band();
  const int b = band.b, l = band.l;
  if (!(w > 256 || h > 256)) return false;
  const int tx = x & 1023, ty = y & 511;
  if (!(band.x0 < tx + w && tx < band.x0 + b && band.y0 < ty + h && ty < band.y0 + l))
    return false;
  return (l - 8 <= h && h <= l + 16 && w >= 3 * b / 4) ||
         static_cast<int64_t>(w) * h >= static_cast<int64_t>(b) * l / 2;
}

}  // namespace

void queue_transfer(int x, int y, int w, int h) {
  if (gpu_display_is_depth24() && g_gl.depth24_skip_up && w > 0 && h > 0 &&
      movie_frame(x, y, w, h)) {
    // Movie frames reach the screen from the CPU copy; only a whole-VRAM
    // transfer still goes to the GL side.
    if (w >= 1024 && h >= 512) {
      g_gl.d24_skip_fb[4] = 0;
      up_add_transfer(x, y, w, h);
    }
    depth24_mark_scanout_band();
    return;
  }
  up_add_transfer(x, y, w, h);
}

void gl_vram_reset_raster_state() {
  const int s = g_gl.scale;
  glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.hr_fbo);
  glViewport(0, 0, 1024 * s, 512 * s);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(0, 0, 0, 0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
  g_gl.up_nrects = 0;
  g_gl.pack_dirty[4] = 0;
  g_gl.cpu_stale[4] = 0;
  gl_prims_reset();
  up_add(0, 0, 1023, 511);
  g_gl.gpu_dirty = 0;
  g_gl.stencil_valid = 1;
  for (uint64_t& w : g_gl.present_dirty) w = ~uint64_t{0};
  g_gl.raster_ok = 1;
}

void gl_renderer_set_cpu_auth_dual(int on) {
  g_gl.cpu_auth_dual = on != 0;
  if (g_gl.cpu_auth_dual) g_gl.gpu_dirty = 0;
}

int gl_renderer_cpu_auth_dual() { return g_gl.cpu_auth_dual; }

void gl_renderer_sync_cpu() { make_cpu_current(); }

void gl_renderer_flush_cpu_uploads() {
  if (!g_gl.raster_ok) return;
  flush_batches();
  deliver_uploads();
}

void gl_renderer_restage_vram_after_savestate() {
  if (!g_gl.raster_ok || !g_gl.vram) return;
  g_gl.up_nrects = 0;
  g_gl.d24_skip_fb[4] = 0;
  g_gl.depth24_skip_up = 0;
  up_add(0, 0, 1023, 511);
  flush_cpu_upload();
  if (gpu_display_is_depth24()) {
    g_gl.depth24_skip_up = 1;
    depth24_mark_scanout_band();
  }
  if (g_gl.cpu_auth_dual) g_gl.gpu_dirty = 0;
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
  if (!g_gl.raster_ok || !g_gl.ctx || !g_gl.vram || x < 0 || y < 0 || w <= 0 || h <= 0 ||
      x + w > 1024 || y + h > 512)
    return 0;
  refresh_raw(x, y, x + w - 1, y + h - 1);
  coh_record(10, x, y, x + w - 1, y + h - 1);
  read_raw(x, y, w, h, out);
  return 1;
}

int gl_renderer_vram_diff(int32_t* out_count, int32_t* out_box, int32_t* out_pos,
                          uint32_t* out_vals) {
  if (!g_gl.raster_ok || !g_gl.ctx || !g_gl.vram) return 0;
  auto* gl_words = static_cast<uint16_t*>(std::malloc(size_t{1024} * 512 * sizeof(uint16_t)));
  if (!gl_words) return 0;
  refresh_raw(0, 0, 1023, 511);
  coh_record(11, 0, 0, 1023, 511);
  read_raw(0, 0, 1024, 512, gl_words);
  int32_t count = 0, samples = 0;
  int32_t box[4] = {1024, 512, -1, -1};
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 1024; ++x) {
      const uint16_t cpu = g_gl.vram[y * 1024 + x], gl = gl_words[y * 1024 + x];
      if (cpu == gl) continue;
      if (count % 977 == 0 && samples < 8) {
        out_pos[samples * 2] = x;
        out_pos[samples * 2 + 1] = y;
        out_vals[samples] = uint32_t{cpu} << 16 | gl;
        ++samples;
      }
      ++count;
      box[0] = std::min(box[0], x);
      box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x);
      box[3] = std::max(box[3], y);
    }
  }
  std::free(gl_words);
  *out_count = count;
  std::memcpy(out_box, box, sizeof box);
  return samples + 1;
}
