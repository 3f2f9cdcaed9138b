// Internal scale: the scale clamp, the scaled surface kept beside VRAM, and
// every primitive's scaled pass, read back through render_display_hires.
#include "tests/gpu/sw_fixture.h"

namespace {

class SwScaleTest : public SwTest {
 protected:
  // The scaled pixels of a VRAM rectangle, as 15-bit values recovered from
  // the 32-bit read-out (the conversion is exact for 5-bit channels).
  std::vector<uint16_t> hires(int x, int y, int w, int h) {
    const int s = sw_renderer_scale();
    std::vector<uint32_t> out(static_cast<size_t>(w * s) * (h * s));
    EXPECT_EQ(sw_render_display_hires(out.data(), w * s * 4, x, y, w, h), w * s * h * s);
    std::vector<uint16_t> px15;
    for (uint32_t p : out)
      px15.push_back(static_cast<uint16_t>(((p >> 19) & 31) | (((p >> 11) & 31) << 5) |
                                           (((p >> 3) & 31) << 10)));
    return px15;
  }
  std::vector<std::string> hires_coverage(int x, int y, int w, int h) {
    const int s = sw_renderer_scale();
    const std::vector<uint16_t> p = hires(x, y, w, h);
    std::vector<std::string> rows;
    for (int r = 0; r < h * s; ++r) {
      std::string row;
      for (int c = 0; c < w * s; ++c) row += p[static_cast<size_t>(r) * w * s + c] ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(SwScaleTest, ScaleClampTable) {
  struct Case {
    int factor, scale, width, height;
    bool surface;
  } cases[] = {
      {0, 1, 1024, 512, false}, {-3, 1, 1024, 512, false}, {1, 1, 1024, 512, false},
      {2, 2, 2048, 1024, true}, {3, 3, 3072, 1536, true},  {4, 4, 4096, 2048, true},
      {9, 4, 4096, 2048, true},
  };
  for (const auto& c : cases) {
    sw_renderer_set_scale(c.factor);
    EXPECT_EQ(sw_renderer_scale(), c.scale) << c.factor;
    EXPECT_EQ(g_hr_w, c.width) << c.factor;
    EXPECT_EQ(g_hr_h, c.height) << c.factor;
    EXPECT_EQ(g_hr != nullptr, c.surface) << c.factor;
  }
}

TEST_F(SwScaleTest, NewSurfaceIsBlackAndInitKeepsIt) {
  px(0, 0) = 0x7FFF;
  sw_renderer_set_scale(2);
  EXPECT_EQ(hires(0, 0, 1, 1), std::vector<uint16_t>(4, 0));
  sw_renderer_init(vram());
  EXPECT_EQ(sw_renderer_scale(), 2);
  ASSERT_NE(g_hr, nullptr);
}

TEST_F(SwScaleTest, WholeVramTransferReplicatesIntoEachBlock) {
  sw_renderer_set_scale(3);
  std::vector<uint16_t> whole(kVramPixelCount);
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<uint16_t>((i * 13) & 0x7FFF);
  sw_vram_transfer_in(0, 0, 1024, 512, whole.data());
  const std::vector<uint16_t> p = hires(1022, 510, 2, 2);  // 6 x 6
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(p[r * 6 + c], whole[(510 + r / 3) * 1024 + 1022 + c / 3]) << r << "," << c;
}

TEST_F(SwScaleTest, TexturedRectCoversTwoByTwoPerTexel) {
  sw_renderer_set_scale(2);
  sw_set_color_modulation(128, 128, 128, 1);
  for (int u = 0; u < 4; ++u)
    for (int v = 0; v < 4; ++v) px(64 + u, v) = static_cast<uint16_t>(1 + u + 4 * v);
  sw_draw_textured_rect(300, 300, 4, 4, 0, 0, 0, 0, 0x101);
  const std::vector<uint16_t> p = hires(300, 300, 4, 4);  // 8 x 8
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(p[r * 8 + c], 1 + c / 2 + 4 * (r / 2)) << r << "," << c;
}

TEST_F(SwScaleTest, TexturedTriangleSamplesItsOneXPlanesAtEverySubPixel) {
  // (300,300),(304,300),(300,304) with u = x - 300, v = y - 300: at 1x the
  // plane holds u + 1/2 at each pixel. Scaled by 2, scaled column c lies in
  // pixel c / 2 at sub-pixel c % 2 and takes the 1x value there plus half a
  // gradient per sub-pixel: u = c / 2 + 1/2 + (c % 2) / 2, whose integer part
  // is (c + 1) / 2; likewise v = (r + 1) / 2. The first sample of each 2 x 2
  // block is the 1x pixel. Texels past u or v 3 are 0 (transparent). Rows of
  // the scaled triangle: 8, 7, ..., 1 pixels.
  sw_renderer_set_scale(2);
  sw_set_color_modulation(128, 128, 128, 1);
  for (int u = 0; u < 4; ++u)
    for (int v = 0; v < 4; ++v) px(64 + u, v) = static_cast<uint16_t>(1 + u + 4 * v);
  sw_draw_textured_triangle(300, 300, 0, 0, 304, 300, 4, 0, 300, 304, 0, 4, 0, 0, 0x101);
  const std::vector<uint16_t> p = hires(300, 300, 4, 4);  // 8 x 8
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int u = (c + 1) / 2, v = (r + 1) / 2;
      const int want = c < 8 - r && u < 4 && v < 4 ? 1 + u + 4 * v : 0;
      EXPECT_EQ(p[r * 8 + c], want) << r << "," << c;
      if (r % 2 == 0 && c % 2 == 0) {
        EXPECT_EQ(p[r * 8 + c], px(300 + c / 2, 300 + r / 2));
      }
    }
}

TEST_F(SwScaleTest, TriangleScaledPassAndPreciseVertices) {
  sw_renderer_set_scale(2);
  // Scaled without precise data: (0,0),(8,0),(0,8) -> rows of 8,7,...,1.
  sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
  EXPECT_EQ(hires_coverage(0, 0, 5, 4), (std::vector<std::string>{
                                            "########..",
                                            "#######...",
                                            "######....",
                                            "#####.....",
                                            "####......",
                                            "###.......",
                                            "##........",
                                            "#.........",
                                        }));
  // Precise (1.5,256),(5.5,256),(1.5,260) at scale 2 -> (3,512),(11,512),
  // (3,520); the 1x pass still uses the integer (1,256),(5,256),(1,260).
  sw_set_precise_triangle(1, 0x18000, 0x1000000, 0x58000, 0x1000000, 0x18000, 0x1040000);
  sw_draw_flat_triangle(1, 256, 5, 256, 1, 260, 0x7FFF);
  EXPECT_EQ(g_precise_valid, 0);
  EXPECT_EQ(hires_coverage(0, 256, 6, 1), (std::vector<std::string>{
                                              "...########.",
                                              "...#######..",
                                          }));
  EXPECT_EQ(coverage(0, 256, 6, 1), (std::vector<std::string>{".####."}));
}

TEST_F(SwScaleTest, LinePointsBecomeBlocks) {
  sw_renderer_set_scale(2);
  sw_draw_line(0, 0, 3, 1, 0x7FFF);
  EXPECT_EQ(hires_coverage(0, 0, 4, 2), (std::vector<std::string>{
                                            "####....",
                                            "####....",
                                            "....####",
                                            "....####",
                                        }));
}

TEST_F(SwScaleTest, FillWrapsInTheScaledSurface) {
  sw_renderer_set_scale(2);
  sw_fill_rect(1023, 511, 2, 2, 0x1234);
  // VRAM (1023,511),(0,511),(1023,0),(0,0); the scaled surface the same 2x2 blocks.
  for (auto [x, y] : {std::pair{1023, 511}, {0, 511}, {1023, 0}, {0, 0}})
    EXPECT_EQ(hires(x, y, 1, 1), std::vector<uint16_t>(4, 0x1234)) << x << "," << y;
  EXPECT_EQ(hires(1, 1, 1, 1), std::vector<uint16_t>(4, 0));
}

TEST_F(SwScaleTest, CopyCarriesScaledDetail) {
  sw_renderer_set_scale(2);
  sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
  sw_copy_rect(0, 0, 100, 100, 4, 4);
  EXPECT_EQ(hires(100, 100, 4, 4), hires(0, 0, 4, 4));
  // Mask set adds bit 15 to the copied blocks; masked destinations are kept.
  sw_vram_write(200, 200, 0x8000 | 0x0001);
  sw_set_mask_bits(1, 1);
  sw_copy_rect(0, 0, 200, 200, 2, 1);
  EXPECT_EQ(hires(200, 200, 1, 1), std::vector<uint16_t>(4, 0x0001));  // untouched block
  EXPECT_EQ(px(201, 200), 0xFFFF);
  EXPECT_EQ(hires(201, 200, 1, 1), std::vector<uint16_t>(4, 0x7FFF));  // read-out drops bit 15
}

TEST_F(SwScaleTest, SinglePixelWriteFillsItsBlock) {
  sw_renderer_set_scale(4);
  sw_vram_write(1024 + 7, 3, 0x0042);
  EXPECT_EQ(hires(7, 3, 1, 1), std::vector<uint16_t>(16, 0x0042));
  EXPECT_EQ(px(7, 3), 0x0042);
}

TEST_F(SwScaleTest, HiresWrapsAndRejectsEmpty) {
  sw_renderer_set_scale(2);
  sw_vram_write(1023, 0, 0x001F);
  // x = -1 reads VRAM column 1023 (scaled columns 2046, 2047).
  EXPECT_EQ(hires(-1, 0, 1, 1), std::vector<uint16_t>(4, 0x001F));
  uint32_t out[4];
  EXPECT_EQ(sw_render_display_hires(out, 8, 0, 0, 0, 1), 0);
  EXPECT_EQ(sw_render_display_hires(out, 8, 0, 0, 1, -1), 0);
}

TEST_F(SwScaleTest, BackToScaleOneDropsTheSurface) {
  sw_renderer_set_scale(2);
  sw_renderer_set_scale(1);
  EXPECT_EQ(g_hr, nullptr);
  EXPECT_EQ(sw_renderer_scale(), 1);
}

}  // namespace
