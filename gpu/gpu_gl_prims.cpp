// OpenGL primitives, fills and VRAM copies: the renderer's copy of the
// drawing state, the geometry and textured programs, the flat and textured
// vertex batches and the rules that keep GPU command order, semi-transparency
// as OpenGL blending, the mask bit in the alpha channel and in the stencil,
// and texturing straight from the raw 16-bit VRAM words.
//
// Colours reach the scaled target as 8-bit channels c << 3 of the 5-bit
// values, so that the blend equations on 8-bit channels give the console's
// 5-bit results and the pack turns every pixel back into its exact word.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <SDL2/SDL.h>

#include "core/frame_count.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_gl_wide_internal.h"
#include "gpu/gpu_sw_raster.h"
#include "gpu/gpu_sw_renderer.h"

namespace {

// Drawing state mirrored from the GPU core.
int s_semi_en = 0, s_semi_mode = 0;
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
int s_tex_filter = 0;
float s_pc_x[3], s_pc_y[3];
int s_pc_valid = 0;
float s_pq[3];
int s_pq_valid = 0;

// Textured vertex: 20 floats, then the 20 integers of the texture and
// shading planes (TexPlanes).
constexpr int kTexPlaneInts = 20;
constexpr int kTexFloats = 20 + kTexPlaneInts;
// Geometry vertex: position (2 floats), colour (4 floats), then the 32-bit
// integers of the shading planes (GeoPlanes).
constexpr int kGeoPlaneInts = 18;
constexpr int kGeoFloats = 6 + kGeoPlaneInts;

// Textured batch and the state fixed by its first triangle: semi value (-1
// opaque, 0..3 a mode drawn in two passes, 4 dual-source, 5 subtracting, 6
// mask-checked in one draw, or any mode in the fetching program's one draw
// (see TexProgram), -2 none yet), mask-set flag, filter, texture window,
// backdrop gate.
float s_tb[kGlBatchVerts * kTexFloats];
int s_tb_semi = -2, s_tb_mask = 0, s_tb_filter = 0, s_tb_gate = 0;
int s_tb_twin[4] = {0, 0, 0, 0};
// Modes of the semi-transparent triangles in a dual-source batch (bit m for
// mode m): a halving mode (0) and a saturating one (1, 3) are not mixed, as a
// saturated sum (255) halved in the same draw would come out one step high.
int s_tb_modes = 0;

// A batch drawn in separate passes (under mask checking: mode 2, and
// triangles that the one mask-checked draw cannot take) is drawn in
// layers: each triangle goes one layer above every queued triangle whose
// box it meets, and each layer runs all its first passes, then all its
// second passes. Triangles that meet are then drawn in their order, and
// those that do not meet cannot tell their order. The layer map holds, for
// each cell of 4 x 4 VRAM pixels, one more than the top layer meeting it (0
// when none does); the cells touched are kept for clearing.
constexpr int kMaxLayers = 32;
uint8_t s_layer_map[128][256];
uint8_t s_tb_layer[kGlBatchVerts / 3];
int s_tb_layers = 0;
int s_cover_x1 = 256, s_cover_y1 = 128, s_cover_x2 = -1, s_cover_y2 = -1;

struct PixelBox {
  int x1, y1, x2, y2;  // inclusive VRAM pixels; empty when x1 > x2 or y1 > y2
};

// Tiles of 16 x 16 VRAM pixels that queued drawing covers (word r rows
// 16r..16r+15, bit c columns 16c..16c+15): fills and copies that meet none
// of the queued primitives' tiles need not wait for them.
struct TileMap {
  uint64_t rows[32];
};

// Marks or tests the tiles of an inclusive box inside VRAM.
void tiles_mark(TileMap& m, const PixelBox& b) {
  const uint64_t cols = tile_columns(b.x1 >> 4, b.x2 >> 4);
  for (int r = b.y1 >> 4; r <= b.y2 >> 4; ++r) m.rows[r] |= cols;
}

bool tiles_meet(const TileMap& m, const PixelBox& b) {
  const uint64_t cols = tile_columns(b.x1 >> 4, b.x2 >> 4);
  for (int r = b.y1 >> 4; r <= b.y2 >> 4; ++r)
    if (m.rows[r] & cols) return true;
  return false;
}

// The tiles of the primitives queued in the flat and textured batches since
// both were last drawn together.
TileMap s_prim_tiles{};

// The layer a triangle with box b takes in the queued batch.
int layer_for(const PixelBox& b) {
  int top = 0;
  for (int y = b.y1 >> 2; y <= b.y2 >> 2; ++y)
    for (int x = b.x1 >> 2; x <= b.x2 >> 2; ++x) top = std::max<int>(top, s_layer_map[y][x]);
  return top;
}

void layer_mark(const PixelBox& b, int layer) {
  if (b.x1 > b.x2 || b.y1 > b.y2) return;
  const int cx1 = b.x1 >> 2, cy1 = b.y1 >> 2, cx2 = b.x2 >> 2, cy2 = b.y2 >> 2;
  for (int y = cy1; y <= cy2; ++y)
    for (int x = cx1; x <= cx2; ++x) s_layer_map[y][x] = static_cast<uint8_t>(layer + 1);
  s_cover_x1 = std::min(s_cover_x1, cx1);
  s_cover_y1 = std::min(s_cover_y1, cy1);
  s_cover_x2 = std::max(s_cover_x2, cx2);
  s_cover_y2 = std::max(s_cover_y2, cy2);
}

void cover_clear() {
  for (int y = s_cover_y1; y <= s_cover_y2; ++y)
    std::memset(&s_layer_map[y][s_cover_x1], 0, static_cast<size_t>(s_cover_x2 - s_cover_x1 + 1));
  s_cover_x1 = 256, s_cover_y1 = 128, s_cover_x2 = -1, s_cover_y2 = -1;
  s_tb_layers = 0;
}

// Flat batch: semi value, mask flag and backdrop gate (flat and Gouraud
// triangles and flat rectangles as textured ones, lines by theirs).
float s_fb[kGlBatchVerts * kGeoFloats];
int s_fb_semi = -2, s_fb_mask = -1, s_fb_gate = 0;
// Kinds of primitive in the flat batch (see GeoProgram).
int s_fb_kinds = 0;
// Runs of the flat batch from their first vertex: triangles, or lines of
// OpenGL's own (two vertices each, see queue_line), each run one draw.
struct FlatRun {
  int first;
  bool lines;
};
constexpr int kMaxFlatRuns = 64;
FlatRun s_fb_runs[kMaxFlatRuns];
int s_fb_nruns = 0;
// The width of OpenGL lines at this scale (target pixels), 0 where OpenGL
// cannot draw lines that wide: every line is then a parallelogram.
float s_line_width = 0.0f;

// The flat and textured programs, each in a plain variant (index 0) and a
// wide one (index 1) whose uniforms carry the wide pass's transform; the
// plain variant has none of them (location -1).
struct WideUniforms {
  GLint xoff, xscale, xcenter, xedge;
};
// The flat program also has a build that blends by reading its target pixel
// (index 1 of the second dimension, prog 0 without framebuffer fetch), and
// builds for the kinds of primitive a batch holds and how it is drawn
// (third index, a mask: 1 shaded from planes, 2 lines, 4 the quarter of
// mode 3 under fixed-function blending; 0 opaque flat colours only), so
// that the software OpenGL, which runs both sides of a branch, runs only
// the paths a batch needs. The builds for every primitive kind (3, and 7)
// are made with the pipeline, the others when first drawn.
struct GeoProgram {
  GLuint prog;
  GLint uSemi;
  WideUniforms uWide;
};
constexpr int kGeoKindPlanes = 1, kGeoKindLines = 2, kGeoQuarter = 4, kGeoKindsAll = 3;
GeoProgram s_geo_progs[2][2][8];
// What the builds made on first draw need: the source head of the scale,
// the half-pixel shift, and the wide pass's transform now in force.
std::string s_geo_head;
float s_geo_shift = 0.0f;
float s_wide_now[4] = {0.0f, 1.0f, 0.0f, 0.0f};
// The textured program is also built per variant for point sampling (index
// 0) and bilinear filtering (index 1), so that neither pays for the other's
// path; a batch uses the one of its filter flag. Where OpenGL lets a program
// read its target pixel and stencil and write the stencil (framebuffer fetch
// and stencil export), a third, point-sampling build (index 2, prog 0
// otherwise) blends and tests the mask bit itself: every semi-transparent
// or mask-checked point-sampled triangle is then one draw with no extra
// pass (semi value 6 with s_fetch).
struct TexProgram {
  GLuint prog;
  GLint uVram, uSemipass, uSemimode, uTwin, uMaskset, uFilter, uCheck;
  WideUniforms uWide;
};
TexProgram s_tex_progs[2][3];
int s_fetch = 0;
int s_fetch_allowed = 1;
const char* const kFetchExtensions[3] = {"GL_EXT_shader_framebuffer_fetch",
                                         "GL_ARM_shader_framebuffer_fetch_depth_stencil",
                                         "GL_ARB_shader_stencil_export"};
// 1 while a wide pass draws: its draws use the wide variants.
int s_wide_xform = 0;

// Every program is built twice from one source: a plain variant for the
// scaled target and a wide one (KGL_WIDE 1) for the wide pass, which alone
// pays for the pass's shift and stretch; the plain variant computes what the
// wide one does with the identity transform.
#define KGL_POSITION_GLSL                                                             \
  "uniform float u_shift;\n"                                                          \
  "uniform float u_xhalf;\n"                                                          \
  "#if KGL_WIDE\n"                                                                    \
  "uniform float u_xoff;\n"                                                           \
  "vec4 vram_position(vec2 p) {\n"                                                    \
  "  return vec4((p.x + u_shift + u_xoff + 1024.0) / (4.0 * u_xhalf) - 1.0,\n"         \
  "              (p.y + u_shift + 1024.0) / 1024.0 - 1.0, 0.0, 1.0);\n"                \
  "}\n"                                                                               \
  "#else\n"                                                                           \
  "vec4 vram_position(vec2 p) {\n"                                                    \
  "  return vec4((p.x + u_shift + 1024.0) / (4.0 * u_xhalf) - 1.0,\n"                 \
  "              (p.y + u_shift + 1024.0) / 1024.0 - 1.0, 0.0, 1.0);\n"                \
  "}\n"                                                                               \
  "#endif\n"

const char* const kGeoVs =
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_col;\n"
    "layout(location = 2) in ivec3 a_org;\n"
    "layout(location = 3) in ivec3 a_dx;\n"
    "layout(location = 4) in ivec3 a_dy;\n"
    "layout(location = 5) in ivec3 a_sdx;\n"
    "layout(location = 6) in ivec3 a_sdy;\n"
    "layout(location = 7) in ivec3 a_o_mode;\n"
    "noperspective out vec4 v_col;\n"
    "flat out ivec3 v_org, v_dx, v_dy, v_sdx, v_sdy, v_o_mode;\n"
    KGL_POSITION_GLSL
    R"(void main() {
  gl_Position = vram_position(a_pos);
  v_col = a_col;
  v_org = a_org;
  v_dx = a_dx;
  v_dy = a_dy;
  v_sdx = a_sdx;
  v_sdy = a_sdy;
  v_o_mode = a_o_mode;
}
)";

// A shaded triangle's channels come from its planes, evaluated in the
// 32-bit integers the software rasterizer's 16.16 values wrap in: at VRAM
// pixel p, origin + d/dx (p.x - ox) + d/dy (p.y - oy), plus the per-subpixel
// steps inside the pixel's block at scales above 1, then the integer part
// cut to 5 bits. Flat primitives keep their colour.
// Mode 3 adds a quarter of the source taken at 5-bit precision, as the
// console does, so that the sum stays on the 5-bit steps.
//
// In a wide surface the fragment's target pixel is first taken back through
// the pass's shift and stretch (see vram_position) to the scaled target's
// own pixel, where the planes are evaluated. Its VRAM pixel is the block it lies in,
// rounded down also left of column 0 (block_of).
#define KGL_TARGET_PIXEL_GLSL                                                          \
  "const int u_scale = KGL_SCALE;\n"                                                   \
  "#if KGL_WIDE\n"                                                                     \
  "uniform float u_xoff;\n"                                                            \
  "uniform float u_xscale;\n"                                                          \
  "uniform float u_xcenter;\n"                                                         \
  "uniform float u_xedge;\n"                                                           \
  "ivec2 target_pixel() {\n"                                                           \
  "  ivec2 f = ivec2(gl_FragCoord.xy);\n"                                              \
  "  if (u_xscale == 1.0) return ivec2(f.x - int(u_xoff) * u_scale, f.y);\n"           \
  "  float s = float(u_scale), k = -u_xscale;\n"                                       \
  "  float x = (float(f.x) + 0.5) / s - u_xoff;\n"                                     \
  "  float lo = u_xcenter - u_xedge, hi = u_xcenter + u_xedge;\n"                      \
  "  x = u_xscale > 0.0 ? u_xcenter + (x - u_xcenter) / u_xscale\n"                    \
  "      : (x < lo ? lo + (x - lo) / k : (x > hi ? hi + (x - hi) / k : x));\n"         \
  "  return ivec2(int(floor(x * s)), f.y);\n"                                          \
  "}\n"                                                                                \
  "#else\n"                                                                            \
  "ivec2 target_pixel() { return ivec2(gl_FragCoord.xy); }\n"                          \
  "#endif\n"                                                                           \
  "ivec2 block_of(ivec2 f) { return (f - ivec2(lessThan(f, ivec2(0))) * (u_scale - 1)) / u_scale; }\n"

// a / b for 0 <= a < 2^24 and b > 0, without an integer division (which the
// software OpenGL does lane by lane): the float quotient is within one of
// the exact one, and the products settle which.
#define KGL_QUOTIENT_GLSL                                                              \
  "int quotient(int a, int b) {\n"                                                    \
  "  int q = int(float(a) / float(b));\n"                                             \
  "  q -= q * b > a ? 1 : 0;\n"                                                       \
  "  q += (q + 1) * b <= a ? 1 : 0;\n"                                                \
  "  return q;\n"                                                                     \
  "}\n"

// A line (mode 2) is drawn as one parallelogram around it; a fragment keeps
// only the pixels of the software rasterizer's walk (sw_walk_line), at its
// k-th point the colour start + k * step. Its integers: colour start and
// step (16.16), then the walk's first point and length n, then its extents
// along x and y and the row step.
//
// With KGL_FETCH the program reads its target pixel and blends on the 5-bit
// channels itself (u_semi: -1 opaque, else the mode), as the console does:
// no blending leaves bits below a step, so nothing needs cutting back.
const char* const kGeoFs = KGL_TARGET_PIXEL_GLSL
    R"(noperspective in vec4 v_col;
flat in ivec3 v_org, v_dx, v_dy, v_sdx, v_sdy, v_o_mode;
#if KGL_FETCH
uniform int u_semi;
inout vec4 frag;
#else
out vec4 frag;
#endif
void main() {
  vec4 c = v_col;
#if (KGL_KINDS & 1) != 0
  if (v_o_mode.z == 1) {
    ivec2 f = target_pixel();
    ivec2 p = block_of(f);
    ivec2 sub = f - p * u_scale;
    ivec2 d = p - v_o_mode.xy;
    uvec3 v = uvec3(v_org) + uvec3(v_dx) * uint(d.x) + uvec3(v_dy) * uint(d.y) +
              uvec3(v_sdx) * uint(sub.x) + uvec3(v_sdy) * uint(sub.y);
    ivec3 ch = clamp(ivec3(v) >> 16, 0, 255) >> 3;
    c.rgb = vec3(ch * 8) / 255.0;
  }
#endif
#if (KGL_KINDS & 2) != 0
  if (v_o_mode.z == 2) {
    // The VRAM pixel, rounded down (a wide surface reaches left of column 0).
    ivec2 p = ivec2(floor((vec2(target_pixel()) + 0.5) / float(u_scale)));
    int n = v_dy.z;
    bool xmajor = v_sdx.x >= v_sdx.y;
    int k = xmajor ? p.x - v_dy.x : v_sdx.z * (p.y - v_dy.y);
    // The minor axis at the nearest pixel, floor((2 k d + n - c) / 2n) with
    // c = 0 across rows (half-way rows go toward the far end) and 1 across
    // columns (half-way columns stay left): t is that offset when
    // 2 n t <= 2 k d + n - c < 2 n t + 2 n.
    int t = xmajor ? v_sdx.z * (p.y - v_dy.y) : p.x - v_dy.x;
    int e = 2 * k * (xmajor ? v_sdx.y : v_sdx.x) - (xmajor ? 0 : 1) - 2 * n * t;
    if (k < 0 || k > n || (n == 0 ? t != 0 : (e < -n || e >= n))) discard;
    uvec3 v = uvec3(v_org) + uvec3(v_dx) * uint(k);
    ivec3 ch = clamp(ivec3(v) >> 16, 0, 255) >> 3;
    c.rgb = vec3(ch * 8) / 255.0;
  }
#endif
#if KGL_FETCH
  if (u_semi >= 0) {
    ivec3 f = ivec3(c.rgb * 255.0 + 0.5) >> 3;
    ivec3 b = ivec3(frag.rgb * 255.0 + 0.5) >> 3;
    ivec3 o = u_semi == 0 ? (b + f) >> 1
            : (u_semi == 1 ? min(b + f, 31) : (u_semi == 2 ? max(b - f, 0) : min(b + (f >> 2), 31)));
    c.rgb = vec3(o * 8) / 255.0;
  }
  frag = c;
#else
  frag = c;
#if (KGL_KINDS & 4) != 0
  frag.rgb = floor(floor(c.rgb * (255.0 / 8.0) + 0.001) / 4.0) * (8.0 / 255.0);
#endif
#endif
}
)";

const char* const kTexVs =
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec2 a_tpage;\n"
    "layout(location = 4) in vec2 a_clut;\n"
    "layout(location = 5) in float a_depth;\n"
    "layout(location = 6) in float a_raw;\n"
    "layout(location = 7) in vec4 a_limits;\n"
    "layout(location = 8) in float a_semi;\n"
    "layout(location = 9) in float a_q;\n"
    "layout(location = 10) in ivec4 a_pu;\n"
    "layout(location = 11) in ivec4 a_pv;\n"
    "layout(location = 12) in ivec4 a_pr;\n"
    "layout(location = 13) in ivec4 a_pg;\n"
    "layout(location = 14) in ivec4 a_pb;\n"
    KGL_POSITION_GLSL
    R"(// With q = 0 the vertex's w is 1, so the one smooth coordinate is the
// affine one then and the perspective-correct one otherwise.
smooth out vec2 v_uv;
noperspective out vec4 v_col;
flat out ivec4 v_page_clut;
flat out ivec4 v_limits;
flat out ivec3 v_depth_raw_semi;
flat out ivec4 v_pu, v_pv, v_pr, v_pg, v_pb;
void main() {
  v_pu = a_pu;
  v_pv = a_pv;
  v_pr = a_pr;
  v_pg = a_pg;
  v_pb = a_pb;
  vec4 p = vram_position(a_pos);
  // Clip coordinates times w = 1/q: OpenGL then interpolates the smooth
  // coordinate perspective-correctly and leaves the position unchanged.
  if (a_q > 0.0) p *= 1.0 / a_q;
  gl_Position = p;
  v_uv = a_uv;
  v_col = a_col;
  v_page_clut = ivec4(a_tpage, a_clut);
  v_limits = ivec4(a_limits);
  v_depth_raw_semi = ivec3(int(a_depth), int(a_raw), int(a_semi));
}
)";

const char* const kTexFs = KGL_TARGET_PIXEL_GLSL R"(
uniform usampler2D u_vram;
uniform float u_bias;
uniform int u_semipass;
uniform int u_semimode;
uniform ivec4 u_twin;
uniform int u_maskset;
uniform int u_filter;
uniform float u_shift;
smooth in vec2 v_uv;
noperspective in vec4 v_col;
flat in ivec4 v_page_clut;
flat in ivec4 v_limits;
flat in ivec3 v_depth_raw_semi;
// Planes of u, v and (shaded) red, green, blue: 16.16 origin, d/dx, d/dy;
// w holds the origin vertex's x, y and the mode (0: interpolated
// coordinates and colour, 1: u and v from the planes, 2: colour too, 3: a
// rectangle's u and v, see rect_at).
flat in ivec4 v_pu, v_pv, v_pr, v_pg, v_pb;
#if KGL_FETCH
// The program reads the target pixel and its stencil itself and writes the
// stencil bit: the blend, the mask test and the mask mark are its own.
inout vec4 frag;
uniform int u_check;
#else
out vec4 frag;
out vec4 blend_factor;
#endif

int vram_at(int x, int y) { return int(texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r); }

// The texel at integer texture coordinates: window or limits, then the
// 4-bit, 8-bit or 15-bit fetch. Written without branches: the software
// OpenGL this runs on executes both sides of most of them.
int texel(int u, int v) {
  ivec2 c = ivec2(u, v) & 255;
  // A zero window mask leaves its coordinate unchanged.
  ivec2 windowed = (c & ~(u_twin.xy * 8)) | ((u_twin.zw & u_twin.xy) * 8);
  bool window_on = u_twin.x != 0 || u_twin.y != 0;
  c = window_on ? windowed : clamp(c, v_limits.xy, v_limits.zw);
  // 4-bit: four texels a word, 8-bit: two, 15-bit: one.
  int depth = v_depth_raw_semi.x;
  int per_word_log2 = 2 - depth;
  int w = vram_at(v_page_clut.x + (c.x >> per_word_log2), v_page_clut.y + c.y);
  int bits = 4 << depth;
  int index = (w >> ((c.x & ((1 << per_word_log2) - 1)) * bits)) & ((1 << bits) - 1);
  int indexed = vram_at(v_page_clut.z + index, v_page_clut.w);
  return depth == 2 ? w : indexed;
}

// A plane's 16.16 value at this fragment, in the 32-bit integers the
// software rasterizer's values wrap in: its VRAM pixel, plus the
// per-subpixel steps inside the pixel's block at scales above 1.
int plane_at(ivec4 pl) {
  ivec2 f = target_pixel();
  ivec2 p = block_of(f);
  ivec2 sub = f - p * u_scale;
  ivec2 d = p - ivec2(v_pu.w, v_pv.w);
  uint v = uint(pl.x) + uint(pl.y) * uint(d.x) + uint(pl.z) * uint(d.y) +
           uint(pl.y / u_scale) * uint(sub.x) + uint(pl.z / u_scale) * uint(sub.y);
  return int(v);
}

)" KGL_QUOTIENT_GLSL R"(
// A rectangle's texture coordinate: r holds the start coordinate, the span,
// the size and the first column (or row); at target pixel f of a scale-s
// target, start + span * k / (size * s) truncated toward zero, k = f - first * s.
int rect_at(ivec4 r, int f) {
  int n = r.y * (f - r.w * u_scale);
  int q = quotient(abs(n), r.z * u_scale);
  return r.x + (n < 0 ? -q : q);
}

vec3 channels(int t) { return vec3(float(t & 31), float((t >> 5) & 31), float((t >> 10) & 31)); }
float mask_of(int t) { return (t & 0x8000) != 0 ? 1.0 : 0.0; }

void main() {
  vec2 uv = v_uv;
  vec3 c5;
  bool mask;
  bool transparent;
#if KGL_BILINEAR == 0
  ivec2 fp = target_pixel();
  ivec2 tc = v_pr.w == 3 ? ivec2(rect_at(v_pu, fp.x), rect_at(v_pv, fp.y))
           : (v_pr.w != 0 ? ivec2(plane_at(v_pu) >> 16, plane_at(v_pv) >> 16) : ivec2(floor(uv)));
  int t = texel(tc.x, tc.y);
  transparent = t == 0;
  c5 = channels(t);
  mask = (t & 0x8000) != 0;
#else
  uv += vec2(u_bias);
  vec2 i = floor(uv);
  vec2 f = uv - i - 0.5;
  ivec2 st = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
  f = abs(f);
  ivec2 b = ivec2(i);
  int t0 = texel(b.x, b.y);
  int t1 = texel(b.x + st.x, b.y);
  int t2 = texel(b.x, b.y + st.y);
  int t3 = texel(b.x + st.x, b.y + st.y);
  transparent = t0 == 0;
  float w0 = (1.0 - f.x) * (1.0 - f.y);
  float w1 = t1 != 0 ? f.x * (1.0 - f.y) : 0.0;
  float w2 = t2 != 0 ? (1.0 - f.x) * f.y : 0.0;
  float w3 = t3 != 0 ? f.x * f.y : 0.0;
  float sum = w0 + w1 + w2 + w3;
  c5 = (channels(t0) * w0 + channels(t1) * w1 + channels(t2) * w2 + channels(t3) * w3) / sum;
  mask = (mask_of(t0) * w0 + mask_of(t1) * w1 + mask_of(t2) * w2 + mask_of(t3) * w3) / sum >= 0.5;
#endif
  // A step (semi value 8 and up) is drawn just before or after its triangle
  // for the texels with the mask bit only (see the end).
  bool step = v_depth_raw_semi.z >= 8;
  if (transparent || (u_semipass == 1 && mask) || ((u_semipass == 2 || step) && !mask)) discard;
  // Modulation as the console does it: texel * colour / 128 per channel,
  // capped at 31; a colour of 128 leaves the texel unchanged.
  vec3 m8 = v_pr.w == 2 ? vec3(clamp(ivec3(plane_at(v_pr), plane_at(v_pg), plane_at(v_pb)) >> 16, 0, 255))
                       : floor(v_col.rgb * 255.0 + 0.5);
  vec3 modulated = min(c5 * m8 / 128.0, vec3(31.0));
  if (u_filter == 0) modulated = floor(modulated);
  c5 = v_depth_raw_semi.y != 0 ? c5 : modulated;
  vec3 col = c5 * (8.0 / 255.0);
  // Mode 3 adds a quarter taken at 5-bit precision (see the geometry
  // program); in one dual-source draw, mode 0 halves both sides.
  vec3 quarter = floor(c5 / 4.0) * (8.0 / 255.0);
  int semi = v_depth_raw_semi.z & 7;
  bool dual = (u_semimode == 4 || u_semimode == 6) && semi != 0 && mask;
  float factor = dual ? (semi == 1 ? 0.5 : 1.0) : 0.0;
  bool quartered = (u_semimode == 3 && u_semipass == 2) || (dual && semi == 4);
  col = quartered ? quarter : ((dual && semi == 1) ? col * 0.5 : col);
  // A subtracting draw (5) writes src - dst * factor: mode 2 gives
  // (255 - F) - (255 - B) = B - F over the 255 - B its step wrote.
  bool sub = u_semimode == 5 && semi == 3 && mask;
  col = sub ? vec3(1.0) - col : col;
  factor = sub ? 1.0 : factor;
  // A step writes 255 - B in a subtracting draw; in a mask-checked draw (6)
  // no colour (0 + dst), only its stencil mark.
  col = step ? vec3(u_semimode == 5 ? 1.0 : 0.0) : col;
  factor = step ? 1.0 : factor;
  bool mask_out = mask || u_maskset != 0;
#if KGL_FETCH
  // Under mask checking a pixel whose stencil bit is set keeps its word.
  if (u_check != 0 && (gl_LastFragStencilARM & 1) != 0) discard;
  // Blending on the 5-bit channels, as the console does it (the target
  // holds whole steps).
  ivec3 f = ivec3(c5);
  ivec3 b = (ivec3(frag.rgb * 255.0 + 0.5) >> 3);
  ivec3 o = f;
  if (mask) {
    if (semi == 1) o = (b + f) >> 1;
    else if (semi == 2) o = min(b + f, 31);
    else if (semi == 3) o = max(b - f, 0);
    else if (semi == 4) o = min(b + (f >> 2), 31);
  }
  frag = vec4(vec3(o * 8) / 255.0, mask_out ? 1.0 : 0.0);
  gl_FragStencilRefARB = mask_out ? 1 : 0;
#else
  frag = vec4(col, mask_out ? 1.0 : 0.0);
  blend_factor = vec4(0.0, 0.0, 0.0, factor);
#endif
}
)";

const char* const kCopyVs =
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in ivec2 a_off;\n"
    "flat out ivec2 v_off;\n"
    KGL_POSITION_GLSL
    R"(void main() {
  gl_Position = vram_position(a_pos);
  v_off = a_off;
}
)";

// Exact texel copy from the snapshot of the sources.
const char* const kCopyFs = R"(
uniform sampler2D u_src;
uniform int u_maskset;
flat in ivec2 v_off;
#if KGL_FETCH
uniform int u_check;
#else
// Pass 1 keeps source pixels whose mask bit is clear, pass 2 those whose
// mask bit is set.
uniform int u_stp_pass;
#endif
out vec4 frag;
void main() {
  vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) + v_off * KGL_SCALE, 0);
  bool m = c.a >= 0.5;
  bool mask_out = m || u_maskset != 0;
#if KGL_FETCH
  if (u_check != 0 && (gl_LastFragStencilARM & 1) != 0) discard;
  gl_FragStencilRefARB = mask_out ? 1 : 0;
#else
  if (u_stp_pass == 1 && m) discard;
  if (u_stp_pass == 2 && !m) discard;
#endif
  frag = vec4(c.rgb, mask_out ? 1.0 : 0.0);
}
)";

#undef KGL_POSITION_GLSL
#undef KGL_TARGET_PIXEL_GLSL
#undef KGL_QUOTIENT_GLSL

// Software first when it is the authority or the only rasterizer. Uploads
// are converted from the CPU copy when they are delivered, so in dual-raster
// mode they are delivered before the software rasterizer draws over the data
// they carry.
bool sw_first() {
  if (g_gl.cpu_auth_dual && g_gl.raster_ok) deliver_uploads();
  return g_gl.cpu_auth_dual || !g_gl.raster_ok;
}

float unit(int c) { return static_cast<float>(c) / 255.0f; }

// A 15-bit colour as the float colour of a primitive, alpha the mask-set flag.
void colour15(uint16_t c, float* out) {
  out[0] = unit((c & 31) << 3);
  out[1] = unit(((c >> 5) & 31) << 3);
  out[2] = unit(((c >> 10) & 31) << 3);
  out[3] = g_gl.mask_set ? 1.0f : 0.0f;
}

// A 24-bit colour (red bits 0-7), alpha the mask-set flag.
void colour24(uint32_t c, float* out) {
  out[0] = unit(static_cast<int>(c & 255));
  out[1] = unit(static_cast<int>((c >> 8) & 255));
  out[2] = unit(static_cast<int>((c >> 16) & 255));
  out[3] = g_gl.mask_set ? 1.0f : 0.0f;
}

int prim_semi() { return s_semi_en ? s_semi_mode : -1; }

// Semi-transparency mode as fixed-function blending; alpha takes the source.
void apply_psx_blend(int mode) {
  glEnable(GL_BLEND);
  switch (mode) {
    case 0:
      glf.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      glf.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
      glf.BlendColor(0.5f, 0.5f, 0.5f, 0.5f);
      break;
    case 1:
      glf.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      glf.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
      break;
    case 2:
      glf.BlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
      glf.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
      break;
    default:
      // The programs output the quarter of the source themselves.
      glf.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      glf.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
      break;
  }
}

// The stencil bit follows the mask bit written with value w: under mask
// checking only pixels whose bit is clear pass (and take w), otherwise every
// pixel passes and takes w.
void stencil_rule(int w) {
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  if (g_gl.mask_check) {
    glStencilFunc(GL_EQUAL, 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, w ? GL_INVERT : GL_KEEP);
  } else {
    glStencilFunc(GL_ALWAYS, w ? 1 : 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  }
}

// Draws that follow leave the stencil alone; it is rebuilt from the mask
// bits in alpha when mask checking starts.
void give_up_stencil() {
  glDisable(GL_STENCIL_TEST);
  g_gl.stencil_valid = 0;
}

// Where keep is set, every pixel drawn takes stencil bit 0, or the value the
// program exports; otherwise the stencil is given up.
void stencil_write_or_give_up(bool keep) {
  if (!keep) return give_up_stencil();
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  glStencilFunc(GL_ALWAYS, 0, 1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

// Primitives are drawn through a viewport of 4096 x 2048 VRAM units from
// (-1024, -1024), so that every vertex of a primitive that reaches the
// drawing area lies inside the clip volume: OpenGL then never clips the
// geometry (clipping moves edges by rounding), and the scissor alone cuts
// at the drawing area. Both sizes are powers of two, so the positions stay
// exact in floating point.
void prim_viewport() {
  const int s = g_gl.scale;
  glViewport(-1024 * s, -1024 * s, 4096 * s, 2048 * s);
}

void end_draw() {
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xFF);
  glBindTexture(GL_TEXTURE_2D, 0);
  glf.BindBuffer(GL_ARRAY_BUFFER, 0);
  restore_raster_state();
}

// Two triangles of geometry vertices over (x1, y1)-(x2, y2) in colour col.
void flat_quad(float x1, float y1, float x2, float y2, const float* col, float* quad) {
  std::fill(quad, quad + 6 * kGeoFloats, 0.0f);
  const float corners[6][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y1}, {x1, y2}, {x2, y2}};
  for (int i = 0; i < 6; ++i) {
    float* v = quad + i * kGeoFloats;
    v[0] = corners[i][0];
    v[1] = corners[i][1];
    std::memcpy(v + 2, col, 4 * sizeof(float));
  }
}

// Builds one flat program; false on failure.
bool build_geo_program(int wide, int fetch, int kinds) {
  GeoProgram& gp = s_geo_progs[wide][fetch][kinds];
  const std::string head = s_geo_head + "#define KGL_WIDE " + (wide ? "1" : "0") + "\n";
  const std::string fs = head + "#define KGL_FETCH " + (fetch ? "1" : "0") + "\n#define KGL_KINDS " +
                         std::to_string(kinds) + "\n" +
                         (fetch ? "#extension GL_EXT_shader_framebuffer_fetch : require\n" : "") +
                         kGeoFs;
  gp.prog = build_program_ex((head + kGeoVs).c_str(), fs.c_str(), 0);
  if (!gp.prog) return false;
  gp.uSemi = glf.GetUniformLocation(gp.prog, "u_semi");
  gp.uWide = WideUniforms{glf.GetUniformLocation(gp.prog, "u_xoff"),
                          glf.GetUniformLocation(gp.prog, "u_xscale"),
                          glf.GetUniformLocation(gp.prog, "u_xcenter"),
                          glf.GetUniformLocation(gp.prog, "u_xedge")};
  glf.UseProgram(gp.prog);
  glf.Uniform1f(glf.GetUniformLocation(gp.prog, "u_xhalf"), 512.0f);
  glf.Uniform1f(glf.GetUniformLocation(gp.prog, "u_shift"), s_geo_shift);
  glf.Uniform1f(gp.uWide.xoff, s_wide_now[0]);
  glf.Uniform1f(gp.uWide.xscale, s_wide_now[1]);
  glf.Uniform1f(gp.uWide.xcenter, s_wide_now[2]);
  glf.Uniform1f(gp.uWide.xedge, s_wide_now[3]);
  return true;
}

// The flat program of the current pass for a batch of the given kinds,
// built on first use (the build for every kind when that fails).
const GeoProgram& geo_program(int fetch, int kinds) {
  GeoProgram& gp = s_geo_progs[s_wide_xform][fetch][kinds];
  if (!gp.prog && !build_geo_program(s_wide_xform, fetch, kinds))
    return s_geo_progs[s_wide_xform][fetch][kGeoKindsAll | (kinds & kGeoQuarter)];
  return gp;
}

// Blending leaves bits below the 5-bit step in the 8-bit target: a sum that
// saturates stores 255 rather than 248, and halving leaves 4. Read-backs
// drop them, but a later blend would carry them into its result (255 and 96
// averaged give 176, one step above the console's 21), so after a blended
// draw the box it may have touched is cut back to whole steps with a
// bitwise AND, which leaves every other pixel as it is. verts holds n
// vertices of stride floats, the position first.
void quantize_blended(const float* verts, int n, int stride) {
  float x1 = verts[0], y1 = verts[1], x2 = x1, y2 = y1;
  for (int i = 1; i < n; ++i) {
    const float* v = verts + static_cast<size_t>(i) * stride;
    x1 = std::min(x1, v[0]);
    y1 = std::min(y1, v[1]);
    x2 = std::max(x2, v[0]);
    y2 = std::max(y2, v[1]);
  }
  x1 = std::floor(x1) - 1;
  y1 = std::floor(y1) - 1;
  x2 = std::ceil(x2) + 1;
  y2 = std::ceil(y2) + 1;
  const float step = 248.0f / 255.0f;
  const float col[4] = {step, step, step, 1.0f};
  float quad[6 * kGeoFloats];
  flat_quad(x1, y1, x2, y2, col, quad);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_COLOR_LOGIC_OP);
  glLogicOp(GL_AND);
  const GeoProgram& gp = geo_program(0, 0);
  glf.UseProgram(gp.prog);
  glf.BindVertexArray(g_gl.geo_vao);
  glf.BindBuffer(GL_ARRAY_BUFFER, g_gl.geo_vbo);
  glf.BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
  gl_draw_triangles(6);
  glDisable(GL_COLOR_LOGIC_OP);
}

// Draws n geometry vertices of the given kinds with semi value semi and
// mask flag mask into the bound target: blended by the fetching program
// where there is one, else by fixed-function blending, cut back to whole
// steps after.
void draw_flat(const float* verts, int n, int semi, int mask, int kinds,
               const FlatRun* runs = nullptr, int nruns = 0) {
  glDisable(GL_DITHER);
  const bool fetch = s_fetch && semi >= 0;
  if (semi < 0 || fetch)
    glDisable(GL_BLEND);
  else
    apply_psx_blend(semi);
  // Without mask checking and without the mask-set flag the stencil is
  // given up, as for textured batches: it is rebuilt from the mask bits in
  // alpha when checking starts.
  if (g_gl.mask_check || mask)
    stencil_rule(mask);
  else
    give_up_stencil();
  const GeoProgram& gp = geo_program(fetch ? 1 : 0, kinds | (semi == 3 && !fetch ? kGeoQuarter : 0));
  glf.UseProgram(gp.prog);
  glf.Uniform1i(gp.uSemi, semi);
  glf.BindVertexArray(g_gl.geo_vao);
  glf.BindBuffer(GL_ARRAY_BUFFER, g_gl.geo_vbo);
  glf.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * kGeoFloats * sizeof(float), verts,
                 GL_STREAM_DRAW);
  if (nruns == 0) gl_draw_triangles(n);
  for (int i = 0; i < nruns; ++i) {
    const int first = runs[i].first, count = (i + 1 < nruns ? runs[i + 1].first : n) - first;
    if (!runs[i].lines) {
      gl_draw_triangles(count, first);
      continue;
    }
    glLineWidth(s_line_width);
    gl_draw_lines(count, first);
    glLineWidth(1.0f);
  }
  if (semi >= 0 && semi != 2 && !fetch) quantize_blended(verts, n, kGeoFloats);
}

// Splits [0, n) at the points where a run starting at a or at b passes the
// end of a dimension of size dim; cuts receives the piece boundaries and the
// number of pieces (1..3) is returned.
int wrap_pieces(int a, int b, int n, int dim, int* cuts) {
  int e1 = dim - a, e2 = dim - b;
  if (e1 > e2) std::swap(e1, e2);
  int m = 0;
  cuts[0] = 0;
  for (int e : {e1, e2, n})
    if (e > cuts[m] && e <= n) cuts[++m] = e;
  return m;
}

// Fills and copies are queued in batches of their own, drawn before the
// flat and textured batches: a fill or copy joins them only when it meets
// none of the queued primitives' tiles (nor, for a fill, the queued copies',
// nor, for a copy, the tiles the queued copies write, where it reads), so
// that drawing it earlier than the primitives queued before it changes no
// pixel. Otherwise everything queued is drawn first.

// Fill batch: geometry vertices of the fills' rectangles.
float s_fill[kGlBatchVerts * kGeoFloats];
int s_fill_n = 0;

void flush_fill_batch() {
  if (s_fill_n == 0) return;
  hr_begin(0);
  prim_viewport();
  glDisable(GL_DITHER);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // A fill writes its colour with the mask bit clear, whatever the mask
  // state; the stencil bit is cleared under mask checking and given up
  // otherwise (see draw_flat).
  stencil_write_or_give_up(g_gl.mask_check);
  const GeoProgram& gp = geo_program(0, 0);
  glf.UseProgram(gp.prog);
  glf.BindVertexArray(g_gl.geo_vao);
  glf.BindBuffer(GL_ARRAY_BUFFER, g_gl.geo_vbo);
  glf.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s_fill_n) * kGeoFloats * sizeof(float),
                 s_fill, GL_STREAM_DRAW);
  gl_draw_triangles(s_fill_n);
  s_fill_n = 0;
  end_draw();
}

// Copy batch: pieces in which neither the source nor the destination wraps,
// the mask-set flag they were queued under, the tiles their destinations and
// their sources and destinations cover, and the bounding box and total area
// of their sources.
struct CopyPiece {
  int sx, sy, dx, dy, w, h;
};
constexpr int kMaxCopyPieces = kGlBatchVerts / 6;
CopyPiece s_copies[kMaxCopyPieces];
int s_copy_n = 0, s_copy_mask = 0;
TileMap s_copy_dst_tiles{}, s_copy_tiles{};
PixelBox s_copy_src_box{1024, 512, -1, -1};
int64_t s_copy_src_area = 0;

// The copy program: destination position, then the source's offset from it
// in VRAM pixels. Where OpenGL lets a program read the target's stencil and
// write it (the fetch extensions), one build (index 1) copies in one draw,
// testing and giving the mask bit itself; the other draws the pixels whose
// mask bit is clear, then those whose bit is set.
struct CopyVertex {
  float x, y;
  int32_t ox, oy;
};
CopyVertex s_copy_verts[kMaxCopyPieces * 6];
struct CopyProgram {
  GLuint prog;
  GLint uSrc, uMaskset, uStpPass, uCheck;
};
CopyProgram s_copy_progs[2];
GLuint s_copy_vao = 0, s_copy_vbo = 0;

// Whether a batch of copies is one draw: with the fetching program, or
// without mask checking, when the stencil either takes the mask-set flag or
// is given up (rebuilt from the mask bits in alpha when checking starts).
// Else two, one per mask-bit pass, which keep the copies' order only where
// their destinations do not meet.
bool copy_one_draw() { return s_fetch || !g_gl.mask_check; }

void flush_copy_batch() {
  if (s_copy_n == 0) return;
  const int s = g_gl.scale;
  // The sources as they stand before any copy of the batch writes: one
  // snapshot of their bounding box, or of each piece when the box would be
  // mostly idle.
  glDisable(GL_SCISSOR_TEST);
  glf.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
  glf.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.scratch_fbo);
  const PixelBox& u = s_copy_src_box;
  const int64_t box_area = int64_t{u.x2 - u.x1 + 1} * (u.y2 - u.y1 + 1);
  if (box_area <= 2 * s_copy_src_area + 65536) {
    glf.BlitFramebuffer(u.x1 * s, u.y1 * s, (u.x2 + 1) * s, (u.y2 + 1) * s, u.x1 * s, u.y1 * s,
                        (u.x2 + 1) * s, (u.y2 + 1) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    for (int i = 0; i < s_copy_n; ++i) {
      const CopyPiece& c = s_copies[i];
      glf.BlitFramebuffer(c.sx * s, c.sy * s, (c.sx + c.w) * s, (c.sy + c.h) * s, c.sx * s,
                          c.sy * s, (c.sx + c.w) * s, (c.sy + c.h) * s, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
  }
  for (int i = 0; i < s_copy_n; ++i) {
    const CopyPiece& c = s_copies[i];
    const float l = static_cast<float>(c.dx), t = static_cast<float>(c.dy);
    const float r = static_cast<float>(c.dx + c.w), b = static_cast<float>(c.dy + c.h);
    const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {l, b}, {r, b}};
    for (int k = 0; k < 6; ++k)
      s_copy_verts[6 * i + k] = CopyVertex{corners[k][0], corners[k][1], c.sx - c.dx, c.sy - c.dy};
  }
  const int n = 6 * s_copy_n;
  hr_begin(0);
  prim_viewport();
  glDisable(GL_DITHER);
  glDisable(GL_BLEND);
  const CopyProgram& cp = s_copy_progs[s_fetch ? 1 : 0];
  glf.UseProgram(cp.prog);
  glf.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.scratch_tex);
  glf.Uniform1i(cp.uSrc, 0);
  glf.Uniform1i(cp.uMaskset, s_copy_mask);
  glf.Uniform1i(cp.uCheck, g_gl.mask_check);
  glf.BindVertexArray(s_copy_vao);
  glf.BindBuffer(GL_ARRAY_BUFFER, s_copy_vbo);
  glf.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * sizeof(CopyVertex), s_copy_verts,
                 GL_STREAM_DRAW);
  if (s_fetch) {
    stencil_write_or_give_up(true);
    gl_draw_triangles(n);
  } else if (copy_one_draw()) {
    if (s_copy_mask)
      stencil_rule(1);
    else
      give_up_stencil();
    glf.Uniform1i(cp.uStpPass, 0);
    gl_draw_triangles(n);
  } else {
    stencil_rule(s_copy_mask);
    glf.Uniform1i(cp.uStpPass, 1);
    gl_draw_triangles(n);
    stencil_rule(1);
    glf.Uniform1i(cp.uStpPass, 2);
    gl_draw_triangles(n);
  }
  s_copy_n = 0;
  s_copy_dst_tiles = TileMap{};
  s_copy_tiles = TileMap{};
  s_copy_src_box = PixelBox{1024, 512, -1, -1};
  s_copy_src_area = 0;
  end_draw();
}

// Draws the queued fills, then the queued copies.
void flush_vram_ops() {
  flush_fill_batch();
  flush_copy_batch();
}

// Rectangles of one colour with no mask test are written straight into the
// scaled target where OpenGL clears a texture's rectangle: no draw, and for
// the software OpenGL a fill of memory rather than a shaded triangle pair.
// The stencil is given up (rebuilt from the mask bits in alpha when checking
// starts), as an unchecked draw gives it up.
bool boxes_clear_now() { return glf.ClearTexSubImage && !g_gl.mask_check; }

// Anything queued to be drawn later that meets the box: queued fills, the
// queued primitives' tiles and the tiles the queued copies read or write.
bool queued_meets(const PixelBox& b) {
  return s_fill_n > 0 || tiles_meet(s_prim_tiles, b) || tiles_meet(s_copy_tiles, b);
}

// Writes the inclusive box (inside VRAM) with channels c << 3 of the 15-bit
// colour and alpha from mask, and marks it newer than the raw words.
void clear_box(const PixelBox& b, uint16_t colour, bool mask) {
  const uint8_t texel[4] = {static_cast<uint8_t>((colour & 31) << 3),
                            static_cast<uint8_t>(((colour >> 5) & 31) << 3),
                            static_cast<uint8_t>(((colour >> 10) & 31) << 3),
                            static_cast<uint8_t>(mask ? 255 : 0)};
  const int s = g_gl.scale;
  glf.ClearTexSubImage(g_gl.hr_tex, 0, b.x1 * s, b.y1 * s, 0, (b.x2 - b.x1 + 1) * s,
                       (b.y2 - b.y1 + 1) * s, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  pack_extend(b.x1, b.y1, b.x2, b.y2);
  g_gl.stencil_valid = 0;
  if (!g_gl.cpu_auth_dual) g_gl.gpu_dirty = 1;
}

void flush_flat_batch() {
  if (g_gl.fb_n == 0) return;
  flush_vram_ops();
  hr_begin(1);
  prim_viewport();
  draw_flat(s_fb, g_gl.fb_n, s_fb_semi, s_fb_mask, s_fb_kinds, s_fb_runs, s_fb_nruns);
  if (gl_wide_pass_begin(s_fb_gate, true, s_fb, g_gl.fb_n, kGeoFloats)) {
    draw_flat(s_fb, g_gl.fb_n, s_fb_semi, s_fb_mask, s_fb_kinds, s_fb_runs, s_fb_nruns);
    gl_wide_pass_end();
  }
  g_gl.fb_n = 0;
  s_fb_kinds = 0;
  s_fb_nruns = 0;
  end_draw();
}

// A batch of semi value 6 drawn by the program that blends and tests the
// mask bit itself.
bool batch_fetches() { return s_fetch && s_tb_semi == 6 && !s_tb_filter; }

// Binds the textured program of the batch and its vertex array.
const TexProgram& bind_tex_program() {
  const TexProgram& tp = s_tex_progs[s_wide_xform][batch_fetches() ? 2 : (s_tb_filter ? 1 : 0)];
  glf.UseProgram(tp.prog);
  glf.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.raw_tex);
  glf.Uniform1i(tp.uVram, 0);
  glf.Uniform4i(tp.uTwin, s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]);
  glf.Uniform1i(tp.uMaskset, s_tb_mask);
  glf.Uniform1i(tp.uFilter, s_tb_filter);
  glf.Uniform1i(tp.uSemimode, std::max(s_tb_semi, 0));
  glf.Uniform1i(tp.uCheck, g_gl.mask_check);
  glf.BindVertexArray(g_gl.tex_vao);
  glf.BindBuffer(GL_ARRAY_BUFFER, g_gl.tex_vbo);
  return tp;
}

// The passes of the batch's triangles from vertex first, n vertices.
void draw_tex_passes(const TexProgram& tp, int first, int n) {
  const int v = s_tb_semi, w = s_tb_mask;
  if (v < 0) {
    glDisable(GL_BLEND);
    // Without mask checking and without the mask-set flag the stencil is
    // given up below (texels with the mask bit would need it set), so it is
    // not written either.
    if (g_gl.mask_check || w)
      stencil_rule(w);
    else
      glDisable(GL_STENCIL_TEST);
    glf.Uniform1i(tp.uSemipass, 0);
    gl_draw_triangles(n, first);
    if (g_gl.mask_check) {
      // Texels that carry the mask bit set the stencil too.
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      glStencilFunc(GL_EQUAL, 0, 1);
      glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
      glf.Uniform1i(tp.uSemipass, 2);
      gl_draw_triangles(n, first);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (!w) {
      g_gl.stencil_valid = 0;
    }
  } else if (v <= 3) {
    glDisable(GL_BLEND);
    stencil_rule(w);
    glf.Uniform1i(tp.uSemipass, 1);
    gl_draw_triangles(n, first);
    apply_psx_blend(v);
    stencil_rule(1);
    glf.Uniform1i(tp.uSemipass, 2);
    gl_draw_triangles(n, first);
  } else if (batch_fetches()) {
    // The program blends, skips pixels whose stencil bit is set under mask
    // checking and gives the stencil bit of every pixel it writes.
    glDisable(GL_BLEND);
    stencil_write_or_give_up(g_gl.mask_check || w);
    glf.Uniform1i(tp.uSemipass, 0);
    gl_draw_triangles(n, first);
  } else if (v == 6) {
    // Mask checking in one draw: the stencil test keeps pixels with the
    // mask bit, blending as in the dual-source draw. The front-facing copy
    // of a triangle draws; without the mask-set flag its back-facing step
    // follows and marks the pixels whose texel carried the mask bit, so
    // later triangles of the same draw see them.
    glEnable(GL_BLEND);
    glf.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glf.BlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glFrontFace(GL_CCW);
    glf.StencilFuncSeparate(GL_FRONT_AND_BACK, GL_EQUAL, 0, 1);
    glf.StencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, w ? GL_INVERT : GL_KEEP);
    glf.StencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_INVERT);
    glf.Uniform1i(tp.uSemipass, 0);
    gl_draw_triangles(n, first);
  } else {
    // Dual-source (4): src + dst * factor. Subtracting (5): src - dst *
    // factor, mode 2 triangles drawn after their steps.
    glEnable(GL_BLEND);
    glf.BlendEquationSeparate(v == 5 ? GL_FUNC_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
    glf.BlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
    if (w)
      stencil_rule(1);
    else
      give_up_stencil();
    glf.Uniform1i(tp.uSemipass, 0);
    gl_draw_triangles(n, first);
  }
}

void flush_tex_batch() {
  if (g_gl.tb_n == 0) return;
  flush_vram_ops();
  hr_begin(1);
  prim_viewport();
  glDisable(GL_DITHER);
  const int v = s_tb_semi, n = g_gl.tb_n;
  // Halving and saturating sums leave bits below the 5-bit step.
  const bool quantize =
      (v >= 0 && v <= 4 && v != 2) || (v == 6 && s_tb_modes != 0 && !batch_fetches());
  // Layer l's triangles from starts[l], in their order.
  static float s_sorted[kGlBatchVerts * kTexFloats];
  int starts[kMaxLayers + 1] = {};
  float* verts = s_tb;
  const int layers = std::max(s_tb_layers, 1);
  if (layers > 1) {
    const int tris = n / 3;
    for (int i = 0; i < tris; ++i) ++starts[s_tb_layer[i] + 1];
    for (int l = 0; l < layers; ++l) starts[l + 1] += starts[l];
    int at[kMaxLayers];
    std::copy(starts, starts + kMaxLayers, at);
    const size_t tri_floats = 3 * static_cast<size_t>(kTexFloats);
    for (int i = 0; i < tris; ++i)
      std::memcpy(s_sorted + static_cast<size_t>(at[s_tb_layer[i]]++) * tri_floats,
                  s_tb + static_cast<size_t>(i) * tri_floats, tri_floats * sizeof(float));
    verts = s_sorted;
  } else {
    starts[1] = n / 3;
  }
  auto draw_layers = [&] {
    const TexProgram& tp = bind_tex_program();
    glf.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * kTexFloats * sizeof(float), verts,
                   GL_STREAM_DRAW);
    for (int l = 0; l < layers; ++l) {
      const int first = 3 * starts[l], count = 3 * (starts[l + 1] - starts[l]);
      if (count == 0) continue;
      if (l > 0 && quantize) bind_tex_program();
      draw_tex_passes(tp, first, count);
      // Each layer's blending is cut back to whole steps before the next
      // layer blends over it.
      if (quantize) quantize_blended(verts + static_cast<size_t>(first) * kTexFloats, count, kTexFloats);
    }
  };
  draw_layers();
  if (gl_wide_pass_begin(s_tb_gate, false, verts, n, kTexFloats)) {
    draw_layers();
    gl_wide_pass_end();
  }
  g_gl.tb_n = 0;
  cover_clear();
  ++g_gl.batch_total;
  end_draw();
}

void flush_tex_counted(int reason) {
  ++g_gl.batch_reason[reason];
  flush_tex_batch();
}

// Counts an OpenGL primitive and records the box it may have drawn (vertex
// bounds, one more column and row for precise positions, clipped to the
// drawing area).
void mark_prim_dirty(const int* xs, const int* ys, int n, bool precise) {
  ++g_gl.scene_prims;
  int x1 = xs[0], y1 = ys[0], x2 = xs[0], y2 = ys[0];
  for (int i = 1; i < n; ++i) {
    x1 = std::min(x1, xs[i]);
    y1 = std::min(y1, ys[i]);
    x2 = std::max(x2, xs[i]);
    y2 = std::max(y2, ys[i]);
  }
  if (precise) {
    ++x2;
    ++y2;
  }
  x1 = std::max(x1, g_gl.area_x1);
  y1 = std::max(y1, g_gl.area_y1);
  x2 = std::min(g_gl.area_x2, x2);
  y2 = std::min(g_gl.area_y2, y2);
  const int cx1 = std::max(x1, 0), cy1 = std::max(y1, 0);
  const int cx2 = std::min(x2, 1023), cy2 = std::min(y2, 511);
  if (cx1 <= cx2 && cy1 <= cy2) {
    pack_extend(cx1, cy1, cx2, cy2);
    tiles_mark(s_prim_tiles, PixelBox{cx1, cy1, cx2, cy2});
  }
  if (!g_gl.cpu_auth_dual) g_gl.gpu_dirty = 1;
  coh_record(5, x1, y1, x2, y2);
}

// Vertex position: the precise one when it applies, else the integer vertex.
void vertex_pos(const int* xs, const int* ys, int i, bool precise, float* out) {
  out[0] = precise ? s_pc_x[i] : static_cast<float>(xs[i]);
  out[1] = precise ? s_pc_y[i] : static_cast<float>(ys[i]);
}

// The integers of a geometry vertex after its colour: for each of red,
// green and blue the 16.16 plane origin, d/dx, d/dy and the per-subpixel
// steps d/dx / s and d/dy / s (each wrapped to 32 bits), then the origin
// vertex and the mode (1: shade from the planes, 0: the vertex colour).
struct GeoPlanes {
  int32_t v[kGeoPlaneInts];
};

const GeoPlanes kNoPlanes{};

// The software rasterizer's colour planes of a Gouraud triangle.
GeoPlanes shading_planes(const int* xs, const int* ys, uint32_t c0, uint32_t c1, uint32_t c2) {
  const PlaneGeometry g = sw_plane_geometry(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2]);
  GeoPlanes out{};
  const int64_t s = g_gl.scale;
  for (int k = 0; k < 3; ++k) {
    auto ch = [k](uint32_t c) { return static_cast<int>((c >> (8 * k)) & 255); };
    const Plane p(g, ch(c0), ch(c1), ch(c2));
    const int64_t vals[5] = {static_cast<int64_t>(p.origin), p.dx, p.dy, p.dx / s, p.dy / s};
    for (int j = 0; j < 5; ++j) out.v[3 * j + k] = static_cast<int32_t>(static_cast<uint32_t>(vals[j]));
  }
  out.v[15] = g.ox;
  out.v[16] = g.oy;
  out.v[17] = 1;
  return out;
}

void put_geo_vertex(float x, float y, const float* col, const GeoPlanes& planes) {
  float* v = s_fb + static_cast<size_t>(g_gl.fb_n++) * kGeoFloats;
  v[0] = x;
  v[1] = y;
  std::memcpy(v + 2, col, 4 * sizeof(float));
  std::memcpy(v + 6, planes.v, sizeof planes.v);
  const int mode = planes.v[17];
  s_fb_kinds |= mode == 1 ? kGeoKindPlanes : (mode == 2 ? kGeoKindLines : 0);
}

// Continues the flat batch, or draws it first when the semi value, the mask
// flag or the backdrop gate of what follows differs from it.
void flat_batch_join(int gate) {
  const int semi = prim_semi();
  if (g_gl.fb_n > 0 && (s_fb_semi != semi || s_fb_mask != g_gl.mask_set || s_fb_gate != gate))
    flush_flat_batch();
  s_fb_semi = semi;
  s_fb_mask = g_gl.mask_set;
  s_fb_gate = gate;
}

// Makes room for verts vertices of triangles or OpenGL lines in the flat
// batch, drawing it first when it is full, and starts a run when the kind
// changes.
void flat_reserve(int verts, bool lines) {
  const bool new_run = s_fb_nruns == 0 || s_fb_runs[s_fb_nruns - 1].lines != lines;
  if (g_gl.fb_n + verts > kGlBatchVerts || (new_run && s_fb_nruns == kMaxFlatRuns))
    flush_flat_batch();
  if (s_fb_nruns == 0 || s_fb_runs[s_fb_nruns - 1].lines != lines)
    s_fb_runs[s_fb_nruns++] = FlatRun{g_gl.fb_n, lines};
}

// Queues a flat or Gouraud triangle (cols: three RGBA colours; planes: the
// shading planes, or kNoPlanes to use the colours).
void queue_flat_triangle(const int* xs, const int* ys, const float (*cols)[4], bool precise,
                         const GeoPlanes& planes = kNoPlanes) {
  flush_tex_batch();
  deliver_uploads();
  mark_prim_dirty(xs, ys, 3, precise);
  flat_batch_join(gl_wide_backdrop_gate(xs, 3));
  flat_reserve(3, false);
  for (int i = 0; i < 3; ++i) {
    float p[2];
    vertex_pos(xs, ys, i, precise, p);
    put_geo_vertex(p[0], p[1], cols[i], planes);
  }
}

// Texture page of a tpage word: origin and depth (3 drawn as 2).
struct Page {
  int x, y, depth;
};

Page page_of(uint16_t tpage) {
  return Page{(tpage & 15) * 64, ((tpage >> 4) & 1) * 256, std::min((tpage >> 7) & 3, 2)};
}

// Columns x1..x2 meet the w columns from x, which wrap past column 1023 as
// texture reads do.
bool columns_meet(int x1, int x2, int x, int w) {
  const int last = x + w - 1;
  return (x1 <= last && x2 >= x) || (last > 1023 && x1 <= last - 1024);
}

// The pack-dirty box meets the texture page or, for palettes, the palette
// row: the drawing there must reach the raw words before the texture is read.
bool texture_hazard(uint16_t tpage, int clut_x, int clut_y) {
  if (!g_gl.pack_dirty[4]) return false;
  const int x1 = g_gl.pack_dirty[0], y1 = g_gl.pack_dirty[1], x2 = g_gl.pack_dirty[2],
            y2 = g_gl.pack_dirty[3];
  const Page p = page_of(tpage);
  const int w = p.depth == 0 ? 64 : (p.depth == 1 ? 128 : 256);
  if (columns_meet(x1, x2, p.x, w) && y1 <= p.y + 255 && y2 >= p.y) return true;
  if (p.depth == 2) return false;
  const int cw = p.depth == 0 ? 16 : 256;
  return columns_meet(x1, x2, clut_x, cw) && y1 <= clut_y && y2 >= clut_y;
}

// Limits of one texture axis inside a 256-texel block, or the whole block
// range.
void block_limits(int64_t lo, int64_t hi, float* out_lo, float* out_hi) {
  if ((lo >> 8) == (hi >> 8)) {
    *out_lo = static_cast<float>(lo & 255);
    *out_hi = static_cast<float>(hi & 255);
  } else {
    *out_lo = 0.0f;
    *out_hi = 255.0f;
  }
}

// Limits of one axis of a triangle given without limits; the coordinates a
// of the axis are shifted by 1 when the axis runs backwards along the screen.
void triangle_axis_limits(const int* xs, const int* ys, int* a, float* lo, float* hi) {
  int64_t mn = std::min({a[0], a[1], a[2]}), mx = std::max({a[0], a[1], a[2]});
  const int64_t x0 = xs[0], y0 = ys[0], x1 = xs[1], y1 = ys[1], x2 = xs[2], y2 = ys[2];
  const int64_t area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
  int64_t gx = a[0] * (y1 - y2) + a[1] * (y2 - y0) + a[2] * (y0 - y1);
  int64_t gy = a[0] * (x2 - x1) + a[1] * (x0 - x2) + a[2] * (x1 - x0);
  if (area < 0) {
    gx = -gx;
    gy = -gy;
  }
  if (area != 0 && ((gx != 0) != (gy != 0))) {
    const int64_t g = gx != 0 ? gx : gy;
    if (g > 0) {
      if (mn < mx) --mx;
    } else {
      if (mn < mx) ++mn;
      for (int i = 0; i < 3; ++i) ++a[i];
    }
  }
  block_limits(mn, mx, lo, hi);
}

// Limits of one axis of a rectangle from its two corner coordinates; the
// corners are shifted by 1 when the axis runs backwards.
void rect_axis_limits(int* a0, int* a1, float* lo, float* hi) {
  if (*a1 > *a0) {
    block_limits(*a0, *a1 - 1, lo, hi);
  } else if (*a1 < *a0) {
    block_limits(*a1 + 1, *a0, lo, hi);
    ++*a0;
    ++*a1;
  } else {
    block_limits(*a0, *a0, lo, hi);
  }
}

// The integers of a textured vertex after its floats: the u, v, red, green
// and blue planes as (16.16 origin, d/dx, d/dy, w), w being the origin
// vertex's x for u, its y for v and the mode for red (see the program).
struct TexPlanes {
  int32_t v[kTexPlaneInts];
};

// Planes of one value over a triangle, into the 4 integers at out.
void put_plane(const PlaneGeometry& g, int a0, int a1, int a2, int32_t* out) {
  const Plane p(g, a0, a1, a2);
  const int64_t vals[3] = {static_cast<int64_t>(p.origin), p.dx, p.dy};
  for (int j = 0; j < 3; ++j) out[j] = static_cast<int32_t>(static_cast<uint32_t>(vals[j]));
}

// The software rasterizer's texture-coordinate planes (and, for a shaded
// triangle, colour planes: cs non-null) of a point-sampled affine triangle.
TexPlanes texture_planes(const int* xs, const int* ys, const int* us, const int* vs,
                         const uint32_t* cs) {
  const PlaneGeometry g = sw_plane_geometry(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2]);
  TexPlanes t{};
  put_plane(g, us[0] & 255, us[1] & 255, us[2] & 255, t.v);
  put_plane(g, vs[0] & 255, vs[1] & 255, vs[2] & 255, t.v + 4);
  if (cs)
    for (int k = 0; k < 3; ++k) {
      auto ch = [k](uint32_t c) { return static_cast<int>((c >> (8 * k)) & 255); };
      put_plane(g, ch(cs[0]), ch(cs[1]), ch(cs[2]), t.v + 8 + 4 * k);
    }
  t.v[3] = g.ox;
  t.v[7] = g.oy;
  t.v[11] = cs ? 2 : 1;
  return t;
}

struct TexTriangle {
  int xs[3], ys[3], us[3], vs[3];
  float cols[3][3];
  int clut_x, clut_y;
  uint16_t tpage;
  int raw;
  bool limits_given;
  float limits[4];  // u min, v min, u max, v max
  bool triangle_op;  // precise positions and perspective weights apply
  TexPlanes planes;  // mode 0 (none) unless the triangle is textured from planes
};

void queue_textured_triangle(TexTriangle& t) {
  if (t.planes.v[11] != 0) {
    // Sampled from the planes: the coordinates are the command's own and
    // reach every texel, as in the software rasterizer.
    t.limits[0] = t.limits[1] = 0.0f;
    t.limits[2] = t.limits[3] = 255.0f;
  } else if (!t.limits_given) {
    triangle_axis_limits(t.xs, t.ys, t.us, &t.limits[0], &t.limits[2]);
    triangle_axis_limits(t.xs, t.ys, t.vs, &t.limits[1], &t.limits[3]);
  }
  ++g_gl.scene_prims_tex;
  deliver_uploads();
  if (texture_hazard(t.tpage, t.clut_x, t.clut_y)) {
    flush_batches();
    pack_flush();
  }
  const bool precise = t.triangle_op && s_pc_valid;
  mark_prim_dirty(t.xs, t.ys, 3, precise);
  flush_flat_batch();
  const int gate = gl_wide_backdrop_gate(t.xs, 3);
  const int s = prim_semi();
  const int twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
  // Modes 0, 1 and 3 without mask checking are one dual-source draw (4),
  // mode 2 one subtracting draw (5); an opaque triangle draws the same in
  // either (its blend factor is 0), and one draw keeps the order of its
  // triangles, so opaque triangles share batches with both. Under mask
  // checking, triangles other than mode 2 are one draw (6) when their texels come
  // from the planes (each pixel's texel depends on the pixel alone, so the
  // step drawn with the other winding reads the same texel) or the mask-set
  // flag needs no step. The rest are drawn in two passes (mode number, or
  // -1 opaque under mask checking). With the program that blends and tests
  // the mask bit itself, every point-sampled triangle but the plain opaque
  // one is one draw (6) that needs no step.
  const bool fetch = s_fetch && !s_tex_filter;
  const bool one_draw_checked = s != 2 && (t.planes.v[11] != 0 || g_gl.mask_set);
  const int value = fetch ? (s < 0 && !g_gl.mask_check ? -1 : 6)
                    : g_gl.mask_check ? (one_draw_checked ? 6 : s)
                                      : (s < 0 ? -1 : (s == 2 ? 5 : 4));
  const bool mixable = !g_gl.mask_check && value != s_tb_semi &&
                       (value == -1 || s_tb_semi == -1);
  const bool dual = value == 4 || value == 6;
  const int modes = dual && s >= 0 ? s_tb_modes | (1 << s) : s_tb_modes;
  const bool halving_meets_saturating = !fetch && (modes & 1) != 0 && (modes & 0xA) != 0;
  const bool separate = value <= 3 && (value >= 0 || g_gl.mask_check);
  // Halving in one draw leaves bits below the 5-bit step that a fourth
  // halving of the same pixel can round up into a whole step: the layer map
  // then counts the mode-0 triangles over each cell, and a triangle that
  // would be the fourth draws the batch first.
  const bool halving = value == 4 && s == 0;
  // A step goes before the triangle: mode 2's in a subtracting draw, the
  // stencil mark without the mask-set flag in a mask-checked draw.
  const bool stepped = !fetch && ((value == 5 && s == 2) || (value == 6 && !g_gl.mask_set));
  const int verts = stepped ? 6 : 3;
  PixelBox box{0, 0, -1, -1};
  if (separate || halving) {
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (int i = 0; i < 3; ++i) {
      float p[2];
      vertex_pos(t.xs, t.ys, i, precise, p);
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
    }
    auto clampi = [](float v, int a, int b) {
      return static_cast<int>(std::clamp(v, static_cast<float>(a), static_cast<float>(b)));
    };
    const int ax1 = std::max(g_gl.area_x1, 0), ay1 = std::max(g_gl.area_y1, 0);
    const int ax2 = std::min(g_gl.area_x2, 1023), ay2 = std::min(g_gl.area_y2, 511);
    box = PixelBox{clampi(std::floor(lo[0]), ax1, ax2 + 1), clampi(std::floor(lo[1]), ay1, ay2 + 1),
                   clampi(std::ceil(hi[0]), ax1 - 1, ax2), clampi(std::ceil(hi[1]), ay1 - 1, ay2)};
    if (box.x1 > box.x2 || box.y1 > box.y2) box = PixelBox{0, 0, -1, -1};
  }
  if (g_gl.tb_n > 0) {
    if ((s_tb_semi != value && !mixable) || halving_meets_saturating)
      flush_tex_counted(value >= 0 ? 0 : 1);
    else if (s_tb_mask != g_gl.mask_set) flush_tex_counted(2);
    else if (s_tb_filter != s_tex_filter) flush_tex_counted(3);
    else if (s_tb_gate != gate) flush_tex_counted(4);
    else if (std::memcmp(s_tb_twin, twin, sizeof twin) != 0) flush_tex_counted(5);
    else if (g_gl.tb_n + verts > kGlBatchVerts) flush_tex_counted(6);
  }
  int layer = (separate || halving) && g_gl.tb_n > 0 ? layer_for(box) : 0;
  if (layer >= (halving ? 3 : kMaxLayers)) {
    flush_tex_batch();
    layer = 0;
  }
  if (g_gl.tb_n == 0) {
    s_tb_modes = 0;
    s_tb_semi = value;
    s_tb_gate = gate;
    s_tb_mask = g_gl.mask_set;
    s_tb_filter = s_tex_filter;
    std::memcpy(s_tb_twin, twin, sizeof twin);
  } else if (value >= 4) {
    s_tb_semi = value;
  }
  if (dual && s >= 0) s_tb_modes |= 1 << s;
  const Page p = page_of(t.tpage);
  const bool persp = t.triangle_op && s_pq_valid;
  // Vertex order of the triangle's own copy and of its step: in a
  // mask-checked draw the copy faces front (counter-clockwise) and the
  // step back.
  int order[3] = {0, 1, 2};
  if (value == 6 && stepped) {
    float q[3][2];
    for (int i = 0; i < 3; ++i) vertex_pos(t.xs, t.ys, i, precise, q[i]);
    const float area = (q[1][0] - q[0][0]) * (q[2][1] - q[0][1]) -
                       (q[2][0] - q[0][0]) * (q[1][1] - q[0][1]);
    if (area < 0.0f) std::swap(order[1], order[2]);
  }
  const bool step_first = value == 5;
  for (int k = 0; k < verts; ++k) {
    const bool step = stepped && (k < 3) == step_first;
    const int i = value == 6 && step ? order[(3 - k % 3) % 3] : order[k % 3];
    float* v = s_tb + static_cast<size_t>(g_gl.tb_n++) * kTexFloats;
    vertex_pos(t.xs, t.ys, i, precise, v);
    v[2] = static_cast<float>(t.us[i]);
    v[3] = static_cast<float>(t.vs[i]);
    v[4] = t.cols[i][0];
    v[5] = t.cols[i][1];
    v[6] = t.cols[i][2];
    v[7] = 1.0f;
    v[8] = static_cast<float>(p.x);
    v[9] = static_cast<float>(p.y);
    v[10] = static_cast<float>(t.clut_x);
    v[11] = static_cast<float>(t.clut_y);
    v[12] = static_cast<float>(p.depth);
    v[13] = t.raw ? 1.0f : 0.0f;
    std::memcpy(v + 14, t.limits, sizeof t.limits);
    v[18] = static_cast<float>(s + 1 + (step ? 8 : 0));
    v[19] = persp ? s_pq[i] : 0.0f;
    std::memcpy(v + 20, t.planes.v, sizeof t.planes.v);
    if (k % 3 == 2) s_tb_layer[g_gl.tb_n / 3 - 1] = static_cast<uint8_t>(separate ? layer : 0);
  }
  // A triangle drawn in two passes (value 0..3, or opaque under mask checking) must
  // not have its second pass run before the first pass of a later triangle
  // it meets, and its texels that carry the mask bit protect their pixels
  // from later triangles: it goes in a layer above those it meets.
  if (separate) s_tb_layers = std::max(s_tb_layers, layer + 1);
  if (separate || halving) layer_mark(box, layer);
}

// The modulation colour of flat-textured primitives, at the full 8 bits the
// console modulates them with.
void flat_modulation(float* out) {
  out[0] = unit(s_mod_r & 255);
  out[1] = unit(s_mod_g & 255);
  out[2] = unit(s_mod_b & 255);
}

void queue_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                         uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
  TexTriangle t{};
  if (!s_tex_filter) {
    // Point-sampled: the texel of every pixel as the software rasterizer
    // steps it (rect_at in the program).
    const int32_t r[12] = {u0, u1 - u0, w, x, v0, v1 - v0, h, y, 0, 0, 0, 3};
    std::memcpy(t.planes.v, r, sizeof r);
  }
  rect_axis_limits(&u0, &u1, &t.limits[0], &t.limits[2]);
  rect_axis_limits(&v0, &v1, &t.limits[1], &t.limits[3]);
  float mod[3];
  flat_modulation(mod);
  t.clut_x = clut_x;
  t.clut_y = clut_y;
  t.tpage = tpage;
  t.raw = s_mod_raw;
  t.limits_given = true;
  t.triangle_op = false;
  for (auto& c : t.cols) std::memcpy(c, mod, sizeof mod);
  const int corners[2][3][4] = {
      {{x, y, u0, v0}, {x + w, y, u1, v0}, {x, y + h, u0, v1}},
      {{x + w, y, u1, v0}, {x, y + h, u0, v1}, {x + w, y + h, u1, v1}},
  };
  for (const auto& tri : corners) {
    for (int i = 0; i < 3; ++i) {
      t.xs[i] = tri[i][0];
      t.ys[i] = tri[i][1];
      t.us[i] = tri[i][2];
      t.vs[i] = tri[i][3];
    }
    queue_textured_triangle(t);
  }
}

// The longest walk drawn as one parallelogram: its walk arithmetic stays
// well inside the program's 32-bit integers (2 k d < 2^23).
constexpr int64_t kLineQuadMaxSteps = 2047;

// A line's geometry vertices in the flat batch. Within kLineQuadMaxSteps,
// one parallelogram (two triangles) around the line whose fragments keep the
// pixels of the walk the software rasterizer steps (program mode 2): it
// covers every point's pixel, since a point lies within half a pixel of the
// exact line across its minor axis and the line moves at most half its
// slope across a pixel. Longer lines draw one square per point. Either way
// both ends are included, and every segment is its own draw of its points:
// the corner two segments of a polyline share is drawn, and blended, once
// for each. start and step are the colour channels' 16.16 start and step
// per point along the walk.
template <class Colour>
void queue_line(int x0, int y0, int x1, int y1, const int64_t* start, const int64_t* step,
                Colour&& colour_at) {
  if (!sw_coord_ok(x0) || !sw_coord_ok(y0) || !sw_coord_ok(x1) || !sw_coord_ok(y1)) return;
  flush_tex_batch();
  deliver_uploads();
  const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
  mark_prim_dirty(xs, ys, 2, false);
  flat_batch_join(gl_wide_line_gate(xs));
  if (sw_line_reversed(x0, y0, x1, y1)) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int64_t dx = int64_t{x1} - x0, dy = std::abs(int64_t{y1} - y0);
  const int64_t n = std::max(dx, dy);
  if (n > kLineQuadMaxSteps) {
    sw_walk_line(x0, y0, x1, y1, [&](int x, int y, int64_t k) {
      // Points left or right of the drawing area still reach a wide surface.
      const bool columns_out = x < g_gl.area_x1 || x > g_gl.area_x2;
      if ((columns_out && !g_gl.wide_cur) || y < g_gl.area_y1 || y > g_gl.area_y2) return;
      flat_reserve(6, false);
      float c[4], quad[6 * kGeoFloats];
      colour15(colour_at(k), c);
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      flat_quad(fx, fy, fx + 1, fy + 1, c, quad);
      std::memcpy(s_fb + static_cast<size_t>(g_gl.fb_n) * kGeoFloats, quad, sizeof quad);
      g_gl.fb_n += 6;
    });
    return;
  }
  const bool gl_line = s_line_width > 0.0f && !g_gl.wide_cur;
  flat_reserve(gl_line ? 2 : 6, gl_line);
  const int sy = y0 < y1 ? 1 : -1;
  GeoPlanes planes{};
  for (int i = 0; i < 3; ++i) {
    planes.v[i] = static_cast<int32_t>(start[i]);
    planes.v[3 + i] = static_cast<int32_t>(step[i]);
  }
  const int32_t walk[12] = {x0, y0, static_cast<int32_t>(n), static_cast<int32_t>(dx),
                            static_cast<int32_t>(dy), sy, 0, 0, 0, 0, 0, 2};
  std::memcpy(planes.v + 6, walk, sizeof walk);
  // The positions where the target samples the end points, the line's slope
  // along its major axis, and the half-width across it with a sixteenth of a
  // pixel to spare. A point lies within half a pixel of the line, and at
  // scale s its target pixels sample it at offsets 0, 1/s, ... (s - 1)/s
  // (the programs' half-pixel shift), within r = (1 - 1/s) / 2 of their
  // middle; a wide pass may sample anywhere in the pixel (middle 1/2, r 1/2).
  const float r = g_gl.wide_cur ? 0.5f : 0.5f - 0.5f / static_cast<float>(g_gl.scale);
  const float mid = g_gl.wide_cur ? 0.5f : r;
  auto half_width = [r](float m) { return 0.5625f + r * (1.0f + std::fabs(m)); };
  const float ax = static_cast<float>(x0) + mid, ay = static_cast<float>(y0) + mid;
  const float bx = static_cast<float>(x1) + mid, by = static_cast<float>(y1) + mid;
  float col[4];
  colour15(0, col);  // the colour comes from the planes; alpha the mask-set flag
  if (gl_line) {
    // One OpenGL line one pixel longer at each end, as wide as
    // s_line_width: whatever rule the driver rasterizes wide lines by, it
    // covers every target pixel of the walk (see gl_prims_build).
    float ends[2][2];
    if (dx >= dy) {
      const float m = n ? (by - ay) / static_cast<float>(n) : 0.0f;
      const float e[2][2] = {{ax - 1.0f, ay - m}, {bx + 1.0f, by + m}};
      std::memcpy(ends, e, sizeof e);
    } else {
      const float fs = static_cast<float>(sy), m = (bx - ax) / (by - ay);
      const float e[2][2] = {{ax - fs * m, ay - fs}, {bx + fs * m, by + fs}};
      std::memcpy(ends, e, sizeof e);
    }
    for (const auto& p : ends) put_geo_vertex(p[0], p[1], col, planes);
    return;
  }
  float corners[4][2];
  if (dx >= dy) {
    const float m = n ? (by - ay) / static_cast<float>(n) : 0.0f;
    const float h = half_width(m);
    const float yl = ay - 0.5f * m, yr = by + 0.5f * m;
    const float c[4][2] = {{ax - 0.5f, yl - h}, {bx + 0.5f, yr - h}, {ax - 0.5f, yl + h},
                           {bx + 0.5f, yr + h}};
    std::memcpy(corners, c, sizeof c);
  } else {
    const float fs = static_cast<float>(sy);
    const float m = (bx - ax) / (by - ay);
    const float h = half_width(m);
    const float ys = ay - 0.5f * fs, xs0 = ax - 0.5f * fs * m;
    const float ye = by + 0.5f * fs, xe = bx + 0.5f * fs * m;
    const float c[4][2] = {{xs0 - h, ys}, {xs0 + h, ys}, {xe - h, ye}, {xe + h, ye}};
    std::memcpy(corners, c, sizeof c);
  }
  for (int i : {0, 1, 2, 1, 2, 3}) put_geo_vertex(corners[i][0], corners[i][1], col, planes);
}

void end_triangle() {
  s_pc_valid = 0;
  s_pq_valid = 0;
}

// Rebuilds the stencil bit of the scaled target, and of every wide surface,
// from the mask bit in alpha.
void rebuild_target_stencil() {
  const int s = g_gl.scale;
  glDisable(GL_SCISSOR_TEST);
  glf.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
  glf.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.scratch_fbo);
  glf.BlitFramebuffer(0, 0, 1024 * s, 512 * s, 0, 0, 1024 * s, 512 * s, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
  glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.hr_fbo);
  glViewport(0, 0, 1024 * s, 512 * s);
  glDisable(GL_BLEND);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glStencilMask(0xFF);
  glClearStencil(0);
  glClear(GL_STENCIL_BUFFER_BIT);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glf.UseProgram(g_gl.stencil_prog);
  glf.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.scratch_tex);
  glf.Uniform1i(g_gl.stencil_uSrc, 0);
  glf.Uniform2i(g_gl.stencil_uOff, 0, 0);
  glf.BindVertexArray(g_gl.empty_vao);
  gl_draw_triangles(3);
  gl_wide_rebuild_stencil();
  end_draw();
}


}  // namespace

void flush_batches() {
  if (!g_gl.raster_ok) return;
  flush_vram_ops();
  flush_flat_batch();
  flush_tex_batch();
  s_prim_tiles = TileMap{};
}

void gl_prims_reset() {
  g_gl.tb_n = 0;
  cover_clear();
  g_gl.fb_n = 0;
  s_fb_kinds = 0;
  s_fb_nruns = 0;
  s_fill_n = 0;
  s_copy_n = 0;
  s_prim_tiles = s_copy_dst_tiles = s_copy_tiles = TileMap{};
  s_copy_src_box = PixelBox{1024, 512, -1, -1};
  s_copy_src_area = 0;
  s_tb_semi = -2;
  s_fb_semi = -2;
  s_fb_mask = -1;
  s_fb_gate = 0;
}

void gl_prims_reset_drawing_state() {
  flush_batches();
  s_semi_en = 0;
  s_semi_mode = 0;
  g_gl.mask_check = 0;
  g_gl.mask_set = 0;
  s_tw_mask_x = s_tw_mask_y = s_tw_off_x = s_tw_off_y = 0;
  s_mod_r = s_mod_g = s_mod_b = 128;
  s_mod_raw = 0;
  s_tex_filter = 0;
  s_pc_valid = 0;
  s_pq_valid = 0;
  g_gl.area_x1 = 0;
  g_gl.area_y1 = 0;
  g_gl.area_x2 = 1023;
  g_gl.area_y2 = 511;
}

void gl_prims_set_fetch(int allowed) { s_fetch_allowed = allowed != 0; }

bool gl_prims_fetch_on() { return s_fetch != 0; }

bool gl_prims_build() {
  s_fetch = s_fetch_allowed;
  for (const char* e : kFetchExtensions) s_fetch = s_fetch && SDL_GL_ExtensionSupported(e);
  // The scale is fixed for the programs' life: as a constant it turns the
  // per-fragment divisions by it into shifts.
  const std::string scale = "#version 330\n#define KGL_SCALE " + std::to_string(g_gl.scale) + "\n";
  // Vertices sit half a target pixel right of and below their VRAM position,
  // so pixel centres fall on the integer lattice: coverage is then decided
  // at the exact integer positions, with OpenGL's top-left rule for pixels
  // on an edge, as the software walk decides it.
  const float shift = 0.5f / static_cast<float>(g_gl.scale);
  s_geo_head = scale;
  s_geo_shift = shift;
  const float identity[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  std::memcpy(s_wide_now, identity, sizeof identity);
  // The wide pass's uniforms of a variant, and the ones it starts with: the
  // identity transform where it has one, the full VRAM width, the half-pixel
  // shift.
  auto init_position = [shift](GLuint prog) {
    const WideUniforms u = {glf.GetUniformLocation(prog, "u_xoff"),
                            glf.GetUniformLocation(prog, "u_xscale"),
                            glf.GetUniformLocation(prog, "u_xcenter"),
                            glf.GetUniformLocation(prog, "u_xedge")};
    glf.UseProgram(prog);
    glf.Uniform1f(u.xscale, 1.0f);
    glf.Uniform1f(glf.GetUniformLocation(prog, "u_xhalf"), 512.0f);
    glf.Uniform1f(glf.GetUniformLocation(prog, "u_shift"), shift);
    return u;
  };
  for (int wide = 0; wide < 2; ++wide) {
    const std::string head = scale + "#define KGL_WIDE " + (wide ? "1" : "0") + "\n";
    for (int fetch = 0; fetch < 2; ++fetch)
      for (int kinds = 0; kinds < 8; ++kinds) {
        s_geo_progs[wide][fetch][kinds] = GeoProgram{};
        if ((fetch && !s_fetch) || (kinds & kGeoKindsAll) != kGeoKindsAll ||
            (fetch && (kinds & kGeoQuarter)))
          continue;
        if (!build_geo_program(wide, fetch, kinds)) return false;
      }
    for (int f = 0; f < 3; ++f) {
      TexProgram& tp = s_tex_progs[wide][f];
      tp = TexProgram{};
      if (f == 2 && !s_fetch) continue;
      std::string source = head + "#define KGL_BILINEAR " + (f == 1 ? "1" : "0") + "\n";
      source += "#define KGL_FETCH " + std::string(f == 2 ? "1" : "0") + "\n";
      if (f == 2)
        for (const char* e : kFetchExtensions)
          source += "#extension " + std::string(e) + " : require\n";
      source += kTexFs;
      tp.prog = build_program_ex((head + kTexVs).c_str(), source.c_str(), f == 2 ? 0 : 1);
      if (!tp.prog) return false;
      const GLuint t = tp.prog;
      tp.uVram = glf.GetUniformLocation(t, "u_vram");
      tp.uSemipass = glf.GetUniformLocation(t, "u_semipass");
      tp.uSemimode = glf.GetUniformLocation(t, "u_semimode");
      tp.uTwin = glf.GetUniformLocation(t, "u_twin");
      tp.uMaskset = glf.GetUniformLocation(t, "u_maskset");
      tp.uFilter = glf.GetUniformLocation(t, "u_filter");
      tp.uCheck = glf.GetUniformLocation(t, "u_check");
      tp.uWide = init_position(t);
      // The filter samples at the centre of each target pixel's share of its
      // texel.
      glf.Uniform1f(glf.GetUniformLocation(t, "u_bias"), shift);
    }
  }
  for (int fetch = 0; fetch < 2; ++fetch) {
    CopyProgram& cp = s_copy_progs[fetch];
    cp = CopyProgram{};
    if (fetch && !s_fetch) continue;
    const std::string head = scale + "#define KGL_WIDE 0\n#define KGL_FETCH " + (fetch ? "1" : "0") +
                             "\n" +
                             (fetch ? "#extension GL_ARM_shader_framebuffer_fetch_depth_stencil : require\n"
                                      "#extension GL_ARB_shader_stencil_export : require\n"
                                    : "");
    cp.prog = build_program_ex((head + kCopyVs).c_str(), (head + kCopyFs).c_str(), 0);
    if (!cp.prog) return false;
    cp.uSrc = glf.GetUniformLocation(cp.prog, "u_src");
    cp.uMaskset = glf.GetUniformLocation(cp.prog, "u_maskset");
    cp.uStpPass = glf.GetUniformLocation(cp.prog, "u_stp_pass");
    cp.uCheck = glf.GetUniformLocation(cp.prog, "u_check");
    init_position(cp.prog);
  }
  // Lines are OpenGL lines where OpenGL draws them wide enough. A walk
  // point's target pixels lie within 1.5 s - 1 target pixels of the line
  // across its minor axis (half a pixel to the line, the spread of its
  // samples, the slope across them), a wide line's own rule (a column of
  // rows about the nearest one, or a rectangle about the line) keeps within
  // half a pixel of the line: 2 ceil(1.5 s - 0.5) + 1 rows about it cover
  // them.
  const float width = 2.0f * std::ceil(1.5f * static_cast<float>(g_gl.scale) - 0.5f) + 1.0f;
  GLfloat range[2] = {0.0f, 0.0f}, set = 0.0f;
  glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
  glLineWidth(width);
  glGetFloatv(GL_LINE_WIDTH, &set);
  glLineWidth(1.0f);
  // A width OpenGL refuses leaves an error behind: it is taken here.
  for (int i = 0; i < 4 && glGetError() != GL_NO_ERROR; ++i) {
  }
  s_line_width = range[1] >= width && set == width ? width : 0.0f;
  s_wide_xform = 0;
  g_gl.geo_prog = s_geo_progs[0][0][kGeoKindsAll].prog;
  g_gl.tex_prog = s_tex_progs[0][0].prog;
  glf.UseProgram(0);

  glf.GenVertexArrays(1, &g_gl.geo_vao);
  glf.GenBuffers(1, &g_gl.geo_vbo);
  glf.BindVertexArray(g_gl.geo_vao);
  glf.BindBuffer(GL_ARRAY_BUFFER, g_gl.geo_vbo);
  glf.BufferData(GL_ARRAY_BUFFER, sizeof s_fb, nullptr, GL_STREAM_DRAW);
  const GLsizei gs = kGeoFloats * sizeof(float);
  glf.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, gs, nullptr);
  glf.VertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, gs,
                          reinterpret_cast<const void*>(2 * sizeof(float)));
  glf.EnableVertexAttribArray(0);
  glf.EnableVertexAttribArray(1);
  for (GLuint i = 0; i < 6; ++i) {
    glf.VertexAttribIPointer(2 + i, 3, GL_INT, gs,
                             reinterpret_cast<const void*>((6 + 3 * i) * sizeof(float)));
    glf.EnableVertexAttribArray(2 + i);
  }

  glf.GenVertexArrays(1, &g_gl.tex_vao);
  glf.GenBuffers(1, &g_gl.tex_vbo);
  glf.BindVertexArray(g_gl.tex_vao);
  glf.BindBuffer(GL_ARRAY_BUFFER, g_gl.tex_vbo);
  glf.BufferData(GL_ARRAY_BUFFER, sizeof s_tb, nullptr, GL_STREAM_DRAW);
  const GLsizei ts = kTexFloats * sizeof(float);
  // Location, float count and offset of every textured vertex field.
  const int layout[10][2] = {{2, 0},  {2, 2},  {4, 4},  {2, 8},  {2, 10},
                             {1, 12}, {1, 13}, {4, 14}, {1, 18}, {1, 19}};
  for (GLuint i = 0; i < 10; ++i) {
    glf.VertexAttribPointer(i, layout[i][0], GL_FLOAT, GL_FALSE, ts,
                            reinterpret_cast<const void*>(layout[i][1] * sizeof(float)));
    glf.EnableVertexAttribArray(i);
  }
  for (GLuint i = 0; i < 5; ++i) {
    glf.VertexAttribIPointer(10 + i, 4, GL_INT, ts,
                             reinterpret_cast<const void*>((20 + 4 * i) * sizeof(float)));
    glf.EnableVertexAttribArray(10 + i);
  }
  glf.GenVertexArrays(1, &s_copy_vao);
  glf.GenBuffers(1, &s_copy_vbo);
  glf.BindVertexArray(s_copy_vao);
  glf.BindBuffer(GL_ARRAY_BUFFER, s_copy_vbo);
  glf.BufferData(GL_ARRAY_BUFFER, sizeof s_copy_verts, nullptr, GL_STREAM_DRAW);
  glf.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(CopyVertex), nullptr);
  glf.EnableVertexAttribArray(0);
  glf.VertexAttribIPointer(1, 2, GL_INT, sizeof(CopyVertex),
                           reinterpret_cast<const void*>(offsetof(CopyVertex, ox)));
  glf.EnableVertexAttribArray(1);
  glf.BindVertexArray(0);
  glf.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl_prims_reset();
  return true;
}

void glb_set_texture_filter(int on) {
  sw_set_texture_filter(on);
  s_tex_filter = on != 0;
}

int glb_texture_filter() { return s_tex_filter; }

void glb_set_semi_transparency(int enabled, int mode) {
  sw_set_semi_transparency(enabled, mode);
  s_semi_en = enabled;
  s_semi_mode = mode & 3;
}

void glb_set_mask_bits(int set, int check) {
  sw_set_mask_bits(set, check);
  const int now_check = check != 0;
  // Queued primitives take the stencil test in force when they are drawn, so
  // they are drawn before mask checking changes either way.
  if (now_check != g_gl.mask_check) flush_batches();
  if (now_check && !g_gl.mask_check && g_gl.raster_ok) {
    deliver_uploads();
    if (!g_gl.stencil_valid) rebuild_target_stencil();
    g_gl.stencil_valid = 1;
  }
  g_gl.mask_check = now_check;
  g_gl.mask_set = set != 0;
}

void glb_set_texture_window(uint32_t word) {
  sw_set_texture_window(word);
  s_tw_mask_x = word & 31;
  s_tw_mask_y = (word >> 5) & 31;
  s_tw_off_x = (word >> 10) & 31;
  s_tw_off_y = (word >> 15) & 31;
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
  sw_set_color_modulation(r, g, b, raw);
  s_mod_r = r;
  s_mod_g = g;
  s_mod_b = b;
  s_mod_raw = raw;
}

void glb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
  sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
  s_pc_valid = valid != 0;
  if (!s_pc_valid) return;
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  for (int i = 0; i < 3; ++i) {
    s_pc_x[i] = static_cast<float>(xs[i]) / 65536.0f;
    s_pc_y[i] = static_cast<float>(ys[i]) / 65536.0f;
  }
}

void glb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
  sw_set_perspective_triangle(valid, q0, q1, q2);
  s_pq[0] = q0;
  s_pq[1] = q1;
  s_pq[2] = q2;
  s_pq_valid = valid && q0 > 0 && q1 > 0 && q2 > 0;
}

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
  if (sw_first()) sw_fill_rect(x, y, w, h, colour);
  if (!g_gl.raster_ok || w <= 0 || h <= 0) return;
  deliver_uploads();
  const int x0 = x & 1023, y0 = y & 511;
  w = std::min(w, 1024);
  h = std::min(h, 512);
  // The fill wraps at the VRAM edges: up to four pieces.
  const int w1 = std::min(w, 1024 - x0), h1 = std::min(h, 512 - y0);
  const PixelBox pieces[4] = {{x0, y0, x0 + w1 - 1, y0 + h1 - 1},
                              {0, y0, w - w1 - 1, y0 + h1 - 1},
                              {x0, 0, x0 + w1 - 1, h - h1 - 1},
                              {0, 0, w - w1 - 1, h - h1 - 1}};
  const bool clear = boxes_clear_now();
  bool meets = s_fill_n + 24 > kGlBatchVerts;
  for (const PixelBox& b : pieces)
    if (b.x1 <= b.x2 && b.y1 <= b.y2)
      meets = meets || (clear ? queued_meets(b)
                              : tiles_meet(s_prim_tiles, b) || tiles_meet(s_copy_tiles, b));
  if (meets) flush_batches();
  if (clear) {
    for (const PixelBox& b : pieces)
      if (b.x1 <= b.x2 && b.y1 <= b.y2) clear_box(b, colour, false);
    coh_record(2, x0, y0, x0 + w - 1, y0 + h - 1);
    return;
  }
  float c[4];
  colour15(colour, c);
  c[3] = 0.0f;
  for (const PixelBox& b : pieces) {
    if (b.x1 > b.x2 || b.y1 > b.y2) continue;
    flat_quad(static_cast<float>(b.x1), static_cast<float>(b.y1), static_cast<float>(b.x2 + 1),
              static_cast<float>(b.y2 + 1), c, s_fill + static_cast<size_t>(s_fill_n) * kGeoFloats);
    s_fill_n += 6;
    pack_extend(b.x1, b.y1, b.x2, b.y2);
  }
  if (!g_gl.cpu_auth_dual) g_gl.gpu_dirty = 1;
  coh_record(2, x0, y0, x0 + w - 1, y0 + h - 1);
}

namespace {

// One band of rows of a copy, in which no row is read after the band wrote
// it: the band's source is snapshot into the scratch image, then drawn at the
// destination. The band wraps at the VRAM edges on both sides, like the
// console and the software rasterizer: it is cut into pieces in which neither
// the source nor the destination wraps.
void copy_band(int sx, int sy, int dx, int dy, int w, int h) {
  int cols[4], rows[4];
  const int ncols = wrap_pieces(sx, dx, w, 1024, cols);
  const int nrows = wrap_pieces(sy, dy, h, 512, rows);
  const int s = g_gl.scale;

  glDisable(GL_SCISSOR_TEST);
  glf.BindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
  glf.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.scratch_fbo);
  for (int i = 0; i < nrows; ++i)
    for (int j = 0; j < ncols; ++j) {
      const int px = (sx + cols[j]) & 1023, py = (sy + rows[i]) & 511;
      const int pw = cols[j + 1] - cols[j], ph = rows[i + 1] - rows[i];
      glf.BlitFramebuffer(px * s, py * s, (px + pw) * s, (py + ph) * s, px * s, py * s,
                          (px + pw) * s, (py + ph) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

  hr_begin(0);
  glDisable(GL_DITHER);
  glDisable(GL_BLEND);
  glf.UseProgram(g_gl.blit_prog);
  glf.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g_gl.scratch_tex);
  glf.Uniform1i(g_gl.blit_uSrc, 0);
  glf.Uniform1i(g_gl.blit_uSrcDiv, 1);
  glf.Uniform1i(g_gl.blit_uMaskSet, g_gl.mask_set);
  glf.BindVertexArray(g_gl.blit_vao);
  for (int i = 0; i < nrows; ++i)
    for (int j = 0; j < ncols; ++j) {
      const int px = (sx + cols[j]) & 1023, py = (sy + rows[i]) & 511;
      const int qx = (dx + cols[j]) & 1023, qy = (dy + rows[i]) & 511;
      const int pw = cols[j + 1] - cols[j], ph = rows[i + 1] - rows[i];
      glScissor(qx * s, qy * s, pw * s, ph * s);
      glf.Uniform2i(g_gl.blit_uSrcOff, s * (px - qx), s * (py - qy));
      stencil_rule(g_gl.mask_set);
      glf.Uniform1i(g_gl.blit_uStpPass, 1);
      blit_quad(qx, qy, qx + pw - 1, qy + ph - 1);
      stencil_rule(1);
      glf.Uniform1i(g_gl.blit_uStpPass, 2);
      blit_quad(qx, qy, qx + pw - 1, qy + ph - 1);
      pack_extend(qx, qy, qx + pw - 1, qy + ph - 1);
      coh_record(3, px, py, px + pw - 1, py + ph - 1);
      coh_record(4, qx, qy, qx + pw - 1, qy + ph - 1);
    }
  end_draw();
}

}  // namespace

namespace {

bool boxes_meet(const PixelBox& a, const PixelBox& b) {
  return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

PixelBox src_of(const CopyPiece& c) { return PixelBox{c.sx, c.sy, c.sx + c.w - 1, c.sy + c.h - 1}; }
PixelBox dst_of(const CopyPiece& c) { return PixelBox{c.dx, c.dy, c.dx + c.w - 1, c.dy + c.h - 1}; }

// The pieces of a copy in which neither the source nor the destination
// wraps (at most 9) into out; 0 when its source and destination meet.
int copy_pieces(int sx, int sy, int dx, int dy, int w, int h, CopyPiece* out) {
  int cols[4], rows[4];
  const int ncols = wrap_pieces(sx, dx, w, 1024, cols);
  const int nrows = wrap_pieces(sy, dy, h, 512, rows);
  int n = 0;
  for (int i = 0; i < nrows; ++i)
    for (int j = 0; j < ncols; ++j)
      out[n++] = CopyPiece{(sx + cols[j]) & 1023, (sy + rows[i]) & 511, (dx + cols[j]) & 1023,
                           (dy + rows[i]) & 511, cols[j + 1] - cols[j], rows[i + 1] - rows[i]};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (boxes_meet(src_of(out[i]), dst_of(out[j]))) return 0;
  return n;
}

// Copies that take every pixel over unchanged (no mask checking, no mask-set
// flag) go texel for texel where OpenGL copies between images, at once,
// after whatever queued drawing their pieces meet; the stencil is given up
// as an unchecked copy gives it up. False (nothing done) otherwise.
bool copy_now(const CopyPiece* pieces, int n) {
  if (!glf.CopyImageSubData || g_gl.mask_check || g_gl.mask_set) return false;
  bool meets = false;
  for (int i = 0; i < n; ++i)
    meets = meets || queued_meets(src_of(pieces[i])) || queued_meets(dst_of(pieces[i]));
  if (meets) flush_batches();
  const int s = g_gl.scale;
  for (int i = 0; i < n; ++i) {
    const CopyPiece& c = pieces[i];
    glf.CopyImageSubData(g_gl.hr_tex, GL_TEXTURE_2D, 0, c.sx * s, c.sy * s, 0, g_gl.hr_tex,
                         GL_TEXTURE_2D, 0, c.dx * s, c.dy * s, 0, c.w * s, c.h * s, 1);
    const PixelBox src = src_of(c), dst = dst_of(c);
    pack_extend(dst.x1, dst.y1, dst.x2, dst.y2);
    coh_record(3, src.x1, src.y1, src.x2, src.y2);
    coh_record(4, dst.x1, dst.y1, dst.x2, dst.y2);
  }
  g_gl.stencil_valid = 0;
  return true;
}

// Queues the pieces of a copy in the copy batch.
void queue_copy(const CopyPiece* pieces, int n) {
  bool flush = s_copy_n + n > kMaxCopyPieces || (s_copy_n > 0 && s_copy_mask != g_gl.mask_set);
  for (int i = 0; i < n && !flush; ++i) {
    const PixelBox src = src_of(pieces[i]), dst = dst_of(pieces[i]);
    flush = tiles_meet(s_prim_tiles, src) || tiles_meet(s_prim_tiles, dst) ||
            tiles_meet(s_copy_dst_tiles, src) || (!copy_one_draw() && tiles_meet(s_copy_dst_tiles, dst));
  }
  if (flush) flush_batches();
  s_copy_mask = g_gl.mask_set;
  for (int i = 0; i < n; ++i) {
    const CopyPiece& c = pieces[i];
    const PixelBox src = src_of(c), dst = dst_of(c);
    s_copies[s_copy_n++] = c;
    tiles_mark(s_copy_dst_tiles, dst);
    tiles_mark(s_copy_tiles, dst);
    tiles_mark(s_copy_tiles, src);
    s_copy_src_box = PixelBox{std::min(s_copy_src_box.x1, src.x1), std::min(s_copy_src_box.y1, src.y1),
                              std::max(s_copy_src_box.x2, src.x2), std::max(s_copy_src_box.y2, src.y2)};
    s_copy_src_area += int64_t{c.w} * c.h;
    pack_extend(dst.x1, dst.y1, dst.x2, dst.y2);
    coh_record(3, src.x1, src.y1, src.x2, src.y2);
    coh_record(4, dst.x1, dst.y1, dst.x2, dst.y2);
  }
}

}  // namespace

// The console copies row by row from the top: each row is read whole before
// it is written, but a destination d rows below its source (0 < d < h) reads
// rows the same copy wrote d rows earlier, so the picture smears downwards.
// Bands of d rows give exactly that; any other copy is one band. A copy
// whose source and destination do not meet is copied at once, or joins the
// copy batch, instead.
void glb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  if (sw_first()) sw_copy_rect(src_x, src_y, dst_x, dst_y, w, h);
  if (!g_gl.raster_ok || w < 1 || h < 1) return;
  deliver_uploads();
  w = std::min(w, 1024);
  h = std::min(h, 512);
  const int sx = src_x & 1023, sy = src_y & 511, dx = dst_x & 1023, dy = dst_y & 511;
  if (!g_gl.cpu_auth_dual) g_gl.gpu_dirty = 1;
  CopyPiece pieces[9];
  if (const int n = copy_pieces(sx, sy, dx, dy, w, h, pieces)) {
    if (!copy_now(pieces, n)) queue_copy(pieces, n);
    return;
  }
  flush_batches();
  const int d = (dy - sy) & 511;
  const int band = (d > 0 && d < h) ? d : h;
  for (int r = 0; r < h; r += band)
    copy_band(sx, (sy + r) & 511, dx, (dy + r) & 511, w, std::min(band, h - r));
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  if (sw_first()) sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
  if (g_gl.raster_ok) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    float cols[3][4];
    for (auto& c : cols) colour15(colour, c);
    queue_flat_triangle(xs, ys, cols, s_pc_valid != 0);
  }
  end_triangle();
}

void glb_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2,
                               int y2, uint32_t c2) {
  if (sw_first()) sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  if (g_gl.raster_ok) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    float cols[3][4];
    colour24(c0, cols[0]);
    colour24(c1, cols[1]);
    colour24(c2, cols[2]);
    // Precise positions move the vertices off the integer planes: those
    // triangles interpolate their colours.
    const bool precise = s_pc_valid != 0;
    queue_flat_triangle(xs, ys, cols, precise,
                        precise ? kNoPlanes : shading_planes(xs, ys, c0, c1, c2));
  }
  end_triangle();
}

namespace {

// Point-sampled affine triangles on integer vertices are textured and shaded
// from the software rasterizer's planes; filtered, perspective-correct and
// precise triangles interpolate.
bool planes_apply() { return !s_tex_filter && !s_pq_valid && !s_pc_valid; }

}  // namespace

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                                uint16_t tpage) {
  if (sw_first())
    sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                              tpage);
  if (g_gl.raster_ok) {
    TexTriangle t{{x0, x1, x2}, {y0, y1, y2}, {u0, u1, u2}, {v0, v1, v2}, {}, clut_x, clut_y,
                  tpage, s_mod_raw, false, {}, true, {}};
    float mod[3];
    flat_modulation(mod);
    for (auto& c : t.cols) std::memcpy(c, mod, sizeof mod);
    if (planes_apply()) t.planes = texture_planes(t.xs, t.ys, t.us, t.vs, nullptr);
    queue_textured_triangle(t);
  }
  end_triangle();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                       int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                       uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                       uint16_t tpage, int raw) {
  if (sw_first())
    sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                     clut_x, clut_y, tpage, raw);
  if (g_gl.raster_ok) {
    TexTriangle t{{x0, x1, x2}, {y0, y1, y2}, {u0, u1, u2}, {v0, v1, v2}, {}, clut_x, clut_y,
                  tpage, raw, false, {}, true, {}};
    const uint32_t cs[3] = {c0, c1, c2};
    for (int i = 0; i < 3; ++i) {
      float c[4];
      colour24(cs[i], c);
      std::memcpy(t.cols[i], c, sizeof t.cols[i]);
    }
    if (planes_apply()) t.planes = texture_planes(t.xs, t.ys, t.us, t.vs, cs);
    queue_textured_triangle(t);
  }
  end_triangle();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  if (w < 1 || h < 1) return;
  if (sw_first()) sw_draw_flat_rect(x, y, w, h, colour);
  if (!g_gl.raster_ok) return;
  // An opaque rectangle drawn into VRAM alone is its drawing area's part of
  // it, written like a fill.
  if (boxes_clear_now() && prim_semi() < 0 && !g_gl.wide_cur) {
    const PixelBox b{static_cast<int>(std::max<int64_t>(x, g_gl.area_x1)),
                     static_cast<int>(std::max<int64_t>(y, g_gl.area_y1)),
                     static_cast<int>(std::min<int64_t>(int64_t{x} + w - 1, g_gl.area_x2)),
                     static_cast<int>(std::min<int64_t>(int64_t{y} + h - 1, g_gl.area_y2))};
    deliver_uploads();
    g_gl.scene_prims += 2;  // counted as the two triangles it replaces
    if (b.x1 > b.x2 || b.y1 > b.y2) return;
    if (queued_meets(b)) flush_batches();
    clear_box(b, colour, g_gl.mask_set);
    coh_record(5, b.x1, b.y1, b.x2, b.y2);
    return;
  }
  float cols[3][4];
  for (auto& c : cols) colour15(colour, c);
  const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
  const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
  const bool full_width = gl_wide_full_width(x, w);
  if (full_width) flush_batches();
  queue_flat_triangle(xa, ya, cols, false);
  queue_flat_triangle(xb, yb, cols, false);
  if (full_width) gl_wide_full_rect(y, h, colour);
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                            uint16_t clut_y, uint16_t tpage) {
  if (w < 1 || h < 1) return;
  if (sw_first()) sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, tpage);
  if (g_gl.raster_ok) queue_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, tpage);
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                   uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
  if (w < 1 || h < 1) return;
  if (sw_first()) sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage);
  if (g_gl.raster_ok) queue_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage);
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  if (sw_first()) sw_draw_line(x0, y0, x1, y1, colour);
  if (!g_gl.raster_ok) return;
  const int64_t start[3] = {int64_t{colour & 31} << 19, int64_t{(colour >> 5) & 31} << 19,
                            int64_t{(colour >> 10) & 31} << 19};
  const int64_t step[3] = {0, 0, 0};
  queue_line(x0, y0, x1, y1, start, step, [colour](int64_t) { return colour; });
}

void glb_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
  if (sw_first()) sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
  if (!g_gl.raster_ok) return;
  const SwLineShade shade(x0, y0, c0, x1, y1, c1);
  queue_line(x0, y0, x1, y1, shade.start, shade.step,
             [&shade](int64_t k) { return shade.at(k); });
}

void gl_prims_set_wide_xform(float xoff, float k, float c, float edge) {
  auto set = [&](GLuint prog, const WideUniforms& u) {
    glf.UseProgram(prog);
    glf.Uniform1f(u.xoff, xoff);
    glf.Uniform1f(u.xscale, k);
    glf.Uniform1f(u.xcenter, c);
    glf.Uniform1f(u.xedge, edge);
  };
  for (const auto& by_fetch : s_geo_progs[1])
    for (const GeoProgram& gp : by_fetch)
      if (gp.prog) set(gp.prog, gp.uWide);
  const float now[4] = {xoff, k, c, edge};
  std::memcpy(s_wide_now, now, sizeof now);
  for (const TexProgram& tp : s_tex_progs[1])
    if (tp.prog) set(tp.prog, tp.uWide);
  s_wide_xform = 1;
}

void gl_prims_end_wide_xform() { s_wide_xform = 0; }

void gl_prims_draw_flat_quad(float x1, float y1, float x2, float y2, uint16_t colour) {
  float col[4], quad[6 * kGeoFloats];
  colour15(colour, col);
  flat_quad(x1, y1, x2, y2, col, quad);
  prim_viewport();
  draw_flat(quad, 6, prim_semi(), g_gl.mask_set, 0);
}

namespace {

// Draw-call statistics (see gl_renderer_draw_stats).
GlDrawStats s_draws{};
uint64_t s_draws_first_frame = 0, s_draws_frame = 0;
bool s_draws_started = false;
uint64_t s_draws_report_frame = 0, s_draws_report_total = 0;

// A new host frame: the last one's count joins the maximum, and every 60
// frames the average is printed when statistics are on.
void draws_next_frame(uint64_t f) {
  s_draws.max_in_frame = std::max(s_draws.max_in_frame, s_draws.this_frame);
  s_draws.this_frame = 0;
  s_draws_frame = f;
  if (perf_diag_on() && f > s_draws_report_frame && f - s_draws_report_frame >= 60) {
    const uint64_t n = s_draws.draws - s_draws_report_total;
    std::printf("kestrom: opengl draw calls: %.1f a frame over frames %llu-%llu (most in one frame %u)\n",
                static_cast<double>(n) / static_cast<double>(f - s_draws_report_frame),
                static_cast<unsigned long long>(s_draws_report_frame),
                static_cast<unsigned long long>(f - 1), s_draws.max_in_frame);
    std::fflush(stdout);
    s_draws_report_frame = f;
    s_draws_report_total = s_draws.draws;
  }
}

// One draw more in this frame's count.
void count_draw() {
  const uint64_t f = s_frame_count;
  if (!s_draws_started) {
    s_draws_started = true;
    s_draws_first_frame = s_draws_frame = s_draws_report_frame = f;
  }
  if (f != s_draws_frame) draws_next_frame(f);
  ++s_draws.draws;
  ++s_draws.this_frame;
}

}  // namespace

void gl_draw_triangles(GLsizei n, GLint first) {
  glDrawArrays(GL_TRIANGLES, first, n);
  count_draw();
}

void gl_draw_lines(GLsizei n, GLint first) {
  glDrawArrays(GL_LINES, first, n);
  count_draw();
}

void gl_renderer_draw_stats(GlDrawStats* out) {
  if (!out) return;
  *out = s_draws;
  out->frames = s_draws_started ? s_frame_count - s_draws_first_frame + 1 : 0;
  out->max_in_frame = std::max(out->max_in_frame, out->this_frame);
  // A frame after the last draw's has drawn nothing yet.
  if (s_draws_started && s_frame_count != s_draws_frame) out->this_frame = 0;
}

void gl_renderer_draw_stats_reset() {
  s_draws = GlDrawStats{};
  s_draws_started = false;
  s_draws_report_total = 0;
}

uint64_t gl_renderer_batch_diag(uint64_t* out) {
  out[0] = g_gl.batch_total;
  for (int i = 0; i < 7; ++i) out[1 + i] = g_gl.batch_reason[i];
  return out[7];
}

uint64_t gl_renderer_perf_prim_split(double* out) {
  if (out)
    *out = g_gl.scene_prims ? static_cast<double>(g_gl.scene_prims_tex) /
                               static_cast<double>(g_gl.scene_prims)
                         : 0.0;
  return g_gl.scene_prims;
}
