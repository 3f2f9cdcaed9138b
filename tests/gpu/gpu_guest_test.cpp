// A guest program run by the interpreter through the dispatcher stores GPU
// commands to the GP0 and GP1 ports through the memory bus; the VRAM and the
// values it read back are worked out from the commands by hand.
#include <gtest/gtest.h>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "tests/core/interp_harness.h"

namespace {

TEST(GpuGuest, PrimitivesThroughTheBus) {
  InterpMachine m;
  m.boot();
  ASSERT_TRUE(m.load("gpu_prims"));
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gpu_init();
  m.run(m.entry());
  ASSERT_EQ(m.word(m.symbol("fixture_exit_code")), 2u);

  auto px = [](int x, int y) { return gpu_vram_peek((uint32_t)x, (uint32_t)y); };
  // Fill: x 0-31, y 0-7 blue (0x7C00), nothing beyond.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 32; x++) ASSERT_EQ(px(x, y), 0x7C00) << x << "," << y;
  EXPECT_EQ(px(32, 0), 0);
  EXPECT_EQ(px(0, 8), 0);
  // Rectangle: x 40-43, y 4-5 red (0x001F).
  for (int y = 4; y < 6; y++)
    for (int x = 40; x < 44; x++) EXPECT_EQ(px(x, y), 0x001F) << x << "," << y;
  EXPECT_EQ(px(44, 4), 0);
  EXPECT_EQ(px(40, 6), 0);
  // Polyline: (64..67, 0) and (67, 0..3) white.
  for (int x = 64; x < 68; x++) EXPECT_EQ(px(x, 0), 0x7FFF) << x;
  for (int y = 0; y < 4; y++) EXPECT_EQ(px(67, y), 0x7FFF) << y;
  EXPECT_EQ(px(66, 1), 0);
  EXPECT_EQ(px(68, 0), 0);
  // Upload and read-back.
  EXPECT_EQ(px(100, 100), 0x1234);
  EXPECT_EQ(px(101, 100), 0x4321);
  const uint32_t results = m.symbol("results");
  EXPECT_EQ(m.word(results), 0x43211234u);
  // Display on, ready bits 26 and 28, no read active, draw mode 0.
  EXPECT_EQ(m.word(results + 4), 0x14000000u);
}

}  // namespace
