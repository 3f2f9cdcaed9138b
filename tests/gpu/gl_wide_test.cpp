// OpenGL wide surfaces on Mesa under Xvfb: the same operations through the
// OpenGL and the software table give the same wide pictures at scale 1 for
// integer-exact streams (flat primitives queued across a change of wide
// target included), the fast centre leaves batches inside the framebuffer
// out of the wide pass without changing the picture, backdrop batches are
// stretched over the margins, and the slots, clears, read-outs and the wide
// present keep their rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_gl_present.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_wide_stretch.h"
#include "gpu/ws_config.h"
#include "tests/gpu/gl_fixture.h"

// The widescreen layer's backdrop answer, set by each test (the link wraps
// the real one).
static int s_backdrop_answer = 0;
extern "C" int __wrap__Z23psx_ws_prim_in_backdropv() { return s_backdrop_answer; }

namespace {

using Pixels = std::vector<uint32_t>;

constexpr uint16_t rgb(int r, int g, int b) { return static_cast<uint16_t>(r | (g << 5) | (b << 10)); }

class GlWideTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    s_backdrop_answer = 0;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 0;
    gl_renderer_set_wide_fast(1);
    gl_renderer_set_ws_ablate(0);
    sw_wide_configure(0, 0);
  }
  void TearDown() override {
    gpu_ws_set_nw_flat_backdrop(0);
    sw_wide_configure(0, 0);
    gl_renderer_set_wide_fast(1);
    GlTest::TearDown();
  }

  // VRAM rows y .. y + h - 1 of base's wide surface through the current table.
  static Pixels wide_rows(int base, int w, int y, int h) {
    Pixels out(static_cast<size_t>(w) * h, 0xDEADBEEFu);
    if (gr_render_wide_display(out.data(), w * 4, base, y, h) != w * h) out.clear();
    return out;
  }

  // Runs the stream through the OpenGL table and then through the software
  // table on a VRAM of its own, and returns both wide pictures of each base.
  void run_both(const std::function<void()>& stream, const std::vector<int>& bases, int w, int h,
                std::vector<Pixels>* gl, std::vector<Pixels>* sw) {
    ASSERT_TRUE(start(1, false));
    stream();
    for (int b : bases) gl->push_back(wide_rows(b, w, 0, h));
    gr_set_backend(GR_BACKEND_SOFTWARE);
    sw_vram_.assign(1024 * 512, 0);
    gr_init(sw_vram_.data());
    gr_set_scale(1);
    stream();
    for (int b : bases) sw->push_back(wide_rows(b, w, 0, h));
    sw_wide_configure(0, 0);
  }

  // The first pixel where two pictures of width w differ, as "x,y", or "".
  static std::string first_difference(const Pixels& a, const Pixels& b, int w) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i])
        return std::to_string(i % w) + "," + std::to_string(i / w) + ": " + std::to_string(a[i]) + " vs " +
               std::to_string(b[i]);
    return "";
  }

  // Both surfaces of the mixed stream, OpenGL against software, with the
  // fast centre on or off.
  void same_pictures(int fast);
  // The pipeline at scale 1 with the texture, the drawing area over the
  // framebuffer at 0 and a wide surface of width 426 and margin 53 (inner
  // 320) current for it.
  void start_wide();

  std::vector<uint16_t> sw_vram_;
};

// A 16 x 16 texture of 15-bit texels at VRAM (640, 0): page 10.
void upload_texture() {
  std::vector<uint16_t> tex(256);
  for (int i = 0; i < 256; ++i) tex[i] = static_cast<uint16_t>(0x0421 * (1 + i % 15) + (i / 16));
  gr_vram_transfer_in(640, 0, 16, 16, tex.data());
}
constexpr uint16_t kPage15 = 10 | (2 << 7);

// Primitives reaching into both margins, drawn under base 0 and then under
// base 320; the last flat triangle for base 0 is still queued when the
// target changes.
void mixed_stream() {
  gr_wide_configure(384, 32);
  upload_texture();
  gr_set_draw_area(0, 0, 319, 239);
  gr_wide_set_target(0);
  gr_draw_flat_triangle(-30, 10, 60, 20, -10, 80, rgb(31, 0, 0));
  gr_draw_gouraud_triangle(300, 30, 0x0000F8, 370, 60, 0x00F800, 310, 120, 0xF80000);
  gr_draw_line(-20, 100, 340, 130, rgb(0, 31, 0));
  gr_draw_shaded_line(-25, 90, 0xF8F8F8, 30, 95, 0x080808);
  gr_set_semi_transparency(1, 1);
  gr_draw_flat_rect(-5, 140, 330, 20, rgb(4, 8, 16));  // full width, blended once
  gr_draw_flat_rect(-5, 140, 40, 20, rgb(4, 8, 16));
  gr_set_semi_transparency(0, 0);
  gr_draw_textured_rect(-12, 170, 16, 16, 0, 0, 0, 0, kPage15);
  gr_draw_textured_rect_scaled(310, 170, 24, 8, 0, 0, 16, 16, 0, 0, kPage15);
  gr_draw_textured_triangle(-24, 190, 0, 0, 40, 190, 15, 0, -24, 230, 0, 15, 0, 0, kPage15);
  gr_draw_shaded_textured_triangle(330, 190, 0, 0, 0x808080, 280, 200, 15, 3, 0x4080C0, 300, 236,
                                   5, 15, 0xF0F0F0, 0, 0, kPage15, 0);
  gr_draw_flat_triangle(-40, 200, 0, 200, -40, 239, rgb(31, 31, 0));
  gr_wide_set_target(320);
  gr_set_draw_area(320, 0, 639, 239);
  gr_draw_flat_triangle(300, 10, 400, 10, 300, 60, rgb(31, 0, 31));
  gr_draw_flat_rect(630, 100, 40, 10, rgb(0, 31, 31));
  gr_draw_gouraud_triangle(290, 150, 0x102030, 350, 150, 0x405060, 290, 200, 0x708090);
}

void GlWideTest::same_pictures(int fast) {
  std::vector<Pixels> gl, sw;
  gl_renderer_set_wide_fast(fast);
  run_both(mixed_stream, {0, 320}, 384, 240, &gl, &sw);
  ASSERT_EQ(gl.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(sw[i].empty()) << i;
    ASSERT_FALSE(gl[i].empty()) << i;
    EXPECT_EQ(first_difference(gl[i], sw[i], 384), "") << "surface " << i;
  }
  // The triangle queued before the change of target reached base 0's left
  // margin: surface (0, 201) is yellow.
  EXPECT_EQ(gl[0][201 * 384 + 0], 0xFFFFFF00u);
}

void GlWideTest::start_wide() {
  ASSERT_TRUE(start(1, false));
  upload_texture();
  gr_set_draw_area(0, 0, 319, 239);
  gr_wide_configure(426, 53);
  gr_wide_set_target(0);
}

TEST_F(GlWideTest, BothRenderersDrawTheSameWidePicturesWithTheFastCentre) { same_pictures(1); }
TEST_F(GlWideTest, BothRenderersDrawTheSameWidePicturesWithoutTheFastCentre) { same_pictures(0); }

// A textured batch wholly inside the framebuffer is not drawn into the wide
// surface: it costs the same draws as without widescreen, and the centre
// copied from the scaled target still shows it.
TEST_F(GlWideTest, BatchInsideTheCentreIsLeftToTheCentreCopy) {
  ASSERT_TRUE(start(1, false));
  upload_texture();
  gr_set_draw_area(0, 0, 319, 239);
  auto draws = [] {
    GlDrawStats st{};
    gl_renderer_draw_stats(&st);
    return st.draws;
  };
  auto batch = [] {
    gr_draw_textured_triangle(10, 10, 0, 0, 300, 10, 15, 0, 10, 200, 0, 15, 0, 0, kPage15);
    flush_batches();
  };
  batch();  // delivers the texture upload
  const uint64_t d0 = draws();
  batch();
  const uint64_t plain = draws() - d0;
  gr_wide_configure(426, 53);
  gr_wide_set_target(0);
  const uint64_t d1 = draws();
  batch();
  EXPECT_EQ(draws() - d1, plain);
  // One reaching x -40 is drawn again into the wide surface.
  const uint64_t d2 = draws();
  gr_draw_textured_triangle(-40, 10, 0, 0, 100, 10, 15, 0, -40, 200, 0, 15, 0, 0, kPage15);
  flush_batches();
  EXPECT_EQ(draws() - d2, 2 * plain);
  const Pixels row = wide_rows(0, 426, 11, 1);
  ASSERT_EQ(row.size(), 426u);
  EXPECT_NE(row[13], 0xFF000000u);   // x -40 at wide column 13
  EXPECT_EQ(row[12], 0xFF000000u);
  EXPECT_NE(row[53 + 20], 0xFF000000u);  // the centre copy holds the first batch
}

// Width 426 and margin 53 (inner 320): a backdrop quad over x 0 .. 320 with
// the automatic factor 426 / 320 covers the whole surface; without the
// backdrop answer it covers the centre only.
TEST_F(GlWideTest, BackdropBatchIsStretchedOverTheMargins) {
  start_wide();
  if (HasFatalFailure()) return;
  s_backdrop_answer = 1;
  gr_draw_textured_rect_scaled(0, 20, 320, 10, 0, 0, 16, 16, 0, 0, kPage15);
  s_backdrop_answer = 0;
  gr_draw_textured_rect_scaled(0, 40, 320, 10, 0, 0, 16, 16, 0, 0, kPage15);
  const Pixels stretched = wide_rows(0, 426, 25, 1), plain = wide_rows(0, 426, 45, 1);
  ASSERT_EQ(stretched.size(), 426u);
  for (int x : {0, 1, 52, 372, 425}) EXPECT_NE(stretched[x], 0xFF000000u) << x;
  EXPECT_EQ(plain[52], 0xFF000000u);
  EXPECT_NE(plain[53], 0xFF000000u);
  EXPECT_NE(plain[372], 0xFF000000u);
  EXPECT_EQ(plain[373], 0xFF000000u);
  EXPECT_GT(s_bdg_applied, 0);
}

// Gate 2 (textured edge primitives) keeps the centre one to one and pushes
// what lies outside c +- 213 / (426 / 320) = 160 .. 160 + 160 outwards by
// 426 / 320: x -20 goes to -26.625 (wide 26.375, first pixel centre after it
// 27) and x 340 to 346.625 (wide 399.625, last pixel 399).
TEST_F(GlWideTest, EdgeGateStretchesOnlyOutsideTheCentre) {
  start_wide();
  if (HasFatalFailure()) return;
  s_backdrop_answer = 2;
  gr_draw_textured_rect_scaled(-20, 20, 360, 10, 0, 0, 16, 16, 0, 0, kPage15);
  const Pixels row = wide_rows(0, 426, 25, 1);
  ASSERT_EQ(row.size(), 426u);
  EXPECT_EQ(row[25], 0xFF000000u);
  EXPECT_NE(row[28], 0xFF000000u);
  EXPECT_NE(row[398], 0xFF000000u);
  EXPECT_EQ(row[401], 0xFF000000u);
}

// Under the flat-backdrop switch a line is a backdrop: one over x 0 .. 319
// (pixels 0 .. 320) is stretched by 426 / 320 about x 160 onto wide columns
// 0 .. 426, the whole row. Without the switch it covers the centre, wide
// columns 53 .. 372, only.
TEST_F(GlWideTest, FlatBackdropSwitchStretchesLinesOverTheMargins) {
  start_wide();
  if (HasFatalFailure()) return;
  gpu_ws_set_nw_flat_backdrop(1);
  gr_draw_line(0, 20, 319, 20, rgb(31, 0, 0));
  gpu_ws_set_nw_flat_backdrop(0);
  gr_draw_line(0, 40, 319, 40, rgb(0, 31, 0));
  const Pixels stretched = wide_rows(0, 426, 20, 1), plain = wide_rows(0, 426, 40, 1);
  ASSERT_EQ(stretched.size(), 426u);
  ASSERT_EQ(plain.size(), 426u);
  for (int x = 0; x < 426; ++x) {
    EXPECT_EQ(stretched[x], 0xFFFF0000u) << x;
    EXPECT_EQ(plain[x], x >= 53 && x < 373 ? 0xFF00FF00u : 0xFF000000u) << x;
  }
}

// A texture drawn without mask checking marks pixels of a wide margin with
// the mask bit but leaves their stencil unwritten. When a state load turns
// mask checking on (the GPU section hands the renderer its mask bits after
// the VRAM is staged again), the stencil is rebuilt from the mask bit in the
// wide surface too: a flat rectangle drawn over the margin keeps those pixels.
TEST_F(GlWideTest, StateLoadRebuildsTheWideStencilFromTheMaskBit) {
  start_wide();
  if (HasFatalFailure()) return;
  const std::vector<uint16_t> blue_masked(16 * 16, 0xFC00);
  gr_vram_transfer_in(640, 0, 16, 16, blue_masked.data());
  gr_set_mask_bits(0, 0);
  gr_draw_textured_rect(-40, 30, 16, 16, 0, 0, 0, 0, kPage15);
  flush_batches();
  gl_renderer_restage_vram_after_savestate();
  gr_set_mask_bits(0, 1);
  gr_draw_flat_rect(-48, 34, 40, 4, rgb(0, 31, 0));
  const Pixels row = wide_rows(0, 426, 35, 1);
  ASSERT_EQ(row.size(), 426u);
  // x -48 .. -41 (wide 5 .. 12) is unmasked and turns green; x -40 .. -25
  // (wide 13 .. 28) keeps the masked texels; x -24 .. -9 (wide 29 .. 44) is
  // green again.
  for (int x = 5; x < 45; ++x)
    EXPECT_EQ(row[x], x >= 13 && x < 29 ? 0xFF0000FFu : 0xFF00FF00u) << x;
  gr_set_mask_bits(0, 0);
}

// In a frame that stretched a backdrop the centre is not copied from the
// scaled target, so a sprite drawn on it inside the centre afterwards is
// drawn into the wide surface itself: 16 texels at x 100 land on wide
// columns 153 .. 168 over the stretched backdrop.
TEST_F(GlWideTest, SpriteInsideTheCentreOfAStretchedFrameReachesTheWideSurface) {
  start_wide();
  if (HasFatalFailure()) return;
  std::vector<uint16_t> tex(256);
  for (int i = 0; i < 256; ++i) tex[i] = static_cast<uint16_t>(i < 16 ? 31 << 5 : 31 << 10);
  gr_vram_transfer_in(640, 0, 16, 16, tex.data());
  s_backdrop_answer = 1;
  gr_draw_textured_rect_scaled(0, 0, 320, 240, 0, 8, 16, 8, 0, 0, kPage15);  // blue rows
  s_backdrop_answer = 0;
  gr_draw_textured_rect(100, 100, 16, 1, 0, 0, 0, 0, kPage15);  // green row
  const Pixels row = wide_rows(0, 426, 100, 1);
  ASSERT_EQ(row.size(), 426u);
  for (int x = 0; x < 426; ++x) EXPECT_EQ(row[x], x >= 153 && x < 169 ? 0xFF00FF00u : 0xFF0000FFu) << x;
}

TEST_F(GlWideTest, FullWidthFlatRectangleReachesTheMarginsAndOneShortDoesNot) {
  start_wide();
  if (HasFatalFailure()) return;
  gr_draw_flat_rect(0, 10, 320, 2, rgb(31, 0, 0));
  gr_draw_flat_rect(0, 20, 319, 2, rgb(0, 31, 0));
  const Pixels full = wide_rows(0, 426, 10, 1), short_row = wide_rows(0, 426, 20, 1);
  ASSERT_EQ(full.size(), 426u);
  for (int x : {0, 52, 53, 372, 425}) EXPECT_EQ(full[x], 0xFFFF0000u) << x;
  EXPECT_EQ(short_row[52], 0xFF000000u);
  EXPECT_EQ(short_row[53], 0xFF00FF00u);
  EXPECT_EQ(short_row[371], 0xFF00FF00u);
  EXPECT_EQ(short_row[372], 0xFF000000u);
}

TEST_F(GlWideTest, SlotsClearsAndReadOutsKeepTheirRules) {
  ASSERT_TRUE(start(1, false));
  gl_renderer_set_wide_fast(0);  // margins only: no centre copied over them
  gr_wide_configure(426, 53);
  gr_wide_clear(0, 0, 4, rgb(31, 0, 0));
  gr_wide_clear_margins(0, 10, 2, rgb(0, 0, 31), 2);
  Pixels row = wide_rows(0, 426, 0, 1);
  ASSERT_EQ(row.size(), 426u);
  EXPECT_EQ(row[0], 0xFFFF0000u);
  EXPECT_EQ(row[425], 0xFFFF0000u);
  row = wide_rows(0, 426, 10, 1);
  EXPECT_EQ(row[372], 0xFF000000u);
  EXPECT_EQ(row[373], 0xFF0000FFu);
  EXPECT_EQ(row[52], 0xFF000000u);
  // The same width keeps the surfaces and their contents; margin 0 clears nothing.
  gr_wide_configure(426, 0);
  gr_wide_clear_margins(0, 0, 1, rgb(0, 31, 0), 3);
  EXPECT_EQ(wide_rows(0, 426, 0, 1)[0], 0xFFFF0000u);
  // A full dump with room for less than one row gives nothing.
  std::vector<uint32_t> dump(426 * 512);
  int w = -1, h = -1;
  EXPECT_EQ(gr_wide_dump_full(dump.data(), 425, &w, &h, 0), 0);
  EXPECT_EQ(gr_wide_dump_full(dump.data(), 426 * 2, &w, &h, 0), 426 * 2);
  EXPECT_EQ(w, 426);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(dump[426], 0xFFFF0000u);
  // Four bases take the slots; a fifth gets no target and no surface.
  gr_wide_configure(400, 40);
  for (int base : {0, 320, 640, 100}) gr_wide_set_target(base);
  EXPECT_NE(g_wide_cur, 0u);
  gr_wide_set_target(200);
  EXPECT_EQ(g_wide_cur, 0u);
  gr_wide_clear(200, 0, 4, rgb(31, 0, 0));
  EXPECT_TRUE(wide_rows(200, 400, 0, 1).empty());
  // A new width frees every slot.
  gr_wide_configure(384, 32);
  EXPECT_TRUE(wide_rows(0, 384, 0, 1).empty());
}

// The last back buffer before a swap of the wide present: RGBA rows,
// bottom row first.
std::vector<uint8_t> g_window;
int g_window_w = 0, g_window_h = 0;

int grab_window() {
  read_back_buffer(&g_window, &g_window_w, &g_window_h);
  return 0;
}

class GlWideWindowTest : public GlWideTest {
 protected:
  GlWideWindowTest() { win_w_ = 640, win_h_ = 480; }
  void TearDown() override {
    g_gl_present_host = {};
    GlWideTest::TearDown();
  }
  // Draws a 320-column backdrop of sixteen bands (texel u has red 2u + 1)
  // and presents base 0's wide surface into the window; every window row
  // as band numbers, -1 where no band matches.
  std::vector<std::vector<int>> presented_backdrop_rows(int fast) {
    std::vector<std::vector<int>> rows;
    start_wide();
    if (HasFatalFailure()) return rows;
    gl_renderer_set_wide_fast(fast);
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_set_swap_interval(0);
    g_gl_present_host = {};
    g_gl_present_host.osd_present_done = grab_window;
    std::vector<uint16_t> tex(256);
    for (int i = 0; i < 256; ++i) tex[i] = static_cast<uint16_t>(2 * (i % 16) + 1);
    gr_vram_transfer_in(640, 0, 16, 16, tex.data());
    s_backdrop_answer = 1;
    gr_draw_textured_rect_scaled(0, 0, 320, 240, 0, 0, 16, 16, 0, 0, kPage15);
    s_backdrop_answer = 0;
    g_window.clear();
    if (gl_renderer_present_wide_fbo(0, 0, 240, 0) != 1 || g_window.empty()) return rows;
    for (int y = 0; y < g_window_h; ++y) {
    std::vector<int>& bands = rows.emplace_back();
    for (int x = 0; x < g_window_w; ++x) {
      const uint8_t* p = &g_window[(static_cast<size_t>(y) * g_window_w + x) * 4];
      int band = -1;
      for (int u = 0; u < 16; ++u)
        if (std::abs(p[0] - static_cast<int>(std::lround((2 * u + 1) * 255.0 / 31.0))) <= 1 && p[1] == 0 &&
            p[2] == 0)
          band = u;
      bands.push_back(band);
    }
    }
    return rows;
  }
};

// A backdrop over x 0 .. 320 stretched by 426 / 320 about x 160 onto the
// whole 426-column surface, shown 640 columns wide: band u starts at VRAM x
// 20u, wide column (20u - 160) * 426 / 320 + 213, window column 640 / 426 of
// that, i.e. 40u. Every window column belongs to one band, the bands follow
// each other in order (a centre pasted unstretched over the stretched
// picture would show bands 0 and 1 again after band 2), and each starts
// within two columns of 40u, in every row of the window, with the fast
// centre on and off.
void expect_no_seam_in_row(const std::vector<int>& bands) {
  ASSERT_EQ(bands.size(), 640u);
  int last = 0;
  for (int x = 0; x < 640; ++x) {
    ASSERT_GE(bands[x], last) << "column " << x;
    if (bands[x] != last) {
      EXPECT_NEAR(x, 40 * bands[x], 2) << "band " << bands[x];
    }
    last = bands[x];
  }
  EXPECT_EQ(last, 15);
}

void expect_no_seam(const std::vector<std::vector<int>>& rows) {
  ASSERT_EQ(rows.size(), 480u);
  for (size_t y = 0; y < rows.size(); ++y) {
    SCOPED_TRACE("window row " + std::to_string(y));
    expect_no_seam_in_row(rows[y]);
    if (::testing::Test::HasFatalFailure() || (y > 0 && rows[y] != rows[0])) {
      ADD_FAILURE() << "row " << y << " differs from row 0";
      return;
    }
  }
}

TEST_F(GlWideWindowTest, StretchedBackdropShowsNoSeamWithTheFastCentre) {
  expect_no_seam(presented_backdrop_rows(1));
}
TEST_F(GlWideWindowTest, StretchedBackdropShowsNoSeamWithoutTheFastCentre) {
  expect_no_seam(presented_backdrop_rows(0));
}

TEST_F(GlWideTest, WidePresentNeedsASurfaceForTheBase) {
  ASSERT_TRUE(start(1, false));
  gr_wide_configure(384, 32);
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0);
  gr_wide_set_target(0);
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0);
  EXPECT_EQ(gr_wide_supported(), 1);
}

}  // namespace
