// How many draw calls the OpenGL renderer spends on a frame of one primitive
// class, and which fills and copies wait for the queued primitives (Mesa
// under Xvfb). What the batched drawing leaves in VRAM is checked against
// the software renderer by the primitives' corpus and the differential test.
#include <gtest/gtest.h>

#include <vector>

#include "bench/gpu_gl_prim_classes.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_render.h"
#include "tests/gpu/gl_fixture.h"

namespace {

using GlBatchingTest = GlTest;

// Draw calls of one frame of words, the queued batches drawn at its end.
uint64_t frame_draws(const std::vector<uint32_t>& words) {
  GlDrawStats before{}, after{};
  gl_renderer_draw_stats(&before);
  for (uint32_t w : words) gpu_write_gp0(w);
  gl_renderer_flush_cpu_uploads();
  gl_renderer_draw_stats(&after);
  return after.draws - before.draws;
}

// 1,000 primitives of one class in one drawing state take at most four draw
// calls, with the programs that blend by reading the target (where Mesa
// offers them) and with fixed-function blending and the stencil alone.
TEST_F(GlBatchingTest, AThousandPrimitivesOfOneClassTakeAtMostFourDraws) {
  for (int fetch : {1, 0}) {
    gl_prims_set_fetch(fetch);
    ASSERT_TRUE(start(1, false));
    prim_class_textures(vram, 0);
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_flush_cpu_uploads();
    for (int c = 0; c < kPrimClassCount; ++c) {
      const auto cls = static_cast<PrimClass>(c);
      SCOPED_TRACE(std::string(prim_class_name(cls)) + (fetch ? " fetch" : " fixed"));
      EXPECT_LE(frame_draws(prim_class_frame(cls)), 4u);
    }
    gl_renderer_shutdown();
  }
}

// A fill or copy away from the queued primitives leaves them queued; one
// over them, or a copy reading or writing where they draw, draws them first.
TEST_F(GlBatchingTest, FillsAndCopiesWaitOnlyForPrimitivesTheyMeet) {
  ASSERT_TRUE(start(1, false));
  gl_renderer_flush_cpu_uploads();
  struct Step {
    const char* what;
    std::vector<uint32_t> words;
    int queued_after;  // flat-batch vertices left queued
  };
  const Step steps[] = {
      {"fill away", {0x02102030u, (300u << 16) | 512u, (16u << 16) | 32u}, 3},
      {"copy away", {0x80000000u, (300u << 16) | 512u, (300u << 16) | 600u, (16u << 16) | 32u}, 3},
      {"copy from the triangle", {0x80000000u, (100u << 16) | 100u, (400u << 16) | 100u, (8u << 16) | 8u}, 0},
      {"copy onto the triangle", {0x80000000u, (400u << 16) | 300u, (104u << 16) | 104u, (8u << 16) | 8u}, 0},
      {"fill over the triangle", {0x02102030u, (96u << 16) | 96u, (16u << 16) | 16u}, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    gr_draw_flat_triangle(100, 100, 110, 100, 100, 110, 0x001F);
    ASSERT_EQ(s_fb_n, 3);
    for (uint32_t w : s.words) gpu_write_gp0(w);
    EXPECT_EQ(s_fb_n, s.queued_after);
    gl_renderer_flush_cpu_uploads();
  }
}

// Where OpenGL clears a texture's rectangle and copies between images,
// fills, opaque rectangles and copies without mask checking or the mask-set
// flag are written into the target with no draw call; a rectangle keeps to
// the drawing area and carries the mask-set flag, a copy takes the words
// with their mask bits.
TEST_F(GlBatchingTest, FillsOpaqueRectanglesAndPlainCopiesAreWrittenWithoutADraw) {
  ASSERT_TRUE(start(1, false));
  if (!glf.ClearTexSubImage || !glf.CopyImageSubData) GTEST_SKIP() << "no clear or image copy";
  const uint16_t words[2] = {0x8001, 0x7C02};
  gr_vram_transfer_in(100, 200, 2, 1, words);
  gl_renderer_flush_cpu_uploads();
  EXPECT_EQ(frame_draws({0x80000000u, (200u << 16) | 100u, (200u << 16) | 300u, (1u << 16) | 2u}),
            0u);
  for (PrimClass c : {PrimClass::kFills, PrimClass::kFlatRects, PrimClass::kCopies}) {
    SCOPED_TRACE(prim_class_name(c));
    EXPECT_EQ(frame_draws(prim_class_frame(c)), 0u);
  }
  // Drawing area columns 12..15, mask-set flag on; 0x1234 with the mask bit.
  EXPECT_EQ(frame_draws({0xE3000000u | 12u, 0xE4000000u | 15u | (511u << 10), 0xE6000001u,
                         0x60000000u | 0x2088A0u, (10u << 16) | 10u, (8u << 16) | 8u}),
            0u);
  gl_renderer_sync_cpu();
  for (int y = 9; y <= 18; ++y)
    for (int x = 10; x <= 17; ++x) {
      const bool in = y >= 10 && y <= 17 && x >= 12 && x <= 15;
      ASSERT_EQ(vram[y * 1024 + x], in ? 0x9234 : 0) << x << "," << y;
    }
  EXPECT_EQ(vram[200 * 1024 + 300], 0x8001);
  EXPECT_EQ(vram[200 * 1024 + 301], 0x7C02);
}

// Where OpenGL draws lines three pixels wide, a line of a 1x target is one
// OpenGL line (two vertices) whose program keeps the walk's pixels; lines
// and triangles queued together keep their order in one draw per run.
TEST_F(GlBatchingTest, LinesAreOneOpenGlLineEachAndKeepTheirOrderWithTriangles) {
  ASSERT_TRUE(start(1, false));
  GLfloat range[2] = {0.0f, 0.0f};
  glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
  if (range[1] < 3.0f) GTEST_SKIP() << "no lines three pixels wide";
  gl_renderer_flush_cpu_uploads();
  GlDrawStats before{}, after{};
  gl_renderer_draw_stats(&before);
  gr_draw_line(10, 10, 40, 20, 0x001F);
  gr_draw_shaded_line(10, 30, 0x0000FF, 20, 60, 0x00FF00);
  EXPECT_EQ(s_fb_n, 4);
  gr_draw_flat_triangle(10, 10, 30, 10, 10, 30, 0x03E0);  // over the first line
  gr_draw_line(10, 12, 40, 12, 0x7C00);                   // over the triangle
  EXPECT_EQ(s_fb_n, 9);
  gl_renderer_flush_cpu_uploads();
  gl_renderer_draw_stats(&after);
  EXPECT_EQ(after.draws - before.draws, 3u);
  gl_renderer_sync_cpu();
  EXPECT_EQ(vram[10 * 1024 + 10], 0x03E0) << "the triangle over the first line";
  EXPECT_EQ(vram[12 * 1024 + 20], 0x7C00) << "the last line over the triangle";
  EXPECT_EQ(vram[20 * 1024 + 40], 0x001F) << "the first line's end";
}

}  // namespace
