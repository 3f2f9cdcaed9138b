// A guest program of ours (tests/gpu/mips/ws_cull_probe.c) runs its screen
// tests with a 16:9 display aspect. Start-up reads game.toml and hands its
// [widescreen] table over, a mod selects the aspect as mods do, and a host
// frame engages widescreen once the guest has reached its entry PC; the
// interpreter runs the guest on the assembled machine. With squash at 16:9
// and every frame gameplay (full_2d) the margin is 53: the SLTI at a listed
// site compares 350 < 320 + 53 and gives 1 (0 without the table), and the
// automatic detection makes the BLTZ of the function that also tests the
// height 241 fall through for x -40 (-40 < -53 fails), while the one without
// the height test branches as the plain BLTZ does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "debug/fntrace.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/ws_config.h"
#include "gpu/ws_mode.h"
#include "gpu/ws_sites.h"
#include "host/frontend_config.h"
#include "host/host_present.h"
#include "host/startup_values.h"
#include "machine/machine_assembly.h"
#include "tests/core/interp_harness.h"
#include "tests/gpu/ws_guest_startup.h"

namespace {

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

class WsCullGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.boot();
    machine_register_exec_hooks();  // as start-up does before the game runs
    ASSERT_TRUE(m_.load("ws_cull_probe"));
  }
  void TearDown() override {
    host_present_reset_run();
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_auto_hooks(0, 0);
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
  }
  std::string game_toml(const std::string& cull) const {
    return "[game]\nname = \"Cull Probe\"\nid = \"TEST00059\"\nexe = \"probe.exe\"\nload_address = \"80010000\"\n"
           "entry_pc = \"" + hex(m_.entry()) + "\"\ntext_size = \"2000\"\n[recompiler]\nseeds = \"seeds.txt\"\n"
           "[widescreen]\nnative_wide = false\nfull_2d = true\n[widescreen.cull]\n" + cull;
  }
  // Start-up with this game.toml and a 16:9 mod aspect; the guest runs once
  // before the first host frame (widescreen not yet engaged) and once after.
  void start_and_run(const std::string& toml) {
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    const std::string path = dir_.file("game.toml");
    ASSERT_TRUE(kestrom_write_file(path, toml));
    StartupValues values;
    ASSERT_NO_FATAL_FAILURE(ws_guest_start(path, 16, 9, &values));
    host_present_reset_run();
    fntrace_set_game_range(values.entry_pc, 0);
    host_present_widescreen_step();
    ASSERT_EQ(ws_mode, 0) << "widescreen waits for the game's start";
    run_guest();
    ASSERT_EQ(fntrace_is_game_started(), 1);
    host_present_widescreen_step();
    ASSERT_EQ(ws_mode, 1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
    run_guest();
  }
  void run_guest() {
    m_.run(m_.entry());
    ASSERT_EQ(m_.word(m_.symbol("fixture_exit_code")), 4u);
  }
  uint32_t result(int i) { return m_.word(m_.symbol("results") + 4u * (uint32_t)i); }

  TempDir dir_;
  InterpMachine m_;
};

TEST_F(WsCullGuest, AListedSltiSiteComparesAgainstTheWidenedBound) {
  ASSERT_NO_FATAL_FAILURE(start_and_run(game_toml("slti_sites = [\"" + hex(m_.symbol("screen_test_slti")) + "\"]\n")));
  EXPECT_EQ(result(0), 1u);
  EXPECT_EQ(result(1), 2u);  // no automatic detection: plain branches
  EXPECT_EQ(result(2), 2u);
}

TEST_F(WsCullGuest, WithoutTheTableTheSltiIsPlain) {
  ASSERT_NO_FATAL_FAILURE(start_and_run(game_toml("")));
  EXPECT_EQ(result(0), 0u);
}

TEST_F(WsCullGuest, AutomaticDetectionWidensOnlyTheScreenCullBranch) {
  ASSERT_NO_FATAL_FAILURE(start_and_run(game_toml("auto_screen_x = true\n")));
  EXPECT_EQ(result(1), 1u);  // compares against 320 and 241: x -40 is kept
  EXPECT_EQ(result(2), 2u);  // no height test: the plain branch
  EXPECT_EQ(result(0), 0u);  // an SLTI against 320 alone is no screen cull
}

}  // namespace
