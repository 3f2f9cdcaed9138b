// Present diagnostics of the OpenGL presenter: the ring of the last 4,096
// presents with optional pixel probes, the probe counters of the front end,
// the per-present snapshot of raster counters, and two switches that the
// raster side reads.
#include <SDL2/SDL.h>

#include <cstdlib>

#include "core/frame_count.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_gl_present.h"

namespace {

GLPresentEntry s_pres_ring[kGlPresentRing];
uint64_t s_pres_seq = 0;
int s_probe_env = -1;  // -1 not read yet
GlPresentFrameSnapshot s_frame_snap = {0, 0, -999999, 0, 0, 0, 0};

}  // namespace

void pres_record(int path, int sx, int sy, int sw, int sh, int vx, int vy, int vw, int vh) {
  if (s_probe_env < 0) {
    const char* env = std::getenv("PSX_GL_PRESENT_PROBE");
    s_probe_env = env && env[0] == '1';
  }
  GLPresentEntry& e = s_pres_ring[s_pres_seq & (kGlPresentRing - 1)];
  e = GLPresentEntry{};
  e.frame = static_cast<uint32_t>(s_frame_count);
  e.tick = SDL_GetTicks();
  e.path = static_cast<uint8_t>(path);
  e.sx = static_cast<int16_t>(sx);
  e.sy = static_cast<int16_t>(sy);
  e.sw = static_cast<int16_t>(sw);
  e.sh = static_cast<int16_t>(sh);
  e.vx = static_cast<int16_t>(vx);
  e.vy = static_cast<int16_t>(vy);
  e.vw = static_cast<int16_t>(vw);
  e.vh = static_cast<int16_t>(vh);
  if (s_probe_env && g_gl.ctx) {
    e.gl_error = static_cast<int16_t>(glGetError());
    uint8_t px[3] = {0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (vw >= 1 && vh >= 1) {
      glf.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      glReadBuffer(GL_BACK);
      glReadPixels(vx + vw / 2, vy + vh / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
      e.bb_r = px[0], e.bb_g = px[1], e.bb_b = px[2];
    }
    if (path == 0 && sw > 0 && sh > 0 && g_gl.hr_fbo) {
      const int s = g_gl.scale;
      glf.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
      glReadPixels(s * (sx + sw / 2), s * (sy + sh / 2), 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
      glf.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      e.tgt_r = px[0], e.tgt_g = px[1], e.tgt_b = px[2];
      e.tgt_valid = 1;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
  }
  ++s_pres_seq;
}

uint64_t gl_renderer_pres_total() { return s_pres_seq; }

int gl_renderer_pres_get(uint64_t seq, GLPresentEntry* out) {
  if (seq >= s_pres_seq || s_pres_seq - seq > kGlPresentRing) return 0;
  if (out) *out = s_pres_ring[seq & (kGlPresentRing - 1)];
  return 1;
}

void gl_renderer_present_probe_reset() {
  g_gl.probe_skip = 0;
  g_gl.probe_swap = 0;
  g_gl.present_probe_marks = 0;
}

void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks,
                                    int* forced) {
  if (skips) *skips = g_gl.probe_skip, g_gl.probe_skip = 0;
  if (swaps) *swaps = g_gl.probe_swap, g_gl.probe_swap = 0;
  if (dirty_marks) *dirty_marks = g_gl.present_probe_marks, g_gl.present_probe_marks = 0;
  if (forced) *forced = g_gl.force_present_remaining;
}

void gl_renderer_runtime_diag(GlRuntimeDiag* record) {
  if (!record) return;
  for (int i = 0; i < 6; ++i) record->v[i] = g_gl.rt_up_diag[i];
}

void gl_renderer_diag(int* gpu_dirty, int32_t* uploads, int32_t* pack) {
  if (gpu_dirty) *gpu_dirty = g_gl.gpu_dirty;
  if (uploads) {
    const int n = g_gl.up_nrects;
    uploads[0] = n;
    uploads[1] = uploads[2] = uploads[3] = uploads[4] = 0;
    for (int i = 0; i < n; ++i) {
      if (i == 0 || g_gl.up_rects[i][0] < uploads[1]) uploads[1] = g_gl.up_rects[i][0];
      if (i == 0 || g_gl.up_rects[i][1] < uploads[2]) uploads[2] = g_gl.up_rects[i][1];
      if (i == 0 || g_gl.up_rects[i][2] > uploads[3]) uploads[3] = g_gl.up_rects[i][2];
      if (i == 0 || g_gl.up_rects[i][3] > uploads[4]) uploads[4] = g_gl.up_rects[i][3];
    }
  }
  if (pack)
    for (int i = 0; i < 5; ++i) pack[i] = i == 0 ? g_gl.pack_dirty[4] : g_gl.pack_dirty[i - 1];
}

void gl_perf_present_enter() {
  g_gl.bd_stretched_last = g_gl.bdg_applied > 0;
  s_frame_snap.bd_applied = g_gl.bdg_applied;
  s_frame_snap.bd_prims = g_gl.bdg_prims;
  s_frame_snap.bd_clear_x = g_gl.bd_clear_x;
  g_gl.bdg_applied = 0;
  g_gl.bdg_prims = 0;
  g_gl.bd_clear_x = -999999;
  s_frame_snap.wide_active = g_gl.wide_cur != 0;
  s_frame_snap.wide_base = g_gl.wide_cur_base;
  s_frame_snap.wide_w = g_gl.wide_w;
  s_frame_snap.wide_off = g_gl.wide_off;
  if (g_gl_present_host.ws_gate_frame_snapshot) g_gl_present_host.ws_gate_frame_snapshot();
}

void gl_renderer_present_frame_snapshot(GlPresentFrameSnapshot* out) {
  if (out) *out = s_frame_snap;
}

int gl_renderer_set_ws_ablate(int mode) {
  g_gl.ws_ablate = static_cast<unsigned>(mode) <= 3u ? mode : 0;
  return 0;
}

int gl_renderer_get_ws_ablate() { return g_gl.ws_ablate; }

void gl_renderer_set_wide_fast(int on) { g_gl.wide_fast = on != 0; }
int gl_renderer_get_wide_fast(void) { return g_gl.wide_fast; }
