#pragma once
// The widescreen layer at rest over a 320 x 240 15-bit display at VRAM (0, 0)
// with the draw area over it, the host frame counter at a chosen frame and no
// MDEC decode. Each test configures what it reads; TearDown puts every switch
// back, so no test sees another's configuration.
#include <gtest/gtest.h>

#include "core/frame_count.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/ws_config.h"
#include "gpu/ws_mode.h"

class WsModeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gpu_set_machine_ports(nullptr);
    gpu_write_gp1(0x08000001);                       // 320 pixels, NTSC, 15-bit
    gpu_write_gp1(0x06C60260);                       // horizontal range 608..3168
    gpu_write_gp1(0x07000000 | (256u << 10) | 16u);  // 240 lines
    gpu_write_gp1(0x05000000);                       // display at (0, 0)
    gpu_write_gp1(0x03000000);                       // display on
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | (239u << 10) | 319u);
    reset_widescreen();
    s_frame_count = 1000;
  }
  void TearDown() override {
    reset_widescreen();
    gpu_set_machine_ports(nullptr);
  }

  static void reset_widescreen() {
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_gte_game_mode(0);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_set_activation_guard_pixels(0);
    ws_last_tag_stamp = ws_last_gte_stamp = ws_last_world3d_stamp = ws_sust_world3d_stamp = -1000;
    ws_last_ovh_stamp = ws_sust_ovh_stamp = ws_last_3d_stamp = -1000;
    ws_gte_count = ws_gte_prev_verts = 0;
    ws_gte_frame = -1;
    ws_fmv_cache_reset();
  }

  // Squash or native-wide at num:den with every frame gameplay (full_2d).
  static void wide(int num, int den, int mode) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(num, den, 0, 0, mode);
  }
};
