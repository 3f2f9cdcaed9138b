// The GPU core's ports beyond what the word streams show: the word-count
// table, the fatal stops and their texts, GP1 state kept over resets, the
// counters and the execution-phase marker, the text-translation hook after
// uploads, the 24-bit upload bookkeeping, dirty rows, texture correction,
// the widescreen stamps kept with widescreen off, and the ordering-table rank.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/dirty_ram_interp.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/ws_hud_tags.h"
#include "gpu/ws_mode.h"
#include "gpu/ws_ui_group.h"
#include "host/host_frame.h"
#include "tests/gpu/gpu_recorder.h"
#include "tests/support/fixtures.h"

// Every call of the text-translation hook lands here through the linker's
// --wrap (text_xlate_vram_upload(int, int, int, int)).
static std::vector<std::vector<int>> s_xlate_calls;
extern "C" void __wrap__Z22text_xlate_vram_uploadiiii(int x, int y, int w, int h) {
  s_xlate_calls.push_back({x, y, w, h});
}

namespace {

void gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    gpu_set_gp0_source(0x1F801810u);
    gpu_write_gp0(w);
  }
}

class GpuCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gp0({0xE3000000, 0xE407FFFF});
    s_xlate_calls.clear();
    s_frame_count = 0;
  }
  void TearDown() override {
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_vram_dirty_set_tracking(0);
    gpu_texture_correction_set(0);
  }
};

TEST_F(GpuCoreTest, WordCountTable) {
  struct Range {
    int first, last, count;
  } ranges[] = {
      {0x00, 0x01, 1}, {0x02, 0x02, 3}, {0x03, 0x1E, 1}, {0x1F, 0x1F, 1}, {0x20, 0x23, 4},
      {0x24, 0x27, 7}, {0x28, 0x2B, 5}, {0x2C, 0x2F, 9}, {0x30, 0x33, 6}, {0x34, 0x37, 9},
      {0x38, 0x3B, 8}, {0x3C, 0x3F, 12}, {0x40, 0x47, 3}, {0x48, 0x4F, -1}, {0x50, 0x57, 4},
      {0x58, 0x5F, -1}, {0x60, 0x63, 3}, {0x64, 0x67, 4}, {0x68, 0x6B, 2}, {0x6C, 0x6F, 3},
      {0x70, 0x73, 2}, {0x74, 0x77, 3}, {0x78, 0x7B, 2}, {0x7C, 0x7F, 3}, {0x80, 0x9F, 4},
      {0xA0, 0xBF, 3}, {0xC0, 0xDF, 3}, {0xE0, 0xEF, 1}, {0xF0, 0xFE, 0}, {0xFF, 0xFF, 1},
  };
  int covered = 0;
  for (const Range& r : ranges)
    for (int op = r.first; op <= r.last; op++, covered++)
      EXPECT_EQ(gp0_command_word_count((uint8_t)op), r.count) << std::hex << op;
  EXPECT_EQ(covered, 256);
}

// The fatal stop ends the process with code 1 and leaves the reason in the
// run report of the working folder.
void expect_fatal(void (*port)(uint32_t), uint32_t word, const std::string& text) {
  TempDir dir;
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) std::exit(99);
        port(word);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  std::vector<uint8_t> report;
  ASSERT_TRUE(kestrom_read_file(dir.file("psx_last_run_report.json"), &report)) << std::hex << word;
  const std::string json(report.begin(), report.end());
  EXPECT_NE(json.find("\"reason\": \"" + text + "\""), std::string::npos) << json.substr(0, 300);
}

TEST_F(GpuCoreTest, UnknownGp0CommandsStopWithTheirText) {
  expect_fatal(gpu_write_gp0, 0xF0123456, "GPU GP0 unknown command 0xF0 (word 0xF0123456)");
  expect_fatal(gpu_write_gp0, 0xFE000001, "GPU GP0 unknown command 0xFE (word 0xFE000001)");
  expect_fatal(gpu_write_gp0, 0x1FABCDEF, "GPU GP0 unimplemented command 0x1F (word 0x1FABCDEF)");
}

TEST_F(GpuCoreTest, UnknownGp1CommandsStopWithTheirText) {
  expect_fatal(gpu_write_gp1, 0x09000001, "GPU GP1 unknown command 0x09 (word 0x09000001)");
  expect_fatal(gpu_write_gp1, 0x0F000000, "GPU GP1 unknown command 0x0F (word 0x0F000000)");
  expect_fatal(gpu_write_gp1, 0x20000000, "GPU GP1 unknown command 0x20 (word 0x20000000)");
  // Bits 30-31 are not part of the command number.
  expect_fatal(gpu_write_gp1, 0xFF123456, "GPU GP1 unknown command 0x3F (word 0xFF123456)");
}

TEST_F(GpuCoreTest, Gp1CommandNumberIgnoresTheTopBits) {
  // 0xC3000000 is command 3 (display on), 0x50000007 information request 7.
  gpu_write_gp1(0xC3000000);
  EXPECT_EQ(gpu_read_gpustat() & 0x00800000u, 0u);
  gpu_write_gp1(0x50000007);
  EXPECT_EQ(gpu_read_gpuread(), 2u);
}

TEST_F(GpuCoreTest, ResetKeepsVramInitClearsIt) {
  gp0({0x0200F800, 0x00000000, 0x00010010});  // fill 16 x 1 at (0,0), green 0x03E0
  ASSERT_EQ(gpu_vram_peek(0, 0), 0x03E0);
  gpu_write_gp1(0x00000000);
  EXPECT_EQ(gpu_vram_peek(15, 0), 0x03E0);
  EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
  gpu_init();
  EXPECT_EQ(gpu_vram_peek(15, 0), 0);
}

// The user's texture filter and internal scale are host settings: a guest
// reset (GP1 00) or a power-on reset clears the console's drawing state but
// leaves them as the user chose.
TEST_F(GpuCoreTest, ResetsKeepTheUsersFilterAndScale) {
  for (const bool power_on : {false, true}) {
    SCOPED_TRACE(power_on ? "power-on reset" : "GP1 00");
    gr_set_scale(2);
    gr_set_texture_filter(1);
    gp0({0xE6000003});  // set and check the mask bit: console state
    ASSERT_EQ(gpu_read_gpustat() & 0x1800u, 0x1800u);
    if (power_on) {
      gpu_init();
    } else {
      gpu_write_gp1(0x00000000);
    }
    EXPECT_EQ(gr_texture_filter(), 1);
    EXPECT_EQ(gr_scale(), 2);
    EXPECT_EQ(gpu_read_gpustat() & 0x1800u, 0u);
  }
  gr_set_texture_filter(0);
  gr_set_scale(1);
}

// Both resets give every console field its reset value (zero but the
// display ranges 0x200-0xC00 and 16-256, the display off and the command
// sources unknown) and keep the framebuffer-base memory.
TEST_F(GpuCoreTest, ResetsAssignTheResetValues) {
  for (const bool power_on : {false, true}) {
    SCOPED_TRACE(power_on ? "power-on reset" : "GP1 00");
    ws_fb_n = 0;
    gpu_write_gp1(0x05000000 | 320u | 7u << 10);
    for (uint32_t w : {0x03000000u, 0x04000002u, 0x06C60260u, 0x07049025u, 0x08000036u, 0x10000005u})
      gpu_write_gp1(w);
    gp0({0xE1000FFF, 0xE2012345, 0xE3000C03, 0xE4045006, 0xE5000401, 0xE6000003});
    gp0({0xA0000000, 0x000A0014, 0x00020004, 0x00020001});  // an upload, 1 of 4 words
    s_d24_present_hold = 2;
    s_d24_prev_disp_h = 240;
    s_d24_upload_x1 = 512;
    polyline_prev_x = -7;
    if (power_on) gpu_init();
    else gpu_write_gp1(0x00000000);
    const struct {
      const char* name;
      uint32_t value, want;
    } kFields[] = {
        {"gp0_state", gp0_state, 0},
        {"gp0_words_collected", (uint32_t)gp0_words_collected, 0},
        {"gp0_words_needed", (uint32_t)gp0_words_needed, 0},
        {"gp0_cmd_buf[1]", gp0_cmd_buf[1], 0},
        {"gp0_next_source_addr", gp0_next_source_addr, 0xFFFFFFFFu},
        {"gp0_cmd_source_addr", gp0_cmd_source_addr, 0xFFFFFFFFu},
        {"texpage_x", texpage_x, 0},
        {"texture_window_value", texture_window_value, 0},
        {"draw_area_right", draw_area_right, 0},
        {"draw_offset_x", (uint32_t)draw_offset_x, 0},
        {"check_mask_bit", check_mask_bit, 0},
        {"polyline_prev_x", (uint32_t)polyline_prev_x, 0},
        {"display_area_x", display_area_x, 0},
        {"display_area_y", display_area_y, 0},
        {"h_display_x1", h_display_x1, 0x200},
        {"h_display_x2", h_display_x2, 0xC00},
        {"v_display_y1", v_display_y1, 16},
        {"v_display_y2", v_display_y2, 256},
        {"hres1", hres1, 0},
        {"display_depth", display_depth, 0},
        {"display_disabled", display_disabled, 1},
        {"dma_direction", dma_direction, 0},
        {"gpuread_latch", gpuread_latch, 0},
        {"vram_write_w", vram_write_w, 0},
        {"vram_write_remaining", vram_write_remaining, 0},
        {"s_d24_upload_x1", s_d24_upload_x1, 0},
        {"s_d24_present_hold", (uint32_t)s_d24_present_hold, 0},
        {"s_d24_prev_disp_h", s_d24_prev_disp_h, 0},
        {"ws_fb_n", (uint32_t)ws_fb_n, 1},
        {"ws_fb_base[0]", ws_fb_base[0], 320},
    };
    for (const auto& f : kFields) EXPECT_EQ(f.value, f.want) << f.name;
  }
}

TEST_F(GpuCoreTest, VramPeekAndAccessors) {
  vram[511 * 1024 + 1023] = 0x1234;
  EXPECT_EQ(gpu_vram_peek(1023, 511), 0x1234);
  EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
  EXPECT_EQ(gpu_vram_peek(0, 512), 0);
  EXPECT_EQ(gpu_get_vram(), vram);
  EXPECT_EQ(gpu_get_vram_ptr(), vram);
  EXPECT_EQ(gpu_get_vram_bytes(), 0x100000u);
}

TEST_F(GpuCoreTest, FramebufferBasesKeepFourDistinctOldestFirst) {
  ws_fb_n = 0;
  for (uint32_t x : {0u, 320u, 0u, 640u, 320u, 100u}) gpu_write_gp1(0x05000000 | x);
  gpu_write_gp1(0x00000000);  // kept over a reset
  ASSERT_EQ(ws_fb_n, 4);
  EXPECT_EQ((std::vector<uint32_t>(ws_fb_base, ws_fb_base + 4)), (std::vector<uint32_t>{0, 320, 640, 100}));
  gpu_write_gp1(0x05000000 | 200u | (5u << 10));  // fifth distinct x: 0 drops out
  EXPECT_EQ(display_area_x, 200u);
  EXPECT_EQ(display_area_y, 5u);
  ASSERT_EQ(ws_fb_n, 4);
  EXPECT_EQ((std::vector<uint32_t>(ws_fb_base, ws_fb_base + 4)), (std::vector<uint32_t>{320, 640, 100, 200}));
  gpu_write_gp1(0x05000000 | 640u);  // known x: order unchanged
  EXPECT_EQ((std::vector<uint32_t>(ws_fb_base, ws_fb_base + 4)), (std::vector<uint32_t>{320, 640, 100, 200}));
}

TEST_F(GpuCoreTest, DisplayRangesAndMode) {
  gpu_write_gp1(0x06C60260);
  EXPECT_EQ(h_display_x1, 0x260u);
  EXPECT_EQ(h_display_x2, 0xC60u);
  gpu_write_gp1(0x07000000 | (256u << 10) | 16u);
  EXPECT_EQ(v_display_y1, 16u);
  EXPECT_EQ(v_display_y2, 256u);
  // 320 mode over 0xA00 clock units: (0xA00 / 8 + 2) & ~3 = 320.
  gpu_write_gp1(0x08000001);
  EXPECT_EQ(ws_disp_w(), 320);
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  EXPECT_EQ(info.width, 320u);
}

TEST_F(GpuCoreTest, CountersByClass) {
  const uint64_t writes = gp0_write_count, nop = gp0_nop_count, fill = gp0_fill_count,
                 draw = gp0_draw_count, copy = gp0_copy_count, env = gp0_env_count;
  const uint32_t op28 = gp0_opcode_count[0x28], op48 = gp0_opcode_count[0x48];
  gp0({0x00000000, 0x03000000});                                      // no-op, ignored
  gp0({0x02000000, 0, 0x00010010});                                   // fill
  gp0({0x28000000, 0, 0x10, 0x100000, 0x100010});                     // flat quad
  gp0({0x48000000, 0, 0x10, 0x55555555});                             // polyline
  gp0({0x80000000, 0, 0, 0x00010001});                                // copy
  gp0({0xE1000000, 0xE6000000});                                      // environment
  EXPECT_EQ(gp0_write_count - writes, 2u + 3 + 5 + 4 + 4 + 2);
  EXPECT_EQ(gp0_nop_count - nop, 1u);
  EXPECT_EQ(gp0_fill_count - fill, 1u);
  EXPECT_EQ(gp0_draw_count - draw, 2u);  // the quad and the polyline start
  EXPECT_EQ(gp0_copy_count - copy, 1u);
  EXPECT_EQ(gp0_env_count - env, 2u);
  EXPECT_EQ(gp0_opcode_count[0x28] - op28, 1u);
  EXPECT_EQ(gp0_opcode_count[0x48] - op48, 1u);
}

// The execution-phase marker is 4 while a GP0 word is processed and goes
// back to its value afterwards.
int s_phase_seen = -1;
TEST_F(GpuCoreTest, ExecPhaseDuringGp0Words) {
  GrBackend table = *gr_recording_backend();
  table.fill_rect = [](int, int, int, int, uint16_t) { s_phase_seen = g_exec_phase; };
  g_b = &table;
  g_exec_phase = 1;
  gp0({0x02000000, 0, 0x00010010});
  EXPECT_EQ(s_phase_seen, 4);
  EXPECT_EQ(g_exec_phase, 1);
  g_exec_phase = 0;
}

TEST_F(GpuCoreTest, TranslationHookAfterEveryCommittedUpload) {
  gp0({0xA0000000, 0x00200010, 0x00020002, 0x11111111, 0x22222222});
  ASSERT_EQ(s_xlate_calls.size(), 1u);
  EXPECT_EQ(s_xlate_calls[0], (std::vector<int>{16, 32, 2, 2}));
  // Dropped by GP1 01: no hook.
  gp0({0xA0000000, 0x00200010, 0x00020002, 0x11111111});
  gpu_write_gp1(0x01000000);
  EXPECT_EQ(s_xlate_calls.size(), 1u);
  // A full-size upload (size word 0: 1024 x 512) is handed over whole.
  gp0({0xA0000000, 0x00000000, 0x00000000});
  for (int i = 0; i < 1024 * 512 / 2; i++) gp0({0x7FFF7FFF});
  ASSERT_EQ(s_xlate_calls.size(), 2u);
  EXPECT_EQ(s_xlate_calls[1], (std::vector<int>{0, 0, 1024, 512}));
  EXPECT_EQ(gp0_state, 0u);
  EXPECT_EQ(gpu_vram_peek(1023, 511), 0x7FFF);
}

TEST_F(GpuCoreTest, UploadsMarkDirtyRows) {
  gpu_vram_dirty_set_tracking(1);
  gpu_vram_dirty_clear();
  gp0({0xA0000000, 0x01FF0000, 0x00020001, 0x00010001});  // rows 511 and 0 (wrap)
  const uint64_t* mask = gpu_vram_dirty_mask();
  EXPECT_TRUE(mask[7] >> 63 & 1);
  EXPECT_TRUE(mask[0] & 1);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
}

TEST_F(GpuCoreTest, Depth24UploadBound) {
  gpu_write_gp1(0x08000010);  // 24-bit display
  gp0({0xA0000000, 0x00000320, 0x00010100});  // 256 wide at x 800
  for (int i = 0; i < 128; i++) gp0({0});
  EXPECT_EQ(s_d24_upload_x1, 1024u);  // min(800 + 256, 1024)
  gpu_write_gp1(0x08000000);  // depth change clears the bound
  EXPECT_EQ(s_d24_upload_x1, 0u);
  gpu_write_gp1(0x08000010);
  gp0({0xA0000000, 0x00000000, 0x000100FF});  // 255 wide: not counted
  for (int i = 0; i < 128; i++) gp0({0});
  EXPECT_EQ(s_d24_upload_x1, 0u);
  // A vertical range of a new height holds the picture for 3 frames and
  // clears the bound; while held, uploads do not raise it.
  gpu_write_gp1(0x07000000 | (256u << 10) | 16u);
  EXPECT_EQ(s_d24_prev_disp_h, 240u);
  gp0({0xA0000000, 0x00000000, 0x00010100});
  for (int i = 0; i < 128; i++) gp0({0});
  EXPECT_EQ(s_d24_upload_x1, 256u);
  gpu_write_gp1(0x07000000 | (240u << 10) | 16u);
  EXPECT_EQ(s_d24_present_hold, 3);
  EXPECT_EQ(s_d24_upload_x1, 0u);
  gp0({0xA0000000, 0x00000000, 0x00010100});
  for (int i = 0; i < 128; i++) gp0({0});
  EXPECT_EQ(s_d24_upload_x1, 0u);
}

TEST_F(GpuCoreTest, TextureCorrectionCounters) {
  uint64_t before[5], after[5];
  gpu_texture_correction_stats(&before[0], &before[1], &before[2], &before[3], &before[4]);
  const uint32_t tri[] = {0x24808080, 0, 0, 0x10, 0, 0x100000, 0};
  for (uint32_t w : tri) gpu_write_gp0(w);  // source left at the port address: correction off
  gpu_texture_correction_set(1);
  EXPECT_EQ(gpu_texture_correction_enabled(), 1);
  for (uint32_t w : tri) {
    gpu_set_gp0_source(0xFFFFFFFFu);
    gpu_write_gp0(w);
  }
  for (int i = 0; i < 7; i++) {
    gpu_set_gp0_source(0x80010000u + 4u * i);
    gpu_write_gp0(tri[i]);  // no stored depth for these words
  }
  gpu_texture_correction_stats(&after[0], &after[1], &after[2], &after[3], &after[4]);
  EXPECT_EQ(after[0] - before[0], 3u);  // calls
  EXPECT_EQ(after[1] - before[1], 0u);  // applied
  EXPECT_EQ(after[2] - before[2], 1u);  // disabled
  EXPECT_EQ(after[3] - before[3], 1u);  // no source
  EXPECT_EQ(after[4] - before[4], 1u);  // no depth
  gpu_texture_correction_stats(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(GpuCoreTest, OverhangAndShadedStampsWithWidescreenOff) {
  // Display width 256 (reset): a polygon reaching below -24 or beyond 280
  // overhangs. Four in frame 10 stamp it; four more in frame 11 make it
  // sustained.
  ws_ovh_frame = -1;
  ws_ovh_count = ws_ovh_prev = 0;
  ws_last_ovh_stamp = ws_sust_ovh_stamp = -1000;
  s_frame_count = 10;
  const uint32_t inside[] = {0x20000000, 0x00000000, 0x00000118, 0x000A0000};  // x 0..280
  for (uint32_t w : inside) gpu_write_gp0(w);
  EXPECT_EQ(ws_ovh_frame, -1);
  const uint32_t over[] = {0x20000000, 0x00000000, 0x00000119, 0x000A0000};   // x 0..281
  for (int i = 0; i < 4; i++)
    for (uint32_t w : over) gpu_write_gp0(w);
  EXPECT_EQ(ws_ovh_frame, 10);
  EXPECT_EQ(ws_ovh_count, 4);
  EXPECT_EQ(ws_last_ovh_stamp, 10);
  s_frame_count = 11;
  const uint32_t left[] = {0x20000000, 0x000007E7, 0x00000010, 0x000A0000};   // x -25..16
  for (int i = 0; i < 4; i++)
    for (uint32_t w : left) gpu_write_gp0(w);
  EXPECT_EQ(ws_ovh_prev, 4);
  EXPECT_EQ(ws_ovh_count, 4);
  EXPECT_EQ(ws_last_ovh_stamp, 11);
  EXPECT_EQ(ws_sust_ovh_stamp, 11);
  // A shaded polygon stamps 3D activity and ends the background phase; the
  // next frame's first command starts a new phase.
  s_frame_count = 12;
  const uint32_t shaded[] = {0x30000000, 0, 0, 0x10, 0, 0x100000};
  for (uint32_t w : shaded) gpu_write_gp0(w);
  EXPECT_EQ(ws_last_3d_stamp, 12);
  EXPECT_EQ(g_ws_bg_phase.over, 1);
  s_frame_count = 13;
  gpu_write_gp0(0xE1000000);
  EXPECT_EQ(g_ws_bg_phase.over, 0);
  EXPECT_EQ(g_ws_bg_phase.frame, 13u);
}

TEST_F(GpuCoreTest, DrawOffsetStatisticsRollAtVblank) {
  gpu_vblank_tick();
  gp0({0xE5000000 | (5u << 11), 0xE5000000 | (0x7FDu << 11), 0xE5000000 | (2u << 11)});
  EXPECT_EQ(g_doff_cnt_this, 3);
  EXPECT_EQ(g_doff_min_this, -3);
  EXPECT_EQ(g_doff_max_this, 5);
  gpu_vblank_tick();
  EXPECT_EQ(g_doff_cnt_last, 3);
  EXPECT_EQ(g_doff_min_last, -3);
  EXPECT_EQ(g_doff_max_last, 5);
  EXPECT_EQ(g_doff_cnt_this, 0);
  EXPECT_EQ(g_doff_min_this, 0x7FFFFFFF);
  EXPECT_EQ(g_doff_max_this, (int32_t)0x80000001);
  gpu_vblank_tick();  // a frame without E5 keeps the last one's values
  EXPECT_EQ(g_doff_cnt_last, 3);
}

// A run of words handed over at once (as DMA does with a packet) leaves the
// GPU exactly as the same words written one at a time from the same
// addresses, wherever the runs start and end: renderer calls, counters,
// command state, source addresses, uploaded pixels and the phase marker.
TEST_F(GpuCoreTest, RunsOfWordsActLikeSingleWordsWhereverTheyAreCut) {
  constexpr uint32_t kBase = 0x1000;
  const std::vector<uint32_t> words = {
      0x02000080, 0x00000020, 0x00010010,                          // 0: fill
      0x28FF0000, 0x00000000, 0x00000010, 0x00100000, 0x00100010,  // 3: flat quad
      0x4800FF00, 0x00000000, 0x00100010, 0x55555555,              // 8: polyline and its end
      0xE1000123,                                                  // 12: draw mode
      0x00000000,                                                  // 13: no-op
      0xA0000000, 0x00000000, 0x00010002, 0x12345678,              // 14: upload of two pixels
  };
  struct Seen {
    std::vector<std::string> calls;
    uint64_t writes;
    uint32_t state, next_source, cmd_source, texpage_x;
    uint16_t px0, px1;
    int phase;
  };
  auto deliver = [&](const std::vector<uint32_t>& cuts) {
    gpu_init();
    gp0({0xE3000000, 0xE407FFFF});
    g_b = gr_recording_backend();
    gr_recorded_calls().clear();
    const uint64_t writes = gp0_write_count;
    g_exec_phase = 1;
    uint32_t at = 0;
    for (uint32_t n : cuts) {
      if (n == 0) {  // 0: the rest word by word
        for (; at < words.size(); at++) {
          gpu_set_gp0_source(kBase + 4 * at);
          gpu_write_gp0(words[at]);
        }
        break;
      }
      gpu_write_gp0_run(words.data() + at, n, kBase + 4 * at);
      at += n;
    }
    Seen s;
    for (const GrCall& c : gr_recorded_calls()) s.calls.push_back(gr_call_text(c));
    s.writes = gp0_write_count - writes;
    s.state = gp0_state;
    s.next_source = gp0_next_source_addr;
    s.cmd_source = gp0_cmd_source_addr;
    s.texpage_x = texpage_x;
    s.px0 = vram[0];
    s.px1 = vram[1];
    s.phase = g_exec_phase;
    g_exec_phase = 0;
    gr_set_backend(GR_BACKEND_SOFTWARE);
    return s;
  };
  const Seen ref = deliver({0});
  // Worked out from the stream: 18 words, the last from 0x1044, the last
  // command word (the upload) from 0x1038, two pixels stored little end first.
  EXPECT_EQ(ref.writes, 18u);
  EXPECT_EQ(ref.state, 0u);
  EXPECT_EQ(ref.next_source, 0x1044u);
  EXPECT_EQ(ref.cmd_source, 0x1038u);
  EXPECT_EQ(ref.texpage_x, 3u);
  EXPECT_EQ(ref.px0, 0x5678);
  EXPECT_EQ(ref.px1, 0x1234);
  EXPECT_EQ(ref.phase, 1);
  ASSERT_GE(ref.calls.size(), 3u);
  const std::vector<std::vector<uint32_t>> cuts = {
      {18}, {1, 17}, {2, 5, 11}, {4, 4, 4, 6}, {7, 11}, {13, 2, 3},
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {5, 0},
  };
  for (const std::vector<uint32_t>& c : cuts) {
    const Seen got = deliver(c);
    std::string name;
    for (uint32_t n : c) name += std::to_string(n) + " ";
    EXPECT_EQ(got.calls, ref.calls) << name;
    EXPECT_EQ(got.writes, ref.writes) << name;
    EXPECT_EQ(got.state, ref.state) << name;
    EXPECT_EQ(got.next_source, ref.next_source) << name;
    EXPECT_EQ(got.cmd_source, ref.cmd_source) << name;
    EXPECT_EQ(got.texpage_x, ref.texpage_x) << name;
    EXPECT_EQ(got.px0, ref.px0) << name;
    EXPECT_EQ(got.px1, ref.px1) << name;
    EXPECT_EQ(got.phase, ref.phase) << name;
  }
}

// A command completed inside a run sees the phase marker at 4 and the
// source of its last word.
uint32_t s_source_seen = 0;
TEST_F(GpuCoreTest, RunCompletesACommandInPhaseFourWithItsLastWordsSource) {
  GrBackend table = *gr_recording_backend();
  table.fill_rect = [](int, int, int, int, uint16_t) {
    s_phase_seen = g_exec_phase;
    s_source_seen = gp0_next_source_addr;
  };
  g_b = &table;
  g_exec_phase = 2;
  const uint32_t fill[] = {0x02000000, 0, 0x00010010, 0};
  gpu_write_gp0_run(fill, 4, 0x7104);
  EXPECT_EQ(s_phase_seen, 4);
  EXPECT_EQ(s_source_seen, 0x710Cu);
  EXPECT_EQ(gp0_next_source_addr, 0x7110u);
  EXPECT_EQ(gp0_cmd_source_addr, 0x7110u);  // the trailing no-op is a command of its own
  EXPECT_EQ(g_exec_phase, 2);
  g_exec_phase = 0;
}

TEST(GpuLinkedListRank, CountsEmptyNodes) {
  gpu_ws_begin_linked_list();
  EXPECT_EQ(gp0_ot_rank, 0xFFFF);
  gpu_set_gp0_linked_list_node(0x1000, 3);
  EXPECT_EQ(gp0_ot_rank, 0xFFFF);
  gpu_set_gp0_linked_list_node(0x1010, 0);
  EXPECT_EQ(gp0_ot_rank, 0);
  gpu_set_gp0_linked_list_node(0x1014, 0);
  gpu_set_gp0_linked_list_node(0x1018, 5);
  EXPECT_EQ(gp0_ot_rank, 1);
  gpu_ws_restore_linked_list_rank(40);
  EXPECT_EQ(gp0_ot_rank, 40);
  gpu_ws_end_linked_list();
  EXPECT_EQ(gp0_ot_rank, 0xFFFF);
}

TEST(GpuAxisAlignedQuad, CornersInAnyOrder) {
  struct Case {
    int32_t xs[4], ys[4];
    int expected;
  } cases[] = {
      {{0, 10, 0, 10}, {0, 0, 5, 5}, 1},    // standard order
      {{10, 0, 0, 10}, {5, 0, 5, 0}, 1},    // shuffled
      {{0, 10, 0, 10}, {0, 0, 0, 0}, 0},    // no height
      {{0, 10, 0, 11}, {0, 0, 5, 5}, 0},    // one x off the rectangle
      {{0, 10, 0, 0}, {0, 0, 5, 5}, 0},     // a corner twice, one missing
      {{0, 10, 10, 0}, {0, 5, 5, 0}, 0},    // (0,0) twice: (10,0) and (0,5) missing
  };
  for (const Case& c : cases) EXPECT_EQ(ws_axis_aligned_quad(c.xs, c.ys), c.expected);
}

}  // namespace
