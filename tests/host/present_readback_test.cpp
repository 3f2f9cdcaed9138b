// What the window shows, read back from the X server: the program runs a ROM
// whose display shows eight coloured cells (15-bit and 24-bit display modes),
// and the window's pixels at the cells' centres must have the cells' colours,
// placed where SDL's 640 x 480 logical area (4:3, letterboxed into the
// window) puts them. The colours are the ROM's own, worked out by hand.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/kestrom_child.h"
#include "tests/support/fixtures.h"

// Xlib last: its macros clash with names in GoogleTest.
#include "tests/host/x_shot.h"

namespace fs = std::filesystem;

namespace {

// The ROM's cells, 0xRRGGBB, 4 across and 2 down, 80 x 120 pixels each.
const uint32_t kCells[8] = {0xF80000u, 0x00F800u, 0x0000F8u, 0xF8F800u,
                            0x00F8F8u, 0xF800F8u, 0x808080u, 0xF88040u};

// A 15-bit fill keeps the top five bits of each byte. The software read-out
// (plain screen kind) shifts them back up, so the cells' bytes (multiples of
// 8) come back as they were; the OpenGL presenter samples VRAM as normalised
// five-bit values, so 31 shows as 255 and c as c * 255 / 31.
uint32_t widened_15(uint32_t rgb, bool gl) {
  if (!gl) return rgb & 0xF8F8F8u;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = ((rgb >> shift) & 0xFF) >> 3;
    out |= ((c * 255 + 15) / 31) << shift;
  }
  return out;
}

void check_window_shows_cells(const std::string& fixture, bool depth24, bool gl) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) GTEST_SKIP() << "no display";
  Display* d = XOpenDisplay(display);
  if (d == nullptr) GTEST_SKIP() << "cannot open the display";
  const XScreenTurn turn;
  TempDir dir;
  const fs::path program = install_kestrom_copy(dir.path());
  const KestromChild child = start_kestrom_child(
      program, {"--no-launcher", "--bios", kestrom_fixture_path(fixture, "rom"), "--renderer", gl ? "opengl" : "software"},
      {{"PSX_FPS_TELEMETRY", "1"}, {"SDL_AUDIODRIVER", "dummy"}, {"PSX_HEADLESS", "0"}}, dir.path());
  ASSERT_GE(child.pid, 0) << child.error;
  // Two readout reports: the picture has been shown for a second at least.
  const bool up = wait_for_child_output(child, {"[FPS] game: ", "kestrom: present cadence: "}, 30000);
  XSetErrorHandler(ignore_x_errors);
  Window win = up ? find_window_of(d, DefaultRootWindow(d), child.pid) : 0;
  Shot shot;
  const bool grabbed = win != 0 && grab_uncovered(d, win, &shot);
  const PlatProcessResult r = finish_kestrom_child(child, SIGTERM);
  XCloseDisplay(d);
  ASSERT_TRUE(up) << r.out << r.err;
  // The presenter asked for is the one that showed the picture (a display
  // without OpenGL leaves the OpenGL half unchecked).
  const bool gl_up = r.out.find("kestrom: OpenGL context created") != std::string::npos;
  if (gl && !gl_up) {
    std::printf("no OpenGL context on this display; the OpenGL presenter is not checked\n");
    return;
  }
  EXPECT_EQ(gl_up, gl) << r.out;
  ASSERT_NE(win, 0u) << "no window of the child";
  ASSERT_TRUE(grabbed);
  ASSERT_GE(shot.w, 320);
  ASSERT_GE(shot.h, 240);

  // SDL letterboxes the 640 x 480 logical area into the window at the
  // largest scale that fits, centred.
  const double scale = std::min(shot.w / 640.0, shot.h / 480.0);
  const double vw = 640.0 * scale, vh = 480.0 * scale;
  const double x0 = (shot.w - vw) / 2.0, y0 = (shot.h - vh) / 2.0;
  for (int c = 0; c < 8; ++c) {
    const double px = 80.0 * (c % 4) + 40.0, py = 120.0 * (c / 4) + 60.0;  // cell centre, display pixels
    const int sx = (int)(x0 + px / 320.0 * vw), sy = (int)(y0 + py / 240.0 * vh);
    const uint32_t want = depth24 ? kCells[c] : widened_15(kCells[c], gl);
    EXPECT_TRUE(near(shot.at(sx, sy), want, 2))
        << "cell " << c << " at " << sx << "," << sy << ": got " << std::hex << shot.at(sx, sy) << " want " << want;
  }
  // The 24-bit picture's eight right-most columns are black.
  if (depth24) {
    const int sx = (int)(x0 + 316.0 / 320.0 * vw), sy = (int)(y0 + 60.0 / 240.0 * vh);
    EXPECT_TRUE(near(shot.at(sx, sy), 0, 2)) << std::hex << shot.at(sx, sy);
    const int sx2 = (int)(x0 + 308.0 / 320.0 * vw);
    EXPECT_TRUE(near(shot.at(sx2, sy), kCells[3], 2)) << std::hex << shot.at(sx2, sy);
  }
  // Outside the logical area (when the window leaves bars) the window is black.
  if (x0 >= 2) {
    EXPECT_TRUE(near(shot.at(0, shot.h / 2), 0, 2));
  }
  if (y0 >= 2) {
    EXPECT_TRUE(near(shot.at(shot.w / 2, 0), 0, 2));
  }
}

// One test for both modes and both presenters: two of these windows raised
// in turn would keep covering each other.
TEST(PresentReadback, TheWindowShowsTheFifteenAndTheTwentyFourBitDisplay) {
  for (const bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL presenter" : "software presenter");
    {
      SCOPED_TRACE("15-bit");
      check_window_shows_cells("present_pattern15", false, gl);
    }
    {
      SCOPED_TRACE("24-bit");
      check_window_shows_cells("present_pattern24", true, gl);
    }
  }
}

}  // namespace
