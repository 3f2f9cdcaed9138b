#pragma once
// Software back end: draws into the 1x VRAM array in place and, at internal
// scales above 1, a second time into a scaled surface used only for the
// upscaled picture. VRAM stays the authority.
#include <cstdint>

#include "gpu/gpu_render.h"

extern const GrBackend SW_BACKEND;

// Drawing state.
void sw_renderer_init(uint16_t* vram);
void sw_renderer_set_scale(int factor);
int sw_renderer_scale();
void sw_set_texture_filter(int on);
int sw_texture_filter();
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_bit, int check_bit);
void sw_set_texture_window(uint32_t window);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);
// Triangles announced with valid perspective data since program start.
int sw_perspective_triangle_count();

// Triangles.
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2,
                              int y2, uint32_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw);

// Rectangles and lines.
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);

// Fills, copies, transfers and display read-out (coordinates wrap).
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_vram_write(int x, int y, uint16_t pixel);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);

// Wide surfaces of the native-wide widescreen mode: up to four surfaces, one
// per framebuffer base, (width x 512) VRAM pixels at the current scale, the
// framebuffer's column 0 at the margin.
void sw_wide_configure(int width, int margin);
void sw_wide_set_target(int base_x);
void sw_wide_disable_target();
void sw_wide_clear(int base_x, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int base_x, int y, int h, uint16_t colour, int sides);
int sw_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h);
int sw_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int base_x);
// The configured width (0: off).
int sw_wide_width();
// One 16 x 16 textured tile into the current wide surface at VRAM position
// (x, y), clipped to rows top..top + 239; sets the drawing state from its
// arguments and leaves it so.
void sw_wide_emit_tile(int top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y,
                       uint16_t texpage, uint32_t colour, int semi, int mode, int raw);
