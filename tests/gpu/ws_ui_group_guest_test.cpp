// A guest program of ours draws two HUD rectangles through an ordering table
// and a DMA linked list while the display aspect is 16:10; its [widescreen]
// table turns native-wide off (squash mode, ratio 5/6), the UI squash and
// full 2D on. Start-up reads game.toml and hands its [widescreen] table
// over, a mod selects the aspect as mods do, and the host engages widescreen
// at game start; the interpreter then runs the guest on the assembled
// machine. The columns are worked out by hand: with the table, the
// rectangle at x 8 w 64 (centre in the left third) anchors at 0 and becomes
// x round(8 x 5/6) = 7, width (3 + 64 x 5) / 6 = 53, columns 7-59; the one
// at x 280 w 32 (right third) anchors at 320 and becomes x 320 + round(-40 x
// 5/6) = 287, width (3 + 32 x 5) / 6 = 27, columns 287-313. Without the
// table they stay at 8-71 and 280-311.
#include <gtest/gtest.h>

#include <string>

#include "debug/fntrace.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/ws_mode.h"
#include "gpu/ws_ui_group.h"
#include "host/frontend_config.h"
#include "host/host_present.h"
#include "tests/core/interp_harness.h"
#include "tests/gpu/ws_guest_startup.h"

namespace {

const char kGame[] =
    "[game]\nname = \"HUD Probe\"\nid = \"TEST00060\"\nexe = \"hud.exe\"\nload_address = \"80010000\"\n"
    "entry_pc = \"80010000\"\ntext_size = \"800\"\n[recompiler]\nseeds = \"seeds.txt\"\n";
const char kWidescreen[] = "[widescreen]\nnative_wide = false\nauto_ui_squash = true\nfull_2d = true\n";

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0;

class WsHudGuest : public ::testing::Test {
 protected:
  void TearDown() override {
    host_present_reset_run();
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_auto_ui_squash(0);
    gpu_ws_set_full_2d(0);
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
  }
  // Starts the machine with game.toml text, selects 16:10, engages widescreen
  // at game start (in mode) and runs the guest to its end.
  void run(const std::string& toml, int mode) {
    m_.boot();
    ASSERT_TRUE(m_.load("ws_hud_list"));
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    const std::string path = dir_.file("game.toml");
    ASSERT_TRUE(kestrom_write_file(path, toml));
    StartupValues values;
    ASSERT_NO_FATAL_FAILURE(ws_guest_start(path, 16, 10, &values));
    host_present_reset_run();
    fntrace_set_game_range(m_.entry(), 0);
    fntrace_mark_game_started(&m_.ctx);
    host_present_widescreen_step();
    ASSERT_EQ(ws_mode, mode);
    m_.run(m_.entry());
    ASSERT_EQ(m_.word(m_.symbol("fixture_exit_code")), 3u);
  }
  // The columns of row y holding colour, as "first-last" runs.
  static std::string runs(int y, uint16_t colour) {
    std::string out;
    for (int x = 0; x < 1024; x++) {
      if (gpu_vram_peek((uint32_t)x, (uint32_t)y) != colour) continue;
      int end = x;
      while (end + 1 < 1024 && gpu_vram_peek((uint32_t)end + 1, (uint32_t)y) == colour) end++;
      out += (out.empty() ? "" : " ") + std::to_string(x) + "-" + std::to_string(end);
      x = end;
    }
    return out;
  }
  void expect_rows(const std::string& red, const std::string& green) {
    for (int y : {199, 216}) {
      EXPECT_EQ(runs(y, kRed), "") << y;
      EXPECT_EQ(runs(y, kGreen), "") << y;
    }
    for (int y = 200; y < 216; y++) {
      EXPECT_EQ(runs(y, kRed), red) << y;
      EXPECT_EQ(runs(y, kGreen), green) << y;
    }
  }

  TempDir dir_;
  InterpMachine m_;
};

TEST_F(WsHudGuest, TheWidescreenTableNarrowsHudRectanglesTowardsTheirAnchors) {
  ASSERT_NO_FATAL_FAILURE(run(std::string(kGame) + kWidescreen, 1));
  EXPECT_EQ(ws_xnum, 5);
  EXPECT_EQ(ws_xden, 6);
  EXPECT_EQ(ws_ui_prepass_count, 2u);
  expect_rows("7-59", "287-313");
}

TEST_F(WsHudGuest, WithoutTheTableHudRectanglesKeepTheirPlaces) {
  ASSERT_NO_FATAL_FAILURE(run(kGame, 2));  // native-wide by default, nothing tells gameplay
  expect_rows("8-71", "280-311");
}

}  // namespace
