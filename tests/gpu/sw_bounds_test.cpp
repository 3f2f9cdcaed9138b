// No primitive writes outside VRAM, whatever its coordinates and sizes: the
// VRAM under test sits between two guard zones that must stay untouched.
#include <climits>
#include <random>

#include "tests/gpu/sw_fixture.h"

namespace {

const int kWild[] = {INT_MIN, -(1 << 24) - 1, -1000000, -1025, -513, -1, 0,   1,
                     511,     512,            1023,     1024,  1536, 1000000, 1 << 24, INT_MAX};

class SwBoundsTest : public SwTest {
 protected:
  int wild() { return kWild[rng_() % std::size(kWild)]; }
  int any() { return static_cast<int>(rng_()); }
  std::mt19937 rng_{12345};
};

TEST_F(SwBoundsTest, TrianglesWithWildVertices) {
  sw_set_color_modulation(200, 100, 50, 0);
  for (int i = 0; i < 64; ++i) px(i, 0) = static_cast<uint16_t>(i * 0x0421 + 1);  // texels
  for (int filter = 0; filter < 2; ++filter) {
    sw_set_texture_filter(filter);
    for (int i = 0; i < 300; ++i) {
      const int x[3] = {wild(), wild(), wild()}, y[3] = {wild(), wild(), wild()};
      sw_set_semi_transparency(i & 1, i & 3);
      sw_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], 0x1234);
      sw_draw_gouraud_triangle(x[0], y[0], 0x001F, x[1], y[1], 0x03E0, x[2], y[2], 0x7C00);
      sw_draw_textured_triangle(x[0], y[0], any(), any(), x[1], y[1], any(), any(), x[2], y[2],
                                any(), any(), static_cast<uint16_t>(any()),
                                static_cast<uint16_t>(any()), static_cast<uint16_t>(any()));
      sw_set_perspective_triangle(1, 1e-20f, 1.0f, 1e20f);
      sw_draw_shaded_textured_triangle(x[0], y[0], any(), any(), static_cast<uint32_t>(any()), x[1],
                                       y[1], any(), any(), static_cast<uint32_t>(any()), x[2], y[2],
                                       any(), any(), static_cast<uint32_t>(any()),
                                       static_cast<uint16_t>(any()), static_cast<uint16_t>(any()),
                                       static_cast<uint16_t>(any()), i & 1);
    }
  }
  EXPECT_TRUE(guards_intact());
}

TEST_F(SwBoundsTest, RectanglesWithWildPositionsAndSizes) {
  for (int filter = 0; filter < 2; ++filter) {
    sw_set_texture_filter(filter);
    for (int i = 0; i < 600; ++i) {
      const int x = wild(), y = wild(), w = wild(), h = wild();
      sw_draw_flat_rect(x, y, w, h, 0x4321);
      sw_draw_textured_rect(x, y, w, h, any(), any(), static_cast<uint16_t>(any()),
                            static_cast<uint16_t>(any()), static_cast<uint16_t>(any()));
      sw_draw_textured_rect_scaled(x, y, w, h, any(), any(), any(), any(),
                                   static_cast<uint16_t>(any()), static_cast<uint16_t>(any()),
                                   static_cast<uint16_t>(any()));
    }
  }
  EXPECT_TRUE(guards_intact());
}

TEST_F(SwBoundsTest, LinesWithWildEnds) {
  // The walk of a line up to 2^25 points long is slow, so fewer samples.
  for (int i = 0; i < 30; ++i) {
    const int x0 = wild(), y0 = wild(), x1 = wild(), y1 = wild();
    sw_draw_line(x0, y0, x1, y1, 0x1111);
    sw_draw_shaded_line(x0, y0, 0x001F, x1, y1, 0x7C00);
  }
  EXPECT_TRUE(guards_intact());
}

TEST_F(SwBoundsTest, FillsCopiesAndTransfersWithWildArguments) {
  std::vector<uint16_t> buf(64 * 64, 0x2222);
  for (int i = 0; i < 1000; ++i) {
    sw_fill_rect(wild(), wild(), wild(), wild(), 0x3333);
    sw_copy_rect(wild(), wild(), wild(), wild(), wild(), wild());
    sw_vram_write(wild(), wild(), 0x4444);
    (void)sw_vram_read(wild(), wild());
    const int w = 1 + static_cast<int>(rng_() % 64), h = 1 + static_cast<int>(rng_() % 64);
    sw_vram_transfer_in(wild(), wild(), w, h, buf.data());
    sw_vram_transfer_out(wild(), wild(), w, h, buf.data());
  }
  EXPECT_TRUE(guards_intact());
}

TEST_F(SwBoundsTest, WildArgumentsAtScaleTwo) {
  // The scaled surface has no guard zone here; the sanitizer build checks it.
  sw_renderer_set_scale(2);
  for (int i = 0; i < 150; ++i) {
    const int x[3] = {wild(), wild(), wild()}, y[3] = {wild(), wild(), wild()};
    sw_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], 0x1234);
    sw_set_precise_triangle(1, any(), any(), any(), any(), any(), any());
    sw_draw_textured_triangle(x[0], y[0], any(), any(), x[1], y[1], any(), any(), x[2], y[2],
                              any(), any(), 0, 0, static_cast<uint16_t>(any()));
    sw_draw_flat_rect(x[0], y[0], x[1], y[1], 0x4321);
    sw_draw_textured_rect(x[0], y[0], x[1], y[1], 0, 0, 0, 0, 0x100);
    sw_draw_textured_rect_scaled(x[0], y[0], x[1], y[1], any(), any(), any(), any(), 0, 0, 0x100);
    sw_fill_rect(x[0], y[0], x[1], y[1], 0x3333);
    sw_copy_rect(x[0], y[0], x[1], y[1], x[2], y[2]);
    sw_vram_write(x[0], y[0], 0x4444);
  }
  for (int i = 0; i < 5; ++i) sw_draw_line(wild(), wild(), wild(), wild(), 0x1111);
  EXPECT_TRUE(guards_intact());
}

TEST_F(SwBoundsTest, HugeTriangleAndRectangleCoverExactlyVram) {
  sw_draw_flat_triangle(-1000000, -1000000, 3000000, -1000000, -1000000, 3000000, 0x0001);
  EXPECT_EQ(changed(), kVramPixelCount);
  std::fill_n(vram(), kVramPixelCount, uint16_t{0});
  sw_draw_flat_rect(-(1 << 30), -(1 << 30), INT_MAX, INT_MAX, 0x0002);
  EXPECT_EQ(changed(), kVramPixelCount);
  std::fill_n(vram(), kVramPixelCount, uint16_t{0});
  sw_draw_line(-1000000, 7, 1000000, 7, 0x0003);
  EXPECT_EQ(changed(), 1024u);
  EXPECT_TRUE(guards_intact());
}

TEST_F(SwBoundsTest, VerticesBeyondTheCoordinateLimitDrawNothing) {
  sw_draw_flat_triangle(0, 0, (1 << 24) + 1, 0, 0, 100, 0x0001);
  sw_draw_line(0, 0, 0, -(1 << 24) - 1, 0x0001);
  EXPECT_EQ(changed(), 0u);
  // At the limit itself the triangle is drawn.
  sw_draw_flat_triangle(0, 0, 1 << 24, 0, 0, 100, 0x0001);
  EXPECT_GT(changed(), 0u);
}

}  // namespace
