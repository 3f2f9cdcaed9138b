// OpenGL primitives, batching, fills and copies on a real context (Mesa under
// Xvfb).
//
// The corpus: GP0 word streams of integer-exact primitives (flat and Gouraud
// triangles whose values fall clear of rounding steps, rectangles, sprites,
// point-sampled 4-, 8- and 15-bit textures on triangles and rectangles,
// texture windows, the four semi-transparency modes, mask set and check),
// generated here and replayed through the GPU core. Each stream runs once
// through the software renderer, whose VRAM is the reference, and then
// through the OpenGL renderer: GL-owned at scales 1 and 2 (read back) and
// dual-raster at scale 1 (the GL side compared with the software copy). A
// failing case writes both images as PNG under gpu_failures/.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/frame_count.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_render.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/gpu/gpu_replay.h"
#include "tests/support/png_dump.h"

namespace {

using Words = std::vector<uint32_t>;

uint32_t xy(int x, int y) { return (static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF); }
// A texture-coordinate word: u, v and the CLUT or page half-word.
uint32_t uv(int u, int v, int hi) {
  return (static_cast<uint32_t>(hi) << 16) | ((v & 255) << 8) | (u & 255);
}
// CLUT half-word of a palette at (x, y), x a multiple of 16.
uint32_t clut(int x, int y) { return static_cast<uint32_t>((y << 6) | (x >> 4)); }
// Page half-word: page x (64-pixel units), y 0/256, semi mode, depth 0/1/2.
uint32_t page(int px, int py, int semi, int depth) {
  return static_cast<uint32_t>(px | (py ? 16 : 0) | (semi << 5) | (depth << 7));
}

// A GP0(A0h) transfer of w x h words.
Words upload(int x, int y, int w, int h, const std::function<uint16_t(int, int)>& word) {
  Words out = {0xA0000000u, xy(x, y), xy(w, h)};
  std::vector<uint16_t> px;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) px.push_back(word(i, j));
  if (px.size() & 1) px.push_back(0);
  for (size_t i = 0; i < px.size(); i += 2) out.push_back(px[i] | (uint32_t{px[i + 1]} << 16));
  return out;
}

// Texels of the textures and palettes: among them transparent 0x0000, black
// with the mask bit (0x8000) and other words with the mask bit.
uint16_t tex15(int u, int v) {
  if ((u + 2 * v) % 11 == 0) return 0x0000;
  if ((u * v) % 13 == 5) return 0x8000;
  return pattern(static_cast<uint32_t>(u * 37 + v * 101)) | 1;
}
uint16_t palette(int i) {
  if (i == 0) return 0x0000;
  if (i == 1) return 0x8000;
  return pattern(static_cast<uint32_t>(i * 7 + 3)) | 0x20;
}
// Background under the drawing: every channel value, some mask bits.
uint16_t background(int x, int y) {
  return static_cast<uint16_t>((x & 31) | ((y & 31) << 5) | (((x + y) & 31) << 10) |
                               ((x % 7 == 3 && y % 5 == 1) ? 0x8000 : 0));
}

// Drawing happens in (512..767, 256..383); textures sit in page row 0:
// 15-bit at page 5 (x 320), 4-bit at page 6 (x 384), 8-bit at page 7
// (x 448); palettes at (0, 480) (16 entries) and (0, 481) (256 entries).
std::vector<Words> common_setup() {
  std::vector<Words> s;
  s.push_back({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u, 0xE6000000u,
               0xE2000000u, 0xE1000000u});
  s.push_back(upload(512, 256, 256, 128, [](int x, int y) { return background(x, y); }));
  s.push_back(upload(320, 0, 64, 64, tex15));
  s.push_back(upload(384, 0, 16, 64, [](int x, int y) {
    return static_cast<uint16_t>(pattern(static_cast<uint32_t>(x * 13 + y * 71)));
  }));
  s.push_back(upload(448, 0, 32, 64, [](int x, int y) {
    return static_cast<uint16_t>(pattern(static_cast<uint32_t>(x * 29 + y * 53 + 5)));
  }));
  s.push_back(upload(0, 480, 16, 1, [](int i, int) { return palette(i); }));
  s.push_back(upload(0, 481, 256, 1, [](int i, int) { return palette(i + 16); }));
  return s;
}

struct Case {
  const char* name;
  std::vector<Words> words;
};

// Sprite of w x h at (x, y) from texture coordinates (u, v).
Words sprite(uint32_t cmd, int x, int y, int u, int v, int cl, int w, int h) {
  return {cmd, xy(x, y), uv(u, v, cl), xy(w, h)};
}

// Textured triangle with u = x - x0 + u0 and v = y - y0 + v0 (a 1:1 map).
Words tex_tri(uint32_t cmd, const int (*p)[2], int x0, int y0, int u0, int v0, int cl, int pg) {
  Words w = {cmd};
  for (int i = 0; i < 3; ++i) {
    w.push_back(xy(p[i][0], p[i][1]));
    w.push_back(uv(p[i][0] - x0 + u0, p[i][1] - y0 + v0, i == 0 ? cl : (i == 1 ? pg : 0)));
  }
  return w;
}

std::vector<Case> corpus() {
  std::vector<Case> c;
  c.push_back({"flat_triangles",
               {{0x20203040u, xy(520, 260), xy(560, 260), xy(520, 300)},
                {0x20F8F8F8u, xy(600, 262), xy(620, 290), xy(580, 300)},
                {0x28102030u, xy(640, 270), xy(660, 270), xy(640, 300), xy(665, 300)},
                {0x20FF00FFu, xy(700, 300), xy(700, 300), xy(730, 340)}}});
  c.push_back({"rectangles",
               {{0x60FF8040u, xy(520, 260), xy(37, 21)},
                {0x68123456u, xy(570, 262)},
                {0x70F0F0F0u, xy(580, 262)},
                {0x78080808u, xy(600, 262)},
                {0x60FFFFFFu, xy(760, 380), xy(100, 100)}}});
  // r = 4 + 8 (x - 520) and g = 4 + 8 (y - 260): every pixel sits mid-way
  // between two 5-bit steps.
  c.push_back({"gouraud",
               {{0x30800404u, xy(520, 260), 0x808004FCu, xy(551, 260), 0x80FC0404u, xy(520, 291)},
                {0x38102030u, xy(560, 260), 0x00102030u, xy(600, 260), 0x00102030u, xy(560, 300),
                 0x00102030u, xy(600, 300)}}});
  const int cl4 = static_cast<int>(clut(0, 480)), cl8 = static_cast<int>(clut(0, 481));
  const uint32_t pg15 = page(5, 0, 0, 2), pg4 = page(6, 0, 0, 0), pg8 = page(7, 0, 0, 1);
  c.push_back({"sprites",
               {{0xE1000000u | pg15},
                sprite(0x65808080u, 520, 260, 0, 0, 0, 40, 40),
                sprite(0x64808080u, 570, 260, 3, 5, 0, 33, 27),
                sprite(0x64404080u, 610, 260, 0, 0, 0, 30, 30),
                sprite(0x64FF20C8u, 650, 260, 10, 0, 0, 30, 30),
                {0xE1000000u | pg4},
                sprite(0x65808080u, 520, 310, 0, 0, cl4, 60, 50),
                sprite(0x64808080u, 590, 310, 7, 3, cl4, 20, 20),
                {0xE1000000u | pg8},
                sprite(0x65808080u, 620, 310, 0, 0, cl8, 60, 50),
                {0x7C808080u, xy(690, 310), uv(8, 8, cl8)},
                {0x75808080u, xy(710, 310), uv(1, 1, cl8)},
                // u from 250 past 255 wraps to 0 (limits 0..255).
                {0xE1000000u | pg15},
                sprite(0x65808080u, 700, 340, 250, 0, 0, 12, 10)}});
  {
    const int t1[3][2] = {{520, 260}, {552, 260}, {520, 292}};
    const int t2[3][2] = {{552, 260}, {520, 292}, {552, 292}};
    const int t3[3][2] = {{560, 262}, {590, 300}, {575, 330}};
    const int t4[3][2] = {{600, 300}, {640, 300}, {600, 340}};
    c.push_back({"textured_triangles",
                 {tex_tri(0x25808080u, t1, 520, 260, 0, 0, 0, static_cast<int>(pg15)),
                  tex_tri(0x24808080u, t2, 520, 260, 0, 0, 0, static_cast<int>(pg15)),
                  tex_tri(0x25808080u, t3, 560, 262, 2, 1, cl4, static_cast<int>(pg4)),
                  tex_tri(0x24606060u, t4, 600, 300, 5, 9, cl8, static_cast<int>(pg8)),
                  // Mirrored: u runs from 40 down to 0 across the triangle.
                  {0x25808080u, xy(650, 260), uv(40, 0, 0), xy(690, 260), uv(0, 0, pg15),
                   xy(650, 290), uv(40, 30, 0)},
                  // A quad that is a sprite read backwards (stretched form).
                  {0x2D808080u, xy(700, 260), uv(32, 0, 0), xy(732, 260), uv(0, 0, pg15),
                   xy(700, 290), uv(32, 30, 0), xy(732, 290), uv(0, 30, 0)}}});
  }
  c.push_back({"shaded_textured",
               {{0x34808080u, xy(520, 260), uv(0, 0, 0), 0x00808080u, xy(560, 260),
                 uv(40, 0, pg15), 0x00808080u, xy(520, 300), uv(0, 40, 0)},
                {0x34404040u, xy(570, 260), uv(0, 0, cl4), 0x00404040u, xy(610, 260),
                 uv(40, 0, pg4), 0x00404040u, xy(570, 300), uv(0, 40, 0)},
                {0x3CC08020u, xy(620, 260), uv(0, 0, cl8), 0x00C08020u, xy(660, 260),
                 uv(40, 0, pg8), 0x00C08020u, xy(620, 300), uv(0, 40, 0), 0x00C08020u,
                 xy(660, 300), uv(40, 40, 0)}}});
  // Mask 4 x 8 with offsets 1 x 2 (in 8-texel units) on u, 2 x 8 with 3 on v.
  c.push_back({"texture_window",
               {{0xE1000000u | pg15, 0xE2000000u | 4u | (2u << 5) | (1u << 10) | (3u << 15)},
                sprite(0x65808080u, 520, 260, 0, 0, 0, 64, 64),
                {0xE1000000u | pg4},
                sprite(0x65808080u, 600, 260, 5, 0, cl4, 64, 64),
                {0x25808080u, xy(680, 260), uv(0, 0, cl8), xy(740, 260), uv(60, 0, pg8),
                 xy(680, 320), uv(0, 60, 0)}}});
  for (int mode = 0; mode < 4; ++mode) {
    static const char* names[4] = {"semi_mode0", "semi_mode1", "semi_mode2", "semi_mode3"};
    const uint32_t p15 = page(5, 0, mode, 2), p4 = page(6, 0, mode, 0);
    c.push_back({names[mode],
                 {{0xE1000000u | p15},
                  {0x62F0F0F0u, xy(520, 260), xy(40, 20)},
                  {0x62304080u, xy(530, 270), xy(40, 20)},
                  {0x22FF0000u, xy(580, 260), xy(620, 260), xy(580, 300)},
                  {0x220000FFu, xy(590, 262), xy(630, 262), xy(590, 302)},
                  sprite(0x66808080u, 520, 300, 0, 0, 0, 40, 40),
                  sprite(0x67808080u, 530, 310, 4, 4, 0, 40, 40),
                  sprite(0x66608060u, 640, 260, 0, 0, 0, 32, 32),
                  {0xE1000000u | p4},
                  sprite(0x67808080u, 680, 260, 0, 0, cl4, 50, 50),
                  {0x27808080u, xy(580, 320), uv(0, 0, cl4), xy(620, 320), uv(40, 0, p4),
                   xy(580, 360), uv(0, 40, 0)},
                  // Under mask checking every mode takes two draws.
                  {0xE1000000u | p15, 0xE6000002u},
                  sprite(0x66808080u, 640, 320, 0, 0, 0, 40, 40),
                  sprite(0x66808080u, 650, 330, 3, 2, 0, 40, 40),
                  {0x62FFFFFFu, xy(700, 330), xy(30, 30)}}});
  }
  // Mask set, then mask check with the four kinds of writes over it: every
  // pixel whose mask bit is set (by the set pass, a texel or the
  // background) is kept.
  c.push_back({"mask_set_check",
               {{0xE1000000u | pg15, 0xE6000001u},
                {0x60102030u, xy(520, 260), xy(30, 30)},
                {0x20F00000u, xy(560, 260), xy(600, 260), xy(560, 300)},
                {0xE6000002u},
                {0x607F7F7Fu, xy(510, 255), xy(100, 60)},
                sprite(0x65808080u, 620, 260, 0, 0, 0, 40, 40),
                sprite(0x65808080u, 640, 280, 10, 10, 0, 40, 40),
                {0x6200FF00u, xy(700, 260), xy(50, 50)},
                {0xE6000003u},
                sprite(0x66808080u, 520, 320, 0, 0, 0, 40, 40),
                {0x20FFFFFFu, xy(530, 330), xy(600, 330), xy(530, 370)},
                {0xE6000000u},
                {0x60FFFF00u, xy(700, 330), xy(20, 20)}}});
  // Drawing area and offset apply to every kind.
  c.push_back({"draw_area_offset",
               {{0xE3000000u | 530u | (265u << 10), 0xE4000000u | 600u | (320u << 10),
                 0xE5000000u | 10u | (5u << 11), 0xE1000000u | pg15},
                {0x60FF00FFu, xy(500, 250), xy(200, 30)},
                sprite(0x65808080u, 580, 280, 0, 0, 0, 40, 40),
                {0x2000FF00u, xy(510, 290), xy(530, 290), xy(510, 330)}}});
  // Fills and copies: a fill wrapping both edges, copies overlapping their
  // source to the right, wrapping the source and the destination, and a copy
  // under mask check that keeps masked destination pixels.
  c.push_back({"fills_copies",
               {{0x02204060u, xy(1000, 500), xy(100, 20)},
                {0x80000000u, xy(520, 260), xy(521, 260), xy(40, 20)},
                {0x80000000u, xy(1000, 256), xy(600, 300), xy(100, 10)},
                {0x80000000u, xy(520, 280), xy(1000, 100), xy(60, 30)},
                {0x80000000u, xy(520, 300), xy(540, 505), xy(30, 20)},
                {0xE6000002u},
                {0x80000000u, xy(600, 260), xy(640, 330), xy(50, 40)},
                {0xE6000001u},
                {0x80000000u, xy(700, 260), xy(700, 340), xy(40, 20)},
                {0x02FFFFFFu, xy(720, 270), xy(16, 16)}}});
  // Lines in every direction, steep and shallow, half-way steps, single
  // points, shaded lines and polylines whose shared corners blend twice, in
  // the four modes, under mask set and check and across the drawing area.
  {
    Words lines;
    const int ends[][4] = {{520, 260, 580, 270}, {580, 280, 520, 270}, {530, 300, 540, 360},
                           {545, 360, 535, 300}, {550, 300, 600, 350}, {600, 300, 550, 350},
                           {610, 300, 611, 340}, {620, 300, 620, 300}, {630, 300, 690, 300},
                           {700, 260, 700, 300}, {710, 260, 713, 262}, {720, 262, 717, 260}};
    for (const auto& e : ends) {
      lines.insert(lines.end(), {0x40F08010u, xy(e[0], e[1]), xy(e[2], e[3])});
      lines.insert(lines.end(), {0x50F00000u, xy(e[0] + 2, e[1] + 1), 0x000008F8u, xy(e[2] + 2, e[3] + 1)});
    }
    c.push_back({"lines", {lines}});
  }
  for (int mode = 0; mode < 4; ++mode) {
    static const char* names[4] = {"semi_lines_mode0", "semi_lines_mode1", "semi_lines_mode2",
                                   "semi_lines_mode3"};
    c.push_back({names[mode],
                 {{0xE1000000u | static_cast<uint32_t>(mode << 5)},
                  {0x42F0F0F0u, xy(520, 260), xy(600, 300)},
                  {0x42304080u, xy(520, 300), xy(600, 260)},
                  {0x42304080u, xy(520, 280), xy(600, 280)},
                  {0x42304080u, xy(520, 280), xy(600, 280)},
                  {0x4A8080F0u, xy(620, 260), xy(660, 300), xy(620, 340), xy(700, 340), 0x55555555u},
                  {0x5A00F000u, xy(700, 260), 0x00F00000u, xy(740, 300), 0x000000F0u, xy(700, 300),
                   0x0000F0F0u, xy(700, 260), 0x55555555u},
                  {0xE6000001u},
                  {0x5800F0F0u, xy(520, 320), 0x000F0F00u, xy(560, 360), 0x00F000F0u, xy(600, 330),
                   0x55555555u},
                  {0xE6000002u},
                  {0x42FFFFFFu, xy(510, 340), xy(610, 340)},
                  {0x40FFFFFFu, xy(540, 310), xy(540, 370)},
                  {0xE6000000u, 0xE3000000u | 530u | (265u << 10), 0xE4000000u | 600u | (320u << 10)},
                  {0x4200FF00u, xy(500, 250), xy(700, 330)},
                  {0x5000FF00u, xy(590, 250), 0x0000F0F0u, xy(560, 340)}}});
  }
  // Fills and copies around queued primitives and one another: a copy
  // reading a queued fill, a fill over a queued copy's source and
  // destination, a copy from a queued copy's destination, copies whose
  // destinations cross under the mask bits, and primitives over all of it.
  c.push_back({"batched_fills_copies",
               {{0x60F00000u, xy(520, 260), xy(40, 40)},
                {0x02001F00u, xy(576, 260), xy(32, 32)},
                {0x80000000u, xy(576, 270), xy(640, 270), xy(24, 24)},
                {0x80000000u, xy(700, 300), xy(720, 262), xy(30, 30)},
                {0x02F0F0F0u, xy(704, 300), xy(16, 16)},
                {0x80000000u, xy(640, 270), xy(520, 330), xy(24, 24)},
                {0xE6000001u},
                {0x80000000u, xy(512, 256), xy(600, 320), xy(40, 40)},
                {0xE6000000u},
                {0x80000000u, xy(530, 265), xy(620, 330), xy(40, 40)},
                {0xE6000002u},
                {0x80000000u, xy(660, 256), xy(610, 325), xy(40, 40)},
                {0x02FF00FFu, xy(0, 400), xy(64, 16)},
                {0x80000000u, xy(0, 400), xy(700, 350), xy(64, 16)},
                {0xE6000000u},
                {0x6200FF00u, xy(640, 260), xy(50, 50)},
                {0x40FFFFFFu, xy(512, 256), xy(760, 380)},
                {0x02000000u, xy(736, 256), xy(32, 32)},
                {0x80000000u, xy(512, 256), xy(0, 0), xy(256, 128)}}});
  return c;
}

GpuScript to_script(const std::vector<Words>& words) {
  GpuScript s;
  s.path = "gl corpus";
  for (const Words& w : words) {
    GpuScriptStep step{GpuScriptStep::GP0, w, 0};
    s.steps.push_back(step);
  }
  return s;
}

std::vector<Words> full_stream(const Case& c) {
  std::vector<Words> all = common_setup();
  all.insert(all.end(), c.words.begin(), c.words.end());
  return all;
}

void run_stream(const std::vector<Words>& words) {
  std::vector<std::string> failures;
  gpu_script_run(to_script(words), &failures);
  ASSERT_TRUE(failures.empty());
}

void dump_pair(const std::string& name, const std::vector<uint16_t>& sw, const uint16_t* gl) {
  std::filesystem::create_directories("gpu_failures");
  const std::string base = "gpu_failures/gl_corpus_" + name;
  test_write_png_bgr555(base + "_sw.png", sw.data(), 1024, 512, 1024);
  test_write_png_bgr555(base + "_gl.png", gl, 1024, 512, 1024);
}

// First differing word, for the failure message.
std::string first_difference(const std::vector<uint16_t>& want, const uint16_t* got) {
  for (int i = 0; i < 1024 * 512; ++i)
    if (want[i] != got[i]) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "first difference at (%d, %d): software %04X, GL %04X",
                    i % 1024, i / 1024, want[i], got[i]);
      return buf;
    }
  return "none";
}

using GlPrimsTest = GlTest;

TEST_F(GlPrimsTest, CorpusMatchesTheSoftwareRendererPixelForPixel) {
  const std::vector<Case> cases = corpus();
  std::vector<std::vector<uint16_t>> refs;
  gr_set_backend(GR_BACKEND_SOFTWARE);
  for (const Case& c : cases) {
    gpu_init();
    run_stream(full_stream(c));
    refs.emplace_back(vram, vram + 1024 * 512);
  }
  gr_set_backend(GR_BACKEND_OPENGL);
  struct Mode {
    bool dual;
    int scale;
    const char* name;
  };
  for (const Mode m : {Mode{false, 1, "owned1"}, Mode{true, 1, "dual1"}, Mode{false, 2, "owned2"}}) {
    gpu_init();
    ASSERT_TRUE(start(m.scale, m.dual));
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(std::string(cases[i].name) + " " + m.name);
      gpu_init();
      gl_renderer_restage_vram_after_savestate();
      run_stream(full_stream(cases[i]));
      if (m.dual) {
        const Diff d = vram_diff();
        EXPECT_EQ(d.count, 0) << "box " << d.box[0] << "," << d.box[1] << " - " << d.box[2]
                              << "," << d.box[3];
        if (d.count != 0) {
          std::vector<uint16_t> gl(1024 * 512);
          for (int y = 0; y < 512; y += 64) gl_renderer_fbo_peek(0, y, 1024, 64, &gl[y * 1024]);
          dump_pair(std::string(cases[i].name) + "_" + m.name, refs[i], gl.data());
        }
      } else {
        gl_renderer_sync_cpu();
        const bool same = std::memcmp(vram, refs[i].data(), 1024 * 512 * 2) == 0;
        EXPECT_TRUE(same) << first_difference(refs[i], vram);
        if (!same) dump_pair(std::string(cases[i].name) + "_" + m.name, refs[i], vram);
      }
    }
    gl_renderer_shutdown();
  }
}

// The batch counters: words 0 (textured batches drawn), 1..6 (flushes by
// admission reason 0..5) and 7 (flushes for lack of room).
std::array<uint64_t, 8> batch_diag() {
  std::array<uint64_t, 8> d{};
  const uint64_t last = gl_renderer_batch_diag(d.data());
  EXPECT_EQ(last, d[7]);
  return d;
}

// An opaque 8 x 8 textured triangle at (x, y) sampling the 15-bit page at
// x 512, far from where these tests draw.
void tex_tri_at(int x, int y) {
  gr_draw_textured_triangle(x, y, 0, 0, x + 8, y, 8, 0, x, y + 8, 0, 8, 0, 0, 8 | (2 << 7));
}

// Admission with fixed-function blending and the stencil test alone (the
// program that blends and tests the mask bit itself is not built).
TEST_F(GlPrimsTest, TexturedBatchAdmissionAndCounters) {
  gl_prims_set_fetch(0);
  ASSERT_TRUE(start(1, false));
  ASSERT_FALSE(gl_prims_fetch_on());
  gl_renderer_flush_cpu_uploads();
  const std::array<uint64_t, 8> d0 = batch_diag();
  auto delta = [&] {
    std::array<uint64_t, 8> d = batch_diag();
    for (int i = 0; i < 8; ++i) d[i] -= d0[i];
    return d;
  };
  using D = std::array<uint64_t, 8>;

  // Same page, window, filter and mask flag: one batch, one draw.
  tex_tri_at(0, 300);
  tex_tri_at(10, 300);
  EXPECT_EQ(s_tb_n, 6);
  EXPECT_EQ(delta(), (D{0, 0, 0, 0, 0, 0, 0, 0}));
  gl_renderer_flush_cpu_uploads();
  EXPECT_EQ(s_tb_n, 0);
  EXPECT_EQ(delta(), (D{1, 0, 0, 0, 0, 0, 0, 0}));

  // Only the texture window changes: reason 5.
  tex_tri_at(0, 300);
  gr_set_texture_window(1);
  tex_tri_at(10, 300);
  EXPECT_EQ(delta(), (D{2, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(s_tb_n, 3);
  // The mask-set flag: reason 2; the filter: reason 3.
  gr_set_mask_bits(1, 0);
  tex_tri_at(20, 300);
  EXPECT_EQ(delta(), (D{3, 0, 0, 1, 0, 0, 1, 0}));
  gr_set_texture_filter(1);
  tex_tri_at(30, 300);
  EXPECT_EQ(delta(), (D{4, 0, 0, 1, 1, 0, 1, 0}));
  gr_set_texture_filter(0);
  gr_set_mask_bits(0, 0);
  gr_set_texture_window(0);
  gl_renderer_flush_cpu_uploads();
  EXPECT_EQ(delta(), (D{5, 0, 0, 1, 1, 0, 1, 0}));

  // A semi-transparent triangle of modes 0, 1 or 3 joins the queued opaque
  // ones (one dual-source draw keeps their order), and so does the next
  // opaque one. A mode-2 triangle flushes them (reason 0): mode 2 is one
  // subtracting draw in which each triangle follows its step (six vertex
  // slots), whether or not the triangles meet ((30..38, 300..308) and
  // (38..46, 308..316) do). An opaque triangle joins them too; the whole
  // batch is one draw.
  tex_tri_at(0, 300);
  gr_set_semi_transparency(1, 1);
  tex_tri_at(10, 300);
  EXPECT_EQ(s_tb_n, 6);
  EXPECT_EQ(delta(), (D{5, 0, 0, 1, 1, 0, 1, 0}));
  gr_set_semi_transparency(0, 0);
  tex_tri_at(20, 300);
  EXPECT_EQ(s_tb_n, 9);
  gr_set_semi_transparency(1, 2);
  tex_tri_at(30, 300);
  EXPECT_EQ(s_tb_n, 6);
  EXPECT_EQ(delta(), (D{6, 1, 0, 1, 1, 0, 1, 0}));
  tex_tri_at(100, 300);
  EXPECT_EQ(s_tb_n, 12);
  tex_tri_at(38, 308);
  EXPECT_EQ(s_tb_n, 18);
  GlDrawStats before{}, after{};
  gl_renderer_draw_stats(&before);
  gr_set_semi_transparency(0, 0);
  tex_tri_at(20, 300);
  EXPECT_EQ(s_tb_n, 21);
  EXPECT_EQ(delta(), (D{6, 1, 0, 1, 1, 0, 1, 0}));
  gl_renderer_flush_cpu_uploads();
  gl_renderer_draw_stats(&after);
  EXPECT_EQ(after.draws - before.draws, 1u);
  EXPECT_EQ(delta(), (D{7, 1, 0, 1, 1, 0, 1, 0}));

  // Under mask checking, triangles textured from the planes are one draw
  // too, opaque and semi-transparent of modes 0, 1 and 3 alike: without the
  // mask-set flag each is followed by its stencil step (six slots), with it
  // none is needed. A mode-2 triangle flushes them (reason 0) and is drawn
  // in two passes (three slots); the next one-draw triangle flushes it in
  // turn (reason 0).
  gr_set_mask_bits(0, 1);
  tex_tri_at(0, 300);
  gr_set_semi_transparency(1, 1);
  tex_tri_at(4, 304);
  EXPECT_EQ(s_tb_n, 12);
  gr_set_semi_transparency(1, 2);
  tex_tri_at(8, 308);
  EXPECT_EQ(s_tb_n, 3);
  EXPECT_EQ(delta(), (D{8, 2, 0, 1, 1, 0, 1, 0}));
  gr_set_semi_transparency(0, 0);
  gr_set_mask_bits(1, 1);
  tex_tri_at(0, 300);
  EXPECT_EQ(s_tb_n, 3);
  EXPECT_EQ(delta(), (D{9, 3, 0, 1, 1, 0, 1, 0}));
  tex_tri_at(4, 304);
  EXPECT_EQ(s_tb_n, 6);
  gr_set_mask_bits(0, 0);
  EXPECT_EQ(delta(), (D{10, 3, 0, 1, 1, 0, 1, 0}));

  // 2,730 triangles fill a batch; the 2,731st flushes them for lack of room.
  for (int i = 0; i < 2730; ++i) tex_tri_at(i % 64, 300);
  EXPECT_EQ(s_tb_n, 8190);
  EXPECT_EQ(delta(), (D{10, 3, 0, 1, 1, 0, 1, 0}));
  tex_tri_at(0, 300);
  EXPECT_EQ(s_tb_n, 3);
  EXPECT_EQ(delta(), (D{11, 3, 0, 1, 1, 0, 1, 1}));
}

// Draw calls count in the host frame that issues them (a batch is drawn when
// a later primitive flushes it), and frames without any count in the span.
TEST_F(GlPrimsTest, DrawCallsAreCountedPerFrame) {
  ASSERT_TRUE(start(1, false));
  gl_renderer_flush_cpu_uploads();
  const uint64_t saved = s_frame_count;
  gl_renderer_draw_stats_reset();
  s_frame_count = 100;
  gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x001F);
  gr_set_semi_transparency(1, 2);
  gr_draw_flat_triangle(10, 0, 18, 0, 10, 8, 0x001F);  // draws the opaque batch
  GlDrawStats st{};
  gl_renderer_draw_stats(&st);
  EXPECT_EQ(st.draws, 1u);
  EXPECT_EQ(st.frames, 1u);
  EXPECT_EQ(st.this_frame, 1u);
  s_frame_count = 101;
  gr_set_semi_transparency(0, 0);
  gr_draw_flat_triangle(20, 0, 28, 0, 20, 8, 0x001F);  // draws the mode-2 one
  gr_set_semi_transparency(1, 2);
  gr_draw_flat_triangle(30, 0, 38, 0, 30, 8, 0x001F);  // draws the opaque one
  s_frame_count = 103;
  gl_renderer_draw_stats(&st);
  EXPECT_EQ(st.draws, 3u);
  EXPECT_EQ(st.frames, 4u);  // 100 to 103
  EXPECT_EQ(st.max_in_frame, 2u);
  EXPECT_EQ(st.this_frame, 0u);
  gr_set_semi_transparency(0, 0);
  s_frame_count = saved;
}

TEST_F(GlPrimsTest, PrimitiveSplitCountsTexturedShare) {
  ASSERT_TRUE(start(1, false));
  const uint64_t all0 = s_scene_prims, tex0 = s_scene_prims_tex;
  gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x001F);
  gr_draw_flat_rect(20, 0, 4, 4, 0x001F);  // two triangles
  gr_draw_line(0, 20, 10, 20, 0x001F);
  tex_tri_at(40, 0);
  double share = -1;
  EXPECT_EQ(gl_renderer_perf_prim_split(&share), all0 + 5);
  EXPECT_DOUBLE_EQ(share, static_cast<double>(tex0 + 1) / static_cast<double>(all0 + 5));
  EXPECT_EQ(gl_renderer_perf_prim_split(nullptr), all0 + 5);
}

// A 4-bit texture whose palette row was just drawn by flat triangles still
// queued, or by a rectangle written at once: the drawing is done and packed
// before the texture is read. A texture elsewhere causes no pack.
TEST_F(GlPrimsTest, TextureSeesTheQueuedDrawingOfItsPaletteRow) {
  for (bool triangles : {true, false}) {
    SCOPED_TRACE(triangles ? "queued triangles" : "rectangle");
    gpu_init();  // VRAM cleared between the cases
    ASSERT_TRUE(start(2, false));
    const std::vector<uint16_t> indices(16 * 16, 0x1111);  // every texel index 1
    gr_vram_transfer_in(640, 0, 16, 16, indices.data());
    gl_renderer_flush_cpu_uploads();
    gr_set_color_modulation(128, 128, 128, 1);
    uint64_t seq = gl_renderer_coh_total();
    if (triangles) {
      gr_draw_flat_triangle(0, 400, 16, 400, 0, 401, 0x1234);
      gr_draw_flat_triangle(16, 400, 0, 401, 16, 401, 0x1234);
      EXPECT_GT(s_fb_n, 0);
    } else {
      gr_draw_flat_rect(0, 400, 16, 1, 0x1234);
    }
    gr_draw_textured_rect(100, 100, 8, 8, 0, 0, 0, 400, 10);  // page x 640, 4-bit
    EXPECT_EQ(s_fb_n, 0);
    EXPECT_EQ(coh_count(seq, 6), 1);
    seq = gl_renderer_coh_total();
    gr_draw_textured_rect(120, 100, 8, 8, 0, 0, 0, 200, 10);  // palette row 200 untouched
    EXPECT_EQ(coh_count(seq, 6), 0);
    gl_renderer_sync_cpu();
    for (int y = 100; y < 108; ++y)
      for (int x = 100; x < 108; ++x) ASSERT_EQ(vram[y * 1024 + x], 0x1234) << x << "," << y;
    EXPECT_EQ(vram[100 * 1024 + 120], 0) << "palette entry 1 of row 200 is 0: transparent";
    gl_renderer_shutdown();
  }
}

// Texel 0x0000 is transparent and 0x8000 (black with the mask bit) is drawn,
// point-sampled or filtered (at scale 1 the filter lands on texel centres);
// in mode 1 without mask checking, texels with the mask bit are added and
// the others replace the destination, the whole rectangle in one draw.
TEST_F(GlPrimsTest, TransparentAndMaskedTexels) {
  ASSERT_TRUE(start(1, false));
  const uint16_t texels[4] = {0x0000, 0x8000, 0x7FFF, 0x8421};
  gr_vram_transfer_in(512, 0, 4, 1, texels);
  gr_fill_rect(100, 100, 4, 4, 0x0421);
  gr_set_color_modulation(128, 128, 128, 1);
  gr_draw_textured_rect(100, 100, 4, 1, 0, 0, 0, 0, 8 | (2 << 7));
  gr_set_texture_filter(1);
  gr_draw_textured_rect(100, 101, 4, 1, 0, 0, 0, 0, 8 | (2 << 7));
  gr_set_texture_filter(0);
  gl_renderer_flush_cpu_uploads();
  const uint64_t total = s_batch_total;
  gr_set_semi_transparency(1, 1);
  gr_draw_textured_rect(100, 102, 4, 1, 0, 0, 0, 0, 8 | (2 << 7));
  EXPECT_EQ(s_tb_n, 6) << "both triangles of the rectangle queued for one draw";
  gr_set_semi_transparency(0, 0);
  gl_renderer_sync_cpu();
  EXPECT_EQ(s_batch_total - total, 1u);
  const uint16_t want[3][4] = {{0x0421, 0x8000, 0x7FFF, 0x8421},
                               {0x0421, 0x8000, 0x7FFF, 0x8421},
                               // 0x0421 + 0x8000 and 0x0421 + 0x8421 (each channel 1 + 1).
                               {0x0421, 0x8421, 0x7FFF, 0x8842}};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(vram[(100 + r) * 1024 + 100 + i], want[r][i]) << "row " << r << " texel " << i;
}

// Mode 2 and mask checking each draw a batch in one draw, and the later of
// two overlapping rectangles sees what the earlier one left, at scales 1
// and 2, with the program that blends and tests the mask bit itself (three
// vertex slots a triangle) and without it (each triangle with its step).
// Texels: A = 0x94A5 (5, 5, 5, mask bit) at u 0..3, B = 0x24C3 (3, 6, 9) at
// u 4..7, over a fill of (20, 20, 20) from column 96.
// Mode 2: A at 100..103 gives 15 (0xBDEF); B at 102..105 replaces (no mask
// bit); A at 104..107 gives (3, 6, 9) - 5 = (0, 1, 4) (0x9020) and 15 beside
// it; A at 100..101 again gives 10 (0xA94A). Mask checking: A at 100..103
// and B at 102..105 leave A at 102..103; A at 104..107 takes 104..105 back;
// B at 98..101 draws only 98..99. A flat rectangle drawn afterwards under
// mask checking keeps every pixel that carries the mask bit.
TEST_F(GlPrimsTest, OneDrawKeepsTheOrderOfOverlappingTriangles) {
  struct Scene {
    const char* name;
    int semi, check;
    int rects[4][3];  // x, width, u
    uint16_t want[12];  // columns 96..107
  };
  const Scene scenes[] = {
      {"mode 2", 1, 0, {{100, 4, 0}, {102, 4, 4}, {104, 4, 0}, {100, 2, 0}},
       {0x5294, 0x5294, 0x5294, 0x5294, 0xA94A, 0xA94A,
        0x24C3, 0x24C3, 0x9020, 0x9020, 0xBDEF, 0xBDEF}},
      {"mask checking", 0, 1, {{100, 4, 0}, {102, 4, 4}, {104, 4, 0}, {98, 4, 4}},
       {0x7C00, 0x7C00, 0x7C00, 0x7C00, 0x94A5, 0x94A5,
        0x94A5, 0x94A5, 0x94A5, 0x94A5, 0x94A5, 0x94A5}},
  };
  for (int fetch : {1, 0}) {
    for (int scale : {1, 2}) {
      for (const Scene& sc : scenes) {
        SCOPED_TRACE(std::string(sc.name) + " at scale " + std::to_string(scale) + " fetch " +
                     std::to_string(fetch));
        gpu_init();
        gl_prims_set_fetch(fetch);
        ASSERT_TRUE(start(scale, false));
        const uint16_t texels[8] = {0x94A5, 0x94A5, 0x94A5, 0x94A5,
                                    0x24C3, 0x24C3, 0x24C3, 0x24C3};
        gr_vram_transfer_in(512, 0, 8, 1, texels);
        gr_set_draw_area(0, 0, 1023, 511);
        gr_set_color_modulation(128, 128, 128, 1);
        gr_fill_rect(96, 100, 16, 1, 0x5294);
        gl_renderer_flush_cpu_uploads();
        const uint64_t total = s_batch_total;
        gr_set_semi_transparency(sc.semi, 2);
        gr_set_mask_bits(0, sc.check);
        for (const auto& r : sc.rects)
          gr_draw_textured_rect(r[0], 100, r[1], 1, r[2], 0, 0, 0, 8 | (2 << 7));
        EXPECT_EQ(s_tb_n, gl_prims_fetch_on() ? 24 : 48);
        gl_renderer_flush_cpu_uploads();
        EXPECT_EQ(s_batch_total - total, 1u);
        gr_set_semi_transparency(0, 0);
        if (sc.check) gr_draw_flat_rect(96, 100, 12, 1, 0x7C00);
        gr_set_mask_bits(0, 0);
        gl_renderer_sync_cpu();
        for (int i = 0; i < 12; ++i)
          EXPECT_EQ(vram[100 * 1024 + 96 + i], sc.want[i]) << "x " << 96 + i;
        gl_renderer_shutdown();
      }
    }
  }
}

// Mode 0 halves at 5-bit precision: the texel (1, 1, 1) with the mask bit
// over black gives floor((0 + 1) / 2) = 0 however often it is drawn, as the
// console computes it. Three, four and seven such rectangles on one pixel,
// queued together (the bits below the step must not add up to a step).
TEST_F(GlPrimsTest, RepeatedHalvingStaysOnTheFiveBitSteps) {
  for (int fetch : {1, 0}) {
    for (int count : {3, 4, 7}) {
      SCOPED_TRACE(std::to_string(count) + " fetch " + std::to_string(fetch));
      gpu_init();
      gl_prims_set_fetch(fetch);
      ASSERT_TRUE(start(1, false));
      const uint16_t texel = 0x8421;
      gr_vram_transfer_in(512, 0, 1, 1, &texel);
      gr_set_draw_area(0, 0, 1023, 511);
      gr_set_color_modulation(128, 128, 128, 1);
      gr_fill_rect(100, 100, 4, 4, 0x0000);
      gr_set_semi_transparency(1, 0);
      for (int i = 0; i < count; ++i)
        gr_draw_textured_rect(100, 100, 1, 1, 0, 0, 0, 0, 8 | (2 << 7));
      gr_set_semi_transparency(0, 0);
      gl_renderer_sync_cpu();
      EXPECT_EQ(vram[100 * 1024 + 100], 0x8000);
      gl_renderer_shutdown();
    }
  }
}

// With the program that blends and tests the mask bit itself, opaque and
// semi-transparent triangles of every mode share one batch of three slots a
// triangle, mask checking or not; a filtered triangle still takes its own
// batch (reason 3).
TEST_F(GlPrimsTest, FetchingProgramTakesEveryModeInOneBatch) {
  ASSERT_TRUE(start(1, false));
  if (!gl_prims_fetch_on()) GTEST_SKIP() << "no framebuffer fetch and stencil export here";
  gl_renderer_flush_cpu_uploads();
  const uint64_t total = s_batch_total;
  GlDrawStats before{}, after{};
  gl_renderer_draw_stats(&before);
  tex_tri_at(0, 300);
  for (int mode : {1, 0, 2, 3}) {
    gr_set_semi_transparency(1, mode);
    tex_tri_at(4 * mode, 300);
  }
  gr_set_semi_transparency(0, 0);
  tex_tri_at(20, 300);
  EXPECT_EQ(s_tb_n, 18);
  gl_renderer_flush_cpu_uploads();
  gl_renderer_draw_stats(&after);
  EXPECT_EQ(s_batch_total - total, 1u);
  EXPECT_EQ(after.draws - before.draws, 1u) << "no step and no cut back to whole steps";

  gr_set_mask_bits(0, 1);
  tex_tri_at(0, 300);
  gr_set_semi_transparency(1, 2);
  tex_tri_at(4, 304);
  gr_set_semi_transparency(1, 0);
  tex_tri_at(8, 308);
  EXPECT_EQ(s_tb_n, 9);
  EXPECT_EQ(s_batch_total - total, 1u);
  gr_set_texture_filter(1);
  tex_tri_at(12, 300);
  EXPECT_EQ(s_tb_n, 3);
  EXPECT_EQ(s_batch_total - total, 2u);
  gr_set_texture_filter(0);
  gr_set_semi_transparency(0, 0);
  gr_set_mask_bits(0, 0);
}

// Every mode blends at 5-bit precision when modes mix on one pixel. Over
// (20, 20, 20), texels A = (5, 5, 5) and B = (8, 8, 8), both with the mask
// bit: pixel 100 takes mode 1 A (25), mode 0 A (15), mode 3 B (17), mode 2 A
// (12), mode 0 A (8, 17 halved down), mode 1 B (16): 0xC210; pixel 101
// takes mode 1 B twice (28, then 36 capped at 31) and mode 0 B (19, 39
// halved down): 0xCE73. The same queued in one batch or drawn batch by
// batch.
TEST_F(GlPrimsTest, MixedModesOnOnePixelStayOnTheFiveBitSteps) {
  for (int fetch : {1, 0}) {
    SCOPED_TRACE(fetch);
    gpu_init();
    gl_prims_set_fetch(fetch);
    ASSERT_TRUE(start(1, false));
    const uint16_t texels[2] = {0x94A5, 0xA108};
    gr_vram_transfer_in(512, 0, 2, 1, texels);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_color_modulation(128, 128, 128, 1);
    gr_fill_rect(100, 100, 2, 1, 0x5294);
    const int draws[9][3] = {{100, 1, 0}, {101, 1, 1}, {100, 0, 0}, {101, 1, 1}, {100, 3, 1},
                             {101, 0, 1}, {100, 2, 0}, {100, 0, 0}, {100, 1, 1}};
    for (const auto& d : draws) {
      gr_set_semi_transparency(1, d[1]);
      gr_draw_textured_rect(d[0], 100, 1, 1, d[2], 0, 0, 0, 8 | (2 << 7));
    }
    gr_set_semi_transparency(0, 0);
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[100 * 1024 + 100], 0xC210);
    EXPECT_EQ(vram[100 * 1024 + 101], 0xCE73);
    gl_renderer_shutdown();
  }
}

struct ScaledPixel {
  uint8_t r, g, b, a, stencil;
};

ScaledPixel scaled_pixel(int sx, int sy) {
  ScaledPixel p{};
  uint8_t rgba[4];
  glf.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glReadPixels(sx, sy, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(sx, sy, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &p.stencil);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
  p.r = rgba[0];
  p.g = rgba[1];
  p.b = rgba[2];
  p.a = rgba[3];
  return p;
}

// Under mask checking, flat, textured and copied pixels never change a
// masked pixel, in any texel of its block at scale 2; a fill does.
TEST_F(GlPrimsTest, MaskCheckProtectsEveryScaledTexelButFillsOverwrite) {
  ASSERT_TRUE(start(2, false));
  std::vector<uint16_t> dst(8 * 8);
  for (int i = 0; i < 64; ++i) dst[i] = (i % 3 == 0) ? 0x8000 | 0x1234 : 0x0000;
  gr_vram_transfer_in(200, 200, 8, 8, dst.data());
  const std::vector<uint16_t> tex(8 * 8, 0x03E0);
  gr_vram_transfer_in(512, 0, 8, 8, tex.data());
  gr_vram_transfer_in(300, 300, 8, 8, tex.data());
  gr_set_mask_bits(0, 1);
  gr_draw_flat_rect(200, 200, 8, 2, 0x7C00);
  gr_set_color_modulation(128, 128, 128, 1);
  gr_draw_textured_rect(200, 202, 8, 3, 0, 0, 0, 0, 8 | (2 << 7));
  gr_copy_rect(300, 300, 200, 205, 8, 3);
  gl_renderer_flush_cpu_uploads();
  for (int i = 0; i < 64; ++i) {
    if (dst[i] == 0) continue;
    const int x = 200 + i % 8, y = 200 + i / 8;
    for (int k = 0; k < 4; ++k) {
      const ScaledPixel p = scaled_pixel(2 * x + (k & 1), 2 * y + (k >> 1));
      EXPECT_EQ(p.r, (0x1234 & 31) << 3) << x << "," << y;
      EXPECT_EQ(p.g, ((0x1234 >> 5) & 31) << 3);
      EXPECT_EQ(p.b, ((0x1234 >> 10) & 31) << 3);
      EXPECT_EQ(p.a, 255);
      EXPECT_EQ(p.stencil & 1, 1);
    }
  }
  gl_renderer_sync_cpu();
  EXPECT_EQ(vram[200 * 1024 + 201], 0x7C00);
  EXPECT_EQ(vram[203 * 1024 + 201], 0x03E0);
  EXPECT_EQ(vram[206 * 1024 + 201], 0x03E0);
  EXPECT_EQ(vram[200 * 1024 + 200], 0x9234);
  // A fill ignores mask checking: every pixel takes the colour, mask clear.
  gr_fill_rect(200, 200, 8, 8, 0x7FFF);
  gl_renderer_sync_cpu();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(vram[(200 + i / 8) * 1024 + 200 + i % 8], 0x7FFF);
  // Fills expand colours as primitives do, c << 3: 31 is 248.
  const ScaledPixel p = scaled_pixel(400, 400);
  EXPECT_EQ(p.r, 248);
  EXPECT_EQ(p.a, 0);
  EXPECT_EQ(p.stencil & 1, 0);
}

// Opaque textured batches drawn without mask checking leave the stencil
// behind the alpha channel; switching mask checking on rebuilds it, so
// pixels whose texel carried the mask bit are protected.
TEST_F(GlPrimsTest, MaskCheckRebuildsTheStencilFromAlpha) {
  ASSERT_TRUE(start(1, false));
  const uint16_t texels[2] = {0x801F, 0x001F};
  gr_vram_transfer_in(512, 0, 2, 1, texels);
  gr_set_color_modulation(128, 128, 128, 1);
  gr_draw_textured_rect(200, 200, 2, 1, 0, 0, 0, 0, 8 | (2 << 7));
  gl_renderer_flush_cpu_uploads();
  EXPECT_EQ(s_stencil_valid, 0);
  gr_set_mask_bits(0, 1);
  EXPECT_EQ(s_stencil_valid, 1);
  gr_draw_flat_rect(199, 199, 4, 3, 0x03E0);
  gl_renderer_sync_cpu();
  EXPECT_EQ(vram[200 * 1024 + 200], 0x801F);
  EXPECT_EQ(vram[200 * 1024 + 201], 0x03E0);
  EXPECT_EQ(vram[199 * 1024 + 199], 0x03E0);
}

// Copies: an overlap one pixel to the right, wrapping on the source side
// and on the destination side, all checked against the words put there.
TEST_F(GlPrimsTest, CopiesReadTheWholeSourceFirstAndWrap) {
  for (int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    gpu_init();
    ASSERT_TRUE(start(scale, false));
    std::vector<uint16_t> src(40 * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = pattern(static_cast<uint32_t>(i) + 5);
    gr_vram_transfer_in(100, 50, 40, 4, src.data());
    gr_copy_rect(100, 50, 101, 50, 40, 4);
    // Columns 1000..1023 and 0..75 of rows 0..3 hold a known pattern.
    std::vector<uint16_t> edge(1024 * 4);
    for (size_t i = 0; i < edge.size(); ++i) edge[i] = pattern(static_cast<uint32_t>(i) * 3 + 1);
    gr_vram_transfer_in(0, 0, 1024, 4, edge.data());
    gr_copy_rect(1000, 0, 200, 100, 100, 4);
    gr_copy_rect(100, 50, 1010, 510, 30, 4);
    const uint64_t seq = gl_renderer_coh_total();
    for (uint64_t& w : s_present_dirty) w = 0;
    gr_copy_rect(0, 0, 512, 256, 16, 4);
    EXPECT_EQ(coh_count(seq, 3), 1);
    EXPECT_EQ(coh_count(seq, 4), 1);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(s_present_dirty[r], r == 16 ? (1ull << 32) : 0u) << r;
    gl_renderer_sync_cpu();
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 40; ++i)
        ASSERT_EQ(vram[(50 + j) * 1024 + 101 + i], src[j * 40 + i]) << i << "," << j;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 100; ++i)
        ASSERT_EQ(vram[(100 + j) * 1024 + 200 + i], edge[j * 1024 + ((1000 + i) & 1023)]) << i;
    // The destination wraps right and down: (1010 + i) & 1023, (510 + j) & 511.
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 30; ++i) {
        // Source row 50 + j after the overlapping copy: column 100 kept, the
        // rest shifted by one.
        const uint16_t want = i == 0 ? src[j * 40] : src[j * 40 + i - 1];
        ASSERT_EQ(vram[((510 + j) & 511) * 1024 + ((1010 + i) & 1023)], want) << i << "," << j;
      }
    gl_renderer_shutdown();
  }
}

// The same copies through the software renderer give the same VRAM: the
// OpenGL copy wraps like the software one.
TEST_F(GlPrimsTest, CopiesMatchTheSoftwareRenderer) {
  auto draw = [] {
    std::vector<uint16_t> words(1024 * 8);
    for (size_t i = 0; i < words.size(); ++i) words[i] = pattern(static_cast<uint32_t>(i) * 7);
    gr_vram_transfer_in(0, 504, 1024, 8, words.data());
    gr_vram_transfer_in(0, 0, 1024, 8, words.data());
    gr_copy_rect(1000, 508, 1020, 100, 100, 10);
    gr_copy_rect(0, 0, 1020, 508, 1024, 8);
    gr_set_mask_bits(1, 0);
    gr_copy_rect(10, 2, 300, 300, 20, 4);
    gr_set_mask_bits(0, 1);
    gr_copy_rect(300, 300, 302, 301, 20, 4);
    gr_set_mask_bits(0, 0);
  };
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gpu_init();
  draw();
  const std::vector<uint16_t> reference(vram, vram + 1024 * 512);
  gr_set_backend(GR_BACKEND_OPENGL);
  gpu_init();
  ASSERT_TRUE(start(2, false));
  draw();
  gl_renderer_sync_cpu();
  EXPECT_EQ(first_difference(reference, vram), "none");
}

// Perspective weights: the triangle (0,0) (64,0) (0,64) with u 0, 64, 0 and
// q 1, 0.25, 1. OpenGL samples row 0 at x + 1/64, y = 1/64 (barycentric
// weights l1 = x'/64, l2 = 1/4096); the perspective-correct u there is
// 16 l1 / (1 - 0.75 l1): 4.93 at x 16, 12.81 at x 32 and 27.45 at x 48
// (an affine map would give x). The texture holds u + 1 at texel u.
TEST_F(GlPrimsTest, PerspectiveWeightsCorrectTheTextureCoordinate) {
  ASSERT_TRUE(start(1, false));
  std::vector<uint16_t> row(64);
  for (int u = 0; u < 64; ++u) row[u] = static_cast<uint16_t>(u + 1);
  gr_vram_transfer_in(512, 0, 64, 1, row.data());
  gr_set_color_modulation(128, 128, 128, 1);
  gr_set_perspective_triangle(1, 1.0f, 0.25f, 1.0f);
  gr_draw_textured_triangle(0, 300, 0, 0, 64, 300, 64, 0, 0, 364, 0, 0, 0, 0, 8 | (2 << 7));
  // The weights last for one triangle: the next one is affine.
  gr_draw_textured_triangle(0, 400, 0, 0, 64, 400, 64, 0, 0, 464, 0, 0, 0, 0, 8 | (2 << 7));
  gl_renderer_sync_cpu();
  EXPECT_EQ(vram[300 * 1024 + 16], 5);
  EXPECT_EQ(vram[300 * 1024 + 32], 13);
  EXPECT_EQ(vram[300 * 1024 + 48], 28);
  EXPECT_EQ(vram[400 * 1024 + 16], 17);
  EXPECT_EQ(vram[400 * 1024 + 32], 33);
  EXPECT_EQ(vram[400 * 1024 + 48], 49);
}

// Lines: the colour as the 5-bit steps, the mask-set flag in the mask bit,
// shaded lines from their end colours; the drawing area clips them.
TEST_F(GlPrimsTest, LinesDrawTheirColourAndMaskBit) {
  ASSERT_TRUE(start(2, false));
  gr_draw_line(10, 10, 30, 10, 0x7C1F);
  gr_set_mask_bits(1, 0);
  gr_draw_line(10, 20, 10, 40, 0x03E0);
  gr_set_mask_bits(0, 0);
  // Red 0x08 -> 0xF8 over 30 steps of 8: pixel k has red (8 + 8k) >> 3.
  gr_draw_shaded_line(100, 50, 0x000008, 130, 50, 0x0000F8);
  gr_set_draw_area(0, 0, 19, 511);
  gr_draw_line(10, 60, 30, 60, 0x001F);
  gr_set_draw_area(0, 0, 1023, 511);
  gl_renderer_sync_cpu();
  for (int x = 11; x < 29; ++x) EXPECT_EQ(vram[10 * 1024 + x], 0x7C1F) << x;
  EXPECT_EQ(vram[11 * 1024 + 15], 0);
  for (int y = 21; y < 39; ++y) EXPECT_EQ(vram[y * 1024 + 10], 0x83E0) << y;
  for (int k = 2; k < 28; k += 5) EXPECT_EQ(vram[50 * 1024 + 100 + k], 1 + k) << k;
  EXPECT_EQ(vram[60 * 1024 + 15], 0x001F);
  EXPECT_EQ(vram[60 * 1024 + 20], 0);
  EXPECT_EQ(vram[60 * 1024 + 25], 0);
}

// Bilinear filtering at scale 2. Scaled pixel p of a sprite at x0 samples
// u = u0 + (p + 0.5) / 2 - x0, i.e. texel k at k + 0.25 and k + 0.75: a
// quarter of the way to the left or the right neighbour. Texels: red, 0x0000
// (transparent), blue, green, limits 0..3. A neighbour coordinate wraps to
// 0..255 before it is clamped to the limits, so the left neighbour of texel
// 0 (-1, i.e. 255) is texel 3 and the right one of texel 3 is texel 3.
// Texel 1 is the base of both its pixels and drops them; as a neighbour it
// weighs nothing. The pack keeps the first pixel of each block.
TEST_F(GlPrimsTest, BilinearFilterBlendsNeighboursAtScaleTwo) {
  ASSERT_TRUE(start(2, false));
  const uint16_t texels[4] = {0x001F, 0x0000, 0x7C00, 0x03E0};
  gr_vram_transfer_in(512, 0, 4, 1, texels);
  gr_fill_rect(100, 100, 4, 1, 0x0421);
  gr_set_color_modulation(128, 128, 128, 1);
  gr_set_texture_filter(1);
  gr_draw_textured_rect(100, 100, 4, 1, 0, 0, 0, 0, 8 | (2 << 7));
  gr_set_texture_filter(0);
  gl_renderer_flush_cpu_uploads();
  struct Want {
    int r, g, b;
  };
  // The fill's 1/31 steps: 0x0421 is 8.2 -> 8 in each channel.
  const Want want[8] = {{186, 62, 0}, {248, 0, 0}, {8, 8, 8},    {8, 8, 8},
                        {0, 0, 248}, {0, 62, 186}, {0, 186, 62}, {0, 248, 0}};
  for (int row = 200; row < 202; ++row)
    for (int p = 0; p < 8; ++p) {
      const ScaledPixel px = scaled_pixel(200 + p, row);
      EXPECT_NEAR(px.r, want[p].r, 1) << p;
      EXPECT_NEAR(px.g, want[p].g, 1) << p;
      EXPECT_NEAR(px.b, want[p].b, 1) << p;
    }
  gl_renderer_sync_cpu();
  EXPECT_EQ(vram[100 * 1024 + 100], 23 | (7 << 5));
  EXPECT_EQ(vram[100 * 1024 + 101], 0x0421);
  EXPECT_EQ(vram[100 * 1024 + 102], 0x7C00);
  EXPECT_EQ(vram[100 * 1024 + 103], (23 << 5) | (7 << 10));
}

// Precise vertex positions replace the integer ones for one triangle: the
// triangle (0, 300) (16, 300) (0, 316) given precisely half a pixel right
// and down covers, in row 301, pixels 1..15 (centres x + 1/64 from 0.5 up to
// x + y + 1/32 < 317) instead of 0..14, and nothing in row 300.
TEST_F(GlPrimsTest, PrecisePositionsApplyToOneTriangle) {
  ASSERT_TRUE(start(1, false));
  const int h = 0x8000;
  gr_set_precise_triangle(1, 0 + h, (300 << 16) + h, (16 << 16) + h, (300 << 16) + h, 0 + h,
                          (316 << 16) + h);
  gr_draw_flat_triangle(0, 300, 16, 300, 0, 316, 0x7FFF);
  gr_draw_flat_triangle(0, 400, 16, 400, 0, 416, 0x7FFF);
  gl_renderer_sync_cpu();
  EXPECT_EQ(vram[300 * 1024 + 1], 0);
  EXPECT_EQ(vram[301 * 1024 + 0], 0);
  EXPECT_EQ(vram[301 * 1024 + 1], 0x7FFF);
  EXPECT_EQ(vram[301 * 1024 + 15], 0x7FFF);
  EXPECT_EQ(vram[301 * 1024 + 16], 0);
  EXPECT_EQ(vram[400 * 1024 + 0], 0x7FFF);
  EXPECT_EQ(vram[401 * 1024 + 14], 0x7FFF);
  EXPECT_EQ(vram[401 * 1024 + 15], 0);
}

}  // namespace
