// Display geometry and displayed pixels: the display-info table for every
// mode (NTSC/PAL, interlaced or not, 15- or 24-bit) worked out by hand from
// the visible-scanline rules, the width rule, 15-bit pixels with and without
// a colour table, 24-bit pixels and rows read as bytes of the VRAM row, and
// the 24-bit upload bound and picture hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"

namespace {

void gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    gpu_set_gp0_source(0x1F801810u);
    gpu_write_gp0(w);
  }
}

// GP1 08 word: hres1, vres, video mode, depth.
uint32_t mode_word(uint32_t hres1_code, bool interlaced, bool pal, bool depth24) {
  return 0x08000000u | hres1_code | (interlaced ? 4u : 0) | (pal ? 8u : 0) | (depth24 ? 16u : 0);
}

void set_vertical(uint32_t y1, uint32_t y2) { gpu_write_gp1(0x07000000u | y1 | y2 << 10); }

class GpuDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PSX_SCREEN");
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gpu_set_screen_kind(0);
  }
  void TearDown() override {
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(0);
  }
};

struct GeometryCase {
  const char* what;
  bool pal, interlaced, depth24;
  uint32_t y1, y2;
  uint32_t lines, height, blank_top, cut_top;
  int32_t centre;
};

// NTSC: visible 16-256, frame 240/480, centre constant 272.
// PAL: visible 20-308, frame 288/576, centre constant 326.
const GeometryCase kGeometry[] = {
    // NTSC, 15-bit.
    {"ntsc full", false, false, false, 16, 256, 240, 240, 0, 0, 0},
    {"ntsc clipped top", false, false, false, 10, 250, 234, 234, 0, 0, -3},
    {"ntsc centre truncates toward zero", false, false, false, 16, 255, 239, 239, 0, 0, 0},
    {"ntsc centre -1.5", false, false, false, 16, 253, 237, 237, 0, 0, -1},
    {"ntsc middle", false, false, false, 40, 200, 160, 160, 0, 0, -16},
    {"ntsc past the last line", false, false, false, 16, 300, 240, 240, 0, 0, 0},
    {"ntsc empty range", false, false, false, 300, 100, 240, 240, 0, 0, 0},
    {"ntsc above the first line", false, false, false, 5, 10, 0, 0, 0, 0, 0},
    {"ntsc below the last line", false, false, false, 270, 300, 0, 0, 0, 0, 0},
    // NTSC, 15-bit, interlaced: doubled.
    {"ntsc interlaced full", false, true, false, 16, 256, 480, 480, 0, 0, 0},
    {"ntsc interlaced centre", false, true, false, 16, 253, 474, 474, 0, 0, -2},
    {"ntsc interlaced empty range", false, true, false, 256, 16, 480, 480, 0, 0, 0},
    // PAL, 15-bit.
    {"pal full", true, false, false, 20, 308, 288, 288, 0, 0, 1},
    {"pal wider than visible", true, false, false, 0, 400, 288, 288, 0, 0, 1},
    {"pal empty range keeps 240", true, false, false, 100, 100, 240, 240, 0, 0, 0},
    {"pal interlaced capped at 512", true, true, false, 20, 308, 512, 512, 0, 0, 2},
    // NTSC, 24-bit: the output frame keeps its height.
    {"ntsc24 clipped top", false, false, true, 10, 250, 234, 240, 0, 6, -3},
    {"ntsc24 middle", false, false, true, 40, 200, 160, 240, 24, 0, -16},
    {"ntsc24 bottom", false, false, true, 200, 256, 56, 240, 184, 0, 92},
    {"ntsc24 picture empty", false, false, true, 5, 10, 0, 240, 0, 0, 0},
    {"ntsc24 empty range", false, false, true, 300, 100, 240, 240, 0, 0, 0},
    {"ntsc24 interlaced clipped top", false, true, true, 10, 250, 468, 480, 0, 12, -6},
    {"ntsc24 interlaced middle", false, true, true, 40, 200, 320, 480, 48, 0, -32},
    {"ntsc24 interlaced picture empty", false, true, true, 270, 300, 0, 480, 0, 0, 0},
    // PAL, 24-bit.
    {"pal24 full", true, false, true, 20, 308, 288, 288, 0, 0, 1},
    {"pal24 top cut", true, false, true, 0, 100, 80, 288, 0, 20, -103},
    {"pal24 last lines", true, false, true, 300, 308, 8, 288, 280, 0, 141},
    {"pal24 picture empty", true, false, true, 310, 320, 0, 288, 0, 0, 0},
    {"pal24 interlaced last lines", true, true, true, 300, 308, 16, 576, 560, 0, 282},
    {"pal24 interlaced top cut", true, true, true, 0, 100, 160, 576, 0, 40, -206},
};

TEST_F(GpuDisplayTest, DisplayInfoPerMode) {
  for (const GeometryCase& c : kGeometry) {
    gpu_write_gp1(mode_word(1, c.interlaced, c.pal, c.depth24));
    set_vertical(c.y1, c.y2);
    gpu_write_gp1(0x05000000u | 64u | 32u << 10);  // display start (64, 32)
    gpu_write_gp1(0x03000000u);                    // display on
    GpuDisplayInfo info;
    const int32_t ret = gpu_get_display_info(&info);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(info.lines, c.lines);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.blank_top, c.blank_top);
    EXPECT_EQ(info.cut_top, c.cut_top);
    EXPECT_EQ(info.center_offset, c.centre);
    EXPECT_EQ(ret, c.centre);
    EXPECT_EQ(info.x, 64u);
    EXPECT_EQ(info.y, 32u);
    EXPECT_EQ(info.width, 320u);
    EXPECT_EQ(info.is_24bit, c.depth24 ? 1u : 0u);
    EXPECT_EQ(info.display_disabled, 0u);
  }
}

TEST_F(GpuDisplayTest, DisabledDisplayIsReported) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  EXPECT_EQ(info.display_disabled, 1u);  // off after reset
  EXPECT_EQ(info.lines, 240u);           // reset range 16-256
}

struct WidthCase {
  uint32_t x1, x2, hres1_code, hres2_flag;
  uint32_t width, uncapped;
};

// (x2 - x1) / divider + 2, rounded down to 4; nominal width for an empty range.
const WidthCase kWidths[] = {
    {0x200, 0xC00, 0, 0, 256, 256},  // 2560 / 10 + 2 = 258
    {0x200, 0xC00, 1, 0, 320, 320},  // 2560 / 8 + 2 = 322
    {0x200, 0xC00, 2, 0, 512, 512},  // 2560 / 5 + 2 = 514
    {0x200, 0xC00, 3, 0, 640, 640},  // 2560 / 4 + 2 = 642
    {0x200, 0xC00, 0, 1, 364, 364},  // 2560 / 7 + 2 = 367
    {0x260, 0xC60, 1, 0, 320, 320},
    {0x200, 0x203, 0, 0, 4, 4},      // less than one step: 4, not 0
    {0x000, 0xFFF, 3, 0, 640, 1024}, // 4095 / 4 + 2 = 1025
    {0xC00, 0x200, 1, 0, 320, 320},  // empty: nominal
    {0x500, 0x500, 0, 1, 368, 368},
    {0x500, 0x100, 2, 0, 512, 512},
};

TEST_F(GpuDisplayTest, WidthRule) {
  for (const WidthCase& c : kWidths) {
    gpu_write_gp1(0x06000000u | c.x1 | c.x2 << 12);
    gpu_write_gp1(0x08000000u | c.hres1_code | c.hres2_flag << 6);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    EXPECT_EQ(info.width, c.width) << std::hex << c.x1 << "-" << c.x2;
    EXPECT_EQ(gpu_display_width(), c.width);
    EXPECT_EQ(gpu_display_width_uncapped(), c.uncapped);
  }
}

// ---- 15-bit pixels ----------------------------------------------------------

GpuDisplayInfo current_info() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info;
}

TEST_F(GpuDisplayTest, FifteenBitPixelsWithoutColourTable) {
  gpu_write_gp1(0x05000000u | 1020u | 510u << 10);
  vram[510 * 1024 + 1020] = 0x7FFF;
  vram[510 * 1024 + 1021] = 0x801F;  // mask bit ignored
  vram[1 * 1024 + 1] = 0x03E0;       // (1020 + 5) & 1023, (510 + 3) & 511
  vram[511 * 1024 + 1023] = 0x7C00 | 0x0421;
  const GpuDisplayInfo info = current_info();
  uint8_t r, g, b;
  gpu_display_pixel_rgb(&info, 0, 0, &r, &g, &b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{248, 248, 248}));  // c << 3, low bits 0
  EXPECT_EQ(gpu_display_pixel_argb(&info, 1, 0), 0xFFF80000u);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 5, 3), 0xFF00F800u);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 3, 1), 0xFF0808F8u);
}

TEST_F(GpuDisplayTest, ScreenKindSelectsTheColourTable) {
  vram[0] = 0x0000;
  vram[1] = 0x7FFF;
  const GpuDisplayInfo info = current_info();
  gpu_set_screen_kind(1);  // crt: black 13, white 246
  EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF0D0D0Du);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 1, 0), 0xFFF6F6F6u);
  gpu_set_screen_kind(3);  // trinitron: 7 and 249
  EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF070707u);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 1, 0), 0xFFF9F9F9u);
  gpu_set_screen_kind(7);  // out of range: raw
  EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF000000u);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 1, 0), 0xFFF8F8F8u);
}

TEST_F(GpuDisplayTest, ScreenEnvironmentOverridesAtRebuild) {
  vram[0] = 0x0000;
  const GpuDisplayInfo info = current_info();
  setenv("PSX_SCREEN", "composite", 1);
  gpu_set_screen_kind(1);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF1D1D1Du);  // composite black 29
  setenv("PSX_SCREEN", "Composite", 1);                           // not a name: the configured crt
  gpu_set_screen_kind(2);
  gpu_set_screen_kind(1);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF0D0D0Du);
  setenv("PSX_SCREEN", "raw", 1);  // names the plain expansion over a configured crt
  gpu_set_screen_kind(2);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF000000u);
}

// ---- 24-bit pixels and rows --------------------------------------------------

// Fills row y with bytes b(k) = (k * 7 + 3) & 0xFF in memory order.
uint8_t row_byte_value(uint32_t k) { return (uint8_t)(k * 7 + 3); }
void fill_row_bytes(uint32_t y) {
  for (uint32_t i = 0; i < 1024; i++)
    vram[y * 1024 + i] = (uint16_t)(row_byte_value(2 * i) | row_byte_value(2 * i + 1) << 8);
}
uint32_t argb_at(uint32_t o) {
  return 0xFF000000u | (uint32_t)row_byte_value(o) << 16 | (uint32_t)row_byte_value(o + 1) << 8 | row_byte_value(o + 2);
}

TEST_F(GpuDisplayTest, TwentyFourBitPixelsAreRowBytes) {
  gpu_write_gp1(mode_word(1, false, false, true));
  gpu_write_gp1(0x05000000u | 1u | 10u << 10);  // start x 1: byte 2
  fill_row_bytes(12);
  const GpuDisplayInfo info = current_info();
  uint8_t r, g, b;
  gpu_display_pixel_rgb(&info, 4, 2, &r, &g, &b);  // o = 2 + 12 = 14
  EXPECT_EQ(r, row_byte_value(14));
  EXPECT_EQ(g, row_byte_value(15));
  EXPECT_EQ(b, row_byte_value(16));
  EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 2), argb_at(2));
  // Pixel 681 ends on byte 2047 (2 + 2043 = 2045..2047)... from x 1 it is
  // pixel 681: o = 2 + 2043 = 2045, last byte 2047; pixel 682 would need 2050.
  EXPECT_EQ(gpu_display_pixel_argb(&info, 681, 2), argb_at(2045));
  EXPECT_EQ(gpu_display_pixel_argb(&info, 682, 2), 0xFF000000u);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 0x7FFFFFFF, 2), 0xFF000000u);  // no wrap of 3 x
}

TEST_F(GpuDisplayTest, TwentyFourBitRows) {
  gpu_write_gp1(mode_word(1, false, false, true));
  fill_row_bytes(5);
  gpu_write_gp1(0x05000000u | 1000u | 5u << 10);
  GpuDisplayInfo info = current_info();
  // From x 1000 (byte 2000): (2045 - 2000) / 3 + 1 = 16 whole pixels.
  std::vector<uint32_t> row(20, 0x12345678u);
  gpu_depth24_present_row(&info, 0, row.data(), 20);
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(row[i], argb_at(2000 + 3 * i)) << i;
  for (uint32_t i = 16; i < 20; i++) EXPECT_EQ(row[i], 0xFF000000u) << i;
  for (uint32_t i = 0; i < 20; i++) EXPECT_EQ(row[i], gpu_display_pixel_argb(&info, i, 0)) << i;
  // Row 512 wraps to row 0 of VRAM... row index 507 from y 5 is VRAM row 0.
  std::vector<uint32_t> wrapped(4);
  vram[0] = 0x2211;
  vram[500] = 0x4433;
  gpu_write_gp1(0x05000000u | 0u | 5u << 10);
  info = current_info();
  gpu_depth24_present_row(&info, 507, wrapped.data(), 1);
  EXPECT_EQ(wrapped[0], 0xFF112200u | (vram[1] & 0xFF));
  // A display starting at x 1023 has no whole pixel: opaque black.
  gpu_write_gp1(0x05000000u | 1023u | 5u << 10);
  info = current_info();
  std::vector<uint32_t> black(8, 0);
  gpu_depth24_present_row(&info, 0, black.data(), 8);
  EXPECT_EQ(black, std::vector<uint32_t>(8, 0xFF000000u));
}

TEST_F(GpuDisplayTest, UploadLimitAndPictureHold) {
  EXPECT_EQ(gpu_display_is_depth24(), 0u);
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 320u);  // 15-bit: everything
  gpu_write_gp1(mode_word(1, false, false, true));
  EXPECT_EQ(gpu_display_is_depth24(), 1u);
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 0u);  // nothing uploaded yet
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 0), 0u);
  // A 256 x 1 upload at x 0 covers columns 0-255: 2 x 256 / 3 = 170 pixels.
  gp0({0xA0000000, 0x00000000, 0x00010100});
  for (int i = 0; i < 128; i++) gp0({0});
  EXPECT_EQ(s_d24_upload_x1, 256u);
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 170u);
  EXPECT_EQ(gpu_depth24_rgb_limit(100, 320), 104u);  // 2 x 156 / 3
  EXPECT_EQ(gpu_depth24_rgb_limit(100, 50), 50u);
  EXPECT_EQ(gpu_depth24_rgb_limit(1024 + 100, 320), 104u);  // x taken & 0x3FF
  EXPECT_EQ(gpu_depth24_rgb_limit(256, 320), 0u);
  gpu_depth24_upload_span_reset();
  EXPECT_EQ(s_d24_upload_x1, 0u);

  // A new picture height holds the picture three frames.
  set_vertical(16, 256);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
  set_vertical(16, 200);
  EXPECT_EQ(s_d24_present_hold, 3);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
  set_vertical(16, 256);
  EXPECT_EQ(s_d24_present_hold, 3);
  gpu_depth24_on_savestate_loaded();
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
}

}  // namespace
