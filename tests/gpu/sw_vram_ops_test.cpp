// Fills, copies, transfers and the display read-out: wrap-around, overlap
// semantics and conversion values, all worked out by hand.
#include <numeric>

#include "tests/gpu/sw_fixture.h"

namespace {

// The draw area 100..200 holds no pixel of the fill, and both mask settings are on, so a fill that
// obeyed either would miss pixels or gain bit 15.
TEST_F(SwTest, FillWrapsAndIgnoresDrawAreaAndMask) {
  sw_set_draw_area(100, 100, 200, 200);
  sw_set_mask_bits(1, 1);
  px(1021, 511) = 0x8000;  // a masked pixel inside the fill is overwritten
  sw_fill_rect(1020, 510, 8, 4, 0x1234);
  const int cols[8] = {1020, 1021, 1022, 1023, 0, 1, 2, 3};
  const int rows[4] = {510, 511, 0, 1};
  for (int r : rows)
    for (int c : cols) EXPECT_EQ(px(c, r), 0x1234) << c << "," << r;  // colour exactly, no bit 15
  // 8 x 4 pixels. The preset pixel at (1021, 511) lies inside the rectangle, so it adds nothing to
  // the count, and a larger number means a write outside the wrapped area.
  EXPECT_EQ(changed(), 32u);
}

TEST_F(SwTest, FillTable) {
  struct Case {
    int x, y, w, h;
    size_t pixels;
    int probe_x, probe_y;  // a pixel that must hold the colour
  } cases[] = {
      {-4, -1, 2, 1, 2, 1020, 511},  // x & 1023, y & 511
      {5, 5, 0, 3, 0, 0, 0},
      {5, 5, 3, -1, 0, 0, 0},
      {1030, 520, 1, 1, 1, 6, 8},                   // 1030 & 1023, 520 & 511
      {0, 0, 1 << 30, 1 << 30, 1024 * 512, 1023, 511},  // huge: the whole VRAM, once
  };
  for (const auto& c : cases) {
    // Each case starts from zeroed VRAM, because changed() would otherwise still count the pixels
    // of the case before.
    std::fill_n(vram(), kVramPixelCount, uint16_t{0});
    sw_fill_rect(c.x, c.y, c.w, c.h, 0x8421);  // bit 15 is stored as given
    EXPECT_EQ(changed(), c.pixels) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    // Empty rectangles have no pixel to probe; their probe coordinates are only placeholders.
    if (c.pixels) {
      EXPECT_EQ(px(c.probe_x, c.probe_y), 0x8421);
    }
  }
  EXPECT_TRUE(guards_intact());
}

class SwCopyTest : public SwTest {
 protected:
  void SetUp() override {
    SwTest::SetUp();
    // Seeds an 8 x 8 block in which each pixel has its own nonzero value, so a misplaced copy is
    // recognisable: (3, 2) holds 0x100 + 32 + 3 = 0x123. Bit 15 stays clear, so any bit 15 found
    // later was put there by the test or the copy.
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) px(x, y) = static_cast<uint16_t>(0x100 + y * 16 + x);
  }
  // The seeded value, computed again rather than read back, so it still holds after the copy has
  // overwritten the pixel. The formula must match SetUp, and only x and y from 0 to 7 were seeded.
  uint16_t orig(int x, int y) { return static_cast<uint16_t>(0x100 + y * 16 + x); }
};

TEST_F(SwCopyTest, RowIsReadBeforeWritten) {
  // (0,0) -> (1,0), 4 x 1: former pixels 0-3 land at 1-4, no smearing.
  sw_copy_rect(0, 0, 1, 0, 4, 1);
  const uint16_t expected[5] = {orig(0, 0), orig(0, 0), orig(1, 0), orig(2, 0), orig(3, 0)};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(px(x, 0), expected[x]) << x;
  // Column 5 is the first one past the destination, so it shows that the copy stopped after four
  // pixels.
  EXPECT_EQ(px(5, 0), orig(5, 0));
}

TEST_F(SwCopyTest, LaterRowsReadRowsAlreadyWritten) {
  // (0,0) -> (0,1), 1 x 4: the first pixel repeats down the column.
  sw_copy_rect(0, 0, 0, 1, 1, 4);
  // Rows go top down: row 1 takes row 0, then row 2 takes the row 1 just written, and so on to row
  // 4.
  for (int y = 0; y <= 4; ++y) EXPECT_EQ(px(0, y), orig(0, 0)) << y;
  EXPECT_EQ(px(0, 5), orig(0, 5));
  EXPECT_EQ(px(1, 1), orig(1, 1));
}

TEST_F(SwCopyTest, CopyUpwardDoesNotRepeat) {
  // (0,1) -> (0,0), 1 x 4: each row reads an untouched row.
  sw_copy_rect(0, 1, 0, 0, 1, 4);
  // Row 0 takes row 1 before row 1 itself is replaced by row 2. The last step fills row 3 from row
  // 4, which the copy never writes.
  for (int y = 0; y < 4; ++y) EXPECT_EQ(px(0, y), orig(0, y + 1)) << y;
}

TEST_F(SwCopyTest, MaskCheckSkipsAndMaskSetMarks) {
  px(20, 0) = 0x8000 | 0x0055;
  // The first argument forces bit 15 on written pixels, the second protects pixels that already
  // have it. Here only the protection is on, so (20, 0) is skipped while its neighbour (21, 0) is
  // written without bit 15.
  sw_set_mask_bits(0, 1);
  sw_set_draw_area(500, 500, 500, 500);  // the draw area does not apply
  sw_copy_rect(0, 0, 20, 0, 2, 1);
  EXPECT_EQ(px(20, 0), 0x8000 | 0x0055);
  EXPECT_EQ(px(21, 0), orig(1, 0));
  sw_set_mask_bits(1, 0);
  sw_copy_rect(0, 0, 30, 0, 2, 1);
  EXPECT_EQ(px(30, 0), 0x8000 | orig(0, 0));
  EXPECT_EQ(px(31, 0), 0x8000 | orig(1, 0));
}

TEST_F(SwCopyTest, SourceBit15IsKept) {
  px(2, 2) = 0x8000 | 0x0042;
  // This test never turns on the forced mask bit, so bit 15 at the destination can only have come
  // from the source pixel.
  sw_copy_rect(2, 2, 40, 40, 1, 1);
  EXPECT_EQ(px(40, 40), 0x8000 | 0x0042);
}

TEST_F(SwCopyTest, WrapsOnBothSides) {
  // Source (1022,511) 4 x 2 reads columns 1022,1023,0,1 of rows 511 and 0.
  px(1022, 511) = 0xA;
  px(1023, 511) = 0xB;
  px(1022, 0) = 0xC;
  // Row 511 is the source of the first copied row and the destination of the second. Its pixels
  // reach row 510 before they are overwritten, so the expected values depend on the rows going top
  // down.
  sw_copy_rect(1022, 511, 1023, 510, 4, 2);
  // Destination columns 1023,0,1,2 of rows 510, 511.
  EXPECT_EQ(px(1023, 510), 0xA);
  EXPECT_EQ(px(0, 510), 0xB);
  EXPECT_EQ(px(1, 510), 0);  // (0,511) was 0
  EXPECT_EQ(px(2, 510), 0);
  EXPECT_EQ(px(1023, 511), 0xC);
  EXPECT_EQ(px(0, 511), 0);  // (1023,0) was 0
  EXPECT_EQ(px(1, 511), orig(0, 0));
  EXPECT_EQ(px(2, 511), orig(1, 0));
}

TEST_F(SwTest, SinglePixelsWrap) {
  sw_vram_write(1024 + 5, 512 + 6, 0x8123);
  EXPECT_EQ(px(5, 6), 0x8123);  // no mask test, bit 15 kept
  EXPECT_EQ(sw_vram_read(5, 6), 0x8123);
  // Negative coordinates wrap by masking too: -1019 & 1023 = 5 and -506 & 511 = 6.
  EXPECT_EQ(sw_vram_read(-1019, -506), 0x8123);
  sw_set_mask_bits(1, 1);
  // The pixel still holds 0x8123, whose bit 15 would block a write that tested the mask, and a
  // forced mask bit would turn the new value into 0x8001.
  sw_vram_write(5, 6, 0x0001);
  EXPECT_EQ(px(5, 6), 0x0001);
}

TEST_F(SwTest, TransfersWrapBothWays) {
  // 4 x 4 at (1022, 510): columns 1022,1023,0,1 of rows 510,511,0,1.
  uint16_t in[16];
  // The values 1 to 16 are distinct and nonzero, so each pixel identifies its source element. The
  // data is row by row: in[5] = 6 belongs at (1023, 511).
  std::iota(in, in + 16, uint16_t{1});
  sw_set_mask_bits(1, 1);  // ignored by transfers
  sw_set_draw_area(300, 300, 301, 301);
  sw_vram_transfer_in(1022, 510, 4, 4, in);
  const int cols[4] = {1022, 1023, 0, 1}, rows[4] = {510, 511, 0, 1};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(px(cols[j], rows[i]), in[i * 4 + j]);
  EXPECT_EQ(changed(), 16u);
  uint16_t out[16] = {};
  sw_vram_transfer_out(-2, -2, 4, 4, out);  // same rectangle, wrapped negative
  EXPECT_TRUE(std::equal(in, in + 16, out));
}

TEST_F(SwTest, TransfersWithoutWrapAndWholeVram) {
  uint16_t in[6] = {1, 2, 3, 4, 5, 6};
  sw_vram_transfer_in(10, 20, 3, 2, in);
  EXPECT_EQ(px(10, 20), 1);
  EXPECT_EQ(px(12, 20), 3);
  EXPECT_EQ(px(10, 21), 4);
  EXPECT_EQ(px(12, 21), 6);
  uint16_t out[6] = {};
  sw_vram_transfer_out(10, 20, 3, 2, out);
  EXPECT_TRUE(std::equal(in, in + 6, out));

  std::vector<uint16_t> whole(kVramPixelCount);
  // Consecutive pixels differ by 7 and rows by 1024 * 7 = 7168, modulo 65536, so a shift by one
  // column or one row shows up in the comparison.
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<uint16_t>(i * 7);
  sw_vram_transfer_in(0, 0, 1024, 512, whole.data());
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), vram()));
  std::vector<uint16_t> back(kVramPixelCount);
  sw_vram_transfer_out(0, 0, 1024, 512, back.data());
  EXPECT_EQ(back, whole);
  EXPECT_TRUE(guards_intact());
}

// A null pointer, a zero width and a negative height each make the call do nothing, in whichever
// direction it transfers.
TEST_F(SwTest, TransfersIgnoreNullAndEmpty) {
  uint16_t in[4] = {9, 9, 9, 9};
  sw_vram_transfer_in(0, 0, 2, 2, nullptr);
  sw_vram_transfer_in(0, 0, 0, 2, in);
  sw_vram_transfer_in(0, 0, 2, -1, in);
  EXPECT_EQ(changed(), 0u);
  uint16_t out[4] = {7, 7, 7, 7};
  sw_vram_transfer_out(0, 0, 0, 2, out);
  sw_vram_transfer_out(0, 0, 2, 2, nullptr);
  EXPECT_EQ(out[0], 7);
}

// Red sits in bits 0-4, green in 5-9 and blue in 10-14; the output is 0xAARRGGBB with alpha always
// FF. Bit 15 does not reach the output, so 0x8000 reads as black.
TEST_F(SwTest, DisplayReadOutValues) {
  struct Case {
    uint16_t pixel;
    uint32_t expected;
  } cases[] = {
      {0x7FFF, 0xFFFFFFFF}, {0x001F, 0xFFFF0000}, {0x8000, 0xFF000000},
      {0x03E0, 0xFF00FF00}, {0x7C00, 0xFF0000FF},
      {0x0421, 0xFF080808},  // channel 1: (1 << 3) | (1 >> 2) = 8
      {0x4210, 0xFF848484},  // channel 16: 128 | 4 = 0x84
      // r 10 -> 80|2 = 0x52, g 10 -> 0x52, b 11 -> 88|2 = 0x5A.
      {0x2D4A, 0xFF52525A},
  };
  for (size_t i = 0; i < std::size(cases); ++i) px(static_cast<int>(i), 0) = cases[i].pixel;
  // One element per case. A further case needs a larger buffer and a larger width in the call
  // below.
  uint32_t out[8] = {};
  // The pitch is in bytes, while the result counts pixels.
  EXPECT_EQ(sw_render_display(out, sizeof out, 0, 0, 8, 1), 8);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(out[i], cases[i].expected) << std::hex << cases[i].pixel;
}

TEST_F(SwTest, DisplayReadOutPitchWrapAndEmpty) {
  px(1023, 511) = 0x001F;
  px(0, 511) = 0x03E0;
  px(1023, 0) = 0x7C00;
  px(0, 0) = 0x7FFF;
  // 2 x 2 from (1023, 511) with a pitch of 3 pixels: wraps to column 0, row 0.
  uint32_t out[6];
  std::fill_n(out, 6, 0x12345678u);
  // 12 bytes make 3 pixels, so row 1 starts at out[3]. The result is 2 x 2 = 4 and leaves the
  // padding out.
  EXPECT_EQ(sw_render_display(out, 12, -1, -1, 2, 2), 4);
  EXPECT_EQ(out[0], 0xFFFF0000u);
  EXPECT_EQ(out[1], 0xFF00FF00u);
  EXPECT_EQ(out[2], 0x12345678u);  // padding untouched
  EXPECT_EQ(out[3], 0xFF0000FFu);
  EXPECT_EQ(out[4], 0xFFFFFFFFu);
  EXPECT_EQ(sw_render_display(out, 12, 0, 0, 0, 2), 0);
  EXPECT_EQ(sw_render_display(out, 12, 0, 0, 2, -1), 0);
  EXPECT_EQ(out[2], 0x12345678u);
}

TEST_F(SwTest, HiresAtScaleOneIsTheVramReadOut) {
  px(3, 4) = 0x001F;
  uint32_t a[4], b[4];
  EXPECT_EQ(sw_render_display_hires(a, 8, 2, 4, 2, 2), 4);
  EXPECT_EQ(sw_render_display(b, 8, 2, 4, 2, 2), 4);
  EXPECT_TRUE(std::equal(a, a + 4, b));
  // (3, 4) is column 1 of row 0 in a rectangle that starts at (2, 4), hence index 1.
  EXPECT_EQ(a[1], 0xFFFF0000u);
}

}  // namespace
