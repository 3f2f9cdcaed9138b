// Software wide surfaces: slots keyed by framebuffer base, the shifted and
// stretched wide pass of every primitive kind, clears, and the read-outs.
// Expected columns are worked out from the shift d = margin - base and the
// automatic backdrop factor width / inner about the framebuffer's centre.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_wide_stretch.h"
#include "tests/gpu/sw_fixture.h"

// The widescreen layer's backdrop answer, set by each test (the link wraps
// the real one).
static int s_backdrop_answer = 0;
static int s_backdrop_asked = 0;
extern "C" int __wrap__Z23psx_ws_prim_in_backdropv() {
  ++s_backdrop_asked;
  return s_backdrop_answer;
}

namespace {

constexpr uint16_t kRed = rgb15(31, 0, 0);
constexpr uint16_t kBlue = rgb15(0, 0, 31);
constexpr uint32_t kRed32 = 0xFFFF0000u;
constexpr uint32_t kBlue32 = 0xFF0000FFu;

class SwWideTest : public SwTest {
 protected:
  void SetUp() override {
    SwTest::SetUp();
    s_backdrop_answer = 0;
    s_backdrop_asked = 0;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 0;
    sw_wide_configure(0, 0);
  }
  void TearDown() override {
    sw_wide_configure(0, 0);
    SwTest::TearDown();
  }

  // VRAM rows y .. y + h - 1 of base's surface, w pixels a row (at scale s,
  // surface row r of the result is VRAM row y + r / s).
  std::vector<uint32_t> rows(int base, int y, int h, int w) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * h * 4, 0xDEADBEEFu);
    last_written_ = sw_render_wide_display(out.data(), w * 4, base, y, h);
    return out;
  }
  // The columns of one surface row whose pixel is `colour`, as [first, last]
  // runs.
  std::vector<std::pair<int, int>> runs(int base, int y, int w, uint32_t colour) {
    const std::vector<uint32_t> r = rows(base, y, 1, w);
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < w; ++x) {
      if (r[x] != colour) continue;
      if (!out.empty() && out.back().second == x - 1)
        out.back().second = x;
      else
        out.push_back({x, x});
    }
    return out;
  }
  int last_written_ = 0;
};

using Runs = std::vector<std::pair<int, int>>;

TEST_F(SwWideTest, ZeroWidthFreesEverythingAndLeavesNoTarget) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  sw_wide_configure(0, 5);
  EXPECT_EQ(sw_wide_width(), 0);
  sw_wide_set_target(0);
  sw_draw_flat_rect(0, 0, 10, 10, kRed);
  uint32_t px = 0;
  EXPECT_EQ(sw_render_wide_display(&px, 4, 0, 0, 1), 0);
  EXPECT_EQ(sw_wide_dump_full(&px, 1 << 30, nullptr, nullptr, 0), 0);
}

// Width 384 and margin 32 at scale 1, base 0: d = 32, inner 320.
TEST_F(SwWideTest, TriangleVertexLeftOfTheFramebufferLandsInTheMargin) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  // Vertices (-32, 0), (8, 0), (-32, 40): in the surface (0, 0), (40, 0), (0, 40).
  sw_draw_flat_triangle(-32, 0, 8, 0, -32, 40, kRed);
  EXPECT_EQ(runs(0, 0, 384, kRed32), (Runs{{0, 39}}));
  EXPECT_EQ(last_written_, 384);
  // Row 20 spans columns 0 .. 19 (the edge from (40, 0) to (0, 40)).
  EXPECT_EQ(runs(0, 20, 384, kRed32), (Runs{{0, 19}}));
  // VRAM keeps only the part right of column 0: row 0 holds columns 0 .. 7.
  EXPECT_EQ(coverage(0, 0, 10, 1)[0], "########..");
}

TEST_F(SwWideTest, FlatRectangleSpanningTheFramebufferCoversTheWholeSurface) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  sw_draw_flat_rect(0, 10, 320, 4, kRed);
  sw_draw_flat_rect(2, 20, 320, 4, kBlue);
  EXPECT_EQ(runs(0, 10, 384, kRed32), (Runs{{0, 383}}));
  EXPECT_EQ(runs(0, 13, 384, kRed32), (Runs{{0, 383}}));
  EXPECT_EQ(runs(0, 14, 384, kRed32), Runs{});
  // From x 2 it does not reach base + inner from base: columns 34 .. 353.
  EXPECT_EQ(runs(0, 20, 384, kBlue32), (Runs{{34, 353}}));
}

TEST_F(SwWideTest, TheSurfaceOfAnotherBaseShiftsByItsOwnBase) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(320);
  // VRAM x 300 .. 309 is left of the framebuffer at 320: surface 12 .. 21.
  sw_draw_flat_rect(300, 0, 10, 1, kRed);
  EXPECT_EQ(runs(320, 0, 384, kRed32), (Runs{{12, 21}}));
  EXPECT_EQ(runs(0, 0, 384, kRed32), Runs{});  // no surface for base 0
  EXPECT_EQ(last_written_, 0);
}

// Automatic factor 384 / 320 = 1.2 about centre 0 + 320 / 2 = 160.
TEST_F(SwWideTest, BackdropTriangleIsStretchedAboutTheCentre) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  s_backdrop_answer = 1;
  // x 0 -> rnd(-160 * 1.2 + 160) = -32 -> 0; x 320 -> rnd(160 * 1.2 + 160) = 352 -> 384.
  sw_draw_flat_triangle(0, 0, 320, 0, 0, 20, kRed);
  EXPECT_EQ(runs(0, 0, 384, kRed32), (Runs{{0, 383}}));
  EXPECT_EQ(s_backdrop_asked, 1);
  // Stretch switched off: the shift only, 32 .. 351.
  g_ws_bd_stretch_on = 0;
  sw_draw_flat_triangle(0, 30, 320, 30, 0, 50, kBlue);
  EXPECT_EQ(runs(0, 30, 384, kBlue32), (Runs{{32, 351}}));
  EXPECT_EQ(s_backdrop_asked, 1);  // not asked while stretching is off
}

TEST_F(SwWideTest, ConfiguredPercentageReplacesTheAutomaticFactor) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  s_backdrop_answer = 1;
  g_ws_bd_stretch_pct = 150;
  // x 100 .. 220 about 160 by 1.5: 70 .. 250, shifted 102 .. 282 (right edge exclusive).
  sw_draw_flat_rect(100, 0, 120, 1, kRed);
  EXPECT_EQ(runs(0, 0, 384, kRed32), (Runs{{102, 281}}));
  // A textured edge primitive (answer 2) keeps the centre, c +- 384 / 2 / 1.5
  // = 32 .. 288, one to one: x 100 .. 220 stays, shifted 132 .. 252; x 0 ..
  // 20 is pushed out from 32 by 1.5: -16 .. 14, shifted 16 .. 46.
  s_backdrop_answer = 2;
  sw_draw_flat_rect(100, 1, 120, 1, kRed);
  EXPECT_EQ(runs(0, 1, 384, kRed32), (Runs{{132, 251}}));
  sw_draw_flat_rect(0, 2, 20, 1, kRed);
  EXPECT_EQ(runs(0, 2, 384, kRed32), (Runs{{16, 45}}));
}

TEST_F(SwWideTest, PreciseTriangleVerticesUseTheirPrecisePositions) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  s_backdrop_answer = 1;  // not applied to precise vertices
  // Precise x -20.5 rounds to -21 (halves away from zero): surface 11.
  sw_set_precise_triangle(1, -20 * 65536 - 32768, 0, 40 * 65536, 0, -20 * 65536 - 32768, 20 * 65536);
  sw_draw_flat_triangle(-20, 0, 40, 0, -20, 20, kRed);
  EXPECT_EQ(runs(0, 0, 384, kRed32), (Runs{{11, 71}}));
}

TEST_F(SwWideTest, LinePointsAreShifted) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  sw_draw_line(-10, 5, 5, 5, kRed);
  EXPECT_EQ(runs(0, 5, 384, kRed32), (Runs{{22, 37}}));
  EXPECT_EQ(coverage(0, 5, 8, 1)[0], "######..");
}

TEST_F(SwWideTest, DrawAreaRowsClipButItsColumnsDoNot) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  sw_set_draw_area(0, 10, 319, 19);
  sw_draw_flat_rect(-20, 5, 30, 20, kRed);
  EXPECT_EQ(runs(0, 9, 384, kRed32), Runs{});
  EXPECT_EQ(runs(0, 10, 384, kRed32), (Runs{{12, 41}}));
  EXPECT_EQ(runs(0, 19, 384, kRed32), (Runs{{12, 41}}));
  EXPECT_EQ(runs(0, 20, 384, kRed32), Runs{});
}

TEST_F(SwWideTest, TexturedRectangleIsShiftedAndStretched) {
  // A 15-bit texture at page 5 (x 320): texel u = column, all red.
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 64; ++u) px(320 + u, v) = kRed;
  const uint16_t page = 5 | (2 << 7);
  sw_set_color_modulation(128, 128, 128, 1);
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  sw_draw_textured_rect(-8, 100, 16, 2, 0, 0, 0, 0, page);
  EXPECT_EQ(runs(0, 100, 384, kRed32), (Runs{{24, 39}}));
  s_backdrop_answer = 1;
  // x 0 .. 10 by 1.2 about 160: -32 .. -20, surface 0 .. 11.
  sw_draw_textured_rect(0, 110, 10, 2, 0, 0, 0, 0, page);
  EXPECT_EQ(runs(0, 110, 384, kRed32), (Runs{{0, 11}}));
}

TEST_F(SwWideTest, RowsAboveTheSurfaceRepeatItsFirstRow) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  sw_draw_flat_rect(0, 0, 1, 1, kRed);   // surface (32, 0)
  sw_draw_flat_rect(0, 1, 1, 1, kBlue);  // surface (32, 1)
  const std::vector<uint32_t> r = rows(0, -2, 4, 384);
  EXPECT_EQ(last_written_, 4 * 384);
  EXPECT_EQ(r[0 * 384 + 32], kRed32);
  EXPECT_EQ(r[1 * 384 + 32], kRed32);
  EXPECT_EQ(r[2 * 384 + 32], kRed32);
  EXPECT_EQ(r[3 * 384 + 32], kBlue32);
  EXPECT_EQ(r[0], 0xFF000000u);
  // Below the surface the last row repeats.
  sw_draw_flat_rect(0, 511, 1, 1, kBlue);
  const std::vector<uint32_t> b = rows(0, 511, 3, 384);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i * 384 + 32], kBlue32) << i;
}

TEST_F(SwWideTest, ClearsFillWholeRowsAndMarginsOnlyTheirColumns) {
  sw_renderer_set_scale(2);
  sw_wide_configure(400, 40);
  sw_wide_clear(0, 10, 2, kRed);  // allocates base 0's surface
  EXPECT_EQ(runs(0, 10, 800, kRed32), (Runs{{0, 799}}));
  sw_wide_clear_margins(0, 20, 1, kBlue, 3);
  EXPECT_EQ(runs(0, 20, 800, kBlue32), (Runs{{0, 79}, {720, 799}}));
  sw_wide_clear_margins(0, 30, 1, kBlue, 2);
  EXPECT_EQ(runs(0, 30, 800, kBlue32), (Runs{{720, 799}}));
  sw_wide_configure(400, 0);  // same width: surfaces kept, margin 0
  sw_wide_clear_margins(0, 40, 1, kBlue, 3);
  EXPECT_EQ(runs(0, 40, 800, kBlue32), Runs{});
  EXPECT_EQ(runs(0, 10, 800, kRed32), (Runs{{0, 799}}));
}

TEST_F(SwWideTest, AFifthBaseGetsNoSurfaceUntilTheWidthChanges) {
  sw_wide_configure(384, 32);
  for (int base : {0, 320, 640, 100}) sw_wide_set_target(base);
  sw_wide_set_target(200);
  sw_draw_flat_rect(200, 0, 4, 1, kRed);
  EXPECT_EQ(runs(200, 0, 384, kRed32), Runs{});
  EXPECT_EQ(last_written_, 0);
  sw_wide_configure(400, 40);
  sw_wide_set_target(200);
  sw_draw_flat_rect(200, 0, 4, 1, kRed);
  EXPECT_EQ(runs(200, 0, 400, kRed32), (Runs{{40, 43}}));
}

TEST_F(SwWideTest, ANewScaleFreesTheSurfaces) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  sw_draw_flat_rect(0, 0, 4, 1, kRed);
  sw_renderer_set_scale(2);
  uint32_t px = 0;
  EXPECT_EQ(sw_render_wide_display(&px, 4, 0, 0, 1), 0);
  sw_wide_set_target(0);
  sw_draw_flat_rect(0, 0, 4, 1, kRed);
  EXPECT_EQ(runs(0, 0, 768, kRed32), (Runs{{64, 71}}));
}

TEST_F(SwWideTest, FullDumpNeedsRoomForTheWholeSurface) {
  sw_wide_configure(384, 32);
  sw_wide_set_target(0);
  sw_draw_flat_rect(0, 511, 1, 1, kRed);
  const int total = 384 * 512;
  std::vector<uint32_t> out(total, 0x12345678u);
  int w = -1, h = -1;
  EXPECT_EQ(sw_wide_dump_full(out.data(), total - 1, &w, &h, 0), 0);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(out[0], 0x12345678u);
  EXPECT_EQ(sw_wide_dump_full(out.data(), total, &w, &h, 0), total);
  EXPECT_EQ(w, 384);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(out[511 * 384 + 32], kRed32);
  EXPECT_EQ(out[0], 0xFF000000u);
}

TEST_F(SwWideTest, TileIsDrawnIntoTheWideTargetOnlyWithinItsRows) {
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) px(320 + u, v) = kRed;
  sw_wide_configure(384, 32);
  sw_wide_emit_tile(0, 0, 0, 0, 0, 0, 0, 5 | (2 << 7), 0x808080, 0, 0, 1);
  EXPECT_EQ(runs(0, 0, 384, kRed32), Runs{});  // no target: nothing
  sw_wide_set_target(0);
  // Top 8: rows 8 .. 247 only; the tile at y 0 keeps rows 8 .. 15.
  sw_wide_emit_tile(8, -40, 0, 0, 0, 0, 0, 5 | (2 << 7), 0x808080, 0, 0, 1);
  EXPECT_EQ(runs(0, 7, 384, kRed32), Runs{});
  EXPECT_EQ(runs(0, 8, 384, kRed32), (Runs{{0, 7}}));
  EXPECT_EQ(g_raw_texture, 1);
}

TEST_F(SwWideTest, TheRendererTableReachesTheSoftwareSlots) {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  EXPECT_EQ(gr_wide_supported(), 1);
  gr_wide_configure(384, 32);
  gr_wide_set_target(0);
  sw_draw_flat_rect(-32, 0, 1, 1, kRed);
  uint32_t row[384];
  EXPECT_EQ(gr_render_wide_display(row, sizeof row, 0, 0, 1), 384);
  EXPECT_EQ(row[0], kRed32);
  gr_wide_disable_target();
  sw_draw_flat_rect(-31, 0, 1, 1, kRed);
  EXPECT_EQ(gr_render_wide_display(row, sizeof row, 0, 0, 1), 384);
  EXPECT_EQ(row[1], 0xFF000000u);
}

}  // namespace
