// Background column streaming for native-wide: the widened hooks at
// native-wide offset 32 (16:10 over a 320-pixel display: E = 32 pixels,
// C = 2 columns), the identity above 384 pixels, the once-per-frame refill
// of the column ring from a synthetic tile map in guest RAM, the validation
// and the stage-init margin clears. Expected ring entries are worked out by
// hand from the layout below.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/ws_bg2d.h"
#include "gpu/ws_hud_tags.h"
#include "tests/gpu/ws_mode_fixture.h"

namespace {

// Guest layout of the synthetic background.
constexpr uint32_t kLayers = 0x80010000u, kRing = 0x80020000u, kStrideByte = 0x80030000u,
                   kLayerStride = 0x80030004u, kMap = 0x80040000u, kData = 0x80050000u;

uint8_t* ram(uint32_t addr) { return memory_get_ram_ptr() + (addr & 0x1FFFFFu); }
void put16(uint32_t addr, uint16_t v) { std::memcpy(ram(addr), &v, 2); }
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint16_t get16(uint32_t addr) {
  uint16_t v;
  std::memcpy(&v, ram(addr), 2);
  return v;
}
// Ring entry of layer 0 at ring row and column (64 columns).
uint16_t ring_at(int row, int col) { return get16(kRing + static_cast<uint32_t>(row * 64 + col) * 2); }

class Bg2dTest : public WsModeFixture {
 protected:
  void SetUp() override {
    WsModeFixture::SetUp();
    std::memset(memory_get_ram_ptr(), 0, 0x60000);
    std::memset(memory_get_scratchpad_ptr(), 0, 0x400);
    gpu_ws_bg2d_configure(kLayers, kRing, kStrideByte, kLayerStride, 64, 1, 84, 1500);
    gpu_ws_bg2d_set_parent_links(1);
    gpu_ws_krv8_set_freshfix(1);
    g_krv8_refill_frame = -1;
    g_bg2d_native_cols = 21;
  }
  void TearDown() override {
    gpu_ws_set_clear_reveal(0);
    gpu_ws_bg2d_configure(GAME_BG2D_LAYER_BASE, GAME_BG2D_RING_BASE, GAME_BG2D_MAP_SIZE_ADDR,
                          GAME_BG2D_LAYER_STRIDE_ADDR, GAME_BG2D_RING_COLS, GAME_BG2D_LAYER_COUNT,
                          GAME_BG2D_LAYER_STRUCT_STRIDE, GAME_BG2D_PACKET_CAP);
    WsModeFixture::TearDown();
  }

  // Layer 0 scrolled to (8, 0) over map blocks 0..3; block row 0 uses tile
  // block 2, row 1 block 5; each tile entry is block * 0x1000 + row * 0x10 +
  // column. The ring starts filled with 0xAAAA.
  static void build_map() {
    put16(kLayers + 10, 8);
    put16(kLayers + 14, 0);
    *ram(kLayers + 77) = 0;
    *ram(kLayers + 78) = 3;
    *ram(kLayers + 82) = 0x80;  // no parent
    *ram(kStrideByte) = 4;
    put16(kLayerStride, 0);
    *ram(kMap + 0) = 2;
    *ram(kMap + 4) = 5;
    put32(memory_get_scratchpad_ptr() + 4, kMap);
    put32(memory_get_scratchpad_ptr() + 8, kData);
    for (uint32_t block : {2u, 5u})
      for (uint32_t row = 0; row < 16; ++row)
        for (uint32_t col = 0; col < 16; ++col)
          put16(kData + block * 512 + row * 32 + col * 2,
                static_cast<uint16_t>(block * 0x1000 + row * 0x10 + col));
    for (uint32_t i = 0; i < 32 * 64; ++i) put16(kRing + i * 2, 0xAAAA);
  }
};

TEST_F(Bg2dTest, HooksWidenByWholeColumnsAtOffset32) {
  wide(16, 10, 2);
  ASSERT_EQ(ws_nw_offset(), 32);
  EXPECT_EQ(psx_ws_bg2d_startx(100), 68);
  EXPECT_EQ(psx_ws_bg2d_stream_left(100), 68);
  EXPECT_EQ(psx_ws_bg2d_stream_right(100), 132);
  EXPECT_EQ(psx_ws_bg2d_cols(21), 25);
  EXPECT_EQ(g_bg2d_native_cols, 21);
  EXPECT_EQ(psx_ws_bg2d_startcol(1, 63), 63);
  EXPECT_EQ(psx_ws_bg2d_startcol(5, 63), 3);
  EXPECT_EQ(psx_ws_bg2d_undercap(1499, 10), 1);
  EXPECT_EQ(psx_ws_bg2d_undercap(1500, 10), 0);
  EXPECT_EQ(psx_ws_krv8_bg_startx(100), 68);
  EXPECT_EQ(psx_ws_krv8_bg_cols(21), 25);
  EXPECT_EQ(psx_ws_krv8_bg_startcol(1), 63);
  EXPECT_EQ(psx_ws_krv8_bg_undercap(1200), 1);
  EXPECT_EQ(psx_ws_krv8_bg_bufbase(0x801234u), 0x801234u);
}

TEST_F(Bg2dTest, HooksAreTheIdentityAbove384PixelsAndWhenNotWidened) {
  wide(16, 10, 2);
  gpu_write_gp1(0x08000002);  // 512 pixels
  ASSERT_GT(ws_disp_w(), 384);
  EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
  EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
  EXPECT_EQ(psx_ws_bg2d_startcol(70, 63), 6);
  EXPECT_EQ(psx_ws_krv8_bg_undercap(999), 1);
  EXPECT_EQ(psx_ws_krv8_bg_undercap(1000), 0);
  gpu_write_gp1(0x08000001);
  gpu_ws_configure(16, 10, 0, 0, 1);  // squash: not native-wide
  EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
  EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100);
  EXPECT_EQ(psx_ws_bg2d_undercap(1200, 1000), 0);
}

// Columns j = -2 .. 3 + 2 - 1 of layer 0 at scroll (8, 0): world x -24 and
// -8 are void (ring columns (0 + j) & 63 = 62, 63, zeroed, not counted);
// x 8, 24, 40, 56, 72 fill ring columns 0..4. Row r = max(0 - 16, 0) = 0, so
// 17 rows from ring row 0: tile rows 0..15 of block 2, then row 0 of block 5.
TEST_F(Bg2dTest, RefillWritesTheRingFromTheTileMapOncePerFrame) {
  build_map();
  wide(16, 10, 2);
  s_frame_count = 2000;
  EXPECT_EQ(psx_ws_bg2d_cols(3), 7);
  EXPECT_EQ(gpu_ws_krv8_refill_cols(), 5);
  for (int c = 0; c < 5; ++c) {
    for (int row = 0; row < 16; ++row)
      EXPECT_EQ(ring_at(row, c), 0x2000 + row * 0x10 + c) << row << " " << c;
    EXPECT_EQ(ring_at(16, c), 0x5000 + c) << c;
    EXPECT_EQ(ring_at(17, c), 0xAAAA) << c;
  }
  for (int c : {62, 63}) {
    for (int row = 0; row < 17; ++row) EXPECT_EQ(ring_at(row, c), 0) << row << " " << c;
    EXPECT_EQ(ring_at(17, c), 0xAAAA);
  }
  EXPECT_EQ(ring_at(0, 5), 0xAAAA);
  EXPECT_EQ(ring_at(0, 61), 0xAAAA);
  // The native columns 0..2 agree with the map: 3 x 17 entries.
  int mismatches = -1;
  EXPECT_EQ(gpu_ws_krv8_validate(&mismatches), 51);
  EXPECT_EQ(mismatches, 0);
  put16(kRing + (3 * 64 + 1) * 2, 0x1234);
  EXPECT_EQ(gpu_ws_krv8_validate(&mismatches), 51);
  EXPECT_EQ(mismatches, 1);
  // Not again in the same frame; again in the next one.
  psx_ws_bg2d_startcol(0, 63);
  EXPECT_EQ(ring_at(3, 1), 0x1234);
  s_frame_count = 2001;
  psx_ws_krv8_bg_startcol(0);
  EXPECT_EQ(ring_at(3, 1), 0x2031);
}

TEST_F(Bg2dTest, RefillAddsTheParentScrollAndStopsWithoutTheSwitch) {
  build_map();
  // Layer 1 is the parent of layer 0 and adds (16, 0): world x starts at 24.
  gpu_ws_bg2d_configure(kLayers, kRing, kStrideByte, kLayerStride, 64, 2, 84, 1500);
  *ram(kLayers + 82) = 1;
  put16(kLayers + 84 + 10, 16);
  *ram(kLayers + 84 + 78) = 3;
  *ram(kLayers + 84 + 82) = 0x80;
  put16(kLayerStride, 0x100);  // layer 1's blocks live at map + 0x100: all block 0
  wide(16, 10, 2);
  s_frame_count = 3000;
  g_bg2d_native_cols = 3;
  psx_ws_krv8_bg_refill_all();
  // Layer 0 at 24, j = -2 .. 4: x -8 is void at ring column (24 / 16 - 2) & 63
  // = 63; x 8 .. 88 fill ring columns 0 .. 5.
  EXPECT_EQ(ring_at(0, 0), 0x2000);
  EXPECT_EQ(ring_at(0, 5), 0x2005);
  EXPECT_EQ(ring_at(0, 6), 0xAAAA);
  EXPECT_EQ(ring_at(0, 63), 0);
  EXPECT_EQ(ring_at(0, 62), 0xAAAA);
  // Both layers count their six non-void columns (layer 1 at 16: x -16
  // void, 0 .. 80 filled).
  EXPECT_EQ(gpu_ws_krv8_refill_cols(), 12);
  gpu_ws_krv8_set_freshfix(0);
  put16(kRing, 0x7777);
  psx_ws_krv8_bg_refill_all();
  EXPECT_EQ(ring_at(0, 0), 0x7777);
  EXPECT_EQ(gpu_ws_krv8_freshfix_get(), 0);
}

TEST_F(Bg2dTest, StageInitClearsTheMarginsOfRememberedFramebuffersOncePerFrame) {
  wide(16, 10, 2);
  gpu_ws_set_clear_reveal(1);
  // Start-up synchronised the software wide target for base 0: 384 wide.
  ASSERT_EQ(sw_wide_width(), 384);
  gr_draw_flat_rect(0, 0, 320, 4, 0x7FFF);  // full width: white margins
  uint32_t row[384];
  ASSERT_EQ(gr_render_wide_display(row, sizeof row, 0, 0, 1), 384);
  ASSERT_EQ(row[0], 0xFFFFFFFFu);
  s_frame_count = 4000;
  const int generation = g_krv8_void_generation;
  psx_ws_krv8_bg_stage_init();
  psx_ws_krv8_bg_stage_init();
  EXPECT_EQ(g_krv8_void_generation, generation + 1);
  gr_render_wide_display(row, sizeof row, 0, 0, 1);
  EXPECT_EQ(row[0], 0xFF000000u);
  EXPECT_EQ(row[31], 0xFF000000u);
  EXPECT_EQ(row[32], 0xFFFFFFFFu);
  EXPECT_EQ(row[351], 0xFFFFFFFFu);
  EXPECT_EQ(row[352], 0xFF000000u);
  s_frame_count = 4001;
  psx_ws_krv8_bg_stage_init();
  EXPECT_EQ(g_krv8_void_generation, generation + 2);
}

}  // namespace
