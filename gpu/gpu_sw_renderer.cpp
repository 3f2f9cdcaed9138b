// Software back end: drawing state, scaled surface and the operations table.
#include "gpu/gpu_sw_renderer.h"

#include <cstdlib>

#include "gpu/gpu_sw_raster.h"
#include "gpu/gpu_sw_wide.h"

uint16_t* g_vram = nullptr;
int g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = kVramWidth - 1, g_clip_y2 = kVramHeight - 1;
int g_semi_trans_enabled = 0;
int g_semi_trans_mode = 0;
int g_mask_set_bit = 0;
int g_mask_check_bit = 0;
uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
uint8_t g_mod_r = 128, g_mod_g = 128, g_mod_b = 128;
int g_raw_texture = 0;
int g_texture_filter = 0;
int g_uv_lim[4] = {0, 0, 255, 255};
int g_precise_valid = 0;
int g_precise_x16[3] = {0, 0, 0}, g_precise_y16[3] = {0, 0, 0};
int g_perspective_valid = 0;
float g_perspective_q[3] = {0, 0, 0};
int g_perspective_triangles = 0;
int g_scale = 1;
uint16_t* g_hr = nullptr;
int g_hr_w = kVramWidth, g_hr_h = kVramHeight;

RasterTarget sw_vram_target() {
  return RasterTarget{g_vram,    kVramWidth, kVramHeight, 1,
                      g_clip_x1, g_clip_y1,  g_clip_x2,   g_clip_y2};
}

RasterTarget sw_scaled_target() {
  const int s = g_scale;
  return RasterTarget{g_hr,          g_hr_w,        g_hr_h,
                      s,             g_clip_x1 * s, g_clip_y1 * s,
                      g_clip_x2 * s + s - 1, g_clip_y2 * s + s - 1};
}

void sw_renderer_init(uint16_t* vram) {
  g_vram = vram;
  g_clip_x1 = 0;
  g_clip_y1 = 0;
  g_clip_x2 = kVramWidth - 1;
  g_clip_y2 = kVramHeight - 1;
  g_semi_trans_enabled = 0;
  g_semi_trans_mode = 0;
  g_mask_set_bit = 0;
  g_mask_check_bit = 0;
  g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
  g_mod_r = g_mod_g = g_mod_b = 128;
  g_raw_texture = 0;
  g_texture_filter = 0;
}

void sw_renderer_set_scale(int factor) {
  // The wide surfaces have the scaled surface's resolution.
  sw_wide_free_all();
  std::free(g_hr);
  g_hr = nullptr;
  const int s = factor <= 0 ? 1 : (factor > 4 ? 4 : factor);
  g_scale = s;
  g_hr_w = kVramWidth;
  g_hr_h = kVramHeight;
  if (s > 1) {
    g_hr = static_cast<uint16_t*>(
        std::calloc(static_cast<size_t>(kVramWidth * s) * (kVramHeight * s), sizeof(uint16_t)));
    if (g_hr) {
      g_hr_w = kVramWidth * s;
      g_hr_h = kVramHeight * s;
    } else {
      g_scale = 1;
    }
  }
}

int sw_renderer_scale() { return g_scale; }

void sw_set_texture_filter(int on) { g_texture_filter = on != 0; }
int sw_texture_filter() { return g_texture_filter; }

void sw_set_semi_transparency(int enabled, int mode) {
  g_semi_trans_enabled = enabled;
  g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set_bit, int check_bit) {
  g_mask_set_bit = set_bit;
  g_mask_check_bit = check_bit;
}

void sw_set_texture_window(uint32_t window) {
  g_tw_mask_x = window & 31;
  g_tw_mask_y = (window >> 5) & 31;
  g_tw_off_x = (window >> 10) & 31;
  g_tw_off_y = (window >> 15) & 31;
}

void sw_set_color_modulation(int r, int g, int b, int raw) {
  g_mod_r = static_cast<uint8_t>(r);
  g_mod_g = static_cast<uint8_t>(g);
  g_mod_b = static_cast<uint8_t>(b);
  g_raw_texture = raw;
}

void sw_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
  g_precise_valid = valid != 0;
  g_precise_x16[0] = x0;
  g_precise_y16[0] = y0;
  g_precise_x16[1] = x1;
  g_precise_y16[1] = y1;
  g_precise_x16[2] = x2;
  g_precise_y16[2] = y2;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
  g_perspective_q[0] = q0;
  g_perspective_q[1] = q1;
  g_perspective_q[2] = q2;
  if (valid && q0 > 0 && q1 > 0 && q2 > 0) {
    g_perspective_valid = 1;
    ++g_perspective_triangles;
  } else {
    g_perspective_valid = 0;
  }
}

int sw_perspective_triangle_count() { return g_perspective_triangles; }

void sw_set_draw_area(int x1, int y1, int x2, int y2) {
  g_clip_x1 = std::clamp(x1, 0, kVramWidth - 1);
  g_clip_y1 = std::clamp(y1, 0, kVramHeight - 1);
  g_clip_x2 = std::clamp(x2, 0, kVramWidth - 1);
  g_clip_y2 = std::clamp(y2, 0, kVramHeight - 1);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
  *x1 = g_clip_x1;
  *y1 = g_clip_y1;
  *x2 = g_clip_x2;
  *y2 = g_clip_y2;
}

// Every coordinate the GPU core passes already has the offset added.
void sw_set_draw_offset(int, int) {}

const GrBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
};
