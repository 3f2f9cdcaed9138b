// Start-up's fill of the mods' host ports: each entry reaches the front-end
// setter or switch it names, and the correction switches also leave their
// front-end values set so that the machine set-up applies them again.
#include "host/mod_host_ports.h"

#include <gtest/gtest.h>

#include "gpu/gpu_display.h"
#include "gpu/ws_mode.h"
#include "host/frontend_config.h"
#include "mods/mod_host_ports.h"

namespace {

using KestromV4::mod_host_ports;

// Gives each test a freshly installed set of ports and puts the front-end configuration back
// afterwards, so a value one test sets there does not reach the next.
class ModHostPorts : public testing::Test {
 protected:
  void SetUp() override {
    // Copied before the install, so the restore also undoes anything the install itself changes in
    // the configuration.
    saved_ = g_frontend_config;
    mod_host_ports_install();
  }
  void TearDown() override {
    KestromV4::mod_set_host_ports(nullptr);
    g_frontend_config = saved_;
  }
  FrontendConfig saved_;
};

TEST_F(ModHostPorts, TheSettersAreTheFrontEndsModSetters) {
  testing::internal::CaptureStdout();
  // A divisor of 0 is accepted here because the instant rate, 12, is not 0; the pair 0, 0 below
  // returns 0 and logs the rejection.
  EXPECT_EQ(1, mod_host_ports().set_disc_speed(0, 12));
  EXPECT_EQ(0, g_mod_disc_speed_divisor);
  EXPECT_EQ(12, g_mod_disc_instant_rate);
  EXPECT_EQ(1, mod_host_ports().set_load_acceleration(8, 0));
  EXPECT_EQ(8, g_mod_load_wall_multiplier);
  EXPECT_EQ(1, mod_host_ports().set_bezel_artwork("/art/b.png"));
  EXPECT_EQ("/art/b.png", g_bezel_path);
  // Ends the capture and drops the text; only stderr of the refused call is compared.
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, mod_host_ports().set_disc_speed(0, 0));
  EXPECT_EQ("kestrom: mod rejected disc speed (divisor 0, instant budget 0)\n", testing::internal::GetCapturedStderr());
}

TEST_F(ModHostPorts, CorrectionSwitchesStayOnForTheMachineSetUp) {
  // Cleared first, so a 1 read below must come from the port calls and not from the starting
  // configuration.
  g_video_geometry_correction = g_video_perspective_texturing = g_video_pgxp_cpu_mode = 0;
  mod_host_ports().set_geometry_correction(1);
  mod_host_ports().set_texture_correction(1);
  mod_host_ports().set_pgxp_cpu_mode(1);
  EXPECT_EQ(1, g_video_geometry_correction);
  EXPECT_EQ(1, g_video_perspective_texturing);
  EXPECT_EQ(1, g_video_pgxp_cpu_mode);
  mod_host_ports().set_pgxp_cpu_mode(0);
  EXPECT_EQ(0, g_video_pgxp_cpu_mode);
  mod_host_ports().set_geometry_correction(0);
  mod_host_ports().set_texture_correction(0);
}

TEST_F(ModHostPorts, DisplayFactsComeFromTheGpu) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  // Starts at 1, so a port that writes nothing fails unless the GPU itself reports 1.
  uint32_t width = 1, lines = 1;
  mod_host_ports().display_size(&width, &lines);
  EXPECT_EQ(info.width, width);
  EXPECT_EQ(info.lines, lines);
  EXPECT_EQ(psx_ws_x_margin(), mod_host_ports().ws_x_margin());
}

}  // namespace
