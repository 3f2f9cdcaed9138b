#pragma once
// GP0 primitive executors: each reads its command from gp0_cmd_buf, drops
// primitives over the size limits or outside the drawing area, applies the
// drawing offset and the widescreen transforms and calls the renderer.
#include <cstdint>

// Drawing commands 0x20-0x7F.
void gp0_exec_draw(uint8_t opcode);
void gp0_exec_mono_quad(void);
void gp0_exec_textured_quad(void);
void gp0_exec_shaded_quad(void);
void gp0_exec_shaded_textured_quad(void);
void gp0_exec_textured_rect(void);

// Word indices in gp0_cmd_buf of a polygon's (0x20-0x3F) vertices; returns 3 or 4.
int gp0_polygon_vertex_words(uint8_t opcode, int32_t idx[4]);

// i0-i2: word indices of the vertices; xs/ys their final screen positions.
void prepare_precise_triangle(int32_t i0, int32_t i1, int32_t i2, const int32_t xs[3],
                              const int32_t ys[3]);
void prepare_texture_triangle(int32_t i0, int32_t i1, int32_t i2);
// Native-wide HUD shift of a triangle's three x values.
void ws_nw_hud_shift_vertices(int32_t* xs);
