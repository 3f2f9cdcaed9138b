// Widescreen modes, margins, the present gate and the wide-target
// synchronisation. Expected ratios and margins are worked out from the
// formulas by hand: squash a/b = (4·den)/(3·num) reduced, margin
// ((xden - xnum)·160 + xnum/2) / xnum; native-wide offset
// (4·den + (3·num - 4·den)·W) / (8·den) at W = 320.
#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "gpu/ws_mode.h"
#include "tests/gpu/gpu_recorder.h"
#include "tests/gpu/ws_mode_fixture.h"

namespace {

using WsMode = WsModeFixture;

// Checks the widescreen layer's decisions by setting its switches, stamps and guest state and
// reading back the ratio, margins, 4:3 gate, debug record and backend calls. Each test starts from
// the fixture's rest state at frame 1000, where mode is off and the stamps lie at -1000, far
// outside the windows tested here. Time passes only when a test writes s_frame_count, so a
// window's edge can be hit exactly. ModeRow holds one aspect and mode with a cull guard, then the
// reduced squash ratio, the margin including that guard, and the native-wide offset without it.
struct ModeRow {
  int num, den, mode, guard;
  int xnum, xden, margin, offset;
};

TEST_F(WsMode, RatiosMarginsAndOffsetsFollowTheAspect) {
  const ModeRow rows[] = {
      {16, 10, 1, 0, 5, 6, 32, 0},    // (160 + 2) / 5
      {16, 10, 1, 7, 5, 6, 39, 0},    // guard added
      {2, 1, 1, 0, 2, 3, 80, 0},      // (160 + 1) / 2
      {16, 9, 1, 0, 3, 4, 53, 0},     // (160 + 1) / 3
      {4, 3, 1, 0, 1, 1, 0, 0},       // not wider: no squash, no margin
      {16, 10, 2, 0, 1, 1, 32, 32},   // (40 + 8·320) / 80 = 32.5
      {16, 10, 2, 5, 1, 1, 37, 32},   // the guard widens the margin, not the picture
      {2, 1, 2, 0, 1, 1, 80, 80},     // (4 + 2·320) / 8 = 80.5
      {16, 9, 2, 0, 1, 1, 53, 53},    // (36 + 12·320) / 72 = 53.8
      {21, 9, 2, 0, 1, 1, 120, 120},  // (36 + 27·320) / 72 = 120.5
      {0, -2, 1, 0, 1, 1, 0, 0},      // non-positive parts fall back to 4:3
  };
  for (const ModeRow& r : rows) {
    const std::string what = std::to_string(r.num) + ":" + std::to_string(r.den) + " mode " + std::to_string(r.mode);
    wide(r.num, r.den, r.mode);
    gpu_ws_set_cull_guard_pixels(r.guard);
    EXPECT_EQ(ws_xnum, r.xnum) << what;
    EXPECT_EQ(ws_xden, r.xden) << what;
    EXPECT_EQ(psx_ws_x_margin(), r.margin) << what;
    EXPECT_EQ(ws_nw_offset(), r.offset) << what;
    EXPECT_EQ(ws_nw_extra(), 2 * r.offset) << what;
    EXPECT_EQ(ws_nw_present_width(), 320 + 2 * r.offset) << what;
    EXPECT_EQ(ws_native_wide_active(), r.mode == 2 ? 1 : 0) << what;
    // The activation guard is added on top of a margin that already holds the cull guard: the
    // 16:10 row with guard 7 has margin 39 and activation margin 49. A zero margin stays zero, so
    // the 4:3 rows must give 0 and not 10.
    gpu_ws_set_activation_guard_pixels(10);
    EXPECT_EQ(psx_ws_activation_margin(), r.margin > 0 ? r.margin + 10 : 0) << what;
    gpu_ws_set_activation_guard_pixels(0);
  }
  // These two checks depend on the table's last row being the one with 0 and -2: they read the
  // aspect that the final pass of the loop left configured. A row added after it would change the
  // expected values.
  EXPECT_EQ(ws_cfg_num, 4);
  EXPECT_EQ(ws_cfg_den, 3);
}

TEST_F(WsMode, OverrideAndGuardClamps) {
  wide(16, 9, 2);
  gpu_ws_set_margin_override(0);
  EXPECT_EQ(psx_ws_x_margin(), 0);
  EXPECT_EQ(psx_ws_activation_margin(), 0);
  // An override from 0 up replaces the computed margin outright: 40 stays 40 with mode off, with
  // the gate at 4:3, and without the cull guard of 9 being added. The fixture's -1 gives the
  // margin back to the formula.
  gpu_ws_set_margin_override(40);
  gpu_ws_set_cull_guard_pixels(9);
  for (int mode : {0, 1, 2}) {
    gpu_ws_configure(16, 9, 0, 0, mode);
    gpu_ws_set_full_2d(0);  // the gate says 4:3 where a mode is on
    EXPECT_EQ(psx_ws_x_margin(), 40) << mode;
  }
  // Both guards are clamped when they are set, with 256 as the upper limit; a negative cull guard
  // becomes 0.
  gpu_ws_set_cull_guard_pixels(300);
  EXPECT_EQ(g_ws_config.cull_guard_pixels, 256);
  gpu_ws_set_cull_guard_pixels(-5);
  EXPECT_EQ(g_ws_config.cull_guard_pixels, 0);
  gpu_ws_set_activation_guard_pixels(257);
  EXPECT_EQ(g_ws_config.activation_guard_pixels, 256);
}

// Native-wide keeps its margin while the gate shows 4:3, but draws nothing
// wider; squash has no margin then.
TEST_F(WsMode, AFourThreeFrameDropsTheOffsetButNotTheNativeWideMargin) {
  gpu_ws_configure(16, 9, 0, 0, 2);  // no gameplay switch: the gate says 4:3
  ASSERT_EQ(gpu_ws_present_native_43(), 1);
  EXPECT_EQ(ws_nw_offset(), 0);
  EXPECT_EQ(ws_nw_present_width(), 320);
  EXPECT_EQ(psx_ws_x_margin(), 53);
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(psx_ws_x_margin(), 0);
}

TEST_F(WsMode, OffModeNeverForcesFourThree) {
  gpu_ws_configure(16, 9, 0, 0, 0);
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
  EXPECT_EQ(psx_ws_x_margin(), 0);
}

TEST_F(WsMode, AStateWordMatchingNoValueIsFourThreeEveryFrame) {
  // The word at kState has to equal one of the listed values. 7 is neither 5 nor 9, and this
  // outranks all the other evidence set up here: full_2d from wide(), game mode with three
  // projections a frame, and tag and overhang stamps renewed on every frame. Writing 9 lets the
  // frame go wide.
  const uint32_t values[] = {5, 9};
  constexpr uint32_t kState = 0x80001000u;
  gpu_ws_set_gameplay_state_gate(kState, values, 2);
  gpu_ws_set_gte_game_mode(1);
  wide(16, 9, 1);
  psx_write_word(kState, 7);
  for (uint64_t f = 1000; f < 1100; f++) {
    s_frame_count = f;
    psx_ws_note_gte_project(3);
    ws_last_tag_stamp = ws_sust_ovh_stamp = (int)f;
    ASSERT_EQ(gpu_ws_present_native_43(), 1) << f;
    ASSERT_EQ(psx_ws_x_margin(), 0) << f;
  }
  psx_write_word(kState, 9);
  s_frame_count = 1100;
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
  EXPECT_EQ(psx_ws_x_margin(), 53);
}

TEST_F(WsMode, ATwentyFourBitDisplayOrARecentMovieDecodeIsFourThree) {
  const uint32_t values[] = {5, 9};
  constexpr uint32_t kState = 0x80001000u;
  gpu_ws_set_gameplay_state_gate(kState, values, 2);
  psx_write_word(kState, 9);
  wide(16, 9, 1);
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
  gpu_write_gp1(0x08000011);  // 24-bit
  s_frame_count = 1001;
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  gpu_write_gp1(0x08000001);
  s_frame_count = 1002;
  EXPECT_EQ(gpu_ws_present_native_43(), 0);

  static int s_decoded = 0;
  // A lambda without captures can still use static locals, so the replaced port can return a
  // chosen answer and record the frame count it was asked about. Starting from a copy of
  // g_gpu_machine_ports leaves the other ports as they were.
  static uint32_t s_asked = 0;
  GpuMachinePorts ports = g_gpu_machine_ports;
  ports.mdec_recently_active = [](uint32_t n) {
    s_asked = n;
    return s_decoded;
  };
  gpu_set_machine_ports(&ports);
  s_decoded = 1;
  // The frame number moves on because the decode answer is held for the frame that first asked.
  // Frame 1003 therefore stays 4:3 after the port starts to answer 0, and only frame 1004 asks
  // again and goes wide.
  s_frame_count = 1003;
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  EXPECT_EQ(s_asked, 30u);  // 30 frames of guest cycles
  s_decoded = 0;
  EXPECT_EQ(gpu_ws_present_native_43(), 1);  // evaluated once per frame
  s_frame_count = 1004;
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsMode, GameModeKeepsAFrameOfProjectionsWideForFortyFiveFrames) {
  gpu_ws_set_gte_game_mode(1);
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  // Unlike the decode answer, the projection count is read afresh at each query: within frame 2000
  // the gate says 4:3 after two notes and wide after the third. The window includes its end, so
  // 2045 (45 frames later) is still wide and 2046 is not.
  s_frame_count = 2000;
  psx_ws_note_gte_project(1);
  psx_ws_note_gte_project(1);
  EXPECT_EQ(gpu_ws_present_native_43(), 1);  // two projections are not gameplay
  psx_ws_note_gte_project(1);
  for (uint64_t f = 2000; f <= 2045; f++) {
    s_frame_count = f;
    ASSERT_EQ(gpu_ws_present_native_43(), 0) << f;
  }
  s_frame_count = 2046;
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsMode, WithoutGameModeATagNeedsASustainedOverhang) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  s_frame_count = 3000;
  // Both stamps must be recent, each within its own window: the tag at most 2 frames old and the
  // sustained overhang at most 6. At frame 3000 the pair 2998 and 2994 passes, while 2993 (7
  // frames) or a tag at 2997 (3 frames) fails even when the other stamp is fresh.
  ws_last_tag_stamp = 2998;  // two frames ago
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  ws_sust_ovh_stamp = 2994;  // six frames ago
  s_frame_count = 3000;
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
  ws_sust_ovh_stamp = 2993;
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  ws_sust_ovh_stamp = 2999;
  ws_last_tag_stamp = 2997;  // three frames ago
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsMode, ProjectionNotesCountFramesAndSustainedWorlds) {
  s_frame_count = 500;
  // Twenty notes of 3 count 60 vertices, enough to stamp a 3D world for frame 500. It is not yet a
  // sustained one, since no frame before it counted anything. Frame 501 adds 48 directly after
  // those 60 and so gets the sustained stamp.
  for (int i = 0; i < 20; i++) psx_ws_note_gte_project(3);
  EXPECT_EQ(ws_gte_count, 60);
  EXPECT_EQ(ws_last_world3d_stamp, 500);
  EXPECT_EQ(ws_sust_world3d_stamp, -1000);
  EXPECT_EQ(ws_last_gte_stamp, -1000);  // game mode off
  s_frame_count = 501;
  for (int i = 0; i < 16; i++) psx_ws_note_gte_project(3);
  EXPECT_EQ(ws_gte_prev_verts, 60);
  EXPECT_EQ(ws_sust_world3d_stamp, 501);
  // The first note of a new frame closes the old count. Skipping 502 makes the previous count 0
  // and not the 48 of frame 501, because only the directly preceding frame qualifies.
  s_frame_count = 503;
  psx_ws_note_gte_project(1);
  EXPECT_EQ(ws_gte_prev_verts, 0);  // frame 502 counted nothing
  EXPECT_EQ(ws_gte_count, 1);
}

TEST_F(WsMode, PreciseNclipNeedsASquashRatioAndAWideFrame) {
  gpu_ws_set_precise_nclip(1);
  wide(16, 9, 1);
  EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 1);
  wide(16, 9, 2);
  EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0);
  // reset_widescreen does not touch this switch, and reconfiguring the mode leaves it on, so the
  // test turns it off itself.
  gpu_ws_set_precise_nclip(0);
}

TEST_F(WsMode, TheWideTargetFollowsTheDisplayOrARememberedFramebuffer) {
  const GrBackend* saved = g_b;
  // The recorder has to be in place before wide() is called, or the configure call would go to the
  // real backend. The expected width is 320 + 2 x 53 = 426.
  g_b = gr_recording_backend();
  gr_recorded_calls().clear();
  wide(16, 9, 2);
  ASSERT_EQ(gr_recorded_calls().size(), 2u);
  EXPECT_EQ(gr_call_text(gr_recorded_calls()[0]), "wide_configure 426 53");
  EXPECT_EQ(gr_call_text(gr_recorded_calls()[1]), "wide_set_target 0");

  // The draw area at x 640, a framebuffer the display showed before.
  gpu_write_gp1(0x05000000 | 640u);
  gpu_write_gp1(0x05000000);
  gr_recorded_calls().clear();
  // The two corners arrive in separate commands. After the first one the area runs from x 640 to
  // the old right edge 319, so only the last call, made once the right edge is 959, is checked.
  gpu_write_gp0(0xE3000000 | 640u);
  gpu_write_gp0(0xE4000000 | (239u << 10) | 959u);
  ASSERT_FALSE(gr_recorded_calls().empty());
  EXPECT_EQ(gr_call_text(gr_recorded_calls().back()), "wide_set_target 640");

  // Squash mode has no wide target.
  gr_recorded_calls().clear();
  wide(16, 9, 1);
  ASSERT_EQ(gr_recorded_calls().size(), 1u);
  EXPECT_EQ(gr_call_text(gr_recorded_calls()[0]), "wide_disable_target");
  // TearDown configures the widescreen layer again but does not restore g_b, so the saved backend
  // goes back here.
  g_b = saved;
}

TEST_F(WsMode, TheDebugRecordShowsTheGateAndTheMargins) {
  gpu_ws_get_debug(nullptr);  // ignored
  gpu_ws_set_auto_ui_squash(0);
  wide(16, 10, 1);
  gpu_ws_set_activation_guard_pixels(4);
  WidescreenDebugInfo d{};
  gpu_ws_get_debug(&d);
  EXPECT_EQ(d.squash_ratio_active, 1);
  EXPECT_EQ(d.squash_wide_now, 1);
  EXPECT_EQ(d.gate_match, 1);
  EXPECT_EQ(d.present_native_43, 0);
  EXPECT_EQ(d.x_margin, 32);
  EXPECT_EQ(d.activation_margin, 36);
  EXPECT_EQ(d.xnum, 5);
  EXPECT_EQ(d.xden, 6);
  EXPECT_EQ(d.mode, 1);
  EXPECT_EQ(d.nw_extra, 0);
  EXPECT_EQ(d.frame, 1000u);
  EXPECT_EQ(d.ui_prepass_rank, -1);  // no prepass has kept a rank
  // With full_2d off nothing else marks the frame as gameplay: game mode is off and the stamps are
  // 2000 frames old. The gate closes and both margins drop to 0, the activation guard of 4
  // included.
  gpu_ws_set_full_2d(0);
  gpu_ws_get_debug(&d);
  EXPECT_EQ(d.gate_match, 0);
  EXPECT_EQ(d.present_native_43, 1);
  EXPECT_EQ(d.squash_wide_now, 0);
  EXPECT_EQ(d.x_margin, 0);
  EXPECT_EQ(d.activation_margin, 0);
}

}  // namespace
