// The "opengl" renderer table. State changes always reach the software
// rasterizer too, so it can take over at any time. In dual-raster mode, or
// while no OpenGL pipeline exists, every drawing operation runs the software
// rasterizer first; the OpenGL part follows only with a working pipeline.
//
// This file holds the table, the VRAM accesses and the display read-outs; the
// drawing operations are the primitives' file.
#include <algorithm>

#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_gl_wide_internal.h"
#include "gpu/gpu_sw_renderer.h"

namespace {

void glb_init(uint16_t* vram) {
  g_gl.vram = vram;
  sw_renderer_init(vram);
  gl_prims_reset_drawing_state();
}

void glb_set_scale(int n) {
  g_gl.req_scale = n <= 0 ? 1 : (n > 4 ? 4 : n);
  sw_renderer_set_scale(1);
}

int glb_scale() { return g_gl.scale; }

int glb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
  make_cpu_current();
  return sw_render_display(out, pitch, x, y, w, h);
}

// At an internal scale above 1 the picture comes from the scaled target, at
// s times the size; otherwise (or for a rectangle outside VRAM, or without a
// pipeline) the software read-out of the CPU copy.
int glb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
  const int s = g_gl.scale;
  if (s <= 1 || !g_gl.raster_ok || !g_gl.ctx || !g_gl.hr_fbo || x < 0 || y < 0 || w <= 0 || h <= 0 ||
      x + w > 1024 || y + h > 512 || pitch % 4 != 0 || pitch / 4 < w * s) {
    make_cpu_current();
    return sw_render_display_hires(out, pitch, x, y, w, h);
  }
  flush_batches();
  deliver_uploads();
  glf.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
  glReadPixels(x * s, y * s, w * s, h * s, GL_BGRA, GL_UNSIGNED_BYTE, out);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glf.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (int r = 0; r < h * s; ++r) {
    uint32_t* row = out + static_cast<size_t>(r) * (pitch / 4);
    for (int j = 0; j < w * s; ++j) row[j] = gl_shown_pixel(row[j]);
  }
  return w * s * h * s;
}

// The 24-bit policy runs before the CPU copy takes the data: entering 24-bit
// display may read the GL side back into the CPU copy, which must not cover
// the words being written.
void glb_vram_write(int x, int y, uint16_t value) {
  depth24_upload_policy();
  sw_vram_write(x, y, value);
  up_add(x & 1023, y & 511, x & 1023, y & 511);
}

uint16_t glb_vram_read(int x, int y) {
  make_cpu_current();
  return sw_vram_read(x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
  depth24_upload_policy();
  sw_vram_transfer_in(x, y, w, h, src);
  queue_transfer(x, y, w, h);
  coh_record(9, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
  make_cpu_current();
  sw_vram_transfer_out(x, y, w, h, dst);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
  flush_batches();
  sw_set_draw_area(x1, y1, x2, y2);
  g_gl.area_x1 = std::clamp(x1, 0, 1023);
  g_gl.area_y1 = std::clamp(y1, 0, 511);
  g_gl.area_x2 = std::clamp(x2, 0, 1023);
  g_gl.area_y2 = std::clamp(y2, 0, 511);
}

void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) { sw_get_draw_area(x1, y1, x2, y2); }

void glb_set_draw_offset(int x, int y) {
  flush_batches();
  sw_set_draw_offset(x, y);
}

}  // namespace

const GrBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
};
