// The two renderers against each other: seeded random GP0 streams (every
// primitive kind, semi-transparency, mask set and check, texture windows,
// drawing areas and offsets, fills, copies and transfers, including those
// that wrap at column 1023 and row 511) run through the GPU core once with
// the software renderer and once with the OpenGL one. At scale 1 the OpenGL
// VRAM read back equals the software VRAM word for word; at scales 2 and 4
// the down-sampled read-back equals it too, and so does the full-resolution
// picture, pixel for pixel: both renderers draw the 1x rule at N x N sample
// positions per VRAM pixel (edges decided at the scaled vertices, colours and
// texture coordinates from the 1x planes plus sub-pixel steps).
//
// Differences allowed, each for its reason:
// - A textured primitive that samples texels or palette entries it draws
//   over itself is not generated (see reads_what_it_draws): the renderers
//   read such texels at different times and neither matches the console's
//   texture cache.
// - The streams use neither the bilinear filter nor perspective-correct
//   texturing (both user settings, not console rules): with either, the
//   OpenGL renderer interpolates texture coordinates in floats at pixel
//   centres and the software one along its edges, so those pictures are
//   close but not equal.
// - Nor precise vertex positions: the OpenGL renderer draws a triangle at
//   its precise sub-pixel position at every scale, the software one keeps
//   the integer positions at 1x and rounds the precise ones to the scaled
//   grid in its scaled pass.
// A failing stream names its seed and writes both pictures under
// gpu_failures/ (gl_diff_<seed>_<mode>_sw.png / _gl.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_wide_stretch.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/gpu/gpu_replay.h"
#include "tests/support/png_dump.h"

namespace {

using Words = std::vector<uint32_t>;

uint32_t xy(int x, int y) { return (static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF); }

// Command kinds of a stream, as mask bits.
enum Kind : unsigned {
  kFlat = 1, kGouraud = 2, kTextured = 4, kLines = 8, kRects = 16, kVramOps = 32, kEnv = 64,
  kMask = 128, kAll = 255,
};

// A seeded stream generator. std::mt19937 is specified bit for bit, so the
// streams are the same on every machine; distributions are done by hand for
// the same reason.
class StreamGen {
 public:
  explicit StreamGen(uint32_t seed) : rng_(seed) {}
  // Textured polygons instead of the quads the core draws as sprites.
  StreamGen& without_sprite_quads() {
    sprites_ = false;
    return *this;
  }

  uint32_t bits() { return static_cast<uint32_t>(rng_()); }
  // Uniform in [lo, hi].
  int in(int lo, int hi) { return lo + static_cast<int>(bits() % static_cast<uint32_t>(hi - lo + 1)); }
  bool chance(int percent) { return in(0, 99) < percent; }

  // A 15-bit word with every bit used; some transparent zeros and some
  // black-with-mask words among texels.
  uint16_t word() {
    const int k = in(0, 15);
    if (k == 0) return 0x0000;
    if (k == 1) return 0x8000;
    return static_cast<uint16_t>(bits());
  }
  // A 24-bit colour: channels anywhere in 0..255, a few at the ends.
  uint32_t colour() {
    uint32_t c = 0;
    for (int i = 0; i < 3; ++i) {
      const int k = in(0, 9);
      const uint32_t ch = k == 0 ? 0u : (k == 1 ? 255u : (k == 2 ? 128u : bits() & 255u));
      c |= ch << (8 * i);
    }
    return c;
  }
  int vx() { return in(-40, 1063); }
  int vy() { return in(-24, 535); }

  Words upload(int x, int y, int w, int h) {
    Words out = {0xA0000000u, xy(x, y), xy(w, h)};
    const int n = w * h;
    for (int i = 0; i < n; i += 2) {
      const uint32_t lo = word(), hi = (i + 1 < n) ? word() : 0;
      out.push_back(lo | (hi << 16));
    }
    return out;
  }

  // Environment words.
  uint32_t texpage_word() {
    return 0xE1000000u | static_cast<uint32_t>(in(0, 15)) | (chance(30) ? 16u : 0u) |
           (static_cast<uint32_t>(in(0, 3)) << 5) | (static_cast<uint32_t>(in(0, 2)) << 7);
  }
  uint32_t window_word() {
    if (chance(50)) return 0xE2000000u;
    return 0xE2000000u | (bits() & 0xFFFFFu);
  }
  Words area_words() {
    const int x1 = in(0, 700), y1 = in(0, 400);
    const int x2 = std::min(1023, x1 + in(64, 600)), y2 = std::min(511, y1 + in(32, 300));
    return {0xE3000000u | static_cast<uint32_t>(x1) | (static_cast<uint32_t>(y1) << 10),
            0xE4000000u | static_cast<uint32_t>(x2) | (static_cast<uint32_t>(y2) << 10)};
  }
  uint32_t offset_word() {
    const int ox = in(-64, 64) & 0x7FF, oy = in(-32, 32) & 0x7FF;
    return 0xE5000000u | static_cast<uint32_t>(ox) | (static_cast<uint32_t>(oy) << 11);
  }
  uint32_t mask_word() { return 0xE6000000u | static_cast<uint32_t>(in(0, 3)); }

  // Texture words: the first carries the palette, the second the page.
  uint32_t clut_half() { return static_cast<uint32_t>(in(0, 63) | (in(0, 511) << 6)); }
  uint32_t page_half() {
    return static_cast<uint32_t>(in(0, 15) | (chance(30) ? 16 : 0) | (in(0, 3) << 5) |
                                 (in(0, 2) << 7));
  }
  uint32_t uv(int u, int v, uint32_t hi) {
    return (hi << 16) | (static_cast<uint32_t>(v & 255) << 8) | static_cast<uint32_t>(u & 255);
  }

  // A polygon of 3 or 4 vertices near a random centre.
  Words polygon(bool shaded, bool textured) {
    const bool quad = chance(50);
    uint32_t op = 0x20u | (quad ? 0x08u : 0u) | (shaded ? 0x10u : 0u) | (textured ? 0x04u : 0u);
    if (chance(40)) op |= 0x02;                  // semi-transparent
    if (textured && chance(20)) op |= 0x01;      // raw texture
    const int cx = vx(), cy = vy(), r = in(1, 120);
    const int u0 = in(0, 255), v0 = in(0, 255), ur = in(0, 100);
    const uint32_t chalf = clut_half(), phalf = page_half();
    Words w;
    const int n = quad ? 4 : 3;
    for (int i = 0; i < n; ++i) {
      const uint32_t c = (i == 0 || shaded) ? colour() : 0;
      if (i == 0) w.push_back((op << 24) | c);
      else if (shaded) w.push_back(c);
      w.push_back(xy(cx + in(-r, r), cy + in(-r, r)));
      if (textured)
        w.push_back(uv(u0 + in(-ur, ur), v0 + in(-ur, ur), i == 0 ? chalf : (i == 1 ? phalf : 0)));
    }
    return w;
  }

  // A quad whose corners form an axis-aligned rectangle with matching texture
  // coordinates (drawn as a sprite by the core), sometimes mirrored.
  Words sprite_quad() {
    const int x = vx(), y = vy(), w = in(1, 80), h = in(1, 80);
    const int u = in(0, 255), v = in(0, 255);
    const bool flip = chance(30);
    uint32_t op = 0x2Cu | (chance(40) ? 0x02u : 0u) | (chance(20) ? 0x01u : 0u);
    const int ul = flip ? u + w : u, ur = flip ? u : u + w;
    return {(op << 24) | colour(),  xy(x, y),         uv(ul, v, clut_half()),
            xy(x + w, y),           uv(ur, v, page_half()), xy(x, y + h),
            uv(ul, v + h, 0),       xy(x + w, y + h), uv(ur, v + h, 0)};
  }

  Words line() {
    const bool shaded = chance(50), poly = chance(40);
    uint32_t op = 0x40u | (shaded ? 0x10u : 0u) | (poly ? 0x08u : 0u) | (chance(40) ? 0x02u : 0u);
    const int cx = vx(), cy = vy(), r = in(0, 150);
    Words w = {(op << 24) | colour(), xy(cx + in(-r, r), cy + in(-r, r))};
    const int n = poly ? in(2, 5) : 1;
    for (int i = 0; i < n; ++i) {
      if (shaded) w.push_back(colour());
      w.push_back(xy(cx + in(-r, r), cy + in(-r, r)));
    }
    if (poly) w.push_back(0x55555555u);
    return w;
  }

  Words rect() {
    const int kind = in(0, 3);  // variable, dot, 8 x 8, 16 x 16
    const bool textured = chance(60);
    uint32_t op = 0x60u | static_cast<uint32_t>(kind << 3) | (textured ? 0x04u : 0u) |
                  (chance(40) ? 0x02u : 0u);
    if (textured && chance(20)) op |= 0x01;
    Words w = {(op << 24) | colour(), xy(vx(), vy())};
    if (textured) w.push_back(uv(in(0, 255), in(0, 255), clut_half()));
    if (kind == 0) w.push_back(xy(in(1, 120), in(1, 90)));
    return w;
  }

  Words fill() {
    return {0x02000000u | (bits() & 0xFFFFFFu), xy(in(0, 1023), in(0, 511)),
            xy(in(0, 200), in(0, 120))};
  }

  Words copy() {
    const int sx = in(0, 1023), sy = in(0, 511);
    int dx = in(0, 1023), dy = in(0, 511);
    if (chance(40)) {  // overlapping its source
      dx = (sx + in(-12, 12)) & 1023;
      dy = (sy + in(-12, 12)) & 511;
    }
    return {0x80000000u, xy(sx, sy), xy(dx, dy), xy(in(1, 96), in(1, 64))};
  }

  Words transfer() { return upload(in(0, 1023), in(0, 511), in(1, 48), in(1, 24)); }

  // The whole stream: a filled VRAM with texture material, then commands of
  // the kinds in mask (bits of Kind).
  std::vector<Words> stream(int commands, unsigned mask) {
    std::vector<Words> s;
    s.push_back({0xE1000000u, 0xE2000000u, 0xE3000000u, 0xE4000000u | 1023u | (511u << 10),
                 0xE5000000u, 0xE6000000u});
    for (int y = 0; y < 512; y += 64)
      for (int x = 0; x < 1024; x += 128)
        s.push_back({0x02000000u | (bits() & 0xFFFFFFu), xy(x, y), xy(128, 64)});
    for (int i = 0; i < 6; ++i) s.push_back(upload(in(0, 1023), in(0, 511), in(8, 64), in(8, 64)));
    while (commands > 0) {
      const int k = in(0, 99);
      Words w;
      unsigned kind = 0;
      if (k < 12) kind = kFlat, w = polygon(false, false);
      else if (k < 22) kind = kGouraud, w = polygon(true, false);
      else if (k < 34) kind = kTextured, w = polygon(chance(50), true);
      else if (k < 40) kind = kTextured, w = sprites_ ? sprite_quad() : polygon(chance(50), true);
      else if (k < 52) kind = kLines, w = line();
      else if (k < 66) kind = kRects, w = rect();
      else if (k < 70) kind = kVramOps, w = fill();
      else if (k < 75) kind = kVramOps, w = copy();
      else if (k < 79) kind = kVramOps, w = transfer();
      else if (k < 85) kind = kEnv, w = {texpage_word()};
      else if (k < 89) kind = kEnv, w = {window_word()};
      else if (k < 92) kind = kEnv, w = area_words();
      else if (k < 95) kind = kEnv, w = {offset_word()};
      else kind = kMask, w = {mask_word()};
      if (!(mask & kind)) continue;
      if (reads_what_it_draws(w)) continue;
      track_state(w);
      s.push_back(w);
      if (kind != kEnv && kind != kMask) --commands;
    }
    return s;
  }

 private:
  // The page and the drawing offset the core will be in when the next
  // command arrives.
  void track_state(const Words& w) {
    const uint32_t op = w[0] >> 24;
    if (op == 0xE1) page_ = w[0] & 0x1FF;
    if (op == 0xE5) {
      off_x_ = static_cast<int>(w[0] << 21) >> 21;
      off_y_ = static_cast<int>((w[0] >> 11) << 21) >> 21;
    }
    if (op >= 0x20 && op < 0x40 && (op & 0x04)) {
      const int stride = 2 + ((op & 0x10) ? 1 : 0);
      page_ = (w[1 + stride + 1] >> 16) & 0x1FF;
    }
  }

  static int sx11(uint32_t v) { return static_cast<int>(v << 21) >> 21; }

  // True when a textured primitive would sample texels or palette entries
  // inside its own drawing: the console reads those through its texture
  // cache, the software rasterizer reads the pixels it has just written and
  // OpenGL the page as it was when the primitive began, so such pictures
  // are not compared.
  bool reads_what_it_draws(const Words& w) const {
    const uint32_t op = w[0] >> 24;
    if (!(op >= 0x20 && op < 0x80 && op != 0x40 && (op & 0x04)) || (op >= 0x40 && op < 0x60))
      return false;
    int x1 = 1 << 20, y1 = 1 << 20, x2 = -(1 << 20), y2 = -(1 << 20);
    auto box = [&](int x, int y) {
      x1 = std::min(x1, x + off_x_);
      x2 = std::max(x2, x + off_x_);
      y1 = std::min(y1, y + off_y_);
      y2 = std::max(y2, y + off_y_);
    };
    uint32_t page = page_, clut = 0;
    if (op < 0x40) {
      const int stride = 2 + ((op & 0x10) ? 1 : 0), n = (op & 0x08) ? 4 : 3;
      for (int i = 0; i < n; ++i) {
        const uint32_t v = w[1 + stride * i];
        box(sx11(v), sx11(v >> 16));
      }
      clut = w[2] >> 16;
      page = (w[1 + stride + 1] >> 16) & 0x1FF;
    } else {
      static const int kSize[4] = {0, 1, 8, 16};
      const int n = kSize[(op >> 3) & 3];
      const int x = sx11(w[1]), y = sx11(w[1] >> 16);
      const int ww = n ? n : static_cast<int>(w[3] & 0x3FF), hh = n ? n : static_cast<int>((w[3] >> 16) & 0x1FF);
      box(x, y);
      box(x + ww, y + hh);
      clut = w[2] >> 16;
    }
    const int depth = std::min<int>((page >> 7) & 3, 2);
    auto cols_meet = [&](int a, int n) {
      for (int c = std::max(x1, 0); c <= std::min(x2, 1023); ++c)
        if (((c - a) & 1023) < n) return true;
      return false;
    };
    const int py = (page & 16) ? 256 : 0;
    if (cols_meet((page & 15) * 64, 64 << depth) && y2 >= py && y1 <= py + 255) return true;
    if (depth == 2) return false;
    const int cy = static_cast<int>(clut >> 6) & 511;
    return cols_meet(static_cast<int>(clut & 63) * 16, depth == 0 ? 16 : 256) && y1 <= cy && y2 >= cy;
  }

  uint32_t page_ = 0;
  int off_x_ = 0, off_y_ = 0;
  bool sprites_ = true;
  std::mt19937 rng_;
};

GpuScript to_script(const std::vector<Words>& words) {
  GpuScript s;
  s.path = "random stream";
  for (const Words& w : words) s.steps.push_back(GpuScriptStep{GpuScriptStep::GP0, w, 0});
  return s;
}

void run_stream(const std::vector<Words>& words) {
  std::vector<std::string> failures;
  gpu_script_run(to_script(words), &failures);
  ASSERT_TRUE(failures.empty()) << failures.front();
}

std::string first_difference(const uint16_t* want, const uint16_t* got, int* count) {
  std::string first = "none";
  *count = 0;
  for (int i = 0; i < 1024 * 512; ++i)
    if (want[i] != got[i]) {
      if (++*count == 1) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "first difference at (%d, %d): software %04X, GL %04X",
                      i % 1024, i / 1024, want[i], got[i]);
        first = buf;
      }
    }
  return first;
}

// The words of one command as text.
std::string words_text(const Words& w) {
  std::string t;
  char buf[16];
  for (size_t i = 0; i < w.size() && i < 24; ++i) {
    std::snprintf(buf, sizeof buf, "%s%08X", i ? " " : "", w[i]);
    t += buf;
  }
  return t;
}

// VRAM after the first n steps of a stream, by the table in force.
std::vector<uint16_t> vram_after(const std::vector<Words>& s, size_t n) {
  gpu_init();
  if (gr_backend() == GR_BACKEND_OPENGL) gl_renderer_restage_vram_after_savestate();
  run_stream(std::vector<Words>(s.begin(), s.begin() + static_cast<long>(n)));
  if (gr_backend() == GR_BACKEND_OPENGL) gl_renderer_sync_cpu();
  return std::vector<uint16_t>(vram, vram + 1024 * 512);
}

// VRAM after the first n steps by the software renderer (a) and by a fresh
// OpenGL pipeline of the given scale (b).
void both_after(const std::vector<Words>& s, size_t n, int scale, GlTest* t,
                bool (*restart)(GlTest*, int), std::vector<uint16_t>* a,
                std::vector<uint16_t>* b) {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gr_set_scale(1);
  *a = vram_after(s, n);
  gr_set_backend(GR_BACKEND_OPENGL);
  restart(t, scale);
  *b = vram_after(s, n);
  gl_renderer_shutdown();
}

// The shortest prefix of a failing stream whose pictures differ, found by
// bisection with the OpenGL pipeline of the given scale: names the command
// that first draws differently.
std::string first_differing_command(const std::vector<Words>& s, int scale, GlTest* t,
                                    bool (*restart)(GlTest*, int)) {
  size_t lo = 0, hi = s.size();  // prefix lo matches, prefix hi differs
  std::vector<uint16_t> a, b;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    both_after(s, mid, scale, t, restart, &a, &b);
    (a == b ? lo : hi) = mid;
  }
  int count = 0;
  both_after(s, hi, scale, t, restart, &a, &b);
  const std::string first = first_difference(a.data(), b.data(), &count);
  char state[200];
  std::snprintf(state, sizeof state,
                " [area %u,%u-%u,%u offset %d,%d mask %u/%u semi %u page %u,%u depth %u window %05X]",
                draw_area_left, draw_area_top, draw_area_right, draw_area_bottom, draw_offset_x,
                draw_offset_y, set_mask_bit, check_mask_bit, semi_transparency, texpage_x,
                texpage_y, texpage_colors, texture_window_value);
  std::string before;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) {
      gr_set_backend(GR_BACKEND_SOFTWARE);
      gr_set_scale(1);
      char buf[64];
      std::snprintf(buf, sizeof buf, " before %04X", vram_after(s, hi - 1)[i]);
      before = buf;
      break;
    }
  return std::string(state) + before + " first differing step " + std::to_string(hi - 1) + ": " + words_text(s[hi - 1]) + " (" +
         std::to_string(count) + " words; " + first + ")";
}

struct Family {
  const char* name;
  unsigned kinds;
  int streams, commands;
};

// Seven families of 30 streams: each kind alone (with the environment and
// mask commands), then everything mixed.
const Family kFamilies[] = {
    {"flat", kFlat | kEnv | kMask, 30, 40},
    {"gouraud", kGouraud | kEnv | kMask, 30, 40},
    {"textured", kTextured | kEnv | kMask, 30, 40},
    {"lines", kLines | kEnv | kMask, 30, 40},
    {"rects", kRects | kEnv | kMask, 30, 40},
    {"vram_ops", kVramOps | kMask, 30, 30},
    {"mixed", kAll, 30, 60},
};

uint32_t seed_of(int family, int i) { return 0x4B510000u + static_cast<uint32_t>(family << 8) + static_cast<uint32_t>(i); }

class GlDifferentialTest : public GlTest, public ::testing::WithParamInterface<int> {
 public:
  static bool restart(GlTest* t, int scale) {
    gpu_init();
    return static_cast<GlDifferentialTest*>(t)->start(scale, false);
  }

 protected:
  void check_family(int fam);
};

// The full-resolution picture of the stream just run by the OpenGL pipeline
// of the given scale against the software renderer's scaled surface after
// the same stream: pixel for pixel.
void check_full_picture(const char* family, uint32_t seed, int scale, const std::vector<Words>& s) {
  const int w = 1024 * scale, h = 512 * scale;
  std::vector<uint32_t> gl(static_cast<size_t>(w) * h), sw(gl.size());
  ASSERT_EQ(gr_render_display_hires(gl.data(), w * 4, 0, 0, 1024, 512), w * h);
  gr_set_backend(GR_BACKEND_SOFTWARE);
  if (gr_scale() != scale) gr_set_scale(scale);
  gpu_init();
  run_stream(s);
  const int got = gr_render_display_hires(sw.data(), w * 4, 0, 0, 1024, 512);
  gr_set_backend(GR_BACKEND_OPENGL);
  ASSERT_EQ(got, w * h);
  int count = 0;
  std::string first;
  for (size_t p = 0; p < gl.size(); ++p)
    if (gl[p] != sw[p] && ++count == 1) {
      char buf[120];
      std::snprintf(buf, sizeof buf, "first at (%d, %d): software %08X, GL %08X",
                    static_cast<int>(p % w), static_cast<int>(p / w), sw[p], gl[p]);
      first = buf;
    }
  EXPECT_EQ(count, 0) << family << " seed " << std::hex << seed << std::dec << " scale " << scale
                      << ": " << count << " full-resolution pixels differ; " << first;
  static int written = 0;
  if (count != 0 && written++ < 4) {
    std::filesystem::create_directories("gpu_failures");
    char base[96];
    std::snprintf(base, sizeof base, "gpu_failures/gl_full_%08x_%dx", seed, scale);
    test_write_png_argb(std::string(base) + "_sw.png", sw.data(), w, h, w);
    test_write_png_argb(std::string(base) + "_gl.png", gl.data(), w, h, w);
  }
}

TEST_P(GlDifferentialTest, RandomStreamsDrawTheSameVramInBothRenderers) {
  check_family(GetParam());
}

// The same streams with fixed-function blending and the stencil test alone,
// as on OpenGL without framebuffer fetch and stencil export: the families
// that draw textured primitives.
class GlDifferentialFallbackTest : public GlDifferentialTest {};

TEST_P(GlDifferentialFallbackTest, RandomStreamsDrawTheSameVramWithoutFetchingProgram) {
  gl_prims_set_fetch(0);
  check_family(GetParam());
}

void GlDifferentialTest::check_family(int fam) {
  const Family& f = kFamilies[fam];
  std::vector<std::vector<Words>> streams;
  for (int i = 0; i < f.streams; ++i)
    streams.push_back(StreamGen(seed_of(fam, i)).stream(f.commands, f.kinds));

  std::vector<std::vector<uint16_t>> refs;
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gr_set_scale(1);
  for (const auto& s : streams) {
    gpu_init();
    run_stream(s);
    refs.emplace_back(vram, vram + 1024 * 512);
  }

  gr_set_backend(GR_BACKEND_OPENGL);
  int failed = 0;
  for (const int scale : {1, 2, 4}) {
    gpu_init();
    ASSERT_TRUE(start(scale, false));
    for (size_t i = 0; i < streams.size(); ++i) {
      gpu_init();
      gl_renderer_restage_vram_after_savestate();
      run_stream(streams[i]);
      gl_renderer_sync_cpu();
      int count = 0;
      const std::string first = first_difference(refs[i].data(), vram, &count);
      const uint32_t seed = seed_of(fam, static_cast<int>(i));
      if (scale > 1) check_full_picture(f.name, seed, scale, streams[i]);
      if (count == 0) continue;
      EXPECT_EQ(count, 0) << f.name << " seed " << std::hex << seed << std::dec << " scale "
                          << scale << ": " << count << " words differ; " << first;
      if (failed < 4) {
        std::filesystem::create_directories("gpu_failures");
        char base[96];
        std::snprintf(base, sizeof base, "gpu_failures/gl_diff_%08x_%dx", seed, scale);
        test_write_png_bgr555(std::string(base) + "_sw.png", refs[i].data(), 1024, 512, 1024);
        test_write_png_bgr555(std::string(base) + "_gl.png", vram, 1024, 512, 1024);
      }
      // The first failure of a family is bisected to the command that first
      // draws differently.
      if (failed++ == 0) {
        gl_renderer_shutdown();
        ADD_FAILURE() << f.name << " seed " << std::hex << seed << std::dec << " scale " << scale
                      << ": " << first_differing_command(streams[i], scale, this, restart);
        gr_set_backend(GR_BACKEND_OPENGL);
        ASSERT_TRUE(start(scale, false));
      }
    }
    gl_renderer_shutdown();
  }
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gr_set_scale(1);
  gr_set_backend(GR_BACKEND_OPENGL);
}

// Native-wide pictures: the same streams drawn into a wide surface of 426
// columns (margin 53) for the framebuffer at x 0, every primitive within the
// framebuffer's tolerance being a backdrop (the position test) and so
// stretched by 426 / 320 about x 160, by both renderers at scales 1 and 2,
// with the OpenGL fast centre on and off. The wide surfaces must be equal
// pixel for pixel.
//
// Differences allowed, each for its reason:
// - Fills, copies and transfers reach VRAM only, never a wide surface, in
//   both renderers; under the fast centre the OpenGL renderer copies the
//   4:3 centre from its scaled target when no backdrop was stretched, which
//   then holds them. The wide streams carry no VRAM operations after the
//   first fills and uploads, and when the centre is copied only the margins
//   are compared (the centre is the scaled target's, compared by the
//   full-resolution test).
// - Lines are never stretched (the flat-backdrop switch, off here, stretches
//   them in the OpenGL renderer only).
// - Quads that the core draws as sprites with their own texture span are
//   not generated: under the stretch the software renderer resamples the
//   span over the rounded stretched width, while the OpenGL one samples it
//   through the unrounded stretch (a few hundred pixels a stream differ).
// - At scale 2 a stretched textured rectangle may take its neighbour texel
//   in up to kStretchSlack pixels a stream: both renderers take a column
//   back through the stretch in floats, and OpenGL's division by the factor
//   is not rounded as the CPU's is, which moves a column that lands on a
//   sub-pixel boundary into the next one.
class GlWideDifferentialTest : public GlTest, public ::testing::WithParamInterface<int> {};

constexpr int kStretchSlack = 64;

// The wide picture of a stream; centre_copied (OpenGL) tells whether the
// fast centre copies the scaled target's centre into it.
std::vector<uint32_t> wide_picture(const std::vector<Words>& s, int* w, bool* centre_copied) {
  gpu_init();
  if (gr_backend() == GR_BACKEND_OPENGL) {
    gl_renderer_restage_vram_after_savestate();
    g_gl.bdg_applied = 0;
    g_gl.bd_stretched_last = 0;
  }
  gr_wide_configure(426, 53);
  gr_wide_set_target(0);
  // The whole surface black first (a flat rectangle over the framebuffer
  // covers every column).
  run_stream({{0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u}});
  gr_wide_set_target(0);
  run_stream({{0x60000000u, xy(0, 0), xy(320, 512)}});
  // A drawing-area command makes the widescreen layer (native-wide off
  // here) drop the target: it is chosen again after each.
  for (const Words& w : s) {
    run_stream({w});
    if (std::any_of(w.begin(), w.end(), [](uint32_t v) { return (v >> 24) == 0xE3 || (v >> 24) == 0xE4; }))
      gr_wide_set_target(0);
  }
  if (centre_copied) {
    flush_batches();
    *centre_copied = g_gl.wide_fast && g_gl.bdg_applied == 0;
  }
  std::vector<uint32_t> out(static_cast<size_t>(426) * 4 * 512 * 4);
  int h = 0;
  const int n = gr_wide_dump_full(out.data(), static_cast<int>(out.size()), w, &h, 0);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  gr_wide_configure(0, 0);
  return out;
}

TEST_P(GlWideDifferentialTest, StretchedBackdropsDrawTheSameWidePicture) {
  const int fam = GetParam();
  const Family& f = kFamilies[fam];
  const int saved_mode = g_ws_bd_phase_mode;
  g_ws_bd_phase_mode = 0;
  const unsigned kinds = f.kinds & ~static_cast<unsigned>(kVramOps);
  for (const int scale : {1, 2}) {
    for (const int fast : {1, 0}) {
      gr_set_backend(GR_BACKEND_OPENGL);
      gpu_init();
      ASSERT_TRUE(start(scale, false));
      gl_renderer_set_wide_fast(fast);
      for (int i = 0; i < 8; ++i) {
        const uint32_t seed = seed_of(fam, i);
        const std::vector<Words> s = StreamGen(seed).without_sprite_quads().stream(f.commands, kinds);
        gr_set_backend(GR_BACKEND_OPENGL);
        int gw = 0, sw_w = 0;
        bool copied = false;
        const std::vector<uint32_t> gl = wide_picture(s, &gw, &copied);
        gr_set_backend(GR_BACKEND_SOFTWARE);
        if (gr_scale() != scale) gr_set_scale(scale);
        const std::vector<uint32_t> sw = wide_picture(s, &sw_w, nullptr);
        ASSERT_EQ(gl.size(), sw.size()) << "seed " << std::hex << seed;
        ASSERT_FALSE(gl.empty());
        int count = 0;
        std::string first;
        // A copied centre holds what only VRAM receives: the margins are
        // compared (the centre is the scaled target's, compared above).
        const int m1 = 53 * scale, m2 = (426 - 53) * scale;
        for (size_t p = 0; p < gl.size(); ++p) {
          const int col = static_cast<int>(p % static_cast<size_t>(gw));
          if (copied && col >= m1 && col < m2) continue;
          if (gl[p] != sw[p] && ++count == 1) {
            char buf[120];
            std::snprintf(buf, sizeof buf, "first at (%d, %d): software %08X, GL %08X",
                          static_cast<int>(p % gw), static_cast<int>(p / gw), sw[p], gl[p]);
            first = buf;
          }
        }
        EXPECT_LE(count, scale > 1 ? kStretchSlack : 0)
            << f.name << " seed " << std::hex << seed << std::dec << " scale "
                            << scale << " fast centre " << fast << ": " << count
                            << " wide pixels differ; " << first;
        if (count > (scale > 1 ? kStretchSlack : 0)) {
          std::filesystem::create_directories("gpu_failures");
          char base[96];
          std::snprintf(base, sizeof base, "gpu_failures/gl_wide_%08x_%dx_%d", seed, scale, fast);
          test_write_png_argb(std::string(base) + "_sw.png", sw.data(), gw, static_cast<int>(gl.size()) / gw, gw);
          test_write_png_argb(std::string(base) + "_gl.png", gl.data(), gw, static_cast<int>(gl.size()) / gw, gw);
        }
      }
      gr_set_backend(GR_BACKEND_OPENGL);
      gl_renderer_shutdown();
    }
  }
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gr_set_scale(1);
  gr_set_backend(GR_BACKEND_OPENGL);
  g_ws_bd_phase_mode = saved_mode;
}

std::string family_name(const ::testing::TestParamInfo<int>& p) {
  return kFamilies[p.param].name;
}

INSTANTIATE_TEST_SUITE_P(Families, GlDifferentialTest, ::testing::Range(0, 7), family_name);
INSTANTIATE_TEST_SUITE_P(Families, GlWideDifferentialTest, ::testing::Values(0, 1, 2, 3, 4, 6),
                         family_name);
INSTANTIATE_TEST_SUITE_P(Families, GlDifferentialFallbackTest, ::testing::Values(2, 4, 6),
                         family_name);

}  // namespace
