// The native-wide picture in the window, read back from the X server: a
// guest program of our own, run by the interpreter, draws a red triangle
// from x -30 on a 320 x 240 display. The display aspect is 16:10 (set the way
// a mod sets it: the program keeps widescreen mod-owned and clamps its own
// settings to 4:3), native-wide is on and every frame counts as gameplay
// (full_2d). The host's present then shows the 384-pixel wide surface
// (margin (3 x 16 - 4 x 10) x 320 / (8 x 10) = 32 on each side) over the
// whole 16:10 area, so the triangle's pixels left of column 0 show left of
// the 4:3 area, with the software and with the OpenGL renderer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "debug/fntrace.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gl_renderer.h"
#include "gpu/gpu_render.h"
#include "gpu/ws_config.h"
#include "host/frontend_config.h"
#include "host/host_present.h"
#include "host/mod_setters.h"
#include "host/startup_values.h"
#include "tests/core/interp_harness.h"

// Xlib last: its macros clash with names in GoogleTest.
#include "tests/host/x_shot.h"

namespace {

constexpr int kWide = 384, kMargin = 32, kLines = 240;

bool red(uint32_t rgb) { return (rgb >> 16) >= 0xC0 && ((rgb >> 8) & 0xFF) < 0x40 && (rgb & 0xFF) < 0x40; }
bool black(uint32_t rgb) { return near(rgb, 0, 8); }

// Presents the current frame again, drawn in full.
void present_again() {
  SDL_PumpEvents();
  host_present_window_exposed();
  host_present_frame();
}

class WidePresent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (run under xvfb-run)";
    d_ = XOpenDisplay(nullptr);
    if (d_ == nullptr) GTEST_SKIP() << "cannot open the display";
    XSetErrorHandler(ignore_x_errors);
  }
  void TearDown() override {
    host_present_close();
    gl_renderer_shutdown();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_ws_set_full_2d(0);
    frontend_config_reset_defaults();
    if (d_) XCloseDisplay(d_);
    SDL_Quit();
  }

  // Runs the guest with the given renderer and reads the window back; false
  // (with gl_up_ false) when no OpenGL presenter came up for the OpenGL run.
  void run_and_grab(bool gl) {
    frontend_config_reset_defaults();
    g_video_win_w = 640;
    g_fullscreen = 0;
    ASSERT_EQ(psx_mod_set_fixed_display_aspect(16, 10), 1);
    psx_ws_set_native_wide(1);
    gpu_ws_set_full_2d(1);
    InterpMachine m;
    m.boot();
    ASSERT_TRUE(m.load("wide_triangle"));
    gr_set_backend(gl ? GR_BACKEND_OPENGL : GR_BACKEND_SOFTWARE);
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_scale(1);
    gpu_init();
    StartupValues v;
    v.window_title = "kestrom wide present test";
    ASSERT_TRUE(host_present_open(v, nullptr));
    gl_up_ = gr_backend() == GR_BACKEND_OPENGL;
    host_present_reset_run();
    // The game has started: widescreen engages at the next present step.
    fntrace_mark_game_started(&m.ctx);
    host_present_widescreen_step();
    m.run(m.entry());
    ASSERT_EQ(m.word(m.symbol("fixture_exit_code")), 7u);
    for (int i = 0; i < 3; ++i) present_again();
    XSync(d_, False);
    Window win = 0;
    for (int i = 0; i < 50 && !win; ++i) {
      present_again();
      win = find_window_of(d_, DefaultRootWindow(d_), getpid());
      if (!win) usleep(100000);
    }
    ASSERT_NE(win, 0u) << "no window of this process";
    ASSERT_TRUE(grab_uncovered(d_, win, &shot_, present_again));
  }

  // Checks the picture: the 16:10 area is letterboxed into the window and
  // centred; the wide picture covers it and the 4:3 area is its middle 320
  // of 384 columns.
  void check_picture() {
    ASSERT_GE(shot_.w, 320);
    ASSERT_GE(shot_.h, 200);
    const double vw = std::min<double>(shot_.w, shot_.h * 16.0 / 10.0), vh = vw * 10.0 / 16.0;
    const double x0 = (shot_.w - vw) / 2.0, y0 = (shot_.h - vh) / 2.0;
    auto at = [&](int col, int line) {
      return shot_.at((int)(x0 + (col + 0.5) * vw / kWide), (int)(y0 + (line + 0.5) * vh / kLines));
    };
    const double left_43 = x0 + kMargin * vw / kWide;
    // Line 120: the triangle spans VRAM x -30 .. 249, wide columns 2 .. 281.
    for (int col : {8, 16, 24}) {
      EXPECT_LT(x0 + (col + 1) * vw / kWide, left_43);
      EXPECT_TRUE(red(at(col, 120))) << "wide column " << col << ": " << std::hex << at(col, 120);
    }
    EXPECT_TRUE(red(at(100, 120))) << std::hex << at(100, 120);
    // Left of the triangle, and above it, the margin is black.
    EXPECT_TRUE(black(at(0, 120))) << std::hex << at(0, 120);
    EXPECT_TRUE(black(at(16, 20))) << std::hex << at(16, 20);
  }

  const XScreenTurn turn_;
  Display* d_ = nullptr;
  Shot shot_;
  bool gl_up_ = false;
};

TEST_F(WidePresent, SoftwareRendererShowsTheTriangleLeftOfTheFourThreeArea) {
  run_and_grab(false);
  if (HasFatalFailure()) return;
  check_picture();
}

TEST_F(WidePresent, OpenGlRendererShowsTheTriangleLeftOfTheFourThreeArea) {
  run_and_grab(true);
  if (HasFatalFailure()) return;
  if (!gl_up_) GTEST_SKIP() << "no OpenGL presenter on this display";
  check_picture();
}

}  // namespace
