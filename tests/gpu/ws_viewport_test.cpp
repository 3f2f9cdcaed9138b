// Split-screen detection, the local viewport layout and the draw-area bounds
// widened for a wide target. Expected values are worked out by hand: 16:10
// on a 320-pixel display gives a native-wide offset of 32.
#include <gtest/gtest.h>

#include "gpu/gpu_diag.h"
#include "gpu/ws_viewport.h"
#include "tests/gpu/ws_hud_fixture.h"

namespace {

class WsViewport : public WsHudFixture {
 protected:
  void TearDown() override {
    gpu_ws_set_netplay_local_viewport(0, 0);
    split_trace_reset();
    WsHudFixture::TearDown();
  }
  static void ages(uint8_t left, uint8_t right) {
    split_recent_left_age = left;
    split_recent_right_age = right;
  }
};

TEST_F(WsViewport, SplitCountsWhileBothHalvesWereSeenWithinEightFrames) {
  struct Row {
    uint8_t left, right;
    int split;
  } rows[] = {{0, 0, 1}, {8, 8, 1}, {9, 0, 0}, {0, 9, 0}, {255, 255, 0}};
  for (const Row& r : rows) {
    ages(r.left, r.right);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), r.split) << (int)r.left << "/" << (int)r.right;
    int split = -1, left = -1, right = -1;
    gpu_vertical_split_debug(&split, &left, &right);
    EXPECT_EQ(split, r.split);
    EXPECT_EQ(left, r.left);
    EXPECT_EQ(right, r.right);
  }
  gpu_vertical_split_debug(nullptr, nullptr, nullptr);
}

// Draw areas over the left and the right half of a 640-pixel display make a
// split screen at the next frame's roll; it lasts while both halves were seen
// within the last eight frames.
TEST_F(WsViewport, DrawAreasOverBothHalvesMakeASplitScreen) {
  gpu_write_gp1(0x08000003);  // 640 pixels
  split_trace_reset();
  auto draw_area = [](uint32_t left, uint32_t right) {
    gp0_word(0xE3000000 | left);
    gp0_word(0xE4000000 | (239u << 10) | right);
  };
  draw_area(0, 319);
  draw_area(320, 639);
  EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);  // not before the frame ends
  split_trace_roll();
  EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);
  for (int frame = 1; frame <= 9; frame++) {
    draw_area(0, 319);  // only the left half from now on
    split_trace_roll();
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), frame <= 8 ? 1 : 0) << frame;
  }
}

TEST_F(WsViewport, FitWidensOneHalfToTheTargetAspect) {
  struct Row {
    int32_t width, lines;
    int num, den;
    int ok;
    int32_t half, total, margin, extra;
  } rows[] = {
      {640, 240, 16, 10, 1, 320, 384, 32, 64},  // wide 384
      {640, 240, 16, 9, 1, 320, 426, 53, 107},  // wide 427
      {640, 240, 4, 3, 1, 320, 320, 0, 0},      // no wider than the half
      {639, 240, 16, 10, 0, 0, 0, 0, 0},        // odd width
      {1, 240, 16, 10, 0, 0, 0, 0, 0},
      {640, 0, 16, 10, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    WsViewportFit fit{};
    ASSERT_EQ(ws_local_viewport_fit(r.width, r.lines, r.num, r.den, &fit), r.ok) << r.width;
    if (!r.ok) continue;
    EXPECT_EQ(fit.half, r.half);
    EXPECT_EQ(fit.total, r.total);
    EXPECT_EQ(fit.margin, r.margin);
    EXPECT_EQ(fit.extra, r.extra);
  }
}

TEST_F(WsViewport, LocalViewportOfA640PixelSplitScreen) {
  gpu_write_gp1(0x08000003);  // 640 pixels
  wide_16_10(2);
  ages(3, 5);
  int32_t x = -1, half = -1, total = -1, margin = -1;
  EXPECT_EQ(ws_local_viewport_layout(&x, &half, &total, &margin), 0);  // the netplay switch is off
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);

  gpu_ws_set_netplay_local_viewport(1, 1);
  ASSERT_EQ(ws_local_viewport_layout(&x, &half, &total, &margin), 1);
  EXPECT_EQ(x, 320);  // the right half
  EXPECT_EQ(half, 320);
  EXPECT_EQ(total, 384);
  EXPECT_EQ(margin, 32);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 384);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 320);
  EXPECT_EQ(ws_disp_x(), 320);
  EXPECT_EQ(ws_view_width(&x), 320);
  EXPECT_EQ(x, 320);
  // The draw area 0..319 lies in the left half only.
  EXPECT_EQ(ws_local_viewport_draw_target(&x), 0);
  gp0_word(0xE3000000 | 320u);
  gp0_word(0xE4000000 | (239u << 10) | 639u);
  ASSERT_EQ(ws_local_viewport_draw_target(&x), 1);
  EXPECT_EQ(x, 320);

  ages(9, 0);  // no recent split
  EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ws_disp_x(), 0);
  ages(0, 0);
  gpu_ws_configure(4, 3, 0, 0, 2);  // 4:3: nothing is wider
  EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 0);
  wide_16_10(1);  // squash mode has no local viewport
  EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
  wide_16_10(2);
  gpu_write_gp1(0x08000013);  // a 24-bit display neither
  EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(WsViewport, DrawAreaWidensByTheOffsetOnANativeWideTarget) {
  struct Row {
    int mode, num, den;
    int32_t left, right;
  } rows[] = {
      {2, 16, 10, -32, 351}, {2, 16, 9, -53, 372},  // W 320: offsets 32 and 53
      {1, 16, 10, 0, 319},   {2, 4, 3, 0, 319},    {0, 16, 10, 0, 319},
  };
  for (const Row& r : rows) {
    gpu_ws_configure(r.num, r.den, 0, 0, r.mode);
    int32_t left = 1, right = 1;
    draw_area_host_x_bounds(&left, &right);
    EXPECT_EQ(left, r.left) << r.mode << " " << r.num << ":" << r.den;
    EXPECT_EQ(right, r.right) << r.mode << " " << r.num << ":" << r.den;
  }
  // A narrower draw area keeps its right edge when that reaches further.
  wide_16_10(2);
  gp0_word(0xE4000000 | (239u << 10) | 400u);
  int32_t left = 0, right = 0;
  draw_area_host_x_bounds(&left, &right);
  EXPECT_EQ(left, -32);
  EXPECT_EQ(right, 400);
}

TEST_F(WsViewport, TrianglesInTheMarginAreInsideOnlyWhenWide) {
  const int32_t margin_xs[3] = {-30, -5, -20}, margin_ys[3] = {10, 10, 40};
  const int32_t above_xs[3] = {10, 50, 30}, above_ys[3] = {-30, -30, -1};
  const int32_t right_xs[3] = {340, 351, 345}, right_ys[3] = {0, 0, 239};
  EXPECT_EQ(draw_area_out_bbox(margin_xs, margin_ys), 1);
  EXPECT_EQ(draw_area_out_bbox(right_xs, right_ys), 1);
  wide_16_10(2);
  EXPECT_EQ(draw_area_out_bbox(margin_xs, margin_ys), 0);
  EXPECT_EQ(draw_area_out_bbox(right_xs, right_ys), 0);
  EXPECT_EQ(draw_area_out_bbox(above_xs, above_ys), 1);
  const int32_t past_xs[3] = {352, 360, 400}, past_ys[3] = {0, 10, 20};
  EXPECT_EQ(draw_area_out_bbox(past_xs, past_ys), 1);
}

}  // namespace
