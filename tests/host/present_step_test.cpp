// The present step against the real GPU display and an SDL window (SDL's
// dummy video driver, software renderer): a display switched off is shown
// black once per stretch and once more after a state load; a 15-bit display
// is shown through the staging buffer; the present ring records the kinds.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "host/frontend_config.h"
#include "host/host_present.h"
#include "host/present_ring.h"

namespace {

void gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    gpu_set_gp0_source(0x1F801810u);
    gpu_write_gp0(w);
  }
}

class PresentStep : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    frontend_config_reset_defaults();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gpu_set_screen_kind(0);
    sdl_window = SDL_CreateWindow("present", 0, 0, 640, 480, 0);
    ASSERT_NE(sdl_window, nullptr) << SDL_GetError();
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    host_present_reset_run();
  }
  void TearDown() override {
    host_present_close();
    SDL_Quit();
    frontend_config_reset_defaults();
  }
  // The pixel at window position x, y as 0xRRGGBB.
  uint32_t pixel(int x, int y) {
    uint32_t p = 0;
    SDL_Rect r = {x, y, 1, 1};
    EXPECT_EQ(SDL_RenderReadPixels(sdl_renderer, &r, SDL_PIXELFORMAT_ARGB8888, &p, 4), 0) << SDL_GetError();
    return p & 0xFFFFFFu;
  }
  void paint_red() {
    SDL_SetRenderDrawColor(sdl_renderer, 255, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    SDL_RenderPresent(sdl_renderer);
  }
  PresentRingEntry last() {
    PresentRingEntry e{};
    EXPECT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
    return e;
  }
};

TEST_F(PresentStep, ADisabledDisplayIsShownBlackOnceAndOnceMoreAfterAStateLoad) {
  gpu_write_gp1(0x03000001u);  // display off
  paint_red();
  const uint64_t before = present_ring_total();
  host_present_frame();
  EXPECT_EQ(pixel(320, 240), 0x000000u);
  EXPECT_EQ(last().kind, kPresentBlank);
  paint_red();
  host_present_frame();  // same stretch: nothing is presented
  EXPECT_EQ(pixel(320, 240), 0xFF0000u);
  EXPECT_EQ(last().kind, kPresentBlank);
  EXPECT_EQ(present_ring_total(), before + 2);
  host_present_note_state_loaded();
  host_present_frame();
  EXPECT_EQ(pixel(320, 240), 0x000000u);
  paint_red();
  host_present_frame();
  EXPECT_EQ(pixel(320, 240), 0xFF0000u);
}

// After the self-check loads its snapshot, a disabled display is shown black
// once more only while a 24-bit picture (or a movie) may be on screen.
TEST_F(PresentStep, ASelfcheckSnapshotLoadBlanksADisabledDisplayAgainOnlyIn24Bit) {
  for (const bool depth24 : {false, true}) {
    host_present_reset_run();
    gpu_write_gp1(depth24 ? 0x08000011u : 0x08000001u);  // 320 wide, 24-bit or 15-bit
    gpu_write_gp1(0x03000001u);                           // display off
    host_present_frame();
    paint_red();
    host_present_note_rb_snap_loaded();
    host_present_frame();
    EXPECT_EQ(pixel(320, 240), depth24 ? 0x000000u : 0xFF0000u) << "24-bit: " << depth24;
  }
}

TEST_F(PresentStep, AFifteenBitDisplayIsShownAtTwiceItsSizeAndRecordedAsNative43) {
  g_video_aa = 0;  // nearest: every display pixel becomes a 2 x 2 block
  gpu_write_gp1(0x08000001u);  // 320 x 240, NTSC, 15-bit
  gpu_write_gp1(0x06C60260u);
  gpu_write_gp1(0x07040010u);  // lines 16 to 256
  gpu_write_gp1(0x05000000u);
  gp0({0x02000000u | 0x0000F8u, 0x00000000u, (240u << 16) | 160u});  // left half red (R = 0xF8)
  gp0({0x02000000u | 0xF80000u, 0x000000A0u, (240u << 16) | 160u});  // right half blue
  gpu_write_gp1(0x03000000u);  // display on
  host_present_frame();
  const PresentRingEntry e = last();
  EXPECT_EQ(e.kind, kPresentNative43);  // widescreen is not engaged before the game starts
  EXPECT_EQ(e.width, 320);
  EXPECT_EQ(e.height, 240);
  EXPECT_EQ(e.present_width, 320);
  // The plain screen kind shows five bits shifted up: 31 is 0xF8.
  EXPECT_EQ(pixel(10, 10), 0xF80000u);
  EXPECT_EQ(pixel(318, 470), 0xF80000u);
  EXPECT_EQ(pixel(322, 10), 0x0000F8u);
  EXPECT_EQ(pixel(639, 479), 0x0000F8u);
}

// A 320 x 224 canonical frame with native-wide set in a 16:9 area (853 x 480
// logical units, the window the same size) is drawn 640 x 448, from x 106
// ((853 - 640) / 2) and y 16 ((480 - 448) / 2); without native-wide it fills
// the area.
TEST_F(PresentStep, ACanonicalFrameIsPillarboxedOnlyWithNativeWide) {
  SDL_SetWindowSize(sdl_window, 853, 480);
  g_video_aspect_num = 16;
  g_video_aspect_den = 9;
  g_logical_w = 853;
  SDL_RenderSetLogicalSize(sdl_renderer, 853, 480);
  g_video_aa = 0;
  gpu_write_gp1(0x08000001u);
  gpu_write_gp1(0x06C60260u);
  gpu_write_gp1(0x0703C010u);  // lines 16 to 240: 224 lines
  gpu_write_gp1(0x05000000u);
  gp0({0x0200F800u, 0x00000000u, (240u << 16) | 320u});  // green
  gpu_write_gp1(0x03000000u);
  g_ws_engaged = true;
  g_ws_native_wide = 1;
  host_present_frame();
  EXPECT_EQ(last().kind, kPresentCanonical);
  EXPECT_EQ(last().height, 224);
  EXPECT_EQ(pixel(105, 240), 0u);
  EXPECT_EQ(pixel(106, 240), 0x00F800u);
  EXPECT_EQ(pixel(745, 240), 0x00F800u);
  EXPECT_EQ(pixel(746, 240), 0u);
  EXPECT_EQ(pixel(400, 15), 0u);
  EXPECT_EQ(pixel(400, 16), 0x00F800u);
  EXPECT_EQ(pixel(400, 463), 0x00F800u);
  EXPECT_EQ(pixel(400, 464), 0u);
  g_ws_native_wide = 0;
  host_present_frame();
  EXPECT_EQ(pixel(0, 0), 0x00F800u);
  EXPECT_EQ(pixel(852, 479), 0x00F800u);
}

// The adaptive view follows the window's shape and the projection follows
// the aspect: 4:3 projects 4:3, a wider aspect native-wide or squashed.
TEST_F(PresentStep, AdaptiveAspectAndProjectionFollowTheWindow) {
  g_ws_adaptive_view = true;
  g_ws_adaptive_max_num = 16;
  g_ws_adaptive_max_den = 9;
  g_ws_engaged = true;
  g_ws_native_wide = 1;
  SDL_SetWindowSize(sdl_window, 2000, 1000);
  host_present_adaptive_aspect();
  EXPECT_EQ(g_video_aspect_num, 16);
  EXPECT_EQ(g_video_aspect_den, 9);
  EXPECT_EQ(g_logical_w, 853);  // 16 * 480 / 9
  EXPECT_EQ(g_ws_projection_mode, 2);
  psx_ws_set_native_wide(0);
  EXPECT_EQ(psx_ws_get_native_wide(), 0);
  EXPECT_EQ(g_ws_projection_mode, 1);
  SDL_SetWindowSize(sdl_window, 1000, 600);
  host_present_adaptive_aspect();
  EXPECT_EQ(g_video_aspect_num, 5);
  EXPECT_EQ(g_video_aspect_den, 3);
  EXPECT_EQ(g_logical_w, 800);
  SDL_SetWindowSize(sdl_window, 800, 600);
  host_present_adaptive_aspect();
  EXPECT_EQ(g_video_aspect_num, 4);
  EXPECT_EQ(g_video_aspect_den, 3);
  EXPECT_EQ(g_logical_w, 640);
  EXPECT_EQ(g_ws_projection_mode, 0);
}

// Start-up's software presentation fails with its own texts; the netplay
// hooks keep theirs.
TEST(PresentTexts, SoftwarePresentFailureLines) {
  struct Row {
    SwPresentFailure failure;
    int netplay;
    const char* line;
  };
  const Row rows[] = {
      {SW_PRESENT_NO_RENDERER, 0, "SDL_CreateRenderer failed: no driver\n"},
      {SW_PRESENT_NO_TEXTURE, 0, "SDL_CreateTexture failed: no driver\n"},
      {SW_PRESENT_NO_STAGING, 0, "failed to allocate 3x staging buffer\n"},
      {SW_PRESENT_NO_RENDERER, 1, "kestrom: netplay SW present: SDL_CreateRenderer failed: no driver\n"},
      {SW_PRESENT_NO_TEXTURE, 1, "kestrom: netplay SW present: SDL_CreateTexture failed: no driver\n"},
      {SW_PRESENT_NO_STAGING, 1, "kestrom: netplay SW present: staging alloc failed\n"},
      {SW_PRESENT_OK, 0, ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(sw_present_failure_line(row.failure, row.netplay, 3, "no driver"), row.line)
        << row.failure << " " << row.netplay;
}

// The controller hints reach SDL; the PS5 rumble switch beats an environment
// that turns it off.
TEST(PresentTexts, ControllerHints) {
  unsetenv("SDL_JOYSTICK_HIDAPI");
  unsetenv("SDL_JOYSTICK_RAWINPUT");
  unsetenv("SDL_JOYSTICK_HIDAPI_XBOX");
  setenv("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "0", 1);
  host_present_set_hints();
  const char* const expected[][2] = {{"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1"},
                                     {"SDL_JOYSTICK_HIDAPI", "1"},
                                     {"SDL_JOYSTICK_RAWINPUT", "0"},
                                     {"SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1"},
                                     {"SDL_JOYSTICK_HIDAPI_XBOX", "1"}};
  for (const auto& hint : expected) {
    const char* value = SDL_GetHint(hint[0]);
    ASSERT_NE(value, nullptr) << hint[0];
    EXPECT_STREQ(value, hint[1]) << hint[0];
  }
  unsetenv("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE");
}

}  // namespace
