// The OpenGL renderer on a real context (Mesa under Xvfb): context creation
// and its messages, the fallback when an entry point is missing, the swap
// interval, the presenter's rectangle draw, and VRAM ownership: uploads,
// readback in GL-owned mode, the software copy as the authority in
// dual-raster mode, and the comparison against the CPU copy.
//
// This program is linked with --wrap for SDL_GL_GetProcAddress and
// SDL_GL_SetSwapInterval, so a test can hide an entry point or refuse an
// interval.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_gl_internal.h"
#include "gpu/gpu_gl_present.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "tests/gpu/gl_fixture.h"

namespace {

const char* s_hidden_entry = nullptr;
bool s_refuse_negative_interval = false;
std::vector<int> s_interval_calls;

}  // namespace

extern "C" void* __real_SDL_GL_GetProcAddress(const char* name);
extern "C" void* __wrap_SDL_GL_GetProcAddress(const char* name) {
  if (s_hidden_entry && std::strcmp(name, s_hidden_entry) == 0) return nullptr;
  return __real_SDL_GL_GetProcAddress(name);
}

extern "C" int __real_SDL_GL_SetSwapInterval(int interval);
extern "C" int __wrap_SDL_GL_SetSwapInterval(int interval) {
  s_interval_calls.push_back(interval);
  if (s_refuse_negative_interval && interval < 0) return -1;
  return __real_SDL_GL_SetSwapInterval(interval);
}

namespace {

constexpr const char* kReadyOwned =
    "kestrom: GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, GPU "
    "copy/upload)\n";
constexpr const char* kReadyDual =
    "kestrom: GL GPU pipeline ready (dual-raster, internal scale %dx, SW@1x authority, no FBO "
    "readback)\n";

std::string format_line(const char* fmt, int s) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, s);
  return buf;
}

class GlRendererTest : public GlTest {
 protected:
  void SetUp() override {
    s_hidden_entry = nullptr;
    s_refuse_negative_interval = false;
    s_interval_calls.clear();
    GlTest::SetUp();
  }
};

TEST_F(GlRendererTest, InitPrintsContextAndPipelineLines) {
  struct Case {
    int requested;
    bool dual;
    int scale;
  };
  for (const Case c : {Case{1, false, 1}, Case{2, false, 2}, Case{3, true, 3}, Case{9, false, 4}}) {
    std::string out;
    ASSERT_TRUE(start(c.requested, c.dual, &out)) << out;
    const std::string first = "kestrom: OpenGL context created (";
    ASSERT_EQ(out.compare(0, first.size(), first), 0) << out;
    const size_t eol = out.find(")\n");
    ASSERT_NE(eol, std::string::npos);
    EXPECT_GT(eol, first.size()) << "GL_VERSION text";
    EXPECT_EQ(out.substr(eol + 2), format_line(c.dual ? kReadyDual : kReadyOwned, c.scale));
    EXPECT_EQ(gr_scale(), c.scale);
    EXPECT_EQ(s_raster_ok, 1);
    // Whole VRAM queued for the first use.
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_EQ(s_up_rects[0][2], 1023);
    EXPECT_EQ(s_up_rects[0][3], 511);
    gl_renderer_shutdown();
    EXPECT_EQ(s_raster_ok, 0);
    EXPECT_EQ(s_ctx, nullptr);
  }
}

TEST_F(GlRendererTest, MissingEntryPointFallsBackToSoftware) {
  for (const char* name : {"glBindFragDataLocationIndexed", "glCreateShader", "glBlitFramebuffer"}) {
    s_hidden_entry = name;
    std::string out;
    EXPECT_FALSE(start(1, false, &out)) << name;
    const std::string fallback =
        "kestrom: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n";
    ASSERT_GE(out.size(), fallback.size());
    EXPECT_EQ(out.substr(out.size() - fallback.size()), fallback) << name;
    EXPECT_EQ(out.find("pipeline ready"), std::string::npos);
    EXPECT_EQ(s_ctx, nullptr);
    EXPECT_EQ(s_raster_ok, 0);
  }
  // The table now draws like the software renderer and never touches OpenGL.
  const uint64_t seq = gl_renderer_coh_total();
  gr_fill_rect(8, 8, 4, 4, 0x1234);
  EXPECT_EQ(gr_vram_read(9, 9), 0x1234);
  EXPECT_EQ(coh_count(seq, 2), 0);
  Diff d = vram_diff();
  EXPECT_EQ(d.ret, 0);
  uint16_t word = 0;
  EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1, 1, &word), 0);
}

TEST_F(GlRendererTest, RefusedAdaptiveSwapIntervalBecomesVsync) {
  s_refuse_negative_interval = true;
  ASSERT_TRUE(start(1, false));
  s_interval_calls.clear();
  gl_renderer_set_swap_interval(-1);
  EXPECT_EQ(s_interval_calls, (std::vector<int>{-1, 1}));
  EXPECT_EQ(s_swap_interval, 1);
  s_interval_calls.clear();
  gl_renderer_set_swap_interval(0);
  EXPECT_EQ(s_interval_calls, (std::vector<int>{0}));
  EXPECT_EQ(s_swap_interval, 0);
  // Without a context the interval is only stored, then applied by the next
  // context creation.
  gl_renderer_shutdown();
  s_interval_calls.clear();
  gl_renderer_set_swap_interval(-1);
  EXPECT_TRUE(s_interval_calls.empty());
  EXPECT_EQ(s_swap_interval, -1);
  ASSERT_TRUE(start(1, false));
  EXPECT_EQ(s_interval_calls, (std::vector<int>{-1, 1}));
  EXPECT_EQ(s_swap_interval, 1);
}

// Uploads reach the scaled target (each word as r<<3, g<<3, b<<3 with the
// mask bit in alpha and stencil, replicated S x S) and the raw words.
TEST_F(GlRendererTest, UploadsMatchTheCpuCopyAtEveryScale) {
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE(scale);
    gpu_init();
    ASSERT_TRUE(start(scale, false));
    gl_renderer_flush_cpu_uploads();  // the whole-VRAM upload of the start
    const uint64_t seq = gl_renderer_coh_total();
    std::vector<uint16_t> src(300 * 200);
    for (size_t i = 0; i < src.size(); ++i) src[i] = pattern(static_cast<uint32_t>(i));
    gr_vram_transfer_in(100, 50, 300, 200, src.data());
    gr_vram_transfer_in(900, 400, 200, 150, src.data());  // wraps both ways
    for (int i = 0; i < 40; ++i) gr_vram_write(600 + i, 3, pattern(7 * i + 1));
    Diff d = vram_diff();
    EXPECT_EQ(d.ret, 1);
    EXPECT_EQ(d.count, 0);
    EXPECT_EQ(d.box, kNoBox);
    EXPECT_EQ(coh_count(seq, 11), 1);
    EXPECT_EQ(coh_count(seq, 9), 2);
    // One rectangle for the first transfer, four for the wrapped one and one
    // for the forty single pixels of one row.
    EXPECT_EQ(coh_count(seq, 1), 6);

    // The scaled target at VRAM (x, y) = (101, 52) and the wrapped (3, 1).
    const int s = scale;
    for (auto [x, y] : {std::pair{101, 52}, std::pair{3, 1}, std::pair{120, 249}}) {
      const uint16_t w = vram[y * 1024 + x];
      std::vector<uint8_t> rgba(4 * s * s);
      std::vector<uint8_t> st(s * s);
      glf.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
      glReadPixels(x * s, y * s, s, s, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(x * s, y * s, s, s, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
      for (int i = 0; i < s * s; ++i) {
        EXPECT_EQ(rgba[4 * i + 0], (w & 31) << 3) << x << "," << y;
        EXPECT_EQ(rgba[4 * i + 1], ((w >> 5) & 31) << 3);
        EXPECT_EQ(rgba[4 * i + 2], ((w >> 10) & 31) << 3);
        EXPECT_EQ(rgba[4 * i + 3], (w & 0x8000) ? 255 : 0);
        EXPECT_EQ(st[i] & 1, (w & 0x8000) ? 1 : 0);
      }
    }
    gl_renderer_shutdown();
  }
}

TEST_F(GlRendererTest, SeventeenthRectangleDeliversTheFirstSixteen) {
  ASSERT_TRUE(start(1, false));
  gl_renderer_flush_cpu_uploads();
  ASSERT_EQ(s_up_nrects, 0);
  const uint64_t seq = gl_renderer_coh_total();
  for (int i = 0; i < 16; ++i) up_add(i * 20, i * 10, i * 20 + 5, i * 10 + 5);
  EXPECT_EQ(coh_count(seq, 1), 0);
  up_add(700, 400, 710, 450);
  EXPECT_EQ(coh_count(seq, 1), 16);
  ASSERT_EQ(s_up_nrects, 1);
  EXPECT_EQ(s_up_rects[0][0], 700);
  EXPECT_EQ(s_up_rects[0][3], 450);
}

TEST_F(GlRendererTest, DiffCountsBoxesAndSamplesEvery977th) {
  ASSERT_TRUE(start(2, false));
  ASSERT_EQ(vram_diff().count, 0);
  // 2,000 words differ: all of row 10, then columns 0..975 of row 20. The
  // GL side still holds zeros there.
  for (int x = 0; x < 1024; ++x) vram[10 * 1024 + x] = 0x1234;
  for (int x = 0; x < 976; ++x) vram[20 * 1024 + x] = 0x8001;
  Diff d = vram_diff();
  EXPECT_EQ(d.count, 2000);
  EXPECT_EQ(d.box, (std::array<int32_t, 4>{0, 10, 1023, 20}));
  ASSERT_EQ(d.ret, 4);  // differences 0, 977 and 1954
  EXPECT_EQ(d.pos[0], 0);
  EXPECT_EQ(d.pos[1], 10);
  EXPECT_EQ(d.vals[0], 0x12340000u);
  EXPECT_EQ(d.pos[2], 977);
  EXPECT_EQ(d.pos[3], 10);
  EXPECT_EQ(d.pos[4], 1954 - 1024);
  EXPECT_EQ(d.pos[5], 20);
  EXPECT_EQ(d.vals[2], 0x80010000u);
  // A restage after a state load makes the GL side follow the CPU copy.
  gl_renderer_restage_vram_after_savestate();
  EXPECT_EQ(s_up_nrects, 0);
  d = vram_diff();
  EXPECT_EQ(d.count, 0);
  EXPECT_EQ(d.ret, 1);
}

TEST_F(GlRendererTest, GlOwnedFillIsReadBackOnDemand) {
  ASSERT_TRUE(start(2, false));
  const uint64_t seq = gl_renderer_coh_total();
  gr_fill_rect(10, 20, 4, 3, 0x7C1F);
  gr_fill_rect(40, 20, 2, 2, 0xFFFF);  // the fill writes no mask bit
  EXPECT_EQ(s_gpu_dirty, 1);
  EXPECT_EQ(vram[20 * 1024 + 10], 0) << "the CPU copy is not drawn in GL-owned mode";
  uint16_t peeked[4] = {};
  ASSERT_EQ(gl_renderer_fbo_peek(12, 22, 2, 1, peeked), 1);
  EXPECT_EQ(peeked[0], 0x7C1F);
  EXPECT_EQ(peeked[1], 0x7C1F);
  EXPECT_EQ(coh_count(seq, 7), 0);
  EXPECT_EQ(gr_vram_read(13, 22), 0x7C1F);
  EXPECT_EQ(coh_count(seq, 7), 1);
  EXPECT_EQ(s_gpu_dirty, 0);
  EXPECT_EQ(gr_vram_read(14, 22), 0);
  EXPECT_EQ(gr_vram_read(41, 21), 0x7FFF);
  EXPECT_EQ(coh_count(seq, 7), 1) << "no second readback without new drawing";
  uint16_t out[6];
  gr_fill_rect(0, 0, 3, 2, 0x001F);
  gr_vram_transfer_out(0, 0, 3, 2, out);
  for (uint16_t w : out) EXPECT_EQ(w, 0x001F);
  EXPECT_EQ(coh_count(seq, 7), 2);
}

// A readback takes only the box drawn on the GL side since the last one:
// two fills at (10, 20)-(13, 22) and (40, 20)-(41, 21) read back
// (10, 20)-(41, 22); a CPU word outside it (one the GL side never saw) is
// left as it is, and the readback after a later fill takes that fill alone.
TEST_F(GlRendererTest, ReadbackTakesOnlyWhatTheGlSideDrew) {
  ASSERT_TRUE(start(2, false));
  gl_renderer_flush_cpu_uploads();
  const uint64_t seq = gl_renderer_coh_total();
  gr_fill_rect(10, 20, 4, 3, 0x7C1F);
  gr_fill_rect(40, 20, 2, 2, 0x03E0);
  vram[30 * 1024 + 50] = 0x1234;
  vram[22 * 1024 + 42] = 0x4321;
  gl_renderer_sync_cpu();
  EXPECT_EQ(vram[22 * 1024 + 13], 0x7C1F);
  EXPECT_EQ(vram[21 * 1024 + 41], 0x03E0);
  EXPECT_EQ(vram[22 * 1024 + 40], 0) << "inside the box: the GL side's word";
  EXPECT_EQ(vram[30 * 1024 + 50], 0x1234) << "outside the box";
  EXPECT_EQ(vram[22 * 1024 + 42], 0x4321) << "outside the box";
  GLCoherenceEntry e{};
  uint64_t s = seq;
  while (gl_renderer_coh_get(s, &e) && e.kind != 7) ++s;
  ASSERT_EQ(e.kind, 7);
  EXPECT_EQ((std::array<int, 4>{e.x1, e.y1, e.x2, e.y2}), (std::array<int, 4>{10, 20, 41, 22}));
  gr_fill_rect(100, 200, 2, 2, 0x001F);
  gl_renderer_sync_cpu();
  EXPECT_EQ(vram[201 * 1024 + 101], 0x001F);
  EXPECT_EQ(vram[30 * 1024 + 50], 0x1234);
  const uint64_t last = gl_renderer_coh_total() - 1;
  ASSERT_EQ(gl_renderer_coh_get(last, &e), 1);
  EXPECT_EQ(e.kind, 7);
  EXPECT_EQ((std::array<int, 4>{e.x1, e.y1, e.x2, e.y2}), (std::array<int, 4>{100, 200, 101, 201}));
}

TEST_F(GlRendererTest, DualRasterReadsTheSoftwareCopyWithoutReadback) {
  ASSERT_TRUE(start(3, true));
  const uint64_t seq = gl_renderer_coh_total();
  gr_fill_rect(10, 20, 4, 3, 0x7C1F);
  gr_draw_flat_rect(100, 100, 8, 4, 0x03E0);
  EXPECT_EQ(s_gpu_dirty, 0);
  EXPECT_EQ(vram[21 * 1024 + 11], 0x7C1F);
  EXPECT_EQ(gr_vram_read(107, 103), 0x03E0);
  EXPECT_EQ(gr_vram_read(108, 103), 0);
  // A word the GL side does not have: reads still answer from the CPU copy.
  vram[300 * 1024 + 300] = 0x4321;
  EXPECT_EQ(gr_vram_read(300, 300), 0x4321);
  gl_renderer_sync_cpu();
  EXPECT_EQ(vram[300 * 1024 + 300], 0x4321);
  EXPECT_EQ(coh_count(seq, 7), 0);
  Diff d = vram_diff();
  EXPECT_EQ(d.count, 1);
  EXPECT_EQ(d.box, (std::array<int32_t, 4>{300, 300, 300, 300}));
  EXPECT_EQ(d.vals[0], 0x43210000u);
}

TEST_F(GlRendererTest, PeekRejectsRectanglesOutsideVram) {
  ASSERT_TRUE(start(1, false));
  uint16_t buf[64];
  EXPECT_EQ(gl_renderer_fbo_peek(1000, 0, 30, 1, buf), 0);
  EXPECT_EQ(gl_renderer_fbo_peek(0, 500, 1, 13, buf), 0);
  EXPECT_EQ(gl_renderer_fbo_peek(-1, 0, 2, 1, buf), 0);
  EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 0, 1, buf), 0);
  EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1, -1, buf), 0);
  EXPECT_EQ(gl_renderer_fbo_peek(1000, 511, 24, 1, buf), 1);
}

// A fill past the VRAM edges records its unwrapped box and marks the present
// tiles of all four wrapped parts.
TEST_F(GlRendererTest, FillMarksPresentTilesAndRecordsTheUnwrappedBox) {
  ASSERT_TRUE(start(1, false));
  gl_renderer_flush_cpu_uploads();
  for (uint64_t& w : s_present_dirty) w = 0;
  gr_fill_rect(0, 0, 1024, 512, 0x0001);
  for (uint64_t w : s_present_dirty) EXPECT_EQ(w, ~0ull);
  for (uint64_t& w : s_present_dirty) w = 0;
  const uint64_t seq = gl_renderer_coh_total();
  gr_fill_rect(1000, 500, 100, 20, 0x0421);
  GLCoherenceEntry e{};
  ASSERT_EQ(gl_renderer_coh_get(seq, &e), 1);
  EXPECT_EQ(e.kind, 2);
  EXPECT_EQ(e.x1, 1000);
  EXPECT_EQ(e.y1, 500);
  EXPECT_EQ(e.x2, 1099);
  EXPECT_EQ(e.y2, 519);
  // The four wrapped segments: 24 x 12 at (1000, 500), 76 x 12 at (0, 500),
  // 24 x 8 at (1000, 0), 76 x 8 at (0, 0): tile columns 62-63 and 0-4 of
  // tile rows 31 and 0.
  const uint64_t edges = 3ull << 62 | 0x1Full;
  for (int r = 0; r < 32; ++r)
    EXPECT_EQ(s_present_dirty[r], r == 31 || r == 0 ? edges : 0u) << "row " << r;
  const struct {
    int x, y;
    uint16_t want;
  } probes[] = {{1000, 500, 0x0421}, {1023, 511, 0x0421}, {0, 500, 0x0421}, {75, 511, 0x0421},
                {76, 500, 0x0001},   {1000, 0, 0x0421},   {1023, 7, 0x0421}, {1023, 8, 0x0001},
                {75, 7, 0x0421},     {76, 0, 0x0001},     {999, 500, 0x0001}, {1000, 499, 0x0001}};
  for (const auto& p : probes) EXPECT_EQ(gr_vram_read(p.x, p.y), p.want) << p.x << "," << p.y;
}

// The same drawing through the software table and through the OpenGL table
// (both modes, two scales) leaves the same CPU copy, and the GL side agrees
// with it word for word. The primitives are ones OpenGL rasterizes exactly
// like the console: edges no flatter than one pixel across per row, colours
// clear of rounding steps.
TEST_F(GlRendererTest, AfterDrawingTheGlSideMatchesTheSoftwareCopy) {
  auto draw = [] {
    std::vector<uint16_t> src(64 * 32);
    for (size_t i = 0; i < src.size(); ++i) src[i] = pattern(static_cast<uint32_t>(i) + 99);
    gr_vram_transfer_in(0, 0, 64, 32, src.data());
    gr_fill_rect(1000, 500, 100, 20, 0x294A);
    gr_fill_rect(200, 100, 64, 64, 0x7FFF);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_flat_rect(210, 110, 20, 10, 0x001F);
    gr_draw_flat_triangle(300, 300, 330, 300, 310, 340, 0x03E0);
    gr_draw_gouraud_triangle(400, 50, 0x000404, 431, 50, 0x0004FC, 400, 81, 0x00FC04);
    gr_set_mask_bits(1, 0);
    gr_draw_flat_rect(220, 130, 5, 5, 0x1111);
    gr_set_mask_bits(0, 0);
    gr_draw_textured_rect(600, 200, 32, 16, 0, 0, 0, 0, 0x0100);  // 15-bit page at (0, 0)
    gr_copy_rect(0, 0, 700, 300, 40, 20);
    gr_copy_rect(200, 100, 1010, 505, 30, 20);  // wraps
    gr_set_draw_area(250, 250, 330, 330);
    gr_draw_flat_triangle(240, 240, 300, 240, 240, 345, 0x7C1F);
    gr_set_draw_area(0, 0, 1023, 511);
  };
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gpu_init();
  draw();
  const std::vector<uint16_t> reference(vram, vram + 1024 * 512);
  gr_set_backend(GR_BACKEND_OPENGL);

  struct Case {
    bool dual;
    int scale;
  };
  for (const Case c : {Case{false, 1}, Case{false, 2}, Case{true, 1}, Case{true, 3}}) {
    SCOPED_TRACE(testing::Message() << "dual " << c.dual << " scale " << c.scale);
    gpu_init();
    ASSERT_TRUE(start(c.scale, c.dual));
    draw();
    // GL-owned: the CPU copy is what was read back from the GL side.
    gl_renderer_sync_cpu();
    Diff d = vram_diff();
    EXPECT_EQ(d.ret, 1);
    EXPECT_EQ(d.count, 0);
    EXPECT_EQ(d.box, kNoBox);
    EXPECT_EQ(std::memcmp(vram, reference.data(), 1024 * 512 * 2), 0);
    gl_renderer_shutdown();
  }
}

TEST_F(GlRendererTest, ShutdownKeepsWhatOpenGlDrew) {
  ASSERT_TRUE(start(2, false));
  gr_fill_rect(5, 5, 2, 2, 0x3DEF);
  ASSERT_EQ(vram[5 * 1024 + 5], 0);
  gl_renderer_shutdown();
  EXPECT_EQ(vram[6 * 1024 + 6], 0x3DEF);
  EXPECT_EQ(s_raster_ok, 0);
  EXPECT_EQ(s_ctx, nullptr);
  gr_fill_rect(7, 7, 1, 1, 0x0005);
  EXPECT_EQ(vram[7 * 1024 + 7], 0x0005);
}

// A 24-bit movie frame stays off the GL side; when the display returns to
// 15-bit the band is wiped there (the CPU copy keeps the frame).
TEST_F(GlRendererTest, TwentyFourBitBandIsSkippedThenWiped) {
  ASSERT_TRUE(start(1, false));
  std::vector<uint16_t> before(480 * 240, 0x2222), movie(480 * 240, 0x1111);
  gr_vram_transfer_in(0, 0, 480, 240, before.data());
  ASSERT_EQ(vram_diff().count, 0);
  gpu_write_gp1(0x05000000u);
  gpu_write_gp1(0x07000000u | 16u | 256u << 10);
  gpu_write_gp1(0x08000000u | 1u | 16u);  // 320 wide, 24-bit
  gr_vram_transfer_in(0, 0, 480, 240, movie.data());
  Diff d = vram_diff();
  EXPECT_EQ(d.count, 480 * 240);
  EXPECT_EQ(d.box, (std::array<int32_t, 4>{0, 0, 479, 239}));
  EXPECT_EQ(d.vals[0], 0x11112222u);
  gpu_write_gp1(0x08000000u | 1u);  // back to 15-bit
  gr_vram_write(1023, 511, 0x0001);
  d = vram_diff();
  EXPECT_EQ(d.count, 480 * 240);
  EXPECT_EQ(d.box, (std::array<int32_t, 4>{0, 0, 479, 239}));
  EXPECT_EQ(d.vals[0], 0x11110000u);
  EXPECT_EQ(s_force_present_remaining, 8);
}

// Entering 24-bit display in GL-owned mode reads the GL drawing back; the
// transfer that triggers it is kept on top of that readback.
TEST_F(GlRendererTest, EnteringTwentyFourBitKeepsTheTriggeringTransfer) {
  ASSERT_TRUE(start(2, false));
  gr_fill_rect(600, 300, 32, 32, 0x0C63);
  ASSERT_EQ(s_gpu_dirty, 1);
  gpu_write_gp1(0x08000000u | 1u | 16u);  // 24-bit
  const std::vector<uint16_t> src(16 * 16, 0x1234);
  const uint64_t seq = gl_renderer_coh_total();
  gr_vram_transfer_in(600, 300, 16, 16, src.data());
  EXPECT_EQ(coh_count(seq, 7), 1);
  EXPECT_EQ(s_gpu_dirty, 0);
  EXPECT_EQ(gr_vram_read(615, 315), 0x1234);
  EXPECT_EQ(gr_vram_read(616, 315), 0x0C63);
  EXPECT_EQ(vram_diff().count, 0) << "the small transfer still reaches the GL side";
}

// A state load while the display is in 24-bit mode restages VRAM and keeps
// the band marked.
TEST_F(GlRendererTest, RestageInTwentyFourBitMarksTheBand) {
  ASSERT_TRUE(start(1, false));
  gpu_write_gp1(0x05000000u | 8u | 4u << 10);  // display start (8, 4)
  gpu_write_gp1(0x07000000u | 16u | 256u << 10);
  gpu_write_gp1(0x08000000u | 1u | 16u);
  for (int i = 0; i < 1024 * 512; ++i) vram[i] = pattern(static_cast<uint32_t>(i));
  gl_renderer_restage_vram_after_savestate();
  EXPECT_EQ(s_depth24_skip_up, 1);
  ASSERT_EQ(s_d24_skip_fb[4], 1);
  EXPECT_EQ((std::array<int32_t, 4>{s_d24_skip_fb[0], s_d24_skip_fb[1], s_d24_skip_fb[2],
                                    s_d24_skip_fb[3]}),
            (std::array<int32_t, 4>{8, 4, 487, 243}));
  EXPECT_EQ(vram_diff().count, 0);
}

// GP0 words of a CPU-to-VRAM transfer header.
void gp0_upload_header(int x, int y, int w, int h) {
  gpu_write_gp0(0xA0000000u);
  gpu_write_gp0(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x));
  gpu_write_gp0(static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w));
}

// One VRAM word read through GPUREAD after GP0 C0.
uint16_t gpuread_word(int x, int y) {
  gpu_write_gp0(0xC0000000u);
  gpu_write_gp0(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x));
  gpu_write_gp0(1u << 16 | 1u);
  return static_cast<uint16_t>(gpu_read_gpuread());
}

// A 24-bit movie frame sent through GP0 stays in the CPU copy when OpenGL
// draws elsewhere during the movie and the CPU copy is then read back: by
// GPUREAD and by the whole-VRAM read of a save state's VRAM section.
TEST_F(GlRendererTest, MovieFrameSurvivesTheReadbackAfterGlDrawing) {
  ASSERT_TRUE(start(2, false));
  gpu_write_gp1(0x05000000u);
  gpu_write_gp1(0x07000000u | 16u | 256u << 10);
  gpu_write_gp1(0x08000000u | 1u | 16u);  // 320 wide, 24-bit: a band of 480 x 240
  gp0_upload_header(0, 0, 480, 240);
  for (int i = 0; i < 480 * 240 / 2; ++i) gpu_write_gp0(0x22221111u);
  ASSERT_EQ(s_d24_skip_fb[4], 1) << "the frame was held back from the GL side";
  // A fill outside the band, drawn by OpenGL (colour 0x0000F8 is 31 red).
  gpu_write_gp0(0x020000F8u);
  gpu_write_gp0(300u << 16 | 600u);
  gpu_write_gp0(16u << 16 | 16u);
  ASSERT_EQ(s_gpu_dirty, 1);
  EXPECT_EQ(gpuread_word(4, 7), 0x1111);
  EXPECT_EQ(gpuread_word(479, 239), 0x2222);
  EXPECT_EQ(gpuread_word(600, 300), 0x001F) << "the GL drawing is read back";
  std::vector<uint16_t> all(1024 * 512);
  gpu_write_gp0(0x020000F8u);
  gpu_write_gp0(400u << 16 | 600u);
  gpu_write_gp0(16u << 16 | 16u);
  ASSERT_EQ(s_gpu_dirty, 1);
  gr_vram_transfer_out(0, 0, 1024, 512, all.data());
  EXPECT_EQ(all[0], 0x1111);
  EXPECT_EQ(all[239 * 1024 + 479], 0x2222);
  EXPECT_EQ(all[239 * 1024 + 480], 0);
  EXPECT_EQ(all[400 * 1024 + 600], 0x001F);
}

// GP1(01) ends a CPU-to-VRAM transfer part-way: the six pixels written so far
// (a whole row of 4 and 2 of the next) reach the GL side too.
TEST_F(GlRendererTest, UploadCutShortByGp1ResetReachesTheGlSide) {
  ASSERT_TRUE(start(2, false));
  gl_renderer_flush_cpu_uploads();  // the start-up upload of the whole VRAM
  gp0_upload_header(1022, 10, 4, 2);  // wraps at column 1023
  gpu_write_gp0(0x02220111u);
  gpu_write_gp0(0x04440333u);
  gpu_write_gp0(0x06660555u);
  gpu_write_gp1(0x01000000u);
  gl_renderer_flush_cpu_uploads();
  uint16_t row0[2] = {}, row1[2] = {};
  ASSERT_EQ(gl_renderer_fbo_peek(1022, 10, 2, 1, row0), 1);
  ASSERT_EQ(gl_renderer_fbo_peek(0, 10, 2, 1, row1), 1);
  EXPECT_EQ(row0[0], 0x0111);
  EXPECT_EQ(row0[1], 0x0222);
  EXPECT_EQ(row1[0], 0x0333);
  EXPECT_EQ(row1[1], 0x0444);
  uint16_t next[2] = {};
  ASSERT_EQ(gl_renderer_fbo_peek(1022, 11, 2, 1, next), 1);
  EXPECT_EQ(next[0], 0x0555);
  EXPECT_EQ(next[1], 0x0666);
  const Diff d = vram_diff();
  EXPECT_EQ(d.count, 0);
  // The port is free again: the next word is a command.
  gpu_write_gp0(0x02000000u);
  gpu_write_gp0(20u << 16 | 20u);
  gpu_write_gp0(1u << 16 | 1u);
  EXPECT_EQ(gr_vram_read(20, 20), 0);
  EXPECT_EQ(gr_vram_read(1022, 11), 0x0555);
}

// A texture page or palette that runs past column 1023 reads its wrapped part
// from column 0 on; drawing there must reach the texture before it is read.
// A 15-bit page at column 960 has texel u = 64 at column 0; an 8-bit palette
// at column 1008 has entry 20 at column 4. The fill of column 0-7 is what the
// textured rectangle shows (raw texels, so the word itself).
TEST_F(GlRendererTest, TexturesPastColumn1023SeeDrawingInTheirWrappedPart) {
  struct Case {
    const char* name;
    uint16_t tpage;
    int u;
    uint16_t clut_x, clut_y;
  };
  const Case cases[] = {{"15-bit page at 960", 0x010F, 64, 0, 0},
                        {"8-bit palette at 1008", 0x0082, 0, 1008, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu_init();
    ASSERT_TRUE(start(1, false));
    // 8-bit texels at column 128 row 0: indices 20, 20.
    const uint16_t texels[4] = {0x1414, 0x1414, 0x1414, 0x1414};
    gr_vram_transfer_in(128, 0, 4, 1, texels);
    gl_renderer_sync_cpu();
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_color_modulation(128, 128, 128, 1);
    gr_fill_rect(0, c.clut_y, 8, 1, 0x7FFF);
    gr_fill_rect(0, 0, 8, 8, 0x7FFF);
    gr_draw_textured_rect(100, 100, 2, 1, c.u, 0, c.clut_x, c.clut_y, c.tpage);
    EXPECT_EQ(gr_vram_read(100, 100), 0x7FFF);
    EXPECT_EQ(gr_vram_read(101, 100), 0x7FFF);
    gl_renderer_shutdown();
  }
}

// A Gouraud triangle's colour at a pixel is the shading plane's value at the
// pixel's corner: red 248 at (100, 100) falling by 8 a pixel along both axes
// (0 at (131, 100) and (100, 131)) gives 248 -> 31 at the vertex itself,
// 240 -> 30 one pixel right, 216 -> 27 four pixels down and 128 -> 16 at
// (110, 105), at every internal scale. A steep plane (248 at (200, 100), 0 at
// (203, 100) and (200, 103): 82.67 a pixel) still gives 31 at its vertex,
// 165.33 -> 20 next to it and 82.67 -> 10 diagonally.
TEST_F(GlRendererTest, GouraudVertexKeepsItsColourAtItsPixel) {
  for (int scale : {1, 2, 4}) {
    SCOPED_TRACE(scale);
    gpu_init();
    ASSERT_TRUE(start(scale, false));
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_gouraud_triangle(100, 100, 0x0000F8, 131, 100, 0x000000, 100, 131, 0x000000);
    EXPECT_EQ(gr_vram_read(100, 100) & 31, 31);
    EXPECT_EQ(gr_vram_read(101, 100) & 31, 30);
    EXPECT_EQ(gr_vram_read(100, 104) & 31, 27);
    EXPECT_EQ(gr_vram_read(110, 105) & 31, 16);
    gr_draw_gouraud_triangle(200, 100, 0x0000F8, 203, 100, 0x000000, 200, 103, 0x000000);
    EXPECT_EQ(gr_vram_read(200, 100) & 31, 31);
    EXPECT_EQ(gr_vram_read(201, 100) & 31, 20);
    EXPECT_EQ(gr_vram_read(200, 101) & 31, 20);
    EXPECT_EQ(gr_vram_read(201, 101) & 31, 10);
    gl_renderer_shutdown();
  }
}

// Once the context is gone (shutdown, or a pipeline that could not be
// built) the renderer's record is its power-on value but for what outlives
// a context: the host's settings, the CPU copy, and the drawing area and
// mask bits mirrored from the GPU core. The next init then starts from there
// and gives the record the first init gave.
TEST_F(GlRendererTest, ContextEndLeavesThePowerOnRecord) {
  const GlRendererState power_on{};
  ASSERT_TRUE(start(2, false));
  const GlRendererState first_init = g_gl;

  // Settings, mirrored drawing state, and state of a context in use.
  gl_renderer_set_swap_interval(0);
  gl_renderer_set_scanlines(1, 0.25f);
  gl_renderer_set_display_aspect(16, 9);
  gl_renderer_set_fmv_filter(2);
  gr_set_draw_area(10, 20, 300, 200);
  gr_set_mask_bits(1, 1);
  gr_fill_rect(40, 40, 16, 16, 0x7C1F);
  gr_draw_flat_triangle(40, 40, 90, 40, 40, 90, 0x03E0);
  gr_draw_flat_triangle(40, 40, 90, 40, 40, 90, 0x001F);
  EXPECT_EQ(gr_vram_read(41, 41), 0x83E0) << "the first triangle set the mask bit";
  g_gl.hold_kind = 2;
  g_gl.probe_swap = 7;
  g_gl.force_present_remaining = 3;

  GlRendererState want = power_on;
  want.vram = g_gl.vram;
  want.swap_interval = 0;
  want.req_scale = 2;
  want.scanline_on = 1;
  want.scanline_strength = 0.25f;
  want.aspect_num = 16;
  want.aspect_den = 9;
  want.fmv_filter_cfg = 2;
  want.area_x1 = 10, want.area_y1 = 20, want.area_x2 = 300, want.area_y2 = 200;
  want.mask_check = 1;
  want.mask_set = 1;
  gl_renderer_shutdown();
  EXPECT_TRUE(g_gl == want) << "after shutdown";

  // A pipeline that cannot be built ends its context the same way.
  s_hidden_entry = "glBlitFramebuffer";
  EXPECT_FALSE(start(2, false));
  EXPECT_TRUE(g_gl == want) << "after a failed pipeline";
  s_hidden_entry = nullptr;

  // With the first init's settings and drawing state, a new init gives the
  // record the first one gave, but for the new context and buffer (a fresh
  // context hands out the same object names).
  gl_renderer_set_swap_interval(first_init.swap_interval);
  gl_renderer_set_scanlines(first_init.scanline_on, first_init.scanline_strength);
  gl_renderer_set_display_aspect(first_init.aspect_num, first_init.aspect_den);
  gl_renderer_set_fmv_filter(first_init.fmv_filter_cfg);
  gr_set_draw_area(0, 0, 1023, 511);
  gr_set_mask_bits(0, 0);
  ASSERT_TRUE(start(2, false));
  GlRendererState again = first_init;
  again.ctx = g_gl.ctx;
  again.conv = g_gl.conv;
  EXPECT_TRUE(g_gl == again) << "second init";
  gr_set_draw_area(0, 0, 1023, 511);
  gr_fill_rect(40, 40, 16, 16, 0x001F);
  EXPECT_EQ(gr_vram_read(41, 41), 0x001F);
  const Diff d = vram_diff();
  EXPECT_EQ(d.count, 0);
}

// Reads the window's back buffer as 0xRRGGBB at GL row y (0 = bottom).
uint32_t window_pixel(int x, int y) {
  uint8_t p[4];
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

GLuint make_rgba_texture(int w, int h, const uint32_t* texels) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

TEST_F(GlRendererTest, PresentTargetQuadRowOrder) {
  ASSERT_TRUE(start(1, false));
  // Rows 0..3: red, green, blue, white (texel bytes R, G, B, A).
  const uint32_t rows[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  uint32_t texels[16];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) texels[y * 4 + x] = rows[y];
  const GLuint tex = make_rgba_texture(4, 4, texels);
  present_target_quad(tex, 4, 4, 0, 0, 4, 4, 0, 0, 0, 64, 64, 1);
  EXPECT_EQ(window_pixel(10, 63), 0xFF0000u) << "first row at the top";
  EXPECT_EQ(window_pixel(10, 0), 0xFFFFFFu);
  present_target_quad(tex, 4, 4, 0, 0, 4, 4, 0, 0, 0, 64, 64, 0);
  EXPECT_EQ(window_pixel(10, 63), 0xFFFFFFu) << "last row at the top";
  EXPECT_EQ(window_pixel(10, 0), 0xFF0000u);
  // A source rectangle of rows 1..2 into the left half of the window.
  present_target_quad(tex, 4, 4, 0, 1, 4, 2, 0, 0, 0, 32, 64, 1);
  EXPECT_EQ(window_pixel(5, 63), 0x00FF00u);
  EXPECT_EQ(window_pixel(5, 0), 0x0000FFu);
  EXPECT_EQ(window_pixel(40, 63), 0xFFFFFFu) << "outside the viewport unchanged";
}

// Sharp bilinear at twice the texture size, black and white texels side by
// side: output pixel centres sit at texel positions 0.625, 0.875, 1.125 and
// 1.375. c = fract - 0.5 is 0.125, 0.375, -0.375, -0.125; the band is 0.25;
// the sampling positions become 0.5, 0.75, 1.25 and 1.5: the two outer pixels
// are the texels' own colours, the inner two a quarter and three quarters
// white. Plain linear filtering would give 1/8, 3/8, 5/8 and 7/8 white.
TEST_F(GlRendererTest, SharpBilinearBlendsOnlyAtTexelBorders) {
  ASSERT_TRUE(start(1, false));
  const uint32_t texels[2] = {0xFF000000u, 0xFFFFFFFFu};
  const GLuint tex = make_rgba_texture(2, 1, texels);
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, 4, 1);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glf.UseProgram(s_present_prog);
  glf.Uniform1i(s_present_uTex, 0);
  glf.Uniform1i(s_present_uSharp, 1);
  glf.Uniform2f(s_present_uSharpScale, 2.0f, 2.0f);
  glf.Uniform2f(s_present_uTexSize, 2.0f, 1.0f);
  glf.Uniform1i(s_present_uScanline, 0);
  glf.Uniform4f(s_present_uUvRect, 0.25f, 0.5f, 0.75f, 0.5f);
  glf.BindVertexArray(s_present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  const int want[4] = {0, 64, 191, 255};
  for (int x = 0; x < 4; ++x) {
    const int got = static_cast<int>(window_pixel(x, 0) & 0xFF);
    EXPECT_NEAR(got, want[x], 1) << "pixel " << x;
  }
}

}  // namespace
