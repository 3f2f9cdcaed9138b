// The OpenGL presenter on a real context (Mesa under Xvfb): screenshots
// decoded independently, letterbox bars, skipped repeats after the forced
// presents, short CPU pictures, holds, overlays and temporal blending. The
// back buffer is read with glReadPixels just before each swap, from the
// front end's "overlays presented" hook.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_gl_present.h"
#include "gpu/gpu_render.h"
#include "debug/png_writer.h"
#include "host/boot_state.h"
#include "host/frontend_config.h"
#include "host/host_present.h"
#include "host/present_shot.h"
#include "host/savestate_frontend.h"
#include "tests/host/device_machine.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/support/png_check.h"

namespace {

// The last back buffer before a swap: RGBA rows, bottom row first.
std::vector<uint8_t> g_frame;
int g_frame_w = 0, g_frame_h = 0;
int g_swaps = 0;

int grab_back_buffer() {
  read_back_buffer(&g_frame, &g_frame_w, &g_frame_h);
  ++g_swaps;
  return 0;
}

// 0xRRGGBB of the grabbed frame at (x, y), y counted from the top.
uint32_t px(int x, int y) {
  const uint8_t* p = &g_frame[(static_cast<size_t>(g_frame_h - 1 - y) * g_frame_w + x) * 4];
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// 15-bit VRAM word of three 5-bit channels; OpenGL fills store c / 31, so
// 31 shows as 255.
uint16_t word_of(int r5, int g5, int b5) {
  return static_cast<uint16_t>(r5 | g5 << 5 | b5 << 10);
}

constexpr uint32_t kBlack = 0x000000;

// Blending's clock in microseconds: a wait moves it to the tick waited for,
// so the cadence is the same however loaded the machine is.
uint64_t g_blend_now = 0;
constexpr uint64_t kBlendFreq = 1000000;
const GlBlendClock kFakeBlendClock = {
    [] { return g_blend_now; }, [] { return kBlendFreq; },
    [](uint64_t tick) { g_blend_now = std::max(g_blend_now, tick); }};

class GlPresentTest : public GlTest {
 protected:
  // A window resized right after it was mapped can keep its first buffers,
  // so the window starts at the size most tests use.
  GlPresentTest() { win_w_ = 640, win_h_ = 480; }
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    g_gl_present_host = {};
    g_gl_present_host.osd_present_done = grab_back_buffer;
    g_gl_present_host.shot_take = present_shot_take;
    g_gl_present_host.shot_done = present_shot_done;
    g_swaps = 0;
    g_blend_now = 0;
    gl_renderer_set_blend_clock(&kFakeBlendClock);
    if (!resize(640, 480)) GTEST_SKIP() << "window cannot be sized 640 x 480";
    ASSERT_TRUE(start(1, false));
    ASSERT_TRUE(buffers_sized(640, 480));
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_set_scanlines(0, 0.5f);
    gl_renderer_set_swap_interval(0);
  }
  void TearDown() override {
    g_gl_present_host = {};
    gl_renderer_set_blend_clock(nullptr);
    GlTest::TearDown();
  }
  bool resize(int w, int h) {
    SDL_SetWindowSize(win_, w, h);
    SDL_PumpEvents();
    // Mesa takes the new size of the window's buffers at a swap.
    if (s_ctx) SDL_GL_SwapWindow(win_);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(win_, &dw, &dh);
    return dw == w && dh == h;
  }
  // SDL answers with a new size at once, before the X server has given the
  // window buffers of that size: clears and swaps until the far corner of
  // the back buffer takes the clear colour (a bounded number of tries).
  bool buffers_sized(int w, int h) {
    for (int i = 0; i < 200; ++i) {
      glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
      glDisable(GL_SCISSOR_TEST);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glViewport(0, 0, w, h);
      glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      uint8_t corner[4] = {};
      glReadBuffer(GL_BACK);
      glReadPixels(w - 1, h - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
      if (corner[0] == 255 && corner[1] == 0 && corner[2] == 255) return true;
      SDL_GL_SwapWindow(win_);
      SDL_PumpEvents();
      SDL_Delay(5);
    }
    return false;
  }
  // Fills a VRAM rectangle through the renderer table (drawn by OpenGL).
  static void fill(int x, int y, int w, int h, uint16_t c) { gr_fill_rect(x, y, w, h, c); }
};

// The display area (0, 0, 320, 240) in a window of 800 x 480: 4:3 gives a
// 640 x 480 picture with bars of 80 columns on each side.
TEST_F(GlPresentTest, WideWindowGetsSideBars) {
  if (!resize(800, 480)) GTEST_SKIP() << "window cannot be sized 800 x 480";
  fill(0, 0, 320, 240, word_of(31, 0, 0));
  fill(0, 0, 320, 1, word_of(0, 31, 0));  // top line green
  const uint64_t seq = gl_renderer_pres_total();
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  ASSERT_EQ(g_swaps, 1);
  EXPECT_EQ(px(79, 240), kBlack);
  EXPECT_EQ(px(80, 240), 0xFF0000u);
  EXPECT_EQ(px(719, 240), 0xFF0000u);
  EXPECT_EQ(px(720, 240), kBlack);
  EXPECT_EQ(px(400, 0), 0x00FF00u) << "VRAM line 0 at the top";
  EXPECT_EQ(px(400, 2), 0xFF0000u);
  GLPresentEntry e{};
  ASSERT_EQ(gl_renderer_pres_get(seq, &e), 1);
  EXPECT_EQ(e.path, 0);
  EXPECT_EQ((std::array<int, 8>{e.sx, e.sy, e.sw, e.sh, e.vx, e.vy, e.vw, e.vh}),
            (std::array<int, 8>{0, 0, 320, 240, 80, 0, 640, 480}));
}

// 16:9 in 640 x 480: th = 360, bars of 60 lines above and below; forced 4:3
// fills the window.
TEST_F(GlPresentTest, TallWindowGetsTopAndBottomBars) {
  gl_renderer_set_display_aspect(16, 9);
  fill(0, 0, 320, 240, word_of(0, 0, 31));
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(px(320, 59), kBlack);
  EXPECT_EQ(px(320, 60), 0x0000FFu);
  EXPECT_EQ(px(0, 419), 0x0000FFu);
  EXPECT_EQ(px(639, 420), kBlack);
  // Only the letterbox changes: the same source is skipped until invalidated.
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  EXPECT_EQ(px(320, 0), kBlack);
  gl_renderer_invalidate_present();
  gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  EXPECT_EQ(px(320, 0), 0x0000FFu);
  EXPECT_EQ(px(320, 479), 0x0000FFu);
}

// After an invalidation the same rectangle is presented eight times; then
// repeats are skipped until a tile under the rectangle changes.
TEST_F(GlPresentTest, RepeatsAreSkippedAfterTheForcedPresents) {
  fill(0, 0, 320, 240, word_of(10, 10, 10));
  gl_renderer_invalidate_present();
  gl_renderer_present_probe_reset();
  for (int i = 0; i < 10; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  uint64_t skips = 0, swaps = 0, marks = 0;
  int forced = -1;
  gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
  EXPECT_EQ(swaps, 8u);
  EXPECT_EQ(skips, 2u);
  EXPECT_EQ(forced, 0);
  EXPECT_EQ(g_swaps, 8);
  // A change outside the rectangle (tile column 20) still skips.
  fill(330, 0, 8, 8, word_of(31, 31, 31));
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(g_swaps, 8);
  // One inside (tile 19, 14) is presented, and only once.
  fill(318, 238, 2, 2, word_of(31, 31, 31));
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(g_swaps, 9);
  // Another rectangle is presented.
  gl_renderer_present_vram(0, 8, 320, 240, 0, 0);
  EXPECT_EQ(g_swaps, 10);
  // The OSD's and the vsync cadence's demands present too.
  g_gl_present_host.osd_needs_present = [] { return 1; };
  gl_renderer_present_vram(0, 8, 320, 240, 0, 0);
  EXPECT_EQ(g_swaps, 11);
  g_gl_present_host.osd_needs_present = nullptr;
  g_gl_present_host.vsync_owns_cadence = [] { return 1; };
  gl_renderer_present_vram(0, 8, 320, 240, 0, 0);
  EXPECT_EQ(g_swaps, 12);
  g_gl_present_host.vsync_owns_cadence = nullptr;
  gl_renderer_present_vram(0, 8, 320, 240, 0, 0);
  EXPECT_EQ(g_swaps, 12);
  gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
  EXPECT_EQ(skips, 3u);
  EXPECT_EQ(swaps, 4u);
  EXPECT_EQ(marks, 2u) << "the two fills";
}

// A rectangle reaching past VRAM tests and clears its tiles: columns past
// 1023 wrap to column 0, rows past 511 are clipped.
TEST_F(GlPresentTest, RectanglePastVramIsClippedForTiles) {
  const uint64_t seq = gl_renderer_pres_total();
  const uint64_t coh = gl_renderer_coh_total();
  gl_renderer_present_vram(960, 448, 100, 100, 0, 0);
  const int before = g_swaps;
  // The drawn source and the coherence entry keep the given rectangle.
  GLPresentEntry e{};
  ASSERT_EQ(gl_renderer_pres_get(seq, &e), 1);
  EXPECT_EQ((std::array<int, 4>{e.sx, e.sy, e.sw, e.sh}), (std::array<int, 4>{960, 448, 100, 100}));
  ASSERT_EQ(coh_count(coh, 8), 1);
  GLCoherenceEntry c{};
  ASSERT_EQ(gl_renderer_coh_get(gl_renderer_coh_total() - 1, &c), 1);
  EXPECT_EQ(c.kind, 8);
  EXPECT_EQ((std::array<int, 4>{c.x1, c.y1, c.x2, c.y2}), (std::array<int, 4>{960, 448, 1059, 547}));
  EXPECT_EQ(gl_renderer_present_rect_dirty(960, 448, 100, 100), 0);
  EXPECT_EQ(s_present_dirty[31] >> 60, 0u) << "tile columns 60..63 of the last row cleared";
  EXPECT_EQ(s_present_dirty[31] & 7u, 0u) << "and the wrapped columns 0..35: tiles 0..2";
  EXPECT_EQ(s_present_dirty[28] & 8u, 8u) << "tile column 3 untouched";
  EXPECT_NE(s_present_dirty[27], 0u) << "rows above untouched";
  fill(32, 500, 4, 4, word_of(1, 2, 3));
  EXPECT_EQ(gl_renderer_present_rect_dirty(960, 448, 100, 100), 1) << "the wrapped part changed";
  gl_renderer_present_vram(960, 448, 100, 100, 0, 0);
  EXPECT_EQ(g_swaps, before + 1);
  fill(1020, 508, 4, 4, word_of(1, 2, 3));
  EXPECT_EQ(gl_renderer_present_rect_dirty(960, 448, 100, 100), 1);
  EXPECT_EQ(gl_renderer_present_rect_dirty(960, 448, 48, 48), 0) << "tile (63, 31) is outside";
  EXPECT_EQ(gl_renderer_present_rect_dirty(2000, 0, 10, 10), 0) << "empty after clipping";
  gl_renderer_present_vram(960, 448, 100, 100, 0, 0);
  EXPECT_EQ(g_swaps, before + 2);
  gl_renderer_present_vram(960, 448, 100, 100, 0, 0);
  EXPECT_EQ(g_swaps, before + 2);
}

// A window pixel as three 5-bit channels in the layout of a VRAM word
// (whether a channel of 31 shows as 248 or 255).
uint16_t word_at(int x, int y) {
  const uint32_t c = px(x, y);
  return word_of(static_cast<int>(c >> 19 & 31), static_cast<int>(c >> 11 & 31),
                 static_cast<int>(c >> 3 & 31));
}

// At an exact integer scale every VRAM column is equally wide: 320 columns
// of alternating black and white in a 640-pixel picture give two window
// pixels per column, the first and last columns included.
TEST_F(GlPresentTest, IntegerScaleGivesEveryColumnTheSameWidth) {
  const uint16_t white = word_of(31, 31, 31), black = word_of(0, 0, 0);
  for (int c = 0; c < 320; ++c) fill(c, 0, 1, 240, (c & 1) ? white : black);
  for (int r = 0; r < 240; r += 2) fill(0, r, 1, 1, word_of(31, 0, 0));  // column 0: red on even rows
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  const struct {
    int x, y;
    uint16_t want;
  } probes[] = {{0, 0, word_of(31, 0, 0)}, {1, 1, word_of(31, 0, 0)}, {0, 2, black}, {1, 3, black},
                {2, 4, white},             {3, 4, white},             {4, 4, black}, {5, 4, black},
                {636, 240, black},         {637, 240, black},         {638, 240, white},
                {639, 479, white}};
  for (const auto& p : probes) EXPECT_EQ(word_at(p.x, p.y), p.want) << p.x << "," << p.y;
}

// The display wraps past column 1023: 64 columns from 1000 are 24 red ones
// (1000..1023) and 40 green ones (0..39), 10 window pixels each.
TEST_F(GlPresentTest, VramPresentWrapsPastColumn1023) {
  fill(1000, 0, 24, 48, word_of(31, 0, 0));
  fill(0, 0, 40, 48, word_of(0, 31, 0));
  fill(40, 0, 16, 48, word_of(0, 0, 31));
  const uint16_t red = word_of(31, 0, 0), green = word_of(0, 31, 0);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "blended" : "plain");
    if (pass) {
      testing::internal::CaptureStdout();
      gl_renderer_set_interpolation(1, 60.0, 0.0, 60.0, 0);
      testing::internal::GetCapturedStdout();
    }
    gl_renderer_present_vram(1000, 0, 64, 48, 0, 0);
    EXPECT_EQ(word_at(0, 0), red);
    EXPECT_EQ(word_at(239, 479), red);
    EXPECT_EQ(word_at(240, 0), green);
    EXPECT_EQ(word_at(639, 479), green);
  }
  // The hold keeps the wrapped picture.
  ASSERT_EQ(gl_renderer_present_hold_last(), 1);
  EXPECT_EQ(word_at(239, 240), red);
  EXPECT_EQ(word_at(240, 240), green);
  testing::internal::CaptureStdout();
  gl_renderer_set_interpolation(0, 60.0, 0.0, 60.0, 0);
  testing::internal::GetCapturedStdout();
}

// A screenshot of the 640 x 480 window: the PNG decoded by Python's zlib and
// struct equals the back buffer read just before the swap, top row first.
TEST_F(GlPresentTest, ScreenshotDecodesToTheBackBuffer) {
  for (int y = 0; y < 240; y += 8)
    for (int x = 0; x < 320; x += 8)
      fill(x, y, 8, 8, word_of((x / 8) & 31, (y / 8) & 31, ((x + y) / 8) & 31));
  const std::string path = testing::TempDir() + "kestrom_gl_shot_" + std::to_string(getpid()) + ".png";
  std::remove(path.c_str());
  const uint32_t seq = present_shot_seq();
  ASSERT_EQ(present_shot_request(path.c_str()), 1);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  ASSERT_EQ(present_shot_seq(), seq + 1);
  ASSERT_EQ(present_shot_ok(), 1);
  ASSERT_EQ(g_frame_w, 640);
  ASSERT_EQ(g_frame_h, 480);
  std::vector<uint8_t> rgb;
  rgb.reserve(640 * 480 * 3);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint32_t c = px(x, y);
      rgb.push_back(static_cast<uint8_t>(c >> 16));
      rgb.push_back(static_cast<uint8_t>(c >> 8));
      rgb.push_back(static_cast<uint8_t>(c));
    }
  // The picture is not uniform: the top-left and bottom-right blocks differ.
  EXPECT_NE(px(0, 0), px(639, 479));
  // 480 rows of 1,921 bytes = 922,080 bytes in 14 full stored blocks and one of 4,590.
  const std::string got = png_check_stored_rgb(path, rgb);
  std::string lens;
  for (int i = 0; i < 14; ++i) lens += "65535,";
  lens += "4590";
  EXPECT_EQ(got, "640 480 15 " + lens);
  std::remove(path.c_str());
  // An unwritable path reports failure and the swap still happens.
  ASSERT_EQ(present_shot_request("/nonexistent-dir/shot.png"), 1);
  const int swaps = g_swaps;
  gl_renderer_present_blank();
  EXPECT_EQ(present_shot_seq(), seq + 2);
  EXPECT_EQ(present_shot_ok(), 0);
  EXPECT_EQ(g_swaps, swaps + 1);
}

// A 1 x 1 window's screenshot is a valid PNG of one pixel.
TEST_F(GlPresentTest, OnePixelScreenshot) {
  if (!resize(1, 1)) GTEST_SKIP() << "window cannot be sized 1 x 1";
  const std::string path = testing::TempDir() + "kestrom_gl_shot1_" + std::to_string(getpid()) + ".png";
  ASSERT_EQ(present_shot_request(path.c_str()), 1);
  gl_renderer_present_blank();
  ASSERT_EQ(present_shot_ok(), 1);
  EXPECT_EQ(png_check_stored_rgb(path, {0, 0, 0}), "1 1 1 4");
  std::remove(path.c_str());
}

std::vector<uint32_t> picture(int w, int h, uint32_t top, uint32_t rest) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h, rest);
  for (int x = 0; x < w; ++x) p[x] = top;
  return p;
}

// CPU pictures of 1..191 lines take h/240 of the letterbox height, centred:
// 120 lines in 480 give 240 lines from y = 120. 192 lines fill the window.
TEST_F(GlPresentTest, ShortCpuPicturesKeepTheirLineHeight) {
  struct Case {
    int h;
    std::array<int, 4> vp;  // x, GL y, w, h
  };
  for (const Case c : {Case{120, {0, 120, 640, 240}}, Case{1, {0, 239, 640, 2}},
                       Case{191, {0, 49, 640, 382}}, Case{192, {0, 0, 640, 480}}}) {
    const auto pic = picture(64, c.h, 0xFFFF0000u, 0xFF0000FFu);
    const uint64_t seq = gl_renderer_pres_total();
    gl_renderer_present(pic.data(), 64, c.h, 0, 0, 0);
    GLPresentEntry e{};
    ASSERT_EQ(gl_renderer_pres_get(seq, &e), 1);
    EXPECT_EQ(e.path, 2);
    EXPECT_EQ((std::array<int, 4>{e.vx, e.vy, e.vw, e.vh}), c.vp) << c.h;
    const int top_row = 480 - c.vp[1] - c.vp[3];  // window row of the picture's top
    EXPECT_EQ(px(300, top_row), 0xFF0000u) << c.h;
    if (top_row > 0) {
      EXPECT_EQ(px(300, top_row - 1), kBlack) << c.h;
    }
    EXPECT_EQ(s_last_present_path, 2);
  }
  // Visible width 256 of 320: the viewport is 512 wide from the same left edge.
  const auto pic = picture(320, 240, 0xFF00FF00u, 0xFF00FF00u);
  const uint64_t seq = gl_renderer_pres_total();
  gl_renderer_present(pic.data(), 320, 240, 0, 0, 256);
  GLPresentEntry e{};
  ASSERT_EQ(gl_renderer_pres_get(seq, &e), 1);
  EXPECT_EQ((std::array<int, 4>{e.vx, e.vy, e.vw, e.vh}), (std::array<int, 4>{0, 0, 512, 480}));
  EXPECT_EQ(px(511, 200), 0x00FF00u);
  EXPECT_EQ(px(512, 200), kBlack);
}

// Blank presents clear the window; holds show the last frame again: a window
// copy keeps its own aspect in a wider window.
TEST_F(GlPresentTest, HoldKeepsTheHeldAspect) {
  EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "nothing held yet";
  const auto pic = picture(64, 240, 0xFFFFFFFFu, 0xFF808080u);
  gl_renderer_present(pic.data(), 64, 240, 0, 0, 0);
  ASSERT_EQ(s_hold_kind, 1);
  if (!resize(800, 480)) GTEST_SKIP() << "window cannot be sized 800 x 480";
  ASSERT_EQ(gl_renderer_present_hold_last(), 1);
  EXPECT_EQ(px(79, 100), kBlack);
  EXPECT_EQ(px(80, 100), 0x808080u);
  EXPECT_EQ(px(719, 100), 0x808080u);
  EXPECT_EQ(px(720, 100), kBlack);
  EXPECT_EQ(px(400, 0), 0xFFFFFFu) << "top row stays at the top";
  EXPECT_EQ(px(400, 479), 0x808080u);
  gl_renderer_present_blank();
  EXPECT_EQ(px(400, 240), kBlack);
  EXPECT_EQ(s_last_present_path, 3);
  gl_renderer_invalidate_present();
  EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}

// Scanline darkening of the row at window line r (from the top) when 240
// source lines are shown on H lines, worked out from the rule: the picture's
// outer texel edges meet the window's, so the row samples source position
// (r + 0.5) * 240 / H; p = its fraction, gate = clamp(H / 240 - 1, 0, 1),
// colour 255 * (1 - s * gate * (1 - sin(pi * p))) for a full channel (a fill
// of 31 is 255).
double scanline_expect(int r, int H, double strength) {
  const double pos = (r + 0.5) * 240.0 / H;
  const double p = pos - std::floor(pos);
  const double gate = std::min(1.0, std::max(0.0, H / 240.0 - 1.0));
  return 255.0 * (1.0 - strength * gate * (1.0 - std::sin(3.14159265 * p)));
}

// A native hold (kind 2) is letterboxed, drawn with scanlines and becomes a
// window copy. At twice the source height the darkening is full, at 1.5x half
// as deep, at 1x there is none.
TEST_F(GlPresentTest, NativeHoldDrawsScanlinesAndTurnsIntoACopy) {
  fill(0, 0, 320, 240, word_of(31, 31, 31));
  gl_renderer_flush_cpu_uploads();
  gl_renderer_set_scanlines(1, 0.5f);
  struct Case {
    int W, H;
  };
  for (const Case c : {Case{640, 480}, Case{480, 360}, Case{320, 240}}) {
    if (!resize(c.W, c.H)) GTEST_SKIP() << "window cannot be sized";
    hold_capture_native_fbo(s_hr_fbo, 0, 0, 320, 240, 1, 0);
    ASSERT_EQ(s_hold_kind, 2);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(s_hold_kind, 1);
    double deepest = 255.0;
    for (int r = 0; r < 12; ++r) {
      const double want = scanline_expect(r, c.H, 0.5);
      deepest = std::min(deepest, want);
      EXPECT_NEAR(static_cast<double>(px(100, r) & 0xFF), want, 1.5) << c.H << " row " << r;
    }
    if (c.H == 240) {
      EXPECT_EQ(deepest, 255.0);
    }
    if (c.H == 480) {
      EXPECT_LT(deepest, 220.0);
    }
  }
  gl_renderer_set_scanlines(0, 0.5f);
}

// Overlays: at 480 lines scale 1 and margin 8; the message at (8, 8), the
// volume bar at the right edge, vertically centred; the menu over everything.
TEST_F(GlPresentTest, OverlaysArePlacedAndCut) {
  static std::vector<uint32_t> msg(10 * 4, 0xFF00FF00u);
  static std::vector<uint32_t> vol(32 * 240, 0xFFFF00FFu);
  g_gl_present_host.osd_image = [](const uint32_t** p, int* w, int* h) {
    *p = msg.data(), *w = 10, *h = 4;
    return 1;
  };
  g_gl_present_host.osd_volume_image = [](const uint32_t** p, int* w, int* h) {
    *p = vol.data(), *w = 32, *h = 240;
    return 1;
  };
  gl_renderer_present_blank();
  EXPECT_EQ(px(7, 8), kBlack);
  EXPECT_EQ(px(8, 8), 0x00FF00u);
  EXPECT_EQ(px(17, 11), 0x00FF00u);
  EXPECT_EQ(px(18, 11), kBlack);
  EXPECT_EQ(px(17, 12), kBlack);
  EXPECT_EQ(px(599, 120), kBlack);
  EXPECT_EQ(px(600, 120), 0xFF00FFu);
  EXPECT_EQ(px(631, 359), 0xFF00FFu);
  EXPECT_EQ(px(632, 359), kBlack);
  EXPECT_EQ(px(600, 360), kBlack);
  // 960 lines: scale 2, margin 16; the volume bar (480 tall) is centred.
  if (!resize(640, 960)) GTEST_SKIP() << "window cannot be sized 640 x 960";
  gl_renderer_present_blank();
  EXPECT_EQ(px(16, 16), 0x00FF00u);
  EXPECT_EQ(px(35, 23), 0x00FF00u);
  EXPECT_EQ(px(36, 23), kBlack);
  EXPECT_EQ(px(560, 240), 0xFF00FFu);
  EXPECT_EQ(px(559, 240), kBlack);
  // Cut at the bottom and right edges.
  gl_draw_osd_image(msg.data(), 10, 4, 10, 4, 635, 958, 640, 960);
  grab_back_buffer();
  EXPECT_EQ(px(639, 959), 0x00FF00u);
  EXPECT_EQ(px(635, 958), 0x00FF00u);
  // The save-state menu covers the whole window.
  static std::vector<uint32_t> menu(640 * 480, 0xFF112233u);
  g_gl_present_host.savestate_menu_image = [](const uint32_t** p, int* w, int* h) {
    *p = menu.data(), *w = 640, *h = 480;
    return 1;
  };
  gl_renderer_present_blank();
  EXPECT_EQ(px(16, 16), 0x112233u);
  EXPECT_EQ(px(639, 959), 0x112233u);
}

// The bezel fills the bars of a letterboxed VRAM present; the picture is on top.
TEST_F(GlPresentTest, BezelBehindLetterboxedVram) {
  if (!resize(800, 480)) GTEST_SKIP() << "window cannot be sized 800 x 480";
  std::vector<uint8_t> art(4 * 4 * 4);
  for (size_t i = 0; i < art.size(); i += 4) art[i] = 0x40, art[i + 1] = 0x80, art[i + 2] = 0xC0, art[i + 3] = 255;
  ASSERT_EQ(gl_renderer_set_bezel(art.data(), 4, 4), 1);
  EXPECT_EQ(gl_renderer_has_bezel(), 1);
  fill(0, 0, 320, 240, word_of(31, 0, 0));
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(px(10, 240), 0x4080C0u);
  EXPECT_EQ(px(400, 240), 0xFF0000u);
  // The CPU picture path never draws it.
  const auto pic = picture(64, 240, 0xFFFFFFFFu, 0xFFFFFFFFu);
  gl_renderer_present(pic.data(), 64, 240, 0, 0, 0);
  EXPECT_EQ(px(10, 240), kBlack);
  EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
  EXPECT_EQ(gl_renderer_has_bezel(), 0);
}

// The bezel artwork a mod selected is decoded from its file and drawn in the
// bars of a letterboxed VRAM present; a file that cannot be decoded is
// reported and leaves no bezel.
TEST_F(GlPresentTest, ModBezelArtworkIsLoadedFromItsFile) {
  if (!resize(800, 480)) GTEST_SKIP() << "window cannot be sized 800 x 480";
  TempDir dir;
  const std::string art = dir.file("bezel.png");
  std::vector<uint8_t> rgb(8 * 6 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 0x40, rgb[i + 1] = 0x80, rgb[i + 2] = 0xC0;
  ASSERT_EQ(png_save_rgb(art.c_str(), rgb.data(), 8, 6), 1);
  const int gl_active = g_gl_active;
  g_gl_active = 1;
  g_bezel_path = art;
  testing::internal::CaptureStdout();
  EXPECT_EQ(host_present_load_bezel(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "kestrom: bezel artwork 8x6 from " + art + "\n");
  EXPECT_EQ(gl_renderer_has_bezel(), 1);
  fill(0, 0, 320, 240, word_of(31, 0, 0));
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(px(10, 240), 0x4080C0u);
  EXPECT_EQ(px(790, 10), 0x4080C0u);
  EXPECT_EQ(word_at(400, 240), word_of(31, 0, 0));
  EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
  g_bezel_path = dir.file("missing.png");
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_present_load_bezel(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestrom: bezel artwork not loaded: " + g_bezel_path + "\n");
  EXPECT_EQ(gl_renderer_has_bezel(), 0);
  g_bezel_path.clear();
  EXPECT_EQ(host_present_load_bezel(), 0) << "no artwork selected";
  g_gl_active = gl_active;
}

// A state load through the loader and the front end's after-load step, with
// blending on: the loaded VRAM reaches the GL side at once, and neither the
// held frame nor the blending history of the state that was left survives,
// so the first present after the load shows the loaded picture whole.
TEST_F(GlPresentTest, StateLoadRestagesTheGlSideAndDropsTheHistory) {
  TempDir dir;
  CPUState cpu{};
  fresh_machine_with_devices(dir, &cpu);
  cpu.pc = 0x80010000u;
  fill(0, 0, 320, 240, word_of(0, 0, 31));
  uint8_t* image = nullptr;
  size_t len = 0;
  testing::internal::CaptureStderr();
  ASSERT_EQ(boot_state_save_buffer(&cpu, 0xB105, 0x80010000u, &image, &len), 1);
  testing::internal::GetCapturedStderr();

  testing::internal::CaptureStdout();
  gl_renderer_set_interpolation(1, 120.0, 0.0, 60.0, 0);
  testing::internal::GetCapturedStdout();
  fill(0, 0, 320, 240, word_of(31, 0, 0));
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  fill(0, 0, 320, 240, word_of(0, 31, 0));
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  ASSERT_EQ(s_interp_valid, 2);
  ASSERT_EQ(s_hold_kind, 2);

  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int loaded = boot_state_load_buffer(image, len, 0xB105, 0x80010000u, &cpu);
  std::free(image);
  ASSERT_EQ(loaded, 1);
  psx_frontend_on_savestate_loaded();
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(s_up_nrects, 0) << "delivered at once";
  EXPECT_EQ(vram_diff().count, 0);
  EXPECT_EQ(s_hold_kind, 0);
  EXPECT_EQ(s_interp_valid, 0);
  EXPECT_EQ(s_force_present_remaining, 8);
  EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "nothing of the old state to show";
  const int swaps = g_swaps;
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_GT(g_swaps, swaps);
  EXPECT_EQ(word_at(320, 240), word_of(0, 0, 31));
  testing::internal::CaptureStdout();
  gl_renderer_set_interpolation(0, 120.0, 0.0, 60.0, 0);
  testing::internal::GetCapturedStdout();
}

// With blending on at 40 presents/s from 20 guest frames/s, each guest frame
// is shown twice, 25 ms apart: a half mix and then the new picture itself.
TEST_F(GlPresentTest, BlendingPresentsTwicePerGuestFrame) {
  testing::internal::CaptureStdout();
  gl_renderer_set_interpolation(1, 40.0, 0.0, 20.0, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
  g_gl_present_host.osd_present_done = [] {
    grab_back_buffer();
    return 0;
  };
  fill(0, 0, 320, 240, word_of(0, 0, 0));
  const uint64_t seq = gl_renderer_pres_total();
  uint64_t swaps0 = 0;
  gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps0);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(px(320, 240), kBlack);
  EXPECT_EQ(s_hold_kind, 2) << "the native picture is held";
  fill(0, 0, 320, 240, word_of(31, 31, 31));
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(px(320, 240), 0xFFFFFFu) << "the last output shows the new picture";
  EXPECT_EQ(g_blend_now, 100000u) << "two guest intervals of 50 ms";
  const uint64_t n = gl_renderer_pres_total() - seq;
  EXPECT_EQ(n, 4u);
  GLPresentEntry e{};
  for (uint64_t s = seq; s < seq + n; ++s) {
    ASSERT_EQ(gl_renderer_pres_get(s, &e), 1);
    EXPECT_EQ(e.path, 4);
    EXPECT_EQ((std::array<int, 4>{e.sw, e.sh, e.vw, e.vh}), (std::array<int, 4>{320, 240, 640, 480}));
  }
  int valid = 0;
  uint64_t swaps = 0;
  gl_renderer_interpolation_diag(nullptr, nullptr, &valid, nullptr, nullptr, &swaps);
  EXPECT_EQ(valid, 2);
  EXPECT_EQ(swaps - swaps0, n);
  EXPECT_EQ(s_last_present_path, 0);
  testing::internal::CaptureStdout();
  gl_renderer_set_interpolation(0, 120.0, 0.0, 60.0, 0);
  testing::internal::GetCapturedStdout();
}

// Every guest frame reaches the screen whole at least once, whatever the
// guest's speed: 60 guest frames/s blended into 120 presents/s, the guest
// taking P / ratio of emulation per frame (P = 16,666.67 us). Frame i shows
// its number in seven black or full-white bars of 40 columns; a present in
// which every bar is pure black or full white shows one frame whole (a mix of
// two frames leaves the bars that differ grey).
TEST_F(GlPresentTest, BlendingShowsEveryGuestFrameAtAnySpeed) {
  constexpr int kFrames = 90;
  static std::vector<int> shown;
  g_gl_present_host.osd_present_done = [] {
    grab_back_buffer();
    int n = 0;
    for (int b = 0; b < 7; ++b) {
      const uint32_t c = px((40 * b + 20) * 2, 240);
      const uint32_t r = c >> 16;
      if (c == 0) continue;
      if (r < 248 || c != (r << 16 | r << 8 | r)) return 0;  // a mix
      n |= 1 << b;
    }
    shown.push_back(n);
    return 0;
  };
  for (double ratio : {0.5, 0.97, 1.0, 1.5}) {
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 120.0, 0.0, 60.0, 0);
    testing::internal::GetCapturedStdout();
    gl_renderer_invalidate_present();
    shown.clear();
    g_blend_now = 1000000;
    const uint64_t emulation = static_cast<uint64_t>(1000000.0 / 60.0 / ratio + 0.5);
    for (int i = 0; i < kFrames; ++i) {
      for (int b = 0; b < 7; ++b)
        fill(40 * b, 0, 40, 240, (i >> b & 1) ? word_of(31, 31, 31) : word_of(0, 0, 0));
      gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
      g_blend_now += emulation;
    }
    std::vector<bool> seen(kFrames, false);
    for (int n : shown)
      if (n < kFrames) seen[n] = true;
    int missing = 0;
    for (int i = 0; i < kFrames; ++i) missing += seen[i] ? 0 : 1;
    EXPECT_EQ(missing, 0) << "speed " << ratio << ": frames never shown whole";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "speed " << ratio;
  }
  testing::internal::CaptureStdout();
  gl_renderer_set_interpolation(0, 120.0, 0.0, 60.0, 0);
  testing::internal::GetCapturedStdout();
}

// The blend program: a channel difference of 0.5 switches at alpha 0.5 in
// change-adaptive mode; a difference of 0.05 blends linearly.
TEST_F(GlPresentTest, ChangeAdaptiveBlendSwitchesStrongChanges) {
  auto tex = [](uint8_t v) {
    GLuint t = 0;
    const uint8_t texel[4] = {v, v, v, 255};
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    return t;
  };
  auto blend = [](GLuint prev, GLuint curr, float alpha, int mode) {
    glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 4, 4);
    glf.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, prev);
    glf.ActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, curr);
    glf.ActiveTexture(GL_TEXTURE0);
    glf.UseProgram(s_interp_prog);
    glf.Uniform1i(s_interp_uPrev, 0);
    glf.Uniform1i(s_interp_uCurr, 1);
    glf.Uniform1f(s_interp_uAlpha, alpha);
    glf.Uniform1i(s_interp_uBlendMode, mode);
    glf.Uniform4f(s_interp_uUvRect, 0, 0, 1, 1);
    glf.Uniform1i(s_interp_uScanline, 0);
    glf.BindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    uint8_t p[4];
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return static_cast<int>(p[0]);
  };
  const GLuint dark = tex(51), bright = tex(178);  // 0.2 and 0.698: change ~0.5
  EXPECT_NEAR(blend(dark, bright, 0.25f, 1), 51, 1);
  EXPECT_NEAR(blend(dark, bright, 0.49f, 1), 51, 1);
  EXPECT_NEAR(blend(dark, bright, 0.5f, 1), 178, 1);
  EXPECT_NEAR(blend(dark, bright, 0.25f, 0), 83, 1) << "linear: 51 + 0.25 * 127";
  const GLuint near = tex(64);  // change 13/255 = 0.051
  EXPECT_NEAR(blend(dark, near, 0.25f, 1), 54, 1) << "51 + 0.25 * 13";
  EXPECT_NEAR(blend(dark, near, 0.75f, 1), 61, 1) << "51 + 0.75 * 13";
}

}  // namespace

namespace {

// A wide surface for base 0 made by hand: 426 columns with margins of 53
// (inner 320), colour green at the margins; the present copies the centre
// from the scaled target first.
TEST_F(GlPresentTest, WidePresentShowsTheSurfaceOfItsBase) {
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0) << "wide surfaces off";
  g_wide_w = 426;
  g_wide_off = 53;
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0) << "no surface for base 0";
  std::vector<uint32_t> green(426 * 512, 0xFF00FF00u);
  glGenTextures(1, &s_wide_tex[1]);
  glBindTexture(GL_TEXTURE_2D, s_wide_tex[1]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 426, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_EQ(make_fbo(&s_wide_fbo[1], s_wide_tex[1], 0), 1);
  s_wide_base[1] = 0;
  fill(0, 0, 320, 240, word_of(31, 0, 0));
  const int swaps = g_swaps;
  const uint64_t seq = gl_renderer_pres_total();
  EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0) << "no surface for base 320";
  EXPECT_EQ(g_swaps, swaps) << "nothing drawn";
  // 426 x 240 into 640 x 480 at 4:3 fills the window: the margin of 53
  // columns shows as 640 * 53 / 426 = 79.6 window columns of green.
  ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  EXPECT_EQ(g_swaps, swaps + 1);
  EXPECT_EQ(px(40, 240), 0x00FF00u);
  EXPECT_EQ(px(320, 240), 0xFF0000u) << "centre copied from VRAM";
  EXPECT_EQ(px(600, 240), 0x00FF00u);
  GLPresentEntry e{};
  ASSERT_EQ(gl_renderer_pres_get(seq, &e), 1);
  EXPECT_EQ(e.path, 1);
  EXPECT_EQ((std::array<int, 4>{e.sx, e.sy, e.sw, e.sh}), (std::array<int, 4>{0, 0, 426, 240}));
  // Unchanged: skipped, and still reported as presented.
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  EXPECT_EQ(g_swaps, swaps + 1);
  EXPECT_EQ(s_last_present_path, 1);
  // A change anywhere in the tile rows (even outside the centre) presents.
  fill(900, 100, 4, 4, word_of(1, 1, 1));
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  EXPECT_EQ(g_swaps, swaps + 2);
  g_wide_w = 0;
  g_wide_off = 0;
}

// The FMV filter applies to filtered CPU pictures only: a black and white
// pair of columns shown 8x wide is a hard edge with nearest sampling, a
// straight ramp with bilinear and a cubic one with bicubic.
TEST_F(GlPresentTest, FmvFilterShapesFilteredCpuPictures) {
  if (!resize(16, 12)) GTEST_SKIP() << "window cannot be sized 16 x 12";
  const uint32_t pic[2] = {0xFF000000u, 0xFFFFFFFFu};
  auto row = [&](int filtered, int mode) {
    gl_renderer_set_fmv_filter(mode);
    gl_renderer_present(pic, 2, 1, filtered, 0, 0);
    std::vector<int> v;
    for (int x = 0; x < 16; ++x) v.push_back(static_cast<int>(px(x, 6) & 0xFF));
    return v;
  };
  const std::vector<int> nearest = row(1, 0);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(nearest[x], x < 8 ? 0 : 255) << x;
  EXPECT_EQ(row(0, 3), nearest) << "unfiltered pictures ignore the setting";
  // Bilinear: uv from texel centre 0.5 to 1.5 over 16 pixels; pixel x samples
  // position 0.5 + (x + 0.5) / 16, i.e. 255 * (x + 0.5) / 16.
  const std::vector<int> linear = row(1, 1);
  for (int x = 0; x < 16; ++x) EXPECT_NEAR(linear[x], 255.0 * (x + 0.5) / 16.0, 1.5) << x;
  // Catmull-Rom between two texels with clamped neighbours: f = (x + 0.5)/16,
  // weight of the right texel w2 + w3 = f(0.5 + f(2 - 1.5f)) + f^2(-0.5 + 0.5f)
  // = 0.5f + 1.5f^2 - f^3.
  const std::vector<int> cubic = row(1, 3);
  for (int x = 0; x < 16; ++x) {
    const double f = (x + 0.5) / 16.0;
    EXPECT_NEAR(cubic[x], 255.0 * (0.5 * f + 1.5 * f * f - f * f * f), 2.0) << x;
  }
  EXPECT_NE(cubic, linear);
  gl_renderer_set_fmv_filter(0);
}

// With PSX_GL_PRESENT_PROBE unset the ring holds no probes; the cadence
// line of blending appears after five seconds when PSX_GL_INTERP_DIAG is set.
TEST_F(GlPresentTest, CadenceMessageAfterFiveSeconds) {
  setenv("PSX_GL_INTERP_DIAG", "1", 1);
  testing::internal::CaptureStdout();
  gl_renderer_set_interpolation(1, 40.0, 0.0, 20.0, 0);
  fill(0, 0, 320, 240, word_of(3, 3, 3));
  while (g_blend_now < 5300000) gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  unsetenv("PSX_GL_INTERP_DIAG");
  const std::string head =
      "kestrom: GL temporal frame blending enabled: 40.0 presents/s from 20.000 guest frames/s "
      "on the render thread (linear blend; no motion vectors)\n";
  ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
  double captures = 0, presents = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + head.size(),
                        "kestrom: GL temporal-blend cadence: %lf captures/s, %lf presents/s "
                        "(single context)\n",
                        &captures, &presents),
            2)
      << out;
  // The window opens at the end of the first 50 ms interval and closes at
  // the end of the 101st: 100 captures and 200 presents in 5 s.
  EXPECT_EQ(captures, 20.0);
  EXPECT_EQ(presents, 40.0);
  EXPECT_NE(out.find("(single context)\n"), std::string::npos);
  GLPresentEntry e{};
  ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &e), 1);
  EXPECT_EQ(e.gl_error, 0);
  EXPECT_EQ(e.bb_r | e.bb_g | e.bb_b | e.tgt_valid, 0);
  testing::internal::CaptureStdout();
  gl_renderer_set_interpolation(0, 60.0, 0.0, 20.0, 0);
  testing::internal::GetCapturedStdout();
}

}  // namespace
