#pragma once
// The OpenGL renderer's wide surfaces as its batch flushes see them: the wide
// pass that follows every flat and textured batch, the full-width rectangle,
// and the primitives' side of the vertex-stage transform. Main thread only,
// with the context current.
#include <cstdint>

#include "gpu/gpu_gl_internal.h"

// Pixels read from a scaled target or wide surface hold channels c << 3; the
// display shows (c << 3) | (c >> 2), opaque.
inline uint32_t gl_shown_pixel(uint32_t bgra) {
  return 0xFF000000u | (bgra & 0x00F8F8F8u) | ((bgra >> 5) & 0x00070707u);
}

// The wide pass after a batch of n vertices of stride floats (the position
// first) was drawn into the scaled target: false when none is due (no
// target, the ablation switch, suppressed flat flushes, or a batch inside the
// centre under the fast centre); true when the current wide surface is bound
// with the pass's transform, and the caller draws the batch again, then calls
// gl_wide_pass_end. gate: 0 no stretch, 1 stretch, 2 stretch outside the
// centre only (see WideBackdrop); under a stretch the vertices' x positions
// are moved to their stretched columns in place, the batch being drawn for
// the last time.
bool gl_wide_pass_begin(int gate, bool flat, float* verts, int n, int stride);
void gl_wide_pass_end();
// Backdrop gate of a triangle with vertex x positions xs (n of them), the
// same as the software renderer's (wide_backdrop_gate).
int gl_wide_backdrop_gate(const int* xs, int n);
// Backdrop gate of a line with endpoint x positions xs: 1 under the
// flat-backdrop switch, else 0 (lines are not backdrops, as in the software
// renderer).
int gl_wide_line_gate(const int* xs);
// True when a flat rectangle from x of width w spans the current wide
// target's whole framebuffer: it is then also painted across the whole wide
// surface (gl_wide_full_rect, after its triangles were queued).
bool gl_wide_full_width(int x, int w);
void gl_wide_full_rect(int y, int h, uint16_t colour);
// Rebuilds the stencil bit of every wide surface from the mask bit in alpha,
// with the stencil program bound and its stencil state set, as the scaled
// target's is rebuilt.
void gl_wide_rebuild_stencil();

// Provided by the primitives: the wide pass's shift xoff (vertex stage) and
// the stretch through which fragments take their pixel back to the scaled
// target's (x' = c + (x - c) * k for k >= 0; for k < 0 columns beyond c +-
// edge pushed outwards by -k, the centre kept); the draws that follow use
// the programs' wide variants until gl_prims_end_wide_xform returns them to
// the plain ones.
void gl_prims_set_wide_xform(float xoff, float k, float c, float edge);
void gl_prims_end_wide_xform();
// Draws a flat quad (x1, y1)-(x2, y2) in target columns with the current
// semi-transparency and mask state into the bound framebuffer.
void gl_prims_draw_flat_quad(float x1, float y1, float x2, float y2, uint16_t colour);

// The wide slots of the renderer table.
void glb_wide_configure(int width, int off);
void glb_wide_set_target(int base);
void glb_wide_disable_target();
void glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int glb_render_wide_display(uint32_t* out, int stride, int base, int y, int h);
int glb_wide_dump_full(uint32_t* out, int max_pixels, int* out_w, int* out_h, int base);
