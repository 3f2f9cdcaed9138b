#pragma once
// State and operations shared by the OpenGL renderer's modules: the context
// and presenter, VRAM ownership and coherence, and the renderer table. Main
// thread only; nothing here is locked.
#include <cstdint>

#include "gpu/gpu_gl_loader.h"
#include "gpu/gpu_gl_renderer.h"

struct SDL_Window;

// Pending uploads hold at most this many rectangles.
constexpr int kGlMaxUpRects = 16;

// The renderer's state in one record, private to the gpu_gl_* files.
// GlRendererState{} is the power-on value: no context, no objects, nothing
// queued, every present-dirty tile marked.
struct GlRendererState {
  // Context and window.
  SDL_Window* win = nullptr;
  void* ctx = nullptr;  // SDL_GLContext; null: no GL
  int raster_ok = 0;
  int swap_interval = 1;

  // VRAM ownership.
  uint16_t* vram = nullptr;  // the CPU copy
  int cpu_auth_dual = 0;
  int gpu_dirty = 0;
  int scale = 1;
  int req_scale = 1;
  int stencil_valid = 1;
  uint32_t* conv = nullptr;  // 1024 x 512 RGBA8 conversion buffer

  // Raster objects.
  GLuint hr_tex = 0, hr_rb = 0, hr_fbo = 0;
  GLuint raw_tex = 0, raw_fbo = 0;
  GLuint up_tex = 0;
  GLuint scratch_tex = 0, scratch_fbo = 0;
  GLuint empty_vao = 0;
  GLuint blit_prog = 0, blit_vao = 0, blit_vbo = 0;
  GLint blit_uSrc = -1, blit_uSrcDiv = -1, blit_uSrcOff = -1, blit_uStpPass = -1,
        blit_uMaskSet = -1, blit_uShift = -1;
  GLuint pack_prog = 0;
  GLint pack_uSrc = -1, pack_uScale = -1;
  GLuint stencil_prog = 0;
  GLint stencil_uSrc = -1, stencil_uOff = -1;  // u_off: where the copied source's column 0 lies

  // Presenter objects.
  GLuint present_prog = 0, present_vao = 0;
  GLint present_uTex = -1, present_uUvRect = -1, present_uTexSize = -1, present_uSharpScale = -1,
        present_uSharp = -1, present_uScanline = -1, present_uScanStrength = -1,
        present_uScanLines = -1, present_uScanScale = -1;
  GLuint interp_prog = 0;
  GLint interp_uPrev = -1, interp_uCurr = -1, interp_uAlpha = -1, interp_uBlendMode = -1,
        interp_uUvRect = -1, interp_uScanline = -1, interp_uScanStrength = -1,
        interp_uScanLines = -1, interp_uScanScale = -1;
  GLuint interp_tex[2] = {0, 0};
  GLuint present_tex = 0;
  int present_w = 0, present_h = 0;
  GLuint osd_tex = 0;
  int osd_tw = 0, osd_th = 0;
  GLuint bezel_tex = 0;
  // Held picture: 0 none.
  int hold_kind = 0;
  GLuint hold_tex = 0, hold_fbo = 0;
  int hold_w = 0, hold_h = 0;
  // Scanline darkening of the presenter.
  int scanline_on = 0;
  float scanline_strength = 0.5f;
  // Present bookkeeping: last path (-1 none) and presents that must not be skipped.
  int last_present_path = -1;
  int force_present_remaining = 0;

  // Pending uploads, inclusive rectangles in VRAM pixels.
  int32_t up_rects[kGlMaxUpRects][4] = {};
  int up_nrects = 0;
  // Bounding box of scaled-target pixels newer than the raw texture:
  // x1, y1, x2, y2 (inclusive), valid.
  int32_t pack_dirty[5] = {0, 0, 0, 0, 0};
  // The same for pixels newer than the CPU copy: what a readback reads.
  int32_t cpu_stale[5] = {0, 0, 0, 0, 0};
  // Present-dirty tiles: word r covers rows 16r..16r+15, bit c columns 16c..16c+15.
  uint64_t present_dirty[32] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull,
                                ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull,
                                ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull,
                                ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
  // Dirty marks counted for the present probe.
  uint64_t present_probe_marks = 0;
  // 24-bit band whose uploads were skipped: x1, y1, x2, y2 (inclusive), valid.
  int32_t d24_skip_fb[5] = {0, 0, 0, 0, 0};
  int depth24_skip_up = 0;
  // Upload statistics: flushes, rectangles, pixels, conversion, texture-upload
  // and compositing time (performance-counter ticks).
  uint64_t rt_up_diag[6] = {0, 0, 0, 0, 0, 0};
  // Coherence ring sequence.
  uint64_t coh_seq = 0;

  // Primitives: drawing area (inclusive VRAM pixels), mask bits, programs.
  int area_x1 = 0, area_y1 = 0, area_x2 = 1023, area_y2 = 511;
  int mask_check = 0, mask_set = 0;
  GLuint geo_prog = 0, geo_vao = 0, geo_vbo = 0;
  GLuint tex_prog = 0, tex_vao = 0, tex_vbo = 0;
  // Vertices queued in the textured and flat batches.
  int tb_n = 0, fb_n = 0;
  // Flushes by admission reason 0..5, then index 6 for lack of room.
  uint64_t batch_reason[7] = {0, 0, 0, 0, 0, 0, 0};
  uint64_t batch_total = 0;      // textured batches drawn
  uint64_t scene_prims = 0;      // triangles and lines drawn through OpenGL
  uint64_t scene_prims_tex = 0;  // textured triangles

  // Presenter state shared by the present paths, effects, blending and ring.
  int hold_linear = 0, hold_force_4_3 = 0;
  int aspect_num = 4, aspect_den = 3;
  int fmv_filter_cfg = 0;
  int last_dx = 0, last_dy = 0, last_dw = 0, last_dh = 0;
  uint64_t probe_swap = 0, probe_skip = 0;
  // Temporal blending.
  int interp_enabled = 0, interp_suspended = 0;
  int interp_valid = 0;

  // Wide surfaces: total width and margin in VRAM pixels (0: off), the current
  // target and four slots, one per framebuffer base (-1 when free).
  int wide_w = 0, wide_off = 0;
  GLuint wide_cur = 0;
  int wide_cur_base = 0;
  GLuint wide_fbo[4] = {0, 0, 0, 0}, wide_tex[4] = {0, 0, 0, 0}, wide_rb[4] = {0, 0, 0, 0};
  int wide_base[4] = {-1, -1, -1, -1};
  int wide_fast = 1, ws_ablate = 0;
  // Backdrop counts of the raster side since the last present.
  int bdg_prims = 0, bdg_applied = 0, bd_clear_x = -999999;
  // The frame presented last stretched a backdrop: the fast centre stays off
  // from the start of the next frame, whose backdrop is likely stretched too.
  int bd_stretched_last = 0;

  bool operator==(const GlRendererState&) const = default;
};

extern GlRendererState g_gl;

// Assigns the power-on record once the context is gone (shutdown, or a
// context or pipeline that could not be made), freeing the conversion
// buffer and forgetting the batches and presenter objects. What outlives a
// context stays: the host's settings (swap interval, requested scale,
// dual-raster mode, scanlines, aspect, movie filter, blending switches, wide
// surface configuration), the CPU copy, and the drawing area and mask bits
// mirrored from the GPU core, which goes on drawing without OpenGL.
void gl_state_power_on();

// Names the tests read.
inline GLuint& g_wide_cur = g_gl.wide_cur;
inline int& g_wide_cur_base = g_gl.wide_cur_base;
inline int& g_wide_off = g_gl.wide_off;
inline int& g_wide_w = g_gl.wide_w;
inline int& s_aspect_den = g_gl.aspect_den;
inline int& s_aspect_num = g_gl.aspect_num;
inline uint64_t& s_batch_total = g_gl.batch_total;
inline int& s_bd_clear_x = g_gl.bd_clear_x;
inline int& s_bdg_applied = g_gl.bdg_applied;
inline int& s_bdg_prims = g_gl.bdg_prims;
inline void*& s_ctx = g_gl.ctx;
inline int32_t (&s_d24_skip_fb)[5] = g_gl.d24_skip_fb;
inline int& s_depth24_skip_up = g_gl.depth24_skip_up;
inline int& s_fb_n = g_gl.fb_n;
inline int& s_fmv_filter_cfg = g_gl.fmv_filter_cfg;
inline int& s_force_present_remaining = g_gl.force_present_remaining;
inline int& s_gpu_dirty = g_gl.gpu_dirty;
inline int& s_hold_kind = g_gl.hold_kind;
inline GLuint& s_hr_fbo = g_gl.hr_fbo;
inline GLuint& s_interp_prog = g_gl.interp_prog;
inline GLint& s_interp_uAlpha = g_gl.interp_uAlpha;
inline GLint& s_interp_uBlendMode = g_gl.interp_uBlendMode;
inline GLint& s_interp_uCurr = g_gl.interp_uCurr;
inline GLint& s_interp_uPrev = g_gl.interp_uPrev;
inline GLint& s_interp_uScanline = g_gl.interp_uScanline;
inline GLint& s_interp_uUvRect = g_gl.interp_uUvRect;
inline int& s_interp_valid = g_gl.interp_valid;
inline int& s_last_present_path = g_gl.last_present_path;
inline int32_t (&s_pack_dirty)[5] = g_gl.pack_dirty;
inline uint64_t (&s_present_dirty)[32] = g_gl.present_dirty;
inline uint64_t& s_present_probe_marks = g_gl.present_probe_marks;
inline GLuint& s_present_prog = g_gl.present_prog;
inline GLint& s_present_uScanline = g_gl.present_uScanline;
inline GLint& s_present_uSharp = g_gl.present_uSharp;
inline GLint& s_present_uSharpScale = g_gl.present_uSharpScale;
inline GLint& s_present_uTex = g_gl.present_uTex;
inline GLint& s_present_uTexSize = g_gl.present_uTexSize;
inline GLint& s_present_uUvRect = g_gl.present_uUvRect;
inline GLuint& s_present_vao = g_gl.present_vao;
inline uint64_t& s_probe_skip = g_gl.probe_skip;
inline uint64_t& s_probe_swap = g_gl.probe_swap;
inline int& s_raster_ok = g_gl.raster_ok;
inline int& s_req_scale = g_gl.req_scale;
inline uint64_t (&s_rt_up_diag)[6] = g_gl.rt_up_diag;
inline uint64_t& s_scene_prims = g_gl.scene_prims;
inline uint64_t& s_scene_prims_tex = g_gl.scene_prims_tex;
inline int& s_stencil_valid = g_gl.stencil_valid;
inline int& s_swap_interval = g_gl.swap_interval;
inline int& s_tb_n = g_gl.tb_n;
inline int& s_up_nrects = g_gl.up_nrects;
inline int32_t (&s_up_rects)[kGlMaxUpRects][4] = g_gl.up_rects;
inline int (&s_wide_base)[4] = g_gl.wide_base;
inline GLuint (&s_wide_fbo)[4] = g_gl.wide_fbo;
inline GLuint (&s_wide_tex)[4] = g_gl.wide_tex;

// Coherence ring.
constexpr int kGlCohRing = 65536;

// Shaders and framebuffers.
GLuint compile_shader(GLenum kind, const char* source);
GLuint build_program_ex(const char* vertex_source, const char* fragment_source, int dual_source);
int make_fbo(GLuint* fbo, GLuint colour_texture, GLuint renderbuffer);
// A 2D texture with nearest sampling and edge clamping; false when OpenGL
// could not allocate it.
bool make_texture(GLuint* tex, GLint internal, int w, int h, GLenum format, GLenum type);
void present_set_scanline(GLint loc_on, GLint loc_strength, GLint loc_lines, GLint loc_scale,
                          int lines, int src_h, int dst_h);
void present_target_quad(GLuint texture, int tex_w, int tex_h, int sx, int sy, int sw, int sh,
                         int linear, int vx, int vy, int vw, int vh, int top_down);
void hr_begin(int use_area);

// Ownership and coherence.
void up_add(int x1, int y1, int x2, int y2);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
// Delivers queued uploads when OpenGL is ready and something is queued.
void deliver_uploads();
// Marks a rectangle (inclusive, inside VRAM) drawn on the GL side: newer
// there than the raw texture and than the CPU copy.
void pack_extend(int x1, int y1, int x2, int y2);
void pack_flush();
void ensure_cpu();
// Makes the CPU copy current (readback only in GL-owned mode, outside netplay).
void make_cpu_current();
void coh_record(int kind, int x1, int y1, int x2, int y2);
// Sets the present-dirty tiles of a rectangle (clamped to VRAM) and counts
// one mark for the present probe; an empty rectangle marks nothing.
void mark_present_tiles(int x1, int y1, int x2, int y2);
// Bits c1..c2 of a row of 16 x 16 tiles (0 <= c1 <= c2 <= 63).
inline uint64_t tile_columns(int c1, int c2) {
  return (c2 - c1 == 63 ? ~uint64_t{0} : ((uint64_t{1} << (c2 - c1 + 1)) - 1)) << c1;
}
void depth24_upload_policy();
void depth24_mark_scanout_band();
// Queues a CPU transfer for upload, or only marks the 24-bit band when it is
// a movie frame of a 24-bit display.
void queue_transfer(int x, int y, int w, int h);
// Drawing and raster-state reset done when the pipeline comes up.
void gl_vram_reset_raster_state();
// Blending, stencil and scissor off, no program, vertex array or framebuffer.
void restore_raster_state();
// Two triangles of the blit program over the native rectangle
// (x1, y1)-(x2+1, y2+1).
void blit_quad(int x1, int y1, int x2, int y2);

// Primitives and batching.
// Draws whatever primitives are still queued (flat batch, then textured batch).
void flush_batches();
// Builds the geometry and textured programs and their vertex arrays; false on
// failure.
bool gl_prims_build();
// Lets the next gl_prims_build use the blending-and-mask textured program
// where OpenGL offers it (default), or keeps every batch on fixed-function
// blending and the stencil test (0), as on OpenGL without it.
void gl_prims_set_fetch(int allowed);
// Whether the built programs include that one.
bool gl_prims_fetch_on();
// Empties both batches and forgets their states (no OpenGL call).
void gl_prims_reset();
// Draws what is queued, then resets the mirrored drawing state the way the
// software rasterizer's init resets its own.
void gl_prims_reset_drawing_state();
constexpr int kGlBatchVerts = 8190;
// The statistics switch PSX_RUNTIME_PERF_DIAG (read once).
bool perf_diag_on();
// glDrawArrays of n vertices from vertex first as triangles from the bound
// vertex array, into the VRAM target, counted for the per-frame draw-call
// statistics.
void gl_draw_triangles(GLsizei n, GLint first = 0);
// The same for lines (two vertices each) at the current line width.
void gl_draw_lines(GLsizei n, GLint first);

// Drawing operations of the table (the primitives' file).
void glb_set_texture_filter(int on);
int glb_texture_filter();
void glb_set_semi_transparency(int enabled, int mode);
void glb_set_mask_bits(int set, int check);
void glb_set_texture_window(uint32_t word);
void glb_set_color_modulation(int r, int g, int b, int raw);
void glb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void glb_set_perspective_triangle(int valid, float q0, float q1, float q2);
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void glb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void glb_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2,
                               int y2, uint32_t c2);
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                                uint16_t tpage);
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                       int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                       uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                       uint16_t tpage, int raw);
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                            uint16_t clut_y, uint16_t tpage);
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                   uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void glb_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);

// Program sources built with the pipeline.
extern const char* const kGlFullscreenVs;
extern const char* const kGlBlitVs;
extern const char* const kGlBlitFs;
extern const char* const kGlPackFs;
extern const char* const kGlStencilFs;

// Drawable size of the window (0 x 0 without one).
void gl_drawable_size(int* w, int* h);
// Default framebuffer, scissor off, viewport over the whole drawable.
void present_begin_window(int W, int H);
void present_clear_black();
void present_bezel(int w, int h);
void hold_ensure_tex(int w, int h);
void hold_capture_drawable();
// Columns of a rectangle of framebuffer fbo before it wraps: the VRAM target
// wraps past column 1023, other sources never do.
int vram_columns_before_wrap(GLuint fbo, int x, int w);
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear);
void latency_mark(int stage);
// Drops the captured pictures and resets the schedule.
void interp_drop();
int interp_capture(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3,
                   int source_path);
void interp_present_source_interval();
// Forgets every presenter object handle (the context that owned them is gone).
void gl_present_forget_objects();

// Copies the 4:3 centre from the scaled target into a wide surface.
void wide_blit_center(GLuint fbo, int base);
